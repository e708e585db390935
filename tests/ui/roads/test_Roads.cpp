// Roads of a new operator through the pages alone, from the main page on a
// fresh data root (what scripts/run.sh installs and a Simulator.ini), against
// the real emberline on the simulated analyzer (virtual clock) across the
// real RPC:
//  - a power-cycling life test on two cycler units: the cycler's single
//    device set, power pulse tests of the life test's setup at its pulse
//    and aging currents and its heating characterization on that device,
//    then the set-up, conditions, recalibration and run pages, evaluations
//    until a port has opened and another has aged past its end of life (each
//    at the cycle the simulated ageing puts it), the termination and the
//    graph page;
//  - pulse tests then a surge batch to its end, and what the surge set-up
//    tells the operator while the pulse tests have stored no parameters.
#include "RoadsSupport.h"
#include "QtTestRunner.h"

#include "common/VBConv.h"
#include "sim/Device.h"
#include "sim/SimSettings.h"
#include "tests/support/TruthModel.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/ChartControl.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"
#include "ui/pages/pulse/frmSurgeBatchTestRun.h"
#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycSetTarnDUT.h"
#include "ui/pages/pwrcycle/frmPwrCycTerminate.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/frmPwrCycTestGraphT.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"

#include <QLabel>

#include <cmath>

using namespace RoadsSupport;

namespace {

QString Field(const QString& row, int i) { return row.section(QLatin1Char(','), i, i); }

// The stored pulse parameters of a setup hold a current ("Amps" + "0.0").
bool StoresAmps(const QString& setup, const QString& amps) {
    return Env().ReadFile(Env().AppDir() + "Data/" + setup + "_PPPrm.dat").contains("[Amps" + amps.toLatin1() + "]");
}

// The calibration line of the device on a channel, as typed on a set-up page.
void TypeCalibration(modSetupPage::TjSensingControls& page, QWidget* next, const Truth::JunctionLine& line) {
    TypeInto(page.txtBoxSlope, QString::number(line.k, 'f', 1), page.txtBoxOffset);
    TypeInto(page.txtBoxOffset, QString::number(line.b, 'f', 1), next);
}

// The power pulse pages from their set-up page: one run of the run page,
// `tests` Begin Tests at `amps` (the first gives the trial pulses), then back
// to the set-up page. What the run page said after each test goes to said.
void PulseRun(const QString& amps, int tests, QStringList& said) {
    frmPulseTestSetup* ps = &frmPulseTestSetup::Instance();
    frmPulseTestSingleTestCond* sc = &frmPulseTestSingleTestCond::Instance();
    frmPulseTestRun* pr = &frmPulseTestRun::Instance();
    said.clear();
    TypeInto(ps->MaskEdBoxPPMagnitude, amps, ps->SetupFileComment);
    Click(ps->SonicClickContinueBtn);
    QVERIFY2(WaitActive(sc), qPrintable(Where()));
    QCOMPARE(sc->ComboActiveCh->Text(), QString("1"));
    Click(sc->SonicClickContinueBtn);
    QVERIFY2(WaitActive(pr), qPrintable(Where()));
    QVERIFY2(QTest::qWaitFor([pr] { return pr->MessageText().contains("... ready ..."); }, 10000),
             qPrintable(pr->MessageText()));
    for (int i = 0; i < tests; ++i) {
        Click(pr->SonicClickBeginTestBtn);
        QVERIFY2(QTest::qWaitFor([pr] { return !pr->TestRunning(); }, 20000), qPrintable(pr->MessageText()));
        said << pr->MessageText();
    }
    Click(pr->Banner.SonicClickBackArrowBtn);
    QVERIFY2(WaitActive(sc), qPrintable(Where()));
    Click(sc->Banner.SonicClickBackArrowBtn);
    QVERIFY2(WaitActive(ps), qPrintable(Where()));
}

// Three tests in a row at `amps`, which store the setup's pulse parameters
// of that current.
void PulseTestsAt(const QString& setup, const QString& amps) {
    QStringList said;
    PulseRun(amps, 3, said);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(!said.join(' ').contains("Error"), qPrintable(said.join(" / ")));
    QVERIFY2(StoresAmps(setup, amps), qPrintable(said.join(" / ")));
}

// ---- the life test's truth -------------------------------------------------

// One aging cycle is 3 s (1.5 s ON at 50 %): 20 cycles in each 1-minute
// evaluation interval. Port 3's bond opens at its 50th cycle, during the
// third interval; the package ladder of port 12 grows by 2 % of its first
// resistances every cycle (20 per 1000 cycles), the die stays as it was.
constexpr int kOpenPort = 3, kAgeingPort = 12;
constexpr long kOpenAtCycle = 50;
constexpr double kRisePerKCycle = 20.0;
constexpr int kCyclesPerEval = 20;
constexpr double kPulseSeconds = 0.1, kAgingAmps = 8.0;
// How near a measured Z-Rel comes to its truth (relative).
constexpr double kZrelTolerance = 0.015;
const QByteArray kCyclerBench = "[Cycler]\r\nUnits=2\r\n"
                                "[CyclerPort3]\r\nOpenAtCycle=50\r\n"
                                "[CyclerPort12]\r\nRthRisePerKCycle=20\r\n";

// The impedance the evaluation pulse finds of a port's device after a
// number of aging cycles: its junction's rise at the end of the pulse, per
// watt, on the ladder the ageing has grown.
double TrueZ(const Sim::CyclerPortTruth& port, long cycles) {
    Sim::DeviceTruth d = port.device;
    const double f = 1.0 + port.rthRisePerKCycle * double(cycles) / 1000.0;
    for (double& r : d.cauerR) r *= f;
    return Sim::Device(d).Network().StepResponse(kPulseSeconds);
}

// Z-Rel of evaluations 1..n: each Z against the mean of the first three.
std::vector<double> TrueZrel(const Sim::CyclerPortTruth& port, int n) {
    std::vector<double> z, rel;
    for (int k = 1; k <= n; ++k) z.push_back(TrueZ(port, long(k) * kCyclesPerEval));
    for (int k = 1; k <= n; ++k) {
        const int m = std::min(k, 3);
        double ref = 0.0;
        for (int j = 0; j < m; ++j) ref += z[size_t(j)] / m;
        rel.push_back(z[size_t(k - 1)] / ref);
    }
    return rel;
}

}  // namespace

