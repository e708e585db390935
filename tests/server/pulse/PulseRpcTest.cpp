// The main road of the power pulse test across the real RPC: the real
// emberline simulates the analyzer (Simulator.ini in its data root) on the
// virtual clock; a client sets up a die-attach test, powers it, runs devices
// and receives the events. The simulated devices say what is true: the
// temperature rise of a pulse is what their network makes of its power, a
// device with a poor die attach rises past the bin limits, and a device set
// to fail open draws no current.
#include "tests/support/ServerModes.h"
#include "tests/support/SetupRecords.h"
#include "tests/support/TruthModel.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/clsCommPartHandler.h"
#include "sim/Device.h"
#include "sim/Environment.h"
#include "sim/ThermalNetwork.h"
#include "sim/serial/SimAccessory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::PulseDriver;
using kestrel::test::ServerBench;
using kestrel::test::WaitUntil;

constexpr double kAmps = 2.0;
constexpr double kHeatVolts = 2.0;
constexpr double kPulseSeconds = 0.1;
const std::vector<double> kGoodR{0.5, 1.5, 3.0}, kGoodC{0.02, 0.2, 2.0};
const std::vector<double> kVoidedR{12.0, 8.0, 8.0}, kVoidedC{0.02, 0.2, 2.0};

QByteArray List(const std::vector<double>& v) {
    QByteArray out;
    for (double x : v) out += (out.isEmpty() ? "" : ",") + QByteArray::number(x, 'g', 12);
    return out;
}

class PulseRpcTest : public ::testing::Test {
protected:
    // The simulated accessories a fixture puts on serial ports before the
    // server starts.
    virtual void AttachAccessories(BenchConfig&) {}
    // More settings of the channel-1 device (a failure of a fixture).
    virtual QByteArray Channel1Extra() const { return QByteArray(); }
    // The current regulator's dynamics ([Servo]; none: an ideal regulator).
    virtual QByteArray ServoIni() const { return QByteArray(); }
    void SetUp() override {
        BenchConfig config;
        // Channel 1 a sound diode, channel 2 one with a voided die attach,
        // channel 3 one that fails open at its first pulse, channel 4 one
        // that shorts at it, channel 5 one that opens at a current above
        // 2.5 A (which only an oscillating regulator reaches).
        config.simulatorIni =
            "[Analyzer]\r\nNoise=0\r\nDirectChannel=1\r\n" + ServoIni() +
            "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\nCauerR=" + List(kGoodR) +
            "\r\nCauerC=" + List(kGoodC) + "\r\n" + Channel1Extra() +
            "[Channel2]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\nCauerR=" + List(kVoidedR) +
            "\r\nCauerC=" + List(kVoidedC) + "\r\n"
            "[Channel3]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\nFailAtPulse=1\r\nFailMode=Open\r\n"
            "[Channel4]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\nFailAtPulse=1\r\nFailMode=Short\r\n"
            "[Channel5]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=2\r\nFailAboveAmps=2.5\r\nFailMode=Open\r\n";
        AttachAccessories(config);
        if (HasFatalFailure()) return;
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        mLimit1 = std::round(1.5 * Rise(1, kAmps * kHeatVolts, kPulseSeconds));
        mLimit2 = std::round(2.5 * Rise(1, kAmps * kHeatVolts, kPulseSeconds));
        WriteSetup();
        pp.emplace(bench);
    }
    void TearDown() override {
        pp.reset();
        bench.Stop();
    }
    // A die-attach setup: 2 A pulses of 0.1 s, a 100 us measurement delay,
    // the data file on.
    void WriteSetup() {
        bench.WriteSetup(kTestPulse, [](VBArray& a) {
            FillDieAttachPulse(a, "lot 7", float(kPulseSeconds), float(kAmps), "simulated diodes");
        });
    }
    QString PulseFile(const QString& name = "Lot7_Pul.txt") const { return bench.DataDir("Pulse") + "PP1.stp/" + name; }
    // The set-up input: one sub-test on a channel (relay = channel) with bin
    // criteria 1.5 and 2.5 times the sound device's rise, on relays 5 and 6.
    Variant SetupInput(int channel, bool handler = false, int32_t repeats = 0) const {
        VBArray crit(VarType::Variant, 1, 8, 1, 2);
        for (int i = 1; i <= 8; ++i) {
            crit.set(i, 1, Variant(float(i == 1 ? mLimit1 : i == 2 ? mLimit2 : 0.0)));
            crit.set(i, 2, Variant(int16_t(i + 4)));
        }
        return PulseTestInfo(channel, crit, handler, repeats);
    }
    void SetUpChannel(int channel, bool handler = false, int32_t repeats = 0) {
        ASSERT_EQ(pp->SetUp(SetupInput(channel, handler, repeats)).toStdString(), "");
    }
    // Runs one device (a batch: its repeat count and whether the batch is
    // executed) and waits for Completed.
    void RunDevice(const QString& id, int32_t repeat = 1, bool execute = false, bool wantProgress = true) {
        ASSERT_TRUE(pp->RunDevice(id, 60000, 20, repeat, execute)) << "no Completed within the deadline";
        if (!wantProgress) return;
        ASSERT_FALSE(pp->progress.empty()) << "no Progress: " << pp->userMsgs.join(" | ").toStdString() << " log: "
                                           << bench.Log().right(600).toStdString();
    }
    static Variant Item(const Variant& arr, int i) { return arr.isArray() ? arr.array().get(i) : Variant(); }
    // One device on a channel whose pulse fails: the run stops after one
    // Progress of kErrPPPulse without a row, the power stage off; its text.
    QString FailedPulseText(int channel, const QString& id) {
        SetUpChannel(channel);
        EXPECT_TRUE(pp->Engine().PowerStart());
        RunDevice(id);
        EXPECT_EQ(pp->progress.size(), 1u);
        if (pp->progress.empty()) return QString();
        const QString msg = Item(pp->progress[0], kPPProgTestMsg).toString();
        EXPECT_EQ(VB::CInt(Item(pp->progress[0], kPPProgTestCode)), kErrPPPulse) << msg.toStdString();
        EXPECT_TRUE(pp->canceled);
        EXPECT_TRUE(Item(pp->progress[0], kPPProgTestData).isEmpty());
        pp->Engine().PowerFinish();
        EXPECT_EQ(Sim::Bench().powerStage.load(), 0) << "the power stage was left on";
        return msg;
    }
    // A pulse's row against the channel's device: the rise is the impedance
    // (three decimals) times the power it reads, and the rise shown (one
    // decimal) rounds it; it is within 0.5 % of what the system's junction
    // read makes of the device's true cooling after the pulse, and within 2 %
    // of the true rise at the end of the pulse (the die's square-root
    // cooling, taken back to the instant of switch-off, loses little).
    void ExpectTrueRise(int ch, const Variant& data) const {
        const double watts = VB::Val(Item(data, kPDataPwr).toString());
        const double z = VB::Val(Item(data, kPDataZ).toString());
        const double rise = z * watts;
        EXPECT_NEAR(VB::Val(Item(data, kPDataDeltaTj).toString()), rise, 0.05 + 0.001 * watts) << ch;
        const double chain =
            Truth::ReadValue(Truth::PulseCooling(bench.Truth(), ch, watts, kPulseSeconds), bench.JunctionRead(1200, 100));
        const double truth = Rise(ch, watts, kPulseSeconds);
        EXPECT_NEAR(rise, chain, 0.005 * chain) << ch << ": true rise " << truth;
        EXPECT_NEAR(rise, truth, 0.02 * truth) << ch << ": read " << chain;
    }
    // The rise a pulse of P for the pulse's duration gives the device of a
    // channel: its die and ladder as the settings give them.
    double Rise(int ch, double watts, double seconds) const {
        Sim::ThermalNetwork net = Sim::TrueNetwork(bench.Truth().channel[size_t(ch)]);
        net.Advance(seconds, watts);
        return net.Rise();
    }


