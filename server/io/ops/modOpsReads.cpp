// Steady-state port and junction reads.
#include "server/io/ops/modOpsReads.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/SysValues.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modDigFilter.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPowerReads.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/ops/modOpsTiming.h"
#include "server/io/ops/modOpsTj.h"
#include "server/io/radiometer/frmSpectrILightILT950.h"

#include <cmath>
#include <random>

namespace modOps {

namespace {

using SysValues::SysParam;
using SysValues::DemoMode;

// A setup value that is missing or does not convert counts as 0, so the tests against 1, 11 and 12
// below simply fail to match instead of aborting a read.
int SetupInt(int i) {
    try {
        return VB::CInt(State().Setup.SetupVals.get(i));
    } catch (...) {
        return 0;
    }
}

int16_t Flag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }
float Scale(int i) { return State().Sys.ScaleFactors.at<float>(i); }
// Returns a reference, so assigning to PR(i) writes straight into PortReads. GetResistPower
// replaces the whole array on entry, so do not hold the reference across that call.
float& PR(int i) { return State().Instr.PortReads.at<float>(i); }

// Columns 1 and 2 of ChCalData hold a line: temperature = slope * voltage + offset. The recal
// branch of GetResistReads solves it for the voltage.
double CalSlope(int ch) { return VB::CDbl(State().Setup.ChCalData.get(ch, 1)); }
double CalOffset(int ch) { return VB::CDbl(State().Setup.ChCalData.get(ch, 2)); }

// The demonstration modes' random numbers, uniform in [0, 1).
double Rnd() {
    // The fixed seed and the static generator make the demo sequence start the same way in each
    // run of the program and continue from call to call.
    static std::mt19937 gen(20061);
    static std::uniform_real_distribution<double> dist(0.0, 1.0);
    return dist(gen);
}

// Replaces errMsg instead of appending to it. When several channels fail in one GetResistReads
// call, the log gets each text but the caller sees the last one.
QString Fail(QString& errMsg, const QString& text) {
    errMsg = text;
    modUtils::LogTest(text);
    return text;
}

// Simulates a warm-up: the first call gives about 21.2 degrees, later ones rise exponentially
// towards 2 * ch + 88. The made-up samples then go through the same filter and extrapolation as
// measured ones.
void DemoJunctionReads(VBArray& tj, VBArray& vj, VBArray& activeCh, float period, int32_t nSamples) {
    OpsPulseState& o = State().OpsPulse;
    VBArray& table = State().Tables.TjSampleTable;
    for (int16_t ch = 1; ch <= 8; ++ch) {
        if (activeCh.get(ch).toDouble() == 0.0) continue;
        const double base = 21.2;
        double t;
        if (o.DemoStep == 0) {
            t = (Rnd() - 0.5) * 3.0 + base;
        } else {
            // The exponent grows with channel and step, so higher channels settle sooner. Channel
            // 1 at step 35 has e = 0.368, giving 68.8 * 0.632 + 21.2, about 64.7 before noise.
            const double e = std::exp(-(double(ch) * o.DemoStep) / 35.0);
            t = (2.0 * ch + 88.0 - base) * (1.0 - e) + (Rnd() - 0.5) * 1.5 + base;
        }
        tj.at<float>(ch) = float(t);
        // Inverse of a line with slope -500 and offset 350: 21.2 degrees becomes about 0.658 V.
        vj.at<float>(ch) = float((t - 350.0) / -500.0);
        // Scatters the samples over a band from t - 1 to t + 1. The tj value finally kept is the
        // fit to these samples, while vj stays tied to t itself.
        for (int i = 1; i <= nSamples; ++i) table.at<float>(ch, i) = float(Rnd() * 2.0 + t - 1.0);
        modNumeric::DigFilter(table, ch, period, nSamples);
        int32_t d = modNumeric::GetMeasDelaySamples(period);
        modNumeric::ExtrapolateMeasDelay(table, ch, d, false);
        tj.at<float>(ch) = modNumeric::CalcTj(0);
    }
    // Advanced once per call, after the loop, so all channels of one read share the same point in
    // time.
    ++o.DemoStep;
}

} // namespace

