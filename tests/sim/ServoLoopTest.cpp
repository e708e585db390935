// What the [Servo] settings make true of the simulated current regulator, as
// the server sees it through the data-acquisition layer: the current rises
// to its command as a second-order loop whose overshoot and peak time follow
// from the loop gain and lags, the preload biases the steady state by an
// error the gain divides down, the compliance limits the current, the loop
// oscillates from OscGain on, and a device set to fail breaks at its pulse
// or current.
#include "SimFixture.h"

#include "sim/SimInstall.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

class ServoLoopSim : public SimBoard {
protected:
    void SetUp() override {
        SimBoard::SetUp();
        settings.servo.present = true;
        settings.servo.loopGain = 20.0;
        settings.servo.servoLag = 0.05;
        settings.servo.stageLag = 0.0002;
    }

    // The loop's truth at a servo gain, from the settings alone.
    double K(int gain) const { return settings.servo.loopGain * gain; }
    double Zeta(int gain) const {
        const double ts = settings.servo.servoLag, tp = settings.servo.stageLag;
        return (ts + tp) / (2.0 * std::sqrt(ts * tp * (1.0 + K(gain))));
    }
    double Wn(int gain) const {
        return std::sqrt((1.0 + K(gain)) / (settings.servo.servoLag * settings.servo.stageLag));
    }
    // The preload (V) whose bias is b amperes of drive.
    double PreloadFor(double biasAmps) const { return settings.servoBase + settings.servoPerAmp * biasAmps; }

    // The servo-gain counter: line 7 resets it, line 6 counts, line 10 high
    // selects the low range (gains 1 to 14).
    void SetGain(int gain) {
        gain_ = gain;
        const bool low = gain <= 14;
        const int count = low ? gain - 1 : gain - 15;
        Bank1(false);
        ASSERT_EQ(cbDOut(0, FIRSTPORTA, 0x80), NOERRORS);
        ASSERT_EQ(cbDOut(0, FIRSTPORTA, 0x00), NOERRORS);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(cbDOut(0, FIRSTPORTA, 0x40), NOERRORS);
            ASSERT_EQ(cbDOut(0, FIRSTPORTA, 0x00), NOERRORS);
        }
    }
    // Power enable and stage (in pulse mode, so A/D 4 reads the servo
    // output), keeping the range line of the gain.
    void Bank1(bool stage) {
        const uint8_t range = gain_ <= 14 ? 0x04 : 0x00;
        ASSERT_EQ(cbDOut(0, FIRSTPORTB, uint8_t((stage ? 0xF0 : 0x10) | range)), NOERRORS);
    }
    void SetPreload(double volts) {
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(-volts), &counts);
        ASSERT_EQ(cbAOut(0, 1, BIP10VOLTS, counts), NOERRORS);
    }
    void SetCommand(double amps) {
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(10.0 - 2.0 * amps), &counts);
        ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, counts), NOERRORS);
    }
    // Amperes on the Iport current input (high range) of the diode on channel 1.
    std::vector<double> Amps(long n, long rate) {
        std::vector<double> v = Scan(6, BIP10VOLTS, n, rate);
        for (double& x : v) x *= settings.iportIHi;
        return v;
    }
    // A pulse from rest: preload, gain and command set, then the stage on;
    // the current sampled from the moment the stage closes.
    std::vector<double> StepResponse(double amps, int gain, double preload, long n, long rate) {
        PowerChannel1(0.0);
        SetGain(gain);
        SetPreload(preload);
        SetCommand(amps);
        Bank1(true);
        return Amps(n, rate);
    }
    void StageOff() { Bank1(false); }

    int gain_ = 15;
};

struct StepCase {
    int gain;
};

class StepResponses : public ServoLoopSim, public ::testing::WithParamInterface<StepCase> {};