    ServerBench bench;
    std::optional<PulseDriver> pp;
    double mLimit1 = 0.0, mLimit2 = 0.0;
};

TEST_F(PulseRpcTest, DevicesAreMeasuredBinnedAndRecordedAsTheirNetworksPredict) {
    SetUpChannel(1);
    ASSERT_TRUE(pp->Engine().PowerStart());
    const double P = kAmps * kHeatVolts;

    // A sound device: its rise and impedance within 2 % of its network, bin 1.
    RunDevice("101");
    EXPECT_FALSE(pp->canceled) << pp->userMsgs.join(" | ").toStdString();
    ASSERT_EQ(pp->progress.size(), 1u);
    const Variant& u = pp->progress[0];
    EXPECT_EQ(VB::CInt(Item(u, kPPProgTestCode)), kErrPPOK) << Item(u, kPPProgTestMsg).toString().toStdString();
    const double rise = Rise(1, P, kPulseSeconds);
    const Variant data = Item(u, kPPProgTestData);
    EXPECT_NEAR(VB::Val(Item(data, kPDataPwr).toString()), P, 0.01 * P);
    ExpectTrueRise(1, data);
    const Variant pf = Item(u, kPPProgTestPFData);
    ASSERT_LT(rise, mLimit1);
    EXPECT_EQ(VB::CInt(Item(pf, kPFDataNumBins)), 2);
    EXPECT_EQ(VB::CInt(Item(pf, kPFDataBin)), 1);
    EXPECT_TRUE(Item(u, kPPProgTestMsg).toString().contains("Device Sorted to Bin 1."))
        << Item(u, kPPProgTestMsg).toString().toStdString();
    EXPECT_EQ(VB::CLng(Item(pp->state, kPPNumTested)), 1);
    EXPECT_EQ(Item(pp->state, kPPNextDevId).toString(), "102");

    // A voided die attach rises past both limits: no bin, "Device Failed!".
    SetUpChannel(2);
    RunDevice("102");
    ASSERT_EQ(pp->progress.size(), 1u);
    const Variant& v = pp->progress[0];
    EXPECT_EQ(VB::CInt(Item(v, kPPProgTestCode)), kErrPPOK);
    const double voided = Rise(2, P, kPulseSeconds);
    ASSERT_GT(voided, 1.2 * mLimit2);
    ExpectTrueRise(2, Item(v, kPPProgTestData));
    EXPECT_EQ(VB::CInt(Item(Item(v, kPPProgTestPFData), kPFDataBin)), 0);
    EXPECT_FALSE(VB::CBool(Item(Item(v, kPPProgTestPFData), kPFDataPassed)));
    EXPECT_TRUE(Item(v, kPPProgTestMsg).toString().contains("Device Failed!"));

    // A device that fails open at its first pulse draws no current: no pulse
    // reaches the power scan's trigger, the run stops with the device's
    // failure, no row.
    SetUpChannel(3);
    RunDevice("103");
    ASSERT_EQ(pp->progress.size(), 1u);
    const Variant& w = pp->progress[0];
    EXPECT_EQ(VB::CInt(Item(w, kPPProgTestCode)), kErrPPPulse) << Item(w, kPPProgTestMsg).toString().toStdString();
    EXPECT_TRUE(Item(w, kPPProgTestMsg).toString().startsWith("Error: Device failed. The device failed open: "))
        << Item(w, kPPProgTestMsg).toString().toStdString();
    EXPECT_TRUE(Item(w, kPPProgTestData).isEmpty());
    EXPECT_TRUE(pp->canceled);
    EXPECT_EQ(VB::CLng(Item(pp->state, kPPNumTested)), 2);
    pp->Engine().PowerFinish();
    EXPECT_FALSE(pp->Engine().RUNNING());

    // The data file: two rows, matching the golden file with dates masked.
    QFile f(PulseFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QString text = QString::fromLatin1(f.readAll());
    text.replace(QRegularExpression(R"(\d{1,2}/\d{1,2}/\d{4})"), "<date>");
    text.replace(QRegularExpression(R"(\d{1,2}:\d{2}(:\d{2})?( [AP]M)?)"), "<time>");
    // Its heading gives the servo gain the run used (the operator's 20), not
    // the setup's 30.
    EXPECT_TRUE(text.contains("Pulse Servo Gain ................................... 20\r\n")) << text.toStdString();
    // With KESTREL_UPDATE_GOLDEN set the golden file is written from the run.
    const QString golden = qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/pulse/Lot7_Pul.txt";
    if (!qEnvironmentVariableIsEmpty("KESTREL_UPDATE_GOLDEN")) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toLatin1());
    }
    QFile g(golden);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << golden.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(text, QString::fromLatin1(g.readAll()));
    // Its spreadsheet companion holds the same rows.
    QFile x(PulseFile("Lot7_Pul.xls"));
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    const QString xls = QString::fromLatin1(x.readAll());
    EXPECT_EQ(xls.count("101"), 1);
    EXPECT_EQ(xls.count("102"), 1);
    EXPECT_EQ(xls.count("103"), 0);
}

