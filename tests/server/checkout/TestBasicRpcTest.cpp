// The checkout task of the real emberline process, driven across the real
// RPC: the events each operation raises, RUNNING, and what the server can
// report of the analyzer (junction reads, the test log).
#include "tests/support/ServerBench.h"

#include "interface/Rpc.h"
#include "interface/generated/Records.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestBasic.h"
#include "interface/generated/clsTestMgr.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace {

Variant Arr(std::initializer_list<Variant> items) {
    VBArray a = VBArray::Variants(1, int(items.size()));
    int i = 1;
    for (const Variant& v : items) a.set(i++, v);
    return Variant(std::move(a));
}

// The typed record of the type library, as a client builds it.
Variant SenseRead() {
    ExecSeqSetupInfo info;
    info.startCh = 7;
    info.EndCh = 7;
    info.nSamples = 50;
    info.readPeriod = 0.0001f;
    return Arr({Variant(info)});
}

class TestBasicRpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The analyzer is simulated inside the server.
        ASSERT_EQ(mBench.Start(kestrel::test::BenchConfig{}), "");
        mMgr = mBench.MgrPtr();
        mSink.events().onCompleted = [this](int16_t& t, Variant& out) {
            mEvents << QString("C%1:%2").arg(t).arg(out.isEmpty() ? QString("<empty>") : out.toString());
        };
        mSink.events().onProgress = [this](int16_t& t, QString& msg) { mEvents << QString("P%1:%2").arg(t).arg(msg); };
        mSink.Set(mMgr->TestBasic());
    }
    void TearDown() override {
        mSink.Reset();
        mMgr.reset();
        // The server finishes its last log line before the bench goes.
        mBench.Stop();
    }
    QString Log() const { return mBench.Log(); }
    // Delivers the server's events until the task has ended (or gives up).
    void WaitIdle() {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!mSink->RUNNING().toBool()) break;
            QThread::msleep(5);
        }
        QCoreApplication::processEvents();
        ASSERT_FALSE(mSink->RUNNING().toBool()) << "the task did not end";
    }
    QStringList RunOp(int code, Variant in = Variant()) {
        mEvents.clear();
        int16_t c = int16_t(code);
        mSink->Run(c, in);
        WaitIdle();
        return mEvents;
    }
    double ReadVj() {
        const QStringList ev = RunOp(kTestExecSeqReads, SenseRead());
        EXPECT_EQ(ev.size(), 1);
        if (ev.size() != 1 || !ev[0].startsWith("C1:")) return -1.0;
        bool ok = false;
        const double v = ev[0].mid(3).toDouble(&ok);
        EXPECT_TRUE(ok) << ev[0].toStdString();
        return v;
    }

    kestrel::test::ServerBench mBench;
    std::shared_ptr<_clsTestMgr> mMgr;
    Rpc::WithEvents<_clsTestBasic> mSink;
    QStringList mEvents;
};

TEST_F(TestBasicRpcTest, RunningIsTrueWhileTheOperationRaisesItsEvents) {
    QList<bool> running;
    mSink.events().onProgress = [&](int16_t&, QString&) { running << mSink->RUNNING().toBool(); };
    mSink.events().onCompleted = [&](int16_t&, Variant&) { running << mSink->RUNNING().toBool(); };
    RunOp(kTestWriteDigLine, Arr({Variant(12), Variant(true)}));
    EXPECT_EQ(running, QList<bool>({true, true, true}));
    EXPECT_FALSE(mSink->RUNNING().toBool());
    // An operation without events ends with RUNNING False too.
    EXPECT_EQ(RunOp(kTestReadDigLines), QStringList());
}

TEST_F(TestBasicRpcTest, EventsOfEachOperation) {
    EXPECT_EQ(RunOp(kTestWriteDA, Arr({Variant(1.5f), Variant(int16_t(1))})), QStringList({"C4:<empty>"}));
    EXPECT_EQ(RunOp(kTestWriteDA, Arr({Variant(1.5f), Variant(int16_t(7))})), QStringList({"P4:Unknown channel"}));
    EXPECT_EQ(RunOp(kTestWriteDigLine, Arr({Variant(13), Variant(true)})),
              QStringList({"P5:Setting line 5 in bank 1 to True", "C5:<empty>", "P5:"}));
    EXPECT_EQ(RunOp(kTestWriteDigLines, Arr({Variant(0)})), QStringList({"C6:<empty>"}));
    EXPECT_EQ(RunOp(kTestSetCounter, Arr({Variant(0)})), QStringList({"C13:error"}));
    EXPECT_EQ(RunOp(kTestNullServoOffset, Variant(int16_t(kTestNull_SetIntegrator))),
              QStringList({"P11:Set the servo offset pot for a null servo output.\r\nMeasure from AGND to PSTAGE."}));
    EXPECT_EQ(RunOp(kTestNullServoOffset, Variant(int16_t(kTestNull_Reset))), QStringList({"P11:"}));
    // No cycler unit in the parameter file: the exercise ends at once without error.
    EXPECT_EQ(RunOp(kTestExecuteTarnTests), QStringList({"P14:"}));
    for (int code : {kTestScanRelays, kTestSetChargeDump, kTestScanServoGain})
        EXPECT_EQ(RunOp(code, Variant(int16_t(0))), QStringList()) << code;
}

TEST_F(TestBasicRpcTest, SenseChannelAndComplianceReachTheAnalyzer) {
    // The simulated diode sits on channel 1 only: after the channel scan (which
    // ends on channel 1) its junction voltage reads, and it reads the same at
    // either compliance, since the sense amplifier gain follows the register.
    // The sense current flows with the analyzer supplies and the power enable
    // on (line 16 low, 18 and 12 high), through the power module.
    for (auto [line, on] : {std::pair{16, false}, {18, true}, {12, true}})
        RunOp(kTestWriteDigLine, Arr({Variant(line), Variant(on)}));
    EXPECT_EQ(RunOp(kTestScanChannels), QStringList());
    const double vj = ReadVj();
    EXPECT_NEAR(vj, 0.65, 0.01);
    for (int hi : {0, 1}) {
        EXPECT_EQ(RunOp(kTestSetChannelCompliance, Variant(int16_t(hi))), QStringList());
        EXPECT_NEAR(ReadVj(), vj, 0.005) << hi;
    }
}

TEST_F(TestBasicRpcTest, PulseTimingRunsAreCountedInTheServerLog) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RunOp(kTestSetupPulsePwr, Arr({Variant(0.1)})), QStringList({"C2:<empty>"}));
    EXPECT_TRUE(Log().contains("SetupPulsePwr: ReadPeriod: 6.567282E-05, Freq: 15227")) << Log().toStdString();
    EXPECT_TRUE(Log().contains("SetupPulsePwr Test completed. Test Cnt: 3")) << Log().toStdString();
    EXPECT_EQ(RunOp(kTestSetupPulsePwr, Variant()), QStringList({"P2:Type mismatch"}));
}

} // namespace
