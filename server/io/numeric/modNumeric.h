// Shared numeric routines of the test server: least-squares polynomial fit
// and its evaluation, and the matrix product, determinant and inverse the fit
// rests on. Matrices have bounds starting at 1 in both dimensions.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace modNumeric {

// Two-dimensional array of doubles, rows 1..Rows(), columns 1..Cols().
// A default constructed matrix is "not an array".
class Matrix {
public:
    Matrix() = default;
    Matrix(int rows, int cols) : rows_(rows), cols_(cols), a_(size_t(rows) * size_t(cols), 0.0) {}

    bool IsArray() const { return rows_ > 0 && cols_ > 0; }
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    // Checked element access; fails with "Subscript out of range".
    double& operator()(int i, int j);
    double operator()(int i, int j) const;
    const std::vector<double>& Values() const { return a_; }   // row by row

    bool operator==(const Matrix& o) const { return rows_ == o.rows_ && cols_ == o.cols_ && a_ == o.a_; }

private:
    size_t Offset(int i, int j) const;
    int rows_ = 0;
    int cols_ = 0;
    std::vector<double> a_;
};

// c := a x b. Empty text on success, else the error text; c is not filled
// when the shapes do not match.
QString GetMatrixProduct(const Matrix& a, const Matrix& b, Matrix& c);
// m := its inverse. Empty text on success; on failure m is unchanged.
QString GetMatrixInverse(Matrix& m);
// Determinant of a square matrix (LU with partial pivoting); fails with
// VBError 5 for a matrix that is not square.
double GetMatrixDeterminant(const Matrix& m);

// Coefficients of a fitted polynomial: (1 .. order + 1, 1 .. 1), element k
// the coefficient of x^(k - 1).
using PolyCoefTable = Matrix;

// Least-squares polynomial of the given order through the points first..last
// of x and y (indices into the vectors). On success coefs holds the new
// coefficients and errText is empty; a matrix failure leaves its text in
// errText; a run-time failure (an index outside x or y) is written to the test
// log as "Error in PolynomialFit: " + description and leaves errText as it was.
void PolynomialFit(PolyCoefTable& coefs, const std::vector<float>& x, const std::vector<float>& y,
                   int32_t first, int32_t last, int32_t order, QString& errText);
// Value (and, unless noDerivative, slope) of the polynomial at x.
void CalcPolyVal(const PolyCoefTable& coefs, float x, float& y, float& dy, QString& errText,
                 bool noDerivative);

// The same two routines on the module's own coefficient table (PolyCoefs),
// as the engines call them.
void PolynomialFit(const std::vector<float>& x, const std::vector<float>& y, int32_t first,
                   int32_t last, int32_t order, QString& errText);
void CalcPolyVal(float x, float& y, float& dy, QString& errText, bool noDerivative);

// Module state.
struct NumericState {
    PolyCoefTable PolyCoefs;
    // Where run-time errors of the fit are logged (the server wires the test
    // log in); nothing is written while it is empty.
    std::function<void(const QString&)> LogTest;
};
NumericState& State();

}  // namespace modNumeric
