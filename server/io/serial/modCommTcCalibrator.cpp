#include "server/io/serial/modCommTcCalibrator.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBString.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "platform/serial/MSComm.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/serial/modComm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace modComm {

namespace {

const QString kCR = QStringLiteral("\r");

AccessoryState& Acc() { return State().Accessory; }

void Log(const QString& text) { modUtils::LogTest(text, false); }

void SetError(const QString& text, bool log = true) {
    Comm().LastCommError = text;
    if (log) Log(text);
}

void Write(const QString& text) { Port().Output(Variant(text)); }
QString ReadInput() { return VB::CStr(Port().Input()); }

// The shortest decimal text of a temperature (25, 25.5, -10).
QString TempText(float t) { return VB::SingleText(t); }

// A reading confirms a setting when it is the same temperature, sign
// included, to the hundredth of a degree.
bool Confirms(std::optional<double> reading, float t) {
    return reading && std::round(*reading * 100.0) == std::round(double(t) * 100.0);
}

// The reading on a display text: its first number, with its sign; none when
// the text holds no number.
std::optional<double> DisplayedReading(const QString& reply) {
    static const QRegularExpression number(QStringLiteral("[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch m = number.match(reply);
    if (!m.hasMatch()) return std::nullopt;
    return VB::ParseNumber(m.captured(0));
}

// The pause between a command and the next, or before a reply is read. On the
// real clock it is the plain wait. On the virtual clock the wait itself takes
// no real time; a peer that is awaited (a simulated one) has answered already,
// but any other peer answers in real time: the port's input is taken in while
// the peer speaks, until its answer has been quiet for a moment, or, when no
// answer comes, for a short real time at most; then virtual time moves by the
// whole pause. What was received stays in the port's buffer for the read that
// follows.
void Settle(float seconds) { SettleLine(seconds); }

[[noreturn]] void Reraise(const char* routine, const VBError& e) {
    throw VBError(VB::vbObjectError + 1, QStringLiteral("modComm.") + QLatin1String(routine), e.Description());
}

} // namespace

void SettleLine(float seconds) {
    if (Clock::IsVirtual() && Port().PortOpen() && !PeerHasAnswered()) {
        constexpr qint64 kFirstByteMs = 250, kQuietMs = 40;
        const qint64 limitMs = std::min<qint64>(qint64(double(seconds) * 1000.0), 3000);
        QElapsedTimer real;
        real.start();
        int last = Port().InBufferCount();
        qint64 lastChange = -1;
        while (real.elapsed() < limitMs) {
            const int n = Port().InBufferCount();   // waits a poll step on the descriptor
            if (n != last) {
                last = n;
                lastChange = real.elapsed();
            } else if (lastChange >= 0 ? real.elapsed() - lastChange >= kQuietMs : real.elapsed() >= kFirstByteMs) {
                break;
            }
            QThread::usleep(500);
        }
    }
    modUtils::Wait(seconds);
}

bool PeerHasAnswered() { return Clock::IsVirtual() && Port().PeerAwaited(); }

// ---------------------------------------------------------------------------
// Search and setting

bool InitTCCalibrator(QString& message) {
    AccessoryState& a = Acc();
    if (a.TcCalType == kTcCalManual) return true;
    try {
        VBArray ports;
        if (!FindComPorts(ports) || ports.count() == 0) {
            message = QStringLiteral("No comm ports available!");
            return false;
        }
        std::vector<int16_t> tryPorts;
        for (int i = ports.LBound(); i <= ports.UBound(); ++i) tryPorts.push_back(VB::CInt(ports.get(i)));
        if (a.TcCalPort >= 1 && std::find(tryPorts.begin(), tryPorts.end(), a.TcCalPort) != tryPorts.end())
            tryPorts = {a.TcCalPort};

        static const char* const kModels[] = {"Unical TC Calibrator ", "Martel 8001 Calibrator ",
                                              "Martel 8010 Calibrator ", "Additel 221A Calibrator "};
        if (a.TcCalType >= 0 && a.TcCalType <= 3) {
            for (int16_t port : tryPorts) {
                if (OpenPort(port)) {
                    bool found = false;
                    switch (a.TcCalType) {
                    case kTcCalUnical: found = SetupTcCalibratorUnical(); break;
                    case kTcCalMartel8001: found = SetupTcCalibratorMartel8001(); break;
                    case kTcCalMartel8010: found = SetupTcCalibratorMartel8010(); break;
                    default: found = SetupTcCalibratorAdditel221A(); break;
                    }
                    if (found) {
                        ClosePort();
                        a.TcCalPort = port;
                        message = QLatin1String(kModels[a.TcCalType]) + QStringLiteral("found on COM Port #") +
                                  QString::number(port);
                        return true;
                    }
                }
                ClosePort();
            }
        }
        a.TcCalPort = 0;
        message = QStringLiteral("Tc Calibrator not found on COM Ports ") + QString::number(tryPorts.front()) +
                  QLatin1Char('-') + QString::number(tryPorts.back());
        return false;
    } catch (const VBError& e) {
        SetError(QStringLiteral("Error in InitTCCalibrator: ") + e.Description());
        ClosePort();
        return false;
    }
}

bool SetTCCalibratorTemp(float temperature, QString& message) {
    bool ok = false;
    switch (Acc().TcCalType) {
    case kTcCalUnical: ok = SetTCCalTempUnical(temperature); break;
    case kTcCalMartel8001: ok = SetTCCalTempMartel8001(temperature); break;
    case kTcCalMartel8010: ok = SetTCCalTempMartel8010(temperature); break;
    case kTcCalAdditel221A: ok = SetTCCalTempAdditel221A(temperature); break;
    default: return true;
    }
    message = (ok ? QStringLiteral("TC Calibrator command sent successfully: ")
                  : QStringLiteral("Problem sending TC Calibrator command: ")) +
              TempText(temperature) + QStringLiteral("\u00B0C");
    return ok;
}

// ---------------------------------------------------------------------------
// Set-up dialogues (the port is open)

bool SetupTcCalibratorUnical() {
    std::array<int16_t, 6> data{0, 42, 0, 0, 0, 0};
    int16_t code = 26;
    if (!SendTCCmd(code, data)) return false;
    data = {0, 2, 0, 0, 0, 0};
    code = 25;
    if (!SendTCCmd(code, data)) return false;
    Acc().TcCalType = kTcCalUnical;
    return true;
}

bool SetupTcCalibratorMartel8001() {
    try {
        Write(QStringLiteral("d"));
        // Any answer within 3 s; the wait keeps the message loop going.
        const double deadline = Clock::Monotonic() + 3.0;
        QString reply = ReadInput();
        if (reply.isEmpty() && PeerHasAnswered()) Clock::Advance(deadline - Clock::Monotonic());
        while (reply.isEmpty() && Clock::Monotonic() < deadline) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            Clock::PollStep();
            reply += ReadInput();
        }
        if (reply.isEmpty()) return false;
        Settle(0.75f);
        Write(QStringLiteral("t"));
        Settle(0.75f);
        Write(QStringLiteral("S3"));
        Settle(0.75f);
        Write(QStringLiteral("C"));
        Settle(0.75f);
        Write(QStringLiteral("d"));
        Settle(2.25f);
        reply = ReadInput();
        if (!reply.contains(QLatin1String("0.0"), Qt::CaseInsensitive)) return false;
        Acc().TcCalType = kTcCalMartel8001;
        return true;
    } catch (const VBError& e) {
        Reraise("SetupTcCalibratorMartel8001", e);
    }
}

bool SetupTcCalibratorMartel8010() {
    try {
        Settle(0.75f);
        Settle(0.75f);
        static const char* const kCmds[] = {"OUT", "TSENS_TYPE TC", "TC_TYPE T", "CJC_STATE ON", "*IDN?"};
        for (const char* c : kCmds) {
            Write(QLatin1String(c) + kCR);
            Settle(2.25f);
        }
        const QString reply = ReadInput();
        if (reply.left(6) != QLatin1String("MARTEL")) return false;
        Acc().TcCalType = kTcCalMartel8010;
        return true;
    } catch (const VBError& e) {
        Reraise("SetupTcCalibratorMartel8010", e);
    }
}

bool SetupTcCalibratorAdditel221A() {
    try {
        Settle(0.75f);
        Settle(0.75f);
        Write(QStringLiteral("255:W:STC:7:0:0:0") + kCR);
        Settle(3.0f);
        const QString reply = ReadInput();
        if (!reply.contains(QLatin1String("OK"))) return false;
        Acc().TcCalType = kTcCalAdditel221A;
        return true;
    } catch (const VBError& e) {
        Desktop::MsgBox(QStringLiteral("Error in SetupTcCalibratorAdditel221A: ") + e.Description(), Desktop::vbOKOnly);
        return false;
    }
}

// ---------------------------------------------------------------------------
// Unical frames

bool SendTCCmd(int16_t& code, std::array<int16_t, 6>& data) {
    try {
        QString reply;
        auto writeByte = [&](int v) {
            Write(QString(QChar(ushort(v & 0xFF))));
            return WaitTCReply(reply);
        };
        if (!writeByte(0x01)) return false;
        if (!writeByte(code)) return false;
        for (int i = 1; i <= 5; ++i) {
            if (i == 5) data[5] = int16_t(data[5] & 0x7F);
            if (!writeByte(data[i])) return false;
            data[5] = int16_t(data[5] + data[i]);
        }
        return true;
    } catch (const VBError& e) {
        SetError(QStringLiteral("Error in SendTCCmd: ") + e.Description());
        return false;
    }
}

bool WaitTCReply(QString& reply) {
    reply.clear();
    // A monotonic deadline: the wait cannot be stretched or cut by midnight.
    const double deadline = Clock::Monotonic() + 10.0;
    const bool answered = PeerHasAnswered();
    for (;;) {
        reply += ReadInput();
        if (!reply.isEmpty()) return true;
        if (answered) Clock::Advance(deadline - Clock::Monotonic());
        if (Clock::Monotonic() >= deadline) return false;
        Clock::PollStep();
    }
}

// ---------------------------------------------------------------------------
// Settings

bool SetTCCalTempUnical(float t) {
    AccessoryState& a = Acc();
    if (a.TcCalPort == 0) return false;
    if (!OpenPort(a.TcCalPort)) return false;
    try {
        const int v = VB::CInt(Variant(double(t * 10.0f)));
        const int q = int(std::floor(double(v) / 256.0));
        std::array<int16_t, 6> data{0, int16_t(((q % 256) + 256) % 256), int16_t(((v % 256) + 256) % 256), 0, 0, 0};
        int16_t code = 27;
        if (SendTCCmd(code, data)) {
            ClosePort();
            return true;
        }
        SetError(QStringLiteral("Error in Unical SetTCCalTemp: "));
    } catch (const VBError& e) {
        SetError(QStringLiteral("Error in Unical SetTCCalTemp: ") + e.Description());
    }
    ClosePort();
    return false;
}

bool SetTCCalTempMartel8001(float t) {
    AccessoryState& a = Acc();
    if (a.TcCalPort == 0) return false;
    const QString s = TempText(t);
    if (s.size() > 3) {
        // The keypad entry takes at most three characters; a setting that was
        // not sent is not confirmed by whatever the display shows.
        SetError(QStringLiteral("Error in Martel 8001 SetTCCalTemp: ") + s +
                 QStringLiteral(" has more than three characters"));
        return false;
    }
    if (!OpenPort(a.TcCalPort)) return false;
    try {
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (i > 0) Settle(0.75f);
            Write(i + 1 == s.size() ? s.mid(i, 1) + kCR : s.mid(i, 1));
        }
        if (s.size() == 1) Settle(0.75f);
        Port().SetInBufferCount(0);
        Write(QStringLiteral("d"));
        Settle(2.25f);
        // The display must show the setting with its sign: a minus key the
        // calibrator did not take leaves the opposite temperature.
        const bool ok = Confirms(DisplayedReading(ReadInput()), t);
        Settle(2.25f);
        ClosePort();
        return ok;
    } catch (const VBError& e) {
        SetError(QStringLiteral("Error in Martel 8001 SetTCCalTemp: ") + e.Description());
        ClosePort();
        return false;
    }
}

