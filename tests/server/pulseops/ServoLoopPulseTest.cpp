// The preload adjustment and the servo-gain routines on the simulated
// current regulator ([Servo]): the preload of the first pulses settles where
// the current starts neither too low nor too high, a pulse above the
// oscillation gain is classified as oscillating, and stepping the servo gain
// down ends the oscillation.
#include "tests/server/pulseops/PulseOpsFixture.h"

#include "server/io/ops/modOpsPreload.h"
#include "server/io/ops/modOpsSafety.h"
#include "server/io/ops/modOpsTiming.h"

#include <algorithm>
#include <cmath>

using namespace modOps;

namespace {

constexpr int kOscGain = 25;

class ServoLoopPulses : public PulseOpsFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.extSupplyVolts = 12.0;
        s.servo.present = true;
        s.servo.loopGain = 2.0;
        s.servo.servoLag = 0.01;
        s.servo.stageLag = 0.0005;
        s.servo.oscGain = kOscGain;
        s.servo.oscDepth = 0.3;
        s.servo.oscFreq = 1370.0;
    }
    void SetUp() override {
        PulseOpsFixture::SetUp();
        if (HasFatalFailure()) return;
        PowerUp(kTestPulse);
        SetDevType(1);
        SizePulseSampleTable(1);
        State().Setup.SetupVals.set(6, Variant(int16_t(50)));
    }
    PulseData Request(float amps, int16_t firstPulse) {
        PulseData pd;
        pd.pDur = 0.1f;
        pd.iamps = amps;
        pd.Nreads = 1000;
        pd.dt = 10.0f;
        pd.bNoDigFilter = true;
        pd.numFirstPulses = 5;
        pd.firstPulse = firstPulse;
        pd.noPulse = firstPulse == 5 ? -1 : 0;
        return pd;
    }
    // The current at the start of the last pulse as the preload adjustment
    // reads it: the mean over the rise window from the first sample above
    // 0.25 % of full scale.
    double InitialCurrent(const PulseData& pd) const {
        const VBArray& t = State().Tables.PowerReadTable;
        const int r0 = int(std::lround(State().OpsPulse.PretrigSampleCount / 5.0 + 1.0));
        const int len = std::max(15, int(std::lround(0.006 / double(pd.PerOnReads) / 5.0)));
        double sum = 0.0;
        int n = 0;
        bool rising = false;
        for (int i = r0; i < r0 + len && i <= t.UBound(2); ++i) {
            const double a = t.at<float>(4, i);
            if (a > 0.0025 * State().Sys.CurrHi) rising = true;
            if (rising) {
                sum += a;
                ++n;
            }
        }
        return n > 0 ? sum / n : 0.0;
    }
    int32_t failKind = -1;
    bool overLimit = true, samplingNotDone = true;
    QString msg;
};

// Five first pulses from the basal preload: every pass of the adjustment
// succeeds, and the last pulse starts within the band the adjustment holds it
// to (not below 0.8 of the target, not above it), without oscillating.
TEST_F(ServoLoopPulses, AdjPreloadSettlesTheFirstPulsesOnTheLoop) {
    const float I = 3.0f;
    State().Instr.ServoGain = 20;
    int16_t noMin = 0;
    SetServoGain(noMin);
    ASSERT_EQ(K7().ServoGain(), 20);
    const float basal = State().Sys.BasalPreload;
    std::vector<float> preloads;
    PulseData pd;
    for (int16_t first = 5; first >= 1; --first) {
        pd = Request(I, first);
        ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << "pulse " << first << ": " << msg.toStdString();
        EXPECT_EQ(failKind, 0) << "pulse " << first;
        preloads.push_back(State().Sys.Preload);
    }
    // The preload rose from the basal value to near the steady servo output.
    const double steadyServo = K7().Truth().servoBase + K7().Truth().servoPerAmp * I;
    EXPECT_GT(preloads.back(), basal);
    EXPECT_GE(preloads.back(), steadyServo - 0.6) << "preloads " << preloads.front() << " .. " << preloads.back();
    EXPECT_LE(preloads.back(), steadyServo + 0.1);
    // The last pulse (run at the preload before it) starts within the band.
    const double init = InitialCurrent(pd);
    EXPECT_GE(init, 0.8 * I) << "initial current " << init;
    EXPECT_LE(init, 1.02 * I) << "initial current " << init;
    EXPECT_FALSE(DetectCurrentOscillation(0));
    int16_t code = -1;
    QString cmsg;
    ClassifyPulseResult(pd, code, cmsg);
    EXPECT_EQ(code, 0) << cmsg.toStdString();
}

// A pulse at or above the oscillation gain carries the ripple in its power
// record: the classification reports oscillation (4); one gain below, none.
TEST_F(ServoLoopPulses, APulseAboveTheOscillationGainIsClassifiedOscillating) {
    for (const int gain : {kOscGain - 1, kOscGain, kOscGain + 3}) {
        State().Instr.ServoGain = int16_t(gain);
        int16_t noMin = 0;
        SetServoGain(noMin);
        ASSERT_EQ(K7().ServoGain(), gain);
        State().Sys.Preload = float(K7().Truth().servoBase + K7().Truth().servoPerAmp * 3.0);
        PulseData pd = Request(3.0f, 0);
        ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << msg.toStdString();
        int16_t code = -1;
        QString cmsg;
        ClassifyPulseResult(pd, code, cmsg);
        EXPECT_EQ(code, gain >= kOscGain ? 4 : 0) << "gain " << gain << " " << cmsg.toStdString();
        Clock::Advance(1.0);
    }
}

// StepDownServoGain lowers the gain by one per call until the loop is quiet.
TEST_F(ServoLoopPulses, StepDownServoGainLowersTheGainBelowTheOscillation) {
    State().Core.CurTestType = kTestResist;
    State().Instr.ServoGain = int16_t(kOscGain + 1);
    int16_t noMin = 0;
    SetServoGain(noMin);
    bool force = false;
    float volts = 0.0f, amps = 2.0f;
    bool toAmps = false;
    ConvertICmd(volts, amps, toAmps);
    SetDA(volts, kDAChCurrentCmd, force);
    SetPowerEnableLine(1);
    SetPowerStage(-1);
    Clock::Advance(0.2);
    ASSERT_TRUE(K7().Loop().Oscillating());
    int steps = 0;
    while (K7().Loop().Oscillating() && steps < 10) {
        int16_t row = 0, aborted = 0;
        bool stepped = true;
        StepDownServoGain(row, stepped, 150, aborted);
        ASSERT_EQ(aborted, 0);
        ++steps;
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(K7().ServoGain(), kOscGain - 1);
    SetPowerStage(0);
}

} // namespace
