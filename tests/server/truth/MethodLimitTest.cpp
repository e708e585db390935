// How far the system's junction read departs from the truth where a device
// is faster than its measurement delay: the figures the README's simulator
// section gives, worked out here from the true curves through the read (the
// test's own copy of it in tests/support/TruthModel), so that the README
// and the read stay in step.
//
// The read's line in the square root of time, fitted from the delay on,
// follows a die's diffusive cooling once the heat has crossed the die; a die
// whose heat crosses it within the delay has already bent over, and the line
// taken back to the switching instant falls short of the die's rise.
#include "tests/server/truth/DeviceTable.h"
#include "tests/support/TruthModel.h"

#include "sim/SimSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A die alone on a back that stays at its temperature for the read's
// 750 us (a 1 K/W stage of 1000 J/K), without the switching transient.
Sim::Settings DieAlone(double dieR, double tau) {
    Sim::Settings s = Sim::DefaultSettings();
    s.switching.amplitude = 0.0;
    s.channel[1].die.r = dieR;
    s.channel[1].die.c = tau / dieR;
    s.channel[1].cauerR = {1.0};
    s.channel[1].cauerC = {1000.0};
    return s;
}

// The read's departure from the device's steady rise, as a share of dieR.
double DieShortfall(double tau, int delayUs) {
    constexpr double kDieR = 0.1;
    const Sim::Settings s = DieAlone(kDieR, tau);
    Truth::Read r;
    r.delayUs = delayUs;
    return (Truth::SteadyReadRth(s, 1, 1.0, r) - Truth::TotalRth(s, 1)) / kDieR;
}

TEST(MethodLimitTest, TheReadFallsShortOfADieByTheShareTheReadmeGives) {
    struct Case {
        double tauSeconds;
        int delayUs;
        double shortfall;   // of the die's resistance
    } const cases[] = {
        {0.25e-3, 100, -0.70}, {0.5e-3, 100, -0.34}, {1e-3, 100, -0.12},
        {2e-3, 100, -0.058},   {10e-3, 100, -0.025}, {1e-3, 50, -0.105},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DieShortfall(c.tauSeconds, c.delayUs), c.shortfall, 0.1 * std::fabs(c.shortfall))
            << c.tauSeconds * 1e3 << " ms at " << c.delayUs << " us";
    // The shortfall shrinks as the die slows and as the delay shortens.
    EXPECT_LT(DieShortfall(1e-3, 100), DieShortfall(2e-3, 100));
    EXPECT_LT(DieShortfall(1e-3, 100), DieShortfall(1e-3, 50));
}

// The small LED die of the method-limit devices (1 x 1 x 0.15 mm of
// silicon, 0.25 ms, 9 K/W in all): its resistance read falls 6.5 % short of
// the truth, the rise of a 0.1 s pulse 14 %.
TEST(MethodLimitTest, TheSmallLedDieReadsShortByTheReadmesFigures) {
    const Truth::TableDevice led = Truth::MethodLimitDevices().front();
    ASSERT_EQ(led.name.toStdString(), "SmallLedDie");
    Sim::Settings d = Sim::DefaultSettings();
    d.channel[1].die.r = led.dieR;
    d.channel[1].die.c = led.dieC;
    d.channel[1].cauerR = led.cauerR;
    d.channel[1].cauerC = led.cauerC;
    d.channel[1].heatVolts = led.heatVolts;
    d.channel[1].kFactor = led.kFactor;
    d.channel[1].vj25 = led.vj25;
    ASSERT_NEAR(Truth::TotalRth(d, 1), 9.01, 0.01);
    EXPECT_NEAR(led.DieTimeConstant(), 0.25e-3, 0.01e-3);
    Truth::Read steady;
    const double rth = Truth::SteadyReadRth(d, 1, 10.0, steady) / Truth::TotalRth(d, 1) - 1.0;
    EXPECT_NEAR(rth, -0.065, 0.005);
    Truth::Read pulse;
    pulse.samples = 1200;
    const double watts = 40.0 / Truth::StepResponse(d, 1, 0.1);
    const double rise = Truth::ReadValue(Truth::PulseCooling(d, 1, watts, 0.1), pulse) / (watts * Truth::StepResponse(d, 1, 0.1));
    EXPECT_NEAR(rise - 1.0, -0.14, 0.01);
}

} // namespace
