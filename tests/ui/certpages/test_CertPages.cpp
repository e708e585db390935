// The calibrator certification page and its certificates against the real
// emberline on the simulated analyzer (virtual clock) across the real RPC:
// the hub's Alt+F1, the access code, the certificate data, the measurement
// points with the engine's Certify seen on the simulated board (power stage,
// relay pattern, current command), the text certificate against its golden
// file, CalibCert.ini, and the PDF certificate checked with qpdf, pdftotext
// and a page rendered by pdftoppm.
#include "ExternalTool.h"
#include "EventSpin.h"
#include "OperatorInput.h"
#include "../shell/ShellTestSupport.h"

#include "common/VBString.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/sound/Sound.h"
#include "sim/Environment.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/pages/calib/frmInstCalibCalibrator.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/modCalCertMaker.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modWaitUtils.h"

#include "QtTestRunner.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using modGlobals::G;
using namespace ShellTestSupport;
using namespace OperatorInput;

namespace {

// The simulated reference the technician reads the actual values from: the
// calibrator's dials (Simulator.ini [Calibrator]) as the bench holds them.
constexpr double kRefVolts = 10.0, kRefAmpsHi = 4.0, kRefAmpsLo = 1.5;

// StartProgram writes this text to Simulator.ini before the program starts. Volts and Amps repeat
// kRefVolts and kRefAmpsHi as text, so a change on one side has to be made on the other as well.
QByteArray SimulatorIni() {
    return "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=11\r\nOpAmpOffset=-2.478\r\nICmdSlope=1\r\nICmdOffset=0\r\n"
           "ServoBase=1.25\r\nServoPerAmp=0.5\r\nExtSupplyVolts=5\r\n"
           "[Channel1]\r\nPresent=False\r\n"
           "[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n";
}

using kestrel::test::Spin;

frmInstCalibMenu& Hub() { return frmInstCalibMenu::Instance(); }
frmInstCalibCalibrator& Page() { return frmInstCalibCalibrator::Instance(); }
// Both halves are needed: a form can stay visible under another window without being the active
// one. The tests spin on this after a step that changes the page, because the change need not be
// complete when the click returns.
bool IsActive(Form* f) { return f->isVisible() && FormRuntime::Instance().ActiveForm() == f; }


// The relay pattern the server sent: the drivers invert it into the register.
int RelayPattern() { return 255 - Sim::Bench().relayByte.load(); }

// Built from AppDir and not from G().gDataDir, so it can be used before the program has set its
// globals. ModuleFolders sets gDataDir to the same Data folder, which keeps the module tests and
// this path in step.
QString CertFolder() { return Env().AppDir() + "Data/CalCerts/"; }
QString IniPath() { return modCalCertMaker::CalibIniPath(); }

using kestrel::test::Tool;

// Page 0 reads the whole document, any higher number that one page. A failed pdftotext gives an
// empty string, so a check that some text is absent means something only beside another check that
// finds text.
QString PdfText(const QString& pdf, int page = 0) {
    QByteArray out;
    QStringList args{"-layout"};
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << pdf << "-";
    if (Tool("pdftotext", args, &out) != 0) return QString();
    // Runs of blanks as one: the layout mode spaces words by their position.
    return QString::fromUtf8(out).simplified();
}

// The text lines of a page as pdftotext lays them out, each trimmed.
QStringList PdfLines(const QString& pdf, int page) {
    // The lines stay apart here, unlike in PdfText, so a test can ask what stands directly under a
    // heading or whether a line consists of a single point. When the tool fails the list is empty.
    QByteArray out;
    if (Tool("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"}, &out) != 0)
        return {};
    QStringList lines;
    for (const QString& l : QString::fromUtf8(out).split('\n')) lines << l.trimmed();
    return lines;
}

// At 72 dots per inch one pixel is one PDF point, so the tests can give areas in page coordinates.
// With -singlefile pdftoppm adds no page number to the name, which is why pngBase plus .png can be
// loaded. A failed run gives a null image.
QImage RenderPage(const QString& pdf, const QString& pngBase) {
    if (Tool("pdftoppm", {"-png", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, pngBase}) != 0) return QImage();
    return QImage(pngBase + ".png");
}

// QRect's bottom and right are inclusive: QRect(450, 116, 90, 3) covers columns 450 to 539 and
// rows 116 to 118, so one full row of a rule counts 90. Greys of 235 and lighter count as paper.
// The area must lie inside the image, so callers check the image size first.
int NonWhitePixels(const QImage& img, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 235) ++n;
    return n;
}

// The certificate with the parts that change from run to run masked: the
// calibration date and the program's version.
QByteArray Masked(QByteArray text) {
    // Latin-1 in both directions keeps each byte as it is, including the single bytes for the
    // degree and plus-minus signs. The date is masked only in the form of two, two and four
    // digits, so a date written otherwise still differs from the golden file. The second pattern
    // stops before the line end, so the CR LF is compared too.
    QString s = QString::fromLatin1(text);
    s.replace(QRegularExpression("Calibration Date:     \\d\\d-\\d\\d-\\d{4}"), "Calibration Date:     MM-DD-YYYY");
    s.replace(QRegularExpression("Calibration Procedure: [^\\r\\n]*"), "Calibration Procedure: <version>");
    return s.toLatin1();
}

// CERT_GOLDEN_DIR has to be defined by the build as a string literal, since it is joined with the
// slash at compile time. The caller checks that the result is not empty before comparing.
QByteArray Golden(const QString& name) { return Env().ReadFile(QStringLiteral(CERT_GOLDEN_DIR "/") + name); }

// Kept as typed text and not as numbers, so a test decides how many decimals the page receives, as
// in 10.0102 against 10.010.
struct Point {
    QString actual, reading;
};

}  // namespace

// Two kinds of test share this class. Those that begin with StartProgram drive the page by typing
// and clicking and watch the simulated bench; those that begin with ModuleFolders, or need no
// set-up, call modCalCertMaker directly without a server. init and cleanup surround each test and
// each data row.
class CertPagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainRoadCertifiesThroughTheEngineToTextAndPdf();
    void closeBoxAndQuitSwitchThePowerStageOff();
    void serverSwitchesThePowerStageOffWhenItsClientGoesAway();
    void wrongCodeStaysAtTheCodeStep_data();
    void wrongCodeStaysAtTheCodeStep();
    void toleranceAndWideValuesTellTheTruth();
    void entryThatIsNotWhollyANumberIsRefused();
    void refusedPdfLeavesTheNumberAndTheButtons();
    void certFileNameKeepsInsideTheFolder_data();
    void certFileNameKeepsInsideTheFolder();
    void calibIniDefaultsAndCounts_data();
    void calibIniDefaultsAndCounts();
    void calibIniKeysInOrder();
    void textCertificateIsAppendedWholeOrNotAtAll();
    void pdfOfLongAndAppendedCertificates();
    void standardsListedInTheIniAreInTheirBox();
    void pdfBoundsEquipmentCountAndMissingFiles();
    void stepFramesRenderOffscreen();

