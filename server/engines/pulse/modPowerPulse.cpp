// The pulse module: the set-up of a pulse test, the measurement of one pulse
// and the stored pulse parameters.
#include "server/engines/pulse/modPowerPulse.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modSetupFile.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsSafety.h"
#include "server/io/ops/modOpsTiming.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace modPowerPulse {

namespace {

using SysValues::SysParam;

// Sets both the width of the junction sample table and the number of reads asked of a pulse, so
// the two agree.
constexpr int32_t kTjSamples = 1200;

PowerPulseState& P() { return State().Pulse; }

// A value that is absent or not numeric reads as 0, so callers have to cope with 0, as PPInit does
// with its lower bound for the preload.
double SetupVal(int i) {
    try {
        return VB::CDbl(State().Setup.SetupVals.get(i));
    } catch (...) {
        return 0.0;
    }
}

// In modes 1 and 2 MeasurePulse works on made-up readings and fires no pulse.
bool DemoMode() {
    const double m = SysParam(kSP_AnalyzerMode);
    return m == 1.0 || m == 2.0;
}

// The working pulse in the fields the other modules read.
void SyncCurPulse() {
    // These are copies, so this has to be called after a change to the current or the first-pulse
    // counters; otherwise other modules go on with the old values.
    PowerPulseState& p = P();
    p.CurPulseIamps = p.CurPulse.iamps;
    p.CurPulseFirstPulse = p.CurPulse.firstPulse;
    p.CurPulseNumFirstPulses = p.CurPulse.numFirstPulses;
}

} // namespace

void SetPreloadLimit(const Variant& preload) { P().OperatorPreload = VB::CSng(preload); }

// Looks for stored preload and gain that fit a current. An empty return means that they were found
// and applied; any text is the reason why not. ParamsFound carries the same answer on to
// MeasurePulse.
QString PPParamDataStatus(float amps, bool& bUpdate) {
    auto& s = State();
    s.Pulse.ParamsFound = false;
    try {
        const VBArray& t = s.Setup.PPParamTable;
        // In a pulse test 0 stands for the current of the working pulse. In other tests it stays 0
        // and is refused below as too small.
        if (amps == 0.0f && s.Core.CurTestType == kTestPulse) amps = s.Pulse.CurPulse.iamps;
        // ResetPPParamTable leaves a table whose only column is 0, so an upper bound below 1 means
        // that nothing is stored.
        if (t.dims() != 2 || t.UBound(2) < 1 || t.UBound(2) < t.LBound(2))
            return QStringLiteral("There is no existing pulse parameter data for this device.\r\n"
                                  "Perform a Power Pulse test at this current level to establish pulse parameters.") +
                   modFiles::PPPrmMissText(amps);
        if (s.Sys.CurrHi == 0) throw VBError::DivisionByZero();
        // With a full scale of 200 A, currents below 2 A are refused.
        if (double(amps) / double(s.Sys.CurrHi) < 0.01)
            return QStringLiteral("A pulse of ") + VB::Format(Variant(amps), QStringLiteral("0.0")) +
                   QStringLiteral(" amp is less than 1% of full-scale, too small for Surge Testing.");
        static const double kTol[] = {0.01, 0.03, 0.05, 0.07, 0.09};
        // The tolerance widens step by step, so a closer row wins over a farther one wherever it
        // stands. For 100 A and rows at 98 and 92, 1% finds none and 3% takes 98. Within one step
        // the rows are searched from the last to the first, so the later one wins.
        for (double tol : kTol) {
            for (int r = t.UBound(2); r >= t.LBound(2); --r) {
                const float colAmps = t.at<float>(1, r);
                if (std::fabs(double(amps) - double(colAmps)) < tol * double(amps)) {
                    const float pre = t.at<float>(2, r);
                    const float gain = t.at<float>(3, r);
                    if (bUpdate) {
                        s.Sys.Preload = pre;
                        s.Instr.ServoGain = VB::CInt(Variant(gain));
                    } else {
                        const float lim = s.Pulse.OperatorPreload;
                        // Without bUpdate the working preload is kept when the operator's value is
                        // at least 0.05 above the basal preload and not over 5. With a basal
                        // preload of 0.1, that means from 0.15 to 5.
                        if (s.Sys.BasalPreload + 0.05f > lim || lim > 5.0f) s.Sys.Preload = pre;
                        // A gain already within 1 to 30 is kept; only one outside that range is
                        // replaced by the stored value.
                        if (s.Instr.ServoGain < 1 || s.Instr.ServoGain > 30)
                            s.Instr.ServoGain = VB::CInt(Variant(gain));
                    }
                    s.Pulse.ParamsFound = true;
                    return QString();
                }
            }
        }
        return QStringLiteral("There is no existing pulse parameter data for a ") +
               VB::Format(Variant(amps), QStringLiteral("0.0")) +
               QStringLiteral(" amp pulse.\r\n Before trying to start a test, perform a Power Pulse test at "
                              "this current level to establish pulse parameters.") +
               modFiles::PPPrmMissText(amps);
    } catch (...) {
        // An error is never taken for stored parameters: the caller gets the
        // text (and the server has no one to answer a message box).
        s.Pulse.ParamsFound = false;
        const QString msg = QStringLiteral("Error in PPParamDataStatus:") +
                            ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(msg);
        return msg;
    }
}

