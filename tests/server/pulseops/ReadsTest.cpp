// Steady-state port and junction reads on the simulated analyzer, and the
// demonstration modes that never touch the board.
#include "tests/server/pulseops/PulseOpsFixture.h"

#include "common/VBConv.h"

#include <cmath>

using namespace modOps;

namespace {

class Reads : public PulseOpsFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.sinkTemp = 40.0;
        s.trDelta = 31.0 - 40.0;   // Tr and Tt sit on the sink, off by their offsets
        s.ttDelta = 27.5 - 40.0;
        s.channel[3].present = true;   // an NPN transistor on channel 3
        s.channel[3].devType = 3;
        s.channel[3].heatVolts = 8.0;
        s.channel[3].gateVolts = 0.7;
    }
    float PR(int i) { return State().Instr.PortReads.at<float>(i); }
    void Drive(float amps) {
        float volts = 0.0f;
        bool toAmps = false, noForce = false;
        ConvertICmd(volts, amps, toAmps);
        SetDA(volts, kDAChCurrentCmd, noForce);
        SetPowerStage(-1);
    }
    struct ChannelReads {
        VBArray tj = VBArray::Singles(1, 8), vj = VBArray::Singles(1, 8), cal = VBArray::Singles(1, 8),
                noise = VBArray::Singles(1, 8), active = VBArray(VarType::Integer, 1, 8);
        QString msg;
    };
    void Read(ChannelReads& r, bool recal) {
        bool invert = false;
        GetResistReads(r.tj, r.vj, r.cal, r.noise, 0, r.active, r.msg, recal, invert);
    }
};

TEST_F(Reads, PortValuesOfAPoweredDiode) {
    PowerUp(kTestResist);
    Drive(5.0f);
    ASSERT_NEAR(K7().HeatingCurrent(), 5.0, 1e-3);
    QString msg = QStringLiteral("old");
    ASSERT_TRUE(GetResistPower(50, Variant(0.0001), true, msg)) << msg.toStdString();
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_NEAR(PR(0), 40.0, 0.01);   // Ts
    EXPECT_NEAR(PR(3), 31.0, 0.01);   // Tr
    EXPECT_NEAR(PR(5), 1.2, 0.001);   // Iport voltage
    EXPECT_NEAR(PR(6), 5.0, 0.001);   // Iport current
    EXPECT_EQ(PR(2), 0.0f);           // a diode has no Vport current
    EXPECT_EQ(PR(7), 0.0f);
    const VBArray& t = State().Tables.PowerReadTable;
    EXPECT_NEAR(t.at<float>(4, 50), 5.0, 0.01);
    EXPECT_NEAR(t.at<float>(3, 1), 1.2, 0.01);
    EXPECT_EQ(t.at<float>(2, 10), 0.0f);
}

TEST_F(Reads, PortValuesOfAPoweredTransistor) {
    PowerUp(kTestResist, 3);
    SetDevType(3);
    Drive(2.0f);
    QString msg;
    ASSERT_TRUE(GetResistPower(20, Variant(0.0001), false, msg)) << msg.toStdString();
    EXPECT_NEAR(PR(1), 8.0, 0.002);
    EXPECT_NEAR(PR(2), 2.0, 0.001);
    EXPECT_NEAR(PR(5), 0.7, 0.002);
}

TEST_F(Reads, AShortPerReadTableIsAnError) {
    PowerUp(kTestResist);
    State().Tables.PowerReadTable = VBArray(VarType::Single, 1, 5, 1, 20);
    QString msg;
    EXPECT_FALSE(GetResistPower(50, Variant(0.0001), true, msg));
    EXPECT_EQ(msg, QStringLiteral("GetResistPower: poweron readings array error."));
}

TEST_F(Reads, ATooShortReadPeriodIsRaisedToTenMicroseconds) {
    PowerUp(kTestResist);
    tap->scans.clear();
    QString msg;
    ASSERT_TRUE(GetResistPower(100, Variant(0.000001), false, msg)) << msg.toStdString();
    ASSERT_EQ(tap->scans.size(), 1u);
    EXPECT_EQ(tap->scans[0].lowChan, 0);
    EXPECT_EQ(tap->scans[0].highChan, 6);
    EXPECT_EQ(tap->scans[0].count, 700);
    EXPECT_EQ(tap->scans[0].rate, 14286);   // per channel: 100000 conversions a second over 7 channels
}

