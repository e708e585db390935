// Roads under a real window manager (the Xvfb and openbox this program
// starts, see test_Desktop.cpp), where a page in front and the keyboard focus
// are the window system's, and the program's message boxes are real windows
// answered by a click on their buttons:
//  - from a fresh install (no Simulator.ini: the default device on channel
//    1), the surge set-up's Pulse button to the pulse set-up page with the
//    focus in it, the calibration typed there stored, and a power pulse test
//    whose shown rise is judged against the simulated device;
//  - a box a page shows while it activates (a carried-over pulse setup whose
//    current this analyzer cannot give) leaves that page in front with the
//    focus, so what is typed next is stored;
//  - the power-cycling conditions page refusing each empty box with its box
//    and staying in front, then the run page whose termination dialog opens
//    over it;
//  - the calibrator's certification, its points kept across the boxes the
//    page shows, to a certificate that holds them all.
// Each acts through tests/support/OperatorInput.h only. Without the desktop
// (no Xvfb or openbox) the tests are skipped, as DesktopPagesTest says why.
#include "../shell/ShellTestSupport.h"

#include "DialogAnswer.h"
#include "EventSpin.h"
#include "OperatorInput.h"
#include "QtTestRunner.h"
#include "TruthModel.h"
#include "../pwrcycpages/PwrCycPagesSupport.h"
#include "../pwrcycrun/PwrCycOperatorRoad.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormMsgBox.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/calib/frmInstCalibCalibrator.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/modProgramPages.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"
#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycTerminate.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>
#include <QtTest>

#include <cmath>

using namespace ShellTestSupport;
using namespace OperatorInput;
using kestrel::test::Spin;
using modGlobals::G;

namespace {

bool OnDesktop() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The page in front: the program's active form, the window system's active
// window, and the keyboard focus in one of its controls.
bool InFront(Form* page, int ms = 10000) {
    return Spin(
        [page] {
            QWidget* focus = QApplication::focusWidget();
            return page->isVisible() && FormRuntime::Instance().ActiveForm() == page &&
                   QApplication::activeWindow() == page && focus && focus->window() == page;
        },
        ms);
}

QString Where() {
    Form* f = FormRuntime::Instance().ActiveForm();
    QWidget* w = QApplication::activeWindow();
    QWidget* focus = QApplication::focusWidget();
    return QStringLiteral("active form: ") + (f ? f->objectName() : QStringLiteral("-")) +
           QStringLiteral(", active window: ") + (w ? w->objectName() + " " + w->windowTitle() : QStringLiteral("-")) +
           QStringLiteral(", focus: ") + (focus ? focus->objectName() : QStringLiteral("-"));
}

// The next message box answered with a click on one of its buttons; what
// it said ("title|text") once it has been answered.
struct Box {
    std::shared_ptr<kestrel::test::DialogAnswer> answer;
    std::shared_ptr<QString> said = std::make_shared<QString>();
    bool Answered() const { return answer && answer->Answered(); }
};
Box AnswerBox(QMessageBox::StandardButton button) {
    Box b;
    auto said = b.said;
    b.answer = kestrel::test::AnswerDialog<QMessageBox>([said, button](QMessageBox* box) {
        *said = box->windowTitle() + QStringLiteral("|") + box->text();
        Click(box->button(button));
    });
    return b;
}
// Waits until the box has been answered (its click taken).
bool Answered(const Box& b, int ms = 15000) { return Spin([&b] { return b.answer->Done(); }, ms) && b.Answered(); }

QString Ini(const QString& file, const QString& section, const QString& key) {
    Profile::ClearCache();
    return Profile::GetPrivateProfileString(section, key, QString(), file);
}

template <class T>
T* Find(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// The pages these roads use, made anew for the next road.
void DropPages() {
    if (frmInstCalibCalibrator::Exists()) delete &frmInstCalibCalibrator::Instance();
    if (frmInstCalibMenu::Exists()) delete &frmInstCalibMenu::Instance();
    if (frmPwrCycTerminate::Exists()) delete &frmPwrCycTerminate::Instance();
    if (frmPwrCycTestRun::Exists()) delete &frmPwrCycTestRun::Instance();
    if (frmPwrCycTestRecal::Exists()) delete &frmPwrCycTestRecal::Instance();
    if (frmPwrCycTestCond::Exists()) delete &frmPwrCycTestCond::Instance();
    if (frmPwrCycInitResume::Exists()) delete &frmPwrCycInitResume::Instance();
    if (frmPwrCycPulseSetup::Exists()) delete &frmPwrCycPulseSetup::Instance();
    if (frmPulseTestRun::Exists()) delete &frmPulseTestRun::Instance();
    if (frmPulseTestSingleTestCond::Exists()) delete &frmPulseTestSingleTestCond::Instance();
    if (frmPulseTestSetup::Exists()) delete &frmPulseTestSetup::Instance();
    if (frmSurgeBatchTestSetup::Exists()) delete &frmSurgeBatchTestSetup::Instance();
    modPwrCycPages::ResetState();
}

}  // namespace

class DesktopRoadsTest : public QObject {
    Q_OBJECT

