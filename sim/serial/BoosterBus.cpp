/*
 * Plays the booster supplies' side of a serial line, on either of two links. Each received frame
 * reaches OnFrame on the device thread with mStateMutex held; Handle then finds the addressed
 * supply, ScpiCommand or TdkCommand changes its state, and Answer applies the supply's faults to
 * query text before Reply sends it. An address has to be selected first, since the selection
 * starts at -1 and frames for an unmatched address get silence. Every route that can change a
 * supply ends in Publish, which copies the first supply's state to the bench.
 */
#include "sim/serial/BoosterBus.h"

#include "sim/Environment.h"

#include <mutex>

namespace Sim {

namespace {

// Three decimals whatever the value, so 12.5 goes out as "12.500".
QByteArray Fixed(double v) { return QByteArray::number(v, 'f', 3); }

// Splits "WORD arg" into the upper-case word and the argument.
void Split(const QByteArray& text, QByteArray& word, QByteArray& arg) {
    // Only the word is upper-cased: " volt  12.5 " gives "VOLT" and "12.5", while "MEAS:VOLT?" has
    // no space and leaves the argument empty.
    const QByteArray t = text.trimmed();
    const qsizetype sp = t.indexOf(' ');
    word = (sp < 0 ? t : t.left(sp)).toUpper();
    arg = sp < 0 ? QByteArray() : t.mid(sp + 1).trimmed();
}

bool OnOff(const QByteArray& arg, bool& on) {
    const QByteArray a = arg.toUpper();
    // The comma expression stores the state and then yields true; an unrecognised argument returns
    // false and leaves the caller's variable untouched.
    if (a == "ON" || a == "1") return on = true, true;
    if (a == "OFF" || a == "0") return on = false, true;
    return false;
}

} // namespace

BoosterBus::BoosterBus(Link link, std::vector<SimSupply> supplies)
    : mLink(link), mSupplies(std::move(supplies)), mBench(&Bench()) {
    // Runs without the lock, as the device thread only exists after Start.
    Publish();
}

// Apart from the constructor, callers already hold mStateMutex, so this must not lock it again.
void BoosterBus::Publish() {
    // With no supply the bench keeps the values it had.
    if (mSupplies.empty()) return;
    const SimSupply& s = mSupplies.front();
    // A supply switched off delivers nothing, whatever it was set to.
    mBench->boosterVolts.store(s.powered ? s.volts : 0.0);
    mBench->boosterAmps.store(s.powered ? s.amps : 0.0);
    mBench->boosterOutput.store(s.powered && s.output ? 1 : 0);
}

// The thread calls OnFrame, which uses the supplies, so it has to be joined here; by the time the
// base destructor calls Stop, this class's members are gone.
BoosterBus::~BoosterBus() { Stop(); }

QByteArray BoosterBus::VersionText() { return "Prologix GPIB controller simulator version 1.0\r\n"; }

// The pointer goes into the vector, and an append may move the elements: use it only while
// mStateMutex is held and don't keep it.
SimSupply* BoosterBus::Find(int address) {
    for (SimSupply& s : mSupplies)
        if (s.address == address) return &s;
    return nullptr;
}

SimSupply BoosterBus::Supply(int address) const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    for (const SimSupply& s : mSupplies)
        if (s.address == address) return s;
    return SimSupply{};
}

void BoosterBus::Modify(int address, const std::function<void(SimSupply&)>& change) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    // The callback runs under mStateMutex, which is not recursive, so it must not call Supply,
    // Modify or Replace. For an unknown address it is not called at all.
    if (SimSupply* s = Find(address)) change(*s);
    Publish();
}

void BoosterBus::Replace(int address, const SimSupply& supply) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    // A new supply goes to the back, so the one feeding the bench stays first unless the list was
    // empty.
    if (SimSupply* s = Find(address)) *s = supply;
    else mSupplies.push_back(supply);
    Publish();
}

// The supply's answer with its faults applied: damaged characters, or no line end.
QByteArray BoosterBus::Answer(SimSupply& s, const QByteArray& text) const {
    // Every second character from the first is overwritten, so "12.500" becomes "#2#5#0"; the
    // length and the line end are kept.
    QByteArray body = text;
    if (s.garbled)
        for (qsizetype i = 0; i < body.size(); i += 2) body[i] = '#';
    if (s.unterminated) return body;
    return body + (mLink == Link::Tdk ? QByteArray("\r\n") : QByteArray("\n"));
}

// Only known queries return text. Set commands, refused values and unknown words all return an
// empty answer, so a client learns of a refusal only by reading the setting back.
QByteArray BoosterBus::ScpiCommand(SimSupply& s, const QByteArray& cmd, bool& isQuery) {
    QByteArray word, arg;
    Split(cmd, word, arg);
    isQuery = word.endsWith('?');
    bool ok = false;
    if (word == "*RST") {
        s.volts = 0.0;
        s.amps = 0.0;
        s.output = false;
        ++s.resets;
    } else if (word == "*IDN?") {
        return s.identity.isEmpty() ? QByteArray("Agilent,Sim Booster Supply,SN0") + QByteArray::number(s.address) + ",1.0"
                                    : s.identity.toLatin1();
    } else if (word == "VOLT") {
        const double v = arg.toDouble(&ok);
        // With maxVolts at 60, "VOLT 60" is taken and "VOLT 61" leaves the earlier setting in
        // place.
        if (ok && v >= 0.0 && v <= s.maxVolts) s.volts = v;
    } else if (word == "VOLT?") {
        return Fixed(s.volts + s.readBackOffset);
    } else if (word == "MEAS:VOLT?") {
        // The measured value follows the output switch and ignores readBackOffset, which shifts
        // only the setting's read-back.
        return Fixed(s.output ? s.volts : 0.0);
    } else if (word == "CURR") {
        const double a = arg.toDouble(&ok);
        if (ok && a >= 0.0 && a <= s.maxAmps) s.amps = a;
    } else if (word == "CURR?") {
        return Fixed(s.amps);
    } else if (word == "MEAS:CURR?") {
        return Fixed(0.0);
    } else if (word == "OUTP") {
        bool on = false;
        if (OnOff(arg, on)) s.output = on;
    }
    return {};
}

