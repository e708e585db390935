/*
 * Turns the test set-up into states of the analyzer's digital lines and puts the analyzer into its
 * safe state. Serial registers are loaded by building a stack of bank 0 states, one line change
 * per step, which SendDoutStack hands to the board layer as words; slower controls are single
 * lines or whole banks. The register cache in the shared state lets several writers skip or
 * shorten work, and ForceRewrite resets the entries they compare against. Safe-state work runs as
 * separately caught steps, so one failing write does not stop the next, and an incomplete safe
 * state stays pending. Device flags must be loaded before the configuration and servo writes that
 * read them.
 */
#include "server/io/daq/modOpsRegisters.h"

#include "common/VBConv.h"
#include "common/ErrorText.h"
#include "common/VBError.h"
#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/ops/modOps.h"

#include <algorithm>
#include <cmath>

namespace modOps {

namespace {

constexpr int32_t kErr = -2147221503;

using SysValues::SysParam;

// A setting that cannot be read or converted counts as 0, so callers cannot tell it from a real 0;
// a fraction is cut off.
int16_t SetupInt(int i) {
    try {
        return int16_t(State().Setup.SetupVals.at<Variant>(i).toDouble());
    } catch (...) {
        return 0;
    }
}

int16_t DevTypeFlag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }
bool TwoTerminal() { return DevTypeFlag(3) == 1; }
// Returns a reference: assigning to it changes the scale factor in the shared state.
float& ScaleRef(int i) { return State().Sys.ScaleFactors.at<float>(i); }

void Line(int line, int value) { modMCcalls::SetDigLineTo(line, value); }

void WriteStep(DoutStack& st, int16_t& n, int line, int value) {
    // WriteBoolArr takes its arguments by non-const reference, which literals cannot bind to,
    // hence the local copies.
    int16_t l = int16_t(line), v = int16_t(value);
    WriteBoolArr(st, n, l, v);
}

// Select, the bits in the order given, deselect; one scan.
void WriteRegister(int selectLine, const std::vector<int>& bits) {
    // Eight bits need 1 + 8 * 3 + 1 = 26 steps, and SendDoutStack adds a closing one. WriteBoolArr
    // accepts 33 steps, so ten bits are the longest register that fits.
    DoutStack st{};
    int16_t n = 0;
    WriteStep(st, n, selectLine, 1);
    for (int b : bits) ClockBit(st, n, int16_t(b == 1 ? 1 : 0));
    WriteStep(st, n, selectLine, 0);
    SendDoutStack(st, n);
}

void WriteRelayByte(int d) {
    std::vector<int> bits;
    // Sent inverted, bit 7 first: d = 254 goes out as seven zeros and then a one.
    for (int i = 7; i >= 0; --i) bits.push_back(1 - ((d >> i) & 1));
    WriteRegister(4, bits);
}

} // namespace

RegistersState& Regs() { return State().Regs; }

TestHardwareHooks& Hooks() {
    // One set of hooks for the whole process. PrepTestHardware tests each for being empty before
    // it calls it.
    static TestHardwareHooks h;
    return h;
}

// ---- sequences ----

void WriteBoolArr(DoutStack& stack, int16_t& stepCount, int16_t& line, int16_t& value) {
    const QString src = QStringLiteral("modOps.WriteBoolArr");
    try {
        // The count is the index of the row to be filled, so 0 to 32 are valid and the stack holds
        // at most 33 steps.
        if (stepCount < 0 || stepCount > 32) throw VBError::SubscriptOutOfRange();
        // Each step starts as a copy of the one before, the first as a copy of the bank 0 image,
        // so lines not named keep their state.
        if (stepCount > 0) stack[size_t(stepCount)] = stack[size_t(stepCount - 1)];
        else stack[0] = modMCcalls::Das().DoutImage[0];
        if (line > 7)
            throw VBError(kErr, src,
                          QStringLiteral("Error: DLIndex is out of range in WriteBoolArr, modOps, = ") +
                              QString::number(line));
        if (line < 0) throw VBError::SubscriptOutOfRange();
        // Only the value 1 raises the line; anything else, -1 included, lowers it.
        stack[size_t(stepCount)][size_t(line)] = (value == 1);
        ++stepCount;
    } catch (const VBError& e) {
        // Replaces number and source but keeps the description, so index errors also arrive as
        // kErr.
        throw VBError(kErr, src, e.Description());
    }
}

