// Power and surge pulses, the pulse power switch, the power check of the
// steady-state engines and small power routines.
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsWind.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPowerReads.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/ops/modOpsSafety.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/ops/modOpsTiming.h"
#include "server/io/ops/modOpsTj.h"
#include "server/io/serial/modCommAccessory.h"
#include "server/io/serial/modCommBooster.h"
#include "server/io/radiometer/frmSpectrILightILT950.h"

#include <algorithm>

namespace modOps {

namespace {

// Status codes of the power check (RTErrCodes).
constexpr int32_t kRTErrExtSupply = 2;
constexpr int32_t kRTErrOscilEnd = 4;
constexpr int32_t kRTErrOverWatt = 5;
constexpr int32_t kRTErrExcessBooster = 6;
constexpr int32_t kRTErrBlownFuse = 9;
constexpr int32_t kRTErrRanConFailed = 10;
constexpr int32_t kRTErrPwrCycFlowFailed = 11;

const QString kPulseAborted = QStringLiteral("Pulse aborted by user.");
const QString kSurgeAborted = QStringLiteral("SurgePulse aborted by user.");

using SysValues::SysParam;

float& PR(int i) { return State().Instr.PortReads.at<float>(i); }
int16_t Flag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }

QString Fmt(double v, const char* fmt) { return VB::Format(Variant(v), QString::fromLatin1(fmt)); }

// Whatever way a pulse routine is left, a raised error included, the pulse
// current is switched off: power stage off and current command and preload at
// 0 V, each written even if the line image or the output cache already holds
// that state (a write that failed may still have reached the analyzer).
class PulsePowerOffGuard {
public:
    PulsePowerOffGuard() = default;
    PulsePowerOffGuard(const PulsePowerOffGuard&) = delete;
    PulsePowerOffGuard& operator=(const PulsePowerOffGuard&) = delete;
    ~PulsePowerOffGuard() {
        try {
            SetPowerStage(0, true);
        } catch (...) {
        }
        for (int16_t ch : {int16_t(kDAChCurrentCmd), int16_t(kDAChPreload)}) {
            try {
                bool force = true;
                SetDA(0.0f, ch, force);
            } catch (...) {
            }
        }
    }
};

// The shortest pulse the setups allow; the duration counter reads 0 as "no
// end", so a shorter request must never reach it.
constexpr float kShortestPulse = 0.005f;

// A pulse request that the analyzer cannot carry out as asked is refused
// before anything is switched: a duration below the shortest pulse, a current
// outside 0 to the full-scale current, or (when junction samples are taken)
// no samples or no sample interval. Empty when the request is sound.
QString RefusedRequest(const PulseData& pd, bool junctionSamples) {
    const int16_t currHi = State().Sys.CurrHi;
    if (!(pd.pDur >= kShortestPulse))
        return QStringLiteral("Pulse duration of ") + VB::SingleText(pd.pDur) +
               QStringLiteral(" s is shorter than the shortest pulse of 0.005 s.");
    if (!(pd.iamps >= 0.0f && pd.iamps <= float(currHi)))
        return QStringLiteral("Pulse current of ") + VB::SingleText(pd.iamps) +
               QStringLiteral(" A is outside the range 0 to ") + QString::number(currHi) + QStringLiteral(" A.");
    if (junctionSamples && !(pd.Nreads > 0 && pd.dt > 0.0f))
        return QStringLiteral("Junction sampling needs samples and a sample interval: ") +
               QString::number(pd.Nreads) + QStringLiteral(" samples at ") + VB::SingleText(pd.dt) +
               QStringLiteral(" us.");
    return QString();
}

// The junction after a pulse, in volts (ComputeTjDat's rebuilt samples):
// when every sample past the measurement delay sits at a rail of the sense
// circuit, at the return (a shorted junction) or at the source's compliance
// (an open one), there is no junction to measure. The text of the failure,
// or "".
QString JunctionAtRail(const VBArray& vj, int16_t ch, const PulseData& pd) {
    const int32_t first = std::min<int32_t>(modNumeric::GetMeasDelaySamples(pd.dt) + 1, pd.Nreads);
    bool shorted = true, open = true;
    double sum = 0.0;
    int n = 0;
    for (int32_t i = std::max<int32_t>(first, 1); i <= pd.Nreads; ++i, ++n) {
        const double v = vj.get(ch, i).toDouble();
        sum += v;
        const JunctionRail rail = RailOf(v);
        shorted = shorted && rail == JunctionRail::Shorted;
        open = open && rail == JunctionRail::Open;
    }
    if (n == 0 || (!shorted && !open)) return QString();
    return JunctionRailText(shorted ? JunctionRail::Shorted : JunctionRail::Open, sum / n,
                            QStringLiteral(" after the pulse"));
}

// The booster's current limit for the pulse current (nothing to do without a booster).
bool BoosterLimit(float amps, QString& errMsg) { return modComm::SetBoosterCurrentLimit(amps, true, errMsg); }

// Busy-polls the board while the pretriggered scan records its pre-trigger
// samples, so the current starts after about PretrigSampleCount of them.
void PretriggerDelay(float period) {
    const double deadline = Clock::Monotonic() + double(State().OpsPulse.PretrigSampleCount) * double(period);
    do {
        modMCcalls::PollAInStatus();
    } while (Clock::Monotonic() < deadline);
}

float CurrentCommand(float amps) {
    float volts = 0.0f;
    bool toAmps = false;
    ConvertICmd(volts, amps, toAmps);
    return volts;
}

void PulseOn(float iCmdVolts) {
    bool on = true, force = false;
    SwitchPulsePower(on, iCmdVolts, force);
}

void PulseOffForced() {
    bool off = false, force = true;
    SwitchPulsePower(off, 0.0f, force);
}

void UpdatePortCurrentFlags(QString& errMsg) {
    int16_t flags = 0;
    if (NoPortCurrent()) flags += 1;
    if (IportVoltageLow()) flags += 2;
    State().Msg.PortCurrentFlags = flags;
    if (flags != 0) errMsg += modMessages::NoPortCurrentMsg();
}

} // namespace

