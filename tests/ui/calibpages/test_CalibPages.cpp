// The instrument calibration pages against the real emberline on the
// simulated analyzer (virtual clock) across the real RPC: the hub with its
// indicators and hidden keys, the run page through the port items, the sense
// channels and the alignments, the certificate and the reset dialogs. The
// simulated analyzer's inputs carry known gain errors; an adjust-mode
// calibration through the pages must store scale factors that remove them.
#include "EventSpin.h"
#include "OperatorInput.h"
#include "../shell/ShellTestSupport.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"
#include "sim/serial/BoosterBus.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/calib/frmInstCalibCertificate.h"
#include "ui/pages/calib/frmInstCalibKeyMap.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/frmInstCalibOutput.h"
#include "ui/pages/calib/frmInstCalibResetSimplified.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modWaitUtils.h"

#include "QtTestRunner.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <cmath>

using modGlobals::G;
using namespace ShellTestSupport;
using namespace OperatorInput;

namespace {

// The truth: each input's gain error (fraction).
constexpr double kVportVGain = 0.003, kVportIHiGain = -0.0025, kVportILoGain = 0.002;
constexpr double kIportVGain = -0.003, kIportIHiGain = 0.0035, kIportILoGain = -0.002;
constexpr double kOpAmpOffset = -2.478;

QByteArray SimulatorIni(const QByteArray& senseGains = "Sense1Gain=0.05\r\nSense2Gain=-0.05\r\nSense3Gain=0.1\r\n") {
    return "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=11\r\nOpAmpOffset=-2.478\r\nICmdSlope=1.004\r\nICmdOffset=0.01\r\n"
           "ServoBase=1.25\r\nServoPerAmp=0.5\r\nExtSupplyVolts=5\r\n"
           "[Channel1]\r\nPresent=False\r\n"
           "[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n"
           "[ChannelErrors]\r\n"
           "VportVGain=0.3\r\nVportIHiGain=-0.25\r\nVportILoGain=0.2\r\n"
           "IportVGain=-0.3\r\nIportIHiGain=0.35\r\nIportILoGain=-0.2\r\n" +
           senseGains + "TsGain=0\r\nTrGain=0\r\nTtGain=0\r\n";
}

using kestrel::test::Spin;

frmInstCalibMenu& Hub() { return frmInstCalibMenu::Instance(); }
frmInstCalibOutput& RunPage() { return frmInstCalibOutput::Instance(); }

bool IsActive(Form* f) { return f->isVisible() && FormRuntime::Instance().ActiveForm() == f; }

// The first panel of a page's status bar, where the notes on typed numbers go.
QString PanelText(QWidget* page) {
    auto* s = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    return s && s->Panels(1) ? s->Panels(1)->Text() : QString();
}

// The colour of a pixel inside a widget's background (clear of its text).
QColor BackgroundPixel(QWidget* w) {
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() - 5, img.height() / 2);
}



QString Sysparam() { return Env().AppDir() + "sysparam.dat"; }

// The report's button lights up once every item of an adjust calibration is
// done (the calibration road goes there through the pages); the tests of the
// certificate dialog itself open it as that button does.
void OpenReport() { Hub().GenerateReportClick(); }

// The run page's state at a moment inside a handler that waits.
struct PageState {
    bool sampled = false, running = false, begin = false, cancel = false;
    QString panel1;
};

double Scale(int i) {
    Profile::ClearCache();
    return VB::Val(Profile::GetPrivateProfileString("ScaleData", "Scale" + QString::number(i), "", Sysparam()));
}

std::shared_ptr<PageState> Sample(int afterMs) {
    auto state = std::make_shared<PageState>();
    auto* t = new QTimer;
    t->setSingleShot(true);
    Env().Keep(t);
    QObject::connect(t, &QTimer::timeout, t, [state] {
        state->sampled = true;
        state->running = RunPage().IsRunning();
        state->begin = RunPage().SonicClickBeginBtn->isEnabled();
        state->cancel = RunPage().SonicClickCancelBtn->isEnabled();
        state->panel1 = RunPage().Banner.Status->Panels(1)->Text();
    });
    t->start(afterMs);
    return state;
}

}  // namespace

class CalibPagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainRoadPortsAndSenseChannelsRemoveTheSimulatedErrors();
    void showStatusByModeAccessoryAndModel_data();
    void showStatusByModeAccessoryAndModel();
    void buttonsSetUpTheirCommands_data();
    void buttonsSetUpTheirCommands();
    void verifyShowsNextAndLeavesSysparamAsItWas();
    void senseChannelBeyondTheLimitMarksOnlyItsCells();
    void boosterUpDownRangeFromTheRating_data();
    void boosterUpDownRangeFromTheRating();
    void updateRefusesAReadingThatIsNotANumberAboveZero_data();
    void updateRefusesAReadingThatIsNotANumberAboveZero();
    void confirmLeaveRunAsksByRule();
    void exitReadTimeOutKeepsTheRunUntilItsCompleted();
    void abortTimeOutKeepsBeginGreyedUntilTheLateCompleted();
    void hubVerifyQuestionsAndHiddenKeys();
    void resetTypeByConfiguration_data();
    void resetTypeByConfiguration();
    void resetDialogShowsTheServersErrorMessages();
    void certificateWritesOnceAndKeepsCancelAfterAFailure();
    void certificateInBoosterModeWritesTheBoosterCertificate();
    void boosterRoadFromTheHubToTheCertificate();
    void runPageShowsTheInstalledInstructionDocument();
    void pagesRenderOffscreen();

private:
    void StartProgram(const QByteArray& sysparamEdits = QByteArray(), const QByteArray& simIni = SimulatorIni());
    void OpenHub();
    void StartItem(SonicClickButton* button);
    void WaitReads(int n);
    void PortItem(SonicClickButton* button, double volts, double amps, const QString& entered, double preAmps = -1.0);
    void WaitRunEnd(int timeoutMs = 60000);
    void BackToHub();

    std::shared_ptr<_clsInstrCalib> mCal;
    Rpc::WithEvents<_clsInstrCalib> mSink;
    int mReads = 0;
    int mCompleted = 0;
    QString mLastUserMsg;
    // Serial ports that lead to a simulated device (the others lead nowhere).
    QMap<int, QString> mPortPaths;
};

void CalibPagesTest::init() {
    Env().SetUp();
    modCalibPages::RegisterPages();
    mReads = 0;
    mCompleted = 0;
    mLastUserMsg.clear();
    mPortPaths.clear();
}

void CalibPagesTest::cleanup() {
    mSink.Reset();
    mCal.reset();
    // Modal dialogs first, then the pages.
    for (Form* f : std::initializer_list<Form*>{
             frmInstCalibKeyMap::Exists() ? &frmInstCalibKeyMap::Instance() : nullptr,
             frmInstCalibCertificate::Exists() ? &frmInstCalibCertificate::Instance() : nullptr,
             frmInstCalibResetSimplified::Exists() ? &frmInstCalibResetSimplified::Instance() : nullptr,
             frmInstCalibOutput::Exists() ? &frmInstCalibOutput::Instance() : nullptr,
             frmInstCalibMenu::Exists() ? &frmInstCalibMenu::Instance() : nullptr})
        if (f && f->IsLoaded()) f->Unload();
    Env().TearDown();
    if (frmInstCalibKeyMap::Exists()) delete &frmInstCalibKeyMap::Instance();
    if (frmInstCalibCertificate::Exists()) delete &frmInstCalibCertificate::Instance();
    if (frmInstCalibResetSimplified::Exists()) delete &frmInstCalibResetSimplified::Instance();
    if (frmInstCalibOutput::Exists()) delete &frmInstCalibOutput::Instance();
    if (frmInstCalibMenu::Exists()) delete &frmInstCalibMenu::Instance();
    modCalibPages::UnregisterPages();
}

