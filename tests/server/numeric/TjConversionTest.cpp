// Junction temperatures from sampled junction voltages, through a linear
// calibration and through a calibration table.
#include "NumericFixture.h"

#include "interface/generated/Enums.h"
#include "server/io/numeric/modDigFilter.h"
#include "server/io/ops/modOpsTj.h"

#include <vector>

using namespace modOps;

namespace {

// Feeds known voltages to ComputeTjDat, ConvertVjToTj and RebuildVdataArray and checks the
// temperatures, the error texts and the log. SetUp gives channels 1 to 8 the same straight line
// and an equivalent table, so 0.6 V is 50 degC either way. A test then picks the route through
// shared state, which must be set before the call: setup value 3 chooses line or table,
// CurTestType decides how offsets and failed lookups are handled, and PulseSenseDeltaVj replaces
// temperatures with millivolts.
class TjConversionTest : public NumericTest {
protected:
    void SetUp() override {
        NumericTest::SetUp();
        // With the slope in column 1 and the intercept in column 2 the line is Tj = -500 x V +
        // 350, so 0.55 V gives -275 + 350 = 75 degC.
        auto& cal = State().Setup.ChCalData;
        for (int ch = 1; ch <= 8; ++ch) {
            cal.set(ch, 1, Variant(-500.0));   // degC per V
            cal.set(ch, 2, Variant(350.0));    // degC
        }
        State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompLinear)));
        State().Setup.SetupVals.set(6, Variant(100.0));   // measurement delay, us
        State().Core.CurTestType = kTestPulse;
        // Calibration table: 0.7 V at 0 degC, 2 mV less per degC, 5 degC a step.
        VBArray t(VarType::Single, 1, 8, 0, 40);
        // Entry i stands for 5 x i degC, so the table ends at entry 40 with 0.3 V for 200 degC. A
        // voltage below that, such as the 0.2 V used further down, has no entry and its lookup
        // fails.
        for (int ch = 1; ch <= 8; ++ch)
            for (int i = 0; i <= 40; ++i) t.set(ch, i, Variant(float(0.7 - 0.01 * i)));
        State().Tables.TjCalTable = t;
    }
    // Fills one channel's row with samples numbered from 1 and leaves other rows at zero. The
    // channel bounds can be narrowed to a single channel, but ch must lie inside them.
    static VBArray Volts(int ch, const std::vector<double>& v, int lb1 = 1, int ub1 = 8) {
        VBArray a(VarType::Single, lb1, ub1, 1, int(v.size()));
        for (size_t i = 0; i < v.size(); ++i) a.set(ch, int(i) + 1, Variant(float(v[i])));
        return a;
    }
    static VBArray TjTable(int n) { return VBArray(VarType::Single, 1, 8, 1, n); }
};

// The offset is added and the starting temperature subtracted: 0.65 V is 25 degC, and 25 - 2 - 20
// gives 3.
TEST_F(TjConversionTest, LinearCalibration) {
    const struct {
        double v, tInit, calOffset, tj;
    } cases[] = {{0.6, 0, 0, 50},   {0.55, 0, 0, 75},   {0.6, 25, 0, 25},
                 {0.6, 0, 1.5, 51.5}, {0.65, 20, -2, 3}, {0.7, 0, 0, 0}};
    for (const auto& c : cases) {
        VBArray v = Volts(3, {c.v, c.v, c.v});
        VBArray tj = TjTable(3);
        float off = float(c.calOffset);
        // Stale text goes in so that the check for an empty err proves a successful call clears
        // it.
        QString err = "old";
        ASSERT_TRUE(ComputeTjDat(3, 10.0f, 3, off, float(c.tInit), v, tj, false, err)) << err.toStdString();
        EXPECT_TRUE(err.isEmpty());
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(tj.get(3, i).toDouble(), c.tj, 1e-4) << c.v;
        EXPECT_EQ(tj.get(2, 1).toDouble(), 0.0);
    }
}

TEST_F(TjConversionTest, FilterRunsOverTheVoltagesFirst) {
    std::vector<double> v(60);
    for (size_t i = 0; i < v.size(); ++i) v[i] = i < 20 ? 0.55 : 0.6;
    // One copy is filtered here and the other is handed over raw with the filter flag set, so the
    // line applied to the first gives the values expected from the second.
    VBArray raw = Volts(5, v), filtered = Volts(5, v);
    modNumeric::DigFilter(filtered, 5, 10.0f, 60);
    VBArray tj = TjTable(60);
    float off = 0;
    QString err;
    ASSERT_TRUE(ComputeTjDat(5, 10.0f, 60, off, 0.0f, raw, tj, true, err));
    for (int i = 1; i <= 60; ++i)
        EXPECT_NEAR(tj.get(5, i).toDouble(), -500.0 * filtered.get(5, i).toDouble() + 350.0, 1e-3) << i;
    EXPECT_GT(tj.get(5, 19).toDouble(), 50.5);   // the step is smoothed
}