// A device that fails switches the analyzer off: the next device's run says
// so, and runs once the analyzer is switched on again.
TEST_F(PulseRpcTest, TheRunAfterAFailedDeviceSaysTheAnalyzerWasSwitchedOff) {
    SetUpChannel(3);
    ASSERT_TRUE(pp->Engine().PowerStart());
    RunDevice("103");
    ASSERT_TRUE(pp->canceled);
    SetUpChannel(1);
    pp->userMsgs.clear();
    RunDevice("104", 1, false, false);
    EXPECT_TRUE(pp->canceled);
    EXPECT_EQ(pp->userMsgs, QStringList{"Error: The analyzer was switched off after the last device failed. Switch it on "
                                     "(Power Start) before the next device."});
    ASSERT_TRUE(pp->Engine().PowerStart());
    pp->userMsgs.clear();
    RunDevice("104");
    EXPECT_FALSE(pp->canceled) << pp->userMsgs.join(" | ").toStdString();
    EXPECT_EQ(VB::CInt(Item(pp->progress[0], kPPProgTestCode)), kErrPPOK);
    pp->Engine().PowerFinish();
}

// A device that shorts at its first pulse: its junction reads no voltage
// after the pulse, and the result says the device failed short.
TEST_F(PulseRpcTest, ADeviceThatShortsIsReportedAsShorted) {
    const QString msg = FailedPulseText(4, "104");
    EXPECT_TRUE(msg.startsWith("Error: Device failed. The device failed short: with the pulse off its sense channel "
                               "reads 0.00 V")) << msg.toStdString();
}

// A channel with no device on it (nothing in Simulator.ini) reads open before
// the pulse as after it: no device failed, the pulse was never generated.
TEST_F(PulseRpcTest, AChannelWithoutADeviceGeneratesNoPulseAndNoDeviceFailure) {
    const QString msg = FailedPulseText(6, "106");
    EXPECT_TRUE(msg.startsWith("Error: No Power Pulse generated.")) << msg.toStdString();
    EXPECT_FALSE(msg.contains("failed open")) << msg.toStdString();
}

// The regulator oscillates at the user's gain, and a device that opens above
// 2.5 A opens at a crest of the ripple, after the power scan has started: the
// run ends with the device failure, not with the sampling the open device
// left without a trigger.
class PulseOscillatingRpcTest : public PulseRpcTest {
protected:
    QByteArray ServoIni() const override { return "[Servo]\r\nOscGain=20\r\n"; }
};

TEST_F(PulseOscillatingRpcTest, ADeviceThatOpensOnAnOvershootIsReportedAsFailedOpen) {
    const QString msg = FailedPulseText(5, "105");
    EXPECT_TRUE(msg.startsWith("Error: Device failed. The device failed open: with the pulse off its sense channel "
                               "reads ")) << msg.toStdString();
}

