// The environment of the power cycling run tests: the set-up pages' fixture
// (the real program with the real emberline on the simulated analyzer and
// simulated cycler units, virtual clock) with the real run page, and the
// operator's steps from the main page to the run page of a new test.
#pragma once

#include "../pwrcycpages/PwrCycPagesSupport.h"
#include "EventSpin.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/pwrcycle/frmAuxPwrCycWizard.h"
#include "ui/pages/pwrcycle/frmPwrCycSetTarnDUT.h"
#include "ui/pages/pwrcycle/frmPwrCycTerminate.h"
#include "ui/pages/pwrcycle/frmPwrCycTestGraphT.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"

#include <QPlainTextEdit>

#include <functional>

namespace PwrCycRunSupport {

using namespace PwrCycPagesSupport;

inline frmPwrCycTestRun* RunPage() { return &frmPwrCycTestRun::Instance(); }

class RunFixture {
public:
    // units cycler units with a device on each of their ports; `ports` adds
    // the sections of single ports (after [CyclerPortN]).
    void SetUp(int units, const QByteArray& ports = QByteArray()) {
        pc.SetUp(false);
        QByteArray sys = Env().DefaultSysparam();
        sys.replace("PwrCycTarnUnitCount=0", "PwrCycTarnUnitCount=" + QByteArray::number(units));
        sys.replace("PowerAccessoryType=0", "PowerAccessoryType=2");
        sys.replace("PwrCyclerV=0", "PwrCyclerV=12");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        Env().WriteFile(Env().AppDir() + "Simulator.ini",
                        "[Analyzer]\r\nNoise=0\r\n"
                        "[Cycler]\r\nUnits=" + QByteArray::number(units) + "\r\n" + ports);
    }
    bool Start() { return pc.Start(); }
    // Ends the program (its server with it) as the operator does, and starts
    // it again on the same data root: the pages are made anew.
    bool Restart() {
        std::vector<Form*> pages;
        auto add = [&pages](bool exists, Form* f) {
            if (exists) pages.push_back(f);
        };
        add(frmPwrCycTerminate::Exists(), frmPwrCycTerminate::Exists() ? &frmPwrCycTerminate::Instance() : nullptr);
        add(frmPwrCycTestRun::Exists(), frmPwrCycTestRun::Exists() ? RunPage() : nullptr);
        add(frmPwrCycTestGraphT::Exists(), frmPwrCycTestGraphT::Exists() ? &frmPwrCycTestGraphT::Instance() : nullptr);
        add(frmPwrCycTestRecal::Exists(), frmPwrCycTestRecal::Exists() ? &frmPwrCycTestRecal::Instance() : nullptr);
        add(frmPwrCycTestCond::Exists(), frmPwrCycTestCond::Exists() ? &frmPwrCycTestCond::Instance() : nullptr);
        add(frmPwrCycPulseSetup::Exists(), frmPwrCycPulseSetup::Exists() ? &frmPwrCycPulseSetup::Instance() : nullptr);
        add(frmPwrCycInitResume::Exists(), frmPwrCycInitResume::Exists() ? &frmPwrCycInitResume::Instance() : nullptr);
        for (Form* f : pages)
            if (f->IsLoaded()) f->Unload();
        if (frmSystemMainPage::Exists() && frmSystemMainPage::Instance().IsLoaded()) frmSystemMainPage::Instance().Unload();
        modStartup::AppCleanup();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Form*>(w); f && f->isVisible()) f->Hide();
        for (Form* f : pages) delete f;
        modStartup::ResetForTests();
        modGlobals::ResetProgramState();
        modPwrCycPages::ResetState();
        Profile::ClearCache();
        return Start();
    }
    void TearDown() {
        if (frmPwrCycTerminate::Exists()) {
            if (frmPwrCycTerminate::Instance().IsLoaded()) frmPwrCycTerminate::Instance().Unload();
            delete &frmPwrCycTerminate::Instance();
        }
        if (frmPwrCycTestRun::Exists() && RunPage()->IsLoaded()) RunPage()->Unload();
        if (frmPwrCycSetTarnDUT::Exists() && frmPwrCycSetTarnDUT::Instance().IsLoaded()) frmPwrCycSetTarnDUT::Instance().Unload();
        if (frmAuxPwrCycWizard::Exists() && frmAuxPwrCycWizard::Instance().IsLoaded()) frmAuxPwrCycWizard::Instance().Unload();
        if (frmAuxGraphT::Instance().IsLoaded()) frmAuxGraphT::Instance().Unload();
        if (frmPwrCycTestGraphT::Exists() && frmPwrCycTestGraphT::Instance().IsLoaded()) frmPwrCycTestGraphT::Instance().Unload();
        if (frmHeatingCharTestGraphT::Exists() && frmHeatingCharTestGraphT::Instance().IsLoaded())
            frmHeatingCharTestGraphT::Instance().Unload();
        if (frmHeatingCharTestRun::Exists() && frmHeatingCharTestRun::Instance().IsLoaded()) frmHeatingCharTestRun::Instance().Unload();
        pc.TearDown();
        if (frmPwrCycTestRun::Exists()) delete RunPage();
        if (frmPwrCycSetTarnDUT::Exists()) delete &frmPwrCycSetTarnDUT::Instance();
        if (frmAuxPwrCycWizard::Exists()) delete &frmAuxPwrCycWizard::Instance();
        if (frmPwrCycTestGraphT::Exists()) delete &frmPwrCycTestGraphT::Instance();
        if (frmHeatingCharTestGraphT::Exists()) delete &frmHeatingCharTestGraphT::Instance();
        if (frmHeatingCharTestRun::Exists()) delete &frmHeatingCharTestRun::Instance();
        modHeatingPages::UnregisterPages();
        modHeatingPages::SetGraphPageFactory({});
        G().gTarnDut = 0;
        G().gLastAnalysisDir.clear();
    }
    PwrCycFixture pc;
};

