/*
 * Checks the scalar and array helpers of Aux_Math on small arrays whose results can be worked out
 * by hand. Exact equality is asked where the arithmetic is exact or the order of operations is
 * itself under test, and a tolerance elsewhere. Errors go through ErrorOf, which turns a VBError
 * into its text for comparison. Searches and means that have an Ascending variant run both on the
 * same input, and the two must agree. DArray carries its own lower bound, so several tests turn on
 * the bounds as well as on the values.
 */
#include "server/analysis/Aux_Math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Aux_Math;

namespace {

DArray A(std::vector<double> v, int lb = 0) { return DArray(lb, std::move(v)); }

// Runs f and returns the description of the error it throws, or "" if none.
template <class F>
QString ErrorOf(F f) {
    // An exception of another type is not caught here and fails the test. An empty result
    // therefore means no error, which is why some checks below ask just for a text that is not
    // empty.
    try {
        f();
    } catch (const VBError& e) {
        return e.Description();
    }
    return QString();
}

}  // namespace

TEST(AuxMathScalars, IsZeroIsStrictBelowOneFemto) {
    EXPECT_FALSE(IsZero(1e-15));
    EXPECT_TRUE(IsZero(-9.9e-16));
    EXPECT_TRUE(IsZero(0));
    EXPECT_TRUE(IsZero(-1e-16));
}

TEST(AuxMathScalars, LogAndPowerRejectNonPositiveArguments) {
    EXPECT_NEAR(DecLog(1000), 3, 1e-15);
    EXPECT_EQ(ErrorOf([] { DecLog(0); }), "Invalid procedure call or argument");
    EXPECT_EQ(ErrorOf([] { DecLog(-1); }), "Invalid procedure call or argument");
    // NAN <= 0 is false, so a plain check for x <= 0 would let it through.
    EXPECT_EQ(ErrorOf([] { DecLog(NAN); }), "Invalid procedure call or argument");
    // A negative base is refused even with a whole exponent, where the result would be 4.
    EXPECT_EQ(ErrorOf([] { Power(-2, 2); }), "Invalid procedure call or argument");
    EXPECT_EQ(Power(1, 123.4), 1);
    EXPECT_NEAR(Power(10, 0.5), std::sqrt(10.0), 1e-14);
}

TEST(AuxMathScalars, FloorAndMaxOf) {
    // 3.5 giving 3 rules out rounding half to even, which gives 4, and -2.5 giving -3 rules out
    // cutting off the fraction, which gives -2.
    const std::pair<double, double> cases[] = {{2.5, 2}, {3.5, 3}, {-2.5, -3}, {-0.5, -1}, {4, 4}};
    for (auto [x, f] : cases) EXPECT_EQ(Floor(x), f) << x;
    EXPECT_EQ(MaxOf(1, 2), 2);
    EXPECT_EQ(MaxOf(3, 2), 3);
}

TEST(AuxMathArrays, UnsizedArrayFailsWithSubscriptError) {
    DArray none;
    EXPECT_EQ(ErrorOf([&] { SumArray(none); }), "Subscript out of range");
    EXPECT_EQ(ErrorOf([&] { SameBounds(none, A({1})); }), "Subscript out of range");
}

TEST(AuxMathArrays, LogSpacedGridIsARunningProduct) {
    const DArray g = LogSpacedGrid(1e-7, 2000, 15);
    EXPECT_EQ(g.LBound(), 0);
    // 2000 / 1e-7 spans 10.301 decades, or 154.5 steps at 15 per decade, so the last index is 154.
    // That point is 1847.85; one more step would pass 2000.
    EXPECT_EQ(g.UBound(), 154);
    EXPECT_EQ(g(0), 1e-7);
    EXPECT_NEAR(g(154), 1847.85, 0.01);
    const double f = Power(10, 1.0 / 15);
    // Equal to the last bit because a point is the previous one times the factor. Computing it
    // from the index instead could differ in the last digits.
    EXPECT_EQ(g(10), g(9) * f);
    const DArray one = LogSpacedGrid(5, 5, 15);
    EXPECT_EQ(one.Count(), 1);
    EXPECT_EQ(one(0), 5);
    EXPECT_EQ(ErrorOf([] { LogSpacedGrid(5, 4, 15); }), "Subscript out of range");
    EXPECT_FALSE(ErrorOf([] { LogSpacedGrid(1, 10, 0); }).isEmpty());
    EXPECT_FALSE(ErrorOf([] { LogSpacedGrid(0, 10, 15); }).isEmpty());
    EXPECT_FALSE(ErrorOf([] { LogSpacedGrid(1, NAN, 15); }).isEmpty());
}

TEST(AuxMathArrays, SearchAndNearestIndex) {
    const DArray v = A({1, 2, 3});
    // The result is the index of the first element not below x: 2.5 gives 2, where the value is 3.
    // Past the end it stays at the last index, as 10 does.
    const std::pair<double, int> search[] = {{2, 1}, {2.5, 2}, {10, 2}, {0, 0}};
    for (auto [x, i] : search) {
        EXPECT_EQ(SearchIndex(v, x), i) << x;
        EXPECT_EQ(SearchIndexAscending(v, x), i) << x;
    }
    // 2 is equally far from 1 and 3; the lower index wins.
    EXPECT_EQ(NearestIndex(A({1, 3}), 2), 0);
    EXPECT_EQ(NearestIndexAscending(A({1, 3}), 2), 0);
    // The lower bound is 3, so the results are indices 3 to 7 and not positions. 1.0, 2.75, 6.5
    // and 14.5 lie exactly midway between neighbours, where the two variants could break the tie
    // differently; -1 and 30 lie outside.
    const DArray w = A({0.5, 1.5, 4, 9, 20}, 3);
    for (double x : {-1.0, 0.5, 1.0, 2.75, 3.0, 6.5, 8.9, 14.5, 30.0}) {
        EXPECT_EQ(NearestIndex(w, x), NearestIndexAscending(w, x)) << x;
        EXPECT_EQ(SearchIndex(w, x), SearchIndexAscending(w, x)) << x;
    }
}