// After five devices on channel 1: the data-file information counts them,
// and the graph data of the sub-test holds the last pulse's curves and a
// histogram of the five impedances the devices were measured with.
TEST_F(PulseRpcTest, GraphDataAndHistogramFollowTheDevicesInTheFile) {
    SetUpChannel(1);
    ASSERT_TRUE(pp->Engine().PowerStart());
    std::vector<double> measured;
    for (int k = 1; k <= 5; ++k) {
        RunDevice(QString::number(300 + k));
        ASSERT_EQ(VB::CInt(Item(pp->progress[0], kPPProgTestCode)), kErrPPOK);
        measured.push_back(VB::Val(Item(Item(pp->progress[0], kPPProgTestData), kPDataZ).toString()));
    }
    const double P = kAmps * kHeatVolts;
    const double z = Rise(1, P, kPulseSeconds) / P;
    // The first device starts cold; the later ones start warm from the
    // pulses before them (the same simulated device), so only the first is
    // held to its network.
    EXPECT_NEAR(measured[0], z, 0.02 * z);

    Variant info;
    pp->Engine().GetDataFileInfo(info);
    ASSERT_TRUE(info.isArray());
    EXPECT_EQ(VB::CLng(Item(info, kPDFileNumTests)), 5);
    EXPECT_EQ(VB::CLng(Item(info, kPDFileNumSubTests)), 1);
    EXPECT_EQ(VB::CLng(Item(info, kPDFileTestType)), kPPTestTypeSingle);

    Variant g;
    pp->Engine().GetGraphData(1, true, g);
    ASSERT_TRUE(g.isArray());
    EXPECT_EQ(VB::CInt(Item(g, kPGrPlotCh)), 1);
    EXPECT_EQ(VB::CInt(Item(g, kPGrCurrSubTest)), 1);
    EXPECT_EQ(VB::CInt(Item(g, kPGrNumSubTests)), 1);
    const Variant delta = Item(g, kPGrDeltaData);
    ASSERT_TRUE(delta.isArray());
    EXPECT_TRUE(Item(delta, 1).isArray()) << "the cooling curve of the last pulse";
    const Variant histo = Item(g, kPGrHistoData);
    ASSERT_TRUE(histo.isArray());
    EXPECT_TRUE(VB::CBool(Item(histo, 3))) << "five devices make a histogram";
    EXPECT_EQ(Item(histo, 5).toString(), "Lot7_Pul.txt");
    const Variant zs = Item(histo, 1);
    ASSERT_TRUE(zs.isArray());
    ASSERT_EQ(zs.array().count(), 5);
    // The histogram holds the impedances the devices were measured with, in order.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(VB::CDbl(zs.array().get(zs.array().LBound(1) + i)), measured[size_t(i)], 0.0015) << "device " << i + 1;
    // The low limits of the bins: the criteria the set-up gave.
    const Variant lim = Item(histo, 4);
    ASSERT_TRUE(lim.isArray());
    EXPECT_NEAR(VB::CDbl(lim.array().get(1)), mLimit1, 1e-3);
    pp->Engine().PowerFinish();
}

class PulseHandlerRpcTest : public PulseRpcTest {
protected:
    void AttachAccessories(BenchConfig& config) override {
        mHandler = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::PartHandler);
        QString err;
        ASSERT_TRUE(mHandler->Start(&err)) << err.toStdString();
        config.serialPorts[1] = mHandler->LinkPath();
    }
    void TearDown() override {
        PulseRpcTest::TearDown();
        mHandler.reset();
    }
    std::unique_ptr<Sim::SimAccessory> mHandler;
};

// A part-handler run of three devices: the client sets up with the handler
// active (the repeats read back negative), and per device waits for the
// handler, runs the device and sends its bin and the end of its test; the
// handler's transcript holds exactly those commands with the bins the engine
// sorted the devices into (relay 5 for bin 1).
TEST_F(PulseHandlerRpcTest, AHandlerBatchSendsEachDevicesBinToTheHandler) {
    SetUpChannel(1, true, 3);
    EXPECT_EQ(pp->Engine().TestRepeats(), -3);
    auto handler = bench.Mgr().CommPartHandler();
    ASSERT_EQ(handler->SetUp(), "");
    ASSERT_TRUE(pp->Engine().PowerStart());
    mHandler->ClearTranscript();
    QStringList expected;
    for (int k = 1; k <= 3; ++k) {
        CommPartHandlerCmds cmd = kCommPartHdlQueryReady;
        Variant none;
        EXPECT_EQ(handler->DoCmd(cmd, none), "!HI:TR0\r");
        RunDevice(QString::number(200 + k));
        ASSERT_EQ(pp->progress.size(), 1u);
        EXPECT_EQ(VB::CInt(Item(Item(pp->progress[0], kPPProgTestPFData), kPFDataBin)), 1);
        cmd = kCommPartHdlSetBin;
        Variant bin(int16_t(1));
        EXPECT_EQ(handler->DoCmd(cmd, bin), "!HI:B\r");
        cmd = kCommPartHdlEndTest;
        Variant n = Variant(int16_t(k));
        EXPECT_EQ(handler->DoCmd(cmd, n), "!HI:EOT\r");
        expected << "#HI:TR" << "#HI:B5" << QString("#HI:EOT%1").arg(k);
    }
    pp->Engine().PowerFinish();
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && mHandler->Frames().size() < expected.size()) QThread::msleep(10);
    EXPECT_EQ(mHandler->Frames(), expected);
    EXPECT_EQ(mHandler->LastBin(), QByteArray("5"));
    EXPECT_EQ(VB::CLng(Item(pp->state, kPPNumTested)), 3);
}

