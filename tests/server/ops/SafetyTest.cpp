// Safety, supply and connection checks on the simulated analyzer: each check
// trips on its injected fault with its text, and leaves the power stage (and
// for a blown fuse the analyzer supplies) off as the analyzer's lines show.
#include "OpsFixture.h"

#include "server/core/modMessages.h"
#include "server/io/ops/modOpsReads.h"

#include <QDir>
#include <QFile>

#include <functional>

using namespace modOps;

namespace {

// The message checks compare texts character for character, so a wrong or missing line end fails a
// test as surely as a wrong word.
const QString kCrLf = QStringLiteral("\r\n");

// Base fixture of the safety tests. It sets the same device type in the simulated analyzer and in
// the server, and its helpers keep the two in step. A test then drives a current, injects a fault
// through K7().Fault() and reads back the result, the text and the stage state.
class Safety : public OpsFixture {
protected:
    void Customize(Sim::Settings& s) override {
        // An NPN transistor (Vport carries the device current) on channel 1.
        Sim::DeviceTruth& d = s.channel[1];
        d.present = true;
        d.devType = 3;
        d.heatVolts = 8.0;
        d.gateVolts = 0.7;
        // Runs last, so that a derived fixture can replace the values just set: TwoTermSupply
        // turns type 3 at 8.0 V into type 1 at 1.2 V.
        Customize2(s);
    }
    virtual void Customize2(Sim::Settings&) {}
    void SetUp() override {
        OpsFixture::SetUp();
        // Set after the base SetUp. A test that calls ResetServerState has to set these values
        // again for itself, or take the limit from MatchSystemToTruth.
        State().Sys.StagePowerLimit = 100;
        State().Sys.ScaleFactors.at<float>(20) = 1.0f;   // BoosterICmdSlope
        SetDevType(3);
    }
    // A booster of the rating whose current items read 40 A per A/D volt.
    void UseBooster(double rating) {
        SetSys(kSP_BoosterCurr, Variant(rating));
        State().Sys.ScaleFactors.at<float>(14) = 40.0f;
    }
    // Switches the simulated device and the server's type together, since a check made with the
    // two apart would test a mismatch and not the fault. It works on a copy of the configured
    // channel, so truth keeps its own type and a second call starts from the same heating and gate
    // voltages.
    void Device(int type) {
        Sim::DeviceTruth d = truth.channel[1];
        d.devType = type;
        K7().SetDevice(1, d);
        SetDevType(type);
    }
    // Runs the whole check for channel 1. The four outputs belong to the caller, so a test can
    // fill them with leftovers beforehand and see whether the check overwrites them.
    void Check(int32_t& result, QString& msg, int32_t& warnLevel, QString& warnText, bool checkSupply = true,
               int16_t n = 250) {
        CheckRanCon(1, n, checkSupply, result, msg, warnLevel, warnText);
    }
};

class TwoTermSupply : public Safety {
protected:
    // The 25 V exceeds the 20 V named in the limit message, while 1.2 V is the device's own
    // heating voltage. A stop in these tests therefore comes from the supply and not from the
    // device.
    void Customize2(Sim::Settings& s) override {
        s.channel[1].devType = 1;
        s.channel[1].heatVolts = 1.2;
        s.extSupplyVolts = 25.0;   // above the 2-terminal limit
    }
};

} // namespace