bool GetResistPower(int32_t numReads, const Variant& readPeriod, bool bPerRead, QString& errMsg) {
    errMsg.clear();
    try {
        State().Instr.PortReads = VBArray::Singles(0, 7);
        State().OpsPulse.SettledFirstRead = 0;
        State().OpsPulse.SettledLastRead = 0;
        VBArray& table = State().Tables.PowerReadTable;
        if (DemoMode()) {
            if (Flag(3) == 1) {
                PR(1) = 5.23f, PR(2) = 0.0f, PR(3) = 20.6f, PR(5) = 0.64f, PR(6) = 4.12f;
            } else {
                PR(1) = 5.23f, PR(2) = 1.87f, PR(3) = 21.4f, PR(5) = 0.8f, PR(6) = 0.12f;
            }
            // Demo data fills 200 columns whatever numReads and bPerRead say, using the same row
            // order as a real read: channels 1, 2, 5 and 6 in rows 1 to 4.
            for (int k = 1; k <= 200; ++k) {
                table.at<float>(1, k) = PR(1);
                table.at<float>(2, k) = PR(2);
                table.at<float>(3, k) = PR(5);
                table.at<float>(4, k) = PR(6);
            }
            PR(0) = 23.2f;
            PR(4) = 28.4f;
            return true;
        }

        const double period = VB::CDbl(readPeriod);
        ExecSeqSetupInfo info;
        info.Gain = 0;
        info.startCh = 0;
        info.EndCh = 6;
        info.nSamples = numReads;
        info.readPeriod = float(period < 0.00001 ? 0.00001 : period);
        VBArray data;
        QString scanMsg;
        if (!modMCcalls::ExecSeqReads(info, data, 0, scanMsg)) {
            Fail(errMsg, QStringLiteral("GetResistPower: multichannel readings failed."));
            return false;
        }
        // Sums the raw samples in double and scales the mean once. Samples count from 1, and
        // numReads must be at least 1 because it is the divisor.
        for (int16_t ch = 0; ch <= 6; ++ch) {
            double sum = 0.0;
            for (int i = 1; i <= numReads; ++i) sum += data.at<float>(ch, i);
            PR(ch) = ScaleChannelRead(ch, float(sum / numReads));
        }
        // Two cases in which a current channel is forced to 0. The flags are reused below so that
        // the per-read rows agree with the averages.
        const bool noVportI = SetupInt(1) != 11 && Flag(3) == 1;
        const bool noIportI = Flag(3) == 0 && State().Sys.IsBModel;
        if (noVportI) PR(2) = 0.0f;
        if (noIportI) PR(6) = 0.0f;

        // The averages are already in PortReads when this check fails, but PowerReadTable has not
        // been touched yet.
        const QString limit = Check50VCurrentLimit();
        if (!limit.isEmpty()) {
            Fail(errMsg, limit);
            return false;
        }
        if (!bPerRead) return true;

        // Checked before the first write, so a table that is too small is refused whole instead of
        // being partly filled.
        if (table.dims() != 2 || table.UBound(2) < numReads) {
            Fail(errMsg, QStringLiteral("GetResistPower: poweron readings array error."));
            return false;
        }
        // Per-read rows use the plain scale factors, indexed by A/D channel. Channels 5 and 6 land
        // in rows 3 and 4, which is where DetectCurrentOscillation looks for them.
        const float sf1 = Scale(1), sf2 = Scale(2), sf3 = Scale(5), sf4 = Scale(6);
        for (int k = 1; k <= numReads; ++k) {
            table.at<float>(1, k) = data.at<float>(1, k) * sf1;
            table.at<float>(2, k) = data.at<float>(2, k) * sf2;
            table.at<float>(3, k) = data.at<float>(5, k) * sf3;
            table.at<float>(4, k) = noIportI ? 0.0f : data.at<float>(6, k) * sf4;
        }
        if (noVportI)
            for (int k = 1; k <= numReads; ++k) table.at<float>(2, k) = 0.0f;
        Variant interval(period);
        int32_t count = numReads;
        modNumeric::DigFilterCurrent(table, State().Instr.PortReads, interval, count);
        return true;
    } catch (...) {
        const VBError e = ErrorText::ToVBError(std::current_exception());
        Fail(errMsg, e.Description());
    }
    return false;
}