void SendDoutStack(DoutStack& stack, int16_t& stepCount) {
    int16_t l = 1, v = 0;
    // The closing step leaves the data line low. It also guarantees at least one row, which the
    // last index below relies on.
    WriteBoolArr(stack, stepCount, l, v);
    const int16_t high = modMCcalls::Bank1Word();
    const auto& w = modMCcalls::Das().BitWeights;
    std::vector<int16_t> words;
    words.reserve(size_t(stepCount));
    for (int s = 0; s < stepCount; ++s) {
        // Taken as unsigned so that a negative word keeps its bit pattern: -256 becomes 65280, the
        // weights are added in 32 bits, and the final cast returns to 16 bits.
        int32_t word = uint16_t(high);
        for (int i = 0; i < 8; ++i)
            if (stack[size_t(s)][size_t(i)]) word += w[size_t(i)];
        words.push_back(int16_t(uint16_t(word)));
    }
    modMCcalls::SetDoutStack(words);
    // Updated only once SetDoutStack has returned; if it throws, this assignment is not reached.
    modMCcalls::Das().DoutImage[0] = stack[size_t(stepCount - 1)];
}

void ClockBit(DoutStack& stack, int16_t& stepCount, int16_t bit) {
    // The data line is set in a step of its own before the clock line rises, so the bit is already
    // stable at the clock edge.
    WriteStep(stack, stepCount, 1, bit);
    WriteStep(stack, stepCount, 0, 1);
    WriteStep(stack, stepCount, 0, 0);
}

// ---- registers ----

void SetServoGain(int16_t& highMin) {
    RegistersState& r = Regs();
    int16_t& gain = State().Instr.ServoGain;
    // A gain of -1 means leave the servo alone: no line is touched and the cache stays as it is.
    if (gain == -1) return;
    if (r.ForceRewrite) r.RegisterCache.servoRange = 0;
    // gain is a reference, so the limited value, and the minimum of 16 set by highMin, are stored
    // back in ServoGain.
    gain = std::clamp<int16_t>(gain, 1, 30);
    if (highMin != 0 && gain < 16) gain = 16;
    const int16_t range = gain >= 15 ? 1 : 0;
    // Gains 1 to 14 give 0 to 13 pulses in range 0, and 15 to 30 give 0 to 15 in range 1. Gain 30
    // makes 2 + 15 * 2 steps plus the closing one, exactly the 33 that WriteBoolArr accepts, so a
    // higher limit would not fit.
    const int count = range == 0 ? gain - 1 : gain - 15;
    const bool changed = range != r.RegisterCache.servoRange;
    int16_t keep = -1;
    if (changed) SetServoLine(-1, keep);
    if (range == 0) Line(10, 1);
    DoutStack st{};
    int16_t n = 0;
    WriteStep(st, n, 7, 1);
    WriteStep(st, n, 7, 0);
    for (int i = 0; i < count; ++i) {
        WriteStep(st, n, 6, 1);
        WriteStep(st, n, 6, 0);
    }
    SendDoutStack(st, n);
    if (changed) {
        int16_t zero = 0;
        SetServoLine(0, zero);
    }
    r.RegisterCache.servoRange = range;
    if (range == 1) Line(10, 0);
}

