// The cooling captures of the heating characterization engine on the
// simulated analyzer with its switching transient: the three short captures
// and the mid capture taken by the engine's own routine, the final-cooling
// readings kept, the processing at the end of a run (conversion, the
// measurement-delay treatment, thinning, reference correction) against the
// simulated network's analytic cooling, the one-pass capture's memory, and
// the curves handed to the store.
#include "HeatingBench.h"

#include "tests/support/HeatingCharAccess.h"

#include "server/io/ops/modOpsTemps.h"

#include <QFile>

#include <cmath>
#include <memory>

namespace {

using A = HeatingCharAccess;

// Peak resident size of this process so far, in bytes (VmHWM).
size_t PeakResident() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return size_t(line.mid(6).trimmed().split(' ').value(0).toULongLong()) * 1024;
    return 0;
}

class HeatingCool : public HeatingBench {
protected:
    void Start(bool onePass) {
        Prepare();
        State().Sys.SysParams.set(kSp_OnePassHC, Variant(onePass));
        State().Setup.CurSetupName = QStringLiteral("HC1");
        h = std::make_unique<clsTestHeatingChar>();
        P = HeatOn(10.0f);
        ASSERT_GT(P, 1.0);
        A::CollectParams(*h).Recal = 0.0f;
        Clock::Advance(60.0);
    }
    void TearDown() override {
        h.reset();
        HeatingBench::TearDown();
    }
    // One pass of the run loop in state s: the engine's capture routine.
    void Capture(HtCharState s) {
        A::CurrState(*h) = s;
        QString err;
        ASSERT_TRUE(A::TakeTjCoolingSamples(*h, err)) << err.toStdString();
    }
    // Final-cooling readings once a second from 31 s after the mid capture.
    void FinalReadings(int count) {
        A::CurrState(*h) = kHCStateRampDown;
        TCollectParams p;
        p.numReads = 750;
        p.readPeriod = 1e-6f;
        p.bUseDigFilter = true;
        for (int r = 1; r <= count; ++r) {
            Clock::Advance(midOff + 30.0 + r - Clock::Monotonic());
            VBArray table(VarType::Single, 1, 1, 1, 750);
            float tj = 0.0f, vj = 0.0f, power = 0.0f, tref = 0.0f;
            QString err;
            ASSERT_TRUE(modHeatingChar::CollectTData(p, table, tj, vj, power, err)) << err.toStdString();
            ASSERT_TRUE(modOps::GetAvgTempRead(3, 4, tref, err)) << err.toStdString();
            A::Tj(*h) = tj;
            A::Tref(*h) = tref;
            A::FinalCoolCount(*h) = r;
            A::ErrCalcZParams(*h);
            finalAt.push_back(K7().LastAiScanStart());
        }
    }
    // The largest distance of rows first..last (every step-th) of the
    // active channel's converted curve from the analytic junction
    // temperature, row k taken at t(k).
    template <class TimeOf>
    double WorstError(const VBArray& tj, int first, int last, int step, TimeOf t, double offset, int* where) const {
        double worst = 0.0;
        for (int k = first; k <= last; k += step) {
            const double e = std::fabs(double(tj.at<float>(1, k)) - offset - (truth.sinkTemp + Rise(P, t(k))));
            if (e > worst) {
                worst = e;
                *where = k;
            }
        }
        return worst;
    }

    std::unique_ptr<clsTestHeatingChar> h;
    double P = 0.0;
    std::vector<double> shortOff;
    double midOff = 0.0;
    std::vector<double> finalAt;
};

