// The main road across the real RPC: the real emberline simulates the
// analyzer (Simulator.ini in its data root) on the virtual clock, the test
// process hosts the simulated wind tunnel on a pseudo-terminal, and a client
// sets up a three-row condition list, runs it and receives the events.
#include "tests/support/ServerModes.h"
#include "tests/support/SetupRecords.h"
#include "tests/support/SimulatorIni.h"

#include "sim/Device.h"
#include "sim/serial/SimAccessory.h"
#include "sim/serial/SimChamber.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::ResistDriver;
using kestrel::test::ServerBench;

class ResistRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        BenchConfig config;
        config.simulatorIni = "[Analyzer]\r\nNoise=0\r\n" + Wiring() + "[Thermal]\r\nSinkToAir=1\r\nSinkMass=30\r\n" +
                              Thermal() + Devices() + QByteArray(kNoChannelErrorsIni);
        mTunnel = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::WindTunnel);
        QString err;
        ASSERT_TRUE(mTunnel->Start(&err)) << err.toStdString();
        config.serialPorts[1] = mTunnel->LinkPath();
        if (WithChamber()) {
            // The chamber on the command link (COM4) with its command files.
            mChamber = std::make_unique<Sim::SimChamber>();
            ASSERT_TRUE(mChamber->Start(&err)) << err.toStdString();
            config.serialPorts[4] = mChamber->LinkPath();
            config.files["SerialLookup/$$Init.232"] = "RUN&H0D&\r\n";
            config.files["SerialLookup/$$End.232"] = "STOP&H0D&\r\n";
            config.files["SerialLookup/$$temp.232"] = "25:TEMP 25&H0D&\r\n40:TEMP 40&H0D&\r\n55:TEMP 55&H0D&\r\n";
        }
        err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        rt.emplace(bench);
    }
    void TearDown() override {
        rt.reset();
        bench.Stop();
        mTunnel.reset();
        mChamber.reset();
    }
    // Where Tr sits (and the chamber's lag): on the cold plate here, so each
    // row's Tj - Tr is P times the ladder.
    virtual QByteArray Thermal() const { return "TrPlace=Sink\r\n"; }
    virtual bool WithChamber() const { return false; }
    // The devices on the channels, and which of them the fixture wires to
    // the power stage.
    virtual QByteArray Devices() const {
        return "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\nSeriesOhms=0.05\r\n"
               "TempCoVolts=-0.002\r\nCauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n";
    }
    virtual QByteArray Wiring() const { return "DirectChannel=1\r\n"; }
    // The thermal resistance of a channel's device: its die and its ladder.
    double TrueRth(int ch) const { return Sim::TrueNetwork(bench.Truth().channel[size_t(ch)]).TotalR(); }
    // The setup of a list in watts mode (three rows by default) on the
    // simulated diode, saved through clsSystem.
    void WriteListSetup(const QStringList& rows = {"1,2,,,1,0,0,0,0,0,0,0,", "2,3,200,,1,0,0,0,0,0,0,0,",
                                                   "3,4,400,,1,0,0,0,0,0,0,0,"},
                        bool tempLookup = false) {
        bench.WriteSetup(kTestResist, [&](VBArray& a) { FillResistList(a, rows, tempLookup); });
    }
    // Set-up phases 1 and 3 (the external-supply check on, as the run page
    // starts a run), after the accessories' check when asked.
    void Prepare(bool checkComm) {
        if (checkComm) {
            QString msg;
            ASSERT_TRUE(rt->Engine().CheckComm(msg)) << msg.toStdString();
        }
        ASSERT_EQ(rt->Prepare(kPwrCtrlAutoWatt).toStdString(), "");
    }
    void RunList() {
        Prepare(false);
        ASSERT_TRUE(rt->Run(kDeadlineMs)) << Milestones().toStdString();
    }
    QString Milestones() const { return rt->milestones.join(","); }
    // Channel 1's smoothed resistance and Tr at the end of each test.
    std::vector<double> Field(int channel, int field) const {
        std::vector<double> out;
        for (size_t t = 0; t < rt->readings.size(); ++t) out.push_back(rt->Field(t, channel, field));
        return out;
    }
    std::vector<double> Resistance(int channel = 1) const { return Field(channel, 5); }

    static constexpr int kDeadlineMs = 120000;
    // The bench first: the accessories share its data root.
    ServerBench bench;
    std::unique_ptr<Sim::SimAccessory> mTunnel;
    std::unique_ptr<Sim::SimChamber> mChamber;
    std::optional<ResistDriver> rt;
};

