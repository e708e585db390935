// What an engineer reads off the cumulative structure function of the
// analysis, against the true ladder the curves came from: the steps (the
// cumulative resistance at which the cumulative capacitance rises from one
// plateau to the next) and the plateaus (cumulative capacitance). The curves
// are fed as the heating characterization feeds them: three cooling captures,
// the thermal resistance taken from the first short-capture value.
//
// The bounds state the accuracy the method reaches, each a little above what
// it measures, so that a change that costs accuracy shows here.
#include "AccuracyCases.h"
#include "AnalysisChain.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>

using namespace LadderFixture;

namespace {

struct Reading {
    std::vector<double> steps, plateaus;   // relative deviations from the ladder's
};

Reading Analyse(const AccuracyCases::Case& k, double noise, const AccuracyCases::Settings& settings) {
    QTemporaryDir dir;
    clsMETS mets(dir.filePath("METSParams.xml"));
    AccuracyCases::Apply(mets, settings);
    const Captures cap = EngineCaptures(ToFoster(k.ladder), AccuracyCases::kFinalReadings, noise, k.seed);
    QString err;
    const QString failed = AnalysisChain::Run(mets, cap, err);
    EXPECT_EQ(failed, QString()) << err.toStdString();
    Reading r;
    if (!failed.isEmpty()) {
        r.steps.assign(k.ladder.R.size() - 1, std::numeric_limits<double>::infinity());
        r.plateaus.assign(k.ladder.R.size(), std::numeric_limits<double>::infinity());
        return r;
    }
    DArray ro, c;
    mets.GetRoCStruct(ro, c);
    const StructureReading truth = TrueReading(k.ladder);
    const StructureReading m = ReadStructure(ro, c, k.ladder);
    r.steps = RelativeErrors(m.steps, truth.steps);
    r.plateaus = RelativeErrors(m.plateaus, truth.plateaus);
    return r;
}

struct Bound {
    AccuracyCases::Case k;
    double noise;
    double steps;      // largest relative deviation of a step
    double plateaus;   // of a plateau between two steps
    double junction;   // of the junction's plateau
};

void PrintTo(const Bound& b, std::ostream* os) { *os << b.k.name << ", noise " << b.noise; }

class DefaultAccuracy : public ::testing::TestWithParam<Bound> {};

TEST_P(DefaultAccuracy, StepsAndPlateausWithinWhatTheMethodReaches) {
    const Bound b = GetParam();
    const Reading r = Analyse(b.k, b.noise, AccuracyCases::Defaults());
    EXPECT_LE(Worst(r.steps), b.steps);
    EXPECT_LE(Worst(r.plateaus, 1), b.plateaus);
    ASSERT_FALSE(r.plateaus.empty());
    EXPECT_LE(std::fabs(r.plateaus[0]), b.junction);
}

// Measured at the default parameters (largest deviation of steps, of the
// plateaus between steps, of the junction plateau):
//   FiveStage clean 4.0 %, 14.2 %, 30.2 %; noisy 4.2 %, 14.4 %, 28.7 %
//   Close     clean 57.6 %, 23.1 %, 19.6 %; noisy 62.6 %, 19.8 %, 17.5 %
//   Wide      clean 5.1 %, 25.4 %, 30.7 %; noisy 4.9 %, 25.5 %, 30.4 %
INSTANTIATE_TEST_SUITE_P(
    Ladders, DefaultAccuracy,
    ::testing::Values(Bound{AccuracyCases::FiveStage(), 0.0, 0.05, 0.16, 0.33},
                      Bound{AccuracyCases::FiveStage(), 0.001, 0.05, 0.16, 0.33},
                      Bound{AccuracyCases::Close(), 0.0, 0.62, 0.25, 0.22},
                      Bound{AccuracyCases::Close(), 0.001, 0.66, 0.22, 0.20},
                      Bound{AccuracyCases::Wide(), 0.0, 0.06, 0.27, 0.33},
                      Bound{AccuracyCases::Wide(), 0.001, 0.06, 0.27, 0.33}),
    [](const ::testing::TestParamInfo<Bound>& info) {
        return std::string(info.param.k.name) + (info.param.noise > 0 ? "Noisy" : "Clean");
    });

// A three-point derivative and order 11, as a user may set them through
// METSParams, resolve what the defaults blur: measured 3.3 % (clean) and
// 5.5 % (noisy) on the close step, at most 10.9 % and 7.6 % on the wide
// ladder's plateaus between steps.
TEST(SharperSettings, ShortDerivativeAndOrderElevenSharpenTheCloseStepAndTheWidePlateaus) {
    const AccuracyCases::Settings sharp{3, 11};
    for (double noise : {0.0, 0.001}) {
        const Reading close = Analyse(AccuracyCases::Close(), noise, sharp);
        ASSERT_EQ(close.steps.size(), 1u);
        EXPECT_LE(std::fabs(close.steps[0]), 0.12) << "noise " << noise;
        const Reading wide = Analyse(AccuracyCases::Wide(), noise, sharp);
        EXPECT_LE(Worst(wide.plateaus, 1), 0.15) << "noise " << noise;
    }
}

}  // namespace