private:
    void StartProgram();
    void OpenCalibrator();
    void EnterCode(const QString& code);
    void EnterData(const QString& owner, const QString& serial, const QString& op);
    // An empty expectDeviation skips the comparison of the deviation; the button states are
    // checked all the same.
    void TakePoint(const Point& p, const QString& expectDeviation = QString());
    void NextTest();
    // Module-only set-up: the folders of a program without the server.
    void ModuleFolders();
    // Returns the full path of the text certificate, or an empty string when writing fails. The
    // default supplies one point, so a caller that cares only about the recorded lines need not
    // give any.
    QString WriteCertificate(const QString& name, const QStringList& recorded,
                             const QVector<modCalCertMaker::CalPoint>& points = {{2, 0.0}});
    // One string for each launch: the program, its arguments and their count, parted by bars. The
    // count shows that a path with a blank in it went over as one argument and was not split in
    // two.
    QStringList mLaunched;
};

// The launcher records the call and reports success in place of starting an editor. Its lambda
// holds this object, so cleanup has to replace it before the object goes.
void CertPagesTest::init() {
    Env().SetUp();
    modCalibPages::RegisterPages();
    modCalCertMaker::ResetForTests();
    mLaunched.clear();
    modPageFrame::SetLauncher([this](const QString& program, const QStringList& args) {
        mLaunched << program + "|" + args.join("|") + "|" + QString::number(args.size());
        return true;
    });
}

// Runs after a failed test as well, so it cannot assume that either page was created; the list
// holds a null pointer for a page that does not exist. Loaded forms are unloaded while the
// environment still stands, and deleted after TearDown.
void CertPagesTest::cleanup() {
    for (Form* f : std::initializer_list<Form*>{frmInstCalibCalibrator::Exists() ? &Page() : nullptr,
                                               frmInstCalibMenu::Exists() ? &Hub() : nullptr})
        if (f && f->IsLoaded()) f->Unload();
    Env().TearDown();
    if (frmInstCalibCalibrator::Exists()) delete &Page();
    if (frmInstCalibMenu::Exists()) delete &Hub();
    modCalibPages::UnregisterPages();
    modPageFrame::SetLauncher({});
    modCalCertMaker::ResetForTests();
}

