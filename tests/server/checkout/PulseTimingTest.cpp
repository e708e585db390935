// Pulse timing, the pulse-duration counter as the analyzer receives it, the
// start strobe, the junction-read period and the measurement-delay check.
#include "CheckoutFixture.h"

#include "common/VBError.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/ops/modOpsTiming.h"

#include <cmath>

namespace {

// Checks the timing arithmetic, the digital lines and the measurement-delay check used around a
// pulse. The routines take much of their input from shared server state rather than from
// arguments: the pre-trigger count, the setup values, the system parameters and the register
// cache, so a test sets these before the call. Results come back through reference arguments,
// through the same state, or as counts in the simulator's registers. Load and strobe counts are
// compared with a value read beforehand, so earlier writes do not matter. MeasDelayTest builds on
// the same fixture and adds synthetic cooling curves.
class PulseTimingTest : public CheckoutFixture {};

// One pulse for CalcPulseTiming with its expected window. The long-pulse windows equal the
// duration less 0.034 s: 0.1 gives 0.066 and 0.08 gives 0.046.
struct PulseCase {
    float dur;
    bool shortPulse;
    float pretrig;
    float window;   // the read window the timing must use
};

// Expected timing from the read window: rate from the samples after the
// pre-trigger, capped at 100 kS/s; whole five-sample reads in the window.
void ExpectTiming(const PulseCase& c, float period, int32_t numReads, int32_t total) {
    // For a window of 0.066 s without pre-trigger this is 1005 / 0.066 = 15227.3, rounded to 15227
    // samples per second.
    const double rate = std::nearbyint((std::nearbyint(c.pretrig + 1005.0) - c.pretrig) / c.window);
    EXPECT_FLOAT_EQ(period, float(1.0 / std::min(rate, 100000.0)));
    EXPECT_GT(period, 0.0f);
    EXPECT_LE(total, 1625);
    EXPECT_EQ((total - int32_t(c.pretrig)) % 5, 0);
    // Trimming to whole reads may cost up to one read of five samples: 1000 samples at 15227 per
    // second last 0.06567 s of the 0.066 s window.
    EXPECT_NEAR(double(total - c.pretrig) * period, c.window, 5.0 * period);
    EXPECT_EQ(numReads, int32_t(std::nearbyint((total - 5) / 5.0)));
}

TEST_F(PulseTimingTest, PulseReadWindowFollowsDurationAndPretrigger) {
    const PulseCase cases[] = {
        {0.1f, false, 0.0f, 0.066f},   {0.2f, false, 0.0f, 0.066f},   // capped at 0.1 s
        {0.08f, false, 50.0f, 0.046f}, {0.005f, true, 0.0f, 0.02f},   // minimum window
        {0.03f, true, 50.0f, 0.033f},  {0.017f, true, 0.0f, 0.02f},
        {0.01f, false, 0.0f, 0.02f},   // too short for the long-pulse window
    };
    for (const PulseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "dur " << c.dur << " short " << c.shortPulse << " pretrig " << c.pretrig);
        State().OpsPulse.PretrigSampleCount = c.pretrig;
        float period = -1.0f;
        int32_t numReads = -1, total = -1;
        bool sp = c.shortPulse;
        modOps::CalcPulseTiming(c.dur, period, numReads, total, sp);
        ExpectTiming(c, period, numReads, total);
    }
}

TEST_F(PulseTimingTest, LongPulseIsTimedLikeTheLongestAndFirstPulseHasNoPretrigger) {
    auto timing = [](float dur, float pretrig) {
        State().OpsPulse.PretrigSampleCount = pretrig;
        float period = 0;
        int32_t n = 0, total = 0;
        bool sp = false;
        modOps::CalcPulseTiming(dur, period, n, total, sp);
        return std::make_tuple(period, n, total);
    };
    EXPECT_EQ(timing(0.2f, 0.0f), timing(0.1f, 0.0f));
    EXPECT_EQ(std::get<2>(timing(0.1f, 0.0f)), 1000);
    EXPECT_EQ(std::get<1>(timing(0.1f, 0.0f)), 199);
    // The 50 pre-trigger samples come on top of the 1000 that fill the window.
    EXPECT_EQ(std::get<2>(timing(0.1f, 50.0f)), 1050);
}

