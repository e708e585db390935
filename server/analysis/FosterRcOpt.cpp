#include "server/analysis/FosterRcOpt.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace FosterRcOpt {

namespace {

// Function evaluations of one pass (each a model curve on every point), and
// the relative change of the error and of the unknowns at which a pass ends:
// the next pass goes on from there.
constexpr int kEvaluationsPerStage = 20;
constexpr double kPassTolerance = 1e-6;
// A resistance never leaves the fit as exactly 0 (its capacitance would be
// infinite): at least this share of the total.
constexpr double kLeastShare = 1e-12;
// Relative lowering of the error below which a pass keeps the old network.
constexpr double kLeastImprovement = 1e-7;

// The logistic function, without overflow at either end, and its inverse.
double Logistic(double u) {
    if (u >= 0) return 1.0 / (1.0 + std::exp(-u));
    const double e = std::exp(u);
    return e / (1.0 + e);
}
double Logit(double s) { return std::log(s / (1.0 - s)); }

// The curve and the bounds of the unknowns. Unknowns: u(j) gives
// R(j) = total s(u(j)), v(j) gives ln tau(j) = lnLo + (lnHi - lnLo) s(v(j)).
struct Problem {
    std::vector<double> t, z;
    int k = 0;
    double total = 0, lnLo = 0, lnHi = 0;

    double R(const Eigen::VectorXd& x, int j) const { return total * Logistic(x[j]); }
    double Tau(const Eigen::VectorXd& x, int j) const {
        return std::exp(lnLo + (lnHi - lnLo) * Logistic(x[k + j]));
    }
    // Unknowns of a stage, kept a hair inside the bounds so the transforms
    // stay finite.
    void Set(Eigen::VectorXd& x, int j, double r, double tau) const {
        const double s = std::clamp(r / total, 1e-9, 1.0 - 1e-9);
        const double q = std::clamp((std::log(tau) - lnLo) / (lnHi - lnLo), 1e-9, 1.0 - 1e-9);
        x[j] = Logit(s);
        x[k + j] = Logit(q);
    }
};

// Residuals in percent of the total, and their Jacobian, as the MINPACK
// driver asks for them.
struct Functor {
    const Problem& p;
    int values() const { return int(p.t.size()); }
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
        const double w = 100.0 / p.total;
        for (size_t i = 0; i < p.t.size(); ++i) {
            double m = 0;
            for (int j = 0; j < p.k; ++j) m += p.R(x, j) * -std::expm1(-p.t[i] / p.Tau(x, j));
            f[Eigen::Index(i)] = w * (m - p.z[i]);
        }
        return 0;
    }
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& J) const {
        const double w = 100.0 / p.total;
        const double span = p.lnHi - p.lnLo;
        for (int j = 0; j < p.k; ++j) {
            const double su = Logistic(x[j]), sv = Logistic(x[p.k + j]);
            const double r = p.total * su, tau = p.Tau(x, j);
            const double dR = p.total * su * (1 - su);   // dR / du
            const double dLnTau = span * sv * (1 - sv);    // d ln tau / dv
            for (size_t i = 0; i < p.t.size(); ++i) {
                const double q = p.t[i] / tau;
                const double e = std::exp(-q);
                J(Eigen::Index(i), j) = w * dR * (1 - e);
                J(Eigen::Index(i), p.k + j) = -w * r * e * q * dLnTau;
            }
        }
        return 0;
    }
};

double ErrorOf(const Problem& p, const Eigen::VectorXd& x) {
    Eigen::VectorXd f(Eigen::Index(p.t.size()));
    Functor{p}(x, f);
    const double e = f.squaredNorm();
    return std::isfinite(e) ? e : std::numeric_limits<double>::infinity();
}

// The curve of p reduced to at most kMaxFitPoints means of neighbouring
// points (time and value alike), for the optimisation of a long curve.
Problem Reduced(const Problem& p) {
    const size_t n = p.t.size();
    if (n <= size_t(kMaxFitPoints)) return p;
    Problem r = p;
    r.t.clear();
    r.z.clear();
    for (size_t b = 0; b < size_t(kMaxFitPoints); ++b) {
        const size_t from = b * n / size_t(kMaxFitPoints), to = (b + 1) * n / size_t(kMaxFitPoints);
        double st = 0, sz = 0;
        for (size_t i = from; i < to; ++i) {
            st += p.t[i];
            sz += p.z[i];
        }
        r.t.push_back(st / double(to - from));
        r.z.push_back(sz / double(to - from));
    }
    return r;
}

}  // namespace