inline void Shot(QWidget* page, const QString& name = QString()) {
    QCoreApplication::processEvents();
    const QString dir = qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath());
    page->grab().save(dir + "/" + (name.isEmpty() ? page->objectName() : name) + ".png");
}

inline bool OpenSetupPage() {
    Form* main = modPageStack::MainPage();
    auto* b = Find<SonicClickButton>(main, "SonicClickPowerCyclerBtn");
    if (!b || !b->isEnabled()) return false;
    Click(b);
    return WaitActive(SetupPage());
}

// From the main page through the set-up, conditions and recalibration
// pages to the run page of a new test (evaluation interval in minutes).
// `beforeBegin` runs just before the recalibration page's Begin Test.
inline bool NewTestToRunPage(const QString& dataFile, int units, int intervalMinutes = 1, int zrelLimit = 150,
                             int hcStep = 5, const std::function<void()>& beforeBegin = {}) {
    ServerPwrCycSetup("PC1");
    if (!OpenSetupPage()) return false;
    frmPwrCycPulseSetup* p = SetupPage();
    TypeInto(p->SetupBox(), "PC1", p->SetupFileComment);
    if (units > 0) {
        TickTo(p->ChkEnableTarn, true);
        StepTo(p->UpDownTarns, units);
    }
    TickTo(p->DataFileTypeBtn(1), true);
    TypeInto(p->DataBox(), dataFile);
    WhenShown("frmPwrCycInitResume", [](Form* f) { Click(static_cast<frmPwrCycInitResume*>(f)->SonicClickYesBtn); });
    Click(p->SonicClickContinueBtn);
    QCoreApplication::processEvents();
    if (!WaitActive(CondPage())) return false;
    frmPwrCycTestCond* c = CondPage();
    TypeInto(c->BoxHeatI, "4");
    TypeInto(c->BoxDevHeatV, "1.2");
    // 1.5 s ON (a box left at its shown value keeps the stored field).
    StepTo(c->UpDownTon, 1500);
    StepTo(c->UpDownDutyCycle, 50);
    StepTo(c->UpDownTestInterval, intervalMinutes);
    StepTo(c->UpDownZrelLim, zrelLimit);
    StepTo(c->UpDownHcRel, hcStep);
    Click(c->SonicClickContinueBtn);
    if (!WaitActive(RecalPage())) return false;
    frmPwrCycTestRecal* r = RecalPage();
    TickTo(r->OptionRecalib(2), true);
    if (!kestrel::test::Spin([r] { return r->SonicClickRecalBtn->isEnabled(); }, 30000)) return false;
    Click(r->SonicClickRecalBtn);
    if (!kestrel::test::Spin([r] { return r->SonicClickBeginTestBtn->isEnabled(); }, 30000)) return false;
    if (beforeBegin) beforeBegin();
    Click(r->SonicClickBeginTestBtn);
    return WaitActive(RunPage(), 30000);
}

}  // namespace PwrCycRunSupport
