// The recovery table of the compact fit: known Foster networks of 2 to 6
// stages, their curves clean and with noise, and the engine's own model
// curves of them, each written to a file, fitted with the automatic stage
// choice by clsRCModel (SetUp, Run) and compared with the network. The tests
// and bench_rcmodel share it.
//
// How close a fit can come depends on the noise: the Cramer-Rao bound gives,
// from the sensitivities of the curve to each R and tau at the truth, the
// standard deviation below which no estimator gets from that noise. A stage's
// R and tau count as recovered within four of those deviations (plus 0.01 %
// for the arithmetic), the noise being the rms of the file's values about the
// true curve (the added noise, or the rounding of the file's digits).
#pragma once

#include "RcTestUtil.h"

#include "common/VBFile.h"
#include "server/analysis/FosterRcOpt.h"
#include "server/analysis/clsRCModel.h"
#include "server/analysis/modModel.h"
#include "server/core/ServerState.h"

#include <Eigen/Dense>

#include <QDir>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <vector>

namespace recovery {

struct Network {
    const char* name;
    std::vector<double> R, tau;   // sorted by tau
    double Total() const { return std::accumulate(R.begin(), R.end(), 0.0); }
};

// Stages a decade apart (two six-stage networks, the second with uneven
// shares), and networks of 4 to 6 stages about 1.5 decades apart, whose
// stages 1 % noise still resolves.
inline const std::vector<Network>& Networks() {
    static const std::vector<Network> nets = {
        {"2 stages", {0.8, 2.5}, {1e-3, 0.5}},
        {"3 stages", {0.3, 1.1, 2.0}, {2e-4, 0.02, 3.0}},
        {"4 stages a decade apart", {0.2, 0.5, 1.0, 2.0}, {1e-4, 1e-3, 1e-2, 1e-1}},
        {"5 stages a decade apart", {0.15, 0.4, 0.6, 1.0, 1.8}, {1e-5, 1e-4, 1e-3, 1e-2, 1e-1}},
        {"6 stages a decade apart", {0.1, 0.3, 0.5, 0.8, 1.2, 2.0}, {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1.0}},
        {"6 uneven stages a decade apart", {0.6, 0.3, 1.2, 0.4, 1.5, 0.9}, {3e-6, 3e-5, 3e-4, 3e-3, 3e-2, 3e-1}},
        {"4 stages wide apart", {0.4, 0.8, 1.2, 1.6}, {1e-4, 3e-3, 1e-1, 3.0}},
        {"5 stages wide apart", {0.3, 0.6, 0.9, 1.2, 1.5}, {1e-5, 3e-4, 1e-2, 3e-1, 10.0}},
        {"6 stages wide apart", {0.3, 0.5, 0.7, 0.9, 1.1, 1.3}, {1e-5, 3e-4, 1e-2, 3e-1, 10.0, 300.0}},
        {"6 uneven stages wide apart", {0.2, 0.6, 1.0, 0.5, 1.5, 0.8}, {3e-6, 1e-4, 3e-3, 1e-1, 3.0, 100.0}},
    };
    return nets;
}

enum class Source {
    Measured,   // points log-spaced from 1 us to 10^4 s, with noise of the given share of the total
    Model,      // the model curve GenerateRCModelData writes of the network, with that noise added
};

struct Case {
    const Network* net;
    Source source;
    double noise;   // share of the total
    uint32_t seed;
    int points = 400;   // Measured only
    // The stage count the fit must find: the network's own, or, where the
    // noise or a small share leaves some stages to chance, any count from
    // the stages the noise rule leaves (ResolvedStages) up to the network's.
    bool countByNoise = false;
};

inline QString Describe(const Case& c) {
    if (c.source == Source::Model && c.noise == 0) return QStringLiteral("%1, model curve").arg(c.net->name);
    if (c.source == Source::Model)
        return QStringLiteral("%1, model curve, noise %2 %, seed %3").arg(c.net->name).arg(100.0 * c.noise).arg(c.seed);
    const QString pts = c.points == 400 ? QString() : QStringLiteral(", %1 points").arg(c.points);
    return QStringLiteral("%1, noise %2 %, seed %3%4").arg(c.net->name).arg(100.0 * c.noise).arg(c.seed).arg(pts);
}

inline void PrintTo(const Case& c, std::ostream* os) { *os << Describe(c).toStdString(); }

// Networks the fit met in the field, and random ones of the same kinds: a
// stage of less than 1 % of the total, which a compact model may leave out;
// stages of unequal spacing, with a close pair; the engine's own model
// curves of them, whose four significant digits are their noise.
inline const std::vector<Network>& FieldNetworks() {
    static const std::vector<Network> nets = {
        {"3 stages, one small", {0.02, 1.0, 2.0}, {1e-4, 1e-2, 1.0}},
        {"4 stages unevenly apart", {1.172, 0.368, 0.146, 1.794}, {1.65e-5, 2.54e-4, 0.01, 0.067}},
        {"4 stages, a small last", {0.18, 0.13, 2.82, 0.0252}, {2.2e-5, 1.33e-4, 7.81e-4, 0.0192}},
        {"5 stages, two small", {2.24, 0.0414, 0.021, 0.738, 1.22}, {1.91e-5, 7.6e-5, 6.27e-4, 0.012, 0.719}},
        {"4 stages, three small", {2.85, 0.0366, 0.0209, 0.0403}, {4.87e-6, 4.79e-4, 2.93e-3, 0.226}},
        {"6 stages, the first at 1.5 us", {0.096, 0.367, 0.0982, 0.0533, 0.585, 0.446},
         {1.53e-6, 2.88e-4, 4.41e-3, 0.136, 2.89, 110.0}},
        {"6 stages with a close pair", {0.823, 0.1209, 0.1002, 1.8, 0.2241, 0.05975},
         {2.324e-6, 1.181e-5, 1.173e-3, 3.873e-3, 0.102, 2.852}},
        {"6 stages, a small second", {0.62, 0.0288, 0.604, 0.183, 0.0805, 0.334},
         {1.81e-5, 2.67e-4, 4.27e-3, 0.242, 3.41, 16.3}},
    };
    return nets;
}

// Every network clean and as its model curve, and three seeds of each noise;
// at 1 % noise the networks wide apart only: stages a decade apart are then
// beyond what the noise resolves (the bound allows 17 to 58 % on their R and
// tau). Then the field networks, each as it was met.
inline std::vector<Case> Table() {
    std::vector<Case> rows;
    for (const Network& n : Networks()) {
        rows.push_back({&n, Source::Measured, 0.0, 1});
        rows.push_back({&n, Source::Model, 0.0, 1});
    }
    for (double noise : {0.001, 0.003, 0.01})
        for (const Network& n : Networks()) {
            const bool decadeApart = n.R.size() >= 4 && QString(n.name).contains("decade");
            if (noise >= 0.01 && decadeApart) continue;
            for (uint32_t seed = 1; seed <= 3; ++seed) rows.push_back({&n, Source::Measured, noise, seed});
        }
    const std::vector<Network>& f = FieldNetworks();
    rows.push_back({&f[0], Source::Measured, 0.0, 1, 400, true});
    rows.push_back({&f[0], Source::Measured, 0.0, 1, 1000, true});
    rows.push_back({&f[1], Source::Model, 0.0, 1});
    for (uint32_t seed = 1; seed <= 3; ++seed) rows.push_back({&f[1], Source::Model, 0.01, seed, 400, true});
    rows.push_back({&f[2], Source::Measured, 0.0, 1, 400, true});
    rows.push_back({&f[3], Source::Measured, 0.001, 1, 1000, true});
    rows.push_back({&f[4], Source::Model, 0.0, 1, 400, true});
    rows.push_back({&f[5], Source::Model, 0.0, 1});
    rows.push_back({&f[6], Source::Model, 0.0, 1});
    rows.push_back({&f[7], Source::Model, 0.0, 1});
    return rows;
}

inline double Heating(const Network& n, double t) {
    double z = 0.0;
    for (size_t k = 0; k < n.R.size(); ++k) z += n.R[k] * (1.0 - std::exp(-t / n.tau[k]));
    return z;
}

// The standard deviations (relative, for R and for tau) that the Cramer-Rao
// bound allows each stage of n on the times t with noise sigma.
inline void Bound(const Network& n, const std::vector<double>& t, double sigma, std::vector<double>& sdR,
                  std::vector<double>& sdTau) {
    const int k = int(n.R.size());
    Eigen::MatrixXd J(Eigen::Index(t.size()), 2 * k);
    for (size_t i = 0; i < t.size(); ++i)
        for (int j = 0; j < k; ++j) {
            const double e = std::exp(-t[i] / n.tau[size_t(j)]);
            J(Eigen::Index(i), j) = n.R[size_t(j)] * (1.0 - e);                             // d z / d ln R
            J(Eigen::Index(i), k + j) = -n.R[size_t(j)] * t[i] / n.tau[size_t(j)] * e;     // d z / d ln tau
        }
    const Eigen::MatrixXd cov = (J.transpose() * J).inverse() * sigma * sigma;
    sdR.assign(size_t(k), 0.0);
    sdTau.assign(size_t(k), 0.0);
    for (int j = 0; j < k; ++j) {
        sdR[size_t(j)] = std::sqrt(std::max(0.0, cov(j, j)));
        sdTau[size_t(j)] = std::sqrt(std::max(0.0, cov(k + j, k + j)));
    }
}

// The noise rule of the table: the stages a fit can be held to at noise
// sigma on the times t, those that carry at least twice the share below
// which the fit counts a stage as carrying nothing of its own, and whose R
// and tau the bound tells within a factor of 2 (four deviations of their
// logarithms below ln 2). precise: every stage's R and tau is told within
// that factor, whatever its share.
inline int ResolvedStages(const Network& n, const std::vector<double>& t, double sigma, bool* precise = nullptr) {
    std::vector<double> sdR, sdTau;
    Bound(n, t, sigma, sdR, sdTau);
    int resolved = 0;
    bool all = true;
    for (size_t j = 0; j < n.R.size(); ++j) {
        const bool told = 4.0 * sdR[j] < std::log(2.0) && 4.0 * sdTau[j] < std::log(2.0);
        all = all && told;
        if (told && n.R[j] >= 2.0 * FosterRcOpt::kMinStageShare * n.Total()) ++resolved;
    }
    if (precise) *precise = all;
    return resolved;
}

// The data root clsRCModel works in.
inline void UseDataRoot(const QString& dir) {
    ResetServerState();
    modModel::ResetEngine();
    State().Core.DataRoot = dir + "/";
    State().Core.AppDataDir = dir + "/";
    State().Core.DocDir = dir + "/";
    modModel::Engine().memoryReportDone = true;
}

// Writes the curve file of the case into dir: the path.
inline QString WriteCurve(const Case& c, const QString& dir) {
    const QString path = dir + "/recovery_HtgSim.txt";
    modModel::CurveTable curve;
    if (c.source == Source::Model) {
        VBArray req = VBArray::Variants(1, 3);
        req.set(1, Variant(int16_t(2)));
        req.set(2, rctest::ModelVariant(c.net->tau, c.net->R));
        req.set(3, Variant(path));
        Variant in(std::make_shared<VBArray>(std::move(req))), ret;
        clsRCModel().GenerateRCModelData(in, ret);
        if (!ret.toString().isEmpty()) return QString();
        if (c.noise == 0) return path;
        // The rows of the file the engine wrote (point | time | Z | %).
        for (const QString& line : VB::ReadAllText(path).split(QStringLiteral("\r\n"))) {
            const QStringList f = line.split(QLatin1Char('|'));
            bool okT = false, okZ = false;
            const double t = f.size() >= 4 ? f[1].trimmed().toDouble(&okT) : 0.0;
            const double z = f.size() >= 4 ? f[2].trimmed().toDouble(&okZ) : 0.0;
            if (!okT || !okZ) continue;
            curve.t.push_back(t);
            curve.z.push_back(z);
        }
    } else {
        curve = rctest::FosterCurve(c.net->R, c.net->tau, c.points, 1e-6, 1e4);
    }
    std::mt19937 gen(c.seed * 7919u + uint32_t(c.net->R.size()));
    std::normal_distribution<double> gauss(0.0, c.noise * c.net->Total());
    if (c.noise > 0)
        for (double& z : curve.z) z += gauss(gen);
    rctest::WriteHeatingFile(path, curve);
    return path;
}

// The Foster stages of the "_RCModel.txt" file the fit wrote (sorted by tau).
inline bool ReadFoster(const QString& path, std::vector<double>& R, std::vector<double>& tau) {
    const QStringList lines = VB::ReadAllText(path).split(QStringLiteral("\r\n"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    int at = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("FosterRC:"))) at = i;
    if (at < 0) return false;
    const int n = lines[at].mid(9).trimmed().toInt();
    std::vector<std::pair<double, double>> stages;
    for (int i = at + 1; i <= at + n && i < lines.size(); ++i) {
        const QStringList f = lines[i].split(blanks, Qt::SkipEmptyParts);
        if (f.size() != 2) return false;
        const double r = f[0].toDouble(), cap = f[1].toDouble();
        stages.push_back({r * cap, r});
    }
    if (int(stages.size()) != n) return false;
    std::sort(stages.begin(), stages.end());
    R.clear();
    tau.clear();
    for (const auto& s : stages) {
        tau.push_back(s.first);
        R.push_back(s.second);
    }
    return true;
}

struct Outcome {
    QString msg;                          // the failure, empty on success
    int stages = 0;
    std::vector<double> R, tau;           // fitted, sorted by tau
    std::vector<double> allowR, allowTau; // deviations of ln R, ln tau allowed per stage
    double worstR = 0, worstTau = 0;      // largest relative deviations, stage count right
    double worstShareOfAllowed = 0;       // largest deviation over its allowance
    double totalError = 0;                // relative deviation of the total
    int fewest = 0;                       // the fewest stages the case allows
    bool compared = false;                // each stage compared with its allowance
};

// Writes, fits and compares the case in the data root dir.
inline Outcome Recover(const Case& c, const QString& dir) {
    UseDataRoot(dir);
    Outcome o;
    QString path = WriteCurve(c, dir);
    if (path.isEmpty()) {
        o.msg = QStringLiteral("the curve file was not written");
        return o;
    }
    clsRCModel m;
    auto sink = std::make_shared<clsRCModel_Events>();
    bool ok = false;
    sink->onCompleted = [&ok, &o](Variant& a, bool success) {
        ok = success;
        if (!success) o.msg = a.array().get(0).toString();
    };
    m.Advise(sink.get(), sink);
    QString msg;
    if (!m.SetUp(path, msg)) {
        o.msg = msg;
        return o;
    }
    // The file's curve as the engine read it: the noise is its rms deviation
    // from the true curve.
    const modModel::CurveTable read = modModel::Engine().record.curve;
    double sq = 0;
    for (int i = 0; i < read.Count(); ++i) sq += std::pow(read.z[size_t(i)] - Heating(*c.net, read.t[size_t(i)]), 2);
    const double sigma = std::sqrt(sq / std::max(1, read.Count()));
    Variant n(int16_t(0));
    m.Run(n);
    if (!ok) {
        if (o.msg.isEmpty()) o.msg = QStringLiteral("the fit failed without a message");
        return o;
    }
    if (!ReadFoster(dir + "/recovery_C_RCModel.txt", o.R, o.tau)) {
        o.msg = QStringLiteral("no Foster network in the model file");
        return o;
    }
    o.stages = int(o.R.size());
    o.totalError = std::accumulate(o.R.begin(), o.R.end(), 0.0) / c.net->Total() - 1.0;
    bool precise = true;
    o.fewest = int(c.net->R.size());
    if (c.countByNoise) o.fewest = ResolvedStages(*c.net, read.t, sigma, &precise);
    // The stages are held to the bound where the count is the network's and
    // the noise tells every stage.
    if (o.stages != int(c.net->R.size()) || !precise) return o;
    o.compared = true;
    std::vector<double> sdR, sdTau;
    Bound(*c.net, read.t, sigma, sdR, sdTau);
    constexpr double kDeviations = 4.0, kArithmetic = 1e-4;
    for (int j = 0; j < o.stages; ++j) {
        // The bound is on the logarithms of R and tau.
        const double lnR = std::fabs(std::log(o.R[size_t(j)] / c.net->R[size_t(j)]));
        const double lnTau = std::fabs(std::log(o.tau[size_t(j)] / c.net->tau[size_t(j)]));
        o.allowR.push_back(kDeviations * sdR[size_t(j)] + kArithmetic);
        o.allowTau.push_back(kDeviations * sdTau[size_t(j)] + kArithmetic);
        o.worstR = std::max(o.worstR, std::fabs(o.R[size_t(j)] / c.net->R[size_t(j)] - 1.0));
        o.worstTau = std::max(o.worstTau, std::fabs(o.tau[size_t(j)] / c.net->tau[size_t(j)] - 1.0));
        o.worstShareOfAllowed =
            std::max({o.worstShareOfAllowed, lnR / o.allowR.back(), lnTau / o.allowTau.back()});
    }
    return o;
}

}  // namespace recovery