// From rest with the preload at the null, the current is the step response
// of the second-order loop: it peaks at pi / wd with the overshoot
// exp(-pi zeta / sqrt(1 - zeta^2)) above its steady value K I / (1 + K).
TEST_P(StepResponses, PeakTimeOvershootAndSteadyStateFollowTheLoop) {
    const int g = GetParam().gain;
    Install();
    const double I = 2.0;
    const long rate = 200000;
    const std::vector<double> a = StepResponse(I, g, settings.servoBase, 4000, rate);
    ASSERT_EQ(a.size(), 4000u);
    const double z = Zeta(g), wn = Wn(g);
    ASSERT_LT(z, 1.0);
    const double steady = K(g) * I / (1.0 + K(g));
    const double overshoot = std::exp(-kPi * z / std::sqrt(1.0 - z * z));
    const double peakTime = kPi / (wn * std::sqrt(1.0 - z * z));
    const auto peak = std::max_element(a.begin(), a.end());
    const double tPeak = double(peak - a.begin()) / double(rate);
    EXPECT_NEAR(*peak, steady * (1.0 + overshoot), 0.004 + 0.01 * steady * overshoot) << "gain " << g;
    EXPECT_NEAR(tPeak, peakTime, 0.04 * peakTime + 1.0 / rate) << "gain " << g;
    // Settled at the end of 20 ms.
    EXPECT_NEAR(a.back(), steady, 0.002) << "gain " << g;
    EXPECT_NEAR(a.front(), 0.0, 0.002) << "the stage starts from no current";
}

INSTANTIATE_TEST_SUITE_P(Gains, StepResponses, ::testing::Values(StepCase{6}, StepCase{15}, StepCase{22}, StepCase{30}));

// Without a [Servo] section the regulator is ideal: the command flows from
// the first sample, whatever the preload and gain.
TEST_F(ServoLoopSim, WithoutAServoSectionTheCurrentIsItsCommandAtOnce) {
    settings.servo = Sim::ServoTruth();
    Install();
    for (int g : {1, 30}) {
        const std::vector<double> a = StepResponse(2.0, g, 0.0, 200, 200000);
        StageOff();
        EXPECT_NEAR(*std::min_element(a.begin(), a.end()), 2.0, 0.001) << "gain " << g;
        EXPECT_NEAR(*std::max_element(a.begin(), a.end()), 2.0, 0.001) << "gain " << g;
    }
}

// A higher gain rises faster and overshoots more.
TEST_F(ServoLoopSim, AHigherGainRisesFasterAndOvershootsMore) {
    Install();
    const double I = 2.0;
    const long rate = 200000;
    double lastRise = 1e9, lastPeak = 0.0;
    for (int g : {3, 8, 16, 24, 30}) {
        const std::vector<double> a = StepResponse(I, g, settings.servoBase, 3000, rate);
        StageOff();
        Clock::Advance(0.1);
        const double steady = a.back();
        long k10 = -1, k90 = -1;
        for (size_t k = 0; k < a.size(); ++k) {
            if (k10 < 0 && a[k] >= 0.1 * steady) k10 = long(k);
            if (k90 < 0 && a[k] >= 0.9 * steady) { k90 = long(k); break; }
        }
        ASSERT_GE(k10, 0);
        ASSERT_GT(k90, k10);
        const double rise = double(k90 - k10) / rate;
        const double peak = *std::max_element(a.begin(), a.end()) / steady;
        EXPECT_LT(rise, lastRise) << "gain " << g;
        EXPECT_GT(peak, lastPeak) << "gain " << g;
        lastRise = rise;
        lastPeak = peak;
    }
    EXPECT_GT(lastPeak, 1.2) << "gain 30 overshoots clearly";
}

struct PreloadCase {
    double biasAmps;   // the preload's drive
    int gain;
};

class PreloadErrors : public ServoLoopSim, public ::testing::WithParamInterface<PreloadCase> {};

