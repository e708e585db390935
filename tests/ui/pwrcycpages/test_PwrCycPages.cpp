// The power cycling set-up, new-or-resume, conditions, condition-edit and
// recalibration pages, driven as the operator drives them, against the real
// emberline on the simulated analyzer with two simulated cycler units
// (virtual clock) across the real RPC: the main road of a new 16-port test
// to recalibrated ports, the resume of that test, the conditions page's
// refusals and derived values, the thermocouple watch, the edit dialog, and
// the mended faults. Each page is rendered to <test folder>/<page>.png.
#include "PwrCycPagesSupport.h"
#include "QtTestRunner.h"

#include "common/VBFormat.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modNumFormat.h"

#include <QRegularExpression>

using namespace PwrCycPagesSupport;

namespace {
// The numbers come from what ServerPwrCycSetup writes: a 5 A pulse, 0.1 s printed with three
// decimals, and a stored heating power of 15.2 W that the question rounds to 15. A change to those
// defaults must be made here too.
const QString kNewQuestion =
    "Initiating a new test named 'Run7' with test parameters:\r\n"
    "            Power Pulse @ 5.0Amps, 0.100 seconds\r\n"
    "            Heating Characterization @ 15Watts\r\n"
    "Do you want to initiate this new test?";
}

// Qt Test runs the private slots as tests, with init and cleanup around each test and each data
// row, so a row starts from a freshly started program on its main page. The helpers above the
// slots use QVERIFY and QCOMPARE, which on failure return only from the helper; a test that must
// not go on after a failed helper asks QTest::currentTestFailed().
class PwrCycPagesTest : public QObject {
    Q_OBJECT
    PwrCycFixture fx;