// Goes through the same fault twice for each rating, first by CheckInterlocks and then by the full
// check. The coolant text at 300 has no line end, unlike the enclosure text at 200 and 250, and
// the comparison depends on that.
TEST_F(Safety, OpenInterlockStopsThePowerWithTheFixtureOrCoolantText) {
    struct Case { double rating; QString text; };
    const Case cases[] = {
        {200.0, QStringLiteral("  Error:  Fixture safety-enclosure is open. Test aborted.") + kCrLf},
        {250.0, QStringLiteral("  Error:  Fixture safety-enclosure is open. Test aborted.") + kCrLf},
        {300.0, QStringLiteral("  Error:  Booster coolant flow is insufficient or reversed. ")},
    };
    PowerUp(kTestResist);
    for (const Case& c : cases) {
        UseBooster(c.rating);
        ShiftToHiRange(2);
        ShiftToHiRange(6);
        // The previous round leaves the fault set, so it is cleared here before current flows and
        // the closed state is tested.
        K7().Fault().interlockOpen = false;
        DriveCurrent(2.0f);
        QString msg;
        bool readFirst = false, onePass = false;
        ASSERT_TRUE(CheckInterlocks(msg, readFirst, onePass)) << "closed while the currents are plausible";
        EXPECT_TRUE(readFirst);
        // Proves that the stage conducts before the fault comes, so that finding it off afterwards
        // is the work of the check.
        ASSERT_TRUE(StageOn());
        K7().Fault().interlockOpen = true;
        EXPECT_FALSE(CheckInterlocks(msg, readFirst, onePass));
        EXPECT_EQ(msg, c.text) << c.rating;
        EXPECT_FALSE(StageOn()) << c.rating;

        // The failed check has just switched the stage off. Without driving the current again, the
        // last StageOn test of this round would hold even if CheckRanCon did nothing to the stage.
        // The interlock fault is still set.
        DriveCurrent(2.0f);
        int32_t result = 0, warnLevel = 0;
        QString text, warnText;
        Check(result, text, warnLevel, warnText);
        EXPECT_EQ(result, kRanConInterlockOpen);
        EXPECT_EQ(text, c.text);
        EXPECT_FALSE(StageOn());
    }
}

// The interlock fault is never set here. The scan that does not end is the only fault, yet the
// result must be the same text and the same stage state as for an open enclosure: no reading means
// not closed.
TEST_F(Safety, FailedReadDuringTheInterlockCheckCountsAsOpen) {
    PowerUp(kTestResist);
    UseBooster(200.0);
    ShiftToHiRange(2);
    ShiftToHiRange(6);
    DriveCurrent(2.0f);
    K7().Fault().scanNeverEnds = true;
    QString msg;
    bool readFirst = false, onePass = true;
    EXPECT_FALSE(CheckInterlocks(msg, readFirst, onePass));
    EXPECT_EQ(msg, QStringLiteral("  Error:  Fixture safety-enclosure is open. Test aborted.") + kCrLf);
    EXPECT_FALSE(StageOn());
}

TEST_F(Safety, SmallBoosterOrNoBoosterHasNoInterlock) {
    PowerUp(kTestResist);
    // The fault stays set for both ratings, so a true result shows that it is ignored and not that
    // it is absent. With the 200 case of the first test, this puts the start of the interlock
    // check above 150 and no higher than 200.
    K7().Fault().interlockOpen = true;
    for (double rating : {0.0, 150.0}) {
        SetSys(kSP_BoosterCurr, Variant(rating));
        QString msg;
        bool readFirst = false, onePass = false;
        EXPECT_TRUE(CheckInterlocks(msg, readFirst, onePass)) << rating;
        EXPECT_TRUE(msg.isEmpty());
    }
}

// Asks CheckExtSupply with powerStage true, which leaves the stage off even when the supply is
// found. The next test covers the call with false, where a conducting stage stays on.
TEST_F(Safety, MissingExternalSupplyIsReportedWithThePowerStageOff) {
    for (int16_t type : {int16_t(kTestResist), int16_t(kTestPulse)}) {
        PowerUp(type);
        // A preload other than zero is needed to tell the two test types apart at the output: 0.4
        // must appear as -0.4 V in the resistance test, while the pulse test must give 0 V.
        State().Sys.BasalPreload = 0.4f;
        bool powerStage = true;
        EXPECT_EQ(CheckExtSupply(powerStage), QString()) << type;
        EXPECT_FALSE(StageOn());

        K7().Fault().noExtSupply = true;
        EXPECT_EQ(CheckExtSupply(powerStage),
                  QStringLiteral("Error: No external power supply voltage detected. ") + kCrLf +
                      QStringLiteral("Check external power supply connection to rear panel.") + kCrLf +
                      QStringLiteral("This could also indicate a failed sense-ground fuse on DIGI board."))
            << type;
        EXPECT_FALSE(StageOn());
        // The preload output: the basal preload in a resistance test, 0 V in a pulse test.
        EXPECT_NEAR(K7().AOutVolts(1), type == kTestResist ? -0.4 : 0.0, 0.001);

        // Repeats the fault through the full check with the stage driven again. Its message is
        // only the first line of the text above, without the two lines of advice and without a
        // line end.
        DriveCurrent(1.0f);
        int32_t result = 0, warnLevel = 0;
        QString msg, warnText;
        Check(result, msg, warnLevel, warnText);
        EXPECT_EQ(result, kRanConNoSupply);
        EXPECT_EQ(msg, "Error: No external power supply voltage detected. ");
        EXPECT_FALSE(StageOn());
        // The pulse round begins by expecting the supply to be found, so the fault must not
        // outlast this round.
        K7().Fault().noExtSupply = false;
    }
}

