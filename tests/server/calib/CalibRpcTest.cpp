// The junction calibration as the operator program drives it: the real
// emberline on its simulated analyzer with an oil bath (virtual clock), across
// the real RPC. Two devices from 25 to 125 degC: each K-factor, the three
// result files against their golden copies (dates masked, numbers within the
// noise) and the set-ups' [Calibration] keys.
#include "tests/server/calib/CalibFixture.h"
#include "tests/support/ServerBench.h"
#include "tests/support/SimulatorIni.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestCalib.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestSenseCh.h"
#include "platform/profile/Profile.h"
#include "sim/SimSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

namespace {

constexpr double kK1 = -500.0, kK2 = -430.0;

const char* kSimulatorIni =
    "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=7\r\n"
    "[Thermal]\r\nSinkTemp=25\r\nTrLag=5\r\n"
    "[Bath]\r\nStartTemp=25\r\nRoomTemp=20\r\nHeatRate=20\r\nLossTime=1500\r\n"
    "[Channel1]\r\nKFactor=-500\r\nVj25=0.65\r\nBathLag=5\r\n"
    "[Channel2]\r\nKFactor=-430\r\nVj25=0.61\r\nBathLag=5\r\n";

// Lines equal but for their numbers, which agree within the noise of a run.
void ExpectLikeGolden(const QString& path, const QString& goldenName) {
    const QString goldenPath = qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/calib/" + goldenName;
    QFile g(goldenPath), f(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << goldenPath.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QRegularExpression date("\\d\\d-\\d\\d-\\d{4}  \\d\\d:\\d\\d:\\d\\d");
    const QRegularExpression num("-?\\d*\\.?\\d+");
    const QStringList want = QString::fromLatin1(g.readAll()).split("\r\n");
    QString text = QString::fromLatin1(f.readAll());
    text.replace(date, "mm-dd-yyyy  hh:mm:ss");
    const QStringList got = text.split("\r\n");
    ASSERT_EQ(got.size(), want.size()) << goldenName.toStdString();
    for (int i = 0; i < want.size(); ++i) {
        QString a = got[i], b = want[i];
        EXPECT_EQ(QString(a).replace(num, "#"), QString(b).replace(num, "#")) << goldenName.toStdString() << " line " << i + 1;
        auto ma = num.globalMatch(a), mb = num.globalMatch(b);
        while (ma.hasNext() && mb.hasNext()) {
            const double x = ma.next().captured().toDouble(), y = mb.next().captured().toDouble();
            EXPECT_NEAR(x, y, std::max(0.15, 0.003 * std::fabs(y))) << goldenName.toStdString() << " line " << i + 1;
        }
    }
}

class CalibRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrel::test::BenchConfig config;
        config.sysparams = {{"CalibBathTurnOff", "125"}};
        config.simulatorIni = SimulatorIni() + kNoChannelErrorsIni;
        ASSERT_EQ(mBench.Prepare(config), "");
    }
    void TearDown() override {
        sink.Reset();
        calib.reset();
        mon.reset();
        mgr.reset();
        mBench.Stop();
    }
    virtual QByteArray SimulatorIni() const { return kSimulatorIni; }
    QString AppDir() const { return mBench.AppDir(); }

    // The server started, and the set-up page's monitor having selected the
    // 1 mA sense current and shown the devices.
    void StartServer() {
        ASSERT_EQ(mBench.StartServer(), QString());
        mgr = mBench.MgrPtr();
        mon = mgr->TestSenseCh();
        int16_t current = 0;
        QString msg;
        mon->SetSenseParams(current, msg);
        EXPECT_EQ(msg, QString());
    }
    // The calibration engine with its events recorded, and the set-up of
    // the two devices stored as the set-up page stores it (heater off).
    void SetUpCalibration() {
        calib = mgr->TestCalib();
        Record(sink);
        sink.Set(calib);
        calib->let_DuvirRelayState(false);
        Variant info = CalSetup({"DevA.stp", "DevB.stp"}, {1, 2}), errmsg;
        calib->SetUp(info, errmsg);
        ASSERT_TRUE(errmsg.isEmpty()) << errmsg.toString().toStdString();
    }
    QString DataDir() const { return AppDir() + "Data/"; }