void SwitchPulsePower(bool& bOn, float iCmdVolts, bool& bForceZero) {
    bool noForce = false;
    if (bOn) {
        SetDA(iCmdVolts, kDAChCurrentCmd, noForce);
        SetPowerStage(-1);
        SetDA(State().Sys.Preload, kDAChPreload, noForce);
    } else {
        SetPowerStage(0);
        SetDA(0.0f, kDAChCurrentCmd, bForceZero);
        SetDA(0.0f, kDAChPreload, noForce);
    }
}

void SwitchPulsePowerOff() {
    bool off = false, force = false;
    SwitchPulsePower(off, 0.0f, force);
}

void SetPPParamSave(bool& value, bool& bSet) {
    bool& f = State().OpsPulse.PPParamSaveFlag;
    f = bSet ? value : (f && value);
}

int16_t GetAnalyzerType() {
    QString model;
    try {
        model = VB::CStr(State().Sys.SysParams.get(kSp_AnalyzerModel));
    } catch (...) {
    }
    if (SysParam(kSP_BoosterCurr) == 0.0 && SysParam(kSP_CurrLimit) == 10.0 && model.contains(QLatin1String("K7.1")))
        return 2;
    return 1;
}

namespace {

const QString kStoredFromTheSecondTest = QStringLiteral(
    " Pulse parameters are stored by a good test that follows a good test on the same run page, and a run's first "
    "Begin Test gives trial pulses: run three tests in a row at this current.");

// Why a good pulse of a power pulse test stored no pulse parameters.
QString UnstoredPulseReason(const PulseData& pd, const QString& errMsg) {
    if (pd.firstPulse > 0) return QStringLiteral("its pulses were the trial pulses that begin a run.") + kStoredFromTheSecondTest;
    if (!State().OpsPulse.PPParamSaveFlag)
        return QStringLiteral("the test before it on its run page gave no good test pulse.") + kStoredFromTheSecondTest;
    if (!errMsg.trimmed().isEmpty()) return QStringLiteral("the pulse reported: ") + errMsg.trimmed();
    return QStringLiteral("the current did not flow as set at every port (port current flags ") +
           QString::number(State().Msg.PortCurrentFlags) + QStringLiteral(").");
}

// Why a failed pulse of a power pulse test stored none; on a power cycler
// installation without a device set for single tests, also that no device
// was driven.
QString FailedPulseReason(const QString& errMsg) {
    if (GetPulseAbort()) return QStringLiteral("the test was stopped.");
    QString reason = QStringLiteral("the pulse failed: ") + errMsg.trimmed();
    if (State().Sys.TarnUnitCount > 0 && modOps::Regs().CyclerDut == 0)
        reason += QStringLiteral(" No device of the power cycler is set for single tests.");
    return reason;
}

} // namespace

