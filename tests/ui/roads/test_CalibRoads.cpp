// The instrument calibration road from the main page: the hub reached
// through the main page's menu, every item of an adjust-mode calibration of
// the standard model (the six port items with the analyzer calibrator
// dialled as the run page instructs, the current-command alignment, the
// sense channels, the three thermocouples against the manual thermocouple
// calibrator), Generate Report and the certificate. The stored scale
// factors remove the errors the simulator's inputs were given, and the
// certificate lists every item as calibrated. Beside it, the calibrator's
// own certification from the same hub to its PDF certificate, the points
// read off the outputs the simulated analyzer gives the calibrator.
#include "ExternalTool.h"
#include "SimulatorIni.h"
#include "RoadSupport.h"
#include "QtTestRunner.h"

#include "sim/Environment.h"
#include "sim/PortCalibrator.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/pages/calib/frmInstCalibCalibrator.h"
#include "ui/pages/calib/frmInstCalibCertificate.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/frmInstCalibOutput.h"
#include "ui/pages/calib/frmInstCalibTc.h"
#include "ui/pages/calib/frmTcCalType.h"
#include "ui/pages/calib/frmTcCalWait.h"
#include "ui/pages/calib/modCalibPages.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>

using namespace RoadSupport;

namespace {

// An analyzer whose inputs carry the errors a calibration must find, its
// current command off by a little, the analyzer calibrator cabled to the
// ports and the sense cable, the manual thermocouple calibrator on the desk,
// no device under test.
const QByteArray kSimulatorIni = QByteArray(kCalibrationBenchIni) +
    "TsGain=0.3\r\nTsOffset=0.2\r\nTrGain=-0.2\r\nTrOffset=-0.3\r\nTtGain=0.25\r\nTtOffset=0.1\r\n";

frmInstCalibMenu* Hub() { return &frmInstCalibMenu::Instance(); }
frmInstCalibOutput* RunPage() { return &frmInstCalibOutput::Instance(); }
frmInstCalibTc* TcPage() { return &frmInstCalibTc::Instance(); }

double Scale(int i) { return VB::Val(Ini(Env().AppDir() + "sysparam.dat", "ScaleData", "Scale" + QString::number(i))); }

bool Visible(Form* f) { return f && f->IsLoaded() && f->isVisible(); }

// Runs `look` from the event loop every few milliseconds (also while the
// page waits inside a handler) until the sampler is destroyed.
std::unique_ptr<QTimer> Sampler(std::function<void()> look) {
    auto t = std::make_unique<QTimer>();
    t->setInterval(5);
    QObject::connect(t.get(), &QTimer::timeout, look);
    t->start();
    return t;
}

using kestrel::test::Tool;

// The rows of numbers a certificate's text holds: measured, actual and
// deviation, in the order printed.
QList<std::array<double, 3>> NumberRows(const QString& text) {
    QList<std::array<double, 3>> rows;
    static const QRegularExpression row("(?:^|\\s)(-?\\d+\\.\\d+)\\s+(-?\\d+\\.\\d+)\\s+(-?\\d+\\.\\d+)(?=\\s|$)");
    for (const QString& line : text.split('\n')) {
        auto m = row.match(line);
        if (m.hasMatch()) rows.append({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble()});
    }
    return rows;
}

}  // namespace

class CalibRoads : public QObject {
    Q_OBJECT
    Road road;

