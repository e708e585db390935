/*
 * Checks the Savitzky-Golay weights against their closed formula, fixed values and the fallback
 * for unsupported windows, then the derivative built on them. A kernel is indexed from -m to m
 * around its centre, with window = 2m + 1. Kind 0 smooths, kind 1 gives the slope and kind 2 the
 * quadratic term.
 */
#include "server/analysis/Aux_Math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Aux_Math;

namespace {

// The closed-form weights, before rounding.
double Formula(int m, int k, int kind) {
    // Taken as doubles so that M * (M + 1) / 3 keeps its fraction: for m = 1 it is 0.667, where
    // int division would give 0.
    const double M = m, K = k;
    switch (kind) {
    case 0: return (3 * (3 * M * M + 3 * M - 1) - 15 * K * K) / ((2 * M - 1) * (2 * M + 1) * (2 * M + 3));
    case 1: return 3 * K / (M * (M + 1) * (2 * M + 1));
    default:
        return 45 * (K * K - M * (M + 1) / 3) / (M * (M + 1) * (2 * M - 1) * (2 * M + 1) * (2 * M + 3));
    }
}

}  // namespace

TEST(SavGolKernels, EveryWeightIsItsFormulaRoundedToSixDecimals) {
    for (int window = 3; window <= 31; window += 2) {
        const int m = (window - 1) / 2;
        for (int kind = 0; kind <= 2; ++kind) {
            const DArray k = SavGolKernel(window, kind);
            ASSERT_EQ(k.LBound(), -m);
            ASSERT_EQ(k.UBound(), m);
            for (int j = -m; j <= m; ++j)
                EXPECT_NEAR(k(j), std::round(Formula(m, j, kind) * 1e6) / 1e6, 1e-12)
                    << "window " << window << " kind " << kind << " k " << j;
        }
    }
}

TEST(SavGolKernels, PublishedValues) {
    const DArray s7 = SavGolKernel(7, 0);
    const double want7[] = {-0.095238, 0.142857, 0.285714, 0.333333, 0.285714, 0.142857, -0.095238};
    for (int j = -3; j <= 3; ++j) EXPECT_DOUBLE_EQ(s7(j), want7[j + 3]);
    const DArray d7 = SavGolKernel(7, 1);
    const double wantD7[] = {-0.107143, -0.071429, -0.035714, 0, 0.035714, 0.071429, 0.107143};
    for (int j = -3; j <= 3; ++j) EXPECT_DOUBLE_EQ(d7(j), wantD7[j + 3]);
    // A true zero of the formula, not a rounded one: with m = 6 and k = 5 the numerator is 375 -
    // 375.
    EXPECT_EQ(SavGolKernel(13, 0)(-5), 0);
    EXPECT_EQ(SavGolKernel(13, 0)(5), 0);
    EXPECT_DOUBLE_EQ(SavGolKernel(31, 1)(15), 0.006048);
    EXPECT_DOUBLE_EQ(SavGolKernel(31, 1)(1), 0.000403);
    EXPECT_EQ(SavGolKernel(3, 0), DArray(-1, {0, 1, 0}));
    EXPECT_EQ(SavGolKernel(3, 1), DArray(-1, {-0.5, 0, 0.5}));
    // Kind 2 is the coefficient of x squared, half the second derivative: the values 1, 0, 1 give
    // 1.
    EXPECT_EQ(SavGolKernel(3, 2), DArray(-1, {0.5, -1, 0.5}));
    // Rounding the weights to six decimals leaves their sum slightly off 1, and the kernel is not
    // rescaled.
    EXPECT_NEAR(SumArray(SavGolKernel(7, 0)), 0.999999, 1e-12);
    EXPECT_NEAR(SumArray(SavGolKernel(23, 0)), 1.000003, 1e-12);
}

TEST(SavGolKernels, OtherWindowsAndKinds) {
    // Even windows and those outside 3 to 31 fall back to window 5.
    for (int window : {6, 1, 0, -3, 33, 40}) {
        for (int kind = 0; kind <= 2; ++kind) EXPECT_EQ(SavGolKernel(window, kind), SavGolKernel(5, kind)) << window;
    }
    EXPECT_EQ(SavGolKernel(5, 0), DArray(-2, {-0.085714, 0.342857, 0.485714, 0.342857, -0.085714}));
    EXPECT_EQ(SavGolKernel(5, 1), DArray(-2, {-0.2, -0.1, 0, 0.1, 0.2}));
    EXPECT_EQ(SavGolKernel(5, 2), DArray(-2, {0.142857, -0.071429, -0.142857, -0.071429, 0.142857}));
    // An unknown kind does not fall back to 5. The half-width is (window - 1) / 2 without its
    // fraction, so 4 gives -1 to 1.
    EXPECT_EQ(SavGolKernel(9, 3), DArray(-4, 4));
    EXPECT_EQ(SavGolKernel(4, 3), DArray(-1, 1));
    EXPECT_EQ(SavGolKernel(1, 7), DArray(0, 0));
    EXPECT_FALSE(SavGolKernel(40, 3).IsSized());
}

TEST(SavGolDerivatives, QuadraticGivesItsSlopeEndsIncluded) {
    DArray y(0, 11);
    for (int i = 0; i <= 11; ++i) {
        const double x = 0.25 * i;
        y(i) = 3 + 2 * x + 0.5 * x * x;
    }
    const DArray d = SavGolDerivative(y, 0.25, 5);
    // The slope is 2 + x with x = 0.25 i.
    for (int i = 0; i <= 11; ++i) EXPECT_NEAR(d(i), 2 + 0.25 * i, 3e-4) << i;
    // The rounded kind 2 weights cause the 0.000067 at the end; the slope weights of window 5 are
    // exact.
    EXPECT_NEAR(d(0), 2.000067, 1e-6);
}

TEST(SavGolDerivatives, KeepsBoundsAndRejectsShortInput) {
    DArray y(2, 16);
    for (int i = 2; i <= 16; ++i) y(i) = i * i;
    const DArray d = SavGolDerivative(y, 1, 7);
    EXPECT_EQ(d.LBound(), 2);
    EXPECT_EQ(d.UBound(), 16);
    // Six points cannot fill a window of seven.
    DArray shortY(0, 5);
    try {
        SavGolDerivative(shortY, 1, 7);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_EQ(e.Description(), "Subscript out of range");
    }
    try {
        // With a step of 0 the text depends on the dividend, as 0 / 0 is reported as "Overflow";
        // either is accepted.
        SavGolDerivative(y, 0, 7);
        FAIL();
    } catch (const VBError& e) {
        EXPECT_TRUE(e.Description() == "Division by zero" || e.Description() == "Overflow");
    }
}
