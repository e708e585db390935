// A simulated accessory of the "#ID:cmd" protocol: CR-terminated frames
// "#" + id + ":" + command, answered "!" + id + ":" + ... + CR.
//  - WindTunnel (DO): V version, R reset, D + three digits sets the output
//    byte, O + 0/1 the digital line.
//  - PartHandler (HI): V, R, TR ready query (TR0 ready, TR1 busy), B + bin
//    sorts the device, EOT + text ends the test.
//  - SwitchBox (SU): V, S + four comma-separated fields routes the batch test.
//  - HighSenseSource (HiC): greets "USB Connected Msg!" each time the port
//    opens; V, C: + range number.
// Every byte received is kept (PtyDevice::Received) for transcripts.
#pragma once

#include "sim/serial/PtyDevice.h"

namespace Sim {

class SimAccessory : public PtyDevice {
public:
    enum class Kind { WindTunnel, PartHandler, SwitchBox, HighSenseSource };
    // Silent: answers nothing; WrongIdentity: the version query answers for
    // another device; Garbled: every answer is line noise; RefusesSettings:
    // it answers its version query, but every other command with an error
    // ("?" + id + ":ERR") and takes no setting.
    enum class Behaviour { Normal, Silent, WrongIdentity, Garbled, RefusesSettings };

    explicit SimAccessory(Kind kind);
    ~SimAccessory() override { Stop(); }

    void SetBehaviour(Behaviour b);
    void SetGreeting(const QByteArray& greeting);
    void SetBusy(bool busy);

    // What the device was set to.
    int WindLevel() const;     // last D value, -1 before any
    int WindDigital() const;   // last O value, -1 before any
    QByteArray LastBin() const;
    QByteArray LastSetting() const;   // the switch box's last S fields
    int SenseRange() const;           // last C: value, 0 before any
    int Opens() const;                // port openings seen (sense source)

protected:
    void OnFrame(const QByteArray& frame) override;
    void OnPortOpened() override;

private:
    QByteArray Handle(const QByteArray& cmd);

    const Kind mKind;
    const QByteArray mId;
    Behaviour mBehaviour = Behaviour::Normal;
    QByteArray mGreeting = "USB Connected Msg!";
    bool mBusy = false;
    int mWindLevel = -1;
    int mWindDigital = -1;
    QByteArray mLastBin;
    QByteArray mLastSetting;
    int mSenseRange = 0;
    int mOpens = 0;
    // The bench whose air flow the tunnel sets (that of the data root it was made in).
    struct Environment* mBench;
};

} // namespace Sim
