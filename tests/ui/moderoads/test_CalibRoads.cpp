// The instrument calibration road from the main page: the hub reached
// through the main page's menu, every item of an adjust-mode calibration of
// the standard model (the six port items with the analyzer calibrator
// dialled as the run page instructs, the current-command alignment, the
// sense channels, the three thermocouples against the manual thermocouple
// calibrator), Generate Report and the certificate. The stored scale
// factors remove the errors the simulator's inputs were given, and the
// certificate lists every item as calibrated.
#include "RoadSupport.h"
#include "QtTestRunner.h"

#include "sim/Environment.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/pages/calib/frmInstCalibCertificate.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/frmInstCalibOutput.h"
#include "ui/pages/calib/frmInstCalibTc.h"
#include "ui/pages/calib/frmTcCalType.h"
#include "ui/pages/calib/frmTcCalWait.h"
#include "ui/pages/calib/modCalibPages.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>

#include <cmath>

using namespace RoadSupport;

namespace {

// An analyzer whose inputs carry the errors a calibration must find, its
// current command off by a little, the analyzer calibrator cabled to the
// ports and the sense cable, the manual thermocouple calibrator on the desk,
// no device under test.
const QByteArray kSimulatorIni =
    "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=11\r\nOpAmpOffset=-2.478\r\nICmdSlope=1.004\r\nICmdOffset=0.01\r\n"
    "ServoBase=1.25\r\nServoPerAmp=0.5\r\nExtSupplyVolts=5\r\n"
    "[Channel1]\r\nPresent=False\r\n"
    "[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n"
    "[TcCalibrator]\r\nType=T\r\nError=0.02\r\n"
    "[ChannelErrors]\r\n"
    "VportVGain=0.3\r\nVportIHiGain=-0.25\r\nVportILoGain=0.2\r\n"
    "IportVGain=-0.3\r\nIportIHiGain=0.35\r\nIportILoGain=-0.2\r\n"
    "Sense1Gain=0.05\r\nSense2Gain=-0.05\r\nSense3Gain=0.1\r\n"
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

}  // namespace

class CalibRoads : public QObject {
    Q_OBJECT
    Road road;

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
        // The main page's Instrument Calibration pops up its menu; its first
        // item opens the hub.
        Click(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn"));
        auto* menu = modPageStack::MainPage()->findChild<QMenu*>("InstCalPopUp");
        QVERIFY(menu);
        QVERIFY2(Spin([menu] { return menu->isVisible(); }, 5000), "the instrument calibration menu did not open");
        auto* item = modPageStack::MainPage()->findChild<QAction*>("mnuInstrumentCalibration");
        QVERIFY(item && item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QVERIFY2(WaitActive(Hub()), qPrintable(Situation()));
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
                d.KitBtn(4)->click();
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
};

KESTREL_QTEST_REGISTER(CalibRoads);
#include "test_CalibRoads.moc"
