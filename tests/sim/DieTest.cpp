// The die between the junction and the package: heat spreads through it by
// diffusion, so the junction's rise after a power step grows as the square
// root of time until the heat has crossed the die; its slices converge on
// that law, the device's truth is the die plus the ladder, the sense channel
// samples that truth, and a die the simulator cannot honour is refused.
#include "SimFixture.h"

#include "sim/Device.h"
#include "sim/Die.h"

#include <algorithm>
#include <cmath>

namespace {

Sim::DeviceTruth WithDie(double r, double c, int segments = 32) {
    Sim::DeviceTruth d;
    d.die.r = r;
    d.die.c = c;
    d.die.segments = segments;
    return d;
}

// The largest relative departure of the junction's step response from the
// square-root law between 1 us and a fifth of the die's time constant.
double WorstSqrtLawError(const Sim::DeviceTruth& d) {
    const Sim::ThermalNetwork net = Sim::TrueNetwork(d);
    const double end = Sim::DieTimeConstant(d.die) / 5.0;
    double worst = 0.0;
    for (double t = 1e-6; t <= end * (1.0 + 1e-12); t = std::min(t * 1.03, t < end ? end : 2.0 * end))
        worst = std::max(worst, std::fabs(net.StepResponse(t) / Sim::DieSqrtLaw(d.die, t) - 1.0));
    return worst;
}

struct DieCase {
    const char* name;
    double r, c;   // K/W, J/K
};

const DieCase kDies[] = {
    // Silicon dies, R = thickness / (k area), C = rho c volume.
    {"PowerDevice5x5x0.3mm", 0.08, 0.012},    // the default die, time constant 0.96 ms
    {"ThinDie1x1x0.05mm", 0.33, 8.2e-5},      // 27 us
    {"ThickDie5x5x1mm", 0.27, 0.041},         // 11 ms
};

void PrintTo(const DieCase& c, std::ostream* os) { *os << c.name; }

class DieLaw : public ::testing::TestWithParam<DieCase> {};

TEST_P(DieLaw, TheJunctionRisesAsTheSquareRootOfTimeWithinOnePercent) {
    const Sim::DeviceTruth d = WithDie(GetParam().r, GetParam().c);
    EXPECT_LT(WorstSqrtLawError(d), 0.01);
    // Past the die the law no longer holds: at five time constants the heat
    // has reached the package, whose own resistance and capacity set the rise.
    const double tau = Sim::DieTimeConstant(d.die);
    EXPECT_GT(std::fabs(Sim::TrueNetwork(d).StepResponse(5.0 * tau) / Sim::DieSqrtLaw(d.die, 5.0 * tau) - 1.0), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Dies, DieLaw, ::testing::ValuesIn(kDies));

TEST(Die, TheDefaultDeviceCarriesThePowerDevicesDie) {
    const Sim::DeviceTruth d;
    EXPECT_EQ(d.die.r, 0.08);
    EXPECT_EQ(d.die.c, 0.012);
    EXPECT_NEAR(Sim::DieTimeConstant(d.die), 0.96e-3, 1e-12);
    EXPECT_LT(WorstSqrtLawError(d), 0.01);
}

// The truth is the die plus the ladder: the total, and the slices adding up
// to the die's resistance and capacitance.
TEST(Die, TheTrueTotalIsTheDiePlusTheLadder) {
    Sim::DeviceTruth d = WithDie(0.25, 0.02);
    d.cauerR = {0.5, 1.5, 3.0};
    d.cauerC = {0.01, 0.1, 0.5};
    const Sim::ThermalNetwork net = Sim::TrueNetwork(d);
    EXPECT_NEAR(net.TotalR(), 0.25 + 5.0, 1e-9);
    EXPECT_NEAR(net.StepResponse(1e5), 5.25, 1e-9);
    EXPECT_EQ(net.Terms(), 32u + 3u);
    std::vector<double> R = d.cauerR, C = d.cauerC;
    Sim::PrependDie(d.die, R, C);
    double r = 0.0, c = 0.0;
    for (size_t i = 0; i < 32; ++i) r += R[i];
    for (size_t i = 0; i <= 32; ++i) c += C[i];
    EXPECT_NEAR(r, 0.25, 1e-15);
    EXPECT_NEAR(c, 0.02 + d.cauerC[0], 1e-15);
    // The slices thin towards the junction, the first one's own time
    // constant 10 ns.
    const std::vector<double> h = Sim::DieSlices(d.die);
    EXPECT_NEAR(h[0] * h[0] * 0.25 * 0.02, 1e-8, 1e-14);
    EXPECT_TRUE(std::is_sorted(h.begin(), h.end()));
    // No die: the ladder from the junction, as given.
    d.die.r = 0.0;
    EXPECT_NEAR(Sim::TrueNetwork(d).TotalR(), 5.0, 1e-12);
    EXPECT_EQ(Sim::TrueNetwork(d).Terms(), 3u);
}

// More slices follow the distributed layer more closely: the departure from
// the law falls with each doubling, and the responses of successive counts
// draw together.
TEST(Die, TheSlicesConvergeOnTheDistributedLayer) {
    const int counts[] = {4, 8, 16, 32, 64, 128};
    double lastError = 1.0, lastGap = 1.0;
    for (size_t i = 0; i < std::size(counts); ++i) {
        const Sim::DeviceTruth d = WithDie(0.08, 0.012, counts[i]);
        const double err = WorstSqrtLawError(d);
        EXPECT_LT(err, lastError) << counts[i] << " slices";
        if (counts[i] >= 32) {
            EXPECT_LT(err, 0.01) << counts[i] << " slices";
        }
        lastError = err;
        if (i == 0) continue;
        const Sim::ThermalNetwork a = Sim::TrueNetwork(WithDie(0.08, 0.012, counts[i - 1]));
        const Sim::ThermalNetwork b = Sim::TrueNetwork(d);
        double gap = 0.0;
        for (double t : {1e-6, 1e-5, 1e-4, 1e-3, 1e-2})
            gap = std::max(gap, std::fabs(a.StepResponse(t) / b.StepResponse(t) - 1.0));
        EXPECT_LT(gap, lastGap) << counts[i] << " slices";
        lastGap = gap;
    }
    EXPECT_GT(WorstSqrtLawError(WithDie(0.08, 0.012, 4)), 0.05) << "four slices are too coarse";
}

// The sense channel samples the true network: a cooling scan at 1 MHz after a
// minute's heating follows the die plus the ladder, and its first fall the
// die's square-root law.
TEST_F(SimBoard, TheSampledJunctionCoolsThroughTheDie) {
    settings.channel[1].die = Sim::DieTruth{0.3, 0.004, 32};   // 1.2 ms, so its fall is well above a count
    settings.switching.amplitude = 0.0;
    settings.switching.noise = 0.0;
    Install();
    auto k7 = Sim::Analyzer();
    PowerChannel1(10.0);
    StageOn(true);
    const double tOn = k7->StageOnTime();
    const double P = k7->DevicePower(1);
    Clock::Advance(60.0);
    const long rate = 1000000;
    double tOff = 0.0;
    const std::vector<uint16_t> raw = CoolingCounts(3000, rate, &tOff);
    const Sim::DeviceTruth& d = settings.channel[1];
    const Sim::ThermalNetwork net = Sim::TrueNetwork(d);
    auto z = [&](double t) { return net.StepResponse(t); };
    const double zero = -2.0 * settings.opAmpOffset;
    const double heated = P * z(tOff - tOn);
    for (long i : {3L, 10L, 30L, 100L, 240L, 1000L, 2999L}) {
        const double vj = (zero - Volts(raw[size_t(i)], BIP5VOLTS)) / 2.0;
        const double rise = (vj - d.vj25) * d.kFactor;
        const double t = double(i) / double(rate);
        // Half a count of the +-5 V range is 0.019 K of rise.
        EXPECT_NEAR(rise, P * (z(tOff + t - tOn) - z(t)), 0.03) << "sample " << i;
        if (t <= Sim::DieTimeConstant(d.die) / 5.0) {
            EXPECT_NEAR(heated - rise, P * Sim::DieSqrtLaw(d.die, t), 0.03) << "sample " << i;
        }
    }
}

struct BadDie {
    const char* text;
    const char* where;   // line, section and key as the message names them
};

const BadDie kBadDies[] = {
    {"[Channel1]\r\nDieR=-0.08\r\n", ", line 2: [Channel1] DieR"},
    {"[Channel1]\r\nDieR=nan\r\n", ", line 2: [Channel1] DieR"},
    {"[Channel2]\r\nKFactor=-450\r\nDieC=0\r\n", ", line 3: [Channel2] DieC"},
    {"[Channel2]\r\nDieC=-0.01\r\n", ", line 2: [Channel2] DieC"},
    {"[Channel3]\r\nDieSegments=0\r\n", ", line 2: [Channel3] DieSegments"},
    {"[Channel3]\r\nDieSegments=129\r\n", ", line 2: [Channel3] DieSegments"},
    {"[Channel3]\r\nDieSegments=2.5\r\n", ", line 2: [Channel3] DieSegments"},
    {"[Channel1]\r\nDieR=thin\r\n", ", line 2: [Channel1] DieR"},
    {"[Cycler]\r\nUnits=1\r\n[CyclerPort2]\r\nDieR=-1\r\n", ", line 4: [CyclerPort2] DieR"},
    {"[Cycler]\r\nUnits=1\r\n[CyclerPort2]\r\nDieSegments=1000\r\n", ", line 4: [CyclerPort2] DieSegments"},
};

void PrintTo(const BadDie& b, std::ostream* os) { *os << b.where; }

class DieSettingsErrors : public SimBoard, public ::testing::WithParamInterface<BadDie> {};

TEST_P(DieSettingsErrors, AreRefusedNamingFileLineSectionAndKey) {
    const QString path = WriteIni(GetParam().text);
    try {
        Sim::LoadSettings(path);
        ADD_FAILURE() << "accepted: " << GetParam().text;
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path + GetParam().where)) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DieSettingsErrors, ::testing::ValuesIn(kBadDies));

// The keys as a file gives them, on a channel and on a cycler port; DieR 0
// takes the die away.
TEST_F(SimBoard, DieKeysAreReadFromTheFile) {
    const Sim::Settings s = Sim::LoadSettings(
        WriteIni("[Channel1]\r\nDieR=0.5\r\nDieC=0.002\r\nDieSegments=48\r\n[Channel2]\r\nDieR=0\r\n"
                 "[Cycler]\r\nUnits=1\r\n[CyclerPort3]\r\nDieR=0.12\r\nDieC=0.02\r\n"));
    EXPECT_EQ(s.channel[1].die.r, 0.5);
    EXPECT_EQ(s.channel[1].die.c, 0.002);
    EXPECT_EQ(s.channel[1].die.segments, 48);
    EXPECT_FALSE(Sim::HasDie(s.channel[2].die));
    EXPECT_EQ(s.cycler.port[3].device.die.r, 0.12);
    EXPECT_EQ(s.cycler.port[3].device.die.c, 0.02);
    EXPECT_EQ(s.cycler.port[1].device.die.r, 0.08) << "a port without keys has the default die";
    EXPECT_NEAR(Sim::TrueNetwork(s.channel[1]).TotalR(), 0.5 + 3.0, 1e-9);
}

} // namespace
