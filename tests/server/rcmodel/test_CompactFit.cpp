// The compact fit recovers known Foster networks and chooses their stage count.
#include "RcTestUtil.h"
#include "server/analysis/FosterRcOpt.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace modModel;

namespace {

struct Network {
    std::vector<double> R, tau;
};

class CompactFitRecovers : public ::testing::TestWithParam<Network> {};

TEST_P(CompactFitRecovers, EveryStageWithinOnePercentAndTheStageCount) {
    const Network net = GetParam();
    const CurveTable c = rctest::FosterCurve(net.R, net.tau, 400, 1e-6, 1e4);
    rctest::LoadCurve(c);
    auto& e = Engine();
    CurveTable S;
    S.Resize(c.Count());
    QString msg;
    TunnelBump(c, S, 1, c.Count(), msg);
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

TEST(CompactFit, AbortDuringOptimisationEndsWithUserAbort) {
    const CurveTable c = rctest::FosterCurve({1.0, 2.0}, {1e-3, 1.0}, 100, 1e-6, 1e3);
    rctest::LoadCurve(c);
    auto& e = Engine();
    int passes = 0;
    e.modelTask.registered = true;
    e.modelTask.GetAbortFlag = [] { return false; };
    e.modelTask.RaiseProgressData = [&](const Variant&) { return ++passes < 3; };
    int16_t n = 0;
    bool created = false;
    QString msg;
    EXPECT_FALSE(RunCompactModel(n, created, msg));
    EXPECT_EQ(msg, QStringLiteral("User abort!"));
    EXPECT_EQ(passes, 3);
}

TEST(TunnelBumpScaling, FlatEndIsScaledToItsPeak) {
    const CurveTable c = rctest::FosterCurve({1.0, 3.0}, {1e-3, 0.1}, 100, 1e-6, 1e3);
    CurveTable S;
    S.Resize(c.Count());
    QString msg;
    rctest::LoadCurve(c);
    TunnelBump(c, S, 1, c.Count(), msg);
    EXPECT_EQ(msg, QString());
    EXPECT_NEAR(*std::max_element(S.z.begin(), S.z.end()), 100.0, 1e-4);
}

TEST(TunnelBumpScaling, OvershootIsScaledToTheEndLevelAndFlattened) {
    CurveTable c = rctest::FosterCurve({1.0, 3.0}, {1e-3, 0.1}, 100, 1e-6, 1e3);
    // A bump of 5 % over the last points' mean from point 60 on.
    for (int i = 59; i < 100; ++i) c.z[size_t(i)] *= (i < 80 ? 1.05 : 1.0);
    CurveTable S;
    S.Resize(c.Count());
    QString msg;
    rctest::LoadCurve(c);
    TunnelBump(c, S, 1, c.Count(), msg);
    EXPECT_EQ(msg, QString());
    for (int i = 80; i < 100; ++i) EXPECT_NEAR(S.z[size_t(i)], 100.0, 1e-4);
    EXPECT_LE(*std::max_element(S.z.begin(), S.z.end()), 100.0 + 1e-4);
}

TEST(TunnelBumpScaling, AllZeroCurveFailsWithDivisionByZero) {
    CurveTable c;
    c.Resize(50);
    for (int i = 0; i < 50; ++i) c.t[size_t(i)] = i + 1;
    CurveTable S;
    S.Resize(50);
    QString msg;
    rctest::LoadCurve(c);
    TunnelBump(c, S, 1, 50, msg);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Error in modModel.TunnelBump: "))) << msg.toStdString();
}

TEST(OptimizeFoster, ErrorNeverGrowsAndAuxTellsDecadeSeparation) {
    const CurveTable c = rctest::FosterCurve({1.0, 2.0}, {1e-3, 1.0}, 200, 1e-6, 1e3);
    double R[2] = {1.0, 1.0}, C[2] = {0.001, 0.001}, aux = -1;
    double prev = 1e308;
    for (int pass = 0; pass < 20; ++pass) {
        const double e = FosterRcOpt::optimize_foster(2, R, C, c.Count(), c.t.data(), c.z.data(), &aux);
        EXPECT_LE(e, prev);
        prev = e;
    }
    EXPECT_LT(prev, 1e-6);
    EXPECT_NEAR(aux, 10.0 * 1e-3, 1e-4);
}

}  // namespace
