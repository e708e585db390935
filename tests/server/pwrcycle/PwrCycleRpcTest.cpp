// The main road across the real RPC: the real emberline simulates the
// analyzer and two cycler units (Simulator.ini in its data root) on the
// virtual clock; a client sets up a 16-port life test, engages cycling, runs
// ten evaluations and receives the events. One port's bond opens during the
// fifth aging interval; another port's thermal resistance rises 20 % over
// the test. The server is then restarted and the test resumed from its files.
#include "tests/support/ServerModes.h"
#include "tests/support/SetupRecords.h"

#include "common/VBConv.h"
#include "sim/CyclerUnits.h"
#include "sim/Device.h"
#include "sim/ThermalNetwork.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::PwrCycleDriver;
using kestrel::test::ServerBench;
using kestrel::test::WaitUntil;

constexpr int kPorts = 16;
constexpr int kOpenPort = 3;
constexpr int kRisingPort = 11;
constexpr int kEvals = 10;
// Duty 50 % at 1 s on: 2 s a cycle, 30 cycles in each minute's interval.
constexpr int kCyclesPerEval = 30;
constexpr double kRthRisePerKCycle = 0.2 / (kEvals * kCyclesPerEval / 1000.0);
constexpr float kPulseDur = 1.0f;
constexpr float kPulseAmps = 5.0f;
constexpr int kRunMs = 50000;

class PwrCycleRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        BenchConfig config;
        config.sysparams = {{"PwrCycTarnUnitCount", "2"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}};
        // Ports 1..16 of two units hold the default cycler diode (2 K/W).
        config.simulatorIni = "[Analyzer]\r\nNoise=0\r\n"
                              "[Cycler]\r\nUnits=2\r\n"
                              "[CyclerPort" + QByteArray::number(kOpenPort) + "]\r\nOpenAtCycle=" +
                              QByteArray::number(4 * kCyclesPerEval + 10) + "\r\n"
                              "[CyclerPort" + QByteArray::number(kRisingPort) + "]\r\nRthRisePerKCycle=" +
                              QByteArray::number(kRthRisePerKCycle, 'g', 10) + "\r\n";
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        pc.emplace(bench);
    }
    void TearDown() override {
        pc.reset();
        bench.Stop();
    }
    // The server stopped and started again on the same data root.
    void Restart() {
        pc.reset();
        bench.Stop();
        const QString err = bench.StartServer();
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        pc.emplace(bench);
    }
    QString DataFile() const { return bench.DataDir("PowerCycle") + "PC1/Life1_PCyc.txt"; }
    // Every file below the data root, for a failure message.
    QString Listing() const {
        QStringList out;
        QDirIterator it(bench.AppDir() + "Data", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next().mid(bench.AppDir().size());
        return out.join(", ");
    }
    static QStringList Lines(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(f.readAll()).split("\r\n");
    }
    void WriteSetup() {
        Variant info = bench.SetupData(kTestPowerCycle);
        VBArray& a = info.array();
        FillPowerCycleSetup(a, "two cycler units", "life test", kPorts, kPulseDur, kPulseAmps);
        bench.Sys().WriteSetupFile(kTestPowerCycle, info);
        mSetup = info;
    }
    // The truth of a port's impedance at the pulse's end after its cycles.
    static double TrueZ(double rthFactor) {
        Sim::DeviceTruth d = Sim::DefaultCyclerDevice();
        for (double& r : d.cauerR) r *= rthFactor;
        return Sim::TrueNetwork(d).StepResponse(kPulseDur);
    }

    ServerBench bench;
    std::optional<PwrCycleDriver> pc;
    Variant mSetup;
};

