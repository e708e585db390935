// The command bytes and strobes the Tarn cycler unit receives on the
// analyzer's relay and sense registers.
#include "CheckoutFixture.h"

#include "common/VBError.h"
#include "server/engines/pulse/modPCycTarn.h"

namespace {

class CyclerUnitTest : public CheckoutFixture {
protected:
    void SetUp() override {
        CheckoutFixture::SetUp();
        State().Sys.TarnUnitCount = 1;
    }
    // One command: its byte, then a strobe (sense source on, off).
    static QStringList Cmd(int value) { return {QString("R%1").arg(value), "S+", "S-"}; }
    static QStringList Strobe() { return {"S+", "S-"}; }
};

TEST_F(CyclerUnitTest, ExerciseRunSequence) {
    QStringList want;
    want << Cmd(224) << Cmd(192);                                   // reset shorts, reset DUTs at port 1
    for (int i = 0; i < 5; ++i) want << Strobe();
    for (int p = 1; p <= 8; ++p) want << Cmd(160 + p - 1);          // select ports 1..8
    want << Cmd(224 + 7);                                           // reset shorts at port 8
    for (int p = 1; p <= 8; ++p) want << Cmd(160 + p - 1) << Cmd(224 + p - 1);
    want << Cmd(192 + 7);                                           // reset DUTs at port 8
    int last = 7;
    for (int p = 1; p <= 8; ++p) {                                  // set DUT: reset at the last port, then set
        want << Cmd(192 + last) << Cmd(128 + p - 1);
        last = p - 1;
    }
    want << Cmd(192 + 7);
    modPCycTarn::ExecuteTarnTests();
    EXPECT_EQ(recorder->log, want);
    EXPECT_FALSE(State().Instr.SenseOn);
    EXPECT_TRUE(K7().Regs().SenseOff());
}

TEST_F(CyclerUnitTest, SetDutReleasesCyclingAndResetsFirst) {
    State().Tarn.Engaged = true;
    modPCycTarn::SetDUTCmd(3);
    EXPECT_EQ(recorder->log, Cmd(192) + Cmd(130));
    EXPECT_FALSE(State().Tarn.Engaged);
}

TEST_F(CyclerUnitTest, ResetShortsAfterStartAddressesFirstPort) {
    modPCycTarn::ResetShortsCmd();
    EXPECT_EQ(recorder->log, Cmd(224));
}

TEST_F(CyclerUnitTest, HighStrobeIsReleasedBeforeTheCommand) {
    State().Instr.SenseOn = true;
    modPCycTarn::SelectPortCmd(5);
    EXPECT_EQ(recorder->log, QStringList({"S-"}) + Cmd(164));
}

TEST_F(CyclerUnitTest, NoUnitSendsNothing) {
    State().Sys.TarnUnitCount = 0;
    modPCycTarn::ExecuteTarnTests();
    modPCycTarn::SetDUTCmd(2);
    modPCycTarn::ResetDUTsCmd();
    EXPECT_EQ(recorder->log, QStringList());
}

TEST_F(CyclerUnitTest, PortOutsideTheUnitsIsRefused) {
    for (int16_t port : {0, 33, -1}) {
        try {
            modPCycTarn::SetDUTCmd(port);
            ADD_FAILURE() << "no error for port " << port;
        } catch (const VBError& e) {
            EXPECT_EQ(e.Source(), "modPCycTarn.SetDUTCmd");
            EXPECT_TRUE(e.Description().startsWith("Cycler port number out of range")) << e.Description().toStdString();
        }
        EXPECT_THROW(modPCycTarn::SelectPortCmd(port), VBError);
    }
    EXPECT_EQ(recorder->log, QStringList());
}

} // namespace