// Unlike the SCPI side, every command gets text back: a value, "OK" or an error code. A refused
// setting returns its code before the state is touched.
QByteArray BoosterBus::TdkCommand(SimSupply& s, const QByteArray& cmd, bool& isQuery) {
    QByteArray word, arg;
    Split(cmd, word, arg);
    isQuery = word.endsWith('?');
    bool ok = false;
    if (word == "RST") {
        s.volts = 0.0;
        s.amps = 0.0;
        s.output = false;
        ++s.resets;
        return "OK";
    }
    if (word == "IDN?")
        return s.identity.isEmpty() ? QByteArray("LAMBDA,SIM-BOOSTER,SN0") + QByteArray::number(s.address) + ",1.0"
                                    : s.identity.toLatin1();
    if (word == "PV") {
        const double v = arg.toDouble(&ok);
        if (!ok || v < 0.0 || v > s.maxVolts) return "E04";
        s.volts = v;
        return "OK";
    }
    if (word == "PV?") return Fixed(s.volts + s.readBackOffset);
    if (word == "MV?") return Fixed(s.output ? s.volts : 0.0);
    if (word == "PC") {
        const double a = arg.toDouble(&ok);
        if (!ok || a < 0.0 || a > s.maxAmps) return "E04";
        s.amps = a;
        return "OK";
    }
    if (word == "PC?") return Fixed(s.amps);
    if (word == "MC?") return Fixed(0.0);
    if (word == "OUT") {
        bool on = false;
        if (!OnOff(arg, on)) return "E01";
        s.output = on;
        return "OK";
    }
    if (word == "RMT") {
        const int m = arg.toInt(&ok);
        if (!ok || m < 0 || m > 2) return "E01";
        s.remoteMode = m;
        // Modes 1 and 2 both lock the front out, and 0 releases it.
        s.lockedOut = m != 0;
        return "OK";
    }
    return "C01";
}

void BoosterBus::OnFrame(const QByteArray& frame) {
    Handle(frame);
    Publish();
}

void BoosterBus::Handle(const QByteArray& frame) {
    if (frame.isEmpty()) return;
    if (mLink == Link::Prologix) {
        // Controller commands are handled here and never reach a supply, so they work even when
        // every supply is switched off.
        if (frame.startsWith("++")) {
            QByteArray word, arg;
            Split(frame, word, arg);
            if (word == "++VER") {
                Reply(VersionText());
            } else if (word == "++AUTO") {
                mAuto = arg.trimmed() == "1";
            } else if (word == "++ADDR") {
                bool ok = false;
                const int a = arg.toInt(&ok);
                // An argument that is not a number selects -1, so later commands find no supply
                // unless one has that address.
                mGpibAddr = ok ? a : -1;
            } else if (word == "++LLO") {
                // Lock-out applies to all powered supplies at once, whereas ++LOC releases just
                // the addressed one.
                for (SimSupply& s : mSupplies)
                    if (s.powered) s.lockedOut = true;
            } else if (word == "++LOC") {
                if (SimSupply* s = Find(mGpibAddr); s && s->powered) s->lockedOut = false;
            }
            return;
        }
        SimSupply* s = Find(mGpibAddr);
        if (!s || !s->powered) return;
        bool isQuery = false;
        // The command is carried out before auto mode is looked at, so settings take effect either
        // way and only the reply to a query depends on it.
        const QByteArray answer = ScpiCommand(*s, frame, isQuery);
        // The controller reads the instrument's answer only in auto mode.
        if (isQuery && mAuto && !answer.isEmpty()) Reply(Answer(*s, answer));
        return;
    }
    QByteArray word, arg;
    Split(frame, word, arg);
    if (word == "ADR") {
        bool ok = false;
        const int a = arg.toInt(&ok);
        mSelected = ok ? a : -1;
        // The selection changes even when no powered supply has the address; the missing "OK" is
        // the only sign, and later commands stay unanswered too.
        if (SimSupply* s = Find(mSelected); s && s->powered) Reply(s->garbled ? QByteArray("#K") : QByteArray("OK"));
        return;
    }
    SimSupply* s = Find(mSelected);
    if (!s || !s->powered) return;
    bool isQuery = false;
    // isQuery comes from the trailing '?', even for unknown words: "XX?" gets "C01" with CR LF,
    // while "XX" gets a bare "C01".
    const QByteArray answer = TdkCommand(*s, frame, isQuery);
    if (answer.isEmpty()) return;
    // Set commands are acknowledged without a line end; query answers end with CR LF.
    if (isQuery) Reply(Answer(*s, answer));
    else Reply(s->garbled ? QByteArray("#K") : answer);
}

} // namespace Sim