bool Pulse(PulseData& pd, int32_t& failKind, bool& overLimit, bool& samplingNotDone, QString& errMsg) {
    PulsePowerOffGuard guard;
    ServerState& st = State();
    OpsPulseState& o = st.OpsPulse;
    const bool shortPulse = pd.pDur < 0.055f;
    errMsg.clear();
    failKind = 0;
    overLimit = false;
    samplingNotDone = false;
    try {
        const int16_t ch = st.Setup.HeatActiveSenseCh;
        VBArray tjRaw;
        const bool tjSampling = !pd.bNoTjSampling && pd.firstPulse < 3;
        const bool good = [&]() -> bool {
            errMsg = RefusedRequest(pd, tjSampling);
            if (!errMsg.isEmpty()) {
                pd.noPulse = 1;
                return false;
            }
            AutoCompliance(ch);
            SelectSenseChannel(ch);
            if (st.Core.CurTestType == kTestPowerCycle) modUtils::Wait(1.1f);
            int16_t failed = 0;
            QString initMsg;
            GetInitReads(pd.tcInit, pd.tjInit, failed, initMsg);
            if (failed != 0) {
                pd.noPulse = 1;
                errMsg = initMsg;
                return false;
            }

            int32_t nPwr = 0;
            bool sp = shortPulse;
            CalcPulseTiming(pd.pDur, pd.PerOnReads, pd.numReads, nPwr, sp);
            WritePdurErr(pd.pDur);
            StrobeLine20();
            const float iCmdVolts = CurrentCommand(pd.iamps);
            if (!BoosterLimit(pd.iamps, errMsg)) return false;

            if (pd.noPulse < 0) {
                bool force = false;
                if (!modPowerPulse::ResetPPParamTable(force)) st.Sys.Preload = st.Sys.BasalPreload;
                bool stage = true;
                errMsg = CheckExtSupply(stage);
                if (!errMsg.isEmpty()) {
                    pd.noPulse = 1;
                    return false;
                }
            }
            pd.noPulse = 0;
            const int32_t nTj = pd.Nreads;
            const float tjPeriod = pd.dt / 1000000.0f;

            o.PretrigSampleCount = 50.0f;
            float amps = pd.iamps;
            bool pretrigger = true;
            modMCcalls::PrepPPpowerReads(amps, pd.PerOnReads, nPwr, pretrigger);
            PretriggerDelay(pd.PerOnReads);
            PulseOn(iCmdVolts);

            const float T = pd.PerOnReads * float(nPwr);
            QString waitMsg;
            if (!modMCcalls::WaitSampling(T + 2.0f, waitMsg)) {
                pd.noPulse = 1;
                errMsg = QStringLiteral("No pulse detected after  ") + Fmt(double(T) + 2.0, "0.0") +
                         QStringLiteral(" seconds.");
                VBArray& table = st.Tables.PowerReadTable;
                table = VBArray(VarType::Single, table.LBound(1), table.UBound(1), table.LBound(2), table.UBound(2));
                o.SettledFirstRead = 0;
                o.SettledLastRead = 0;
                return false;
            }
            if (GetPulseAbort()) {
                errMsg = kPulseAborted;
                return false;
            }
            modMCcalls::UnloadBackgroundQueue();

            if (tjSampling) {
                if (shortPulse) {
                    // The power record and the junction samples of a short
                    // pulse come from two pulses.
                    PulseOffForced();
                    if (GetPulseAbort()) {
                        errMsg = kPulseAborted;
                        return false;
                    }
                    modUtils::Wait(0.9f);
                    // An abort during the pause starts no second pulse.
                    if (GetPulseAbort()) {
                        errMsg = kPulseAborted;
                        return false;
                    }
                    StrobeLine20();
                    PulseOn(iCmdVolts);
                }
                ExecSeqSetupInfo info;
                info.Gain = 0;
                info.startCh = 7;
                info.EndCh = 7;
                info.nSamples = nTj;
                info.readPeriod = tjPeriod;
                info.bExtTrig = true;
                info.bPreReadPwrON = false;
                info.bPostReadPwrON = false;
                float delay = pd.pDur;
                QString tjMsg;
                if (!modMCcalls::PPTjReads(info, tjRaw, tjMsg, delay)) {
                    pd.noPulse = 1;
                    errMsg = QStringLiteral("Error from PPTjReads. ") + tjMsg;
                    return false;
                }
            }
            PulseOffForced();
            if (GetPulseAbort()) {
                errMsg = kPulseAborted;
                return false;
            }

            VBArray raw;
            modMCcalls::CollectPreTrigPwrData(nPwr, raw);
            bool bShort = shortPulse;
            ProcessPowerReads(raw, pd, failKind, overLimit, errMsg, bShort);
            if (failKind != 0 || overLimit || !errMsg.isEmpty()) return false;
            if (GetPulseAbort()) {
                errMsg = kPulseAborted;
                return false;
            }
            // A device takes power from its pulse: a negative power is a
            // measurement of no device (a short), not a pulse.
            if (pd.Power < 0.0f) {
                errMsg = QStringLiteral("Pulse power is negative (") + Fmt(double(pd.Power), "0.000") +
                         QStringLiteral(" W): the device is shorted.");
                return false;
            }

            // Junction data only where junction samples were taken.
            if (tjSampling) {
                float off = 0.0f;
                QString tjMsg;
                if (!ComputeTjDat(ch, pd.dt, pd.Nreads, off, pd.tjInit, tjRaw, st.Tables.TjSampleTable,
                                  !pd.bNoDigFilter, tjMsg)) {
                    errMsg = tjMsg;
                    return false;
                }
                errMsg = JunctionAtRail(tjRaw, ch, pd);
                if (!errMsg.isEmpty()) return false;
                if (pd.firstPulse > 0) o.MdCheckCount = 0;
                if (SysParam(kSP_AnalyzerMode) > -1.0 && o.MdCheckCount < 3) {
                    float noise = 0.0f;
                    float period = pd.dt;
                    CheckMeasDelay(st.Tables.TjSampleTable, ch, noise, period, pd.firstPulse);
                    ++o.MdCheckCount;
                }
            }

            UpdatePortCurrentFlags(errMsg);
            if (o.PPParamSaveFlag && errMsg.isEmpty() && pd.firstPulse == 0 && st.Msg.PortCurrentFlags == 0 &&
                st.Core.CurTestType == kTestPulse) {
                bool bRead = false;
                float amps2 = pd.iamps;
                modFiles::ReadWritePPPrmFile(bRead, amps2);
            } else if (st.Core.CurTestType == kTestPulse) {
                modFiles::NotePPPrmMiss(pd.iamps, UnstoredPulseReason(pd, errMsg));
            }
            if (State().OpsTiming.MeasDelayStatus == 1) errMsg += QStringLiteral(" Excessive measurement delay. ");
            return true;
        }();
        if (good) return true;

        o.PPParamSaveFlag = false;
        SwitchPulsePowerOff();
        if (State().Core.CurTestType == kTestPulse) modFiles::NotePPPrmMiss(pd.iamps, FailedPulseReason(errMsg));
        if (!GetPulseAbort()) modUtils::LogTest(errMsg);
        samplingNotDone = errMsg.contains(QLatin1String("Sampling not done"));
        SetPulseAbort(false);
        return false;
    } catch (...) {
        errMsg = ErrorText::ErrorInCurrent(QStringLiteral("Pulse"));
        modUtils::LogTest(errMsg);
        o.PPParamSaveFlag = false;
        SetPulseAbort(false);
        try {
            SwitchPulsePowerOff();
        } catch (...) {
        }
        return false;
    }
}