void SelectRelay(int16_t relay, int16_t asPattern, int16_t asRawByte) {
    RegistersState& r = Regs();
    if (r.ForceRewrite) r.RegisterCache.relay = 0;
    // Relays are not touched while the cycler has a device or a power cycle test is current; the
    // call returns without an error.
    if (r.CyclerDut > 0 || State().Core.CurTestType == kTestPowerCycle) return;
    int d;
    if (asRawByte != 0) d = relay;
    else if (asPattern != 0) d = 255 - relay;
    else d = 255 - int(VB::RoundHalfEven(std::pow(2.0, relay - 1)));
    WriteRelayByte(d & 0xFF);
    Line(19, 0);
    // The byte is written on each call that gets here, but the wait is spent only when the
    // selection differs from the cached one.
    if (relay != r.RegisterCache.relay) modUtils::Wait(0.1f);
    r.RegisterCache.relay = relay;
}

void WriteRelayRegister(int16_t value) {
    // Unlike SelectRelay, this ignores the cycler and neither waits nor updates the cached relay.
    WriteRelayByte(value & 0xFF);
    Line(19, 0);
}

int16_t SelectSenseChannel(int16_t channel) {
    RegistersState& r = Regs();
    if (r.ForceRewrite) r.RegisterCache.senseChannel = 0;
    if (channel == r.RegisterCache.senseChannel) return channel;
    std::vector<int> bits;
    // One bit per channel, channel 8 first. A number outside 1 to 8 sends eight zeros and is
    // cached like any other.
    for (int c = 8; c >= 1; --c) bits.push_back(c == channel ? 1 : 0);
    WriteRegister(5, bits);
    r.RegisterCache.senseChannel = channel;
    return channel;
}

void SetSenseRegister(bool& force) {
    RegistersState& r = Regs();
    RegisterCacheRec& c = r.RegisterCache;
    if (r.ForceRewrite) c.senseSelect = c.senseOn = c.compliance = 0;
    bool on = State().Instr.SenseOn;
    int16_t mag = SetupInt(4);
    // force bypasses both the rule that sense is on only in the calibration and basic tests and
    // the comparison with the cache.
    if (!force) {
        const int16_t t = State().Core.CurTestType;
        if (t != kTestCalib && t != kTestInstCalib && t != kTestBasic) on = false;
        if (c.senseSelect == mag && (c.senseOn != 0) == on && c.compliance == r.Compliance && !r.ForceRewrite)
            return;
    }
    int source2 = 0, mA5 = 0;
    if (mag == 1) { source2 = 1; mA5 = 1; }
    else if (mag == 2) { source2 = 1; mA5 = 0; }
    else {
        mag = 0;
        // An unknown selection is written back to the set-up as 0, so the set-up and the cache
        // agree at the next comparison.
        State().Setup.SetupVals.at<Variant>(4) = Variant(int16_t(0));
    }
    c.senseSelect = mag;
    c.senseOn = on ? -1 : 0;
    c.compliance = r.Compliance;
    // The on bit and the compliance bit are inverted: sense on, selection 2 and compliance 1 send
    // 0, 1, 0, 0.
    WriteRegister(2, {on ? 0 : 1, source2, mA5, 1 - r.Compliance});
}

void SetDeviceConfig(int16_t mode, bool& force) {
    RegistersState& r = Regs();
    if (r.ForceRewrite) r.RegisterCache.devType = 0;
    const int16_t devType = SetupInt(1);
    if (r.RegisterCache.devType == devType && mode == 0 && !force) return;
    // Index 0 is unused. Entries 1 to 3 hold exactly one 1, chosen by flag 1 (0 sets entry 3, 1
    // sets entry 2, others entry 1); entries 4 to 8 copy flags 2 to 6.
    int cfg[9] = {0};
    const int16_t f1 = DevTypeFlag(1);
    if (f1 == 0) cfg[3] = 1;
    else if (f1 == 1) cfg[2] = 1;
    else cfg[1] = 1;
    for (int i = 4; i <= 8; ++i) cfg[i] = DevTypeFlag(i - 2);
    if (mode == 1) cfg[4] = 0;
    std::vector<int> bits;
    for (int i = 8; i >= 1; --i) bits.push_back(cfg[i] == 1 ? 1 : 0);
    WriteRegister(3, bits);
    // Mode 1 clears entry 4, so the register does not hold the device's own configuration. Caching
    // -1 makes the next mode 0 call differ from the device type and write again.
    r.RegisterCache.devType = mode == 1 ? -1 : devType;
}

