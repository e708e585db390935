// The DMA-failure text switches the simulated analyzer's supplies off.
#include "../io/DaqFixture.h"

#include "server/core/frmTestMgr.h"
#include "server/core/modUtils.h"
#include "server/io/numeric/modFormat.h"

#include <QFile>


namespace {

// Brings the server up against the simulated analyzer, turns its supplies on, and then asks for
// the DMA-failure text to check what that call does besides returning it. The two power-on asserts
// must come before it, since the later checks that everything is off would otherwise pass without
// proving anything.
class DmaFailure : public DaqFixture {};

TEST_F(DmaFailure, SuppliesGoOffAndTheTextIsLogged) {
    frmTestMgr form;
    State().Core.TestMgrForm = &form;
    ASSERT_TRUE(Init());
    modOps::SetAnalyzerPower(-1);
    ASSERT_TRUE(State().Instr.SenseOn);
    ASSERT_TRUE(Sim::Analyzer()->SuppliesOn());
    const QString text = modNumeric::DmaFailureMsg();
    EXPECT_EQ(text, "DMA failure during collection of Tj readings.\r\nCause: DAS failure or EXT_TRIG issue on KTX-5");
    EXPECT_FALSE(State().Instr.SenseOn);   // the analyzer was switched off
    EXPECT_FALSE(Sim::Analyzer()->SuppliesOn());
    QFile log(modUtils::TestLogDir() + "TestLog.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("DMA failure during collection of Tj readings.\r\nCause: DAS failure"));
    // The form is a local of this test, so the shared state must drop its address before the test
    // returns.
    State().Core.TestMgrForm = nullptr;
}

}  // namespace