TEST_F(ResistRpcTest, ThreeRowListRunsToCompletionWithinTwoPercentOfTheTruth) {
    const double truth = TrueRth(1);
    WriteListSetup();
    RunList();
    ASSERT_TRUE(rt->milestones.contains("Completed")) << Milestones().toStdString() << " " << rt->abortText.toStdString();
    // Each test: a start, progress and power progress in some order, an end.
    EXPECT_EQ(Milestones(), "StartTst,EndTst+,StartTst,EndTst+,StartTst,EndTst,Completed");
    EXPECT_GT(rt->progressEvents, 0);
    EXPECT_GT(rt->powerProgressEvents, 0);
    const std::vector<double> resistance = Resistance();
    ASSERT_EQ(resistance.size(), 3u);
    for (double r : resistance) EXPECT_NEAR(r, truth, 0.02 * truth);
    // The tunnel in the test process was driven by the server (the flow does
    // not change Tj - Tr with Tr on the cold plate).
    EXPECT_TRUE(mTunnel->Received().contains("#DO:D")) << mTunnel->Received().toStdString();
    EXPECT_FALSE(rt->Engine().RUNNING());
    // The equilibrium file of the run holds one block per test.
    QFile eqx(bench.DataDir("Resist") + "RT1.stp/Run1_Eqx.txt");
    ASSERT_TRUE(eqx.open(QIODevice::ReadOnly)) << eqx.fileName().toStdString();
    const QString text = QString::fromUtf8(eqx.readAll());
    EXPECT_EQ(text.count("Test #"), 3);
    // Tr, Ts and Tt all sit on the sink: each channel row against Ts or Tt
    // reads the sink's temperature of its Tr row and the same resistance.
    int aux = 0;
    double tr = 0.0;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() != 9 || !line.startsWith(QStringLiteral(" 1  |"))) continue;
        bool ok = false;
        if (const double v = f[4].trimmed().toDouble(&ok); ok) {
            tr = v;
            continue;
        }
        for (int col : {5, 6}) {
            const double t = f[col].trimmed().toDouble(&ok);
            if (!ok) continue;
            ++aux;
            EXPECT_NEAR(t, tr, 0.3) << line.toStdString();
            EXPECT_NEAR(f[7].trimmed().toDouble(), truth, 0.03 * truth) << line.toStdString();
        }
    }
    EXPECT_GE(aux, 6) << text.toStdString();
}

// Tr in the air of the tunnel and the chamber: the sink-to-air resistance at
// each row's flow adds to the ladder, and the chamber, set through its command
// file, moves the air to each row's temperature with its lag.
class ResistRpcChamberTest : public ResistRpcTest {
protected:
    QByteArray Thermal() const override { return "TrPlace=Air\r\nChamberLag=20\r\n"; }
    bool WithChamber() const override { return true; }
};