// A tInit of 50 degC lies at 0.6 V on the line. The second sample is 51 degC, and that rise of 1
// degC over 500 degC per V makes 2 mV. The offset of 7 must leave no trace; it would shift the
// results by 14 mV.
TEST_F(TjConversionTest, DeltaVjGivesTheFallInMillivolts) {
    State().NumericTj.PulseSenseDeltaVj = true;
    State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompTabular)));   // delta-Vj ignores the table
    VBArray v = Volts(1, {0.6, 0.598, 0.61});
    VBArray tj = TjTable(3);
    float off = 7;
    QString err;
    ASSERT_TRUE(ComputeTjDat(1, 10.0f, 3, off, 50.0f, v, tj, false, err));
    EXPECT_NEAR(tj.get(1, 1).toDouble(), 0.0, 1e-3);
    EXPECT_NEAR(tj.get(1, 2).toDouble(), 2.0, 1e-3);
    EXPECT_NEAR(tj.get(1, 3).toDouble(), -10.0, 1e-3);
}

TEST_F(TjConversionTest, FailuresAreClearAndLogged) {
    VBArray v = Volts(1, {0.6, 0.6});
    VBArray tj = TjTable(2);
    float off = 0;
    QString err;
    EXPECT_FALSE(ComputeTjDat(1, 10.0f, 0, off, 0.0f, v, tj, false, err));
    EXPECT_EQ(err, "Error in ComputeTjDat: Zero reads specified.");
    EXPECT_FALSE(ComputeTjDat(1, 10.0f, 3, off, 0.0f, v, tj, false, err));
    EXPECT_EQ(err, "Error in ComputeTjDat: TData array is too small for number of reads.");
    // Delta-Vj on a channel without a slope: no infinite millivolts.
    State().NumericTj.PulseSenseDeltaVj = true;
    State().Setup.ChCalData.set(1, 1, Variant());
    EXPECT_FALSE(ComputeTjDat(1, 10.0f, 2, off, 50.0f, v, tj, false, err));
    EXPECT_EQ(err, "Error in ComputeTjDat: the calibration slope of channel 1 is 0");
    EXPECT_EQ(tj.get(1, 1).toDouble(), 0.0);
    // Fewer samples than asked for.
    State().NumericTj.PulseSenseDeltaVj = false;
    // The result array now has room for ten, so the size check passes and the failure comes from
    // reading past the two voltage samples.
    VBArray big = TjTable(10);
    EXPECT_FALSE(ComputeTjDat(2, 10.0f, 10, off, 0.0f, v, big, false, err));
    EXPECT_EQ(err, "Error in ComputeTjDat: Subscript out of range");

    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("Error in ComputeTjDat: Zero reads specified."));
    EXPECT_TRUE(log.contains("Error in ComputeTjDat: TData array is too small for number of reads."));
    EXPECT_TRUE(log.contains("Error in ComputeTjDat: the calibration slope of channel 1 is 0"));
}

// 50 and 60 degC less the starting 20 give 30 and 40. The third voltage is off the table and ends
// the loop, so the fourth stays 0 although 0.6 V could be converted. The text goes back through
// err and not to the log.
TEST_F(TjConversionTest, TableLookupAfterAPulseStopsAtTheFirstFailure) {
    State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompTabular)));
    VBArray v = Volts(2, {0.6, 0.58, 0.2, 0.6});
    VBArray tj = TjTable(4);
    float off = 99;   // not used after a pulse
    QString err;
    EXPECT_FALSE(ComputeTjDat(2, 10.0f, 4, off, 20.0f, v, tj, false, err));
    EXPECT_EQ(err, "Post-pulse table lookup failure @ Vj=0.200  ");
    EXPECT_NEAR(tj.get(2, 1).toDouble(), 30.0, 1e-3);   // rise over tInit
    EXPECT_NEAR(tj.get(2, 2).toDouble(), 40.0, 1e-3);
    EXPECT_EQ(tj.get(2, 3).toDouble(), 0.0);
    EXPECT_EQ(tj.get(2, 4).toDouble(), 0.0);
    EXPECT_FALSE(LogLines().join("|").contains("Post-pulse"));
}

TEST_F(TjConversionTest, TableLookupInResistanceAndHeatingTests) {
    State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompTabular)));
    for (int type : {kTestResist, kTestHeatingChar}) {
        State().Core.CurTestType = int16_t(type);
        VBArray v = Volts(4, {0.6, 0.2, 0.58});
        VBArray tj = TjTable(3);
        // 5 degC over -500 degC per V is -0.01 V, so 0.6 V is looked up as 0.59 V and gives 55
        // degC.
        float off = 5;   // degC, through the channel's slope
        QString err;
        ASSERT_TRUE(ComputeTjDat(4, 10.0f, 3, off, 20.0f, v, tj, false, err)) << type;
        EXPECT_NEAR(tj.get(4, 1).toDouble(), 55.0, 1e-3) << type;   // absolute, tInit not subtracted
        EXPECT_EQ(tj.get(4, 2).toDouble(), 0.0) << type;            // failed lookup, conversion goes on
        EXPECT_NEAR(tj.get(4, 3).toDouble(), 65.0, 1e-3) << type;
    }
}

