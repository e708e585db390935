// The calibrator certification page as the technician types into it, against
// the real emberline on the simulated analyzer (virtual clock): each point a
// certificate's line can hold is recorded (zero, negative and far off alike)
// and any other refused with its box; no certificate, nor a verdict, without
// a recorded point; a blank serial number or an owner that names no file
// refused up to the file; the points recorded kept when the page becomes
// active again. Acts through tests/support/OperatorInput.h only.
#include "../shell/ShellTestSupport.h"

#include "EventSpin.h"
#include "OperatorInput.h"
#include "QtTestRunner.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "platform/folders/Folders.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/pages/calib/frmInstCalibCalibrator.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/modCalCertMaker.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/pages/common/modPageFrame.h"

#include <QDir>
#include <QMenu>
#include <QtTest>

using modGlobals::G;
using namespace ShellTestSupport;
using namespace OperatorInput;
using kestrel::test::Spin;

namespace {

frmInstCalibCalibrator* Page() { return &frmInstCalibCalibrator::Instance(); }
bool Active(Form* f) { return f->isVisible() && FormRuntime::Instance().ActiveForm() == f; }
QString CertFolder() { return Folders::Resolve(G().gDataDir + "CalCerts/"); }
QString Told() { return Env().Boxes().join(" // "); }

// Another window of the program shown over the page and closed with its
// button: the page becomes active again.
class OtherWindow : public Form {
public:
    OtherWindow() {
        setObjectName(QStringLiteral("frmOtherWindow"));
        resize(300, 160);
        Close = new SonicClickButton(QStringLiteral("Close"), QStringLiteral("Close"), this);
        Close->setGeometry(100, 60, 100, 30);
        connect(Close, &SonicClickButton::Click, this, [this] { Hide(); });
    }
    SonicClickButton* Close = nullptr;
};

}  // namespace

class CalibratorEntriesTest : public QObject {
    Q_OBJECT

