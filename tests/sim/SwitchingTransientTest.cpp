// What the settings make true around the switching of the heating current:
// while it flows the sense channel reads the device's voltage at that
// current; at switch-off it steps to the junction's cooling curve at the
// sense current plus a decaying error of the set amplitude and time constant
// with noise of its own; and the sense current heats the junction by the set
// fraction of Isense x Vj.
#include "SimFixture.h"

#include <cmath>

namespace {

class Switching : public SimBoard {
protected:
    void SetUp() override {
        SimBoard::SetUp();
        settings.channel[1].seriesOhms = 0.05;
    }
    // Heats channel 1 at amps for seconds, then starts an externally
    // triggered scan of the sense channel and switches the stage off.
    std::vector<double> CoolingScan(double amps, double seconds, long n, long rate, double* tOn, double* tOff) {
        PowerChannel1(amps);
        StageOn(true);
        auto k7 = Sim::Analyzer();
        *tOn = k7->StageOnTime();
        Clock::Advance(seconds);
        const std::vector<uint16_t> raw = CoolingCounts(n, rate, tOff);
        std::vector<double> v;
        for (uint16_t c : raw) v.push_back(Volts(c, BIP5VOLTS));
        return v;
    }
    // The junction voltage the amplifier reading stands for (Hi compliance).
    double VjOf(double reading) const { return (-2.0 * settings.opAmpOffset - reading) / 2.0; }
    // The true junction voltage at the first source at time t of a cooling
    // that followed a heating step of power P from tOn to tOff.
    double TrueVj(double P, double tOn, double tOff, double t) {
        const Sim::ThermalNetwork& net = Sim::Analyzer()->Network(1);
        const double rise = P * (net.StepResponse(t - tOn) - net.StepResponse(t - tOff));
        const Sim::DeviceTruth& d = settings.channel[1];
        return d.vj25 + (settings.sinkTemp + rise - 25.0) / d.kFactor;
    }
};

} // namespace

TEST_F(Switching, WhileCurrentFlowsTheSenseChannelReadsTheDevicesVoltageAtThatCurrent) {
    struct Case {
        double amps, seriesOhms, tempCo;
    };
    for (const Case c : {Case{2.0, 0.0, 0.0}, Case{8.0, 0.05, 0.0}, Case{5.0, 0.02, -0.002}}) {
        settings.channel[1].seriesOhms = c.seriesOhms;
        settings.channel[1].tempCoVolts = c.tempCo;
        Install();
        PowerChannel1(c.amps);
        StageOn(true);
        Clock::Advance(0.5);
        auto k7 = Sim::Analyzer();
        const double tj = k7->JunctionTemp(1);
        const std::vector<double> v = Scan(7, BIP5VOLTS, 50, 100000);
        const double expected = settings.channel[1].heatVolts + c.seriesOhms * c.amps + c.tempCo * (tj - 25.0);
        // One count of the +-5 V range is 76 uV of device voltage.
        EXPECT_NEAR(VjOf(Mean(v)), expected, 2e-4) << "amps " << c.amps;
        // Far from the junction voltage at the sense current.
        EXPECT_GT(std::fabs(VjOf(Mean(v)) - settings.channel[1].vj25), 0.3);
        Sim::Uninstall();
    }
}

TEST_F(Switching, AtSwitchOffTheReadingIsTheTrueCoolingPlusTheSetDecayingError) {
    struct Case {
        double amplitude, tau;
    };
    for (const Case c : {Case{0.0, 20e-6}, Case{0.01, 20e-6}, Case{-0.03, 50e-6}}) {
        settings.switching.amplitude = c.amplitude;
        settings.switching.timeConstant = c.tau;
        settings.switching.noise = 0.0;
        Install();
        double tOn = 0, tOff = 0;
        const long rate = 1000000, n = 2000;
        const std::vector<double> v = CoolingScan(8.0, 2.0, n, rate, &tOn, &tOff);
        ASSERT_EQ(long(v.size()), n);
        const double P = 8.0 * (settings.channel[1].heatVolts + 0.05 * 8.0);
        for (long i : {0L, 1L, 5L, 20L, 60L, 200L, 1000L, 1999L}) {
            const double t = tOff + double(i) / double(rate);
            const double expected = TrueVj(P, tOn, tOff, t) + c.amplitude * std::exp(-(t - tOff) / c.tau);
            EXPECT_NEAR(VjOf(v[size_t(i)]), expected, 1e-4) << "amplitude " << c.amplitude << " sample " << i;
        }
        Sim::Uninstall();
    }
}