bool SurgePulse(PulseData& pd, bool& overLimit, QString& errMsg) {
    PulsePowerOffGuard guard;
    OpsPulseState& o = State().OpsPulse;
    errMsg.clear();
    overLimit = false;
    try {
        const bool good = [&]() -> bool {
            errMsg = RefusedRequest(pd, false);
            if (!errMsg.isEmpty()) {
                pd.noPulse = 1;
                return false;
            }
            int32_t nPwr = 0;
            CalcSurgeTiming(pd.pDur, pd.PerOnReads, pd, nPwr);
            WritePdurErr(pd.pDur);
            StrobeLine20();
            const float iCmdVolts = CurrentCommand(pd.iamps);
            if (!BoosterLimit(pd.iamps, errMsg)) return false;

            o.PretrigSampleCount = 50.0f;
            float amps = pd.iamps;
            bool pretrigger = true;
            modMCcalls::PrepPPpowerReads(amps, pd.PerOnReads, nPwr, pretrigger);
            PretriggerDelay(pd.PerOnReads);
            PulseOn(iCmdVolts);

            const float T = pd.PerOnReads * float(nPwr) + 2.0f;
            QString waitMsg;
            if (!modMCcalls::WaitSampling(T, waitMsg)) {
                pd.noPulse = 1;
                errMsg = QStringLiteral("No pulse detected after  ") + Fmt(T, "0.0") + QStringLiteral(" seconds");
                return false;
            }
            if (GetPulseAbort()) {
                errMsg = kSurgeAborted;
                return false;
            }
            modMCcalls::UnloadBackgroundQueue();
            PulseOffForced();
            VBArray raw;
            modMCcalls::CollectPreTrigPwrData(nPwr, raw);
            ProcessSurgePowerReads(raw, pd, overLimit, errMsg);
            if (overLimit || !errMsg.isEmpty()) return false;
            if (GetPulseAbort()) {
                errMsg = kSurgeAborted;
                return false;
            }
            UpdatePortCurrentFlags(errMsg);
            return true;
        }();
        if (good) return true;

        SwitchPulsePowerOff();
        if (!GetPulseAbort()) modUtils::LogTest(errMsg);
        SetPulseAbort(false);
        return false;
    } catch (...) {
        errMsg = ErrorText::ErrorInCurrent(QStringLiteral("SurgePulse"));
        modUtils::LogTest(errMsg);
        SetPulseAbort(false);
        try {
            SwitchPulsePowerOff();
        } catch (...) {
        }
        return false;
    }
}

