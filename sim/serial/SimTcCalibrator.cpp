/*
 * Imitates four calibrator models behind one class. FrameLength decides whether input arrives byte
 * by byte or as lines, OnFrame hands it to the model's own parser, and each parser changes the
 * temperature through SetOutput, which keeps the bench in step. Replies pass through Answer, where
 * silence and garbling are applied, so those faults never stop a setting from taking effect.
 */
#include "sim/serial/SimTcCalibrator.h"

#include "sim/Environment.h"

#include <cmath>
#include <cstdio>

namespace Sim {

SimTcCalibrator::SimTcCalibrator(Model model) : mModel(model), mBench(&Bench()) {}

// Takes no lock itself, unlike the public accessors; it is called from the parsers only.
void SimTcCalibrator::SetOutput(double degC) {
    mOutput = degC;
    mBench->DialTcCalibrator(degC);
}

void SimTcCalibrator::SetBehaviour(Behaviour b) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    mBehaviour = b;
}

double SimTcCalibrator::Output() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mOutput;
}

std::vector<SimTcCalibrator::UnicalFrame> SimTcCalibrator::UnicalFrames() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mUnicalFrames;
}

// With no terminator length, a CR is delivered as a byte of its own, which Martel8001 needs as its
// enter key and Unical may need as data.
qsizetype SimTcCalibrator::FrameLength(const QByteArray& buf, int& termLen) const {
    if (mModel == Model::Unical || mModel == Model::Martel8001) {
        // One byte at a time: the Unical answers each byte, the Martel 8001 takes keys.
        termLen = 0;
        return buf.isEmpty() ? 0 : 1;
    }
    return PtyDevice::FrameLength(buf, termLen);
}

void SimTcCalibrator::OnFrame(const QByteArray& frame) {
    switch (mModel) {
    case Model::Unical:
        if (!frame.isEmpty()) Unical(static_cast<unsigned char>(frame[0]));
        break;
    case Model::Martel8001:
        if (!frame.isEmpty()) Martel8001(frame[0]);
        break;
    case Model::Martel8010: Martel8010(frame); break;
    case Model::Additel221A: Additel(frame); break;
    }
}

void SimTcCalibrator::Answer(const QByteArray& text) {
    if (mBehaviour == Behaviour::Silent) return;
    if (mBehaviour == Behaviour::Garbled) {
        Reply(QByteArray("\x7f#~?", 4));
        return;
    }
    Reply(text);
}

// Collects one frame across calls. The first six bytes are echoed at once; the seventh is held
// back until the frame has been checked and carried out. For example, 01 1B FF 97 00 00 16 (hex)
// has the data sum 406, and 406 AND 7F hex is 22, which matches 16 hex. FF97 hex is -105 as a
// signed 16-bit value, so the output becomes -10.5.
void SimTcCalibrator::Unical(unsigned char b) {
    if (mUnicalFrame.isEmpty() && b != 0x01) return;   // waits for the start byte
    mUnicalFrame.append(char(b));
    if (mUnicalFrame.size() < 7) {
        Answer(QByteArray(1, char(b)));
        return;
    }
    UnicalFrame f;
    f.code = static_cast<unsigned char>(mUnicalFrame[1]);
    int sum = 0;
    for (int i = 0; i < 4; ++i) {
        f.data[i] = static_cast<unsigned char>(mUnicalFrame[2 + i]);
        sum += f.data[i];
    }
    f.checksum = b;
    f.checksumOk = (sum & 0x7F) == int(b);
    // Bad frames are recorded too, and the buffer is emptied before the verdict, so the next frame
    // starts afresh either way.
    mUnicalFrames.push_back(f);
    mUnicalFrame.clear();
    if (!f.checksumOk) return;   // a bad frame is not acknowledged
    if (f.code == 27) SetOutput(int16_t((f.data[0] << 8) | f.data[1]) / 10.0);
    Answer(QByteArray(1, char(b)));
}

void SimTcCalibrator::Martel8001(char c) {
    // The key after "S" is swallowed whatever it is, so a digit there does not get into the entry.
    if (mAwaitSelect) {
        mAwaitSelect = false;
        return;
    }
    switch (c) {
    case 'd': {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f C\r\n", mOutput);
        Answer(text);
        break;
    }
    case 'S': mAwaitSelect = true; break;
    case 't':
    case 'C': break;
    case '\r':
        // A CR with nothing keyed in leaves the output alone. The keys "-", "1", "0", CR set -10,
        // or 10 when the minus key is ignored.
        if (!mEntry.isEmpty()) SetOutput(mEntry.toDouble());
        mEntry.clear();
        break;
    case '-':
        if (mBehaviour != Behaviour::IgnoresMinusKey) mEntry.append(c);
        break;
    default:
        if ((c >= '0' && c <= '9') || c == '.') mEntry.append(c);
        break;
    }
}

void SimTcCalibrator::Martel8010(const QByteArray& line) {
    if (line == "*IDN?") {
        Answer(mBehaviour == Behaviour::WrongIdentity ? "VARNHOLT,TC-220,0,1.0\r\n" : "MARTEL,8010,SIM,1.02\r\n");
    } else if (line == "OUT?") {
        char text[32];
        std::snprintf(text, sizeof text, "%.6E\r\n", mOutput);
        Answer(text);
    } else if (line.startsWith("OUT ") && line.endsWith("CEL")) {
        // The 7 covers the four characters of "OUT " and the three of "CEL": "OUT 25.0CEL" is 11
        // long, which leaves the four of "25.0".
        SetOutput(line.mid(4, line.size() - 7).toDouble());
    }
}

// Lines other than these two get no answer. A value that cannot be read sets 0 and is still
// acknowledged.
void SimTcCalibrator::Additel(const QByteArray& line) {
    if (line == "255:W:STC:7:0:0:0") {
        Answer(mBehaviour == Behaviour::WrongIdentity ? "ok\r\n" : "OK\r\n");
    } else if (line.startsWith("255:W:SVAL:")) {
        SetOutput(line.mid(11).toDouble());
        Answer("OK\r\n");
    }
}

} // namespace Sim