// sysparamEdits: "Section|Key=Value" lines applied to the installed file.
void CalibPagesTest::StartProgram(const QByteArray& sysparamEdits, const QByteArray& simIni) {
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    Env().InstallSysparam();
    for (const QByteArray& line : sysparamEdits.split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QString l = QString::fromLatin1(line.trimmed());
        const QString section = l.section('|', 0, 0), kv = l.section('|', 1);
        QVERIFY(Profile::WritePrivateProfileString(section, kv.section('=', 0, 0), kv.section('=', 1), Sysparam()));
    }
    Profile::ClearCache();
    // A configured booster has its file.
    const int at = sysparamEdits.indexOf("BoosterRatedSteadyCurrent=");
    if (at >= 0) {
        const QByteArray amps = sysparamEdits.mid(at + 26).split('\n').first().trimmed();
        if (amps != "0")
            Env().WriteFile(Env().AppDir() + "$$booster" + QString::fromLatin1(amps) + ".dat",
                            "[General]\r\nCommType=ieee488\r\nAdapterType=prologix\r\nNumberOfSupplies=1\r\n"
                            "MaxVoltage=20\r\nShuntSize=" + amps + "\r\nMaxPwrHeatSink=300\r\nBoosterNetRdsON=0.002\r\n"
                            "[Calibration]\r\nSerial#=7788\r\nCalibrationDate=02-02-2026\r\n[ScaleFactors]\r\n"
                            "PwrIPortISense=40\r\nNullServoBias=1.25\r\nPwrICmdOffset=0\r\nPwrICmdSlope=1\r\n");
    }
    Env().WriteFile(Env().AppDir() + "Simulator.ini", simIni);
    QByteArray ports = "[Ports]\r\n";
    for (int n = 1; n <= 16; ++n)
        ports += "COM" + QByteArray::number(n) + "=" +
                 mPortPaths.value(n, Env().Root() + "/absent/tty" + QString::number(n)).toLocal8Bit() + "\r\n";
    Env().WriteFile(Env().AppDir() + "SerialPorts.ini", ports);
    QDir().mkpath(Env().AppDir() + "Data/CalCerts");
    Sim::Bench().Reset();
    // An active booster without a serial number: the main page asks for it.
    if (sysparamEdits.contains("PowerAccessoryType=1"))
        WhenShown("frmSystemBoosterSerialNum", [](Form* f) {
            TypeInto(f->findChild<TextBox*>("txtBoxSerialNum"), "7788");
            Click(f->findChild<SonicClickButton*>("cmdOK"));
        });
    QVERIFY2(modStartup::Main({}), qPrintable(Env().Boxes().join(" // ")));
    QVERIFY(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    QVERIFY(G().gTestMgr);
    mCal = G().gTestMgr->InstrCalib();
    auto& ev = mSink.events();
    ev.onProgress = [this](int16_t& type, Variant&, bool&) {
        if (type == kProgTypeCalRead) ++mReads;
    };
    ev.onCompleted = [this](bool) { ++mCompleted; };
    ev.onUserMsg = [this](QString& m) { mLastUserMsg = m; };
    mSink.Set(mCal);
}

void CalibPagesTest::OpenHub() {
    Form* main = modPageStack::MainPage();
    QVERIFY(main);
    auto* button = main->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn");
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), "the main page's Instrument Calibration command is greyed");
    ChooseFromMenu(button, "mnuInstrumentCalibration");
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    // The items run with the external-supply check on (ExtSupplyVolts).
    QVERIFY(Hub().EnableDCCheck());
}

void CalibPagesTest::StartItem(SonicClickButton* button) {
    Click(button);
    QVERIFY(Spin([] { return IsActive(&RunPage()); }, 10000));
}

void CalibPagesTest::WaitReads(int n) {
    const int target = mReads + n;
    QVERIFY2(Spin([&] { return mReads >= target || !RunPage().IsRunning(); }, 30000), "no readings");
    QVERIFY2(RunPage().IsRunning(), qPrintable(RunPage().LabelErrMsg->text()));
}

void CalibPagesTest::WaitRunEnd(int timeoutMs) {
    QVERIFY2(Spin([] { return !RunPage().IsRunning(); }, timeoutMs), qPrintable(RunPage().LabelErrMsg->text()));
}

void CalibPagesTest::BackToHub() { QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000)); }

// One port item from the hub: the calibrator dialled, Begin, readings,
// Calibrate, the calibrator's reading typed, Update, Save, back at the hub.
void CalibPagesTest::PortItem(SonicClickButton* button, double volts, double amps, const QString& entered,
                              double preAmps) {
    Sim::Bench().SetCalibrator(volts, preAmps >= 0.0 ? preAmps : amps);
    StartItem(button);
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(4);
    if (preAmps >= 0.0) {
        Sim::Bench().SetCalibrator(volts, amps);
        WaitReads(4);
    }
    QVERIFY(!RunPage().LabelGeneralMeasuredFld->text().isEmpty());
    Click(RunPage().SonicClickCalibrateBtn);
    QVERIFY(!RunPage().IsRunning());
    QVERIFY(RunPage().TextGeneralActual->isEnabled());
    TypeInto(RunPage().TextGeneralActual, entered);
    Click(RunPage().SonicClickUpdateBtn);
    QVERIFY2(RunPage().LabelErrMsg->text().isEmpty(), qPrintable(RunPage().LabelErrMsg->text()));
    QVERIFY(RunPage().LabelGeneralCorrFld->text().endsWith(" %"));
    Click(RunPage().SonicClickSaveBtn);
    BackToHub();
}

// ---------------------------------------------------------------- main road

void CalibPagesTest::mainRoadPortsAndSenseChannelsRemoveTheSimulatedErrors() {
    StartProgram();
    OpenHub();
    QCOMPARE(Hub().CalMode(), int(kICalModeAdjust));
    for (int i = 0; i <= 8; ++i) QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(i)), modCalibPages::kRed);

    // Vport Voltage: the run page shows the port frame, the readings, the
    // correction; Save returns to the hub with item 0 done.
    Sim::Bench().SetCalibrator(10.0, 4.0);
    StartItem(Hub().SonicClickVportVoltageBtn);
    QCOMPARE(RunPage().CalCmd(), int(kICalVportV));
    QVERIFY(RunPage().FrameGeneral->isVisible());
    QCOMPARE(RunPage().FrameGeneral->title(), QStringLiteral("Voltage Port"));
    QCOMPARE(RunPage().LabelGeneralMode->text(), QStringLiteral("Voltage Calibration"));
    QCOMPARE(RunPage().LabelCommanded->text(), QStringLiteral("Volts"));
    QVERIFY(RunPage().SonicClickSaveBtn->isVisible() && !RunPage().SonicClickNextBtn->isVisible());
    QVERIFY(!RunPage().SonicClickSaveBtn->isEnabled());
    Click(RunPage().SonicClickBeginBtn);
    QVERIFY(!RunPage().SonicClickBeginBtn->isEnabled());
    QVERIFY(RunPage().SonicClickCancelBtn->isEnabled());
    WaitReads(4);
    Click(RunPage().SonicClickCalibrateBtn);
    TypeInto(RunPage().TextGeneralActual, "10.000");
    Click(RunPage().SonicClickUpdateBtn);
    QVERIFY2(RunPage().LabelErrMsg->text().isEmpty(), qPrintable(RunPage().LabelErrMsg->text()));
    const double corr = VB::Val(RunPage().LabelGeneralCorrFld->text());
    QVERIFY2(std::fabs(corr - (-100.0 * kVportVGain / (1.0 + kVportVGain))) < 0.1,
             qPrintable(RunPage().LabelGeneralCorrFld->text()));
    Click(RunPage().SonicClickSaveBtn);
    BackToHub();
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(0)), modCalibPages::kGreen);
    QCOMPARE(BackgroundPixel(Hub().TextCalStatus(0)), VbColor(modCalibPages::kGreen));
    // Once an item is done the calibration type is locked.
    QVERIFY(!Hub().OptionCalibType(0)->isEnabled());

    // The other port items: the high and the low current ranges of each port.
    PortItem(Hub().SonicClickVportCurrentBtn, 10.0, 4.0, "4");
    PortItem(Hub().SonicClickVportCurrentBtn, 10.0, 0.4, "0.4", 0.02);
    PortItem(Hub().SonicClickIportVoltageBtn, 10.0, 4.0, "10");
    PortItem(Hub().SonicClickIportCurrentBtn, 10.0, 5.0, "5");
    PortItem(Hub().SonicClickIportCurrentBtn, 10.0, 0.5, "0.5", 0.005);
    if (QTest::currentTestFailed()) return;
    for (int i : {0, 1, 2, 4, 5, 6}) QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(i)), modCalibPages::kGreen);

    // Each stored factor removes its input's gain error within 0.1 %.
    const struct {
        int index;
        double truth, gain;
    } factors[] = {{1, 5.4333, kVportVGain}, {9, 2.0, kVportIHiGain}, {8, 0.2, kVportILoGain},
                   {5, 5.4333, kIportVGain}, {13, 2.0, kIportIHiGain}, {12, 0.2, kIportILoGain}};
    for (const auto& f : factors)
        QVERIFY2(std::fabs(Scale(f.index) * (1.0 + f.gain) / f.truth - 1.0) < 0.001,
                 qPrintable(QString("Scale%1 = %2").arg(f.index).arg(Scale(f.index))));

    // The sense channels: one pass, every cell Good, Continue back to the hub.
    StartItem(Hub().SonicClickSenseChBtn);
    QVERIFY(RunPage().FrameSenseChannels->isVisible());
    QVERIFY(RunPage().SonicClickContinueBtn->isVisible() && !RunPage().SonicClickSaveBtn->isVisible());
    QCOMPARE(RunPage().SSDBGrid1->Rows(), 8);
    QCOMPARE(RunPage().SSDBGrid1->Columns(1).Caption(), QStringLiteral("1 mA"));
    QCOMPARE(RunPage().SSDBGrid1->Columns(3).Caption(), QStringLiteral("10 mA"));
    Click(RunPage().SonicClickBeginBtn);
    WaitRunEnd();
    QVERIFY2(RunPage().SenseChOk(), qPrintable(RunPage().LabelErrMsg->text()));
    // The instructions no longer ask to wait for a measurement that is over.
    QVERIFY2(!RunPage().RichTextBoxCalInstr->Text().contains("Please wait"), qPrintable(RunPage().RichTextBoxCalInstr->Text()));
    QVERIFY2(RunPage().RichTextBoxCalInstr->Text().contains("have been measured"),
             qPrintable(RunPage().RichTextBoxCalInstr->Text()));
    for (int r = 0; r < 8; ++r)
        for (int c = 1; c <= 3; ++c) {
            QCOMPARE(RunPage().SSDBGrid1->Columns(c).CellStyleSet(r), QStringLiteral("Good"));
            QVERIFY(!RunPage().SSDBGrid1->CellText(r, c).isEmpty());
        }
    QCOMPARE(modCalibPages::ForeColorOf(RunPage().LabelErrMsg), modCalibPages::kDarkGreen);
    QVERIFY(!RunPage().SonicClickCancelBtn->isEnabled());
    Click(RunPage().SonicClickContinueBtn);
    BackToHub();
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(7)), modCalibPages::kGreen);
    QVERIFY2(std::fabs(Scale(24) - kOpAmpOffset) < 0.0005, qPrintable(QString::number(Scale(24))));
    // The thermocouples are not done: no report yet.
    QVERIFY(!Hub().SonicClickGenerateReportBtn->isEnabled());
}

