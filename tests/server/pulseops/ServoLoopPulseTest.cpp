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
        s.servo.oscFreq = 150.0;   // within what the power-on check sees at 50 us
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
    // A steady current through the stage of a resistance test at a servo
    // gain, given time to pass its rise. The preload sits at the regulator's
    // null (as the preload search of a calibrated instrument leaves the
    // basal preload), so even the lowest gain drives most of the command.
    void DriveSteady(float amps, int gain) {
        State().Core.CurTestType = kTestResist;
        const float null = float(K7().Truth().servoBase);
        State().Sys.BasalPreload = State().Sys.Preload = null;
        bool forceP = true;
        SetDA(null, kDAChPreload, forceP);
        State().Instr.ServoGain = int16_t(gain);
        int16_t noMin = 0;
        SetServoGain(noMin);
        bool force = false;
        float volts = 0.0f;
        bool toAmps = false;
        ConvertICmd(volts, amps, toAmps);
        SetDA(volts, kDAChCurrentCmd, force);
        SetPowerEnableLine(1);
        SetPowerStage(-1);
        Clock::Advance(0.2);
    }
    // The power-on check of a resistance test over 150 reads.
    int32_t CheckPowerOn() {
        int32_t result = -1, warnLevel = 0;
        QString text, warnText;
        CheckRanCon(1, 150, true, result, text, warnLevel, warnText);
        return result;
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

namespace {

// The port current as read: the ripple of an oscillating loop reaches every
// power read at full size, whatever the read period (the board samples each
// channel once per scan, seven conversions apart), and the oscillation check
// finds it in the filtered reads at both periods the checks use; one gain
// below the oscillation neither shows it.
TEST_F(ServoLoopPulses, TheOscillationCheckFindsTheRippleAtBothReadPeriods) {
    struct Case { int gain; double period; bool osc; };
    const Case cases[] = {
        {kOscGain, 0.00005, true}, {kOscGain, 0.0001, true}, {kOscGain + 4, 0.00005, true},
        {kOscGain - 1, 0.00005, false}, {kOscGain - 1, 0.0001, false},
    };
    for (const Case& c : cases) {
        DriveSteady(2.0f, c.gain);
        ASSERT_EQ(K7().ServoGain(), c.gain);
        QString err;
        ASSERT_TRUE(GetResistPower(150, Variant(c.period), true, err)) << err.toStdString();
        EXPECT_EQ(DetectCurrentOscillation(150), c.osc) << "gain " << c.gain << " period " << c.period;
        SetPowerStage(0);
        Clock::Advance(0.1);
    }
}

// The power-on check reports the oscillation (3) and leaves both ranges high;
// StepDownServoGain, called on each report as the power monitor does, ends
// it one gain below the oscillation gain, where the check reports none.
TEST_F(ServoLoopPulses, StepDownServoGainOnEachReportEndsTheOscillation) {
    DriveSteady(2.0f, kOscGain + 2);
    int steps = 0;
    int32_t result = CheckPowerOn();
    while (result == kRanConOscillation && steps < 10) {
        int16_t row = 0, aborted = 0;
        bool stepped = true;
        StepDownServoGain(row, stepped, 150, aborted);
        ASSERT_EQ(aborted, 0);
        ++steps;
        Clock::Advance(0.1);
        result = CheckPowerOn();
    }
    EXPECT_EQ(result, kRanConOk);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(K7().ServoGain(), kOscGain - 1);
    EXPECT_FALSE(K7().Loop().Oscillating());
    SetPowerStage(0);
}

// From the lowest gain AutoServoGain climbs until the check sees the loop
// oscillate, then settles below it: the chosen gain does not oscillate, the
// hardware holds it, and pulses at that gain rise without oscillation and
// start within the preload adjustment's band.
TEST_F(ServoLoopPulses, AutoServoGainSettlesBelowTheOscillationGain) {
    const float basal = State().Sys.BasalPreload;
    DriveSteady(2.0f, 1);
    int16_t gaveUp = 9, status = 9;
    QString amsg;
    AutoServoGain(gaveUp, status, amsg);
    EXPECT_EQ(status, 0) << amsg.toStdString();
    EXPECT_EQ(gaveUp, 0);
    const int chosen = State().Instr.ServoGain;
    EXPECT_LT(chosen, kOscGain);
    EXPECT_GE(chosen, kOscGain - 3);
    EXPECT_EQ(K7().ServoGain(), chosen);
    EXPECT_FALSE(K7().Loop().Oscillating());
    EXPECT_EQ(CheckPowerOn(), kRanConOk);
    SetPowerStage(0);
    Clock::Advance(0.5);

    // Pulses at the chosen gain: the first pulses' preload passes succeed and
    // the last pulse neither oscillates nor starts outside the band.
    State().Core.CurTestType = kTestPulse;
    State().Sys.BasalPreload = State().Sys.Preload = basal;
    const float I = 3.0f;
    PulseData pd;
    for (int16_t first = 5; first >= 1; --first) {
        pd = Request(I, first);
        ASSERT_TRUE(Pulse(pd, failKind, overLimit, samplingNotDone, msg)) << "pulse " << first << ": " << msg.toStdString();
        EXPECT_EQ(failKind, 0) << "pulse " << first;
    }
    const double init = InitialCurrent(pd);
    EXPECT_GE(init, 0.8 * I) << "initial current " << init;
    EXPECT_LE(init, 1.02 * I) << "initial current " << init;
    int16_t code = -1;
    QString cmsg;
    ClassifyPulseResult(pd, code, cmsg);
    EXPECT_EQ(code, 0) << cmsg.toStdString();
}

class ServoLoopAlwaysOscillating : public ServoLoopPulses {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        ServoLoopPulses::CustomizeMore(s);
        s.servo.oscGain = 1;
    }
};

// A loop that oscillates at every gain: AutoServoGain gives up at gain 1 with
// the power stage off.
TEST_F(ServoLoopAlwaysOscillating, AutoServoGainGivesUpAtTheLowestGainWithThePowerOff) {
    DriveSteady(2.0f, 1);
    int16_t gaveUp = 9, status = 9;
    QString amsg;
    AutoServoGain(gaveUp, status, amsg);
    EXPECT_EQ(status, 0) << amsg.toStdString();
    EXPECT_EQ(gaveUp, 1);
    EXPECT_EQ(State().Instr.ServoGain, 1);
    EXPECT_FALSE(K7().Line(13) && K7().Line(14)) << "power stage left on";
}

} // namespace
