// Pulse and surge power-scan processing and the external-supply limits.
#include "server/io/ops/modOpsPowerReads.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modDigFilter.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPreload.h"

#include <algorithm>

namespace modOps {

namespace {

// Ties go to the even number, so 2.5 gives 2 and 3.5 gives 4; the read indexes below depend on
// this.
int Nearest(double x) { return int(VB::RoundHalfEven(x)); }

using SysValues::SysParam;

// A missing or non-numeric setup value counts as 0.
double SetupVal(int i) {
    try {
        return VB::CDbl(State().Setup.SetupVals.get(i));
    } catch (...) {
        return 0.0;
    }
}

int16_t Flag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }
float Scale(int i) { return State().Sys.ScaleFactors.at<float>(i); }
float& PR(int i) { return State().Instr.PortReads.at<float>(i); }

// A 2-terminal device (other than the thermal test die) has no Vport current.
bool DropsVportCurrent() { return SetupVal(1) != 11.0 && Flag(3) == 1; }
// Without a 2-terminal device the B model has no Iport current.
bool DropsIportCurrent() { return Flag(3) == 0 && State().Sys.IsBModel; }

// Thrown inside ProcessPowerReads, whose catch turns it into errMsg.
[[noreturn]] void DivisionByZero() { throw VBError(11, QString(), QStringLiteral("Division by zero")); }

void ClearPortReads() { State().Instr.PortReads = VBArray::Singles(0, 7); }

} // namespace

float IportDropVolts(float& iportAmps) { return iportAmps * 0.04048f; }

// Works on the averages in PortReads, so these must be filled first. On a trip it cuts the power
// stage before sounding the alarm or entering the safe state.
QString Check50VCurrentLimit() {
    if (SysParam(kSP_BoosterCurr) != 0.0) return QString();
    float i6 = PR(6);
    // With flag 6 set, 30 V on the Vport, 1 V on the Iport and 10 A, the drop is 0.4048 V and the
    // stage dissipates (30 - 0.5952) * 10 = 294 W.
    const float x = IportDropVolts(i6);
    // Dissipation of the power stage: the supply voltage across the stage when
    // the Iport carries the device power, else the Iport stage's own drop.
    const float stageP = Flag(6) == 1 ? (PR(1) - (PR(5) - x)) * PR(6) : (PR(5) - x) * PR(6);
    QString msg;
    if (stageP > float(State().Sys.StagePowerLimit)) {
        msg = modMessages::ExcessSupplyVoltageMsg();
    } else if ((PR(6) > 10.0f || PR(2) > 10.0f) && PR(1) > 50.0f) {
        msg = QStringLiteral("Error: Current is limited to 10 amps when external power supply is more than 50V.  "
                             "Reduce external power supply voltage or current accordingly.");
    } else {
        return QString();
    }
    Regs().PowerTripped = true;
    SetPowerStage(0);
    modSounds::AlarmTone();
    const int16_t t = State().Core.CurTestType;
    // The calibration, resistance and heating characterization tests get only the power stage
    // switched off, without the full safe state.
    if (t != kTestCalib && t != kTestResist && t != kTestHeatingChar) SetSafeState(0);
    // The safe state cycles the power stage, which clears the trip flag; the
    // trip must still be seen by the checks that follow.
    Regs().PowerTripped = true;
    return msg;
}