    // The program from its start to the main page, its message boxes the
    // program's own (real windows). A fresh install shows the Tip of the Day
    // first, closed on its page.
    void StartProgram(const QByteArray& simulatorIni, const QList<QPair<QByteArray, QByteArray>>& sysKeys = {}) {
        QByteArray sys = Env().DefaultSysparam();
        for (const auto& [key, value] : sysKeys) {
            const int at = sys.indexOf("\n" + key + "=");
            QVERIFY2(at >= 0, key.constData());
            const int end = sys.indexOf('\r', at + 1);
            sys.replace(at + 1, end - at - 1, key + "=" + value);
        }
        QVERIFY(QDir().mkpath(Env().AppDir() + "Data"));
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        Env().WriteFile(Env().AppDir() + "Sysparam.dft", Env().DefaultSysparam());
        if (!simulatorIni.isNull()) Env().WriteFile(Env().AppDir() + "Simulator.ini", simulatorIni);
        FormMsgBox::Install();
        WhenShown(QStringLiteral("frmSystemTips"), [](Form* f) { Click(Find<SonicClickButton>(f, "cmdClose")); });
        WhenShown(QStringLiteral("frmSystemBackupReminder"),
                  [](Form* f) { Click(Find<SonicClickButton>(f, "SonicClickCloseBtn")); });
        QVERIFY(modStartup::Main({}));
        QVERIFY2(InFront(modPageStack::MainPage(), 30000), qPrintable(Where()));
    }

    static void ClickOn(Form* page, const char* button) {
        auto* b = Find<SonicClickButton>(page, button);
        QVERIFY2(b, button);
        Click(b);
    }

private slots:
    void initTestCase() {
        if (!OnDesktop()) QSKIP("no window manager here: see DesktopPagesTest for why");
    }
    void init() {
        Env().SetUp();
        modProgramPages::RegisterPages();
    }
    void cleanup() {
        kestrel::test::CloseModalWidgets();
        ShellTestSupport::UnloadFormsButTheMainPage();
        Env().TearDown();
        DropPages();
    }