// The supply stands at the Vport whether the stage conducts or not, so the
// check asked to leave the stage alone finds it with the stage off (as the
// heating and calibration set-ups call it) and keeps a conducting stage on
// (as the resistance set-up calls it); a missing or faulted supply is
// reported and the stage goes off.
TEST_F(Safety, ExternalSupplyFoundWithTheStageLeftAsItWas) {
    // The field stageOn is the state before the check and found the expected answer. A supply of 0
    // V and a faulted supply of 12 V must give the same report.
    struct Case { const char* name; int devType; double supplyVolts; bool fault; bool stageOn; bool found; };
    const Case cases[] = {
        {"2-terminal, supply present", 1, 12.0, false, false, true},
        {"2-terminal, no supply", 1, 0.0, false, false, false},
        {"2-terminal, supply faulted", 1, 12.0, true, false, false},
        {"3-terminal conducting, supply present", 3, 12.0, false, true, true},
        {"3-terminal conducting, supply faulted", 3, 12.0, true, true, false},
        {"2-terminal conducting, supply present", 1, 12.0, false, true, true},
    };
    const QString missing = QStringLiteral("Error: No external power supply voltage detected. ") + kCrLf +
                            QStringLiteral("Check external power supply connection to rear panel.") + kCrLf +
                            QStringLiteral("This could also indicate a failed sense-ground fuse on DIGI board.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh analyzer and server state for each case.
        Sim::Uninstall();
        ResetServerState();
        // The supply and device are settled before Sim::Install receives truth, and
        // MatchSystemToTruth follows so that the server agrees with the new analyzer. The limit
        // and slope from SetUp are then set again on the fresh server state.
        truth.extSupplyVolts = c.supplyVolts;
        truth.channel[1].devType = c.devType;
        truth.channel[1].heatVolts = c.devType == 1 ? 1.2 : 8.0;
        Sim::Install(truth);
        MatchSystemToTruth();
        State().Sys.StagePowerLimit = 100;
        State().Sys.ScaleFactors.at<float>(20) = 1.0f;
        SetDevType(c.devType);
        PowerUp(kTestResist);
        SetDevType(c.devType);
        // Injected only after PowerUp, so that the start itself runs without this fault and the
        // check is what meets it.
        K7().Fault().noExtSupply = c.fault;
        if (c.stageOn) DriveCurrent(1.0f);
        bool powerStage = false;
        EXPECT_EQ(CheckExtSupply(powerStage), c.found ? QString() : missing);
        // The check may switch the stage off but must not switch it on. A stage that was off stays
        // off although the supply is found, and a conducting one survives only with a supply: true
        // and false give off.
        EXPECT_EQ(StageOn(), c.stageOn && c.found);
        SetPowerStage(0);
    }
}

