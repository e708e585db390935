// The compact fit recovers known Foster networks and chooses their stage count.
#include "RcTestUtil.h"
#include "RecoveryTable.h"
#include "server/analysis/FosterRcOpt.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <random>

using namespace modModel;

namespace {

struct Network {
    std::vector<double> R, tau;
};

// The curve c scaled and bridged by TunnelBump over all its points, loaded
// into the engine as SetUp does.
CurveTable Bumped(const CurveTable& c, QString& msg) {
    rctest::LoadCurve(c);
    CurveTable S;
    S.Resize(c.Count());
    TunnelBump(c, S, 1, c.Count(), msg);
    return S;
}

class CompactFitRecovers : public ::testing::TestWithParam<Network> {};

TEST_P(CompactFitRecovers, EveryStageWithinOnePercentAndTheStageCount) {
    const Network net = GetParam();
    const CurveTable c = rctest::FosterCurve(net.R, net.tau, 400, 1e-6, 1e4);
    QString msg;
    const CurveTable S = Bumped(c, msg);
    auto& e = Engine();
    ASSERT_EQ(msg, QString());
    int16_t n = 0;
    StageTable model;
    std::vector<double> curve;
    Fit(n, S, model, curve, msg);
    ASSERT_EQ(msg, QString());
    ASSERT_EQ(n, int16_t(net.R.size()));
    // Fit sorts by time constant; the network is given sorted.
    for (size_t k = 0; k < net.R.size(); ++k) {
        EXPECT_NEAR(model.row2[k] / e.scale, net.R[k], 0.01 * net.R[k]) << "stage " << k;
        EXPECT_NEAR(model.row1[k], net.tau[k], 0.01 * net.tau[k]) << "stage " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(KnownNetworks, CompactFitRecovers,
                         ::testing::Values(Network{{0.8, 2.5}, {1e-3, 0.5}},
                                           Network{{0.3, 1.1, 2.0}, {2e-4, 0.02, 3.0}},
                                           Network{{0.2, 0.5, 1.0, 2.0}, {1e-4, 1e-2, 1.0, 100.0}}));

// The measured curve of a network with seeded noise of the given fraction of
// its final value.
CurveTable NoisyCurve(const Network& net, int points, double noise, uint32_t seed) {
    CurveTable c = rctest::FosterCurve(net.R, net.tau, points, 1e-6, 1e4);
    const double total = std::accumulate(net.R.begin(), net.R.end(), 0.0);
    std::mt19937 gen(seed);
    std::normal_distribution<double> gauss(0.0, noise * total);
    for (double& z : c.z) z += gauss(gen);
    return c;
}

// The automatic choice on the curve: the fitted Foster stages (sorted by time
// constant, resistances in the curve's unit) or the failure text.
struct AutoFit {
    int16_t n = 0;
    std::vector<double> R, tau;
    QString msg;
};
AutoFit FitAutomatically(const CurveTable& c) {
    AutoFit f;
    const CurveTable S = Bumped(c, f.msg);
    auto& e = Engine();
    if (!f.msg.isEmpty()) return f;
    StageTable model;
    std::vector<double> curve;
    Fit(f.n, S, model, curve, f.msg);
    for (int k = 0; k < model.Count() && k < f.n; ++k) {
        f.R.push_back(model.row2[size_t(k)] / e.scale);
        f.tau.push_back(model.row1[size_t(k)]);
    }
    return f;
}

struct NoisyCase {
    Network net;
    int points;
    uint32_t seed;
};

void PrintTo(const NoisyCase& k, std::ostream* os) {
    *os << k.net.R.size() << " stages, " << k.points << " points";
}

class NoisyCompactFit : public ::testing::TestWithParam<NoisyCase> {};

TEST_P(NoisyCompactFit, FindsTheStageCountAndEveryStageWithinTenPercent) {
    const NoisyCase k = GetParam();
    const AutoFit f = FitAutomatically(NoisyCurve(k.net, k.points, 0.001, k.seed));
    ASSERT_EQ(f.msg, QString());
    ASSERT_EQ(f.n, int16_t(k.net.R.size()));
    for (size_t j = 0; j < k.net.R.size(); ++j) {
        EXPECT_NEAR(f.R[j], k.net.R[j], 0.1 * k.net.R[j]) << "stage " << j;
        EXPECT_NEAR(f.tau[j], k.net.tau[j], 0.1 * k.net.tau[j]) << "stage " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DecadesApart, NoisyCompactFit,
    ::testing::Values(NoisyCase{{{0.8, 2.5}, {1e-3, 0.5}}, 400, 1}, NoisyCase{{{0.8, 2.5}, {1e-3, 0.5}}, 1000, 2},
                      NoisyCase{{{0.3, 1.1, 2.0}, {2e-4, 0.02, 3.0}}, 400, 3},
                      NoisyCase{{{0.3, 1.1, 2.0}, {2e-4, 0.02, 3.0}}, 1000, 4},
                      NoisyCase{{{0.2, 0.5, 1.0, 2.0}, {1e-4, 1e-2, 1.0, 100.0}}, 400, 5},
                      NoisyCase{{{0.2, 0.5, 1.0, 2.0}, {1e-4, 1e-2, 1.0, 100.0}}, 1000, 6}));

TEST(NoisyCompactFit, TwoStagesThreeTimesApartGiveNoSpuriousStage) {
    const Network net{{1.0, 2.0}, {0.01, 0.03}};
    for (uint32_t seed : {7u, 8u, 9u}) {
        const AutoFit f = FitAutomatically(NoisyCurve(net, 400, 0.001, seed));
        ASSERT_EQ(f.msg, QString()) << "seed " << seed;
        EXPECT_EQ(f.n, 2) << "seed " << seed;
        EXPECT_NEAR(std::accumulate(f.R.begin(), f.R.end(), 0.0), 3.0, 0.02 * 3.0) << "seed " << seed;
    }
}

TEST(NoisyCompactFit, EveryStageStaysWithinTheBoundsOfTheData) {
    // A curve whose stages lie a decade beyond both ends of the data.
    const Network net{{1.0, 1.0, 1.0}, {1e-8, 1e-2, 1e6}};
    const CurveTable c = NoisyCurve(net, 400, 0.001, 11);
    const AutoFit f = FitAutomatically(c);
    const double total = *std::max_element(c.z.begin(), c.z.end());
    for (size_t j = 0; j < f.R.size(); ++j) {
        EXPECT_GE(f.R[j], 0.0) << j;
        EXPECT_LE(f.R[j], 1.01 * total) << j;
        EXPECT_GE(f.tau[j], 1e-7 * 0.999) << j;
        EXPECT_LE(f.tau[j], 1e5 * 1.001) << j;
    }
}

TEST(NoisyCompactFit, ACurveNoModelFitsEndsAsAFailureWithTheReason) {
    // A curve that falls by a fifth of its final value around 0.1 s and
    // rises again: the step response of no Foster network does that.
    CurveTable c = NoisyCurve({{1.0, 2.0}, {1e-3, 1.0}}, 400, 0.001, 12);
    for (int i = 0; i < c.Count(); ++i) {
        const double d = std::log10(c.t[size_t(i)]) + 1.0;
        c.z[size_t(i)] -= 0.6 * std::exp(-d * d / 0.5);
    }
    const AutoFit f = FitAutomatically(c);
    EXPECT_TRUE(f.msg.startsWith(QStringLiteral("Error in modModel.Fit: "))) << f.msg.toStdString();
    // It tells how far the best model stays from the curve, beyond what it
    // allows, and what to do.
    const QRegularExpression figures(QStringLiteral("deviates from it by ([0-9.e+-]+) % rms of its final value, more than "
                                                    "the ([0-9.e+-]+) % rms that its noise \\(([0-9.e+-]+) % rms\\) "
                                                    "and the 1 % a compact model may add to it allow"));
    const QRegularExpressionMatch m = figures.match(f.msg);
    ASSERT_TRUE(m.hasMatch()) << f.msg.toStdString();
    const double rms = m.captured(1).toDouble(), allowed = m.captured(2).toDouble(), noise = m.captured(3).toDouble();
    EXPECT_GT(rms, allowed);
    EXPECT_NEAR(allowed, std::sqrt(noise * noise + 1.0), 0.01 * allowed);
    EXPECT_TRUE(f.msg.endsWith(QStringLiteral("or fit a chosen number of stages."))) << f.msg.toStdString();
}

TEST(NoisyCompactFit, AFitTheOptimiserDoesNotSettleIsRefusedWithItsReason) {
    // An optimiser that fits well but lowers its error a little at every
    // pass, and calls every network redundant: no count qualifies, and the
    // model the automatic choice falls back on never settles.
    rctest::LoadCurve(rctest::FosterCurve({0.8, 2.5}, {1e-3, 0.5}, 200, 1e-6, 1e3));
    auto& e = Engine();
    e.memoryReportDone = true;
    int calls = 0;
    e.optimizer = [&calls](int32_t k, double* R, double* C, int32_t P, const double* t, const double* z, double* aux) {
        const double err = FosterRcOpt::optimize_foster(k, R, C, P, t, z, aux);
        *aux = 1.0;
        return err + 1.0 / ++calls;
    };
    int16_t n = 0;
    bool created = false;
    QString msg;
    EXPECT_FALSE(RunCompactModel(n, created, msg));
    const QRegularExpression refusal(QStringLiteral(
        "^Error in modModel\\.Fit: The best model, of [2-6] stages, did not settle: No convergence after 50 iterations\\. "
        "Fit a chosen number of stages\\.$"));
    EXPECT_TRUE(refusal.match(msg).hasMatch()) << msg.toStdString();
}

TEST(CompactFit, RunCompactModelLeavesTheCauerLadderWithTheTotalResistance) {
    const CurveTable c = rctest::FosterCurve({0.4, 1.6}, {1e-3, 1.0}, 300, 1e-6, 1e3);
    rctest::LoadCurve(c);
    int16_t n = 2;
    bool created = true;
    QString msg;
    ASSERT_TRUE(RunCompactModel(n, created, msg)) << msg.toStdString();
    EXPECT_FALSE(created);
    auto& e = Engine();
    EXPECT_NEAR(e.totalR, 2.0, 2e-3);
    EXPECT_NEAR(e.record.model.row2[0] + e.record.model.row2[1], e.totalR, 1e-4);
    // The model curve reproduces the measured curve.
    for (int i = 0; i < c.Count(); i += 37) EXPECT_NEAR(e.modelCurve[size_t(i)], c.z[size_t(i)], 2e-3 + 0.005 * c.z[size_t(i)]);
}

// The message of a compact-model run on the loaded curve that must fail.
QString FailedRun(int16_t n) {
    bool created = false;
    QString msg;
    EXPECT_FALSE(RunCompactModel(n, created, msg));
    return msg;
}

TEST(CompactFit, AbortDuringOptimisationEndsWithUserAbort) {
    const CurveTable c = rctest::FosterCurve({1.0, 2.0}, {1e-3, 1.0}, 100, 1e-6, 1e3);
    rctest::LoadCurve(c);
    auto& e = Engine();
    int passes = 0;
    e.modelTask.registered = true;
    e.modelTask.GetAbortFlag = [] { return false; };
    e.modelTask.RaiseProgressData = [&](const Variant&) { return ++passes < 3; };
    EXPECT_EQ(FailedRun(0), QStringLiteral("User abort!"));
    EXPECT_EQ(passes, 3);
}

TEST(CompactFit, NoConvergenceAfterFiftyPassesEndsTheRunAsAFailure) {
    const CurveTable c = rctest::FosterCurve({0.4, 1.6}, {1e-3, 1.0}, 300, 1e-6, 1e3);
    rctest::LoadCurve(c);
    auto& e = Engine();
    // An optimiser whose error keeps falling by a whole unit a pass.
    int passes = 0;
    e.optimizer = [&passes](int32_t, double*, double*, int32_t, const double*, const double*, double* aux) {
        *aux = 0.0;
        return 1000.0 - ++passes;
    };
    EXPECT_EQ(FailedRun(2), QStringLiteral("No convergence after 50 iterations\r\n"));
    EXPECT_EQ(passes, 50);
}

TEST(TunnelBumpScaling, FlatEndIsScaledToItsPeak) {
    const CurveTable c = rctest::FosterCurve({1.0, 3.0}, {1e-3, 0.1}, 100, 1e-6, 1e3);
    QString msg;
    const CurveTable S = Bumped(c, msg);
    EXPECT_EQ(msg, QString());
    EXPECT_NEAR(*std::max_element(S.z.begin(), S.z.end()), 100.0, 1e-4);
}

TEST(TunnelBumpScaling, OvershootIsScaledToTheEndLevelAndFlattened) {
    CurveTable c = rctest::FosterCurve({1.0, 3.0}, {1e-3, 0.1}, 100, 1e-6, 1e3);
    // A bump of 5 % over the last points' mean from point 60 on.
    for (int i = 59; i < 100; ++i) c.z[size_t(i)] *= (i < 80 ? 1.05 : 1.0);
    QString msg;
    const CurveTable S = Bumped(c, msg);
    EXPECT_EQ(msg, QString());
    for (int i = 80; i < 100; ++i) EXPECT_NEAR(S.z[size_t(i)], 100.0, 1e-4);
    EXPECT_LE(*std::max_element(S.z.begin(), S.z.end()), 100.0 + 1e-4);
}

TEST(TunnelBumpScaling, OvershootPeakingAtTheLastPointsKeepsTheBridgeInsideTheData) {
    // An overshoot growing to 8 % until the 95th of 100 points: the bridge
    // over it, as wide again beyond the peak as before it, would end past the
    // last point.
    CurveTable c = rctest::FosterCurve({1.0, 3.0}, {1e-3, 0.1}, 100, 1e-6, 1e3);
    for (int i = 60; i < 95; ++i) c.z[size_t(i)] *= 1.0 + 0.08 * (i - 59) / 35.0;
    QString msg;
    const CurveTable S = Bumped(c, msg);
    EXPECT_EQ(msg, QString());
    EXPECT_NEAR(S.z.back(), 100.0, 1e-4);
    for (int i = 1; i < c.Count(); ++i) {
        EXPECT_LE(S.z[size_t(i)], 100.0 + 1e-4) << i;
        EXPECT_GE(S.z[size_t(i)], S.z[size_t(i) - 1] - 1e-9) << i;
    }
}

TEST(TunnelBumpScaling, NoiseOnAFlatEndIsNoOvershoot) {
    // 1 % noise: the largest point of the flat end stands some 3 % above the
    // end level, which is noise, not an overshoot; the curve is scaled to its
    // peak as any curve without one.
    const CurveTable c = NoisyCurve({{0.8, 2.5}, {1e-3, 0.5}}, 400, 0.01, 49);
    QString msg;
    const CurveTable S = Bumped(c, msg);
    EXPECT_EQ(msg, QString());
    EXPECT_NEAR(*std::max_element(S.z.begin(), S.z.end()), 100.0, 1e-4);
    for (int i = 0; i < c.Count(); ++i) EXPECT_NEAR(S.z[size_t(i)] / c.z[size_t(i)], S.z[0] / c.z[0], 1e-6) << i;
}

TEST(TunnelBumpScaling, AllZeroCurveFailsWithDivisionByZero) {
    CurveTable c;
    c.Resize(50);
    for (int i = 0; i < 50; ++i) c.t[size_t(i)] = i + 1;
    QString msg;
    Bumped(c, msg);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Error in modModel.TunnelBump: "))) << msg.toStdString();
}

TEST(OptimizeFoster, ErrorNeverGrowsAndAuxTellsARedundantStage) {
    const CurveTable c = rctest::FosterCurve({1.0, 2.0}, {1e-3, 1.0}, 200, 1e-6, 1e3);
    double R[2] = {1.0, 1.0}, C[2] = {0.001, 0.001}, aux = -1;
    double prev = 1e308;
    for (int pass = 0; pass < 20; ++pass) {
        const double e = FosterRcOpt::optimize_foster(2, R, C, c.Count(), c.t.data(), c.z.data(), &aux);
        EXPECT_LE(e, prev);
        prev = e;
    }
    EXPECT_LT(prev, 1e-6);
    EXPECT_LT(aux, 1.0);   // two stages, each its own
    // Three stages on the same curve: one of them adds nothing.
    double R3[3] = {1.0, 1.0, 1.0}, C3[3] = {0.001, 0.001, 0.001};
    for (int pass = 0; pass < 20; ++pass) FosterRcOpt::optimize_foster(3, R3, C3, c.Count(), c.t.data(), c.z.data(), &aux);
    EXPECT_GE(aux, 1.0);
    EXPECT_DOUBLE_EQ(FosterRcOpt::Redundancy({1.0, 2.0}, {1e-3, 3e-3}, 3.0), 0.5);
    EXPECT_DOUBLE_EQ(FosterRcOpt::Redundancy({1.0, 0.02}, {1e-3, 1.0}, 3.0), 1.5);
}

}  // namespace

// The recovery table (RecoveryTable.h): every case's curve file, fitted with
// the automatic choice through clsRCModel, is accepted, with the total within
// 0.5 %, the network's stage count (or, for the cases that ask for it, a
// count the noise rule allows), and each R and tau within four standard
// deviations of what its noise allows where the count is the network's.
class RecoveryTable : public ::testing::TestWithParam<recovery::Case> {};

TEST_P(RecoveryTable, FindsTheNetwork) {
    const recovery::Case c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const recovery::Outcome o = recovery::Recover(c, dir.path());
    modModel::ResetEngine();
    ASSERT_EQ(o.msg, QString());
    EXPECT_NEAR(o.totalError, 0.0, 0.005);
    if (c.countByNoise) {
        EXPECT_GE(o.stages, o.fewest);
        EXPECT_LE(o.stages, int(c.net->R.size()));
    } else {
        ASSERT_EQ(o.stages, int(c.net->R.size()));
    }
    if (!o.compared) return;
    for (int j = 0; j < o.stages; ++j) {
        EXPECT_LE(std::fabs(std::log(o.R[size_t(j)] / c.net->R[size_t(j)])), o.allowR[size_t(j)])
            << "R of stage " << j + 1 << ": " << o.R[size_t(j)] << " for " << c.net->R[size_t(j)];
        EXPECT_LE(std::fabs(std::log(o.tau[size_t(j)] / c.net->tau[size_t(j)])), o.allowTau[size_t(j)])
            << "tau of stage " << j + 1 << ": " << o.tau[size_t(j)] << " for " << c.net->tau[size_t(j)];
    }
}

INSTANTIATE_TEST_SUITE_P(CleanNoisyAndModelCurves, RecoveryTable, ::testing::ValuesIn(recovery::Table()));