    // Renders the page to a PNG file. Pending events are handled first so that outstanding layout
    // and painting are in the picture. Without a name the page's object name is used, so a second
    // picture of the same page in one run needs its own name or it replaces the first. A file that
    // cannot be written fails the test.
    void Shot(QWidget* page, const QString& name = QString()) {
        QCoreApplication::processEvents();
        const QString dir = qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath());
        QVERIFY(page->grab().save(dir + "/" + (name.isEmpty() ? page->objectName() : name) + ".png"));
    }
    // Expects the main page to be active. Setup files, and answers to boxes that come while the
    // page opens, must be in place before this call, because the page reads the current setup as
    // it opens.
    void OpenSetupPage() {
        Form* main = modPageStack::MainPage();
        auto* b = Find<SonicClickButton>(main, "SonicClickPowerCyclerBtn");
        QVERIFY2(b && b->isEnabled(), "the main page's power cycling button is greyed");
        Click(b);
        QVERIFY(WaitActive(SetupPage()));
    }
    // The setup PC1 chosen on the set-up page, cycler units and data file set.
    void ChooseTest(const QString& dataFile, int units = 2) {
        // The record check after the name is typed proves that the page has taken PC1 into the
        // shared record before further controls are used. A caller that drops it would work on
        // whatever setup was current before.
        frmPwrCycPulseSetup* p = SetupPage();
        TypeInto(p->SetupBox(), "PC1", p->SetupFileComment);
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), QString("PC1"));
        // The order follows the page's enabling rule: the unit count opens only once the cycler
        // box is ticked. With units of 0 both controls are left as the page shows them.
        if (units > 0) {
            QVERIFY(p->ChkEnableTarn->isEnabled());
            TickTo(p->ChkEnableTarn, true);
            QVERIFY(p->UpDownTarns->isEnabled());
            StepTo(p->UpDownTarns, units);
        }
        // The data file option is ticked before the name is typed, since the name belongs to that
        // option.
        TickTo(p->DataFileTypeBtn(1), true);
        TypeInto(p->DataBox(), dataFile);
    }
    // Continue on the set-up page; the question is answered (Yes, No, or 0:
    // the window's close box). Returns the header and the question.
    QPair<QString, QString> ContinueAndAnswer(int answer) {
        // Filled from inside the dialog's handler, which must be registered before Continue is
        // clicked. When the page stops Continue before the question, the handler does not run and
        // the pair comes back empty; the tabular computation test relies on that to prove that no
        // question was asked.
        QPair<QString, QString> seen;
        WhenShown("frmPwrCycInitResume", [&seen, answer](Form* f) {
            auto* d = static_cast<frmPwrCycInitResume*>(f);
            seen = {d->HeaderLabel->text(), d->Message()};
            d->grab().save(qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath()) + "/frmPwrCycInitResume.png");
            if (answer == Desktop::vbYes) Click(d->SonicClickYesBtn);
            else if (answer == Desktop::vbNo) Click(d->SonicClickNoBtn);
            else CloseBox(d);
        });
        Click(SetupPage()->SonicClickContinueBtn);
        // Gives events posted by the answer a chance to run, so the caller sees the page after the
        // dialog has gone. Opening the conditions page can still take longer, and so callers that
        // answer Yes wait for it with WaitActive.
        QCoreApplication::processEvents();
        return seen;
    }
    // From the main page to the conditions page of a new test.
    void NewTestToConditions(const QString& dataFile, int units = 2) {
        // The setup is written before the page is opened, and the data file name must not belong
        // to a test already on disk, or the header check below fails with the resume header. When
        // the conditions page does not come, the failure message lists the boxes shown meanwhile,
        // which usually name the reason.
        ServerPwrCycSetup("PC1");
        OpenSetupPage();
        ChooseTest(dataFile, units);
        const auto seen = ContinueAndAnswer(Desktop::vbYes);
        QCOMPARE(seen.first, QString("Initiating a New Test"));
        QVERIFY2(WaitActive(CondPage()), qPrintable(BoxPrompts().join(" // ")));
    }
    // Fills a complete set of conditions that Continue accepts. The current must be one that
    // ServerPwrCycSetup wrote pulse parameters for (5.0, 4.0, 2.5 or 3.0 A), otherwise Continue
    // refuses. ON time is stepped in milliseconds, duty cycle in percent, the test interval in
    // minutes, and the last value is the percentage by which the relative impedance may rise
    // before the next characterization.
    void FillConditions(const QString& amps = "4", const QString& volts = "1.2") {
        frmPwrCycTestCond* c = CondPage();
        TypeInto(c->BoxHeatI, amps);
        TypeInto(c->BoxDevHeatV, volts);
        StepTo(c->UpDownTon, 1000);
        StepTo(c->UpDownDutyCycle, 50);
        StepTo(c->UpDownTestInterval, 10);
        StepTo(c->UpDownHcRel, 5);
    }
    // The conditions page's Continue to the recalibration page.
    void ConditionsToRecal() {
        // Continue does more than change the page: it saves the conditions to the setup file and
        // to the test's _PCyc.dat file. Tests that need these files on disk go through here first.
        // A refusal leaves the conditions page active, and the wait then fails with the prompts
        // shown.
        Click(CondPage()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(RecalPage()), qPrintable(BoxPrompts().join(" // ")));
    }
    // The data file a run would have begun: the test then exists.
    void RunBegan(const QString& base) { Env().WriteFile(TestFile("PC1", base + "_PCyc.txt"), "Run data\r\n"); }
    // A new test through the pages to its recalibration, its run begun, and
    // Home: the test is on disk to be resumed.
    void TestBegunAndHome(const QString& base) {
        // A test counts as existing only when both its files are there. ConditionsToRecal leaves
        // the condition file, and RunBegan adds the data file that no run has written here. An
        // assertion failing in a nested helper does not stop this one, so callers check
        // currentTestFailed afterwards.
        NewTestToConditions(base);
        FillConditions();
        ConditionsToRecal();
        RunBegan(base);
        Click(RecalPage()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }
    // The Recal button may still be greyed when the page becomes active. qWaitFor keeps the event
    // loop turning, so the page's timers can fire while the test waits; a plain sleep would hold
    // them up.
    static bool WaitRecalEnabled(frmPwrCycTestRecal* r) {
        return QTest::qWaitFor([r] { return r->SonicClickRecalBtn->isEnabled(); }, 20000);
    }
    // A setup file as the server reads it; Empty when it cannot.
    static Variant StoredSetup(const QString& name) {
        // The server's current record serves as a template of the right shape; only its file name
        // is replaced before the read. Reading also makes this setup the server's current one, so
        // a call between two page steps changes what the page's next server operation, such as a
        // delete, acts on.
        TestTypes type = kTestPowerCycle;
        Variant info;
        auto sys = G().gTestMgr->System();
        sys->GetSetupData(type, info);
        info.array().set(kSFileName, Variant(name));
        bool ok = false;
        sys->ReadSetupFile(type, info, ok);
        return ok ? info : Variant();
    }
    // A stored setup changed through the server; its heating power is
    // written again as ServerPwrCycSetup left it.
    static void EditStoredSetup(const QString& name, const std::function<void(VBArray&)>& edit) {
        // Reads the whole record, lets the caller change it in place and writes the whole record
        // back, so fields the caller does not touch keep their stored values. Call it before the
        // page opens, since a page already showing the setup holds its own copy of the fields. A
        // setup that cannot be read fails here and is not written.
        Variant info = StoredSetup(name);
        QVERIFY(info.isArray());
        edit(info.array());
        TestTypes type = kTestPowerCycle;
        G().gTestMgr->System()->WriteSetupFile(type, info);
        Profile::WritePrivateProfileString("Heating", "HeatingWattage", "15.2", Data(name));
        // Drops cached profile values so that the next read sees the heating power just written.
        Profile::ClearCache();
    }
    // Channels count from 1; item 1 is the slope in degC/V and item 2 the offset in degC, the
    // layout in which ServerPwrCycSetup fills the array.
    static double Cal(const Variant& setup, int ch, int item) {
        return VB::CDbl(modPwrCycPages::Field(setup, kSCalibArray).array().get(ch, item));
    }

private slots:
    // SetUp comes before Start because it writes the system parameters and the simulator's
    // settings, with two units and the off-calibration ports 5 and 6, which have to be on disk
    // when the program starts.
    void init() {
        fx.SetUp();
        QVERIFY(fx.Start());
    }
    void cleanup() { fx.TearDown(); }

    // ------------------------------------------------------------ main road

    void mainRoadNewSixteenPortTestToRecalibratedPorts() {
        // Follows one test through the whole set of pages and checks at each stage what the next
        // depends on: the question, the port counts, the derived conditions, the stored files, the
        // recalibration and finally the opening of the run page.
        ServerPwrCycSetup("PC1");
        OpenSetupPage();
        ChooseTest("Run7");
        Shot(SetupPage());
        const auto seen = ContinueAndAnswer(Desktop::vbYes);
        QCOMPARE(seen.first, QString("Initiating a New Test"));
        QCOMPARE(seen.second, kNewQuestion);
        QVERIFY2(WaitActive(CondPage()), qPrintable(BoxPrompts().join(" // ")));
        // Two units of eight ports make 16. These shared values, set when the question is
        // answered, decide which ports the conditions page offers.
        QCOMPARE(int(modPwrCycPages::PC().gPwrCycUnits), 2);
        QCOMPARE(int(modPwrCycPages::PC().gPwrCycPorts), 16);
        QVERIFY(!modPwrCycPages::PC().gPwrCycExisting);

        frmPwrCycTestCond* c = CondPage();
        // The controls count from 0 and ports from 1, so k = 15 is port 16, the last port of the
        // second unit. Ports beyond the chosen units are neither ticked nor open to ticking.
        for (int k = 0; k < 32; ++k) {
            QCOMPARE(c->CheckChannel(k)->Value() == vbChecked, k < 16);
            QCOMPARE(c->CheckChannel(k)->isEnabled(), k < 16);
        }
        // Editing the ports belongs to a resumed test; a new one has no data file to edit yet.
        QVERIFY(!c->SonicClickEditPorts->isVisible());
        FillConditions();
        // Worked from FillConditions: 4 A times 1.2 V is 4.8 W, shown as 5. An ON time of 1.0 s at
        // 50 % duty gives a period of 2.00 s and 1.00 s off. An interval of 10 minutes is 600 s,
        // and 600 / 2 gives 300 cycles.
        QCOMPARE(c->BoxDevPower->Text(), QString("5"));
        QCOMPARE(c->BoxPwrCycPeriod->Text(), QString("2.00"));
        QCOMPARE(c->BoxToff->Text(), QString("1.00"));
        QCOMPARE(c->BoxPwrCycPerInterval->Text(), QString("300"));
        Shot(c);
        ConditionsToRecal();

        // The setup file and the test's condition file hold the conditions.
        const QString setup = Data("PC1"), cond = TestFile("PC1", "Run7_PCyc.dat");
        // The operator typed Run7; the page adds the suffix _PCyc, with .dat for the conditions
        // and .txt for the data, and keeps both in the folder named after the setup.
        QVERIFY2(QFile::exists(cond), qPrintable(cond));
        QVERIFY(Bytes(cond).contains("[PowerCycleConditionData]"));
        // The record is fetched from the server, not taken from the page's own copy, so the checks
        // prove that the values made the trip across the RPC.
        Variant rec;
        TestTypes type = kTestPowerCycle;
        G().gTestMgr->System()->GetSetupData(type, rec);
        QCOMPARE(modPwrCycPages::FieldDbl(rec, kSPC_PowerI), 4.0);
        QCOMPARE(modPwrCycPages::FieldInt(rec, kSPC_ActivePortCount), 16);
        QCOMPARE(modPwrCycPages::FieldText(rec, kSPDataFileName), QString("Run7_PCyc.txt"));
        // The 5 entered as the relative rise becomes a first threshold of 1 + 5/100 = 1.05 for
        // each active port. The comparison is made in float because 1.05 has no exact binary form,
        // and a stored single would differ from the double 1.05.
        for (int p = 1; p <= 32; ++p) {
            QCOMPARE(int(modPwrCycPages::PortValue(rec, kSPC_PortStatus, p)), p <= 16 ? int(kPortActive) : int(kPortInActive));
            if (p <= 16) QCOMPARE(float(modPwrCycPages::PortValue(rec, kSPC_PortNextHcZrel, p)), 1.05f);
        }

        // Thermocouple recalibration of the 16 simulated ports.
        frmPwrCycTestRecal* r = RecalPage();
        QCOMPARE(r->RecalType(), int(kRecalTypeTc));
        QVERIFY(r->OptionRecalib(2)->Value());
        QVERIFY2(WaitRecalEnabled(r), qPrintable(r->LabelError->text()));
        // Begin Test stays closed until the ports have been recalibrated, even though the run page
        // is registered.
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->OptionRecalTC(0)->Value());
        Click(r->SonicClickRecalBtn);
        // The result is already there when the click returns, while Begin Test opens a little
        // later, which is why only the button is waited for. Once done, Recal gives way to Repeat
        // Recal.
        QVERIFY(r->RecalDone());
        QVERIFY(QTest::qWaitFor([r] { return r->SonicClickBeginTestBtn->isEnabled(); }, 20000));
        QVERIFY(!r->SonicClickRecalBtn->isEnabled());
        QVERIFY(r->SonicClickRepeatRecalBtn->isEnabled());
        for (int p = 1; p <= 32; ++p) {
            MaskEdBox* box = r->MaskEdBoxOffsetTemp(p - 1);
            // Ports outside the test show an empty grey box, so an untested port cannot be taken
            // for one with no offset.
            if (p > 16) {
                QVERIFY2(box->Text().isEmpty(), qPrintable(QString::number(p)));
                QCOMPARE(BackColour(box), modPwrCycPages::kGrey);
                continue;
            }
            const double v = box->Text().toDouble();
            // The calibration puts 25 degC at (350 - 25) / 500 = 0.65 V. Port 5 reads 0.70 V
            // there, 0.05 V off, and 0.05 times 500 is 25 degC; port 6 reads 0.686 V, which gives
            // 18. The size alone is compared, not the sign, with 0.6 degC of tolerance for the
            // simulated measurement.
            const double want = p == kFarPort ? kFarOffset : p == kNearPort ? kNearOffset : 0.0;
            QVERIFY2(std::fabs(std::fabs(v) - want) <= 0.6, qPrintable(QString("port %1 offset %2").arg(p).arg(box->Text())));
            // Port 5 with its 25 degC is marked light red and port 6 with 18 degC stays light
            // yellow: the limit lies between them, at 20 degC, as offsetColours checks.
            QCOMPARE(BackColour(box), p == kFarPort ? modPwrCycPages::kLightRed : modPwrCycPages::kLightYellow);
            QVERIFY(box->font().bold());
        }
        // The engine warns of the port far off its calibration.
        QVERIFY2(r->LabelError->text().startsWith("One or more ports have excessive correction! "),
                 qPrintable(r->LabelError->text()));
        Shot(r);
        const int before = fx.Run()->activations;
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(QTest::qWaitFor([this, before] { return fx.Run()->activations > before; }, 5000));
    }

    // Without a run page in the program Begin Test stays greyed and F3 runs
    // Recal; the page shows the key map on the Home key and comes back as it was.
    void beginTestWaitsForTheRunPage() {
        // Takes back the factory that the fixture's SetUp registered. It must happen before the
        // recalibration page decides whether Begin Test can be offered.
        modResistPages::SetPageFactory("frmPwrCycTestRun", {});
        NewTestToConditions("Run7");
        FillConditions();
        ConditionsToRecal();
        frmPwrCycTestRecal* r = RecalPage();
        QVERIFY(WaitRecalEnabled(r));
        PressKey(r, Qt::Key_F3);
        QVERIFY(r->RecalDone());
        // Two ticks of the thermocouple watch later Begin Test is still greyed.
        QVERIFY(kestrel::test::SpinTicks(r, "TimerTc", 2, 20000));
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->SonicClickRepeatRecalBtn->isEnabled());
        // Kept to compare after the key map has closed. It must not be empty, or the comparison
        // would also hold for a page that had lost its offsets.
        const QString port1 = r->MaskEdBoxOffsetTemp(0)->Text();
        QVERIFY(!port1.isEmpty());
        bool shown = false;
        {
            // One showing for one key, once its window closed too.
            EachShowing keyMap("frmResistTestKeyMap", [&shown](Form* f) {
                shown = true;
                f->grab().save(qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath()) + "/frmResistTestKeyMap_pwrcyc.png");
                Click(static_cast<frmResistTestKeyMap*>(f)->SonicClickContinueBtn);
            });
            // One press must lead to one showing. The count is read inside the block because the
            // watcher ends with it.
            PressKey(r, Qt::Key_Home);
            QCOMPARE(keyMap.Count(), 1);
        }
        QVERIFY(shown);
        // Closing the key map activates the page again. That activation must not be treated as a
        // fresh entry, which would drop the recalibration and its offsets.
        QVERIFY(WaitActive(r));
        QVERIFY(r->RecalDone());
        QCOMPARE(r->MaskEdBoxOffsetTemp(0)->Text(), port1);
    }

    // ------------------------------------------------------------ resume

    void resumeShowsTheStoredTestAndLocksItsDefinition() {
        // Makes a test of 15 ports, returns home, and names it again. The first answer is No, to
        // see the page's own record come back, and the second Yes, to see what a resumed test
        // still lets the operator change.
        NewTestToConditions("Run7");
        FillConditions();
        // Port 16 stays out of the first test.
        TickTo(CondPage()->CheckChannel(15), false);
        // Continue stores port 16 as out of the test, and RunBegan then supplies the data file,
        // without which the name would be taken for a new test.
        ConditionsToRecal();
        RunBegan("Run7");
        Click(RecalPage()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));

        OpenSetupPage();
        ChooseTest("Run7");
        // The page asks another pulse; the question shows the stored one.
        TypeInto(SetupPage()->MaskEdBoxPPMagnitude, "3", SetupPage()->SetupFileComment);
        auto seen = ContinueAndAnswer(Desktop::vbNo);
        QCOMPARE(seen.first, QString("Resuming an Existing Test"));
        // The pulse shown is 5.0 A although the page now asks 3 A, since a resumed test runs with
        // the parameters it was started with.
        QCOMPARE(seen.second, QString("Resuming test by appending datafile 'Run7' using previous test parameters:\r\n"
                                      "            Power Pulse @ 5.0Amps, 0.100 seconds\r\n"
                                      "            Heating Characterization @ 15Watts\r\n"
                                      "Do you want to resume this test?"));
        // No puts the page's own record back: its 3 A pulse, no resume.
        QVERIFY(!SetupPage()->InitResPending());
        // Both the flag and the record must return to their state before the question. A flag left
        // set would make the next new test look like a resumed one, and a record left changed
        // would replace the 3 A entry with the stored 5 A.
        QVERIFY(!modPwrCycPages::PC().gPwrCycExisting);
        QCOMPARE(modPwrCycPages::FieldDbl(G().gSetupData, kSPMagnitude), 3.0);
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(SetupPage()));

        seen = ContinueAndAnswer(Desktop::vbYes);
        QCOMPARE(seen.first, QString("Resuming an Existing Test"));
        QVERIFY2(WaitActive(CondPage()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(modPwrCycPages::PC().gPwrCycExisting);
        frmPwrCycTestCond* c = CondPage();
        QVERIFY(c->SonicClickEditPorts->isVisible());
        // These conditions define the ageing the stored data was taken under, so they are locked
        // on resume. The ON time box is closed to typing, yet its up-down stays open, as does the
        // device voltage, which is checked next.
        for (QWidget* w : std::initializer_list<QWidget*>{c->BoxHeatI, c->BoxTon, c->BoxDC, c->BoxChillerSetPt,
                                                          c->UpDownDutyCycle, c->UpDownSetPt})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(c->BoxDevHeatV->isEnabled());
        QVERIFY(c->UpDownTon->isEnabled());
        QCOMPARE(c->BoxHeatI->Text(), QString("4"));
        // Ports 1 to 15 are ticked and greyed, so Continue cannot drop a port that already has
        // data; taking one out goes through the edit dialog. Port 16 was left out and can still be
        // added.
        for (int k = 0; k < 15; ++k) {
            QVERIFY(c->CheckChannel(k)->Value() == vbChecked);
            QVERIFY(!c->CheckChannel(k)->isEnabled());
        }
        QVERIFY(c->CheckChannel(15)->Value() != vbChecked);
        QVERIFY(c->CheckChannel(15)->isEnabled());
        Shot(c, "frmPwrCycTestCond_resumed");
        // A rise of 8 % gives a threshold of 1.08. Port 16 joins with exactly that, while port 1,
        // stored with 1.05, is lifted to it.
        StepTo(c->UpDownHcRel, 8);
        TickTo(c->CheckChannel(15), true);
        ConditionsToRecal();
        Variant rec;
        TestTypes type = kTestPowerCycle;
        G().gTestMgr->System()->GetSetupData(type, rec);
        QCOMPARE(int(modPwrCycPages::PortValue(rec, kSPC_PortStatus, 16)), int(kPortActive));
        QCOMPARE(float(modPwrCycPages::PortValue(rec, kSPC_PortNextHcZrel, 16)), 1.08f);
        // The ports already in the test keep their thresholds, raised to the new
        // minimum where they lay below it.
        QCOMPARE(float(modPwrCycPages::PortValue(rec, kSPC_PortNextHcZrel, 1)), 1.08f);
    }

    // A stored test the server will not resume: the operator is told why,
    // the conditions page is not opened and nothing is saved; a new test
    // named next goes on as any new test.
    void refusedResumeIsShownAndANewTestGoesOn_data() {
        // The damage column names what is done to the condition file, and the prompt is the start
        // of the refusal expected for it.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("prompt");
        // The fixture sets the power accessory type to 2, and the test then changes the stored
        // value to 1, so the condition file no longer matches the running system.
        QTest::newRow("another power device")
            << "accessory"
            << "A Power Cycle test cannot be resumed with a different power delivery device.  A NEW test must be started.";
        QTest::newRow("damaged condition file") << "ports" << "Error in ReadWritePCycTestCondDat";
    }
    void refusedResumeIsShownAndANewTestGoesOn() {
        QFETCH(QString, damage);
        QFETCH(QString, prompt);
        TestBegunAndHome("Run7");
        // Without this return a failure in the helper would be followed by misleading ones about
        // files that were never written.
        if (QTest::currentTestFailed()) return;
        const QString dat = TestFile("PC1", "Run7_PCyc.dat");
        // Proves that the key to be changed is really in the file with the value 2; otherwise the
        // change might have no effect on the resume and the test would look for the wrong reason.
        QVERIFY(Bytes(dat).contains("PowerAccessoryType=2"));
        if (damage == "accessory")
            Profile::WritePrivateProfileString("PowerCycleConditionData", "PowerAccessoryType", "1", dat);
        else
            Profile::WritePrivateProfileString("PowerCycleConditionData", "ActivePCPortCount", QString(), dat);
        // The cached copy must go, or the program could still read the condition file as it was
        // before the damage. The two snapshots are taken after the damage, so the later comparison
        // shows only what the refused resume itself wrote.
        Profile::ClearCache();
        const QByteArray setupBefore = Bytes(Data("PC1")), condBefore = Bytes(dat);

        OpenSetupPage();
        ChooseTest("Run7");
        // Boxes collected on the way here are dropped so that the first one is the refusal. A box
        // is recorded as its prompt, its button and icon number and its title, separated by bars.
        Env().Boxes().clear();
        const auto seen = ContinueAndAnswer(Desktop::vbYes);
        QCOMPARE(seen.first, QString("Resuming an Existing Test"));
        QVERIFY(QTest::qWaitFor([] { return !Env().Boxes().isEmpty(); }, 5000));
        // The start and the end are compared separately because an error's prompt may carry
        // further detail in between.
        QVERIFY2(Env().Boxes().first().startsWith(prompt) && Env().Boxes().first().endsWith("|0|Test-Resume is Invalid"),
                 qPrintable(Env().Boxes().join(" // ")));
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(SetupPage()));
        QCOMPARE(Bytes(Data("PC1")), setupBefore);
        QCOMPARE(Bytes(dat), condBefore);

        // Run8 has no files, so the same page must now start a new test. This shows that the
        // refused resume left no resume state behind, and the empty box list shows that the
        // refusal is not repeated.
        TypeInto(SetupPage()->DataBox(), "Run8");
        Env().Boxes().clear();
        const auto next = ContinueAndAnswer(Desktop::vbYes);
        QCOMPARE(next.first, QString("Initiating a New Test"));
        QVERIFY2(WaitActive(CondPage()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY2(Env().Boxes().isEmpty(), qPrintable(Env().Boxes().join(" // ")));
    }

    // The conditions of a test whose condition file cannot be written are
    // not taken into a run: the page says why and stays.
    void unwritableConditionFileStopsContinue() {
        // The test name is new, so its condition file does not exist yet and the path is free for
        // the obstacle put there next.
        NewTestToConditions("Run7");
        FillConditions();
        // Creates a folder with the name of the condition file. A folder cannot be opened as a
        // file for writing, so the save fails without any need for file permissions.
        QVERIFY(QDir().mkpath(TestFile("PC1", "Run7_PCyc.dat")));
        Env().Boxes().clear();
        Click(CondPage()->SonicClickContinueBtn);
        QCoreApplication::processEvents();
        // One box and no more: the failed save is reported once and no further step of Continue
        // adds another message.
        QCOMPARE(Env().Boxes().size(), 1);
        QVERIFY2(Env().Boxes().first().startsWith("Error in ReadWritePCycTestCondDat") &&
                     Env().Boxes().first().endsWith("|0|Test Conditions Not Saved"),
                 qPrintable(Env().Boxes().first()));
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(CondPage()));
    }

    // ------------------------------------------------------------ names

    void dataFileNamesFindTheirTest_data() {
        // The typed column is the name as entered, the missing column a file removed before the
        // name is looked up, and the existing column whether the test should be found.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("existing");
        // The first four rows name the same test: the extension and the _PCyc suffix are taken
        // off, so each comes down to Run7. The last two show that one of the two files alone does
        // not make an existing test.
        QTest::newRow("Run7") << "Run7" << "" << true;
        QTest::newRow("Run7.txt") << "Run7.txt" << "" << true;
        QTest::newRow("Run7_PCyc.txt") << "Run7_PCyc.txt" << "" << true;
        QTest::newRow("Run7_PCyc") << "Run7_PCyc" << "" << true;
        QTest::newRow("data file missing") << "Run7" << "Run7_PCyc.txt" << false;
        QTest::newRow("condition file missing") << "Run7" << "Run7_PCyc.dat" << false;
    }
    void dataFileNamesFindTheirTest() {
        QFETCH(QString, typed);
        QFETCH(QString, missing);
        QFETCH(bool, existing);
        NewTestToConditions("Run7");
        FillConditions();
        ConditionsToRecal();
        RunBegan("Run7");
        // Removed after the recalibration page has been reached, because Continue on the
        // conditions page is what writes the condition file.
        if (!missing.isEmpty()) QVERIFY(QFile::remove(TestFile("PC1", missing)));
        Click(RecalPage()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        OpenSetupPage();
        ChooseTest(typed);
        // The header already tells how the name was understood, so No is enough and nothing
        // further is opened or saved.
        const auto seen = ContinueAndAnswer(Desktop::vbNo);
        QCOMPARE(seen.first, existing ? QString("Resuming an Existing Test") : QString("Initiating a New Test"));
        QVERIFY2(seen.second.contains("'Run7'"), qPrintable(seen.second));
        // The box shows the bare name again whatever was typed. Had the suffix been added to a
        // name that already carried it, a file with _PCyc twice would be the trace, and the next
        // check looks for that.
        QCOMPARE(SetupPage()->DataBox()->Text(), QString("Run7"));
        QVERIFY(!QFile::exists(TestFile("PC1", "Run7_PCyc_PCyc.dat")));
    }

    // Closing the question by its close box is a No: the page's buttons work
    // again at once, and a Yes then opens the conditions page once.
    void closingTheQuestionAnswersNo() {
        ServerPwrCycSetup("PC1");
        OpenSetupPage();
        ChooseTest("Run8");
        // Remembered to show later that the two rounds through the question opened one page, not
        // two.
        const int depth = modPageStack::TopIndex();
        const auto seen = ContinueAndAnswer(0);
        QCOMPARE(seen.first, QString("Initiating a New Test"));
        // A question still marked as pending would keep the page's buttons from answering the
        // operator.
        QVERIFY(!SetupPage()->InitResPending());
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(SetupPage()));
        ContinueAndAnswer(Desktop::vbYes);
        QVERIFY(WaitActive(CondPage()));
        // The stack has grown by one slot, and that slot holds the set-up page from which the
        // conditions page was opened. A page opened twice would have made it grow by two.
        QCOMPARE(modPageStack::TopIndex(), depth + 1);
        QCOMPARE(modPageStack::Slot(depth + 1), static_cast<Form*>(SetupPage()));
    }

    // A new test of two units saved after a test of four leaves ports 17 to
    // 32 out of the test.
    void fewerUnitsClearTheHigherPorts() {
        // The server's port table as a four-unit test left it.
        TestTypes type = kTestPowerCycle;
        // Starts from the server's own record and marks all 32 ports active, as after a test with
        // four units.
        Variant rec;
        auto sys = G().gTestMgr->System();
        sys->GetSetupData(type, rec);
        modPwrCycPages::SetField(rec, kSFileName, Variant(QString("PC1")));
        for (int p = 1; p <= 32; ++p) {
            modPwrCycPages::SetPortValue(rec, kSPC_PortStatus, p, Variant(int32_t(kPortActive)));
            modPwrCycPages::SetPortValue(rec, kSPC_PortNextHcZrel, p, Variant(1.05f));
        }
        modPwrCycPages::SetField(rec, kSPC_ActivePortCount, Variant(int16_t(32)));
        sys->WriteSetupFile(type, rec);
        // Writes PC1 again as a normal setup. ServerPwrCycSetup starts from the server's current
        // record and does not touch the port fields, so the 32 active ports carry over.
        ServerPwrCycSetup("PC1");
        sys->GetSetupData(type, rec);
        // Checks the starting point: if port 32 were already inactive, the test would pass without
        // showing anything.
        QCOMPARE(int(modPwrCycPages::PortValue(rec, kSPC_PortStatus, 32)), int(kPortActive));
        OpenSetupPage();
        ChooseTest("Run9");
        const auto seen = ContinueAndAnswer(Desktop::vbYes);
        QVERIFY2(WaitActive(CondPage()), qPrintable(seen.first + " // " + BoxPrompts().join(" // ")));
        // Fetched without any condition being filled in or Continue pressed, so the higher ports
        // must already be cleared by the time the conditions page is open.
        sys->GetSetupData(type, rec);
        for (int p = 1; p <= 32; ++p)
            QCOMPARE(int(modPwrCycPages::PortValue(rec, kSPC_PortStatus, p)), p <= 16 ? int(kPortActive) : int(kPortInActive));
    }

    // ------------------------------------------------------------ conditions

    void continueRefusesInOrderAndWritesNothing_data() {
        // The step column picks the one entry that the test spoils; the others stay valid, so the
        // message can only come from that check. Prompt and title are compared in full.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        QTest::newRow("no port") << "ports" << "Error: You must specify at least one Active Port!" << "Bad Port Selection";
        QTest::newRow("no current") << "current" << "Error: You must specify a Device Heating Current!"
                                    << "Bad Current Selection";
        QTest::newRow("no voltage") << "voltage"
                                    << "Error: You must specify a Device Heating Voltage!\r\n"
                                       "Note: this is hardware setting on the Tarn Power Cycler"
                                    << "Bad Current Selection";
        // 305 lies just above the upper limit of 300.
        QTest::newRow("end of life 305") << "zrel" << "Error: The End-of-Life Relative Impedance must be between 110 and 300 %."
                                         << "Bad Parameter Selection";
        QTest::newRow("2.4 cycles") << "cycles"
                                    << "Error: The number of Power Cycles per Interval must be an integer.\r\n"
                                       "Adjust the Power-ON Duration and Power-ON Duty Cycle accordingly."
                                    << "Bad Parameter Selection";
        // The setup has pulse parameters for 5.0, 4.0, 2.5 and 3.0 A, so 7 A finds none.
        QTest::newRow("no power parameters") << "power"
                                             << "There is no existing pulse parameter data for a 7.0 amp pulse.\r\n"
                                                "Before performing a Power Cycle Test, perform a Power Pulse test at "
                                                "this current level to establish pulse parameters.\r\n"
                                                "Pulse parameters are made by power pulse tests of one device: set it "
                                                "with \"Set Single Tarn Power Cycler DUT\" (System Utilities on the main "
                                                "page), run Power Pulse tests of this setup at the aging current and at "
                                                "the evaluation pulse's current (the Pulse button of the Power Cycler "
                                                "Pulse Setup page), then Reset the device."
                                             << "Missing Power Parameters";
    }
    void continueRefusesInOrderAndWritesNothing() {
        QFETCH(QString, step);
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        // Goes forward to the recalibration page once with good conditions, so that a setup file
        // and a condition file exist and can be compared after the refusal.
        NewTestToConditions("Run7");
        FillConditions();
        ConditionsToRecal();
        if (step == "zrel") {
            // Typed, the limit is its up-down's (305 shows and stores 300):
            // a limit outside the range comes only in a setup written
            // elsewhere, which the page shows as it is stored.
            TestTypes type = kTestPowerCycle;
            // Changes the limit through the server while the recalibration page is up; the
            // conditions page picks it up when Back enters it again.
            Variant rec;
            auto sys = G().gTestMgr->System();
            sys->GetSetupData(type, rec);
            modPwrCycPages::SetField(rec, kSPC_ZmaxRel, Variant(int16_t(305)));
            sys->WriteSetupFile(type, rec);
        }
        Click(RecalPage()->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(CondPage()));
        // Taken after the return to the page, since the changed limit of the zrel step has altered
        // the setup file by then. From here on a refusal must leave both files byte for byte the
        // same.
        const QByteArray setupBefore = Bytes(Data("PC1")), condBefore = Bytes(TestFile("PC1", "Run7_PCyc.dat"));
        frmPwrCycTestCond* c = CondPage();
        if (step == "ports") for (int k = 0; k < 32; ++k) TickTo(c->CheckChannel(k), false);
        if (step == "current") TypeInto(c->BoxHeatI, QString());
        if (step == "voltage") TypeInto(c->BoxDevHeatV, QString());
        if (step == "zrel") QCOMPARE(c->BoxZrelLim->Text(), QString("305"));
        // A duty cycle of 40 % with 10 s ON gives a period of 10 / 0.4 = 25 s. One minute then
        // holds 60 / 25 = 2.4 cycles, too far from a whole number; the page marks the box light
        // red before Continue refuses.
        if (step == "cycles") {
            StepTo(c->UpDownTestInterval, 1);
            StepTo(c->UpDownTon, 10000);
            StepTo(c->UpDownDutyCycle, 40);
            QCOMPARE(c->BoxPwrCycPeriod->Text(), QString("25.0"));
            QCOMPARE(c->BoxPwrCycPerInterval->Text(), QString("2.40"));
            QCOMPARE(BackColour(c->BoxPwrCycPerInterval), modPwrCycPages::kLightRed);
        }
        if (step == "power") TypeInto(c->BoxHeatI, "7");
        // Stepping and typing may have brought boxes of their own, so the list is emptied for the
        // count of one that follows.
        Env().Boxes().clear();
        Click(c->SonicClickContinueBtn);
        QCoreApplication::processEvents();
        QCOMPARE(Env().Boxes().size(), 1);
        QCOMPARE(Env().Boxes().first(), prompt + "|0|" + title);
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(c));
        QCOMPARE(Bytes(Data("PC1")), setupBefore);
        QCOMPARE(Bytes(TestFile("PC1", "Run7_PCyc.dat")), condBefore);
        if (step == "zrel") {
            // Home and Back stop with the same message.
            for (SonicClickButton* b : {c->Banner.SonicClickHomeBtn, c->Banner.SonicClickBackArrowBtn}) {
                Env().Boxes().clear();
                Click(b);
                QCoreApplication::processEvents();
                // value(0) gives an empty string when no box came, so the comparison fails with a
                // readable message instead of an index error.
                QCOMPARE(Env().Boxes().value(0), prompt + "|0|" + title);
                QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(c));
            }
            // Typed, 305 is its up-down's maximum, said.
            TypeInto(c->BoxZrelLim, "305");
            // Typing is held to the up-down's range: the box, the up-down and the status line must
            // agree on 300, and the status line tells the operator that the entry was changed.
            QCOMPARE(c->BoxZrelLim->Text(), QString("300"));
            QCOMPARE(c->UpDownZrelLim->Value(), 300);
            QCOMPARE(StatusOf(c), QString("End-of-life relative impedance: 305 is above its maximum of 300; 300 is used."));
        }
    }

    void onTimeStepsAndDutyCycle() {
        NewTestToConditions("Run7");
        frmPwrCycTestCond* c = CondPage();
        // A duty cycle below 100 % is needed first, because continuous power has no ON time and
        // the box would show a dash.
        StepTo(c->UpDownDutyCycle, 50);
        // An ON time in milliseconds, the seconds shown for it, and the step in milliseconds that
        // the next arrow press takes.
        struct Case {
            int ms;
            const char* text;
            int step;
        };
        // The step grows with the value: 0.1 s at 1 s, 1 s at 5 s and 10 s at 20 s. The box drops
        // its decimal once the steps are whole seconds.
        for (const Case& k : {Case{1000, "1.0", 100}, Case{5000, "5", 1000}, Case{20000, "20", 10000}}) {
            StepTo(c->UpDownTon, k.ms);
            QCOMPARE(c->BoxTon->Text(), QString(k.text));
            QCOMPARE(c->UpDownTon->Increment(), k.step);
        }
        // Crosses the boundary with the arrow: from 4.9 s the step is still 0.1 s, which lands
        // exactly on 5 s, and there the step changes to 1 s.
        StepTo(c->UpDownTon, 4900);
        QCOMPARE(c->UpDownTon->Increment(), 100);
        ArrowUp(c->UpDownTon);
        QCOMPARE(c->UpDownTon->Value(), 5000);
        QCOMPARE(c->BoxTon->Text(), QString("5"));
        QCOMPARE(c->UpDownTon->Increment(), 1000);
        // Up from 50 jumps to continuous power, down from it returns to 50.
        StepTo(c->UpDownTon, 1000);
        ArrowUp(c->UpDownDutyCycle);
        QCOMPARE(c->UpDownDutyCycle->Value(), 100);
        // With 100 % duty the device is never switched off, so ON time, period, cycles per
        // interval and OFF time have no meaning and show a dash.
        for (TextBox* b : {c->BoxTon, c->BoxPwrCycPeriod, c->BoxPwrCycPerInterval, c->BoxToff})
            QCOMPARE(b->Text(), QString("-"));
        ArrowDown(c->UpDownDutyCycle);
        QCOMPARE(c->UpDownDutyCycle->Value(), 50);
        QCOMPARE(c->BoxDC->Text(), QString("50"));
        // The ON time of 1.0 s has survived the visit to continuous power, so the period is 1.0 /
        // 0.5 = 2.00 s again.
        QCOMPARE(c->BoxPwrCycPeriod->Text(), QString("2.00"));
        // Ten presses down from 50 end at 5 and do not reach 0, where the period, ON time divided
        // by duty, would have no value.
        for (int i = 0; i < 10; ++i) ArrowDown(c->UpDownDutyCycle);
        QCOMPARE(c->UpDownDutyCycle->Value(), 5);
    }

    void cyclesPerIntervalWithinTwoPercent_data() {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<double>("period");
        QTest::addColumn<bool>("whole");
        // 600 s / 7 s is 85.7 cycles, about 0.3 % from 86, and passes as whole. 60 s / 25 s is
        // 2.4, far outside two percent of 2, and does not.
        QTest::newRow("10 min / 7.0 s") << 10.0 << 7.0 << true;
        QTest::newRow("1 min / 25 s") << 1.0 << 25.0 << false;
        QTest::newRow("1 min / 2 s") << 1.0 << 2.0 << true;
        // A period of zero counts as whole, so this check does not refuse a test whose period is
        // not set.
        QTest::newRow("no period") << 1.0 << 0.0 << true;
    }
    void cyclesPerIntervalWithinTwoPercent() {
        QFETCH(double, minutes);
        QFETCH(double, period);
        QFETCH(bool, whole);
        // The rule is a static function and is tested by itself, without going through the page.
        QCOMPARE(frmPwrCycTestCond::CyclesAreInteger(minutes, period), whole);
    }

    // A heating current of 2.5 A keeps its decimals through a visit: in the
    // box, the record and the pulse-parameter lookup (the setup has pulse
    // parameters for 2.5 A; the rounded 2 A has none and would be refused).
    void heatingCurrentKeepsItsDecimals() {
        NewTestToConditions("Run7");
        // 2.5 A times 1.2 V is 3.0 W. Reaching the recalibration page afterwards already shows
        // that the pulse parameters were looked up for 2.5 A.
        FillConditions("2.5", "1.2");
        QCOMPARE(CondPage()->BoxDevPower->Text(), QString("3"));
        ConditionsToRecal();
        // Back makes the conditions page fill its boxes from the stored record, which is where a
        // rounded current would show.
        Click(RecalPage()->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(CondPage()));
        QCOMPARE(CondPage()->BoxHeatI->Text(), QString("2.5"));
        Variant rec;
        TestTypes type = kTestPowerCycle;
        G().gTestMgr->System()->GetSetupData(type, rec);
        QCOMPARE(float(modPwrCycPages::FieldDbl(rec, kSPC_PowerI)), 2.5f);
    }

    // A new setup holds no ON time; the page shows its minimum, 1.0 s, and an
    // operator who leaves it there runs 1.0 s, not the empty field.
    void onTimeLeftAtItsShownMinimumIsStored() {
        NewTestToConditions("Run7");
        // The record holds 0 while the page shows 1.0: the two differ on entry, and the shown
        // value is the one that has to win.
        QCOMPARE(modPwrCycPages::FieldDbl(G().gSetupData, kSPC_Ton), 0.0);
        QCOMPARE(CondPage()->BoxTon->Text(), QString("1.0"));
        // FillConditions asks for 1000 ms, the value already shown, so the ON time is not visibly
        // changed before Continue.
        FillConditions();
        QCOMPARE(CondPage()->BoxTon->Text(), QString("1.0"));
        ConditionsToRecal();
        Variant rec;
        TestTypes type = kTestPowerCycle;
        G().gTestMgr->System()->GetSetupData(type, rec);
        QCOMPARE(modPwrCycPages::FieldDbl(rec, kSPC_Ton), 1.0);
    }

    // ------------------------------------------------------------ recalibration

    void offsetColours() {
        // The first visit to the recalibration page stores the test; port 2 is then marked as
        // failed on the server, and the second visit shows how the page treats it.
        NewTestToConditions("Run7");
        FillConditions();
        ConditionsToRecal();
        // Port 2 fails (no pulse) before the page is entered again.
        TestTypes type = kTestPowerCycle;
        Variant rec;
        auto sys = G().gTestMgr->System();
        sys->GetSetupData(type, rec);
        modPwrCycPages::SetPortValue(rec, kSPC_PortStatus, 2, Variant(int32_t(kPortNoPulse)));
        sys->WriteSetupFile(type, rec);
        // The page takes up the port states when it is entered, so it has to be left and opened
        // again. Continue on the way must keep the failed state and not make port 2 active again.
        Click(RecalPage()->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(CondPage()));
        ConditionsToRecal();
        frmPwrCycTestRecal* r = RecalPage();
        QVERIFY(!r->PortActive(2));
        QVERIFY(r->PortActive(1));
        // The index is the port number, so element 0 is unused. Elements that are not set stay 0,
        // which is why port 8 shows 0.0.
        VBArray v(VarType::Single, 0, 16);
        // The values sit on both sides of the limit in both directions: 20.0 and -20.0 are red,
        // 19.9 and -19.9 yellow. Port 2 gets a value as well, to show that a failed port stays
        // empty and grey even when the result holds one for it.
        v.at<float>(1) = 20.0f;
        v.at<float>(2) = 5.0f;
        v.at<float>(3) = -20.0f;
        v.at<float>(4) = 19.9f;
        v.at<float>(7) = -19.9f;
        r->ShowRecalValues(Variant(v));
        struct Case {
            int port;
            const char* text;
            int colour;
        };
        // Port 17 lies beyond the 16 ports of the test and past the end of the array; it must come
        // out empty and grey without the array being read there.
        for (const Case& k : {Case{1, "20.0", modPwrCycPages::kLightRed}, Case{2, "", modPwrCycPages::kGrey},
                              Case{3, "-20.0", modPwrCycPages::kLightRed}, Case{4, "19.9", modPwrCycPages::kLightYellow},
                              Case{7, "-19.9", modPwrCycPages::kLightYellow}, Case{8, "0.0", modPwrCycPages::kLightYellow},
                              Case{17, "", modPwrCycPages::kGrey}}) {
            MaskEdBox* box = r->MaskEdBoxOffsetTemp(k.port - 1);
            QCOMPARE(box->Text(), QString(k.text));
            QCOMPARE(BackColour(box), k.colour);
        }
        // The colours as drawn, a few pixels into each box.
        QCoreApplication::processEvents();
        const QImage img = r->grab().toImage();
        // The colours here are in the order red, green, blue of a QRgb, while the page's constants
        // have blue first; the two lists cannot be exchanged.
        for (const Case& k : {Case{1, "", 0xFFC0C0}, Case{4, "", 0xFFFFC0}, Case{2, "", 0xC0C0C0}}) {
            MaskEdBox* box = r->MaskEdBoxOffsetTemp(k.port - 1);
            const QPoint at = box->mapTo(r, QPoint(4, box->height() / 2));
            // The grabbed image is in device pixels and the widget position in logical ones, so on
            // a scaled screen the point has to be multiplied by the ratio.
            const QRgb px = img.pixel(at * img.devicePixelRatio());
            // The mask takes off the alpha byte, which the expected colours do not carry.
            QCOMPARE(int(px & 0xFFFFFF), k.colour);
        }
        Shot(r, "frmPwrCycTestRecal_colours");
    }

    // Unplugging the selected thermocouple moves the selection to the next
    // and clears the recalibration; with all three out the page says so,
    // greys its three buttons, and F4 recalibrates nothing.
    void thermocoupleWatch() {
        // Recalibrates first, so that there is a result for the watch to clear, and then takes the
        // thermocouples away in two stages.
        NewTestToConditions("Run7");
        FillConditions();
        ConditionsToRecal();
        frmPwrCycTestRecal* r = RecalPage();
        QVERIFY(WaitRecalEnabled(r));
        Click(r->SonicClickRecalBtn);
        QVERIFY(QTest::qWaitFor([r] { return r->SonicClickBeginTestBtn->isEnabled(); }, 20000));
        QVERIFY(r->OptionRecalTC(0)->Value());
        // Each bit of tcOpenPorts opens one thermocouple input. The page notices at its next timer
        // tick, so the change is waited for.
        Sim::Bench().tcOpenPorts.store(1 << kTcTr);
        QVERIFY(QTest::qWaitFor([r] { return r->OptionRecalTC(1)->Value(); }, 20000));
        QVERIFY(!r->OptionRecalTC(0)->Value());
        QVERIFY(!r->OptionRecalTC(0)->isEnabled());
        // The offsets were measured against the thermocouple that is now gone, so they no longer
        // count, and Begin Test closes until Recal has run with the new one.
        QVERIFY(!r->RecalDone());
        QCOMPARE(r->TcCount(), 2);
        QVERIFY(QTest::qWaitFor([r] { return r->SonicClickRecalBtn->isEnabled(); }, 5000));
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());

        Sim::Bench().tcOpenPorts.store((1 << kTcTr) | (1 << kTcTs) | (1 << kTcTt));
        QVERIFY(QTest::qWaitFor([r] { return r->TcCount() == 0; }, 20000));
        const QString noTc("All reference thermocouples are disconnected. Please connect a thermocouple to continue.");
        // The count and the message may not change in the same step, so the text gets its own
        // wait. The comparison after it prints the actual text if the wait ran out.
        QVERIFY(kestrel::test::Spin([r, noTc] { return r->LabelError->text() == noTc; }, 20000));
        QCOMPARE(r->LabelError->text(), noTc);
        for (SonicClickButton* b : {r->SonicClickRecalBtn, r->SonicClickRepeatRecalBtn, r->SonicClickBeginTestBtn})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        for (int i = 0; i < 3; ++i) QVERIFY(!r->OptionRecalTC(i)->isEnabled());
        // The text present before the key is kept, since what matters is that F4 changes nothing,
        // whatever the box shows at this point.
        const QString port1 = r->MaskEdBoxOffsetTemp(0)->Text();
        PressKey(r, Qt::Key_F4);
        QVERIFY(!r->RecalDone());
        QCOMPARE(r->MaskEdBoxOffsetTemp(0)->Text(), port1);
        Shot(r, "frmPwrCycTestRecal_noTc");
    }

    // ------------------------------------------------------------ edit dialog

    void editDialog() {
        // Ports can be edited only in a resumed test, so one is begun first and then opened again
        // with Yes. The dialog is then opened three times: with no name, with the name of its own
        // file, and with a good name.
        TestBegunAndHome("Run7");
        if (QTest::currentTestFailed()) return;
        OpenSetupPage();
        ChooseTest("Run7");
        ContinueAndAnswer(Desktop::vbYes);
        QVERIFY(WaitActive(CondPage()));
        frmPwrCycTestCond* c = CondPage();
        QVERIFY(c->SonicClickEditPorts->isVisible());

        // An empty name is refused and nothing is edited.
        Env().Boxes().clear();
        // The handler is set before the click that shows the dialog. An assertion failing inside
        // it leaves only the handler, not the test function.
        WhenShown("frmPwrCycCondEdit", [](Form* f) {
            auto* d = static_cast<frmPwrCycCondEdit*>(f);
            QCOMPARE(d->txtOldFileName->text(), QString("Run7"));
            d->grab().save(qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath()) + "/frmPwrCycCondEdit.png");
            // Port 1 is ticked so that the missing name is the only thing wrong. The dialog must
            // stay open after the refusal, and Cancel is then needed to close it.
            TickTo(d->CheckChannel(0), true);
            Click(d->SonicClickEditOkBtn);
            QVERIFY(d->isVisible());
            Click(d->SonicClickCancelBtn);
        });
        Click(c->SonicClickEditPorts);
        QVERIFY(BoxPrompts().contains("No data file is specified."));
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSPDataFileName), QString("Run7_PCyc.txt"));

        // A failing edit (the new file would replace the one it is made from)
        // keeps the test as it was.
        Env().Boxes().clear();
        WhenShown("frmPwrCycCondEdit", [](Form* f) {
            auto* d = static_cast<frmPwrCycCondEdit*>(f);
            TypeInto(d->txtBoxDataFileName, "Run7");
            TickTo(d->CheckChannel(0), true);
            Click(d->SonicClickEditOkBtn);
        });
        Click(c->SonicClickEditPorts);
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSPDataFileName), QString("Run7_PCyc.txt"));
        // A failed edit must also leave the port tables usable: still arrays with the bounds 1 to
        // 32, since the pages index them by port number.
        for (int f : {int(kSPC_PortStatus), int(kSPC_PortNextHcZrel)}) {
            const Variant a = modPwrCycPages::Field(G().gSetupData, f);
            QVERIFY(a.isArray());
            QCOMPARE(a.array().LBound(), 1);
            QCOMPARE(a.array().UBound(), 32);
        }
        QCOMPARE(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, 1)), int(kPortActive));
        QVERIFY2(BoxPrompts().join("|").contains("The data file was not edited"), qPrintable(BoxPrompts().join(" // ")));

        // The test moves to "run-2_PCyc.txt" without port 1.
        WhenShown("frmPwrCycCondEdit", [](Form* f) {
            auto* d = static_cast<frmPwrCycCondEdit*>(f);
            // The blank in the typed name becomes a hyphen, and the suffix is added, giving
            // run-2_PCyc.txt. The comment becomes the first line of the new file, and a tick in
            // this dialog means that the port is taken out.
            TypeInto(d->txtBoxDataFileName, "run 2");
            TypeInto(d->txtNewComment, "port 1 replaced");
            TickTo(d->CheckChannel(0), true);
            Click(d->SonicClickEditOkBtn);
        });
        Click(c->SonicClickEditPorts);
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSPDataFileName), QString("run-2_PCyc.txt"));
        QVERIFY(Bytes(TestFile("PC1", "run-2_PCyc.txt")).startsWith("port 1 replaced\r\n"));
        QCOMPARE(int(modPwrCycPages::PortValue(G().gSetupData, kSPC_PortStatus, 1)), int(kPortInActive));
        // Port 1 is free again, unticked but enabled, so a replaced device can join the test anew.
        // Port 2 was not ticked in the dialog and stays in.
        QVERIFY(c->CheckChannel(0)->Value() != vbChecked);
        QVERIFY(c->CheckChannel(0)->isEnabled());
        QVERIFY(c->CheckChannel(1)->Value() == vbChecked);
    }

    // The set-up page without cycler units and its enabling rule.
    void setupPageEnabling() {
        // PC1 is written last, which makes it the server's current setup when the page opens.
        ServerPwrCycSetup("PC2");
        ServerPwrCycSetup("PC1");
        OpenSetupPage();
        frmPwrCycPulseSetup* p = SetupPage();
        QVERIFY(p->ChkEnableTarn->isEnabled());
        QVERIFY(p->ChkEnableTarn->Value() != vbChecked);
        QVERIFY(!p->NumberOfTarns->isEnabled());
        // Another setup chosen from the list, its channels are browsed with
        // the arrows too.
        Choose(p->SetupBox(), "PC2");
        // The choice from the list must reach the shared record, not just the text of the box.
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), QString("PC2"));
        QVERIFY(p->UpDownChanSel->isEnabled());
        StepTo(p->UpDownChanSel, 2);
        QCOMPARE(p->TextChanSel->Text(), QString("2"));
        TypeInto(p->SetupBox(), "PC1", p->SetupFileComment);
        QVERIFY(p->UpDownChanSel->isEnabled());
        TickTo(p->ChkEnableTarn, true);
        QVERIFY(p->NumberOfTarns->isEnabled());
        // The limit is the number of units the fixture wrote into the system parameters.
        QCOMPARE(p->UpDownTarns->Max(), 2);
        TickTo(p->ChkEnableTarn, false);
        QVERIFY(!p->UpDownTarns->isEnabled());
        QCOMPARE(p->MaskEdBoxPPMagnitude->Text(), QString("5.0"));
        // Clearing the setup name greys the entries, not the way out.
        TypeInto(p->SetupBox(), QString());
        QCoreApplication::processEvents();
        QVERIFY(!p->SetupControlsEnabled());
        // What needs a setup is greyed, while Home, Back and the Resistance button stay open, so
        // an operator with an empty name is not caught on the page.
        for (SonicClickButton* b : {p->SonicClickContinueBtn, p->SonicClickDeleteSetupBtn, p->SonicClickWiringDiagramBtn})
            QVERIFY(!b->isEnabled());
        for (SonicClickButton* b : {p->Banner.SonicClickHomeBtn, p->Banner.SonicClickBackArrowBtn, p->SonicClickResistanceBtn})
            QVERIFY(b->isEnabled());
        QVERIFY(!p->MaskEdBoxPPMagnitude->isEnabled());
        QVERIFY(!p->UpDownChanSel->isEnabled());
        Shot(p, "frmPwrCycPulseSetup_empty");
    }

    // The low-current offer prints the currents as readings: the format of
    // the offer would show both as ".0". Yes rewrites the setup's current.
    void lowCurrentOfferPrintsTheCurrents() {
        ServerPwrCycSetup("PC1");
        // The minimum comes from the running configuration, so the texts and values expected below
        // are worked out from it rather than fixed.
        const float lo = G().gCurrLo;
        QVERIFY(lo > 0.002f);
        const float low = lo / 3.0f;
        const QString lowText = modNumFormat::FormatReading(low), loText = modNumFormat::FormatReading(lo);
        // Written straight into the setup file, a third of the minimum, which is certain to be too
        // low. The answer is prepared before the page opens, because the offer comes while the
        // page loads the setup.
        Profile::WritePrivateProfileString("PowerPulse", "CurrentLevel", QString::number(double(low)), Data("PC1"));
        Profile::ClearCache();
        Env().Answer("This Setup-File Current of ", Desktop::vbYes);
        OpenSetupPage();
        const QString want = "This Setup-File Current of " + lowText + "A is less than the minimum " + loText +
                             "A for this analyzer configuration.\r\nDo you want to change this current to " + loText +
                             "A ?|4|Setup File Error";
        QVERIFY2(Env().Boxes().contains(want), qPrintable(Env().Boxes().join(" // ")));
        QVERIFY(!lowText.startsWith("."));
        // The raised current must be in the file as well as on the page, or the offer would come
        // again at the next visit.
        QCOMPARE(float(Ini(Data("PC1"), "PowerPulse", "CurrentLevel").toDouble()), lo);
        QCOMPARE(SetupPage()->MaskEdBoxPPMagnitude->Text(), loText);
    }

    // ------------------------------------------------------------ set-up page

    // Tabular Tj computation loads the calibration lookup table on Continue,
    // as the page's Tj choice says (not the choice the setup was loaded with);
    // a table that cannot be loaded stops Continue before the question.
    void tabularComputationLoadsTheTableOnContinue_data() {
        // For stored and chosen, 0 is the linear computation and 1 the tabular one; table says
        // what state the file is in when Continue is clicked.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("tabular chosen, table loaded") << 0 << 1 << "good" << "";
        QTest::newRow("tabular stored, table loaded") << 1 << 1 << "good" << "";
        QTest::newRow("tabular chosen, table damaged")
            << 0 << 1 << "damaged" << "Error: Required file for tabular computation is damaged.";
        QTest::newRow("tabular chosen, table removed")
            << 0 << 1 << "removed" << "Error: Required file for tabular computation is missing.";
        // The table is gone here, yet Continue must go through: the page's linear choice counts
        // and no table is needed for it.
        QTest::newRow("linear chosen on a tabular setup, table removed") << 1 << 0 << "removed" << "";
    }
    void tabularComputationLoadsTheTableOnContinue() {
        QFETCH(int, stored);
        QFETCH(int, chosen);
        QFETCH(QString, table);
        QFETCH(QString, prompt);
        ServerPwrCycSetup("PC1");
        if (stored == 1) EditStoredSetup("PC1", [](VBArray& a) { a.set(kSJTCompType, Variant(int32_t(1))); });
        // Channels 1 and 3 calibrated from 40 to 80 degC.
        QByteArray rows;
        // Writes channel, temperature and voltage per line. For i = 8 that is 40 degC at 0.62 V
        // and for i = 16 80 degC at 0.54 V. These points lie on the setup's own line: -500 times
        // 0.62 plus 350 is 40.
        for (int ch : {1, 3})
            for (int i = 8; i <= 16; ++i)
                rows += QByteArray::number(ch) + "," + QByteArray::number(5 * i) + ".0," +
                        QByteArray::number(0.7 - 0.01 * i, 'f', 4) + "\r\n";
        const QString tableFile = Data("Calib/PC1_Cal.~");
        // In the damaged case the voltage is not a number.
        Env().WriteFile(tableFile, table == "damaged" ? QByteArray("1,25.0,abc\r\n") : rows);
        OpenSetupPage();
        ChooseTest("Run7");
        frmPwrCycPulseSetup* p = SetupPage();
        QVERIFY(p->JcnTComp(1)->isEnabled());
        QVERIFY(p->JcnTComp(stored)->Value());
        TickTo(p->JcnTComp(chosen), true);
        // Removed only after the tabular option was found enabled and the choice made, so the loss
        // is met by Continue itself.
        if (table == "removed") QVERIFY(QFile::remove(tableFile));
        Env().Boxes().clear();
        const auto seen = ContinueAndAnswer(Desktop::vbNo);
        if (!prompt.isEmpty()) {
            // An empty header means that the question never appeared. The page also keeps no list
            // of table channels and no condition file has been begun.
            QVERIFY2(seen.first.isEmpty(), qPrintable(seen.first));
            QCOMPARE(Env().Boxes(), QStringList{prompt + "|48|"});
            QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(p));
            QVERIFY(p->tabActiveChs().isEmpty());
            QVERIFY(!QFile::exists(TestFile("PC1", "Run7_PCyc.dat")));
            return;
        }
        QCOMPARE(seen.first, QString("Initiating a New Test"));
        QVERIFY2(Env().Boxes().isEmpty(), qPrintable(Env().Boxes().join(" // ")));
        const Variant chs = p->tabActiveChs();
        if (chosen == 0) {
            QVERIFY(chs.isEmpty());
            return;
        }
        // The channels the table holds.
        QVERIFY(chs.isArray());
        QCOMPARE(chs.array().LBound(), 1);
        QCOMPARE(chs.array().UBound(), 8);
        for (int ch = 1; ch <= 8; ++ch) QCOMPARE(VB::CBool(chs.array().get(ch)), ch == 1 || ch == 3);
    }

    // Delete Setup asks first; Yes deletes the setup's file (only that one)
    // and leaves the page empty, with the setup entries greyed.
    void deleteSetupRemovesItsFileAndClearsThePage() {
        // Two setups are written so that the deletion can be shown to take one and leave the
        // other. PC1 is then chosen by name, because PC2 was the last one written.
        ServerPwrCycSetup("PC1");
        ServerPwrCycSetup("PC2");
        OpenSetupPage();
        frmPwrCycPulseSetup* p = SetupPage();
        TypeInto(p->SetupBox(), "PC1", p->SetupFileComment);
        QCOMPARE(p->SetupFileComment->Text(), QString("life test devices"));
        const QString question = "Do you really want to delete the current setup file?|52|";

        // While the new-or-resume question is up it keeps the page's buttons
        // from the operator.
        TickTo(p->DataFileTypeBtn(1), true);
        TypeInto(p->DataBox(), "Run7");
        QStringList whilePending;
        bool blocked = false;
        WhenShown("frmPwrCycInitResume", [&whilePending, &blocked, p](Form* f) {
            Env().Boxes().clear();
            // The dialog must be the active modal window and the Delete button must sit in another
            // one: a modal dialog keeps input from the windows it blocks.
            blocked = QApplication::activeModalWidget() == f && p->SonicClickDeleteSetupBtn->window() != f;
            whilePending = Env().Boxes();
            Click(static_cast<frmPwrCycInitResume*>(f)->SonicClickNoBtn);
        });
        Click(p->SonicClickContinueBtn);
        QCoreApplication::processEvents();
        QVERIFY(blocked);
        QVERIFY2(whilePending.isEmpty(), qPrintable(whilePending.join(" // ")));
        QVERIFY(QFile::exists(Data("PC1")));

        Env().Boxes().clear();
        // Answered No first: the file, the chosen name and the comment must all be as before.
        Env().Answer("Do you really want to delete", Desktop::vbNo);
        Click(p->SonicClickDeleteSetupBtn);
        QCOMPARE(Env().Boxes(), QStringList{question});
        QVERIFY(QFile::exists(Data("PC1")));
        QCOMPARE(p->SetupBox()->Text(), QString("PC1"));
        QCOMPARE(p->SetupFileComment->Text(), QString("life test devices"));

        Env().Boxes().clear();
        Env().Answer("Do you really want to delete", Desktop::vbYes);
        Click(p->SonicClickDeleteSetupBtn);
        // Only the first box is compared here, since the deletion itself is judged by the files
        // and the page below.
        QCOMPARE(Env().Boxes().value(0), question);
        QVERIFY(!QFile::exists(Data("PC1")));
        QVERIFY(QFile::exists(Data("PC2")));
        // An emptied name in the shared record matters for the next step, because a name left
        // there would still point to the deleted file.
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), QString());
        QCOMPARE(p->SetupBox()->Text(), QString());
        QVERIFY(p->SetupBox()->findText("PC1") < 0);
        QVERIFY(p->SetupBox()->findText("PC2") >= 0);
        QCOMPARE(p->SetupFileComment->Text(), QString());
        // The entries go back to the values of an empty setup, so nothing of PC1 can slip into a
        // setup named next.
        QCOMPARE(p->ComboDevType->Text(), QString("Undesignated"));
        QCOMPARE(p->txtBoxSlope->Text(), QString("0"));
        QCOMPARE(p->txtBoxOffset->Text(), QString("0"));
        QVERIFY(p->JcnTComp(0)->Value());
        QVERIFY(p->SenseCurrent(0)->Value());
        QCOMPARE(p->MaskEdBoxPPDuration->Text(), QString("0.1"));
        QVERIFY(p->DataFileTypeBtn(0)->Value());
        QCOMPARE(p->DataBox()->Text(), QString());
        QVERIFY(!p->SetupControlsEnabled());
        for (SonicClickButton* b : {p->SonicClickContinueBtn, p->SonicClickDeleteSetupBtn})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(p->Banner.SonicClickHomeBtn->isEnabled());
        // Without a setup there is nothing to delete: Delete is greyed and
        // no question comes.
        Env().Boxes().clear();
        QVERIFY(!p->SonicClickDeleteSetupBtn->isEnabled());
        QVERIFY2(Env().Boxes().isEmpty(), qPrintable(Env().Boxes().join(" // ")));
        QVERIFY(QFile::exists(Data("PC2")));
    }

    // The server deletes the setup it last read or wrote. A new name typed
    // on the page has no file yet (the server's current setup is still the
    // one before it): deleting it must not delete that other setup.
    void deletingANewSetupNameKeepsTheSetupBefore() {
        ServerPwrCycSetup("PC1");
        OpenSetupPage();
        frmPwrCycPulseSetup* p = SetupPage();
        TypeInto(p->SetupBox(), "PC1", p->SetupFileComment);
        // The shared record now carries PC9, but nothing has been written under that name, so the
        // page and the server disagree on the current setup.
        TypeInto(p->SetupBox(), "PC9", p->SetupFileComment);
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), QString("PC9"));
        QVERIFY(!QFile::exists(Data("PC9")));
        const QByteArray pc1 = Bytes(Data("PC1"));
        Env().Answer("Do you really want to delete", Desktop::vbYes);
        Click(p->SonicClickDeleteSetupBtn);
        // Compared byte for byte, not just for presence, so a rewrite of PC1 during the deletion
        // would be noticed too.
        QCOMPARE(Bytes(Data("PC1")), pc1);
        QVERIFY(!QFile::exists(Data("PC9")));
        QCOMPARE(modPwrCycPages::FieldText(G().gSetupData, kSFileName), QString());
        QCOMPARE(p->SetupBox()->Text(), QString());
        QVERIFY(p->SetupBox()->findText("PC1") >= 0);
    }

    // Copy to Ch #1 is offered for a calibrated channel while channel 1 is
    // zero; No leaves the table, Yes copies and the setup keeps the copy.
    void copyToChannelOne() {
        ServerPwrCycSetup("PC1");
        // Channel 1 is set to zero, the state of an uncalibrated channel, and channel 3 gets
        // values that differ from the -500 and 350 of the others, so the copy can be traced to it.
        EditStoredSetup("PC1", [](VBArray& a) {
            VBArray cal = a.get(kSCalibArray).array();
            cal.set(1, 1, Variant(0.0f));
            cal.set(1, 2, Variant(0.0f));
            cal.set(3, 1, Variant(-480.0f));
            cal.set(3, 2, Variant(340.0f));
            a.set(kSCalibArray, Variant(cal));
        });
        OpenSetupPage();
        frmPwrCycPulseSetup* p = SetupPage();
        // The page opens on the setup PC1.
        QCOMPARE(p->SetupBox()->Text(), QString("PC1"));
        QCOMPARE(p->txtBoxSlope->Text(), QString("0"));
        // The page starts on channel 1, which cannot be copied to itself. The button appears once
        // a calibrated channel is selected.
        QVERIFY(!p->SonicClickCopyToCh1Btn->isVisible());
        StepTo(p->UpDownChanSel, 3);
        QCOMPARE(p->txtBoxSlope->Text(), QString("-480"));
        QVERIFY(p->SonicClickCopyToCh1Btn->isVisible());
        QCOMPARE(p->SonicClickCopyToCh1Btn->Caption(), QString("Copy Ch. 3 Slope & Offset to Ch. 1"));
        const QString question = "Are you sure you want to copy the Slope and Offset from Ch. 3 to Ch. 1?|52|";

        Env().Boxes().clear();
        Env().Answer("Are you sure you want to copy", Desktop::vbNo);
        Click(p->SonicClickCopyToCh1Btn);
        QCOMPARE(Env().Boxes(), QStringList{question});
        // After No the offer stays, since channel 1 is still empty, and both its values are looked
        // at to rule out half a copy.
        QVERIFY(p->SonicClickCopyToCh1Btn->isVisible());
        StepTo(p->UpDownChanSel, 1);
        QCOMPARE(p->txtBoxSlope->Text(), QString("0"));
        QCOMPARE(p->txtBoxOffset->Text(), QString("0"));

        StepTo(p->UpDownChanSel, 3);
        Env().Boxes().clear();
        Env().Answer("Are you sure you want to copy", Desktop::vbYes);
        Click(p->SonicClickCopyToCh1Btn);
        QCOMPARE(Env().Boxes(), QStringList{question});
        // The button goes at once, as channel 1 is no longer zero.
        QVERIFY(!p->SonicClickCopyToCh1Btn->isVisible());
        StepTo(p->UpDownChanSel, 1);
        QCOMPARE(p->txtBoxSlope->Text(), QString("-480"));
        QCOMPARE(p->txtBoxOffset->Text(), QString("340"));
        // Channel 1 holds a calibration now: no copy offered.
        StepTo(p->UpDownChanSel, 3);
        QVERIFY(!p->SonicClickCopyToCh1Btn->isVisible());

        // Leaving the page by Home saves the setup. The file is read only after the main page is
        // active, so the check sees the finished save.
        Click(p->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        const Variant stored = StoredSetup("PC1");
        QVERIFY(stored.isArray());
        QCOMPARE(Cal(stored, 1, 1), -480.0);
        QCOMPARE(Cal(stored, 1, 2), 340.0);
        // The source channel must keep its own slope; the values are copied, not moved.
        QCOMPARE(Cal(stored, 3, 1), -480.0);
    }

    // A sense current other than the device's calibration current warns on
    // its choice and on Continue; Cancel puts the calibrated current back (no
    // second warning) or stops Continue before the question.
    void senseCurrentWarning() {
        ServerPwrCycSetup("PC1");
        // The two choices must have different texts, or the warning could not tell the calibrated
        // current from the selected one.
        const QString ma0 = modIniFiles::SenseCurrentMaText(0), ma1 = modIniFiles::SenseCurrentMaText(1);
        QVERIFY2(ma0 != ma1, qPrintable(ma0));
        // The setup is stored with sense current 1 and the matching calibration value, so it opens
        // without a conflict.
        EditStoredSetup("PC1", [&ma1](VBArray& a) {
            a.set(kSSenseI, Variant(int16_t(1)));
            a.set(kSSenseICalVal, Variant(VB::Val(ma1)));
        });
        OpenSetupPage();
        frmPwrCycPulseSetup* p = SetupPage();
        ChooseTest("Run7");
        QVERIFY(p->SenseCurrent(1)->Value());
        const QString warning = "Warning: a sense current of " + ma1 +
                                " mA was used to calibrate this device.  The selected sense current is now " + ma0 +
                                " mA.  This inconsistency will cause erroneous Tj data.  Change the selected sense "
                                "current accordingly.|49|";

        Env().Boxes().clear();
        Env().Answer("Warning: a sense current", Desktop::vbCancel);
        TickTo(p->SenseCurrent(0), true);
        // The page may put the old choice back through a posted event, so events are handled
        // before the boxes are counted. One warning is expected: putting the calibrated current
        // back must not raise another.
        QCoreApplication::processEvents();
        QCOMPARE(Env().Boxes(), QStringList{warning});
        QVERIFY(p->SenseCurrent(1)->Value());
        QVERIFY(!p->SenseCurrent(0)->Value());
        // With the calibrated current Continue does not warn.
        Env().Boxes().clear();
        auto seen = ContinueAndAnswer(Desktop::vbNo);
        QCOMPARE(seen.first, QString("Initiating a New Test"));
        QVERIFY2(Env().Boxes().isEmpty(), qPrintable(Env().Boxes().join(" // ")));

        // OK keeps the other current; Continue warns again, and Cancel stops it.
        Env().Boxes().clear();
        // OK accepts the mismatch for the choice only. Continue checks again, and its Cancel
        // leaves the operator on the page.
        Env().Answer("Warning: a sense current", Desktop::vbOK);
        TickTo(p->SenseCurrent(0), true);
        QCoreApplication::processEvents();
        QCOMPARE(Env().Boxes(), QStringList{warning});
        QVERIFY(p->SenseCurrent(0)->Value());
        Env().Boxes().clear();
        Env().Answer("Warning: a sense current", Desktop::vbCancel);
        Click(p->SonicClickContinueBtn);
        QCoreApplication::processEvents();
        QCOMPARE(Env().Boxes(), QStringList{warning});
        // The dialog object may exist from the earlier answer, so it is enough that it is not
        // visible.
        QVERIFY(!frmPwrCycInitResume::Exists() || !frmPwrCycInitResume::Instance().isVisible());
        QCOMPARE(modPageStack::ActivePage(), static_cast<Form*>(p));
        QVERIFY(!QFile::exists(TestFile("PC1", "Run7_PCyc.dat")));
        // OK goes on to the question; the setup keeps the chosen current.
        Env().Boxes().clear();
        Env().Answer("Warning: a sense current", Desktop::vbOK);
        seen = ContinueAndAnswer(Desktop::vbYes);
        // Continue's warning comes before the question, and after OK both are passed. The first
        // box is checked because later steps may add others.
        QCOMPARE(Env().Boxes().value(0), warning);
        QCOMPARE(seen.first, QString("Initiating a New Test"));
        QVERIFY(WaitActive(CondPage()));
        // Read back from the file: index 0, the current the operator insisted on, has replaced the
        // stored 1.
        QCOMPARE(modPwrCycPages::FieldInt(StoredSetup("PC1"), kSSenseI), 0);
    }

    // The thermal resistance set-up page's Power Cycle button opens the
    // power-cycling set-up page in its place.
    void otherSetupPagesOpenThePowerCyclingPage() {
        Form* main = modPageStack::MainPage();
        // The page is reached directly through the page stack, since its own button on the main
        // page is not what is tested here.
        frmResistTestSetup* resist = &frmResistTestSetup::Instance();
        modPageStack::GoToPage(main, resist);
        QVERIFY(WaitActive(resist));
        QVERIFY2(resist->SonicClickPwrCycBtn->isEnabled(), "the resistance page's Power Cycle button is greyed");
        const int depth = modPageStack::TopIndex();
        Click(resist->SonicClickPwrCycBtn);
        QVERIFY(WaitActive(SetupPage()));
        // An unchanged depth shows that the new page took the place of the old one, so Back does
        // not lead through the resistance page.
        QCOMPARE(modPageStack::TopIndex(), depth);
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included here, after the class.
KESTREL_QTEST_MAIN(PwrCycPagesTest)
#include "test_PwrCycPages.moc"
