// The power-cycling road of a new operator through the pages alone, from the
// main page on a fresh data root with two cycler units: the cycler's single
// device set, power pulse tests of the life test's setup at its pulse and
// aging currents and its heating characterization on that device, then the
// set-up, conditions, recalibration and run pages, evaluations until a port
// has opened and another has aged past its end of life (each at the cycle
// the simulated ageing puts it), the termination and the graph page.
#include "PulseRoad.h"
#include "QtTestRunner.h"

#include "sim/Device.h"
#include "sim/SimSettings.h"
#include "ui/graphing/ChartControl.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycSetTarnDUT.h"
#include "ui/pages/pwrcycle/frmPwrCycTerminate.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/frmPwrCycTestGraphT.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"

#include <cmath>

using namespace RoadSupport;

namespace {

QString Field(const QString& row, int i) { return row.section(QLatin1Char(','), i, i); }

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

class PwrCycRoads : public QObject {
    Q_OBJECT
    Road road;

private slots:
    void cleanup() { road.TearDown(); }

    void powerCyclingLifeTestOnTwoUnitsFromAFreshBench() {
        // An installation with two cycler units on the cycler's own supply.
        road.SetUp(kCyclerBench, {{"PwrCycTarnUnitCount", "2"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}});
        if (QTest::currentTestFailed()) return;
        const Sim::Settings& truth = road.Truth();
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
        road.Start();
        if (QTest::currentTestFailed()) return;

        // The life test's set-up, as a new operator names it: Continue is
        // held back, the device has no pulse parameters yet.
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickPowerCyclerBtn"));
        frmPwrCycPulseSetup* pc = &frmPwrCycPulseSetup::Instance();
        QVERIFY2(WaitActive(pc), qPrintable(Situation()));
        TypeInto(pc->SetupBox(), "Life", pc->SetupFileComment);
        ChooseAt(pc->ComboDevType, 1);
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
        QVERIFY2(WaitActive(ps), qPrintable(Situation()));
        QCOMPARE(ps->SetupBox()->Text(), QString("Life"));
        QCOMPARE(ps->MaskEdBoxPPDuration->Text(), QString("0.100"));
        QStringList said;
        ROAD_STEP(PulseRun("5.0", 1, said));
        QVERIFY2(said.value(0).contains("No Power Pulse generated"), qPrintable(said.join(" / ")));
        Click(ps->SonicClickPwrCycBtn);
        QVERIFY2(WaitActive(pc), qPrintable(Situation()));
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
        UtilitiesMenu("mnuUtilsSetTarnDUT");
        frmPwrCycSetTarnDUT& dut = frmPwrCycSetTarnDUT::Instance();
        QVERIFY(WaitActive(&dut));
        StepTo(dut.UpDownTarn, 1);
        Click(dut.SonicClickSetBtn);
        QCOMPARE(dut.lblSelectedDut->text(), QString("Currently Selected Device:  #1"));
        Click(dut.Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickPowerCyclerBtn"));
        QVERIFY2(WaitActive(pc), qPrintable(Situation()));
        QCOMPARE(pc->SetupBox()->Text(), QString("Life"));
        Click(pc->SonicClickPulseBtn);
        QVERIFY2(WaitActive(ps), qPrintable(Situation()));
        QCOMPARE(ps->SetupBox()->Text(), QString("Life"));
        ROAD_STEP(PulseTestsAt("Life", "8.0"));
        ROAD_STEP(PulseTestsAt("Life", "5.0"));

        // Its heating characterization on the same device.
        Click(ps->SonicClickHeatingBtn);
        frmHeatingCharTestSetup* hs = &frmHeatingCharTestSetup::Instance();
        QVERIFY2(WaitActive(hs), qPrintable(Situation()));
        QCOMPARE(hs->SetupBox()->Text(), QString("Life"));
        QCOMPARE(hs->ComboActiveChSel->Text(), QString("1"));
        TypeInto(hs->txtBoxHtgPower, "4.8", hs->SetupFileComment);
        TickTo(hs->DataFileTypeBtn(1), true);
        Click(hs->SonicClickContinueBtn);
        frmHeatingCharTestRecal* hr = &frmHeatingCharTestRecal::Instance();
        QVERIFY2(WaitActive(hr), qPrintable(Situation() + " " + hs->ContinueStop()));
        QVERIFY2(Spin([hr] { return hr->LabelTcTempFld->isEnabled(); }, 5000), qPrintable(hr->LabelError->text()));
        Click(hr->SonicClickRecalBtn);
        Click(hr->SonicClickBeginTestBtn);
        frmHeatingCharTestRun* hrun = &frmHeatingCharTestRun::Instance();
        QVERIFY2(WaitActive(hrun), qPrintable(Situation()));
        QVERIFY2(Spin([hrun] { return !hrun->IsRunning() && hrun->EventLog().contains("TestDataNowSaved"); },
                                 30000),
                 qPrintable(Situation() + " " + hrun->EventLog().join(",")));
        Click(hrun->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        // The single device is released for the life test.
        UtilitiesMenu("mnuUtilsSetTarnDUT");
        QVERIFY(WaitActive(&dut));
        Click(dut.SonicClickResetBtn);
        QCOMPARE(int(G().gTarnDut), 0);
        Click(dut.Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));

        // The life test of both units: Continue now goes on.
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickPowerCyclerBtn"));
        QVERIFY2(WaitActive(pc), qPrintable(Situation()));
        QCOMPARE(pc->SetupBox()->Text(), QString("Life"));
        QCOMPARE(pc->MaskEdBoxPPMagnitude->Text(), QString("5.0"));
        TickTo(pc->ChkEnableTarn, true);
        StepTo(pc->UpDownTarns, 2);
        TickTo(pc->DataFileTypeBtn(1), true);
        TypeInto(pc->DataBox(), "Lot1");
        Env().Boxes().clear();
        QString question;
        WhenShown("frmPwrCycInitResume", [&question](Form* f) {
            auto* d = static_cast<frmPwrCycInitResume*>(f);
            question = d->Message();
            Click(d->SonicClickYesBtn);
        });
        Click(pc->SonicClickContinueBtn);
        QCoreApplication::processEvents();
        frmPwrCycTestCond* c = &frmPwrCycTestCond::Instance();
        QVERIFY2(WaitActive(c), qPrintable(Situation()));
        // The heating characterization's power is the one it ran at.
        QVERIFY2(question.contains("Power Pulse @ 5.0Amps, 0.100 seconds\r\n            Heating Characterization @ 5Watts"),
                 qPrintable(question));
        TypeInto(c->BoxHeatI, QString::number(kAgingAmps));
        TypeInto(c->BoxDevHeatV, "1.2");
        StepTo(c->UpDownTon, 1500);
        StepTo(c->UpDownDutyCycle, 50);
        StepTo(c->UpDownTestInterval, 1);
        StepTo(c->UpDownZrelLim, limit);
        Click(c->SonicClickContinueBtn);
        frmPwrCycTestRecal* r = &frmPwrCycTestRecal::Instance();
        QVERIFY2(WaitActive(r), qPrintable(Situation()));
        TickTo(r->OptionRecalib(2), true);
        QVERIFY2(Spin([r] { return r->SonicClickRecalBtn->isEnabled(); }, 30000), qPrintable(r->LabelError->text()));
        Click(r->SonicClickRecalBtn);
        QVERIFY2(Spin([r] { return r->SonicClickBeginTestBtn->isEnabled(); }, 30000),
                 qPrintable(r->LabelError->text()));
        Click(r->SonicClickBeginTestBtn);
        frmPwrCycTestRun* run = &frmPwrCycTestRun::Instance();
        QVERIFY2(WaitActive(run, 30000), qPrintable(Situation()));
        QCOMPARE(run->ActiveCount(), 16);

        // The trial, then aging until the ageing port is past its end of
        // life; the stop is asked for during the evaluation after it.
        QVERIFY2(Spin([run] { return run->SonicClickTrialTestBtn->isEnabled(); }, 30000),
                 qPrintable(run->MessageText()));
        Click(run->SonicClickTrialTestBtn);
        QVERIFY2(Spin([run] { return run->MessageText().contains("Trial test completed."); }, 60000),
                 qPrintable(run->MessageText()));
        Click(run->SonicClickBeginTestBtn);
        QVERIFY2(Spin([run] { return run->RowCount() >= 1 + kFailEval || !run->TestIsRunning(); }, 120000),
                 qPrintable(run->MessageText()));
        Click(run->SonicClickStopTestBtn);
        frmPwrCycTerminate& stop = frmPwrCycTerminate::Instance();
        QVERIFY(stop.isVisible());
        TickTo(stop.Option1(1), true);
        Click(stop.SonicClickOKBtn);
        QVERIFY2(Spin([run] { return !run->TestIsRunning(); }, 120000), qPrintable(run->MessageText()));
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
        StepTo(run->UpDownUnitSel, 2);
        TickTo(run->optPort(kAgeingPort - 9), true);
        QCOMPARE(run->SelectedPort(), kAgeingPort);
        Click(run->SonicClickGraphsBtn);
        frmPwrCycTestGraphT& g = frmPwrCycTestGraphT::Instance();
        QVERIFY2(WaitActive(&g, 30000), qPrintable(Situation()));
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
        Click(g.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(run));
        Click(run->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }
};

KESTREL_QTEST_REGISTER(PwrCycRoads);
#include "test_PwrCycRoads.moc"
