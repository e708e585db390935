/*
 * Builds resistor-capacitor ladders with a known answer and checks a measured structure function
 * against it. A ladder from MakeLadder goes through ToFoster, whose sum of exponentials gives the
 * heating and cooling curves that MakeCaptures and EngineCaptures sample, with optional seeded
 * noise. On the other side, ReadStructure reads a measured curve at places TrueReading derives
 * from the same ladder, and RelativeErrors and Worst reduce the difference to one number.
 */
#include "LadderFixture.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace LadderFixture {

double Ladder::TotalR() const {
    double s = 0;
    for (double r : R) s += r;
    return s;
}

double FosterNet::TotalR() const {
    double s = 0;
    for (double r : R) s += r;
    return s;
}

double FosterNet::Heating(double t) const {
    double z = 0;
    // expm1 keeps the digits that 1 - exp would cancel away when t is much smaller than tau.
    for (size_t i = 0; i < R.size(); ++i) z += R[i] * -std::expm1(-t / tau[i]);
    return z;
}

double FosterNet::Cooling(double t) const {
    double z = 0;
    for (size_t i = 0; i < R.size(); ++i) z += R[i] * std::exp(-t / tau[i]);
    return z;
}

FosterNet ToFoster(const Ladder& ladder) {
    using M = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
    const int n = int(ladder.R.size());
    // Conductance matrix of the nodes; the last resistance goes to the reference.
    M G = M::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        // Each resistance joins node i to node i + 1. The last adds only to its diagonal, and this
        // tie to the reference makes G invertible, so no eigenvalue is zero in the divisions
        // below.
        const long double g = 1.0L / ladder.R[size_t(i)];
        G(i, i) += g;
        if (i + 1 < n) {
            G(i + 1, i + 1) += g;
            G(i, i + 1) -= g;
            G(i + 1, i) -= g;
        }
    }
    // C dT/dt = -G T + P e0: symmetric form C^-1/2 G C^-1/2 = V diag(lambda) V'.
    M A(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            A(i, j) = G(i, j) / std::sqrt((long double)ladder.C[size_t(i)] * (long double)ladder.C[size_t(j)]);
    Eigen::SelfAdjointEigenSolver<M> es(A);
    FosterNet f;
    std::vector<std::pair<double, double>> terms;
    for (int k = 0; k < n; ++k) {
        const long double lambda = es.eigenvalues()(k);
        const long double v0 = es.eigenvectors()(0, k);
        // Power enters and temperature is read at node 0, so only the first component of each
        // eigenvector counts, squared. One stage with R = 2 and C = 3 gives lambda = 1/6 and v0 =
        // 1, hence tau = 6 and r = 1 / (3 / 6) = 2.
        terms.emplace_back(double(1.0L / lambda), double(v0 * v0 / (ladder.C[0] * lambda)));
    }
    // The solver returns eigenvalues ascending, so the time constants arrive descending; sorting
    // pairs keeps each resistance with its tau.
    std::sort(terms.begin(), terms.end());
    for (auto& [tau, r] : terms) {
        f.tau.push_back(tau);
        f.R.push_back(r);
    }
    return f;
}

Ladder MakeLadder(int n, double tauFirst, double tauLast, double total) {
    Ladder l;
    double weightSum = 0;
    std::vector<double> w;
    for (int i = 0; i < n; ++i) {
        // A fixed sine instead of random numbers: the weights stay between 0.5 and 1.5 and repeat
        // on every run.
        w.push_back(1.0 + 0.5 * std::sin(1.7 * i + 0.3));
        weightSum += w.back();
    }
    for (int i = 0; i < n; ++i) {
        // A single stage would divide 0 by 0 in the exponent. Three stages from 1e-4 to 1 get
        // 1e-4, 1e-2 and 1.
        const double tau = n == 1 ? tauFirst : tauFirst * std::pow(tauLast / tauFirst, double(i) / (n - 1));
        const double r = total * w[size_t(i)] / weightSum;
        l.R.push_back(r);
        l.C.push_back(tau / r);
    }
    return l;
}

int Captures::TotalPoints() const { return t1.Count() + t2.Count() + t3.Count() + t4.Count(); }

Captures MakeCaptures(const FosterNet& net, const CaptureSettings& settings, double noise, uint32_t seed) {
    // One generator feeds all four captures in turn, so changing a sample count or the call order
    // changes the noise of the later ones.
    std::mt19937 gen(seed);
    std::normal_distribution<double> gauss(0.0, noise * net.TotalR());
    auto sample = [&](DArray& t, DArray& y, int n, double end, bool heating) {
        t.ReDim(0, n - 1);
        y.ReDim(0, n - 1);
        const double dt = end / n;
        for (int k = 0; k < n; ++k) {
            // Time zero is not sampled: the first point lies at dt and the last at end.
            const double tk = dt * (k + 1);
            t(k) = tk;
            y(k) = (heating ? net.Heating(tk) : net.Cooling(tk)) + (noise > 0 ? gauss(gen) : 0.0);
        }
    };
    Captures c;
    sample(c.t1, c.y1, settings.nHeat, settings.heatEnd, true);
    sample(c.t2, c.y2, settings.nShort, settings.shortEnd, false);
    sample(c.t3, c.y3, settings.nMid, settings.midEnd, false);
    sample(c.t4, c.y4, settings.nFinal, settings.finalEnd, false);
    return c;
}

