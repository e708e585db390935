// The server's ends other than a release, with the current flowing in a
// resistance run: a client that dies, and the termination signals. Each
// runs the orderly shutdown of a release, so the analyzer ends with no
// current commanded and the stage off, as the simulated analyzer records
// it. A kill -9 cannot be handled: the next server's Init switches the stage
// off.
#include "tests/server/powerstage/PowerStageFixture.h"
#include "tests/server/powerstage/ResistRun.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace {

class ShutdownRpcTest : public ::testing::Test, protected PowerStageRpcFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Prepare({}, PowerStageIni())); }
    void TearDown() override {
        mResist.Reset();
        Finish();
    }
    // The analyzer after the server has gone: its log ends the session.
    void ExpectSwitchedOffAndStopped(pid_t server) {
        EXPECT_TRUE(Serve([server] { return !ProcessRuns(server); }, 30000)) << "the server did not end";
        EXPECT_TRUE(Log().contains("Test Manager stopped")) << Log().right(800).toStdString();
        EXPECT_EQ(CommandedAmps(), 0.0) << Log().right(800).toStdString();
        EXPECT_FALSE(StageOn()) << Log().right(800).toStdString();
    }
    Rpc::WithEvents<_clsTestResist> mResist;
};

// The client process ends mid-run without releasing anything.
TEST_F(ShutdownRpcTest, AClientThatDiesMidRunLeavesTheAnalyzerSwitchedOff) {
    QProcess client;
    client.start(QStringLiteral(POWER_STAGE_CLIENT), {});
    ASSERT_TRUE(client.waitForFinished(60000)) << "the client did not end";
    const QString out = QString::fromLatin1(client.readAllStandardOutput());
    const auto m = QRegularExpression(R"(server=(\d+) amps=([-\d.e+]+) stage=(\d))").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString() << client.readAllStandardError().toStdString();
    // It went while the current flowed.
    EXPECT_GT(m.captured(2).toDouble(), 0.1);
    EXPECT_EQ(m.captured(3), "1");
    ExpectSwitchedOffAndStopped(pid_t(m.captured(1).toInt()));
    EXPECT_TRUE(Log().contains("Test Manager ending: client lost"));
}

// SIGTERM, SIGINT and SIGHUP are taken through the event loop.
TEST_F(ShutdownRpcTest, ATerminationSignalMidRunLeavesTheAnalyzerSwitchedOff) {
    for (const auto& c : kTerminationSignals) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StartServer(), "");
        const pid_t server = ServerPid();
        ASSERT_GT(server, 0);
        double amps = 0.0;
        bool stage = false, sent = false;
        mResist.events().onProgress = [&](Variant&, bool&) {
            if (sent) return;
            amps = CommandedAmps();
            stage = StageOn();
            sent = ::kill(server, c.sig) == 0;
        };
        ASSERT_EQ(StartResistanceRun(*mSys, mResist, mMgr->TestResist()), "");
        ASSERT_TRUE(Serve([&] { return sent; }));
        EXPECT_GT(amps, 0.1);
        EXPECT_TRUE(stage);
        ExpectSwitchedOffAndStopped(server);
        EXPECT_TRUE(Log().contains(QStringLiteral("Test Manager ending: ") + c.name));
        mResist.Reset();
        StopServer();
        // The next case starts on an analyzer switched on again.
        QFile::remove(AppDir() + "TestLogs/TestLog.txt");
    }
}

// A kill -9 ends the server before anything can run: the analyzer stays as
// it was. The kernel drops the dead server's claim on the analyzer, so the
// next server's Init gets it and switches the analyzer off.
TEST_F(ShutdownRpcTest, AfterAKillTheNextInitSwitchesTheStageOff) {
    ASSERT_EQ(StartServer(), "");
    const pid_t server = ServerPid();
    ASSERT_GT(server, 0);
    bool sent = false;
    mResist.events().onProgress = [&](Variant&, bool&) {
        if (!sent) sent = ::kill(server, SIGKILL) == 0;
    };
    ASSERT_EQ(StartResistanceRun(*mSys, mResist, mMgr->TestResist()), "");
    ASSERT_TRUE(Serve([&] { return sent && !ProcessRuns(server); }, 30000));
    EXPECT_GT(CommandedAmps(), 0.1);
    EXPECT_TRUE(StageOn());
    mResist.Reset();
    StopServer();
    ASSERT_EQ(StartServer(), "");
    EXPECT_EQ(CommandedAmps(), 0.0);
    EXPECT_FALSE(StageOn());
}

} // namespace