bool ResetPPParamTable(bool& force) {
    auto& s = State();
    // Parameters that were found protect the table unless the caller forces the reset.
    if (!force && s.Pulse.ParamsFound) return true;
    if (force) s.Pulse.ParamsFound = false;
    // Only column 0 exists, which PPParamDataStatus takes as an empty table.
    s.Setup.PPParamTable = VBArray(VarType::Single, 1, 3, 0, 0);
    return s.Pulse.ParamsFound;
}

void UpdatePulseMagnitude() {
    PowerPulseState& p = P();
    p.CurPulse.iamps = float(SetupVal(10));
    // A new current starts the whole row of trial pulses again, because what the earlier trials
    // settled belonged to the earlier current.
    p.CurPulse.firstPulse = p.CurPulse.numFirstPulses;
    SyncCurPulse();
}

// Slots 1 to 8 hold the sub-tests; slot 0 of the arrays is not evaluated.
void LoadPulseSetup(const std::array<PulseTestParams, 9>& subTests, int32_t senseType,
                    const std::array<PulseCriterion, 9>& criteria, int32_t testType, int32_t repeats) {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    p.TestParams = subTests;
    s.Tables.TestChannelTable = VBArray(VarType::Integer, 1, 8, 0, 9);
    p.NumSubTests = 0;
    for (int i = 1; i <= 8; ++i) {
        const PulseTestParams& t = p.TestParams[size_t(i)];
        if (!t.active) continue;
        // NextSubTest steps by position up to this count, which fits active sub-tests that fill
        // the first slots without a gap.
        ++p.NumSubTests;
        s.Tables.TestChannelTable.set(i, 0, Variant(t.relay));
        // Column 0 holds the relay, and the column of the sense channel is marked with -1.
        // Sub-test 2 with relay 3 and channel 5 gives (2,0) = 3 and (2,5) = -1; a channel outside
        // 1 to 8 gets no mark.
        if (t.Ch >= 1 && t.Ch <= 8) s.Tables.TestChannelTable.set(i, t.Ch, Variant(int16_t(-1)));
    }
    p.SenseType = senseType;
    p.DeltaVjMode = senseType == kPulseSenseTypeDeltaVj;
    s.NumericTj.PulseSenseDeltaVj = p.DeltaVjMode;
    p.Criteria = criteria;
    p.SubTestData = {};
    p.TestType = testType;
    // For the other test types the earlier repeat count stays as it was.
    if (testType == kPPTestTypeRepeat || testType == kPPTestTypeBatch) p.Repeats = int16_t(repeats);
}

