// Two-dimensional array of doubles with bounds starting at 1 in both
// dimensions, as the fit and the matrix routines use it.
#pragma once

#include <cstddef>
#include <vector>

namespace modNumeric {

// Rows 1..Rows(), columns 1..Cols(). A default constructed matrix is "not an
// array".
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

// Coefficients of a fitted polynomial: (1 .. order + 1, 1 .. 1), element k
// the coefficient of x^(k - 1).
using PolyCoefTable = Matrix;

}  // namespace modNumeric