// Every device type as a Simulator.ini of nothing but its channel section
// gives it, on the simulator's default analyzer and external supply: the
// supply is found, a current is taken without a supply stop or a port
// warning (a 3-terminal device's main terminals stand on the supply, its
// base or gate at its drive), the power the server works out of the port
// reads is the power the device dissipates, and the analyzer's full current
// keeps the power stage within its limit.
TEST_F(Safety, EveryDeviceTypeRunsOnTheDefaultSupply) {
    for (int type = 0; type <= 12; ++type) {
        SCOPED_TRACE(type);
        // Truncating the file on each round keeps one device type in it. For type 3 it holds just
        // the section line and DevType=3, and the rest must come from the loader's defaults.
        QFile ini(root.path() + "/Simulator.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Channel1]\r\nDevType=" + QByteArray::number(type) + "\r\n");
        ini.close();
        Sim::Uninstall();
        ResetServerState();
        // Replaces truth as a whole, so the values from Customize, such as the 8.0 V heating
        // voltage, no longer count. Otherwise the test would not show what a bare file gives.
        truth = Sim::LoadSettings(ini.fileName());
        // Without noise, the comparison of the two powers within 1 % below does not depend on
        // chance.
        truth.noise = 0.0;
        Sim::Install(truth);
        MatchSystemToTruth();   // the power stage's limit as the server's start derives it
        State().Sys.ScaleFactors.at<float>(20) = 1.0f;
        SetDevType(type);
        for (int16_t testType : {int16_t(kTestResist), int16_t(kTestPulse)}) {
            SCOPED_TRACE(testType);
            PowerUp(testType);
            SetDevType(type);
            bool powerStage = false;
            EXPECT_EQ(CheckExtSupply(powerStage), QString());
            DriveCurrent(1.0f);
            // The outputs start away from the expected values or empty, and the port flags are
            // read as well, so a current that passes with a warning still fails the test.
            int32_t result = -1, warnLevel = 0;
            QString msg, warnText;
            Check(result, msg, warnLevel, warnText);
            EXPECT_EQ(result, kRanConOk) << msg.toStdString();
            EXPECT_EQ(warnText, QString());
            EXPECT_EQ(State().Msg.PortCurrentFlags, 0);
            EXPECT_FALSE(IportVoltageLow());
            EXPECT_TRUE(StageOn());
            float watts = 0.0f;
            CalcDevicePower(watts);
            const double dissipated = K7().DevicePower(1);
            // Guards the relative tolerance of the next line. With almost no power, a calculation
            // returning zero could agree by accident; at 0.5 W the allowed difference is 0.005 W.
            EXPECT_GT(dissipated, 0.5);
            EXPECT_NEAR(watts, dissipated, 0.01 * dissipated);
            // The second half repeats the run at the analyzer's highest current, where the stage
            // carries the most load, and expects no power stop.
            DriveCurrent(float(truth.currLimit));
            QString err;
            EXPECT_TRUE(GetResistPower(100, Variant(0.0001), false, err)) << err.toStdString();
            EXPECT_TRUE(StageOn());
            SetPowerStage(0);
        }
    }
}

// Holds the supply at 25 V and varies only device and test type. Type 1 is stopped in resistance
// and pulse tests but not in the calibration test, and types 2 and 11 pass in a resistance test at
// the same voltage.
TEST_F(TwoTermSupply, TwoTerminalVoltageLimitByDeviceAndTestType) {
    struct Case { int type; int16_t testType; bool stopped; };
    const Case cases[] = {
        {1, kTestResist, true}, {1, kTestPulse, true}, {2, kTestResist, false},
        {11, kTestResist, false}, {1, kTestInstCalib, false},
    };
    for (const Case& c : cases) {
        PowerUp(c.testType);
        Device(c.type);
        DriveCurrent(2.0f);
        ASSERT_TRUE(StageOn());
        int32_t result = -1, warnLevel = 0;
        QString msg, warnText;
        Check(result, msg, warnLevel, warnText);
        if (c.stopped) {
            // The voltage limit shares its result code with a missing supply, so only the message
            // tells the two apart.
            EXPECT_EQ(result, kRanConNoSupply) << c.type << " " << c.testType;
            EXPECT_EQ(msg, "Error: The voltage limit for 2 terminal devices is 20 volts!");
            EXPECT_FALSE(StageOn());
        } else {
            EXPECT_EQ(result, kRanConOk) << c.type << " " << c.testType << " " << msg.toStdString();
            EXPECT_TRUE(StageOn());
        }
        SetPowerStage(0);
    }
}

TEST_F(TwoTermSupply, TwoTerminalDeviceOnABoosterIsNeverReportedForSupply) {
    PowerUp(kTestResist);
    Device(1);
    // At this rating the interlock check stays out of the way, as it does at 150 in the interlock
    // test, so it cannot decide the outcome.
    SetSys(kSP_BoosterCurr, Variant(100.0));   // below the interlock ratings
    K7().Fault().noExtSupply = true;
    bool powerStage = true;
    EXPECT_EQ(CheckExtSupply(powerStage), QString());
    DriveCurrent(1.0f);
    int32_t result = -1, warnLevel = 0;
    QString msg, warnText;
    Check(result, msg, warnLevel, warnText);
    // Only the supply stop is ruled out. With no supply, the check may still end in another
    // result, which this test leaves open.
    EXPECT_NE(result, kRanConNoSupply);
}