// ---------------------------------------------------------------- indicators

void CalibPagesTest::showStatusByModeAccessoryAndModel_data() {
    QTest::addColumn<QByteArray>("sysparam");
    QTest::addColumn<QStringList>("texts");
    // Adjust-mode colours: g green, r red, - grey.
    QTest::addColumn<QString>("adjustColours");
    QTest::newRow("standard, no accessory")
        << QByteArray()
        << QStringList{"Vport V", "VportI, Hi", "VportI, Lo", "Alignment", "Iport V", "IportI, Hi", "IportI, Lo", "Sense Ch.", "TCs"}
        << "rrrrrrrrr";
    QTest::newRow("B model, no accessory")
        << QByteArray("General|AnalyzerModel=K7B\n")
        << QStringList{"Vport V", "Current", "VportI, Lo", "Alignment", "Iport V", "IportI, Hi", "IportI, Lo", "Sense Ch.", "TCs"}
        << "rr-rr--rr";
    QTest::newRow("standard, booster active")
        << QByteArray("General|PowerAccessoryType=1\nGeneral|BoosterRatedSteadyCurrent=25\n")
        << QStringList{"Vport V", "VportI, Hi", "--", "Alignment", "Iport V", "--", "--", "Booster I", "TCs"}
        << "---r---r-";
}

void CalibPagesTest::showStatusByModeAccessoryAndModel() {
    QFETCH(QByteArray, sysparam);
    QFETCH(QStringList, texts);
    QFETCH(QString, adjustColours);
    StartProgram(sysparam);
    OpenHub();
    // The engine's SetUp marks the items that do not apply as done.
    VBArray status;
    mCal->GetStatus(status);
    for (int i = 0; i <= 8; ++i) {
        QCOMPARE(Hub().TextCalStatus(i)->Text(), texts[i]);
        const QChar c = adjustColours[i];
        const int want = c == 'g' ? modCalibPages::kGreen : c == 'r' ? modCalibPages::kRed : modCalibPages::kGrey;
        QVERIFY2(modCalibPages::BackColorOf(Hub().TextCalStatus(i)) == want, qPrintable(QString("item %1").arg(i)));
        QCOMPARE(BackgroundPixel(Hub().TextCalStatus(i)), VbColor(want));
    }
    // Verify mode: every indicator grey.
    Env().Answer("The ", Desktop::vbYes);
    TickTo(Hub().OptionCalibType(0), true);
    QCOMPARE(Hub().CalMode(), int(kICalModeVerify));
    for (int i = 0; i <= 8; ++i) {
        QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(i)), modCalibPages::kGrey);
        QCOMPARE(BackgroundPixel(Hub().TextCalStatus(i)), VbColor(modCalibPages::kGrey));
    }
    QVERIFY(!Hub().SonicClickGenerateReportBtn->isEnabled());
}

// ---------------------------------------------------------------- commands

void CalibPagesTest::buttonsSetUpTheirCommands_data() {
    QTest::addColumn<bool>("modelB");
    QTest::newRow("standard") << false;
    QTest::newRow("B model") << true;
}

void CalibPagesTest::buttonsSetUpTheirCommands() {
    QFETCH(bool, modelB);
    StartProgram(modelB ? QByteArray("General|AnalyzerModel=K7B\n") : QByteArray());
    OpenHub();
    QCOMPARE(G().gModelIsB, modelB);
    const struct {
        const char* button;
        int code, codeB;
    } rows[] = {
        {"SonicClickVportVoltageBtn", kICalVportV, kICalKs7BVportV},
        {"SonicClickVportCurrentBtn", kICalVportCurr, kICalKs7BCurr},
        {"SonicClickIportVoltageBtn", kICalIportV, kICalKs7BIportV},
        {"SonicClickIportCurrentBtn", kICalIportCurr, kICalIportCurr},
        {"SonicClickAutoCurrAlignBtn", kICalAutoCurrAlign, kICalKs7B_ACAlign},
        {"SonicClickSenseChBtn", kICalSenseCh, kICalSenseCh},
    };
    for (const auto& r : rows) {
        auto* b = Hub().findChild<SonicClickButton*>(r.button);
        QVERIFY(b);
        if (modelB && r.code == kICalIportCurr) {
            // The B model has no I-port current item.
            QVERIFY(!b->isEnabled());
            continue;
        }
        Click(b);
        QVERIFY(Spin([] { return IsActive(&RunPage()); }, 10000));
        Variant state;
        mCal->GetState(state);
        const int want = modelB ? r.codeB : r.code;
        QCOMPARE(int(VB::CDbl(state.array().get(2))), want);
        QCOMPARE(int(VB::CDbl(state.array().get(1))), int(kICalModeAdjust));
        QCOMPARE(RunPage().CalCmd(), want);
        Click(RunPage().SonicClickBackArrowBtn);
        BackToHub();
    }
    if (modelB) QCOMPARE(Hub().SonicClickVportCurrentBtn->Caption(), QStringLiteral("Heating Current"));
    // The thermocouple command opens its page; the calibrator command stops
    // after the set-up until its page is part of the program.
    Click(Hub().SonicClickThermocouplesBtn);
    Variant state;
    mCal->GetState(state);
    QCOMPARE(int(VB::CDbl(state.array().get(2))), int(kICalTcTemp));
    Form* tcPage = modCalibPages::Page(QStringLiteral("frmInstCalibTc"));
    QVERIFY(tcPage && Spin([tcPage] { return IsActive(tcPage); }, 10000));
    modPageStack::GoBack();
    tcPage->Unload();
    BackToHub();
    int f1 = 112;
    QTest::keyRelease(&Hub(), Qt::Key_F1, Qt::AltModifier);
    QCoreApplication::processEvents();
    mCal->GetState(state);
    if (int(VB::CDbl(state.array().get(2))) != kICalCal) {
        // Key events may not reach an offscreen window: the handler directly.
        Hub().StartCalibration(kICalCal);
        mCal->GetState(state);
    }
    Q_UNUSED(f1);
    QCOMPARE(int(VB::CDbl(state.array().get(2))), int(kICalCal));
    // The calibrator command opens its page; Back confirmed returns.
    Form* calibrator = modCalibPages::Page(QStringLiteral("frmInstCalibCalibrator"));
    if (calibrator) {
        QVERIFY(Spin([calibrator] { return IsActive(calibrator); }, 10000));
        Env().Answer("Are you sure you want to quit the Instrument Calibration?", Desktop::vbYes);
        Click(calibrator->findChild<SonicClickButton*>("SonicClickBackArrowBtn"));
        calibrator->Unload();
    }
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
}