QString PowerlessDeviceText(float setAmps) {
    // The device's own port: the I port of a 2-terminal device.
    const bool twoTerminal = Flag(3) == 1;
    const float amps = twoTerminal ? PR(6) : PR(2), volts = twoTerminal ? PR(5) : PR(1);
    auto f2 = [](float v) { return Fmt(v, "0.00"); };
    const QString reads = f2(amps) + QStringLiteral(" A at ") + f2(volts) + QStringLiteral(" V");
    // The port alone cannot tell the device from its power leads: the text
    // names the power path.
    if (setAmps > 0.0f && amps >= 0.5f * setAmps)
        return QStringLiteral("The power path is shorted, at the device or in its power leads: the pulse current "
                              "flowed with no voltage across it (") +
               reads + QStringLiteral(" of ") + f2(setAmps) + QStringLiteral(" A set).");
    if (amps < 0.1f * std::max(setAmps, 0.01f))
        return QStringLiteral("The power path is broken (an open device, lead or contact): no pulse current flowed (") +
               reads + QStringLiteral(" of ") + f2(setAmps) + QStringLiteral(" A set).");
    return QStringLiteral("The device took no power in the pulse (") + reads + QStringLiteral(" of ") + f2(setAmps) +
           QStringLiteral(" A set).");
}

void ClassifyPulseResult(PulseData& pd, int16_t& code, QString& errMsg) {
    code = 0;
    if (Regs().PowerTripped) code = 1;
    else errMsg.clear();
    if (pd.Power < 0.005f || pd.noPulse == 1) {
        SwitchPulsePowerOff();
        code = pd.noPulse == 1 ? 2 : 5;
        if (code == 5 && errMsg.isEmpty()) errMsg = PowerlessDeviceText(pd.iamps);
    } else if (DetectCurrentOscillation(0)) {
        code = 4;
        errMsg = modMessages::OscillationDetailMsg(pd.pDur, pd.iamps);
    }
}

