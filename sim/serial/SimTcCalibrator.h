// A simulated thermocouple calibrator of one of the four serial models, with
// each model's framing:
//  - Unical: binary frames of 7 bytes (01 hex, command code, four data bytes,
//    checksum = sum of the data bytes AND 7F hex); every byte is echoed, the
//    checksum byte only when it is right. Command 27 sets the output to the
//    16-bit two's-complement value of data bytes 1 and 2, in tenths of a degree.
//  - Martel 8001: single-key commands without terminator ("d" answers the
//    display, "t", "S" + one key, "C"); digits, "-" and "." key in a value that
//    a CR sets.
//  - Martel 8010: CR-terminated text commands ("OUT <t>CEL", "OUT?" answers
//    in exponent form, "*IDN?").
//  - Additel 221A: CR-terminated "255:W:..." commands answered "OK".
// Every byte received is kept (PtyDevice::Received) for transcripts.
#pragma once

#include "sim/serial/PtyDevice.h"

#include <vector>

namespace Sim {

class SimTcCalibrator : public PtyDevice {
public:
    enum class Model { Unical, Martel8001, Martel8010, Additel221A };
    // IgnoresMinusKey: the Martel 8001 does not take the "-" key, so a
    // negative setting is keyed in as its positive value.
    enum class Behaviour { Normal, Silent, WrongIdentity, Garbled, IgnoresMinusKey };

    // It drives the thermocouple input its cable is on through the bench of
    // the data root it was made in (Environment::CableTcCalibrator).
    explicit SimTcCalibrator(Model model);
    ~SimTcCalibrator() override { Stop(); }

    void SetBehaviour(Behaviour b);
    // The output temperature the calibrator is set to (degC).
    double Output() const;
    // Unical: the complete frames received, and whether each checksum was right.
    struct UnicalFrame {
        int code = 0;
        int data[4] = {0, 0, 0, 0};
        int checksum = 0;
        bool checksumOk = false;
    };
    std::vector<UnicalFrame> UnicalFrames() const;

protected:
    qsizetype FrameLength(const QByteArray& buf, int& termLen) const override;
    void OnFrame(const QByteArray& frame) override;

private:
    void Unical(unsigned char b);
    void Martel8001(char c);
    void Martel8010(const QByteArray& line);
    void Additel(const QByteArray& line);
    void Answer(const QByteArray& text);
    void SetOutput(double degC);

    const Model mModel;
    Behaviour mBehaviour = Behaviour::Normal;
    double mOutput = 0.0;
    QByteArray mUnicalFrame;
    std::vector<UnicalFrame> mUnicalFrames;
    QByteArray mEntry;
    bool mAwaitSelect = false;
    struct Environment* mBench;
};

} // namespace Sim
