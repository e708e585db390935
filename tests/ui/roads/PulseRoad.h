// The power pulse pages as the roads of the power-cycling and surge tests
// take them from a set-up page: the calibration line typed, runs of Begin
// Tests at a current, and what the stored pulse parameters then hold.
#pragma once

#include "RoadSupport.h"

#include "ui/forms/MaskEdBox.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"

namespace RoadSupport {

// The stored pulse parameters of a setup hold a current ("Amps" + "0.0").
inline bool StoresAmps(const QString& setup, const QString& amps) {
    return Env().ReadFile(Env().AppDir() + "Data/" + setup + "_PPPrm.dat").contains("[Amps" + amps.toLatin1() + "]");
}

// The calibration line of the device on a channel, as typed on a set-up page.
inline void TypeCalibration(modSetupPage::TjSensingControls& page, QWidget* next, const Truth::JunctionLine& line) {
    TypeInto(page.txtBoxSlope, QString::number(line.k, 'f', 1), page.txtBoxOffset);
    TypeInto(page.txtBoxOffset, QString::number(line.b, 'f', 1), next);
}

// The power pulse pages from their set-up page: one run of the run page,
// `tests` Begin Tests at `amps` (the first gives the trial pulses), then back
// to the set-up page. What the run page said after each test goes to said.
inline void PulseRun(const QString& amps, int tests, QStringList& said) {
    frmPulseTestSetup* ps = &frmPulseTestSetup::Instance();
    frmPulseTestSingleTestCond* sc = &frmPulseTestSingleTestCond::Instance();
    frmPulseTestRun* pr = &frmPulseTestRun::Instance();
    said.clear();
    TypeInto(ps->MaskEdBoxPPMagnitude, amps, ps->SetupFileComment);
    Click(ps->SonicClickContinueBtn);
    QVERIFY2(WaitActive(sc), qPrintable(Situation()));
    QCOMPARE(sc->ComboActiveCh->Text(), QString("1"));
    Click(sc->SonicClickContinueBtn);
    QVERIFY2(WaitActive(pr), qPrintable(Situation()));
    QVERIFY2(Spin([pr] { return pr->MessageText().contains("... ready ..."); }, 10000),
             qPrintable(pr->MessageText()));
    for (int i = 0; i < tests; ++i) {
        Click(pr->SonicClickBeginTestBtn);
        QVERIFY2(Spin([pr] { return !pr->TestRunning(); }, 20000), qPrintable(pr->MessageText()));
        said << pr->MessageText();
    }
    Click(pr->Banner.SonicClickBackArrowBtn);
    QVERIFY2(WaitActive(sc), qPrintable(Situation()));
    Click(sc->Banner.SonicClickBackArrowBtn);
    QVERIFY2(WaitActive(ps), qPrintable(Situation()));
}

// Three tests in a row at `amps`, which store the setup's pulse parameters
// of that current.
inline void PulseTestsAt(const QString& setup, const QString& amps) {
    QStringList said;
    PulseRun(amps, 3, said);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(!said.join(' ').contains("Error"), qPrintable(said.join(" / ")));
    QVERIFY2(StoresAmps(setup, amps), qPrintable(said.join(" / ")));
}

}  // namespace RoadSupport
