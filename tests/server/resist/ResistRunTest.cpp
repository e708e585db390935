// Whole resistance runs on the simulated analyzer with the virtual clock:
// the events of a list and of a matrix, the resistance each test finds
// against the truth of the settings, the automatic junction-temperature
// control, a cancelled start, the injected faults and the setup guard.
#include "tests/server/resist/ResistFixture.h"

#include "common/VBError.h"
#include "common/VBFile.h"
#include "server/core/config/modSetup.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The fields of a reading text: power, Tj, Vj, Tr, raw and smoothed Rth.
QStringList Fields(const QString& reading) { return reading.split(QChar(9)); }

// The smoothed resistance of channel 1 in the last Progress before each EndTst.
std::vector<double> ResistanceAtEachEnd(const ResistRecorder& rec) {
    std::vector<double> out;
    size_t p = 0;
    const Variant* last = nullptr;
    for (const QString& e : rec.events) {
        if (e == QLatin1String("Progress")) last = &rec.progress[p++];
        if (e.startsWith(QLatin1String("EndTst")) && last) {
            out.push_back(Fields(last->array().get(1).array().get(1).toString()).value(5).trimmed().toDouble());
            last = nullptr;
        }
    }
    return out;
}

class ResistRun : public ResistFixture {};

// Tr on the cold plate: Tj - Tr is the power times the device's own ladder,
// whatever the flow does to the sink under it.
class ColdPlateList : public ResistFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.trPlace = QStringLiteral("Sink");
        s.sinkToAir = 1.0;
        s.sinkMass = 30.0;
        s.sinkFlowRef = 200.0;
    }
};

TEST_F(ColdPlateList, ThreeRowsRunInOrderAndFindTheLadderResistance) {
    AttachTunnel();
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,200,,1,0,0,0,0,0,0,0,", "3,4,400,,1,0,0,0,0,0,0,0,"});
    Prepare();
    RunToEnd();
    const QStringList m = rec.Milestones();
    EXPECT_EQ(m, QStringList({"StartTst", "EndTst+", "StartTst", "EndTst+", "StartTst", "EndTst", "Completed"}))
        << rec.abortText.toStdString() << " | " << rec.userMsgs.join(" / ").toStdString();
    // Progress and power progress come between a start and its end.
    const int firstStart = int(rec.events.indexOf("StartTst"));
    const int firstEnd = int(rec.events.indexOf("EndTst+"));
    EXPECT_GT(rec.events.mid(firstStart, firstEnd - firstStart).count("Progress"), 10);
    EXPECT_GT(rec.events.mid(firstStart, firstEnd - firstStart).count("ProgressPwr"), 10);
    const std::vector<double> r = ResistanceAtEachEnd(rec);
    ASSERT_EQ(r.size(), 3u);
    const double truthR = SumR(truth.channel[1]);
    for (double x : r) EXPECT_NEAR(x, truthR, 0.02 * truthR);
    // The wind tunnel carried each row's flow (200 and 400 ft/min: 2 V and
    // 4 V of 10, output bytes 51 and 102), and was stopped after the last test.
    const QByteArray sent = tunnel->Received();
    EXPECT_TRUE(sent.contains("#DO:D051")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("#DO:D102")) << sent.toStdString();
    EXPECT_EQ(K7().AirFlow(), 0.0);
    EXPECT_TRUE(PowerStageOff());
    EXPECT_FALSE(State().Setup.EngineRunning);
    // One equilibrium block per test.
    const QString eqx = QString::fromLatin1(VB::ReadAllText(ResistFile("Run1_Eqx.txt")).toLatin1());
    EXPECT_EQ(eqx.count("Test #"), 3);
}

// Tr in the air of the tunnel: the sink-to-air resistance at the row's flow
// adds to the ladder.
class AirMatrix : public ResistFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.trPlace = QStringLiteral("Air");
        s.sinkToAir = 2.0;
        s.sinkMass = 0.0;
        s.sinkFlowRef = 200.0;
    }
};