// The surge engine across the real RPC: the client writes a surge set-up of
// five 20 ms surges of 2 A with 0.5 A between them, powers the analyzer and
// runs a device on the sound diode of channel 1.
class SurgeRpcTest : public PulseRpcTest {
protected:
    void SetUp() override {
        PulseRpcTest::SetUp();
        if (HasFatalFailure()) return;
        bench.WriteSetup(kTestSurge, [](VBArray& a) { FillSurgeSetup(a, float(kAmps)); });
        mSurge.Set(bench.Mgr().TestSurge());
        auto& ev = mSurge.events();
        ev.onProgress = [&](Variant& u, bool&) {
            mSurgeProgress.push_back(u);
            // The simulator's own state while the server waits for the reply.
            mTruthAtProgress.push_back({Sim::Bench().powerStage.load(), Sim::Bench().devicePower.load()});
        };
        ev.onCompleted = [&](bool canceled, Variant& testInfo) {
            ++mSurgeCompleted;
            mSurgeCanceled = canceled;
            mSurgeInfo = testInfo;
        };
        ev.onAborted = [&](const QString& m) { mAborts << m; };
        ev.onUserMsg = [&](QString& m) {
            mSurgeMsgs << m;
            if (m.startsWith("Pulse Power:")) mPowers = int(m.count("   "));
        };
    }
    void TearDown() override {
        mSurge.Reset();
        PulseRpcTest::TearDown();
    }
    // Serves the server's events until done() or the deadline.
    bool Serve(const std::function<bool()>& done, int ms = 60000) { return WaitUntil(done, ms); }
    // The surge data file the engine wrote (the only text file of its folder).
    QString SurgeFile() const {
        QDirIterator it(bench.DataDir("Surge"), {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The data rows: "  n/5 |" lines.
    static QStringList SurgeRows(const QByteArray& bytes) {
        static const QRegularExpression row(R"(^\s+\d/5 \|)");
        return QString::fromLatin1(bytes).split("\r\n", Qt::SkipEmptyParts).filter(row);
    }
    void StartSeries(const QString& id) {
        mSurge->InitSurge();
        ASSERT_TRUE(mSurge->PowerStart()) << mSurgeMsgs.join(" | ").toStdString();
        QString dev = id;
        mSurge->Run(dev);
    }

    Rpc::WithEvents<_clsTestSurge> mSurge;
    std::vector<Variant> mSurgeProgress;
    struct Truth {
        int32_t stage;   // the power stage closed (1)
        double watts;    // dissipated in the device
    };
    std::vector<Truth> mTruthAtProgress;
    QStringList mSurgeMsgs, mAborts;
    int mSurgeCompleted = 0, mPowers = 0;
    bool mSurgeCanceled = true;
    Variant mSurgeInfo;
};

// Five surges end with one Completed, not cancelled, the five pulse powers
// the device's 2 A x 2 V make, five numbered rows, the steady current
// between them reported, and the power stage off.
TEST_F(SurgeRpcTest, AFiveSurgeSeriesCompletesWithItsCountsAndRows) {
    StartSeries("S1");
    ASSERT_TRUE(Serve([&] { return mSurgeCompleted > 0 || !mAborts.isEmpty(); }))
        << "no end of the series: " << mSurgeMsgs.join(" | ").toStdString() << " log: " << bench.Log().right(800).toStdString();
    EXPECT_TRUE(mAborts.isEmpty()) << mAborts.join(" | ").toStdString();
    ASSERT_EQ(mSurgeCompleted, 1);
    EXPECT_FALSE(mSurgeCanceled) << mSurgeMsgs.join(" | ").toStdString();
    ASSERT_TRUE(mSurgeInfo.isArray());
    EXPECT_EQ(VB::CInt(mSurgeInfo.array().get(1)), 0);
    const QString powers = mSurgeInfo.array().get(2).toString();
    ASSERT_TRUE(powers.startsWith("Pulse Power:")) << powers.toStdString();
    const QStringList values = powers.mid(12).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 5) << powers.toStdString();
    for (const QString& v : values) EXPECT_NEAR(VB::Val(v), kAmps * kHeatVolts, 0.05 * kAmps * kHeatVolts) << v.toStdString();
    EXPECT_FALSE(mSurge->RUNNING());
    EXPECT_EQ(Sim::Bench().powerStage.load(), 0) << "the power stage was left on";

    // Progress: the surge number counts up to 5 of 5, and between surges the
    // steady current flows at its set value.
    int highest = 0;
    bool steady = false;
    for (const Variant& u : mSurgeProgress) {
        highest = std::max(highest, int(VB::CInt(Item(u, kSDataCurrNum))));
        EXPECT_EQ(VB::CInt(Item(u, kSDataMax)), 5);
        if (VB::CDbl(Item(u, kSDataSS_I)) > 0.0) {
            steady = true;
            EXPECT_NEAR(VB::CDbl(Item(u, kSDataSS_I)), 0.5, 0.02);
        }
    }
    EXPECT_EQ(highest, 4) << "progress is reported between surges";
    EXPECT_TRUE(steady);

    const QString file = SurgeFile();
    ASSERT_FALSE(file.isEmpty());
    const QByteArray bytes = Bytes(file);
    const QStringList rows = SurgeRows(bytes);
    ASSERT_EQ(rows.size(), 5) << bytes.toStdString();
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(rows[k].trimmed().startsWith(QString("%1/5 |").arg(k + 1))) << rows[k].toStdString();
        EXPECT_TRUE(rows[k].contains("| S1 ") || rows[k].contains(" S1 |")) << rows[k].toStdString();
    }
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    mSurge->PowerFinish();
}

// The steady current between surges flows through every pass of every
// interval: four series of five surges on one data file, each of the 16
// steady phases read at the set 0.5 A and the power the device dissipates at
// its voltage there, while the simulated analyzer itself has the stage closed
// and that power in the device; the SS Power column of every row after a
// series' first says so. (A pulse timer that takes the steady current for a
// timed pulse ends it 20 ms in, after the first reading, in some intervals
// and not in others.)
TEST_F(SurgeRpcTest, TheSteadyCurrentFlowsThroughEveryIntervalOfEverySeries) {
    constexpr int kSeries = 4;
    constexpr double kSteadyAmps = 0.5;
    const double watts = kSteadyAmps * Sim::Device(bench.Truth().channel[1]).HeatingVolts(kSteadyAmps, 25.0);
    mSurge->InitSurge();
    ASSERT_TRUE(mSurge->PowerStart()) << mSurgeMsgs.join(" | ").toStdString();
    for (int series = 1; series <= kSeries; ++series) {
        QString dev = QStringLiteral("S%1").arg(series);
        mSurge->Run(dev);
        ASSERT_TRUE(Serve([&] { return mSurgeCompleted >= series || !mAborts.isEmpty(); }))
            << "series " << series << ": " << mSurgeMsgs.join(" | ").right(600).toStdString();
        ASSERT_TRUE(mAborts.isEmpty()) << mAborts.join(" | ").toStdString();
        ASSERT_FALSE(mSurgeCanceled) << mSurgeMsgs.join(" | ").right(600).toStdString();
    }
    mSurge->PowerFinish();

    // Each steady phase's passes, in order: the surge count they follow
    // stays, and a new phase begins where it changes.
    ASSERT_EQ(mSurgeProgress.size(), mTruthAtProgress.size());
    std::vector<int> passes;   // per phase
    int previous = 0, cut = 0;
    QString firstCut;
    for (size_t k = 0; k < mSurgeProgress.size(); ++k) {
        const Variant& u = mSurgeProgress[k];
        const int count = VB::CInt(Item(u, kSDataCurrNum));
        if (count == 0) {   // a series' end
            previous = 0;
            continue;
        }
        if (count != previous) passes.push_back(0);
        previous = count;
        ++passes.back();
        const double amps = VB::CDbl(Item(u, kSDataSS_I)), read = VB::CDbl(Item(u, kSDataSS_P));
        const Truth& t = mTruthAtProgress[k];
        if (std::abs(amps - kSteadyAmps) > 0.01 || std::abs(read - watts) > 0.02 * watts || t.stage != 1 ||
            std::abs(t.watts - watts) > 1e-3 * watts) {
            if (cut++ == 0)
                firstCut = QStringLiteral("phase %1 (after surge %2), pass %3: read %4 A, %5 W; the stage %6, %7 W in the device")
                               .arg(passes.size()).arg(count).arg(passes.back()).arg(amps).arg(read)
                               .arg(t.stage == 1 ? "closed" : "open").arg(t.watts);
        }
    }
    EXPECT_EQ(cut, 0) << "passes without the steady current; the first: " << firstCut.toStdString();
    ASSERT_EQ(passes.size(), size_t(kSeries * 4));
    for (size_t p = 0; p < passes.size(); ++p) EXPECT_GE(passes[p], 3) << "phase " << p + 1;

    const QByteArray bytes = Bytes(SurgeFile());
    const QStringList rows = SurgeRows(bytes);
    ASSERT_EQ(rows.size(), kSeries * 5) << bytes.toStdString();
    const QString held = VB::Format(Variant(kSteadyAmps), "0.0") + "A, " + VB::Format(Variant(watts), "0.0") + "W";
    for (int k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].section('|', 7, 7).trimmed(), k % 5 == 0 ? QString("--") : held) << rows[k].toStdString();
    }
}

