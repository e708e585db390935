// The heating characterization pages driven as the operator drives them,
// against the real emberline on the simulated analyzer (virtual clock) across
// the real RPC: from the main page's Heating Characterization button through
// a new setup, a thermocouple recalibration and Begin Test to the end of the
// test and its analysis; the review and overwrite of a stored data file; the
// METS parameter dialog on Alt+Home; the rules of the displays as tables; and
// the mended faults. Each page is rendered to /tmp/shots-heat/<page>.png.
#include "HeatPagesSupport.h"
#include "QtTestRunner.h"

#include "DiodeSetup.h"
#include "SimulatorIni.h"
#include "common/VBFormat.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "platform/clock/Clock.h"
#include "sim/Environment.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/StatusBar.h"
#include "ui/pages/heating/frmHeatingCharTestDataExists.h"
#include "ui/pages/heating/frmHeatingCharTestEndQuery.h"
#include "ui/pages/heating/frmHeatingCharTestGrKeyMap.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/heating/frmSystemMETSParams.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/shell/frmSystemMainPage.h"

#include <QDirIterator>
#include <QLabel>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace HeatPagesSupport;

namespace {

frmHeatingCharTestSetup* Setup() { return &frmHeatingCharTestSetup::Instance(); }
frmHeatingCharTestRecal* Recal() { return &frmHeatingCharTestRecal::Instance(); }
frmHeatingCharTestRun* Run() { return &frmHeatingCharTestRun::Instance(); }
frmHeatingCharTestDataExists* DataExists() { return &frmHeatingCharTestDataExists::Instance(); }

QString StatusText(Form* page) {
    auto* bar = page->findChild<StatusBar*>();
    return bar ? bar->Panels(1)->Text() : QString();
}

std::shared_ptr<_clsTestHeatingChar> Engine() { return G().gTestMgr->TestHeatingChar(); }

QString FindFile(const QString& dir, const QString& name) {
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().compare(name, Qt::CaseInsensitive) == 0) return f;
    }
    return QString();
}

VBArray Strings(const QStringList& lines) {
    VBArray a = VBArray::Strings(1, int(lines.size()));
    for (int i = 0; i < lines.size(); ++i) a.set(i + 1, Variant(lines[i]));
    return a;
}

QString Record(int i, const QString& tag) {
    const QChar t(9);
    return QString::number(4.0 + i * 0.001, 'f', 3) + t + "60.00" + t + "0.5800" + t + "25.00" + t + "5.000" + t + "5.000" +
           t + tag;
}

}  // namespace

class HeatingPagesTest : public QObject {
    Q_OBJECT