Captures EngineCaptures(const FosterNet& net, int finalReadings, double noise, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> gauss(0.0, noise * net.TotalR());
    auto sample = [&](DArray& t, DArray& y, int n, double period, double offset) {
        t.ReDim(0, n - 1);
        y.ReDim(0, n - 1);
        for (int k = 0; k < n; ++k) {
            const double tk = offset + period * (k + 1);
            t(k) = tk;
            y(k) = net.Cooling(tk) + (noise > 0 ? gauss(gen) : 0.0);
        }
    };
    Captures c;
    // This capture ends at 0.1 s and the next at 30 s, overlapping it from 0.2 ms on; t1 and y1
    // stay as constructed.
    sample(c.t2, c.y2, 100000, 1e-6, 0.0);
    sample(c.t3, c.y3, 150000, 2e-4, 0.0);
    sample(c.t4, c.y4, finalReadings, 1.0, 30.0);
    return c;
}

StructureReading TrueReading(const Ladder& ladder) {
    StructureReading r;
    double rs = 0, cs = 0;
    for (size_t i = 0; i < ladder.R.size(); ++i) {
        // Capacitance is added before the plateau and resistance after it: R = {1, 2, 3} and C =
        // {1, 4, 10} give plateaus {1, 5, 15} and steps {1, 3}.
        cs += ladder.C[i];
        r.plateaus.push_back(cs);
        rs += ladder.R[i];
        if (i + 1 < ladder.R.size()) r.steps.push_back(rs);
    }
    return r;
}

namespace {

// c at resistance x, linear in log c between the neighbouring points.
double CAt(const DArray& ro, const DArray& c, double x) {
    const int lo = ro.LBound(), hi = ro.UBound();
    if (x <= ro(lo)) return c(lo);
    for (int j = lo + 1; j <= hi; ++j) {
        if (ro(j) < x) continue;
        const double f = ro(j) > ro(j - 1) ? (x - ro(j - 1)) / (ro(j) - ro(j - 1)) : 1.0;
        // A value that is zero or negative has no logarithm, so this interval is interpolated
        // linearly.
        if (!(c(j - 1) > 0) || !(c(j) > 0)) return c(j - 1) + f * (c(j) - c(j - 1));
        return std::exp(std::log(c(j - 1)) + f * (std::log(c(j)) - std::log(c(j - 1))));
    }
    return c(hi);
}

// The first resistance at which c reaches level, linear in log c.
double RoWhere(const DArray& ro, const DArray& c, double level) {
    const int lo = ro.LBound(), hi = ro.UBound();
    if (c(lo) >= level) return ro(lo);
    for (int j = lo + 1; j <= hi; ++j) {
        if (c(j) < level) continue;
        // The floor keeps the logarithm finite when the point before the crossing is zero.
        const double a = std::log(std::max(c(j - 1), 1e-300)), b = std::log(c(j));
        const double f = b > a ? (std::log(level) - a) / (b - a) : 1.0;
        return ro(j - 1) + f * (ro(j) - ro(j - 1));
    }
    return std::nan("");
}

}  // namespace

StructureReading ReadStructure(const DArray& ro, const DArray& c, const Ladder& ladder) {
    const StructureReading t = TrueReading(ladder);
    StructureReading m;
    for (size_t i = 0; i < t.steps.size(); ++i)
        m.steps.push_back(RoWhere(ro, c, std::sqrt(t.plateaus[i] * t.plateaus[i + 1])));
    double start = 0;
    for (size_t i = 0; i < t.plateaus.size(); ++i) {
        const double end = start + ladder.R[i];
        m.plateaus.push_back(CAt(ro, c, 0.5 * (start + end)));
        start = end;
    }
    return m;
}

std::vector<double> RelativeErrors(const std::vector<double>& measured, const std::vector<double>& truth) {
    std::vector<double> e;
    for (size_t i = 0; i < truth.size() && i < measured.size(); ++i) e.push_back((measured[i] - truth[i]) / truth[i]);
    return e;
}

double Worst(const std::vector<double>& relErrors, size_t from) {
    double w = 0;
    for (size_t i = from; i < relErrors.size(); ++i) {
        const double e = relErrors[i];
        // std::max would drop a NaN, because comparing with it is false, and a step that was never
        // found would pass unnoticed.
        if (std::isnan(e)) return std::numeric_limits<double>::infinity();
        w = std::max(w, std::fabs(e));
    }
    return w;
}

}  // namespace LadderFixture