// At rest the current is (b + K I) / (1 + K): the preload's error from the
// command, divided down by the loop gain.
TEST_P(PreloadErrors, LeaveTheSteadyErrorTheGainDividesDown) {
    const PreloadCase c = GetParam();
    Install();
    const double I = 2.0;
    StepResponse(I, c.gain, PreloadFor(c.biasAmps), 10, 1000);
    Clock::Advance(1.0);   // long past the transient
    const std::vector<double> a = Amps(500, 10000);
    const double expected = (c.biasAmps + K(c.gain) * I) / (1.0 + K(c.gain));
    EXPECT_NEAR(Mean(a), expected, 0.001) << "bias " << c.biasAmps << " gain " << c.gain;
    // The servo output reads ServoBase + ServoPerAmp x the current at rest.
    const std::vector<double> servo = Scan(4, BIP10VOLTS, 100, 10000);
    EXPECT_NEAR(Mean(servo), settings.servoBase + settings.servoPerAmp * expected, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Table, PreloadErrors,
                         ::testing::Values(PreloadCase{-10.0, 5}, PreloadCase{-10.0, 25}, PreloadCase{0.0, 10},
                                           PreloadCase{2.0, 10}, PreloadCase{8.0, 5}, PreloadCase{8.0, 25}));

// A/D 4 carries the servo output only in pulse mode: in a steady-state test
// (pulse-mode line low) it stays the Tt thermocouple while current flows.
TEST_F(ServoLoopSim, OutsidePulseModeTheServoInputReadsTt) {
    settings.ttDelta = 3.0;
    Install();
    const double I = 2.0;
    StepResponse(I, 10, settings.servoBase, 10, 1000);
    Clock::Advance(1.0);
    const double servo = Mean(Scan(4, BIP10VOLTS, 100, 10000));
    EXPECT_GT(servo, settings.servoBase + settings.servoPerAmp * I * 0.9);
    const uint8_t range = 0x04;   // gain 10
    ASSERT_EQ(cbDOut(0, FIRSTPORTB, uint8_t(0x70 | range)), NOERRORS);
    Clock::Advance(0.1);
    EXPECT_NEAR(Mean(Amps(100, 10000)), 2.0, 0.3);   // still heating
    const double tt = Mean(Scan(4, BIP10VOLTS, 100, 10000)) * settings.slopeTt + settings.offsetTt;
    EXPECT_NEAR(tt, settings.sinkTemp + 3.0, 0.05);
    StageOff();
}

// A preload far below the null holds the current off while the servo winds
// up; a preload at the command's own level lets it rise at once; one above it
// drives the current past its command at the start.
TEST_F(ServoLoopSim, ThePreloadSetsHowTheCurrentStarts) {
    Install();
    const double I = 2.0;
    const long rate = 200000;
    auto halfway = [&](const std::vector<double>& a) {
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k] >= 0.5 * I) return long(k);
        return long(-1);
    };
    std::vector<long> starts;
    std::vector<double> peaks;
    for (double bias : {-30.0, -5.0, 0.0, I, 3.0 * I}) {
        const std::vector<double> a = StepResponse(I, 10, PreloadFor(bias), 4000, rate);
        StageOff();
        Clock::Advance(0.1);
        starts.push_back(halfway(a));
        peaks.push_back(*std::max_element(a.begin(), a.end()));
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        ASSERT_GE(starts[i], 0);
        EXPECT_LT(starts[i], starts[i - 1]) << "preload " << i;
        EXPECT_GT(peaks[i], peaks[i - 1]) << "preload " << i;
    }
    EXPECT_GT(peaks.back(), 1.1 * I) << "a preload above the command's level overshoots it";
}