// Leaves the program on its main page with the server connected, which OpenCalibrator relies on.
// The ini files, the system parameters and the reset bench are all in place before
// modStartup::Main runs, so nothing a previous test set on the bench carries over.
void CertPagesTest::StartProgram() {
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    Env().InstallSysparam();
    Env().WriteFile(Env().AppDir() + "Simulator.ini", SimulatorIni());
    QByteArray ports = "[Ports]\r\n";
    // Points COM1 to COM16 at names such as absent/tty1 under the test's own root, so the names do
    // not lead to the serial devices of the machine that runs the test.
    for (int n = 1; n <= 16; ++n)
        ports += "COM" + QByteArray::number(n) + "=" + (Env().Root() + "/absent/tty" + QString::number(n)).toLocal8Bit() + "\r\n";
    Env().WriteFile(Env().AppDir() + "SerialPorts.ini", ports);
    QDir().mkpath(CertFolder());
    Sim::Bench().Reset();
    QVERIFY2(modStartup::Main({}), qPrintable(Env().Boxes().join(" // ")));
    QVERIFY(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    QVERIFY(G().gTestMgr);
}

// Works from the main page and from the hub: when the hub is already active, as after leaving the
// calibrator page, the menu is skipped. It ends at step 0 with the code frame showing, whatever
// step the previous visit reached.
void CertPagesTest::OpenCalibrator() {
    Form* main = modPageStack::MainPage();
    QVERIFY(main);
    if (!IsActive(&Hub())) {
        ChooseFromMenu(main->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn"), "mnuInstrumentCalibration");
        QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    }
    PressKey(&Hub(), Qt::Key_F1, Qt::AltModifier);
    // Exists() stands first so that Page() is not asked for before the key has brought the page
    // into being.
    QVERIFY(Spin([] { return frmInstCalibCalibrator::Exists() && IsActive(&Page()); }, 10000));
    QCOMPARE(Page().Step(), 0);
    QVERIFY(Page().FramePwd->isVisible());
}

// Checks nothing itself, so it serves right and wrong codes alike; the caller compares the step
// afterwards.
void CertPagesTest::EnterCode(const QString& code) {
    TypeInto(Page().TextCalCalPwd, code);
    Click(Page().SonicClickPwdContinueBtn);
}

// Must be called at step 1 and ends at step 2, where the power stage is on. Owner and serial
// number have to be filled for Continue to pass, while the operator may be blank, as several tests
// leave it.
void CertPagesTest::EnterData(const QString& owner, const QString& serial, const QString& op) {
    QCOMPARE(Page().Step(), 1);
    TypeInto(Page().TextEqOwner, owner);
    TypeInto(Page().TextCalSerialNum, serial);
    TypeInto(Page().TextCalOperator, op);
    Click(Page().SonicClickCalContinueBtn);
    QCOMPARE(Page().Step(), 2);
}

// A point takes two clicks. Calibrate works out the deviation, the reading less the actual value
// in thousandths: 4.997 against 5.000 gives -3.0. Continue then records the line and empties the
// entry for the next point. The two buttons take turns being enabled, so one point cannot be
// recorded twice.
void CertPagesTest::TakePoint(const Point& p, const QString& expectDeviation) {
    TypeInto(Page().TextCalActual, p.actual);
    TypeInto(Page().TextCalReading, p.reading);
    // Values that are typed but not yet calibrated must not be recordable.
    QVERIFY(!Page().SonicClickCal2ContinueBtn->isEnabled());
    Click(Page().SonicClickCalibrateBtn);
    if (!expectDeviation.isEmpty()) QCOMPARE(Page().lblCalDevFld->text(), expectDeviation);
    QVERIFY(!Page().SonicClickCalibrateBtn->isEnabled());
    Click(Page().SonicClickCal2ContinueBtn);
    QVERIFY(!Page().SonicClickCal2ContinueBtn->isEnabled());
    QVERIFY(Page().TextCalActual->Text().isEmpty());
}

// Moves from step 2 through 3 and 4 to 5. The click that leaves step 4 ends the certification and,
// if a point was recorded, writes the text certificate.
void CertPagesTest::NextTest() { Click(Page().SonicClickNextTestBtn); }

// Sets by hand the globals that program start would otherwise fill. KESTREL_BINARY_DIR must name
// the build folder, because the PDF takes its fonts and logo from the share folder below it. The
// certificate folder is created here, as WriteCertificate writes straight into it.
void CertPagesTest::ModuleFolders() {
    G().gBaseDir = Env().AppDir();
    G().gDataDir = Env().AppDir() + "Data/";
    G().gProgramDir = qEnvironmentVariable("KESTREL_BINARY_DIR") + "/share/";
    G().gVersion = "v7.0.0";
    QDir().mkpath(CertFolder());
}

QString CertPagesTest::WriteCertificate(const QString& name, const QStringList& recorded,
                                        const QVector<modCalCertMaker::CalPoint>& points) {
    // Captured by copy because the source stays installed after this function returns:
    // textCertificateIsAppendedWholeOrNotAtAll later calls WriteTextCalibrationFile again and gets
    // the same data from it.
    modCalCertMaker::SetFormDataSource([=] {
        modCalCertMaker::FormCalData d;
        d.serialNum = "CAL-7731";
        d.owner = "Acme, Inc.";
        d.operatorName = "J. Tester";
        d.lines = recorded;
        d.points = points;
        return d;
    });
    // Loads the certificate number, the operator and the instruments from the ini again on each
    // call. A number changed only in S() would be lost here, so a caller that wants another one
    // saves the ini first.
    modCalCertMaker::ReadWriteCalibIni(true);
    const QString path = CertFolder() + name;
    if (!modCalCertMaker::WriteTextCalibrationFile(path)) return QString();
    return path;
}

// ---------------------------------------------------------------- main road

void CertPagesTest::mainRoadCertifiesThroughTheEngineToTextAndPdf() {
    StartProgram();
    // Has to follow StartProgram, which resets the bench.
    Sim::Bench().SetCalibrator(kRefVolts, kRefAmpsHi);
    OpenCalibrator();
    QCOMPARE(Page().textCertNum->Text(), QString("101401"));
    QVERIFY(Page().textCertNum->Locked());
    QCOMPARE(Page().TextCalCalPwd->echoMode(), QLineEdit::Password);
    // The letters are typed in lower case here and in capitals in other tests; the page accepts
    // both.
    EnterCode("8206krt");
    QCOMPARE(Page().Step(), 1);
    QVERIFY(Page().FrameData->isVisible());
    QVERIFY(!Page().FramePwd->isVisible());
    // Passing the code alone must not energise anything. The stage comes on when the certificate
    // data is accepted.
    QCOMPARE(Sim::Bench().powerStage.load(), 0);

    // kCertInit: stage on, the command at the current limit; kCertSetMode 1:
    // the calibrator on the voltage pattern.
    EnterData("Acme, Inc.", "CAL-7731", "J. Tester");
    QVERIFY(Page().CertActive());
    QCOMPARE(Sim::Bench().powerStage.load(), 1);
    const double limit = modCalibPages::SysParam(kSP_CurrLimit);
    QVERIFY(limit > 0.0);
    // The command is read back from the simulated board, so one percent is allowed: a limit of 20
    // A would accept 19.8 to 20.2 A. The check that the limit is above zero comes first, since a
    // limit of zero would let an idle board pass.
    QVERIFY2(std::fabs(Sim::Bench().commandAmps.load() - limit) <= 0.01 * limit,
             qPrintable(QString::number(Sim::Bench().commandAmps.load()) + " A against " + QString::number(limit)));
    // RelayPattern undoes the inversion of the drivers, so a register byte of 2 reads as 255 - 2 =
    // 253. Each of the three steps has its own pattern: 253 for voltage, 255 for the high range
    // and 251 for the low range.
    QCOMPARE(RelayPattern(), 253);
    QCOMPARE(Page().lblCalTitle->text(), QString("Calibrate Voltage Measurement"));
    QCOMPARE(Page().LblCalUnitsDeviation->text(), QString("mV"));

    // The technician reads the reference and the calibrator's meter.
    const double refV = Sim::Bench().calVolts.load();
    QCOMPARE(refV, kRefVolts);
    // 10.004 read against 10.000 is 0.004 V, shown as 4.0 mV. The second point lies below its
    // actual value, so the sign is covered too.
    TakePoint({QString::number(refV, 'f', 3), "10.004"}, "4.0");
    TakePoint({"5.000", "4.997"}, "-3.0");
    NextTest();
    QCOMPARE(RelayPattern(), 255);
    QCOMPARE(Page().Step(), 3);
    TakePoint({QString::number(Sim::Bench().calAmps.load(), 'f', 3), "4.012"}, "12.0");
    // Emptied just before the step changes, so the warning found below was raised by this click
    // and not by an earlier one.
    Env().Boxes().clear();
    NextTest();
    QCOMPARE(RelayPattern(), 251);
    QCOMPARE(Page().Step(), 4);
    QVERIFY(Env().Boxes().join("\n").contains("Be sure current is LESS THAN 2 amps now !!!!"));
    // The current goes down only after the warning, as a technician would do it, and before the
    // point of the low range is taken. 1.5008 against 1.5000 then gives 0.8.
    Sim::Bench().SetCalibrator(kRefVolts, kRefAmpsLo);
    TakePoint({QString::number(Sim::Bench().calAmps.load(), 'f', 4), "1.5008"}, "0.8");
    NextTest();
    // Reaching the last step must switch off the stage and bring the command back to nearly zero
    // without any further click.
    QCOMPARE(Page().Step(), 5);
    QCOMPARE(Sim::Bench().powerStage.load(), 0);
    QVERIFY(Sim::Bench().commandAmps.load() < 0.01);
    QVERIFY(!Page().CertActive());

    // The owner loses its comma and point in the file name, while the certificate itself keeps the
    // name as typed.
    const QString txt = CertFolder() + "101401-Acme Inc.txt";
    QVERIFY2(QFileInfo(txt).isFile(), qPrintable(QDir(CertFolder()).entryList().join(",")));
    QVERIFY(Page().SonicClickMakePDFCertBtn->isEnabled());
    QVERIFY(Page().SonicClickEditTextFileBtn->isEnabled());
    const QByteArray written = Env().ReadFile(txt);
    const QByteArray golden = Golden("Certificate-Acme.txt");
    QVERIFY(!golden.isEmpty());
    // When the texts differ, the masked result is left in the temporary folder, where it can be
    // compared with the golden file or, after a wanted change of layout, take its place.
    if (Masked(written) != golden) {
        Env().WriteFile(QDir::tempPath() + "/cert39-actual.txt", Masked(written));
        QFAIL("the text certificate differs from its golden file (written to cert39-actual.txt)");
    }
    // The operator is kept for the next time.
    Profile::ClearCache();
    QVERIFY(Env().ReadFile(IniPath()).contains("Operator Name=J. Tester"));

    // Edit Text File: the editor gets the path as its one argument. The
    // technician writes the laboratory's values into line 16.
    Click(Page().SonicClickEditTextFileBtn);
    QCOMPARE(mLaunched.size(), 1);
    QVERIFY2(mLaunched.first().endsWith("|" + txt + "|1"), qPrintable(mLaunched.first()));
    QByteArray edited = written;
    // The literal is split before the C because a hexadecimal escape takes in every hex digit that
    // follows, and C is one. The degree sign is one Latin-1 byte, as the certificate is written in
    // that encoding.
    edited.replace("Lab. Temperature : \xBA" "C", "Lab. Temperature : 21.6\xBA" "C");
    edited.replace("Lab. Humidity :  %RH", "Lab. Humidity : 44 %RH");
    // Shows that the placeholders were found. Were their wording to change, the replacements would
    // do nothing and the later search for 21.6 and 44 would fail without showing why.
    QVERIFY(edited != written);
    Env().WriteFile(txt, edited);

    // The answer is registered before the click, since the question is asked and answered while
    // the click is being handled.
    Env().Answer("Generating the PDF Calibration Certificate", Desktop::vbYes);
    Click(Page().SonicClickMakePDFCertBtn);
    const QString pdf = CertFolder() + "101401-Acme Inc.pdf";
    QVERIFY2(QFileInfo(pdf).isFile(), qPrintable(Env().Boxes().join(" // ")));
    // Making the PDF is what uses up the number. It advances in memory and in the ini file
    // together, so the next program start does not hand out 101401 again.
    QCOMPARE(modCalCertMaker::S().gNextCertNum, QString("101402"));
    Profile::ClearCache();
    QVERIFY(Env().ReadFile(IniPath()).contains("Next Cert Num=101402"));
    QVERIFY(!Page().SonicClickMakePDFCertBtn->isEnabled());
    QVERIFY(!Page().SonicClickEditTextFileBtn->isEnabled());

    QByteArray check;
    // An exit code of 0 is asked for and the output is searched as well, so a file that qpdf can
    // read but complains about does not pass.
    QCOMPARE(Tool("qpdf", {"--check", pdf}, &check), 0);
    QVERIFY2(!check.contains("WARNING"), check.constData());
    const QString text = PdfText(pdf);
    // The temperature and humidity exist only in the edited text file, so finding them here proves
    // that the PDF is made from the file on disk and not from the page's own data.
    for (const QString& s : {QString("Certificate of Calibration"), QString("Certificate No. : 101401"),
                             QString("Acme, Inc."), QString("CAL-7731"), QString("21.6\u00BAC"), QString("44 %RH"),
                             QString("In Tolerance"), QString(">>>>> End of Data <<<<<"), QString("Page 1")})
        QVERIFY2(text.contains(s), qPrintable(s + " missing from:\n" + text));
    QVERIFY(!text.contains("Out of Tolerance"));
    // No standard is listed in CalibCert.ini: no empty box for them.
    QVERIFY(!text.contains("Standards Used"));
    QVERIFY2(!PdfLines(pdf, 1).contains("."), qPrintable(PdfLines(pdf, 1).join("|")));
    const QString collapsed = text;
    // PdfText has reduced runs of blanks to one, so each recorded line is reduced the same way
    // before the search. Blank spacer lines are passed over, as an empty string would be found in
    // any text.
    for (const QString& line : Page().CalLines()) {
        if (line.trimmed().isEmpty()) continue;
        QVERIFY2(collapsed.contains(line.simplified()), qPrintable(line + " missing"));
    }

    // Page 1 at one pixel per point: the logo is drawn, the header rule at y 117.
    const QString png = QDir::tempPath() + "/cert39-page1";
    const QImage img = RenderPage(pdf, png);
    QCOMPARE(img.size(), QSize(612, 792));
    QVERIFY(NonWhitePixels(img, QRect(75, 45, 310, 60)) > 500);
    // Right of the title, only the rules are drawn.
    QVERIFY(NonWhitePixels(img, QRect(450, 116, 90, 3)) >= 90);
    // The strips just above and just below the rule must be blank. Together with the 90 dark
    // pixels of one full row, this fixes both the height of the rule and its thinness.
    QCOMPARE(NonWhitePixels(img, QRect(450, 111, 90, 3)), 0);
    QCOMPARE(NonWhitePixels(img, QRect(450, 120, 90, 2)), 0);
    QVERIFY(NonWhitePixels(img, QRect(450, 729, 90, 3)) >= 90);
    QVERIFY(img.save(QDir::tempPath() + "/cert39-page1-checked.png"));

    // Continue leaves for the hub and the next visit starts at the code.
    Click(Page().SonicClickContinueBtn);
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    OpenCalibrator();
    QCOMPARE(Page().textCertNum->Text(), QString("101402"));
    QVERIFY(Page().CalLines().isEmpty());
}

// Covers three ways out of a running certification: the Home button, F2 and the close box. The
// stage must be off directly after the way out is taken, without waiting for the hub to become
// active.
void CertPagesTest::closeBoxAndQuitSwitchThePowerStageOff() {
    StartProgram();
    OpenCalibrator();
    EnterCode("8206BLN");
    EnterData("Acme", "1", "");
    QCOMPARE(Sim::Bench().powerStage.load(), 1);

    // Home answered No: nothing changes.
    Env().Answer("Are you sure you want to quit the Instrument Calibration?", Desktop::vbNo);
    // Declining the question leaves the step and the stage as they were, so the technician can go
    // on with the same certificate.
    Click(Page().SonicClickHomeBtn);
    QCOMPARE(Page().Step(), 2);
    QCOMPARE(Sim::Bench().powerStage.load(), 1);

    // F2 answered Yes, in the high-range step.
    NextTest();
    QCOMPARE(RelayPattern(), 255);
    Env().Answer("Are you sure you want to quit the Instrument Calibration?", Desktop::vbYes);
    PressKey(&Page(), Qt::Key_F2);
    QCOMPARE(Sim::Bench().powerStage.load(), 0);
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    QCOMPARE(Page().Step(), 0);

    // The close box.
    OpenCalibrator();
    EnterCode("8206mwq");
    EnterData("Acme", "1", "");
    QCOMPARE(Sim::Bench().powerStage.load(), 1);
    CloseBox(&Page());
    QCOMPARE(Sim::Bench().powerStage.load(), 0);
    QVERIFY(!Page().CertActive());
}

// The page is never asked to leave, so its own switching-off plays no part. The wait is needed
// because the server acts by itself once it notices that the client has gone.
void CertPagesTest::serverSwitchesThePowerStageOffWhenItsClientGoesAway() {
    StartProgram();
    OpenCalibrator();
    EnterCode("8206KRT");
    EnterData("Acme", "1", "");
    QCOMPARE(Sim::Bench().powerStage.load(), 1);
    // The program lets go of the server with the page still at its step:
    // emberline itself switches the stage off before it ends.
    G().gTestMgr.reset();
    QVERIFY2(Spin([] { return Sim::Bench().powerStage.load() == 0; }, 15000), "the power stage stayed on");
    QVERIFY(Sim::Bench().commandAmps.load() < 0.01);
}

// The row with a trailing blank shows that the entry is not trimmed before it is compared. The row
// one character short shows that the beginning of a code is not enough.
void CertPagesTest::wrongCodeStaysAtTheCodeStep_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown") << "1234ABC";
    QTest::newRow("one character short") << "8206KR";
    QTest::newRow("blank") << "";
    QTest::newRow("with a blank") << "8206KRT ";
}

// A refusal keeps the step, empties the field, sounds a signal and leaves the stage off. Recorded
// sounds are cleared first so that one found later belongs to the refusal. The search through the
// labels is left out for a blank code, because every text contains the empty string.
void CertPagesTest::wrongCodeStaysAtTheCodeStep() {
    QFETCH(QString, code);
    StartProgram();
    OpenCalibrator();
    Sound::ClearRecorded();
    EnterCode(code);
    QCOMPARE(Page().Step(), 0);
    QVERIFY(Page().FramePwd->isVisible());
    QCOMPARE(Page().StatusLine(), QString("Error: Invalid Password"));
    QVERIFY(Page().TextCalCalPwd->Text().isEmpty());
    QVERIFY(!Sound::Recorded().isEmpty());
    QCOMPARE(Sim::Bench().powerStage.load(), 0);
    // The code is shown nowhere on the page.
    if (!code.trimmed().isEmpty())
        for (QLabel* l : Page().findChildren<QLabel*>()) QVERIFY(!l->text().contains(code.trimmed()));
}

void CertPagesTest::toleranceAndWideValuesTellTheTruth() {
    StartProgram();
    const QString txt = CertFolder() + "101401-Acme Inc.txt";
    struct Case {
        const char* name;
        QList<Point> volts, hi, lo;
        const char* tolerance;
        QStringList lines;   // recorded data lines the certificate must hold
    };
    const QList<Case> cases = {
        {"at the limits", {{"10.000", "10.010"}}, {{"4.000", "3.985"}}, {{"1.0000", "1.0015"}}, "In Tolerance",
         {"      10.0100         10.0000          10.0", "       3.9850          4.0000         -15.0",
          "       1.0015          1.0000           1.5"}},
        {"voltage beyond", {{"10.000", "10.0102"}}, {}, {}, "Out of Tolerance",
         {"      10.0102         10.0000          10.2"}},
        {"low range beyond", {}, {}, {{"1.0000", "0.9984"}}, "Out of Tolerance",
         {"       0.9984          1.0000          -1.6"}},
        {"wide deviation", {}, {{"4.000", "3.8766"}}, {}, "Out of Tolerance",
         {"       3.8766          4.0000         -123.4"}},
    };
    // Holds the file as it stood after the previous certificate. No PDF is made here, so the
    // number stays 101401 and each case appends to the same file; whatever follows this prefix is
    // the new certificate.
    QByteArray before;
    int certs = 0;
    for (const Case& c : cases) {
        OpenCalibrator();
        EnterCode("8206KRT");
        EnterData("Acme, Inc.", "CAL-7731", "J. Tester");
        for (const Point& p : c.volts) TakePoint(p);
        NextTest();
        for (const Point& p : c.hi) TakePoint(p);
        NextTest();
        for (const Point& p : c.lo) TakePoint(p);
        NextTest();
        QCOMPARE(Page().Step(), 5);
        ++certs;
        // The same number and owner: appended to the same file.
        const QByteArray all = Env().ReadFile(txt);
        // Appending must leave the earlier certificates untouched, byte for byte.
        QVERIFY2(all.startsWith(before), c.name);
        const QString added = QString::fromLatin1(all.mid(before.size()));
        QVERIFY2(added.startsWith("/Beg  \r\n"), c.name);
        QCOMPARE(all.count("/Beg  \r\n"), certs);
        QVERIFY2(added.contains(QString("/F**As Found: ") + c.tolerance + "\r\n"), c.name);
        QVERIFY2(added.contains(QString("/F**As Left:    ") + c.tolerance + "\r\n"), c.name);
        // The line ends on both sides anchor the whole line, so leading blanks and column
        // positions are checked as well as the numbers.
        for (const QString& l : c.lines) QVERIFY2(added.contains("\r\n" + l + "\r\n"), qPrintable(QString(c.name) + ": " + l));
        before = all;
        Click(Page().SonicClickContinueBtn);
        QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    }

    // More points than a hundred recorded lines: every one is recorded.
    OpenCalibrator();
    EnterCode("8206KRT");
    EnterData("Acme, Inc.", "CAL-7731", "J. Tester");
    for (int i = 1; i <= 100; ++i) TakePoint({QString::number(i * 0.1, 'f', 3), QString::number(i * 0.1 + 0.001, 'f', 3)});
    NextTest();
    NextTest();
    NextTest();
    QVERIFY(Page().CalLines().size() > 100);
    const QString added = QString::fromLatin1(Env().ReadFile(txt).mid(before.size()));
    QVERIFY(added.contains("\r\n      10.0010         10.0000           1.0\r\n"));
    QCOMPARE(added.count(QRegularExpression("\\d           1\\.0\\r\\n")), 100);
}

// The comma stands in the actual value in the first pair and in the reading in the second, so each
// field is shown to be checked. A refusal leaves no deviation and keeps Continue disabled, so
// nothing can reach the certificate.
void CertPagesTest::entryThatIsNotWhollyANumberIsRefused() {
    StartProgram();
    OpenCalibrator();
    EnterCode("8206KRT");
    EnterData("Acme", "1", "");
    for (const auto& [actual, reading] : QList<QPair<QString, QString>>{{"1,234", "1.234"}, {"1.234", "1,2"}}) {
        Env().Boxes().clear();
        TypeInto(Page().TextCalActual, actual);
        TypeInto(Page().TextCalReading, reading);
        Click(Page().SonicClickCalibrateBtn);
        QVERIFY2(Env().Boxes().join("\n").contains("is not a number"), qPrintable(Env().Boxes().join("\n")));
        QVERIFY(Page().lblCalDevFld->text().isEmpty());
        QVERIFY(!Page().SonicClickCal2ContinueBtn->isEnabled());
    }
    QCOMPARE(Page().CalLines().size(), 5);   // the heading only
}

// Three attempts that make no PDF come first, and the number and both buttons must outlast all of
// them. The last attempt then succeeds with the same certificate, which shows that nothing was
// used up on the way.
void CertPagesTest::refusedPdfLeavesTheNumberAndTheButtons() {
    StartProgram();
    OpenCalibrator();
    EnterCode("8206KRT");
    EnterData("Acme, Inc.", "CAL-7731", "J. Tester");
    TakePoint({"10.000", "10.001"});
    NextTest();
    NextTest();
    NextTest();
    const QString txt = CertFolder() + "101401-Acme Inc.txt";
    QVERIFY(QFileInfo(txt).isFile());
    Env().Answer("Generating the PDF Calibration Certificate", Desktop::vbYes);
    const QString share = G().gProgramDir;

    // The logo missing.
    const QString bare = Env().Root() + "/bare/";
    QDir().mkpath(bare);
    // The fonts are linked in so that the logo is the one thing missing from this folder. Without
    // them the attempt could stop at the font folder and show another message.
    QVERIFY(QFile::link(share + "Fonts", bare + "Fonts"));
    G().gProgramDir = bare;
    Env().Boxes().clear();
    Click(Page().SonicClickMakePDFCertBtn);
    QVERIFY2(Env().Boxes().join("\n").contains("Logo Artwork not found at \n" + bare + "Run-time Art/Logosml.jpg"),
             qPrintable(Env().Boxes().join("\n")));
    G().gProgramDir = share;

    // A character the PDF's fonts cannot encode, typed into the edited text
    // (saved in UTF-8 by the editor).
    QByteArray edited = Env().ReadFile(txt);
    edited.replace("Equipment Owner :  Acme, Inc.", "Equipment Owner :  Acme, Inc. \xCE\xA9");
    // The plus-minus and degree signs are single Latin-1 bytes, which are not valid UTF-8. They
    // are turned into ASCII so that the file is proper UTF-8 with the omega, the bytes CE A9, as
    // its one character outside ASCII.
    edited.replace("\xB1", "+/-");
    edited.replace("\xBA", "o");
    Env().WriteFile(txt, edited);
    Env().Boxes().clear();
    Click(Page().SonicClickMakePDFCertBtn);
    QVERIFY2(Env().Boxes().join("\n").contains("Error in WritePDF: "), qPrintable(Env().Boxes().join("\n")));
    // A failure in the middle of the work must leave no partial PDF under the certificate's name.
    QVERIFY(!QFileInfo::exists(CertFolder() + "101401-Acme Inc.pdf"));

    // No answered No.
    Env().Answer("Generating the PDF Calibration Certificate", Desktop::vbNo);
    Click(Page().SonicClickMakePDFCertBtn);
    // Neither the two failures nor the declined question may advance the number, in memory or in
    // the ini file.
    QCOMPARE(modCalCertMaker::S().gNextCertNum, QString("101401"));
    Profile::ClearCache();
    QVERIFY(!Env().ReadFile(IniPath()).contains("101402"));
    QVERIFY(Page().SonicClickMakePDFCertBtn->isEnabled());
    QVERIFY(Page().SonicClickEditTextFileBtn->isEnabled());

    // The text mended: the PDF is made and the number advances.
    edited.replace(" \xCE\xA9", "");
    Env().WriteFile(txt, edited);
    Env().Answer("Generating the PDF Calibration Certificate", Desktop::vbYes);
    Click(Page().SonicClickMakePDFCertBtn);
    QVERIFY(QFileInfo(CertFolder() + "101401-Acme Inc.pdf").isFile());
    QCOMPARE(modCalCertMaker::S().gNextCertNum, QString("101402"));
}

// ---------------------------------------------------------------- module

void CertPagesTest::certFileNameKeepsInsideTheFolder_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("name");
    QTest::newRow("comma and point") << "Acme, Inc." << "101401-Acme Inc";
    // Twelve characters of the owner are kept: Brannock, the blank and Lab.
    QTest::newRow("cut to twelve") << "Brannock Laboratories" << "101401-Brannock Lab";
    QTest::newRow("backslash and slash") << "..\\..\\x/y" << "101401-xy";
    // Proves the order of the two steps. Removing the points first and then cutting gives
    // ABCDEFGHIJKL; cutting first would keep A.B.C.D.E.F. and end as ABCDEF.
    QTest::newRow("twelve after removal") << "A.B.C.D.E.F.G.H.I.J.K.L.M" << "101401-ABCDEFGHIJKL";
    QTest::newRow("hyphen stays") << "Kline-Werk" << "101401-Kline-Werk";
}