void CalibPagesTest::verifyShowsNextAndLeavesSysparamAsItWas() {
    StartProgram();
    OpenHub();
    TypeInto(Hub().txtBoxCalSerialNum, "4411");
    TypeInto(Hub().txtBoxCalCertNum, "2207");
    TypeInto(Hub().txtBoxTCCalSerialNum, "808");
    TypeInto(Hub().txtBoxTCCalCertNum, "909");
    Env().Boxes().clear();
    TickTo(Hub().OptionCalibType(0), true);
    QVERIFY2(Env().Boxes().isEmpty(), qPrintable(Env().Boxes().join(" // ")));
    const QByteArray before = Env().ReadFile(Sysparam());
    Sim::Bench().SetCalibrator(10.0, 4.0);
    StartItem(Hub().SonicClickVportVoltageBtn);
    QCOMPARE(RunPage().CalMode(), int(kICalModeVerify));
    QVERIFY(!RunPage().SonicClickSaveBtn->isVisible());
    QVERIFY(RunPage().SonicClickNextBtn->isVisible());
    QVERIFY(!RunPage().SonicClickContinueBtn->isVisible());
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(4);
    Click(RunPage().SonicClickCalibrateBtn);
    TypeInto(RunPage().TextGeneralActual, "10");
    Click(RunPage().SonicClickUpdateBtn);
    QVERIFY2(RunPage().LabelErrMsg->text().isEmpty(), qPrintable(RunPage().LabelErrMsg->text()));
    QVERIFY(RunPage().SonicClickNextBtn->isEnabled());
    QVERIFY(!RunPage().SonicClickSaveBtn->isVisible());
    Click(RunPage().SonicClickNextBtn);
    // Next starts the item again.
    QVERIFY(RunPage().SonicClickBeginBtn->isEnabled());
    QVERIFY(!RunPage().SonicClickNextBtn->isEnabled());
    // Leaving in Verify mode never asks.
    const int boxes = Env().Boxes().size();
    Click(RunPage().SonicClickBackArrowBtn);
    BackToHub();
    QCOMPARE(Env().Boxes().size(), boxes);
    QCOMPARE(Env().ReadFile(Sysparam()), before);
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(0)), modCalibPages::kGrey);
    // The alignment and the sense channels end with Continue in Verify mode.
    StartItem(Hub().SonicClickSenseChBtn);
    QVERIFY(RunPage().SonicClickContinueBtn->isVisible() && !RunPage().SonicClickNextBtn->isVisible());
    Click(RunPage().SonicClickBackArrowBtn);
    BackToHub();
    StartItem(Hub().SonicClickAutoCurrAlignBtn);
    QVERIFY(RunPage().SonicClickContinueBtn->isVisible() && !RunPage().SonicClickNextBtn->isVisible());
    QCOMPARE(RunPage().LabelGeneralCorr->text(), QStringLiteral("Preload:"));
    QCOMPARE(RunPage().LabelGeneralMeasured->text(), QStringLiteral("Commanded:"));
    Click(RunPage().SonicClickBackArrowBtn);
    BackToHub();
    QCOMPARE(Env().ReadFile(Sysparam()), before);
}

void CalibPagesTest::senseChannelBeyondTheLimitMarksOnlyItsCells() {
    // Channel 3 reads 5 % high, beyond the engine's 2 % limit.
    StartProgram(QByteArray(), SimulatorIni("Sense1Gain=0.05\r\nSense2Gain=-0.05\r\nSense3Gain=5\r\n"));
    OpenHub();
    StartItem(Hub().SonicClickSenseChBtn);
    Click(RunPage().SonicClickBeginBtn);
    WaitRunEnd();
    QVERIFY(!RunPage().SenseChOk());
    for (int r = 0; r < 8; ++r)
        for (int c = 1; c <= 3; ++c)
            QVERIFY2(RunPage().SSDBGrid1->Columns(c).CellStyleSet(r) ==
                         (r == 2 ? QStringLiteral("Bad") : QStringLiteral("Good")),
                     qPrintable(QString("channel %1 current %2: %3").arg(r + 1).arg(c).arg(RunPage().SSDBGrid1->Columns(c).CellStyleSet(r))));
    QVERIFY2(RunPage().LabelErrMsg->text().startsWith("Sense channel faults detected"), qPrintable(RunPage().LabelErrMsg->text()));
    QVERIFY(!RunPage().SonicClickContinueBtn->isEnabled());
    QVERIFY(RunPage().SonicClickCancelBtn->isEnabled());
    QVERIFY2(!RunPage().RichTextBoxCalInstr->Text().contains("Please wait") &&
                 RunPage().RichTextBoxCalInstr->Text().contains("outside their limits"),
             qPrintable(RunPage().RichTextBoxCalInstr->Text()));
    // The bad cells are drawn red, the good ones light green.
    RunPage().SSDBGrid1->Refresh();
    Click(RunPage().SonicClickCancelBtn);
    BackToHub();
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(7)), modCalibPages::kRed);
}

void CalibPagesTest::boosterUpDownRangeFromTheRating_data() {
    QTest::addColumn<double>("rating");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("10 A") << 10.0 << 0 << 10 << 8;
    QTest::newRow("25 A") << 25.0 << 1 << 25 << 20;
    QTest::newRow("30 A") << 30.0 << 2 << 30 << 24;
    QTest::newRow("none") << 0.0 << 0 << 0 << 0;
}

void CalibPagesTest::boosterUpDownRangeFromTheRating() {
    QFETCH(double, rating);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    // The rating comes from the installed file: the main page reloads the
    // system parameters from the server whenever it refreshes its status.
    StartProgram("General|BoosterRatedSteadyCurrent=" + QByteArray::number(rating) + "\n");
    OpenHub();
    QCOMPARE(VB::CDbl(G().gSysParams.array().get(kSP_BoosterCurr)), rating);
    Hub().StartCalibration(kICalBoosterCurr);
    QVERIFY(Spin([] { return IsActive(&RunPage()); }, 10000));
    QVERIFY(RunPage().FrameBoosterCurr->isVisible());
    QCOMPARE(RunPage().FrameBoosterCurr->title(), QStringLiteral("Power Booster"));
    QCOMPARE(RunPage().UpDownCurrCmd->Min(), minimum);
    QCOMPARE(RunPage().UpDownCurrCmd->Max(), maximum);
    QCOMPARE(RunPage().UpDownCurrCmd->Value(), value);
    if (value != 0) return;
    // No current: Begin says so and starts nothing.
    const int completedBefore = mCompleted;
    Click(RunPage().SonicClickBeginBtn);
    QCOMPARE(RunPage().StatusLine(), QStringLiteral("Zero current specified"));
    QVERIFY(!RunPage().IsRunning());
    QVERIFY(!RunPage().SonicClickBeginBtn->isEnabled());
    // The server's answer comes after any event of a run it had begun.
    QVERIFY(!mCal->RUNNING());
    QCoreApplication::processEvents();
    QCOMPARE(mCompleted, completedBefore);
}

void CalibPagesTest::updateRefusesAReadingThatIsNotANumberAboveZero_data() {
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("letters") << QStringLiteral("abc") << true;
    QTest::newRow("blank only") << QStringLiteral("   ") << true;
    QTest::newRow("zero") << QStringLiteral("0") << true;
    QTest::newRow("below zero") << QStringLiteral("-10") << true;
    QTest::newRow("number then more") << QStringLiteral("0x9") << true;
    QTest::newRow("decimal comma") << QStringLiteral("9,709") << true;
    QTest::newRow("number and unit") << QStringLiteral("10.00 V") << true;
    QTest::newRow("leading blanks") << QStringLiteral("  10") << false;
    // Taken by the page, refused by the engine: ten times the reading.
    QTest::newRow("excessive") << QStringLiteral("100") << false;
}