void SetCompliance(int16_t hi, int16_t& store) {
    RegistersState& r = Regs();
    // A stored non-zero value overrides later requests: after storing -1, a call with hi = 0 still
    // gives compliance 1 until 0 is stored.
    if (store != 0) r.RegisterCache.complianceOverride = hi;
    if (r.RegisterCache.complianceOverride != 0) hi = -1;
    r.Compliance = hi != 0 ? 1 : 0;
    bool noForce = false;
    SetSenseRegister(noForce);
    modUtils::Wait(0.15f);
}

void EnableFuseChecks(int16_t& enable, int16_t& store) {
    RegistersState& r = Regs();
    if (store != 0) r.RegisterCache.fuseCheckPref = enable;
    else if (r.RegisterCache.fuseCheckPref == 0) {
        r.FuseCheckSuppress = true;
        return;
    }
    // The complement is bitwise, so only -1 enables the checks: -1 becomes 0, while 0 becomes -1
    // and 1 becomes -2, which both suppress them.
    r.FuseCheckSuppress = int16_t(~enable) != 0;
}

void SetForceRewrite(int16_t& value) { Regs().ForceRewrite = value != 0; }

// ---- static lines and states ----

void SetAnalyzerPower(int16_t on) {
    if (on == 0) {
        // Switching off goes on past a failing write: the current command
        // first, then the supply lines, then the whole safe state.
        SafeSteps steps;
        steps.Step("current command", [] {
            bool force = true;
            SetDA(0.0f, 0, force);
        });
        steps.Step("analyzer supplies", [] { Line(10, 0); });
        steps.Step("analyzer supplies", [] { Line(18, 0); });
        steps.Step("analyzer supplies", [] { Line(12, 0); });
        steps.Step("analyzer supplies", [] { Line(16, 1); });
        // Must precede the safe-state steps, whose sense register step reads SenseOn.
        State().Instr.SenseOn = false;
        modUtils::Wait(0.05f);
        SafeStateSteps(1, steps);
        modUtils::Wait(0.05f);
        steps.RaiseIfFailed(QStringLiteral("modOps.SetAnalyzerPower"));
        return;
    }
    Line(10, 1);
    Line(18, 1);
    Line(12, 1);
    Line(16, 0);
    State().Instr.SenseOn = true;
    modUtils::Wait(0.05f);
    SetSafeState(1);
    modUtils::Wait(0.05f);
}

void SetPowerStage(int16_t enable) { SetPowerStage(enable, false); }

void SetPowerStage(int16_t enable, bool force) {
    RegistersState& r = Regs();
    // Recorded before the mode test, so in analyzer modes 1 and 2 the requested state is still
    // known although no line is written.
    r.PowerStageOn = enable;
    const int mode = int(SysParam(kSP_AnalyzerMode));
    if (mode == 1 || mode == 2) return;
    if (enable != 0) r.PowerTripped = false;
    // Works on a copy of the image, so the changed bits reach the board together in one bank
    // write.
    auto image = modMCcalls::Das().DoutImage;
    const int16_t t = State().Core.CurTestType;
    if (t == kTestResist || t == kTestHeatingChar || t == kTestPowerCycle)
        image[1][3] = !(TwoTerminal() && r.PowerStageOn != 0);
    image[1][5] = enable != 0;
    image[1][6] = enable != 0;
    int16_t bank = 1;
    const int16_t value = modMCcalls::BankByte(bank, image);
    modMCcalls::SetDigBank(1, value, force);
}

void SetServoLine(int16_t hold, int16_t& keep2Term) {
    Line(13, (hold == 0 || (TwoTerminal() && keep2Term != 0)) ? 1 : 0);
}