// The stage holds at most ComplianceVolts across the device: the current
// stops where the device's voltage reaches it and the servo output winds up
// to the top of its range; below the limit the current follows its command.
TEST_F(ServoLoopSim, TheComplianceLimitsTheCurrentAndTheServoWindsUp) {
    settings.channel[1].heatVolts = 1.2;
    settings.channel[1].seriesOhms = 2.0;
    settings.servo.complianceVolts = 5.0;
    Install();
    const double limit = (5.0 - 1.2) / 2.0;
    StepResponse(3.0, 20, settings.servoBase, 10, 1000);
    Clock::Advance(0.5);
    EXPECT_NEAR(Mean(Amps(200, 10000)), limit, 0.001);
    EXPECT_GT(Mean(Scan(4, BIP10VOLTS, 100, 10000)), 9.9);
    // The Iport voltage stands at the compliance.
    EXPECT_NEAR(Mean(Scan(5, BIP10VOLTS, 100, 10000)) * settings.iportVSense, 5.0, 0.01);
    StageOff();
    Clock::Advance(0.1);
    StepResponse(1.0, 20, settings.servoBase, 10, 1000);
    Clock::Advance(0.5);
    EXPECT_NEAR(Mean(Amps(200, 10000)), K(20) / (1.0 + K(20)), 0.001);
}

// From OscGain on the loop does not settle: current and servo output carry a
// sustained ripple of OscDepth x the current at OscFreq; one gain below, both
// stand still once settled.
TEST_F(ServoLoopSim, FromOscGainOnTheLoopOscillates) {
    settings.servo.oscGain = 20;
    settings.servo.oscDepth = 0.2;
    settings.servo.oscFreq = 1000.0;
    Install();
    const double I = 2.0;
    struct Case {
        int gain;
        bool oscillates;
    };
    for (const Case c : {Case{19, false}, Case{20, true}, Case{27, true}}) {
        StepResponse(I, c.gain, settings.servoBase, 10, 1000);
        Clock::Advance(0.2);
        const long rate = 100000, n = 2000;   // 20 ms: 20 ripple periods
        const std::vector<double> a = Amps(n, rate);
        const std::vector<double> servo = Scan(4, BIP10VOLTS, n, rate);
        StageOff();
        Clock::Advance(0.1);
        const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
        const auto [slo, shi] = std::minmax_element(servo.begin(), servo.end());
        const double steady = K(c.gain) * I / (1.0 + K(c.gain));
        if (!c.oscillates) {
            EXPECT_LT(*hi - *lo, 0.002) << "gain " << c.gain;
            EXPECT_LT(*shi - *slo, 0.002) << "gain " << c.gain;
            continue;
        }
        EXPECT_NEAR((*hi - *lo) / 2.0, 0.2 * steady, 0.01 * steady) << "gain " << c.gain;
        EXPECT_NEAR(Mean(a), steady, 0.005) << "gain " << c.gain;
        EXPECT_GT(*shi - *slo, 0.5 * settings.servoPerAmp * 0.2 * steady) << "gain " << c.gain;
        const double m = Mean(a);
        int ups = 0;
        for (size_t k = 1; k < a.size(); ++k)
            if (a[k - 1] < m && a[k] >= m) ++ups;
        EXPECT_NEAR(ups, 20, 1) << "gain " << c.gain;
    }
}