namespace {

// A power check that finds the device taking less than this while power is
// commanded counts as no power delivered; this many such checks in a row end
// the test. One check can fall on the servo's start (a stage closing, the
// power resuming after a capture, a range shift), which settles within
// milliseconds; three in a row span two seconds and more of the engines'
// one-per-second checks, so a shorted or broken power path is named before
// the first reading could be taken as a measurement.
constexpr float kNoPowerWatts = 0.005f;
constexpr int16_t kNoPowerChecks = 3;
// The least a conducting junction drops: a set current below kNoPowerWatts /
// this would leave even a sound device under the threshold.
constexpr float kLeastJunctionVolts = 0.1f;

float CommandedAmps(float daVolts) {
    float v = daVolts, amps = 0.0f;
    bool toAmps = true;
    ConvertICmd(v, amps, toAmps);
    return amps;
}

// The server asks power of the device: the stage on, a current commanded and
// a set power (the watts, or the junction-temperature mode's power set
// point), or a set current, that puts more than the threshold into a device.
bool PowerCommanded(float target, float tjTarget, float daVolts) {
    if (Regs().PowerStageOn == 0 || CommandedAmps(daVolts) <= 0.0f) return false;
    switch (State().Instr.PwrCtrlMode) {
    case kPwrCtrlAutoWatt: return target > kNoPowerWatts;
    case kPwrCtrlAutoTj: return tjTarget > kNoPowerWatts;
    case kPwrCtrlAutoCurr: return target * kLeastJunctionVolts > kNoPowerWatts;
    default: return false;   // the panel potentiometer sets the power
    }
}

// What a power path that delivers no power is: the current flows past the
// device (a short of the device or its power leads) or does not flow (a
// break: an open device, lead or contact).
QString NoPowerText(float power, float commanded) {
    const float amps = Flag(3) == 1 ? PR(6) : PR(2);
    const QString checks = QString::number(kNoPowerChecks) + QStringLiteral(" power checks in a row");
    if (amps >= 0.5f * commanded)
        return QStringLiteral("Error: No power reaches the device (") + Fmt(amps, "0.00") + QStringLiteral(" A, ") +
               Fmt(power, "0.00000") + QStringLiteral(" W in ") + checks +
               QStringLiteral("): the power path is shorted, at the device or in its power leads. ");
    return QStringLiteral("Error: No power reaches the device (") + Fmt(amps, "0.00") + QStringLiteral(" A of ") +
           Fmt(commanded, "0.00") + QStringLiteral(" A commanded in ") + checks +
           QStringLiteral("): the power path is broken (an open device, lead or contact). ");
}

} // namespace

void MonitorPower(int16_t nSamples, bool checkSupply, float target, float& power, float& tjTarget,
                  float& daVolts, int32_t& status, QString& errMsg) {
    status = 0;
    errMsg.clear();
    try {
        ServerState& st = State();
        int32_t result = 0, warnLevel = 0;
        QString msg, warnText;
        CheckRanCon(1, nSamples, checkSupply, result, msg, warnLevel, warnText);
        if (result != kRanConOk && result != kRanConOscillation) {
            switch (result) {
            case kRanConNoSupply: status = kRTErrExtSupply; break;
            case kRanConFuseBlown: status = kRTErrBlownFuse; break;
            case kRanConInterlockOpen:
                status = SysParam(kSp_PwrAccType) == double(kPwrCyclerActive) ? kRTErrPwrCycFlowFailed : kRTErrRanConFailed;
                break;
            default: status = kRTErrRanConFailed; break;
            }
            errMsg = msg;
            if (warnLevel != 0) errMsg += warnText;
            return;
        }

        int16_t& over = st.OpsPulse.BoosterOverCount;
        const double booster = SysParam(kSP_BoosterCurr);
        const float current = Flag(3) == 1 ? PR(6) : PR(2);
        if (booster > 0.0 && double(current) > 1.05 * booster) {
            ++over;
            if (over > 1) {
                status = kRTErrExcessBooster;
                return;
            }
        } else {
            over = 0;
        }

        if (result == kRanConOscillation) {
            int16_t row = 0, aborted = 0;
            bool stepped = false;
            StepDownServoGain(row, stepped, nSamples, aborted);
            if (aborted != 0) {
                bool quiet = false;
                errMsg = OscillationAbort(quiet);
                status = kRTErrOscilEnd;
                return;
            }
        }

        // The power the device takes at this check, and whether the server
        // asks for any (before the correction changes the command).
        float delivered = 0.0f;
        CalcDevicePower(delivered);
        const bool commanded = PowerCommanded(target, tjTarget, daVolts);
        const float commandedAmps = CommandedAmps(daVolts);

        const int16_t flags = st.Msg.PortCurrentFlags;
        QString failed;
        switch (st.Instr.PwrCtrlMode) {
        case 2:   // watts
            failed = CorrectDA(target, daVolts, power);
            break;
        case 3:   // junction temperature
            if (flags != 0) tjTarget += 0.05f;
            failed = CorrectDA(tjTarget, daVolts, power);
            break;
        default:
            if (flags == 0 || double(target) < SysParam(kSP_CurrLimit) / 50.0) failed = CorrectDA(target, daVolts, power);
            break;
        }
        // A correction the board did not take ends the test with its error:
        // the hardware is in its safe state, and a next check would command
        // the current again.
        if (!failed.isEmpty()) {
            status = kRTErrRanConFailed;
            errMsg = failed;
            return;
        }
        if (Regs().PowerTripped) status = kRTErrOverWatt;

        int16_t& none = st.OpsPulse.NoPowerChecks;
        none = commanded && delivered < kNoPowerWatts ? int16_t(none + 1) : int16_t(0);
        if (none >= kNoPowerChecks && status == 0) {
            none = 0;
            status = kRTErrExtSupply;
            errMsg = NoPowerText(delivered, commandedAmps);
            modUtils::LogTest(errMsg);
            return;
        }
        // Any write to the outputs that failed in this test (in the readings,
        // a range shift, a register, a switch-off that a safe state followed)
        // leaves it in a state nobody knows: the test ends with its error.
        if (status == 0) {
            const QString write = TakeWriteFailure();
            if (!write.isEmpty()) {
                status = kRTErrRanConFailed;
                errMsg = QStringLiteral("Error: A write to the analyzer failed: ") + write;
                modUtils::LogTest(errMsg);
                SafeStateOrTell(0, nullptr);
            }
        }
    } catch (...) {
        // A check that could not be made is no check: the test ends with it.
        status = kRTErrRanConFailed;
        errMsg = QStringLiteral("Error: ") + ErrorText::ToVBError(std::current_exception()).Description();
    }
}