// Called by both PPInit and BeginPulseTest, so the start of a test works with the settings as they
// are then.
void LoadPulseSettings() {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    if (s.Core.CurTestType == kTestSurge) {
        s.Setup.DataFileAvailable = false;
        p.CurPulse.iamps = s.Setup.SurgeMagnitude;
        // The surge duration is divided by 1000 to match pDur, so a setting of 500 becomes 0.5.
        p.CurPulse.pDur = float(s.Setup.SurgeDuration) / 1000.0f;
    } else {
        p.CurPulse.pDur = float(SetupVal(9));
        p.CurPulse.iamps = float(SetupVal(10));
        p.CurPulse.dt = modOps::GetTjReadPeriod();
    }
    SyncCurPulse();
}

void PPInit(bool trial, int32_t& prevTested, QString& nextDevId, QString& msg) {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    try {
        if (trial) {
            p.CurPulse.noPulse = -1;
            // A trial start counts down from numFirstPulses. Otherwise 0 goes straight to the
            // measuring pulse, which is how the surge test starts.
            p.CurPulse.firstPulse = p.CurPulse.numFirstPulses;
        } else {
            p.CurPulse.noPulse = 0;
            p.CurPulse.firstPulse = 0;
        }
        s.Instr.PwrCtrlMode = 1;
        p.FlagOscil = false;
        p.NextDevId.clear();
        p.DevId.clear();
        p.TrialDone = false;
        LoadPulseSettings();
        p.PulseStage = 0;
        p.CurSubTest = 1;
        p.CritCount = 0;
        if (s.Core.CurTestType != kTestSurge && p.TestParams[1].useDACrit) {
            for (int i = 1; i <= 8; ++i)
                if (p.Criteria[size_t(i)].lowLimit > 0.001f) ++p.CritCount;
        }
        p.NumTested = 0;
        // This always adds a space, even when InitDataFile returns nothing, so callers have to
        // trim the text before they test it.
        msg = msg + QStringLiteral(" ") + InitDataFile(false);
        bool force = false;
        modOps::SetDefaultServoGain(force);
        bool write = false;
        if (!s.Setup.CurSetupName.isEmpty())
            modSetupFile::ReadWriteSetupFile(s.Setup.CurSetupName, write, Variant(s.Setup.ChCalData));
        int16_t noMin = 0;
        // Sent after the default gain has been chosen and the setup file read, so the hardware
        // gets the value that stands at the end of both.
        modOps::SetServoGain(noMin);
        prevTested = p.NumTested;
        nextDevId = p.NextDevId;
        // The basal preload is the lower bound; an absent setting reads as 0 and so gives the
        // basal value.
        s.Sys.Preload = std::max(float(SetupVal(8)), s.Sys.BasalPreload);
        SyncCurPulse();
    } catch (...) {
        msg = QStringLiteral("Error in subroutine PPInit:") +
              ErrorText::ToVBError(std::current_exception()).Description();
    }
}

bool BeginPulseTest(int32_t startType, const QString& devId, bool outputData, QString& msg) {
    PowerPulseState& p = P();
    p.OutputData = outputData;
    LoadPulseSettings();
    p.VerifyRun = startType == kTestStartVerify;
    p.DevId = devId;
    p.NextDevId = devId;
    p.CurSubTest = 1;
    try {
        bool stage = true;
        msg = modOps::CheckExtSupply(stage);
    } catch (...) {
        // An exception becomes a text like any other supply complaint, so the caller has one test
        // for both: a false return with msg filled.
        msg = ErrorText::ErrorInCurrent(QStringLiteral("BeginPulseTest"));
    }
    return msg.isEmpty();
}

void SelectTestRelay() {
    PowerPulseState& p = P();
    // A sub-test number outside 1 to 8 falls back to the first, which keeps the index inside the
    // array.
    const int i = p.CurSubTest >= 1 && p.CurSubTest <= 8 ? p.CurSubTest : 1;
    modOps::SelectRelay(p.TestParams[size_t(i)].relay, 0, 0);
}

// Advances only in a pulse test. It returns false after the last sub-test and leaves CurSubTest
// there, so the caller has to start over through PPInit or BeginPulseTest.
bool NextSubTest() {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    if (s.Core.CurTestType != kTestPulse) return false;
    if (p.CurSubTest < p.NumSubTests) {
        s.OpsPulse.DemoStep = 0;
        ++p.CurSubTest;
        return true;
    }
    return false;
}