// The ripple reaches the port inputs at full size however fast the board
// converts: in a scan of channels 0 to 6 each channel is sampled once per
// scan, and channel 6 spreads by the ripple's depth at every conversion
// period the power reads use (50, 100 and 200 us), whatever the ripple's
// frequency relative to the scan rate.
TEST_F(ServoLoopSim, TheRippleReachesAScanOfThePortsAtFullSize) {
    settings.servo.oscGain = 20;
    settings.servo.oscDepth = 0.2;
    const double I = 2.0, steady = K(22) * I / (1.0 + K(22));
    for (const double freq : {400.0, 1370.0}) {
        settings.servo.oscFreq = freq;
        Install();
        for (const double period : {0.00005, 0.0001, 0.0002}) {
            StepResponse(I, 22, settings.servoBase, 10, 1000);
            Clock::Advance(0.2);
            const long n = 150, nch = 7;
            long rate = std::lround(1.0 / period / nch);
            const HGLOBAL mem = cbWinBufAlloc(n * nch);
            ASSERT_EQ(cbAInScan(0, 0, 6, n * nch, &rate, BIP10VOLTS, mem, 0), NOERRORS);
            std::vector<uint16_t> raw(size_t(n * nch));
            cbWinBufToArray(mem, raw.data(), 0, n * nch);
            cbWinBufFree(mem);
            StageOff();
            Clock::Advance(0.1);
            std::vector<double> a;
            for (long k = 0; k < n; ++k) a.push_back(Volts(raw[size_t(k * nch + 6)], BIP10VOLTS) * settings.iportIHi);
            const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
            EXPECT_NEAR((*hi - *lo) / 2.0, 0.2 * steady, 0.03 * steady) << freq << " Hz at " << period << " s";
            EXPECT_NEAR(Mean(a), steady, 0.03 * steady) << freq << " Hz at " << period << " s";
        }
    }
}

// The device of channel 1 set to fail: at its n-th pulse (open: no current
// flows, the sense channel rises to the compliance level), or when its
// current passes a limit, which the overshoot of a high gain can reach
// (short: the current flows but the junction reads 0 V).
TEST_F(ServoLoopSim, ADeviceFailsOpenAtItsPulse) {
    settings.channel[1].failure.atPulse = 3;
    Install();
    Sim::Kestrel7& k = *Sim::Analyzer();
    for (int pulse = 1; pulse <= 4; ++pulse) {
        StepResponse(1.0, 20, settings.servoBase, 10, 1000);
        Clock::Advance(0.05);
        const double amps = Mean(Amps(100, 10000));
        StageOff();
        Clock::Advance(0.05);
        if (pulse < 3) {
            EXPECT_NEAR(amps, 1.0, 0.01) << "pulse " << pulse;
            EXPECT_FALSE(k.Failure(1).Failed());
        } else {
            EXPECT_NEAR(amps, 0.0, 0.001) << "pulse " << pulse;
            EXPECT_TRUE(k.Failure(1).Open());
        }
    }
    // The sense source of the open channel rises to its compliance (Hi: gain
    // 2 around -2 x OpAmpOffset).
    ClockRegister(2, {0, 0, 0, 0});
    const double sense = Mean(Scan(7, BIP10VOLTS, 50, 10000));
    EXPECT_NEAR(sense, -2.0 * settings.opAmpOffset - 2.0 * 5.6, 0.002);
}

// An intermittent contact (FailPulses 3 from pulse 2): open for the pulses
// 2, 3 and 4, then it conducts again for good.
TEST_F(ServoLoopSim, AnIntermittentContactFailsForItsPulsesThenConductsAgain) {
    const Sim::Settings read = Sim::LoadSettings(WriteIni("[Channel1]\r\nFailAtPulse=2\r\nFailPulses=3\r\n"));
    EXPECT_EQ(read.channel[1].failure.pulses, 3);
    settings.channel[1].failure.atPulse = 2;
    settings.channel[1].failure.pulses = 3;
    Install();
    Sim::Kestrel7& k = *Sim::Analyzer();
    for (int pulse = 1; pulse <= 6; ++pulse) {
        StepResponse(1.0, 20, settings.servoBase, 10, 1000);
        Clock::Advance(0.05);
        const double amps = Mean(Amps(100, 10000));
        StageOff();
        Clock::Advance(0.05);
        const bool open = pulse >= 2 && pulse <= 4;
        EXPECT_NEAR(amps, open ? 0.0 : 1.0, 0.01) << "pulse " << pulse;
        EXPECT_EQ(k.Failure(1).Open(), open) << "pulse " << pulse;
    }
}