// An abort after the second surge: Aborted once with the user's text, no
// surge after it, the power stage off, and the data file holding exactly the
// surges that fired, each row whole.
TEST_F(SurgeRpcTest, AnAbortMidSeriesLeavesThePowerStageOffAndTheFileWhole) {
    StartSeries("S2");
    ASSERT_TRUE(Serve([&] { return mPowers >= 2 || mSurgeCompleted > 0 || !mAborts.isEmpty(); }))
        << mSurgeMsgs.join(" | ").toStdString();
    ASSERT_EQ(mSurgeCompleted, 0);
    mSurge->AbortRun();
    ASSERT_TRUE(Serve([&] { return !mAborts.isEmpty(); }, 20000)) << mSurgeMsgs.join(" | ").toStdString();
    const int fired = mPowers;
    // Time for a surge that should not come: the series interval is 1 s.
    QDeadlineTimer linger(1500);
    Serve([&] { return linger.hasExpired(); }, 2000);
    EXPECT_EQ(mAborts, QStringList{"User aborted the test!"});
    EXPECT_EQ(mSurgeCompleted, 0);
    EXPECT_EQ(mPowers, fired) << "a surge fired after the abort";
    EXPECT_GE(fired, 2);
    EXPECT_LE(fired, 3);
    EXPECT_FALSE(mSurge->RUNNING());
    EXPECT_EQ(Sim::Bench().powerStage.load(), 0) << "the power stage was left on";

    const QByteArray bytes = Bytes(SurgeFile());
    const QStringList rows = SurgeRows(bytes);
    ASSERT_EQ(rows.size(), fired) << bytes.toStdString();
    for (const QString& r : rows) EXPECT_TRUE(r.trimmed().endsWith('|')) << r.toStdString();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    mSurge->PowerFinish();
}

// A surge device that shorts at its first surge (Simulator.ini): the failed
// surges are bounded, and the series ends, once, as stopped, with a message
// naming what the device is and the current the port read, no surge left
// running and the power stage off. (A device that opens stops the series at
// its first surge.)
class SurgeShortRpcTest : public SurgeRpcTest {
protected:
    QByteArray Channel1Extra() const override { return "FailAtPulse=1\r\nFailMode=Short\r\n"; }
    void ExpectTheSeriesEndsSaying(const QString& state) {
        StartSeries("S3");
        const bool ended = Serve([&] { return mSurgeCompleted > 0 || !mAborts.isEmpty(); }, 30000);
        if (!ended) mSurge->AbortRun();
        ASSERT_TRUE(ended) << mSurgeProgress.size() << " Progress events and no end: "
                           << mSurgeMsgs.join(" | ").right(600).toStdString();
        // Time for a surge or an event that should not come.
        QDeadlineTimer linger(1500);
        Serve([&] { return linger.hasExpired(); }, 2000);
        EXPECT_EQ(mSurgeCompleted, 1);
        EXPECT_TRUE(mSurgeCanceled);
        EXPECT_TRUE(mAborts.isEmpty()) << mAborts.join(" | ").toStdString();
        const QStringList said = mSurgeMsgs.filter("The surge series stopped after 3 surges in a row failed. ");
        ASSERT_EQ(said.size(), 1) << mSurgeMsgs.join(" | ").toStdString();
        EXPECT_TRUE(said[0].contains(state)) << said[0].toStdString();
        // The current the port read is the set current the short carried.
        const double amps = VB::Val(said[0].section('(', 1).section(' ', 0, 0));
        EXPECT_NEAR(amps, kAmps, 0.05 * kAmps) << said[0].toStdString();
        EXPECT_LT(mSurgeProgress.size(), 500u);
        EXPECT_FALSE(mSurge->RUNNING());
        EXPECT_EQ(Sim::Bench().powerStage.load(), 0) << "the power stage was left on";
        mSurge->PowerFinish();
    }
};