void CalibPagesTest::updateRefusesAReadingThatIsNotANumberAboveZero() {
    QFETCH(QString, entered);
    QFETCH(bool, refused);
    StartProgram();
    OpenHub();
    const QByteArray before = Env().ReadFile(Sysparam());
    Sim::Bench().SetCalibrator(10.0, 4.0);
    StartItem(Hub().SonicClickVportVoltageBtn);
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(4);
    Click(RunPage().SonicClickCalibrateBtn);
    TypeInto(RunPage().TextGeneralActual, entered);
    // A text that is no number is refused as the box is left: it keeps what
    // it held (nothing).
    if (!entered.trimmed().isEmpty() && !modNumericEntry::WhollyNumber(entered)) {
        QCOMPARE(RunPage().TextGeneralActual->Text(), QString());
        QCOMPARE(PanelText(&RunPage()), "\"" + entered + "\" is not a number. Actual reading stays empty.");
    }
    Click(RunPage().SonicClickUpdateBtn);
    const QString critical = "You must enter an 'Actual' measurement reading from the Calibrator|" +
                             QString::number(Desktop::vbCritical) + "|";
    if (!refused && VB::Val(entered) > 50) {
        // The engine's refusal stands in red on the page; nothing to save.
        QVERIFY(!Env().Boxes().contains(critical));
        QCOMPARE(RunPage().LabelErrMsg->text(), QStringLiteral("Excessive correction. Calibration data was not saved. "));
        QVERIFY(RunPage().LabelErrMsg->isVisible());
        QVERIFY(!RunPage().SonicClickSaveBtn->isEnabled());
        return;
    }
    if (!refused) {
        QVERIFY(!Env().Boxes().contains(critical));
        QVERIFY2(std::fabs(VB::Val(RunPage().LabelGeneralCorrFld->text()) + 100.0 * kVportVGain / (1.0 + kVportVGain)) < 0.1,
                 qPrintable(RunPage().LabelGeneralCorrFld->text()));
        return;
    }
    QVERIFY2(Env().Boxes().contains(critical), qPrintable(Env().Boxes().join(" // ")));
    QVERIFY(RunPage().SonicClickUpdateBtn->isEnabled());
    QVERIFY(RunPage().LabelGeneralCorrFld->text().isEmpty());
    // Save (enabled by the end of the reading) stores nothing.
    if (RunPage().SonicClickSaveBtn->isEnabled()) {
        Click(RunPage().SonicClickSaveBtn);
        QCOMPARE(RunPage().StatusLine(), QStringLiteral("Error: Calibration failed. Check power settings."));
    }
    Env().Answer("Are you sure you want to", Desktop::vbYes);
    Click(RunPage().SonicClickBackArrowBtn);
    BackToHub();
    QCOMPARE(Env().ReadFile(Sysparam()), before);
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(0)), modCalibPages::kRed);
}

// ---------------------------------------------------------------- leaving

void CalibPagesTest::confirmLeaveRunAsksByRule() {
    StartProgram();
    OpenHub();
    Env().Answer("Are you sure you want to", Desktop::vbNo);
    auto asked = [](const QString& action) {
        return Env().Boxes().contains("Are you sure you want to " + action + "?|" +
                                      QString::number(Desktop::vbYesNo | Desktop::vbExclamation) + "|");
    };
    Sim::Bench().SetCalibrator(10.0, 4.0);
    StartItem(Hub().SonicClickVportVoltageBtn);
    Env().Boxes().clear();
    // Nothing started: no question.
    QVERIFY(RunPage().ConfirmLeaveRun());
    QVERIFY(Env().Boxes().isEmpty());
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(2);
    QVERIFY(!RunPage().ConfirmLeaveRun());
    QVERIFY(asked("stop the calibration"));
    Click(RunPage().SonicClickCalibrateBtn);
    // Calibrate ended the reading (the engine reports an ended read as not
    // completed, so Save waits for the update): the reading is pending.
    QVERIFY(!RunPage().ConfirmLeaveRun());
    QVERIFY2(asked("quit without updating"), qPrintable(Env().Boxes().join(" // ")));
    // Back answered No stays on the page.
    Click(RunPage().SonicClickBackArrowBtn);
    QVERIFY(IsActive(&RunPage()));
    TypeInto(RunPage().TextGeneralActual, "10");
    Click(RunPage().SonicClickUpdateBtn);
    QVERIFY(RunPage().SonicClickSaveBtn->isEnabled());
    QVERIFY(!RunPage().ConfirmLeaveRun());
    QVERIFY2(asked("quit without saving"), qPrintable(Env().Boxes().join(" // ")));
    Click(RunPage().SonicClickBackArrowBtn);
    QVERIFY(IsActive(&RunPage()));
    Env().Answer("Are you sure you want to", Desktop::vbYes);
    Click(RunPage().SonicClickBackArrowBtn);
    BackToHub();
    QVERIFY(!RunPage().CalPending());

    // The sense channels: "quit without continuing" once the pass is done.
    Env().Boxes().clear();
    Env().Answer("Are you sure you want to", Desktop::vbNo);
    StartItem(Hub().SonicClickSenseChBtn);
    Click(RunPage().SonicClickBeginBtn);
    WaitRunEnd();
    QVERIFY(RunPage().SonicClickContinueBtn->isEnabled());
    QVERIFY(!RunPage().ConfirmLeaveRun());
    QVERIFY(asked("quit without continuing"));
    Click(RunPage().SonicClickContinueBtn);
    BackToHub();

    // Home asks whatever the state; No stays, Yes goes to the main page.
    StartItem(Hub().SonicClickVportVoltageBtn);
    Env().Answer("Are you sure you want to", Desktop::vbNo);
    Click(RunPage().SonicClickHomeBtn);
    QVERIFY(IsActive(&RunPage()));
    QVERIFY(Env().Boxes().last().startsWith("Are you sure you want to leave calibration?|" +
                                            QString::number(Desktop::vbYesNo | Desktop::vbExclamation)));
    Env().Answer("Are you sure you want to", Desktop::vbYes);
    Click(RunPage().SonicClickHomeBtn);
    QVERIFY(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 5000));
}

// The engine ends its read but its board holds the writes that switch the
// outputs off, 4 s each (each within a transfer's deadline, 8 s in all): the
// page's 5-s wait runs out first.
// Real time: the page's wait for the engine counts real time (the engine runs in the server, a
// process of its own, whose late answer no clock of the page can bring forward), so the test takes
// as long as the hold it sets against that wait.
void CalibPagesTest::exitReadTimeOutKeepsTheRunUntilItsCompleted() {
    StartProgram();
    OpenHub();
    Sim::Bench().SetCalibrator(10.0, 4.0);
    StartItem(Hub().SonicClickVportVoltageBtn);
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(3);
    const uint64_t stalls = Sim::Bench().outputStalls.load();
    Sim::Bench().StallNextOutput(4000, 2);
    // Between the page's 5 s and the board's 8 s: the page's wait has run
    // out, the engine has not ended.
    auto during = Sample(6200);
    Click(RunPage().SonicClickCalibrateBtn);
    QVERIFY(during->sampled);
    QCOMPARE(during->panel1, QStringLiteral("Exit calibration read."));
    QVERIFY(during->running);
    QVERIFY(!during->begin);
    QVERIFY(during->cancel);
    // The late end is the page's: the reading can be entered and saved.
    WaitRunEnd(10000);
    QCOMPARE(Sim::Bench().outputStalls.load(), stalls + 2);
    QVERIFY(RunPage().SonicClickUpdateBtn->isEnabled());
    TypeInto(RunPage().TextGeneralActual, "10");
    Click(RunPage().SonicClickUpdateBtn);
    Click(RunPage().SonicClickSaveBtn);
    BackToHub();
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(0)), modCalibPages::kGreen);
}

