// The thermocouple calibration page and its calibrator dialogs, the
// wind-tunnel calibration page and the system checkout page against the real
// emberline on the simulated analyzer (virtual clock) across the real RPC. The
// simulated thermocouple inputs carry known gain and offset errors and a
// serial calibrator (or the operator's manual one) drives the port its cable
// is on; an Adjust calibration through the pages must store factors that
// remove those errors.
#include "SimulatorIni.h"
#include "EventSpin.h"
#include "OperatorInput.h"
#include "../shell/ShellTestSupport.h"

#include "common/VBConv.h"
#include "interface/Rpc.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/clsTestBasic.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"
#include "sim/serial/SimAccessory.h"
#include "sim/serial/SimTcCalibrator.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/pages/calib/frmInstCalibCertificate.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/frmInstCalibOutput.h"
#include "ui/pages/calib/frmInstCalibTc.h"
#include "ui/pages/calib/frmInstCalibWindTunnel.h"
#include "ui/pages/calib/frmSystemCheckout.h"
#include "ui/pages/calib/frmTcCalType.h"
#include "ui/pages/calib/frmTcCalWait.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modWaitUtils.h"

#include "QtTestRunner.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <cmath>

using modGlobals::G;
using namespace ShellTestSupport;
using namespace OperatorInput;

namespace {

// The truth of the thermocouple inputs: gain (fraction) and offset (degC) of
// each port, and the calibrator's own error.
constexpr double kTsGain = 0.003, kTsOffset = 0.2, kTrGain = -0.002, kTrOffset = -0.3, kTtGain = 0.0025,
                 kTtOffset = 0.1;
constexpr double kTcCalError = 0.02;
constexpr double kVportVGain = 0.003;
constexpr double kICmdSlope = 1.004, kICmdOffset = 0.01;   // the analyzer's current command
const QString kShots = QStringLiteral("/tmp/shots-tccal/");

QByteArray SimulatorIni(const QByteArray& tcErrors = "TsGain=0.3\r\nTsOffset=0.2\r\nTrGain=-0.2\r\nTrOffset=-0.3\r\n"
                                                     "TtGain=0.25\r\nTtOffset=0.1\r\n") {
    return kCalibrationBenchIni + tcErrors;
}

using kestrel::test::Spin;

frmInstCalibMenu& Hub() { return frmInstCalibMenu::Instance(); }
frmInstCalibOutput& RunPage() { return frmInstCalibOutput::Instance(); }
frmInstCalibTc& TcPage() { return frmInstCalibTc::Instance(); }
frmInstCalibWindTunnel& WindPage() { return frmInstCalibWindTunnel::Instance(); }
frmSystemCheckout& Checkout() { return frmSystemCheckout::Instance(); }

bool IsActive(Form* f) { return f->isVisible() && FormRuntime::Instance().ActiveForm() == f; }

QString StatusOf(QWidget* page) {
    auto* s = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    return s && s->Panels(1) ? s->Panels(1)->Text() : QString();
}


QString Sysparam() { return Env().AppDir() + "sysparam.dat"; }

double Scale(int i) {
    Profile::ClearCache();
    return VB::Val(Profile::GetPrivateProfileString("ScaleData", "Scale" + QString::number(i), "", Sysparam()));
}

void Shot(QWidget* w, const QString& name) {
    QDir().mkpath(kShots);
    w->grab().save(kShots + name + ".png");
}

// A repeating check from the event loop: acts while the code under test waits
// inside a handler (a modal dialog, the manual temperature wait).
std::shared_ptr<QTimer> Sampler(std::function<void()> f, int ms = 5) {
    auto t = std::make_shared<QTimer>();
    t->setInterval(ms);
    QObject::connect(t.get(), &QTimer::timeout, t.get(), std::move(f));
    t->start();
    return t;
}

bool Visible(Form* f) { return f && f->isVisible() && f->IsLoaded(); }

void DialTc(double degC) { Sim::Bench().DialTcCalibrator(degC); }

// The colour drawn inside a cell of the deviation grid, clear of its text.
QColor CellPixel(SSDBGrid* grid, int row, int col) {
    QTableWidget* t = grid->Table();
    QTableWidgetItem* item = t->item(row, col);
    if (!item) return QColor();
    const QRect r = t->visualItemRect(item);
    const QImage img = t->viewport()->grab().toImage();
    return img.pixelColor(r.left() + 2, r.center().y());
}

bool CellSelected(SSDBGrid* grid, int row, int col) {
    const QTableWidgetItem* item = grid->Table()->item(row, col);
    return item && (item->isSelected() || grid->Table()->currentItem() == item);
}

// The calibration engine as the pages reach it, counting the pages' Cleanup
// calls; everything goes on to the server's object, events come from it.
class CountingInstrCalib : public _clsInstrCalib {
public:
    explicit CountingInstrCalib(std::shared_ptr<_clsInstrCalib> real) : mReal(std::move(real)) {}
    int cleanups = 0;

    void Certify(int16_t& t, Variant& in, Variant& out) override { mReal->Certify(t, in, out); }
    void GetState(Variant& d) override { mReal->GetState(d); }
    void GetStatus(VBArray& s) override { mReal->GetStatus(s); }
    void SetUp() override { mReal->SetUp(); }
    void CmdSetup(Variant& m, Variant& d) override { mReal->CmdSetup(m, d); }
    void Run(Variant& p) override { mReal->Run(p); }
    void AbortRun() override { mReal->AbortRun(); }
    void ExitCalRead() override { mReal->ExitCalRead(); }
    bool RUNNING() override { return mReal->RUNNING(); }
    void StartTcCal() override { mReal->StartTcCal(); }
    void SaveSetting(Variant& out) override { mReal->SaveSetting(out); }
    void CalibrateSetting(Variant& out) override { mReal->CalibrateSetting(out); }
    void UpdateSetting(Variant& in, Variant& out) override { mReal->UpdateSetting(in, out); }
    QString CalDate() override { return mReal->CalDate(); }
    void WriteCalCert(Variant& in, Variant& f, Variant& m) override { mReal->WriteCalCert(in, f, m); }
    void Cleanup() override {
        ++cleanups;
        mReal->Cleanup();
    }
    bool GetCmdDoc(const Variant& in, Variant& out) override { return mReal->GetCmdDoc(in, out); }
    Rpc::Cookie Advise(__clsInstrCalib* sink, std::shared_ptr<void> keep) override {
        return mReal->Advise(sink, std::move(keep));
    }
    void Unadvise(Rpc::Cookie cookie) override { mReal->Unadvise(cookie); }

private:
    std::shared_ptr<_clsInstrCalib> mReal;
};

// The server's root with that engine in place of its own.
class RootWithEngine : public _clsTestMgr {
public:
    RootWithEngine(std::shared_ptr<_clsTestMgr> real, std::shared_ptr<_clsInstrCalib> cal)
        : mReal(std::move(real)), mCal(std::move(cal)) {}
    void Init(QString& e, bool& b) override { mReal->Init(e, b); }
    std::shared_ptr<_clsTestBasic> TestBasic() override { return mReal->TestBasic(); }
    std::shared_ptr<_clsTestSenseCh> TestSenseCh() override { return mReal->TestSenseCh(); }
    std::shared_ptr<_clsTestCalib> TestCalib() override { return mReal->TestCalib(); }
    std::shared_ptr<_clsInstrCalib> InstrCalib() override { return mCal; }
    std::shared_ptr<_clsSystem> System() override { return mReal->System(); }
    std::shared_ptr<_clsAuxFcns> TaskAuxFcns() override { return mReal->TaskAuxFcns(); }
    std::shared_ptr<_clsTestResist> TestResist() override { return mReal->TestResist(); }
    std::shared_ptr<_clsTestPulse> TestPulse() override { return mReal->TestPulse(); }
    std::shared_ptr<_clsTestPwrCycle> TestPwrCyc() override { return mReal->TestPwrCyc(); }
    std::shared_ptr<_clsTestSurge> TestSurge() override { return mReal->TestSurge(); }
    std::shared_ptr<_clsTestHeatingChar> TestHeatingChar() override { return mReal->TestHeatingChar(); }
    std::shared_ptr<_clsRCModel> TaskRCModel() override { return mReal->TaskRCModel(); }
    std::shared_ptr<_clsSimul> TaskSimul() override { return mReal->TaskSimul(); }
    std::shared_ptr<_clsTestDb> TestDb() override { return mReal->TestDb(); }
    std::shared_ptr<_clsCommPartHandler> CommPartHandler() override { return mReal->CommPartHandler(); }
    std::shared_ptr<_clsCommSwitchBox> CommSwitchBox() override { return mReal->CommSwitchBox(); }

private:
    std::shared_ptr<_clsTestMgr> mReal;
    std::shared_ptr<_clsInstrCalib> mCal;
};

}  // namespace

class TcCalPagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cellTextsAndCountdowns_data();
    void cellTextsAndCountdowns();
    void typeDialogAsksOnlyForAnotherType();
    void waitDialogsCountDownAndAbort();
    void mainRoadFromTheHubToTheCertificate();
    void typeAskedAtTheFirstRunAndAgainAfterACancel();
    void excessivePortErrorIsNotMarkedDone();
    void manualRunPromptsAndStopsWithoutATimeOut();
    void abortTimedOutKeepsTheRunUntilItsCompleted();
    void windTunnelStoresTheTwoPointCalibration();
    void windTunnelRefusesSpeedsAndKeepsAFailedSave();
    void checkoutButtonsDriveTheBoard();
    void checkoutRunsOneOperationAtATime();
    void checkoutWriteDaRefusesBadVoltages_data();
    void checkoutWriteDaRefusesBadVoltages();

private:
    void StartProgram(const QByteArray& simIni = SimulatorIni(), const QByteArray& ports = QByteArray(),
                      const QStringList& args = {});
    void OpenHub();
    void OpenTcPage();
    void StartItem(SonicClickButton* button);
    void PortItem(SonicClickButton* button, double volts, double amps, const QString& entered, double preAmps = -1.0);
    void WaitReads(int n);
    // A Martel 8001 on COM3 (the automatic calibrator the robot chooses).
    void StartSerialCalibrator();
    // The operator: answers the type dialog with `type`, lets the warm-ups
    // run, follows the manual prompts by dialling the simulated calibrator.
    void StartRobot(int type);
    bool RunPort(int cabledPort, int timeoutMs = 240000);

    std::shared_ptr<_clsInstrCalib> mCal;
    Rpc::WithEvents<_clsInstrCalib> mSink;
    int mReads = 0;
    QStringList mUserMsgs;
    int mTypeAsked = 0;
    int mTypeAnswer = 1;
    bool mTypeCancel = false;
    int mPrompts = 0;
    int mStopAtPrompt = 0;
    QStringList mPromptTexts;
    std::shared_ptr<QTimer> mRobot;
    std::unique_ptr<Sim::SimTcCalibrator> mTcCal;
    std::unique_ptr<Sim::SimAccessory> mTunnel;
};

void TcCalPagesTest::init() {
    Env().SetUp();
    modCalibPages::RegisterPages();
    mReads = 0;
    mUserMsgs.clear();
    mTypeAsked = 0;
    mTypeAnswer = 1;
    mTypeCancel = false;
    mPrompts = 0;
    mStopAtPrompt = 0;
    mPromptTexts.clear();
}

void TcCalPagesTest::cleanup() {
    mRobot.reset();
    mSink.Reset();
    mCal.reset();
    for (Form* f : std::initializer_list<Form*>{
             frmTcCalType::Exists() ? &frmTcCalType::Instance() : nullptr,
             frmTcCalWait::Exists() ? &frmTcCalWait::Instance() : nullptr,
             frmTcCalWaitMan::Exists() ? &frmTcCalWaitMan::Instance() : nullptr,
             frmInstCalibCertificate::Exists() ? &frmInstCalibCertificate::Instance() : nullptr,
             frmSystemCheckout::Exists() ? &frmSystemCheckout::Instance() : nullptr,
             frmInstCalibWindTunnel::Exists() ? &frmInstCalibWindTunnel::Instance() : nullptr,
             frmInstCalibTc::Exists() ? &frmInstCalibTc::Instance() : nullptr,
             frmInstCalibOutput::Exists() ? &frmInstCalibOutput::Instance() : nullptr,
             frmInstCalibMenu::Exists() ? &frmInstCalibMenu::Instance() : nullptr})
        if (f && f->IsLoaded()) f->Unload();
    Env().TearDown();
    mTcCal.reset();
    mTunnel.reset();
    if (frmTcCalType::Exists()) delete &frmTcCalType::Instance();
    if (frmTcCalWait::Exists()) delete &frmTcCalWait::Instance();
    if (frmTcCalWaitMan::Exists()) delete &frmTcCalWaitMan::Instance();
    if (frmInstCalibCertificate::Exists()) delete &frmInstCalibCertificate::Instance();
    if (frmSystemCheckout::Exists()) delete &frmSystemCheckout::Instance();
    if (frmInstCalibWindTunnel::Exists()) delete &frmInstCalibWindTunnel::Instance();
    if (frmInstCalibTc::Exists()) delete &frmInstCalibTc::Instance();
    if (frmInstCalibOutput::Exists()) delete &frmInstCalibOutput::Instance();
    if (frmInstCalibMenu::Exists()) delete &frmInstCalibMenu::Instance();
    modCalibPages::UnregisterPages();
}