TEST(AuxMathArrays, ArrayMeanRanges) {
    const DArray v = A({1, 2, 3, 4, 5});
    EXPECT_EQ(ArrayMean(v), 3);
    EXPECT_EQ(ArrayMean(v, 3), 2.5);    // elements 0..3
    EXPECT_EQ(ArrayMean(v, 1, 2), 2.5);
    EXPECT_EQ(ErrorOf([&] { ArrayMean(v, -1, 2); }), "Subscript out of range");
    EXPECT_EQ(ErrorOf([&] { ArrayMean(v, 3, 2); }), "Overflow");   // 0 / 0
}

TEST(AuxMathArrays, RangeMeanTakesHalfOpenRanges) {
    const DArray x = A({0, 1, 2, 3});
    const DArray y = A({10, 20, 30, 40});
    EXPECT_EQ(RangeMean(x, y, 0.5, 2.5), 25);
    // No x lies between 1.2 and 1.8. The answer is then y at 2, the first x past the start, and
    // not an error.
    EXPECT_EQ(RangeMean(x, y, 1.2, 1.8), 30);
    EXPECT_EQ(RangeMeanAscending(x, y, 0.5, 2.5), 25);
    EXPECT_EQ(RangeMeanAscending(x, y, 1.2, 1.8), 30);
}

TEST(AuxMathArrays, WeightedBinMeanWeighsEndsByDistance) {
    const DArray x = A({0, 1, 2, 3, 4});
    const DArray y = A({10, 20, 30, 40, 50});
    // Nearest to 0.75 is 1: weight 0.25 + 0.5; then 2 (weight 1, 2 + 0.5 < 3.25);
    // stops at 3 (3.5 >= 3.25): weight 0.25 + 0.5.
    const double expect = (0.75 * 20 + 30 + 0.75 * 40) / 2.5;
    // (15 + 30 + 30) / 2.5 = 30. The weights 0.75, 1 and 0.75 add up to the width of the bin, 3.25
    // - 0.75.
    EXPECT_DOUBLE_EQ(WeightedBinMean(x, y, 0.75, 3.25), expect);
    EXPECT_DOUBLE_EQ(WeightedBinMeanAscending(x, y, 0.75, 3.25), expect);
    EXPECT_EQ(ErrorOf([&] { WeightedBinMean(x, y, 4.0, 5.0); }), "Subscript out of range");
}

TEST(AuxMathArrays, ClampAndShifts) {
    DArray c = A({-1, 0, 2});
    ClampNegatives(c);
    EXPECT_EQ(c, A({0, 0, 2}));
    struct Case {
        bool left;
        int n;
        std::vector<double> want;
    } cases[] = {{true, 1, {2, 3, 4, 0}}, {false, 1, {0, 1, 2, 3}}, {true, 0, {1, 2, 3, 4}},
                 {false, 0, {1, 2, 3, 4}}, {true, 4, {0, 0, 0, 0}}, {false, 4, {0, 0, 0, 0}}};
    // Shifting by the full length, 4, is allowed and leaves nothing but the fill value; going
    // beyond the length, as 3 on two elements below, is an error.
    for (const Case& k : cases) {
        DArray v = A({1, 2, 3, 4});
        if (k.left)
            ShiftLeft(v, k.n, 0);
        else
            ShiftRight(v, k.n, 0);
        EXPECT_EQ(v, A(k.want)) << k.left << k.n;
    }
    DArray v = A({1, 2});
    EXPECT_EQ(ErrorOf([&] { ShiftLeft(v, -1, 0); }), "Invalid procedure call or argument");
    EXPECT_EQ(ErrorOf([&] { ShiftRight(v, 3, 0); }), "Subscript out of range");
}

TEST(AuxMathArrays, PolynomialAndRationalArithmetic) {
    EXPECT_EQ(PolyMultiply(A({1, 2}), A({1, 3})), A({1, 5, 6}));
    DArray num = A({2}), den = A({1});
    // Coefficients run from the highest power down: 2 + (-2s)/(s + 1) = (2(s + 1) - 2s)/(s + 1) =
    // 2/(s + 1). The cancelled leading term stays as a 0, so the length is kept.
    AddRational(num, den, A({-2, 0}), A({1, 1}));
    EXPECT_EQ(num, A({0, 2}));
    EXPECT_EQ(den, A({1, 1}));
    // Unequal lengths: 1/(s+1) + s^2/1 = (s^3 + s^2 + 1)/(s + 1).
    DArray n2 = A({1}), d2 = A({1, 1});
    AddRational(n2, d2, A({1, 0, 0}), A({1}));
    EXPECT_EQ(n2, A({1, 1, 0, 1}));
    EXPECT_EQ(d2, A({1, 1}));
    EXPECT_EQ(ErrorOf([] { PolyMultiply(A({1, 2}, 1), A({1})); }), "Subscript out of range");
}

TEST(AuxMathArrays, SameBoundsComparesBothBounds) {
    // Both arrays have five elements; the shifted bounds alone make them differ.
    EXPECT_FALSE(SameBounds(DArray(0, 4), DArray(1, 5)));
    EXPECT_TRUE(SameBounds(DArray(0, 4), DArray(0, 4)));
}