TEST_F(HeatingCool, TheProcessedCurvesFollowTheNetworksCoolingFromTheFirstCorrectedSample) {
    Start(false);
    // Three short captures, each followed by re-heating.
    for (int c = 1; c <= 3; ++c) {
        Capture(kHCStateEquil1);
        EXPECT_EQ(A::CurrState(*h), kHCStateRampUp1);
        EXPECT_EQ(A::CurrCollect(*h), c);
        shortOff.push_back(K7().LastAiScanStart());
        NoteOff(shortOff.back());
        NoteOnAgain();
        EXPECT_GT(K7().HeatingCurrent(), 0.0) << "the heating resumes after a short capture";
        Clock::Advance(60.0);
    }
    // With three captures the average is formed.
    Capture(kHCStateEquil1);
    EXPECT_EQ(A::CurrState(*h), kHCStateRampUp2);
    EXPECT_EQ(A::CurrCollect(*h), 0);
    EXPECT_EQ(A::ShortCool(*h).UBound(2), 100150);
    Clock::Advance(60.0);
    Capture(kHCStateEquil2);
    EXPECT_EQ(A::CurrState(*h), kHCStateEquil3);
    midOff = K7().LastAiScanStart();
    NoteOff(midOff);
    EXPECT_EQ(K7().HeatingCurrent(), 0.0) << "the mid capture leaves the heating off";
    EXPECT_EQ(A::MidCool(*h).UBound(2), 3000150);

    // The raw first sample still carries the switching transient.
    const Sim::DeviceTruth& dev = truth.channel[1];
    const double raw0 = double(A::MidCool(*h).at<float>(1, 1)) * dev.kFactor + 25.0 - dev.kFactor * dev.vj25;
    EXPECT_GT(std::fabs(raw0 - (truth.sinkTemp + Rise(P, midOff))), 2.0);

    FinalReadings(20);
    // A reference 2 degC apart at the mid capture and at the final start
    // (four times the tolerance): the correction moves the mid curve from
    // 5 s on, in full at 30 s.
    const float d = 2.0f;
    A::TrefAtMidCapture(*h) = A::TrefAtFinalStart(*h) + d;
    QString err;
    ASSERT_TRUE(A::okProcessCool(*h, err)) << err.toStdString();

    const double tol = 0.005 * P * TotalR();
    int where = 0;
    const VBArray& sc = A::ShortCool(*h);
    const double eShort = WorstError(sc, 1, 100000, 1, [&](int k) { return shortOff[0] + (k - 1) * 1e-6; }, 0.0, &where);
    EXPECT_LT(eShort, tol) << "short curve, row " << where;

    const VBArray& mc = A::MidCool(*h);
    ASSERT_EQ(mc.UBound(2), 150000) << "thinned to 0.2 ms";
    auto tMid = [&](int i) { return midOff + (20.0 * i - 1.0) * 1e-5; };
    EXPECT_LT(WorstError(mc, 1, 25000, 1, tMid, 0.0, &where), tol) << "mid curve before 5 s, row " << where;
    EXPECT_NEAR(double(mc.at<float>(1, 150000)) - d, truth.sinkTemp + Rise(P, tMid(150000)), tol);
    EXPECT_NEAR(double(mc.at<float>(1, 87500)) - d / 2, truth.sinkTemp + Rise(P, tMid(87500)), tol);
    double worstMid = 0.0;
    for (int i = 25000; i <= 150000; i += 5) {
        const double shift = double(d) * (i - 25000) / 125000.0;
        worstMid = std::max(worstMid, std::fabs(double(mc.at<float>(1, i)) - shift -
                                                (truth.sinkTemp + Rise(P, tMid(i)))));
    }
    EXPECT_LT(worstMid, tol) << "mid curve from 5 s on, less the correction";

    const VBArray& fc = A::FinalCool(*h);
    for (int r = 1; r <= 20; ++r)
        EXPECT_NEAR(fc.at<float>(1, r), Rise(P, finalAt[size_t(r - 1)]), tol) << "final reading " << r;
}