void TcCalPagesTest::StartProgram(const QByteArray& simIni, const QByteArray& ports, const QStringList& args) {
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    Env().InstallSysparam();
    Env().WriteFile(Env().AppDir() + "Simulator.ini", simIni);
    // Every serial port leads nowhere unless the test puts a device on it.
    QByteArray list = "[Ports]\r\n";
    for (int n = 1; n <= 16; ++n) {
        const QByteArray key = "COM" + QByteArray::number(n) + "=";
        const int at = ports.indexOf(key);
        list += at >= 0 ? ports.mid(at, ports.indexOf("\r\n", at) - at + 2)
                        : key + (Env().Root() + "/absent/tty" + QString::number(n)).toLocal8Bit() + "\r\n";
    }
    Env().WriteFile(Env().AppDir() + "SerialPorts.ini", list);
    QDir().mkpath(Env().AppDir() + "Data/CalCerts");
    Sim::Bench().Reset();
    QVERIFY2(modStartup::Main(args), qPrintable(Env().Boxes().join(" // ")));
    QVERIFY(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    QVERIFY(G().gTestMgr);
    mCal = G().gTestMgr->InstrCalib();
    auto& ev = mSink.events();
    ev.onProgress = [this](int16_t& type, Variant&, bool&) {
        if (type == kProgTypeCalRead) ++mReads;
    };
    ev.onUserMsg = [this](QString& m) { mUserMsgs << m; };
    mSink.Set(mCal);
}

void TcCalPagesTest::OpenHub() {
    Form* main = modPageStack::MainPage();
    QVERIFY(main);
    ChooseFromMenu(main->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn"), "mnuInstrumentCalibration");
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    // The simulated calibrator is not the external supply the DC check wants.
    PressKey(&Hub(), Qt::Key_F3, Qt::AltModifier);
    QVERIFY(!Hub().EnableDCCheck());
}

void TcCalPagesTest::OpenTcPage() {
    QVERIFY2(Hub().SonicClickThermocouplesBtn->isEnabled(), "the hub's Thermocouples button is greyed");
    Click(Hub().SonicClickThermocouplesBtn);
    QVERIFY(Spin([] { return IsActive(&TcPage()); }, 10000));
}

void TcCalPagesTest::StartItem(SonicClickButton* button) {
    Click(button);
    QVERIFY(Spin([] { return IsActive(&RunPage()); }, 10000));
}

void TcCalPagesTest::WaitReads(int n) {
    const int target = mReads + n;
    QVERIFY2(Spin([&] { return mReads >= target || !RunPage().IsRunning(); }, 30000), "no readings");
    QVERIFY2(RunPage().IsRunning(), qPrintable(RunPage().LabelErrMsg->text()));
}

void TcCalPagesTest::PortItem(SonicClickButton* button, double volts, double amps, const QString& entered,
                              double preAmps) {
    Sim::Bench().SetCalibrator(volts, preAmps >= 0.0 ? preAmps : amps);
    StartItem(button);
    Click(RunPage().SonicClickBeginBtn);
    WaitReads(4);
    if (preAmps >= 0.0) {
        Sim::Bench().SetCalibrator(volts, amps);
        WaitReads(4);
    }
    Click(RunPage().SonicClickCalibrateBtn);
    TypeInto(RunPage().TextGeneralActual, entered);
    Click(RunPage().SonicClickUpdateBtn);
    QVERIFY2(RunPage().LabelErrMsg->text().isEmpty(), qPrintable(RunPage().LabelErrMsg->text()));
    Click(RunPage().SonicClickSaveBtn);
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
}

void TcCalPagesTest::StartSerialCalibrator() {
    mTcCal = std::make_unique<Sim::SimTcCalibrator>(Sim::SimTcCalibrator::Model::Martel8001);
    QString err;
    QVERIFY2(mTcCal->Start(&err), qPrintable(err));
}

void TcCalPagesTest::StartRobot(int type) {
    mTypeAnswer = type;
    Env().Answer("Do you really want to change the Tc Calibrator Type?", Desktop::vbYes);
    Env().Answer("Do you really want to stop the calibration?", Desktop::vbYes);
    auto shown = std::make_shared<QSet<Form*>>();
    mRobot = Sampler([this, shown] {
        if (Visible(frmTcCalType::Exists() ? &frmTcCalType::Instance() : nullptr)) {
            frmTcCalType& d = frmTcCalType::Instance();
            if (shown->contains(&d) || FormRuntime::Instance().ActiveForm() != &d) return;
            shown->insert(&d);
            ++mTypeAsked;
            if (mTypeAsked == 1) Shot(&d, "frmTcCalType");
            if (mTypeCancel) {
                CloseBox(&d);
            } else {
                TickTo(d.KitBtn(mTypeAnswer), true);
                Click(d.SonicClickOKBtn);
            }
            shown->remove(&d);
            return;
        }
        if (Visible(frmTcCalWait::Exists() ? &frmTcCalWait::Instance() : nullptr)) {
            frmTcCalWait& d = frmTcCalWait::Instance();
            if (!shown->contains(&d)) {
                shown->insert(&d);
                Shot(&d, "frmTcCalWait");
            }
            return;
        }
        if (frmTcCalWait::Exists()) shown->remove(&frmTcCalWait::Instance());
        if (Visible(frmTcCalWaitMan::Exists() ? &frmTcCalWaitMan::Instance() : nullptr)) {
            frmTcCalWaitMan& d = frmTcCalWaitMan::Instance();
            if (!d.Started() && d.SonicClickContinueBtn->isEnabled()) {
                Shot(&d, "frmTcCalWaitMan");
                DialTc(20.0);
                Click(d.SonicClickContinueBtn);
            }
            return;
        }
        // The manual temperature prompt.
        if (frmInstCalibTc::Exists() && TcPage().InManualWait() && TcPage().SonicClickContinueBtn->isEnabled()) {
            const QString text = TcPage().LabelCalMsg->text();
            if (!text.startsWith("Set Calibrator Temperature to ")) return;
            ++mPrompts;
            mPromptTexts << text + "|" + QString::number(modCalibPages::ForeColorOf(TcPage().LabelCalMsg));
            if (mStopAtPrompt && mPrompts == mStopAtPrompt) {
                Click(TcPage().SonicClickStopBtn);
                return;
            }
            DialTc(VB::Val(text.mid(30)));
            Click(TcPage().SonicClickContinueBtn);
        }
    });
}

bool TcCalPagesTest::RunPort(int cabledPort, int timeoutMs) {
    Sim::Bench().CableTcCalibrator(cabledPort);
    if (!TcPage().SonicClickCalibrateBtn->isEnabled()) return false;
    Click(TcPage().SonicClickCalibrateBtn);
    return Spin([] { return !TcPage().IsRunning(); }, timeoutMs);
}

// ---------------------------------------------------------------- texts

void TcCalPagesTest::cellTextsAndCountdowns_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("cell 0") << "cell" << 0.0 << "    ";
    QTest::newRow("cell positive") << "cell" << 1.234 << "1.23 ";
    QTest::newRow("cell negative") << "cell" << -0.5 << "-0.50";
    QTest::newRow("cell rounds") << "cell" << 2.675 << "2.68 ";
    QTest::newRow("countdown 180") << "countdown" << 180.0 << "Warm-up Left:   3:00";
    QTest::newRow("countdown 125") << "countdown" << 125.0 << "Warm-up Left:   2:05";
    QTest::newRow("countdown 59") << "countdown" << 59.0 << "Warm-up Left:   :59";
    QTest::newRow("countdown 0") << "countdown" << 0.0 << "Warm-up Left:   :00";
    QTest::newRow("port 1") << "port" << 1.0 << "r";
    QTest::newRow("port 3") << "port" << 3.0 << "t";
}

void TcCalPagesTest::cellTextsAndCountdowns() {
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(QString, text);
    if (kind == "cell") QCOMPARE(frmInstCalibTc::DevCellText(value), text);
    else if (kind == "countdown") QCOMPARE(modTcCalWait::CountdownText(int(value)), text);
    else QCOMPARE(modTcCalWait::PortLetter(int(value)), text);
}

// ---------------------------------------------------------------- dialogs

void TcCalPagesTest::typeDialogAsksOnlyForAnotherType() {
    frmTcCalType& d = frmTcCalType::Instance();
    QCOMPARE(d.KitBtn(4)->Caption(), QStringLiteral("Piecal (manual)"));
    struct Case {
        int preset, choice;
        bool close;
        int answer;   // to the change question; 0 when none is due
        int type;
        bool canceled;
    } cases[] = {
        {1, 1, false, 0, 1, false},               // the stored type: no question
        {1, 3, false, Desktop::vbNo, 1, false},   // No keeps the stored type, still confirmed
        {1, 3, false, Desktop::vbYes, 3, false},
        {2, 0, true, 0, 3, true},                 // the close box: the last choice, cancelled
    };
    for (const Case& c : cases) {
        Env().Boxes().clear();
        if (c.answer) Env().Answer("Do you really want to change the Tc Calibrator Type?", c.answer);
        bool presetSelected = false;
        WhenShown("frmTcCalType", [&](Form*) {
            presetSelected = d.KitBtn(c.preset)->Value();
            if (c.close) {
                CloseBox(&d);
                return;
            }
            TickTo(d.KitBtn(c.choice), true);
            Click(d.SonicClickOKBtn);
        });
        d.SetCalType(int16_t(c.preset));
        d.Show(vbModal);
        int16_t type = -1;
        bool cancel = false;
        d.GetCalType(type, cancel);
        QVERIFY(presetSelected);
        QCOMPARE(int(type), c.type);
        QCOMPARE(cancel, c.canceled);
        QCOMPARE(Env().Boxes().size(), c.answer ? 1 : 0);
        if (c.answer)
            QCOMPARE(Env().Boxes().first(), QStringLiteral("Do you really want to change the Tc Calibrator Type?|4|"
                                                           "Tc Calibrator Change Alert"));
    }
}

void TcCalPagesTest::waitDialogsCountDownAndAbort() {
    // The automatic warm-up: the label counts down and the run goes on.
    frmTcCalWait& w = frmTcCalWait::Instance();
    const double started = Clock::Timer();
    w.Show(vbModal);
    QVERIFY(!w.IsCanceled());
    QVERIFY(!w.isVisible());
    // The whole warm-up on the program's clock.
    QVERIFY2(Clock::Timer() - started >= 179.0, qPrintable(QString::number(Clock::Timer() - started)));
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w.lblTimeLeft->text(), QStringLiteral("Warm-up Left:   :00"));
    // Abort, and the close box, end it cancelled (acting at the first turn
    // of the event loop inside the countdown).
    for (bool closeBox : {false, true}) {
        bool acted = false;
        auto s = Sampler([&] {
            if (acted || !Visible(&w) || !w.IsWaiting()) return;
            acted = true;
            if (!closeBox) Shot(&w, "frmTcCalWait");
            if (closeBox) CloseBox(&w);
            else Click(w.SonicClickCancelBtn);
        }, 0);
        w.Show(vbModal);
        QVERIFY(acted);
        QVERIFY(w.IsCanceled());
        QVERIFY(!w.isVisible());
    }

    // The manual one: no countdown before Continue; Abort before or after
    // Continue cancels; Continue and the full warm-up go on.
    frmTcCalWaitMan& m = frmTcCalWaitMan::Instance();
    struct Case {
        bool cont, abort;
    } cases[] = {{false, true}, {true, true}, {true, false}};
    for (const Case& c : cases) {
        bool stood = true, instructions = false;
        int passes = 0;
        m.SetTcChan(2);
        auto s = Sampler([&] {
            if (!Visible(&m) || FormRuntime::Instance().ActiveForm() != &m) return;
            ++passes;
            if (passes == 1) instructions = m.LabInstr(1)->text() == "1)  Connect calibrator to tester thermocouple port Ts" &&
                                            m.LabInstr(2)->text() == "2)  Set calibrator to 20 deg. C" &&
                                            !m.LabInstr(0)->isVisible() && !m.lblTimeLeft->isVisible();
            if (passes < 20) {
                if (m.Started() || m.lblTimeLeft->isVisible()) stood = false;
                return;
            }
            if (passes != 20) return;
            Shot(&m, c.cont ? "frmTcCalWaitMan" : "frmTcCalWaitMan-start");
            if (c.cont) {
                Click(m.SonicClickContinueBtn);
                if (!m.LabInstr(0)->isVisible() || m.LabInstr(1)->isVisible() ||
                    m.LabInstr(3)->text() != QString(36, ' ') + "... Please wait ..." ||
                    m.SonicClickContinueBtn->isEnabled())
                    instructions = false;
            }
            if (c.abort) Click(m.SonicClick1Abort);
        }, 0);
        m.Show(vbModal);
        QVERIFY(stood);
        QVERIFY(instructions);
        QCOMPARE(m.IsCanceled(), c.abort);
        QVERIFY(!m.isVisible());
    }
}