TEST_F(SurgeShortRpcTest, ASeriesOnADeviceThatShortsEndsWithTheDevicesStateAndTheStageOff) {
    ExpectTheSeriesEndsSaying(
        "The power path is shorted, at the device or in its power leads: the pulse current flowed with no voltage "
        "across it");
}

// Batch tests: a batch file in the data folder's PPBatch
// sub-folder lists one switch-box setting per line; the client sets up with
// the batch active (the repeats read back as the number of lines), then runs
// the device once per line. Each run sends its line's setting to the
// simulated switch box before the pulse, and its row carries the device ID
// with the letter of the repeat.
class PulseBatchRpcTest : public PulseRpcTest {
protected:
    void AttachAccessories(BenchConfig& config) override {
        ASSERT_TRUE(QDir().mkpath(bench.DataDir("PPBatch")));
        if (mWithBox) {
            mBox = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::SwitchBox);
            QString err;
            ASSERT_TRUE(mBox->Start(&err)) << err.toStdString();
            config.serialPorts[1] = mBox->LinkPath();
        } else {
            config.serialPorts[1] = bench.Root() + "/absent/tty1";
        }
        config.serialPorts[2] = bench.Root() + "/absent/tty2";
    }
    void TearDown() override {
        PulseRpcTest::TearDown();
        mBox.reset();
    }
    void WriteBatch(const QString& name, const QByteArray& text) {
        QFile f(bench.DataDir("PPBatch") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The set-up of a batch test on channel 1 with the given batch file.
    QString SetUpBatch(const QString& name) {
        Variant in = SetupInput(1);
        in.array().set(kPPTestInfoTestMode, Variant(int32_t(kPPTestTypeBatch)));
        in.array().set(kPPTestInfoBatchActive, Variant(true));
        in.array().set(kPPTestInfoBatchFileName, Variant(name));
        return pp->SetUp(in);
    }
    // The settings the switch box received, in order.
    QStringList Settings() const {
        QDeadlineTimer deadline(5000);
        QStringList s;
        do {
            s = mBox->Frames().filter(QRegularExpression("^#SU:S"));
        } while (s.size() < mWantSettings && !deadline.hasExpired() && (QThread::msleep(10), true));
        return s;
    }
    static QStringList DataRows(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList rows;
        bool data = false;
        for (const QString& l : QString::fromLatin1(f.readAll()).split("\r\n")) {
            if (data && l.count('|') > 3) rows << l;
            if (l.startsWith("-----")) data = true;
        }
        return rows;
    }

    bool mWithBox = true;
    int mWantSettings = 0;
    std::unique_ptr<Sim::SimAccessory> mBox;
};

// Three setting lines among a title, a comment and a short line: the
// verification pass pulses without a row; then the executed batch sends each
// line's first four fields (trimmed) to the switch box, writes the rows 7A,
// 7B, 7C, counts the device once and proposes the next ID after the last
// repeat.
TEST_F(PulseBatchRpcTest, EachLineSetsTheSwitchBoxAndTheDeviceIsRecordedPerRepeat) {
    WriteBatch("Lot7.bat",
               "Lot 7 sizes\r\n"
               "' small, medium and large clips\r\n"
               "short\r\n"
               "1,2,3,4,small clip\r\n"
               "5, 6 ,7, 8\r\n"
               "9,10,11,12,large clip,spare\r\n");
    ASSERT_EQ(SetUpBatch("Lot7.bat").trimmed(), "");
    EXPECT_EQ(pp->Engine().TestRepeats(), 3);
    EXPECT_EQ(pp->Engine().PPTestType(), kPPTestTypeBatch);
    ASSERT_TRUE(pp->Engine().PowerStart());

    // The verification pass of the first line: a pulse, no row, no count.
    mWantSettings = 1;
    RunDevice("7", 1, false);
    ASSERT_EQ(pp->progress.size(), 1u);
    EXPECT_EQ(VB::CInt(Item(pp->progress[0], kPPProgTestCode)), kErrPPOKVerify)
        << Item(pp->progress[0], kPPProgTestMsg).toString().toStdString();
    EXPECT_FALSE(pp->canceled);
    EXPECT_EQ(VB::CLng(Item(pp->state, kPPNumTested)), 0);
    EXPECT_TRUE(DataRows(PulseFile()).isEmpty());
    EXPECT_EQ(Settings(), QStringList{"#SU:S1,2,3,4"});

    // The executed batch.
    mBox->ClearTranscript();
    mWantSettings = 3;
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        RunDevice("7", k, true);
        ASSERT_EQ(pp->progress.size(), 1u);
        EXPECT_EQ(VB::CInt(Item(pp->progress[0], kPPProgTestCode)), kErrPPOK)
            << Item(pp->progress[0], kPPProgTestMsg).toString().toStdString();
        EXPECT_FALSE(pp->canceled);
        EXPECT_EQ(VB::CLng(Item(pp->state, kPPNumTested)), 1) << "the device is counted once";
        EXPECT_EQ(Item(pp->state, kPPNextDevId).toString(), k < 3 ? "7" : "8");
    }
    pp->Engine().PowerFinish();
    EXPECT_EQ(Settings(), QStringList({"#SU:S1,2,3,4", "#SU:S5,6,7,8", "#SU:S9,10,11,12"}));
    EXPECT_EQ(mBox->LastSetting(), QByteArray("9,10,11,12"));

    const QString file = PulseFile();
    const QStringList rows = DataRows(file);
    ASSERT_EQ(rows.size(), 3) << rows.join("\n").toStdString();
    const char* ids[] = {"7A", "7B", "7C"};
    for (int k = 0; k < 3; ++k) {
        const QStringList f = rows[k].split('|');
        EXPECT_EQ(f[0].trimmed(), "1") << rows[k].toStdString();
        EXPECT_EQ(f[1].trimmed(), ids[k]) << rows[k].toStdString();
        EXPECT_EQ(f.last().trimmed(), "B1") << rows[k].toStdString();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLatin1(f.readAll()).contains(QRegularExpression("Test Type  \\.+ Batch\r\n")));

    // A new set-up scans the file: the batch device is complete, so 8 is next.
    SetUpBatch("Lot7.bat");
    ASSERT_TRUE(pp->setupInfo.isArray());
    EXPECT_EQ(pp->setupInfo.array().get(kPPSetupNextDevId).toString(), "8");
}