void SetTermModeLine(int16_t& force) {
    // Depends on PowerStageOn, so call it after SetPowerStage when both change.
    Line(11, (TwoTerminal() && Regs().PowerStageOn != 0 && force == 0) ? 0 : 1);
}

void SetPulseModeLine(int16_t& forceOff) {
    const int16_t t = State().Core.CurTestType;
    Line(15, (forceOff != 0 || t == kTestResist || t == kTestInstCalib || t == kTestHeatingChar) ? 0 : 1);
}

void SetPowerEnableLine(int16_t value) { Line(12, value); }

void SetPwrCtrlModeLine(int16_t value) { Line(17, value); }

void SetBoosterLine() {
    if (!State().Sys.IsBModel) return;
    Line(22, SysParam(kSp_PwrAccType) != 0.0 ? 1 : 0);
}

void RangeShift(int16_t& channel, bool& hi) {
    try {
        int line;
        if (channel == 2) line = 8;
        else if (channel == 6) line = 9;
        else
            throw VBError(kErr, QStringLiteral("modOps.RangeShift"),
                          QStringLiteral("Error: Illegal channel #: ") + QString::number(channel) +
                              QStringLiteral(" Shift") + (hi ? QStringLiteral("Hi") : QStringLiteral("Lo")));
        // The high range is line low, the low range line high.
        Line(line, hi ? 0 : 1);
    } catch (const VBError& e) {
        throw VBError(kErr, QStringLiteral("modOps.RangeShift"), e.Description());
    }
}

void ShiftToHiRange(int16_t channel) {
    bool hi = true;
    RangeShift(channel, hi);
    // The scale factor must follow the range or readings are scaled wrongly. Without booster
    // current, channel 2 takes factor 9 and channel 6 factor 13; with it, both take 14.
    if (SysParam(kSP_BoosterCurr) > 0.0) ScaleRef(channel) = ScaleRef(14);
    else ScaleRef(channel) = ScaleRef(channel + 7);
    if (channel == 6) ScaleRef(10) = ScaleRef(17);
}

void ShiftToLoRange(int16_t channel) {
    RegistersState& r = Regs();
    // Each early return leaves both the range line and the scale factor as they were.
    if (r.FuseCheckSuppress) return;
    // Outside a pulse test a channel without current stays where it is (an
    // I-port current of a 3-terminal device is judged on its range anyway).
    if (State().Core.CurTestType != kTestPulse) {
        if (State().Instr.PortReads.at<float>(channel) < State().Sys.CurrLo / 2.0f && !(channel == 6 && !TwoTerminal()))
            return;
    }
    // For a 2-terminal device channel 2 shifts down only with device type 11. With booster
    // current, only channel 6 of a 3-terminal device may shift.
    if (TwoTerminal() && channel == 2 && SetupInt(1) != 11) return;
    if (SysParam(kSP_BoosterCurr) > 0.0 && (TwoTerminal() || channel == 2)) return;
    if (State().Instr.HoldHiRange == 1) return;
    bool hi = false;
    RangeShift(channel, hi);
    ScaleRef(channel) = ScaleRef(channel + 6);
    if (channel == 6) ScaleRef(10) = ScaleRef(16);
}

void ResetDoutBanks() {
    // Forced, so the banks are written whatever the image says. SafeStateSteps repeats these
    // values bank by bank, so a change here is needed there too.
    bool force = true;
    modMCcalls::SetDigBank(0, 0, force);
    modMCcalls::SetDigBank(1, 56, force);
    modMCcalls::SetDigBank(2, SysParam(kSP_BoosterCurr) == 0.0 ? 21 : 20, force);
}

void SafeSteps::Step(const char* what, const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        const QString name = QString::fromLatin1(what);
        // Several steps may share a name; it is listed once, and only the first error's
        // description is kept as the cause.
        if (!mFailed.contains(name)) mFailed << name;
        if (mFirst.isEmpty()) mFirst = ErrorText::ToVBError(std::current_exception()).Description();
    }
}