TEST_F(HeatingCool, TheStoredCurvesAreImpedancesOfTheRunningPower) {
    Start(false);
    for (int c = 1; c <= 3; ++c) {
        Capture(kHCStateEquil1);
        NoteOff(K7().LastAiScanStart());
        NoteOnAgain();
        Clock::Advance(60.0);
    }
    Capture(kHCStateEquil1);
    Clock::Advance(60.0);
    Capture(kHCStateEquil2);
    midOff = K7().LastAiScanStart();
    NoteOff(midOff);
    FinalReadings(5);
    QString err;
    ASSERT_TRUE(A::okProcessCool(*h, err)) << err.toStdString();
    A::CurrState(*h) = kHCStateDone;
    A::AvgRunningPower(*h) = float(P);
    const QString dataDir = State().Core.DataRoot + QStringLiteral("Heating\\HC1\\");
    clsTData& store = A::Store(*h);
    ASSERT_TRUE(store.InitTData(dataDir, QStringLiteral("dev1"), false, true, err)) << err.toStdString();
    std::array<bool, clsTData::kNumSets> saved{};
    float zadj = 0.0f;
    ASSERT_TRUE(A::WriteTData(*h, saved, err, zadj)) << err.toStdString();
    EXPECT_TRUE(saved[1] && saved[2] && saved[3]);
    // Sizes, spacings and the start of the final curve.
    ASSERT_EQ(store.TDataZ(1)->size(), 100000u);
    ASSERT_EQ(store.TDataZ(2)->size(), 150000u);
    ASSERT_EQ(store.TDataZ(3)->size(), 5u);
    EXPECT_DOUBLE_EQ(store.TDataT(3)->front(), 31.0);
    EXPECT_NEAR(store.TDataT(2)->back(), 30.0, 1e-6);
    EXPECT_EQ(store.GetTParams(1).get(clsTData::kNumCollections).toInteger(), 3);
    EXPECT_EQ(store.GetTParams(3).get(clsTData::kEndPt).toLong(), 5);
    // Referred to Tr at the mid capture and divided by the running power,
    // the first short sample is the junction's whole rise: Rth.
    const double z0 = store.TDataZ(1)->front();
    EXPECT_NEAR(z0, TotalR(), 0.02 * TotalR());
    // Set 3 is the final cooling's rise over the power.
    EXPECT_NEAR(store.TDataZ(3)->front(), A::FinalCool(*h).at<float>(1, 1) / P, 1e-6);
}

TEST_F(HeatingCool, TheOnePassCaptureIsConvertedInPlaceInBoundedMemory) {
    Start(true);
    const size_t before = PeakResident();
    ASSERT_GT(before, 0u);
    // Equil1 goes on to the mid capture at once, at 1 us.
    int states = 0;
    auto sink = std::make_shared<clsTestHeatingChar_Events>();
    sink->onProgressState = [&](HtCharState& s, int16_t&) {
        EXPECT_EQ(s, kHCStateEquil2);
        ++states;
    };
    h->Advise(sink.get(), sink);
    Capture(kHCStateEquil1);
    EXPECT_EQ(states, 1);
    EXPECT_EQ(A::CurrState(*h), kHCStateEquil3);
    ASSERT_EQ(A::MidCool(*h).UBound(2), 30000150);
    midOff = K7().LastAiScanStart();
    NoteOff(midOff);
    FinalReadings(3);
    QString err;
    ASSERT_TRUE(A::okProcessCool(*h, err)) << err.toStdString();
    const size_t grown = PeakResident() - before;
    // The capture is 4 bytes a sample, and the analyzer's buffer 2 bytes; a
    // second copy of the capture at any step would add 120 MB more.
    const size_t samples = 30000150;
    EXPECT_LT(grown, samples * 6 + (48u << 20)) << "peak growth " << (grown >> 20) << " MB";
    EXPECT_EQ(A::MidCool(*h).UBound(2), 150000);
    // The short curve is the head of the mid capture, treated as a short one.
    const double tol = 0.005 * P * TotalR();
    int where = 0;
    const double e = WorstError(A::ShortCool(*h), 1, 100000, 1, [&](int k) { return midOff + (k - 1) * 1e-6; }, 0.0,
                                &where);
    EXPECT_LT(e, tol) << "short curve, row " << where;
    auto tMid = [&](int i) { return midOff + (200.0 * i - 1.0) * 1e-6; };
    EXPECT_LT(WorstError(A::MidCool(*h), 1, 25000, 3, tMid, 0.0, &where), tol) << "mid curve, row " << where;
}

