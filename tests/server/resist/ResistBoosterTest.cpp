// Resistance tests of a high-current two-terminal device through a 400 A
// booster: the analyzer's power port is coupled to the simulated booster
// supply behind its Prologix controller on COM5, so the current and the port
// voltage follow the supply voltage the booster commands set, and the
// booster's heat sink dissipates (Vsupply - Vport) x I.
#include "tests/server/resist/ResistFixture.h"

#include "server/io/serial/modComm.h"
#include "server/io/serial/modCommBooster.h"
#include "sim/serial/BoosterBus.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The booster's data: 400 A shunt, 300 W heat sink, 2 mOhm pass stage; the
// server's heat-sink model of a 400 A booster has 16 elements of 0.0779 mOhm
// and the shunt's 0.1 V at full scale.
constexpr double kMaxSinkPower = 300.0;
constexpr double kRdsOn = 0.002;
constexpr double kFixedOhms = 16 * 0.0779e-3 + 0.1 / 400.0;

class ResistBooster : public ResistFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        Sim::DeviceTruth& d = s.channel[1];
        d.heatVolts = 1.2;
        d.seriesOhms = 0.005;
        d.tempCoVolts = -0.002;
        d.cauerR = {0.02, 0.05, 0.1};
        d.cauerC = {0.5, 2.0, 10.0};
        s.iportIHi = 40.0;   // the booster's current sense, A per volt
        s.booster.coupled = true;
        s.booster.fullScaleAmps = 400.0;
        s.booster.rdsOn = kRdsOn;
    }
    void SetUp() override {
        ResistFixture::SetUp();
        if (HasFatalFailure()) return;
        ServerState& st = State();
        auto sp = [&](int i, double v) { st.Sys.SysParams.set(i, Variant(v)); };
        auto bp = [&](int i, double v) { st.Booster.BoosterParams.set(i, Variant(v)); };
        sp(kSP_BoosterCurr, 400.0);
        sp(kSP_3TermDevBoosterV, 10.0);
        bp(kBFP_AdaptType, kCommAdapterPrologix);
        bp(kBFP_NumSupplies, 1);
        bp(kBFP_MaxVoltage, 20.0);
        bp(kBFP_ShuntSize, 400.0);
        bp(kBFP_MaxPwrHeatSink, kMaxSinkPower);
        bp(kBFP_NetRdsON, kRdsOn);
        st.Sys.ScaleFactors.at<float>(14) = 40.0f;  // booster current sense, A per volt
        st.Sys.ScaleFactors.at<float>(19) = 0.0f;   // booster current command
        st.Sys.ScaleFactors.at<float>(20) = 1.0f;
        st.Sys.CurrHi = 400;
        st.Sys.CurrLo = 8.0f;
        st.Sys.SysInfo.set(kSysInfoCurrLo, Variant(st.Sys.CurrLo));
        modComm::InstallBoosterHooks();
        Sim::SimSupply supply;
        supply.address = 5;
        bus = std::make_unique<Sim::BoosterBus>(Sim::BoosterBus::Link::Prologix, std::vector<Sim::SimSupply>{supply});
        QString err;
        ASSERT_TRUE(bus->Start(&err)) << err.toStdString();
        SerialPorts::SetDevicePath(5, bus->LinkPath());
    }
    void TearDown() override {
        modOps::Hooks().setupBooster = nullptr;
        modOps::BoosterCurrentLimitHook() = nullptr;
        ResistFixture::TearDown();
        bus.reset();
    }
    // What the simulated booster does at each Progress of the run.
    struct Point {
        double current, portVolts, supplyVolts, sinkPower;
    };
    void RecordPoints() {
        rec.onProgress = [&](Variant&) {
            points.push_back({K7().HeatingCurrent(), K7().HeatingCurrent() > 0 ? PortV() : 0.0,
                              K7().BoosterSupplyVolts(), K7().BoosterSinkPower()});
        };
    }
    // The device's voltage at the port (the supply less the pass stage's share).
    double PortV() { return K7().BoosterSupplyVolts() - K7().BoosterSinkPower() / K7().HeatingCurrent(); }

    std::unique_ptr<Sim::BoosterBus> bus;
    std::vector<Point> points;
};

