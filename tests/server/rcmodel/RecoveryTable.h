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
    Measured,   // 400 points from 1 us to 10^4 s, with noise of the given share of the total
    Model,      // the model curve GenerateRCModelData writes of the network
};

struct Case {
    const Network* net;
    Source source;
    double noise;   // share of the total, Measured only
    uint32_t seed;
};

inline QString Describe(const Case& c) {
    if (c.source == Source::Model) return QStringLiteral("%1, model curve").arg(c.net->name);
    return QStringLiteral("%1, noise %2 %, seed %3").arg(c.net->name).arg(100.0 * c.noise).arg(c.seed);
}

inline void PrintTo(const Case& c, std::ostream* os) { *os << Describe(c).toStdString(); }

// Every network clean and as its model curve, and three seeds of each noise;
// at 1 % noise the networks wide apart only: stages a decade apart are then
// beyond what the noise resolves (the bound allows 17 to 58 % on their R and
// tau).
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
    if (c.source == Source::Model) {
        VBArray req = VBArray::Variants(1, 3);
        req.set(1, Variant(int16_t(2)));
        req.set(2, rctest::ModelVariant(c.net->tau, c.net->R));
        req.set(3, Variant(path));
        Variant in(std::make_shared<VBArray>(std::move(req))), ret;
        clsRCModel().GenerateRCModelData(in, ret);
        return ret.toString().isEmpty() ? path : QString();
    }
    modModel::CurveTable curve = rctest::FosterCurve(c.net->R, c.net->tau, 400, 1e-6, 1e4);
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
    if (o.stages != int(c.net->R.size())) return o;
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