TEST_F(ServoLoopSim, ADeviceFailsShortWhenItsCurrentPassesItsLimitOnTheOvershoot) {
    settings.channel[1].failure.aboveAmps = 2.2;
    settings.channel[1].failure.shorts = true;
    Install();
    Sim::Kestrel7& k = *Sim::Analyzer();
    // Gain 6 overshoots 2 A by little: the device survives.
    ASSERT_LT(2.0 * (1.0 + std::exp(-kPi * Zeta(6) / std::sqrt(1.0 - Zeta(6) * Zeta(6)))), 2.2);
    StepResponse(2.0, 6, settings.servoBase, 2000, 200000);
    StageOff();
    EXPECT_FALSE(k.Failure(1).Failed());
    Clock::Advance(0.1);
    // Gain 30 overshoots past 2.2 A: it shorts on its way up.
    const std::vector<double> a = StepResponse(2.0, 30, settings.servoBase, 2000, 200000);
    EXPECT_TRUE(k.Failure(1).Shorted());
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 2.2);
    Clock::Advance(0.2);
    // A short still carries the current, at no voltage.
    EXPECT_NEAR(Mean(Amps(100, 10000)), 2.0, 0.02);
    EXPECT_NEAR(Mean(Scan(5, BIP10VOLTS, 100, 10000)), 0.0, 0.001);
    StageOff();
    ClockRegister(2, {0, 0, 0, 0});
    EXPECT_NEAR(Mean(Scan(7, BIP10VOLTS, 50, 10000)), -2.0 * settings.opAmpOffset, 0.002)
        << "the shorted junction reads 0 V";
}

// Power leads that short ahead of the device at its second pulse: the
// current flows through the short at no voltage, the device takes no heat,
// and its sense channel, wired apart, reads its junction as before (not the
// 0 V of a shorted junction).
TEST_F(ServoLoopSim, ShortedPowerLeadsCarryThePulseAndLeaveTheJunctionUnheated) {
    EXPECT_TRUE(Sim::LoadSettings(WriteIni("[Channel1]\r\nFailMode=LeadShort\r\n")).channel[1].failure.leadShort);
    settings.channel[1].failure.atPulse = 2;
    settings.channel[1].failure.leadShort = true;
    Install();
    ConfigureOutputs();
    Sim::Kestrel7& k = *Sim::Analyzer();
    auto sense = [&] {
        ClockRegister(2, {0, 0, 0, 0});
        return Mean(Scan(7, BIP10VOLTS, 50, 10000));
    };
    double cold = 0.0;
    for (int pulse = 1; pulse <= 2; ++pulse) {
        const double t0 = k.JunctionTemp(1);
        StepResponse(2.0, 20, settings.servoBase, 10, 1000);
        Clock::Advance(0.05);
        const double amps = Mean(Amps(100, 10000));
        const double volts = Mean(Scan(5, BIP10VOLTS, 100, 10000));
        const double rise = k.JunctionTemp(1) - t0;
        StageOff();
        EXPECT_NEAR(amps, 2.0, 0.02) << "pulse " << pulse;
        if (pulse == 1) {
            EXPECT_FALSE(k.Failure(1).Failed());
            EXPECT_GT(volts, 0.1);
            EXPECT_GT(rise, 0.01);
            Clock::Advance(5000.0);   // back to the sink
            cold = sense();
        } else {
            EXPECT_TRUE(k.Failure(1).LeadShorted());
            EXPECT_NEAR(volts, 0.0, 0.001);
            EXPECT_NEAR(rise, 0.0, 1e-9);
            EXPECT_NEAR(sense(), cold, 0.002) << "the junction reads as before the pulse";
        }
    }
}