TEST_F(PulseTimingTest, SurgeTimingCapsRateAndSamples) {
    // The expected reads equal (total - 4) / 4, rounded: 131 / 4 = 32.75 gives 33 and 1196 / 4
    // gives 299. Unlike in the pulse timing, pre-trigger samples do not raise the total above
    // 1200.
    struct Case {
        float dur, pretrig;
        float period;
        int32_t total, numReads;
    } cases[] = {
        {0.001f, 0.0f, float(1.0 / 110000.0), 135, 33},   // rate capped at 110 kS/s
        {0.01f, 0.0f, float(1.0 / 110000.0), 1200, 299},  // samples capped at 1200
        {0.1f, 50.0f, float(1.0 / 12540.0), 1200, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "surge " << c.dur);
        State().OpsPulse.PretrigSampleCount = c.pretrig;
        PulseData pd;
        float period = 0;
        int32_t total = 0;
        modOps::CalcSurgeTiming(c.dur, period, pd, total);
        EXPECT_FLOAT_EQ(period, c.period);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(pd.numReads, c.numReads);
    }
}

// The count the analyzer's counter holds, and the bits as clocked (MSB first).
TEST_F(PulseTimingTest, DurationCounterReceivesCountInHundredMicroseconds) {
    // The count is the duration times 10000, rounded: 0.0123 s gives 123, and 0.00004 s gives 0.4,
    // so 0. 6.5535 s gives 65535, the most that 16 bits hold.
    const struct {
        float dur;
        int count;
    } cases[] = {{0.05f, 500}, {0.0123f, 123}, {1.0f, 10000}, {6.5535f, 65535}, {0.00004f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dur);
        State().Regs.RegisterCache.pdurCount = -1;   // force a load
        const int loads = K7().Regs().pdurLoads;
        modOps::WritePdurErr(c.dur);
        EXPECT_EQ(K7().Regs().pdurCount, c.count);
        EXPECT_EQ(K7().Regs().pdurLoads - loads, 2);   // 0 first, then the count
        std::vector<int> bits;
        for (int b = 15; b >= 0; --b) bits.push_back((c.count >> b) & 1);
        EXPECT_EQ(K7().Regs().lastPdurBits, bits);
        EXPECT_FALSE(K7().Line(21));
    }
}

TEST_F(PulseTimingTest, SameDurationLoadsOnceUntilForcedRewrite) {
    modOps::WritePdurErr(0.25f);
    // Read after the first load, so the counts below are relative to it; a load adds two, the zero
    // and the count.
    const int loads = K7().Regs().pdurLoads;
    modOps::WritePdurErr(0.25f);
    EXPECT_EQ(K7().Regs().pdurLoads, loads);
    modOps::WritePdurErr(0.5f);
    EXPECT_EQ(K7().Regs().pdurLoads, loads + 2);
    EXPECT_EQ(K7().Regs().pdurCount, 5000);
    int16_t on = 1;
    modOps::SetForceRewrite(on);
    modOps::WritePdurErr(0.5f);
    EXPECT_EQ(K7().Regs().pdurLoads, loads + 4);
}

TEST_F(PulseTimingTest, DurationBeyondCounterRaisesAndLoadsNothing) {
    // 6.6 s would need a count of 66000, above 65535, and a negative duration has no count.
    for (float dur : {6.6f, -0.01f}) {
        const int loads = K7().Regs().pdurLoads;
        try {
            modOps::WritePdurErr(dur);
            ADD_FAILURE() << "no error for " << dur;
        } catch (const VBError& e) {
            EXPECT_EQ(e.Number(), -2147221503);
            EXPECT_EQ(e.Source(), "modOps.WritePdurErr");
            EXPECT_TRUE(e.Description().startsWith("Pulse duration out of range")) << e.Description().toStdString();
        }
        // The range is checked before the first write, so not even the leading zero is loaded.
        EXPECT_EQ(K7().Regs().pdurLoads, loads);
    }
}