void GetResistReads(VBArray& tj, VBArray& vj, VBArray& calOffset, VBArray& noise, int16_t mdMode,
                    VBArray& activeCh, QString& errMsg, bool& bRecal, bool& bInvertPostPower) {
    try {
        ServerState& st = State();
        // Taken once so that the trigger, the power before and after each read, the waits and the
        // final deselection all follow the same stage state.
        const bool stageOn = Regs().PowerStageOn != 0;
        // Cleared first, so a call without a radiometer reading does not leave the previous power
        // standing.
        st.Ops.LedRadiantPower = 0.0;
        if (SetupInt(1) == 12 && stageOn) {
            int16_t absolute = 1;
            st.Ops.LedRadiantPower = RadiometerForm().RadiantPower(absolute, errMsg) / 1000.0;
        }

        float period = GetTjReadPeriod();
        // The period comes in microseconds and the scan wants seconds: 100 becomes 0.0001. Recal
        // ignores it and takes 1500 samples at 0.0001 s, a span of 0.15 s.
        const float readPeriod = bRecal ? 0.0001f : period / 1000000.0f;
        const int32_t nSamples = bRecal ? 1500 : 750;

        if (DemoMode()) {
            DemoJunctionReads(tj, vj, activeCh, period, nSamples);
            return;
        }

        // Finds the lowest and highest active channels. With 2 and 5 active, first is 2, last is 5
        // and single is false. With none active both stay 0, and the ch >= 1 test keeps the read
        // loop from running.
        int16_t first = 0, last = 0;
        for (int16_t ch = 1; ch <= 8; ++ch) {
            if (activeCh.get(ch).toDouble() == 0.0) continue;
            if (first == 0) first = ch;
            last = ch;
        }
        const bool single = first == last;
        bool noisy = false;
        VBArray& table = st.Tables.TjSampleTable;

        for (int16_t ch = first; ch >= 1 && ch <= last; ++ch) {
            if (activeCh.get(ch).toDouble() == 0.0) continue;
            AutoCompliance(ch);
            SelectSenseChannel(ch);
            // With the stage on, each active channel after the first waits 1.1 s, so four active
            // channels add 3.3 s to the call.
            if (ch > first && stageOn) modUtils::Wait(1.1f);

            ExecSeqSetupInfo info;
            info.Gain = 0;
            info.startCh = 7;
            info.EndCh = 7;
            info.nSamples = nSamples;
            info.readPeriod = readPeriod;
            info.bExtTrig = stageOn;
            info.bPreReadPwrON = stageOn;
            // Inverting leaves the power opposite to its state at entry: a stage that was on ends
            // off, and one that was off ends on.
            info.bPostReadPwrON = bInvertPostPower ? !stageOn : stageOn;
            VBArray samples;
            QString scanMsg;
            if (!modMCcalls::ExecSeqReads(info, samples, ch, scanMsg)) {
                // The board's own error (a transfer that timed out) is part
                // of the failure told, not only of the log.
                QString why = scanMsg.trimmed();
                // Drops one leading slash, so "/ timeout" is appended as ": timeout". An empty
                // board message adds no colon.
                if (why.startsWith(QLatin1Char('/'))) why = why.mid(1).trimmed();
                Fail(errMsg, QStringLiteral("GetResistReads: Tj read-failure on Ch ") +
                                 VB::Format(Variant(int(ch)), QStringLiteral("#")) +
                                 (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
                // The failed channel's tj, vj and noise entries keep whatever the caller passed
                // in.
                continue;
            }

            if (bRecal) {
                double sum = 0.0;
                // The first 150 samples, 15 ms at this rate, are left out, so the mean covers
                // 1350. The scan reads A/D channel 7, but its samples are stored under the sense
                // channel's row.
                for (int i = 151; i <= nSamples; ++i) sum += samples.at<float>(ch, i);
                const float v = float(sum / (nSamples - 150));
                vj.at<float>(ch) = v;
                float refT = st.OpsPulse.RecalRefTemp;
                float vRef = 0.0f;
                if (SetupInt(3) == 1) GetTabTemp(ch, vRef, refT, false);
                else vRef = float((refT - CalOffset(ch)) / CalSlope(ch));
                // The voltage error turned into degrees, not a temperature. With slope -500,
                // offset 350 and a 25 degree reference, vRef is 0.65 V; a measured 0.648 V gives
                // -1.0.
                tj.at<float>(ch) = float((vRef - v) * CalSlope(ch));
                continue;
            }

            float off = calOffset.at<float>(ch);
            QString tjMsg;
            ComputeTjDat(ch, period, nSamples, off, 0.0f, samples, table, true, tjMsg);
            int32_t d = modNumeric::GetMeasDelaySamples(period);
            modNumeric::ExtrapolateMeasDelay(table, ch, d, false);
            // CalcTj takes no channel: it evaluates the fit just made by ExtrapolateMeasDelay.
            // Take the value before the noise step below, because StdDev makes a new fit.
            tj.at<float>(ch) = modNumeric::CalcTj(0);
            vj.at<float>(ch) = modNumeric::CalcVj(Variant(ch), tj.at<float>(ch), off);
            if (single) {
                float nz = 0.0f;
                CheckMeasDelay(table, ch, nz, period, mdMode);
                noise.at<float>(ch) = nz;
            } else {
                int16_t c = ch;
                int32_t d2 = modNumeric::GetMeasDelaySamples(period);
                // With several channels active, noise is the RMS scatter about the fit. One
                // channel above 0.48 is enough to mark the whole read as noisy.
                noise.at<float>(ch) = StdDev(table, c, d2);
                if (noise.at<float>(ch) > 0.48f) noisy = true;
            }
        }
        // Raises the status only from 0, so a value already set is not overwritten.
        if (noisy && State().OpsTiming.MeasDelayStatus == 0) State().OpsTiming.MeasDelayStatus = 2;
        // With the stage on, the last channel read stays selected.
        if (!stageOn) SelectSenseChannel(0);
        Regs().LastTjReadTime = float(Clock::Timer());
    } catch (...) {
        // The readings are not whole (a write to the analyzer among them may
        // have failed): the caller hears of it, not only the log.
        Fail(errMsg, ErrorText::ErrorInCurrent(QStringLiteral("GetResistReads")));
    }
}

// Fits first, then averages the squared residuals over both window ends inclusive. Four residuals
// of 0.3 in size sum to 0.36, and 0.36 / 4 gives a result of 0.3.
float StdDev(VBArray& samples, int16_t& ch, int32_t& startIdx) {
    double sum = 0.0;
    try {
        modNumeric::ExtrapolateMeasDelay(samples, ch, startIdx, true);
        const int32_t end = modNumeric::FitWindowEnd(startIdx);
        for (int32_t i = startIdx; i <= end; ++i) {
            const double dev = samples.at<float>(ch, i) - modNumeric::CalcTj(i);
            sum += dev * dev;
        }
        return float(std::sqrt(sum / double(end - startIdx + 1)));
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("StdDev")));
    }
    return float(sum);
}

} // namespace modOps