// Averages the steady end of the pulse into PortReads, adjusts the preload during the first
// pulses, then fills and filters the scaled table and checks the supply. A non-zero failCode
// returns before the table, power and supply check.
void ProcessPowerReads(VBArray& raw, PulseData& pd, int32_t& failCode, bool& overLimit, QString& errMsg,
                       bool& bShort) {
    failCode = 0;
    overLimit = false;
    errMsg.clear();
    // Cleared up front so that an early return leaves no settled window from the previous pulse.
    State().OpsPulse.SettledFirstRead = 0;
    State().OpsPulse.SettledLastRead = 0;
    try {
        int n = raw.UBound(2);
        ClearPortReads();
        const float sf1 = Scale(1), sf2 = Scale(2), sf3 = Scale(5), sf4 = Scale(6);
        // Row 4, the Iport current, carries the pulse of a two-terminal device; otherwise it is
        // row 2, the Vport current.
        const int iRow = Flag(3) != 0 ? 4 : 2;
        const float sfI = iRow == 4 ? sf4 : sf2;
        // Counted in single A/D samples; dividing by 5 gives reads, since one read covers five
        // channels.
        const double pre = State().OpsPulse.PretrigSampleCount;

        if (bShort) {
            float peak = 0.0f;
            // Looks for the peak at five points in the first half of the record, such as reads 10,
            // 20, 30, 40 and 50 of 100.
            for (int k = 1; k <= 5; ++k) peak = std::max(peak, raw.at<float>(iRow, Nearest(double(k) * n / 10.0)));
            const float thr = 0.05f * peak;
            // Starts at twice the pretrigger length, since the current before the pulse is also
            // below the threshold and would end the search at once.
            int i = Nearest(2.0 * pre / 5.0);
            for (; i <= n; ++i)
                if (raw.at<float>(iRow, i) < thr) break;
            // Drops the first low read and the one before it: a fall found at read 62 leaves 60
            // reads.
            n = i - 2;
        }

        // Takes the last 90 percent of the reads after the pretrigger. With 100 reads and 50
        // pretrigger samples, w is 81, so reads 20 to 100 are averaged.
        const int w = Nearest((n - pre / 5.0) * 0.9);
        const int third = Nearest(w * 0.3333);
        // Number of reads in 6 ms, but at least 15: a PerOnReads of 0.00002 s gives 60, and 0.0001
        // s gives 12, raised to 15.
        const int riseLen = std::max(15, Nearest(0.006 / double(pd.PerOnReads) / 5.0));

        double s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
        for (int i = n, k = 0; i >= n - w + 1; --i, ++k) {
            s1 += raw.at<float>(1, i);
            s2 += raw.at<float>(2, i);
            s3 += raw.at<float>(3, i);
            s4 += raw.at<float>(4, i);
            // The servo average uses only the last third of the window.
            if (k < third) s5 += raw.at<float>(5, i);
        }
        double ss = 0.0;
        for (int i = n - 2; i >= n - 12; --i) ss += raw.at<float>(5, i);
        const float ssServo = float(ss / 10.0);

        if (w == 0 || third == 0) DivisionByZero();
        PR(1) = float(s1 / w * sf1);
        PR(2) = float(s2 / w * sf2);
        PR(5) = float(s3 / w * sf3);
        PR(6) = float(s4 / w * sf4);
        PR(4) = float(s5 / third);
        // Must come before the preload adjustment and the power calculation, which both read these
        // currents.
        if (DropsIportCurrent()) PR(6) = 0.0f;
        if (DropsVportCurrent()) PR(2) = 0.0f;

        if (pd.firstPulse > 0) {
            // Otherwise the preload is not adjusted: setup value 8 is used as it stands, and value
            // 2 becomes the servo gain.
            if (SetupVal(8) <= State().Sys.BasalPreload || SysParam(kSP_AnalyzerMode) > -1.0) {
                const int r0 = Nearest(pre / 5.0 + 1.0);
                // A quarter percent of the high current range, divided by the scale so it compares
                // with raw volts: 20 A at a scale of 10 gives 0.005 V.
                const float thrI = float(State().Sys.CurrHi) * 0.0025f / sfI;
                double sumI = 0.0;
                int j = 0;
                bool rising = false;
                float maxServo = 0.0f;
                int peakIdx = 0;
                for (int i = r0; i <= r0 + riseLen - 1; ++i) {
                    const float cur = raw.at<float>(iRow, i);
                    // Once set it stays set, so later dips still count towards the initial
                    // current.
                    if (cur > thrI) rising = true;
                    if (rising) {
                        sumI += cur;
                        ++j;
                    }
                    const float sv = raw.at<float>(5, i);
                    if (sv > maxServo) {
                        maxServo = sv;
                        peakIdx = i;
                    }
                }
                if (j == 0) DivisionByZero();
                const float initI = float(sumI / j * sfI);
                double sm = 0.0;
                // Averaging five reads around the peak keeps one noisy read from setting the
                // maximum.
                for (int i = peakIdx - 2; i <= peakIdx + 2; ++i) sm += raw.at<float>(5, i);
                const float servoPeak = float(sm / 5.0);
                // firstPulse counts down, so it equals numFirstPulses on the opening pulse, which
                // restarts the log and pass count.
                failCode = AdjPreload(pd.iamps, pd.pDur, servoPeak, initI, ssServo,
                                      pd.firstPulse == pd.numFirstPulses);
                // The log is written on a failure or on the last of the first pulses. A write
                // error replaces the adjustment's own code with 3.
                if (failCode != 0 || pd.firstPulse == 1) {
                    VBArray& lines = PreloadLog();
                    modPowerPulse::WritePPPreloadLog(lines, errMsg);
                    if (!errMsg.isEmpty()) failCode = 3;
                }
                if (failCode != 0) return;
            } else {
                State().Sys.Preload = float(SetupVal(8));
                State().Instr.ServoGain = VB::CInt(State().Setup.SetupVals.get(2));
            }
        }

        VBArray& table = State().Tables.PowerReadTable;
        const int reads = table.UBound(2);
        // Allocated anew at the same size so that a shorter pulse leaves no reads of an earlier
        // one behind.
        table = VBArray(VarType::Single, 1, 5, 1, reads);
        const bool noVportI = DropsVportCurrent(), noIportI = DropsIportCurrent();
        for (int i = 1; i <= std::min(reads, n); ++i) {
            table.at<float>(1, i) = raw.at<float>(1, i) * sf1;
            table.at<float>(2, i) = noVportI ? 0.0f : raw.at<float>(2, i) * sf2;
            table.at<float>(3, i) = raw.at<float>(3, i) * sf3;
            table.at<float>(4, i) = noIportI ? 0.0f : raw.at<float>(4, i) * sf4;
        }
        // The oscillation check looks at the whole record once the current
        // has risen.
        State().OpsPulse.SettledFirstRead = Nearest(pre / 5.0 + 1.0) + riseLen;
        State().OpsPulse.SettledLastRead = std::min(reads, n);
        // Seconds between reads, five samples apart.
        Variant interval(double(pd.PerOnReads) * 5.0);
        int32_t count = w;
        modNumeric::DigFilterCurrent(table, State().Instr.PortReads, interval, count);
        // Has to follow the filter, which is handed the same PortReads array this calculation
        // uses.
        CalcDevicePower(pd.Power);
        errMsg = Check50VCurrentLimit();
        if (!errMsg.isEmpty()) overLimit = true;
    } catch (...) {
        // failCode can still be 0 here, so a caller must look at errMsg as well.
        errMsg = ErrorText::ErrorInCurrent(QStringLiteral("ProcessPowerReads"));
        modUtils::LogTest(errMsg);
    }
}