    // The program on its main page, the hub from its menu, its hidden key,
    // and the access code: the page stands at the certificate data.
    void ToCertificateData() {
        WriteQuietStartIni();
        Env().InstallSysparam();
        QVERIFY(QDir().mkpath(Env().AppDir() + "Data"));
        QVERIFY(modStartup::Main({}));
        Form* main = modPageStack::MainPage();
        QVERIFY(Spin([main] { return Active(main); }, 10000));
        Click(main->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn"));
        ClickMenuItem(main->findChild<QMenu*>("InstCalPopUp"), QStringLiteral("mnuInstrumentCalibration"));
        frmInstCalibMenu* hub = &frmInstCalibMenu::Instance();
        QVERIFY(Spin([hub] { return Active(hub); }, 10000));
        PressKey(hub, Qt::Key_F1, Qt::AltModifier);
        QVERIFY(Spin([] { return frmInstCalibCalibrator::Exists() && Active(Page()); }, 10000));
        TypeInto(Page()->TextCalCalPwd, "8206KRT", Page()->SonicClickPwdContinueBtn);
        Click(Page()->SonicClickPwdContinueBtn);
        QCOMPARE(Page()->Step(), 1);
    }
    void TypeData(const QString& owner, const QString& serial) {
        TypeInto(Page()->TextCalOperator, "J. Tester", Page()->TextEqOwner);
        TypeInto(Page()->TextEqOwner, owner, Page()->TextCalSerialNum);
        TypeInto(Page()->TextCalSerialNum, serial, Page()->TextCalOperator);
    }
    // The certificate data and Continue: the voltage step.
    void ToVoltageStep() {
        ToCertificateData();
        if (QTest::currentTestFailed()) return;
        TypeData("Acme", "CX-1");
        Click(Page()->SonicClickCalContinueBtn);
        QCOMPARE(Page()->Step(), 2);
    }
    // One point typed and Calibrate clicked.
    static void Calibrate(const QString& actual, const QString& reading) {
        TypeInto(Page()->TextCalActual, actual, Page()->TextCalReading);
        TypeInto(Page()->TextCalReading, reading, Page()->TextCalActual);
        Click(Page()->SonicClickCalibrateBtn);
    }
    static QStringList CertificateFiles() { return QDir(CertFolder()).entryList(QDir::Files); }

private slots:
    void init() {
        Env().SetUp();
        modCalibPages::RegisterPages();
        modCalCertMaker::ResetForTests();
        modPageFrame::SetLauncher([](const QString&, const QStringList&) { return true; });
    }
    void cleanup() {
        for (Form* f : std::initializer_list<Form*>{frmInstCalibCalibrator::Exists() ? Page() : nullptr,
                                                   frmInstCalibMenu::Exists() ? &frmInstCalibMenu::Instance() : nullptr})
            if (f && f->IsLoaded()) f->Unload();
        Env().TearDown();
        if (frmInstCalibCalibrator::Exists()) delete Page();
        if (frmInstCalibMenu::Exists()) delete &frmInstCalibMenu::Instance();
        modCalibPages::UnregisterPages();
        modPageFrame::SetLauncher({});
        modCalCertMaker::ResetForTests();
    }

    // A point of the voltage step: recorded with its deviation when the
    // certificate's line holds it, refused with its box when not.
    void pointsTheLineHoldsAreRecorded_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("deviation");   // empty: refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("zero") << "0" << "0" << "0.0" << "";
        QTest::newRow("negative") << "-10" << "-10.002" << "-2.0" << "";
        QTest::newRow("far off") << "10" << "9.5" << "-500.0" << "";
        QTest::newRow("largest value") << "999.9999" << "999.9" << "-99.9" << "";
        QTest::newRow("deviation too wide") << "999" << "-999" << ""
                                            << "The meter reading lies -1998.0000 V from the actual value: more than the "
                                               "certificate's line holds.\nA deviation lies between -999999.9 and 999999.9 "
                                               "mV.|16|Entry Error";
        QTest::newRow("value too large") << "1000" << "1000.2" << ""
                                         << "\"1000\" is more than the certificate's line holds.\n"
                                            "Enter a value between -999.9999 and 999.9999 V.|16|Entry Error";
        QTest::newRow("reading too large") << "10" << "99999" << ""
                                           << "\"99999\" is more than the certificate's line holds.\n"
                                              "Enter a value between -999.9999 and 999.9999 V.|16|Entry Error";
        QTest::newRow("thousands") << "1,234" << "1.234" << ""
                                   << "\"1,234\" is not a number.\n"
                                      "Enter the value with digits and a decimal point only.|16|Entry Error";
    }
    void pointsTheLineHoldsAreRecorded() {
        QFETCH(QString, actual);
        QFETCH(QString, reading);
        QFETCH(QString, deviation);
        QFETCH(QString, refusal);
        ToVoltageStep();
        if (QTest::currentTestFailed()) return;
        const int lines = Page()->CalLines().size();
        Env().Boxes().clear();
        Calibrate(actual, reading);
        if (deviation.isEmpty()) {
            QCOMPARE(Told(), refusal);
            QVERIFY(Page()->lblCalDevFld->text().isEmpty());
            QVERIFY(!Page()->SonicClickCal2ContinueBtn->isEnabled());
            QCOMPARE(Page()->CalLines().size(), lines);
            return;
        }
        QCOMPARE(Told(), QString());
        QCOMPARE(Page()->lblCalDevFld->text(), deviation);
        Click(Page()->SonicClickCal2ContinueBtn);
        QCOMPARE(Page()->CalLines().size(), lines + 1);
        const QString line = Page()->CalLines().last();
        QVERIFY2(line.simplified() == VB::Format(Variant(VB::Val(reading)), "0.0000") + " " +
                                          VB::Format(Variant(VB::Val(actual)), "0.0000") + " " + deviation,
                 qPrintable(line));
    }

