/*
 * Divides the die into thin slices and joins them to the front of the package's thermal ladder.
 * DieSlices() chooses relative thicknesses, and PrependDie() scales them by the die's totals and
 * splices the ladders. The functions keep no state, and DieC is taken as positive once HasDie()
 * holds, which CheckDie() verifies.
 */
#include "sim/Die.h"

#include <cmath>

namespace Sim {

void ReadDieSettings(SimIni& ini, const QString& section, DieTruth& d) {
    ini.Num(section, QStringLiteral("DieR"), d.r);
    ini.Num(section, QStringLiteral("DieC"), d.c);
    ini.Int(section, QStringLiteral("DieSegments"), d.segments);
}

std::vector<SettingProblem> CheckDie(const DieTruth& d, const QString& section) {
    std::vector<SettingProblem> out;
    if (!std::isfinite(d.r) || d.r < 0.0)
        out.push_back({section, QStringLiteral("DieR"), QStringLiteral("must be a resistance of 0 K/W (no die) or more")});
    // DieC is judged only where a die exists, so DieR 0 passes with any DieC.
    if (HasDie(d) && !(std::isfinite(d.c) && d.c > 0.0))
        out.push_back({section, QStringLiteral("DieC"), QStringLiteral("must be a positive capacitance where DieR is set")});
    if (d.segments < 1 || d.segments > kMaxDieSegments)
        out.push_back({section, QStringLiteral("DieSegments"),
                       QStringLiteral("must be a number of slices from 1 to %1").arg(kMaxDieSegments)});
    return out;
}

bool HasDie(const DieTruth& d) { return std::isfinite(d.r) && d.r > 0.0; }

double DieTimeConstant(const DieTruth& d) { return HasDie(d) ? d.r * d.c : 0.0; }

double DieSqrtLaw(const DieTruth& d, double t) {
    if (!HasDie(d) || !(t > 0.0)) return 0.0;
    return 2.0 * std::sqrt(t * d.r / (M_PI * d.c));
}

std::vector<double> DieSlices(const DieTruth& d) {
    const int n = d.segments;
    if (!HasDie(d) || n < 1) return {};
    // A slice of relative thickness h has the time constant h^2 R C.
    const double first = std::sqrt(kDieFirstSliceSeconds / DieTimeConstant(d));
    // The ratio between neighbouring slices; it stays 1 when equal slices are already no thicker
    // than the wanted first one. With the defaults R C is 0.00096 s, so first is sqrt(1e-8 /
    // 0.00096) = 0.0032, well below 1/32 = 0.031, and the slices are graded.
    double q = 1.0;
    if (first < 1.0 / n) {
        // h1 (1 + q + ... + q^(n-1)) = 1, increasing in q.
        auto total = [&](double ratio) {
            double s = 0.0, h = first;
            for (int k = 0; k < n; ++k, h *= ratio) s += h;
            return s;
        };
        double lo = 1.0, hi = 2.0;
        while (total(hi) < 1.0) hi *= 2.0;
        for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
            const double mid = 0.5 * (lo + hi);
            (total(mid) < 1.0 ? lo : hi) = mid;
        }
        q = 0.5 * (lo + hi);
    }
    std::vector<double> h(static_cast<size_t>(n));
    double s = 0.0, v = 1.0;
    // Builds the thicknesses from 1 upwards and divides by their sum afterwards, so they add up to
    // 1 whatever small error is left in q.
    for (int k = 0; k < n; ++k, v *= q) s += h[size_t(k)] = v;
    for (double& x : h) x /= s;
    return h;
}

void PrependDie(const DieTruth& d, std::vector<double>& cauerR, std::vector<double>& cauerC) {
    const std::vector<double> h = DieSlices(d);
    if (h.empty() || cauerR.empty() || cauerC.empty()) return;
    std::vector<double> R, C;
    R.reserve(h.size() + cauerR.size());
    C.reserve(h.size() + cauerC.size());
    // Each slice keeps half its heat capacity at either face.
    double carried = 0.0;
    // Neighbouring slices share a node, which gets half the heat capacity of each. Two equal
    // slices of R 0.08 and C 0.012 give resistances 0.04 and 0.04 and capacitances 0.003 and
    // 0.006, with 0.003 carried on to the package's first node.
    for (double x : h) {
        C.push_back(carried + 0.5 * d.c * x);
        R.push_back(d.r * x);
        carried = 0.5 * d.c * x;
    }
    // This node already includes the package's first capacitance, so the copy below starts at the
    // second one.
    C.push_back(carried + cauerC.front());
    R.insert(R.end(), cauerR.begin(), cauerR.end());
    C.insert(C.end(), cauerC.begin() + 1, cauerC.end());
    cauerR.swap(R);
    cauerC.swap(C);
}

} // namespace Sim
