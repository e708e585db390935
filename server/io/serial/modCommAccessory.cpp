/*
 * Exchanges short text frames with the accessories on the shared serial port: a parts handler, a
 * switch box, a wind-tunnel interface and a high-current sense source. A search opens a port,
 * sends an identity request and hands back the port number that answered. A transaction later
 * closes whatever is open, reopens that port, writes one frame, reads one reply and checks its
 * prefix. The accessory state carries over between calls which switch box port answered, whether a
 * search was made and whether the sense source is active. The batch path searches for the switch
 * box itself and is reached through an installed hook.
 */
#include "server/io/serial/modCommAccessory.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "platform/serial/MSComm.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "server/io/serial/modComm.h"
#include "server/io/serial/modCommTcCalibrator.h"

namespace modComm {

namespace {

const QString kCR = QStringLiteral("\r");
const QString kOpenFailed = QStringLiteral("Open Comm Port failed.");

void Log(const QString& text) { modUtils::LogTest(text, false); }

AccessoryState& Acc() { return State().Accessory; }

// A reply of the device with this id: the devices answer "!" + id + ":" ...
bool FromDevice(const QString& reply, const char* id) {
    return reply.startsWith(QLatin1Char('!') + QLatin1String(id) + QLatin1Char(':'));
}

// The polled read shared by the handler, wind-tunnel and sense-source reads:
// polls (without yielding) until threshold characters are buffered or 1 s has
// passed on the monotonic clock, settles, then takes the whole buffer.
bool PolledRead(const char* name, int threshold, float settle, const char* logPrefix, QString& reply) {
    // The threshold only ends the wait early: a shorter reply is still taken once the second is
    // over. True therefore means that something arrived, not that it is valid, and callers check
    // the prefix themselves.
    reply.clear();
    try {
        MSComm& p = Port();
        const double deadline = Clock::Monotonic() + 1.0;
        while (Clock::Monotonic() < deadline && p.InBufferCount() < threshold) Clock::PollStep();
        // The threshold can be met in the middle of a reply, for example at "!HI", so this pause
        // lets the remaining characters arrive before the buffer is taken.
        modUtils::Wait(settle);
        reply = VB::CStr(p.Input());
        Log(QLatin1String(logPrefix) + reply);
        return !reply.isEmpty();
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in ") + QLatin1String(name) + QStringLiteral(": ") + e.Description());
        return false;
    }
}

// An empty frame is allowed and puts nothing on the line; callers use it to read what a device
// sends unasked.
bool WriteFrame(const char* name, const QString& frame) {
    try {
        Port().Output(Variant(frame));
        return true;
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in ") + QLatin1String(name) + QStringLiteral(": ") + e.Description());
        return false;
    }
}

// The first four fields of a switch-box setting, trimmed.
QString SetFields(const QStringList& fields) {
    // Too few fields raise an error, so an incomplete setting is never sent. Fields after the
    // fourth are ignored: "1", " 2", "3 ", "4", "9" gives "1,2,3,4".
    if (fields.size() < 4) throw VBError::SubscriptOutOfRange();
    QStringList four;
    for (int i = 0; i < 4; ++i) four << VB::Trim(fields[i]);
    return four.join(QLatin1Char(','));
}

QStringList FieldsOf(const Variant& data) {
    QStringList out;
    if (data.isArray()) {
        // The array's own bounds are used, so it may start at 0 or at 1.
        const VBArray& a = data.array();
        for (int i = a.LBound(); i <= a.UBound(); ++i) out << VB::CStr(a.get(i));
    } else {
        // Empty parts are kept, so "1,,3,4" still counts as four fields.
        out = VB::CStr(data).split(QLatin1Char(','));
    }
    return out;
}

// Text that is not a number raises an error here; SendPartsHandlerCmd catches it and reports it as
// the reason.
bool IsZero(const Variant& data) { return data.isEmpty() || VB::CDbl(data) == 0.0; }

// Search on COM1, then COM2, with a probe on the open port.
bool SearchCom1Com2(const char* name, const QString& notFound, bool (*probe)(), int16_t& port, QString& text) {
    // The text is set to "not found" in advance and cleared only on success, and port 0 stands for
    // no device. If devices answer on both ports, COM1 wins. The port is closed again in every
    // outcome, so the caller has to reopen the one it was given.
    text = notFound;
    port = 0;
    try {
        ClosePort();
        for (int16_t n = 1; n <= 2; ++n) {
            // The probe runs only on a port that opened; otherwise it would talk to a closed
            // control.
            if (OpenPort(n) && probe()) {
                port = n;
                text.clear();
                break;
            }
            // Both numbers share one control, so COM1 must be released before COM2 can be
            // selected.
            ClosePort();
        }
        ClosePort();
        return port != 0;
    } catch (const VBError& e) {
        text = QStringLiteral("Error in ") + QLatin1String(name) + QStringLiteral(": ") + e.Description();
        Log(text);
        ClosePort();
        port = 0;
        return false;
    }
}

// Whether the open port's line has hung up (every access then raises 8023).
bool LineHungUp() {
    try {
        MSComm& p = Port();
        // A closed port cannot show a hang-up, so this check has to run before the port is closed.
        if (!p.PortOpen()) return false;
        (void)p.InBufferCount();
        return false;
    } catch (const VBError& e) {
        return e.Number() == 8023;
    }
}

// A switch box that answered on this port before and can no longer be
// reached, or whose line reports the hang-up: it hung up. Anything else
// keeps its own text.
QString SwitchBoxFailure(int16_t port, bool opened, const QString& why) {
    // Chooses between the caller's own text and a hang-up message. If the port did not open, only
    // an earlier answer on the same port counts: with an answer recorded for COM2, a failed open
    // of COM2 is a hang-up and one of COM1 is not. The test for 0 is needed because 0 also means
    // that no box has answered.
    AccessoryState& a = Acc();
    const bool hungUp = opened ? LineHungUp() : (port != 0 && a.SwitchBoxAnswered == port);
    if (!hungUp) return why;
    // LastCommError was left by the failed open just before, so no other open may come between the
    // two. Its routine prefix is removed because the text goes inside the parentheses below.
    QString detail = opened ? QStringLiteral("The device hung up") : Comm().LastCommError;
    detail.remove(QStringLiteral("Error in OpenCommPort: "));
    // With the record cleared, a further failed open gives the plain text until the box has
    // answered again.
    a.SwitchBoxAnswered = 0;
    a.SwitchBoxReady = false;   // the next command searches for it again
    return QStringLiteral("The switch box on COM") + QString::number(port) +
           QStringLiteral(" hung up: it answered before, and now its line ") +
           (opened ? QStringLiteral("is cut") : QStringLiteral("cannot be opened")) + QStringLiteral(" (") + detail +
           QStringLiteral("). Check its cable and power.");
}

// The common end of a failed transaction.
void Failed(const char* name, const QString& why, QString& reply) {
    // The error text takes the place of the device's reply, so anything it did send survives only
    // as part of why. With no reply at all, the text ends after the colon.
    reply = QStringLiteral("Error in ") + QLatin1String(name) + QStringLiteral(": ") + why;
    Log(reply);
    ClosePort();
}

} // namespace

// ---------------------------------------------------------------------------
// Reads and writes

bool RcvHandlerData(QString& reply) { return PolledRead("RcvHandlerData", 3, 0.05f, "Handler Response: ", reply); }

bool RcvSerialWindData(QString& reply) {
    return PolledRead("RcvSerialWindData", 3, 0.05f, "Serial Wind Tunnel Response: ", reply);
}

// The threshold of 18 is the length of the greeting "USB Connected Msg!". A shorter reply is still
// read, but only after the full second has passed.
bool RcvHighCurrentSenseData(QString& reply) {
    return PolledRead("RcvHighCurrentSenseData", 18, 0.2f, "USB High Sense Current Response: ", reply);
}

// Settles the line instead of waiting for a number of characters. The log prefix is the same as
// for the parts handler, so the log alone does not tell the two apart.
bool RcvSwitchBoxData(QString& reply) {
    reply.clear();
    try {
        SettleLine(1.0f);
        reply = VB::CStr(Port().Input());
        Log(QStringLiteral("Handler Response: ") + reply);
        return !reply.isEmpty();
    } catch (const VBError& e) {
        Log(QStringLiteral("Error in RcvSwitchBoxData: ") + e.Description());
        return false;
    }
}

// The reply is cleared first and read only after a successful write, so a failed write cannot
// leave an older answer behind.
bool SendHandlerCmd(const QString& frame, QString& reply) {
    reply.clear();
    return WriteFrame("SendHandlerCmd", frame) && RcvHandlerData(reply);
}

bool SendSwitchBoxCmd(const QString& frame, QString& reply) {
    reply.clear();
    return WriteFrame("SendSwitchBoxCmd", frame) && RcvSwitchBoxData(reply);
}

// With a rated booster the result is false and the reply empty, without a log entry from here.
bool SendWindCmd(const QString& frame, QString& reply) {
    reply.clear();
    // A system with a rated booster has no serial wind tunnel on the port.
    if (SysValues::Booster()) return false;
    Log(QStringLiteral("From SendWindCmd, sending command: ") + frame);
    return WriteFrame("SendWindCmd", frame) && RcvSerialWindData(reply);
}

bool SendHighSenseCmd(const QString& frame, QString& reply) {
    reply.clear();
    return WriteFrame("SendHighSenseCmd", frame) && RcvHighCurrentSenseData(reply);
}

// ---------------------------------------------------------------------------
// Probes

bool okPartsHandlerID() {
    // Only the first five characters are compared, so whatever follows the identity does not
    // matter.
    QString reply;
    return SendHandlerCmd(QStringLiteral("#HI:V") + kCR, reply) && reply.left(5) == QLatin1String("!HI:V");
}

// Sends the same request as okPPSwitchBoxID but reads with the handler's short polled read, while
// the other one settles the line first.
bool okSwitchBoxID() {
    QString reply;
    return SendHandlerCmd(QStringLiteral("#SU:V") + kCR, reply) && reply.left(5) == QLatin1String("!SU:V");
}

bool okPPSwitchBoxID() {
    QString reply;
    return SendSwitchBoxCmd(QStringLiteral("#SU:V") + kCR, reply) && reply.left(5) == QLatin1String("!SU:V");
}

// Two steps in a fixed order: the greeting is read first, since it would otherwise be mixed into
// the answer to the identity request. The flag is dropped at the start and set only at the end, so
// a probe that fails at any point leaves the source inactive.
bool okHighSenseSourceID() {
    AccessoryState& a = Acc();
    a.HighSenseSourceActive = false;
    QString reply;
    // The source greets when the port opens.
    if (!SendHighSenseCmd(QString(), reply)) return false;
    // The greeting has to match as a whole, apart from upper and lower case; an extra character
    // makes the probe fail.
    if (reply.compare(QLatin1String("USB Connected Msg!"), Qt::CaseInsensitive) != 0) return false;
    if (!SendHighSenseCmd(QStringLiteral("#HiC:V") + kCR, reply)) return false;
    if (!reply.contains(QLatin1String("!HiC:V"))) return false;
    a.HighSenseSourceActive = true;
    return true;
}

// ---------------------------------------------------------------------------
// Searches

bool InitPartsHandler(int16_t& port, QString& text) {
    return SearchCom1Com2("InitPartsHandler", QStringLiteral("Handler not found"), &okPartsHandlerID, port, text);
}

bool InitSwitchBox(int16_t& port, QString& text) {
    return SearchCom1Com2("InitSwitchBox", QStringLiteral("Switch Box not found"), &okSwitchBoxID, port, text);
}

// The search used by the batch path; it differs from InitSwitchBox in how the reply is read and in
// the wording of its text.
bool SwitchBoxInit(int16_t& port, QString& text) {
    return SearchCom1Com2("SwitchBoxInit", QStringLiteral("SwitchBox not found"), &okPPSwitchBoxID, port, text);
}

bool InitWindTunnelInterface(int16_t& port, QString& text) {
    // Leaves before port and text are set, so with a rated booster the caller's values stay as
    // they were.
    if (SysValues::Booster()) return false;
    text = QStringLiteral("Wind Tunnel Interface not found");
    port = 0;
    try {
        ClosePort();
        Log(QStringLiteral("From InitWindTunnelInterface"));
        int16_t n = 1;
        // COM2 is tried only when COM1 does not open; unlike in SearchCom1Com2, the probe is made
        // on one port only.
        if (!OpenPort(1)) {
            n = 2;
            if (!OpenPort(2)) return false;
        }
        QString reply;
        if (!SendWindCmd(QStringLiteral("#DO:V") + kCR, reply) || reply.left(5) != QLatin1String("!DO:V")) return false;
        text.clear();
        port = n;
        ClosePort();
        return true;
    } catch (const VBError& e) {
        text = QStringLiteral("Error in InitWindTunnelInterface: ") + e.Description();
        Log(text);
        ClosePort();
        return false;
    }
}

// The source is looked for on COM6 alone. The port argument is written only on success, so after a
// failure the caller still has its old value and must go by the result.
bool InitHighCurrentSenseInterface(int16_t& port, QString& text) {
    text = QStringLiteral("No USB communication link to High Current Sense Source") + QStringLiteral("\r\n") +
           QStringLiteral("Check Sense Source power-ON and connection to USB COM6");
    try {
        ClosePort();
        bool ok = false;
        // The probe also updates HighSenseSourceActive, so this call refreshes that flag whenever
        // the port opens.
        if (OpenPort(6) && okHighSenseSourceID()) {
            ok = true;
            text.clear();
            port = 6;
        }
        ClosePort();
        return ok;
    } catch (const VBError& e) {
        text = QStringLiteral("Error in InitHighCurrentSenseInterface: ") + e.Description();
        Log(text);
        ClosePort();
        return false;
    }
}

// ---------------------------------------------------------------------------
// Transactions

QString PartHandlerFrame(int32_t cmd, const Variant& data) {
    // Builds the text for one command; an unknown command gives an empty frame, which sends
    // nothing and leaves only the read.
    switch (cmd) {
    case kCommPartHdlQueryReady: return QStringLiteral("#HI:TR") + kCR;
    case kCommPartHdlSetBin:
        return QStringLiteral("#HI:B") + modPowerPulse::HandlerBinText(IsZero(data) ? 0 : VB::CLng(data)) + kCR;
    case kCommPartHdlEndTest: return QStringLiteral("#HI:EOT") + VB::CStr(data) + kCR;
    case kCommPartHdlReset: return QStringLiteral("#HI:R") + kCR;
    case kCommPartHdlVersion: return QStringLiteral("#HI:V") + kCR;
    default: return QString();
    }
}

// Success is Variant(true) and failure is an empty Variant, not false. On failure reply holds the
// error text instead of the device's answer.
Variant SendPartsHandlerCmd(int16_t port, int32_t cmd, const Variant& data, QString& reply) {
    reply.clear();
    QString why;
    try {
        // An earlier transaction may have left the shared control open on another port, so it is
        // closed before this one is selected.
        ClosePort();
        if (!OpenPort(port)) {
            why = kOpenFailed;
        } else {
            const bool read = SendHandlerCmd(PartHandlerFrame(cmd, data), reply);
            if (read && FromDevice(reply, "HI")) {
                ClosePort();
                return Variant(true);
            }
            // Kept apart because Failed writes its own text into reply.
            why = reply;
        }
    } catch (const VBError& e) {
        why = e.Description();
    }
    Failed("SendPartsHandlerCmd", why, reply);
    return Variant();
}

// Returns like SendPartsHandlerCmd, but tells a hang-up from other failures and records the port
// that answered.
Variant SendPPSwitchBoxCmd(int16_t port, int32_t cmd, const Variant& data, QString& reply) {
    reply.clear();
    QString why;
    try {
        ClosePort();
        if (!OpenPort(port)) {
            why = SwitchBoxFailure(port, false, kOpenFailed);
        } else {
            // The box knows its probe and the set frame; other commands have no
            // frame: nothing goes out and whatever the box sends is read.
            QString frame;
            QString expect = QStringLiteral("!SU:");
            if (cmd == kCommSwitchBoxVersion) {
                frame = QStringLiteral("#SU:V") + kCR;
                // The identity request needs its own letter in the answer, while a setting accepts
                // any reply that starts with "!SU:".
                expect = QStringLiteral("!SU:V");
            } else if (cmd == kCommSwitchBoxSet) {
                // A setting with fewer than four fields raises an error here with the port already
                // open; the handler below passes it to Failed, which closes the port.
                frame = QStringLiteral("#SU:S") + SetFields(FieldsOf(data)) + kCR;
            }
            const bool read = SendSwitchBoxCmd(frame, reply);
            if (read && reply.startsWith(expect)) {
                // This record lets a later failed open be reported as a hang-up.
                Acc().SwitchBoxAnswered = port;
                ClosePort();
                return Variant(true);
            }
            // The line is examined while the port is still open; after the close in Failed,
            // LineHungUp would find nothing. Text that did arrive is quoted as a wrong reply.
            why = read ? QStringLiteral("Wrong reply: ") + reply : SwitchBoxFailure(port, true, reply);
        }
    } catch (const VBError& e) {
        why = e.Description();
    }
    Failed("SendPPSwitchBoxCmd", why, reply);
    return Variant();
}

bool SendSerialWindTunnelCmd(int16_t port, int32_t cmd, int16_t data, QString& reply) {
    reply.clear();
    QString why;
    try {
        ClosePort();
        if (!OpenPort(port)) {
            why = kOpenFailed;
        } else {
            QString frame;
            switch (cmd) {
            // The value is padded to three digits, so 7 goes out as "#DO:D007"; the digital
            // command below sends it plain, as "#DO:O7".
            case kCommSerialWindOut: frame = QStringLiteral("#DO:D") + VB::Format(Variant(data), QStringLiteral("000")) + kCR; break;
            case kCommSerialWindReset: frame = QStringLiteral("#DO:R") + kCR; break;
            case kCommSerialWindVersion: frame = QStringLiteral("#DO:V") + kCR; break;
            case kCommSerialWindDigital: frame = QStringLiteral("#DO:O") + QString::number(data) + kCR; break;
            default: break;
            }
            // With a rated booster SendWindCmd refuses, and the call ends as a failure with no
            // reason after the colon.
            const bool read = SendWindCmd(frame, reply);
            if (read && FromDevice(reply, "DO")) {
                ClosePort();
                return true;
            }
            why = reply;
        }
    } catch (const VBError& e) {
        why = e.Description();
    }
    Failed("SendSerialWindTunnelCmd", why, reply);
    return false;
}

bool SendSerialHighSenseCurrentCmd(int16_t port, int32_t cmd, int16_t data, QString& reply) {
    reply.clear();
    QString why;
    try {
        ClosePort();
        if (!OpenPort(port)) {
            why = kOpenFailed;
        } else {
            modUtils::Wait(0.1f);
            QString greeting;
            // The empty frame only reads the greeting sent on opening. If it is missing or
            // different, the call returns false with an empty reply and no error text.
            const bool greeted = SendHighSenseCmd(QString(), greeting);
            modUtils::Wait(0.1f);
            // Without the source's greeting nothing is sent; the next
            // transaction closes the port.
            if (!greeted || greeting.compare(QLatin1String("USB Connected Msg!"), Qt::CaseInsensitive) != 0)
                return false;
            QString frame;
            // The value is raised by one for the device, so data 0 goes out as "#HiC:C:1". It is
            // widened to int first, so the largest 16-bit value does not overflow.
            if (cmd == kCommUSBHighSenseCurrentOut)
                frame = QStringLiteral("#HiC:C:") + QString::number(int(data) + 1) + kCR;
            else if (cmd == kCommUSBHighSenseCurrentVersion)
                frame = QStringLiteral("#HiC:V") + kCR;
            const bool read = SendHighSenseCmd(frame, reply);
            // The mark may stand anywhere in the reply, so characters left over in front of it do
            // no harm.
            if (read && reply.contains(QLatin1String("!HiC:"))) {
                ClosePort();
                return true;
            }
            why = reply;
        }
    } catch (const VBError& e) {
        why = e.Description();
    }
    Failed("SendSerialHighSenseCurrentCmd", why, reply);
    return false;
}

// ---------------------------------------------------------------------------
// The batch path

QString SwitchBoxCommand(const QStringList& fields) {
    // Sends one setting and returns an empty string on success, otherwise the error text. The
    // first call looks for the box, and later calls use the port that was found.
    AccessoryState& a = Acc();
    QString why;
    try {
        if (!a.SwitchBoxReady) {
            // Set before the search, so the flag means that a search was made, not that a box was
            // found. SwitchBoxFailure clears it to bring about a new one.
            a.SwitchBoxReady = true;
            a.SwitchBoxPort = 0;
            QString text;
            if (!SwitchBoxInit(a.SwitchBoxPort, text)) why = text;
            else a.SwitchBoxAnswered = a.SwitchBoxPort;
        }
        if (why.isEmpty()) {
            // The frame is built before the port is opened, so a missing field fails without any
            // serial traffic. Fields 1, 2, 3 and 4 give "#SU:S1,2,3,4" and a carriage return.
            const QString frame = QStringLiteral("#SU:S") + SetFields(fields) + kCR;
            ClosePort();
            const int16_t port = a.SwitchBoxPort;
            if (!OpenPort(port)) {
                why = SwitchBoxFailure(port, false, kOpenFailed);
            } else {
                QString reply;
                const bool read = SendSwitchBoxCmd(frame, reply);
                // Silence is checked for a hang-up while the port is open; an answer with another
                // prefix is quoted instead, since the line evidently works.
                if (!read) why = SwitchBoxFailure(port, true, QStringLiteral("No reply from the switch box"));
                else if (!FromDevice(reply, "SU")) why = QStringLiteral("Wrong reply: ") + reply;
                else a.SwitchBoxAnswered = port;
            }
        }
    } catch (const VBError& e) {
        why = e.Description();
    }
    if (why.isEmpty()) return QString();
    const QString err = QStringLiteral("Error in SwitchBoxCommand: ") + why;
    Log(err);
    return err;
}

// Connects this module to the condition file reader and the data headers. It has to run before
// either of them uses its hook.
void InstallAccessoryHooks() {
    modCondFiles::SwitchBoxCommandHook() = [](const QStringList& fields) {
        const QString err = SwitchBoxCommand(fields);
        // The batch reader reports what it catches to its own caller.
        if (!err.isEmpty()) throw VBError(VB::vbObjectError + 1, QStringLiteral("modComm.SwitchBoxCommand"), err);
    };
    // The flag is read at each call, so the caller sees the outcome of the latest probe and not
    // the value at installation.
    modDataHdrs::HighSenseSourceActiveHook() = [] { return State().Accessory.HighSenseSourceActive; };
}

} // namespace modComm
