// Steady-state thermal resistance tests of the table's devices across the
// real RPC: a condition list at a power, a matrix of two powers, and a list
// in automatic junction-temperature mode. Each test's resistance is the
// smoothed value of its last read round (Tj - Tr over the measured power,
// Tj the read's square-root line taken back to the switching instant); the
// truth is the device's whole network, die and package, and the read's own
// figure is what that square-root line makes of the device's true cooling.
#include "tests/server/truth/TruthRows.h"

#include <QStringList>

#include <cmath>

namespace {

using kestrel::test::ResistDriver;
using Truth::ExpectReading;

constexpr int kDelayUs = 100;
constexpr int kSteadySamples = 750;
constexpr double kRiseK = 50.0;

class ResistTruthTest : public Truth::DeviceRowTest {
protected:
    void Edit(VBArray& a) const {
        Device(a, "RT1.stp");
        a.set(kSRMeasureDelay, Variant(int16_t(kDelayUs)));
        a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
        a.set(kSRFullDataFile, Variant(false));
    }
    static QString Line(double value) { return QString("1,%1,,,1,0,0,0,0,0,0,0,").arg(value, 0, 'f', 3); }
    // Runs the set-up to its end; false (with the reason) unless it completed.
    ::testing::AssertionResult RunToEnd(ResistDriver& rt, int16_t mode) {
        const QString err = rt.Prepare(mode);
        if (!err.isEmpty()) return ::testing::AssertionFailure() << "set-up: " << err.toStdString();
        if (!rt.Run(25000)) return ::testing::AssertionFailure() << "deadline: " << rt.milestones.join(",").toStdString();
        if (!rt.milestones.contains("Completed"))
            return ::testing::AssertionFailure() << rt.milestones.join(",").toStdString() << " "
                                                 << rt.abortText.toStdString() << " " << rt.userMsgs.join(" | ").toStdString();
        return ::testing::AssertionSuccess();
    }
    // One test's reading of channel 1 against the truth and the read;
    // the read's figure of the resistance.
    double ExpectTest(const ResistDriver& rt, size_t test, double setWatts) {
        SCOPED_TRACE(test + 1);
        const double watts = rt.Field(test, 1, 0), rth = rt.Field(test, 1, 5);
        EXPECT_NEAR(watts, setWatts, 0.02 * setWatts);
        const double chain = Truth::SteadyReadRth(S(), 1, watts, bench.JunctionRead(kSteadySamples, kDelayUs));
        ExpectReading(Row().name.toStdString() + " Rth at " + std::to_string(watts) + " W", rth, Total(), chain);
        return chain;
    }
};

TEST_P(ResistTruthTest, AListTestAtAPowerReadsTheTotal) {
    const double watts = WattsForRise(kRiseK, Total());
    ResistDriver rt(bench);
    rt.WriteListSetup({Line(watts)}, kPwrCtrlAutoWatt, [&](VBArray& a) { Edit(a); });
    ASSERT_TRUE(RunToEnd(rt, kPwrCtrlAutoWatt));
    ASSERT_EQ(rt.readings.size(), 1u);
    ExpectTest(rt, 0, watts);
}

// The matrix page's array: channel 1, watts mode, two power rows and no
// air-flow cell, so each row is one test without air flow.
TEST_P(ResistTruthTest, AMatrixOfTwoPowersReadsTheTotalAtEach) {
    const double high = WattsForRise(kRiseK, Total()), low = 0.5 * high;
    VBArray m = VBArray::Variants(0, 6);
    VBArray chs(VarType::Boolean, 1, 8);
    chs.set(1, Variant(true));
    m.set(1, Variant(chs));
    m.set(2, Variant(int16_t(kPwrCtrlAutoWatt)));
    m.set(3, Variant(int16_t(0)));
    VBArray rows(VarType::Variant, 0, 6, 0, 2);
    for (int r = 1; r <= 6; ++r) {
        rows.set(r, 1, Variant(float(r == 1 ? low : r == 2 ? high : 0.0)));
        rows.set(r, 2, Variant(VBArray(VarType::Boolean, 0, 11)));
    }
    m.set(4, Variant(rows));
    VBArray heads = VBArray::Strings(1, 11);
    for (int c = 1; c <= 11; ++c) heads.set(c, Variant(QString::number(c * 100)));
    m.set(5, Variant(heads));
    m.set(6, Variant(false));
    ResistDriver rt(bench);
    rt.WriteMatrixSetup(Variant(m), [&](VBArray& a) { Edit(a); });
    ASSERT_TRUE(RunToEnd(rt, kPwrCtrlAutoWatt));
    ASSERT_EQ(rt.readings.size(), 2u) << rt.milestones.join(",").toStdString();
    ExpectTest(rt, 0, float(low));
    ExpectTest(rt, 1, float(high));
}

// The list's power column holds the junction temperature to reach: the
// controller settles the junction within 2 degC of it, and the resistance
// at the settled power is the total.
TEST_P(ResistTruthTest, AutomaticJunctionTemperatureReachesItsTargetAndReadsTheTotal) {
    const double target = std::nearbyint(S().sinkTemp + WattsForRise(kRiseK, Total()) * Total());
    ResistDriver rt(bench);
    rt.WriteListSetup({Line(target)}, kPwrCtrlAutoTj, [&](VBArray& a) { Edit(a); });
    ASSERT_TRUE(RunToEnd(rt, kPwrCtrlAutoTj));
    ASSERT_EQ(rt.readings.size(), 1u);
    const double watts = rt.Field(0, 1, 0), sink = S().sinkTemp;
    const double chain = ExpectTest(rt, 0, watts);
    // The junction the controller settled: as the engine reads it, as the
    // read makes of the device's true cooling at the settled power, and,
    // wherever that read follows the device, the true junction itself.
    EXPECT_NEAR(rt.Field(0, 1, 1), target, 2.0);
    EXPECT_NEAR(sink + watts * chain, target, 2.0);
    if (std::fabs(chain - Total()) <= 0.015 * Total()) {
        EXPECT_NEAR(sink + watts * Total(), target, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ResistTruthTest, ::testing::ValuesIn(Truth::SeededTable()), Truth::RowNamer());
INSTANTIATE_TEST_SUITE_P(MethodLimits, ResistTruthTest, ::testing::ValuesIn(Truth::MethodLimitDevices()),
                         Truth::RowNamer());

} // namespace
