// The thermal resistance recalibration and run pages with their wait and stop
// dialogs, driven as the operator drives them against the real emberline on
// the simulated analyzer (virtual clock) across the real RPC: the main road
// from the set-up page through a thermocouple recalibration to the end of a
// list run, the recalibration page's buttons and thermocouples, the run
// page's handling of the engine's events, the waits for the wind tunnel and
// the chamber, the life test, Stop All and the mended faults. Each page is
// rendered to /tmp/shots-rrun/<page>.png.
#include "../resistpages/ResistPagesSupport.h"
#include "EventSpin.h"
#include "OperatorInput.h"
#include "QtTestRunner.h"

#include "SimulatorIni.h"
#include "common/VBFormat.h"
#include "sim/Environment.h"
#include "sim/serial/SimAccessory.h"
#include "sim/serial/SimChamber.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/StatusBar.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmGrResistSaveOptions.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/resist/frmResistTestEndQuery.h"
#include "ui/pages/resist/frmResistTestGraphT.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistWaitForAirflow.h"
#include "ui/pages/resist/frmResistWaitForTemp.h"
#include "ui/shell/modPageLayout.h"

#include <QDirIterator>
#include <QGroupBox>
#include <QImage>
#include <QListWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <functional>

using namespace ResistPagesSupport;

namespace {

// The simulated diode on channel 1 (K = -500 degC/V, 0.65 V at 25 degC, so a
// true offset of 350 degC), its cold plate at 25 degC, the thermocouple
// amplifiers matched to the parameter file, no input errors and no noise.
QByteArray SimIni(const QByteArray& more = {}) {
    // The extra text lands between the [Thermal] keys and the [Channel1] header. A bare line such
    // as "ChamberLag=1" or "TtOpen=True" is therefore read as a [Thermal] key, while a text that
    // brings its own header, such as "[Radiometer]", opens a section of its own. Each extra text
    // must end with a line break, or it would run into the [Channel1] header.
    return "[Analyzer]\r\nNoise=0\r\nDirectChannel=1\r\n"
           "[Thermal]\r\nSinkTemp=25\r\nSinkToAir=1\r\nSinkMass=30\r\n" +
           more +
           "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\nSeriesOhms=0.05\r\n"
           "TempCoVolts=-0.002\r\nCauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n" +
           QByteArray(kNoChannelErrorsIni);
}

// From the diode's own figures: 0.65 V times -500 degC/V is -325, and 25 degC minus -325 gives
// 350. Setups written with this offset need no correction; one written 3 degC higher must
// recalibrate to about -3.
constexpr double kTrueOffset = 350.0;

// These accessors go straight to the single instance of each page. Code that may run before a page
// has been made, such as the samplers and cleanup(), asks Exists() first and calls them after
// that.
frmResistTestRecalibration* Recal() { return &frmResistTestRecalibration::Instance(); }
frmResistTestRun* Run() { return &frmResistTestRun::Instance(); }
frmResistTestSetup* Setup() { return &frmResistTestSetup::Instance(); }
frmResistTestCondList* List() { return &frmResistTestCondList::Instance(); }
frmResistTestCondMatrix* Matrix() { return &frmResistTestCondMatrix::Instance(); }

// A page without a status bar gives an empty text, so a comparison against an expected message
// fails with a readable value and no null pointer is followed.
QString StatusText(Form* page) {
    auto* bar = page->findChild<StatusBar*>();
    return bar ? bar->Panels(1)->Text() : QString();
}

// The setup of channel 1 on the server: slope -500, the given offset.
void WriteSetup(const QString& name, double offset, int conditions, const Variant& list = Variant(),
                const Variant& matrix = Variant(), int devType = 1) {
    // The setup is fetched from the server, changed in place and written back under the new name.
    // Items that are not set here keep what GetSetupData returned, so the array always has its
    // full set of fields. The reference taken from info.array() is what carries the changes into
    // the final WriteSetupFile.
    TestTypes type = kTestResist;
    Variant info;
    auto sys = G().gTestMgr->System();
    sys->GetSetupData(type, info);
    VBArray& a = info.array();
    a.set(kSFileName, Variant(name));
    a.set(kSFileComment, Variant(QStringLiteral("simulated diode")));
    a.set(kSDevType, Variant(int16_t(devType)));
    // The table is indexed by channel (1 to 8) and then by 1 for the slope and 2 for the offset.
    // Channel 1 gets a calibration and the other seven are zeroed, so nothing left in the fetched
    // setup gives them one.
    VBArray cal(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        cal.set(ch, 1, Variant(ch == 1 ? -500.0f : 0.0f));
        cal.set(ch, 2, Variant(ch == 1 ? float(offset) : 0.0f));
    }
    a.set(kSCalibArray, Variant(cal));
    a.set(kSJTCompType, Variant(int32_t(0)));
    a.set(kSRMeasureDelay, Variant(int16_t(100)));
    // The data file takes its name from the setup: "RT1" gives "RT1_Eqx.txt", which is the name
    // the main road test looks for at the end of its run.
    a.set(kSRDataFileName, Variant(name + "_Eqx.txt"));
    a.set(kSRFullDataFile, Variant(false));
    a.set(kSRConditions, Variant(int32_t(conditions)));
    // An empty list or matrix leaves the fetched one untouched. A test that writes a list setup
    // need not supply a matrix, and a test that writes a matrix can leave the list out.
    if (!list.isEmpty()) a.set(kSRListSetup, list);
    if (!matrix.isEmpty()) a.set(kSRMatrixSetup, matrix);
    sys->WriteSetupFile(type, info);
}

// Searches the folder and everything below it and returns the first match, ignoring the case of
// the name. With no match the result is an empty string, which the caller must check before it
// asks for the file's size or path.
QString FindFile(const QString& dir, const QString& name) {
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().compare(name, Qt::CaseInsensitive) == 0) return f;
    }
    return QString();
}

// A progress row as the engine sends it: power, Tj, Vj, Tr, inst and average
// theta, TAB-separated.
QString Row(double p, double tj, double vj, double tr, double inst, double ave) {
    // The number of decimals is fixed for each field, so the same values give the same text every
    // time and the tests can compare whole rows as strings. Average theta carries the sample
    // number in the 200-row test: 201 becomes "201.000", which makes each row recognisable.
    const QChar t(9);
    return QString::number(p, 'f', 3) + t + QString::number(tj, 'f', 2) + t + QString::number(vj, 'f', 4) + t +
           QString::number(tr, 'f', 2) + t + QString::number(inst, 'f', 3) + t + QString::number(ave, 'f', 3);
}

// Takes channel numbers from 1 to 8, not zero-based control indexes. An empty list gives an array
// with no channel set, which StartData and Progress use where no flag is wanted.
VBArray Flags(std::initializer_list<int> on) {
    VBArray a(VarType::Boolean, 1, 8);
    for (int c : on) a.set(c, Variant(true));
    return a;
}

// The engine's thermocouple tables: (pair, channel), pair 1 Ts, pair 2 Tt;
// an empty text where a thermocouple gives no reading.
VBArray Pairs(const QString& ts, const QString& tt) {
    // The bounds start at 0 in both dimensions, but row 0 and column 0 are left unfilled. Pairs
    // and channels count from 1, and all eight channels get the same two texts, so a test can read
    // whichever channel it works with.
    VBArray a(VarType::String, 0, 2, 0, 8);
    for (int c = 1; c <= 8; ++c) {
        a.set(1, c, Variant(ts));
        a.set(2, c, Variant(tt));
    }
    return a;
}
// Pairs(0) gives the text "0" in every place, which is a reading of zero and not a missing one. A
// thermocouple without a reading has to be given as an empty text through the other overload.
VBArray Pairs(double v) { return Pairs(QString::number(v), QString::number(v)); }

// Builds the argument of the StartTst event. The default keys and commands are those of a test
// without any lookup: the air-flow key "-1" and an empty temperature key leave both lookup fields
// hidden, as the "nothing" row of the lookup test checks.
Variant StartData(int test, int tests, std::initializer_list<int> active, const QString& airKey = "-1",
                  const QString& airCmd = "No file", const QString& tempKey = "", const QString& tempCmd = "No file") {
    VBArray d = VBArray::Variants(1, kResistStartDataItems);
    d.set(kResistStartCurrTest, Variant(QString::number(test)));
    d.set(kResistStartNumTests, Variant(QString::number(tests)));
    d.set(kResistStartArrChEq, Variant(Flags({})));
    d.set(kResistStartAuxRData, Variant(Pairs(0)));
    d.set(kResistStartAuxTData, Variant(Pairs(0)));
    // True from two active channels on: {1, 3} sets it, {2} does not. It is derived from the same
    // list as the channel flags below, so the two cannot disagree, except where a test replaces
    // the flags afterwards.
    d.set(kResistStartMultiActive, Variant(active.size() > 1));
    d.set(kResistStartGrData, Variant());
    d.set(kResistStartAirFlowKey, Variant(airKey));
    d.set(kResistStartAirFlowCmd, Variant(airCmd));
    d.set(kResistStartTempKey, Variant(tempKey));
    d.set(kResistStartTempCmd, Variant(tempCmd));
    d.set(kResistStartActiveChs, Variant(Flags(active)));
    return Variant(d);
}

// Builds the argument of the Progress event, a seven-item array. Items 1, 3 and 4 carry the rows
// and the two thermocouple tables; the other four are held at fixed neutral values because no test
// here varies them.
Variant Progress(const QStringList& rows, const Variant& auxTemps = Variant(Pairs(0)),
                 const Variant& auxThetas = Variant(Pairs(0))) {
    VBArray texts = VBArray::Strings(1, 8);
    // QStringList::value returns an empty string past the end of the list, so a test gives rows up
    // to its last active channel and the remaining channels get empty texts. A channel in the
    // middle that is inactive still needs an explicit empty string to keep the positions right.
    for (int c = 1; c <= 8; ++c) texts.set(c, Variant(rows.value(c - 1)));
    VBArray u = VBArray::Variants(1, 7);
    u.set(1, Variant(texts));
    u.set(2, Variant(Flags({})));
    u.set(3, auxTemps);
    u.set(4, auxThetas);
    u.set(5, Variant(false));
    u.set(6, Variant());
    u.set(7, Variant(0.0));
    return Variant(u);
}

}  // namespace

// Each test method gets a fresh program: init() sets up the fixture, the test calls StartProgram()
// itself because the simulator settings differ, and cleanup() clears the simulated faults and
// destroys the pages. The road tests then go through the helpers in order, set-up page, list or
// matrix page, recalibration, Begin Test. The event tests load the run page alone and call its
// mTestResist_ handlers directly.
class ResistRunTest : public QObject {
    Q_OBJECT
    Fixture fx;