TEST_F(Reads, ScanFailureFailsTheRead) {
    PowerUp(kTestResist);
    K7().Fault().scanNeverEnds = true;
    QString msg;
    EXPECT_FALSE(GetResistPower(10, Variant(0.0001), false, msg));
    EXPECT_EQ(msg, QStringLiteral("GetResistPower: multichannel readings failed."));
}

TEST_F(Reads, SupplyLimitEndsTheRead) {
    PowerUp(kTestResist);
    SetDevType(11);   // a test die: the Iport stage takes the device's whole voltage
    Sim::DeviceTruth d = truth.channel[1];
    d.heatVolts = 40.0;
    K7().SetDevice(1, d);
    Drive(5.0f);
    QString msg;
    EXPECT_FALSE(GetResistPower(10, Variant(0.0001), false, msg));
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_TRUE(Regs().PowerTripped);
    EXPECT_EQ(K7().HeatingCurrent(), 0.0);
}

// Junction temperature of each active channel, without power: the heat sink.
TEST_F(Reads, JunctionTemperatureOfEachActiveChannel) {
    PowerUp(kTestResist);
    ChannelReads r;
    r.active.at<int16_t>(1) = -1;
    r.active.at<int16_t>(2) = -1;
    Read(r, false);
    EXPECT_TRUE(r.msg.isEmpty()) << r.msg.toStdString();
    for (int ch : {1, 2}) {
        EXPECT_NEAR(r.tj.at<float>(ch), 40.0, 0.05) << ch;
        const Sim::DeviceTruth& d = truth.channel[size_t(ch)];
        EXPECT_NEAR(r.vj.at<float>(ch), d.vj25 + 15.0 / d.kFactor, 0.0002) << ch;
        EXPECT_LT(r.noise.at<float>(ch), 0.1f) << ch;
    }
    EXPECT_EQ(r.tj.at<float>(3), 0.0f);   // not active, not read
    EXPECT_EQ(K7().Regs().SenseChannel(), 0);   // no channel left selected without power
}

// A heated junction read right after the power goes off gives the junction
// temperature at the power-off instant.
TEST_F(Reads, HeatedJunctionIsExtrapolatedToPowerOff) {
    PowerUp(kTestResist);
    Drive(5.0f);
    Clock::Advance(20.0);
    const double tjOn = K7().JunctionTemp(1);
    ASSERT_GT(tjOn - 40.0, 10.0);
    ChannelReads r;
    r.active.at<int16_t>(1) = -1;
    Read(r, false);
    EXPECT_TRUE(r.msg.isEmpty()) << r.msg.toStdString();
    EXPECT_NEAR(r.tj.at<float>(1), tjOn, 0.03 * (tjOn - 40.0));
    EXPECT_TRUE(K7().Line(13) && K7().Line(14));   // power back on after the read
}

// Recalibration: the calibration intercept is 3 degC high; the read gives the
// offset that brings the junction back to the reference temperature.
TEST_F(Reads, RecalibrationGivesTheCalibrationOffset) {
    PowerUp(kTestResist);
    State().OpsPulse.RecalRefTemp = 40.0f;
    VBArray& cal = State().Setup.ChCalData;
    cal.set(1, 2, Variant(VB::CDbl(cal.get(1, 2)) + 3.0));
    ChannelReads r;
    r.active.at<int16_t>(1) = -1;
    r.noise.at<float>(1) = 7.0f;
    Read(r, true);
    EXPECT_TRUE(r.msg.isEmpty()) << r.msg.toStdString();
    EXPECT_NEAR(r.tj.at<float>(1), -3.0, 0.02);
    EXPECT_NEAR(r.vj.at<float>(1), truth.channel[1].vj25 + 15.0 / truth.channel[1].kFactor, 0.0002);
    EXPECT_EQ(r.noise.at<float>(1), 7.0f);   // recal mode leaves noise alone
}