// In automatic current mode at 100 A the supply starts at the two-terminal
// 8 V: its heat sink would take over 600 W. The re-adjustment brings the
// supply down until the sink's share is the pass stage's margin,
// min(rated, 5 Rds I^2) by the server's model, plus the fixed resistances'
// loss, while the device still gets its whole current at its own voltage.
TEST_F(ResistBooster, AdjustBoosterVRegulatesTheSupplyToItsTargetPortVoltageAndSinkPower) {
    RecordPoints();
    LoadList({"1,100,,,1,0,0,0,0,0,0,0,"}, kPwrCtrlAutoCurr);
    Prepare();
    RunToEnd();
    ASSERT_EQ(rec.Milestones(), QStringList({"StartTst", "EndTst", "Completed"}))
        << rec.abortText.toStdString() << " | " << rec.userMsgs.join(" / ").toStdString();
    ASSERT_GE(points.size(), 3u);
    // The supply started at 8 V and was set down over its bus step by step.
    QStringList volts = bus->Frames().filter(QRegularExpression("^VOLT \\d"));
    ASSERT_GE(volts.size(), 3) << bus->Frames().join("|").toStdString();
    EXPECT_EQ(volts.front(), "VOLT 8");
    const Point& end = points.back();
    const Sim::DeviceTruth& d = truth.channel[1];
    const double i = 100.0;
    EXPECT_NEAR(end.current, i, 0.02 * i);
    // The port has the device's voltage at its current (its junction warm).
    const double tj = K7().SinkTemp() + i * (d.heatVolts + d.seriesOhms * i) * SumR(d);
    const double wantPort = d.heatVolts + d.seriesOhms * end.current + d.tempCoVolts * (tj - 25.0);
    EXPECT_NEAR(end.portVolts, wantPort, 0.05);
    const double wantSink = std::min(kMaxSinkPower, 5.0 * kRdsOn * i * i) + kFixedOhms * i * i;
    EXPECT_NEAR(end.sinkPower, wantSink, 0.1 * wantSink);
    EXPECT_NEAR(end.supplyVolts, end.portVolts + wantSink / i, 0.15);
    // The supply was set over its bus, and shut down after the test.
    EXPECT_NEAR(bus->Supply(5).volts, 0.0, 1e-9);
    EXPECT_FALSE(bus->Supply(5).output);
    EXPECT_TRUE(PowerStageOff());
}

// A supply set too low for the device leaves the booster short of its
// command: the re-adjustment raises the supply until the current flows.
TEST_F(ResistBooster, ASupplyTooLowForTheCurrentIsRaisedUntilTheCurrentFlows) {
    RecordPoints();
    // At 150 A the device needs about 2.15 V of supply (its voltage and the
    // pass stage's).
    LoadList({"1,150,,,1,0,0,0,0,0,0,0,"}, kPwrCtrlAutoCurr);
    Prepare();
    int n = 0;
    double heldBack = -1.0;
    rec.onProgress = [&](Variant&) {
        // After the first reads the supply loses its setting (dropped to 2 V):
        // the pass stage, fully on, passes what the supply's voltage allows.
        if (n++ == 1) {
            bus->Modify(5, [](Sim::SimSupply& s) { s.volts = 2.0; });
            heldBack = K7().HeatingCurrent();
        }
        points.push_back({K7().HeatingCurrent(), 0.0, K7().BoosterSupplyVolts(), K7().BoosterSinkPower()});
    };
    RunToEnd();
    ASSERT_TRUE(rec.events.contains("EndTst")) << rec.abortText.toStdString();
    EXPECT_GT(heldBack, 100.0);
    EXPECT_LT(heldBack, 140.0);
    // The shortfall raised the supply again, and the whole current flowed.
    ASSERT_GE(points.size(), 4u);
    EXPECT_GT(points.back().supplyVolts, 2.2);
    EXPECT_NEAR(points.back().current, 150.0, 3.0);
}

// A booster whose controller stops answering (unplugged) during the test:
// the next voltage setting fails, the test ends with its text and the power
// stage off.
TEST_F(ResistBooster, ABoosterThatStopsAnsweringEndsTheTestWithPowerOff) {
    LoadList({"1,100,,,1,0,0,0,0,0,0,0,", "2,120,,,1,0,0,0,0,0,0,0,"}, kPwrCtrlAutoCurr);
    Prepare();
    rec.onStartTst = [&](Variant&, bool&) { bus->HangUp(); };
    RunToEnd();
    ASSERT_TRUE(rec.events.contains("Abort")) << rec.Milestones().join(",").toStdString();
    EXPECT_EQ(rec.abortText,
              "Master power supply communication failed on voltage setting Test aborted by system!");
    EXPECT_FALSE(rec.events.contains("Completed"));
    EXPECT_TRUE(PowerStageOff());
}

} // namespace