class RoadsTest : public QObject {
    Q_OBJECT
    RoadFixture fx;

private slots:
    void cleanup() { fx.TearDown(); }

    void powerCyclingLifeTestOnTwoUnitsFromAFreshBench() {
        // An installation with two cycler units on the cycler's own supply.
        fx.SetUp(kCyclerBench, {{"PwrCycTarnUnitCount", "2"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}});
        const Sim::Settings truth = Truth::SettingsOf(Env().AppDir() + "Simulator.ini");
        QCOMPARE(truth.cycler.port[kOpenPort].openAtCycle, kOpenAtCycle);
        QCOMPARE(truth.cycler.port[kAgeingPort].rthRisePerKCycle, kRisePerKCycle);
        // The set device sits on sense channel 1: its junction line there.
        Sim::Settings onChannel1 = truth;
        onChannel1.channel[1] = truth.cycler.port[1].device;
        const Truth::JunctionLine line = Truth::ChannelLine(onChannel1, 1, truth.senseAmps1);
        // The end of life between the Z-Rel the ageing port reaches at its
        // fifth and at its sixth evaluation, clear of both by more than the
        // measurement's tolerance.
        const std::vector<double> zrel = TrueZrel(truth.cycler.port[kAgeingPort], 8);
        constexpr int kFailEval = 6;
        const int limit = int(std::lround(50.0 * (zrel[kFailEval - 2] + zrel[kFailEval - 1])));
        QVERIFY2(zrel[kFailEval - 2] * (1 + kZrelTolerance) < limit / 100.0 &&
                     zrel[kFailEval - 1] * (1 - kZrelTolerance) > limit / 100.0,
                 qPrintable(QString("%1 %2 %3").arg(zrel[kFailEval - 2]).arg(zrel[kFailEval - 1]).arg(limit)));
        QVERIFY2(fx.Start(), qPrintable(Told()));

        // The life test's set-up, as a new operator names it: Continue is
        // held back, the device has no pulse parameters yet.
        emit modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickPowerCyclerBtn")->Click();
        frmPwrCycPulseSetup* pc = &frmPwrCycPulseSetup::Instance();
        QVERIFY2(WaitActive(pc), qPrintable(Where()));
        TypeInto(pc->SetupBox(), "Life", pc->SetupFileComment);
        pc->ComboDevType->SetListIndex(1);
        TypeCalibration(*pc, pc->SetupFileComment, line);
        TypeInto(pc->MaskEdBoxPPDuration, "0.1", pc->SetupFileComment);
        TypeInto(pc->MaskEdBoxPPMagnitude, "5", pc->SetupFileComment);
        Click(pc->SonicClickContinueBtn);
        QVERIFY2(ToldAs("There is no existing pulse parameter data for this device.", "Missing Pulse Parameters"),
                 qPrintable(Told()));
        QCOMPARE(Active(), static_cast<Form*>(pc));

        // A power pulse test of the setup while no device of the cycler is
        // set drives nothing; the set-up then says why it stored nothing.
        Click(pc->SonicClickPulseBtn);
        frmPulseTestSetup* ps = &frmPulseTestSetup::Instance();
        QVERIFY2(WaitActive(ps), qPrintable(Where()));
        QCOMPARE(ps->SetupBox()->Text(), QString("Life"));
        QCOMPARE(ps->MaskEdBoxPPDuration->Text(), QString("0.100"));
        QStringList said;
        ROAD_STEP(PulseRun("5.0", 1, said));
        QVERIFY2(said.value(0).contains("No Power Pulse generated"), qPrintable(said.join(" / ")));
        Click(ps->SonicClickPwrCycBtn);
        QVERIFY2(WaitActive(pc), qPrintable(Where()));
        Env().Boxes().clear();
        Click(pc->SonicClickContinueBtn);
        QVERIFY2(ToldAs("There is no existing pulse parameter data for this device.", "Missing Pulse Parameters"),
                 qPrintable(Told()));
        QVERIFY2(Told().contains("\r\nThe last power pulse test of this setup at 5.0 A stored none: the pulse failed: ") &&
                     Told().contains("No device of the power cycler is set for single tests.\r\nPulse parameters are made "),
                 qPrintable(Told()));
        QCOMPARE(Active(), static_cast<Form*>(pc));

        // The pulse parameters of the cycler ports come from power pulse
        // tests of this setup on one device of the cycler, set for single
        // tests on the main page's utilities menu: at the aging current the
        // conditions page asks for, and at the evaluation pulse's current.
        Click(pc->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        QVERIFY(Menu("mnuUtilsSetTarnDUT"));
        frmPwrCycSetTarnDUT& dut = frmPwrCycSetTarnDUT::Instance();
        QVERIFY(WaitActive(&dut));
        dut.UpDownTarn->SetValue(1);
        Click(dut.SonicClickSetBtn);
        QCOMPARE(dut.lblSelectedDut->text(), QString("Currently Selected Device:  #1"));
        Click(dut.Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        emit modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickPowerCyclerBtn")->Click();
        QVERIFY2(WaitActive(pc), qPrintable(Where()));
        QCOMPARE(pc->SetupBox()->Text(), QString("Life"));
        Click(pc->SonicClickPulseBtn);
        QVERIFY2(WaitActive(ps), qPrintable(Where()));
        QCOMPARE(ps->SetupBox()->Text(), QString("Life"));
        ROAD_STEP(PulseTestsAt("Life", "8.0"));
        ROAD_STEP(PulseTestsAt("Life", "5.0"));

        // Its heating characterization on the same device.
        Click(ps->SonicClickHeatingBtn);
        frmHeatingCharTestSetup* hs = &frmHeatingCharTestSetup::Instance();
        QVERIFY2(WaitActive(hs), qPrintable(Where()));
        QCOMPARE(hs->SetupBox()->Text(), QString("Life"));
        QCOMPARE(hs->ComboActiveChSel->Text(), QString("1"));
        TypeInto(hs->txtBoxHtgPower, "4.8", hs->SetupFileComment);
        hs->DataFileTypeBtn(1)->SetValue(true);
        Click(hs->SonicClickContinueBtn);
        frmHeatingCharTestRecal* hr = &frmHeatingCharTestRecal::Instance();
        QVERIFY2(WaitActive(hr), qPrintable(Where() + " " + hs->ContinueStop()));
        QVERIFY2(QTest::qWaitFor([hr] { return hr->LabelTcTempFld->isEnabled(); }, 5000), qPrintable(hr->LabelError->text()));
        Click(hr->SonicClickRecalBtn);
        Click(hr->SonicClickBeginTestBtn);
        frmHeatingCharTestRun* hrun = &frmHeatingCharTestRun::Instance();
        QVERIFY2(WaitActive(hrun), qPrintable(Where()));
        QVERIFY2(QTest::qWaitFor([hrun] { return !hrun->IsRunning() && hrun->EventLog().contains("TestDataNowSaved"); },
                                 30000),
                 qPrintable(Where() + " " + hrun->EventLog().join(",")));
        Click(hrun->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        // The single device is released for the life test.
        QVERIFY(Menu("mnuUtilsSetTarnDUT"));
        QVERIFY(WaitActive(&dut));
        Click(dut.SonicClickResetBtn);
        QCOMPARE(int(G().gTarnDut), 0);
        Click(dut.Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));

        // The life test of both units: Continue now goes on.
        emit modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickPowerCyclerBtn")->Click();
        QVERIFY2(WaitActive(pc), qPrintable(Where()));
        QCOMPARE(pc->SetupBox()->Text(), QString("Life"));
        QCOMPARE(pc->MaskEdBoxPPMagnitude->Text(), QString("5.0"));
        pc->ChkEnableTarn->SetValue(vbChecked);
        pc->UpDownTarns->SetValue(2);
        pc->DataFileTypeBtn(1)->SetValue(true);
        pc->DataBox()->SetText("Lot1");
        Env().Boxes().clear();
        QString question;
        WhenShown("frmPwrCycInitResume", [&question](Form* f) {
            auto* d = static_cast<frmPwrCycInitResume*>(f);
            question = d->Message();
            d->Yes_Click();
        });
        emit pc->SonicClickContinueBtn->Click();
        QCoreApplication::processEvents();
        frmPwrCycTestCond* c = &frmPwrCycTestCond::Instance();
        QVERIFY2(WaitActive(c), qPrintable(Where()));
        // The heating characterization's power is the one it ran at.
        QVERIFY2(question.contains("Power Pulse @ 5.0Amps, 0.100 seconds\r\n            Heating Characterization @ 5Watts"),
                 qPrintable(question));
        c->BoxHeatI->SetText(QString::number(kAgingAmps));
        c->BoxDevHeatV->SetText("1.2");
        c->UpDownTon->SetValue(1500);
        c->UpDownDutyCycle->SetValue(50);
        c->UpDownTestInterval->SetValue(1);
        c->UpDownZrelLim->SetValue(limit);
        Click(c->SonicClickContinueBtn);
        frmPwrCycTestRecal* r = &frmPwrCycTestRecal::Instance();
        QVERIFY2(WaitActive(r), qPrintable(Where()));
        r->OptionRecalib(2)->SetValue(true);
        QVERIFY2(QTest::qWaitFor([r] { return r->SonicClickRecalBtn->isEnabled(); }, 30000), qPrintable(r->LabelError->text()));
        Click(r->SonicClickRecalBtn);
        QVERIFY2(QTest::qWaitFor([r] { return r->SonicClickBeginTestBtn->isEnabled(); }, 30000),
                 qPrintable(r->LabelError->text()));
        Click(r->SonicClickBeginTestBtn);
        frmPwrCycTestRun* run = &frmPwrCycTestRun::Instance();
        QVERIFY2(WaitActive(run, 30000), qPrintable(Where()));
        QCOMPARE(run->ActiveCount(), 16);

        // The trial, then aging until the ageing port is past its end of
        // life; the stop is asked for during the evaluation after it.
        QVERIFY2(QTest::qWaitFor([run] { return run->SonicClickTrialTestBtn->isEnabled(); }, 30000),
                 qPrintable(run->MessageText()));
        Click(run->SonicClickTrialTestBtn);
        QVERIFY2(QTest::qWaitFor([run] { return run->MessageText().contains("Trial test completed."); }, 60000),
                 qPrintable(run->MessageText()));
        Click(run->SonicClickBeginTestBtn);
        QVERIFY2(QTest::qWaitFor([run] { return run->RowCount() >= 1 + kFailEval || !run->TestIsRunning(); }, 120000),
                 qPrintable(run->MessageText()));
        Click(run->SonicClickStopTestBtn);
        frmPwrCycTerminate& stop = frmPwrCycTerminate::Instance();
        QVERIFY(stop.isVisible());
        stop.Option1(1)->SetValue(true);
        Click(stop.SonicClickOKBtn);
        QVERIFY2(QTest::qWaitFor([run] { return !run->TestIsRunning(); }, 120000), qPrintable(run->MessageText()));
        QCOMPARE(run->MessageText(), QString("Test terminated by user"));
        const int rows = run->RowCount();
        QVERIFY2(rows >= 1 + kFailEval, qPrintable(QString::number(rows)));

        // Row 1 is the trial; row 1 + k the k-th evaluation, k minutes of
        // aging (20 k cycles) into the test.
        auto hoursAt = [](int k) { return QString::number(k / 60.0, 'f', 2); };
        // The open port: measured until the evaluation whose interval holds
        // its 50th cycle, "No Pulse" there, and no longer evaluated.
        const int openEval = int((kOpenAtCycle + kCyclesPerEval - 1) / kCyclesPerEval);
        for (int k = 1; k < openEval; ++k) {
            const QString row = run->RowText(kOpenPort, 1 + k);
            QCOMPARE(Field(row, 0).toInt(), k);
            QVERIFY2(VB::Val(Field(row, 4)) > 0.5, qPrintable(row));
        }
        const QString opened = run->RowText(kOpenPort, 1 + openEval);
        QCOMPARE(Field(opened, 0).toInt(), openEval);
        QCOMPARE(Field(opened, 1), hoursAt(openEval));
        QCOMPARE(Field(opened, 4).trimmed(), QString("No Pulse"));
        QVERIFY2(run->RowText(kOpenPort, 2 + openEval).isEmpty(), qPrintable(run->RowText(kOpenPort, 2 + openEval)));
        QCOMPARE(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, kOpenPort)), int(kPortNoPulse));
        // The ageing port: its Z-Rel as its growing ladder makes it, and
        // failed at the evaluation that takes it past the end of life.
        for (int k = 1; k < kFailEval; ++k) {
            const QString row = run->RowText(kAgeingPort, 1 + k);
            QCOMPARE(Field(row, 0).toInt(), k);
            QCOMPARE(Field(row, 1), hoursAt(k));
            QVERIFY2(std::fabs(VB::Val(Field(row, 5)) - zrel[size_t(k - 1)]) < kZrelTolerance * zrel[size_t(k - 1)],
                     qPrintable(row + " against " + QString::number(zrel[size_t(k - 1)])));
        }
        const QString aged = run->RowText(kAgeingPort, 1 + kFailEval);
        QCOMPARE(Field(aged, 0), QString(" Failed: Hi-Z"));
        QCOMPARE(Field(aged, 1), hoursAt(kFailEval));
        QVERIFY2(VB::Val(Field(aged, 5)) > limit / 100.0, qPrintable(aged));
        QCOMPARE(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, kAgeingPort)), int(kPortExcessZ));
        // The other ports aged on as sound devices.
        for (int p = 1; p <= 16; ++p) {
            if (p == kOpenPort || p == kAgeingPort) continue;
            QCOMPARE(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, p)), int(kPortActive));
            const QString row = run->RowText(p, rows);
            QCOMPARE(Field(row, 0).toInt(), rows - 1);
            QVERIFY2(std::fabs(VB::Val(Field(row, 5)) - 1.0) < kZrelTolerance, qPrintable(row));
        }

        // Graphs of the failed port: the graph page shows the ports that
        // are still aging, from the next one on, with the Z-Rel history of
        // every evaluation.
        run->UpDownUnitSel->SetValue(2);
        run->optPort(kAgeingPort - 9)->SetValue(true);
        QCOMPARE(run->SelectedPort(), kAgeingPort);
        Click(run->SonicClickGraphsBtn);
        frmPwrCycTestGraphT& g = frmPwrCycTestGraphT::Instance();
        QVERIFY2(WaitActive(&g, 30000), qPrintable(Where()));
        QCOMPARE(g.PortNum(), kAgeingPort + 1);
        QCOMPARE(g.GraphTitleText(50), QString("Port %1 Z-Rel History").arg(kAgeingPort + 1));
        // Its Z-Rel history: every evaluation of the port at its hours,
        // each point its Z-Rel on the run page.
        ChartControl* history = g.TChart1(3);
        QVERIFY(history && history->SeriesCount() > 0);
        const ChartSeries& zs = history->Series(0);
        QCOMPARE(zs.Count(), rows - 1);
        for (int k = 1; k <= zs.Count(); ++k) {
            const QString row = run->RowText(kAgeingPort + 1, 1 + k);
            QVERIFY2(std::fabs(zs.XValue(k - 1) - VB::Val(Field(row, 1))) < 1e-9, qPrintable(row));
            QVERIFY2(std::fabs(zs.YValue(k - 1) - VB::Val(Field(row, 5))) < 0.002,
                     qPrintable(QString::number(zs.YValue(k - 1)) + " / " + row));
        }
        g.Back_Click();
        QVERIFY(WaitActive(run));
        Click(run->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }

    // A surge batch on a fresh bench, its device on the analyzer's
    // external supply as shipped and as an NPN transistor.
    void surgeBatchAfterPulseTestsFromAFreshBench_data() {
        QTest::addColumn<QByteArray>("simulatorIni");
        QTest::newRow("simulator as shipped") << QByteArray();
        QTest::newRow("NPN transistor") << QByteArray("[Channel1]\r\nDevType=3\r\n");
    }
    void surgeBatchAfterPulseTestsFromAFreshBench() {
        QFETCH(QByteArray, simulatorIni);
        fx.SetUp(simulatorIni);
        const Sim::Settings truth = Truth::SettingsOf(Env().AppDir() + "Simulator.ini");
        const Truth::JunctionLine line = Truth::ChannelLine(truth, 1, truth.senseAmps1);
        QVERIFY2(fx.Start(), qPrintable(Told()));

        // The surge set-up as a new operator fills it in: Continue is held
        // back, no pulse test has stored pulse parameters yet.
        emit modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickSurgeTestBtn")->Click();
        frmSurgeBatchTestSetup* ss = &frmSurgeBatchTestSetup::Instance();
        QVERIFY2(WaitActive(ss), qPrintable(Where()));
        TypeInto(ss->SetupBox(), "SG1", ss->SetupFileComment);
        ss->ComboDevType->SetListIndex(truth.channel[1].devType);
        ss->UpDownSPDuration->SetValue(20);
        TypeInto(ss->MaskEdBoxSPMagnitude, "1.5", ss->SetupFileComment);
        ss->UpDownSurgeRepeats->SetValue(5);
        TypeInto(ss->MaskEdBoxSurgeInterval, "1", ss->SetupFileComment);
        TypeInto(ss->MaskEdBoxSurgeCurrent, "0.5", ss->SetupFileComment);
        Click(ss->SonicClickContinueBtn);
        QVERIFY2(ss->LabelSetupMsg->text().startsWith("There is no existing pulse parameter data for this device.") &&
                     !ss->LabelSetupMsg->text().contains("stored none"),
                 qPrintable(ss->LabelSetupMsg->text()));
        QCOMPARE(Active(), static_cast<Form*>(ss));

        // Runs of the pulse pages at the surge current: while a run stored
        // nothing the surge set-up says why; a run of three tests stores
        // the parameters and Continue proceeds.
        struct PulseRunCase {
            int tests;
            const char* told;   // nullptr: stored
        };
        const PulseRunCase runs[] = {
            {1, "stored none: its pulses were the trial pulses that begin a run. Pulse parameters are stored by a good "
                "test that follows a good test on the same run page"},
            {2, "stored none: the test before it on its run page gave no good test pulse."},
            {3, nullptr},
        };
        frmPulseTestSetup* ps = &frmPulseTestSetup::Instance();
        for (const PulseRunCase& run : runs) {
            Click(ss->SonicClickPulseBtn);
            QVERIFY2(WaitActive(ps), qPrintable(Where()));
            QCOMPARE(ps->SetupBox()->Text(), QString("SG1"));
            if (run.tests == 1) {
                ps->ComboDevType->SetListIndex(truth.channel[1].devType);
                TypeCalibration(*ps, ps->SetupFileComment, line);
                TypeInto(ps->MaskEdBoxPPDuration, "0.05", ps->SetupFileComment);
            }
            QStringList said;
            ROAD_STEP(PulseRun("1.5", run.tests, said));
            QVERIFY2(!said.join(' ').contains("Error"), qPrintable(said.join(" / ")));
            QCOMPARE(StoresAmps("SG1", "1.5"), !run.told);
            Click(ps->SonicClickSurgeBtn);
            QVERIFY2(WaitActive(ss), qPrintable(Where()));
            QCOMPARE(ss->SetupBox()->Text(), QString("SG1"));
            QCOMPARE(ss->MaskEdBoxSPMagnitude->Text(), QString("1.5"));
            Click(ss->SonicClickContinueBtn);
            if (!run.told) break;
            const QString told = ss->LabelSetupMsg->text();
            QVERIFY2(told.contains("\r\nThe last power pulse test of this setup at 1.5 A " + QString(run.told)), qPrintable(told));
            QCOMPARE(Active(), static_cast<Form*>(ss));
        }

        // One part of five surges, each at the device's power at the surge
        // current.
        frmSurgeBatchTestRun* sr = &frmSurgeBatchTestRun::Instance();
        QVERIFY2(WaitActive(sr), qPrintable(Where() + " " + ss->LabelSetupMsg->text()));
        QVERIFY(ss->LabelSetupMsg->text().isEmpty());
        Click(sr->SonicClickBeginTestBtn);
        QVERIFY2(QTest::qWaitFor([sr] { return !sr->Running(); }, 30000), qPrintable(sr->LabelTestMsg->text()));
        const QString result = sr->LabelTestMsg->text();
        QVERIFY2(result.startsWith("Pulse Power:"), qPrintable(result));
        QCOMPARE(sr->MessageColour(), QColor(0, 0x80, 0));
        const QStringList powers = result.mid(QString("Pulse Power:").size()).simplified().split(' ');
        QCOMPARE(powers.size(), 5);
        const double watts = Truth::HeatingPower(truth, 1, 1.5, 25.0);
        for (const QString& p : powers)
            QVERIFY2(std::fabs(VB::Val(p) - watts) <= 0.02 * watts + 0.05, qPrintable(p + " W against " + QString::number(watts)));
        QCOMPARE(sr->PartsTested(), 1);
        QCOMPARE(sr->LabelNumPartsFld->text(), QString("1"));
        Click(sr->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }
};

KESTREL_QTEST_MAIN(RoadsTest)
#include "test_Roads.moc"
