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
constexpr double kLeastImprovement = 1e-10;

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

}  // namespace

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
    if (allEqual) {
        const double share = (zEnd > 0 ? zEnd : p.total) / k;
        for (int j = 0; j < k; ++j)
            p.Set(x, j, share, std::exp(std::log(tFirst) + std::log(tLast / tFirst) * (j + 0.5) / k));
    }

    const double before = ErrorOf(p, x);
    Eigen::VectorXd y = x;
    Functor f{p};
    Eigen::LevenbergMarquardt<Functor> lm(f);
    lm.parameters.maxfev = kEvaluationsPerStage * k;
    lm.parameters.ftol = kPassTolerance;
    lm.parameters.xtol = kPassTolerance;
    lm.minimize(y);
    const double after = y.allFinite() ? ErrorOf(p, y) : kInf;
    // Only a real improvement counts: a pass that crawls by rounding steps
    // leaves the network as it was, so the passes end.
    double err = before;
    if (after < before * (1.0 - kLeastImprovement)) {
        x = y;
        err = after;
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