// ---------------------------------------------------------------- the main road

void TcCalPagesTest::mainRoadFromTheHubToTheCertificate() {
    StartSerialCalibrator();
    StartProgram(SimulatorIni(), "COM3=" + mTcCal->LinkPath().toLocal8Bit() + "\r\n");
    OpenHub();
    TypeInto(Hub().txtBoxCalSerialNum, "4411");
    TypeInto(Hub().txtBoxCalCertNum, "2207");
    TypeInto(Hub().txtBoxTCCalSerialNum, "808");
    TypeInto(Hub().txtBoxTCCalCertNum, "909");
    // Every item of a standard-model Adjust calibration.
    Sim::Bench().SetCalibrator(10.0, 4.0);
    PortItem(Hub().SonicClickVportVoltageBtn, 10.0, 4.0, "10.000");
    PortItem(Hub().SonicClickVportCurrentBtn, 10.0, 4.0, "4");
    PortItem(Hub().SonicClickVportCurrentBtn, 10.0, 0.4, "0.4", 0.02);
    PortItem(Hub().SonicClickIportVoltageBtn, 10.0, 4.0, "10");
    PortItem(Hub().SonicClickIportCurrentBtn, 10.0, 5.0, "5");
    PortItem(Hub().SonicClickIportCurrentBtn, 10.0, 0.5, "0.5", 0.005);
    if (QTest::currentTestFailed()) return;
    // The alignment: the calibrator's load passes whatever the analyzer
    // regulates (no current setting), so the ladder reaches the top of the
    // high range; Save corrects the current command's slope and offsets.
    Sim::Bench().SetCalibrator(10.0, 0.0);
    StartItem(Hub().SonicClickAutoCurrAlignBtn);
    Click(RunPage().SonicClickBeginBtn);
    QVERIFY2(Spin([] { return !RunPage().IsRunning(); }, 240000), qPrintable(RunPage().LabelErrMsg->text()));
    QVERIFY2(RunPage().SonicClickSaveBtn->isEnabled(), qPrintable(RunPage().LabelErrMsg->text()));
    Click(RunPage().SonicClickSaveBtn);
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    QVERIFY2(std::fabs(Scale(18) / kICmdSlope - 1.0) < 0.001, qPrintable(QString::number(Scale(18))));
    QVERIFY2(std::fabs(Scale(16) - kICmdOffset) < 0.005, qPrintable(QString::number(Scale(16))));
    QVERIFY2(std::fabs(Scale(17) - kICmdOffset) < 0.005, qPrintable(QString::number(Scale(17))));
    StartItem(Hub().SonicClickSenseChBtn);
    Click(RunPage().SonicClickBeginBtn);
    QVERIFY2(Spin([] { return !RunPage().IsRunning(); }, 60000), qPrintable(RunPage().LabelErrMsg->text()));
    Click(RunPage().SonicClickContinueBtn);
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7})
        QVERIFY2(modCalibPages::BackColorOf(Hub().TextCalStatus(i)) == modCalibPages::kGreen, qPrintable(QString::number(i)));
    QVERIFY(!Hub().SonicClickGenerateReportBtn->isEnabled());

    // The thermocouples: the calibrator moved from port to port.
    OpenTcPage();
    QCOMPARE(TcPage().LabelBanner->text(), QStringLiteral("Thermocouple Adjustment"));
    QVERIFY(!TcPage().SonicClickStopBtn->isEnabled());
    QVERIFY(TcPage().SonicClickSaveBtn->isVisible() && !TcPage().SonicClickSaveBtn->isEnabled());
    StartRobot(1);
    QColor runningColumn;
    auto sampler = Sampler([&] {
        // A row clear of the current (selected) one.
        if (TcPage().IsRunning() && TcPage().CurTc() == kTcTs && TcPage().GridTcDev->Rows() >= 17 && !runningColumn.isValid())
            runningColumn = CellPixel(TcPage().GridTcDev, 16, 2 * kTcTs);
    });
    for (int port : {kTcTr, kTcTs, kTcTt}) {
        QVERIFY2(RunPort(port), qPrintable(mUserMsgs.join(" // ")));
        QVERIFY2(TcPage().TcDone(port), qPrintable(TcPage().LabelCalMsg->text() + " // " + mUserMsgs.join(" // ")));
        QCOMPARE(TcPage().StatusLine(), QStringLiteral("Done."));
    }
    sampler.reset();
    Sim::Bench().CableTcCalibrator(0);
    QCOMPARE(mTypeAsked, 1);
    QCOMPARE(runningColumn, VbColor(modCalibPages::kGoodCell));
    QVERIFY2(mUserMsgs.join("\n").contains("Martel 8001"), qPrintable(mUserMsgs.join(" // ")));
    // 17 points and the averages; every pre-adjustment cell measured.
    QCOMPARE(TcPage().GridTcDev->Rows(), 18);
    QCOMPARE(TcPage().GridTcDev->CellText(17, 1), QStringLiteral("Ave Dev:"));
    QCOMPARE(TcPage().GridTcDev->CellText(0, 1), QStringLiteral("20"));
    QCOMPARE(TcPage().GridTcDev->CellText(16, 1), QStringLiteral("180"));
    for (int c : {2, 4, 6}) QVERIFY(!TcPage().GridTcDev->CellText(5, c).trimmed().isEmpty());
    QVERIFY(TcPage().AllPassed());
    QVERIFY(TcPage().SonicClickSaveBtn->isVisible() && TcPage().SonicClickSaveBtn->isEnabled());
    QVERIFY(!TcPage().SonicClickCalibrateBtn->isEnabled());
    for (int c : {2, 4, 6}) QCOMPARE(TcPage().GridTcDev->Columns(c).BackColor(), qint64(modCalibPages::kLightYellow));
    // Every row of the deviations, the first too, is whole below the heads.
    {
        QTableWidget* t = TcPage().GridTcDev->Table();
        for (int r = 0; r < t->rowCount(); ++r) {
            const QRect cell = t->visualItemRect(t->item(r, 0));
            QVERIFY2(t->viewport()->rect().contains(cell),
                     qPrintable(QString("row %1 at %2..%3 in a view of %4").arg(r).arg(cell.top()).arg(cell.bottom())
                                    .arg(t->viewport()->height())));
        }
    }
    Shot(&TcPage(), "frmInstCalibTc");
    mRobot.reset();

    // Save: item 8 green, the thermocouple factors remove the simulated errors.
    Click(TcPage().SonicClickSaveBtn);
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    QCOMPARE(modCalibPages::BackColorOf(Hub().TextCalStatus(8)), modCalibPages::kGreen);
    struct TcTruth {
        int slopeIdx, offIdx;
        double gain, offset;
    } tcs[] = {{0, 21, kTsGain, kTsOffset}, {3, 22, kTrGain, kTrOffset}, {4, 23, kTtGain, kTtOffset}};
    for (const TcTruth& t : tcs) {
        QVERIFY2(std::fabs(Scale(t.slopeIdx) * (1.0 + t.gain) / 40.0 - 1.0) < 0.001, qPrintable(QString::number(Scale(t.slopeIdx))));
        QVERIFY2(std::fabs(Scale(t.offIdx) + (t.offset + kTcCalError * (1.0 + t.gain)) / (1.0 + t.gain)) < 0.05,
                 qPrintable(QString::number(Scale(t.offIdx))));
    }
    QVERIFY(std::fabs(Scale(1) * (1.0 + kVportVGain) / 5.4333 - 1.0) < 0.001);
    QVERIFY(!G().gCalDate.isEmpty() && !VB::CStr(G().gCalDate).isEmpty());

    // Generate Report: the certificate of the complete calibration, every
    // item of the standard model listed as done.
    QVERIFY(Hub().SonicClickGenerateReportBtn->isEnabled());
    QStringList results;
    WhenShown("frmInstCalibCertificate", [&results](Form* f) {
        auto* c = static_cast<frmInstCalibCertificate*>(f);
        TypeInto(c->txtBoxOperatorName, "A. Tester");
        Click(c->SonicClickContinueBtn);
        results << c->lblResults->text();
        Click(c->SonicClickContinueBtn);
    });
    Click(Hub().SonicClickGenerateReportBtn);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results[0].startsWith("Calibration certificate written to file: \n"), qPrintable(results[0]));
    const QString path = results[0].section('\n', 1);
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("KS7CAL_C1.txt"));
    QVERIFY(Hub().ReportDone());
    const QString cert = QString::fromLatin1(Env().ReadFile(path));
    QCOMPARE(cert.count("Calibration complete"), 9);
    QVERIFY2(!cert.contains("NOT CALIBRATED") && !cert.contains("incomplete calibration"), qPrintable(cert));
    QVERIFY2(QRegularExpression("Calibration Certification No\\.:  1\\d{6}\r\n").match(cert).hasMatch(), qPrintable(cert));
    QVERIFY2(cert.contains("A. Tester"), qPrintable(cert));
}