void CertPagesTest::certFileNameKeepsInsideTheFolder() {
    QFETCH(QString, owner);
    QFETCH(QString, name);
    const QString got = modCalCertMaker::CertFileBaseName("101401", owner);
    QCOMPARE(got, name);
    // With neither kind of slash in the name, folder plus name cannot lead to another directory,
    // whatever the owner field holds.
    QVERIFY(!got.contains('/') && !got.contains('\\'));
}

// A missing, zero, negative or non-numeric count is taken as one instrument: with a count of 0 and
// ID1=DMM 1 the list still holds DMM 1. With no ID1 either, the list holds one blank entry and is
// not empty. A missing number starts at 101401.
void CertPagesTest::calibIniDefaultsAndCounts_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("num");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("missing") << QByteArray() << "" << "101401" << QStringList{""};
    QTest::newRow("zero") << QByteArray("[General]\r\nOperator Name=Kim\r\nNext Cert Num=101500\r\n"
                                        "[Calibration Instruments]\r\nNumber of Instruments=0\r\nID1=DMM 1\r\n")
                          << "Kim" << "101500" << QStringList{"DMM 1"};
    QTest::newRow("negative") << QByteArray("[Calibration Instruments]\r\nNumber of Instruments=-3\r\nID1=DMM 1\r\n")
                              << "" << "101401" << QStringList{"DMM 1"};
    QTest::newRow("text") << QByteArray("[Calibration Instruments]\r\nNumber of Instruments=abc\r\n") << "" << "101401"
                          << QStringList{""};
    QTest::newRow("two") << QByteArray("[Calibration Instruments]\r\nNumber of Instruments=2\r\nID1=DMM 1\r\nID2=Shunt\r\n")
                         << "" << "101401" << QStringList{"DMM 1", "Shunt"};
}

