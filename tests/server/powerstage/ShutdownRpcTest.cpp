// A kill -9 of the server in the middle of a resistance run cannot be
// handled: the analyzer stays as it was, and the next server's Init switches
// the stage off. (A client that dies and the termination signals, which end
// the server through its orderly shutdown, are rows of the fault table of
// every engine, tests/server/faults.)
#include "tests/server/powerstage/PowerStageFixture.h"
#include "tests/server/powerstage/ResistRun.h"

#include <csignal>

namespace {

class ShutdownRpcTest : public ::testing::Test, protected PowerStageRpcFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Prepare({}, PowerStageIni())); }
    void TearDown() override {
        mResist.Reset();
        Finish();
    }
    Rpc::WithEvents<_clsTestResist> mResist;
};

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
