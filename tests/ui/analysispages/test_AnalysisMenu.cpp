// The analysis menu and the frame of the analysis pages against the real
// program start-up: the main page's Data Analysis opens the menu, whose
// buttons light up for the pages that are registered and open them by name;
// a tool page on the frame shows the same instance every time, F2 acts as its
// Back (with the page's own check), F4 as its Graph, Help opens topic 10, and
// mFirstTime follows Load, activation, Home and Back.
#include "AnalysisPagesSupport.h"
#include "QtTestRunner.h"

#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/frmAuxAnalysisMenu.h"
#include "ui/pages/heating/frmAuxViewGraphJcnCalib.h"

#include <QGroupBox>

using namespace AnalysisPagesSupport;

namespace {

// A tool page on the frame, under the name of a tool not built here.
class ToolPage : public AnalysisPage {
public:
    ToolPage() : AnalysisPage(QStringLiteral("frmAuxSOAplot"), QStringLiteral("Tool Page"), 9000, 6000) {}
    int loads = 0, activations = 0, graphs = 0, leaveChecks = 0;
    bool firstTimeAtActivation = false;
    bool allowLeave = true;
    void Graph() override { ++graphs; }

protected:
    void LoadPage() override { ++loads; }
    void ActivatePage() override {
        ++activations;
        firstTimeAtActivation = mFirstTime;
        mFirstTime = false;
    }
    bool LeavePage() override {
        ++leaveChecks;
        return allowLeave;
    }
};

frmAuxAnalysisMenu* Menu() { return &AnalysisPage::Instance<frmAuxAnalysisMenu>(); }

// A key pressed and let go on the page, as the operator's.
void KeyUp(Form* f, Qt::Key key) { PressKey(f, key); }

}  // namespace

class AnalysisMenuTest : public QObject {
    Q_OBJECT

    void OpenMenu() {
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickDataAnalysisBtn");
        QVERIFY(b);
        Click(b);
        QVERIFY(WaitActive(Menu()));
    }

private slots:
    void init() {
        PrepareRoot();
        QVERIFY(StartProgram());
    }
    void cleanup() {
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxSOAplot"), {});
        frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxPwrCycWizard"), {});
        AnalysisPage::Destroy<ToolPage>();
        if (frmAuxViewGraphJcnCalib::Instance().IsLoaded()) frmAuxViewGraphJcnCalib::Instance().Unload();
        Env().TearDown();
        AnalysisPage::Destroy<frmAuxAnalysisMenu>();
        UnregisterAll();
    }

    void dataAnalysisOpensTheMenuWithItsFramesAndCaptions() {
        OpenMenu();
        frmAuxAnalysisMenu* m = Menu();
        QCOMPARE(m->Label1->text(), QString("Analysis Utilities"));
        QCOMPARE(m->FrameCurrentCal->title(), QString("Transient Analysis"));
        QCOMPARE(m->FrameVoltageCal->title(), QString("Plotting Utilities"));
        QCOMPARE(m->Frame1->title(), QString("Thermocouple Data "));
        QCOMPARE(m->SonicClickTransAnalysis.Count(), 8);
        QCOMPARE(m->SonicClickPlotAnalysis.Count(), 5);
        QCOMPARE(m->SonicClickTransAnalysis(0)->Caption(), QString("Rjc Determination (JEDEC 51-14)"));
        QCOMPARE(m->SonicClickTransAnalysis(6)->Caption(), QString("Power Cycle Wizard"));
        QCOMPARE(m->SonicClickPlotAnalysis(2)->Caption(), QString("Junction Calibration Plot"));
        QCOMPARE(m->SonicClickThermocoupleLogging->Caption(), QString("Thermocouple Logging"));
        // The frame's Load: status panels at 70/15/15 %, the main frame
        // centred, Help at the right end of the banner, Home and Back to its left.
        const int w = Twips::Width(m);
        // (to the pixel: a share of the page's width is not always a whole
        // number of pixels)
        QCOMPARE(Twips::ToPixels(m->Status->Panels(1)->Width()), Twips::ToPixels(int(w * 0.7)));
        QCOMPARE(Twips::ToPixels(m->Status->Panels(2)->Width()), Twips::ToPixels(int(w * 0.15)));
        QVERIFY(std::abs(Twips::Left(m->FrameMain) - (w - Twips::Width(m->FrameMain)) / 2) <= 15);
        QVERIFY(m->SonicClickHelpBtn->x() > m->SonicClickHomeBtn->x());
        QVERIFY(m->SonicClickHomeBtn->x() > m->SonicClickBackArrowBtn->x());
        QCOMPARE(m->SonicClickHomeBtn->x() + m->SonicClickHomeBtn->width(), m->SonicClickHelpBtn->x());
        QVERIFY(m->KeyPreview());
        QVERIFY(Shot(m, "frmAuxAnalysisMenu"));
    }

