/*
 * Turns current commands into D/A volts, steps them towards a target current or power, and derives
 * device power from the port readings. LoadDevTypeFlags has to run first: the flags and power
 * weights it stores decide which port CorrectDA regulates on and how CalcDevicePower adds up the
 * watts. CorrectDA measures, scales its correction with the factor from GetDARange and writes
 * through SetDA, which compares with the register cache before touching the board. ConvertICmd is
 * shared by CorrectDA, for its lowest command, and by SetDA, to tell the booster its current
 * limit. Failures in CorrectDA end in LogOpError, which also brings the hardware to the safe
 * state.
 */
#include "server/io/ops/modOps.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"

#include <algorithm>
#include <cmath>

namespace modOps {

namespace {

constexpr int32_t kErr = -2147221503;

using SysValues::SysParam;
using SysValues::Booster;
using SysValues::DevType;

// A model that cannot be read gives an empty string, so IsK71 is false and the 0 to 10 V command
// range applies.
QString AnalyzerModel() {
    try {
        return State().Sys.SysParams.at<Variant>(kSp_AnalyzerModel).toString();
    } catch (...) {
        return QString();
    }
}

// A substring match, so longer names containing K7.1 count too; SetDefaultServoGain compares the
// whole name with K7 instead.
bool IsK71() { return AnalyzerModel().contains(QLatin1String("K7.1")); }

// Flag 3 is 1 for types 1, 2, 8, 9, 11 and 12 of the table below.
bool TwoTerminal() { return State().Instr.DevTypeFlags.at<int16_t>(3) == 1; }

float Scale(int i) { return State().Sys.ScaleFactors.at<float>(i); }

// An unreadable shunt size becomes 0, which GetDARange turns into an error on the K7.1 and into a
// factor of 1 on other models.
double BoosterShunt() {
    try {
        return State().Booster.BoosterParams.at<Variant>(kBFP_ShuntSize).toDouble();
    } catch (...) {
        return 0.0;
    }
}

// Name about centred in its field, then a blank and the six flags.
const char* const kDevTypeTable[13] = {
    "    undesignated      1,0,0,0,0,1",
    "        Diode         1,0,1,0,0,1",
    "     Zener Diode      1,0,1,0,0,1",
    "    NPN Transistor    1,0,0,0,0,1",
    "    PNP Transistor    1,0,0,0,0,0",
    "  P-Darlington Trans  0,1,0,1,0,0",
    "   N-Channel MOSFET   0,1,0,0,0,1",
    "   P-Channel MOSFET   2,1,0,0,0,0",
    "         SCR          0,0,1,0,0,1",
    "        TRIAC         0,0,1,0,0,1",
    "         IGBT         2,1,0,1,0,1",
    "   Thermal Test Die   1,0,1,0,0,0",
    "   LED-Compensated    1,0,1,0,0,1",
};

} // namespace

// Returns a reference to a function-local static, so the supplier assigns straight into it. It
// starts empty, and SetDA tests it before calling.
std::function<void(float)>& BoosterCurrentLimitHook() {
    static std::function<void(float)> h;
    return h;
}

// A type outside 0 to 12 gives a null string; LoadDevTypeFlags limits the type first because it
// indexes into the row.
QString DevTypeRow(int devType) {
    if (devType < 0 || devType > 12) return QString();
    return QString::fromLatin1(kDevTypeTable[devType]);
}

// The factor is the D/A span divided by the full-scale current. With no booster, no K7.1 and
// CurrHi at 20 A it is 10 / 20 = 0.5 V per ampere.
float GetDARange(float& maxVolts, float& minVolts) {
    const bool booster = SysParam(kSP_BoosterCurr) > 0.0;
    if (!IsK71()) {
        maxVolts = 10.0f;
        minVolts = 0.0f;
        const double f = booster ? SysParam(kSP_CurrLimit) * BoosterShunt() / 10.0 : double(State().Sys.CurrHi);
        return f == 0.0 ? 1.0f : float(10.0 / f);
    }
    // The range reaches 0.1 V past both ends of the 0 to 5 V span used for the factor.
    maxVolts = 5.1f;
    minVolts = -0.1f;
    const double f = booster ? BoosterShunt() : double(State().Sys.CurrHi);
    // A zero full scale leaves the factor undefined: no command can be made.
    if (f == 0.0)
        throw VBError(kErr, QStringLiteral("modOps.GetDARange"),
                      QStringLiteral("The full-scale current is 0: check the current limit and booster shunt size."));
    return float(5.0 / f);
}

// Applies the calibration line and the range factor. With slope 1, offset 0.02 and k 0.5, 10 A
// gives (10 + 0.02) * 0.5 = 5.01 V, and 5.01 V gives 10 A back.
void ConvertICmd(float& volts, float& amps, bool& toAmps) {
    const bool booster = SysParam(kSP_BoosterCurr) > 0.0;
    const float offset = booster ? Scale(19) : Scale(10);
    const float slope = booster ? Scale(20) : Scale(18);
    float mx, mn;
    const float k = GetDARange(mx, mn);
    if (!toAmps) {
        // Zero amps gives exactly 0 V; going through the formula would leave the calibration
        // offset on the output.
        volts = amps == 0.0f ? 0.0f : (slope * amps + offset) * k;
        return;
    }
    // The clamped value is written back to the caller's volts as well.
    volts = std::clamp(volts, mn, mx);
    if (slope == 0.0f)
        throw VBError(kErr, QStringLiteral("modOps.ConvertICmd"),
                      QStringLiteral("The current-command slope (") +
                          QString(booster ? "BoosterICmdSlope" : "ICmdSlope") +
                          QStringLiteral(") is 0: check the calibration scale items."));
    amps = (volts / k - offset) / slope;
}

// A forced write skips both the cache comparison and the booster limit. An unforced one returns
// early only if the cache and the board image both match.
void SetDA(float value, int16_t channel, bool& force) {
    const QString src = QStringLiteral("modOps.SetDA");
    try {
        if (channel < 0 || channel > 2) throw VBError(kErr, src, QStringLiteral("Unknown channel"));
        value = std::clamp(value, -10.0f, 10.0f);
        RegisterCacheRec& c = Regs().RegisterCache;
        if (Regs().ForceRewrite) c.daValue.fill(0.0f);
        float out;
        // Models other than K7.1 take an inverted command on channel 0: 0 V is sent as 10 V and 5
        // V as 0 V. The preload on channel 1 goes out as zero or negative, so 3 becomes -3.
        if (channel == 0) out = IsK71() ? value : 10.0f - 2.0f * value;
        else if (channel == 1) out = -std::fabs(value);
        else out = value;
        // Skip only while the board's output still holds what this cache wrote:
        // a write that bypassed the cache (the scans park D/A 0 at 0 V) forces this one.
        const bool outputHolds = modMCcalls::Das().AOutImage[size_t(channel)] == out;
        if (c.daValue[size_t(channel)] == value && !force && outputHolds) return;
        bool& busy = Regs().BoosterLimitBusy;
        // The booster gets its limit before the new command reaches the D/A. The busy flag keeps
        // the hook from being entered again if it leads back to channel 0.
        if (channel == 0 && !force && SysParam(kSP_BoosterCurr) > 0.0 && !busy) {
            float amps = 0.0f;
            bool toAmps = true;
            ConvertICmd(value, amps, toAmps);
            if (BoosterCurrentLimitHook()) {
                busy = true;
                // The destructor clears the flag even when the hook throws; otherwise later
                // commands would no longer update the booster limit.
                struct Clear {
                    bool& b;
                    ~Clear() { b = false; }
                } clear{busy};
                BoosterCurrentLimitHook()(amps);
            }
        }
        c.daValue[size_t(channel)] = value;
        modMCcalls::WriteAnalogLine(channel, out);
    } catch (const VBError& e) {
        throw VBError(kErr, src, e.Description());
    } catch (const std::exception& e) {
        throw VBError(kErr, src, QString::fromLocal8Bit(e.what()));
    }
}

void LoadDevTypeFlags() {
    int devType = 0;
    try {
        devType = int(State().Setup.SetupVals.at<Variant>(1).toDouble());
    } catch (...) {
        devType = 0;
    }
    // An unknown device type is taken as undesignated.
    if (devType < 0 || devType > 12) devType = 0;
    // The last 12 characters are a blank followed by six digits with commas between them, so flag
    // i sits at index 2 * i - 1: flag 1 at 1, flag 6 at 11.
    const QString tail = DevTypeRow(devType).right(12);
    VBArray& flags = State().Instr.DevTypeFlags;
    for (int i = 1; i <= 6; ++i) flags.at<int16_t>(i) = int16_t(tail.at(2 * i - 1).digitValue());
    RegistersState& r = Regs();
    // In CalcDevicePower the weight of -1 matters for type 5 only: types 4 and 11 have their own
    // formulas and type 7 gets 0 here.
    if (devType == 6 || devType == 7 || devType == 10) r.IportPowerWeight = 0;
    else r.IportPowerWeight = flags.at<int16_t>(6) == 1 ? 1 : -1;
    // These two-terminal types take their power from the Iport alone, so the Vport product is left
    // out.
    r.VportPowerWeight = (devType == 1 || devType == 2 || devType == 8 || devType == 9 || devType == 12) ? 0 : 1;
    State().Sys.BasalPreload =
        (SysParam(kSP_BoosterCurr) > 0.0 && flags.at<int16_t>(3) == 1) ? Scale(15) : Scale(11);
}

// PortReads 1 and 2 are Vport volts and amps, 5 and 6 Iport volts and amps. For type 3 with 10 V,
// 2 A and 0.1048 A the result is 20 + (0.1048 - 0.0048) * 0.6 = 20.06 W.
void CalcDevicePower(float& power) {
    const VBArray& pr = State().Instr.PortReads;
    auto p = [&](int i) { return double(pr.at<float>(i)); };
    const int devType = DevType();
    double w;
    if (devType == 11) w = (p(1) - p(5)) * p(6);
    else if (devType == 3) w = p(2) * p(1) + (p(6) - 1.2 / 250.0) * 0.6;
    else if (devType == 4) w = (p(2) - 1.2 / 500.0) * p(1) - (p(6) - 1.2 / 500.0) * (p(1) - 0.6);
    else {
        const RegistersState& r = Regs();
        w = p(6) * p(5) * r.IportPowerWeight + p(2) * p(1) * r.VportPowerWeight;
        if (devType == 12) w -= State().Ops.LedRadiantPower;
    }
    power = float(w);
}

QString CorrectDA(float target, float& daVolts, float& measuredPower) {
    try {
        // Done before the mode test so that the caller gets the measured power even when the panel
        // pot is in control.
        CalcDevicePower(measuredPower);
        const int32_t mode = State().Instr.PwrCtrlMode;
        if (mode == kPwrCtrlPanelPot) return QString();
        const VBArray& pr = State().Instr.PortReads;
        auto p = [&](int i) { return pr.at<float>(i); };
        const SysParamsState& sys = State().Sys;
        const float currHi = float(sys.CurrHi);
        const float currLo = sys.CurrLo;
        // Index of the regulated current; c - 1 is the voltage of the same port.
        const int16_t c = TwoTerminal() ? 6 : 2;
        // Dead band in D/A volts, divided by k to get amperes: 0.0025 V at k = 0.5 ignores errors
        // below 5 mA.
        const float s = p(c) <= 0.09f * currHi ? 0.001f : 0.0025f;
        // Share of the computed correction applied in one step, smaller with a booster.
        const float g = Booster() ? 0.6f : 0.9f;
        float mx, mn;
        const float k = GetDARange(mx, mn);
        float floorVolts = 0.0f, loAmps = currLo;
        bool toAmps = false;
        ConvertICmd(floorVolts, loAmps, toAmps);

        // The dead band and the release of the high-range hold; false ends
        // the step without a write.
        auto check = [&](float m, float e) {
            if (target > 0.001f) {
                if (std::fabs((target - m) / target) < 0.1f || std::fabs(e) < 4.0f * currLo)
                    State().Instr.HoldHiRange = 0;
            }
            return !(std::fabs(e) < s / k);
        };

        bool rangeStep = false;
        if (mode == kPwrCtrlAutoCurr) {
            const float m = p(c);
            const float e = target - m;
            if (!check(m, e)) return QString();
            daVolts += g * e * k;
        } else {
            float m = measuredPower;
            // CalcDevicePower has deducted the radiant power, so it is added back: the target is
            // compared with the electrical power.
            if (DevType() == 12) m += float(State().Ops.LedRadiantPower);
            if (m < currLo && target < k) {
                // Start kick: no power yet, push the command up by the low-range current.
                const float e = currLo;
                if (!check(m, e)) return QString();
                daVolts += g * e * k;
            } else if (!TwoTerminal() && DevType() != 11) {
                // Divides the watt error by the present voltage to get amperes. At 10 V, 40 W
                // against a target of 50 W asks for 1 A more, before the gain.
                const float v = p(c - 1);
                if (v < 0.001f) return QString();
                const float e = (target - m) / v;
                if (!check(m, e)) return QString();
                daVolts += g * e * k;
                rangeStep = true;
            } else if (p(c) >= 0.0005f * currHi) {
                const float v = DevType() == 11 ? p(1) - p(5) : p(c - 1);
                if (v < 0.001f) return QString();
                const float e = (target - m) / v;
                if (!check(m, e)) return QString();
                // Treats the device as a resistance and solves for the current. At 2 V and 4 A, r
                // is 0.5, so 18 W needs sqrt(36) = 6 A, a step of 2 A; dividing the error by the
                // voltage would ask for 5 A. Here e serves only the dead-band check.
                const float r = v / p(c);
                if (r < 0.001f) return QString();
                daVolts += g * k * (std::sqrt(std::max(0.0f, target / r)) - p(c));
                rangeStep = true;
            }
        }
        // The range is raised, and given time to settle, before the larger command is written.
        if (rangeStep && daVolts / k > 0.105f * currHi) {
            ShiftToHiRange(c);
            modUtils::Wait(0.1f);
        }
        // Keeps the command from falling below half the volts for the low-range current.
        daVolts = std::max(daVolts, floorVolts / 2.0f);
        bool noForce = false;
        SetDA(daVolts, kDAChCurrentCmd, noForce);
        return QString();
    } catch (const VBError& e) {
        return LogOpError(e.Description(), QStringLiteral("CorrectDA"));
    } catch (const std::exception& e) {
        return LogOpError(QString::fromLocal8Bit(e.what()), QStringLiteral("CorrectDA"));
    }
}

void SetDefaultServoGain(bool& force) {
    int16_t& g = State().Instr.ServoGain;
    const bool twoTerm = TwoTerminal();
    if (Booster()) {
        if (twoTerm) {
            // With a booster and a two-terminal device, force has no influence: gains of 29 and
            // above are kept and lower ones become 27.
            if (g < 29) g = 27;
        } else if (force || g <= 0) {
            g = 24;
        }
        return;
    }
    if (force || g <= 0) {
        g = twoTerm ? 30 : 24;
        // Any model name other than exactly K7 starts 3 lower, giving 27 or 21.
        if (AnalyzerModel() != QLatin1String("K7")) g -= 3;
    }
}

void AutoCompliance(int16_t channel) {
    if (channel < 1 || channel > 8) return;
    const VBArray& cal = State().Setup.ChCalData;
    double slope = 0.0, intercept = 0.0;
    try {
        slope = cal.at<Variant>(channel, 1).toDouble();
        intercept = cal.at<Variant>(channel, 2).toDouble();
    } catch (...) {
        slope = 0.0;
    }
    double v = 0.0;
    // Solves the calibration line slope * v + intercept for its value 0 when the slope is
    // negative, or 200 when positive. Slope -150 and intercept 300 give 2.0 V, hence high
    // compliance. A zero or unreadable slope leaves v at 0 and selects low.
    if (slope < 0.0) v = -intercept / slope;
    else if (slope > 0.0) v = (200.0 - intercept) / slope;
    const int16_t wanted = v > 1.9 ? 1 : 0;
    if (wanted == Regs().Compliance) return;
    int16_t store = 0;
    SetCompliance(wanted != 0 ? -1 : 0, store);
}

void ResetFuseSuspicion() { State().Ops.FuseSuspectCount = 0; }

// The text is never empty, which is how the caller of CorrectDA tells a failure from a finished
// step.
QString LogOpError(const QString& description, const QString& procName) {
    const QString text = QStringLiteral("Error in ") + procName + QStringLiteral(": ") + description;
    modUtils::LogTest(text);
    // Every step of the safe state is tried; what could not be switched is
    // logged after the error.
    SafeStateOrTell(0, nullptr);
    return text;
}

} // namespace modOps