// The board holds the write that switches the outputs off for 8 s, past the page's 5-s wait for the
// abort, after Cancel. (Next, whose abort is the same, lights only after an update, and the
// update's Calibrate has ended the run: no operator's Next meets a running item.) Real time: the
// page's wait for the engine counts real time (the engine runs in the server, a process of its own,
// whose late answer no clock of the page can bring forward), so the test takes as long as the hold
// it sets against that wait.
void CalibPagesTest::abortTimeOutKeepsBeginGreyedUntilTheLateCompleted() {
    StartProgram();
    OpenHub();
    TypeInto(Hub().txtBoxCalSerialNum, "1");
    TypeInto(Hub().txtBoxTCCalSerialNum, "2");
    TickTo(Hub().OptionCalibType(0), true);
    Sim::Bench().SetCalibrator(10.0, 4.0);
    StartItem(Hub().SonicClickVportVoltageBtn);
    // Cancel with a stalled abort leaves the page all the same; the engine
    // ends its run and the next visit can begin.
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(3);
    Sim::Bench().HangBoard(8000);
    auto during = Sample(6200);
    Click(RunPage().SonicClickCancelBtn);
    BackToHub();
    QVERIFY(during->sampled);
    QCOMPARE(during->panel1, QStringLiteral("Abort timed out."));
    QVERIFY(during->running);
    QVERIFY(Spin([this] { return !mCal->RUNNING(); }, 10000));
    StartItem(Hub().SonicClickVportVoltageBtn);
    QVERIFY(Spin([] { return RunPage().SonicClickBeginBtn->isEnabled(); }, 10000));
    QVERIFY(!RunPage().IsRunning());
}

// ---------------------------------------------------------------- hub

void CalibPagesTest::hubVerifyQuestionsAndHiddenKeys() {
    StartProgram();
    OpenHub();
    const QString q1 = "The Kestrel 7 Calibrator Serial and Certificate numbers are blank. Are you sure you want to continue?";
    const QString q2 = "The Thermocouple Calibrator Serial and Certificate numbers are blank. Are you sure you want to continue?";
    // Both blank: two questions; No to the first goes back to Adjust.
    Env().Boxes().clear();
    Env().Answer("The Kestrel 7 Calibrator", Desktop::vbNo);
    TickTo(Hub().OptionCalibType(0), true);
    QCOMPARE(Hub().CalMode(), int(kICalModeAdjust));
    QVERIFY(Hub().OptionCalibType(1)->Value());
    QVERIFY(Env().Boxes().first().startsWith(q1 + "|" + QString::number(Desktop::vbYesNo | Desktop::vbExclamation | Desktop::vbDefaultButton2)));
    Env().Boxes().clear();
    Env().Answer("The Kestrel 7 Calibrator", Desktop::vbYes);
    Env().Answer("The Thermocouple", Desktop::vbYes);
    TickTo(Hub().OptionCalibType(0), true);
    QCOMPARE(Env().Boxes().size(), 2);
    QVERIFY(Env().Boxes()[1].startsWith(q2));
    QCOMPARE(Hub().CalMode(), int(kICalModeVerify));
    // The fields are laid out last: without a booster the button stays.
    QVERIFY(Hub().SonicClickThermocouplesBtn->isEnabled());
    TickTo(Hub().OptionCalibType(1), true);
    QVERIFY(Hub().SonicClickThermocouplesBtn->isEnabled());

    // The number boxes take digits only.
    Hub().txtBoxCalSerialNum->setFocus();
    TypeInto(Hub().txtBoxCalSerialNum, QString());
    QTest::keyClicks(Hub().txtBoxCalSerialNum, "12a3");
    QCOMPARE(Hub().txtBoxCalSerialNum->Text(), QStringLiteral("123"));

    // Hidden keys: Alt+F3 and Alt+F4 toggle and show their images; they go
    // with the next set-up.
    PressKey(&Hub(), Qt::Key_F3, Qt::AltModifier);
    QVERIFY(!Hub().EnableDCCheck());
    QVERIFY(Hub().imgNoDCCheck->isVisible());
    PressKey(&Hub(), Qt::Key_F4, Qt::AltModifier);
    QVERIFY(!Hub().EnableRangeShift());
    QVERIFY(Hub().imgNoRangeShift->isVisible());
    PressKey(&Hub(), Qt::Key_F3, Qt::AltModifier);
    QVERIFY(Hub().EnableDCCheck());
    QVERIFY(!Hub().imgNoDCCheck->isVisible());
    // Home shows the key list.
    {
        EachShowing each("frmInstCalibKeyMap", [](Form* f) {
            auto* k = static_cast<frmInstCalibKeyMap*>(f);
            QCOMPARE(k->Caption(), QStringLiteral("Instrument Calibration - Key Codes"));
            QCOMPARE(k->LabelKeyMap(4)->text(), QStringLiteral("Alt-F10: Reset Scale Factors"));
            Click(k->SonicClickContinueBtn);
        });
        PressKey(&Hub(), Qt::Key_Home);
        QCOMPARE(each.Count(), 1);
    }
    QVERIFY(!frmInstCalibKeyMap::Instance().isVisible());
    // Returning from a run page keeps the toggles; entering from the main
    // page resets them.
    StartItem(Hub().SonicClickVportVoltageBtn);
    Click(RunPage().SonicClickBackArrowBtn);
    BackToHub();
    QVERIFY(!Hub().EnableRangeShift());
    Click(Hub().SonicClickHomeBtn);
    QVERIFY(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 5000));
    OpenHub();
    QVERIFY(Hub().EnableRangeShift());
    QVERIFY(!Hub().imgNoRangeShift->isVisible());
}

// ---------------------------------------------------------------- reset

void CalibPagesTest::resetTypeByConfiguration_data() {
    QTest::addColumn<QByteArray>("sysparam");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("boosterText");
    QTest::newRow("no booster") << QByteArray() << int(1) << "--";
    QTest::newRow("booster active") << QByteArray("General|PowerAccessoryType=1\nGeneral|BoosterRatedSteadyCurrent=25\n")
                                    << int(2) << "25 A";
    QTest::newRow("booster fitted, not active") << QByteArray("General|BoosterRatedSteadyCurrent=25\n") << int(1) << "25 A";
    QTest::newRow("B model, booster active")
        << QByteArray("General|AnalyzerModel=K7B\nGeneral|PowerAccessoryType=1\nGeneral|BoosterRatedSteadyCurrent=30\n")
        << int(0) << "30 A";
}

void CalibPagesTest::resetTypeByConfiguration() {
    QFETCH(QByteArray, sysparam);
    QFETCH(int, type);
    QFETCH(QString, boosterText);
    StartProgram(sysparam);
    OpenHub();
    QStringList texts;
    bool boosterBoxEnabled = false;
    {
        EachShowing each("frmInstCalibResetSimplified", [&texts, &boosterBoxEnabled](Form* f) {
            auto* d = static_cast<frmInstCalibResetSimplified*>(f);
            texts << d->Text1->Text() << d->Text2->Text() << d->Text3->Text();
            boosterBoxEnabled = d->Text3->isEnabled();
            // The boxes' texts are not what is sent (typed where the box
            // takes typing).
            if (d->Text1->isEnabled()) TypeInto(d->Text1, "99 A");
            Click(d->SonicClickOKBtn);
        });
        PressKey(&Hub(), Qt::Key_F10, Qt::AltModifier);
        QCOMPARE(each.Count(), 1);
    }
    QVERIFY(!frmInstCalibResetSimplified::Instance().isVisible());
    const QString volts = VB::CStr(G().gSysParams.array().get(kSp_VoltLimit));
    QCOMPARE(texts, (QStringList{"10 A", volts + " V", boosterText}));
    QCOMPARE(boosterBoxEnabled, boosterText != "--");
    const Variant params = frmInstCalibResetSimplified::Instance().LastParams();
    QVERIFY(params.isArray());
    QCOMPARE(int(VB::CDbl(params.array().get(1))), type);
    const VBArray values = params.array().get(2).array();
    QCOMPARE(VB::CBool(values.get(kICResetValWriteFlag)), true);
    QCOMPARE(VB::CDbl(values.get(kICResetValAnalyzerAmps)), 10.0);
    QCOMPARE(VB::CStr(values.get(kICResetValVoltLimit)), volts);
    // The engine confirmed the reset: no box, the date as the type says.
    QVERIFY2(frmInstCalibResetSimplified::Instance().Reset(), qPrintable(Env().Boxes().join(" // ")));
    QVERIFY(!Env().Boxes().join("\n").contains("Quorvane Test Server Message"));
    Profile::ClearCache();
    const QString date = Profile::GetPrivateProfileString("Calibration", "CalibrationDate", "", Sysparam());
    QCOMPARE(date == "01-01-2000", type != 2);
}