QString PulseSafeStop() {
    auto& s = State();
    // Cleared before the switch-off, so no channel still counts as active if that fails.
    for (int i = 1; i <= 30; ++i) s.Tables.ActiveChIndex.set(i, Variant(int16_t(0)));
    // Switching the analyzer off includes its safe state, each step tried
    // whatever fails.
    try {
        modOps::SetAnalyzerPower(0);
        return QString();
    } catch (...) {
        const QString text = ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(text);
        return text;
    }
}

// Lowers both abort flags, the one in modOps and the one MeasurePulse tests. If the second stayed
// up, later real pulses would return before firing.
void ResetPulseAbort() {
    modOps::SetPulseAbort(false);
    P().PulseAbort = false;
}

void RaisePulseAbort() {
    modOps::SetPulseAbort(true);
    P().PulseAbort = true;
}

int16_t GetNumSubTests() { return P().NumSubTests; }
float GetLastPulsePower() { return P().CurPulse.Power; }
// Changes only the number to start from; a countdown already under way in firstPulse keeps its
// value.
void SetNumFirstPulses(int16_t n) {
    P().CurPulse.numFirstPulses = n;
    SyncCurPulse();
}
void SetBatchActive(bool on) { P().BatchActive = on; }
void SetBatchExecute(bool on) { P().BatchExecute = on; }
void SetRepeatCount(int32_t n) { P().RepeatCount = n; }

