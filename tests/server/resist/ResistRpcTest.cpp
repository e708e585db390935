// The main road across the real RPC: the real emberline simulates the
// analyzer (Simulator.ini in its data root) on the virtual clock, the test
// process hosts the simulated wind tunnel on a pseudo-terminal, and a client
// sets up a three-row condition list, runs it and receives the events.
#include "tests/server/core/CoreTestSupport.h"
#include "tests/common/TestPrint.h"
#include "tests/support/SimulatorIni.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "sim/Environment.h"
#include "sim/serial/SimAccessory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// The ladder of the simulated diode, K/W; its sum is the truth.
constexpr double kCauerR[] = {0.5, 1.5, 3.0};
constexpr double kTruthR = 5.0;

class ResistRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        ASSERT_FALSE(qEnvironmentVariable("EMBERLINE_EXE").isEmpty());
        qputenv("KESTREL_ROOT", mDir.path().toLocal8Bit());
        qputenv("KESTREL_SILENT", "1");
        qputenv("KESTREL_CLOCK", "virtual");
        ASSERT_TRUE(QDir().mkpath(AppDir() + "Data/Resist"));
        Write(AppDir() + "sysparam.dat", CanonicalSysParam());
        // The simulated analyzer matched to the parameter file's scale items;
        // Tr sits on the cold plate, so each row's Tj - Tr is P times the ladder.
        Write(AppDir() + "Simulator.ini",
              "[Analyzer]\r\nNoise=0\r\nDirectChannel=1\r\nExtSupplyVolts=12\r\n"
              "[Thermal]\r\nSlopeTs=40\r\nSlopeTr=40\r\nSlopeTt=40\r\nSinkToAir=1\r\nSinkMass=30\r\nTrPlace=Sink\r\n"
              "[Scale]\r\nVPortVSense=5.4333\r\nIPortVSense=5.4333\r\n"
              "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\nSeriesOhms=0.05\r\n"
              "TempCoVolts=-0.002\r\nCauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n" +
                  QByteArray(kNoChannelErrorsIni));
        Sim::Bench().Reset();
        mTunnel = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::WindTunnel);
        QString err;
        ASSERT_TRUE(mTunnel->Start(&err)) << err.toStdString();
        Write(AppDir() + "SerialPorts.ini", "[Ports]\r\nCOM1=" + mTunnel->LinkPath().toLocal8Bit() + "\r\n");
        mMgr = Rpc::CreateRemote<_clsTestMgr>();
        mSys = mMgr->System();
        mSys->let_QuorvaneVersionNum("7.1.2");
        bool bypass = false;
        mMgr->Init(err, bypass);
        ASSERT_EQ(err, "");
    }
    void TearDown() override {
        mSink.Reset();
        mSys.reset();
        const bool started = mMgr != nullptr;
        mMgr.reset();
        for (int i = 0; started && i < 200 && !Log().contains("Test Manager stopped"); ++i) QThread::msleep(50);
        mTunnel.reset();
        qunsetenv("KESTREL_ROOT");
        qunsetenv("KESTREL_SILENT");
        qunsetenv("KESTREL_CLOCK");
    }
    QString AppDir() const { return mDir.path() + "/CommonAppData/Quorvane/"; }
    QString Log() const {
        QFile f(AppDir() + "TestLogs/TestLog.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The setup of a three-row list in watts mode, saved through clsSystem.
    void WriteListSetup() {
        TestTypes type = kTestResist;
        Variant info;
        mSys->GetSetupData(type, info);
        VBArray& a = info.array();
        a.set(kSFileName, Variant("RT1.stp"));
        a.set(kSFileComment, Variant("simulated diode"));
        a.set(kSDevType, Variant(int16_t(1)));
        VBArray cal(VarType::Variant, 1, 8, 1, 2);
        for (int ch = 1; ch <= 8; ++ch) {
            cal.set(ch, 1, Variant(-500.0));
            cal.set(ch, 2, Variant(25.0 + 500.0 * 0.65));
        }
        a.set(kSCalibArray, Variant(cal));
        a.set(kSJTCompType, Variant(int16_t(0)));
        a.set(kSRMeasureDelay, Variant(int16_t(100)));
        a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
        a.set(kSRFullDataFile, Variant(false));
        a.set(kSRConditions, Variant(int32_t(kResistCondList)));
        VBArray lines = VBArray::Strings(1, 3);
        lines.set(1, Variant("1,2,,,1,0,0,0,0,0,0,0,"));
        lines.set(2, Variant("2,3,200,,1,0,0,0,0,0,0,0,"));
        lines.set(3, Variant("3,4,400,,1,0,0,0,0,0,0,0,"));
        VBArray list = VBArray::Variants(1, 8);
        list.set(kRLAirFlowUnits, Variant(int16_t(0)));
        list.set(kRLTestParams, Variant(lines));
        list.set(kRLTestMode, Variant(int16_t(kTestModeMultiCh)));
        list.set(kRLLookupWind, Variant(false));
        list.set(kRLLookupTemp, Variant(false));
        list.set(kRLLookupRelay, Variant(false));
        list.set(kRLRelayFName, Variant(""));
        list.set(kRLPowerMode, Variant(int16_t(kPwrCtrlAutoWatt)));
        a.set(kSRListSetup, Variant(list));
        mSys->WriteSetupFile(type, info);
    }
    void Phase(std::initializer_list<Variant> items) {
        VBArray in = VBArray::Variants(0, int(items.size()));
        int i = 1;
        for (const Variant& v : items) in.set(i++, v);
        QString err;
        mSink->SetUp(Variant(in), err);
        ASSERT_EQ(err, "");
    }

    QTemporaryDir mDir;
    std::unique_ptr<Sim::SimAccessory> mTunnel;
    std::shared_ptr<_clsTestMgr> mMgr;
    std::shared_ptr<_clsSystem> mSys;
    Rpc::WithEvents<_clsTestResist> mSink;
};

TEST_F(ResistRpcTest, ThreeRowListRunsToCompletionWithinTwoPercentOfTheTruth) {
    double sum = 0.0;
    for (double r : kCauerR) sum += r;
    ASSERT_EQ(sum, kTruthR);
    WriteListSetup();
    QStringList events;
    std::vector<double> resistance;
    QString lastReading, abortText;
    auto& ev = mSink.events();
    ev.onStartTst = [&](Variant&, bool&) { events << "StartTst"; };
    ev.onProgress = [&](Variant& u, bool&) {
        if (events.isEmpty() || events.back() != "Progress") events << "Progress";
        lastReading = u.array().get(1).array().get(1).toString();
    };
    ev.onProgressPwr = [&](Variant&, bool&) {
        if (events.isEmpty() || events.back() != "ProgressPwr") events << "ProgressPwr";
    };
    ev.onEndTst = [&](bool more) {
        events << (more ? "EndTst+" : "EndTst");
        resistance.push_back(lastReading.split(QChar(9)).value(5).trimmed().toDouble());
    };
    ev.onCompleted = [&](bool) { events << "Completed"; };
    ev.onAbort = [&](Variant& m) {
        events << "Abort";
        abortText = m.toString();
    };
    mSink.Set(mMgr->TestResist());
    Phase({Variant(int16_t(kResistSetup1)), Variant(false), Variant(int16_t(kPwrCtrlAutoWatt))});
    Phase({Variant(int16_t(kResistSetup3)), Variant(false), Variant(false), Variant(int16_t(0))});
    mSink->Run(false);
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && !events.contains("Completed") && !events.contains("Abort")) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    ASSERT_TRUE(events.contains("Completed")) << events.join(",").toStdString() << " " << abortText.toStdString();
    // Each test: a start, progress and power progress in some order, an end.
    QStringList milestones;
    for (const QString& e : events)
        if (!e.startsWith("Progress")) milestones << e;
    EXPECT_EQ(milestones.join(","), "StartTst,EndTst+,StartTst,EndTst+,StartTst,EndTst,Completed");
    EXPECT_TRUE(events.contains("Progress"));
    EXPECT_TRUE(events.contains("ProgressPwr"));
    ASSERT_EQ(resistance.size(), 3u);
    for (double r : resistance) EXPECT_NEAR(r, kTruthR, 0.02 * kTruthR);
    // The tunnel in the test process was driven by the server (the flow does
    // not change Tj - Tr with Tr on the cold plate).
    EXPECT_TRUE(mTunnel->Received().contains("#DO:D")) << mTunnel->Received().toStdString();
    EXPECT_FALSE(mSink->RUNNING());
    // The equilibrium file of the run holds one block per test.
    QFile eqx(AppDir() + "Data/Resist/RT1.stp/Run1_Eqx.txt");
    ASSERT_TRUE(eqx.open(QIODevice::ReadOnly)) << eqx.fileName().toStdString();
    EXPECT_EQ(QString::fromLatin1(eqx.readAll()).count("Test #"), 3);
}

} // namespace
