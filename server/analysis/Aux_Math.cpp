/*
 * Does the numeric work of the transient analysis on arrays that carry their own inclusive bounds.
 * Routines ask for those bounds first, so an unsized array fails before an element is touched, and
 * inner loops may then use unchecked pointers. Small checked helpers for division, logarithm and
 * conversion turn bad arithmetic into VBError. The larger routines build on them: smoothing
 * kernels come from a table built once, the Cauer conversion expands one fraction in extended
 * precision, and the curve fit runs two passes of seven-point parabolas. Cauer rethrows errors
 * under its own number, and FitCurveSegments turns them into a false result.
 */
#include "server/analysis/Aux_Math.h"

#include "server/io/numeric/modNumeric.h"

#include <quadmath.h>

#include <algorithm>
#include <array>
#include <limits>

namespace Aux_Math {

namespace {

// Largest array the analysis dimensions; a larger request is reported as the
// runtime reports an allocation it cannot make.
constexpr long long kMaxElements = 100'000'000;

VBError OutOfMemory() { return VBError(7, QString(), QStringLiteral("Out of memory")); }

}  // namespace

// --- DArray ------------------------------------------------------------------

void DArray::ReDim(int lb, int ub) {
    // The size is computed in 64 bits because ub - lb + 1 can exceed an int. Both checks come
    // before any change, so a refused request leaves the array as it was.
    const long long n = (long long)ub - lb + 1;
    if (n < 1) throw VBError::SubscriptOutOfRange();
    if (n > kMaxElements) throw OutOfMemory();
    lb_ = lb;
    v_.assign(size_t(n), 0.0);
}

void DArray::ReDimPreserve(int lb, int ub) {
    const long long n = (long long)ub - lb + 1;
    if (n < 1) throw VBError::SubscriptOutOfRange();
    if (n > kMaxElements) throw OutOfMemory();
    // With an unchanged lower bound the elements keep their offsets, so resizing in place is
    // enough; new ones at the end are 0.
    if (v_.empty() || lb == lb_) {
        lb_ = lb;
        v_.resize(size_t(n), 0.0);
        return;
    }
    std::vector<double> w(size_t(n), 0.0);
    // Copies the overlap of old and new bounds. Going from 0..4 to 2..6 moves elements 2..4 to
    // offsets 0..2 and leaves 5 and 6 at 0. UBound() depends on the old lb_, so lb_ may change
    // only after this loop.
    for (int i = std::max(lb, lb_); i <= std::min(ub, UBound()); ++i) w[size_t(i - lb)] = v_[size_t(i - lb_)];
    lb_ = lb;
    v_ = std::move(w);
}

// --- Scalars -------------------------------------------------------------------

int ToIndex(double x) {
    // The test is written as a negated range so that NaN, which fails every comparison, also
    // throws. The cast then cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (!(x >= -2147483648.0 && x <= 2147483647.0)) throw VBError::Overflow();
    return int(x);
}

int32_t CLngRound(double x) {
    // The limits are exclusive: 2147483647.5 would round to the even 2147483648, which no longer
    // fits. Inside them 2.5 gives 2 and 3.5 gives 4.
    if (!(x > -2147483648.5 && x < 2147483647.5)) throw VBError::Overflow();
    return int32_t(std::nearbyint(x));   // default rounding mode: halves to even
}

int16_t CIntRound(double x) {
    // Checked before the cast, since 32767.5 would round to 32768 and not fit in 16 bits.
    if (!(x > -32768.5 && x < 32767.5)) throw VBError::Overflow();
    return int16_t(std::nearbyint(x));
}

double DecLog(double x) {
    if (!(x > 0.0)) throw VBError::InvalidProcedureCall();
    return std::log(x) / std::log(10.0);
}

// Works through the logarithm, so the base must be above zero even for whole exponents; zero,
// negative and NaN bases throw. A result too small for a double becomes 0 without an error.
double Power(double x, double y) {
    if (!(x > 0.0)) throw VBError::InvalidProcedureCall();
    const double r = std::exp(y * std::log(x));
    if (std::isinf(r)) throw VBError::Overflow();
    return r;
}

// --- Arrays --------------------------------------------------------------------

DArray LogSpacedGrid(double start, double end, double pointsPerDecade) {
    // f is the ratio between neighbouring points. For 1 to 50 at 2 points per decade f is about
    // 3.162, and log(50) / log(f) is about 3.4, so n is 3 and the grid is 1, 3.16, 10, 31.6. Equal
    // start and end give a single point.
    const double f = Power(10.0, Div(1.0, pointsPerDecade));
    const int n = ToIndex(Floor(Div(DecLog(Div(end, start)), DecLog(f))));
    DArray g(0, n);   // a negative n fails here
    double* p = g.At(0);
    p[0] = start;
    for (int i = 1; i <= n; ++i) p[i] = p[i - 1] * f;
    return g;
}

// Linear scan for the first element not below x. With 10, 20, 30 at indices 0..2, x = 15 and x =
// 20 both give 1. An x above them all gives the upper bound, so the result is always a valid
// index.
int SearchIndex(const DArray& values, double x) {
    const int lb = values.LBound();
    const int ub = values.UBound();
    const double* v = values.At(lb);
    int i = lb;
    while (v[i - lb] < x && i < ub) ++i;
    return i;
}

int SearchIndexAscending(const DArray& values, double x) {
    const int lb = values.LBound();
    const int ub = values.UBound();
    const double* b = values.At(lb);
    const double* e = b + (ub - lb);   // the upper bound is the answer when nothing is found
    return lb + int(std::lower_bound(b, e, x) - b);
}

int NearestIndex(const DArray& values, double x) {
    const int lb = values.LBound();
    const int ub = values.UBound();
    int best = lb;
    double d = std::fabs(x - values(lb));
    for (int i = lb + 1; i <= ub; ++i) {
        const double di = std::fabs(x - values(i));
        // The strict comparison keeps the lower index on a tie: 15 between 10 and 20 picks the 10.
        if (di < d) {
            d = di;
            best = i;
        }
    }
    return best;
}

int NearestIndexAscending(const DArray& values, double x) {
    const int lb = values.LBound();
    const int ub = values.UBound();
    const double* b = values.At(lb);
    // Unlike SearchIndexAscending, this search includes the last element, so p can be ub + 1. That
    // case and p == lb are settled first, because the final comparison needs a neighbour on both
    // sides.
    const int p = lb + int(std::lower_bound(b, b + (ub - lb + 1), x) - b);
    if (p > ub) return ub;
    if (p == lb) return lb;
    // Distances fall up to the nearest sample and rise after it; a tie goes
    // to the lower index.
    return std::fabs(x - values(p - 1)) <= std::fabs(x - values(p)) ? p - 1 : p;
}

double SumArray(const DArray& values) {
    const int lb = values.LBound();
    const int ub = values.UBound();
    double s = 0.0;
    for (int i = lb; i <= ub; ++i) s += *values.At(i);
    return s;
}

double MaxValue(const DArray& values) {
    const int lb = values.LBound();
    const int ub = values.UBound();
    // Starting from the first element rather than 0 gives the right answer for all-negative data.
    double m = values(lb);
    for (int i = lb + 1; i <= ub; ++i)
        if (*values.At(i) > m) m = *values.At(i);
    return m;
}

double ArrayMean(const DArray& values, int first, int last) {
    // -1 marks an argument that was left out. With both missing the whole array is averaged; with
    // only `last` missing, `first` is taken as the end, so ArrayMean(v, 5) on 0..9 averages
    // elements 0..5.
    if (first == -1 && last == -1) {
        first = values.LBound();
        last = values.UBound();
    } else if (last == -1) {
        last = first;
        first = values.LBound();
    }
    double s = 0.0;
    if (first <= last) {
        (void)values(first);   // range checks
        (void)values(last);
        const double* v = values.At(first);
        for (int i = 0; i <= last - first; ++i) s += v[i];
    }
    // An empty range with first == last + 1 reaches this as 0 / 0, which Div throws as Overflow.
    return Div(s, double(last) - double(first) + 1.0);
}

// For an x2 within the samples this averages those with x1 <= x < x2. With x = 0, 1, 2, 3, 4,
// limits 1 and 3 give indices 1 and 2. Limits 1.2 and 1.8 enclose no sample: i1 is 2 and i2 is 1,
// so y(2) alone is returned instead of an empty mean.
double RangeMean(const DArray& x, const DArray& y, double x1, double x2) {
    const int i1 = SearchIndex(x, x1);
    const int i2 = SearchIndex(x, x2) - 1;
    if (i1 != i2 + 1) return ArrayMean(y, i1, i2);
    return y(i1);
}

double RangeMeanAscending(const DArray& x, const DArray& y, double x1, double x2) {
    const int i1 = SearchIndexAscending(x, x1);
    const int i2 = SearchIndexAscending(x, x2) - 1;
    if (i1 != i2 + 1) return ArrayMean(y, i1, i2);
    return y(i1);
}

namespace {

// Takes the start index from the caller, so the linear and the binary search share one summation.
double WeightedBinMeanFrom(const DArray& x, const DArray& y, double x1, double x2, int i) {
    const int lb = x.LBound();
    const int ub = x.UBound();
    // The first spacing stands for the whole curve, so x must be evenly spaced. A single sample
    // throws here.
    const double step = x(lb + 1) - x(lb);
    double w = std::fabs(x(i) - x1);
    if (x1 <= x(i)) w += step / 2;
    double W = w;
    double S = w * y(i);
    ++i;
    (void)x(i);   // the sample nearest x1 must not be the last one
    (void)y(i);
    // Advances while the sample's upper edge, half a step above it, lies below x2. With step 1 and
    // x2 = 3.3 sample 2 is added, as 2.5 < 3.3, and the loop stops at 3.
    while (x(i) + step / 2 < x2 && i < ub) {
        W += 1.0;
        S += y(i);
        ++i;
    }
    w = std::fabs(x(i) - x2);
    if (x2 >= x(i)) w += step / 2;
    S += w * y(i);
    W += w;
    return Div(S, W);
}

}  // namespace

double WeightedBinMean(const DArray& x, const DArray& y, double x1, double x2) {
    return WeightedBinMeanFrom(x, y, x1, x2, NearestIndex(x, x1));
}

double WeightedBinMeanAscending(const DArray& x, const DArray& y, double x1, double x2) {
    return WeightedBinMeanFrom(x, y, x1, x2, NearestIndexAscending(x, x1));
}

// NaN elements stay, because NaN < 0 is false.
void ClampNegatives(DArray& values) {
    const int lb = values.LBound();
    const int ub = values.UBound();
    double* v = values.At(lb);
    for (int i = 0; i <= ub - lb; ++i)
        if (v[i] < 0.0) v[i] = 0.0;
}

void ShiftLeft(DArray& values, int n, double fill) {
    if (n < 0) throw VBError::InvalidProcedureCall();
    const int lb = values.LBound();
    const int ub = values.UBound();
    // Ascending order reads each source before it is overwritten: 1, 2, 3, 4 shifted by 1 with
    // fill 0 becomes 2, 3, 4, 0. n may equal the element count, which fills everything; a larger n
    // throws in the fill loop.
    for (int i = lb; i <= ub - n; ++i) values(i) = values(i + n);
    for (int i = ub - n + 1; i <= ub; ++i) values(i) = fill;
}

void ShiftRight(DArray& values, int n, double fill) {
    if (n < 0) throw VBError::InvalidProcedureCall();
    const int lb = values.LBound();
    const int ub = values.UBound();
    // Runs downward for the same reason, since here the sources lie below their targets: 1, 2, 3,
    // 4 becomes 0, 1, 2, 3.
    for (int i = ub; i >= lb + n; --i) values(i) = values(i - n);
    for (int i = lb; i <= lb + n - 1; ++i) values(i) = fill;
}

// Both factors must start at index 0, because the product index is i + j while the result starts
// at 0. {1, 2} times {1, 3} gives {1, 5, 6}.
DArray PolyMultiply(const DArray& p, const DArray& q) {
    DArray r(0, (p.UBound() - p.LBound()) + (q.UBound() - q.LBound()));
    for (int i = p.LBound(); i <= p.UBound(); ++i)
        for (int j = q.LBound(); j <= q.UBound(); ++j) r(i + j) += p(i) * q(j);
    return r;
}

// Cross-multiplies the two fractions without cancelling common factors. num1 and den1 are replaced
// only at the end, as the products still need their old values.
void AddRational(DArray& num1, DArray& den1, const DArray& num2, const DArray& den2) {
    DArray newDen = PolyMultiply(den1, den2);
    DArray a = PolyMultiply(num1, den2);
    DArray b = PolyMultiply(num2, den1);
    const int na = a.Count();
    const int nb = b.Count();
    if (na != nb) {
        DArray& shorter = na < nb ? a : b;
        const int diff = std::abs(na - nb);
        // Coefficients run from the highest power down, so the shorter numerator needs its zeros
        // in front. {5} added to {1, 2} first grows to {5, 0}, is shifted to {0, 5}, and the sum
        // is {1, 7}.
        shorter.ReDimPreserve(0, std::max(na, nb) - 1);
        ShiftRight(shorter, diff, 0.0);
    }
    DArray sum(0, std::max(na, nb) - 1);
    for (int k = 0; k <= sum.UBound(); ++k) sum(k) = b(k) + a(k);
    num1 = std::move(sum);
    den1 = std::move(newDen);
}

bool SameBounds(const DArray& a, const DArray& b) {
    return a.LBound() == b.LBound() && a.UBound() == b.UBound();
}

// --- Savitzky-Golay kernels ----------------------------------------------------

namespace {

constexpr int kMaxHalfWidth = 15;

// num / den rounded to six decimals, half away from zero, in exact integers.
double RoundSix(long long num, long long den) {
    // The sign is taken off first because integer division cuts toward zero, and adding half the
    // divisor rounds correctly only for non-negative values. den must not be 0.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const bool neg = num < 0;
    const long long a = neg ? -num : num;
    // Computes a / den in millionths plus one half, cut to an integer. For -9 / 105 this is
    // 18000105 / 210 = 85714, giving -0.085714.
    const long long q = (2 * a * 1000000 + den) / (2 * den);
    return double(neg ? -q : q) / 1e6;
}

// Holds the weights for all half widths from 1 to 15, indexed by kind and then by half width; the
// entry for half width 0 stays empty.
struct KernelTable {
    // weights[kind][m] holds 2m + 1 weights for offsets -m..m.
    std::array<std::array<std::vector<double>, kMaxHalfWidth + 1>, 3> weights;
    KernelTable() {
        for (long long m = 1; m <= kMaxHalfWidth; ++m) {
            for (int kind = 0; kind < 3; ++kind) weights[size_t(kind)][size_t(m)].resize(size_t(2 * m + 1));
            for (long long k = -m; k <= m; ++k) {
                const size_t at = size_t(k + m);
                // For m = 2 and k = 0 this is 51 / 105, or 0.485714.
                weights[0][size_t(m)][at] =
                    RoundSix(3 * (3 * m * m + 3 * m - 1) - 15 * k * k, (2 * m - 1) * (2 * m + 1) * (2 * m + 3));
                // For m = 2 this is 3k / 30, so the weights are -0.2, -0.1, 0, 0.1, 0.2.
                weights[1][size_t(m)][at] = RoundSix(3 * k, m * (m + 1) * (2 * m + 1));
                // 45 (k^2 - m(m + 1) / 3) / D, numerator and denominator times 3.
                weights[2][size_t(m)][at] = RoundSix(45 * (3 * k * k - m * (m + 1)),
                                                     3 * m * (m + 1) * (2 * m - 1) * (2 * m + 1) * (2 * m + 3));
            }
        }
    }
};

// The table is built on the first call and then shared read-only; the language makes that first
// construction thread-safe.
const KernelTable& Kernels() {
    static const KernelTable table;
    return table;
}

}  // namespace

DArray SavGolKernel(int window, int kind) {
    if (kind < 0 || kind > 2) {
        // An unknown kind does not throw: it gives an all-zero kernel for a window of 1 to 31 and
        // an unsized array otherwise.
        if (window < 1 || window > 2 * kMaxHalfWidth + 1) return DArray();
        const int m = (window - 1) / 2;
        return DArray(-m, m);
    }
    int m = 2;
    if (window >= 3 && window <= 2 * kMaxHalfWidth + 1 && window % 2 == 1) m = (window - 1) / 2;
    return DArray(-m, Kernels().weights[size_t(kind)][size_t(m)]);
}

DArray SavGolDerivative(const DArray& values, double step, int window) {
    const int L = values.LBound();
    const int U = values.UBound();
    const DArray K1 = SavGolKernel(window, 1);
    const DArray K2 = SavGolKernel(window, 2);
    // The half width comes from the kernel and not from `window`, because an unsupported window
    // falls back to five samples.
    const int m = K1.UBound();
    if (U - L + 1 < 2 * m + 1) throw VBError::SubscriptOutOfRange();
    DArray out(L, U);
    const double* v = values.At(L);
    double* o = out.At(L);
    // At(0) points at the centre weight, so offsets -m..m are valid on these pointers.
    const double* k1 = K1.At(0);
    const double* k2 = K2.At(0);
    const int n = U - L;
    for (int i = m; i <= n - m; ++i) {
        double s = 0.0;
        for (int k = -m; k <= m; ++k) s += v[i + k] * k1[k];
        o[i] = Div(s, step);
    }
    // Gives the squared-term coefficient of the parabola around `centre`, already divided by the
    // step, so 2 * k * A is the change in slope k samples away.
    auto quad = [&](int centre) {
        double s = 0.0;
        for (int k = -m; k <= m; ++k) s += v[centre + k] * k2[k];
        return Div(s, step);
    };
    double D = o[m];
    double A = quad(m);
    // The first m samples have no full window, so their slope is read off the parabola around
    // sample m. For m = 2, o[0] = D - 4A and o[1] = D - 2A. The last m samples mirror this.
    for (int k = -m; k <= -1; ++k) o[m + k] = 2 * k * A + D;
    D = o[n - m];
    A = quad(n - m);
    for (int k = 1; k <= m; ++k) o[n - m + k] = 2 * k * A + D;
    return out;
}

// --- Foster-to-Cauer -----------------------------------------------------------

namespace {

using Wide = __float128;

// Wide counterpart of Div with the same split: 0 / 0 is Overflow, x / 0 is Division by zero.
Wide WDiv(Wide x, Wide y) {
    if (y == Wide(0)) {
        if (x == Wide(0)) throw VBError::Overflow();
        throw VBError::DivisionByZero();
    }
    return x / y;
}

double Narrow(Wide x) {
    const double d = double(x);
    // Catches NaN as well as values beyond the double range, so neither is stored in the result
    // arrays.
    if (!std::isfinite(d)) throw VBError::Overflow();
    return d;
}

}  // namespace

void Cauer(const DArray& tauFoster, const DArray& rFoster, DArray& rCauer, DArray& cCauer) {
    try {
        if (!SameBounds(tauFoster, rFoster))
            throw VBError(kCauerErrNumber, QString(), QStringLiteral("Invalid Foster RC model array boundaries in Cauer"));
        const int u = tauFoster.UBound();
        // The stage count is taken from the upper bound alone, so the arrays must start at 0.
        const size_t n = size_t(u) + 1;
        // Z(s) = sum R - sum R tau s / (tau s + 1) = sum R / (tau s + 1), built
        // as one fraction N / D (highest power first). Each added term has a
        // two-element numerator (-R tau, 0) and denominator (tau, 1), so the
        // products of the rational addition are updated in place.
        Wide total = 0;
        for (int i = rFoster.LBound(); i <= rFoster.UBound(); ++i) total += Wide(rFoster(i));
        std::vector<Wide> N(n + 1, Wide(0)), D(n + 1, Wide(0));
        N[0] = total;
        D[0] = 1;
        size_t len = 1;   // coefficients of N and of D so far
        for (int i = 0; i <= u; ++i) {
            const Wide tau = tauFoster(i);
            const Wide rt = -Wide(rFoster(i)) * tau;
            // N := N (tau s + 1) + (-R tau s) D, then D := D (tau s + 1).
            for (size_t k = len + 1; k-- > 0;) {
                // k runs downward so that N[k - 1] still holds its old value when it is needed.
                Wide a = 0;
                if (k >= 1) a += N[k - 1];
                if (k < len) a += N[k] * tau;
                const Wide b = k < len ? D[k] * rt : Wide(0);
                N[k] = b + a;
            }
            // D is updated after N, because the new N is built from the old D.
            for (size_t k = len + 1; k-- > 0;) {
                Wide d = 0;
                if (k >= 1) d += D[k - 1];
                if (k < len) d += D[k] * tau;
                D[k] = d;
            }
            ++len;
        }
        // The inputs are not read past this point. An error in the expansion below leaves the
        // outputs partly filled.
        rCauer.ReDim(0, u);
        cCauer.ReDim(0, u);
        // The leading coefficient of N cancels; whatever rounding left in it
        // goes. N then has n coefficients, D n + 1.
        N.erase(N.begin());
        for (int i = 0; i <= u; ++i) {
            // m is the last index in use in N at this stage; D has one coefficient more. For one
            // stage with R = 2 and tau = 6, N is {2} and D is {6, 1}: c = 6 / 2 = 3, D becomes
            // {1}, and r = 2 / 1 = 2.
            const size_t m = size_t(u - i);
            // Y = D / N behaves as s C for large s; the remainder B replaces D.
            const Wide c = WDiv(D[0], N[0]);
            // Subtracting c times N cancels the leading term of D, so the rest moves one place
            // forward in the same step.
            for (size_t j = 0; j < m; ++j) D[j] = D[j + 1] - N[j + 1] * c;
            D[m] = D[m + 1];
            // N / B tends to R for large s; the remainder A replaces N.
            const Wide r = WDiv(N[0], D[0]);
            cCauer(i) = Narrow(c);
            rCauer(i) = Narrow(r);
            // The last stage leaves no remainder to expand.
            if (i < u)
                for (size_t k = 0; k < m; ++k) N[k] = N[k + 1] - r * D[k + 1];
        }
    } catch (const VBError& e) {
        throw VBError(kCauerErrNumber, QStringLiteral("Aux_Math.Cauer"), e.Description());
    }
}

// --- Piecewise polynomial fit of structure functions ---------------------------

double& FitTable::At(int row, int col) {
    if (row < 0 || row >= kRows || col < 1 || col > 2) throw VBError::SubscriptOutOfRange();
    return (col == 1 ? col1 : col2)[size_t(row)];
}

void FitTable::Clear() {
    std::fill(col1.begin(), col1.end(), 0.0);
    std::fill(col2.begin(), col2.end(), 0.0);
}

namespace {

// Quadratic least-squares fit of seven samples against their index. The
// index is counted from the window's start: the same parabola, but the sums
// of the fit stay small (against the index itself, which reaches the
// hundreds, the powers up to the fourth leave the fit almost no digits).
struct WindowFit {
    modNumeric::PolyCoefTable coefs;
    int origin = 0;
    bool failed = false;

