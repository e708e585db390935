// Cauer-to-Foster conversion against a direct eigen decomposition and back.
#include "RcTestUtil.h"
#include "server/analysis/Aux_Math.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <numeric>

using namespace modModel;

namespace {

// Foster stages (tau, R) of a ladder from the eigen decomposition of its state
// matrix A = -C^-1 G, driven at node 1.
std::vector<std::pair<double, double>> DirectFoster(const std::vector<double>& R, const std::vector<double>& C) {
    const int n = int(R.size());
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(n, n);
    // Each R[e] joins node e to node e + 1; the last one joins the last node to the fixed
    // reference, so it adds to the diagonal only and keeps G invertible. For R = {0.5, 1.2, 2.0}
    // the diagonal is 2, 2.833 and 1.333.
    for (int e = 0; e < n; ++e) {
        G(e, e) += 1.0 / R[size_t(e)];
        if (e + 1 < n) {
            G(e + 1, e + 1) += 1.0 / R[size_t(e)];
            G(e, e + 1) -= 1.0 / R[size_t(e)];
            G(e + 1, e) -= 1.0 / R[size_t(e)];
        }
    }
    // Symmetric form C^-1/2 G C^-1/2.
    Eigen::MatrixXd Cs = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) Cs(i, i) = 1.0 / std::sqrt(C[size_t(i)]);
    // The scaled matrix has the eigenvalues of C^-1 G but is symmetric, so this solver applies and
    // gives real eigenvalues with orthonormal vectors.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(Cs * G * Cs);
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k < n; ++k) {
        const double lambda = es.eigenvalues()(k);
        const double v1 = es.eigenvectors()(0, k) * Cs(0, 0);
        // Node 1 is both driven and read, so its eigenvector component enters squared. For R = 2
        // and C = 0.0005, lambda is 1000 and the squared component 2000, which gives the stage
        // (0.001, 2).
        out.push_back({1.0 / lambda, v1 * v1 / lambda});
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<double, double>> Converted(std::vector<double> R, std::vector<double> C) {
    QString msg;
    // Cr2Fstr replaces the ladder by Foster stages in place, so the arguments are taken by value
    // and the caller's ladder survives.
    Cr2Fstr(R, C, false, msg);
    EXPECT_EQ(msg, QString());
    std::vector<std::pair<double, double>> out;
    for (size_t k = 0; k < R.size(); ++k) out.push_back({R[k] * C[k], R[k]});
    std::sort(out.begin(), out.end());
    return out;
}

struct Ladder {
    std::vector<double> R, C;
};

class CauerToFoster : public ::testing::TestWithParam<Ladder> {};

TEST_P(CauerToFoster, AgreesWithDirectEigenDecomposition) {
    const Ladder l = GetParam();
    const auto a = Converted(l.R, l.C);
    const auto b = DirectFoster(l.R, l.C);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_NEAR(a[k].first, b[k].first, 1e-9 * b[k].first) << k;
        // The Foster resistances add up to the ladder's total, so the total sets the scale: a
        // stage that carries very little of it is not held to 1e-9 of its own value.
        EXPECT_NEAR(a[k].second, b[k].second, 1e-9 * std::accumulate(l.R.begin(), l.R.end(), 0.0)) << k;
    }
}