// Nine suspicions in all, split four and five by InitDeviceSetup. If the count ran on, the first
// run after the restart would already be the fifth and would trip.
TEST_F(Safety, FifthFuseSuspicionOfOneTestTripsAndTheCountRestartsWithTheNextTest) {
    PowerUp(kTestPulse);
    EnableFuseChecks();
    // One call adds one suspicion, as the count of 4 after four calls confirms. The supply check
    // is switched off so that it cannot stop the run before the fuse check has its say.
    auto run = [&](int32_t& result, QString& msg) {
        DriveCurrent(0.5f);
        int32_t warnLevel = 0;
        QString warnText;
        K7().Fault().fuseBlown = true;
        Check(result, msg, warnLevel, warnText, false);
    };
    int32_t result = -1;
    QString msg;
    for (int i = 1; i <= 4; ++i) {
        run(result, msg);
        EXPECT_EQ(result, kRanConOk) << "suspicion " << i << ": " << msg.toStdString();
    }
    EXPECT_EQ(State().Ops.FuseSuspectCount, 4);
    // A new test: earlier suspicions do not count.
    InitDeviceSetup();
    for (int i = 1; i <= 4; ++i) {
        run(result, msg);
        EXPECT_EQ(result, kRanConOk) << "second test, suspicion " << i;
    }
    // The analyzer power must still be on after eight suspicions. Only then does finding it off
    // below show that the trip switched it off.
    ASSERT_TRUE(State().Instr.SenseOn);
    run(result, msg);
    EXPECT_EQ(result, kRanConFuseBlown);
    EXPECT_EQ(msg, "Blown Vport Fuse Detected: Use a 3AG, 2 amp fast-blow fuse located on the Shunt PWB "
                   "(see Operations Manual). ");
    EXPECT_FALSE(StageOn());
    EXPECT_FALSE(State().Instr.SenseOn) << "a blown fuse switches the analyzer power off";
    EXPECT_FALSE(SuppliesOn()) << "the supplies stay off through the safe state's bank reset";
}

TEST_F(Safety, FuseChecksDoNothingWhileSuppressed) {
    PowerUp(kTestPulse);
    // An enable value of 0 sets FuseCheckSuppress. While it is set, CheckFuses reports no fault
    // and adds no text, and asking for the fault message directly gives an empty one.
    int16_t enable = 0, store = -1;
    modOps::EnableFuseChecks(enable, store);
    ASSERT_TRUE(Regs().FuseCheckSuppress);
    for (int i = 0; i < 6; ++i) {
        QString msg;
        EXPECT_FALSE(CheckFuses(2, msg));
        EXPECT_TRUE(msg.isEmpty());
    }
    EXPECT_EQ(FuseFaultMsg(6), QString());
    EXPECT_TRUE(State().Instr.SenseOn);
}

TEST_F(Safety, MissingPortCurrentIsAWarningNotAStop) {
    PowerUp(kTestResist);
    K7().Fault().noPortCurrent = true;
    DriveCurrent(2.0f);
    int32_t result = -1, warnLevel = 0;
    QString msg, warnText;
    Check(result, msg, warnLevel, warnText);
    EXPECT_EQ(result, kRanConOk) << msg.toStdString();
    EXPECT_EQ(warnLevel, 2);
    EXPECT_TRUE(warnText.startsWith("No Vport current. ")) << warnText.toStdString();
    EXPECT_TRUE(StageOn());
    // The fault and the driven current stay as they were, so only the mute can change the outcome.
    // The outputs still hold level 2 and the text of the first check, and the muted check must
    // clear both.
    State().Ops.PortWarnMute = true;
    Check(result, msg, warnLevel, warnText);
    EXPECT_EQ(warnLevel, 0);
    EXPECT_TRUE(warnText.isEmpty());
}

TEST_F(Safety, DemoModeChecksNothing) {
    PowerUp(kTestResist);
    K7().Fault().noExtSupply = true;
    SetSys(kSP_AnalyzerMode, Variant(2.0));
    // The time of the last scan start serves as a witness: if it is unchanged after the check, no
    // new scan began. The leftover texts and levels show that the outputs are nevertheless
    // cleared.
    const double scan = K7().LastAiScanStart();
    int32_t result = -1, warnLevel = -1;
    QString msg = QStringLiteral("x"), warnText = QStringLiteral("y");
    Check(result, msg, warnLevel, warnText);
    EXPECT_EQ(result, kRanConOk);
    EXPECT_EQ(warnLevel, 0);
    EXPECT_TRUE(msg.isEmpty() && warnText.isEmpty());
    EXPECT_EQ(K7().LastAiScanStart(), scan) << "no scan in a demo mode";
}