TEST_F(PwrCycleRpcTest, SixteenPortLifeTestFindsTheOpenBondAndTheRisingResistance) {
    WriteSetup();
    ASSERT_EQ(pc->SetUp(PwrCycleDriver::TestInfo(kPorts)).toStdString(), "");
    EXPECT_EQ(VB::CInt(pc->setupInfo.array().get(kPPSetupPrevTested)), 0);
    EXPECT_EQ(pc->Engine().NumSubTests(), kPorts);

    ASSERT_TRUE(pc->Run(mSetup, kEvals, kRunMs)) << pc->rows.size() << " rows";
    const QString texts = pc->texts.join("|");
    const VBArray states = pc->lastStates;

    // Port 3 failed open in evaluation 5 with the failure's kind and text;
    // every other port went on to the end (a port is its list position here).
    std::map<int, std::vector<PwrCycleDriver::Row>> byPort;
    for (const PwrCycleDriver::Row& r : pc->rows) byPort[r.subTest].push_back(r);
    ASSERT_EQ(byPort[kOpenPort].size(), 5u);
    EXPECT_EQ(byPort[kOpenPort].back().eval, 5);
    EXPECT_EQ(byPort[kOpenPort].back().z, "No Pulse");
    EXPECT_EQ(byPort[kOpenPort].back().zrel, "-  ");
    EXPECT_TRUE(texts.contains("DUT on Port #3 has failed OPEN and eliminated from further testing."))
        << texts.toStdString();
    EXPECT_EQ(states.at<int32_t>(kOpenPort), kPortNoPulse);
    for (int p = 1; p <= kPorts; ++p) {
        if (p == kOpenPort) continue;
        EXPECT_EQ(byPort[p].size(), size_t(kEvals)) << "port " << p;
        EXPECT_EQ(states.at<int32_t>(p), kPortActive) << "port " << p;
    }
    // The rising port's impedance follows its truth within 3 %, and a
    // steady port's stays at its own.
    for (const PwrCycleDriver::Row& r : byPort[kRisingPort]) {
        const double f = 1.0 + kRthRisePerKCycle * r.eval * kCyclesPerEval / 1000.0;
        EXPECT_NEAR(r.z.toDouble(), TrueZ(f), 0.03 * TrueZ(f)) << "evaluation " << r.eval;
    }
    // Its initial impedance is the mean of evaluations 1 to 3.
    const double zinit = (TrueZ(1.02) + TrueZ(1.04) + TrueZ(1.06)) / 3.0;
    EXPECT_NEAR(byPort[kRisingPort].back().zrel.toDouble(), TrueZ(1.2) / zinit, 0.03);
    for (const PwrCycleDriver::Row& r : byPort[1]) EXPECT_NEAR(r.z.toDouble(), TrueZ(1.0), 0.03 * TrueZ(1.0));
    EXPECT_EQ(byPort[1].back().lapsed, "0.17");

    // The data file: heading, a power line before evaluation 1, a row per
    // port evaluated (port 3's failure row included, none after it).
    const QStringList lines = Lines(DataFile());
    const int head = int(lines.indexOf(QRegularExpression("  Test #  \\|Port #\\|.*")));
    ASSERT_GE(head, 0) << DataFile().toStdString() << ": " << Listing().toStdString() << "\n"
                       << lines.mid(0, 40).join("\n").toStdString();
    EXPECT_EQ(lines[head].size(), 77);
    EXPECT_EQ(lines[head + 1], QString(77, '-'));
    EXPECT_TRUE(lines[head + 2].startsWith(" >>Power<<|")) << lines[head + 2].toStdString();
    int dataRows = 0, powerLines = 0;
    for (int i = head + 2; i < lines.size(); ++i) {
        if (lines[i].startsWith(" >>Power<<")) ++powerLines;
        else if (lines[i].size() == 77) ++dataRows;
    }
    EXPECT_EQ(powerLines, 1);
    EXPECT_EQ(dataRows, (kPorts - 1) * kEvals + 5);
    const QString failRow = lines.filter(QRegularExpression("^ +5 \\| +3   \\|")).value(0);
    EXPECT_TRUE(failRow.contains("No Pulse")) << failRow.toStdString();

    // Restart the server and resume from the files: the counts continue.
    Restart();
    ASSERT_FALSE(HasFatalFailure());
    Variant info = mSetup;
    bench.ReadSetup(kTestPowerCycle, info);
    info.array().set(kSFileName, Variant("PC1"));
    info.array().set(kSPDataFileName, Variant("Life1_PCyc.txt"));
    info.array().set(kSPDataFileComment, Variant("life test"));
    info.array().set(kSPDataFileAvail, Variant(true));
    bool read = true;
    bench.Sys().ReadWritePCyc4OnGoing(info, read);
    ASSERT_EQ(info.array().get(kSPC_ErrMess).toString(), "");
    EXPECT_EQ(info.array().get(kSPC_PortStatus).array().at<int32_t>(kOpenPort), kPortNoPulse);
    mSetup = info;
    pc->SetUp(PwrCycleDriver::TestInfo(kPorts));
    EXPECT_EQ(VB::CInt(pc->setupInfo.array().get(kPPSetupPrevTested)), kEvals);
    const VBArray hours = pc->setupInfo.array().get(kPCSetupResumeDurations).array().get(1).array();
    EXPECT_NEAR(hours.at<float>(1), 10.0 / 60.0, 0.006);
    EXPECT_EQ(pc->Engine().NumSubTests(), kPorts - 1);
    ASSERT_TRUE(pc->Run(mSetup, 1, kRunMs));
    const std::vector<PwrCycleDriver::Row>& rows = pc->rows;
    ASSERT_EQ(rows.size(), size_t(kPorts - 1));
    for (const PwrCycleDriver::Row& r : rows) EXPECT_EQ(r.eval, kEvals + 1);
    // The hours a port had aged (0.17 in its last row) plus this run's minute.
    EXPECT_EQ(rows.front().lapsed, "0.19");
    // Zinit came back from the file: a steady port stays near 1.000.
    EXPECT_NEAR(rows.front().zrel.toDouble(), 1.0, 0.03);
    const QStringList after = Lines(DataFile());
    EXPECT_EQ(after.filter(QRegularExpression("^ +11 \\|")).size(), kPorts - 1);
    EXPECT_TRUE(after.filter(QRegularExpression("^ +11 \\| +3   \\|")).isEmpty()) << "the failed port stays out";
    EXPECT_EQ(after.filter(QRegularExpression("^  Test #  \\|")).size(), 1) << "the resumed file keeps its one heading";
}