// The switch box hangs up after the first device of a batch: between the
// devices (its line goes away) or as it takes the next setting (its line is
// cut while the port is open). The next device's run says that the box hung
// up on its port, not that a port failed to open.
TEST_F(PulseBatchRpcTest, ASwitchBoxThatHangsUpIsReportedAsHungUp) {
    struct Case { const char* when; bool onSetting; const char* line; };
    const Case cases[] = {{"between the devices", false, "cannot be opened"}, {"on the setting", true, "is cut"}};
    WriteBatch("Lot8.bat", "Lot 8\r\n' two clips\r\nshort\r\n1,2,3,4,clip a\r\n5,6,7,8,clip b\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        if (mBox->HungUp()) {
            // A new box on the same port for the next case.
            mBox = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::SwitchBox);
            QString err;
            ASSERT_TRUE(mBox->Start(&err)) << err.toStdString();
            QFile ports(bench.AppDir() + "SerialPorts.ini");
            ASSERT_TRUE(ports.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ports.write("[Ports]\r\nCOM1=" + mBox->LinkPath().toLocal8Bit() + "\r\nCOM2=" +
                        (bench.Root() + "/absent/tty2").toLocal8Bit() + "\r\n");
        }
        ASSERT_EQ(SetUpBatch("Lot8.bat").trimmed(), "");
        ASSERT_TRUE(pp->Engine().PowerStart());
        mWantSettings = 1;
        RunDevice("9", 1, true);
        ASSERT_FALSE(pp->canceled) << pp->userMsgs.join(" | ").toStdString();
        if (c.onSetting) mBox->HangUpOn("#SU:S5,6,7,8");
        else mBox->HangUp();
        pp->userMsgs.clear();
        RunDevice("9", 2, true, false);
        EXPECT_TRUE(pp->canceled);
        ASSERT_EQ(pp->userMsgs.size(), 1) << pp->userMsgs.join(" | ").toStdString();
        EXPECT_TRUE(pp->userMsgs[0].contains(QString("Error in SwitchBoxCommand: The switch box on COM1 hung up: it answered "
                                                  "before, and now its line %1 (").arg(c.line)))
            << pp->userMsgs[0].toStdString();
        pp->Engine().PowerFinish();
    }
}

// Batch files that hold no setting line: the set-up returns the reader's
// text and runs nothing.
TEST_F(PulseBatchRpcTest, ABatchFileWithoutSettingLinesEndsTheSetUpWithItsText) {
    WriteBatch("Empty.bat", "");
    WriteBatch("Notes.bat", "Title only\r\n' a comment, 1,2,3,4\r\n1,2,3,4\r\n\r\n");
    const struct {
        const char* name;
        const char* starts;
    } cases[] = {
        {"Missing.bat", "File not found: "},
        {"Empty.bat", "File empty: "},
        {"Notes.bat", "No test specs in "},
        {"../../sysparam.dat", "Error in AccessPPBatchData: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString msg = SetUpBatch(c.name);
        EXPECT_TRUE(msg.startsWith(c.starts)) << msg.toStdString();
        if (QString(c.starts).startsWith("File") || QString(c.starts).startsWith("No")) {
            EXPECT_TRUE(msg.endsWith(QString(c.name))) << msg.toStdString();
        }
    }
}

class PulseBatchNoBoxRpcTest : public PulseBatchRpcTest {
protected:
    void AttachAccessories(BenchConfig& config) override {
        mWithBox = false;
        PulseBatchRpcTest::AttachAccessories(config);
    }
};

// Without a switch box the batch line cannot be set: the run reports the
// failure, pulses nothing and ends as stopped with the power stage off.
TEST_F(PulseBatchNoBoxRpcTest, ASwitchBoxThatIsNotFoundStopsTheRunBeforeAnyPulse) {
    WriteBatch("Lot7.bat", "Lot 7\r\n1,2,3,4,small clip\r\n");
    ASSERT_EQ(SetUpBatch("Lot7.bat").trimmed(), "");
    ASSERT_TRUE(pp->Engine().PowerStart());
    RunDevice("7", 1, true, false);
    EXPECT_TRUE(pp->progress.empty());
    EXPECT_TRUE(pp->canceled);
    ASSERT_EQ(pp->userMsgs.size(), 1) << pp->userMsgs.join(" | ").toStdString();
    EXPECT_TRUE(pp->userMsgs[0].startsWith("Error in AccessPPBatchData: ")) << pp->userMsgs[0].toStdString();
    EXPECT_TRUE(pp->userMsgs[0].contains("SwitchBox not found")) << pp->userMsgs[0].toStdString();
    EXPECT_EQ(Sim::Bench().powerStage.load(), 0) << "the power stage was left on";
    pp->Engine().PowerFinish();
    EXPECT_TRUE(DataRows(PulseFile()).isEmpty());
}

} // namespace