    // Records the run's events: Completed and Abort as they come, each
    // message box whole, the progress count and the last bath temperature.
    void Record(Rpc::WithEvents<_clsTestCalib>& sink) {
        sink.events().onProgress = [&](Variant& info, bool&, bool&) {
            ++progress;
            const Variant b = info.array().get(kTCalDTypeBathTemp);
            if (!b.isEmpty()) lastBath = VB::CDbl(b);
        };
        sink.events().onCompleted = [&](bool c) { events << QString("Completed:%1").arg(c); };
        sink.events().onAbort = [&](QString& m) { events << "Abort:" + m; };
        sink.events().onInfoBox = [&](QString& m) {
            events << "InfoBox:" + m.left(40);
            infoBoxes << m;
        };
    }
    // Waits (at most four minutes) for the run to complete or abort and its
    // engine to stop.
    void WaitForEnd(_clsTestCalib& calib) {
        QDeadlineTimer deadline(240000);
        while (!deadline.hasExpired() && events.filter(QRegularExpression("^(Completed|Abort)")).isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        QDeadlineTimer idle(10000);
        while (!idle.hasExpired() && calib.RUNNING()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(calib.RUNNING());
    }
    // The calibration a set-up file stores for a channel: "slope,offset".
    QString Stored(const QString& file, int ch) const {
        return Profile::GetPrivateProfileString("Calibration", "Data" + QString::number(ch), "", DataDir() + file);
    }

    kestrel::test::ServerBench mBench;
    std::shared_ptr<_clsTestMgr> mgr;
    std::shared_ptr<_clsTestSenseCh> mon;
    std::shared_ptr<_clsTestCalib> calib;
    Rpc::WithEvents<_clsTestCalib> sink;
    QStringList events, infoBoxes;
    int progress = 0;
    double lastBath = 0;
};

TEST_F(CalibRpcTest, TwoDevicesFrom25To125DegreesAcrossTheServer) {
    // The set-up page: the monitor selects the 1 mA sense current and shows
    // the two devices, then the calibration set-up is stored.
    StartServer();
    SetUpCalibration();
    EXPECT_EQ(calib->ChSetups().array().get(2).toString(), "DevB_Cal.txt");
    calib->let_DuvirRelayState(true);
    QString runErr;
    calib->Run(runErr);
    ASSERT_EQ(runErr, QString());
    EXPECT_TRUE(calib->RUNNING());
    // A second start while this one runs is refused and leaves it running.
    calib->Run(runErr);
    EXPECT_EQ(runErr, QStringLiteral("A junction calibration is already running."));
    EXPECT_TRUE(calib->RUNNING());

    WaitForEnd(*calib);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), "Completed:0") << events.join("\n").toStdString();
    EXPECT_GT(progress, 100);
    EXPECT_NEAR(lastBath, 25.0, 0.5);

    // The K-factors stored in the set-ups, within 0.5 %.
    const auto stored = [&](const QString& file, int ch) { return Stored(file, ch); };
    EXPECT_NEAR(VB::Val(stored("DevA.stp", 1).section(',', 0, 0)), kK1, 0.005 * std::fabs(kK1)) << stored("DevA.stp", 1).toStdString();
    EXPECT_NEAR(VB::Val(stored("DevB.stp", 2).section(',', 0, 0)), kK2, 0.005 * std::fabs(kK2)) << stored("DevB.stp", 2).toStdString();
    // Tj = K x Vj + b: the offset puts 25 degC at Vj25.
    EXPECT_NEAR(VB::Val(stored("DevA.stp", 1).section(',', 1, 1)), 25.0 - kK1 * 0.65, 1.5);

    // The files against their golden copies.
    ExpectLikeGolden(DataDir() + "Calib/DevA_Cal.txt", "DevA_Cal.txt");
    ExpectLikeGolden(DataDir() + "Calib/DevB_Cal.~", "DevB_Cal.~");
    ExpectLikeGolden(DataDir() + "Calib/DevB_Cal.xls", "DevB_Cal.xls");

    // The report reads back through the server.
    Variant fileInfo, sel, nMax;
    const Variant gr = calib->GetFileData("DevB_Cal.txt", fileInfo, sel, nMax);
    ASSERT_TRUE(gr.isArray());
    EXPECT_EQ(gr.array().get(2, 1).array().UBound(1), 21);
    EXPECT_EQ(fileInfo.array().get(kCalDataSetupFName).toString(), "DevB");
    EXPECT_EQ(VB::CInt(nMax), 2);

