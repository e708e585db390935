// The impedance history and equilibrium test of the heating
// characterization: histories of 15-s readings (junction rise, power,
// reference temperature) fed record by record as the run loop feeds them,
// and the record at which equilibrium is first declared.
#include "tests/support/HeatingCharAccess.h"

#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using A = HeatingCharAccess;

class HeatingZ : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTREL_ROOT", root.path().toUtf8());
        ResetServerState();
        State().Core.DataRoot = root.path() + QStringLiteral("/Data/");
        State().Sys.SysParams.set(kSP_EquilCrit, Variant(0.005));
        h = std::make_unique<clsTestHeatingChar>();
    }
    void TearDown() override {
        h.reset();
        ResetServerState();
    }
    // One heating reading and its record, as the run loop makes it: the
    // reference history, the impedance history, then the test.
    bool Record(float rise, float power, float tref) {
        int32_t& n = A::RecordCount(*h);
        n = n + 1;
        A::MeasuredPower(*h) = power;
        A::Tref(*h) = tref;
        A::Tj(*h) = tref + rise;
        A::DeltaT(*h) = rise;
        A::oKUpdateTrefHistory(*h, tref, n, false);
        A::CalcRData(*h);
        return A::IsAtEquil(*h);
    }

    QTemporaryDir root;
    std::unique_ptr<clsTestHeatingChar> h;
};

struct HistoryCase {
    const char* name;
    double crit;        // kSP_EquilCrit
    bool afterRt;       // after a resistance test
    bool pwrCycle;      // for the power-cycling engine
    float power;        // W
    double growth;      // relative growth of Z per record
    float trefStep;     // degC per record
    int first;          // record of the first equilibrium; 0 found between 7 and 40; -1 never
};

TEST_F(HeatingZ, FirstEquilibriumOfEachHistory) {
    const HistoryCase cases[] = {
        // A flat Z of 8 K/W: the window fills from 0.95 Z over five records,
        // so the averages of records 1 to 5 fall short of Z by 3.3, 2, 1, 0.33
        // and 0 %; five records on, the change of the average is below
        // 2 x 0.0025 from record 9 on.
        {"flat Z, steady Tr", 0.0025, false, false, 5.0f, 0.0, 0.0f, 9},
        {"flat Z, Tr moving 0.06 degC per record", 0.0025, false, false, 5.0f, 0.0, 0.06f, 9},
        {"flat Z, Tr drifting 0.2 degC per record", 0.0025, false, false, 5.0f, 0.0, 0.2f, -1},
        {"power below 0.01 W", 0.005, false, false, 0.005f, 0.0, 0.0f, -1},
        {"Z rising 1 % per record", 0.005, false, false, 5.0f, 0.01, 0.0f, -1},
        {"Z rising 0.15 % per record", 0.005, false, false, 5.0f, 0.0015, 0.0f, 0},
        {"Z rising 0.15 % per record, criterion 0.0025", 0.0025, false, false, 5.0f, 0.0015, 0.0f, -1},
        {"Z rising 0.15 % per record, criterion 0.02 taken as 0.005", 0.02, false, false, 5.0f, 0.0015, 0.0f, 0},
        {"power cycling judges at 0.01 whatever the parameter", 0.0025, false, true, 5.0f, 0.003, 0.0f, 0},
        {"Z rising 0.3 % per record at 0.005", 0.005, false, false, 5.0f, 0.003, 0.0f, -1},
        // After a resistance test the history starts full: the second record.
        {"after a resistance test", 0.005, true, false, 5.0f, 0.0, 0.0f, 2},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        State().Sys.SysParams.set(kSP_EquilCrit, Variant(c.crit));
        State().Heating.HcAfterRtActive = c.afterRt;
        State().Ops.HcForPwrCycle = c.pwrCycle;
        int first = -1;
        for (int k = 1; k <= 40 && first < 0; ++k) {
            const float z = float(8.0 * std::pow(1.0 + c.growth, k));
            if (Record(z * c.power, c.power, 25.0f + c.trefStep * float(k))) first = k;
        }
        if (c.first == 0) {
            EXPECT_GE(first, 7);
        } else {
            EXPECT_EQ(first, c.first);
        }
        if (first > 0) {
            EXPECT_NEAR(A::FirstEquilDeltaT(*h), A::DeltaT(*h), 1e-4) << "the first equilibrium keeps its rise";
        } else {
            EXPECT_EQ(A::FirstEquilDeltaT(*h), 0.0f);
        }
    }
}

