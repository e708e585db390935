// The power check of a running resistance test: its result codes on the
// simulated analyzer, and the correction step it makes when all is right.
#include "tests/server/pulseops/PulseOpsFixture.h"

#include <functional>

using namespace modOps;

namespace {

class Monitor : public PulseOpsFixture {
protected:
    // Channel 1: an NPN transistor at 8 V on its Vport.
    void CustomizeMore(Sim::Settings& s) override {
        Sim::DeviceTruth& d = s.channel[1];
        d.devType = 3;
        d.heatVolts = 8.0;
        d.gateVolts = 0.7;
    }
    void SetUp() override {
        PulseOpsFixture::SetUp();
        if (HasFatalFailure()) return;
        PowerUp(kTestResist);
        SetDevType(3);
        State().Instr.PwrCtrlMode = 1;   // automatic current
    }
    float Drive(float amps) {
        float volts = 0.0f;
        bool toAmps = false, noForce = false;
        ConvertICmd(volts, amps, toAmps);
        SetDA(volts, kDAChCurrentCmd, noForce);
        SetPowerStage(-1);
        return volts;
    }
    void Check(float target, float& daVolts, int32_t& status, QString& msg, bool checkSupply = false) {
        float power = 0.0f, tj = 0.0f;
        MonitorPower(50, checkSupply, target, power, tj, daVolts, status, msg);
    }
};

TEST_F(Monitor, ResultCodes) {
    struct Case {
        const char* what;
        std::function<void(Sim::Kestrel7&)> arrange;
        bool checkSupply;
        int32_t status;
    };
    const Case cases[] = {
        {"all right", [](Sim::Kestrel7&) {}, false, 0},
        {"power read fails", [](Sim::Kestrel7& k) { k.Fault().scanNeverEnds = true; }, false, 10},
        {"no external supply", [](Sim::Kestrel7& k) { k.Fault().analyzerPowerOff = true; }, true, 2},
        {"booster interlock open",
         [](Sim::Kestrel7&) {
             State().Sys.SysParams.set(kSP_BoosterCurr, Variant(200.0));
             State().Sys.ScaleFactors.at<float>(2) = 200.0f;   // the booster's shunt reads 200 A per volt
         },
         false, 10},
        {"booster coolant flow of the power cycler",
         [](Sim::Kestrel7&) {
             State().Sys.SysParams.set(kSP_BoosterCurr, Variant(200.0));
             State().Sys.SysParams.set(kSp_PwrAccType, Variant(2.0));
             State().Sys.ScaleFactors.at<float>(2) = 200.0f;
         },
         false, 11},
        {"power tripped by a supply check", [](Sim::Kestrel7&) { Regs().PowerTripped = true; }, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        float da = Drive(3.0f);
        c.arrange(K7());
        int32_t status = -1;
        QString msg;
        Check(3.0f, da, status, msg, c.checkSupply);
        EXPECT_EQ(status, c.status) << msg.toStdString();
        EXPECT_EQ(msg.isEmpty(), c.status == 0 || c.status == 5) << msg.toStdString();
    }
}

// A booster over its rating on one check only is tolerated; on the second
// check in a row the test must stop.
TEST_F(Monitor, BoosterOverCurrentTwiceInARow) {
    float da = Drive(2.0f);
    // A booster rated 1.5 A whose current command matches the analyzer's.
    State().Sys.SysParams.set(kSP_BoosterCurr, Variant(1.5));
    State().Booster.BoosterParams.set(kBFP_ShuntSize, Variant(10.0));
    State().Sys.ScaleFactors.at<float>(19) = 0.0f;
    State().Sys.ScaleFactors.at<float>(20) = 1.0f;
    int32_t status = -1;
    QString msg;
    Check(2.0f, da, status, msg);
    EXPECT_EQ(status, 0) << msg.toStdString();
    Check(2.0f, da, status, msg);
    EXPECT_EQ(status, 6);
    State().Sys.SysParams.set(kSP_BoosterCurr, Variant(0.0));
    Check(2.0f, da, status, msg);
    EXPECT_EQ(State().OpsPulse.BoosterOverCount, 0);
}

// All right: one correction step moves the current command towards the target.
TEST_F(Monitor, CorrectsTheCurrentTowardsTheTarget) {
    float da = Drive(2.0f);
    const float before = da;
    int32_t status = -1;
    QString msg;
    for (int i = 0; i < 5; ++i) Check(3.0f, da, status, msg);
    EXPECT_EQ(status, 0) << msg.toStdString();
    EXPECT_NE(da, before);
    EXPECT_GT(K7().HeatingCurrent(), 2.0);
}

} // namespace
