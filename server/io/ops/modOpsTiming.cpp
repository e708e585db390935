/*
 * Works out sample rates and counts for the power scans, loads the pulse-duration counter over
 * digital lines, and judges the measurement delay by the noise of the junction samples. The timing
 * functions calculate from their arguments and the pre-trigger count in the server state. The
 * counter load is skipped when the register cache already holds the count, so the cache must match
 * the hardware; ForceRewrite resets the cached value first. The delay check may write a new delay
 * back to the setup, where GetTjReadPeriod then finds it.
 */
#include "server/io/ops/modOpsTiming.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOpsReads.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace modOps {

namespace {

constexpr int32_t kErr = -2147221503;   // 80040001 hex
// The counter is 16 bits wide.
constexpr int32_t kMaxPdurCount = 65535;

// Rounds halves to the even neighbour as VB does: 2.5 becomes 2 and 3.5 becomes 4.
float Nearest(double x) { return float(VB::RoundHalfEven(x)); }

// A parameter that is missing, empty, null or not convertible counts as off.
bool SysFlag(int i) {
    try {
        const Variant& v = State().Sys.SysParams.at<Variant>(i);
        return !v.isEmpty() && !v.isNull() && VB::CBool(v);
    } catch (...) {
        return false;
    }
}

// The setup's measurement delay in microseconds, or 0 when it cannot be read.
float MeasDelay() {
    try {
        return VB::CSng(State().Setup.SetupVals.at<Variant>(6));
    } catch (...) {
        return 0.0f;
    }
}

// One load of the pulse-duration counter: the 16 bits clocked in while the
// load line is high; the counter takes them when the line falls. A stack
// holds at most 33 steps, so the bits go out as two scans of eight.
void LoadPdurCount(int32_t value) {
    modMCcalls::SetDigLineTo(21, 1);
    modUtils::Wait(0.01f);
    // The upper byte goes first and each byte starts with its highest bit. A count of 500 is sent
    // as 00000001, then 11110100.
    for (int half = 1; half >= 0; --half) {
        DoutStack st{};
        int16_t n = 0;
        for (int b = half * 8 + 7; b >= half * 8; --b) ClockBit(st, n, int16_t((value >> b) & 1));
        SendDoutStack(st, n);
        bool stopNow = false;
        if (!modMCcalls::BackgroundOpClear(0, stopNow))
            throw VBError(kErr, QStringLiteral("modOps"), QStringLiteral("Digital output scan not done"));
    }
    modMCcalls::SetDigLineTo(21, 0);
    modUtils::Wait(0.01f);
}

void CheckMeasDelayWith(const std::function<float(int32_t)>& stdDev, float& noise, float& period,
                        int32_t mode) {
    OpsTimingState& ts = State().OpsTiming;
    RegistersState& regs = State().Regs;
    // With this option on, the delay is not checked: noise and the setup stay as they are.
    if (SysFlag(kSp_MDextrapSqrt)) {
        ts.MeasDelayStatus = 0;
        return;
    }
    int32_t nd = modNumeric::GetMeasDelaySamples(period);
    if (regs.ForceRewrite) regs.RegisterCache.refNoise = 0.0f;
    noise = stdDev(nd);

    const float s450 = stdDev(450);
    // The target is 1.5 times the noise of the settled tail. A target under 0.4 is pulled toward
    // 0.4, so a very quiet tail does not ask for the impossible: a tail of 0.1 gives 0.15, then
    // 0.7 / 3 = 0.233.
    float t = 1.5f * s450;
    if (t < 0.4f) t = (2.0f * t + 0.4f) / 3.0f;

    // Binary search for the first sample whose fit residual is below target.
    int32_t step = 225, k = 225;
    float s = 0.0f;
    while (step > 3) {
        // The steps run 112, 56, 28, 14, 7, 4, 2, so k ends between 2 and 448 and the start never
        // reaches the tail at 450. s belongs to the k before the last step.
        step = int32_t(Nearest(step / 2.0));
        s = stdDev(k);
        k += (s >= t) ? step : -step;
    }

    ts.MeasDelayStatus = 0;
    const float delay = MeasDelay();
    if (SysFlag(kSP_AutoAdjMeasurementDelay) && (mode == 1 || mode == 2) && delay < 1000.0f) {
        // Mode 2 takes the new delay in any case and stores its noise as the reference; mode 1
        // takes it only when the noise is below that reference.
        if (mode == 2 || s < regs.RegisterCache.refNoise) {
            // The settle time rounded up to the next 10 us.
            const double us = period < 1.0f ? double(period) * 1e6 : double(period);
            // The extra 10 us puts the delay 5 to 15 us past the settling point. At 1 us per
            // sample, k = 123 gives 130 us and k = 128 gives 140 us.
            const double newDelay = (VB::RoundHalfEven(us * k / 10.0) + 1.0) * 10.0;
            State().Setup.SetupVals.at<Variant>(6) = Variant(float(newDelay));
            if (mode == 2) regs.RegisterCache.refNoise = s;
            // The noise from the new delay on.
            nd = modNumeric::GetMeasDelaySamples(period);
            noise = stdDev(nd);
        }
        return;
    }
    if (k > 0) {
        // Compares the delay in use with the one needed, in samples. For k = 100, nd = 140 is
        // longer than needed and sets 1 if the delay exceeds 50 us; nd = 60 is too short and sets
        // 6.
        const double r = double(nd) / double(k);
        if (r > 1.33 && delay > 50.0f) ts.MeasDelayStatus = 1;
        else if (r < 0.67 && nd < 225) ts.MeasDelayStatus = 6;
    }
}

} // namespace