    // A fresh install, no Simulator.ini: the surge set-up names a setup and
    // its Pulse button opens the pulse set-up page in front (no box: the
    // fresh setup's pulse current lies inside the analyzer's range). The
    // device's calibration typed there is stored, and the power pulse test
    // reads the default device's rise with it.
    void surgePulseButtonToAPulseTestOnTheDefaultDevice() {
        StartProgram(QByteArray());
        if (QTest::currentTestFailed()) return;
        const Sim::Settings truth = Truth::SettingsOf(Env().AppDir() + "Simulator.ini");
        QVERIFY(!QFileInfo::exists(Env().AppDir() + "Simulator.ini"));

        ClickOn(modPageStack::MainPage(), "SonicClickSurgeTestBtn");
        frmSurgeBatchTestSetup* surge = &frmSurgeBatchTestSetup::Instance();
        QVERIFY2(InFront(surge), qPrintable(Where()));
        TypeInto(surge->SetupBox(), "Lot7", surge->SetupFileComment);
        auto box = AnswerBox(QMessageBox::Yes);
        Click(surge->SonicClickPulseBtn);
        frmPulseTestSetup* pulse = &frmPulseTestSetup::Instance();
        QVERIFY2(InFront(pulse), qPrintable(Where()));
        QVERIFY2(!box.answer->Done() || box.said->isEmpty(), qPrintable(*box.said));
        QCOMPARE(pulse->SetupBox()->Text(), QString("Lot7"));
        // The setup the surge page wrote holds a current the analyzer gives.
        const double amps = VB::Val(Ini(G().gDataDir + "Lot7", "PowerPulse", "CurrentLevel"));
        QVERIFY2(amps >= double(G().gCurrLo) && amps <= double(G().gCurrHi), qPrintable(QString::number(amps)));

        // The device's line on channel 1, as its calibration sheet gives it.
        const Truth::JunctionLine line = Truth::ChannelLine(truth, 1, truth.senseAmps1);
        Choose(pulse->ComboDevType, "Diode");
        TypeInto(pulse->txtBoxSlope, QString::number(line.k, 'f', 1), pulse->txtBoxOffset);
        TypeInto(pulse->txtBoxOffset, QString::number(line.b, 'f', 1), pulse->SetupFileComment);
        TypeInto(pulse->MaskEdBoxPPDuration, "0.1", pulse->SetupFileComment);
        TypeInto(pulse->MaskEdBoxPPMagnitude, "4", pulse->SetupFileComment);
        Click(pulse->SonicClickContinueBtn);
        frmPulseTestSingleTestCond* cond = &frmPulseTestSingleTestCond::Instance();
        QVERIFY2(InFront(cond), qPrintable(Where()));
        // Stored with the setup, as typed.
        const QStringList stored = Ini(G().gDataDir + "Lot7", "Calibration", "Data1").split(',');
        QVERIFY2(stored.size() == 2 && std::fabs(stored[0].toDouble() - QString::number(line.k, 'f', 1).toDouble()) < 1e-3 &&
                     std::fabs(stored[1].toDouble() - QString::number(line.b, 'f', 1).toDouble()) < 1e-3,
                 qPrintable(stored.join(",")));
        QCOMPARE(cond->ComboActiveCh->Text(), QString("1"));
        Click(cond->SonicClickContinueBtn);
        frmPulseTestRun* run = &frmPulseTestRun::Instance();
        QVERIFY2(InFront(run), qPrintable(Where()));
        QVERIFY2(Spin([run] { return run->MessageText().contains("... ready ..."); }, 20000), qPrintable(run->MessageText()));
        Click(run->SonicClickBeginTestBtn);
        QVERIFY2(Spin([run] { return !run->TestRunning() && run->GridMeasure->Rows() >= 1; }, 30000),
                 qPrintable(run->MessageText()));
        QVERIFY2(!run->MessageText().contains("Error") && !run->MessageText().contains("abort"),
                 qPrintable(run->MessageText()));

        // The rise shown against the default device's: the read's value of
        // its cooling after the pulse at the power measured, at the delay the
        // page shows. The engine's trial pulses at the set-up leave the slow
        // sink stage warm and still cooling, so the rise reads up to 10 % low.
        const QStringList row = run->GridMeasure->RowText(run->GridMeasure->Rows() - 1).split(',');
        QCOMPARE(row.size(), 6);
        const double watts = row[2].trimmed().toDouble(), shown = row[4].trimmed().toDouble();
        QVERIFY2(std::fabs(watts - Truth::HeatingPower(truth, 1, 4.0, 25.0)) <= 0.03 * watts, qPrintable(row.join(",")));
        Truth::Read read;
        read.samples = 1200;
        read.delayUs = VB::Val(run->TextMeasureDelay->Text());
        read.filterSetting = int(VB::Val(Ini(Env().AppDir() + "sysparam.dat", "General", "TjFilterFreq")));
        QVERIFY2(read.delayUs >= 10, qPrintable(run->TextMeasureDelay->Text()));
        const double rise = Truth::ReadValue(Truth::PulseCooling(truth, 1, watts, 0.1), read);
        QVERIFY2(shown <= rise * 1.02 + 0.05 && shown >= rise * 0.9 - 0.05,
                 qPrintable(row.join(",") + " true rise " + QString::number(rise)));
        Click(run->Banner.SonicClickHomeBtn);
        QVERIFY2(InFront(modPageStack::MainPage()), qPrintable(Where()));
    }