void CertPagesTest::calibIniDefaultsAndCounts() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, op);
    QFETCH(QString, num);
    QFETCH(QStringList, ids);
    ModuleFolders();
    // An empty row means that no ini file exists at all, which is not the same as a file without
    // keys.
    if (!ini.isEmpty()) Env().WriteFile(IniPath(), ini);
    modCalCertMaker::ReadWriteCalibIni(true);
    QCOMPARE(modCalCertMaker::S().gCertOperator, op);
    QCOMPARE(modCalCertMaker::S().gNextCertNum, num);
    QCOMPARE(modCalCertMaker::S().gCalInstruments, ids);
    QCOMPARE(modCalCertMaker::S().gCertHeader.size(), 12);
}

void CertPagesTest::calibIniKeysInOrder() {
    ModuleFolders();
    modCalCertMaker::ReadWriteCalibIni(true);
    modCalCertMaker::S().gCertOperator = "Kim";
    modCalCertMaker::S().gCalInstruments = QStringList{"DMM 1", "Shunt 10 A"};
    modCalCertMaker::ReadWriteCalibIni(false);
    const QString text = QString::fromLatin1(Env().ReadFile(IniPath()));
    // Starting at -1 lets the one comparison catch two faults: a key that is missing gives -1 and
    // fails, just as a key found before its predecessor does.
    int at = -1;
    for (const QString& key : {QString("[General]"), QString("Operator Name=Kim"), QString("Next Cert Num=101401"),
                               QString("[Calibration Instruments]"), QString("Number of Instruments=2"),
                               QString("ID1=DMM 1"), QString("ID2=Shunt 10 A")}) {
        const int next = text.indexOf(key);
        QVERIFY2(next > at, qPrintable(key + " out of order in\n" + text));
        at = next;
    }
}