QString SafeSteps::Text() const {
    if (mFailed.isEmpty()) return QString();
    return QStringLiteral("The analyzer could not be put in its safe state: ") + mFailed.join(QStringLiteral(", ")) +
           QStringLiteral(" not switched (") + mFirst + QStringLiteral(")");
}

void SafeSteps::RaiseIfFailed(const QString& source) const {
    if (Failed()) throw VBError(kErr, source, Text());
}

void SafeStateSteps(int16_t mode, SafeSteps& steps) {
    RegistersState& r = Regs();
    int16_t en = -1, store = 0;
    // With store = 0 this follows the stored preference: if that is 0, the checks stay suppressed.
    EnableFuseChecks(en, store);
    r.TjCtrlStarting = false;
    State().Ops.PortWarnMute = false;
    State().OpsPulse.NoPowerChecks = 0;
    State().Instr.HoldHiRange = 0;
    r.CalRunActive = false;
    // No current first, whatever the output cache says: the D/A goes on when
    // the digital side of the board fails.
    steps.Step("current command", [] {
        bool force = true;
        SetDA(0.0f, 0, force);
    });
    steps.Step("preload", [] {
        bool force = true;
        SetDA(0.0f, 1, force);
    });
    // The safe state never trusts the image to say the stage is already off.
    steps.Step("power stage", [] { SetPowerStage(0, true); });
    // The banks' reset state (ResetDoutBanks), each bank tried on its own.
    bool force = true;
    steps.Step("serial lines", [&] { modMCcalls::SetDigBank(0, 0, force); });
    steps.Step("power stage", [&] { modMCcalls::SetDigBank(1, 56, force); });
    steps.Step("supply lines", [&] { modMCcalls::SetDigBank(2, SysParam(kSP_BoosterCurr) == 0.0 ? 21 : 20, force); });
    steps.Step("booster line", [] { SetBoosterLine(); });
    // A relay held for the heater is left alone; otherwise relay 0 sends a byte with no bit set.
    if (State().Calib.HeaterRelayState == 0) steps.Step("relay driver", [] { SelectRelay(0, 0, 0); });
    steps.Step("current ranges", [] {
        ShiftToHiRange(2);
        ShiftToHiRange(6);
    });
    if (mode == 1) {
        bool noForce = false;
        steps.Step("sense register", [&] {
            // Set directly rather than through SetCompliance, so a stored override does not apply
            // and no wait is added.
            r.Compliance = 1;
            SetSenseRegister(noForce);
        });
        steps.Step("servo gain", [] {
            // Reloads the gain from the set-up. An unreadable setting gives 0, which SetServoGain
            // raises to 1; -1 skips the write.
            State().Instr.ServoGain = SetupInt(2);
            int16_t highMin = 0;
            SetServoGain(highMin);
        });
        steps.Step("device configuration", [&] { SetDeviceConfig(1, noForce); });
        steps.Step("sense channel", [] { SelectSenseChannel(1); });
    }
    // The stage's closing toggle switches it on for a moment: only on a board
    // that took every step, and it ends off.
    if (!steps.Failed())
        steps.Step("power stage", [] {
            SetPowerStage(-1);
            SetPowerStage(0, true);
        });
}

void SetSafeState(int16_t mode) {
    RegistersState& r = Regs();
    // A safe state left pending is completed in full: one of mode 1 is not
    // reduced to mode 0 by the next request.
    const int16_t m = std::max(mode, r.SafeStatePending);
    SafeSteps steps;
    {
        struct Writing {
            bool& flag;
            bool was;
            explicit Writing(bool& f) : flag(f), was(f) { flag = true; }
            // Puts back the earlier value rather than false, so a nested call does not end the
            // outer one's marking, and does so on an exception too.
            ~Writing() { flag = was; }
        } writing(r.InSafeState);
        SafeStateSteps(m, steps);
    }
    // Must be stored before the raise, or CompletePendingSafeState would not know what to repeat.
    r.SafeStatePending = steps.Failed() ? m : int16_t(-1);
    steps.RaiseIfFailed(QStringLiteral("modOps.SetSafeState"));
}

