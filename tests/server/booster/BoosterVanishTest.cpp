// Booster supplies that vanish after a successful set-up: the shutdown must
// report the failure, not success.
#include "BoosterFixture.h"

#include "tests/server/serial/ProcessDevice.h"

namespace {

class BoosterVanishTest : public BoosterFixture {};

// The adapter hangs up as soon as it has taken the output-off command: the
// reset that follows cannot be sent.
TEST_F(BoosterVanishTest, ShutdownFailsWhenTheAdapterHangsUpMidCommand) {
    Sim::BoosterBus& b = Attach(Link::Prologix, 1);
    QString msg;
    ASSERT_TRUE(Setup(msg)) << msg.toStdString();
    b.HangUpOn(W(7).toLatin1());
    EXPECT_FALSE(modComm::ShutdownBoosters());
    EXPECT_TRUE(b.HungUp());
    EXPECT_FALSE(b.Supply(Master()).output);
    EXPECT_TRUE(TestLog().contains("Error in Send488DevCmd: The device hung up"));
}

// The adapter and its supply in a process of their own, on the real clock,
// and that process killed after the set-up.
TEST_F(BoosterVanishTest, ShutdownFailsWhenTheAdaptersProcessIsGone) {
    Clock::UseVirtual(false);
    WriteFile(State().Core.AppDataDir + QStringLiteral("IEEEDelay.ini"), "[General]\r\nPost-IEEECMD-Delay=0\r\n");
    Booster(kBFP_AdaptType, kCommAdapterPrologix);
    Booster(kBFP_NumSupplies, 1);
    ProcessDevice adapter;
    QString err;
    ASSERT_TRUE(adapter.Start({"--booster"}, &err)) << err.toStdString();
    SerialPorts::SetDevicePath(5, adapter.LinkPath());
    QString msg;
    const bool setUp = Setup(msg);
    EXPECT_TRUE(setUp) << msg.toStdString();
    if (setUp) {
        adapter.Kill();
        EXPECT_FALSE(modComm::ShutdownBoosters());
        EXPECT_TRUE(TestLog().contains("Error in Send488DevCmd: The device hung up"));
    }
    Clock::UseVirtual(true);
}

} // namespace