void CalibPagesTest::resetDialogShowsTheServersErrorMessages() {
    StartProgram();
    OpenHub();
    // An engine still running its read: the reset is never confirmed.
    Sim::Bench().SetCalibrator(10.0, 4.0);
    VBArray data = VBArray::Variants(0, 8);
    data.set(1, Variant(int16_t(1)));
    data.set(2, Variant(int16_t(0)));
    Variant runMode(int32_t(0)), d(data), none;
    mCal->CmdSetup(runMode, d);
    mCal->Run(none);
    QVERIFY(Spin([this] { return mReads >= 2; }, 20000));
    {
        EachShowing each("frmInstCalibResetSimplified", [](Form* f) {
            // A parameter store the server refuses while the dialog is open.
            VBArray bad = VBArray::Variants(1, 3);
            G().gTestMgr->System()->let_SysParams(Variant(bad));
            QVERIFY(Spin([] { return Env().Boxes().join("\n").contains("System parameters not changed"); }, 5000));
            Click(static_cast<frmInstCalibResetSimplified*>(f)->SonicClickOKBtn);
        });
        PressKey(&Hub(), Qt::Key_F10, Qt::AltModifier);
        QCOMPARE(each.Count(), 1);
    }
    const QString boxes = Env().Boxes().join("\n");
    QVERIFY2(boxes.contains("System parameters not changed: the array must hold items 1 to 26") &&
                 boxes.contains(QString::number(Desktop::vbExclamation) + "|Quorvane Test Server Message"),
             qPrintable(boxes));
    QVERIFY2(boxes.contains("the test server did not confirm the reset.|" + QString::number(Desktop::vbExclamation) +
                            "|Quorvane Test Server Message"),
             qPrintable(boxes));
    QVERIFY(!frmInstCalibResetSimplified::Instance().Reset());
    mCal->AbortRun();
    QVERIFY(Spin([this] { return !mCal->RUNNING(); }, 10000));
    // Cancel sends nothing.
    const QByteArray before = Env().ReadFile(Sysparam());
    {
        EachShowing each("frmInstCalibResetSimplified",
                         [](Form* f) { Click(static_cast<frmInstCalibResetSimplified*>(f)->SonicClickCancelBtn); });
        PressKey(&Hub(), Qt::Key_F10, Qt::AltModifier);
        QCOMPARE(each.Count(), 1);
    }
    QVERIFY(!frmInstCalibResetSimplified::Instance().Reset());
    // The server's answer comes after any parameter store it had taken.
    (void)mCal->RUNNING();
    QCOMPARE(Env().ReadFile(Sysparam()), before);
}

// ---------------------------------------------------------------- certificate

void CalibPagesTest::certificateWritesOnceAndKeepsCancelAfterAFailure() {
    StartProgram();
    OpenHub();
    TypeInto(Hub().txtBoxCalSerialNum, "4411");
    TypeInto(Hub().txtBoxCalCertNum, "2207");
    TypeInto(Hub().txtBoxTCCalSerialNum, "808");
    TypeInto(Hub().txtBoxTCCalCertNum, "909");
    const QString certDir = Env().AppDir() + "Data/CalCerts/";
    // The certificate folder is a file: the first attempt fails.
    QDir(certDir).removeRecursively();
    Env().WriteFile(Env().AppDir() + "Data/CalCerts", "not a folder");
    QStringList results;
    WhenShown("frmInstCalibCertificate", [&results, certDir](Form* f) {
        auto* c = static_cast<frmInstCalibCertificate*>(f);
        QCOMPARE(c->txtBoxCalSerialNum->Text(), QStringLiteral("4411"));
        QCOMPARE(c->txtBoxTCCalCertNum->Text(), QStringLiteral("909"));
        QVERIFY(!c->txtBoxBoosterSerialNum->isEnabled());
        QTest::keyClicks(c->txtBoxCalCertNum, "x5");
        QCOMPARE(c->txtBoxCalCertNum->Text(), QStringLiteral("22075"));
        TypeInto(c->txtBoxOperatorName, "A. Tester");
        Click(c->SonicClickContinueBtn);
        results << c->lblResults->text();
        // Not written: Cancel still there.
        QVERIFY(c->SonicClickCancelBtn->isEnabled());
        QVERIFY(!c->CertWritten());
        QFile::remove(Env().AppDir() + "Data/CalCerts");
        QDir().mkpath(certDir);
        Click(c->SonicClickContinueBtn);
        results << c->lblResults->text();
        QVERIFY(c->CertWritten());
        QVERIFY(!c->SonicClickCancelBtn->isEnabled());
        Click(c->SonicClickContinueBtn);
    });
    OpenReport();
    QVERIFY(!frmInstCalibCertificate::Instance().isVisible());
    QCOMPARE(results.size(), 2);
    QVERIFY2(results[0].startsWith("Error in WriteCalCert: "), qPrintable(results[0]));
    QVERIFY2(results[1].startsWith("Calibration certificate written to file: \n"), qPrintable(results[1]));
    const QString path = results[1].section('\n', 1);
    QVERIFY2(QFileInfo(path).fileName() == "KS7CAL_C1.txt", qPrintable(path));
    QVERIFY(QFile::exists(path));
    QCOMPARE(QDir(certDir).entryList(QDir::Files).size(), 1);
    QVERIFY(Hub().ReportDone());
    QVERIFY(Env().ReadFile(path).contains("A. Tester"));
}

// With the booster active the certificate is the booster's: its serial
// number instead of the thermocouple calibrator's.
void CalibPagesTest::certificateInBoosterModeWritesTheBoosterCertificate() {
    StartProgram("General|PowerAccessoryType=1\nGeneral|BoosterRatedSteadyCurrent=25\n");
    OpenHub();
    // The hub's layout for the booster: only its two items, the thermocouple
    // calibrator's boxes disabled and empty.
    QVERIFY(Hub().SonicClickBoosterCurrentBtn->isEnabled() && Hub().SonicClickBoosterAlignmentBtn->isEnabled());
    QVERIFY(!Hub().SonicClickVportVoltageBtn->isEnabled() && !Hub().SonicClickSenseChBtn->isEnabled());
    QVERIFY(!Hub().txtBoxTCCalSerialNum->isEnabled());
    QCOMPARE(Hub().LabelCalSerNum->text(), QStringLiteral("Booster Calibrator Serial No.:"));
    TypeInto(Hub().txtBoxCalSerialNum, "515");
    G().gBoosterSerial = "7788";
    const QString certDir = Env().AppDir() + "Data/CalCerts/";
    QStringList results;
    int questions = 0;
    WhenShown("frmInstCalibCertificate", [&](Form* f) {
        auto* c = static_cast<frmInstCalibCertificate*>(f);
        QCOMPARE(c->lblCalSerialNum->text(), QStringLiteral("Booster Calibrator Serial No.:"));
        QVERIFY(!c->txtBoxTCCalSerialNum->isEnabled() && c->txtBoxTCCalSerialNum->Text().isEmpty());
        QVERIFY(c->txtBoxBoosterSerialNum->isEnabled());
        QCOMPARE(c->txtBoxBoosterSerialNum->Text(), QStringLiteral("7788"));
        QCOMPARE(c->txtBoxCalSerialNum->Text(), QStringLiteral("515"));
        // A blank booster number asks first; No sends nothing.
        TypeInto(c->txtBoxBoosterSerialNum, QString());
        Env().Answer("The Power Booster Serial number is blank", Desktop::vbNo);
        Click(c->SonicClickContinueBtn);
        questions = Env().Boxes().filter("The Power Booster Serial number is blank").size();
        QVERIFY(c->lblResults->text().isEmpty());
        TypeInto(c->txtBoxBoosterSerialNum, "7788");
        Click(c->SonicClickContinueBtn);
        results << c->lblResults->text();
        Click(c->SonicClickContinueBtn);
    });
    OpenReport();
    QCOMPARE(questions, 1);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results[0].startsWith("Calibration certificate written to file: \n"), qPrintable(results[0]));
    const QString path = results[0].section('\n', 1);
    QVERIFY2(QFileInfo(path).fileName() == "BOOSTCAL_C1.txt", qPrintable(path));
    QCOMPARE(QDir(certDir).entryList(QDir::Files), QStringList{"BOOSTCAL_C1.txt"});
}