// ---------------------------------------------------------------- automatic runs

void TcCalPagesTest::typeAskedAtTheFirstRunAndAgainAfterACancel() {
    StartSerialCalibrator();
    StartProgram(SimulatorIni(), "COM3=" + mTcCal->LinkPath().toLocal8Bit() + "\r\n");
    OpenHub();
    OpenTcPage();
    StartRobot(1);
    // A cancelled type dialog ends the run and leaves the question for the next.
    mTypeCancel = true;
    QVERIFY(RunPort(kTcTr));
    QCOMPARE(mTypeAsked, 1);
    QVERIFY(!TcPage().TcDone(kTcTr));
    QCOMPARE(TcPage().GridTcDev->Rows(), 0);
    QVERIFY(TcPage().SonicClickCalibrateBtn->isEnabled());
    // No port, then two ports: their messages, nothing marked done; the type
    // is asked once more, then never again.
    mTypeCancel = false;
    // Bit p of the open ports: port p's own thermocouple unplugged.
    const struct {
        int port, open;
        const char* msg;
    } cases[] = {{0, 2 | 4 | 8, "Please connect TC Calibrator to TC port."},
                 {kTcTs, 2 | 4, "Only the TC Calibrator should be connected to the TC ports."}};
    for (const auto& c : cases) {
        Sim::Bench().tcCalPort.store(c.port);
        Sim::Bench().tcOpenPorts.store(c.open);
        Click(TcPage().SonicClickCalibrateBtn);
        QVERIFY(Spin([] { return !TcPage().IsRunning(); }, 60000));
        QVERIFY2(mUserMsgs.contains(c.msg), qPrintable(mUserMsgs.join(" // ")));
        QCOMPARE(TcPage().LabelCalMsg->text(), QString::fromLatin1(c.msg));
        QCOMPARE(modCalibPages::ForeColorOf(TcPage().LabelCalMsg), modCalibPages::kRed);
        for (int p = 1; p <= 3; ++p) QVERIFY(!TcPage().TcDone(p));
    }
    QCOMPARE(mTypeAsked, 2);
    // The stored type is 0 (the installed file): the Martel 8001 asked whether to change it.
    QVERIFY(Env().Boxes().join("\n").contains("Do you really want to change the Tc Calibrator Type?|4|"
                                               "Tc Calibrator Change Alert"));
    QVERIFY(RunPort(kTcTr));
    QVERIFY2(TcPage().TcDone(kTcTr), qPrintable(mUserMsgs.join(" // ")));
    QCOMPARE(mTypeAsked, 2);
}

void TcCalPagesTest::excessivePortErrorIsNotMarkedDone() {
    StartSerialCalibrator();
    StartProgram(SimulatorIni("TsGain=0\r\nTsOffset=0\r\nTrGain=0\r\nTrOffset=0\r\nTtGain=0\r\nTtOffset=2.6\r\n"),
                 "COM3=" + mTcCal->LinkPath().toLocal8Bit() + "\r\n");
    OpenHub();
    OpenTcPage();
    StartRobot(1);
    QVERIFY(RunPort(kTcTr));
    QVERIFY(TcPage().TcDone(kTcTr));
    QColor running;
    auto sampler = Sampler([&] {
        // The newest reading's row may be the grid's current one, drawn in
        // the selection's colour: the cell is sampled while it is not.
        if (TcPage().IsRunning() && TcPage().CurTc() == kTcTt && TcPage().GridTcDev->Rows() >= 2 && !running.isValid() &&
            !CellSelected(TcPage().GridTcDev, 1, 2 * kTcTt))
            running = CellPixel(TcPage().GridTcDev, 1, 2 * kTcTt);
    });
    QVERIFY(RunPort(kTcTt));
    sampler.reset();
    QCOMPARE(running, VbColor(modCalibPages::kGoodCell));
    QCOMPARE(TcPage().LabelCalMsg->text(), QStringLiteral("Excessive TC Error: problem with TC hardware!"));
    QVERIFY(!TcPage().TcDone(kTcTt));
    QVERIFY(TcPage().TcDone(kTcTr));
    QVERIFY(!TcPage().AllPassed());
    QVERIFY(!TcPage().SonicClickSaveBtn->isEnabled());
    // The failed port's column is neutral again after its run.
    QCOMPARE(TcPage().GridTcDev->Columns(2 * kTcTt).BackColor(), qint64(modCalibPages::kLightYellow));
    // The first port's grid stays; the failed run left its cells.
    QCOMPARE(TcPage().GridTcDev->Rows(), 18);
}

// ---------------------------------------------------------------- manual runs

void TcCalPagesTest::manualRunPromptsAndStopsWithoutATimeOut() {
    StartProgram();
    OpenHub();
    OpenTcPage();
    StartRobot(4);
    // A whole port through the prompts.
    QVERIFY(RunPort(kTcTr, 120000));
    QVERIFY2(TcPage().TcDone(kTcTr), qPrintable(mUserMsgs.join(" // ")));
    QVERIFY(TcPage().IsManual());
    QCOMPARE(mPrompts, 16);
    QCOMPARE(mPromptTexts.first(), QStringLiteral("Set Calibrator Temperature to 30\u00BAC\r\nThen hit Continue button to proceed.|") +
                                       QString::number(modCalibPages::kRed));
    QVERIFY(mPromptTexts.last().startsWith(QStringLiteral("Set Calibrator Temperature to 180\u00BAC")));
    QVERIFY(TcPage().SonicClickContinueBtn->isVisible());
    // Stop during the third prompt of the next port: the wait is released and
    // the run ends at once, with no abort time-out.
    mPrompts = 0;
    mStopAtPrompt = 3;
    Sim::Bench().CableTcCalibrator(kTcTs);
    Click(TcPage().SonicClickCalibrateBtn);
    QVERIFY(Spin([this] { return mPrompts >= 3; }, 120000));
    QVERIFY(Spin([] { return !TcPage().IsRunning(); }, 20000));
    // The server's answer comes after any late event of the run.
    (void)G().gTestMgr->System()->SysInfo();
    QCoreApplication::processEvents();
    QVERIFY2(TcPage().StatusLine() != QStringLiteral("Abort timed out."), qPrintable(TcPage().StatusLine()));
    QCOMPARE(TcPage().StatusLine(), QStringLiteral("Done."));
    QCOMPARE(TcPage().LabelCalMsg->text(), QStringLiteral("Calibration aborted by user."));
    QVERIFY(!TcPage().TcDone(kTcTs));
    QVERIFY(TcPage().TcDone(kTcTr));
    QVERIFY(TcPage().SonicClickCalibrateBtn->isEnabled());
    QVERIFY(!TcPage().SonicClickStopBtn->isEnabled());
    QVERIFY(!mCal->RUNNING());
}