TEST_P(CauerToFoster, ConvertsBackWithTheContinuedFraction) {
    const Ladder l = GetParam();
    std::vector<double> R = l.R, C = l.C;
    QString msg;
    Cr2Fstr(R, C, false, msg);
    ASSERT_EQ(msg, QString());
    const int n = int(R.size());
    Aux_Math::DArray tau(0, n - 1), r(0, n - 1), rc, cc;
    for (int k = 0; k < n; ++k) {
        // Cr2Fstr leaves R and C per stage, while Cauer takes each stage's time constant, their
        // product, beside its R.
        tau(k) = R[size_t(k)] * C[size_t(k)];
        r(k) = R[size_t(k)];
    }
    Aux_Math::Cauer(tau, r, rc, cc);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(rc(k), l.R[size_t(k)], 1e-6 * l.R[size_t(k)]);
        EXPECT_NEAR(cc(k), l.C[size_t(k)], 1e-6 * l.C[size_t(k)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Ladders, CauerToFoster,
                         ::testing::Values(Ladder{{2.0}, {0.0005}}, Ladder{{0.5, 1.2, 2.0}, {0.001, 0.02, 0.5}},
                                           Ladder{{0.1, 0.3, 0.6, 1.0, 2.5}, {1e-4, 3e-3, 0.05, 0.4, 6.0}},
                                           Ladder{{1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0}}));

TEST(CauerToFoster, KnownThreeStageLadder) {
    const auto f = Converted({0.5, 1.2, 2.0}, {0.001, 0.02, 0.5});
    EXPECT_NEAR(f[0].first, 0.000475732, 1e-9);
    EXPECT_NEAR(f[1].first, 0.0241834, 1e-7);
    EXPECT_NEAR(f[2].first, 1.04304, 1e-5);
    // The three resistances add up to 3.7, the ladder's 0.5 + 1.2 + 2.0.
    EXPECT_NEAR(f[0].second, 0.452197, 1e-6);
    EXPECT_NEAR(f[1].second, 1.147674, 1e-6);
    EXPECT_NEAR(f[2].second, 2.100129, 1e-6);
}

TEST(CauerToFoster, ZeroElementFailsWithDivisionByZero) {
    for (auto [r, c] : {std::pair{0.0, 0.02}, std::pair{1.2, 0.0}}) {
        std::vector<double> R{0.5, r, 2.0}, C{0.001, c, 0.5};
        QString msg;
        Cr2Fstr(R, C, false, msg);
        EXPECT_EQ(msg, QStringLiteral("Error in modModel.Cr2Fstr: Division by zero"));
        // The failed call must leave this element of the caller's ladder as it was.
        EXPECT_EQ(R[1], r);
    }
}

TEST(CauerToFoster, AbortIsSeenWhenAsked) {
    ResetEngine();
    auto& e = Engine();
    e.modelTask.registered = true;
    e.modelTask.GetAbortFlag = [] { return true; };
    std::vector<double> R{0.5, 1.2}, C{0.001, 0.02};
    QString msg;
    Cr2Fstr(R, C, true, msg);
    EXPECT_EQ(msg, QStringLiteral("User abort!"));
    // The abort flag still answers true here; only the third argument differs. The call must also
    // clear the message left by the aborted one.
    Cr2Fstr(R, C, false, msg);
    EXPECT_EQ(msg, QString());
    ResetEngine();
}

TEST(GetFosterModel, ConvertsTheStoredLadderInItsOwnOrder) {
    ResetEngine();
    // Stored ladder (R*C, R) whose R*C values are not ascending.
    StageTable cauer;
    cauer.row2 = {0.5, 1.2, 2.0};
    cauer.row1 = {0.5 * 0.001, 1.2 * 0.02, 2.0 * 0.5};
    // The R*C row is now 0.0005, 1.0, 0.024. Sorting it before the conversion would describe
    // another ladder with other Foster stages, which the comparison below would show.
    std::swap(cauer.row1[1], cauer.row1[2]);
    std::swap(cauer.row2[1], cauer.row2[2]);   // ladder (0.5, 2.0, 1.2)
    StageTable foster;
    // Starts at the opposite of the expected result, so the call itself has to set it.
    int16_t failed = 1;
    QString msg;
    GetFosterRCmodel(cauer, foster, 3, failed, msg);
    ASSERT_EQ(failed, 0);
    const auto direct = DirectFoster({0.5, 2.0, 1.2}, {0.001, 0.5, 0.02});
    std::vector<std::pair<double, double>> got;
    for (int k = 0; k < 3; ++k) got.push_back({foster.row1[size_t(k)], foster.row2[size_t(k)]});
    std::sort(got.begin(), got.end());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[size_t(k)].first, direct[size_t(k)].first, 1e-9 * direct[size_t(k)].first);
        EXPECT_NEAR(got[size_t(k)].second, direct[size_t(k)].second, 1e-9);
    }
}

TEST(GetFosterModel, NegativeResistanceIsRejected) {
    ResetEngine();
    QStringList logged;
    Engine().services.LogTest = [&](const QString& m) { logged << m; };
    StageTable cauer;
    cauer.row2 = {0.5, -0.25};
    cauer.row1 = {0.001, 0.01};
    StageTable foster;
    int16_t failed = 0;
    QString msg;
    GetFosterRCmodel(cauer, foster, 2, failed, msg);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(msg, QStringLiteral("Tau #2 too small at-0.25"));
    EXPECT_EQ(logged, QStringList{msg});
    // The log function refers to the local list above, so it must be gone from the engine before
    // the test returns.
    ResetEngine();
}

}  // namespace