TEST_F(AirMatrix, EachCellFindsLadderPlusSinkToAirAtItsFlow) {
    AttachTunnel();
    ServerState& st = State();
    st.Setup.ResistCondType = 0;
    st.Setup.RMPwrCtrl = 2;
    st.Setup.RMAirFlowCtrl = 0;
    st.Setup.RMActiveChs[1] = true;
    st.Setup.RMAirFlowHdrs[1] = QStringLiteral("200");
    st.Setup.RMAirFlowHdrs[2] = QStringLiteral("600");
    st.Setup.RMTestRows[1].Value = 2.5f;
    st.Setup.RMTestRows[1].Cells[1] = true;
    st.Setup.RMTestRows[1].Cells[2] = true;
    Phase1(2);
    Prepare();
    RunToEnd();
    EXPECT_EQ(rec.Milestones(), QStringList({"StartTst", "EndTst+", "StartTst", "EndTst", "Completed"}))
        << rec.userMsgs.join(" / ").toStdString();
    const std::vector<double> r = ResistanceAtEachEnd(rec);
    ASSERT_EQ(r.size(), 2u);
    const double ladder = SumR(truth.channel[1]);
    const double flows[] = {200.0, 600.0};
    for (size_t i = 0; i < 2; ++i) {
        const double want = ladder + 2.0 / (1.0 + flows[i] / 200.0);
        EXPECT_NEAR(r[i], want, 0.02 * want) << "at " << flows[i] << " ft/min";
    }
}

TEST_F(ResistRun, AStartHandlerThatCancelsAbortsTheRun) {
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    rec.onStartTst = [](Variant&, bool& cancel) { cancel = true; };
    RunToEnd();
    EXPECT_EQ(rec.Milestones(), QStringList({"StartTst", "Abort"}));
    EXPECT_EQ(rec.abortText, "Test aborted by user!");
    EXPECT_TRUE(PowerStageOff());
}