void ProcessSurgePowerReads(VBArray& raw, PulseData& pd, bool& overLimit, QString& errMsg) {
    overLimit = false;
    errMsg.clear();
    try {
        const float sf1 = Scale(1), sf2 = Scale(2), sf3 = Scale(5), sf4 = Scale(6);
        const int iRow = Flag(3) != 0 ? 4 : 2;
        ClearPortReads();
        const int n = raw.UBound(2);
        double mid = 0.0;
        // Mean of the five reads around the middle of the record; 70 percent of it marks the
        // plateau, so a mean of 2.0 gives a level of 1.4.
        for (int d = -2; d <= 2; ++d) mid += raw.at<float>(iRow, Nearest(n / 2.0 + d));
        const float level = float(0.7 * mid / 5.0);
        int i = 1;
        while (i <= n && !(raw.at<float>(iRow, i) > level)) ++i;
        // Stops at i + 1 when no later read is above the level, which makes c negative and leaves
        // the sums empty.
        int k = n;
        while (k >= i + 2 && !(raw.at<float>(iRow, k) > level)) --k;
        // Count of reads from i + 2 to k - 2, leaving out two at each edge: i = 10 and k = 50 give
        // reads 12 to 48, which is 37.
        const int c = k - i - 3;
        double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (int r = i + 2; r <= k - 2; ++r) {
            s1 += raw.at<float>(1, r);
            s2 += raw.at<float>(2, r);
            s3 += raw.at<float>(3, r);
            s4 += raw.at<float>(4, r);
        }
        // An empty plateau (no current above the level) reads 0.
        if (c > 0) {
            PR(1) = float(s1 / c * sf1);
            PR(2) = float(s2 / c * sf2);
            PR(5) = float(s3 / c * sf3);
            PR(6) = float(s4 / c * sf4);
        }
        if (DropsVportCurrent()) PR(2) = 0.0f;
        CalcDevicePower(pd.Power);
        errMsg = Check50VCurrentLimit();
        if (!errMsg.isEmpty()) overLimit = true;
    } catch (...) {
        errMsg = ErrorText::ErrorInCurrent(QStringLiteral("ProcessSurgePowerReads"));
        modUtils::LogTest(errMsg);
    }
}

} // namespace modOps