    void buttonsLightUpForRegisteredPagesAndOpenThemByName() {
        OpenMenu();
        frmAuxAnalysisMenu* m = Menu();
        // The junction calibration viewer is part of the program; the power
        // cycling wizard is not yet: greyed, so there is nothing to click.
        QVERIFY(m->SonicClickPlotAnalysis(2)->isEnabled());
        QCOMPARE(m->SonicClickPlotAnalysis(2)->CaptionColor(), 0xFFFFFF);
        QVERIFY(!m->SonicClickTransAnalysis(6)->isEnabled());
        QCOMPARE(m->SonicClickTransAnalysis(6)->CaptionColor(), 0x808080);
        QCOMPARE(m->SonicClickTransAnalysis(6)->TintBright(), 50);
        // The thermocouple logging page is part of the program.
        QVERIFY(m->SonicClickThermocoupleLogging->isEnabled());
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(m));

        Click(m->SonicClickPlotAnalysis(2));
        QVERIFY(WaitActive(&frmAuxViewGraphJcnCalib::Instance()));
        QCOMPARE(modPageStack::Slot(modPageStack::TopIndex()), static_cast<Form*>(m));
        Click(frmAuxViewGraphJcnCalib::Instance().SonicClickBackArrowBtn);
        QVERIFY(WaitActive(m));

        // A page registered later under its name lights its button at the
        // menu's next activation.
        ToolPage wizard;
        wizard.setObjectName("frmAuxPwrCycWizard");
        frmSystemMainPage::SetPageFactory("frmAuxPwrCycWizard", [&wizard] { return &wizard; });
        Click(m->SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        OpenMenu();
        QVERIFY(m->SonicClickTransAnalysis(6)->isEnabled());
        QCOMPARE(m->SonicClickTransAnalysis(6)->TintBright(), 20);
        Click(m->SonicClickTransAnalysis(6));
        QVERIFY(WaitActive(&wizard));
        Click(wizard.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        wizard.Hide();
        wizard.Unload();
        frmSystemMainPage::SetPageFactory("frmAuxPwrCycWizard", {});
    }

    void toolPageIsOneInstanceWithTheFramesKeysAndHelp() {
        frmSystemMainPage::SetPageFactory("frmAuxSOAplot", [] { return &AnalysisPage::Instance<ToolPage>(); });
        OpenMenu();
        frmAuxAnalysisMenu* m = Menu();
        QVERIFY(m->SonicClickPlotAnalysis(0)->isEnabled());
        Click(m->SonicClickPlotAnalysis(0));
        ToolPage* t = &AnalysisPage::Instance<ToolPage>();
        QVERIFY(WaitActive(t));
        QCOMPARE(t->loads, 1);
        QVERIFY(t->firstTimeAtActivation);
        QVERIFY(!t->FirstTime());

        // Help: topic 10.
        G().gHelpTopic = 0;
        Click(t->SonicClickHelpBtn);
        QCOMPARE(int(G().gHelpTopic), 10);
        QCOMPARE(t->SonicClickHelpBtn->toolTip(), QString("Show Quorvane Help Topic"));
        QCOMPARE(t->SonicClickHomeBtn->toolTip(), QString("Return to Home Screen"));
        QCOMPARE(t->SonicClickBackArrowBtn->toolTip(), QString("Return to Previous Screen"));

        // F4 is the page's Graph; F2 its Back, with the page's own check: a
        // refusal keeps the page.
        KeyUp(t, Qt::Key_F4);
        QCOMPARE(t->graphs, 1);
        t->allowLeave = false;
        KeyUp(t, Qt::Key_F2);
        QCOMPARE(t->leaveChecks, 1);
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(t));
        QVERIFY(!t->FirstTime());
        t->allowLeave = true;
        KeyUp(t, Qt::Key_F2);
        QVERIFY(WaitActive(m));
        QVERIFY(t->FirstTime());

        // The same instance again, not loaded anew; its next activation
        // starts afresh because Back set mFirstTime.
        Click(m->SonicClickPlotAnalysis(0));
        QVERIFY(WaitActive(t));
        QCOMPARE(&AnalysisPage::Instance<ToolPage>(), t);
        QCOMPARE(t->loads, 1);
        QCOMPARE(t->activations, 2);
        QVERIFY(t->firstTimeAtActivation);
        // The menu has no key handling.
        Click(t->SonicClickBackArrowBtn);
        QVERIFY(WaitActive(m));
        KeyUp(m, Qt::Key_F2);
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(m));
    }
};

KESTREL_QTEST_MAIN(AnalysisMenuTest)
#include "test_AnalysisMenu.moc"