    // A pulse setup carried over from an instrument with a booster (a pulse
    // current of 50 A): the pulse set-up page's activation offers the
    // analyzer's maximum in a box. Yes, and the page stands in front with
    // the focus: the slope typed next is stored with the setup.
    void boxShownAsThePulsePageActivatesLeavesItInFront() {
        StartProgram(QByteArray());
        if (QTest::currentTestFailed()) return;
        ClickOn(modPageStack::MainPage(), "SonicClickSurgeTestBtn");
        frmSurgeBatchTestSetup* surge = &frmSurgeBatchTestSetup::Instance();
        QVERIFY2(InFront(surge), qPrintable(Where()));
        TypeInto(surge->SetupBox(), "Booster", surge->SetupFileComment);
        Click(surge->Banner.SonicClickHomeBtn);
        QVERIFY2(InFront(modPageStack::MainPage()), qPrintable(Where()));
        const QString file = G().gDataDir + "Booster";
        QVERIFY(QFileInfo::exists(Folders::Resolve(file)));
        QVERIFY(Profile::WritePrivateProfileString("PowerPulse", "CurrentLevel", "50", file));
        Profile::ClearCache();

        ClickOn(modPageStack::MainPage(), "SonicClickSurgeTestBtn");
        QVERIFY2(InFront(surge), qPrintable(Where()));
        QCOMPARE(surge->SetupBox()->Text(), QString("Booster"));
        auto box = AnswerBox(QMessageBox::Yes);
        Click(surge->SonicClickPulseBtn);
        QVERIFY2(Answered(box), qPrintable(Where()));
        QVERIFY2(box.said->startsWith("Setup File Error|This Setup-File Current of 50A is more than the maximum "),
                 qPrintable(*box.said));
        frmPulseTestSetup* pulse = &frmPulseTestSetup::Instance();
        QVERIFY2(InFront(pulse), qPrintable(Where()));
        QVERIFY(!surge->isActiveWindow());
        QCOMPARE(VB::Val(Ini(file, "PowerPulse", "CurrentLevel")), double(G().gCurrHi));

        Choose(pulse->ComboDevType, "Diode");
        TypeInto(pulse->txtBoxSlope, "-512.5", pulse->txtBoxOffset);
        TypeInto(pulse->txtBoxOffset, "662.3", pulse->SetupFileComment);
        Click(pulse->Banner.SonicClickHomeBtn);
        QVERIFY2(InFront(modPageStack::MainPage()), qPrintable(Where()));
        QCOMPARE(Ini(file, "Calibration", "Data1"), QString("-512.5,662.3"));
    }

    // The conditions of a new power-cycling test with a box emptied: each box
    // goes back to the value its up-down holds, so no empty box reaches
    // Continue (which would refuse it); the page stays in front and nothing
    // is saved; then the test runs, and its termination dialog opens over
    // the run page.
    void emptiedConditionsKeepTheirValuesAndTheStopDialogOpensOverTheRunPage() {
        StartProgram("[Analyzer]\r\nNoise=0\r\n[Cycler]\r\nUnits=1\r\n",
                     {{"PwrCycTarnUnitCount", "1"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}});
        if (QTest::currentTestFailed()) return;
        PwrCycPagesSupport::ServerPwrCycSetup("PC1");
        const auto front = [](Form* f) { return InFront(f, 20000); };
        PwrCycOperatorRoad::ToConditions(front);
        if (QTest::currentTestFailed()) return;
        frmPwrCycTestCond* c = &frmPwrCycTestCond::Instance();
        const QByteArray setupBefore = Env().ReadFile(Folders::Resolve(G().gDataDir + "PC1"));

        for (TextBox* box : {c->BoxTon, c->BoxDC, c->BoxChillerSetPt, c->BoxEvalInt, c->BoxZrelLim, c->BoxHcRel}) {
            const QString kept = box->Text();
            QVERIFY2(!kept.isEmpty(), qPrintable(box->objectName()));
            TypeInto(box, QString(), c->BoxDevHeatV);
            QCOMPARE(box->Text(), kept);
            QVERIFY2(InFront(c), qPrintable(box->objectName() + " " + Where()));
            QCOMPARE(Env().ReadFile(Folders::Resolve(G().gDataDir + "PC1")), setupBefore);
        }

        PwrCycOperatorRoad::ToRunPage(front);
        if (QTest::currentTestFailed()) return;
        frmPwrCycTestRun* run = &frmPwrCycTestRun::Instance();
        Click(run->SonicClickTrialTestBtn);
        QVERIFY2(Spin([run] { return run->MessageText().contains("Trial test completed."); }, 60000),
                 qPrintable(run->MessageText()));
        Click(run->SonicClickBeginTestBtn);
        QVERIFY(run->TestIsRunning());
        Click(run->SonicClickStopTestBtn);
        frmPwrCycTerminate* stop = &frmPwrCycTerminate::Instance();
        QVERIFY2(Spin([stop] { return stop->isVisible() && stop->windowHandle() && stop->windowHandle()->isExposed(); }, 10000),
                 qPrintable(Where()));
        // Over its page: the dialog's middle where the run page's is, as the
        // window manager shows both.
        const QRect page = run->windowHandle()->frameGeometry(), dialog = stop->windowHandle()->frameGeometry();
        QVERIFY2(page.contains(dialog), qPrintable(QString("dialog %1,%2 %3x%4 outside the page")
                                                       .arg(dialog.x()).arg(dialog.y()).arg(dialog.width()).arg(dialog.height())));
        // (The window manager frames the dialog after the program has put
        // it: its middle may stand up to a title bar's height off.)
        const QPoint off = dialog.center() - page.center();
        QVERIFY2(std::abs(off.x()) <= 32 && std::abs(off.y()) <= 32,
                 qPrintable(QString("dialog centred %1,%2 off the page's").arg(off.x()).arg(off.y())));
        QVERIFY(stop->Option1(0)->Value());
        Click(stop->SonicClickOKBtn);
        QVERIFY2(Spin([run] { return !run->TestIsRunning(); }, 60000), qPrintable(run->MessageText()));
        // The window manager gives the page back its activation once the
        // dialog has gone, before or after the engine's end: either way the
        // page stays as the stop left it, not readied anew.
        QVERIFY2(InFront(run), qPrintable(Where()));
        QCOMPARE(run->MessageText(), QString("Test terminated by user"));
        Click(run->Banner.SonicClickHomeBtn);
        QVERIFY2(InFront(modPageStack::MainPage()), qPrintable(Where()));
    }