// Needs no running analyzer, because the detector works on PowerReadTable, which the test fills by
// hand.
TEST_F(Safety, OscillationNeedsCrossingsAndAPeak) {
    State().Core.CurTestType = kTestPulse;
    VBArray& t = State().Tables.PowerReadTable;
    auto fill = [&](int row, auto f) {
        for (int i = t.LBound(2); i <= t.UBound(2); ++i) t.at<float>(row, i) = float(f(i));
    };
    // Both larger square waves swing evenly about 2.0 in steps of five reads. A peak of 2.6 is 1.3
    // times that and counts; 2.2 is only 1.1 times and does not. The tiny current peaks at twice
    // its middle value but is too small to count.
    struct Case { const char* what; int type; int row; std::function<double(int)> f; bool osc; };
    const Case cases[] = {
        {"steady", 3, 2, [](int) { return 2.0; }, false},
        {"square wave with peaks", 3, 2, [](int i) { return (i / 5) % 2 ? 2.6 : 1.4; }, true},
        {"square wave without peak above 1.2 m", 3, 2, [](int i) { return (i / 5) % 2 ? 2.2 : 1.8; }, false},
        {"tiny current", 3, 2, [](int i) { return (i / 5) % 2 ? 0.09 : 0.0; }, false},
        {"2-terminal reads row 4", 1, 4, [](int i) { return (i / 5) % 2 ? 2.6 : 1.4; }, true},
        {"2-terminal ignores row 2", 1, 2, [](int i) { return (i / 5) % 2 ? 2.6 : 1.4; }, false},
    };
    for (const Case& c : cases) {
        // Both rows are cleared first, so a result of true can come only from the row the case
        // fills. That is what makes the cases about row 4 and row 2 meaningful.
        fill(2, [](int) { return 0.0; });
        fill(4, [](int) { return 0.0; });
        fill(c.row, c.f);
        SetDevType(c.type);
        EXPECT_EQ(DetectCurrentOscillation(250), c.osc) << c.what;
    }
    // Resistance tests look at the last 90 % of the reads; too few reads say no.
    State().Core.CurTestType = kTestResist;
    SetDevType(3);
    // Steps of two reads. The same data is judged with 100 reads and with 9, so the different
    // answers come from the number of reads alone.
    fill(2, [](int i) { return (i / 2) % 2 ? 2.6 : 1.4; });
    EXPECT_TRUE(DetectCurrentOscillation(100));
    EXPECT_FALSE(DetectCurrentOscillation(9));
}

// Two calls of StepDownServoGain cover its two outcomes: with gain left it goes one step down and
// does not abort, and at gain 0 it writes the reads to ZPOW.OSC and reports an abort.
TEST_F(Safety, ServoGainStepsDownThenWritesTheRecordAndAborts) {
    PowerUp(kTestResist);
    State().Instr.ServoGain = 3;
    int16_t row = 0, aborted = 9;
    bool stepped = true;
    StepDownServoGain(row, stepped, 50, aborted);
    EXPECT_EQ(State().Instr.ServoGain, 2);
    EXPECT_EQ(K7().ServoGain(), 2);
    EXPECT_FALSE(stepped);
    EXPECT_EQ(aborted, 0);

    QDir().mkpath(State().Core.DataRoot);
    VBArray& t = State().Tables.PowerReadTable;
    // Gives each read its own value, from 1.51 for read 1 to 2.00 for read 50, so a shifted or
    // shortened record shows up in the first or last line.
    for (int i = 1; i <= 50; ++i) t.at<float>(2, i) = 1.5f + 0.01f * i;
    // The record replaces an earlier one whole: a reader of the earlier one
    // keeps reading it as it was.
    QFile earlier(State().Core.DataRoot + "ZPOW.OSC");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("1             9.99\r\n");
    earlier.close();
    // Kept open across the second call. If the record were written into the existing file, this
    // reader would find the new text; it must still find the old line.
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    State().Instr.ServoGain = 0;
    StepDownServoGain(row, stepped, 50, aborted);
    EXPECT_EQ(aborted, 1);
    // The row starts at 0 and comes back as 2, the row that a type 3 device uses in the
    // oscillation test.
    EXPECT_EQ(row, 2);
    EXPECT_EQ(earlier.readAll(), "1             9.99\r\n");
    QFile f(State().Core.DataRoot + "ZPOW.OSC");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 50);
    // Splitting at spaces leaves the column widths out of the test. The number format does count:
    // 2.00 is written as 2.
    EXPECT_EQ(lines[0].split(' ', Qt::SkipEmptyParts), (QStringList{"1", "1.51"}));
    EXPECT_EQ(lines[49].split(' ', Qt::SkipEmptyParts), (QStringList{"50", "2"}));

    DriveCurrent(1.0f);
    bool quiet = true;
    EXPECT_EQ(OscillationAbort(quiet), modMessages::OscillationMsg(false));
    EXPECT_FALSE(StageOn());
}

