// A client that freezes in the middle of a run while the current flows:
// alive, but reading nothing more (stopped inside the handler of the run's
// Progress, so the server waits for that event's answer). A termination
// signal then runs the analyzer's safe state and the orderly shutdown at
// once (without one, the client's silence past the deadline counts as a lost
// client: a row of the fault table of every engine, tests/server/faults). A
// client busy in a modal dialog inside the handler (its event
// loop running) is not frozen: it answers the server's question whether it
// is alive, and its run goes on. Judged by the simulated analyzer's state as
// the bench file records it for other processes.
#include "tests/server/powerstage/PowerStageFixture.h"
#include "tests/server/powerstage/ResistRun.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

namespace {

class FrozenClientRpcTest : public ::testing::Test, protected PowerStageRpcFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Prepare({}, PowerStageIni())); }
    void TearDown() override {
        EndClient();
        mResist.Reset();
        Finish();
        qunsetenv("KESTREL_CLIENT_DEADLINE");
    }

    // Starts the client program, whose server gives it `deadline` seconds,
    // and waits until it has stopped itself in its run's first Progress; the
    // server's process id, or -1 (with the failure added).
    pid_t StartFrozenClient(const QString& deadline) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTREL_CLIENT_DEADLINE"), deadline);
        mClient.setProcessEnvironment(env);
        mClient.start(QStringLiteral(FAULT_CLIENT), {QStringLiteral("Resistance"), QStringLiteral("--freeze")});
        if (!mClient.waitForStarted(10000)) {
            ADD_FAILURE() << "the client did not start";
            return -1;
        }
        QByteArray out;
        QDeadlineTimer deadlineTimer(60000);
        while (!out.contains('\n') && !deadlineTimer.hasExpired() && mClient.state() == QProcess::Running) {
            mClient.waitForReadyRead(100);
            out += mClient.readAllStandardOutput();
        }
        const auto m = QRegularExpression(R"(server=(\d+) amps=([-\d.e+]+) stage=(\d))").match(QString::fromLatin1(out));
        if (!m.hasMatch()) {
            ADD_FAILURE() << out.toStdString() << mClient.readAllStandardError().toStdString();
            return -1;
        }
        // It froze while the current flowed.
        EXPECT_GT(m.captured(2).toDouble(), 0.1);
        EXPECT_EQ(m.captured(3), "1");
        const pid_t client = pid_t(mClient.processId());
        if (!Serve([client] { return ProcessState(client) == 'T'; }, 10000)) {
            ADD_FAILURE() << "the client did not stop";
            return -1;
        }
        return pid_t(m.captured(1).toInt());
    }
    void EndClient() {
        if (mClient.state() == QProcess::NotRunning) return;
        ::kill(pid_t(mClient.processId()), SIGKILL);
        mClient.waitForFinished(10000);
    }
    // The server ended for `why` through its orderly shutdown, and left the
    // analyzer with no current commanded and the stage off.
    void ExpectEndedSafely(pid_t server, const QString& why) {
        // A server whose client is stopped stays a zombie: it has ended.
        ASSERT_TRUE(Serve([server] { return !ProcessRuns(server); }, 30000)) << "the server did not end";
        EXPECT_TRUE(Log().contains(QStringLiteral("Test Manager ending: ") + why)) << Log().right(800).toStdString();
        EXPECT_TRUE(Log().contains(QStringLiteral("Test Manager stopped"))) << Log().right(800).toStdString();
        EXPECT_EQ(CommandedAmps(), 0.0);
        EXPECT_FALSE(StageOn());
    }

    QProcess mClient;
    Rpc::WithEvents<_clsTestResist> mResist;
};

// The signal is taken while the server waits for the frozen client's answer,
// long before the client's deadline (60 s) would end it.
TEST_F(FrozenClientRpcTest, ATerminationSignalWhileTheClientIsFrozenEndsTheRunSafelyAtOnce) {
    for (const auto& c : kTerminationSignals) {
        SCOPED_TRACE(c.name);
        const pid_t server = StartFrozenClient(QStringLiteral("60"));
        ASSERT_GT(server, 0);
        // The run holds its current while the server waits.
        EXPECT_GT(CommandedAmps(), 0.1);
        EXPECT_TRUE(StageOn());
        ASSERT_EQ(::kill(server, c.sig), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectEndedSafely(server, QString::fromLatin1(c.name)));
        EndClient();
        // The next case starts a fresh log on an analyzer switched on again.
        QFile::remove(AppDir() + "TestLogs/TestLog.txt");
    }
}

// A handler that opens a modal dialog for longer than the deadline: the
// dialog's event loop answers the server, and the run is still going after
// it, its current on.
TEST_F(FrozenClientRpcTest, AClientBusyInAModalDialogPastTheDeadlineKeepsItsRun) {
    qputenv("KESTREL_CLIENT_DEADLINE", "2");
    ASSERT_EQ(StartServer(), "");
    const pid_t server = ServerPid();
    ASSERT_GT(server, 0);
    int progress = 0;
    bool dialogDone = false;
    mResist.events().onProgress = [&](Variant&, bool&) {
        if (++progress != 1) return;
        QEventLoop dialog;
        QTimer::singleShot(5000, &dialog, &QEventLoop::quit);
        dialog.exec();
        dialogDone = true;
    };
    ASSERT_EQ(StartResistanceRun(*mSys, mResist, mMgr->TestResist()), "");
    ASSERT_TRUE(Serve([&] { return dialogDone && progress >= 3; })) << Log().right(800).toStdString();
    EXPECT_TRUE(ProcessRuns(server));
    EXPECT_FALSE(Log().contains(QStringLiteral("Test Manager ending")));
    EXPECT_TRUE(mResist->RUNNING());
    EXPECT_GT(CommandedAmps(), 0.1);
    EXPECT_TRUE(StageOn());
}

} // namespace
