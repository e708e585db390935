/*
 * Checks matrix product, inverse and determinant, then least-degree cases of polynomial fitting
 * built from known coefficients. Routines report failure through a QString, which is returned by
 * the matrix calls and passed by reference to the fits, with empty meaning success. Fits write
 * either to a caller's table or to the shared State(), which CalcPolyVal then reads, so a fit must
 * come before an evaluation.
 */
#include "server/io/numeric/modNumeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace modNumeric;

namespace {

// Matrix indices start at 1 but the list starts at 0: with three columns, m(2, 1) reads element 3.
// The list must hold at least rows * cols values.
Matrix M(int rows, int cols, std::vector<double> rowMajor) {
    Matrix m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) m(i, j) = rowMajor[size_t((i - 1) * cols + (j - 1))];
    return m;
}

}  // namespace

TEST(MatrixRoutines, ProductOfCompatibleShapes) {
    Matrix c;
    EXPECT_TRUE(GetMatrixProduct(M(2, 3, {1, 2, 3, 4, 5, 6}), M(3, 1, {1, 0, -1}), c).isEmpty());
    EXPECT_EQ(c, M(2, 1, {-2, -2}));
    Matrix untouched = M(1, 1, {7});
    EXPECT_EQ(GetMatrixProduct(M(2, 2, {1, 2, 3, 4}), M(3, 1, {1, 2, 3}), untouched),
              "Error: incompatible number of rows & columns for matrix multiplication");
    EXPECT_EQ(untouched, M(1, 1, {7}));
}

TEST(MatrixRoutines, InverseAndDeterminant) {
    Matrix m = M(2, 2, {4, 7, 2, 6});
    // 4*6 - 7*2 = 10. The determinant has to be taken first, because the inverse overwrites m.
    EXPECT_DOUBLE_EQ(GetMatrixDeterminant(m), 10);
    EXPECT_TRUE(GetMatrixInverse(m).isEmpty());
    const Matrix want = M(2, 2, {0.6, -0.7, -0.2, 0.4});
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_NEAR(m(i, j), want(i, j), 1e-15);
}

TEST(MatrixRoutines, InverseFailuresLeaveTheMatrix) {
    Matrix singular = M(2, 2, {1, 2, 2, 4});
    EXPECT_EQ(GetMatrixInverse(singular), "Error: Matrix determinant = 0 - no inverse exists!");
    EXPECT_EQ(singular, M(2, 2, {1, 2, 2, 4}));
    Matrix none;
    EXPECT_EQ(GetMatrixInverse(none), "Error: input matrix is not an array");
    Matrix wide = M(1, 2, {1, 2});
    EXPECT_TRUE(GetMatrixInverse(wide).startsWith("Error: Sub GetMatrixInverse error #"));
    EXPECT_EQ(wide, M(1, 2, {1, 2}));
}

TEST(PolynomialFitting, LineThroughTwoPoints) {
    QString err = "old";
    // The range 1 to 2 skips slot 0, a filler, leaving points (0, 1) and (1, 3), hence y = 1 + 2x.
    // The stale "old" must be cleared by success.
    PolynomialFit({0, 0, 1}, {0, 1, 3}, 1, 2, 1, err);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_DOUBLE_EQ(State().PolyCoefs(1, 1), 1);
    EXPECT_DOUBLE_EQ(State().PolyCoefs(2, 1), 2);
    float y = 0, dy = 0;
    CalcPolyVal(2.0f, y, dy, err, false);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_FLOAT_EQ(y, 5);
    EXPECT_FLOAT_EQ(dy, 2);
    float untouched = -9;
    // With the last flag true the derivative argument is left unwritten.
    CalcPolyVal(2.0f, y, untouched, err, true);
    EXPECT_EQ(untouched, -9);
}

TEST(PolynomialFitting, QuadraticIsRecovered) {
    std::vector<float> x(8), y(8);
    for (int k = 1; k <= 7; ++k) {
        // x runs from 11 to 17, and every y is a multiple of 0.25, exact in float, so rounded
        // input adds no error.
        x[size_t(k)] = float(k + 10);
        y[size_t(k)] = float(3 - 0.5 * x[size_t(k)] + 0.25 * x[size_t(k)] * x[size_t(k)]);
    }
    PolyCoefTable coefs;
    QString err;
    PolynomialFit(coefs, x, y, 1, 7, 2, err);
    ASSERT_TRUE(err.isEmpty());
    EXPECT_NEAR(coefs(1, 1), 3, 1e-6);
    EXPECT_NEAR(coefs(2, 1), -0.5, 1e-6);
    EXPECT_NEAR(coefs(3, 1), 0.25, 1e-7);
}

TEST(PolynomialFitting, TooFewDistinctPointsReportsTheMatrixText) {
    PolyCoefTable coefs;
    QString err;
    // One point repeated three times cannot determine both a slope and an intercept.
    PolynomialFit(coefs, {0, 1, 1, 1}, {0, 2, 2, 2}, 1, 3, 1, err);
    EXPECT_EQ(err, "Error: Matrix determinant = 0 - no inverse exists!");
}

TEST(PolynomialFitting, IndexOutsideTheDataIsLoggedNotReturned) {
    QString logged;
    State().LogTest = [&](const QString& s) { logged = s; };
    PolyCoefTable coefs;
    QString err = "kept";
    PolynomialFit(coefs, {0, 1}, {0, 1}, 1, 5, 1, err);
    // The hook captures a local by reference and State() outlives this test, so it must be
    // detached here.
    State().LogTest = nullptr;
    EXPECT_EQ(err, "kept");
    EXPECT_EQ(logged, "Error in PolynomialFit: Subscript out of range");
}

TEST(PolynomialFitting, CubicOnLargeSampleIndicesKeepsItsDigits) {
    // Curves are fitted against sample indices in the thousands: the fit must
    // reproduce the data to its own float precision there.
    std::vector<float> x, y;
    for (int k = 0; k <= 100; ++k) {
        const double xk = 5000.0 + k;
        const double u = xk - 5050.0;
        x.push_back(float(xk));
        y.push_back(float(5 + 0.02 * u + 3e-4 * u * u - 2e-6 * u * u * u));
    }
    PolyCoefTable coefs;
    QString err;
    PolynomialFit(coefs, x, y, 0, 100, 3, err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    double worst = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double xk = x[k];
        // Coefficients apply to raw x, not u: near 5000 the cubic term is about -250,000 yet the
        // sum is near 5, so small coefficient errors show up strongly.
        const double fit = coefs(1, 1) + xk * (coefs(2, 1) + xk * (coefs(3, 1) + xk * coefs(4, 1)));
        worst = std::max(worst, std::abs(fit - double(y[k])));
    }
    EXPECT_LT(worst, 1e-4);
}