TEST_F(Safety, AutomaticServoGainClimbsFromTheLowestGainWithoutOscillation) {
    PowerUp(kTestResist);
    DriveCurrent(2.0f);
    // The lowest gain makes the routine climb. The end value of 30 must stand in the server's
    // state and in the analyzer, as the gain acts in the latter.
    State().Instr.ServoGain = 1;
    int16_t gaveUp = 9, status = 9;
    QString msg;
    AutoServoGain(gaveUp, status, msg);
    EXPECT_EQ(status, 0) << msg.toStdString();
    EXPECT_EQ(gaveUp, 0);
    EXPECT_EQ(State().Instr.ServoGain, 30);
    EXPECT_EQ(K7().ServoGain(), 30);

    State().Instr.ServoGain = 12;   // not at the bottom: one try, the gain stays
    AutoServoGain(gaveUp, status, msg);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(State().Instr.ServoGain, 12);
}

TEST_F(Safety, ActiveChannelSearch) {
    VBArray& table = State().Tables.TestChannelTable;
    table.at<int16_t>(1, 3) = -1;
    table.at<int16_t>(2, 8) = -1;
    table.at<int16_t>(2, 2) = -1;
    struct Case { int16_t test, from, expected; };
    // Row 1 marks channel 3, and row 2 marks 2 and 8. From 2 the search gives 8 although 2 is
    // active, so it starts behind the current channel; from 8 it wraps round to 2. A lone active
    // channel finds itself again, and test 0 gives the channel of row 1.
    const Case cases[] = {{0, 1, 3}, {1, 3, 3}, {2, 2, 8}, {2, 8, 2}, {1, 7, 3}};
    for (const Case& c : cases) {
        State().Setup.HeatActiveSenseCh = c.from;
        int16_t test = c.test;
        QString msg;
        EXPECT_TRUE(CheckActiveChannels(test, msg)) << c.test << " from " << c.from;
        EXPECT_EQ(State().Setup.HeatActiveSenseCh, c.expected);
    }
    // Only the failing search needs power: it must switch off a conducting stage, which requires
    // one to be on first.
    PowerUp(kTestResist);
    DriveCurrent(1.0f);
    int16_t test = 3;
    QString msg;
    EXPECT_FALSE(CheckActiveChannels(test, msg));
    EXPECT_EQ(msg, "No active channels present.  Test Aborted.");
    EXPECT_FALSE(StageOn());
}

TEST_F(Safety, PrePulseReadFailsOnAnOpenInterlock) {
    PowerUp(kTestPulse);
    // Slope and intercept of the linear calibration: 155 - 200 x 0.65 V = 25 degC. The pre-pulse
    // read needs them to turn the junction voltage into a temperature.
    State().Setup.ChCalData.at<Variant>(1, 1) = Variant(-200.0);
    State().Setup.ChCalData.at<Variant>(1, 2) = Variant(155.0);
    // The rating has to be one with an interlock, since smaller boosters are not checked. The
    // first read then proves that the set-up works with the interlock closed.
    UseBooster(200.0);
    ShiftToHiRange(2);
    ShiftToHiRange(6);
    float tc = 0, tj = 0;
    int16_t failed = 9;
    QString msg;
    GetInitReads(tc, tj, failed, msg);
    EXPECT_EQ(failed, 0) << msg.toStdString();
    K7().Fault().interlockOpen = true;
    DriveCurrent(1.0f);
    GetInitReads(tc, tj, failed, msg);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(msg, QStringLiteral("  Error:  Fixture safety-enclosure is open. Test aborted.") + kCrLf);
    EXPECT_FALSE(StageOn());
}
