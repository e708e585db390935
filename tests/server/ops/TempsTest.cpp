// Thermocouple reads, the junction-calibration and pre-pulse reads, and the
// junction lookup table.
#include "OpsFixture.h"

#include "common/VBError.h"
#include "server/core/DaqLink.h"

#include <cmath>

using namespace modOps;

namespace {

class Temps : public OpsFixture {
protected:
    void Customize(Sim::Settings& s) override {
        s.sinkTemp = 40.0;   // Ts
        s.trDelta = 31.0 - 40.0;   // Tr and Tt sit on the sink, off by their offsets
        s.ttDelta = 27.5 - 40.0;
        Sim::DeviceTruth& d = s.channel[1];
        d.present = true;
        d.devType = 1;
        d.kFactor = -200.0;
        d.vj25 = 0.65;
        // Called after the sink temperature is set, because HotTt works out its offset from that
        // value.
        Customize2(s);
    }
    virtual void Customize2(Sim::Settings&) {}

    // Channel 1's linear calibration matching the simulated diode.
    void LinearCalibration() {
        State().Setup.ChCalData.at<Variant>(1, 1) = Variant(-200.0);
        // The intercept is 155, so the diode's 0.575 V gives 155 - 115 = 40 degC, the simulated
        // sink temperature.
        State().Setup.ChCalData.at<Variant>(1, 2) = Variant(25.0 + 200.0 * 0.65);
    }
    // A table for channel 1 over indices 0..10 (0 to 50 degC): e(i) = v0 + dv x i.
    void Table(double v0, double dv) {
        // One entry stands for 5 degC, so index 7 is 35 degC. Only row 1, for channel 1, is
        // filled.
        VBArray t(VarType::Single, 1, 8, 0, 10);
        for (int i = 0; i <= 10; ++i) t.at<float>(1, i) = float(v0 + dv * i);
        State().Tables.TjCalTable = t;
    }
    // Gives access to the entry in the table that the lookup reads, so a test can spoil one entry
    // or take its exact stored value.
    float& E(int i) { return State().Tables.TjCalTable.at<float>(1, i); }
};

// Puts Tt at 250 degC, an offset of 210 from the sink, while Tr and Ts stay in range. One bad
// thermocouple can thus be tested beside good ones.
class HotTt : public Temps {
protected:
    void Customize2(Sim::Settings& s) override { s.ttDelta = 250.0 - s.sinkTemp; }
};

} // namespace

TEST_F(Temps, EachThermocoupleReadsItsOwnChannel) {
    PowerUp(kTestResist);
    struct Case { int32_t tc; const char* name; int channel; double truth; };
    const Case cases[] = {{kTcTr, "Tr", 3, 31.0}, {kTcTs, "Ts", 0, 40.0}, {kTcTt, "Tt", 4, 27.5}};
    for (const Case& c : cases) {
        int16_t tc = int16_t(c.tc);
        EXPECT_EQ(GetTcChannel(tc), c.channel);
        EXPECT_EQ(TcName(tc), QLatin1String(c.name));
        float t = 0;
        // A leftover text shows that a successful read clears the message.
        QString msg = QStringLiteral("stale");
        EXPECT_TRUE(ReadTC(c.tc, false, t, msg)) << msg.toStdString();
        EXPECT_TRUE(msg.isEmpty());
        EXPECT_NEAR(t, c.truth, 0.05) << c.name;
        EXPECT_NEAR(PortRead(c.channel), c.truth, 0.05);
        // The server's own entry point reaches the same read.
        float viaLink = 0;
        QString linkMsg;
        EXPECT_TRUE(DaqLink::ReadTC(c.tc, false, viaLink, linkMsg));
        EXPECT_NEAR(viaLink, c.truth, 0.05);
    }
    // The results are indexed by the thermocouple constants, not by channel, and hold texts with
    // one decimal.
    VBArray all = DaqLink::ReadAllTcs();
    ASSERT_EQ(all.LBound(1), 1);
    ASSERT_EQ(all.UBound(1), 3);
    EXPECT_EQ(all.at<QString>(kTcTr), "31.0");
    EXPECT_EQ(all.at<QString>(kTcTs), "40.0");
    EXPECT_EQ(all.at<QString>(kTcTt), "27.5");
}