    void StartProgram(bool onePass = true) {
        Env().WriteFile(Env().AppDir() + "Simulator.ini", HeatSimIni());
        QByteArray sys = Env().ReadFile(Env().AppDir() + "sysparam.dat");
        sys.replace("EquilCriterion=0.005", "EquilCriterion=0.01");
        if (!onePass) sys.replace("SinglePassHC=True", "SinglePassHC=False");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        QVERIFY(modStartup::Main({}));
        QVERIFY(QTest::qWaitFor([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    }
    void Shot(QWidget* page, const QString& name = {}) {
        QCoreApplication::processEvents();
        QDir().mkpath("/tmp/shots-heat");
        const QString file = "/tmp/shots-heat/" + (name.isEmpty() ? page->objectName() : name) + ".png";
        QVERIFY(page->grab().save(file));
    }
    void OpenSetupPage() {
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickHeatingCharacterizationBtn");
        QVERIFY(b);
        QVERIFY2(b->isEnabled(), "the main page's Heating Characterization button is greyed");
        Click(b);
        QVERIFY(WaitActive(Setup()));
    }
    // Set-up page Continue to the recalibration page with Tr read.
    void ToRecal() {
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ") + " | " + Setup()->ContinueStop()));
        QVERIFY2(QTest::qWaitFor([] { return Recal()->LabelTcTempFld->isEnabled(); }, 5000),
                 qPrintable(Recal()->LabelError->text()));
    }
    static QString RunState() {
        return Run()->EventLog().join(",") + " | tags: " + Run()->TagsSeen().join(",") + " | msg: " + Run()->LabelMsg->text() +
               " | status: " + StatusText(Run()) + " | equil: " + Run()->LabelEquilibrium->text() +
               " | boxes: " + BoxPrompts().join(" // ");
    }
    static bool WaitEnded(int ms = 50000) {
        return QTest::qWaitFor(
            [] { return !Run()->IsRunning() && Run()->EventLog().contains("TestDataNowSaved"); }, ms);
    }
    // Runs `look` on every turn of the event loop (also inside modal dialogs).
    std::unique_ptr<QTimer> Sampler(std::function<void()> look) {
        auto t = std::make_unique<QTimer>();
        t->setInterval(0);
        QObject::connect(t.get(), &QTimer::timeout, look);
        t->start();
        return t;
    }
    // From the main page to a finished new test on the simulated diode.
    void RunNewTest(const char* name = "HC1") {
        StartProgram();
        ServerHeatingSetup(name, 4.0f);
        OpenSetupPage();
        ToRecal();
        Click(Recal()->SonicClickRecalBtn);
        QVERIFY2(Recal()->SonicClickBeginTestBtn->isEnabled(), qPrintable(Recal()->LabelError->text()));
        Click(Recal()->SonicClickBeginTestBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(Recal()->LabelError->text()));
        QVERIFY2(WaitEnded(), qPrintable(RunState()));
    }
    QVector<int> Lights() {
        QVector<int> out;
        for (int i = 0; i < 6; ++i) out << Run()->LightColor(i);
        return out;
    }

private slots:
    void init() {
        Env().SetUp();
        modShellPages::RegisterPages();
        modResistPages::RegisterPages();
        modHeatingPages::RegisterPages();
        Env().InstallSysparam();
        const QByteArray today = modWaitUtils::TodayText().toLatin1();
        Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                        "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                            "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    }
    void cleanup() {
        for (Form* f : std::initializer_list<Form*>{
                 frmSystemMETSParams::Exists() ? &frmSystemMETSParams::Instance() : nullptr,
                 frmHeatingCharTestEndQuery::Exists() ? &frmHeatingCharTestEndQuery::Instance() : nullptr,
                 frmHeatingCharTestDataExists::Exists() ? DataExists() : nullptr,
                 frmHeatingCharTestRun::Exists() ? Run() : nullptr, frmHeatingCharTestRecal::Exists() ? Recal() : nullptr,
                 frmHeatingCharTestSetup::Exists() ? Setup() : nullptr,
                 frmResistTestRun::Exists() ? &frmResistTestRun::Instance() : nullptr,
                 frmResistTestRecalibration::Exists() ? &frmResistTestRecalibration::Instance() : nullptr,
                 frmResistTestCondList::Exists() ? &frmResistTestCondList::Instance() : nullptr,
                 frmResistTestSetup::Exists() ? &frmResistTestSetup::Instance() : nullptr})
            if (f && f->IsLoaded()) {
                f->Hide();
                f->Unload();
            }
        Env().TearDown();
        if (frmSystemMETSParams::Exists()) delete &frmSystemMETSParams::Instance();
        if (frmHeatingCharTestEndQuery::Exists()) delete &frmHeatingCharTestEndQuery::Instance();
        if (frmHeatingCharTestDataExists::Exists()) delete DataExists();
        if (frmHeatingCharTestRun::Exists()) delete Run();
        if (frmHeatingCharTestRecal::Exists()) delete Recal();
        if (frmHeatingCharTestSetup::Exists()) delete Setup();
        if (frmResistTestRun::Exists()) delete &frmResistTestRun::Instance();
        if (frmResistTestRecalibration::Exists()) delete &frmResistTestRecalibration::Instance();
        if (frmResistTestCondList::Exists()) delete &frmResistTestCondList::Instance();
        if (frmResistTestSetup::Exists()) delete &frmResistTestSetup::Instance();
        modHeatingPages::UnregisterPages();
        modResistPages::UnregisterPages();
        modShellPages::UnregisterPages();
    }

    // ------------------------------------------------------------ tables

    void heatingPowerIsFormattedByItsRange() {
        struct Case {
            float value;
            int32_t max;
            const char* text;
        };
        const Case cases[] = {
            {5.0f, 40, "5.00"},    {10.0f, 40, "10.00"}, {10.04f, 40, "10.0"}, {150.6f, 200, "151"},
            {0.05f, 40, ""},       {0.0f, 40, ""},       {0.099f, 40, "0.10"}, {55.0f, 40, "40"},
            {-3.0f, 40, ""},       {12.0f, 0, ""},       {99.96f, 200, "100.0"},
        };
        for (const Case& c : cases)
            QVERIFY2(modHeatingPages::FormatHeatingPower(c.value, modHeatingPages::kHeatingPowerMin, c.max) ==
                         QString::fromLatin1(c.text),
                     qPrintable(QString("%1 of %2 gave '%3'")
                                    .arg(c.value)
                                    .arg(c.max)
                                    .arg(modHeatingPages::FormatHeatingPower(c.value, 0.099f, c.max))));
        // 2 A and 20 V put 40 into the caption; no limit puts no number there.
        VBArray info = VBArray::Variants(1, 20);
        info.set(kSysInfoCurrHi, Variant(2.0f));
        info.set(kSysInfoHtgVoltMax, Variant(20.0));
        QCOMPARE(modHeatingPages::HeatingPowerMax(Variant(info)), 40);
        QCOMPARE(modHeatingPages::HeatingPowerCaption(40), QString(" Watts  (0.1 to 40W)"));
        QCOMPARE(modHeatingPages::HeatingPowerCaption(0), QString(" Watts  (0.1 to W)"));
    }

    void reviewTagsGiveStateAndCollection() {
        struct Case {
            const char* tag;
            int state, collect;
            bool eq;
            double eqNum;
        };
        // Start from state 3, collection 2 each time: "D" leaves them.
        const Case cases[] = {
            {"S4", 0, 4, false, 0}, {"M1", 2, 1, false, 0}, {"F", 6, 0, false, 0},
            {"D", 3, 2, false, 0},  {"H2EQ3", 2, 0, true, 0}, {"H1", 0, 0, false, 0},
            {"H3EQ12", 4, 0, true, 0},
        };
        for (const Case& c : cases) {
            int32_t state = 3;
            int16_t collect = 2;
            bool eq = true;
            double eqNum = -1;
            modHeatingPages::DecodeReviewTag(QString::fromLatin1(c.tag), state, collect, eq, eqNum);
            QVERIFY2(state == c.state && collect == c.collect && eq == c.eq,
                     qPrintable(QString("%1: %2/%3 %4").arg(c.tag).arg(state).arg(collect).arg(eq)));
        }
        // The equilibrium number is the text from the third character on,
        // which for "EQ3" holds no leading number.
        int32_t s = 0;
        int16_t k = 0;
        bool eq = false;
        double n = -1;
        modHeatingPages::DecodeReviewTag("S17", s, k, eq, n);
        QVERIFY(eq);
        QCOMPARE(n, 7.0);
        QCOMPARE(int(k), 1);
    }

    void stateLightsFollowStateInBothModes() {
        struct Case {
            int state, collect, normal, onePass;
        };
        const Case cases[] = {
            {0, 0, 0, 0}, {0, 3, 3, 0}, {0, 4, 4, 0}, {-1, 2, 2, 0}, {1, 2, 2, 4}, {2, 1, 4, 4},
            {5, 0, 4, 4}, {6, 0, 5, 5}, {7, 0, 6, 6}, {9, 0, 6, 6},
        };
        for (const Case& c : cases) {
            QCOMPARE(modHeatingPages::StateLightIndex(c.state, int16_t(c.collect), false), c.normal);
            QCOMPARE(modHeatingPages::StateLightIndex(c.state, int16_t(c.collect), true), c.onePass);
        }
    }

    void recalibrationButtonsFollowTheTable() {
        struct Case {
            int type;
            bool done, tr;
            bool recal, repeat, begin;
        };
        const Case cases[] = {
            {kRecalTypeTc, false, true, true, false, false},     {kRecalTypeTc, false, false, false, false, false},
            {kRecalTypeTc, true, true, false, true, true},       {kRecalTypeTc, true, false, false, false, true},
            {kRecalTypeManual, false, true, true, false, false}, {kRecalTypeManual, true, true, false, false, true},
            {kRecalTypeManual, true, false, false, false, true}, {kRecalTypeNone, true, true, false, false, false},
            {kRecalTypePrev, false, true, false, false, false},
        };
        for (const Case& c : cases) {
            const auto b = modHeatingPages::RecalButtonStates(c.type, c.done, c.tr, c.done);
            QVERIFY2(b.recal == c.recal && b.repeatRecal == c.repeat && b.beginTest == c.begin,
                     qPrintable(QString("type %1 done %2 tr %3").arg(c.type).arg(c.done).arg(c.tr)));
        }
    }

    void metsRowsRefuseValuesOutsideTheirRange() {
        struct Case {
            int row;
            const char* text;
            bool ok;
        };
        const Case cases[] = {
            {0, "21", true},  {0, "20", false}, {0, "2", false},  {0, "43", false}, {0, "x", false}, {1, "39", true},
            {1, "41", false}, {2, "13", true},  {2, "14", false}, {3, "1", true},   {3, "", false},  {4, "30", true},
            {4, "31", false}, {5, "0", true},   {5, "8", false},  {2, "4.5", false},
        };
        for (const Case& c : cases) {
            const QString err = modHeatingPages::CheckMETSValue(c.row, QString::fromLatin1(c.text));
            QVERIFY2(err.isEmpty() == c.ok, qPrintable(QString("row %1 '%2': %3").arg(c.row).arg(c.text).arg(err)));
        }
        QCOMPARE(modHeatingPages::CheckMETSValue(0, "20"), QString("Error: Low-Pass Filter Length must be 3 thru 41 odd."));
    }

    void graphKeyMapListsTheGraphKeys() {
        frmHeatingCharTestGrKeyMap& k = frmHeatingCharTestGrKeyMap::Instance();
        const QStringList expected = {"Home: View this key map",    "Alt-F1: View Heating Curve", "Alt-F2: View Cooling Curve",
                                      "F3: View Upper Left Graph",  "F4: View Upper Right Graph", "F5: View Lower Right Graph",
                                      "F6: View Lower Left Graph"};
        QCOMPARE(k.ShownLines(), expected);
        QCOMPARE(k.LabelKeyMap(2)->text(), expected[0]);
        QCOMPARE(k.windowTitle(), QString("Heating Characterization Test Graph Key Codes"));
        // Continue ends the showing; the next one has the same lines.
        WhenShown("frmHeatingCharTestGrKeyMap", [this](Form* f) {
            Shot(f);
            Click(static_cast<frmHeatingCharTestGrKeyMap*>(f)->SonicClickContinueBtn);
        });
        k.Show(vbModal);
        QVERIFY(!k.isVisible());
        QCOMPARE(k.ShownLines(), expected);
        delete &k;
    }

    // ------------------------------------------------------------ main road

    void mainRoadRunsANewTestToItsAnalysis() {
        StartProgram();
        ServerHeatingSetup("HC1", 4.0f);
        OpenSetupPage();
        frmHeatingCharTestSetup* s = Setup();
        QCOMPARE(s->ComboActiveChSel->Text(), QString("1"));
        QCOMPARE(s->txtBoxHtgPower->Text(), QString("4.00"));
        QCOMPARE(s->DataBox()->Text(), QString("HC1"));
        QVERIFY(s->DataFileTypeBtn(1)->Value());
        QVERIFY(s->SonicClickResistanceBtn->isEnabled());
        Shot(s);
        ToRecal();
        frmHeatingCharTestRecal* r = Recal();
        QCOMPARE(r->Banner.LabelBanner->text(), QString("Heating Characterization Test - Device Recalibration"));
        QVERIFY(r->OptionRecalib(0)->Value());
        QCOMPARE(r->lblOffsetTempCh->text(), QString("Ch1"));
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->SonicClickRecalBtn->isEnabled());
        QVERIFY(!r->lblRelayCode->isVisible() && !r->SonicClickNextBtn->isVisible());
        Click(r->SonicClickRecalBtn);
        QVERIFY2(r->EntryDone(), qPrintable(r->LabelError->text()));
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->SonicClickRepeatRecalBtn->isEnabled());
        // The setup's offset is the device's own: the correction is near 0.
        QVERIFY2(!r->MaskEdBoxOffsetTemp->Text().isEmpty() && std::fabs(VB::Val(r->MaskEdBoxOffsetTemp->Text())) < 1.0,
                 qPrintable(r->MaskEdBoxOffsetTemp->Text()));
        QCOMPARE(modJcnCalibPages::BackColorOf(r->MaskEdBoxOffsetTemp), 0xC0FFFF);
        Shot(r);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(r->LabelError->text()));
        QVERIFY2(WaitEnded(), qPrintable(RunState()));
        frmHeatingCharTestRun* run = Run();
        QCOMPARE(run->Banner.LabelBanner->text(), QString("Heating Characterization Test"));
        QCOMPARE(run->LabelDataFile->text(), QString("HC1"));
        QCOMPARE(run->GridMeasure->Caption(), QString("Measurements ( Channel 1 )"));
        // The system takes the cooling in one pass: heating, the capture, the
        // final cooling and the end.
        const QStringList tags = run->TagsSeen();
        qInfo("record tags: %s", qPrintable(tags.join(",")));
        QVERIFY2(tags.value(0) == "H1" && tags.contains("F"), qPrintable(RunState()));
        QStringList lights = run->EventLog().filter("Lights ");
        QVERIFY2(lights.first() == "Lights -1" && lights.contains("Lights 0") && lights.contains("Lights 5") &&
                     lights.back() == "Lights 6",
                 qPrintable(lights.join(",")));
        QVERIFY(!run->StateLite(1)->isVisible() && !run->StateLite(3)->isVisible());
        for (int c : Lights()) QCOMPARE(c, 0xFF00);
        QStringList milestones;
        for (const QString& e : run->EventLog())
            if (e == "StartTst" || e == "EndTst" || e == "Completed" || e == "TestDataNowSaved") milestones << e;
        QCOMPARE(milestones.join(","), QString("StartTst,EndTst,Completed,TestDataNowSaved"));
        QCOMPARE(run->LabelEquilibrium->text(), QString("Test ended!"));
        QCOMPARE(StatusText(run), QString("Test ended!"));
        QVERIFY(!run->SonicClickStopTestBtn->isEnabled());
        QVERIFY(run->SonicClickGraphsBtn->isEnabled());
        QVERIFY(run->DataComplete() && run->NeedsAnalysis());
        QVERIFY(run->RecordCount() > 10);
        QCOMPARE(run->LabelCurrSampleValue->text(), QString::number(run->RecordCount()));
        const QString data = FindFile(G().gDataDir, "HC1_Htgchar.txt");
        QVERIFY2(!data.isEmpty(), qPrintable(G().gDataDir));
        Shot(run, "frmHeatingCharTestRun-ended");
        // Graphs analyses the finished test once; a second Graphs reuses it.
        Click(run->SonicClickGraphsBtn);
        QCOMPARE(run->AnalysisCount(), 1);
        QVERIFY(run->AnalysisData().isArray());
        QVERIFY(!run->NeedsAnalysis());
        Click(run->SonicClickGraphsBtn);
        QCOMPARE(run->AnalysisCount(), 1);

        // METS: Cancel sets nothing; a change and OK set the engine's
        // parameters and the next Graphs analyses again.
        const VBArray before = Engine()->METSParams();
        {
            EachShowing cancel("frmSystemMETSParams", [](Form* f) {
                auto* d = static_cast<frmSystemMETSParams*>(f);
                TypeInto(d->txtBoxParams(3), "9");
                Click(d->SonicClickCancelBtn);
            });
            // The key's release reaches the page window once more after the
            // dialog closed (no control has the focus then): the key acts once.
            PressKey(run, Qt::Key_Home, Qt::AltModifier);
            QCOMPARE(cancel.Count(), 1);
        }
        QCOMPARE(Engine()->METSParams().get(3).toString(), before.get(3).toString());
        QVERIFY(!run->NeedsAnalysis());
        const int exps = VB::CInt(before.get(3)) == 9 ? 8 : 9;
        {
            EachShowing changed("frmSystemMETSParams", [this, exps](Form* f) {
                auto* d = static_cast<frmSystemMETSParams*>(f);
                // An even filter length is refused, naming the range.
                TypeInto(d->txtBoxParams(0), "20");
                Click(d->SonicClickOKBtn);
                QVERIFY(d->isVisible());
                QCOMPARE(d->LabelError->text(), QString("Error: Low-Pass Filter Length must be 3 thru 41 odd."));
                TypeInto(d->txtBoxParams(0), "21");
                TypeInto(d->txtBoxParams(3), QString::number(exps));
                Shot(d);
                Click(d->SonicClickOKBtn);
            });
            PressKey(run, Qt::Key_Home, Qt::AltModifier);
            QCOMPARE(changed.Count(), 1);
        }
        QCOMPARE(VB::CInt(Engine()->METSParams().get(3)), int16_t(exps));
        QCOMPARE(VB::CInt(Engine()->METSParams().get(0)), int16_t(21));
        QVERIFY(run->NeedsAnalysis());
        Click(run->SonicClickGraphsBtn);
        QCOMPARE(run->AnalysisCount(), 2);
        // Nothing restarts the ended test: neither the dialogs' closing nor
        // an activation.
        QCOMPARE(run->EventLog().count("Run"), 1);
        run->activateWindow();
        QTest::qWait(50);
        QCOMPARE(run->EventLog().count("Run"), 1);

        // Review: Home, back to the set-up page, Continue finds the data
        // file; Review replays it without the recalibration page.
        Click(run->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        OpenSetupPage();
        QVERIFY(QFileInfo::exists(Env().AppDir() + "METSParams.xml"));
        WhenShown("frmHeatingCharTestDataExists", [this](Form* f) {
            auto* d = static_cast<frmHeatingCharTestDataExists*>(f);
            QVERIFY(d->OptionTestFile(0)->Value());
            Shot(d);
            Click(d->SonicClickContinueBtn);
        });
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(Setup()->ContinueStop() + " " + BoxPrompts().join(" // ")));
        QVERIFY2(QTest::qWaitFor([] { return !Run()->IsRunning() && Run()->LabelEquilibrium->text() == "Test ended!"; }, 30000),
                 qPrintable(RunState()));
        QVERIFY(DataExists()->OK());
        QCOMPARE(DataExists()->SelReviewMode(), int(kHC_Review));
        QVERIFY2(run->EventLog().contains("ProgressReview"), qPrintable(RunState()));
        // The review shows the stored records and, before the end, the count.
        const int reviewed = run->RecordCount();
        QVERIFY(reviewed > 10);
        run->LoadEquilLabel(run->LabelMsg);
        QCOMPARE(run->LabelMsg->text(), QString("Data Points reviewed: %1").arg(reviewed));
        // A valid Continue forgets the stored analysis parameters.
        QVERIFY(!QFileInfo::exists(Env().AppDir() + "METSParams.xml"));
        Shot(run, "frmHeatingCharTestRun-review");

        // Overwrite leads to the recalibration page.
        Click(run->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(Setup()));
        WhenShown("frmHeatingCharTestDataExists", [](Form* f) {
            auto* d = static_cast<frmHeatingCharTestDataExists*>(f);
            QVERIFY(d->OptionTestFile(0)->Value());
            TickTo(d->OptionTestFile(1), true);
            Click(d->SonicClickContinueBtn);
        });
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(Setup()->ContinueStop()));
        QCOMPARE(DataExists()->SelReviewMode(), int(kHC_Create));
        QVERIFY(!Recal()->EntryDone());
    }

    // ------------------------------------------------------------ hand-over

    void resistanceRunHandsOverAndResumes() {
        StartProgram();
        BeginResistanceListWithHeatingAfter("RT1");
        if (QTest::currentTestFailed()) return;
        frmResistTestRun* rt = &frmResistTestRun::Instance();
        bool handedOver = false;
        auto sampler = Sampler([&] {
            if (G().gHcFromResistState == 2) handedOver = true;
        });
        QVERIFY2(QTest::qWaitFor([] { return frmHeatingCharTestRun::Exists() && Run()->EventLog().contains("TestDataNowSaved"); },
                                 50000),
                 qPrintable(rt->EventLog().join(",") + " | " + (frmHeatingCharTestRun::Exists() ? RunState() : QString())));
        QVERIFY2(QTest::qWaitFor([rt] { return !rt->IsRunning() && rt->LabelEquilibrium->text() == "Test ended!" &&
                                               G().gHcFromResistState == 0; },
                                 30000),
                 qPrintable(rt->EventLog().join(",") + " | " + RunState()));
        sampler.reset();
        QVERIFY(handedOver);
        QVERIFY(WaitActive(rt));
        QStringList milestones;
        for (const QString& e : rt->EventLog())
            if (!e.startsWith("Progress") && !e.startsWith("UserMsg")) milestones << e;
        QVERIFY2(milestones.join(",").contains("StartHCafterRT"), qPrintable(milestones.join(",")));
        QVERIFY(milestones.back() == "Completed");
        // The heating run stored its data in the resistance setup's folder.
        QStringList stored;
        QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith("_htgchar.txt", Qt::CaseInsensitive)) stored << f;
        }
        QVERIFY2(stored.size() == 1 && stored[0].contains("RT1"), qPrintable(stored.join(" ")));
        QCOMPARE(Run()->EventLog().count("Run"), 1);
    }

    // A handed-over heating run that the operator stops (state 4): the page
    // goes back to the resistance run, which resumes and completes; nothing
    // of the stopped heating run is analysed or saved as graphs.
    void stoppedHandOverReturnsToTheResistanceRun() {
        StartProgram();
        BeginResistanceListWithHeatingAfter("RT2");
        if (QTest::currentTestFailed()) return;
        frmResistTestRun* rt = &frmResistTestRun::Instance();
        bool stopped = false, sawStopState = false;
        QString afterStop;
        // A timer does not fire inside its own handler: a second one sees the
        // state while the page waits for the engine's stop.
        auto watcher = Sampler([&] {
            if (G().gHcFromResistState == 4) sawStopState = true;
        });
        auto sampler = Sampler([&] {
            if (stopped || !frmHeatingCharTestRun::Exists() || G().gHcFromResistState != 2) return;
            if (!Run()->IsRunning() || Run()->RecordCount() < 2 || modPageStack::ActivePage() != Run()) return;
            stopped = true;
            WhenShown("frmHeatingCharTestEndQuery", [](Form* f) { Click(static_cast<frmHeatingCharTestEndQuery*>(f)->SonicClickYesBtn); });
            Click(Run()->SonicClickStopTestBtn);
            afterStop = QString("state %1 running %2").arg(G().gHcFromResistState).arg(Run()->IsRunning());
        });
        QVERIFY2(QTest::qWaitFor([rt, &stopped] { return stopped && !rt->IsRunning() && rt->LabelEquilibrium->text() == "Test ended!" &&
                                                          G().gHcFromResistState == 0; },
                                 50000),
                 qPrintable(rt->EventLog().join(",") + " | " + (frmHeatingCharTestRun::Exists() ? RunState() : QString())));
        sampler.reset();
        watcher.reset();
        QVERIFY(sawStopState);
        QVERIFY2(afterStop.endsWith("running 0"), qPrintable(afterStop));
        QVERIFY(WaitActive(rt));
        QStringList milestones;
        for (const QString& e : rt->EventLog())
            if (!e.startsWith("Progress") && !e.startsWith("UserMsg")) milestones << e;
        QVERIFY2(milestones.join(",").contains("StartHCafterRT"), qPrintable(milestones.join(",")));
        QVERIFY2(milestones.back() == "Completed", qPrintable(milestones.join(",")));
        // The heating run ran once and was stopped: no saved data event, no
        // analysis, no graph pictures or graph data files.
        const QStringList hc = Run()->EventLog();
        QCOMPARE(hc.count("Run"), 1);
        QVERIFY2(!hc.contains("TestDataNowSaved"), qPrintable(hc.join(",")));
        QCOMPARE(Run()->AnalysisCount(), 0);
        QVERIFY(!Run()->IsRunning());
        QStringList graphs;
        QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith(".jpg", Qt::CaseInsensitive) || f.endsWith(".bmp", Qt::CaseInsensitive) ||
                f.endsWith(".dat", Qt::CaseInsensitive))
                graphs << f;
        }
        QVERIFY2(graphs.isEmpty(), qPrintable(graphs.join(" ")));
        // The next activation of the heating run page is a fresh entry.
        QCOMPARE(G().gHcFromResistState, 0);
    }

    // ------------------------------------------------------------ set-up page

    void continueStopsAtEachFailedCheck() {
        StartProgram();
        ServerHeatingSetup("HC2", 4.0f, 1, true);
        OpenSetupPage();
        frmHeatingCharTestSetup* s = Setup();
        QCOMPARE(s->ComboActiveChSel->ListCount(), 1);
        // Parameters that differ from the defaults, stored by the engine.
        VBArray changed = Engine()->METSDefaultParams();
        changed.set(3, Variant(int16_t(VB::CInt(changed.get(3)) == 9 ? 8 : 9)));
        Engine()->let_METSParams(changed);
        const QString stored = Engine()->METSParams().get(3).toString();
        QVERIFY(QFileInfo::exists(Env().AppDir() + "METSParams.xml"));
        struct Case {
            const char* name;
            std::function<void()> arrange;
            const char* stop;
            const char* box;
        };
        const Case cases[] = {
            {"no power", [s] { TypeInto(s->txtBoxHtgPower, "0.05", s->SetupFileComment); }, "power",
             "Error: No power specified"},
            {"no calibrated channel",
             [s] {
                 TypeInto(s->txtBoxHtgPower, "4");
                 StepTo(s->UpDownChanSel, 1);
                 TypeInto(s->txtBoxSlope, "0", s->SetupFileComment);
             },
             "calibration", ""},
            {"no data file name",
             [s] {
                 StepTo(s->UpDownChanSel, 2);
                 TypeInto(s->txtBoxSlope, "-500", s->SetupFileComment);
                 TypeInto(s->txtBoxOffset, "350", s->SetupFileComment);
                 TypeInto(s->DataBox(), QString());
             },
             "data file name", ""},
        };
        for (const Case& c : cases) {
            Env().Boxes().clear();
            c.arrange();
            Click(s->SonicClickContinueBtn);
            QVERIFY2(s->ContinueStop() == QString::fromLatin1(c.stop),
                     qPrintable(QString("%1: stopped at '%2' | %3").arg(c.name, s->ContinueStop(), BoxPrompts().join(" // "))));
            QVERIFY(WaitActive(s));
            if (*c.box) QVERIFY2(BoxPrompts().contains(QString::fromLatin1(c.box)), qPrintable(BoxPrompts().join(" // ")));
            // A failed Continue keeps the engine's stored analysis parameters.
            QVERIFY(QFileInfo::exists(Env().AppDir() + "METSParams.xml"));
            QCOMPARE(Engine()->METSParams().get(3).toString(), stored);
        }
        // With channel 1 uncalibrated channel 2 is the one active channel.
        QCOMPARE(s->ComboActiveChSel->Text(), QString("2"));
        QCOMPARE(s->ComboActiveChSel->ListCount(), 1);
        // A blank setup name greys Continue; F3 does nothing.
        TypeInto(s->SetupBox(), QString());
        QVERIFY(!s->SonicClickContinueBtn->isEnabled());
        const QString before = StatusText(s);
        PressKey(s, Qt::Key_F3);
        QCOMPARE(StatusText(s), before);
        QVERIFY(WaitActive(s));
    }

    // On a system with the power cycler the engine's heating set-up loads
    // the relay register; when the analyzer's outputs refuse the load (a
    // broken USB transfer), Continue stops with the engine's text and keeps
    // the stored analysis parameters; with the outputs back it goes on.
    void refusedHeatingSetUpStopsContinueWithTheEnginesText() {
        QByteArray sys = Env().ReadFile(Env().AppDir() + "sysparam.dat");
        QVERIFY(sys.contains("PowerAccessoryType=0"));
        sys.replace("PowerAccessoryType=0", "PowerAccessoryType=2");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        StartProgram();
        ServerHeatingSetup("HC8", 4.0f);
        VBArray changed = Engine()->METSDefaultParams();
        changed.set(3, Variant(int16_t(VB::CInt(changed.get(3)) == 9 ? 8 : 9)));
        Engine()->let_METSParams(changed);
        const QString stored = Engine()->METSParams().get(3).toString();
        OpenSetupPage();
        frmHeatingCharTestSetup* s = Setup();
        Env().Boxes().clear();
        const uint64_t loads = Sim::Bench().relayLoads.load();
        Sim::Bench().FailOutputs(true);
        Click(s->SonicClickContinueBtn);
        Sim::Bench().FailOutputs(false);
        QCOMPARE(s->ContinueStop(), QString("set-up"));
        QVERIFY(WaitActive(s));
        const QStringList boxes = BoxPrompts();
        qInfo("refused set-up: %s", qPrintable(boxes.join(" // ")));
        QCOMPARE(boxes.size(), 1);
        // The data-acquisition library's refusal of the register load, as
        // the engine words it.
        QVERIFY2(boxes[0].contains("SetDoutStack") || boxes[0].contains("cbDOutScan"), qPrintable(boxes[0]));
        QCOMPARE(Sim::Bench().relayLoads.load(), loads);
        QVERIFY(QFileInfo::exists(Env().AppDir() + "METSParams.xml"));
        QCOMPARE(Engine()->METSParams().get(3).toString(), stored);
        // The analyzer takes the load again: the engine prepares the set-up
        // (the active channel's relay) and the recalibration page follows.
        Env().Boxes().clear();
        Click(s->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ") + " | " + s->ContinueStop()));
        QVERIFY(Sim::Bench().relayLoads.load() > loads);
        QVERIFY(!QFileInfo::exists(Env().AppDir() + "METSParams.xml"));
    }

    void powerBoxKeepsToItsLimits() {
        StartProgram();
        ServerHeatingSetup("HC3", 4.0f);
        OpenSetupPage();
        frmHeatingCharTestSetup* s = Setup();
        const int32_t max = s->MaxPower();
        QVERIFY2(max > 1, qPrintable(s->lblHtgPowerUnits->text()));
        QCOMPARE(s->lblHtgPowerUnits->text(), QString(" Watts  (0.1 to %1W)").arg(max));
        TypeInto(s->txtBoxHtgPower, "10.04", s->SetupFileComment);
        QCOMPARE(s->txtBoxHtgPower->Text(), QString("10.0"));
        TypeInto(s->txtBoxHtgPower, QString::number(max + 5), s->SetupFileComment);
        QCOMPARE(s->txtBoxHtgPower->Text(), QString::number(max));
        TypeInto(s->txtBoxHtgPower, "0.05", s->SetupFileComment);
        QCOMPARE(s->txtBoxHtgPower->Text(), QString());
        // "No Data " never asks about an existing file and disables the box.
        TickTo(s->DataFileTypeBtn(0), true);
        QVERIFY(!s->DataBox()->isEnabled());
        TickTo(s->DataFileTypeBtn(1), true);
        QVERIFY(s->DataBox()->isEnabled());
        QCOMPARE(s->DataBox()->Text(), QString("HC3"));
    }

    // ------------------------------------------------------------ recalibration

    void manualRecalibrationRefusesWhatTheEngineCannotStore() {
        StartProgram();
        ServerHeatingSetup("HC4", 4.0f);
        OpenSetupPage();
        ToRecal();
        frmHeatingCharTestRecal* r = Recal();
        TickTo(r->OptionRecalib(1), true);
        QCOMPARE(r->RecalType(), int(kRecalTypeManual));
        QVERIFY(r->MaskEdBoxOffsetTemp->isEnabled());
        QVERIFY(QTest::qWaitFor([r] { return r->SonicClickRecalBtn->isEnabled(); }, 5000));
        // Beyond what the engine keeps in tenths of a degree in 16 bits: the
        // engine answers "Error:" and the entry is not done.
        TypeInto(r->MaskEdBoxOffsetTemp, "4000");
        Click(r->SonicClickRecalBtn);
        QVERIFY(!r->EntryDone());
        QVERIFY2(r->LabelError->text().startsWith("Error: The offset must lie between -3276.7 and 3276.7"),
                 qPrintable(r->LabelError->text()));
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        // The box shows what the engine holds for the channel: nothing yet.
        QCOMPARE(r->MaskEdBoxOffsetTemp->Text(), QString("0.0"));
        // A stored offset of 20 degC or more shows on light red.
        TypeInto(r->MaskEdBoxOffsetTemp, "20");
        QVERIFY(QTest::qWaitFor([r] { return r->SonicClickRecalBtn->isEnabled(); }, 5000));
        Click(r->SonicClickRecalBtn);
        QVERIFY2(r->EntryDone(), qPrintable(r->LabelError->text()));
        QCOMPARE(r->MaskEdBoxOffsetTemp->Text(), QString("20.0"));
        QCOMPARE(modJcnCalibPages::BackColorOf(r->MaskEdBoxOffsetTemp), 0xC0C0FF);
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(!r->SonicClickRepeatRecalBtn->isEnabled());
        Shot(r, "frmHeatingCharTestRecal-manual");
        // Begin Test stores the box's value first: an offset the engine
        // refuses keeps the page, with the engine's text and the 20.0 it
        // holds, and starts nothing.
        TypeInto(r->MaskEdBoxOffsetTemp, "-3300");
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(modPageStack::ActivePage() == r);
        QVERIFY2(r->LabelError->text().startsWith("Error: The offset must lie between -3276.7 and 3276.7"),
                 qPrintable(r->LabelError->text()));
        QVERIFY(!r->EntryDone());
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QCOMPARE(r->MaskEdBoxOffsetTemp->Text(), QString("20.0"));
        QVERIFY(!frmHeatingCharTestRun::Exists() || !Run()->IsRunning());
        // Back to the set-up page and in again: the page starts afresh.
        Click(r->Banner.SonicClickBackArrowBtn);
        QVERIFY(WaitActive(Setup()));
        ToRecal();
        QVERIFY(r->OptionRecalib(0)->Value());
        QVERIFY(!r->EntryDone());
        QCOMPARE(r->MaskEdBoxOffsetTemp->Text(), QString());
    }

    // ------------------------------------------------------------ run page

    void recordGridKeepsTheNewest400() {
        StartProgram();
        ServerHeatingSetup("HC5", 4.0f);
        frmHeatingCharTestRun* run = Run();
        run->Load();
        for (int i = 1; i <= 401; ++i) run->AddRecordLine(Record(i, "H1"));
        QCOMPARE(run->RecordCount(), 401);
        QCOMPARE(run->GridMeasure->Rows(), 400);
        QCOMPARE(run->RecordLine(1), Record(2, "H1"));
        QCOMPARE(run->RecordLine(400), Record(401, "H1"));
        QCOMPARE(run->LabelCurrSampleValue->text(), QString("401"));
        QCOMPARE(StatusText(run), QString("Sample 401 taken"));
        // A review of more lines shows the first 400, counts them all and
        // takes the lights from the last tag.
        QStringList lines;
        for (int i = 1; i <= 450; ++i) lines << Record(i, i < 450 ? "S3" : "S4");
        run->mTestHeatingChar_ProgressReview(Strings(lines));
        QCOMPARE(run->RecordCount(), 450);
        QCOMPARE(run->GridMeasure->Rows(), 400);
        QCOMPARE(run->RecordLine(1), lines[0]);
        QCOMPARE(run->CurrentState(), 0);
        QCOMPARE(int(run->CollectCount()), 4);
        // The system runs one pass: state 0 lights the heating light.
        QCOMPARE(run->LightColor(0), 0xFFFF);
        QCOMPARE(run->LightColor(4), 0xFF);
        run->mTestHeatingChar_ProgressReview(Strings({Record(1, "F")}));
        QCOMPARE(run->CurrentState(), 6);
        QCOMPARE(run->LightColor(5), 0xFFFF);
        QCOMPARE(run->LightColor(4), 0xFF00);
        run->mTestHeatingChar_ProgressReview(Strings({Record(1, "D")}));
        QCOMPARE(run->CurrentState(), 6);
        Shot(run, "frmHeatingCharTestRun-records");
    }

    void messagesAreMergedByElapsedTimeAcrossMidnight() {
        StartProgram();
        frmHeatingCharTestRun* run = Run();
        run->Load();
        Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 17), QTime(23, 59, 53)));
        // A run started 5 s before: non-priority messages show.
        run->ShowUserMsg("old", false, true);
        Clock::Advance(5.0);
        run->ShowUserMsg("first", false, false);
        QCOMPARE(run->LabelMsg->text(), QString("first"));
        // Across midnight, 2.5 s later: merged with the previous one.
        Clock::Advance(2.5);
        QVERIFY(Clock::Timer() < 10.0);
        run->ShowUserMsg("second", true, false);
        QCOMPARE(run->LabelMsg->text(), QString("second\r\n\r\nfirst"));
        QCOMPARE(modJcnCalibPages::ForeColorOf(run->LabelMsg), 0xFF);
        // A third within 3 s replaces both.
        Clock::Advance(1.0);
        run->ShowUserMsg("third", false, false);
        QCOMPARE(run->LabelMsg->text(), QString("third"));
    }

    void stoppedTestStartsNothingByItself() {
        RunNewTest("HC6");
        frmHeatingCharTestRun* run = Run();
        QCOMPARE(run->EventLog().count("Run"), 1);
        // Alt+F1 on the ended page cleans up; the page stays and is idle.
        PressKey(run, Qt::Key_F1, Qt::AltModifier);
        QVERIFY(!run->IsRunning());
        // A dialog's closing activates the page again: no new run.
        EachShowing cancel("frmSystemMETSParams",
                           [](Form* f) { Click(static_cast<frmSystemMETSParams*>(f)->SonicClickCancelBtn); });
        PressKey(run, Qt::Key_Home, Qt::AltModifier);
        QCOMPARE(cancel.Count(), 1);
        QTest::qWait(50);
        QCOMPARE(run->EventLog().count("Run"), 1);
        QVERIFY(!run->IsRunning());
    }

    void abortTimedOutKeepsThePageStopping() {
        StartProgram();
        ServerHeatingSetup("HC7", 4.0f);
        OpenSetupPage();
        ToRecal();
        Click(Recal()->SonicClickRecalBtn);
        frmHeatingCharTestRun* run = Run();
        run->Load();
        // The engine's answer to a stop comes after the page's wait.
        run->SetStopWait(0.0);
        bool stopped = false;
        QStringList seen;
        auto sampler = Sampler([&] {
            if (!frmHeatingCharTestRun::Exists()) return;
            if (run->IsRunning() && !stopped && run->RecordCount() > 2) {
                stopped = true;
                WhenShown("frmHeatingCharTestEndQuery",
                          [](Form* f) { Click(static_cast<frmHeatingCharTestEndQuery*>(f)->SonicClickYesBtn); });
                // The page as its Stop handler leaves it, before the engine's
                // answer is taken in.
                seen = ClickAndLook(run->SonicClickStopTestBtn, [&] {
                    QStringList now{StatusText(run) + (run->IsStopping() ? " stopping" : "")};
                    // Home is refused while the engine has not confirmed.
                    if (run->IsStopping()) {
                        Click(run->Banner.SonicClickHomeBtn);
                        now << (modPageStack::ActivePage() == run ? "stayed" : "left");
                    }
                    return now;
                });
            }
        });
        Click(Recal()->SonicClickBeginTestBtn);
        QVERIFY(WaitActive(run));
        QVERIFY2(QTest::qWaitFor([&] { return stopped && !run->IsRunning() && !run->IsStopping(); }, 40000),
                 qPrintable(RunState() + " | " + seen.join(",")));
        sampler.reset();
        QCOMPARE(seen.value(0), QString("Abort timed out. stopping"));
        QCOMPARE(seen.value(1), QString("stayed"));
        QVERIFY2(run->EventLog().contains("Abort") || run->EventLog().contains("Completed"), qPrintable(RunState()));
        // Stopped for good: a closing dialog starts nothing.
        QCOMPARE(run->EventLog().count("Run"), 1);
    }
};

KESTREL_QTEST_MAIN(HeatingPagesTest)
#include "test_HeatingPages.moc"