QString TakeWriteFailure() {
    QString& w = modMCcalls::Das().WriteFailure;
    const QString text = w;
    // Reading clears the text, so a failure is handed out once.
    w.clear();
    return text;
}

void CompletePendingSafeState() {
    const RegistersState& r = Regs();
    // The InSafeState test keeps a call made during the safe state's own writes from starting
    // another one.
    if (r.SafeStatePending < 0 || r.InSafeState) return;
    SetSafeState(r.SafeStatePending);
}

QString SafeStateOrTell(int16_t mode, const std::function<void(const QString&)>& tell) {
    QString text;
    try {
        SetSafeState(mode);
        return QString();
    } catch (...) {
        text = ErrorText::ToVBError(std::current_exception()).Description();
    }
    // Logging and telling are guarded separately, so a failing log does not keep the message from
    // tell, and neither error reaches the caller.
    try {
        modUtils::LogTest(text);
    } catch (...) {
    }
    if (tell) {
        try {
            tell(text);
        } catch (...) {
        }
    }
    return text;
}

QString PowerOffOrSafeState(const std::function<void(const QString&)>& tell) {
    SafeSteps steps;
    steps.Step("current command", [] {
        bool force = true;
        SetDA(0.0f, 0, force);
    });
    steps.Step("power stage", [] { SetPowerStage(0, true); });
    // The full safe state is tried only if one of the two steps failed. An empty result therefore
    // means that either the short way or the safe state worked.
    if (!steps.Failed()) return QString();
    return SafeStateOrTell(0, tell);
}

void InitDeviceSetup() {
    // A new test: suspicious fuse readings are counted afresh, and only its
    // own writes that fail are its concern.
    ResetFuseSuspicion();
    modMCcalls::Das().WriteFailure.clear();
    SetBoosterLine();
    bool noForce = false;
    SetSenseRegister(noForce);
    if (State().Core.CurTestType == kTestCalib) return;
    // Must come before SetDeviceConfig and SetServoGain, which read these flags.
    LoadDevTypeFlags();
    ShiftToHiRange(2);
    ShiftToHiRange(6);
    SetDeviceConfig(0, noForce);
    int16_t off = 0;
    SetPulseModeLine(off);
    int16_t highMin = 0;
    SetServoGain(highMin);
}

bool PrepTestHardware(QString& errMsg) {
    TestHardwareHooks& h = Hooks();
    if (h.setupBooster && !h.setupBooster(errMsg)) return false;
    // Device type 12 needs the radiometer; one that is already open is not prepared again.
    if (SetupInt(1) == 12 && !(h.radiometerOpen && h.radiometerOpen())) {
        QString serial;
        if (!h.prepRadiometer) {
            errMsg = QStringLiteral("Error in PrepTestHardware: no radiometer connection");
            return false;
        }
        if (!h.prepRadiometer(serial, errMsg)) return false;
        // errMsg is also filled on success, so callers must go by the returned value, not by an
        // empty text.
        errMsg = QStringLiteral("Ok Communication with ILT950 S/N: ") + serial;
    }
    // Errors thrown from here on pass to the caller instead of becoming a false result, and
    // HardwarePrepared is then not set here.
    SetAnalyzerPower(-1);
    InitDeviceSetup();
    Regs().HardwarePrepared = true;
    return true;
}

void SetLastReadTime() { Regs().LastTjReadTime = float(Clock::Timer()); }

float GetLastReadTime() {
    float& t = Regs().LastTjReadTime;
    // A time of 0 means no reading yet. Storing the current timer less 1 gives the first caller a
    // small positive interval instead of the whole timer value.
    if (t == 0.0f) t = float(Clock::Timer() - 1.0);
    return t;
}

} // namespace modOps