TEST_F(Switching, TheTransientsOwnNoiseDecaysWithItsTimeConstant) {
    settings.switching.amplitude = 0.0;
    settings.switching.timeConstant = 20e-6;
    settings.switching.noise = 0.004;
    Install();
    double tOn = 0, tOff = 0;
    const long rate = 1000000, n = 3000;
    const std::vector<double> v = CoolingScan(8.0, 1.0, n, rate, &tOn, &tOff);
    const double P = 8.0 * (settings.channel[1].heatVolts + 0.05 * 8.0);
    auto rms = [&](long from, long to) {
        double s = 0.0;
        for (long i = from; i < to; ++i) {
            const double d = VjOf(v[size_t(i)]) - TrueVj(P, tOn, tOff, tOff + double(i) / double(rate));
            s += d * d;
        }
        return std::sqrt(s / double(to - from));
    };
    // Over the first 10 us the rms is Noise x sqrt((1 - e^-1) / (2 x 0.5))
    // (the mean of e^(-2t/tau) over half a time constant), about 0.8 x Noise.
    const double early = rms(0, 10);
    EXPECT_GT(early, 0.4 * settings.switching.noise);
    EXPECT_LT(early, 1.3 * settings.switching.noise);
    // Thirty time constants later only the converter's half count remains.
    EXPECT_LT(rms(1000, 3000), 5e-5);
}

TEST_F(Switching, TheSenseCurrentHeatsTheJunctionByTheSetFraction) {
    for (double fraction : {0.0, 200.0}) {
        settings.switching.senseSelfHeating = fraction;
        settings.senseAmps1 = 0.01;
        settings.channel[1].senseRefAmps = 0.01;
        Install();
        ConfigureOutputs();
        SelectSenseChannel(1);
        ClockRegister(2, {0, 0, 0, 0});   // the first source on
        auto k7 = Sim::Analyzer();
        ASSERT_GT(k7->SenseAmps(), 0.0);
        Clock::Advance(100.0);
        const Sim::DeviceTruth& d = settings.channel[1];
        const double rth = k7->Network(1).TotalR();
        // Steady state of Tj = sink + Rth x f x I x Vj(Tj), Vj = vj25 + (Tj - 25) / K.
        const double a = fraction * 0.01 * rth;
        const double tj = (settings.sinkTemp + a * (d.vj25 - 25.0 / d.kFactor)) / (1.0 - a / d.kFactor);
        EXPECT_NEAR(k7->JunctionTemp(1), tj, 1e-3 + 1e-3 * std::fabs(tj - settings.sinkTemp)) << fraction;
        if (fraction > 0.0) EXPECT_GT(k7->JunctionTemp(1) - settings.sinkTemp, 3.0);
        else EXPECT_DOUBLE_EQ(k7->JunctionTemp(1), settings.sinkTemp);
        Sim::Uninstall();
    }
}

TEST_F(Switching, TheTransientSectionIsReadFromTheSettingsFile) {
    const QString path = WriteIni(
        "[Transient]\r\nAmplitude=0.02\r\nTimeConstant=3.5e-5\r\nNoise=0.001\r\nSenseSelfHeating=1\r\n");
    const Sim::Settings s = Sim::LoadSettings(path);
    EXPECT_DOUBLE_EQ(s.switching.amplitude, 0.02);
    EXPECT_DOUBLE_EQ(s.switching.timeConstant, 3.5e-5);
    EXPECT_DOUBLE_EQ(s.switching.noise, 0.001);
    EXPECT_DOUBLE_EQ(s.switching.senseSelfHeating, 1.0);
    const Sim::Settings d = Sim::LoadSettings(WriteIni(""));
    EXPECT_DOUBLE_EQ(d.switching.amplitude, 0.01);
    EXPECT_DOUBLE_EQ(d.switching.timeConstant, 20e-6);
}