TEST_F(HeatingZ, TheAverageWindowGrowsWithTheRecordCountUntilTheFirstEquilibrium) {
    struct Row {
        int32_t records;
        int16_t equilibria;
        int32_t window;
    } rows[] = {{1, 0, 5}, {36, 0, 5}, {37, 0, 6}, {44, 0, 7}, {49, 0, 7}, {50, 0, 8}, {300, 0, 8}, {50, 1, 5}};
    for (const Row& r : rows) {
        A::RecordCount(*h) = r.records;
        A::EquilCount(*h) = r.equilibria;
        A::MeasuredPower(*h) = 2.0f;
        A::DeltaT(*h) = 10.0f;
        A::CalcRData(*h);
        EXPECT_EQ(A::AvgWindow(*h), r.window) << r.records << " records, " << r.equilibria << " equilibria";
    }
}

TEST_F(HeatingZ, TheAverageWeightsTheNewestReadingMost) {
    // Five readings of 1..5 K/W at 1 W: Zavg = (5x5 + 4x4 + 3x3 + 2x2 + 1x1) / 15.
    for (int k = 1; k <= 5; ++k) {
        A::RecordCount(*h) = k;
        A::MeasuredPower(*h) = 1.0f;
        A::DeltaT(*h) = float(k);
        A::CalcRData(*h);
    }
    EXPECT_NEAR(A::Zavg(*h).at<float>(0), 55.0 / 15.0, 1e-5);
    EXPECT_FLOAT_EQ(A::Zinst(*h).at<float>(0), 5.0f);
    EXPECT_FLOAT_EQ(A::Zinst(*h).at<float>(1), 5.0f) << "the shift copies the newest into element 1";
    EXPECT_NEAR(A::MaxZavg(*h), 55.0 / 15.0, 1e-5);
    // No power: both newest values 0, and the maximum stays.
    A::MeasuredPower(*h) = 0.0f;
    A::CalcRData(*h);
    EXPECT_EQ(A::Zinst(*h).at<float>(0), 0.0f);
    EXPECT_EQ(A::Zavg(*h).at<float>(0), 0.0f);
    EXPECT_FALSE(A::IsAtEquil(*h));
    EXPECT_NEAR(A::MaxZavg(*h), 55.0 / 15.0, 1e-5);
    // In final cooling without power the history holds the rise itself.
    A::CurrState(*h) = kHCStateRampDown;
    A::DeltaT(*h) = 3.0f;
    A::CalcRData(*h);
    EXPECT_EQ(A::Zinst(*h).at<float>(0), 3.0f);
}

TEST_F(HeatingZ, CloningEvensOutTheHistorySoOnlyTheNewestReadingDecides) {
    for (int k = 1; k <= 12; ++k) Record(8.0f + 0.5f * float(k), 1.0f, 25.0f);
    const float before = A::Zavg(*h).at<float>(0);
    ASSERT_LT(before, 14.0f) << "the average lags a rising history";
    A::CloneRData(*h);
    const float zavg0 = A::Zavg(*h).at<float>(0);
    EXPECT_FLOAT_EQ(zavg0, (14.0f + before) / 2.0f);
    for (int k = 1; k <= A::AvgWindow(*h); ++k) {
        EXPECT_EQ(A::Zavg(*h).at<float>(k), zavg0) << k;
        EXPECT_EQ(A::Zinst(*h).at<float>(k), A::Zinst(*h).at<float>(0)) << k;
    }
}

TEST_F(HeatingZ, TheReferenceHistoryKeepsTheLastTenReadingsOfTheFirstHeating) {
    for (int k = 1; k <= 14; ++k) A::oKUpdateTrefHistory(*h, float(20 + k), k, false);
    // Readings 5..14 remain, the oldest in element 1.
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(A::TrefHistory(*h).at<float>(k), float(24 + k)) << k;
    EXPECT_FALSE(A::oKUpdateTrefHistory(*h, 1.0f, 1, true)) << "9 degC over ten readings is no steady Tr";
    // Index 1 starts it again; after an equilibrium nothing is stored.
    A::oKUpdateTrefHistory(*h, 30.0f, 1, false);
    EXPECT_EQ(A::TrefHistory(*h).at<float>(1), 30.0f);
    EXPECT_EQ(A::TrefHistory(*h).at<float>(2), 0.0f);
    A::EquilCount(*h) = 1;
    A::oKUpdateTrefHistory(*h, 31.0f, 2, false);
    EXPECT_EQ(A::TrefHistory(*h).at<float>(2), 0.0f);
}

TEST_F(HeatingZ, TheCriterionIsOneOfThreeValues) {
    const struct {
        double param;
        float used;
    } rows[] = {{0.01, 0.01f}, {0.005, 0.005f}, {0.0025, 0.0025f}, {0.02, 0.005f}, {0.0, 0.005f}, {-1.0, 0.005f}};
    for (const auto& r : rows) {
        State().Sys.SysParams.set(kSP_EquilCrit, Variant(r.param));
        EXPECT_EQ(A::GetEquilCriterion(*h).toSingle(), r.used) << r.param;
    }
    State().Sys.SysParams.set(kSP_EquilCrit, Variant(QStringLiteral("not a number")));
    EXPECT_EQ(A::GetEquilCriterion(*h).toSingle(), 0.005f);
}

}  // namespace