    // Starts the program on the simulated diode (Simulator.ini extra lines
    // and SerialPorts.ini as given), the real recalibration and run pages.
    void StartProgram(const QByteArray& simMore = {}, const QByteArray& ports = {}) {
        // The ini files, the changed parameter file and the page factories must all be in place
        // before fx.Start(), so that the program finds them when it comes up. Settings that a test
        // changes after this go through Sim::Bench() instead.
        Env().WriteFile(Env().AppDir() + "Simulator.ini", SimIni(simMore));
        // Each test ends after a fixed number of data points, so a run of
        // several tests stays short.
        QByteArray sysparam = Env().ReadFile(Env().AppDir() + "sysparam.dat");
        // QByteArray::replace does nothing when the text is not found. If the criterion in the
        // parameter file is ever written differently, the tests still run but with the file's own
        // value, and the runs may then outlast the time limits of the waits.
        sysparam.replace("EquilCriterion=0.005", "EquilCriterion=4");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sysparam);
        if (!ports.isEmpty()) Env().WriteFile(Env().AppDir() + "SerialPorts.ini", ports);
        // The factories hand out the same instances as Recal() and Run(), so the page that the
        // program navigates to is the very one the tests look at and click on.
        modResistPages::SetPageFactory(QStringLiteral("frmResistTestRecalibration"), [] { return Recal(); });
        modResistPages::SetPageFactory(QStringLiteral("frmResistTestRun"), [] { return Run(); });
        QVERIFY2(fx.Start(), qPrintable(BoxPrompts().join(" // ")));
        // tcOpenPorts is a bit mask of open thermocouple inputs: 2 opens Tr, 4 opens Ts and 8
        // opens Tt, as the unplugging tests use it. Zero means that all three are plugged in, so
        // every test starts with readings.
        Sim::Bench().tcOpenPorts.store(0);
    }
    // The start button must be enabled before it is clicked; checking that first gives a failure
    // at the button itself and not a later time-out while waiting for the set-up page.
    void OpenSetupPage() {
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickThermalResistanceBtn");
        QVERIFY(b && b->isEnabled());
        Click(b);
        QVERIFY(WaitActive(Setup()));
    }
    // Set-up page, Continue to the list page, Continue to the recalibration page.
    void ToRecalFromList(const QStringList& rows, double offset = kTrueOffset + 3.0) {
        // By default the setup's offset is 353 against the device's 350, so a thermocouple
        // recalibration has a correction of about -3 to find. A test that wants no correction
        // passes kTrueOffset itself.
        WriteSetup("RT1", offset, kResistCondList, PackedList(rows));
        ToRecalFromSetupPage();
    }
    // The setup written, from the set-up page through the list page to the
    // recalibration page.
    void ToRecalFromSetupPage() {
        // The setup must already be on the server when this runs, since the set-up page is opened
        // on what is stored there. On return the recalibration page is active and has at least one
        // reading thermocouple, which its buttons depend on.
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(List()), qPrintable(BoxPrompts().join(" // ")));
        Click(List()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        // The first read-out of the thermocouples.
        QVERIFY(kestrel::test::Spin([] { return Recal()->TcConnected() > 0; }, 5000));
    }
    // A list whose one row sets the chamber to 40 degC through its command
    // table (wind tunnel on COM1, chamber on COM4), up to the recalibration
    // page with the thermocouples read. With the look-up of the list's
    // temperatures the set-up starts the chamber ($$Init.232) at Begin Test.
    void ToRecalWithAChamberRow(Sim::SimAccessory& tunnel, Sim::SimChamber& chamber, bool lookupTemp = true) {
        // The two accessories have to be started first because their link paths go into
        // SerialPorts.ini, and the command tables and that file must exist before the program
        // starts. The QVERIFYs here leave this helper and not the test, so callers check
        // currentTestFailed() afterwards.
        QString err;
        QVERIFY2(tunnel.Start(&err), qPrintable(err));
        QVERIFY2(chamber.Start(&err), qPrintable(err));
        Env().WriteFile(Env().AppDir() + "SerialLookup/$$Init.232", "RUN&H0D&\r\n");
        Env().WriteFile(Env().AppDir() + "SerialLookup/$$End.232", "STOP&H0D&\r\n");
        // Each table line maps a key to the command to send. The list row below carries 40 as its
        // temperature, so its command is the "TEMP 40" line, and the chamber's received frames are
        // checked for exactly that text.
        Env().WriteFile(Env().AppDir() + "SerialLookup/$$temp.232", "25:TEMP 25&H0D&\r\n40:TEMP 40&H0D&\r\n");
        StartProgram("ChamberLag=1\r\n", "[Ports]\r\nCOM1=" + tunnel.LinkPath().toLocal8Bit() + "\r\nCOM4=" +
                                              chamber.LinkPath().toLocal8Bit() + "\r\n");
        Variant list = PackedList({"1,2,,40,1,0,0,0,0,0,0,0,"});
        // With false the set-up sends the chamber nothing, so the first command it would get is
        // the one at the start of the run. The test with the unplugged chamber needs that, as
        // otherwise the failure would come earlier, during the set-up.
        list.array().set(kRLLookupTemp, Variant(lookupTemp));
        WriteSetup("CH", kTrueOffset, kResistCondList, list);
        ToRecalFromSetupPage();
    }
    // Gathers the event log, the message and status texts and any message boxes into one line for
    // failure messages. A wait that runs out says little by itself; this shows how far the run had
    // come.
    static QString RunState() {
        return Run()->EventLog().join(",") + " | msg: " + Run()->LabelMsg->text() + " | status: " + StatusText(Run()) +
               " | equil: " + Run()->LabelEquilibrium->text() + " | boxes: " + BoxPrompts().join(" // ");
    }
    // Both conditions are needed. The page is also not running before it has started, so
    // IsRunning() alone could be satisfied too early, and the label alone does not show that the
    // page has left its running state. The result is returned rather than checked, so the caller
    // has to verify it.
    bool WaitRunEnded(int ms = 30000) {
        return kestrel::test::Spin([] { return !Run()->IsRunning() && Run()->LabelEquilibrium->text() == "Test ended!"; }, ms);
    }
    void Shot(QWidget* page, const QString& name = {}) {
        // Pending events are handled first so that outstanding layout and text changes are in the
        // picture. Without a name the page's object name is used, so a second picture of the same
        // page needs a name of its own or it overwrites the first.
        QCoreApplication::processEvents();
        QDir().mkpath("/tmp/shots-rrun");
        const QString file = "/tmp/shots-rrun/" + (name.isEmpty() ? page->objectName() : name) + ".png";
        QVERIFY(page->grab().save(file));
    }
    // Runs `look` on every turn of the event loop (also inside the pages'
    // waits and modal dialogs) until the sampler is destroyed.
    std::unique_ptr<QTimer> Sampler(std::function<void()> look) {
        // The caller must hold the returned timer; if the result is dropped the sampling ends at
        // once. The function usually captures the test's locals by reference, so those are
        // declared before the sampler, which makes it die first when the test leaves early. Tests
        // reset it before they check what was collected.
        auto t = std::make_unique<QTimer>();
        t->setInterval(0);
        QObject::connect(t.get(), &QTimer::timeout, look);
        t->start();
        return t;
    }
    // The recalibration page's read-out has ticked n more times.
    void WaitTicks(int n) {
        // Counts from the tick number at the call, so ticks that happened earlier do not count.
        // The limit of 5 s makes a read-out that has stopped fail here instead of hanging the
        // test.
        const int t0 = Recal()->Ticks();
        QVERIFY(kestrel::test::Spin([t0, n] { return Recal()->Ticks() >= t0 + n; }, 5000));
    }
    // Recalibrates against Tt and begins the run.
    void RecalAndBegin() {
        // The run starts with the external-supply check on (ExtSupplyVolts).
        QVERIFY(Recal()->ExtDcCheck());
        // Works with whatever type and thermocouple are chosen, which on a fresh visit is the
        // thermocouple type with the last one that reads. Samplers that answer or watch dialogs
        // must exist before this call, because clicking Begin Test can already lead into the waits
        // of the run.
        Click(Recal()->SonicClickRecalBtn);
        QVERIFY(Recal()->SonicClickBeginTestBtn->isEnabled());
        Click(Recal()->SonicClickBeginTestBtn);
    }
    double RecalOf(int ch) {
        // Looks at the first record, which is the first relay code, and returns that channel's
        // correction. Without results it returns NAN: every comparison with NAN is false, so a
        // check such as fabs(x + 3) <= 0.3 fails and does not pass by accident.
        const Variant r = Recal()->RecalResults();
        if (!r.isArray()) return NAN;
        const VBArray& a = r.array();
        // The record is kept in a local because get() returns a copy; a reference into a temporary
        // copy would not outlive the statement. The chained calls in the next line are fine since
        // their temporaries last until that expression is finished.
        const Variant rec = a.get(a.LBound());
        return VB::CDbl(rec.array().get(kRecalRecals).array().get(ch));
    }
    // A run page loaded and shown as after Begin Test with a list setup, but
    // fed by the test instead of the engine.
    void LoadRunPageFor(int conditions, const Variant& matrix = Variant()) {
        // The setup is written first and then fetched into gSetupData, so the page sees the same
        // setup as the server. Load() does not show the page: tests that press keys or type call
        // Show() themselves, and each test calls PrepareDisplays() before it feeds events.
        WriteSetup("EV", kTrueOffset, conditions, PackedList({"1,2,,,1,0,0,0,0,0,0,0,"}), matrix);
        G().gSetupData = modSetupPage::FetchSetup(kTestResist);
        Run()->Load();
    }

