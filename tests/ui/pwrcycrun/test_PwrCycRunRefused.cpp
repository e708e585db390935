// A power-cycling run the engine refuses to start, as the operator meets it
// through the pages (tests/support/OperatorInput.h only) against the real
// emberline on the simulated analyzer and one simulated cycler unit (virtual
// clock): every device of the test has failed, and Begin Test once more
// leaves the run page idle with the engine's reason, no clock counting and
// nothing to stop, so Home leaves the page.
#include "../shell/ShellTestSupport.h"
#include "../pwrcycpages/PwrCycPagesSupport.h"
#include "PwrCycOperatorRoad.h"

#include "EventSpin.h"
#include "OperatorInput.h"
#include "QtTestRunner.h"

#include "ui/forms/FormRuntime.h"
#include "ui/pages/modProgramPages.h"
#include "ui/pages/pwrcycle/frmPwrCycTerminate.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"

#include <QtTest>

using namespace ShellTestSupport;
using namespace OperatorInput;
using kestrel::test::Spin;

namespace {

bool Active(Form* f) {
    return Spin([f] { return f->isVisible() && FormRuntime::Instance().ActiveForm() == f; }, 30000);
}

// One unit whose ports 2 to 8 hold no device (the trial fails them) and
// whose port 1 opens at its first aging cycle.
QByteArray DyingUnit() {
    QByteArray s = "[Analyzer]\r\nNoise=0\r\n[Cycler]\r\nUnits=1\r\n[CyclerPort1]\r\nOpenAtCycle=1\r\n";
    for (int p = 2; p <= 8; ++p) s += "[CyclerPort" + QByteArray::number(p) + "]\r\nPresent=False\r\n";
    return s;
}

}  // namespace

class PwrCycRunRefusedTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        Env().SetUp();
        modProgramPages::RegisterPages();
    }
    void cleanup() {
        ShellTestSupport::UnloadFormsButTheMainPage();
        Env().TearDown();
        for (Form* f : std::initializer_list<Form*>{
                 frmPwrCycTerminate::Exists() ? static_cast<Form*>(&frmPwrCycTerminate::Instance()) : nullptr,
                 frmPwrCycTestRun::Exists() ? &frmPwrCycTestRun::Instance() : nullptr,
                 frmPwrCycTestRecal::Exists() ? &frmPwrCycTestRecal::Instance() : nullptr,
                 frmPwrCycTestCond::Exists() ? &frmPwrCycTestCond::Instance() : nullptr,
                 frmPwrCycInitResume::Exists() ? &frmPwrCycInitResume::Instance() : nullptr,
                 frmPwrCycPulseSetup::Exists() ? &frmPwrCycPulseSetup::Instance() : nullptr})
            delete f;
        modPwrCycPages::ResetState();
    }

    void aRunRefusedLeavesThePageIdle() {
        QByteArray sys = Env().DefaultSysparam();
        sys.replace("PwrCycTarnUnitCount=0", "PwrCycTarnUnitCount=1");
        sys.replace("PowerAccessoryType=0", "PowerAccessoryType=2");
        sys.replace("PwrCyclerV=0", "PwrCyclerV=12");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        Env().WriteFile(Env().AppDir() + "Simulator.ini", DyingUnit());
        QVERIFY2(StartAtMainPage(), qPrintable(Env().Boxes().join(" // ")));
        PwrCycPagesSupport::ServerPwrCycSetup("PC1");
        PwrCycOperatorRoad::ToConditions(&Active);
        if (QTest::currentTestFailed()) return;
        PwrCycOperatorRoad::ToRunPage(&Active);
        if (QTest::currentTestFailed()) return;
        frmPwrCycTestRun* run = &frmPwrCycTestRun::Instance();
        Click(run->SonicClickTrialTestBtn);
        QVERIFY2(Spin([run] { return run->SonicClickBeginTestBtn->isEnabled(); }, 60000), qPrintable(run->MessageText()));
        // The aging opens the last sound device: the test ends by itself.
        Click(run->SonicClickBeginTestBtn);
        QVERIFY2(Spin([run] { return !run->TestIsRunning(); }, 120000), qPrintable(run->MessageText()));
        QCOMPARE(run->MessageText(), QString("Test terminated. All devices failed."));

        // Begin Test once more: the engine refuses, the page stays idle.
        Click(run->SonicClickBeginTestBtn);
        QCOMPARE(run->MessageText(), QString("Test terminated. No active port is left to test."));
        QVERIFY(run->MessageRed());
        QVERIFY(!run->TestIsRunning());
        QVERIFY(!run->ClockRunning());
        QVERIFY(run->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(run->SonicClickTrialTestBtn->isEnabled());
        QVERIFY(!run->SonicClickStopTestBtn->isEnabled());
        // A while later nothing has started either.
        QTest::qWait(200);
        QVERIFY(!run->TestIsRunning() && !run->ClockRunning());
        Click(run->Banner.SonicClickHomeBtn);
        QVERIFY(Active(modPageStack::MainPage()));
        QVERIFY(!frmPwrCycTerminate::Exists() || !frmPwrCycTerminate::Instance().isVisible());
    }
};

KESTREL_QTEST_REGISTER(PwrCycRunRefusedTest);

#include "test_PwrCycRunRefused.moc"