// The heat of a pulse follows the current that flowed: a slow rise at a low
// gain delivers less energy than a fast one, by the charge it missed.
TEST_F(ServoLoopSim, TheJunctionHeatsWithTheCurrentAsItRises) {
    settings.channel[1].cauerR = {10.0};
    settings.channel[1].cauerC = {10.0};   // 100 s: the rise integrates the energy
    settings.channel[1].die.r = 0.0;       // a mass alone, no die in front of it
    Install();
    Sim::Kestrel7& k = *Sim::Analyzer();
    auto energy = [&](int gain) {
        const double t0 = k.JunctionTemp(1);
        StepResponse(2.0, gain, settings.servoBase, 10, 100000);
        Clock::Advance(0.02 - 10.0 / 100000.0);
        const double rise = k.JunctionTemp(1) - t0;
        StageOff();
        Clock::Advance(2000.0);
        return rise * 10.0;   // J, for a lossless stretch of 20 ms on 10 J/K
    };
    const double slow = energy(1), fast = energy(30);
    const double ideal = 2.0 * settings.channel[1].heatVolts * 0.02;
    EXPECT_LT(slow, fast);
    EXPECT_NEAR(fast, ideal, 0.03 * ideal);
    EXPECT_LT(slow, 0.97 * ideal);
}

// The [Servo] keys and the failure keys of a channel section are read from
// the file, and values the simulator cannot honour are refused.
TEST_F(ServoLoopSim, ServoAndFailureKeysAreReadAndCheckedFromTheFile) {
    const QString good = WriteIni(
        "[Servo]\r\nLoopGain=40\r\nServoLag=0.1\r\nStageLag=0.001\r\nOscGain=22\r\nOscDepth=0.5\r\n"
        "OscFreq=800\r\nComplianceVolts=12\r\n[Channel2]\r\nFailAtPulse=4\r\nFailAboveAmps=3.5\r\nFailMode=short\r\n");
    const Sim::Settings s = Sim::LoadSettings(good);
    EXPECT_TRUE(s.servo.present);
    EXPECT_EQ(s.servo.loopGain, 40.0);
    EXPECT_EQ(s.servo.servoLag, 0.1);
    EXPECT_EQ(s.servo.stageLag, 0.001);
    EXPECT_EQ(s.servo.oscGain, 22);
    EXPECT_EQ(s.servo.oscDepth, 0.5);
    EXPECT_EQ(s.servo.oscFreq, 800.0);
    EXPECT_EQ(s.servo.complianceVolts, 12.0);
    EXPECT_EQ(s.channel[2].failure.atPulse, 4);
    EXPECT_EQ(s.channel[2].failure.aboveAmps, 3.5);
    EXPECT_TRUE(s.channel[2].failure.shorts);

    const struct {
        const char* text;
        const char* where;
    } bad[] = {
        {"[Servo]\r\nLoopGain=0\r\n", "[Servo] LoopGain"},
        {"[Servo]\r\nServoLag=-1\r\n", "[Servo] ServoLag"},
        {"[Servo]\r\nStageLag=nan\r\n", "[Servo] StageLag"},
        {"[Servo]\r\nOscGain=0\r\n", "[Servo] OscGain"},
        {"[Servo]\r\nOscGain=32\r\n", "[Servo] OscGain"},
        {"[Servo]\r\nOscDepth=1.5\r\n", "[Servo] OscDepth"},
        {"[Servo]\r\nOscFreq=0\r\n", "[Servo] OscFreq"},
        {"[Servo]\r\nComplianceVolts=0\r\n", "[Servo] ComplianceVolts"},
        {"[Servo]\r\nGain=3\r\n", "[Servo] Gain"},
        {"[Channel1]\r\nFailAtPulse=-1\r\n", "[Channel1] FailAtPulse"},
        {"[Channel1]\r\nFailAboveAmps=-2\r\n", "[Channel1] FailAboveAmps"},
        {"[Channel1]\r\nFailMode=melt\r\n", "[Channel1] FailMode"},
        {"[Channel1]\r\nFailPulses=-3\r\n", "[Channel1] FailPulses"},
    };
    for (const auto& b : bad) {
        const QString path = WriteIni(b.text);
        try {
            Sim::LoadSettings(path);
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(b.where))) << e.what();
        }
    }
}

} // namespace
