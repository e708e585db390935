/*
 * Plays the device end of the "#ID:cmd" protocol. OnFrame checks the address, Handle carries out
 * the command and builds the answer, and OnFrame adds the CR and sends it. The fault behaviours
 * act at different stages, so some of them still let a setting through. What a command set stays
 * in members that tests read under the state mutex, and the wind level also goes to the bench.
 */
#include "sim/serial/SimAccessory.h"

#include "sim/Environment.h"

namespace Sim {

namespace {
QByteArray IdOf(SimAccessory::Kind k) {
    switch (k) {
    case SimAccessory::Kind::WindTunnel: return "DO";
    case SimAccessory::Kind::PartHandler: return "HI";
    case SimAccessory::Kind::SwitchBox: return "SU";
    case SimAccessory::Kind::HighSenseSource: return "HiC";
    }
    return {};
}
} // namespace

SimAccessory::SimAccessory(Kind kind) : mKind(kind), mId(IdOf(kind)), mBench(&Bench()) {
    // Only this kind asks for port openings to be watched; its greeting and the Opens count depend
    // on it.
    if (kind == Kind::HighSenseSource) DetectPortOpens();
}

void SimAccessory::SetBehaviour(Behaviour b) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    mBehaviour = b;
}
void SimAccessory::SetGreeting(const QByteArray& greeting) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    mGreeting = greeting;
}
void SimAccessory::SetBusy(bool busy) {
    std::lock_guard<std::mutex> lock(mStateMutex);
    mBusy = busy;
}
int SimAccessory::WindLevel() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mWindLevel;
}
int SimAccessory::WindDigital() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mWindDigital;
}
QByteArray SimAccessory::LastBin() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mLastBin;
}
QByteArray SimAccessory::LastSetting() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mLastSetting;
}
int SimAccessory::SenseRange() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mSenseRange;
}
int SimAccessory::Opens() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mOpens;
}

// An opening counts even when the device is silent. The greeting goes out as it stands, without a
// CR, and an empty one sends nothing.
void SimAccessory::OnPortOpened() {
    ++mOpens;
    if (mBehaviour != Behaviour::Silent && !mGreeting.isEmpty()) Reply(mGreeting);
}

void SimAccessory::OnFrame(const QByteArray& frame) {
    if (mBehaviour == Behaviour::Silent) return;
    // For the wind tunnel, "#DO:D128" passes "D128" to Handle, and "!DO:D" plus CR goes back.
    const QByteArray prefix = "#" + mId + ":";
    if (!frame.startsWith(prefix)) return;   // frames for other devices are ignored
    QByteArray answer = Handle(frame.mid(prefix.size()));
    if (answer.isEmpty()) return;
    // Garbling comes after Handle, so the command has taken effect although its answer is
    // unreadable.
    if (mBehaviour == Behaviour::Garbled) answer = "~\x7f?%";
    Reply(answer + "\r");
}

QByteArray SimAccessory::Handle(const QByteArray& cmd) {
    const QByteArray bang = "!" + mId + ":";
    // The version query comes before the refusal check, so a device that refuses settings can
    // still be identified.
    if (cmd == "V") return (mBehaviour == Behaviour::WrongIdentity ? QByteArray("!XX:") : bang) + "V1.04";
    if (mBehaviour == Behaviour::RefusesSettings) return "?" + mId + ":ERR";
    // Reset is only acknowledged; the levels, bin and range keep their values.
    if (cmd == "R") return bang + "R";
    switch (mKind) {
    case Kind::WindTunnel:
        // At least three characters must follow the D: "D12" changes nothing and gets the "?"
        // answer. Text that is no number counts as 0.
        if (cmd.startsWith("D") && cmd.size() >= 4) {
            mWindLevel = cmd.mid(1).toInt();
            mBench->windLevel.store(mWindLevel);
            return bang + "D";
        }
        if (cmd.startsWith("O")) {
            mWindDigital = cmd.mid(1).toInt();
            return bang + "O";
        }
        break;
    case Kind::PartHandler:
        if (cmd == "TR") return bang + (mBusy ? "TR1" : "TR0");
        if (cmd.startsWith("B")) {
            mLastBin = cmd.mid(1);
            return bang + "B";
        }
        if (cmd.startsWith("EOT")) return bang + "EOT";
        break;
    case Kind::SwitchBox:
        // Three commas mean four fields; their contents are stored unchecked.
        if (cmd.startsWith("S") && cmd.count(',') == 3) {
            mLastSetting = cmd.mid(1);
            return bang + "S";
        }
        break;
    case Kind::HighSenseSource:
        if (cmd.startsWith("C:")) {
            mSenseRange = cmd.mid(2).toInt();
            // The text is echoed as received, not as parsed: "C:07" stores 7 and answers "C:07".
            return bang + "C:" + cmd.mid(2);
        }
        break;
    }
    return bang + "?";
}

} // namespace Sim