bool ProcessTjData(QString& msg) {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    try {
        const int16_t ch = p.ActiveSenseChannel;
        VBArray& table = s.Tables.TjSampleTable;
        if (table.dims() != 2 || ch < table.LBound(1) || ch > table.UBound(1)) throw VBError::SubscriptOutOfRange();
        const int32_t first = modNumeric::GetMeasDelaySamples(p.CurPulse.dt);
        // The reads asked for may exceed the table, so the smaller number sets the end of the
        // range.
        const int32_t last = std::min<int32_t>(p.CurPulse.Nreads, table.UBound(2));
        if (first < 1 || first >= last)
            throw VBError(9, QString(), QStringLiteral("The measurement delay leaves no samples to evaluate"));
        modOps::GetMaxMinInRange(table, ch, first, last, p.TjMax, p.TjMin);
        // Zeroed first, so that a 0 after the extrapolation can be told from the result of an
        // earlier pulse and taken as a fit without a curve.
        s.NumericTj.MeasDelayExtrap = 0.0f;
        modNumeric::ExtrapolateMeasDelay(table, ch, first, false);
        p.DeltaTj = modNumeric::CalcTj(0);
        // A fit that found no curve gives no temperature rise to evaluate.
        if (!std::isfinite(p.DeltaTj) || s.NumericTj.MeasDelayExtrap == 0.0f)
            throw VBError(6, QString(), QStringLiteral("The junction samples give no extrapolated rise"));
        // The samples begin only after the measurement delay, so the extrapolated rise can lie
        // above the highest sampled value.
        p.TjMax = std::max(p.TjMax, p.DeltaTj);
        return true;
    } catch (...) {
        msg = QStringLiteral("Error in ProcessTjData: ") + ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

// Fills the same tables as a real pulse, so the evaluation after it needs no special case. The
// sample table has to be created first, as MeasurePulse does.
void SimulatePulseReads() {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    VBArray& pr = s.Instr.PortReads;
    const float amps = float(SetupVal(s.Core.CurTestType == kTestPulse ? 10 : 14));
    const bool twoTerm = s.Instr.DevTypeFlags.at<int16_t>(3) == 1;
    pr.at<float>(1) = 9.3f;
    pr.at<float>(5) = 0.8f;
    pr.at<float>(2) = twoTerm ? 0.0f : amps;
    pr.at<float>(6) = twoTerm ? amps : 0.1f;
    // Worked out from the port values just set; GetLastPulsePower then returns it as it would
    // after a real pulse.
    modOps::CalcDevicePower(p.CurPulse.Power);
    p.PowerOnSamples = VBArray(VarType::Single, 1, 4, 1, 200);
    for (int i = 1; i <= 200; ++i) {
        p.PowerOnSamples.at<float>(1, i) = pr.at<float>(1);
        // The current climbs towards its end value: sample 2 is at about 63% and sample 10 at
        // about 99%.
        p.PowerOnSamples.at<float>(2, i) = float(double(pr.at<float>(2)) * (1.0 - std::exp(-i / 2.0)));
        p.PowerOnSamples.at<float>(3, i) = float(double(pr.at<float>(5)) + 0.3 * std::exp(-double(i)));
        p.PowerOnSamples.at<float>(4, i) = float(double(pr.at<float>(6)) + 0.01 * std::exp(-double(i)));
    }
    const int16_t ch = p.ActiveSenseChannel;
    VBArray& t = s.Tables.TjSampleTable;
    const int32_t n = std::min<int32_t>(p.CurPulse.Nreads, t.UBound(2));
    // On channels 2 and 4 the simulated pulse-test curve decays eight times more slowly.
    const double d = (ch == 2 || ch == 4) ? 8.0 : 1.0;
    for (int32_t i = 1; i <= n; ++i) {
        double v;
        if (s.Core.CurTestType == kTestPulse) {
            const double r = QRandomGenerator::global()->generateDouble();
            // Falls from about 25 with random noise of up to one sixth either way. The other
            // branch, which serves the surge, starts from 30 and has no noise.
            v = 25.0 * std::exp(-double(p.CurPulse.dt) * i * 1e-6 / (950.0 * d)) + (r - 0.5) / 3.0;
        } else {
            v = 30.0 * std::exp(-0.001 * (SetupVal(6) + double(p.CurPulse.dt) * i) / 1.5);
        }
        t.at<float>(ch, i) = float(v);
    }
}

namespace {

// The power-on samples of the pulse: the power-read table's port rows, every
// read of it (a pulse takes more than 200 reads with its pretrigger ones, and
// the graphs draw them all).
void KeepPowerOnSamples() {
    auto& s = State();
    VBArray& on = s.Pulse.PowerOnSamples;
    const VBArray& t = s.Tables.PowerReadTable;
    if (t.dims() != 2) {
        // Without a two-dimensional table the readers still get an array of the usual shape.
        on = VBArray(VarType::Single, 1, 4, 1, 200);
        return;
    }
    const int n = std::max(1, t.UBound(2));
    on = VBArray(VarType::Single, 1, 4, 1, n);
    for (int i = 1; i <= n; ++i)
        for (int r = 1; r <= 4; ++r) on.at<float>(r, i) = t.at<float>(r, i);
}

} // namespace

// Makes at most one pulse per call. Pulse tests return true with an OK code and surges with code
// 0. False with code 0 also covers steps that are no failure, such as a passed trial pulse or a
// retry, so callers have to look at code and msg as well. LastCode is set before each return.
bool MeasurePulse(bool firstCall, int16_t& code, QString& msg) {
    auto& s = State();
    PowerPulseState& p = s.Pulse;
    code = 0;
    msg.clear();
    try {
        // The last trial pulse has passed, so this call moves on from 1 to 0, the measuring pulse.
        if (p.TrialDone && p.CurSubTest == 1 && p.CurPulse.firstPulse == 1) {
            p.TrialDone = false;
            p.CurPulse.firstPulse = 0;
        }
        if (p.CurPulse.firstPulse > 0 || firstCall) {
            p.FlagRedo = p.CurPulse.noPulse == 1;
            p.FlagLowPwr = p.FlagLowRise = p.LowRiseAdvisory = false;
            p.BinLimit = 0.0f;
            p.Bin = 0;
            // Reset only on a first call, so repeats after failed sampling add up over the calls
            // that follow.
            if (firstCall) p.RepeatTries = 0;
            p.PulseStage = 0;
            p.CurPulse.Nreads = kTjSamples;
            // Stored parameters make the trial pulses unnecessary.
            if (p.ParamsFound) p.CurPulse.firstPulse = 0;
        }
        const int16_t ch = s.Core.CurTestType == kTestSurge ? int16_t(1) : p.TestParams[size_t(std::clamp<int>(p.CurSubTest, 1, 8))].Ch;
        p.ActiveSenseChannel = ch;
        s.Setup.HeatActiveSenseCh = ch;
        // A new table for each pulse, so samples of an earlier one cannot enter the evaluation.
        s.Tables.TjSampleTable = VBArray(VarType::Single, 1, 8, 1, kTjSamples);
        s.Tables.ActiveChIndex = VBArray(VarType::Integer, 1, 30);
        if (ch >= 1 && ch <= 30) s.Tables.ActiveChIndex.set(ch, Variant(int16_t(1)));
        p.PulseStage = 1;
        modOps::SetPowerStage(0);
        SyncCurPulse();

        // Returns before the power-enable line and the pulse itself, so a demo run does not fire.
        if (DemoMode()) {
            SimulatePulseReads();
            const bool ok = ProcessTjData(msg);
            p.LastCode = code;
            return ok;
        }

        modOps::SetPowerEnableLine(1);
        // The previous pulse oscillated. This call does not fire: at the lowest gain it gives up
        // with an error, otherwise it sets the device up afresh and leaves the pulse to the next
        // call.
        if (p.FlagOscil) {
            if (s.Instr.ServoGain <= 1) {
                code = kErrPPOscilMinGain;
                p.LastCode = code;
                return false;
            }
            p.FlagOscil = false;
            const int16_t gain = s.Instr.ServoGain;
            modOps::SetSafeState(1);
            modUtils::Wait(0.1f);
            modOps::InitDeviceSetup();
            // The set-up just done may change the gain, so the value from before it is put back
            // and sent out.
            s.Instr.ServoGain = gain;
            int16_t noMin = 0;
            modOps::SetServoGain(noMin);
            p.LastCode = code;
            return false;
        }

        p.SavedPreload = s.Sys.Preload;
        // Trial pulses before the last are cut to 1 when the setting is longer. With a setting of
        // 5 and five trials, the counts 5 to 2 use 1, while the last trial and the measuring pulse
        // use 5.
        if (s.Core.CurTestType == kTestPulse)
            p.CurPulse.pDur = (p.CurPulse.firstPulse > 1 && SetupVal(9) > 1.0) ? 1.0f : float(SetupVal(9));
        if (p.PulseAbort) {
            p.LastCode = code;
            return false;
        }

        bool overLimit = false, samplingFailed = false;
        int32_t failKind = 0;
        bool good;
        if (s.Core.CurTestType == kTestSurge) {
            // A surge leaves failKind and samplingFailed as initialised, so a failed surge does
            // not enter the sampling retry below.
            good = modOps::SurgePulse(p.CurPulse, overLimit, msg);
        } else {
            good = modOps::Pulse(p.CurPulse, failKind, overLimit, samplingFailed, msg);
        }
        // Parameters are marked for saving only after a good measuring pulse, not after a trial; a
        // poor classification further down withdraws the mark.
        bool save = good && p.CurPulse.firstPulse == 0, set = true;
        modOps::SetPPParamSave(save, set);
        // Done before the result is judged, so the samples of a failed pulse are kept too.
        KeepPowerOnSamples();

        if (good) {
            p.RepeatTries = 0;
            if (p.PulseAbort) {
                p.LastCode = code;
                return false;
            }
            // The preload was changed during the pulse: a move from 0.50 to 0.55 asks for a redo,
            // one to 0.52 does not.
            p.FlagRedo = std::fabs(s.Sys.Preload - p.SavedPreload) > 0.04f;
            int16_t kind = 0;
            QString cmsg;
            modOps::ClassifyPulseResult(p.CurPulse, kind, cmsg);
            if (kind != 0) {
                bool no = false, andMode = false;
                modOps::SetPPParamSave(no, andMode);
                modSounds::AlarmTone();
                // Overwattage ends here with its own code. The other kinds set their flags first
                // and then let ApplyPulseResult choose the code.
                if (kind == 1) {
                    code = kErrPPOverwattage;
                    msg = cmsg;
                    p.LastCode = code;
                    return false;
                }
                if (kind == 5) {
                    p.FlagLowPwr = true;
                    if (p.CurPulse.firstPulse > 0) p.FlagRedo = false;
                } else if (kind == 2) {
                    if (p.CurPulse.firstPulse > 0) p.FlagRedo = false;
                } else if (kind == 4) {
                    // Acted on by the next call, which recovers before it fires again.
                    p.FlagOscil = true;
                }
                if (!cmsg.isEmpty()) msg = cmsg;
                ApplyPulseResult(code);
                p.LastCode = code;
                return false;
            }
            if (!cmsg.isEmpty()) msg = cmsg;
            // A surge is finished here; the junction samples are evaluated for pulse tests only.
            if (s.Core.CurTestType == kTestSurge) {
                p.LastCode = code;
                return true;
            }
            QString tjMsg;
            if (!ProcessTjData(tjMsg)) {
                code = kErrPPProcessTj;
                msg = tjMsg;
                modUtils::LogTest(tjMsg);
                p.LastCode = code;
                return false;
            }
            if (p.CurPulse.firstPulse > 1) {
                // Starting from 5, four good trial pulses return false with code 0 and ask for
                // another call; the fifth returns true as the finished trial.
                --p.CurPulse.firstPulse;
                SyncCurPulse();
                modUtils::Wait(0.8f);
                p.LastCode = code;
                return false;
            }
            if (p.CurPulse.firstPulse == 1) {
                p.TrialDone = true;
                code = kErrPPOKTrial;
            } else {
                code = p.VerifyRun ? kErrPPOKVerify : kErrPPOK;
            }
            p.LastCode = code;
            return true;
        }

        // The pulse failed.
        if (samplingFailed && p.RepeatTries < 3 && p.NumNewTested == 0) {
            // Three repeats are allowed while no new device has been tested; the fourth failure
            // goes on to the final error below.
            ++p.RepeatTries;
            msg = QStringLiteral("Pulse measurement failed. Repeat #: ") + QString::number(p.RepeatTries);
            modSounds::AlarmTone();
            modUtils::Wait(0.8f);
            p.LastCode = code;
            return false;
        }
        bool overwatt = false;
        // Once new devices have been tested, a failure gets the general pulse code whatever its
        // cause. Before that, missing or low current is reported ahead of an exceeded limit.
        if (p.NumNewTested > 0) {
            p.CurPulse.noPulse = 0;
            code = kErrPPPulse;
        } else if (failKind == 1) {
            code = kErrPPAPNoCurrFlow;
        } else if (failKind == 2) {
            code = kErrPPAPLowCurrFlow;
        } else if (overLimit) {
            code = kErrPPOverwattage;
            overwatt = true;
        } else {
            code = kErrPPPulse;
        }
        if (samplingFailed) {
            // Overrides the code chosen above, since without samples that cause says nothing
            // reliable.
            code = kErrPPPulse;
            msg = QStringLiteral("Pulse measurement failed more than 3 times. Aborting.");
        }
        if (p.NumNewTested == 0 && SysParam(kSP_AnalyzerMode) > -1.0) {
            // The next attempt starts again with all trial pulses and the basal preload instead of
            // the values that have just failed.
            p.CurPulse.firstPulse = p.CurPulse.numFirstPulses;
            s.Sys.Preload = s.Sys.BasalPreload;
        }
        if (!overwatt && !p.HandlerQuiet) modSounds::AlarmTone();
        p.RepeatTries = 0;
        SyncCurPulse();
        p.LastCode = code;
        return false;
    } catch (...) {
        code = kErrPPHandler;
        p.HandlerError = ErrorText::ToVBError(std::current_exception()).Description();
        msg = QStringLiteral("Error in MeasurePulse: ") + p.HandlerError;
        modUtils::LogTest(msg);
        try {
            // A second error here is swallowed, so the caller still gets the code and text of the
            // first one.
            modOps::SwitchPulsePowerOff();
        } catch (...) {
        }
        p.LastCode = code;
        return false;
    }
}

} // namespace modPowerPulse