TEST_F(HeatingCool, ThinningKeepsEveryStepOfTheCaptureAndDropsTheExtraSamples) {
    const struct {
        bool onePass;
        int32_t n;
        int32_t step;
    } rows[] = {{false, 3000150, 20}, {true, 30000150, 200}};
    for (const auto& r : rows) {
        ResetServerState();
        State().Setup.HeatActiveSenseCh = 1;
        State().Sys.SysParams.set(kSp_OnePassHC, Variant(r.onePass));
        clsTestHeatingChar e;
        VBArray& mid = A::MidCool(e);
        mid = VBArray(VarType::Single, 1, 1, 1, r.n);
        float* col = &mid.at<float>(1, 1);
        for (int32_t k = 1; k <= r.n; ++k) col[k - 1] = float(k % 1000000);
        QString err;
        ASSERT_TRUE(A::CompressMidCool(e, err)) << err.toStdString();
        const VBArray& thin = A::MidCool(e);
        ASSERT_EQ(thin.UBound(2), 150000);
        for (int i : {1, 2, 777, 149999, 150000})
            EXPECT_EQ(thin.at<float>(1, i), float((r.step * i) % 1000000)) << "row " << i;
        int32_t n = 0;
        float period = 0.0f;
        A::CalcCoolSampling(e, n, period, false, true);
        EXPECT_EQ(n, r.n - 150);
        A::CalcCoolSampling(e, n, period, true, false);
        EXPECT_EQ(n, 100150);
        EXPECT_EQ(period, 1e-6f);
    }
}

TEST_F(HeatingCool, AMissingCaptureFailsTheProcessingWithItsTextAndRaisesNothing) {
    Prepare();
    auto e = std::make_unique<clsTestHeatingChar>();
    int aborts = 0;
    auto sink = std::make_shared<clsTestHeatingChar_Events>();
    sink->onAbort = [&](Variant&) { ++aborts; };
    e->Advise(sink.get(), sink);
    A::CurrState(*e) = kHCStateRampDown;
    QString err = QStringLiteral("before: ");
    EXPECT_FALSE(A::okProcessCool(*e, err));
    EXPECT_TRUE(err.startsWith(QStringLiteral("before: Error in okProcessCools ShortCool"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("missing"))) << err.toStdString();
    EXPECT_EQ(aborts, 0) << "the run loop ends the test with the one Abort";
    // Short curve there, mid capture missing.
    A::ShortCool(*e) = VBArray(VarType::Single, 1, 1, 1, 100150);
    err.clear();
    EXPECT_FALSE(A::okProcessCool(*e, err));
    EXPECT_TRUE(err.startsWith(QStringLiteral("Error in okProcessCools MidCool"))) << err.toStdString();
}

TEST_F(HeatingCool, WithoutARunningPowerNothingIsStored) {
    Prepare();
    State().Setup.CurSetupName = QStringLiteral("HC1");
    auto e = std::make_unique<clsTestHeatingChar>();
    QString err;
    ASSERT_TRUE(A::Store(*e).InitTData(State().Core.DataRoot + QStringLiteral("Heating\\HC1\\"), QStringLiteral("d0"),
                                       false, true, err));
    A::CurrState(*e) = kHCStateDone;
    A::AvgRunningPower(*e) = 0.0f;
    std::array<bool, clsTData::kNumSets> saved{};
    float zadj = 0.5f;
    EXPECT_TRUE(A::WriteTData(*e, saved, err, zadj)) << "an empty store saves";
    EXPECT_EQ(err, QStringLiteral("Average Running Power is 0."));
    EXPECT_FALSE(saved[1] || saved[2] || saved[3]);
    EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("/Data/Heating/HC1/d0_TDat.xml")));
}

TEST_F(HeatingCool, AFinalCoolingBeyondItsTableGrowsItByTwoHundredRows) {
    Prepare();
    auto e = std::make_unique<clsTestHeatingChar>();
    A::FinalCool(*e) = VBArray(VarType::Single, 1, 1, 1, 600);
    for (int k = 1; k <= 601; ++k) {
        A::FinalCoolCount(*e) = k;
        A::Tj(*e) = 30.0f + float(k) * 0.001f;
        A::Tref(*e) = 25.0f;
        A::ErrCalcZParams(*e);
    }
    EXPECT_EQ(A::FinalCool(*e).UBound(2), 801);
    EXPECT_NEAR(A::FinalCool(*e).at<float>(1, 1), 5.001f, 1e-5);
    EXPECT_NEAR(A::FinalCool(*e).at<float>(1, 601), 5.601f, 1e-4);
    EXPECT_EQ(A::TrefAtFinalStart(*e), 25.0f);
}

}  // namespace