void CertPagesTest::textCertificateIsAppendedWholeOrNotAtAll() {
    ModuleFolders();
    QFile f;
    Env().Boxes().clear();
    // An unknown mode is refused before anything is created on disk.
    QVERIFY(!modCalCertMaker::okOpenFile("Binary", CertFolder() + "x.txt", f));
    QVERIFY(!QFileInfo::exists(CertFolder() + "x.txt"));
    QVERIFY(!modCalCertMaker::okOpenFile("Append", "", f));
    QVERIFY(Env().Boxes().join("\n").contains("okOpenFile was been called for a blank file name"));

    // A certificate folder that is a file: nothing written, False.
    Env().WriteFile(Env().Root() + "/blocked", "x");
    // The source supplies a point so that the unusable folder is what stops the writing. The path
    // runs through blocked, which is a plain file, so nothing can be opened below it.
    modCalCertMaker::SetFormDataSource([] {
        modCalCertMaker::FormCalData d;
        d.points = {{2, 0.0}};
        return d;
    });
    modCalCertMaker::ReadWriteCalibIni(true);
    QVERIFY(!modCalCertMaker::WriteTextCalibrationFile(Env().Root() + "/blocked/101401-A.txt"));
    QCOMPARE(Env().ReadFile(Env().Root() + "/blocked"), QByteArray("x"));

    // A file that cannot take the write keeps what it had.
    const QString path = WriteCertificate("101401-Acme Inc.txt", {"line"});
    QVERIFY(!path.isEmpty());
    const QByteArray first = Env().ReadFile(path);
    // The recorded lines follow the /End mark, and the file closes with a complete line, so
    // another certificate can be appended directly after it.
    QVERIFY(first.endsWith("/End\r\nline\r\n"));
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    // A user with full rights, such as root, can write in spite of the permissions. The check is
    // then skipped, because the write would rightly succeed.
    if (!QFileInfo(path).isWritable()) {
        QVERIFY(!modCalCertMaker::WriteTextCalibrationFile(path));
        QCOMPARE(Env().ReadFile(path), first);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void CertPagesTest::pdfOfLongAndAppendedCertificates() {
    ModuleFolders();
    // Long: one certificate over two pages.
    QStringList lines{"=====================================================", "Voltage Calibration"};
    // Readings run from 10.001 to 69.001. Sixty lines under the certificate's header are more than
    // one page holds, but fit on two.
    for (int i = 0; i < 60; ++i) lines << QString("       %1         10.000        1.0").arg(10.001 + i, 0, 'f', 3);
    QString path = WriteCertificate("101401-Long.txt", lines);
    QVERIFY(!path.isEmpty());
    modCalCertMaker::SetCertFileName(path);
    QVERIFY2(modCalCertMaker::WritePDF(), qPrintable(Env().Boxes().join("\n")));
    QString pdf = modCalCertMaker::PdfFileNameFromText(path);
    QCOMPARE(Tool("qpdf", {"--check", pdf}), 0);
    QString p1 = PdfText(pdf, 1), p2 = PdfText(pdf, 2);
    QVERIFY(p1.contains(".... data continued on next page ..."));
    // Every page names its certificate and counts the pages.
    QVERIFY(p1.contains("Page 1 of 2"));
    QVERIFY(p2.contains("Page 2 of 2"));
    QVERIFY2(p2.contains("Certificate No. : 101401 (continued)"), qPrintable(p2));
    // Blank lines leave no marks.
    for (int page : {1, 2}) QVERIFY2(!PdfLines(pdf, page).contains("."), qPrintable(PdfLines(pdf, page).join("|")));
    QVERIFY(p2.contains(">>>>> End of Data <<<<<"));
    QVERIFY(!p2.contains(".... data continued"));
    // Asking for a page past the end gives no text, which confirms that there are exactly two.
    QVERIFY(PdfText(pdf, 3).isEmpty());
    QVERIFY(!Env().Opened().isEmpty());   // handed to the PDF reader

    // Appended: the second certificate's header on a page of its own.
    path = WriteCertificate("101401-Twice.txt", {"first"});
    modCalCertMaker::S().gNextCertNum = "101777";
    // The new number has to be saved, since WriteCertificate reads the ini file again before it
    // writes.
    modCalCertMaker::ReadWriteCalibIni(false);
    // The same path comes back because the second certificate is appended to the first file.
    QCOMPARE(WriteCertificate("101401-Twice.txt", {"second"}), path);
    modCalCertMaker::SetCertFileName(path);
    QVERIFY(modCalCertMaker::WritePDF());
    pdf = modCalCertMaker::PdfFileNameFromText(path);
    QCOMPARE(Tool("qpdf", {"--check", pdf}), 0);
    p1 = PdfText(pdf, 1);
    p2 = PdfText(pdf, 2);
    QVERIFY(p1.contains("Certificate No. : 101401"));
    QVERIFY(p2.contains("Certificate of Calibration"));
    QVERIFY(p2.contains("Certificate No. : 101777"));
    QVERIFY(p1.contains("Page 1 of 2") && p2.contains("Page 2 of 2"));
    // The second certificate begins on a fresh page with its own header and number, and the end
    // mark stands once, after the last of them.
    QVERIFY(p2.contains("second") && !p2.contains("first"));
    QVERIFY(p2.contains(">>>>> End of Data <<<<<") && !p1.contains(">>>>> End of Data"));

    // An existing PDF of the name is replaced.
    QVERIFY(modCalCertMaker::WritePDF());
    QCOMPARE(Tool("qpdf", {"--check", pdf}), 0);
}

// The standards listed in CalibCert.ini stand in their box on the
// certificate; entries left empty are not listed.
void CertPagesTest::standardsListedInTheIniAreInTheirBox() {
    ModuleFolders();
    // The count is 3 but ID2 is blank, so the certificate must announce /Eq#2 and list the other
    // two without a gap. The announced count has to match the lines that follow, because the PDF
    // uses it to tell the box from the text after it.
    Env().WriteFile(IniPath(), "[Calibration Instruments]\r\nNumber of Instruments=3\r\n"
                               "ID1=Reference voltmeter, serial 4471, due 03-2027\r\nID2=\r\n"
                               "ID3=Current shunt 10 A, serial 88, due 11-2027\r\n");
    const QString path = WriteCertificate("101401-Std.txt", {"data"});
    QVERIFY(!path.isEmpty());
    const QString text = QString::fromLatin1(Env().ReadFile(path));
    QVERIFY2(text.contains("/F**Standards Used to Calibrate Equipment\r\n/Eq#2\r\n"
                           "Reference voltmeter, serial 4471, due 03-2027\r\n"
                           "Current shunt 10 A, serial 88, due 11-2027\r\n"),
             qPrintable(text));
    modCalCertMaker::SetCertFileName(path);
    QVERIFY2(modCalCertMaker::WritePDF(), qPrintable(Env().Boxes().join("\n")));
    const QString pdf = modCalCertMaker::PdfFileNameFromText(path);
    const QStringList lines = PdfLines(pdf, 1);
    const int heading = int(lines.indexOf("Standards Used to Calibrate Equipment"));
    QVERIFY2(heading >= 0, qPrintable(lines.join("|")));
    QCOMPARE(lines.value(heading + 1), QString("Reference voltmeter, serial 4471, due 03-2027"));
    QCOMPARE(lines.value(heading + 2), QString("Current shunt 10 A, serial 88, due 11-2027"));
}

void CertPagesTest::pdfBoundsEquipmentCountAndMissingFiles() {
    ModuleFolders();
    // The extension is matched without regard to case and replaced. A name that does not end in
    // txt gives an empty result, so the PDF name can never equal the name of its source.
    QCOMPARE(modCalCertMaker::PdfFileNameFromText("/a/b.TXT"), QString("/a/b.pdf"));
    QCOMPARE(modCalCertMaker::PdfFileNameFromText("/a/b.doc"), QString());
    QCOMPARE(modCalCertMaker::NextLineY(100, true), 110.0);
    QCOMPARE(modCalCertMaker::NextLineY(100, false), 114.0);

    // An equipment count past the end and one of 0.
    for (const QByteArray& text : {QByteArray("/Beg  \r\nCertificate No. :  1\r\n/Eq#99\r\nDMM 1\r\nDMM 2\r\n"),
                                   QByteArray("/Beg  \r\nCertificate No. :  2\r\n/Eq#0\r\nplain\r\n/Eq#-4\r\nlast\r\n"),
                                   QByteArray("/Beg  \r\nCertificate No. :  3\r\n\r\n\r\n")}) {
        // Each pass overwrites the same text file. A count of 99 with two lines left must stop at
        // the end of the file and keep both; counts of 0 and -4 take no lines, so the lines after
        // them still appear. The last text has nothing but blank lines after its number and must
        // still give a valid PDF.
        const QString path = CertFolder() + "eq.txt";
        Env().WriteFile(path, text);
        modCalCertMaker::SetCertFileName(path);
        Env().Boxes().clear();
        QVERIFY2(modCalCertMaker::WritePDF(), qPrintable(Env().Boxes().join("\n")));
        const QString pdf = CertFolder() + "eq.pdf";
        QCOMPARE(Tool("qpdf", {"--check", pdf}), 0);
        const QString t = PdfText(pdf);
        QVERIFY(t.contains(">>>>> End of Data <<<<<"));
        if (text.contains("DMM 2")) QVERIFY(t.contains("DMM 2"));
        if (text.contains("last")) QVERIFY(t.contains("plain") && t.contains("last"));
    }

    // The text certificate missing.
    modCalCertMaker::SetCertFileName(CertFolder() + "none.txt");
    Env().Boxes().clear();
    QVERIFY(!modCalCertMaker::WritePDF());
    QVERIFY(Env().Boxes().join("\n").startsWith("Data file not found\n" + CertFolder() + "none.txt"));
    QVERIFY(!QFileInfo::exists(CertFolder() + "none.pdf"));

    // The font folder missing.
    const QString path = CertFolder() + "eq.txt";
    // The text left by the last pass above is still there, so the missing fonts are the one reason
    // for the refusal.
    modCalCertMaker::SetCertFileName(path);
    const QString bare = Env().Root() + "/nofonts/";
    QDir().mkpath(bare + "Run-time Art");
    // The logo is copied before gProgramDir changes, because LogoPath() depends on it and would
    // otherwise name the new folder, which has no logo yet.
    QVERIFY(QFile::copy(modCalCertMaker::LogoPath(), bare + "Run-time Art/Logosml.jpg"));
    G().gProgramDir = bare;
    Env().Boxes().clear();
    QVERIFY(!modCalCertMaker::WritePDF());
    QVERIFY(Env().Boxes().join("\n").startsWith("Font directory not found: \n" + bare + "Fonts"));
}

// Saves a picture of each step for a person to look at. The test itself checks that each picture
// can be grabbed and saved, and not how it looks.
void CertPagesTest::stepFramesRenderOffscreen() {
    StartProgram();
    OpenCalibrator();
    const QString dir = QDir::tempPath() + "/cert39-shots/";
    QDir().mkpath(dir);
    auto shot = [&](const QString& name) {
        // Pending layout and paint events are handled first, so the picture shows the state after
        // the last action.
        QCoreApplication::processEvents();
        const QImage img = Page().grab().toImage();
        QVERIFY(!img.isNull());
        QVERIFY(img.save(dir + name + ".png"));
    };
    TypeInto(Page().TextCalCalPwd, "8206");
    shot("step0-code");
    TypeInto(Page().TextCalCalPwd, QString());
    EnterCode("8206KRT");
    TypeInto(Page().TextEqOwner, "Acme, Inc.");
    TypeInto(Page().TextCalSerialNum, "CAL-7731");
    shot("step1-data");
    EnterData("Acme, Inc.", "CAL-7731", "J. Tester");
    // TakePoint is not used here, because it goes on to Continue, which empties the entry; the
    // picture should show the values together with their deviation.
    TypeInto(Page().TextCalActual, "10.000");
    TypeInto(Page().TextCalReading, "10.004");
    Click(Page().SonicClickCalibrateBtn);
    shot("step2-voltage");
    Click(Page().SonicClickCal2ContinueBtn);
    NextTest();
    shot("step3-high");
    NextTest();
    shot("step4-low");
    NextTest();
    shot("step5-files");
    QVERIFY(!Page().findChild<TextBox*>("TextCalCalPwd")->isVisible());
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// below it, or the meta-object code is missing when the program is linked.
KESTREL_QTEST_MAIN(CertPagesTest)
#include "test_CertPages.moc"