TEST_F(ResistRun, SetupWritesFromAHandlerAreRefusedWhileTheRunLasts) {
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    int refused = 0, tried = 0;
    rec.onProgress = [&](Variant&) {
        if (tried++ > 0) return;
        Variant info;
        try {
            modSetup::WriteSetupFile(kTestResist, info);
        } catch (const VBError&) {
            ++refused;
        }
        engine->Abort_Run();
    };
    RunToEnd();
    EXPECT_EQ(tried, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(State().Setup.EngineRunning);
}

// A device whose voltage falls as it warms: the controller must still bring
// the junction to the target of the power column.
class AutoTj : public ResistFixture {
protected:
    void CustomizeMore(Sim::Settings& s) override {
        s.channel[1].tempCoVolts = -0.004;
        s.extSupplyVolts = 3.0;   // a supply the stage can take at 10 W
    }
};

TEST_F(AutoTj, SettlesWithinTwoDegreesOfTheTarget) {
    LoadList({"1,85,,,1,0,0,0,0,0,0,0,"}, 3);
    Prepare();
    RunToEnd();
    ASSERT_FALSE(rec.progress.empty()) << rec.userMsgs.join(" / ").toStdString();
    const double tj = Fields(rec.progress.back().array().get(1).array().get(1).toString()).value(1).toDouble();
    QStringList series;
    for (const Variant& p : rec.progress) series << Fields(p.array().get(1).array().get(1).toString()).value(1).trimmed() + "@" + Fields(p.array().get(1).array().get(1).toString()).value(0).trimmed();
    EXPECT_NEAR(tj, 85.0, 2.0) << series.join(" ").toStdString() << " | " << rec.Milestones().join(",").toStdString();
    // Never above the absolute cap of the stage.
    EXPECT_LE(engine->DevicePower(), clsTestResist::AutoTjPowerCap());
}

// What a test's set-up and power step leave for the instrument layer: at the
// set-up the extrapolation exponent is cleared (the first reading searches it
// afresh); from the power step the current holds its high range and port
// warnings are muted until the current has come up: the first reading, the
// second under the junction-temperature controller. A run that started with
// the values of an earlier task gets its own.
struct PowerStepFlags {
    bool mute = false;
    int hold = 0;
    float exponent = -1.0f;
};
void WatchPowerStepFlags(ResistRecorder& rec, PowerStepFlags& atStart, std::vector<bool>& muteAtReads) {
    State().Ops.PortWarnMute = true;
    State().Instr.HoldHiRange = 0;
    State().NumericTj.MeasDelayExtrap = 0.55f;
    rec.onStartTst = [&](Variant&, bool&) {
        atStart = {State().Ops.PortWarnMute, State().Instr.HoldHiRange, State().NumericTj.MeasDelayExtrap};
    };
    rec.onProgress = [&](Variant&) { muteAtReads.push_back(State().Ops.PortWarnMute); };
}

TEST_F(ResistRun, ThePowerStepHoldsTheHighRangeAndMutesPortWarningsUntilTheFirstReading) {
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    PowerStepFlags start;
    std::vector<bool> mute;
    WatchPowerStepFlags(rec, start, mute);
    RunToEnd();
    ASSERT_TRUE(rec.events.contains("Completed")) << rec.Milestones().join(",").toStdString();
    EXPECT_TRUE(start.mute);
    EXPECT_EQ(start.hold, 1);
    EXPECT_EQ(start.exponent, 0.0f);
    ASSERT_GE(mute.size(), 2u);
    EXPECT_EQ(std::count(mute.begin(), mute.end(), true), 0);
}

TEST_F(AutoTj, ThePowerStepMutesPortWarningsUntilTheControllersSecondReading) {
    LoadList({"1,85,,,1,0,0,0,0,0,0,0,"}, 3);
    Prepare();
    PowerStepFlags start;
    std::vector<bool> mute;
    WatchPowerStepFlags(rec, start, mute);
    RunToEnd();
    ASSERT_GE(mute.size(), 3u) << rec.userMsgs.join(" / ").toStdString();
    EXPECT_TRUE(start.mute);
    EXPECT_EQ(start.hold, 1);
    EXPECT_EQ(start.exponent, 0.0f);
    EXPECT_TRUE(mute[0]);
    EXPECT_EQ(std::count(mute.begin() + 1, mute.end(), true), 0);
}

// Each injected fault ends the run with its text and the power stage off.
TEST_F(ResistRun, InjectedFaultsEndTheTestWithTheirTextAndPowerOff) {
    struct Case {
        const char* what;
        std::function<void(Sim::Kestrel7&)> inject;
        const char* text;   // in the Abort text or a UserMsg
        bool listRun;       // each run one test, the analyzer kept powered between runs
    };
    const Case cases[] = {
        {"no port current", [](Sim::Kestrel7& k) { k.Fault().noPortCurrent = true; }, "current", false},
        {"open interlock", [](Sim::Kestrel7& k) { k.Fault().interlockOpen = true; }, "Test aborted", false},
        {"open interlock in list-run mode", [](Sim::Kestrel7& k) { k.Fault().interlockOpen = true; }, "Test aborted",
         true},
        {"Tr out of range", [](Sim::Kestrel7& k) { k.SetSinkTemp(250.0); }, "(Tr) reading is out of range", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
        Prepare();
        int n = 0;
        rec.onProgress = [&](Variant&) {
            if (n++ == 1) c.inject(K7());
        };
        RunToEnd(c.listRun);
        ASSERT_TRUE(rec.events.contains("Abort")) << rec.Milestones().join(",").toStdString();
        EXPECT_TRUE(rec.abortText.endsWith("Test aborted by system!")) << rec.abortText.toStdString();
        const QString all = rec.abortText + " " + rec.userMsgs.join(" / ");
        EXPECT_TRUE(all.contains(QLatin1String(c.text))) << all.toStdString();
        EXPECT_FALSE(rec.events.contains("Completed"));
        EXPECT_TRUE(PowerStageOff());
    }
}

// An error that nothing inside the run loop catches still ends the run with
// Abort and the hardware safe; it never leaves the tick.
TEST_F(ResistRun, ARunTimeErrorInTheTickEndsTheRunWithAbortAndPowerOff) {
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    int n = 0;
    rec.onProgress = [&](Variant&) {
        if (n++ == 1) throw 42;   // not a std::exception: the event layer passes it on
    };
    RunToEnd();
    ASSERT_TRUE(rec.events.contains("Abort")) << rec.Milestones().join(",").toStdString();
    EXPECT_TRUE(rec.abortText.startsWith("Error in RunTestLoop")) << rec.abortText.toStdString();
    EXPECT_TRUE(PowerStageOff());
    EXPECT_FALSE(engine->RUNNING());
    EXPECT_FALSE(State().Setup.EngineRunning);
}

// With a heating characterization after each test the run stops after the
// test, hands over, and the analyzer stays powered; resuming after the last
// test ends the sequence.
TEST_F(ResistRun, HeatingCharacterizationAfterATestHandsOverAndResumes) {
    State().Sys.SysParams.set(kSP_EquilCrit, Variant(10.0));
    LoadList({"1,2,,,1,0,0,0,0,0,0,0,"});
    Prepare();
    bool on = true;
    engine->SetHcAfterRtStatus(on);
    RunToEnd();
    EXPECT_EQ(rec.Milestones(), QStringList({"StartTst", "Completed", "StartHCafterRT"}));
    EXPECT_EQ(State().Resist.HcChannel, 1);
    EXPECT_EQ(State().Resist.HcFileBase, "Run1");
    EXPECT_GT(State().Resist.HcPower, 1.9f);
    EXPECT_GT(K7().HeatingCurrent(), 0.0);   // still heating at the test's power
    rec.events.clear();
    EXPECT_FALSE(engine->ResumeAfterHc());
    EXPECT_EQ(rec.Milestones(), QStringList({"Completed"}));
    EXPECT_EQ(K7().HeatingCurrent(), 0.0);
}

} // namespace
