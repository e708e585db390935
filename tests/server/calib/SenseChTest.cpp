// The sense-channel monitor on the simulated analyzer: its passes carry the
// junction voltages the devices show at the bath's temperature, and the ways
// it ends.
#include "CalibFixture.h"

#include "common/VBFormat.h"
#include "server/engines/calib/clsTestSenseCh.h"

namespace {

// Runs the sense-channel monitor against the simulated analyzer and checks what each pass reports
// and how the run ends. The sink stores each progress event in passes and each completion flag in
// done, and calls onPass so that a test can stop, abort or cancel the run from inside an event.
// RunMonitor starts the monitor and drives the clock until it has ended. The flag is false after
// StopRun and true after AbortRun or a cancel.
class SenseChTest : public CalibFixture {
protected:
    SenseChTest() {
        run.roomTemp = run.startTemp;   // the bath stands at 25 degC
    }
    void SetUp() override {
        CalibFixture::SetUp();
        mon = std::make_shared<clsTestSenseCh>();
        monSink.onProgress = [this](Variant& info, bool& bCancel) {
            // Stored before the hook runs, so passes.size() in onPass already counts the current
            // pass.
            passes << info;
            if (onPass) onPass(bCancel);
        };
        monSink.onCompleted = [this](bool c) { done << c; };
        mon->Advise(&monSink, nullptr);
        State().Setup.SetupVals.set(4, Variant(int16_t(0)));   // 1 mA
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so without this reset the sink would go before
        // the monitor that was advised with it.
        mon.reset();
        CalibFixture::TearDown();
    }
    void RunMonitor() {
        mon->SetUp();
        mon->Run();
        EXPECT_TRUE(mon->RUNNING());
        Clock::RunUntilIdle(600.0);
        EXPECT_FALSE(mon->RUNNING());
    }
    // Element 1 of a pass holds the texts by channel, and element 2 the temperature.
    static QString Text(const Variant& info, int ch) { return info.array().get(1).array().get(ch).toString(); }

    std::shared_ptr<clsTestSenseCh> mon;
    clsTestSenseCh_Events monSink;
    std::function<void(bool&)> onPass;
    QList<Variant> passes;
    QList<bool> done;
};

TEST_F(SenseChTest, EachPassCarriesTheSimulatedChannelVoltages) {
    onPass = [&](bool&) {
        if (passes.size() == 3) mon->StopRun();
    };
    RunMonitor();
    ASSERT_EQ(passes.size(), 3);
    EXPECT_EQ(done, QList<bool>{false});
    for (const Variant& p : passes) {
        EXPECT_EQ(Text(p, 1), VB::Format(Variant(TrueVj(run.k1, run.vj1, 0, 25.0)), "0.000"));
        EXPECT_EQ(Text(p, 2), VB::Format(Variant(TrueVj(run.k2, run.vj2, 0, 25.0)), "0.000"));
        EXPECT_EQ(Text(p, 0), "-");   // fewer than eight devices
        for (int ch = 3; ch <= 8; ++ch) EXPECT_EQ(Text(p, ch), "");
        EXPECT_NEAR(VB::CDbl(p.array().get(2)), 25.0, 0.1);
    }
    EXPECT_EQ(State().Calib.NumActiveCh, 2);
}

TEST_F(SenseChTest, AbortRunSwitchesTheAnalyzerOffAndReportsACancel) {
    onPass = [&](bool&) {
        if (passes.size() == 2) mon->AbortRun();
    };
    RunMonitor();
    EXPECT_EQ(passes.size(), 2);
    EXPECT_EQ(done, QList<bool>{true});
    EXPECT_FALSE(K7().SuppliesOn());
}

TEST_F(SenseChTest, AFailedThermocoupleReadIsNoTemperature) {
    onPass = [&](bool& bCancel) { bCancel = true; };
    K7().Fault().analyzerPowerOff = true;
    RunMonitor();
    ASSERT_EQ(passes.size(), 1);
    EXPECT_TRUE(passes[0].array().get(2).isEmpty());
    EXPECT_EQ(done, QList<bool>{true});
}

TEST_F(SenseChTest, AMonitorStartedUnderACalibrationSetupEndsAtOnceWithoutEvents) {
    engine->let_SetupParams(CalSetup({"DevA.stp"}, {1}));
    // RunMonitor does not fit here, since it expects RUNNING to be true right after Run.
    mon->Run();
    Clock::RunUntilIdle(60.0);
    EXPECT_FALSE(mon->RUNNING());
    EXPECT_TRUE(passes.isEmpty());
    EXPECT_TRUE(done.isEmpty());
}

} // namespace