double NoiseVariance(int32_t P, const double* t, const double* z) {
    constexpr int kMinPoints = 20;
    if (P < kMinPoints || !t || !z) return 0.0;
    std::vector<double> u, y;
    double top = 0.0;
    for (int i = 0; i < P; ++i) {
        if (!(t[i] > 0) || !std::isfinite(t[i]) || !std::isfinite(z[i])) continue;
        const double lu = std::log(t[i]);
        if (!u.empty() && !(lu > u.back())) continue;
        u.push_back(lu);
        y.push_back(z[i]);
        top = std::max(top, std::fabs(z[i]));
    }
    if (!(top > 0) || u.size() < size_t(kMinPoints)) return 0.0;
    // Per window of seven points: the divided-difference weights c_j =
    // 1 / prod_{l != j} (u_j - u_l), which annihilate every polynomial of
    // degree 5; (sum c_j y_j)^2 / sum c_j^2 estimates the noise variance.
    std::vector<double> d;
    d.reserve(u.size());
    for (size_t i = 0; i + 6 < u.size(); ++i) {
        double c[7], num = 0, den = 0;
        const double scale = u[i + 6] - u[i];
        for (int j = 0; j < 7; ++j) {
            double prod = 1.0;
            for (int l = 0; l < 7; ++l)
                if (l != j) prod *= (u[i + size_t(j)] - u[i + size_t(l)]) / scale;
            c[j] = 1.0 / prod;
        }
        for (int j = 0; j < 7; ++j) {
            num += c[j] * y[i + size_t(j)];
            den += c[j] * c[j];
        }
        const double v = num * num / den;
        if (std::isfinite(v)) d.push_back(v);
    }
    if (d.size() < 10) return 0.0;
    std::sort(d.begin(), d.end());
    const size_t kept = d.size() - d.size() / 50;
    double sum = 0;
    for (size_t i = 0; i < kept; ++i) sum += d[i];
    // Without its largest 2 %, the mean of squared normal deviates is 0.867 of
    // their variance.
    const double pct = 100.0 / top;
    return sum / double(kept) / 0.867 * pct * pct;
}

double RoundingVariance(int32_t P, const double* z) {
    constexpr int kMostDigits = 9;
    if (P < 1 || !z) return 0.0;
    // The significant digits of each value: the fewest whose rounding gives
    // it back to a part in 10^12.
    auto digitsOf = [](double v) {
        const double a = std::fabs(v);
        const int e = int(std::floor(std::log10(a)));
        for (int d = 1; d <= kMostDigits; ++d) {
            const double unit = std::pow(10.0, e - d + 1);
            if (std::fabs(a - std::round(a / unit) * unit) <= 1e-12 * a) return d;
        }
        return kMostDigits + 1;
    };
    int digits = 0;
    double top = 0.0;
    for (int i = 0; i < P; ++i) {
        if (!std::isfinite(z[i]) || z[i] == 0.0) continue;
        digits = std::max(digits, digitsOf(z[i]));
        top = std::max(top, std::fabs(z[i]));
    }
    if (digits == 0 || digits > kMostDigits || !(top > 0)) return 0.0;
    // A value rounded to a unit of its last digit is off by up to half that
    // unit. Along a flat stretch every point is off by the same amount, which
    // the fit cannot tell from the curve, so the bound counts, not the
    // unit^2 / 12 of independent rounding.
    double sum = 0.0;
    int n = 0;
    for (int i = 0; i < P; ++i) {
        if (!std::isfinite(z[i])) continue;
        ++n;
        if (z[i] == 0.0) continue;
        const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(z[i]))) - digits + 1) / top * 100.0;
        sum += unit * unit / 4.0;
    }
    return n ? sum / n : 0.0;
}

namespace {

// The regularised incomplete beta function I_x(a, b), by its continued
// fraction (modified Lentz), on the side of x where it converges fast.
double IncompleteBeta(double a, double b, double x) {
    if (!(x > 0)) return 0.0;
    if (!(x < 1)) return 1.0;
    if (x > (a + 1) / (a + b + 2)) return 1.0 - IncompleteBeta(b, a, 1.0 - x);
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                                  b * std::log1p(-x)) / a;
    constexpr double tiny = 1e-300;
    double f = 1.0, c = 1.0, d = 0.0;
    for (int i = 0; i <= 400; ++i) {
        const int m = i / 2;
        double num;
        if (i == 0)
            num = 1.0;
        else if (i % 2 == 0)
            num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
        else
            num = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
        d = 1.0 + num * d;
        if (std::fabs(d) < tiny) d = tiny;
        d = 1.0 / d;
        c = 1.0 + num / c;
        if (std::fabs(c) < tiny) c = tiny;
        const double cd = c * d;
        f *= cd;
        if (std::fabs(1.0 - cd) < 1e-12) break;
    }
    return front * (f - 1.0);
}

}  // namespace

double FCritical(double d1, double d2, double alpha) {
    if (!(d1 > 0) || !(d2 > 0) || !(alpha > 0) || !(alpha < 1)) return std::numeric_limits<double>::quiet_NaN();
    // The upper tail of F(d1, d2) at f is I_{d2/(d2 + d1 f)}(d2/2, d1/2);
    // it falls as f grows: bisection on the logarithm of f.
    auto tail = [&](double f) { return IncompleteBeta(d2 / 2, d1 / 2, d2 / (d2 + d1 * f)); };
    double lo = std::log(1e-8), hi = std::log(1e8);
    for (int i = 0; i < 200 && hi - lo > 1e-12; ++i) {
        const double mid = 0.5 * (lo + hi);
        (tail(std::exp(mid)) > alpha ? lo : hi) = mid;
    }
    return std::exp(0.5 * (lo + hi));
}

