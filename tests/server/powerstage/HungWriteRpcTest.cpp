// A board write that hangs in the middle of a resistance run (the bench's
// StallNextOutput: the analyzer acknowledges the next output write only after
// 20 s). The library gives the transfer up at its deadline, as a USB host
// does: the run ends with the time-out's error, in the safe state.
#include "tests/server/powerstage/PowerStageFixture.h"
#include "tests/server/powerstage/ResistRun.h"

namespace {

using HungWriteRpcTest = PowerStageResistTest;

TEST_F(HungWriteRpcTest, AWriteThatHangsPastItsTransferDeadlineEndsTheRunSafeWithTheTimeOut) {
    Sim::Environment& bench = Sim::Bench();
    const uint64_t stalls = bench.outputStalls.load();
    QStringList told;
    bool armed = false, ended = false;
    double amps = 0.0;
    auto& ev = mResist.events();
    ev.onProgress = [&](Variant&, bool&) {
        if (armed) return;
        armed = true;
        amps = CommandedAmps();
        bench.StallNextOutput(20000);
    };
    ev.onUserMsg = [&](const QString& m, bool) { told << m; };
    ev.onAbort = [&](Variant& m) {
        told << m.toString();
        ended = true;
    };
    ev.onCompleted = [&](bool) { ended = true; };
    ASSERT_EQ(StartResistanceRun(*mSys, mResist, mMgr->TestResist()), "");
    ASSERT_TRUE(Serve([&] { return ended; })) << told.join(" | ").toStdString();
    ASSERT_GT(amps, 0.1) << "no current flowed when the write hung";
    EXPECT_EQ(bench.outputStalls.load(), stalls + 1);
    const QString text = told.join(" | ");
    EXPECT_TRUE(text.contains("Device did not respond in time.")) << text.toStdString() << "\nlog: " << Log().right(2500).toStdString();
    EXPECT_TRUE(text.contains("Test aborted by system!")) << text.toStdString();
    // The board answered the writes after the hung one: the analyzer is safe.
    EXPECT_EQ(CommandedAmps(), 0.0);
    EXPECT_FALSE(StageOn());
}

} // namespace