bool SetTCCalTempMartel8010(float t) {
    AccessoryState& a = Acc();
    if (a.TcCalPort == 0) return false;
    if (!OpenPort(a.TcCalPort)) return false;
    try {
        const QString s = TempText(t);
        bool ok = false;
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
            Write(QStringLiteral("OUT ") + s + QStringLiteral("CEL") + kCR);
            Settle(2.25f);
            Port().SetInBufferCount(0);
            Write(QStringLiteral("OUT?") + kCR);
            Settle(2.25f);
            // The read-back is a number in exponent form (2.500000E+01); its
            // whole value, sign of the exponent included, must be the setting.
            ok = Confirms(VB::ParseNumber(ReadInput().trimmed()), t);
        }
        ClosePort();
        return ok;
    } catch (const VBError& e) {
        SetError(QStringLiteral("Error in Martel 8010 SetTCCalTemp: ") + e.Description());
        ClosePort();
        return false;
    }
}

bool SetTCCalTempAdditel221A(float t) {
    AccessoryState& a = Acc();
    if (a.TcCalPort == 0) return false;
    if (!OpenPort(a.TcCalPort)) return false;
    try {
        bool ok = false;
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
            Write(QStringLiteral("255:W:SVAL:") + TempText(t) + kCR);
            Settle(3.0f);
            ok = ReadInput().contains(QLatin1String("OK"), Qt::CaseInsensitive);
        }
        ClosePort();
        return ok;
    } catch (const VBError& e) {
        SetError(QStringLiteral("Error in Additel 221A SetTCCalTemp: ") + e.Description(), false);
        ClosePort();
        return false;
    }
}

} // namespace modComm