double Redundancy(const std::vector<double>& R, const std::vector<double>& tau, double total) {
    double worst = 0;
    if (!(total > 0)) return std::numeric_limits<double>::infinity();
    for (double r : R) worst = std::max(worst, r > 0 ? kMinStageShare * total / r : std::numeric_limits<double>::infinity());
    std::vector<double> sorted = tau;
    std::sort(sorted.begin(), sorted.end());
    for (size_t j = 1; j < sorted.size(); ++j)
        worst = std::max(worst, sorted[j] > 0 ? kMinTauRatio * sorted[j - 1] / sorted[j] : 0.0);
    return worst;
}

double optimize_foster(int32_t k, double* R, double* C, int32_t P, const double* t, const double* z,
                       double* aux) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (aux) *aux = 0.0;
    if (k < 1 || P < 1 || !R || !C || !t || !z) return kInf;

    Problem p;
    p.k = k;
    double tFirst = kInf, tLast = 0, zEnd = 0;
    for (int i = 0; i < P; ++i) {
        if (!std::isfinite(t[i]) || !std::isfinite(z[i]) || !(t[i] > 0)) continue;
        p.t.push_back(t[i]);
        p.z.push_back(z[i]);
        tFirst = std::min(tFirst, t[i]);
        if (t[i] >= tLast) {
            tLast = t[i];
            zEnd = z[i];
        }
        p.total = std::max(p.total, z[i]);
    }
    if (int(p.t.size()) < 2 * k || !(p.total > 0) || !(tLast > tFirst)) return kInf;
    p.lnLo = std::log(tFirst / 10);
    p.lnHi = std::log(tLast * 10);

    Eigen::VectorXd x(2 * k);
    bool allEqual = k > 1;
    for (int j = 0; j < k; ++j) {
        const double tau = R[j] * C[j];
        if (j > 0 && !(std::fabs(tau - R[0] * C[0]) <= 1e-9 * std::fabs(R[0] * C[0]))) allEqual = false;
        p.Set(x, j, std::isfinite(R[j]) && R[j] > 0 ? R[j] : p.total / k,
              std::isfinite(tau) && tau > 0 ? tau : std::sqrt(tFirst * tLast));
    }
    const Problem fitted = Reduced(p);
    // One Levenberg-Marquardt run from x on the fitted points; the error of
    // the result on every point.
    auto minimise = [&](Eigen::VectorXd& y) {
        Functor f{fitted};
        Eigen::LevenbergMarquardt<Functor> lm(f);
        lm.parameters.maxfev = kEvaluationsPerStage * k;
        lm.parameters.ftol = kPassTolerance;
        lm.parameters.xtol = kPassTolerance;
        lm.minimize(y);
        return y.allFinite() ? ErrorOf(p, y) : kInf;
    };
    double err = ErrorOf(p, x);
    if (allEqual) {
        // The first pass tries time constants spread log-evenly over the time
        // span of the curve and over the span in which it rises (from 2 % to
        // 98 % of its end value), at three offsets, and goes on from the best.
        const double share = (zEnd > 0 ? zEnd : p.total) / k;
        double tRise = tFirst, tTop = tLast;
        for (size_t i = 0; i < p.t.size(); ++i)
            if (p.z[i] > 0.02 * zEnd) {
                tRise = p.t[i];
                break;
            }
        for (size_t i = 0; i < p.t.size(); ++i)
            if (p.z[i] > 0.98 * zEnd) {
                tTop = p.t[i];
                break;
            }
        struct Spread {
            double from, to, offset;
        };
        std::vector<Spread> spreads{{tFirst, tLast, 0.5}};
        if (tTop > tRise)
            for (double offset : {0.5, 0.25, 0.75}) spreads.push_back({tRise, std::max(tRise, tTop / 3), offset});
        err = kInf;
        for (const Spread& sp : spreads) {
            Eigen::VectorXd y(2 * k);
            for (int j = 0; j < k; ++j)
                p.Set(y, j, share, std::exp(std::log(sp.from) + std::log(sp.to / sp.from) * (j + sp.offset) / k));
            const double e = minimise(y);
            if (e < err) {
                err = e;
                x = y;
            }
        }
        if (!std::isfinite(err)) err = ErrorOf(p, x);
    } else {
        Eigen::VectorXd y = x;
        const double after = minimise(y);
        // Only a real improvement counts: a pass that crawls by rounding
        // steps leaves the network as it was, so the passes end.
        if (after < err * (1.0 - kLeastImprovement)) {
            x = y;
            err = after;
        }
    }

    std::vector<double> rs(static_cast<size_t>(k)), taus(static_cast<size_t>(k));
    for (int j = 0; j < k; ++j) {
        rs[size_t(j)] = std::max(p.R(x, j), kLeastShare * p.total);
        taus[size_t(j)] = p.Tau(x, j);
        R[j] = rs[size_t(j)];
        C[j] = taus[size_t(j)] / rs[size_t(j)];
    }
    if (aux) *aux = Redundancy(rs, taus, p.total);
    return err;
}

}  // namespace FosterRcOpt
