// The part handler and the switch box as the operator program reaches them:
// through the real emberline process, with a simulated handler on COM1.
#include "tests/support/ServerBench.h"

#include "interface/Rpc.h"
#include "interface/generated/clsCommPartHandler.h"
#include "interface/generated/clsCommSwitchBox.h"
#include "interface/generated/clsTestMgr.h"
#include "sim/serial/SimAccessory.h"

namespace {

class AccessoryRpcTest : public ::testing::Test {
protected:
    kestrel::test::ServerBench mBench;
};

TEST_F(AccessoryRpcTest, PartHandlerCommandsCrossTheServer) {
    Sim::SimAccessory handler(Sim::SimAccessory::Kind::PartHandler);
    QString why;
    ASSERT_TRUE(handler.Start(&why)) << why.toStdString();
    kestrel::test::BenchConfig config;
    config.bypass = true;
    config.serialPorts = mBench.PortsLeadingNowhere();
    config.serialPorts[1] = handler.LinkPath();
    ASSERT_EQ(mBench.Start(config), "");
    auto mgr = mBench.MgrPtr();

    auto h = mgr->CommPartHandler();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->SetUp(), QString());
    CommPartHandlerCmds cmd = kCommPartHdlReset;
    Variant data(int16_t(0));
    EXPECT_EQ(h->DoCmd(cmd, data), QStringLiteral("!HI:R\r"));
    cmd = kCommPartHdlEndTest;
    data = Variant(int16_t(3));
    EXPECT_EQ(h->DoCmd(cmd, data), QStringLiteral("!HI:EOT\r"));
    cmd = kCommPartHdlQueryReady;
    EXPECT_EQ(h->DoCmd(cmd, data), QStringLiteral("!HI:TR0\r"));
    EXPECT_EQ(handler.Frames(), (QStringList{"#HI:V", "#HI:R", "#HI:EOT3", "#HI:TR"}));

    // The switch box is not there: the client sees a text with "Error".
    auto box = mgr->CommSwitchBox();
    EXPECT_EQ(box->SetUp(), QStringLiteral("Error in Setup: Switch Box not found"));
    handler.SetBehaviour(Sim::SimAccessory::Behaviour::Silent);
    EXPECT_EQ(h->DoCmd(cmd, data), QStringLiteral("Error in DoCmd: Error in SendPartsHandlerCmd: "));
    box.reset();
    h.reset();
    mgr.reset();
}

} // namespace