QString TrFaultAbort() {
    if (State().Core.CurTestType == kTestCalib) SelectRelay(0, 0, 0);
    modSounds::AlarmTone();
    return modMessages::TrOutOfRangeMsg();
}

void PowerDownAll() {
    // Each part is switched off whatever the one before did; the first error
    // (the analyzer's names what it could not switch) is raised at the end.
    std::exception_ptr first;
    auto tryStep = [&first](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    tryStep([] { SetAnalyzerPower(0); });
    tryStep([] {
        if (State().Radiometer.SpectroOpen) RadiometerForm().CloseAPI_Err();
    });
    tryStep([] {
        if (State().Comm.BoosterSetUp) modComm::ShutdownBoosters();
    });
    if (first) std::rethrow_exception(first);
}

void RunDoutSpeedTest() {
    bool noForce = false;
    SetDA(0.0f, kDAChCurrentCmd, noForce);
    for (int i = 0; i < 10; ++i) {
        modMCcalls::WriteAnalogLine(1, -0.1f);
        modMCcalls::WriteAnalogLine(1, 0.0f);
    }
    for (int i = 0; i < 10; ++i) {
        SetPowerStage(-1);
        SetPowerStage(0);
        int16_t forcedOff = -1, byRule = 0;
        SetPulseModeLine(forcedOff);
        SetPulseModeLine(byRule);
    }
    for (int i = 0; i < 10; ++i) {
        QString msg;
        GetResistPower(100, Variant(0.000001), false, msg);
    }
}

namespace {

void DriveSerialWindTunnel(float flow, int16_t units, QString* failure) {
    int16_t& port = State().OpsPulse.WindTunnelPort;
    port = 0;
    QString text;
    if (!modComm::InitWindTunnelInterface(port, text)) return;
    const BoosterState& b = State().Booster;
    double v = 0.0;
    if (units == 0) v = double(flow) * b.AirFlowSlope + b.AirFlowOffset;
    else if (units == 1) v = double(flow) * b.AirFlowSlope / 0.00508 + b.AirFlowOffset;
    const double level = v / 10.0 * 255.0;
    int16_t out = 0;
    if (level > 255.0) out = 255;
    else if (level >= 5.0) out = int16_t(VB::RoundHalfEven(level));
    QString reply;
    // The failure's text without the reply's frame end.
    if (!modComm::SendSerialWindTunnelCmd(port, kCommSerialWindOut, out, reply) && failure) *failure = reply.trimmed();
    QString digital;
    if (!modComm::SendSerialWindTunnelCmd(port, kCommSerialWindDigital, int16_t(level > 50.0 ? 1 : 0), digital) &&
        failure && failure->isEmpty())
        *failure = digital.trimmed();
}

} // namespace

void SetSerialWindSpeed(float flow, int16_t units) { DriveSerialWindTunnel(flow, units, nullptr); }

QString SetSerialWindSpeedChecked(float flow, int16_t units) {
    QString failure;
    DriveSerialWindTunnel(flow, units, &failure);
    return failure;
}

} // namespace modOps