void CalcPulseTiming(float pulseDur, float& period, int32_t& numReads, int32_t& totalSamples,
                     bool& shortPulse) {
    const float pretrig = State().OpsPulse.PretrigSampleCount;
    totalSamples = int32_t(Nearest(double(pretrig) + 1005.0));
    const float dur = std::min(pulseDur, 0.1f);
    float w = shortPulse ? dur + 0.003f : dur - 0.034f;
    // The read window is never shorter than 20 ms: a long-pulse window of a
    // pulse shorter than that would give a negative (or no) sample period.
    if (w < 0.02f) w = 0.02f;
    float rate = Nearest(double(float(totalSamples) - pretrig) / double(w));
    if (rate > 100000.0f) rate = 100000.0f;
    period = 1.0f / rate;
    // Cut to whole groups of five, one sample per channel. A 1 s pulse has a window of 0.066 s and
    // a rate of 15227 per second; with 20 pre-trigger samples that makes 1000 + 20 samples and 203
    // reads.
    totalSamples = int32_t(std::floor(w / period / 5.0f)) * 5 + int32_t(pretrig);
    if (totalSamples > 1625) totalSamples = 1625;
    numReads = int32_t(Nearest((totalSamples - 5) / 5.0));
}

void CalcSurgeTiming(float surgeDur, float& period, PulseData& data, int32_t& totalSamples) {
    const float pretrig = State().OpsPulse.PretrigSampleCount;
    totalSamples = int32_t(Nearest(double(pretrig) + 1204.0));
    float rate = Nearest(double(totalSamples) / double(surgeDur));
    // Written as a negation so that a NaN rate also ends at the limit; a duration of 0 gives an
    // infinite rate and ends there too.
    if (!(rate <= 110000.0f)) rate = 110000.0f;
    period = 1.0f / rate;
    totalSamples = int32_t(std::floor(surgeDur / period / 4.0f)) * 5 + int32_t(pretrig);
    // A surge of 0.02 s without pre-trigger samples runs at 60200 per second, hits this limit and
    // gives (1200 - 4) / 4 = 299 reads.
    if (totalSamples > 1200) totalSamples = 1200;
    data.numReads = int32_t(Nearest((totalSamples - 4) / 4.0));
}

void WritePdurErr(float pulseDur) {
    const QString src = QStringLiteral("modOps.WritePdurErr");
    try {
        RegistersState& regs = State().Regs;
        if (regs.ForceRewrite) regs.RegisterCache.pdurCount = 0;
        const double c = VB::RoundHalfEven(double(pulseDur) / 0.0001);
        // The negated test also refuses NaN. The longest pulse is 6.5535 s; 0.05 s gives a count
        // of 500.
        if (!(c >= 0.0 && c <= kMaxPdurCount))
            throw VBError(kErr, src,
                          QStringLiteral("Pulse duration out of range: ") + VB::SingleText(pulseDur) +
                              QStringLiteral(" s"));
        const int32_t count = int32_t(c);
        if (count == regs.RegisterCache.pdurCount) return;
        LoadPdurCount(0);
        LoadPdurCount(count);
        // Noted only after both loads went through without an exception.
        regs.RegisterCache.pdurCount = count;
    } catch (const VBError& e) {
        throw VBError(kErr, src, e.Description());
    } catch (const std::exception& e) {
        throw VBError(kErr, src, QString::fromLocal8Bit(e.what()));
    }
}

void StrobeLine20() {
    modMCcalls::SetDigLineTo(20, 0);
    modUtils::Wait(0.01f);
    modMCcalls::SetDigLineTo(20, 1);
    modUtils::Wait(0.01f);
}

void SetPulseAbort(bool value) { State().OpsTiming.PulseAbortFlag = value; }

bool GetPulseAbort() { return State().OpsTiming.PulseAbortFlag; }

// Up to 450 us of delay the period is 1 us; above that it grows with the delay in steps of 0.2 us.
// A delay of 1000 us gives 33 * 0.2 = 6.6 us.
float GetTjReadPeriod() {
    const float delay = MeasDelay();
    if (delay <= 450.0f) return 1.0f;
    return Nearest(double(delay) * 20.0 / 600.0) * 0.2f;
}

void GetMaxMinInRange(VBArray& samples, int16_t channel, int32_t first, int32_t last, float& maxVal,
                      float& minVal) {
    // The start values show through: if no sample is above 0, maxVal stays 0. Only the channel is
    // checked here, so first..last must lie within the second dimension.
    maxVal = 0.0f;
    minVal = 1000.0f;
    if (samples.dims() != 2 || channel < samples.LBound(1) || channel > samples.UBound(1)) return;
    for (int32_t n = first; n <= last; ++n) {
        const float v = samples.get(channel, n).toSingle();
        if (v > maxVal) maxVal = v;
        if (v < minVal) minVal = v;
    }
}

void CheckMeasDelay(VBArray& samples, int16_t channel, float& noise, float& period, int32_t mode) {
    int16_t ch = channel;
    CheckMeasDelayWith(
        [&](int32_t start) {
            int32_t s = start;
            return StdDev(samples, ch, s);
        },
        noise, period, mode);
}

} // namespace modOps