TEST_F(Reads, AFailingChannelIsReportedAndTheOthersAreRead) {
    PowerUp(kTestResist);
    ChannelReads r;
    r.active.at<int16_t>(1) = -1;
    r.active.at<int16_t>(2) = -1;
    r.tj.at<float>(1) = 99.0f;
    // Channel 1's scan hangs; the fault is gone once channel 2 is selected.
    bool hung = false;
    tap->onScan = [&](const TapBoard::Scan& s) {
        if (s.lowChan == 7 && !hung) {
            hung = true;
            K7().Fault().scanNeverEnds = true;
        }
    };
    tap->afterDigital = [&] {
        if (hung) K7().Fault().scanNeverEnds = false;
    };
    Read(r, false);
    // The failure names the channel and what the board said.
    EXPECT_EQ(r.msg, QStringLiteral("GetResistReads: Tj read-failure on Ch 1: From WaitSampling: WaitSampling  "
                                    "Sampling not done after 2.50 seconds."))
        << r.msg.toStdString();
    EXPECT_EQ(r.tj.at<float>(1), 99.0f);
    EXPECT_NEAR(r.tj.at<float>(2), 40.0, 0.05);
}

// ---- demonstration modes ----

class DemoReads : public Reads, public ::testing::WithParamInterface<int> {};

TEST_P(DemoReads, PortValuesAreFixedAndTheBoardIsNotTouched) {
    State().Sys.SysParams.set(kSP_AnalyzerMode, Variant(double(GetParam())));
    Sim::SetAnalyzerMissing(true);
    struct Case {
        int devType;
        float p[8];
    };
    for (const Case c : {Case{1, {23.2f, 5.23f, 0.0f, 20.6f, 28.4f, 0.64f, 4.12f, 0.0f}},
                         Case{3, {23.2f, 5.23f, 1.87f, 21.4f, 28.4f, 0.8f, 0.12f, 0.0f}}}) {
        SetDevType(c.devType);
        State().Tables.PowerReadTable = VBArray(VarType::Single, 1, 5, 1, 325);
        QString msg = QStringLiteral("old");
        for (bool perRead : {false, true}) {
            ASSERT_TRUE(GetResistPower(10, Variant(0.001), perRead, msg)) << msg.toStdString();
            EXPECT_TRUE(msg.isEmpty());
            for (int i = 0; i <= 7; ++i) EXPECT_FLOAT_EQ(PR(i), c.p[i]) << "DevType " << c.devType << " #" << i;
            const VBArray& t = State().Tables.PowerReadTable;
            EXPECT_FLOAT_EQ(t.at<float>(1, 200), c.p[1]);
            EXPECT_FLOAT_EQ(t.at<float>(2, 200), c.p[2]);
            EXPECT_FLOAT_EQ(t.at<float>(3, 200), c.p[5]);
            EXPECT_FLOAT_EQ(t.at<float>(4, 200), c.p[6]);
            EXPECT_EQ(t.at<float>(4, 201), 0.0f);   // 200 reads only
        }
    }
}

// The demonstration junction rises like a heating curve towards 88 + 2 x ch
// degC with each read; its voltage follows (Tj - 350) / -500.
TEST_P(DemoReads, JunctionTemperatureFollowsTheDemoHeatingCurve) {
    State().Sys.SysParams.set(kSP_AnalyzerMode, Variant(double(GetParam())));
    Sim::SetAnalyzerMissing(true);
    State().Setup.SetupVals.set(1, Variant(int16_t(1)));
    ChannelReads r;
    r.active.at<int16_t>(2) = -1;
    r.active.at<int16_t>(5) = -1;
    State().OpsPulse.DemoStep = 0;
    Read(r, false);
    EXPECT_EQ(State().OpsPulse.DemoStep, 1);
    for (int ch : {2, 5}) {
        EXPECT_NEAR(r.tj.at<float>(ch), 21.2, 2.6) << ch;
        EXPECT_GT(r.vj.at<float>(ch), 0.6f);
    }
    State().OpsPulse.DemoStep = 400;
    Read(r, false);
    EXPECT_EQ(State().OpsPulse.DemoStep, 401);
    for (int ch : {2, 5}) {
        EXPECT_NEAR(r.tj.at<float>(ch), 88.0 + 2.0 * ch, 1.8) << ch;
        EXPECT_NEAR(r.vj.at<float>(ch), (88.0 + 2.0 * ch - 350.0) / -500.0, 0.004) << ch;
    }
    EXPECT_TRUE(r.msg.isEmpty());
    EXPECT_EQ(r.tj.at<float>(1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(BothDemoModes, DemoReads, ::testing::Values(1, 2));

} // namespace