TEST_F(PulseTimingTest, FailedDigitalWriteRaisesWithRoutineSource) {
    K7().Fault().digitalWriteFails = true;
    try {
        modOps::WritePdurErr(0.3f);
        ADD_FAILURE() << "no error";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), -2147221503);
        EXPECT_EQ(e.Source(), "modOps.WritePdurErr");
    }
    K7().Fault().digitalWriteFails = false;
    // Nothing was stored as loaded, so the next call loads.
    modOps::WritePdurErr(0.3f);
    EXPECT_EQ(K7().Regs().pdurCount, 3000);
}

TEST_F(PulseTimingTest, StrobeGivesOneRisingEdgeAndLeavesLineHigh) {
    const int before = K7().Regs().strobes;
    modOps::StrobeLine20();
    EXPECT_EQ(K7().Regs().strobes, before + 1);
    EXPECT_TRUE(K7().Line(20));
    // The line is still high from the first strobe, so it must drop before it can rise again.
    modOps::StrobeLine20();
    EXPECT_EQ(K7().Regs().strobes, before + 2);
}

TEST_F(PulseTimingTest, JunctionReadPeriodFromMeasurementDelay) {
    // Up to 450 us the period stays at 1. Above that the values fit delay / 150 rounded to the
    // nearest 0.2: 1000 / 150 = 6.67 gives 6.6 and 2000 / 150 = 13.33 gives 13.4.
    const struct {
        float delay, period;
    } cases[] = {{100, 1.0f}, {450, 1.0f}, {451, 3.0f}, {600, 4.0f}, {1000, 6.6f}, {2000, 13.4f}};
    for (const auto& c : cases) {
        State().Setup.SetupVals.at<Variant>(6) = Variant(c.delay);
        EXPECT_FLOAT_EQ(modOps::GetTjReadPeriod(), c.period) << c.delay;
    }
}

TEST_F(PulseTimingTest, MaxMinOverSampleRange) {
    VBArray s(VarType::Single, 1, 2, 1, 6);
    const float row[] = {5, -3, 9, 2, 7, 1};
    for (int i = 1; i <= 6; ++i) s.at<float>(2, i) = row[i - 1];
    float mx = -1, mn = -1;
    modOps::GetMaxMinInRange(s, 2, 2, 5, mx, mn);
    EXPECT_FLOAT_EQ(mx, 9.0f);
    EXPECT_FLOAT_EQ(mn, -3.0f);
    // An unknown channel raises no error but gives a maximum below the minimum, which a real range
    // cannot.
    modOps::GetMaxMinInRange(s, 3, 1, 6, mx, mn);   // no such channel
    EXPECT_FLOAT_EQ(mx, 0.0f);
    EXPECT_FLOAT_EQ(mn, 1000.0f);
}

TEST_F(PulseTimingTest, PulseAbortFlag) {
    modOps::SetPulseAbort(true);
    EXPECT_TRUE(State().OpsTiming.PulseAbortFlag);
    modOps::SetPulseAbort(false);
    EXPECT_FALSE(modOps::GetPulseAbort());
}

// Junction samples after power-off: a cooling curve the delay fit follows
// exactly, with an electrical transient of time constant tau (in samples)
// on top at the start.
VBArray CoolingSamples(double tau) {
    VBArray s(VarType::Single, 1, 1, 1, 1200);
    // Sample numbers start at 1. At sample 20 the transient is still 20 * exp(-20 / 60) = 14.3 for
    // tau 60, but only 20 * exp(-4) = 0.37 for tau 5.
    for (int i = 1; i <= 1200; ++i)
        s.at<float>(1, i) = float(90.0 - 1.5 * std::pow(double(i), 0.6) + 20.0 * std::exp(-i / tau));
    return s;
}