    // The main page's Instrument Calibration pops up its menu; its first
    // item opens the hub.
    void OpenHub() {
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn"));
        auto* menu = modPageStack::MainPage()->findChild<QMenu*>("InstCalPopUp");
        QVERIFY(menu);
        QVERIFY2(Spin([menu] { return menu->isVisible(); }, 5000), "the instrument calibration menu did not open");
        auto* item = modPageStack::MainPage()->findChild<QAction*>("mnuInstrumentCalibration");
        QVERIFY(item && item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QVERIFY2(WaitActive(Hub()), qPrintable(Situation()));
    }

    void BackToHub() { QVERIFY2(WaitActive(Hub()), qPrintable(RunPage()->LabelErrMsg->text() + " " + Situation())); }

    void StartItem(SonicClickButton* button) {
        Click(button);
        QVERIFY2(WaitActive(RunPage()), qPrintable(Situation()));
    }

    // One port item: the calibrator dialled (first to `preAmps` where the
    // run page starts on the low range), Begin, the reading settled at the
    // calibrator's value, Calibrate, the calibrator's meter typed, Update,
    // Save.
    void PortItem(SonicClickButton* button, double volts, double amps, double actual, double preAmps = -1.0) {
        Sim::Bench().SetCalibrator(volts, preAmps >= 0.0 ? preAmps : amps);
        StartItem(button);
        if (QTest::currentTestFailed()) return;
        frmInstCalibOutput* p = RunPage();
        Click(p->SonicClickBeginBtn);
        const auto settledAt = [p](double v) {
            return Spin([p, v] { return std::fabs(VB::Val(p->LabelGeneralMeasuredFld->text()) - v) <= 0.01 * v; }, 20000);
        };
        if (preAmps >= 0.0) {
            QVERIFY2(settledAt(preAmps), qPrintable(p->LabelGeneralMeasuredFld->text() + " " + p->LabelErrMsg->text()));
            Sim::Bench().SetCalibrator(volts, amps);
        }
        QVERIFY2(settledAt(actual), qPrintable(p->LabelGeneralMeasuredFld->text() + " " + p->LabelErrMsg->text()));
        Click(p->SonicClickCalibrateBtn);
        TypeInto(p->TextGeneralActual, QString::number(actual), p->SonicClickUpdateBtn);
        Click(p->SonicClickUpdateBtn);
        QVERIFY2(p->LabelErrMsg->text().isEmpty(), qPrintable(p->LabelErrMsg->text()));
        QVERIFY2(p->LabelGeneralCorrFld->text().endsWith(" %"), qPrintable(p->LabelGeneralCorrFld->text()));
        Click(p->SonicClickSaveBtn);
        BackToHub();
    }

private slots:
    void cleanup() { road.TearDown(); }

    void adjustCalibrationOfEveryItemToItsCertificate() {
        if (!road.Begin(kSimulatorIni)) return;
        OpenHub();
        if (QTest::currentTestFailed()) return;
        frmInstCalibMenu* hub = Hub();
        QCOMPARE(hub->CalMode(), int(kICalModeAdjust));
        for (int i = 0; i <= 8; ++i) QCOMPARE(modCalibPages::BackColorOf(hub->TextCalStatus(i)), modCalibPages::kRed);
        TypeInto(hub->txtBoxCalSerialNum, "4411", hub->txtBoxCalCertNum);
        TypeInto(hub->txtBoxCalCertNum, "2207", hub->txtBoxTCCalSerialNum);
        TypeInto(hub->txtBoxTCCalSerialNum, "808", hub->txtBoxTCCalCertNum);
        TypeInto(hub->txtBoxTCCalCertNum, "909", hub->txtBoxCalSerialNum);
        QVERIFY(!hub->SonicClickGenerateReportBtn->isEnabled());

        // The six port items, each range of each port.
        PortItem(hub->SonicClickVportVoltageBtn, 10.0, 4.0, 10.0);
        PortItem(hub->SonicClickVportCurrentBtn, 10.0, 4.0, 4.0);
        PortItem(hub->SonicClickVportCurrentBtn, 10.0, 0.4, 0.4, 0.02);
        PortItem(hub->SonicClickIportVoltageBtn, 10.0, 4.0, 10.0);
        PortItem(hub->SonicClickIportCurrentBtn, 10.0, 5.0, 5.0);
        PortItem(hub->SonicClickIportCurrentBtn, 10.0, 0.5, 0.5, 0.005);
        if (QTest::currentTestFailed()) return;

        // The alignment of the current command: the calibrator's load takes
        // whatever the analyzer regulates.
        Sim::Bench().SetCalibrator(10.0, 0.0);
        StartItem(hub->SonicClickAutoCurrAlignBtn);
        Click(RunPage()->SonicClickBeginBtn);
        QVERIFY2(Spin([] { return !RunPage()->IsRunning(); }, 30000), qPrintable(RunPage()->LabelErrMsg->text()));
        Click(RunPage()->SonicClickSaveBtn);
        BackToHub();

        // The sense channels: one pass, Continue.
        StartItem(hub->SonicClickSenseChBtn);
        Click(RunPage()->SonicClickBeginBtn);
        QVERIFY2(Spin([] { return !RunPage()->IsRunning(); }, 30000), qPrintable(RunPage()->LabelErrMsg->text()));
        QVERIFY2(RunPage()->SenseChOk(), qPrintable(RunPage()->LabelErrMsg->text()));
        Click(RunPage()->SonicClickContinueBtn);
        BackToHub();
        for (int i = 0; i <= 7; ++i)
            QVERIFY2(modCalibPages::BackColorOf(hub->TextCalStatus(i)) == modCalibPages::kGreen, qPrintable(QString::number(i)));
        QVERIFY(!hub->SonicClickGenerateReportBtn->isEnabled());

        // The thermocouples against the manual calibrator, moved from port
        // to port: the type asked once, each prompted temperature dialled.
        Click(hub->SonicClickThermocouplesBtn);
        QVERIFY2(WaitActive(TcPage()), qPrintable(Situation()));
        int typeAsked = 0, prompts = 0;
        QString lastPrompt;
        auto robot = Sampler([&] {
            if (Visible(frmTcCalType::Exists() ? &frmTcCalType::Instance() : nullptr)) {
                frmTcCalType& d = frmTcCalType::Instance();
                if (FormRuntime::Instance().ActiveForm() != &d) return;
                ++typeAsked;
                Tick(d.KitBtn(4));
                Click(d.SonicClickOKBtn);
                return;
            }
            if (Visible(frmTcCalWaitMan::Exists() ? &frmTcCalWaitMan::Instance() : nullptr)) {
                frmTcCalWaitMan& d = frmTcCalWaitMan::Instance();
                if (!d.Started() && d.SonicClickContinueBtn->isEnabled()) {
                    Sim::Bench().DialTcCalibrator(20.0);
                    Click(d.SonicClickContinueBtn);
                }
                return;
            }
            frmInstCalibTc* t = TcPage();
            if (t->InManualWait() && t->SonicClickContinueBtn->isEnabled()) {
                const QString text = t->LabelCalMsg->text();
                if (!text.startsWith("Set Calibrator Temperature to ") || text == lastPrompt) return;
                lastPrompt = text;
                ++prompts;
                Sim::Bench().DialTcCalibrator(VB::Val(text.mid(30)));
                Click(t->SonicClickContinueBtn);
                lastPrompt.clear();
            }
        });
        for (int port : {kTcTr, kTcTs, kTcTt}) {
            Sim::Bench().CableTcCalibrator(port);
            Click(TcPage()->SonicClickCalibrateBtn);
            QVERIFY2(Spin([] { return !TcPage()->IsRunning(); }, 30000), qPrintable(TcPage()->LabelCalMsg->text()));
            QVERIFY2(TcPage()->TcDone(port), qPrintable(TcPage()->LabelCalMsg->text() + " " + Situation()));
        }
        robot.reset();
        Sim::Bench().CableTcCalibrator(0);
        QCOMPARE(typeAsked, 1);
        QVERIFY2(prompts >= 3 * 16, qPrintable(QString::number(prompts)));
        QVERIFY(TcPage()->AllPassed());
        Click(TcPage()->SonicClickSaveBtn);
        BackToHub();
        QCOMPARE(modCalibPages::BackColorOf(hub->TextCalStatus(8)), modCalibPages::kGreen);

        // Each stored factor divides its input's gain error out (within
        // 0.1 %): the ports' scale items, the current command's slope and
        // offsets, the sense amplifier's offset and the thermocouples'
        // slopes and offsets (against the calibrator's own error too).
        const Sim::Settings& s = road.Truth();
        const struct {
            int index;
            double nominal, gain;
        } ports[] = {{1, s.vportVSense, s.errors.vportV.gain}, {9, s.vportIHi, s.errors.vportIHi.gain},
                     {8, s.vportILo, s.errors.vportILo.gain},  {5, s.iportVSense, s.errors.iportV.gain},
                     {13, s.iportIHi, s.errors.iportIHi.gain}, {12, s.iportILo, s.errors.iportILo.gain}};
        for (const auto& f : ports)
            QVERIFY2(std::fabs(Scale(f.index) * (1.0 + f.gain) / f.nominal - 1.0) < 0.001,
                     qPrintable(QString("Scale%1 = %2").arg(f.index).arg(Scale(f.index))));
        QVERIFY2(std::fabs(Scale(18) / s.icmdSlope - 1.0) < 0.001, qPrintable(QString::number(Scale(18))));
        QVERIFY2(std::fabs(Scale(16) - s.icmdOffset) < 0.005, qPrintable(QString::number(Scale(16))));
        QVERIFY2(std::fabs(Scale(17) - s.icmdOffset) < 0.005, qPrintable(QString::number(Scale(17))));
        QVERIFY2(std::fabs(Scale(24) - s.opAmpOffset) < 0.0005, qPrintable(QString::number(Scale(24))));
        const struct {
            int slope, offset;
            double nominal;
            Sim::ChannelError error;
        } tcs[] = {{0, 21, s.slopeTs, s.errors.ts}, {3, 22, s.slopeTr, s.errors.tr}, {4, 23, s.slopeTt, s.errors.tt}};
        const double calError = s.tcCalibrator.errorDegC;
        for (const auto& t : tcs) {
            QVERIFY2(std::fabs(Scale(t.slope) * (1.0 + t.error.gain) / t.nominal - 1.0) < 0.001,
                     qPrintable(QString("Scale%1 = %2").arg(t.slope).arg(Scale(t.slope))));
            QVERIFY2(std::fabs(Scale(t.offset) + (t.error.offset + calError * (1.0 + t.error.gain)) / (1.0 + t.error.gain)) < 0.05,
                     qPrintable(QString("Scale%1 = %2").arg(t.offset).arg(Scale(t.offset))));
        }

        // Generate Report: the certificate of the complete calibration.
        QVERIFY(hub->SonicClickGenerateReportBtn->isEnabled());
        QStringList results;
        WhenShown("frmInstCalibCertificate", [&results](Form* f) {
            auto* c = static_cast<frmInstCalibCertificate*>(f);
            QCOMPARE(c->txtBoxCalSerialNum->Text(), QString("4411"));
            QCOMPARE(c->txtBoxTCCalCertNum->Text(), QString("909"));
            TypeInto(c->txtBoxOperatorName, "A. Tester", c->txtBoxCompanyName);
            TypeInto(c->txtBoxCompanyName, "Acme Thermal", c->txtBoxOperatorName);
            Click(c->SonicClickContinueBtn);
            results << c->lblResults->text();
            Click(c->SonicClickContinueBtn);
        });
        Click(hub->SonicClickGenerateReportBtn);
        QVERIFY2(Spin([&results] { return !results.isEmpty() && !frmInstCalibCertificate::Instance().isVisible(); }, 10000),
                 qPrintable(Situation()));
        QVERIFY2(results[0].startsWith("Calibration certificate written to file: \n"), qPrintable(results[0]));
        const QString path = results[0].section('\n', 1);
        QCOMPARE(QFileInfo(path).fileName(), QString("KS7CAL_C1.txt"));
        const QString cert = QString::fromLatin1(ReadAll(path));
        QVERIFY2(cert.count("Calibration complete") == 9, qPrintable(cert));
        QVERIFY2(!cert.contains("NOT CALIBRATED") && !cert.contains("incomplete calibration"), qPrintable(cert));
        QVERIFY2(QRegularExpression("Calibration Certification No\\.:  1\\d{6}\r\n").match(cert).hasMatch(), qPrintable(cert));
        for (const char* text : {"A. Tester", "Acme Thermal", "4411", "2207", "808", "909"})
            QVERIFY2(cert.contains(text), qPrintable(QString(text) + "\n" + cert));
    }

    // The calibrator's certification from the main page: the hub's hidden
    // key, the access code, the certificate data, the points read off the
    // reference with the calibrator dialled and cabled as the analyzer sets
    // it, the text certificate and the PDF made from it.
    void calibratorCertificationToItsPdfCertificate() {
        if (!road.Begin(kSimulatorIni)) return;
        OpenHub();
        if (QTest::currentTestFailed()) return;
        PressKey(Hub(), Qt::Key_F1, Qt::AltModifier);
        frmInstCalibCalibrator* page = nullptr;
        QVERIFY2(Spin([&page] {
                     if (!frmInstCalibCalibrator::Exists()) return false;
                     page = &frmInstCalibCalibrator::Instance();
                     return page->isVisible() && FormRuntime::Instance().ActiveForm() == page;
                 }, 10000),
                 qPrintable(Situation()));
        QCOMPARE(page->Step(), 0);
        TypeInto(page->TextCalCalPwd, "8206krt", page->SonicClickPwdContinueBtn);
        Click(page->SonicClickPwdContinueBtn);
        QVERIFY2(page->Step() == 1, qPrintable(StatusOf(page)));
        const QString certNum = page->textCertNum->Text();
        QCOMPARE(certNum, QString("101401"));
        TypeInto(page->TextCalOperator, "R. Ostrander", page->TextEqOwner);
        TypeInto(page->TextEqOwner, "Acme Thermal", page->TextCalSerialNum);
        TypeInto(page->TextCalSerialNum, "CX-2290", page->TextCalOperator);
        Click(page->SonicClickCalContinueBtn);
        QVERIFY2(page->Step() == 2, qPrintable(Situation()));

        // What the calibrator presents with the analyzer's relays as they
        // stand and its dials as set.
        const auto outputs = [this] {
            return Sim::CalibratorOutputs(road.Truth().calibrator, Sim::Bench().relayByte.load(), Sim::Bench().calVolts.load(),
                                          Sim::Bench().calAmps.load());
        };
        struct Point {
            int step;
            double volts, amps;   // the calibrator's dials
            QString reading;      // its meter
        };
        const QList<Point> points = {{2, 10.0, 4.0, "10.004"}, {2, 5.0, 4.0, "4.997"}, {3, 10.0, 4.0, "4.012"},
                                     {4, 10.0, 1.5, "1.5008"}};
        QList<std::array<double, 3>> expected;
        int step = 2;
        for (const Point& p : points) {
            while (step < p.step) {
                Click(page->SonicClickNextTestBtn);
                ++step;
                QCOMPARE(page->Step(), step);
            }
            Sim::Bench().SetCalibrator(p.volts, p.amps);
            QCOMPARE(Sim::Bench().powerStage.load(), 1);
            // The reference reads what the cabled output carries.
            const Sim::CalibratorPorts c = outputs();
            const double actual = step == 2 ? c.vportV : c.vportI;
            QVERIFY2(step == 2 ? c.vportVolts : (!c.vportVolts && !c.iportLoad), qPrintable(QString::number(step)));
            QCOMPARE(actual, step == 2 ? p.volts : p.amps);
            TypeInto(page->TextCalActual, QString::number(actual, 'f', step == 4 ? 4 : 3), page->TextCalReading);
            TypeInto(page->TextCalReading, p.reading, page->TextCalActual);
            Click(page->SonicClickCalibrateBtn);
            const double deviation = (VB::Val(p.reading) - actual) * 1000.0;
            QVERIFY2(std::fabs(VB::Val(page->lblCalDevFld->text()) - deviation) < 0.05,
                     qPrintable(page->lblCalDevFld->text() + " against " + QString::number(deviation)));
            Click(page->SonicClickCal2ContinueBtn);
            expected.append({VB::Val(p.reading), actual, deviation});
        }
        Click(page->SonicClickNextTestBtn);
        QVERIFY2(page->Step() == 5, qPrintable(Situation()));
        QCOMPARE(Sim::Bench().powerStage.load(), 0);

        const QString folder = road.Data() + "CalCerts/";
        const QString txt = folder + certNum + "-Acme Thermal.txt";
        QVERIFY2(QFileInfo(txt).isFile(), qPrintable(FilesBelow(road.Data()).join(", ")));
        QCOMPARE(NumberRows(QString::fromLatin1(ReadAll(txt))).size(), expected.size());
        Env().Answer("Generating the PDF Calibration Certificate", Desktop::vbYes);
        Click(page->SonicClickMakePDFCertBtn);
        const QString pdf = folder + certNum + "-Acme Thermal.pdf";
        QVERIFY2(QFileInfo(pdf).isFile(), qPrintable(Situation()));
        QVERIFY(Env().Opened().contains(pdf));

        QByteArray out;
        QCOMPARE(Tool("qpdf", {"--check", pdf}, &out), 0);
        QVERIFY2(!out.contains("WARNING"), out.constData());
        QCOMPARE(Tool("pdftotext", {"-layout", pdf, "-"}, &out), 0);
        const QString text = QString::fromUtf8(out);
        const QString flat = text.simplified();
        for (const QString& s : {QString("Certificate of Calibration"), "Certificate No. : " + certNum, QString("Acme Thermal"),
                                 QString("CX-2290"), QString("In Tolerance")})
            QVERIFY2(flat.contains(s), qPrintable(s + " missing from:\n" + text));
        QVERIFY(!flat.contains("Out of Tolerance"));
        const auto rows = NumberRows(text);
        QVERIFY2(rows.size() == expected.size(), qPrintable(text));
        for (int i = 0; i < rows.size(); ++i)
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::fabs(rows[i][k] - expected[i][k]) < (k == 2 ? 0.05 : 0.0005),
                         qPrintable(QString("row %1 column %2: %3 against %4").arg(i).arg(k).arg(rows[i][k]).arg(expected[i][k])));

        // The first page as the reader shows it: a letter page, inked in
        // its upper part (the logo and the heading) and its body.
        const QString png = Env().Root() + "/cert-page1";
        QCOMPARE(Tool("pdftoppm", {"-png", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, png}), 0);
        const QImage img(png + ".png");
        QCOMPARE(img.size(), QSize(612, 792));
        const auto inked = [&img](const QRect& area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) n += qGray(img.pixel(x, y)) < 200;
            return n;
        };
        QVERIFY(inked(QRect(0, 0, 612, 130)) > 500);
        QVERIFY(inked(QRect(0, 130, 612, 500)) > 2000);

        // Continue: back to the hub, Home: the main page.
        Click(page->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Hub()), qPrintable(Situation()));
        Click(Hub()->SonicClickHomeBtn);
        QVERIFY2(WaitActive(modPageStack::MainPage()), qPrintable(Situation()));
    }
};

KESTREL_QTEST_REGISTER(CalibRoads);
#include "test_CalibRoads.moc"