// The calibrator's echoes come late as the server sets the first temperature,
// so the run outlasts the page's 3-s wait for the abort. Real time: the
// page's wait and the calibrator's delays count real time (the engine runs in
// the server, a process of its own), so the test takes as long as the echoes.
void TcCalPagesTest::abortTimedOutKeepsTheRunUntilItsCompleted() {
    // A Unical: the server waits for the echo of every byte it sends, so
    // late echoes hold the server inside its calibrator commands.
    mTcCal = std::make_unique<Sim::SimTcCalibrator>(Sim::SimTcCalibrator::Model::Unical);
    QString err;
    QVERIFY2(mTcCal->Start(&err), qPrintable(err));
    StartProgram(SimulatorIni(), "COM3=" + mTcCal->LinkPath().toLocal8Bit() + "\r\n");
    auto engine = std::make_shared<CountingInstrCalib>(G().gTestMgr->InstrCalib());
    G().gTestMgr = std::make_shared<RootWithEngine>(G().gTestMgr, engine);
    OpenHub();
    OpenTcPage();
    StartRobot(0);   // the Unical
    Sim::Bench().CableTcCalibrator(kTcTr);
    // Stop goes out while the server searches for the calibrator (each echo
    // 0.2 s late); the server takes the abort when it reports the calibrator
    // found, and then sets the first temperature with echoes 1.2 s late: the
    // run cannot end within the page's 3-s wait.
    mTcCal->SetReplyDelay(200);
    auto stopSent = std::make_shared<bool>(false);
    mSink.events().onUserMsg = [this, stopSent](QString& m) {
        mUserMsgs << m;
        if (m.startsWith("Searching for Tc Calibrator") && !*stopSent) {
            *stopSent = true;
            QTimer::singleShot(0, &TcPage(), [] { Click(TcPage().SonicClickStopBtn); });
        }
        if (m.contains("found on COM Port")) mTcCal->SetReplyDelay(1200);
    };
    auto calibrateWhilePending = std::make_shared<bool>(false);
    auto watch = Sampler([calibrateWhilePending] {
        if (TcPage().IsRunning() && TcPage().StatusLine() == "Abort timed out." &&
            TcPage().SonicClickCalibrateBtn->isEnabled())
            *calibrateWhilePending = true;
    });
    Click(TcPage().SonicClickCalibrateBtn);
    QVERIFY2(Spin([] { return TcPage().StatusLine() == "Abort timed out."; }, 60000),
             qPrintable(TcPage().StatusLine() + " // " + mUserMsgs.join(" // ")));
    QVERIFY(*stopSent);
    // Still the page's run: Calibrate and Stop greyed.
    QVERIFY(TcPage().IsRunning());
    QVERIFY(!TcPage().SonicClickCalibrateBtn->isEnabled());
    QVERIFY(!TcPage().SonicClickStopBtn->isEnabled());
    QVERIFY(!mUserMsgs.contains("User aborted TC calibration..."));
    // Leaving now asks nothing more and has the engine clean up.
    const int cleanups = engine->cleanups;
    const int boxes = Env().Boxes().size();
    Click(TcPage().SonicClickBackArrowBtn);
    QCOMPARE(engine->cleanups, cleanups + 1);
    QCOMPARE(Env().Boxes().size(), boxes);
    QVERIFY(Spin([] { return IsActive(&Hub()); }, 10000));
    // The late Completed still reaches the page and ends its run there.
    QVERIFY2(Spin([] { return !TcPage().IsRunning(); }, 30000), qPrintable(mUserMsgs.join(" // ")));
    watch.reset();
    QVERIFY(!*calibrateWhilePending);
    QVERIFY2(mUserMsgs.contains("User aborted TC calibration..."), qPrintable(mUserMsgs.join(" // ")));
    QCOMPARE(TcPage().StatusLine(), QStringLiteral("Done."));
    QVERIFY(TcPage().SonicClickCalibrateBtn->isEnabled());
    QVERIFY(!TcPage().TcDone(kTcTr));
    QVERIFY(Spin([this] { return !mCal->RUNNING(); }, 10000));
    mTcCal->SetReplyDelay(0);
}

// ---------------------------------------------------------------- wind tunnel

void TcCalPagesTest::windTunnelStoresTheTwoPointCalibration() {
    mTunnel = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::WindTunnel);
    QString err;
    QVERIFY2(mTunnel->Start(&err), qPrintable(err));
    StartProgram(SimulatorIni(), "COM1=" + mTunnel->LinkPath().toLocal8Bit() + "\r\n");
    ChooseFromMenu(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn"),
                   "mnuWindTunnelCalibration");
    QVERIFY(Spin([] { return IsActive(&WindPage()); }, 10000));
    // The reset first: slope 0.01 and offset 0.05 in the tunnel's file.
    const QString file = Env().AppDir() + "$$WindTunnel.dat";
    Env().Answer("Are you sure you want to reset the Wind Tunnel", Desktop::vbYes);
    PressKey(&WindPage(), Qt::Key_F10, Qt::AltModifier);
    QVERIFY(Spin([] { return !WindPage().RunPending(); }, 20000));
    Profile::ClearCache();
    QCOMPARE(VB::Val(Profile::GetPrivateProfileString("Calibration", "AirFlowSlope", "", file)), 0.01);
    QCOMPARE(VB::Val(Profile::GetPrivateProfileString("Calibration", "AirFlowOffset", "", file)), 0.05);

    Click(WindPage().SonicClickBeginBtn);
    QCOMPARE(WindPage().LabelCmdSpeedFld->text(), QStringLiteral("150"));
    QVERIFY(!WindPage().SonicClickCalibrateBtn->isEnabled());
    QTest::keyClicks(WindPage().TextActualLFPM, "150");
    Click(WindPage().SonicClickCalibrateBtn);
    QCOMPARE(WindPage().LabelCmdSpeedFld->text(), QStringLiteral("700"));
    QCOMPARE(WindPage().SpeedIndex(), 1);
    QVERIFY(Spin([] { return !WindPage().RunPending(); }, 20000));
    QVERIFY2(WindPage().LabelErrMsg->text().isEmpty(), qPrintable(WindPage().LabelErrMsg->text()));
    QTest::keyClicks(WindPage().TextActualLFPM, "690");
    Click(WindPage().SonicClickCalibrateBtn);
    QVERIFY(WindPage().TextActualLFPM->Locked());
    Shot(&WindPage(), "frmInstCalibWindTunnel");
    G().gAirFlowCalOk = false;
    const int boxes = Env().Boxes().size();
    Click(WindPage().SonicClickSaveBtn);
    QVERIFY2(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 20000),
             qPrintable(WindPage().LabelErrMsg->text()));
    QCOMPARE(Env().Boxes().size(), boxes);
    QVERIFY(G().gAirFlowCalOk);
    Profile::ClearCache();
    QVERIFY(std::fabs(VB::Val(Profile::GetPrivateProfileString("Calibration", "AirFlowSlope", "", file)) - 0.0101852) < 5e-7);
    QVERIFY(std::fabs(VB::Val(Profile::GetPrivateProfileString("Calibration", "AirFlowOffset", "", file)) - 0.0222) < 5e-4);
    // The tunnel was commanded over its link.
    QVERIFY(!mTunnel->Received().isEmpty());
}

