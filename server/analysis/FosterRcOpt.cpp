#include "server/analysis/FosterRcOpt.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace FosterRcOpt {

namespace {

// Accepted damped steps per pass and the damping range.
constexpr int kStepsPerPass = 12;
constexpr double kLambdaStart = 1e-3;
constexpr double kLambdaMax = 1e12;
// Largest change of one logarithmic unknown in one step (a factor of e^3).
constexpr double kMaxLogStep = 3.0;

struct Curve {
    const double* t;
    const double* z;
    int P;
};

// Sum of squared percentage deviations of the network (lnR, lnTau).
double ErrorOf(const Curve& c, const Eigen::VectorXd& p, int k) {
    double sum = 0.0;
    for (int i = 0; i < c.P; ++i) {
        if (!(c.z[i] > 0.0)) continue;
        double m = 0.0;
        for (int j = 0; j < k; ++j) {
            const double r = std::exp(p[j]);
            const double tau = std::exp(p[k + j]);
            m += r * -std::expm1(-c.t[i] / tau);
        }
        const double d = 100.0 * (m - c.z[i]) / c.z[i];
        sum += d * d;
    }
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

// Normal equations J'J and J'r of the residuals at p.
void Normal(const Curve& c, const Eigen::VectorXd& p, int k, Eigen::MatrixXd& jtj, Eigen::VectorXd& jtr) {
    const int np = 2 * k;
    jtj.setZero(np, np);
    jtr.setZero(np);
    Eigen::VectorXd row(np);
    std::vector<double> r(static_cast<size_t>(k)), tau(static_cast<size_t>(k));
    for (int j = 0; j < k; ++j) {
        r[size_t(j)] = std::exp(p[j]);
        tau[size_t(j)] = std::exp(p[k + j]);
    }
    for (int i = 0; i < c.P; ++i) {
        if (!(c.z[i] > 0.0)) continue;
        const double w = 100.0 / c.z[i];
        double m = 0.0;
        for (int j = 0; j < k; ++j) {
            const double x = c.t[i] / tau[size_t(j)];
            const double e = std::exp(-x);
            m += r[size_t(j)] * (1.0 - e);
            row[j] = w * r[size_t(j)] * (1.0 - e);      // d/d ln R
            row[k + j] = -w * r[size_t(j)] * e * x;      // d/d ln tau
        }
        const double res = w * (m - c.z[i]);
        jtj.selfadjointView<Eigen::Lower>().rankUpdate(row);
        jtr += row * res;
    }
    jtj = jtj.selfadjointView<Eigen::Lower>();
}

// Spreads a start whose stages all share one time constant over the span of
// the curve.
void SpreadStart(const Curve& c, Eigen::VectorXd& p, int k) {
    double tLo = 0.0, tHi = 0.0, zEnd = 0.0;
    for (int i = 0; i < c.P; ++i) {
        if (c.t[i] > 0.0 && c.z[i] > 0.0) {
            if (tLo == 0.0) tLo = c.t[i];
            tHi = c.t[i];
            zEnd = c.z[i];
        }
    }
    if (!(tLo > 0.0) || !(tHi > tLo) || !(zEnd > 0.0)) return;
    const double lLo = std::log(tLo), lHi = std::log(tHi);
    for (int j = 0; j < k; ++j) {
        p[j] = std::log(zEnd / k);
        p[k + j] = lLo + (lHi - lLo) * (j + 0.5) / k;
    }
}

}  // namespace

double optimize_foster(int32_t k, double* R, double* C, int32_t P, const double* t, const double* z,
                       double* aux) {
    if (aux) *aux = 0.0;
    if (k < 1 || P < 1 || !R || !C || !t || !z) return std::numeric_limits<double>::infinity();
    const Curve curve{t, z, P};
    const int np = 2 * k;
    Eigen::VectorXd p(np);
    bool allEqual = true;
    for (int j = 0; j < k; ++j) {
        const double r = R[j] > 0.0 ? R[j] : 1e-12;
        const double tau = R[j] * C[j] > 0.0 ? R[j] * C[j] : 1e-12;
        p[j] = std::log(r);
        p[k + j] = std::log(tau);
        if (j > 0 && std::fabs(p[k + j] - p[k]) > 1e-9) allEqual = false;
    }
    if (k > 1 && allEqual) SpreadStart(curve, p, k);

    double err = ErrorOf(curve, p, k);
    double lambda = kLambdaStart;
    Eigen::MatrixXd jtj;
    Eigen::VectorXd jtr;
    for (int step = 0; step < kStepsPerPass && lambda < kLambdaMax; ++step) {
        Normal(curve, p, k, jtj, jtr);
        bool accepted = false;
        while (lambda < kLambdaMax) {
            Eigen::MatrixXd a = jtj;
            for (int i = 0; i < np; ++i) a(i, i) += lambda * std::max(jtj(i, i), 1e-12);
            Eigen::VectorXd d = a.ldlt().solve(-jtr);
            if (!d.allFinite()) {
                lambda *= 10.0;
                continue;
            }
            const double big = d.cwiseAbs().maxCoeff();
            if (big > kMaxLogStep) d *= kMaxLogStep / big;
            const Eigen::VectorXd q = p + d;
            const double e = ErrorOf(curve, q, k);
            if (e < err) {
                p = q;
                err = e;
                lambda = std::max(lambda * 0.1, 1e-12);
                accepted = true;
                break;
            }
            lambda *= 10.0;
        }
        if (!accepted) break;
    }

    std::vector<double> taus(static_cast<size_t>(k));
    for (int j = 0; j < k; ++j) {
        R[j] = std::exp(p[j]);
        taus[size_t(j)] = std::exp(p[k + j]);
        C[j] = taus[size_t(j)] / R[j];
    }
    if (aux) {
        std::sort(taus.begin(), taus.end());
        double worst = 0.0;
        for (size_t j = 1; j < taus.size(); ++j) worst = std::max(worst, taus[j - 1] / taus[j]);
        *aux = 10.0 * worst;
    }
    return err;
}

}  // namespace FosterRcOpt