private slots:
    void init() { fx.SetUp(); }
    void cleanup() {
        // Qt Test calls cleanup() after a failed test as well, so the simulated faults are cleared
        // here and not just at the end of the tests that set them. A fault left on the shared
        // bench would otherwise spoil the tests that follow.
        Sim::Bench().tcOpenPorts.store(0);
        Sim::Bench().extSupplyOff.store(0);
        Sim::Bench().scansFail.store(0);
        Sim::Bench().SlowOutputs(0);
        // Exists() is asked for each form so that none is created merely to be closed, and the
        // missing ones become null entries that the loop skips. The graph page and the dialogs are
        // closed before the run page, and the run page before the recalibration page.
        for (Form* f : std::initializer_list<Form*>{frmResistTestGraphT::Exists() ? &frmResistTestGraphT::Instance() : nullptr,
                                                    frmResistTestEndQuery::Exists() ? &frmResistTestEndQuery::Instance() : nullptr,
                                                    frmResistWaitForTemp::Exists() ? &frmResistWaitForTemp::Instance() : nullptr,
                                                    frmResistWaitForAirflow::Exists() ? &frmResistWaitForAirflow::Instance() : nullptr,
                                                    frmResistTestRun::Exists() ? Run() : nullptr,
                                                    frmResistTestRecalibration::Exists() ? Recal() : nullptr})
            if (f && f->IsLoaded()) {
                f->Hide();
                f->Unload();
            }
        fx.TearDown();
        // The forms are deleted after the fixture's teardown, so they still exist while the
        // program is being shut down. Deleting them makes the next test start with new instances
        // that carry no event log, recalibration results or sample counts over.
        if (frmResistTestGraphT::Exists()) delete &frmResistTestGraphT::Instance();
        if (frmResistTestRun::Exists()) delete Run();
        if (frmResistTestRecalibration::Exists()) delete Recal();
        if (frmResistTestEndQuery::Exists()) delete &frmResistTestEndQuery::Instance();
        if (frmResistWaitForTemp::Exists()) delete &frmResistWaitForTemp::Instance();
        if (frmResistWaitForAirflow::Exists()) delete &frmResistWaitForAirflow::Instance();
        modResistPages::SetPageFactory(QStringLiteral("frmResistTestRun"), {});
    }

    // ------------------------------------------------------------ main road

    void mainRoadRecalibratesWithAThermocoupleAndRunsTheListToItsEnd() {
        // Three rows are used so that the log shows a first, a middle and a last test. Along the
        // way the buttons are checked before the recalibration, during the run and after its end,
        // since each state enables a different set.
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,", "3,4,,,1,0,0,0,0,0,0,0,"});
        frmResistTestRecalibration* r = Recal();
        // A fresh visit: the thermocouple type, the last reading thermocouple chosen.
        QVERIFY(r->OptionRecalib(kRecalTypeTc)->Value());
        // The options are indexed 0 for Tr, 1 for Ts and 2 for Tt. With all three plugged in, the
        // last one that reads is Tt.
        QVERIFY(r->OptionRecalTC(2)->Value());
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(!r->lblRelayCode->isVisible() && !r->SonicClickNextBtn->isVisible());
        Click(r->SonicClickRecalBtn);
        // The setup's offset is 3 degC above the device's: the correction is -3.
        QVERIFY2(std::fabs(RecalOf(1) - -3.0) <= 0.3, qPrintable(QString::number(RecalOf(1)) + " " + r->MessageLine()));
        // The box shows the result rounded to one decimal. The expected text is made from the
        // measured value with the same format, so the check does not depend on where inside the
        // 0.3 degC tolerance the result came out.
        QCOMPARE(r->MaskEdBoxOffsetTemp(0)->Text(), VB::Format(Variant(RecalOf(1)), "###0.0"));
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->ExtDcCheck());
        Shot(r);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(r->MessageLine()));
        QVERIFY2(kestrel::test::Spin([] { return Run()->SampleCount() >= 2; }, 20000), qPrintable(RunState()));
        QCOMPARE(Run()->LabelCurrTestFld->text(), QString("1 of 3"));
        QVERIFY(Run()->SonicClickStopTestBtn->isEnabled());
        QVERIFY(!Run()->SonicClickEditDatafileBtn->isEnabled());
        Shot(Run(), "frmResistTestRun-midtest");
        QVERIFY2(WaitRunEnded(), qPrintable(RunState()));
        // The Progress entries are left out because their number depends on how many data points
        // the engine takes. What remains is the fixed order of starts and ends, which can be
        // compared as one string.
        QStringList milestones;
        for (const QString& e : Run()->EventLog())
            if (!e.startsWith("Progress")) milestones << e;
        // "EndTst+" marks an end after which another test of the list follows, and the last test
        // ends with a plain "EndTst". Three rows therefore give two ends with the plus and one
        // without, then a single "Completed".
        QCOMPARE(milestones.join(","), QString("StartTst,EndTst+,StartTst,EndTst+,StartTst,EndTst,Completed"));
        const QStringList& log = Run()->EventLog();
        // indexOf finds the first occurrence, so this checks the first test alone: its first data
        // arrived after its start and before its end.
        QVERIFY(log.indexOf("Progress") > log.indexOf("StartTst") && log.indexOf("Progress") < log.indexOf("EndTst+"));
        QCOMPARE(StatusText(Run()), QString("Test ended!"));
        QVERIFY(Run()->SonicClickEditDatafileBtn->isEnabled());
        QVERIFY(!Run()->SonicClickStopAllTestsBtn->isEnabled());
        // The equilibrium data file of the run.
        const QString file = FindFile(fx.Data(), "RT1_Eqx.txt");
        QVERIFY2(!file.isEmpty(), qPrintable(fx.Data()));
        QVERIFY(QFileInfo(file).size() > 0);
        Shot(Run(), "frmResistTestRun-ended");
        // Edit Datafile starts the editor with the path as its one argument.
        fx.Launched().calls.clear();
        Click(Run()->SonicClickEditDatafileBtn);
        QCOMPARE(fx.Launched().calls.size(), 1);
        QCOMPARE(fx.Launched().calls[0].second.size(), 1);
        // Canonical paths are compared because the launched path and the one found by the search
        // may be written differently, for example through a link or a relative part, and still
        // name the same file.
        QCOMPARE(QFileInfo(fx.Launched().calls[0].second[0]).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    }

    // From Begin Test through the engine's run to pictures of its curves
    // saved from the graph page.
    void beginTestRunsThroughToSavedPicturesOfTheRun() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(WaitRunEnded(), qPrintable(RunState()));
        // count() matches whole strings, so "EndTst" does not also count the "EndTst+" entries.
        // Two rows give one of each, and the sum is 2.
        QCOMPARE(Run()->EventLog().count("EndTst+") + Run()->EventLog().count("EndTst"), 2);
        Click(Run()->SonicClickGraphsBtn);
        frmResistTestGraphT* gr = &frmResistTestGraphT::Instance();
        QVERIFY(WaitActive(gr));
        // The Tj chart enlarged, its save button.
        DoubleClickChart(gr->TChart1(3));
        QVERIFY(gr->FullMode());
        // The save dialog: the power-volts picture and channel 1's Tj, as JPEG.
        bool answered = false;
        // The handler is registered before the click that opens the save dialog, because that
        // click leads into the dialog and the test could not reach it otherwise. The flag
        // afterwards proves that the dialog really appeared and was answered.
        WhenShown("frmGrResistSaveOptions", [&answered](Form* f) {
            auto* d = static_cast<frmGrResistSaveOptions*>(f);
            Click(d->findChild<SonicClickButton*>("SonicClickClearAllBtn"));
            // The box is looked for by its caption among the visible ones, so the test does not
            // depend on which index the power-volts picture has in this run.
            for (int i = 0; i < frmGrResistSaveOptions::kBoxes; ++i)
                if (d->chkBoxGrType(i)->isVisible() && d->chkBoxGrType(i)->Caption() == "Power - Volts")
                    TickTo(d->chkBoxGrType(i), true);
            // Every row of both lists is set explicitly, on for channel 1 in the Tj list and off
            // everywhere else. Together with the one ticked box this makes exactly two pictures,
            // which the size check below relies on.
            for (QListWidget* l : {d->lstBoxTjs(), d->lstBoxDeltaTjs()})
                for (int i = 0; i < l->count(); ++i)
                    SelectRow(l, i, l == d->lstBoxTjs() && l->item(i)->data(Qt::UserRole).toInt() == 1);
            answered = true;
            Click(d->Parts().OK);
        });
        Click(gr->SonicClickGraphCmdBtn(6));
        QVERIFY(answered);
        const QStringList pictures = gr->SavedPictures();
        QCOMPARE(pictures.size(), 2);
        const QString folder = QFileInfo(pictures[0]).absolutePath();
        QVERIFY2(QFileInfo(pictures[0]).fileName().startsWith("RT1") && pictures[0].contains("_V"), qPrintable(pictures[0]));
        QVERIFY2(pictures[1].contains("_Tj_Ch1"), qPrintable(pictures[1]));
        for (const QString& p : pictures) {
            QCOMPARE(QFileInfo(p).absolutePath(), folder);
            QVERIFY2(QImage(p).width() > 100, qPrintable(p));
        }
        // The pictures are of the run's curves: the Tj chart holds the
        // engine's readings, not an empty frame.
        int points = 0;
        // Adds up the points of all series in the Tj chart, since the test does not assume which
        // series belongs to channel 1. One point anywhere is enough to show that the chart is
        // filled.
        for (int i = 0; i < gr->TChart1(3)->SeriesCount(); ++i) points += gr->TChart1(3)->Series(i).Count();
        QVERIFY(points > 0);
    }

    void stopAllEndsAListRunThroughTheEngine() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,", "3,4,,,1,0,0,0,0,0,0,0,"});
        QStringList seen;
        // Polls the page on each turn of the event loop and records a status only when it differs
        // from the last one. A short-lived text such as "Abort timed out." is thereby kept for the
        // check at the end, even if it was replaced long before.
        auto sampler = Sampler([&] {
            if (!frmResistTestRun::Exists()) return;
            const QString st = StatusText(Run());
            if (seen.isEmpty() || seen.back() != st) seen << st;
            if (frmResistTestEndQuery::Exists() && frmResistTestEndQuery::Instance().isVisible()) {
                // Inside this function a failed QCOMPARE leaves the sampler function, not the
                // test, so Yes is then not clicked. The failure is still recorded for the test.
                QCOMPARE(frmResistTestEndQuery::Instance().QueryMsg->text(), QString("Do you really want to stop all tests?"));
                Click(frmResistTestEndQuery::Instance().SonicClickYesBtn);
            }
        });
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY(kestrel::test::Spin([] { return Run()->SampleCount() >= 1; }, 20000));
        QVERIFY(Run()->SonicClickStopAllTestsBtn->isEnabled());
        Click(Run()->SonicClickStopAllTestsBtn);
        QVERIFY(kestrel::test::Spin([] { return !Run()->IsRunning(); }, 10000));
        sampler.reset();
        QVERIFY2(!seen.contains("Abort timed out."), qPrintable(seen.join(" | ")));
        QVERIFY(!Run()->IsStopping());
        // One start in a list of three shows that stopping all tests kept the second and third
        // rows from beginning, unlike Stop Test, which goes on to the next row.
        QCOMPARE(Run()->EventLog().count("StartTst"), 1);
        QVERIFY(Run()->EventLog().contains("Abort"));
        QVERIFY2(Run()->LabelEquilibrium->text().contains("aborted"), qPrintable(Run()->LabelEquilibrium->text()));
        QVERIFY(!Run()->SonicClickStopTestBtn->isEnabled());
        QVERIFY(Run()->SonicClickEditDatafileBtn->isEnabled());
        // Home leaves for the main page.
        Click(Run()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        // Leaving the page puts it back to waiting for a start, so a later visit begins a new run
        // and does not show itself as still in the old one.
        QVERIFY(Run()->StartPending());
    }

    // The board's link turns slow as Stop All is answered: each output write
    // takes 1 s of real time, so the engine's switching-off of the analyzer
    // outlasts the page's 5 s wait: "Abort timed out.", and the page stays
    // stopping (Home and Back refused with its text) until the engine's own
    // end of the run arrives.
    // Real time: the page's wait for the engine counts real time (the engine runs in the server, a
    // process of its own, whose late answer no clock of the page can bring forward), so the test
    // takes as long as the hold it sets against that wait.
    void stopAllThatCannotStopInTimeKeepsThePageStoppingUntilTheEngineEnds() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
        QStringList seen, refusals;
        bool tried = false;
        const QString waiting = "Abort timed out. Waiting for the test to stop.";
        auto sampler = Sampler([&] {
            if (!frmResistTestRun::Exists()) return;
            const QString st = StatusText(Run());
            if (seen.isEmpty() || seen.back() != st) seen << st;
            if (frmResistTestEndQuery::Exists() && frmResistTestEndQuery::Instance().isVisible()) {
                // The outputs are slowed before Yes is clicked, so the delay is already in force
                // when the engine begins to switch the analyzer off. Slowing them any earlier
                // would also stretch the run itself.
                Sim::Bench().SlowOutputs(1000);
                Click(frmResistTestEndQuery::Instance().SonicClickYesBtn);
            }
            // While the page is stopping (the engine has not confirmed the
            // end), Home and Back are refused with the status text.
            if (Run()->IsStopping() && !tried) {
                // Set before the clicks because taking the picture and clicking both process
                // events, and the block must not start again while it is still working through the
                // two buttons.
                tried = true;
                Shot(Run(), "frmResistTestRun-stopping");
                for (SonicClickButton* b : {Run()->Banner.SonicClickHomeBtn, Run()->Banner.SonicClickBackArrowBtn}) {
                    Click(b);
                    const bool stayed = FormRuntime::Instance().ActiveForm() == static_cast<Form*>(Run());
                    // Each entry reads as button name, page still active, waiting text shown.
                    // "SonicClickHomeBtn 1 1" means that the click left the run page in front and
                    // put the refusal text in the status bar; a 0 shows which of the two failed.
                    refusals << QString("%1 %2 %3").arg(b->objectName()).arg(stayed).arg(StatusText(Run()) == waiting);
                }
            }
        });
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(kestrel::test::Spin([] { return Run()->SampleCount() >= 1; }, 20000), qPrintable(RunState()));
        Click(Run()->SonicClickStopAllTestsBtn);
        // The engine's end frees the page.
        QVERIFY2(kestrel::test::Spin([] { return !Run()->IsStopping() && Run()->EventLog().contains("Abort"); }, 60000),
                 qPrintable(RunState()));
        sampler.reset();
        Sim::Bench().SlowOutputs(0);
        QVERIFY2(seen.contains("Abort timed out."), qPrintable(seen.join(" | ")));
        QVERIFY(tried);
        QCOMPARE(refusals, (QStringList{"SonicClickHomeBtn 1 1", "SonicClickBackArrowBtn 1 1"}));
        // Beyond the page's own state, the simulated hardware must really have its power stage off
        // once the delayed stop is over.
        QVERIFY(!Sim::Bench().powerStage.load());
        Click(Run()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }

    void stopTestMovesTheListOnToItsNextTest() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,"});
        QString question;
        auto sampler = Sampler([&] {
            // The text is checked as well as the visibility, so the question is recorded and
            // answered once the dialog holds a real question. The recorded text is compared after
            // the run, outside the sampler.
            if (frmResistTestEndQuery::Exists() && frmResistTestEndQuery::Instance().isVisible() &&
                frmResistTestEndQuery::Instance().QueryMsg->text().startsWith("Do you")) {
                question = frmResistTestEndQuery::Instance().QueryMsg->text();
                Click(frmResistTestEndQuery::Instance().SonicClickYesBtn);
            }
        });
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(kestrel::test::Spin([] { return Run()->SampleCount() >= 1; }, 20000), qPrintable(RunState()));
        QCOMPARE(Run()->LabelCurrTestFld->text(), QString("1 of 2"));
        Click(Run()->SonicClickStopTestBtn);
        QVERIFY2(WaitRunEnded(), qPrintable(RunState()));
        sampler.reset();
        QCOMPARE(question, QString("Do you really want to stop the current test?"));
        QStringList milestones;
        for (const QString& e : Run()->EventLog())
            if (!e.startsWith("Progress")) milestones << e;
        // The stopped first test ends with an ordinary "EndTst+" and the list goes on to its
        // second row. There is no "Abort" entry here, which is what sets Stop Test apart from Stop
        // All.
        QCOMPARE(milestones.join(","), QString("StartTst,EndTst+,StartTst,EndTst,Completed"));
        QCOMPARE(Run()->LabelCurrTestFld->text(), QString("2 of 2"));
    }

    void lifeTestRepeatsTheListAfterItsCountdown() {
        StartProgram();
        WriteSetup("LT", kTrueOffset, kResistCondList, PackedList({"1,2,,,1,0,0,0,0,0,0,0,"}));
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(List()));
        // The box holds the number of repeats after the first pass. Two repeats make three passes,
        // which is why the page counts "1 of 3" to "3 of 3", and there are two countdowns between
        // them.
        StepTo(List()->UpDownTestRepeats, 2);
        TypeInto(List()->TextTestInterval, "60");
        Click(List()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Recal()));
        QVERIFY(kestrel::test::Spin([] { return Recal()->TcConnected() > 0; }, 5000));
        QStringList status, passes;
        auto sampler = Sampler([&] {
            if (!frmResistTestRun::Exists()) return;
            const QString st = StatusText(Run());
            // Records each change of the countdown once, although the status is polled many times
            // per second of it. The passes are collected in the same way, so the two lists can be
            // compared entry by entry.
            if (st.startsWith("Time Left") && (status.isEmpty() || status.back() != st)) status << st;
            const QString p = Run()->LabelLifeTestFld->text();
            if (Run()->LabelLifeTestFld->isVisible() && (passes.isEmpty() || passes.back() != p)) passes << p;
        });
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(WaitRunEnded(60000), qPrintable(RunState()));
        sampler.reset();
        QCOMPARE(passes, QStringList({"1 of 3", "2 of 3", "3 of 3"}));
        // Two countdowns, each from 59 to 1.
        QCOMPARE(status.count("Time Left to Repeat: 59"), 2);
        QCOMPARE(status.count("Time Left to Repeat: 1"), 2);
        // The entry for 58 must come directly after the first 59, which shows that the countdown
        // goes down in steps of one. Counting 59 and 1 twice each shows that both countdowns ran
        // their whole length.
        QCOMPARE(status.indexOf("Time Left to Repeat: 58"), status.indexOf("Time Left to Repeat: 59") + 1);
        QStringList milestones;
        for (const QString& e : Run()->EventLog())
            if (!e.startsWith("Progress")) milestones << e;
        // The list has a single row, so every pass ends with a plain "EndTst" and never with the
        // plus. "Completed" comes once, after the last repeat, and not after each pass.
        QCOMPARE(milestones.join(","), QString("StartTst,EndTst,StartTst,EndTst,StartTst,EndTst,Completed"));
    }

    void stopAllInTheLifeTestCountdownEndsTheRunAtOnce() {
        StartProgram();
        WriteSetup("LT", kTrueOffset, kResistCondList, PackedList({"1,2,,,1,0,0,0,0,0,0,0,"}));
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(List()));
        StepTo(List()->UpDownTestRepeats, 2);
        TypeInto(List()->TextTestInterval, "60");
        Click(List()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Recal()));
        QVERIFY(kestrel::test::Spin([] { return Recal()->TcConnected() > 0; }, 5000));
        bool asked = false;
        QStringList seen;
        auto sampler = Sampler([&] {
            if (!frmResistTestRun::Exists()) return;
            const QString st = StatusText(Run());
            if (seen.isEmpty() || seen.back() != st) seen << st;
            if (st == "Time Left to Repeat: 50" && !asked) {
                asked = true;
                // The click is posted and not made here, so that this sampler function returns
                // first. The click opens the question dialog, and the sampler has to keep firing
                // while that dialog is open in order to answer it with Yes.
                QTimer::singleShot(0, [] { Click(Run()->SonicClickStopAllTestsBtn); });
            }
            if (frmResistTestEndQuery::Exists() && frmResistTestEndQuery::Instance().isVisible())
                Click(frmResistTestEndQuery::Instance().SonicClickYesBtn);
        });
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(WaitRunEnded(30000), qPrintable(RunState()));
        sampler.reset();
        QVERIFY(asked);
        // No "Abort timed out.", no further pass, the countdown went no lower.
        QVERIFY2(!seen.contains("Abort timed out."), qPrintable(seen.join(" | ")));
        // The stop is asked for at 50, so a status of 45 would mean that the countdown went on
        // behind the question or after the answer. The gap of five leaves some room for counts
        // that pass before the dialog is answered.
        QVERIFY(!seen.contains("Time Left to Repeat: 45"));
        QCOMPARE(Run()->LabelLifeTestFld->text(), QString("1 of 3"));
        QCOMPARE(Run()->EventLog().count("Completed"), 1);
        QCOMPARE(Run()->EventLog().count("StartTst"), 1);
    }

    // The external supply goes off during the countdown: the next pass's
    // set-up fails its supply check, and the run ends there with its text.
    void aFailedLifeTestPassSetUpEndsTheRunWithItsMessage() {
        StartProgram();
        WriteSetup("LT", kTrueOffset, kResistCondList, PackedList({"1,2,,,1,0,0,0,0,0,0,0,"}));
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(List()));
        StepTo(List()->UpDownTestRepeats, 2);
        TypeInto(List()->TextTestInterval, "60");
        Click(List()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Recal()));
        QVERIFY(kestrel::test::Spin([] { return Recal()->TcConnected() > 0; }, 5000));
        // The supply is switched off at 50, well after the first pass has ended, so that pass is
        // not disturbed. Storing the flag again on later turns with the same status changes
        // nothing.
        auto sampler = Sampler([&] {
            if (frmResistTestRun::Exists() && StatusText(Run()) == "Time Left to Repeat: 50")
                Sim::Bench().extSupplyOff.store(1);
        });
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(WaitRunEnded(60000), qPrintable(RunState()));
        sampler.reset();
        QVERIFY(Sim::Bench().extSupplyOff.load());
        QVERIFY2(Run()->LabelMsg->text().startsWith("Error: No external power supply voltage detected. \r\n"
                                                    "Check external power supply connection to rear panel."),
                 qPrintable(Run()->LabelMsg->text()));
        QCOMPARE(Run()->LabelLifeTestFld->text(), QString("1 of 3"));
        // Only the first pass was ever started: the check fails in the set-up of the second,
        // before its StartTst. The run is still closed with one "Completed", as after a normal
        // end.
        QCOMPARE(Run()->EventLog().count("StartTst"), 1);
        QCOMPARE(Run()->EventLog().count("Completed"), 1);
        QVERIFY(!Sim::Bench().powerStage.load());
    }

    void matrixRunWaitsAMinuteForTheWindTunnel() {
        Sim::SimAccessory tunnel(Sim::SimAccessory::Kind::WindTunnel);
        QString err;
        QVERIFY2(tunnel.Start(&err), qPrintable(err));
        StartProgram({}, "[Ports]\r\nCOM1=" + tunnel.LinkPath().toLocal8Bit() + "\r\n");
        // The setup is written before the set-up page is opened. The test then fills in the matrix
        // page by hand: channel 1 (index 0), a control value of 2 and one ticked cell, which makes
        // a matrix of exactly one test.
        ServerSetup("MX", "", {1}, kResistCondMatrix);
        // The setup's offset matches the device.
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Matrix()));
        frmResistTestCondMatrix* m = Matrix();
        TickTo(m->CheckChannel(0), true);
        TickTo(m->OptBtnHPControl(2), true);
        TypeInto(m->txtBoxControl(0), "2", m->txtBoxControl(1));
        TickTo(m->Cell(1, 2), true);
        Click(m->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(kestrel::test::Spin([] { return Recal()->TcConnected() > 0; }, 5000));
        bool startedDuringWait = false, shot = false;
        auto sampler = Sampler([&] {
            if (!frmResistWaitForAirflow::Exists() || !frmResistWaitForAirflow::Instance().isVisible()) return;
            if (Run()->EventLog().contains("StartTst")) startedDuringWait = true;
            // The flag takes the result of save(), so a picture that could not be written is tried
            // again on the next turn. The folder is made before the run begins, ahead of the first
            // moment the dialog can be visible.
            if (!shot) shot = frmResistWaitForAirflow::Instance().grab().save("/tmp/shots-rrun/frmResistWaitForAirflow.png");
        });
        QDir().mkpath("/tmp/shots-rrun");
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(WaitRunEnded(60000), qPrintable(RunState()));
        sampler.reset();
        QVERIFY(frmResistWaitForAirflow::Exists());
        const frmResistWaitForAirflow& w = frmResistWaitForAirflow::Instance();
        QCOMPARE(w.Displays(), 1);
        // LastWait() is compared with a little room on both sides of a minute, 59.9 to 61 s.
        // Together with the display count of 1 it shows that one full wait took place and not
        // several shorter ones.
        QVERIFY2(w.LastWait() >= 59.9 && w.LastWait() < 61, qPrintable(QString::number(w.LastWait())));
        QVERIFY(!startedDuringWait);
        QCOMPARE(Run()->EventLog().count("StartTst"), 1);
        QVERIFY(Run()->EventLog().contains("Completed"));
        QVERIFY2(tunnel.Received().contains("#DO:D"), tunnel.Received().constData());
    }

    // A wind tunnel that is found but refuses its air-flow command: the
    // matrix start shows the engine's text and runs nothing.
    void matrixStartWhoseTunnelRefusesItsCommandDoesNotRun() {
        Sim::SimAccessory tunnel(Sim::SimAccessory::Kind::WindTunnel);
        QString err;
        QVERIFY2(tunnel.Start(&err), qPrintable(err));
        // The refusal is set before the program starts but after the tunnel is running, so the
        // port is present and answers, and the failure shows up at the air-flow command itself.
        tunnel.SetBehaviour(Sim::SimAccessory::Behaviour::RefusesSettings);
        StartProgram({}, "[Ports]\r\nCOM1=" + tunnel.LinkPath().toLocal8Bit() + "\r\n");
        ServerSetup("MXF", "", {1}, kResistCondMatrix);
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(Matrix()));
        frmResistTestCondMatrix* m = Matrix();
        TickTo(m->CheckChannel(0), true);
        TickTo(m->OptBtnHPControl(2), true);
        TypeInto(m->txtBoxControl(0), "2", m->txtBoxControl(1));
        TickTo(m->Cell(1, 2), true);
        Click(m->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(kestrel::test::Spin([] { return Recal()->TcConnected() > 0; }, 5000));
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(kestrel::test::Spin([] { return !Run()->LabelMsg->text().isEmpty(); }, 10000), qPrintable(RunState()));
        QCOMPARE(Run()->LabelMsg->text(), QString("Error in SendSerialWindTunnelCmd: ?DO:ERR"));
        Shot(Run(), "frmResistTestRun-tunnelrefused");
        // Nothing more happens: no air-flow wait, no test, the page waits to start.
        ServerAnswered();
        // Two outcomes are accepted: the dialog was never made, or it exists but has not been
        // displayed. Asking Exists() first keeps the check itself from creating it.
        QVERIFY(!frmResistWaitForAirflow::Exists() || frmResistWaitForAirflow::Instance().Displays() == 0);
        QVERIFY(!Run()->IsRunning());
        QVERIFY(Run()->StartPending());
        QVERIFY(!Run()->EventLog().contains("StartTst"));
        // The command did go out to the tunnel. The start therefore failed on the tunnel's answer
        // and not because nothing was sent.
        QVERIFY(tunnel.Received().contains("#DO:D"));
    }

    void listRowWithAChamberTemperatureWaitsForTr() {
        Sim::SimAccessory tunnel(Sim::SimAccessory::Kind::WindTunnel);
        Sim::SimChamber chamber;
        ToRecalWithAChamberRow(tunnel, chamber);
        // A failed QVERIFY in the helper returns from the helper alone. Without this line the test
        // would go on with a program that is not on the recalibration page and report misleading
        // follow-up errors.
        if (QTest::currentTestFailed()) return;
        QStringList trs;
        bool startedDuringWait = false;
        auto sampler = Sampler([&] {
            if (!frmResistWaitForTemp::Exists() || !frmResistWaitForTemp::Instance().isVisible()) return;
            const QString t = frmResistWaitForTemp::Instance().LabelTrTempFld->text();
            // Keeps each new reading once. The dialog closes on the reading that ends the wait, so
            // the sampler may miss that one; it is taken from the label after the run and added if
            // needed.
            if (!t.isEmpty() && (trs.isEmpty() || trs.back() != t)) trs << t;
            if (Run()->EventLog().contains("StartTst")) startedDuringWait = true;
        });
        RecalAndBegin();
        QVERIFY(WaitActive(Run()));
        QVERIFY2(WaitRunEnded(60000), qPrintable(RunState()));
        sampler.reset();
        // The reading that ended the wait stays on the dialog.
        const QString last = frmResistWaitForTemp::Instance().LabelTrTempFld->text();
        if (trs.isEmpty() || trs.back() != last) trs << last;
        // At least two different readings are required. With one alone the chamber could have been
        // at its target from the start, and the test would say nothing about waiting.
        QVERIFY2(trs.size() >= 2, qPrintable(trs.join(",")));
        // The wait ended at the first reading within 2.5 degC of 40 and not before.
        QVERIFY2(std::fabs(trs.back().toDouble() - 40.0) < 2.5, qPrintable(trs.join(",")));
        // Every reading but the last must still be at least 2.5 degC away from 40. A reading of
        // 37.5 is exactly 2.5 away and so keeps the wait going, while 37.6 would end it.
        for (int i = 0; i + 1 < trs.size(); ++i) QVERIFY2(std::fabs(trs[i].toDouble() - 40.0) >= 2.5, qPrintable(trs.join(",")));
        QVERIFY(!startedDuringWait);
        QCOMPARE(frmResistWaitForTemp::Instance().LabelTargetTempFld->text(), QString("40"));
        QVERIFY(chamber.Frames().contains("TEMP 40"));
        QVERIFY(Run()->EventLog().contains("Completed"));
    }

    // A chamber unplugged once the set-up is done (its line hangs up): the
    // run's table command cannot go out. The list start shows the engine's
    // text in red and runs nothing: no temperature wait, no test, the page
    // waits to start. (Without the look-up of its temperatures the set-up
    // sends the chamber nothing, so the command of the start is the first.)
    void listStartWhoseChamberCommandFailsDoesNotRun() {
        Sim::SimAccessory tunnel(Sim::SimAccessory::Kind::WindTunnel);
        Sim::SimChamber chamber;
        ToRecalWithAChamberRow(tunnel, chamber, false);
        if (QTest::currentTestFailed()) return;
        // The line is cut after the recalibration page has been reached, so the port was found and
        // set up normally and the first failure is the temperature command at the start of the
        // run.
        chamber.HangUp();
        QVERIFY(chamber.HungUp());
        RecalAndBegin();
        QVERIFY2(WaitActive(Run()), qPrintable(BoxPrompts().join(" // ") + " | " + Recal()->LabelError->text()));
        QVERIFY2(kestrel::test::Spin([] { return !Run()->LabelMsg->text().isEmpty(); }, 10000), qPrintable(RunState()));
        QCOMPARE(Run()->LabelMsg->text(), QString("TEMP 40&H0D& failed!"));
        // The colour is given in Visual Basic's order, where the lowest byte is red, so 0x0000FF
        // is pure red and not blue.
        QCOMPARE(modJcnCalibPages::ForeColorOf(Run()->LabelMsg), 0x0000FF);
        Shot(Run(), "frmResistTestRun-chamberfailed");
        ServerAnswered();
        QVERIFY(!frmResistWaitForTemp::Exists() || !frmResistWaitForTemp::Instance().isVisible());
        QVERIFY(!Run()->IsRunning());
        QVERIFY(Run()->StartPending());
        QVERIFY(!Run()->EventLog().contains("StartTst"));
        QVERIFY(!chamber.Frames().contains("TEMP 40"));
    }

    // ------------------------------------------------------------ recalibration page

    void beginTestNeedsEveryCodeDoneAndAReadingThermocouple_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("recal");
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<bool>("begin");
        QTest::addColumn<bool>("recalButton");
        // The rows follow two rules. Begin Test needs a reading thermocouple and either no
        // recalibration or a finished one. The Recal button needs a reading thermocouple, a type
        // other than none and a recalibration that is still to be done, so the two buttons are
        // never both on in this table.
        QTest::newRow("none") << int(kRecalTypeNone) << false << false << true << false;
        QTest::newRow("thermocouple, not done") << int(kRecalTypeTc) << false << false << false << true;
        QTest::newRow("thermocouple, done") << int(kRecalTypeTc) << true << false << true << false;
        QTest::newRow("manual, not done") << int(kRecalTypeManual) << false << false << false << true;
        QTest::newRow("manual, done") << int(kRecalTypeManual) << true << false << true << false;
        QTest::newRow("none, thermocouples unplugged") << int(kRecalTypeNone) << false << true << false << false;
        QTest::newRow("thermocouple done, unplugged") << int(kRecalTypeTc) << true << true << false << false;
    }
    void beginTestNeedsEveryCodeDoneAndAReadingThermocouple() {
        QFETCH(int, type);
        QFETCH(bool, recal);
        QFETCH(bool, unplugged);
        QFETCH(bool, begin);
        QFETCH(bool, recalButton);
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,"});
        frmResistTestRecalibration* r = Recal();
        // A fresh visit already has the thermocouple type chosen, so it is ticked only when
        // another type is wanted. The two ticks let the read-out update the page for the new type
        // before anything is clicked.
        if (type != kRecalTypeTc) {
            TickTo(r->OptionRecalib(type), true);
            WaitTicks(2);
        }
        QCOMPARE(r->RecalType(), type);
        if (recal) Click(r->SonicClickRecalBtn);
        if (unplugged) {
            Sim::Bench().tcOpenPorts.store(2 | 4 | 8);
            // Waits for the count and the text together, since the buttons are checked right after
            // this and must belong to the state with everything unplugged.
            QVERIFY(kestrel::test::Spin([r] { return r->TcConnected() == 0 && r->LabelError->text().contains("disconnected"); }, 5000));
            QCOMPARE(r->LabelError->text(),
                     QString("All reference thermocouples are disconnected. Please connect a thermocouple to continue."));
        } else {
            // Two ticks later the buttons are as the read-out sets them.
            const int ticks = r->Ticks();
            QVERIFY(kestrel::test::Spin([r, ticks] { return r->Ticks() >= ticks + 2; }, 5000));
        }
        QCOMPARE(r->SonicClickBeginTestBtn->isEnabled(), begin);
        QCOMPARE(r->SonicClickRecalBtn->isEnabled(), recalButton);
    }

    void unpluggingTheChosenThermocoupleChoosesTheHighestConnectedOne() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,"});
        frmResistTestRecalibration* r = Recal();
        QCOMPARE(r->TcConnected(), 3);
        QVERIFY(r->OptionRecalTC(2)->Value());   // Tt
        Click(r->SonicClickRecalBtn);
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        Sim::Bench().tcOpenPorts.store(8);   // Tt unplugged
        // The choice falls from Tt (index 2) to Ts (index 1), and after Ts is opened as well to Tr
        // (index 0). It is the highest index still connected each time, not a fixed default.
        QVERIFY(kestrel::test::Spin([r] { return r->OptionRecalTC(1)->Value(); }, 5000));
        QVERIFY(!r->OptionRecalTC(2)->Value());
        QVERIFY(!r->OptionRecalTC(2)->isEnabled());
        QCOMPARE(r->LabelRecalTC(2)->text(), QString());
        // The code must be recalibrated against the new thermocouple.
        QVERIFY(!r->RecalDone(1));
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->SonicClickRecalBtn->isEnabled());
        Sim::Bench().tcOpenPorts.store(8 | 4);   // and Ts
        QVERIFY(kestrel::test::Spin([r] { return r->OptionRecalTC(0)->Value(); }, 5000));
    }

    // Thermocouples that read nothing (unplugged: open-circuit) and a read
    // that fails (the analyzer's scans refused) leave no reading on the page,
    // never the last good one; the readings come back with the fault gone.
    void thermocouplesWithoutAReadingShowNone_data() {
        QTest::addColumn<bool>("scanFails");
        QTest::newRow("all three open-circuit") << false;
        QTest::newRow("the read fails") << true;
    }
    void thermocouplesWithoutAReadingShowNone() {
        QFETCH(bool, scanFails);
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,"});
        frmResistTestRecalibration* r = Recal();
        QCOMPARE(r->TcConnected(), 3);
        for (int i = 0; i < 3; ++i) QVERIFY(!r->LabelRecalTC(i)->text().isEmpty());
        // The two faults take different ways: a failing scan gives the page no data at all, while
        // open inputs are read and found to be open. Both must leave the page in the same state,
        // so the checks below are shared.
        if (scanFails) Sim::Bench().scansFail.store(1);
        else Sim::Bench().tcOpenPorts.store(2 | 4 | 8);
        WaitTicks(2);
        QCOMPARE(r->TcConnected(), 0);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(r->LabelRecalTC(i)->text(), QString());
            QVERIFY(!r->OptionRecalTC(i)->isEnabled());
        }
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        Sim::Bench().scansFail.store(0);
        Sim::Bench().tcOpenPorts.store(0);
        QVERIFY(kestrel::test::Spin([r] { return r->TcConnected() == 3; }, 5000));
        // After the fault the label must show a real reading again. The simulated cold plate is at
        // 25 degC, so Tr has to come back within one degree of that.
        QVERIFY(std::fabs(r->LabelRecalTC(0)->text().toDouble() - 25.0) < 1.0);
    }

    void repeatRecalByKeyNeedsAReadingThermocouple() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,"});
        frmResistTestRecalibration* r = Recal();
        Sim::Bench().tcOpenPorts.store(2 | 4 | 8);
        QVERIFY(kestrel::test::Spin([r] { return r->TcConnected() == 0; }, 5000));
        QVERIFY(!r->SonicClickRepeatRecalBtn->isEnabled());
        PressKey(r, Qt::Key_F4);   // F4 runs Repeat Recal though its button is greyed
        // Nothing was measured against the open input.
        QVERIFY(!r->RecalResults().isArray());
        QVERIFY(!r->RecalDone(1));
        QVERIFY(r->MessageLine().contains("disconnected"));
        // With a thermocouple back F5 recalibrates.
        Sim::Bench().tcOpenPorts.store(0);
        // Also waits until Tt is chosen again, because F5 recalibrates against whichever
        // thermocouple is selected at that moment.
        QVERIFY(kestrel::test::Spin([r] { return r->TcConnected() == 3 && r->OptionRecalTC(2)->Value(); }, 5000));
        PressKey(r, Qt::Key_F5);
        QVERIFY(r->RecalResults().isArray());
        QVERIFY(std::fabs(RecalOf(1) - -3.0) <= 0.3);
    }

    void threeRelayCodesAreSteppedWithNextAndPrev() {
        StartProgram();
        // The relay file has to exist before the list page is opened, since the setup refers to it
        // by its name without the ending. The last field of each list row names one of its codes.
        Env().WriteFile(fx.Data("Resist/List/fix.relay"), "A:1\r\nB:2\r\nC:3\r\n");
        WriteSetup("RL", kTrueOffset, kResistCondList,
                   PackedList({"1,2,,,1,0,0,0,0,0,0,0,A", "2,2,,,1,0,0,0,0,0,0,0,B", "3,2,,,1,0,0,0,0,0,0,0,C"}, true, "fix"));
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(List()));
        Click(List()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        frmResistTestRecalibration* r = Recal();
        QVERIFY(r->lblRelayCode->isVisible());
        QCOMPARE(r->lblRelayCodeFld->text(), QString("A"));
        QVERIFY(r->SonicClickNextBtn->isVisible() && r->SonicClickNextBtn->isEnabled());
        QVERIFY(r->SonicClickPrevBtn->isVisible() && !r->SonicClickPrevBtn->isEnabled());
        struct Step { bool next; const char* code; int index; bool nextOn, prevOn; };
        const Step steps[] = {{true, "B", 2, true, true}, {true, "C", 3, false, true}, {false, "B", 2, true, true},
                              {false, "A", 1, true, false}};
        // Goes forward to the last code and back to the first. The index counts from 1, Next is
        // off at 3 and Prev is off at 1, so the stepping does not wrap round at either end.
        for (const Step& st : steps) {
            Click(st.next ? r->SonicClickNextBtn : r->SonicClickPrevBtn);
            QCOMPARE(r->lblRelayCodeFld->text(), QString(st.code));
            QCOMPARE(r->RelayIndex(), st.index);
            QCOMPARE(r->SonicClickNextBtn->isEnabled(), st.nextOn);
            QCOMPARE(r->SonicClickPrevBtn->isEnabled(), st.prevOn);
        }
        Shot(r, "frmResistTestRecalibration-relaycodes");
        // One recalibration measures every code.
        Click(r->SonicClickRecalBtn);
        QVERIFY(r->RecalDone(1) && r->RecalDone(2) && r->RecalDone(3));
        // There is one result record for each code, whichever code is on display when the button
        // is clicked. The count is taken from both bounds so that it holds for any lower bound of
        // the array.
        QCOMPARE(r->RecalResults().array().UBound() - r->RecalResults().array().LBound() + 1, 3);
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
    }

    void failedHardwareCheckKeepsRecalAndBeginTestOff() {
        // An LED-compensated device whose spectroradiometer is missing: the
        // hardware check of the activation fails.
        StartProgram("[Radiometer]\r\nConnected=False\r\n");
        WriteSetup("LED", kTrueOffset, kResistCondList, PackedList({"1,2,,,1,0,0,0,0,0,0,0,"}), Variant(), 12);
        OpenSetupPage();
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY(WaitActive(List()));
        Click(List()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        frmResistTestRecalibration* r = Recal();
        const QString error = r->LabelError->text();
        // The label shows a text beginning with "Checking" while the hardware check is under way.
        // Excluding it makes sure that the text kept here is the error and not the progress
        // message.
        QVERIFY2(!error.isEmpty() && !error.startsWith("Checking"), qPrintable(error));
        QVERIFY(BoxPrompts().contains(error));
        // All three buttons are checked together and the function is called after every attempt
        // below, so a single one that comes back on is enough to fail the test.
        auto off = [r] {
            return !r->SonicClickRecalBtn->isEnabled() && !r->SonicClickBeginTestBtn->isEnabled() &&
                   !r->SonicClickRepeatRecalBtn->isEnabled();
        };
        QVERIFY(off());
        Shot(r, "frmResistTestRecalibration-checkfailed");
        // Neither another recal type, nor the read-out, nor F4 brings them back.
        for (int type : {int(kRecalTypeManual), int(kRecalTypeNone), int(kRecalTypeTc)}) {
            TickTo(r->OptionRecalib(type), true);
            QCoreApplication::processEvents();
            QVERIFY2(off(), qPrintable(QString::number(type)));
            QVERIFY(r->LabelError->text().contains(error));
        }
        // The read-out stays stopped after the failed check (over a tick's time).
        const int ticks = r->Ticks();
        // Two read-out intervals of the page's (virtual) clock go by.
        Clock::Advance(2.0);
        Clock::ProcessVirtualTimers();
        QCoreApplication::processEvents();
        // The virtual clock is moved past two read-out intervals and its timers are run. A
        // read-out that was still going would have raised the tick count by now, and it could have
        // switched the buttons on again.
        QCOMPARE(r->Ticks(), ticks);
        QVERIFY(off());
        PressKey(r, Qt::Key_F4);
        PressKey(r, Qt::Key_F3);
        // Nothing was recalibrated.
        QVERIFY(!r->RecalResults().isArray());
        QVERIFY(WaitActive(Recal()));
        QVERIFY(off());
    }

    void altKeysToggleTheHiddenRunOptions() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,"});
        frmResistTestRecalibration* r = Recal();
        QVERIFY(r->ExtDcCheck() && !r->NoRangeShift() && !r->TjHiRangeLock());
        for (Qt::Key k : {Qt::Key_F3, Qt::Key_F4, Qt::Key_F5}) PressKey(r, k, Qt::AltModifier);
        // The three keys act on different options: F3 turns the supply check off, F4 sets the
        // range-shift lock and F5 the high-range lock. The first is on by default, so its toggle
        // goes the other way, and its image is visible while the check is off.
        QVERIFY(!r->ExtDcCheck() && r->NoRangeShift() && r->TjHiRangeLock());
        QVERIFY(r->imgNoDCCheck->isVisible() && r->lblDisableRangeShift->isVisible() && r->lblTjHiRangeLock->isVisible());
        Shot(r, "frmResistTestRecalibration-options");
        PressKey(r, Qt::Key_F3, Qt::AltModifier);
        QVERIFY(r->ExtDcCheck() && !r->imgNoDCCheck->isVisible());
        // The heating option waits for the heating run page.
        QVERIFY(!r->ChkDoHcAfterResist->isEnabled());
        QVERIFY(!frmResistTestRecalibration::DoHcAfterResist());
    }

    void manualOffsetsOfAListSurviveTheRunAndTheWayBack() {
        StartProgram();
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,"}, kTrueOffset);
        frmResistTestRecalibration* r = Recal();
        TickTo(r->OptionRecalib(kRecalTypeManual), true);
        WaitTicks(2);
        QVERIFY(r->MaskEdBoxOffsetTemp(0)->isEnabled());
        // The list has no relay codes, so there is a single code and a single box to fill in. The
        // second box stays disabled even with the manual type chosen.
        QVERIFY(!r->MaskEdBoxOffsetTemp(1)->isEnabled());
        TypeInto(r->MaskEdBoxOffsetTemp(0), "1.5");
        Click(r->SonicClickRecalBtn);
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->ExtDcCheck());
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(WaitActive(Run()));
        QVERIFY2(WaitRunEnded(), qPrintable(RunState()));
        Click(Run()->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(Recal()));
        // The code keeps its own 1.5 degC; the setup's offsets (none) do not
        // come in through "Use Previous".
        QVERIFY(!r->OptionRecalib(kRecalTypePrev)->isEnabled());
        QVERIFY(!r->OptionRecalib(kRecalTypePrev)->Value());
        // The setup's offset already equals the device's, so a measured correction would be near
        // zero. A value of 1.5 can therefore come from nothing but the typed text, both here and
        // in the corrections read back from the engine.
        QCOMPARE(r->MaskEdBoxOffsetTemp(0)->Text(), QString("1.5"));
        Variant recals;
        G().gTestMgr->TestResist()->GetRecals(Variant(QString()), recals);
        QCOMPARE(VB::CDbl(recals.array().get(1)), 1.5);
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
    }

    // ------------------------------------------------------------ run page events

    void runPageKeepsTheNewest200RowsFromSample201() {
        StartProgram();
        LoadRunPageFor(kResistCondList);
        Run()->PrepareDisplays();
        Variant sd = StartData(1, 1, {1, 3});
        bool cancel = false;
        Run()->mTestResist_StartTst(sd, cancel);
        // The lowest active channel is selected when a test starts; here channel 1, which is
        // option 0. Its rows are the ones in the grid below.
        QVERIFY(Run()->OptionSelectedChannel(0)->Value());
        for (int i = 1; i <= 201; ++i) {
            Variant u = Progress({Row(2, 40 + i * 0.01, 0.6, 25, 7.5, i), QString(), Row(2, 50, 0.6, 25, 7.5, i)});
            Run()->mTestResist_Progress(u, cancel);
            // At exactly 200 samples nothing has been dropped yet, and row 1 is still the first
            // sample. The next sample is the first to push one out, which fixes the limit at 200
            // and not 199 or 201.
            if (i == 200) QCOMPARE(Run()->MeasRow(1, 1), Row(2, 40.01, 0.6, 25, 7.5, 1));
        }
        QCOMPARE(Run()->SampleCount(), 201);
        // The oldest row of every channel went; the grid still holds 200.
        QCOMPARE(Run()->MeasRow(1, 1), Row(2, 40.02, 0.6, 25, 7.5, 2));
        QCOMPARE(Run()->MeasRow(1, 200), Row(2, 42.01, 0.6, 25, 7.5, 201));
        // Channel 3 is not on display, but its rows are trimmed in step with those of channel 1,
        // so switching channels shows the same span of samples.
        QCOMPARE(Run()->MeasRow(3, 200), Row(2, 50, 0.6, 25, 7.5, 201));
        QCOMPARE(Run()->GridMeasure->Rows(), 200);
        // RowText counts from 0 and MeasRow from 1, so row 199 here is the same row as MeasRow(1,
        // 200). The sample label still shows 201, as it counts the samples taken and not the rows
        // kept.
        QCOMPARE(Run()->GridMeasure->RowText(199), Row(2, 42.01, 0.6, 25, 7.5, 201));
        QCOMPARE(Run()->GridMeasure->Caption(), QString("Measurements ( Channel 1 )"));
        QCOMPARE(Run()->LabelCurrSampleValue->text(), QString("201"));
    }

    void channelSummaryReadsTjFromItsField_data() {
        QTest::addColumn<double>("power");
        QTest::addColumn<double>("tj");
        QTest::addColumn<QString>("shown");
        // Characters 8 to 12 of the first row are "23.45": the field is 123.45.
        QTest::newRow("short power") << 2.5 << 123.45 << "123";
        // The summary shows whole degrees: 87.6 is rounded to 88, 123.45 to 123 and -12.4 to -12.
        // The longer power text shifts Tj one character to the right, so reading by position would
        // give a wrong value in one row or another.
        QTest::newRow("long power") << 12.5 << 87.6 << "88";
        QTest::newRow("below zero") << 0.5 << -12.4 << "-12";
    }
    void channelSummaryReadsTjFromItsField() {
        QFETCH(double, power);
        QFETCH(double, tj);
        QFETCH(QString, shown);
        StartProgram();
        LoadRunPageFor(kResistCondList);
        Run()->PrepareDisplays();
        Variant sd = StartData(1, 1, {2});
        bool cancel = false;
        Run()->mTestResist_StartTst(sd, cancel);
        const QChar t(9);
        Variant u = Progress({QString(), QString::number(power, 'f', 3) + t + QString::number(tj, 'f', 2) + t + "0.6" + t + "25" + t + "1" + t + "1"});
        Run()->mTestResist_Progress(u, cancel);
        QCOMPARE(Run()->LabelChSummaryFld(1)->text(), shown);
        QCOMPARE(Run()->LabelChSummaryFld(0)->text(), QString());
    }

    void testStartShowsTheLookupsItHas_data() {
        QTest::addColumn<QString>("airKey");
        QTest::addColumn<QString>("airCmd");
        QTest::addColumn<QString>("tempKey");
        QTest::addColumn<QString>("tempCmd");
        QTest::addColumn<QString>("airCaption");   // empty: hidden
        QTest::addColumn<bool>("tempShown");
        QTest::addColumn<bool>("frameShown");
        QTest::newRow("nothing") << "-1" << "No file" << "" << "No file" << "" << false << false;
        // In these rows the air-flow key "-1" hides the field and any other key shows it, with or
        // without a command. A number is captioned as a value and a word such as "fast" as a
        // lookup. The frame is visible as soon as one of its two parts is.
        QTest::newRow("air value") << "400" << "No file" << "" << "" << "Airflow Value: " << false << true;
        QTest::newRow("air lookup") << "fast" << "#DO:D103" << "" << "No file" << "Airflow Lookup: " << false << true;
        QTest::newRow("air empty cmd") << "200" << "" << "40" << "TEMP 40" << "Airflow Value: " << true << true;
        QTest::newRow("temperature only") << "-1" << "" << "55" << "TEMP 55" << "" << true << true;
    }
    void testStartShowsTheLookupsItHas() {
        QFETCH(QString, airKey);
        QFETCH(QString, airCmd);
        QFETCH(QString, tempKey);
        QFETCH(QString, tempCmd);
        QFETCH(QString, airCaption);
        QFETCH(bool, tempShown);
        QFETCH(bool, frameShown);
        StartProgram();
        LoadRunPageFor(kResistCondList);
        Run()->PrepareDisplays();
        Variant sd = StartData(1, 2, {1}, airKey, airCmd, tempKey, tempCmd);
        bool cancel = false;
        Run()->mTestResist_StartTst(sd, cancel);
        frmResistTestRun* r = Run();
        // isHidden() is asked and not isVisible(), because the page is loaded but not shown. Under
        // a window that is not shown isVisible() is false for every child, whatever was set for
        // the field itself.
        QCOMPARE(!r->LabelLookupAirflowFld->isHidden(), !airCaption.isEmpty());
        if (!airCaption.isEmpty()) {
            QCOMPARE(r->LabelLookupAirFlow->text(), airCaption);
            QCOMPARE(r->LabelLookupAirflowFld->text(), airKey);
            QCOMPARE(r->LabelLookupAirflowUnits->text(), QString("ft/min"));
        }
        QCOMPARE(!r->LabelLookupTempFld->isHidden(), tempShown);
        QCOMPARE(r->LabelLookupTempFld->text(), tempShown ? tempKey : QString());
        QCOMPARE(!r->FrameLookup->isHidden(), frameShown);
        QCOMPARE(r->LabelCurrTestFld->text(), QString("1 of 2"));
        QCOMPARE(StatusText(r), QString("New test started!"));
        QVERIFY(r->SonicClickStopAllTestsBtn->isEnabled());
    }

    void powerTableFollowsTheMatrixRowsAndStopsAtTheTestCount_data() {
        QTest::addColumn<int>("tests");
        QTest::addColumn<QString>("table");
        // Row 1 has two ticks (columns 1 and 11), row 2 none, row 3 one.
        QTest::newRow("all four") << 4 << "2,2,3,4";
        QTest::newRow("fewer tests than entries") << 2 << "2,2";
    }
    void powerTableFollowsTheMatrixRowsAndStopsAtTheTestCount() {
        QFETCH(int, tests);
        QFETCH(QString, table);
        StartProgram();
        // Each of the six rows holds its power as text in column 1 and an array of eleven marks in
        // column 2. The last three powers are left empty, so they add nothing to the table.
        VBArray rows(VarType::Variant, 1, 6, 1, 2);
        const char* powers[6] = {"2", "3", "4", "", "", ""};
        for (int r = 1; r <= 6; ++r) {
            VBArray marks(VarType::Boolean, 1, 11);
            if (r == 1) marks.set(1, Variant(true)), marks.set(11, Variant(true));
            if (r == 3) marks.set(5, Variant(true));
            rows.set(r, 1, Variant(QString::fromLatin1(powers[r - 1])));
            rows.set(r, 2, Variant(marks));
        }
        VBArray m = VBArray::Variants(1, kRMSetupNumDataFlds);
        m.set(kRMSetupActiveChs, Variant(Flags({1})));
        m.set(kRMSetupPwrCtrl, Variant(int16_t(kPwrCtrlAutoWatt)));
        m.set(kRMSetupAirFlowCtrl, Variant(int16_t(0)));
        m.set(kRMSetupTestRows, Variant(rows));
        VBArray heads = VBArray::Strings(1, 11);
        for (int c = 1; c <= 11; ++c) heads.set(c, Variant(QString::number(c * 100)));
        m.set(kRMSetupAirFlowHdrs, Variant(heads));
        m.set(kRMSetupLookupWind, Variant(false));
        LoadRunPageFor(kResistCondMatrix, Variant(m));
        Run()->PrepareDisplays();
        QVERIFY(Run()->UpDownPwr->isEnabled());
        QCOMPARE(Run()->LabelPwrType->text(), QString("W"));
        bool cancel = false;
        QStringList got;
        // A start event is sent for every test, and the power box is read right after each. The
        // box must follow the table entry of the current test: with four tests it reads 2.0, 2.0,
        // 3.0 and 4.0.
        for (int t = 1; t <= tests; ++t) {
            Variant sd = StartData(t, tests, {1});
            Run()->mTestResist_StartTst(sd, cancel);
            got << Run()->TextPwr->Text();
        }
        const Variant pt = Run()->PowerTable();
        QCOMPARE(pt.array().UBound(), tests);
        QStringList entries;
        for (int i = 1; i <= tests; ++i) entries << VB::CStr(pt.array().get(i));
        QCOMPARE(entries.join(","), table);
        // The spin shows each test's power.
        QStringList want;
        for (const QString& e : table.split(",")) want << VB::Format(Variant(e.toDouble()), "###0.0");
        QCOMPARE(got, want);
    }

    // The estimates of a channel: from its reference temperature, then from
    // Ts and from Tt where the engine has a reading (the engine's tables are
    // (pair, channel)); a thermocouple without a reading gives no estimate,
    // not one against 0 degC.
    void accuracyEstimateFromTheSlopeAndTheTemperatureRise_data() {
        QTest::addColumn<int>("ch");
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("tj");
        QTest::addColumn<double>("tr");
        QTest::addColumn<QString>("ts");
        QTest::addColumn<QString>("tt");
        QTest::addColumn<QStringList>("estimates");
        // The expected figures fit 0.002 times the size of the slope, divided by the rise of Tj
        // over the reference. 0.002 times 450.8 is 0.9016; over 45 K that is 2.00 percent, over 90
        // K 1.00. Against Ts at 40 the rise is 30 K, which gives 3.01.
        QTest::newRow("45 K rise") << 1 << -450.8 << 70.0 << 25.0 << "" << "" << QStringList{"2.00", "", ""};
        QTest::newRow("90 K rise") << 1 << -450.8 << 115.0 << 25.0 << "" << "" << QStringList{"1.00", "", ""};
        // With Tj equal to the reference there is nothing to divide by, so the estimate is an
        // empty text and not a number.
        QTest::newRow("no rise") << 1 << -500.0 << 25.0 << 25.0 << "" << "" << QStringList{"", "", ""};
        QTest::newRow("Ts, no Tt") << 1 << -450.8 << 70.0 << 25.0 << "40.0" << "" << QStringList{"2.00", "3.01", ""};
        QTest::newRow("Ts and Tt, channel 3") << 3 << -450.8 << 115.0 << 25.0 << "40.0" << "55.0"
                                              << QStringList{"1.00", "1.20", "1.50"};
        QTest::newRow("Tt, no Ts, channel 8") << 8 << -450.8 << 70.0 << 25.0 << "" << "40.0"
                                              << QStringList{"2.00", "", "3.01"};
    }
    void accuracyEstimateFromTheSlopeAndTheTemperatureRise() {
        QFETCH(int, ch);
        QFETCH(double, slope);
        QFETCH(double, tj);
        QFETCH(double, tr);
        QFETCH(QString, ts);
        QFETCH(QString, tt);
        QFETCH(QStringList, estimates);
        StartProgram();
        LoadRunPageFor(kResistCondList);
        Variant setup = modSetupPage::FetchSetup(kTestResist);
        Variant cal = modSetupPage::Field(setup, kSCalibArray);
        // The slope is changed in the setup for the channel under test and written back before
        // PrepareDisplays(), so the page and the server both have it when the test starts.
        // Channels other than 1 have a slope of zero until this is done.
        cal.array().set(ch, 1, Variant(float(slope)));
        modSetupPage::SetField(setup, kSCalibArray, cal);
        TestTypes type = kTestResist;
        G().gTestMgr->System()->WriteSetupFile(type, setup);
        Run()->PrepareDisplays();
        Variant sd = StartData(1, 1, {ch});
        bool cancel = false;
        Run()->mTestResist_StartTst(sd, cancel);
        QStringList rows;
        for (int c = 1; c <= 8; ++c) rows << (c == ch ? Row(9, tj, 0.6, tr, 5, 5) : QString());
        // A thermocouple without a temperature also gets an empty theta, so the two tables agree
        // about which one is missing.
        Variant u = Progress(rows, Variant(Pairs(ts, tt)), Variant(Pairs(ts.isEmpty() ? "" : "4.1", tt.isEmpty() ? "" : "4.2")));
        Run()->mTestResist_Progress(u, cancel);
        Variant result;
        Run()->GetAccuracyEstimate(ch, result);
        const Variant acc = result.array().get(2);
        QStringList got;
        for (int i = 1; i <= 3; ++i) {
            const Variant a = acc.array().get(i);
            // A missing estimate comes as an empty text and a real one as a fraction. The fraction
            // is multiplied by 100 and formatted, so 0.020036 becomes "2.00" while an empty one
            // stays empty and can be compared in the same list.
            got << (a.isString() ? a.toString() : VB::Format(Variant(VB::CDbl(a) * 100.0), "0.00"));
        }
        QCOMPARE(got, estimates);
        QCOMPARE(VB::CDbl(result.array().get(1).array().get(1)), 5.0);
    }

    // A run with the extra thermocouple Tt unplugged: the page shows Ts and
    // its estimate, and neither a Tt reading nor an estimate from it.
    void unpluggedThermocoupleGivesNoAccuracyEstimate() {
        // Tt is open from the start through the simulator's settings, so the recalibration uses
        // one of the other thermocouples. This checks with the real engine what the test above
        // feeds in by hand.
        StartProgram("TtOpen=True\r\n");
        ToRecalFromList({"1,2,,,1,0,0,0,0,0,0,0,"});
        RecalAndBegin();
        QVERIFY2(WaitActive(Run()), qPrintable(Recal()->MessageLine()));
        QVERIFY2(QTest::qWaitFor([] { return Run()->SampleCount() >= 2; }, 20000), qPrintable(RunState()));
        Variant result;
        Run()->GetAccuracyEstimate(1, result);
        const Variant accuracies = result.array().get(2);  // held: get() gives a copy
        const VBArray& acc = accuracies.array();
        // Ts reads the sink below the warm junction: an estimate of a few
        // tenths of a percent to some percent.
        QVERIFY2(!acc.get(2).isString(), qPrintable(acc.get(2).toString()));
        const double fromTs = VB::CDbl(acc.get(2));
        // The bounds are fractions, not percentages. The range is wide because the value depends
        // on the simulated temperatures; what matters is that it is a positive number while the Tt
        // estimate beside it is an empty text.
        QVERIFY2(fromTs > 0.0 && fromTs < 0.5, qPrintable(QString::number(fromTs)));
        QCOMPARE(acc.get(3).toString(), QString());
        QVERIFY(!Run()->LabelAuxTCouple(0)->text().isEmpty());
        QVERIFY(Run()->LabelAuxTCouple(2)->text().isEmpty());
        QVERIFY(Run()->LabelAuxTCouple(3)->text().isEmpty());
        QVERIFY2(WaitRunEnded(), qPrintable(RunState()));
    }

    // A delay typed into the Measurement Delay box is the delay in use, as
    // one stepped with the arrows: the setup and the engine's operating
    // parameters take it. One the spin cannot take is repaired as the box
    // is left, and the status bar says so.
    void typedMeasurementDelayIsTakenOrRepaired_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("status");
        QTest::newRow("in range") << "250" << 250 << "";
        // Two kinds of repair: a number beyond the range is brought to the limit, so 5000 becomes
        // 2000, while a text that is no number leaves the delay of 100 from the setup in force.
        // Either way the message names what was typed.
        QTest::newRow("above the range") << "5000" << 2000 << "Measurement delay: 5000 is above its maximum of 2000; 2000 is used.";
        QTest::newRow("not a number") << "1e" << 100 << "\"1e\" is not a number. Measurement delay stays 100.";
    }
    void typedMeasurementDelayIsTakenOrRepaired() {
        QFETCH(QString, typed);
        QFETCH(int, used);
        QFETCH(QString, status);
        StartProgram();
        LoadRunPageFor(kResistCondList);
        Run()->Show();
        Run()->PrepareDisplays();
        QCOMPARE(Run()->UpDownMeasureDelay->Value(), 100);
        QVERIFY(Run()->TextMeasureDelay->isEnabled());
        // The status bar is cleared first, so whatever it shows afterwards comes from this entry.
        // The row with the valid delay expects it to stay empty.
        modPageLayout::SetStatusText(QString(), Run());
        // The last argument is the control that takes the focus afterwards. The typed text is
        // taken or repaired when the box is left, so without moving on nothing would have been
        // checked yet. The page is shown earlier in the test because focus needs a visible window.
        OperatorInput::TypeInto(Run()->TextMeasureDelay, typed, Run()->TextServoGain);
        QCOMPARE(Run()->TextMeasureDelay->Text(), QString::number(used));
        QCOMPARE(Run()->UpDownMeasureDelay->Value(), used);
        // The delay is checked in each place that holds it: the text, the spin, the page's setup
        // and the engine's operating parameters. A repaired value has to reach all of them, not
        // just the box on the screen.
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSRMeasureDelay).toInt(), used);
        const Variant op = G().gTestMgr->System()->OpParams();
        QCOMPARE(VB::CInt(op.array().get(kOpPMeasDelay)), used);
        QCOMPARE(StatusText(Run()), status);
    }

    void f3StepsThroughTheActiveChannels_data() {
        QTest::addColumn<QList<int>>("active");
        QTest::addColumn<QList<int>>("selected");   // after the start, then after each F3
        // The first number is the selection after the start, which is the lowest active channel,
        // and the rest follow one key press each. After the last active channel the selection goes
        // back to the first, and with a single channel it stays where it is.
        QTest::newRow("two and five") << QList<int>{2, 5} << QList<int>{2, 5, 2};
        QTest::newRow("one, four and eight") << QList<int>{1, 4, 8} << QList<int>{1, 4, 8, 1};
        QTest::newRow("single channel") << QList<int>{3} << QList<int>{3, 3};
    }
    void f3StepsThroughTheActiveChannels() {
        QFETCH(QList<int>, active);
        QFETCH(QList<int>, selected);
        StartProgram();
        LoadRunPageFor(kResistCondList);
        Run()->Show();
        Run()->PrepareDisplays();
        VBArray flags(VarType::Boolean, 1, 8);
        for (int c : active) flags.set(c, Variant(true));
        // StartData takes its channels as a fixed list in braces, which cannot be made from the
        // test's QList. The start data is therefore built with no channel and the flags are put in
        // afterwards.
        Variant sd = StartData(1, 1, {});
        sd.array().set(kResistStartActiveChs, Variant(flags));
        bool cancel = false;
        Run()->mTestResist_StartTst(sd, cancel);
        QCOMPARE(Run()->SelectedChannel(), selected[0]);
        for (int i = 1; i < selected.size(); ++i) {
            PressKey(Run(), Qt::Key_F3);
            QCOMPARE(Run()->SelectedChannel(), selected[i]);
        }
        // The options of inactive channels stay off.
        for (int c = 1; c <= 8; ++c) QCOMPARE(Run()->OptionSelectedChannel(c - 1)->isEnabled(), active.contains(c));
    }

    void endQueryAsksAboutAllTestsOnlyWithSeveral_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("question");
        // With a single test the question is about the current test even though all were asked
        // for. The wording for all tests needs both the request and a count above one.
        QTest::newRow("one test, all") << 1 << true << "Do you really want to stop the current test?";
        QTest::newRow("three tests, current") << 3 << false << "Do you really want to stop the current test?";
        QTest::newRow("three tests, all") << 3 << true << "Do you really want to stop all tests?";
    }
    void endQueryAsksAboutAllTestsOnlyWithSeveral() {
        QFETCH(int, count);
        QFETCH(bool, all);
        QFETCH(QString, question);
        frmResistTestEndQuery& q = frmResistTestEndQuery::Instance();
        int16_t n = int16_t(count);
        q.SetQueryMess(n, all);
        bool answered = false;
        // Posted before the modal Show() below, which does not return until the dialog closes, so
        // this runs inside the dialog's own event loop. The result of the wait is dropped on
        // purpose: the comparison after it reports the actual text if the wait ran out.
        QTimer::singleShot(0, [&] {
            (void)kestrel::test::Spin([&] { return q.isVisible() && q.QueryMsg->text() == question; }, 3000);
            QCOMPARE(q.QueryMsg->text(), question);
            QDir().mkpath("/tmp/shots-rrun");
            q.grab().save("/tmp/shots-rrun/frmResistTestEndQuery.png");
            // Withdrawn by the run page: the dialog closes as answered No.
            q.ScuttleEndQuery();
            answered = true;
        });
        q.Show(vbModal);
        QVERIFY(answered);
        QVERIFY(!q.isVisible());
    }

    // ------------------------------------------------------------ dialogs

    void temperatureWaitNeverTakesAMissingTrForZero() {
        // The run page's target is -1 (none): a missing Tr read as 0 would be
        // within 2.5 degC of it.
        StartProgram();
        LoadRunPageFor(kResistCondList);
        Run()->PrepareDisplays();
        // Bit 2 opens Tr alone, the one temperature this dialog waits for. The other thermocouples
        // keep reading, so the dialog must not take one of them in its place.
        Sim::Bench().tcOpenPorts.store(2);   // Tr unplugged
        frmResistWaitForTemp& w = frmResistWaitForTemp::Instance();
        bool stillOpen = false;
        QTimer::singleShot(0, [&] {
            // Three ticks give the dialog several chances to end the wait by mistake. Whether it
            // is still open is recorded before Continue is clicked, because it is closed by then
            // in either case.
            QVERIFY(kestrel::test::Spin([&] { return w.Ticks() >= 3; }, 10000));
            stillOpen = w.isVisible();
            QCOMPARE(w.LabelTrTempFld->text(), QString("Out of range"));
            QCOMPARE(w.LabelTargetTempFld->text(), QString("-1"));
            QDir().mkpath("/tmp/shots-rrun");
            w.grab().save("/tmp/shots-rrun/frmResistWaitForTemp.png");
            Click(w.SonicClickContinueBtn);
        });
        w.Show(vbModal);
        QVERIFY(stillOpen);
        QVERIFY(!w.isVisible());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated
// meta-object code has to be included at the end. Without that include the program would not link.
KESTREL_QTEST_MAIN(ResistRunTest)
#include "test_ResistRun.moc"