TEST_F(HotTt, OutOfRangeThermocoupleFailsButItsReadingIsKept) {
    PowerUp(kTestResist);
    float t = 1;
    QString msg;
    bool fast = false;
    EXPECT_FALSE(GetTempRead(4, t, msg, fast));
    EXPECT_EQ(t, 0.0f);
    // Only the first digit of the temperature is compared, because a reading near 250 may fall on
    // either side, such as 249.9 or 250.1.
    EXPECT_TRUE(msg.startsWith("Error in GetTempRead: Temperature is out of range: 2")) << msg.toStdString();
    EXPECT_FALSE(ReadTC(kTcTt, false, t, msg));
    EXPECT_EQ(msg, "Error in ReadTC: Selected Tt thermocouple is not operating.");

    VBArray results;
    // Cleared by hand so that the 250 found below must come from this call and not from the reads
    // above.
    State().Instr.PortReads.at<float>(4) = 0;
    ReadAllTcs(results);
    EXPECT_EQ(results.at<QString>(kTcTr), "31.0");
    EXPECT_EQ(results.at<QString>(kTcTt), "");
    EXPECT_NEAR(PortRead(4), 250.0, 0.1) << "the reading is stored although its text stays empty";
}

TEST_F(Temps, FailedScanLeavesNoStaleTemperatures) {
    PowerUp(kTestResist);
    VBArray results;
    // A good read first fills the port values. Without it, the zeros after the failed scan would
    // prove nothing.
    ReadAllTcs(results);
    ASSERT_NEAR(PortRead(3), 31.0, 0.05);
    K7().Fault().scanNeverEnds = true;
    try {
        ReadAllTcs(results);
        FAIL() << "no error raised";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), -2147221503);
        EXPECT_EQ(e.Source(), "modOps.ReadAllTcs");
        EXPECT_EQ(e.Description(), "Readings failed in ExecSeqReads from ReadAllTCs");
    }
    EXPECT_EQ(PortRead(0), 0.0f);
    EXPECT_EQ(PortRead(3), 0.0f);
    EXPECT_EQ(PortRead(4), 0.0f);

    // Puts a believable old temperature back, since the failed ReadAllTcs has already cleared it.
    // ReadTC must clear it on its own failure too, along with the caller's value.
    State().Instr.PortReads.at<float>(3) = 31.0f;
    float t = 5;
    QString msg = QStringLiteral("old text");
    EXPECT_FALSE(ReadTC(kTcTr, false, t, msg));
    EXPECT_EQ(msg, "Error in ReadTC: Selected Tr thermocouple is not operating.");
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(PortRead(3), 0.0f);
    bool fast = true;
    EXPECT_FALSE(GetTempRead(3, t, msg, fast));
    EXPECT_EQ(msg, "Error in GetTempRead: Channel 3 readings failed.");
}

TEST_F(Temps, AverageReadSkipsForThePowerCyclerHeatingRun) {
    PowerUp(kTestResist);
    float t = 0;
    QString msg;
    EXPECT_TRUE(GetAvgTempRead(3, 3, t, msg));
    EXPECT_NEAR(t, 31.0, 0.05);
    // With this flag and accessory type 2, the call succeeds without a temperature: t changes from
    // about 31 to 0.
    State().Ops.HcForPwrCycle = true;
    SetSys(kSp_PwrAccType, Variant(2.0));
    EXPECT_TRUE(GetAvgTempRead(3, 3, t, msg));
    EXPECT_EQ(t, 0.0f);
    // In the skipped case the return value follows the message passed in, so a failure noted
    // earlier is not turned into a success.
    msg = QStringLiteral("earlier failure");
    EXPECT_FALSE(GetAvgTempRead(3, 3, t, msg));
}

TEST_F(Temps, CalibrationReadGivesJunctionVoltageAndTr) {
    PowerUp(kTestCalib);
    float tr = 0, vj = 0;
    int16_t failed = 9;
    QString msg;
    bool readTr = true;
    GetCalRead(tr, vj, readTr, failed, msg);
    EXPECT_EQ(failed, 0) << msg.toStdString();
    // Expects 0.575 V from the junction at 40 degC but 31 degC from Tr, so the two outputs cannot
    // have been taken from the same reading.
    EXPECT_NEAR(vj, 0.65 + (40.0 - 25.0) / -200.0, 0.001);
    EXPECT_NEAR(tr, 31.0, 0.05);

    SetSys(kSP_AnalyzerMode, Variant(1.0));   // demo: nothing is read
    // A value that no read would give; it must survive the demo call untouched.
    vj = -3;
    GetCalRead(tr, vj, readTr, failed, msg);
    EXPECT_EQ(vj, -3.0f);
    EXPECT_EQ(failed, 0);
}