// As the run page drives a list with devices: for each test the chamber and
// tunnel commands (SendCommCmds), the wait until Tr is near the chamber's
// temperature (ReadTCs), and a run of that one test.
TEST_F(ResistRpcChamberTest, FlowsReachTheTunnelAndTemperaturesTheChamber) {
    // Power, flow (ft/min), chamber temperature, and the tunnel's output byte
    // for the flow: 0.01 V per ft/min plus the default 0.05 V offset, of 10 V.
    struct Row { double power, flow, temp; const char* frame; int level; };
    const Row rows[] = {{2, 100, 25, "#DO:D027", 27}, {3, 200, 40, "#DO:D052", 52}, {4, 400, 55, "#DO:D103", 103}};
    QStringList lines;
    for (size_t i = 0; i < std::size(rows); ++i)
        lines << QString("%1,%2,%3,%4,1,0,0,0,0,0,0,0,").arg(i + 1).arg(rows[i].power).arg(rows[i].flow).arg(rows[i].temp);
    WriteListSetup(lines, true);
    Prepare(true);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].temp);
        float targetTemp = 0, targetWind = 0;
        QString tempCmd, windCmd, msg;
        rt->Engine().SendCommCmds(targetTemp, targetWind, tempCmd, windCmd, msg);
        ASSERT_EQ(msg, "");
        EXPECT_EQ(targetTemp, float(rows[i].temp));
        EXPECT_EQ(targetWind, float(rows[i].flow));
        EXPECT_EQ(tempCmd, QString("TEMP %1&H0D&").arg(rows[i].temp));
        // The temperature wait: Tr read until it is within 1 degC of the target.
        QDeadlineTimer wait(30000);
        double tr = -1000;
        while (!wait.hasExpired() && std::fabs(tr - rows[i].temp) > 1.0) {
            Variant tcs;
            bench.Sys().ReadTCs(tcs);
            tr = tcs.array().get(1).toString().toDouble();
        }
        ASSERT_NEAR(tr, rows[i].temp, 1.0);
        ASSERT_TRUE(rt->RunOne(kDeadlineMs)) << Milestones().toStdString();
        ASSERT_FALSE(rt->milestones.contains("Abort")) << rt->abortText.toStdString();
    }
    EXPECT_EQ(Milestones(), "StartTst,EndTst+,StartTst,EndTst+,StartTst,EndTst");
    const std::vector<double> resistance = Resistance(), trAtEnd = Field(1, 3);
    ASSERT_EQ(resistance.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].temp);
        // The air the tunnel blows at that byte (100 ft/min per volt).
        const double flow = rows[i].level / 255.0 * 10.0 * 100.0;
        const double truth = TrueRth(1) + 1.0 / (1.0 + flow / 200.0);
        EXPECT_NEAR(resistance[i], truth, 0.02 * truth);
        EXPECT_NEAR(trAtEnd[i], rows[i].temp, 0.5);
    }
    rt->Engine().CleanupTests();
    // Every row's flow went to the tunnel, the last setting being the end of
    // the run's 0.
    const QByteArray sent = mTunnel->Received();
    for (const Row& r : rows) EXPECT_TRUE(sent.contains(r.frame)) << sent.toStdString();
    EXPECT_TRUE(sent.endsWith("#DO:D000\r#DO:O0\r")) << sent.toStdString();
    // The chamber was started, set to each row's temperature and stopped (its
    // link has no answers: the last command is read by its thread when it comes).
    QDeadlineTimer stop(5000);
    while (!mChamber->Frames().contains("STOP") && !stop.hasExpired()) QThread::msleep(2);
    EXPECT_EQ(mChamber->Frames(), QStringList({"RUN", "TEMP 25", "TEMP 40", "TEMP 55", "STOP"}));
}

// Two active channels of one test: the fixture wires both devices in series
// to the power stage, so one current heats both and the sense channel moves
// from one junction to the other under power. Each channel's resistance is its
// rise over the one measured power: its device's own thermal resistance times
// its share of that power.
class ResistRpcTwoChannelTest : public ResistRpcTest {
protected:
    QByteArray Devices() const override {
        // Both calibrated as the set-up has it (-500 degC/V, 0.65 V at 25 degC).
        return "[Channel1]\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\nCauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n"
               "[Channel2]\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2.0\r\nDieR=0.12\r\nDieC=0.02\r\n"
               "CauerR=1,2,4\r\nCauerC=0.02,0.1,0.5\r\n";
    }
    QByteArray Wiring() const override { return "DirectChannel=1,2\r\n"; }
};

TEST_F(ResistRpcTwoChannelTest, EachChannelReadsItsDevicesRiseOverTheOnePower) {
    WriteListSetup({"1,6,,,1,1,0,0,0,0,0,0,"});
    RunList();
    ASSERT_TRUE(rt->milestones.contains("Completed")) << Milestones().toStdString() << " " << rt->abortText.toStdString();
    ASSERT_EQ(rt->readings.size(), 1u);
    const std::array<QString, 9>& lastReadings = rt->readings[0];
    // The devices' voltages at the heating current share out the power
    // (neither has series resistance or a temperature coefficient).
    const double v1 = bench.Truth().channel[1].heatVolts, v2 = bench.Truth().channel[2].heatVolts;
    const double truth1 = TrueRth(1) * v1 / (v1 + v2), truth2 = TrueRth(2) * v2 / (v1 + v2);
    EXPECT_NEAR(rt->Field(0, 1, 5), truth1, 0.02 * truth1) << lastReadings[1].toStdString();
    EXPECT_NEAR(rt->Field(0, 2, 5), truth2, 0.02 * truth2) << lastReadings[2].toStdString();
    // The page's power is the string's: 6 W in both channels' readings.
    for (int c : {1, 2}) EXPECT_NEAR(lastReadings[size_t(c)].split(QChar(9)).value(0).toDouble(), 6.0, 0.06);
}

} // namespace