    // Next Test through every step with nothing recorded: no certificate is
    // written, nor any verdict, and there is nothing to edit or render.
    void noPointNoCertificate() {
        ToVoltageStep();
        if (QTest::currentTestFailed()) return;
        Env().Boxes().clear();
        Click(Page()->SonicClickNextTestBtn);
        Click(Page()->SonicClickNextTestBtn);
        Click(Page()->SonicClickNextTestBtn);
        QCOMPARE(Page()->Step(), 5);
        QVERIFY2(Told().endsWith("No calibration point was recorded.\nNo certificate is written.|48|Calibration Certificate"),
                 qPrintable(Told()));
        QCOMPARE(CertificateFiles(), QStringList());
        QVERIFY(!Page()->SonicClickMakePDFCertBtn->isEnabled());
        QVERIFY(!Page()->SonicClickEditTextFileBtn->isEnabled());
    }

    // An owner the file-name rule leaves nothing of, or a serial number of
    // blanks, is blank: Continue and Edit Cert File stay at the data.
    void blankSerialOrOwnerStopsAtTheData_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("told");
        const QString owner = "The Equipment Owner field is blank.\nYou must specify an owner to continue!|16|Equipment Owner Error";
        const QString serial = "The Serial Number field is blank.\nYou must specify a serial number to continue!|16|Serial Number Error";
        QTest::newRow("no owner") << "" << "CX-1" << owner;
        QTest::newRow("owner of blanks") << "   " << "CX-1" << owner;
        QTest::newRow("owner of points") << "..." << "CX-1" << owner;
        QTest::newRow("owner of slashes") << "//" << "CX-1" << owner;
        QTest::newRow("serial of blanks") << "Acme" << "  " << serial;
    }
    void blankSerialOrOwnerStopsAtTheData() {
        QFETCH(QString, owner);
        QFETCH(QString, serial);
        QFETCH(QString, told);
        ToCertificateData();
        if (QTest::currentTestFailed()) return;
        TypeData(owner, serial);
        for (SonicClickButton* b : {Page()->SonicClickCalContinueBtn, Page()->SonicClick1}) {
            Env().Boxes().clear();
            Click(b);
            QCOMPARE(Told(), told);
            QCOMPARE(Page()->Step(), 1);
        }
        QCOMPARE(CertificateFiles(), QStringList());
    }

    // A point recorded, then the page made active again by another window
    // of the program: the point is still in the certificate.
    void pointsSurviveTheNextActivation() {
        ToVoltageStep();
        if (QTest::currentTestFailed()) return;
        Calibrate("10.000", "10.003");
        Click(Page()->SonicClickCal2ContinueBtn);
        OtherWindow other;
        bool shown = false;
        WhenShown(QStringLiteral("frmOtherWindow"), [&shown, &other](Form*) {
            shown = Active(&other);
            Click(other.Close);
        });
        other.Show(vbModal);
        QVERIFY(shown);
        QVERIFY(Spin([] { return Active(Page()); }, 5000));
        QCOMPARE(Page()->Step(), 2);
        Calibrate("5.000", "4.998");
        Click(Page()->SonicClickCal2ContinueBtn);
        for (int i = 0; i < 3; ++i) Click(Page()->SonicClickNextTestBtn);
        QCOMPARE(Page()->Step(), 5);
        QCOMPARE(CertificateFiles(), QStringList({modCalCertMaker::S().gNextCertNum + "-Acme.txt"}));
        const QString text = QString::fromLatin1(Env().ReadFile(CertFolder() + CertificateFiles().first()));
        const QString data = text.mid(text.indexOf("/End"));
        QVERIFY2(data.contains("10.0030         10.0000           3.0\r\n") && data.contains("4.9980          5.0000          -2.0\r\n"),
                 qPrintable(QString(data).replace("\r\n", " / ")));
        QVERIFY(text.contains("/F**As Found: In Tolerance\r\n"));
    }
};

KESTREL_QTEST_REGISTER(CalibratorEntriesTest);

#include "test_CalibratorEntries.moc"