// The run page cancels the next aging interval from its Completed handler:
// the flag crosses back to the engine, also with a second holder of the
// engine connected that handles no events.
TEST_F(PwrCycleRpcTest, CompletedHandlerCancelsTheNextInterval) {
    WriteSetup();
    ASSERT_EQ(pc->SetUp(PwrCycleDriver::TestInfo(kPorts)).toStdString(), "");
    Rpc::WithEvents<_clsTestPwrCycle> other;
    other.Set(bench.Mgr().TestPwrCyc());
    pc->cancelInCompleted = true;
    ASSERT_TRUE(pc->Run(mSetup, 1, kRunMs)) << pc->rows.size() << " rows";
    ASSERT_EQ(pc->completed, 1);
    const size_t seen = pc->rows.size();
    // Two evaluation intervals' worth of waiting: nothing more comes.
    WaitUntil([] { return false; }, 4000);
    EXPECT_EQ(pc->completed, 1);
    EXPECT_EQ(pc->rows.size(), seen);
    pc->Engine().AbortRun();
}

// A heating characterization of a port during the test: after the power
// cycling set-up alone (no heating set-up on this server), the heating
// engine's supply check finds the cycler's sense channel, and the port's
// run request is taken.
TEST_F(PwrCycleRpcTest, HeatingSupplyCheckAfterThePowerCyclingSetUpFindsTheSenseChannel) {
    WriteSetup();
    auto hc = bench.Mgr().TestHeatingChar();
    QString err;
    VBArray check = VBArray::Variants(1, 2);
    check.set(1, Variant(int16_t(kHtCharSetupRecal)));
    // Before the set-up no channel takes part in any test.
    hc->SetUp(Variant(check), err);
    EXPECT_EQ(err, "No active channels present.  Test Aborted.");
    ASSERT_EQ(pc->SetUp(PwrCycleDriver::TestInfo(kPorts)).toStdString(), "");
    err = "x";
    hc->SetUp(Variant(check), err);
    EXPECT_EQ(err, "");
    VBArray run = VBArray::Variants(1, 5);
    run.set(1, Variant(int16_t(kHtCharSetupRun)));
    run.set(2, Variant(false));
    run.set(3, Variant("Life1_1-2_0"));
    run.set(4, Variant(int16_t(2)));
    run.set(5, Variant("HC during Power Cycling on Device ID: 1-2_0 @ 0 hrs"));
    err = "x";
    hc->SetUp(Variant(run), err);
    EXPECT_EQ(err, "");
}

} // namespace