TEST_F(HotTt, CalibrationReadReportsADeadReferenceThermocouple) {
    PowerUp(kTestCalib);
    K7().SetNoise(0.0);
    // Tr out of range through its offset item.
    State().Sys.ScaleFactors.at<float>(22) = 250.0f;
    float tr = 0, vj = 0;
    int16_t failed = 0;
    QString msg;
    bool readTr = true;
    GetCalRead(tr, vj, readTr, failed, msg);
    EXPECT_EQ(failed, 1);
    // The caller gets -1 as a mark of failure and not the out-of-range reading.
    EXPECT_EQ(tr, -1.0f);
    EXPECT_EQ(msg, "Primary thermocouple Tr is not working: Check connections");
}

TEST_F(Temps, PrePulseReadByLinearAndTabularCalibration) {
    PowerUp(kTestPulse);
    LinearCalibration();
    float tc = 5, tj = 0;
    int16_t failed = 9;
    QString msg;
    GetInitReads(tc, tj, failed, msg);
    EXPECT_EQ(failed, 0) << msg.toStdString();
    EXPECT_EQ(tc, 0.0f);
    EXPECT_NEAR(tj, 40.0, 0.2);

    // Tabular: a table that does not reach 0.575 V.
    SetSetup(3, Variant(int16_t(1)));
    // The lowest entry is 0.60 V and the diode gives 0.575 V, so the lookup has no pair of entries
    // around the voltage and must fail.
    Table(0.70, -0.01);   // 0.70 V at 0 degC down to 0.60 V at 50 degC
    GetInitReads(tc, tj, failed, msg);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(msg.startsWith("Pre-pulse table lookup failure @ Vj= 0.57")) << msg.toStdString();
    EXPECT_TRUE(msg.endsWith("  "));
    // A table that does: 0.70 V at 0 degC, 5 mV/degC.
    Table(0.775, -0.025);
    // Entry 8 of this table is 0.775 - 8 x 0.025 = 0.575 V, which stands for 8 x 5 = 40 degC, the
    // same answer as the linear calibration.
    GetInitReads(tc, tj, failed, msg);
    EXPECT_EQ(failed, 0) << msg.toStdString();
    EXPECT_NEAR(tj, 40.0, 0.2);
}

TEST_F(Temps, TableLookupVoltageToTemperature) {
    struct Case { const char* what; double v0, dv; float vj; bool ok; float tj; };
    // The voltage 0.655 lies halfway between entry 4 (0.66 V, 20 degC) and entry 5 (0.65 V, 25
    // degC), which gives 22.5. A failed lookup sets the flag and leaves the caller's -99 alone.
    const Case cases[] = {
        {"falling, inside", 0.70, -0.01, 0.655f, true, 22.5f},
        {"falling, on an entry", 0.70, -0.01, 0.65f, true, 25.0f},
        {"falling, below the hottest entry", 0.70, -0.01, 0.59f, false, 0},
        {"falling, above the coldest entry", 0.70, -0.01, 0.71f, false, 0},
        {"rising, inside", 0.30, 0.01, 0.345f, true, 22.5f},
        {"rising, above the table", 0.30, 0.01, 0.41f, false, 0},
    };
    for (const Case& c : cases) {
        Table(c.v0, c.dv);
        float vj = c.vj, tj = -99;
        GetTabTemp(1, vj, tj, true);
        EXPECT_EQ(Regs().TabLookupFailed, !c.ok) << c.what;
        EXPECT_NEAR(tj, c.ok ? c.tj : -99.0f, 1e-4) << c.what;
    }
    // Exactly on an entry gives exactly 5 i.
    Table(0.70, -0.01);
    // Uses the stored float itself, so no rounding separates the voltage from entry 7 and the
    // result can be compared exactly.
    float vj = E(7), tj = 0;
    GetTabTemp(1, vj, tj, true);
    EXPECT_EQ(tj, 35.0f);
}