    template <class Source>
    void Fit(int start, Source value) {
        // The samples sit at indices 1..7, matching the bounds passed to the fit; index 0 is
        // unused.
        std::vector<float> x(13, 0.0f), y(13, 0.0f);
        origin = start;
        for (int k = 1; k <= 7; ++k) {
            x[size_t(k)] = float(k - 1);
            y[size_t(k)] = float(value(start + k - 1));
        }
        QString err;
        modNumeric::PolynomialFit(coefs, x, y, 1, 7, 2, err);
        failed = !err.isEmpty();
    }
    // Evaluates at p; a failed evaluation marks the fit failed.
    float At(int p) {
        float f = 0.0f, slope = 0.0f;
        QString err;
        // p is shifted by the same origin as the samples in Fit, so a caller passes plain curve
        // indices. The fit must have been made first.
        modNumeric::CalcPolyVal(coefs, float(p - origin), f, slope, err, true);
        if (!err.isEmpty()) failed = true;
        return f;
    }
};

int16_t ToInteger16(long long v) {
    if (v < -32768 || v > 32767) throw VBError::Overflow();
    return int16_t(v);
}

}  // namespace

bool FitCurveSegments(const DArray& values, const DArray& carried, FitTable& outCurve, int16_t& count) {
    try {
        const int L = values.LBound();
        const int U = values.UBound();
        // A provisional count, replaced only on success; a failure further down leaves this value
        // behind.
        count = ToInteger16(2LL * U);
        FitTable work;
        for (int i = L; i <= U; ++i) {
            // `carried` is read with the bounds of `values`, so it must cover them or the call
            // returns false.
            work.At(i, 1) = carried(i);
            work.At(i, 2) = values(i);
        }
        WindowFit fit;
        for (int i = L; i <= U - 6; ++i) {
            if (values(i) > 1e7) break;
            // The fit reads the untouched input while results go to `work`, so windows in this
            // pass do not influence each other. The first and last three samples are never a
            // window's middle and keep their values.
            fit.Fit(i, [&](int k) { return values(k); });
            const int mid = i + 3;
            float f = 0.0f;
            if (!fit.failed) f = fit.At(mid);
            if (values(mid) > 0 && f > 0 && !fit.failed) {
                const double ratio = f / values(mid);
                // The fitted value is taken only within a factor of 100 of the sample: for a
                // sample of 2 it must lie between 0.02 and 200. Otherwise the sample stays.
                work.At(mid, 2) = (ratio > 0.01 && ratio < 100) ? double(f) : values(mid);
            } else {
                // A failed fit, or a sample or fitted value that is not positive, is bridged by
                // the mean of the two input neighbours.
                work.At(mid, 2) = (values(mid - 1) + values(mid + 1)) / 2;
            }
        }
        for (int g = L; g <= U; ++g) {
            // Spreads the samples to every second row. With L = 0, samples 0, 1, 2 land in rows 0,
            // 2, 4, and the next loop fills rows 1 and 3 with the means of their neighbours. The
            // table's 1001 rows therefore limit U to 500 in that case.
            const int r = 2 * g - L;
            outCurve.At(r, 2) = work.At(g, 2);
            outCurve.At(r, 1) = work.At(g, 1);
        }
        for (int f = L + 1; f <= 2 * U - 1; f += 2) {
            outCurve.At(f, 1) = (outCurve.At(f - 1, 1) + outCurve.At(f + 1, 1)) / 2;
            outCurve.At(f, 2) = (outCurve.At(f - 1, 2) + outCurve.At(f + 1, 2)) / 2;
        }
        for (int e = L; e <= 2 * U - 6; ++e) {
            if (outCurve.At(e, 1) > 1e7) break;
            // This pass works in place: each window reads rows that earlier windows have already
            // changed, so the order matters. The seven samples are copied before any row is
            // rewritten, so the current fit stays consistent.
            fit.Fit(e, [&](int k) { return outCurve.At(k, 2); });
            for (int c = 1; c <= 6; ++c) {
                const int r = e + c;
                float f = 0.0f;
                if (!fit.failed) f = fit.At(r);
                const double old = outCurve.At(r, 2);
                if (old > 0 && f > 0 && !fit.failed) {
                    const double ratio = f / old;
                    // Unlike the first pass, a rejected value is not bridged; the row keeps what
                    // it had.
                    if (ratio > 0.01 && ratio < 100) outCurve.At(r, 2) = f;
                }
            }
        }
        count = ToInteger16(2LL * U - 7);
        return true;
    } catch (const VBError&) {
        // The error itself is dropped, and outCurve may already be partly overwritten.
        return false;
    }
}

}  // namespace Aux_Math
