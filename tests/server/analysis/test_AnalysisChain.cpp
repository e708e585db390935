// The whole analysis on measurements of known thermal networks: Cauer ladders
// of 2 to 6 stages with time constants from 10 us to 100 s, recorded as the
// instrument records them (a heating curve and three evenly spaced cooling
// captures), clean and with 0.1 % noise. What the structure function says of
// the ladder is stated in test_StructureAccuracy.cpp.
#include "AnalysisChain.h"
#include "LadderFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

using namespace LadderFixture;

namespace {

struct ChainCase {
    int stages;
    double noise;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.stages << " stages, noise " << c.noise; }

class AnalysisOfKnownLadders : public ::testing::TestWithParam<ChainCase> {
protected:
    QTemporaryDir dir;
};

std::string CaseName(const ::testing::TestParamInfo<ChainCase>& info) {
    return std::to_string(info.param.stages) + (info.param.noise > 0 ? "StagesNoisy" : "StagesClean");
}

}  // namespace

TEST_P(AnalysisOfKnownLadders, ProperLadderWhoseModelFollowsTheTrueCurve) {
    const ChainCase k = GetParam();
    const Ladder ladder = MakeLadder(k.stages, 1e-5, 1e2, 2.0);
    const FosterNet truth = ToFoster(ladder);
    const Captures cap = MakeCaptures(truth, CaptureSettings{}, k.noise, uint32_t(11 + k.stages));

    clsMETS mets(dir.filePath("METSParams.xml"));
    QString err;
    ASSERT_EQ(AnalysisChain::Run(mets, cap, err), QString()) << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();

    DArray fr, fc, cr, cc, ro, cs;
    mets.GetRCFoster(fr, fc);
    mets.GetRCCauer(cr, cc);
    mets.GetRoCStruct(ro, cs);
    ASSERT_GT(fr.Count(), 20);   // the discrete model hands over tens of terms

    // The ladder of so many terms is a proper one: positive elements, and the
    // cumulative resistance rises.
    ASSERT_EQ(cr.Count(), fr.Count());
    for (int i = 0; i <= cr.UBound(); ++i) {
        EXPECT_GT(cr(i), 0) << i;
        EXPECT_GT(cc(i), 0) << i;
    }
    for (int i = 1; i <= ro.UBound(); ++i) EXPECT_GE(ro(i), ro(i - 1)) << i;
    EXPECT_GT(cs(cs.UBound()), cs(0));

    // The Foster model reproduces the true heating curve.
    DArray tau, zf, grid, model;
    ASSERT_TRUE(mets.RCtoTZ(fr, fc, tau, zf, err));
    grid = Aux_Math::LogSpacedGrid(1e-6, 1e3, 10);
    ASSERT_TRUE(mets.CalcZCurve(true, tau, zf, grid, model, err));
    for (int i = 0; i <= grid.UBound(); ++i)
        EXPECT_NEAR(model(i), truth.Heating(grid(i)), 0.05 * truth.TotalR()) << "t = " << grid(i);
}

INSTANTIATE_TEST_SUITE_P(Ladders, AnalysisOfKnownLadders,
                         ::testing::Values(ChainCase{2, 0}, ChainCase{3, 0}, ChainCase{4, 0}, ChainCase{5, 0},
                                           ChainCase{6, 0}, ChainCase{2, 0.001}, ChainCase{4, 0.001},
                                           ChainCase{6, 0.001}),
                         CaseName);

TEST(FosterToCauerOfAnalysis, TenStageNetworkGivesBackItsLadder) {
    QTemporaryDir dir;
    const Ladder ladder = MakeLadder(10, 1e-5, 1e2, 3.0);
    const FosterNet f = ToFoster(ladder);

    class Probe : public clsMETS {
    public:
        using clsMETS::clsMETS;
        void SetFoster(DArray r, DArray c) {
            mFosterR = std::move(r);
            mFosterC = std::move(c);
        }
    } mets(dir.filePath("METSParams.xml"));
    DArray r(0, 9), c(0, 9);
    for (int i = 0; i < 10; ++i) {
        r(i) = f.R[size_t(i)];
        c(i) = f.tau[size_t(i)] / f.R[size_t(i)];
    }
    mets.SetFoster(r, c);
    QString err;
    ASSERT_TRUE(mets.FosterToCauer(err)) << err.toStdString();
    DArray cr, cc;
    mets.GetRCCauer(cr, cc);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(cr(i), ladder.R[size_t(i)], 1e-6 * ladder.R[size_t(i)]) << i;
        EXPECT_NEAR(cc(i), ladder.C[size_t(i)], 1e-6 * ladder.C[size_t(i)]) << i;
    }
}