TEST_F(Temps, TableLookupTemperatureToVoltage) {
    struct Case { float tj; bool ok; float vj; };
    // The usable range includes 0 degC but not 50, although the table has an entry there. At 49.9
    // the result is 0.60 + 0.1 x 0.002 = 0.6002 V.
    const Case cases[] = {{22.5f, true, 0.655f}, {0.0f, true, 0.70f}, {49.9f, true, 0.6002f},
                          {50.0f, false, 0}, {-0.5f, false, 0}, {60.0f, false, 0}};
    for (const Case& c : cases) {
        Table(0.70, -0.01);
        float vj = -7, tj = c.tj;
        GetTabTemp(1, vj, tj, false);
        EXPECT_EQ(Regs().TabLookupFailed, !c.ok) << c.tj;
        EXPECT_NEAR(vj, c.ok ? c.vj : -7.0f, 1e-4) << c.tj;
    }
    Table(0.70, -0.01);
    E(5) = 0.0f;   // an empty entry in the bracket
    // The temperature falls between entry 4 at 20 degC and the emptied entry 5 at 25 degC.
    // Interpolating towards zero would give a wrong voltage, so the lookup must fail.
    float vj = -7, tj = 22.5f;
    GetTabTemp(1, vj, tj, false);
    EXPECT_TRUE(Regs().TabLookupFailed);
}

// One valid entry is not enough: a lookup needs two to form a bracket and to tell whether the
// voltage rises or falls. The output keeps its -99.
TEST_F(Temps, TablesTooSparseToUseFail) {
    VBArray t(VarType::Single, 1, 8, 0, 10);
    State().Tables.TjCalTable = t;
    E(3) = 0.6f;   // one valid entry
    float vj = 0.5f, tj = -99;
    GetTabTemp(1, vj, tj, true);
    EXPECT_TRUE(Regs().TabLookupFailed);
    EXPECT_EQ(tj, -99.0f);
    State().Tables.TjCalTable = t;
    E(0) = 0.6f;   // only the lowest entry: no entry below it to tell the direction
    GetTabTemp(1, vj, tj, true);
    EXPECT_TRUE(Regs().TabLookupFailed);
    EXPECT_EQ(tj, -99.0f);
}

TEST_F(Temps, RecalibratedLookupReportsFailuresAsErrors) {
    LinearCalibration();   // slope -200 degC/V: 1 degC is -5 mV
    Table(0.70, -0.01);
    bool toTemp = true;
    float vj = 0.66f, tj = 0;
    // The offset of 1 degC is worth 1 / -200 = -0.005 V, so 0.66 is looked up as 0.655 V and gives
    // 22.5 degC. The opposite direction below takes the 0.005 V off again and returns to 0.66.
    GetTabTempWRecal(1, vj, tj, 1.0f, toTemp);
    EXPECT_NEAR(tj, 22.5f, 1e-3);
    EXPECT_EQ(State().Msg.TjSpanErrorFlags, 0);
    EXPECT_FALSE(Regs().TabLookupFailed);

    vj = 0.59f;
    tj = 33;
    GetTabTempWRecal(1, vj, tj, 1.0f, toTemp);
    // Unlike GetTabTemp, a failure here sets the output to zero. The error flag is 1 for a failed
    // lookup of a temperature and 2 for one of a voltage, and a later success clears it.
    EXPECT_EQ(tj, 0.0f);
    EXPECT_EQ(State().Msg.TjSpanErrorFlags, 1);
    EXPECT_TRUE(Regs().TabLookupFailed) << "a failed lookup stays visible to the caller";

    toTemp = false;
    tj = 22.5f;
    GetTabTempWRecal(1, vj, tj, 1.0f, toTemp);
    EXPECT_NEAR(vj, 0.66f, 1e-4);
    EXPECT_EQ(State().Msg.TjSpanErrorFlags, 0);
    EXPECT_FALSE(Regs().TabLookupFailed);
    tj = 60.0f;
    GetTabTempWRecal(1, vj, tj, 1.0f, toTemp);
    EXPECT_EQ(vj, 0.0f);
    EXPECT_EQ(State().Msg.TjSpanErrorFlags, 2);
    EXPECT_TRUE(Regs().TabLookupFailed);

    // No slope to convert the offset with: an error, not a temperature.
    State().Setup.ChCalData.at<Variant>(1, 1) = Variant(0.0);
    toTemp = true;
    // The same voltage and table succeeded at the start of the test, so the zero slope alone
    // causes this failure.
    vj = 0.66f;
    tj = 12;
    GetTabTempWRecal(1, vj, tj, 1.0f, toTemp);
    EXPECT_EQ(tj, 0.0f);
    EXPECT_EQ(State().Msg.TjSpanErrorFlags, 1);
    EXPECT_TRUE(Regs().TabLookupFailed);
}