    // The heating engine hands out the same calibration's graph data: both
    // channels' points and the channel of the highest voltage.
    VBArray both(VarType::Boolean, 1, 8);
    both.set(1, Variant(true));
    both.set(2, Variant(true));
    Variant selBoth(both), nMaxCal;
    const Variant calGr = calib->GetGrData(selBoth, nMaxCal);
    ASSERT_TRUE(calGr.isArray());
    auto hc = mgr->TestHeatingChar();
    Variant hcGr, hcMax;
    hc->GetGraphData(hcGr, hcMax);
    ASSERT_TRUE(hcGr.isArray());
    EXPECT_EQ(hcGr.array().get(1, 1).array().UBound(1), 21);
    EXPECT_EQ(hcGr.array().get(2, 1).array().UBound(1), 21);
    EXPECT_TRUE(hcGr == calGr);
    EXPECT_EQ(VB::CInt(hcMax), VB::CInt(nMaxCal));
}

// A bath at room temperature whose heater takes 70 s to warm: the run's first
// minute reads a steady start, so the run ends at the set-up page's 50 degC
// and the interpolated points from the start's means down to 25 degC complete
// the line.
class CalibRpcSteadyStartTest : public CalibRpcTest {
protected:
    QByteArray SimulatorIni() const override {
        QByteArray ini(kSimulatorIni);
        ini.replace("RoomTemp=20\r\nHeatRate=20\r\n", "RoomTemp=25\r\nHeatRate=6\r\nHeaterLag=70\r\n");
        return ini;
    }
};

TEST_F(CalibRpcSteadyStartTest, InitialPointsAreInterpolatedDownTo25Degrees) {
    const Sim::Settings truth = Sim::LoadSettings(AppDir() + "Simulator.ini");
    ASSERT_GT(truth.bath.heaterLag, 60.0);
    ASSERT_EQ(truth.bath.roomTemp, truth.bath.startTemp);
    StartServer();
    // The set-up page's end temperature.
    {
        auto sys = mgr->System();
        Variant params = sys->SysParams();
        ASSERT_TRUE(params.isArray());
        params.array().set(kSp_TjCalEndTemp, Variant(int16_t(50)));
        sys->let_SysParams(params);
    }
    SetUpCalibration();
    calib->let_DuvirRelayState(true);
    QString runErr;
    calib->Run(runErr);
    ASSERT_EQ(runErr, QString());
    WaitForEnd(*calib);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), "Completed:0") << events.join("\n").toStdString();
    ASSERT_GE(infoBoxes.size(), 2) << events.join("\n").toStdString();
    EXPECT_EQ(infoBoxes.first(),
              "Success:  Starting cal-temperature was steady enough to collect initial Tj and Vj data!");
    EXPECT_EQ(infoBoxes.last(),
              QString::fromUtf8("5 initial interpolated calibration points were added for 25, 30, 35, 40, 45\u00b0C"));
    EXPECT_NEAR(lastBath, 50.0, 0.5) << "the run ends at its end temperature";

    const double trueK[] = {0.0, truth.channel[1].kFactor, truth.channel[2].kFactor};
    const double vj25[] = {0.0, truth.channel[1].vj25, truth.channel[2].vj25};
    EXPECT_NEAR(VB::Val(Stored("DevA.stp", 1).section(',', 0, 0)), trueK[1], 0.005 * std::fabs(trueK[1]));
    EXPECT_NEAR(VB::Val(Stored("DevB.stp", 2).section(',', 0, 0)), trueK[2], 0.005 * std::fabs(trueK[2]));
    // The point table's last five entries of each channel are the
    // interpolated ones, on the device's line: within 0.15 mV (0.07 degC; the
    // table keeps 0.1 mV).
    for (const auto& [file, ch] : {std::pair{"DevA_Cal.~", 1}, std::pair{"DevB_Cal.~", 2}}) {
        QFile f(DataDir() + "Calib/" + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        QStringList rows = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_GE(rows.size(), 10) << file;
        rows = rows.mid(rows.size() - 5);
        for (int i = 0; i < 5; ++i) {
            const QStringList f3 = rows[i].split(',');
            ASSERT_EQ(f3.size(), 3) << rows[i].toStdString();
            EXPECT_EQ(f3[0].toInt(), ch);
            const double t = f3[1].toDouble(), v = f3[2].toDouble();
            EXPECT_EQ(t, 45.0 - 5.0 * i) << rows[i].toStdString();
            EXPECT_NEAR(v, vj25[ch] + (t - 25.0) / trueK[ch], 0.00015) << rows[i].toStdString();
        }
    }
}

} // namespace