// Feeds CheckMeasDelay with these curves. The status it leaves in OpsTiming is 1 for a delay that
// is too high, 6 for one too low and 0 for neither. Both flags start off, so a test switches on
// just what it is about.
class MeasDelayTest : public PulseTimingTest {
protected:
    void SetUp() override {
        PulseTimingTest::SetUp();
        SetFlag(kSp_MDextrapSqrt, false);
        SetFlag(kSP_AutoAdjMeasurementDelay, false);
    }
    static void SetFlag(int item, bool on) { State().Sys.SysParams.at<Variant>(item) = Variant(on); }
    static void SetDelay(float us) { State().Setup.SetupVals.at<Variant>(6) = Variant(us); }
    static float Delay() { return State().Setup.SetupVals.get(6).toSingle(); }
    // At one microsecond per sample, a delay in microseconds is also a sample number.
    int16_t Check(double tau, int32_t mode, float* noiseOut = nullptr) {
        VBArray s = CoolingSamples(tau);
        float noise = -1.0f, period = 1.0f;   // 1 us per sample
        modOps::CheckMeasDelay(s, 1, noise, period, mode);
        if (noiseOut) *noiseOut = noise;
        return State().OpsTiming.MeasDelayStatus;
    }
};

TEST_F(MeasDelayTest, DelayFarBeyondTheSettlingIsTooHigh) {
    SetDelay(300.0f);
    float noise = -1.0f;
    EXPECT_EQ(Check(5.0, 0, &noise), 1);
    EXPECT_GE(noise, 0.0f);
    EXPECT_FLOAT_EQ(Delay(), 300.0f);
}

TEST_F(MeasDelayTest, DelayWithinTheTransientIsTooLow) {
    SetDelay(20.0f);
    EXPECT_EQ(Check(60.0, 0), 6);
}

TEST_F(MeasDelayTest, SwitchedOffWithSquareRootExtrapolation) {
    SetFlag(kSp_MDextrapSqrt, true);
    SetFlag(kSP_AutoAdjMeasurementDelay, true);
    // A leftover status shows that the check sets 0 itself rather than returning early with the
    // old one.
    State().OpsTiming.MeasDelayStatus = 1;
    SetDelay(20.0f);
    EXPECT_EQ(Check(60.0, 2), 0);
    EXPECT_FLOAT_EQ(Delay(), 20.0f);
}

TEST_F(MeasDelayTest, AutomaticAdjustmentSettlesTheCheck) {
    SetFlag(kSP_AutoAdjMeasurementDelay, true);
    SetDelay(20.0f);
    float before = 0, after = 0;
    {
        VBArray s = CoolingSamples(20.0);
        int16_t ch = 1;
        int32_t nd = 20;
        before = modOps::StdDev(s, ch, nd);
    }
    EXPECT_EQ(Check(20.0, 2, &after), 0);
    const float adjusted = Delay();
    EXPECT_GT(adjusted, 20.0f);
    EXPECT_EQ(std::fmod(adjusted, 10.0f), 0.0f);
    // The adjustment also leaves a reference noise in the register cache, without which mode 1
    // does not adjust.
    EXPECT_GT(State().Regs.RegisterCache.refNoise, 0.0f);
    EXPECT_LT(after, before);   // the noise now comes from the new delay
    // Checked again without the adjustment, the new delay is neither too low nor too high.
    SetFlag(kSP_AutoAdjMeasurementDelay, false);
    EXPECT_EQ(Check(20.0, 0), 0);
    EXPECT_FLOAT_EQ(Delay(), adjusted);
}

TEST_F(MeasDelayTest, AdjustmentOnlyForTheFirstPulsesAndShortDelays) {
    SetFlag(kSP_AutoAdjMeasurementDelay, true);
    // Mode 1 without a reference noise yet, and mode 0, leave the delay alone.
    for (int32_t mode : {1, 0}) {
        SetDelay(20.0f);
        Check(60.0, mode);
        EXPECT_FLOAT_EQ(Delay(), 20.0f) << mode;
    }
    // Mode 0 runs last in the loop, so this is its status.
    EXPECT_EQ(State().OpsTiming.MeasDelayStatus, 6);   // mode 0 is only checked
    // A delay of 1000 us or more is never adjusted, only checked.
    SetDelay(1000.0f);
    EXPECT_EQ(Check(5.0, 2), 1);
    EXPECT_FLOAT_EQ(Delay(), 1000.0f);
}

} // namespace