    // The calibrator's certification with the program's boxes on the
    // screen (the low range's warning among them): every point recorded
    // before and after a box is in the certificate.
    void calibratorPointsKeptAcrossItsBoxesToTheCertificate() {
        StartProgram(QByteArray());
        if (QTest::currentTestFailed()) return;
        Form* main = modPageStack::MainPage();
        ClickOn(main, "SonicClickInstrumentCalibrationBtn");
        ClickMenuItem(Find<QMenu>(main, "InstCalPopUp"), QStringLiteral("mnuInstrumentCalibration"));
        frmInstCalibMenu* hub = &frmInstCalibMenu::Instance();
        QVERIFY2(InFront(hub), qPrintable(Where()));
        PressKey(hub, Qt::Key_F1, Qt::AltModifier);
        frmInstCalibCalibrator* page = &frmInstCalibCalibrator::Instance();
        QVERIFY2(InFront(page), qPrintable(Where()));
        TypeInto(page->TextCalCalPwd, "8206krt", page->SonicClickPwdContinueBtn);
        Click(page->SonicClickPwdContinueBtn);
        QCOMPARE(page->Step(), 1);
        const QString certNum = page->textCertNum->Text();
        TypeInto(page->TextCalOperator, "R. Ostrander", page->TextEqOwner);
        TypeInto(page->TextEqOwner, "Acme Thermal", page->TextCalSerialNum);
        TypeInto(page->TextCalSerialNum, "CX-2290", page->TextCalOperator);
        Click(page->SonicClickCalContinueBtn);
        QCOMPARE(page->Step(), 2);
        const struct {
            int step;
            const char* actual;
            const char* reading;
        } points[] = {{2, "10.000", "10.004"}, {3, "4.000", "4.012"}, {4, "1.5000", "1.5008"}};
        for (const auto& p : points) {
            while (page->Step() < p.step) {
                const bool lowRange = page->Step() == 3;
                Box warning = lowRange ? AnswerBox(QMessageBox::Ok) : Box();
                Click(page->SonicClickNextTestBtn);
                if (lowRange) {
                    QVERIFY2(Answered(warning), qPrintable(Where()));
                    QVERIFY2(warning.said->endsWith("|Be sure current is LESS THAN 2 amps now !!!!"), qPrintable(*warning.said));
                }
                QVERIFY2(InFront(page), qPrintable(Where()));
            }
            TypeInto(page->TextCalActual, p.actual, page->TextCalReading);
            TypeInto(page->TextCalReading, p.reading, page->TextCalActual);
            Click(page->SonicClickCalibrateBtn);
            Click(page->SonicClickCal2ContinueBtn);
        }
        Click(page->SonicClickNextTestBtn);
        QCOMPARE(page->Step(), 5);
        const QString text =
            QString::fromLatin1(Env().ReadFile(Folders::Resolve(G().gDataDir + "CalCerts/" + certNum + "-Acme Thermal.txt")));
        const QString data = text.mid(text.indexOf("/End"));
        for (const auto& p : points)
            QVERIFY2(data.contains(QString::fromLatin1(p.reading) + (p.step == 4 ? "" : "0")) &&
                         data.contains(QString::fromLatin1(p.actual) + (p.step == 4 ? "" : "0")),
                     qPrintable(QString::fromLatin1(p.reading) + " missing from:\n" + data));
        QVERIFY2(text.contains("/F**As Found: In Tolerance\r\n"), qPrintable(text));
        Click(page->SonicClickContinueBtn);
        QVERIFY2(InFront(hub), qPrintable(Where()));
    }
};

KESTREL_QTEST_REGISTER(DesktopRoadsTest);

#include "test_DesktopRoads.moc"