// A run of 9 samples is marked and one of 8 is not, against a delay of 100 us at 10 us a sample.
// The mark is a flag in Regs; the call still returns true.
TEST_F(TjConversionTest, LowLastValueMarksTheLookupFailedOnlyForALongEnoughRun) {
    State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompTabular)));
    State().Core.CurTestType = kTestResist;
    // The measurement delay spans 10 samples; the last sample converts to a
    // temperature just above 0 degC.
    for (const auto& [n, marked] : {std::pair{9, true}, std::pair{8, false}}) {
        std::vector<double> volts(size_t(n), 0.6);
        volts.back() = 0.6999999;
        VBArray v = Volts(1, volts);
        VBArray tj = TjTable(n);
        float off = 0;
        QString err;
        // Cleared for each length, since the run of 9 sets it and the run of 8 must find it unset.
        State().Regs.TabLookupFailed = false;
        ASSERT_TRUE(ComputeTjDat(1, 10.0f, n, off, 0.0f, v, tj, false, err)) << n;
        ASSERT_LT(tj.get(1, n).toDouble(), 0.001);
        ASSERT_GT(tj.get(1, n).toDouble(), 0.0);
        EXPECT_EQ(State().Regs.TabLookupFailed, marked) << n;
    }
}

TEST_F(TjConversionTest, ResistanceReadsGetTheEightChannelShape) {
    State().Core.CurTestType = kTestResist;
    // The array has a row for channel 3 alone; the rebuild gives the caller's array rows 1 to 8
    // and keeps the samples in row 3.
    VBArray one = Volts(3, {0.6, 0.55}, 3, 3);
    QString err;
    RebuildVdataArray(Variant(3), one, err);
    EXPECT_TRUE(err.isEmpty());
    ASSERT_EQ(one.LBound(1), 1);
    ASSERT_EQ(one.UBound(1), 8);
    EXPECT_FLOAT_EQ(one.get(3, 2).toSingle(), 0.55f);
    for (int ch : {1, 2, 4, 8}) EXPECT_EQ(one.get(ch, 1).toDouble(), 0.0);

    // Converted through ComputeTjDat as well.
    VBArray v = Volts(6, {0.6, 0.6}, 6, 6);
    VBArray tj = TjTable(2);
    float off = 0;
    ASSERT_TRUE(ComputeTjDat(6, 10.0f, 2, off, 0.0f, v, tj, false, err));
    // ComputeTjDat widened the caller's own array, not a private copy.
    EXPECT_EQ(v.UBound(1), 8);
    EXPECT_NEAR(tj.get(6, 2).toDouble(), 50.0, 1e-4);

    // A channel outside the array is an error text, not logged.
    VBArray other = Volts(3, {0.6}, 3, 3);
    RebuildVdataArray(Variant(5), other, err);
    EXPECT_EQ(err, "Error in RebuildVdataArray: Subscript out of range");
    EXPECT_EQ(other.UBound(1), 3);

    // Other test types keep the shape.
    State().Core.CurTestType = kTestPulse;
    VBArray kept = Volts(3, {0.6}, 3, 3);
    err.clear();
    RebuildVdataArray(Variant(3), kept, err);
    EXPECT_EQ(kept.LBound(1), 3);
    EXPECT_EQ(kept.UBound(1), 3);
}

TEST_F(TjConversionTest, HeatingSamplesConvertInPlaceWithTheRecalOffset) {
    State().Setup.HeatActiveSenseCh = 2;
    State().NumericTj.HcRecalOffset = 1.5f;
    int32_t n = 50;
    VBArray d = Volts(2, std::vector<double>(size_t(n), 0.6));
    QString err = "old";
    ASSERT_TRUE(ConvertVjToTj(d, 0.00001f, n, err));
    EXPECT_TRUE(err.isEmpty());
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(d.get(2, i).toDouble(), 51.5, 1e-3) << i;

    State().Setup.SetupVals.set(3, Variant(int16_t(kJTCompTabular)));
    // The first call overwrote the voltages with temperatures, so fresh samples are needed. The
    // offset becomes 1.5 / -500 = -0.003 V, and 0.577 V lies between the 60 and 65 degC entries at
    // 61.5.
    d = Volts(2, std::vector<double>(size_t(n), 0.58));
    ASSERT_TRUE(ConvertVjToTj(d, 0.00001f, n, err));
    // 0.58 V is 60 degC in the table; 1.5 degC more through the slope.
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(d.get(2, i).toDouble(), 61.5, 1e-3) << i;

    State().Setup.HeatActiveSenseCh = 0;
    EXPECT_FALSE(ConvertVjToTj(d, 0.00001f, n, err));
    EXPECT_EQ(err, "Error in ConvertVjToTj: Subscript out of range");
    EXPECT_TRUE(LogLines().contains("Error in ConvertVjToTj: Subscript out of range"));
}

}  // namespace
