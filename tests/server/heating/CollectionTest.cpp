// Transient data collection on the simulated analyzer with a switching
// transient: the short, mid and final cooling captures taken as the heating
// engine takes them, repaired over the measurement delay, against the
// network's analytic cooling; the analysis of such captures against the
// network; and the small routines of the collection.
#include "HeatingBench.h"

#include "tests/support/HeatingCharAccess.h"

#include "common/VBFile.h"
#include "server/analysis/clsMETS.h"
#include "server/engines/heating/clsTData.h"
#include "server/engines/heating/modHeatingIo.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOpsTj.h"

#include <QFile>

#include <cmath>

namespace {

using namespace modHeatingChar;

class Cooling : public HeatingBench {
protected:
    // One cooling capture of n samples at period, as the engine takes it.
    VBArray Capture(int32_t n, float period, bool resume, double* tOff) {
        TCollectParams p;
        p.numReads = n;
        p.readPeriod = period;
        p.bServoToggle = true;
        p.bResumePwr = resume;
        VBArray samples;
        float power = 0.0f;
        QString err;
        EXPECT_TRUE(CollectVjDat(p, samples, power, err)) << err.toStdString();
        *tOff = K7().LastAiScanStart();
        NoteOff(*tOff);
        if (resume) NoteOnAgain();
        return samples;
    }
    // The largest error of rows first..last of a converted curve against the
    // analytic junction temperature at row k = tOff + (k - 1) period.
    double WorstError(const VBArray& tj, int first, int last, int step, double period, double tOff, double P,
                      int* where) const {
        double worst = 0.0;
        for (int k = first; k <= last; k += step) {
            const double t = tOff + double(k - 1) * period;
            const double e = std::fabs(double(tj.at<float>(1, k)) - (truth.sinkTemp + Rise(P, t)));
            if (e > worst) {
                worst = e;
                *where = k;
            }
        }
        return worst;
    }

    // Three short captures, averaged; the mid capture; the final readings.
    void TakeAllCaptures() {
        Prepare();
        P = HeatOn(10.0f);
        ASSERT_NEAR(P, 12.0, 1e-3);
        Clock::Advance(60.0);
        const int32_t nShort = 100150;
        std::vector<double> sum(size_t(nShort) + 1, 0.0);
        for (int c = 0; c < 3; ++c) {
            if (c > 0) Clock::Advance(60.0);
            double tOff = 0.0;
            const VBArray s = Capture(nShort, 1e-6f, true, &tOff);
            shortOff.push_back(tOff);
            for (int k = 1; k <= nShort; ++k) sum[size_t(k)] += s.at<float>(1, k);
        }
        shortCool = VBArray(VarType::Single, 1, 1, 1, nShort);
        for (int k = 1; k <= nShort; ++k) shortCool.at<float>(1, k) = float(sum[size_t(k)] / 3.0);
        Clock::Advance(60.0);
        midCool = Capture(3000150, 1e-5f, false, &midOff);
        EXPECT_EQ(K7().HeatingCurrent(), 0.0) << "the mid capture leaves the power off";
        // Final cooling: one reading a second from 30 s on.
        TCollectParams p;
        p.numReads = 750;
        p.readPeriod = 1e-6f;
        p.bUseDigFilter = true;
        p.tjInit = float(truth.sinkTemp);
        for (int r = 0; r < 20; ++r) {
            const double due = midOff + 31.0 + r;
            Clock::Advance(due - Clock::Monotonic());
            VBArray table(VarType::Single, 1, 1, 1, 750);
            float tj = 0.0f, vj = 0.0f, power = 0.0f;
            QString err;
            ASSERT_TRUE(CollectTData(p, table, tj, vj, power, err)) << err.toStdString();
            finalRise.push_back(tj);
            finalAt.push_back(K7().LastAiScanStart());
        }
    }
    // The captures converted to junction temperatures and repaired over the
    // measurement delay, as the end of a run does.
    void ProcessCaptures() {
        QString err;
        int32_t n = shortCool.UBound(2);
        ASSERT_TRUE(modOps::ConvertVjToTj(shortCool, 1e-6f, n, err)) << err.toStdString();
        BlendMeasDelay(shortCool, Variant(1e-6f));
        n = midCool.UBound(2);
        ASSERT_TRUE(modOps::ConvertVjToTj(midCool, 1e-5f, n, err)) << err.toStdString();
        BlendMeasDelay(midCool, Variant(1e-5f));
    }

