/*
 * Checks ThermalNetwork, which is given a ladder of resistances and capacitances, against two
 * separate calculations of the same ladder. LadderRise integrates the node temperatures in time
 * and is compared with StepResponse, while LadderImpedance works at one frequency and is compared
 * with the sum of the Foster terms. The remaining tests cover the limits of the step response,
 * stepping through time with Advance, and arguments the constructor has to refuse.
 */
#include "sim/ThermalNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>

using Sim::ThermalNetwork;

namespace {

// Integrates the Cauer ladder directly (node temperatures, explicit small
// steps) to check the Foster form found from it.
double LadderRise(const std::vector<double>& R, const std::vector<double>& C, double P, double t) {
    // R and C need the same length and at least one stage, since T[0] is returned unconditionally.
    const size_t n = R.size();
    std::vector<double> T(n, 0.0);
    // An explicit step is stable only well below the fastest node's time constant: with R0 = 0.5
    // and C0 = 0.0005 that is 0.00025 s, 250 steps.
    const double dt = 1e-6;
    const long steps = long(t / dt);
    for (long s = 0; s < steps; ++s) {
        // The changes of all nodes are worked out from the old temperatures before one is applied,
        // so the heat leaving node i is exactly the heat entering node i + 1.
        std::vector<double> dT(n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            double q = (i == 0) ? P : 0.0;
            if (i > 0) q += (T[i - 1] - T[i]) / R[i - 1];
            // The last resistance ends at 0, so the temperatures are rises above the sink.
            const double next = (i + 1 < n) ? T[i + 1] : 0.0;
            q -= (T[i] - next) / R[i];
            dT[i] = q / C[i] * dt;
        }
        for (size_t i = 0; i < n; ++i) T[i] += dT[i];
    }
    return T[0];
}

} // namespace

TEST(ThermalNetwork, FosterResistancesAddUpToTheLadder) {
    const ThermalNetwork net({0.2, 0.8, 2.0}, {0.002, 0.05, 1.5});
    EXPECT_NEAR(net.TotalR(), 3.0, 1e-9);
    // The time constants add up to 0.002 * 3.0 + 0.05 * 2.8 + 1.5 * 2.0 = 3.146 s, so after 1e6 s
    // each exponential has died out and the sum of the resistances is left.
    EXPECT_NEAR(net.StepResponse(1e6), 3.0, 1e-9);
    EXPECT_EQ(net.StepResponse(0.0), 0.0);
}

TEST(ThermalNetwork, StepResponseMatchesTheLadderIntegratedDirectly) {
    const std::vector<double> R{0.5, 1.0, 1.5}, C{0.0005, 0.002, 0.01};
    const ThermalNetwork net(R, C);
    for (double t : {0.0002, 0.001, 0.005, 0.02}) {
        const double ladder = LadderRise(R, C, 1.0, t);
        EXPECT_NEAR(net.StepResponse(t), ladder, 2e-3 * ladder + 1e-6) << "t=" << t;
    }
}

TEST(ThermalNetwork, AdvanceIsExactForAnyStepSize) {
    ThermalNetwork coarse({0.2, 0.8, 2.0}, {0.002, 0.05, 1.5});
    ThermalNetwork fine = coarse;
    coarse.Advance(0.3, 10.0);
    // 3000 steps of 0.0001 s cover the same 0.3 s as the single coarse step; the copy was taken
    // before either object advanced, so both start from the same state.
    for (int i = 0; i < 3000; ++i) fine.Advance(0.0001, 10.0);
    EXPECT_NEAR(coarse.Rise(), fine.Rise(), 1e-9);
    EXPECT_NEAR(coarse.Rise(), 10.0 * coarse.StepResponse(0.3), 1e-9);
    // Cooling: power off relaxes each term towards zero.
    coarse.Advance(100.0, 0.0);
    EXPECT_NEAR(coarse.Rise(), 0.0, 1e-6);
}

// The impedance of the ladder at s = j omega, as its continued fraction: the
// junction capacitance in parallel with R1 in series with the rest.
std::complex<double> LadderImpedance(const std::vector<double>& R, const std::vector<double>& C, double omega) {
    const std::complex<double> s(0.0, omega);
    std::complex<double> z = 0.0;   // the sink beyond the last resistance
    // Works from the sink back to the junction; testing i before decrementing it lets the unsigned
    // index stop after 0 without wrapping.
    for (size_t i = R.size(); i-- > 0;) z = 1.0 / (s * C[i] + 1.0 / (R[i] + z));
    return z;
}

TEST(ThermalNetwork, SixtyFourStagesMatchTheLaddersImpedanceAtEveryFrequency) {
    std::vector<double> R, C;
    for (int i = 0; i < 64; ++i) {
        R.push_back(0.01 * std::pow(1.08, i));
        // R * C grows by 1.08 * 1.2 = 1.296 a stage, from 1e-6 s to about 12 s, so the solver
        // faces seven decades of time constants.
        C.push_back(1e-4 * std::pow(1.2, i));
    }
    const ThermalNetwork net(R, C);
    ASSERT_EQ(net.Terms(), 64u);
    for (double omega : {1e-4, 1e-2, 1.0, 1e2, 1e4, 1e6}) {
        std::complex<double> foster = 0.0;
        for (size_t k = 0; k < net.Terms(); ++k)
            foster += net.FosterR()[k] / (1.0 + std::complex<double>(0.0, omega) * net.FosterTau()[k]);
        const std::complex<double> ladder = LadderImpedance(R, C, omega);
        // The difference is taken between complex values, so an error in phase fails as well as
        // one in magnitude.
        EXPECT_NEAR(std::abs(foster - ladder), 0.0, 1e-7 * std::abs(ladder)) << "omega=" << omega;
    }
}

TEST(ThermalNetwork, RejectsEmptyOrNonPositiveNetworks) {
    EXPECT_THROW(ThermalNetwork({}, {}), std::invalid_argument);
    EXPECT_THROW(ThermalNetwork({1.0, 2.0}, {1.0}), std::invalid_argument);
    EXPECT_THROW(ThermalNetwork({1.0, -2.0}, {1.0, 1.0}), std::invalid_argument);
    EXPECT_THROW(ThermalNetwork({1.0}, {0.0}), std::invalid_argument);
}
