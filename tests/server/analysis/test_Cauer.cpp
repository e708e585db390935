/*
 * Tests the conversion of a Foster network, given as time constants and resistances, into the
 * resistances and capacitances of a Cauer ladder. Small networks are compared with known values,
 * and larger ones go round in a circle with the fixture's ToFoster, which works in the opposite
 * direction. Bad bounds must raise a VBError and leave the output as it was.
 */
#include "LadderFixture.h"
#include "server/analysis/Aux_Math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Aux_Math;
using namespace LadderFixture;

namespace {

DArray A(std::vector<double> v, int lb = 0) { return DArray(lb, std::move(v)); }

// The tolerance is relative because the capacitances of one ladder can run from 1e-5 to 250. A
// wrong count ends this helper only; the calling test goes on.
void ExpectRelNear(const DArray& got, const std::vector<double>& want, double rel, const char* what) {
    ASSERT_EQ(got.Count(), int(want.size())) << what;
    for (int i = 0; i < got.Count(); ++i)
        EXPECT_NEAR(got(i), want[size_t(i)], rel * std::fabs(want[size_t(i)])) << what << " stage " << i;
}

}  // namespace

TEST(CauerConversion, SingleStageIsItsOwnLadder) {
    DArray r, c;
    // With one stage both forms are the same circuit: C = tau / R = 0.001 / 2 = 0.0005.
    Cauer(A({0.001}), A({2}), r, c);
    ExpectRelNear(r, {2}, 1e-15, "R");
    ExpectRelNear(c, {0.0005}, 1e-15, "C");
}

TEST(CauerConversion, KnownThreeAndFourStageLadders) {
    DArray r, c;
    Cauer(A({0.5 * 0.001, 1.2 * 0.02, 2.0 * 0.5}), A({0.5, 1.2, 2.0}), r, c);
    ExpectRelNear(r, {0.552776, 1.245879, 1.901345}, 2e-6, "R3");
    ExpectRelNear(c, {0.000950570, 0.0190753, 0.505404}, 2e-6, "C3");
    // 0.5 + 1.2 + 2.0 = 3.7: the conversion spreads the resistance differently over the stages but
    // keeps its sum, the steady-state value.
    EXPECT_NEAR(SumArray(r), 3.7, 1e-12);
    // The three-element results are passed in again and must come back with four elements.
    Cauer(A({1e-6, 1e-3, 1, 100}), A({0.1, 0.2, 0.3, 0.4}), r, c);
    ExpectRelNear(r, {0.100401, 0.200208, 0.307411, 0.391980}, 2e-6, "R4");
    ExpectRelNear(c, {9.98001e-6, 0.00499242, 3.29098, 251.785}, 2e-6, "C4");
}

TEST(CauerConversion, BadBoundsRaiseTheConversionError) {
    // The 9 marks the output, so that a failed call that had already written to it would show.
    DArray r = A({9}), c = A({9});
    try {
        Cauer(DArray(0, 3), DArray(0, 4), r, c);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), kCauerErrNumber);
        EXPECT_EQ(e.Source(), "Aux_Math.Cauer");
        EXPECT_EQ(e.Description(), "Invalid Foster RC model array boundaries in Cauer");
    }
    EXPECT_EQ(r, A({9}));
    try {
        // The bounds match each other here, but the arrays must start at 0.
        Cauer(A({1, 2}, 1), A({1, 2}, 1), r, c);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Source(), "Aux_Math.Cauer");
        EXPECT_EQ(e.Description(), "Subscript out of range");
    }
    EXPECT_EQ(r, A({9}));
}

// Ladder -> exact Foster form (eigen decomposition) -> Cauer gives the ladder back.
TEST(CauerConversion, RoundTripRecoversTheLadder) {
    struct Case {
        int stages;
        double tauFirst, tauLast;
    } cases[] = {{10, 1e-5, 1e2}, {10, 1e-4, 1e-3}, {25, 1e-5, 1e2}, {40, 1e-6, 1e3}};
    for (const Case& k : cases) {
        const Ladder ladder = MakeLadder(k.stages, k.tauFirst, k.tauLast, 3.0);
        const FosterNet f = ToFoster(ladder);
        DArray tau(0, k.stages - 1), rf(0, k.stages - 1), r, c;
        for (int i = 0; i < k.stages; ++i) {
            tau(i) = f.tau[size_t(i)];
            rf(i) = f.R[size_t(i)];
        }
        Cauer(tau, rf, r, c);
        ExpectRelNear(r, ladder.R, 1e-6, "R");
        ExpectRelNear(c, ladder.C, 1e-6, "C");
    }
}

TEST(CauerConversion, DenseSpectrumOfTheAnalysisGivesAPositiveLadder) {
    // 150 terms at 15 per decade with a smooth spectrum, as the discrete
    // model hands them over; the ladder keeps the total resistance and
    // reproduces the Foster impedance.
    const int n = 150;
    DArray tau(0, n - 1), rf(0, n - 1), r, c;
    for (int i = 0; i < n; ++i) {
        // l is the decimal logarithm of the time constant, from -7 to 3 in 149 steps.
        const double l = -7 + 10.0 * i / (n - 1);
        tau(i) = std::pow(10, l);
        // Two peaks, at 10 ms and about 3 s. The 1e-6 keeps the terms away from them from
        // practically vanishing.
        rf(i) = 1e-6 + std::exp(-std::pow((l + 2) / 0.3, 2)) + 0.5 * std::exp(-std::pow((l - 0.5) / 0.2, 2));
    }
    Cauer(tau, rf, r, c);
    for (int i = 0; i < n; ++i) {
        EXPECT_GT(r(i), 0) << i;
        EXPECT_GT(c(i), 0) << i;
    }
    EXPECT_NEAR(SumArray(r), SumArray(rf), 1e-9 * SumArray(rf));
    // Round trip through the ladder's own Foster form.
    Ladder ladder;
    for (int i = 0; i < n; ++i) {
        ladder.R.push_back(r(i));
        ladder.C.push_back(c(i));
    }
    // Heating curves are compared instead of single terms, with an error limit taken from the
    // total resistance.
    const FosterNet back = ToFoster(ladder);
    FosterNet orig;
    for (int i = 0; i < n; ++i) {
        orig.tau.push_back(tau(i));
        orig.R.push_back(rf(i));
    }
    for (double t : {1e-6, 1e-4, 1e-2, 1.0, 10.0, 100.0})
        EXPECT_NEAR(back.Heating(t), orig.Heating(t), 1e-6 * orig.TotalR()) << t;
}