void TcCalPagesTest::windTunnelRefusesSpeedsAndKeepsAFailedSave() {
    mTunnel = std::make_unique<Sim::SimAccessory>(Sim::SimAccessory::Kind::WindTunnel);
    QString err;
    QVERIFY2(mTunnel->Start(&err), qPrintable(err));
    Env().WriteFile(Env().AppDir() + "$$WindTunnel.dat", "[Calibration]\r\nAirFlowSlope=0.01\r\nAirFlowOffset=0.05\r\n");
    StartProgram(SimulatorIni(), "COM1=" + mTunnel->LinkPath().toLocal8Bit() + "\r\n");
    ChooseFromMenu(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickInstrumentCalibrationBtn"),
                   "mnuWindTunnelCalibration");
    QVERIFY(Spin([] { return IsActive(&WindPage()); }, 10000));
    // Leaving before Begin asks too.
    Env().Answer("Are you sure you want to quit the calibration?", Desktop::vbNo);
    Click(WindPage().SonicClickBackArrowBtn);
    QVERIFY(IsActive(&WindPage()));
    QVERIFY(Env().Boxes().last().startsWith("Are you sure you want to quit the calibration?"));

    Click(WindPage().SonicClickBeginBtn);
    // A lone "-" or "." passes the entry filter but is no speed: it is
    // refused as the box is left, which stays empty, and Calibrate with it.
    for (const char* text : {"-", "."}) {
        TypeInto(WindPage().TextActualLFPM, QString::fromLatin1(text));
        QCOMPARE(WindPage().TextActualLFPM->Text(), QString());
        QCOMPARE(StatusOf(&WindPage()),
                 QStringLiteral("\"%1\" is not a number. Actual air speed stays empty.").arg(QLatin1String(text)));
        QVERIFY(!WindPage().SonicClickCalibrateBtn->isEnabled());
        QCOMPARE(WindPage().SpeedIndex(), 0);
    }
    // 0 is a number but no speed: Calibrate refuses it.
    TypeInto(WindPage().TextActualLFPM, "0");
    QVERIFY(WindPage().SonicClickCalibrateBtn->isEnabled());
    Click(WindPage().SonicClickCalibrateBtn);
    QCOMPARE(WindPage().SpeedIndex(), 0);
    QVERIFY(WindPage().LabelErrMsg->text().startsWith("Error: "));
    TypeInto(WindPage().TextActualLFPM, "148");
    Click(WindPage().SonicClickCalibrateBtn);
    QCOMPARE(WindPage().SpeedIndex(), 1);
    // The tunnel runs up to the high speed first, as the operator waits for it.
    QVERIFY(Spin([] { return !WindPage().RunPending(); }, 20000));
    // The high speed equal to the low one would leave no slope.
    TypeInto(WindPage().TextActualLFPM, "148");
    Click(WindPage().SonicClickCalibrateBtn);
    QVERIFY(!WindPage().SonicClickSaveBtn->isEnabled());
    QVERIFY(WindPage().LabelErrMsg->text().startsWith("Error: "));
    QCOMPARE(WindPage().SpeedIndex(), 1);
    TypeInto(WindPage().TextActualLFPM, "702");
    Click(WindPage().SonicClickCalibrateBtn);
    G().gAirFlowCalOk = false;
    Click(WindPage().SonicClickSaveBtn);
    QVERIFY(Spin([] { return !WindPage().RunPending(); }, 20000));
    const QString msg = WindPage().LabelErrMsg->text();
    const QString prefix = QStringLiteral("Error: Air Flow Offset is out of range: ");
    QVERIFY2(msg.startsWith(prefix) && std::fabs(VB::Val(msg.mid(prefix.size())) - 0.0807) < 0.0001, qPrintable(msg));
    QVERIFY(IsActive(&WindPage()));
    QVERIFY(!WindPage().Saved());
    QVERIFY(!G().gAirFlowCalOk);
    Profile::ClearCache();
    QCOMPARE(VB::Val(Profile::GetPrivateProfileString("Calibration", "AirFlowOffset", "", Env().AppDir() + "$$WindTunnel.dat")), 0.05);
    // Leaving asks; Yes leaves.
    Env().Answer("Are you sure you want to quit the calibration?", Desktop::vbYes);
    const int boxes = Env().Boxes().size();
    Click(WindPage().SonicClickBackArrowBtn);
    QCOMPARE(Env().Boxes().size(), boxes + 1);
    QVERIFY(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
}

// ---------------------------------------------------------------- checkout

void TcCalPagesTest::checkoutButtonsDriveTheBoard() {
    StartProgram(SimulatorIni(), QByteArray(), {QStringLiteral("checkout")});
    auto* button = modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickSystemCheckoutBtn");
    QVERIFY(button);
    QVERIFY(button->isVisible());
    Click(button);
    QVERIFY(Spin([] { return IsActive(&Checkout()); }, 10000));
    frmSystemCheckout& c = Checkout();
    // No Tarn unit: its frame is hidden, its button greyed.
    QVERIFY(!c.frmTarnHardwareTest->isVisible());
    QVERIFY(!c.SonicClickExecuteTarnTestsBtn->isEnabled());
    QVERIFY(c.OptionChargeDump(1)->Value());
    QVERIFY(c.OptionChannelCompliance(0)->Value());
    QCOMPARE(c.ComboDAChan->List(1), QStringLiteral("D1: Ext. D/A & Preload"));
    QCOMPARE(c.ComboDAChan->ListIndex(), 0);
    QCOMPARE(c.SenseCurrent(0)->Caption(), QStringLiteral("1 mA"));
    Shot(&c, "frmSystemCheckout");
    Sim::Environment& bench = Sim::Bench();
    auto idle = [] { return Spin([] { return !G().gTestMgr->TestBasic()->RUNNING().toBool(); }, 60000); };

    // The scans step the relay drivers, the sense channels (ending on 1) and
    // the servo gain (back where it was).
    const uint64_t relays = bench.relayLoads.load(),
                   resets = bench.servoResets.load();
    Click(c.SonicClickScanRelayDriversBtn);
    QVERIFY(idle());
    QVERIFY(bench.relayLoads.load() >= relays + 8);
    Click(c.SonicClickScanSenseChBtn);
    QVERIFY(idle());
    QCOMPARE(bench.senseChannelByte.load(), 1);
    Click(c.SonicClickScanServoGainBtn);
    QVERIFY(idle());
    QVERIFY2(bench.servoResets.load() >= resets + 30, qPrintable(QString::number(bench.servoResets.load() - resets)));

    // The set operations: compliance (the sense register's last bit is set
    // for Lo), and the charge-dump lines of the device configuration (each
    // option its own pattern).
    // (The register may hold Hi already: only a change must be written.)
    const int choices[] = {1, 0, 1};
    for (int k = 0; k < 3; ++k) {
        const int option = choices[k];
        const uint64_t loads = bench.senseLoads.load();
        TickTo(c.OptionChannelCompliance(option), true);
        Click(c.SonicClickSetSenseChComplianceBtn);
        QVERIFY(idle());
        if (k > 0) QVERIFY2(bench.senseLoads.load() > loads, qPrintable(QString::number(option)));
        QCOMPARE(bench.senseBits.load() & 1, option == 0 ? 1 : 0);
        // One choice per group: the sense current stays selected.
        QVERIFY(!c.OptionChannelCompliance(1 - option)->Value());
        QVERIFY(c.SenseCurrent(0)->Value());
    }
    QList<int> dumpBytes;
    for (int option : {0, 1, 2}) {
        TickTo(c.OptionChargeDump(option), true);
        Click(c.SonicClickSetChargeDumpBtn);
        QVERIFY(idle());
        dumpBytes << bench.devConfigByte.load();
    }
    QVERIFY2(dumpBytes[0] != dumpBytes[1] && dumpBytes[1] != dumpBytes[2] && dumpBytes[0] != dumpBytes[2],
             qPrintable(QString("%1 %2 %3").arg(dumpBytes[0]).arg(dumpBytes[1]).arg(dumpBytes[2])));

    // Write DA reaches the board's D/A: channel 0 is the current command,
    // which this model drives at 10 V - 2 x the value; channel 1 the preload,
    // always negative.
    const struct {
        int entry;
        const char* volts;
        double out;
    } writes[] = {{0, "1.5", 7.0}, {1, "2.5", -2.5}, {0, "0", 10.0}, {1, "-1", -1.0}};
    for (const auto& w : writes) {
        const uint64_t daWrites = bench.daWrites.load();
        ChooseAt(c.ComboDAChan, w.entry);
        TypeInto(c.TextDAVolts, w.volts);
        Click(c.SonicClickWriteDABtn);
        QVERIFY(idle());
        QVERIFY2(bench.daWrites.load() > daWrites, w.volts);
        QVERIFY2(std::fabs(bench.daVolts[w.entry].load() - w.out) < 0.001,
                 qPrintable(QString("%1: %2").arg(w.volts).arg(bench.daVolts[w.entry].load())));
    }

    // The nulling: Continue after the server's instruction, restored after
    // the second press; leaving mid-nulling sends the second phase.
    Click(c.SonicClickNullServoOffsetBtn);
    QVERIFY(Spin([&] { return c.SonicClickNullServoOffsetBtn->text() == "Continue"; }, 10000));
    QCOMPARE(c.lblInstructions->text(),
             QStringLiteral("Set the servo offset pot for a null servo output.\r\nMeasure from AGND to PSTAGE."));
    QVERIFY(c.SonicClickNullServoOffsetBtn->isEnabled());
    Click(c.SonicClickNullServoOffsetBtn);
    QVERIFY(Spin([&] { return c.lblInstructions->text().isEmpty(); }, 10000));
    QCOMPARE(c.SonicClickNullServoOffsetBtn->text(), QStringLiteral("Null Servo Offset"));
    QCOMPARE(c.PendingStep(), 0);
    Click(c.SonicClickNullServoOffsetBtn);
    QVERIFY(Spin([&] { return c.SonicClickNullServoOffsetBtn->text() == "Continue"; }, 10000));
    QVERIFY(idle());
    Click(c.SonicClickHomeBtn);
    QVERIFY(Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    QCOMPARE(c.SonicClickNullServoOffsetBtn->text(), QStringLiteral("Null Servo Offset"));
    QVERIFY(Spin([&] { return c.lblInstructions->text().isEmpty(); }, 10000));
    QCOMPARE(c.PendingStep(), 0);
}

void TcCalPagesTest::checkoutRunsOneOperationAtATime() {
    StartProgram(SimulatorIni(), QByteArray(), {QStringLiteral("checkout")});
    modPageStack::GoToPage(modPageStack::MainPage(), &Checkout());
    QVERIFY(Spin([] { return IsActive(&Checkout()); }, 10000));
    frmSystemCheckout& c = Checkout();
    Sim::Environment& bench = Sim::Bench();
    std::shared_ptr<_clsTestBasic> server = G().gTestMgr->TestBasic();
    auto idle = [server] { return Spin([server] { return !server->RUNNING().toBool(); }, 60000); };
    // A service tool's write of one digital line whose board transaction
    // hangs for a moment: the page's press that follows reaches the server
    // while that operation runs (between the line's write and its report).
    auto duringLineWrite = [&](SonicClickButton* press) {
        bench.StallNextOutput(1500);
        VBArray line = VBArray::Variants(1, 2);
        line.set(1, Variant(17));
        line.set(2, Variant(false));
        Variant in(line);
        int16_t code = kTestWriteDigLine;
        server->Run(code, in);
        QVERIFY(Spin([&] { return bench.outputStallMs.load() == 0; }, 10000));
        Click(press);
    };
    const QString refused = QStringLiteral("Another checkout operation is still running.");
    QVERIFY(c.StatusLine() != refused);

    // The nulling's second press meanwhile is not refused: the servo is
    // restored once the other operation has ended.
    Click(c.SonicClickNullServoOffsetBtn);
    QVERIFY(Spin([&] { return c.SonicClickNullServoOffsetBtn->text() == "Continue"; }, 10000));
    QVERIFY(idle());
    const uint64_t stalls = bench.outputStalls.load();
    duringLineWrite(c.SonicClickNullServoOffsetBtn);
    if (QTest::currentTestFailed()) return;
    QVERIFY(Spin([&] { return c.lblInstructions->text().isEmpty(); }, 20000));
    QVERIFY(idle());
    QCOMPARE(bench.outputStalls.load(), stalls + 1);
    QCOMPARE(c.SonicClickNullServoOffsetBtn->text(), QStringLiteral("Null Servo Offset"));
    QVERIFY(c.SonicClickNullServoOffsetBtn->isEnabled());
    QCOMPARE(c.PendingStep(), 0);
    QVERIFY2(c.StatusLine() != refused, qPrintable(c.StatusLine()));

    // Another operation is refused and says so; nothing of it reaches the board.
    const uint64_t channels = bench.senseChannelLoads.load();
    duringLineWrite(c.SonicClickScanSenseChBtn);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(c.StatusLine(), refused);
    QVERIFY(idle());
    QCOMPARE(bench.senseChannelLoads.load(), channels);
    // A first nulling press that is refused leaves the button as it was.
    duringLineWrite(c.SonicClickNullServoOffsetBtn);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(c.StatusLine(), refused);
    QVERIFY(idle());
    QCOMPARE(c.PendingStep(), 0);
    QCOMPARE(c.SonicClickNullServoOffsetBtn->text(), QStringLiteral("Null Servo Offset"));
    QVERIFY(c.SonicClickNullServoOffsetBtn->isEnabled());
    QVERIFY(c.lblInstructions->text().isEmpty());
    // Idle again: the next press runs.
    Click(c.SonicClickScanSenseChBtn);
    QVERIFY(idle());
    QVERIFY(bench.senseChannelLoads.load() >= channels + 8);
}

void TcCalPagesTest::checkoutWriteDaRefusesBadVoltages_data() {
    QTest::addColumn<QString>("volts");
    // A text that is no number is refused as the box is left: the box keeps
    // the voltage it had, and Write D/A writes that voltage.
    QTest::addColumn<bool>("keptOnLeaving");
    QTest::newRow("letters") << "abc" << true;
    QTest::newRow("above the range") << "10.5" << false;
    QTest::newRow("below the range") << "-11" << false;
    QTest::newRow("lone minus") << "-" << true;
    QTest::newRow("empty") << "" << false;
}

void TcCalPagesTest::checkoutWriteDaRefusesBadVoltages() {
    QFETCH(QString, volts);
    QFETCH(bool, keptOnLeaving);
    StartProgram(SimulatorIni(), QByteArray(), {QStringLiteral("checkout")});
    modPageStack::GoToPage(modPageStack::MainPage(), &Checkout());
    QVERIFY(Spin([] { return IsActive(&Checkout()); }, 10000));
    // The server has taken what the page's opening sent it once it answers.
    (void)G().gTestMgr->System()->SysInfo();
    const uint64_t writes = Sim::Bench().daWrites.load();
    if (keptOnLeaving) TypeInto(Checkout().TextDAVolts, "1.25");
    TypeInto(Checkout().TextDAVolts, volts);
    if (keptOnLeaving) {
        QCOMPARE(Checkout().TextDAVolts->Text(), QStringLiteral("1.25"));
        QCOMPARE(Checkout().StatusLine(), "\"" + volts + "\" is not a number. D/A voltage stays 1.25.");
    }
    Click(Checkout().SonicClickWriteDABtn);
    // A write the page sent would be done by the server's next answer.
    (void)G().gTestMgr->System()->SysInfo();
    if (keptOnLeaving) {
        // The current command's D/A (0) takes 1.25 V on its inverted input.
        QCOMPARE(Sim::Bench().daWrites.load(), writes + 1);
        QVERIFY2(std::fabs(Sim::Bench().daVolts[0].load() - (10.0 - 2.0 * 1.25)) < 0.001,
                 qPrintable(QString::number(Sim::Bench().daVolts[0].load())));
        return;
    }
    QCOMPARE(Sim::Bench().daWrites.load(), writes);
    QVERIFY2(Checkout().StatusLine().startsWith("Error: "), qPrintable(Checkout().StatusLine()));
}

KESTREL_QTEST_MAIN(TcCalPagesTest)
#include "test_TcCalPages.moc"