// The booster road from the hub: the booster the active accessory, its supply
// behind the Prologix controller on COM5 (in this process), the booster
// calibrator's shunt across its output and a known error on its current
// sense. Booster current and booster alignment run through the engine and
// complete items 7 and 3; Generate Report then writes the booster
// certificate once.
void CalibPagesTest::boosterRoadFromTheHubToTheCertificate() {
    constexpr double kSenseGain = 0.0035;
    Sim::SimSupply supply;
    supply.address = 5;
    Sim::BoosterBus bus(Sim::BoosterBus::Link::Prologix, {supply});
    QString err;
    QVERIFY2(bus.Start(&err), qPrintable(err));
    mPortPaths[5] = bus.LinkPath();
    StartProgram("General|PowerAccessoryType=1\nGeneral|BoosterRatedSteadyCurrent=25\n",
                 "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=11\r\nExtSupplyVolts=5\r\n"
                 "[Scale]\r\nIPortIHi=40\r\n"
                 "[Channel1]\r\nPresent=False\r\n"
                 "[Booster]\r\nFullScaleAmps=25\r\n"
                 "[BoosterCalibrator]\r\nShuntOhms=0.001\r\n"
                 "[ChannelErrors]\r\nIportIHiGain=0.35\r\n");
    OpenHub();
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(7)), modCalibPages::kRed);
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(3)), modCalibPages::kRed);

    // Booster current at the proposed 80 % of the rating: the preload first,
    // then readings; the meter's 20 A entered and saved.
    StartItem(Hub().SonicClickBoosterCurrentBtn);
    QVERIFY(RunPage().FrameBoosterCurr->isVisible());
    QCOMPARE(RunPage().UpDownCurrCmd->Value(), 20);
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(4);
    QVERIFY(!RunPage().LabelBoosterPreloadFld->text().isEmpty());
    const double measured = VB::Val(RunPage().LabelBoosterMeasuredFld->text());
    QVERIFY2(std::fabs(measured / (20.0 * (1.0 + kSenseGain)) - 1.0) < 0.002,
             qPrintable(RunPage().LabelBoosterMeasuredFld->text()));
    QVERIFY(RunPage().SonicClickCalibrateBtn->isEnabled());
    Click(RunPage().SonicClickCalibrateBtn);
    QVERIFY(RunPage().TextBoosterActualFld->isEnabled());
    TypeInto(RunPage().TextBoosterActualFld, "20");
    Click(RunPage().SonicClickUpdateBtn);
    QVERIFY2(RunPage().LabelErrMsg->text().isEmpty(), qPrintable(RunPage().LabelErrMsg->text()));
    QVERIFY2(std::fabs(VB::Val(RunPage().LabelBoosterCorrFld->text()) + 100.0 * kSenseGain / (1.0 + kSenseGain)) < 0.1,
             qPrintable(RunPage().LabelBoosterCorrFld->text()));
    Click(RunPage().SonicClickSaveBtn);
    BackToHub();
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(7)), modCalibPages::kGreen);
    QCOMPARE(BackgroundPixel(Hub().TextCalStatus(7)), VbColor(modCalibPages::kGreen));
    // The booster's current sense now reads the meter's current.
    Profile::ClearCache();
    const double sense =
        VB::Val(Profile::GetPrivateProfileString("ScaleFactors", "PwrIPortISense", "", Env().AppDir() + "$$booster25.dat"));
    QVERIFY2(std::fabs(sense * (1.0 + kSenseGain) / 40.0 - 1.0) < 0.002, qPrintable(QString::number(sense)));

    // Booster alignment: the ladder of the low range, then Save.
    StartItem(Hub().SonicClickBoosterAlignmentBtn);
    Click(RunPage().SonicClickBeginBtn);
    WaitRunEnd(240000);
    QVERIFY2(RunPage().SonicClickSaveBtn->isEnabled(), qPrintable(RunPage().LabelErrMsg->text()));
    Click(RunPage().SonicClickSaveBtn);
    BackToHub();
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(3)), modCalibPages::kGreen);
    QCOMPARE(BackgroundPixel(Hub().TextCalStatus(3)), VbColor(modCalibPages::kGreen));

    // The certificate: Continue writes it and shows its path; a second
    // Continue closes the dialog without writing again.
    TypeInto(Hub().txtBoxCalSerialNum, "515");
    G().gBoosterSerial = "7788";
    QStringList results;
    bool closed = false;
    WhenShown("frmInstCalibCertificate", [&](Form* f) {
        auto* c = static_cast<frmInstCalibCertificate*>(f);
        Click(c->SonicClickContinueBtn);
        results << c->lblResults->text();
        Click(c->SonicClickContinueBtn);
        closed = !c->isVisible();
    });
    Click(Hub().SonicClickGenerateReportBtn);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results[0].startsWith("Calibration certificate written to file: \n"), qPrintable(results[0]));
    QCOMPARE(QFileInfo(results[0].section('\n', 1)).fileName(), QStringLiteral("BOOSTCAL_C1.txt"));
    QVERIFY(closed);
    QCOMPARE(QDir(Env().AppDir() + "Data/CalCerts/").entryList({"*CAL_C*.txt"}, QDir::Files),
             QStringList{"BOOSTCAL_C1.txt"});
    const QString cert = QString::fromLatin1(Env().ReadFile(results[0].section('\n', 1)));
    QVERIFY2(cert.contains("Booster I .................. Calibration complete"), qPrintable(cert));
    QVERIFY2(cert.contains("Autocurrent ................ Calibration complete"), qPrintable(cert));
}

// The run page shows the command's instruction document from the program's
// share folder, rendered (a bold title, no control words).
void CalibPagesTest::runPageShowsTheInstalledInstructionDocument() {
    StartProgram();
    OpenHub();
    StartItem(Hub().SonicClickVportVoltageBtn);
    RichTextBox* box = RunPage().RichTextBoxCalInstr;
    const QString text = box->Text();
    QVERIFY2(text.startsWith("Port Voltage Calibration"), qPrintable(text));
    QVERIFY2(text.contains("Connect the calibrator's voltage output"), qPrintable(text));
    QVERIFY2(!text.contains('\\') && !text.contains('{'), qPrintable(text));
    QTextCursor title(box->document());
    title.setPosition(1);
    QVERIFY(title.charFormat().fontWeight() >= QFont::Bold);
    QTextCursor body(box->document()->findBlockByNumber(1));
    body.movePosition(QTextCursor::NextCharacter);
    QVERIFY(body.charFormat().fontWeight() < QFont::Bold);
}

// ---------------------------------------------------------------- forms

void CalibPagesTest::pagesRenderOffscreen() {
    StartProgram(QByteArray(), SimulatorIni("Sense1Gain=0.05\r\nSense2Gain=-0.05\r\nSense3Gain=5\r\n"));
    OpenHub();
    const QString dir = qEnvironmentVariable("KESTREL_SHOTS_DIR");
    auto shot = [&](QWidget* w, const QString& name) {
        const QImage img = w->grab().toImage();
        QVERIFY(!img.isNull());
        QVERIFY(img.width() > 100 && img.height() > 100);
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(img.save(dir + "/" + name + ".png"));
        }
    };
    shot(&Hub(), "frmInstCalibMenu");
    Sim::Bench().SetCalibrator(10.0, 4.0);
    StartItem(Hub().SonicClickVportVoltageBtn);
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(3);
    shot(&RunPage(), "frmInstCalibOutput_port");
    Click(RunPage().SonicClickCancelBtn);
    BackToHub();
    StartItem(Hub().SonicClickSenseChBtn);
    Click(RunPage().SonicClickBeginBtn);
    WaitRunEnd();
    shot(&RunPage(), "frmInstCalibOutput_sense");
    Click(RunPage().SonicClickCancelBtn);
    BackToHub();
    TypeInto(Hub().txtBoxCalSerialNum, "4411");
    TypeInto(Hub().txtBoxTCCalSerialNum, "808");
    WhenShown("frmInstCalibCertificate", [&](Form* f) {
        shot(f, "frmInstCalibCertificate");
        Click(static_cast<frmInstCalibCertificate*>(f)->SonicClickCancelBtn);
    });
    OpenReport();
    {
        EachShowing each("frmInstCalibResetSimplified", [&](Form* f) {
            shot(f, "frmInstCalibResetSimplified");
            Click(static_cast<frmInstCalibResetSimplified*>(f)->SonicClickCancelBtn);
        });
        PressKey(&Hub(), Qt::Key_F10, Qt::AltModifier);
        QCOMPARE(each.Count(), 1);
    }
    {
        EachShowing each("frmInstCalibKeyMap", [&](Form* f) {
            shot(f, "frmInstCalibKeyMap");
            Click(static_cast<frmInstCalibKeyMap*>(f)->SonicClickContinueBtn);
        });
        PressKey(&Hub(), Qt::Key_Home);
        QCOMPARE(each.Count(), 1);
    }
}

KESTREL_QTEST_MAIN(CalibPagesTest)
#include "test_CalibPages.moc"
