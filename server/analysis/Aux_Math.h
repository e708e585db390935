// Numeric toolbox of the transient analysis: scalar helpers, bounded arrays,
// searches and averages over sampled curves, polynomial and rational-function
// arithmetic, Savitzky-Golay kernels, the Foster-to-Cauer continued fraction
// and the piecewise quadratic smoothing of structure functions.
//
// Nothing here keeps state or traps errors: failures are thrown as VBError
// (number, source, description) and the calling clsMETS member turns them
// into its error text.
#pragma once

#include "common/VBError.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace Aux_Math {

// One-dimensional array of doubles with its own inclusive bounds. A default
// constructed array is unsized: asking for its bounds or elements fails with
// "Subscript out of range", as an array that was never dimensioned does.
class DArray {
public:
    DArray() = default;
    DArray(int lb, int ub) { ReDim(lb, ub); }
    DArray(int lb, std::vector<double> values) : lb_(lb), v_(std::move(values)) {}

    bool IsSized() const { return !v_.empty(); }
    int LBound() const {
        if (v_.empty()) throw VBError::SubscriptOutOfRange();
        return lb_;
    }
    int UBound() const {
        if (v_.empty()) throw VBError::SubscriptOutOfRange();
        return lb_ + int(v_.size()) - 1;
    }
    int Count() const { return int(v_.size()); }

    double& operator()(int i) { return v_[Offset(i)]; }
    double operator()(int i) const { return v_[Offset(i)]; }

    // Unchecked element access for inner loops whose range was checked.
    double* At(int i) { return v_.data() + (i - lb_); }
    const double* At(int i) const { return v_.data() + (i - lb_); }

    // Dimension anew, all elements 0; ub < lb fails as a bad ReDim does.
    void ReDim(int lb, int ub);
    // Change the bounds keeping the elements whose index stays inside.
    void ReDimPreserve(int lb, int ub);
    void Erase() { v_.clear(); lb_ = 0; }

    std::vector<double>& Values() { return v_; }
    const std::vector<double>& Values() const { return v_; }

    bool operator==(const DArray& o) const { return lb_ == o.lb_ && v_ == o.v_; }

private:
    size_t Offset(int i) const {
        const long long k = (long long)i - lb_;
        if (k < 0 || k >= (long long)v_.size()) throw VBError::SubscriptOutOfRange();
        return size_t(k);
    }
    int lb_ = 0;
    std::vector<double> v_;
};

// x / y with the run-time errors of the automation runtime: 0 / 0 and a
// result too large for a double are "Overflow", x / 0 is "Division by zero".
inline double Div(double x, double y) {
    if (y == 0.0) {
        if (x == 0.0 || std::isnan(x)) throw VBError::Overflow();
        throw VBError::DivisionByZero();
    }
    const double q = x / y;
    if (std::isinf(q) && std::isfinite(x) && std::isfinite(y)) throw VBError::Overflow();
    return q;
}

// A double converted to a 32-bit index, failing with "Overflow" when it does
// not fit (NaN included).
int ToIndex(double x);
// Nearest whole number, halves to even, as a 16-bit or 32-bit integer.
int16_t CIntRound(double x);
int32_t CLngRound(double x);

// --- Scalar routines -------------------------------------------------------
inline bool IsZero(double x) { return std::fabs(x) < 1e-15; }
double DecLog(double x);
double Power(double x, double y);
inline double MaxOf(double a, double b) { return b > a ? b : a; }
inline double Floor(double x) { return std::floor(x); }

// --- Array routines --------------------------------------------------------
DArray LogSpacedGrid(double start, double end, double pointsPerDecade);
int SearchIndex(const DArray& values, double x);
int NearestIndex(const DArray& values, double x);
// The same searches on values known to be strictly ascending (binary search,
// identical results).
int SearchIndexAscending(const DArray& values, double x);
int NearestIndexAscending(const DArray& values, double x);
double SumArray(const DArray& values);
double MaxValue(const DArray& values);
double ArrayMean(const DArray& values, int first = -1, int last = -1);
double RangeMean(const DArray& x, const DArray& y, double x1, double x2);
double WeightedBinMean(const DArray& x, const DArray& y, double x1, double x2);
// RangeMean and WeightedBinMean for a strictly ascending abscissa.
double RangeMeanAscending(const DArray& x, const DArray& y, double x1, double x2);
double WeightedBinMeanAscending(const DArray& x, const DArray& y, double x1, double x2);
void ClampNegatives(DArray& values);
void ShiftLeft(DArray& values, int n, double fill);
void ShiftRight(DArray& values, int n, double fill);
DArray PolyMultiply(const DArray& p, const DArray& q);
void AddRational(DArray& num1, DArray& den1, const DArray& num2, const DArray& den2);
bool SameBounds(const DArray& a, const DArray& b);

// --- Smoothing and derivative kernels --------------------------------------
// Savitzky-Golay kernel with bounds -m..m: kind 0 smoothing, 1 first
// derivative, 2 coefficient of the squared term; weights rounded to six
// decimals. Windows other than the odd 3..31 give the 5-sample kernel.
DArray SavGolKernel(int window, int kind);
DArray SavGolDerivative(const DArray& values, double step, int window);

// --- Foster-to-Cauer continued fraction ------------------------------------
// Error number of the conversion (the base of user-defined errors plus 1).
constexpr int32_t kCauerErrNumber = -2147221503;
// Converts the Foster network (time constants, resistances; both 0..n-1)
// into the Cauer ladder from the junction outward. The expansion runs in
// 128-bit floating point: in double precision its coefficients cancel so
// badly that tens of stages come out wrong or negative.
void Cauer(const DArray& tauFoster, const DArray& rFoster, DArray& rCauer, DArray& cCauer);

// --- Piecewise polynomial fit of structure functions -----------------------
// Row table (rows 0..1000, columns 1 and 2) filled by FitCurveSegments.
struct FitTable {
    static constexpr int kRows = 1001;
    std::vector<double> col1 = std::vector<double>(kRows, 0.0);
    std::vector<double> col2 = std::vector<double>(kRows, 0.0);
    double& At(int row, int col);
    void Clear();
};
bool FitCurveSegments(const DArray& values, const DArray& carried, FitTable& outCurve, int16_t& count);

}  // namespace Aux_Math
