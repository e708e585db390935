// Simulated booster power supplies behind their link on a pseudo-terminal:
//  - Prologix: a GPIB controller answering "++" commands, with programmable
//    supplies on the bus at their GPIB addresses speaking the SCPI words
//    (*RST, *IDN?, VOLT, VOLT?, MEAS:VOLT?, CURR, CURR?, MEAS:CURR?, OUTP);
//  - Tdk: the supplies' own multi-drop link, the first supply on the port and
//    each selected with "ADR n", speaking their short words (RST, IDN?, PV,
//    PV?, MV?, PC, PC?, MC?, OUT, RMT).
// Every frame received is kept (PtyDevice::Frames), so tests compare
// transcripts; each supply's settings can be read back and its faults set.
// The first supply feeds the booster: after every frame and change its
// voltage, current limit and output go to the bench (sim/Environment), where
// the analyzer's booster coupling (sim/BoosterCoupling) takes them.
#pragma once

#include "sim/serial/PtyDevice.h"

#include <QString>

#include <functional>
#include <vector>

namespace Sim {

struct SimSupply {
    int address = 5;               // GPIB address, or multi-drop address on the Tdk link
    QString identity;              // empty: a default of the link's kind
    double maxVolts = 60.0;        // settings above the ratings are refused
    double maxAmps = 400.0;
    // Settings and states.
    double volts = 0.0;
    double amps = 0.0;
    bool output = false;
    bool lockedOut = false;        // remote lock-out (Prologix ++llo / Tdk RMT 1)
    int remoteMode = 0;            // Tdk RMT value
    int resets = 0;
    // Faults.
    bool powered = true;           // false: switched off, answers nothing and ignores all
    bool garbled = false;          // answers with damaged characters
    bool unterminated = false;     // answers without the line end
    double readBackOffset = 0.0;   // a voltage setting reads back this much off
};

class BoosterBus : public PtyDevice {
public:
    enum class Link { Prologix, Tdk };
    BoosterBus(Link link, std::vector<SimSupply> supplies);
    ~BoosterBus() override;

    Link LinkKind() const { return mLink; }
    // A copy of the supply at an address (a default SimSupply when none).
    SimSupply Supply(int address) const;
    // Changes the supply at an address on the device thread's terms.
    void Modify(int address, const std::function<void(SimSupply&)>& change);
    // Replaces the supply at an address (a swapped unit).
    void Replace(int address, const SimSupply& supply);

    // The controller's version text (Prologix).
    static QByteArray VersionText();

protected:
    void OnFrame(const QByteArray& frame) override;

private:
    void Publish();
    void Handle(const QByteArray& frame);
    SimSupply* Find(int address);
    QByteArray Answer(SimSupply& s, const QByteArray& text) const;
    QByteArray ScpiCommand(SimSupply& s, const QByteArray& cmd, bool& isQuery);
    QByteArray TdkCommand(SimSupply& s, const QByteArray& cmd, bool& isQuery);

    Link mLink;
    std::vector<SimSupply> mSupplies;
    // Prologix controller state.
    bool mAuto = false;
    int mGpibAddr = -1;
    // Tdk link state.
    int mSelected = -1;
    struct Environment* mBench;
};

} // namespace Sim