    double P = 0.0;
    std::vector<double> shortOff;
    double midOff = 0.0;
    VBArray shortCool, midCool;
    std::vector<float> finalRise;
    std::vector<double> finalAt;
};

TEST_F(Cooling, CapturesAfterTheMeasurementDelayTreatmentFollowTheNetworksCooling) {
    TakeAllCaptures();
    // Before the treatment the first samples carry the switching transient.
    {
        const double t = midOff;
        const double tj0 = double(midCool.at<float>(1, 1)) * truth.channel[1].kFactor + 25.0 -
                           truth.channel[1].kFactor * truth.channel[1].vj25;
        EXPECT_GT(std::fabs(tj0 - (truth.sinkTemp + Rise(P, t))), 2.0) << "the raw first sample is off by the transient";
    }
    ProcessCaptures();
    const double tol = 0.005 * P * TotalR();
    int where = 0;
    // The averaged short curve: the three captures start alike, so the
    // analytic curve of the first one stands for all three (the heating
    // history before each differs by far less than the tolerance).
    const double eShort = WorstError(shortCool, 1, 100000, 1, 1e-6, shortOff[0], P, &where);
    EXPECT_LT(eShort, tol) << "short curve, row " << where;
    const double eMid = WorstError(midCool, 1, 3000000, 7, 1e-5, midOff, P, &where);
    EXPECT_LT(eMid, tol) << "mid curve, row " << where;
    for (size_t r = 0; r < finalRise.size(); ++r)
        EXPECT_NEAR(finalRise[r], Rise(P, finalAt[r]), tol) << "final reading " << r;
}

TEST_F(Cooling, TheAnalysisOfSuchCapturesWritesModelAndSimulationFilesOfTheNetworksTotal) {
    TakeAllCaptures();
    ProcessCaptures();
    auto& st = State();
    st.Setup.CurSetupName = QStringLiteral("HC1");
    st.Setup.DataFileName = QStringLiteral("dev1_HtgChar.txt");
    st.Setup.SetupVals.set(17, Variant(float(P)));
    st.Sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
    const QString dataDir = st.Core.DataRoot + QStringLiteral("Heating\\HC1\\");
    clsTData store;
    QString err;
    ASSERT_TRUE(store.InitTData(dataDir, QStringLiteral("dev1"), false, true, err)) << err.toStdString();
    const float tref = float(truth.sinkTemp);
    // The three sets as the end of a test stores them.
    std::vector<double> z1 = MakeZCurve(100000, shortCool, float(P), tref);
    ASSERT_EQ(z1.size(), 100000u);
    store.SetTData(1, MakeTimeAxis(int32_t(z1.size()) - 1, 1e-6f), z1);
    VBArray mid(VarType::Single, 1, 1, 1, 150000);
    for (int i = 1; i <= 150000; ++i) mid.at<float>(1, i) = midCool.at<float>(1, 20 * i);
    std::vector<double> z2 = MakeZCurve(150000, mid, float(P), tref);
    store.SetTData(2, MakeTimeAxis(149999, 0.0002f), z2);
    VBArray fin(VarType::Single, 1, 1, 1, int(finalRise.size()));
    for (size_t r = 0; r < finalRise.size(); ++r) fin.at<float>(1, int(r + 1)) = finalRise[r];
    std::vector<double> z3 = MakeZCurve(int32_t(finalRise.size()), fin, float(P), 0.0f);
    std::vector<double> t3 = MakeTimeAxis(int32_t(z3.size()) - 1, 1.0f);
    for (double& t : t3) t += 30.0;
    store.SetTData(3, t3, z3);
    EXPECT_NEAR(z1[0], TotalR(), 0.01 * TotalR()) << "the first Z of the short set is the total resistance";

    clsMETS mets(root.path() + QStringLiteral("/METSParams.xml"));
    Variant grData;
    ASSERT_TRUE(AnalyzeTData(grData, mets, store, err)) << err.toStdString();
    ASSERT_TRUE(grData.isArray());
    // The RC model file: its Foster and Cauer totals are the network's.
    const QString model = root.path() + QStringLiteral("/Data/Heating/HC1/dev1_RCModel.txt");
    ASSERT_TRUE(QFile::exists(model));
    const QStringList lines = VB::ReadAllLines(model);
    double cauer = 0.0, foster = 0.0;
    double* sum = nullptr;
    for (const QString& l : lines) {
        if (l.startsWith(QStringLiteral("CauerRC:"))) sum = &cauer;
        else if (l.startsWith(QStringLiteral("FosterRC:"))) sum = &foster;
        else if (sum) *sum += l.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toDouble();
    }
    EXPECT_NEAR(foster, TotalR(), 0.02 * TotalR());
    EXPECT_NEAR(cauer, TotalR(), 0.02 * TotalR());

    // The modelled heating curve, framed to its decades, as the simulated
    // heating file: its last written Z is the total.
    const VBArray& rows = grData.array();
    std::vector<double> th = rows.at<Variant>(kADataHtgModel, 0).array().vec<double>();
    std::vector<double> zh = rows.at<Variant>(kADataHtgModel, 1).array().vec<double>();
    ASSERT_TRUE(FrameTZDecades(th, zh, Variant(mets.ExpsPerDecade())));
    ASSERT_TRUE(modHeatingIo::WriteHTSimFile(dataDir, QStringLiteral("dev1"), th, zh, err)) << err.toStdString();
    const QString sim = root.path() + QStringLiteral("/Data/Heating/HC1/dev1_HtgSim.txt");
    modHeatingIo::HtgReviewData rec = modHeatingIo::HtgReviewData::Empty();
    ASSERT_TRUE(modHeatingIo::HeatingDataFileOK(sim, err)) << err.toStdString();
    ASSERT_TRUE(modHeatingIo::CompReview(sim, rec, err)) << err.toStdString();
    ASSERT_GT(rec.ZValue.size(), 29u);
    EXPECT_NEAR(rec.ZValue.back(), TotalR(), 0.02 * TotalR());
    EXPECT_NEAR(rec.MaxZ, TotalR(), 0.02 * TotalR());
}

TEST_F(Cooling, AFailedSequenceGivesItsTextAndLeavesTheReadingAsItWas) {
    Prepare();
    K7().Fault().scanNeverEnds = true;
    TCollectParams p;
    p.numReads = 750;
    p.readPeriod = 1e-6f;
    VBArray table(VarType::Single, 1, 1, 1, 750);
    float tj = 7.0f, vj = 0.5f, power = 3.0f;
    QString err;
    EXPECT_FALSE(CollectTData(p, table, tj, vj, power, err));
    EXPECT_EQ(err, QStringLiteral("CollectTData: Vj readings failed. "));
    EXPECT_EQ(tj, 7.0f);
    EXPECT_EQ(vj, 0.5f);
    VBArray samples;
    EXPECT_FALSE(CollectVjDat(p, samples, power, err));
    // The capture's message carries the sequence's own text.
    EXPECT_TRUE(err.startsWith(QStringLiteral("CollectVjDat: Vj readings failed. "))) << err.toStdString();
    EXPECT_GT(err.size(), QStringLiteral("CollectVjDat: Vj readings failed. ").size());
}

// ---------------------------------------------------------------------------
// The small routines
// ---------------------------------------------------------------------------

class Routines : public HeatingBench {};

TEST_F(Routines, UnpoweredEquilibriumNeedsSixValuesAndASettledLine) {
    State().Sys.SysParams.set(kSP_EquilCrit, Variant(0.01));
    UnpoweredEquiNew(0.0f, true);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(UnpoweredEquiNew(0.4f, false)) << i;
    EXPECT_TRUE(UnpoweredEquiNew(0.4f, false));
    EXPECT_FLOAT_EQ(GetZAdjust(), -0.4f);
    // A falling curve (slope 0.1 per reading, above 8 x 0.01) is not settled.
    UnpoweredEquiNew(0.0f, true);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(UnpoweredEquiNew(2.0f - 0.1f * float(i), false)) << i;
    // Settling slowly: the line's value one reading beyond the newest.
    UnpoweredEquiNew(0.0f, true);
    bool eq = false;
    for (int i = 0; i < 6; ++i) eq = UnpoweredEquiNew(1.0f - 0.01f * float(i), false);
    EXPECT_TRUE(eq);
    EXPECT_NEAR(GetZAdjust(), -(1.0f - 0.06f), 1e-5);
}

TEST_F(Routines, TimeAxisAndZCurve) {
    const std::vector<double> t = MakeTimeAxis(3, 0.5f);
    EXPECT_EQ(t, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    State().Setup.HeatActiveSenseCh = 2;
    VBArray s(VarType::Single, 1, 3, 1, 3);
    s.at<float>(2, 1) = 5.0f;
    s.at<float>(2, 2) = 3.0f;
    s.at<float>(2, 3) = 1.0f;
    EXPECT_EQ(MakeZCurve(3, s, 2.0f, 1.0f), (std::vector<double>{2.0, 1.0, 0.0}));
    EXPECT_EQ(MakeZCurve(2, s, 0.0f, 0.0f), (std::vector<double>{5.0, 3.0}));   // power 0 is taken as 1
    EXPECT_TRUE(MakeZCurve(4, s, 1.0f, 0.0f).empty());                          // beyond the table
}

TEST_F(Routines, BlendingReplacesTheDelayAndPassesOverSixRows) {
    State().Setup.HeatActiveSenseCh = 1;
    State().Setup.SetupVals.set(6, Variant(int16_t(1)));   // a delay of one sample
    VBArray t(VarType::Single, 1, 1, 1, 700);
    for (int k = 1; k <= 700; ++k) t.at<float>(1, k) = float(50.0 - 2.0 * std::sqrt(double(k)));
    const VBArray before = t;
    BlendMeasDelay(t, Variant(1e-6f));
    // No row is replaced; rows 1 to 6 are blended with the extrapolation,
    // which fits the power law the rows follow.
    for (int k = 1; k <= 6; ++k) EXPECT_NEAR(t.at<float>(1, k), before.at<float>(1, k), 0.02) << k;
    for (int k = 7; k <= 700; k += 37) EXPECT_EQ(t.at<float>(1, k), before.at<float>(1, k)) << k;
}

TEST_F(Routines, FramingADecadeGridRisingCurve) {
    VBArray grid;
    modNumeric::MakeLogSpacedArray(grid, 1e-6, 1e6, 15);
    std::vector<double> t = grid.vec<double>();
    ASSERT_EQ(t.size(), 169u);
    std::vector<double> z(t.size());
    for (size_t i = 0; i < z.size(); ++i) z[i] = i >= 100 ? 1.0 : 0.5 + 0.004 * double(i);
    ASSERT_TRUE(FrameTZDecades(t, z, Variant(int16_t(15))));
    EXPECT_DOUBLE_EQ(t.front(), 1e-6);
    // 99 % at index 100, plus 14: index 114, widened to the next whole decade
    // (14 steps a decade: index 126, 1e3 s).
    EXPECT_EQ(t.size(), 127u);
    EXPECT_DOUBLE_EQ(t.back(), 1000.0);
    std::vector<double> bad{1.0}, badz{1.0, 2.0};
    EXPECT_FALSE(FrameTZDecades(bad, badz, Variant(int16_t(15))));
}

// The model's heating curve of an analysis that cannot be framed to whole
// decades: the analysis fails with the cause, and no simulated heating file
// is written.
TEST_F(Routines, AModelHeatingCurveThatCannotBeFramedSaysWhy) {
    VBArray grid;
    modNumeric::MakeLogSpacedArray(grid, 1e-6, 1e6, 15);
    const std::vector<double> t = grid.vec<double>();
    std::vector<double> settled(t.size()), rising(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        settled[i] = 5.0 * (1.0 - std::exp(-t[i] / 10.0));
        rising[i] = double(i);   // still rising at the grid's end
    }
    std::vector<double> fromZero = t;
    fromZero[0] = 0.0;
    struct Case { const char* name; std::vector<double> t, z; const char* why; };
    const Case cases[] = {
        {"empty", {}, {}, "the curve holds no points"},
        {"a time of 0", fromZero, settled, "the curve holds a time of 0 s or less"},
        {"rising to its end", t, rising, "the curve's rise lies within 15 points of its ends"},
    };
    State().Setup.CurSetupName = QStringLiteral("HC1");
    State().Core.CurTestType = kTestHeatingChar;
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Data/Heating/HC1")));
    clsTestHeatingChar h;
    HeatingCharAccess::DataFolder(h) = State().Core.DataRoot + QStringLiteral("Heating\\HC1\\");
    HeatingCharAccess::BaseName(h) = QStringLiteral("dev9");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VBArray rows(VarType::Variant, 0, kANumDataTypes - 1, 0, 1);
        rows.set(kADataHtgModel, 0, Variant(VBArray::From(VarType::Double, 0, c.t)));
        rows.set(kADataHtgModel, 1, Variant(VBArray::From(VarType::Double, 0, c.z)));
        QString err;
        EXPECT_FALSE(HeatingCharAccess::WriteModelHeatingCurve(h, Variant(rows), err));
        EXPECT_EQ(err.toStdString(), std::string("Error in AnalyzeTData: the model's heating curve cannot be framed to "
                                                 "whole decades: ") + c.why + ".");
        EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("/Data/Heating/HC1/dev9_HtgSim.txt")));
    }
    // A settled curve is framed and written.
    VBArray rows(VarType::Variant, 0, kANumDataTypes - 1, 0, 1);
    rows.set(kADataHtgModel, 0, Variant(VBArray::From(VarType::Double, 0, t)));
    rows.set(kADataHtgModel, 1, Variant(VBArray::From(VarType::Double, 0, settled)));
    QString err;
    EXPECT_TRUE(HeatingCharAccess::WriteModelHeatingCurve(h, Variant(rows), err)) << err.toStdString();
    EXPECT_TRUE(QFile::exists(root.path() + QStringLiteral("/Data/Heating/HC1/dev9_HtgSim.txt")));
}

TEST_F(Routines, AStoreWithoutAnySetIsRefusedBeforeTheAnalysis) {
    clsTData store;
    clsMETS mets(root.path() + QStringLiteral("/METSParams.xml"));
    Variant grData(1.0);
    QString err;
    EXPECT_FALSE(AnalyzeTData(grData, mets, store, err));
    EXPECT_EQ(err, QStringLiteral("All 4 data files are missing."));
    EXPECT_TRUE(grData.isEmpty());
}

} // namespace
