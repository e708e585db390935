// One server per analyzer: while a server runs a test, a second server (of a
// second client) on the same data root refuses its Init, with or without
// hardware, and leaves the analyzer as it is, so the running test goes on to
// its end. (The claim dies with its server: after a kill -9 the next server
// gets it, ShutdownRpcTest.) Judged by the simulated analyzer's state as the
// bench file records it for other processes.
#include "tests/server/powerstage/PowerStageFixture.h"
#include "tests/server/powerstage/ResistRun.h"

namespace {

const QString kInUse = QStringLiteral("The analyzer is in use by another program. Quorvane is terminating.");

using OneServerRpcTest = PowerStageResistTest;

TEST_F(OneServerRpcTest, ASecondServerIsRefusedAndLeavesTheFirstServersRunToItsEnd) {
    int progress = 0;
    bool completed = false;
    QStringList aborts;
    mResist.events().onProgress = [&](Variant&, bool&) { ++progress; };
    mResist.events().onCompleted = [&](bool) { completed = true; };
    mResist.events().onAbort = [&](Variant& m) { aborts << m.toString(); };
    ASSERT_EQ(StartResistanceRun(*mSys, mResist, mMgr->TestResist()), "");
    ASSERT_TRUE(Serve([&] { return progress > 0; }));
    ASSERT_GT(CommandedAmps(), 0.1);
    ASSERT_TRUE(StageOn());

    for (bool bypass : {false, true}) {
        SCOPED_TRACE(bypass ? "bypass" : "with hardware");
        auto mgr = Rpc::CreateRemote<_clsTestMgr>();
        mgr->System()->let_QuorvaneVersionNum("7.1.2");
        QString err;
        mgr->Init(err, bypass);
        EXPECT_EQ(err, kInUse);
        // Nothing of the analyzer was touched, and its release touches nothing.
        EXPECT_GT(CommandedAmps(), 0.1);
        EXPECT_TRUE(StageOn());
        mgr.reset();
        EXPECT_GT(CommandedAmps(), 0.1);
        EXPECT_TRUE(StageOn());
    }
    EXPECT_TRUE(aborts.isEmpty()) << aborts.join(" | ").toStdString();

    // The first server's run goes on to its own end.
    const int before = progress;
    ASSERT_TRUE(Serve([&] { return completed || !aborts.isEmpty(); })) << Log().right(800).toStdString();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(aborts.isEmpty()) << aborts.join(" | ").toStdString();
    EXPECT_GT(progress, before);
}

} // namespace
