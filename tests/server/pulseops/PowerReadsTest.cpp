// Pulse and surge power records turned into port values and device power,
// and the external-supply limits.
#include "tests/server/pulseops/PulseOpsFixture.h"

#include "server/core/modMessages.h"

#include <functional>

using namespace modOps;

namespace {

class PowerReads : public PulseOpsFixture {
protected:
    // The records below are written in round port scales: 10 V and 2 A per
    // A/D volt.
    void CustomizeMore(Sim::Settings& s) override {
        s.vportVSense = s.iportVSense = 10.0;
        s.vportIHi = s.iportIHi = 2.0;
    }
    // A raw record of n reads: rows 1..5 (Vport V, Vport I, Iport V, Iport I,
    // servo) in A/D volts, each given per read number.
    VBArray Record(int n, const std::function<float(int row, int read)>& value) {
        VBArray raw(VarType::Single, 1, 5, 1, n);
        for (int r = 1; r <= 5; ++r)
            for (int i = 1; i <= n; ++i) raw.at<float>(r, i) = value(r, i);
        return raw;
    }
    float PR(int i) { return State().Instr.PortReads.at<float>(i); }
    void SetPR(int i, float v) { State().Instr.PortReads.at<float>(i) = v; }

    PulseData pd;
};

// Within the averaging window a diode draws 5 A at 1.2 V (scale 2 A/V and
// 10 V/V); outside it every row reads 9.9 V, so a window that is off by one
// read shows in the averages.
TEST_F(PowerReads, LongPulseAveragesTheEstablishedCurrentOnly) {
    SetDevType(1);
    State().OpsPulse.PretrigSampleCount = 50;
    pd.PerOnReads = 0.0001f;
    VBArray raw = Record(1000, [](int row, int i) -> float {
        if (i < 110) return 9.9f;
        switch (row) {
        case 1: return 0.5f;
        case 2: return 0.1f;
        case 3: return 0.12f;
        case 4: return 2.5f;
        default: return i >= 704 ? 3.0f : 1.0f;   // the servo average takes the newest third
        }
    });
    int32_t fail = -1;
    bool over = true, shortPulse = false;
    QString msg = QStringLiteral("old");
    ProcessPowerReads(raw, pd, fail, over, msg, shortPulse);
    EXPECT_EQ(fail, 0);
    EXPECT_FALSE(over);
    EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
    EXPECT_FLOAT_EQ(PR(1), 5.0f);
    EXPECT_FLOAT_EQ(PR(2), 0.0f);   // a diode has no Vport current
    EXPECT_FLOAT_EQ(PR(5), 1.2f);
    EXPECT_FLOAT_EQ(PR(6), 5.0f);
    EXPECT_FLOAT_EQ(PR(4), 3.0f);
    EXPECT_FLOAT_EQ(PR(0), 0.0f);
    EXPECT_FLOAT_EQ(PR(3), 0.0f);
    EXPECT_NEAR(pd.Power, 6.0f, 1e-4);
    const VBArray& t = State().Tables.PowerReadTable;
    for (int i = 1; i <= t.UBound(2); ++i) EXPECT_EQ(t.at<float>(2, i), 0.0f) << i;
}

// The current of a short pulse falls below 5 % of its peak at read 300: the
// record ends at read 298 and the window is the 259 reads before it.
TEST_F(PowerReads, ShortPulseEndsTheRecordWhereTheCurrentFalls) {
    SetDevType(1);
    State().OpsPulse.PretrigSampleCount = 50;
    pd.PerOnReads = 0.00001f;
    VBArray raw = Record(1000, [](int row, int i) -> float {
        const bool on = i >= 11 && i < 300;
        if (row == 4) return on ? 2.5f : 0.0f;
        if (row == 1) return i >= 40 && i <= 298 ? 0.5f : 9.9f;
        if (row == 3) return 0.12f;
        return 1.0f;
    });
    int32_t fail = 0;
    bool over = false, shortPulse = true;
    QString msg;
    ProcessPowerReads(raw, pd, fail, over, msg, shortPulse);
    EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
    EXPECT_FLOAT_EQ(PR(1), 5.0f);
    EXPECT_FLOAT_EQ(PR(6), 5.0f);
}

// Vport current by device type: only the thermal test die keeps it among the
// 2-terminal types.
TEST_F(PowerReads, VportCurrentByDeviceType) {
    struct Case {
        int devType;
        float vportAmps;
    };
    for (const Case c : {Case{1, 0.0f}, Case{11, 0.2f}, Case{3, 0.2f}}) {
        SetDevType(c.devType);
        VBArray raw = Record(300, [](int row, int) -> float { return row == 2 ? 0.1f : row == 5 ? 1.0f : 0.2f; });
        int32_t fail = 0;
        bool over = false, shortPulse = false;
        QString msg;
        pd.PerOnReads = 0.0001f;
        ProcessPowerReads(raw, pd, fail, over, msg, shortPulse);
        EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
        EXPECT_FLOAT_EQ(PR(2), c.vportAmps) << "DevType " << c.devType;
        EXPECT_FLOAT_EQ(State().Tables.PowerReadTable.at<float>(2, 100), c.vportAmps) << "DevType " << c.devType;
    }
}

// In an operator analyzer mode with a setup preload above the basal one the
// first pulses take preload and servo gain from the setup.
TEST_F(PowerReads, OperatorModeFirstPulsesTakeTheSetupPreload) {
    SetDevType(1);
    State().Sys.SysParams.set(kSP_AnalyzerMode, Variant(-1.0));
    State().Sys.BasalPreload = 1.0f;
    State().Setup.SetupVals.set(8, Variant(2.5));
    State().Setup.SetupVals.set(2, Variant(int16_t(17)));
    pd.firstPulse = 2;
    pd.numFirstPulses = 3;
    pd.PerOnReads = 0.0001f;
    VBArray raw = Record(300, [](int row, int) -> float { return row == 4 ? 2.5f : 0.5f; });
    int32_t fail = 0;
    bool over = false, shortPulse = false;
    QString msg;
    ProcessPowerReads(raw, pd, fail, over, msg, shortPulse);
    EXPECT_EQ(fail, 0);
    EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
    EXPECT_FLOAT_EQ(State().Sys.Preload, 2.5f);
    EXPECT_EQ(State().Instr.ServoGain, 17);
}

// The rise statistics of a first pulse need a current in the rise window;
// without one the processing fails with its own error text.
TEST_F(PowerReads, FirstPulseWithoutCurrentInTheRiseWindowFails) {
    SetDevType(1);
    State().OpsPulse.PretrigSampleCount = 50;
    pd.firstPulse = 3;
    pd.numFirstPulses = 3;
    pd.PerOnReads = 0.0001f;
    pd.Power = 7.0f;
    VBArray raw = Record(300, [](int row, int) -> float { return row == 5 ? 1.0f : 0.0f; });
    int32_t fail = 0;
    bool over = false, shortPulse = false;
    QString msg;
    ProcessPowerReads(raw, pd, fail, over, msg, shortPulse);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Error in ProcessPowerReads: "))) << msg.toStdString();
    EXPECT_FLOAT_EQ(pd.Power, 7.0f);   // the record keeps its previous power
}

// Surge: the plateau starts two reads after the current passes 70 % of its
// middle value and ends two reads before it falls; the reads at the edges
// (9.9 V) stay out of the average.
TEST_F(PowerReads, SurgeAveragesThePlateau) {
    SetDevType(1);
    VBArray raw = Record(200, [](int row, int i) -> float {
        const bool on = i >= 21 && i <= 180;
        if (row == 4) return on ? 2.5f : 0.0f;
        if (row == 1) return i >= 23 && i <= 178 ? 0.5f : 9.9f;
        if (row == 3) return 0.12f;
        return 0.0f;
    });
    bool over = true;
    QString msg = QStringLiteral("old");
    ProcessSurgePowerReads(raw, pd, over, msg);
    EXPECT_FALSE(over);
    EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
    EXPECT_FLOAT_EQ(PR(1), 5.0f);
    EXPECT_FLOAT_EQ(PR(6), 5.0f);
    EXPECT_NEAR(pd.Power, 6.0f, 1e-4);
}

TEST_F(PowerReads, SurgeWithoutCurrentReadsZero) {
    SetDevType(1);
    VBArray raw = Record(200, [](int, int) -> float { return 0.0f; });
    bool over = false;
    QString msg;
    pd.Power = 3.0f;
    ProcessSurgePowerReads(raw, pd, over, msg);
    EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
    for (int i : {1, 2, 5, 6}) EXPECT_EQ(PR(i), 0.0f) << i;
    EXPECT_EQ(pd.Power, 0.0f);
}

// The supply limits on port values left by a read: thermal test die (the
// Iport stage carries the drop) and diode (the stage takes the supply
// voltage less the device's).
TEST_F(PowerReads, SupplyLimits) {
    struct Case {
        const char* what;
        int devType;
        float vportV, vportA, iportV, iportA;
        bool trips;
        bool tenAmpText;
    };
    const Case cases[] = {
        {"10.5 A Iport at 49 V", 11, 49.0f, 0.0f, 1.0f, 10.5f, false, false},
        {"10.5 A Iport at 51 V", 11, 51.0f, 0.0f, 1.0f, 10.5f, true, true},
        {"10.5 A Vport at 51 V", 11, 51.0f, 10.5f, 1.0f, 0.5f, true, true},
        {"9.9 A at 80 V", 11, 80.0f, 0.0f, 1.0f, 9.9f, false, false},
        {"Iport stage over its power limit", 11, 5.0f, 0.0f, 20.0f, 5.0f, true, false},
        {"diode: 20 V supply across the stage at 5 A", 1, 20.0f, 0.0f, 2.0f, 5.0f, true, false},
        {"diode: 10 V supply at 5 A", 1, 10.0f, 0.0f, 2.0f, 5.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerUp(kTestPulse);
        SetDevType(c.devType);
        Regs().PowerTripped = false;
        SetPowerStage(-1);
        ASSERT_TRUE(K7().Line(13) && K7().Line(14));
        State().Instr.PortReads = VBArray::Singles(0, 7);
        SetPR(1, c.vportV);
        SetPR(2, c.vportA);
        SetPR(5, c.iportV);
        SetPR(6, c.iportA);
        const QString msg = Check50VCurrentLimit();
        EXPECT_EQ(!msg.isEmpty(), c.trips) << msg.toStdString();
        EXPECT_EQ(Regs().PowerTripped, c.trips);
        EXPECT_EQ(K7().Line(13) && K7().Line(14), !c.trips);
        if (c.trips && c.tenAmpText) {
            EXPECT_EQ(msg, QStringLiteral("Error: Current is limited to 10 amps when external power supply is more "
                                          "than 50V.  Reduce external power supply voltage or current accordingly."));
        }
        if (c.trips && !c.tenAmpText) {
            EXPECT_EQ(msg, modMessages::ExcessSupplyVoltageMsg());
        }
        // Outside calibration, resistance and heating tests a trip leaves the analyzer safe.
        if (c.trips) {
            EXPECT_EQ(K7().Regs().Relay(), 0);
        }
    }
}

TEST_F(PowerReads, SupplyTripInAResistanceTestKeepsTheRelay) {
    PowerUp(kTestResist);
    SetDevType(11);
    SetPowerStage(-1);
    SetPR(1, 60.0f);
    SetPR(5, 1.0f);
    SetPR(6, 10.5f);
    EXPECT_FALSE(Check50VCurrentLimit().isEmpty());
    EXPECT_FALSE(K7().Line(13) && K7().Line(14));
    EXPECT_EQ(K7().Regs().Relay(), 1);
}

TEST_F(PowerReads, WithABoosterTheSupplyIsNotExamined) {
    State().Sys.SysParams.set(kSP_BoosterCurr, Variant(100.0));
    SetDevType(11);
    SetPR(1, 80.0f);
    SetPR(5, 40.0f);
    SetPR(6, 50.0f);
    EXPECT_TRUE(Check50VCurrentLimit().isEmpty());
    EXPECT_FALSE(Regs().PowerTripped);
}

TEST_F(PowerReads, IportDrop) {
    float amps = 10.0f;
    EXPECT_FLOAT_EQ(IportDropVolts(amps), 0.4048f);
}

} // namespace
