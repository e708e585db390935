// The power pulse set-up, conditions and run pages, driven as the operator
// drives them, against the real emberline on the simulated analyzer (virtual
// clock) across the real RPC: the main road from the main page to a binned
// test whose row matches the data file, the set-up page's routing and edit
// states, both conditions pages' test-condition arrays, the run page's
// results, bins, undo, magnitude steps, Stop, and the mended faults. Each page
// is rendered to <test folder>/<page>.png.
#include "PulsePagesSupport.h"
#include "QtTestRunner.h"

#include "common/VBFormat.h"
#include "sim/Environment.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modPageLayout.h"

#include <QGroupBox>
#include <QStyleOptionButton>
#include <QRegularExpression>

using namespace PulsePagesSupport;

namespace {
constexpr double kAmps = 2.0;
}

class PulsePagesTest : public QObject {
    Q_OBJECT
    PulseFixture fx;

    void OpenSetupPage() {
        Form* main = modPageStack::MainPage();
        auto* b = Find<SonicClickButton>(main, "SonicClickPowerPulseBtn");
        QVERIFY(b && b->isEnabled());
        Click(b);
        QVERIFY(WaitActive(SetupPage()));
    }
    // A new setup on the set-up page: diode, channel 1 calibrated as the
    // simulated diode (-500 degC/V, 350 degC), the pulse given, complete data
    // into `dataFile` when one is named.
    void NewSetup(const QString& name, double seconds, double amps, const QString& dataFile) {
        frmPulseTestSetup* p = SetupPage();
        TypeInto(p->SetupBox(), name, p->SetupFileComment);
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), name);
        ChooseAt(p->ComboDevType, 1);
        StepTo(p->UpDownChanSel, 1);
        TypeInto(p->txtBoxSlope, "-500", p->txtBoxOffset);
        TypeInto(p->txtBoxOffset, "350", p->SetupFileComment);
        TypeInto(p->MaskEdBoxPPDuration, QString::number(seconds), p->SetupFileComment);
        TypeInto(p->MaskEdBoxPPMagnitude, QString::number(amps), p->SetupFileComment);
        if (!dataFile.isEmpty()) {
            TickTo(p->DataFileTypeBtn(1), true);
            TypeInto(p->DataBox(), dataFile);
        }
    }
    // Bins on delta Tj: thresholds and relays 5, 6, 7.
    void SetBins(const QList<double>& limits) {
        frmPulseTestSingleTestCond* s = SinglePage();
        TickTo(s->chkBoxUseDACrit, true);
        for (int k = 0; k < limits.size(); ++k) {
            TypeInto(s->MaskEdBoxLessThan(k), QString::number(limits[k]));
            StepTo(s->UpDownChanSel(k), 5 + k);
        }
    }
    // From the main page to a run page that reports "... ready ...".
    void ReadyRunPage(const QString& name, double seconds, const QString& dataFile, const QList<double>& bins = {}) {
        OpenSetupPage();
        NewSetup(name, seconds, kAmps, dataFile);
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(SinglePage()), qPrintable(BoxPrompts().join(" // ")));
        if (!bins.isEmpty()) SetBins(bins);
        Click(SinglePage()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(RunPage()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY2(kestrel::test::Spin([] { return RunPage()->MessageText().contains("... ready ..."); }, 10000),
                 qPrintable(RunPage()->MessageText()));
    }
    void RunOne() {
        Click(RunPage()->SonicClickBeginTestBtn);
        QVERIFY(WaitTestEnded());
    }
    // Runs tests until the data file counts one more (the first run after a
    // set-up may be the engine's trial sequence, which records nothing).
    void RunRecorded() {
        const int before = RunPage()->NumTested();
        for (int i = 0; i < 3 && RunPage()->NumTested() == before; ++i) RunOne();
        QVERIFY2(RunPage()->NumTested() == before + 1, qPrintable(RunPage()->MessageText()));
    }
    void Shot(QWidget* page) {
        QCoreApplication::processEvents();
        const QString dir = qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath());
        QVERIFY(page->grab().save(dir + "/" + page->objectName() + ".png"));
    }
    // Feeds the run page one Progress as the engine would.
    static Variant Update(int code, const QString& msg, const QList<QPair<int, Variant>>& state, const Variant& data,
                          const Variant& pf) {
        VBArray s = VBArray::Variants(1, kPPNumDataItems);
        for (int i = 1; i <= kPPNumDataItems; ++i) s.set(i, Variant(int16_t(0)));
        s.set(kPPCurrSubTest, Variant(int16_t(1)));
        for (const auto& kv : state) s.set(kv.first, kv.second);
        VBArray u = VBArray::Variants(1, kPPProgressInfoItems);
        u.set(kPPProgTestCode, Variant(int16_t(code)));
        u.set(kPPProgTestMsg, Variant(msg));
        u.set(kPPProgTestState, Variant(s));
        u.set(kPPProgTestData, data);
        u.set(kPPProgTestPFData, pf);
        return Variant(u);
    }
    static Variant Data(const QString& p, const QString& vj, const QString& tj, const QString& z) {
        VBArray d = VBArray::Variants(1, kPDataNumItems);
        d.set(kPDataPwr, Variant(p));
        d.set(kPDataDeltaVj, Variant(vj));
        d.set(kPDataDeltaTj, Variant(tj));
        d.set(kPDataZ, Variant(z));
        return Variant(d);
    }
    static Variant PassFail(int bins, int bin, bool passed) {
        VBArray a = VBArray::Variants(1, kPFDataNumItems);
        a.set(kPFDataNumBins, Variant(int16_t(bins)));
        a.set(kPFDataBin, Variant(int16_t(bin)));
        a.set(kPFDataPassed, Variant(passed));
        return Variant(a);
    }
    static void Feed(Variant u) {
        bool cancel = false;
        RunPage()->OnProgress(u, cancel);
    }

private slots:
    void init() {
        fx.SetUp();
        QVERIFY(fx.Start());
    }
    void cleanup() { fx.TearDown(); }

    // ------------------------------------------------------------ main road

    void mainRoadBinsATestAsTheDataFileRecordsIt() {
        const double rise = NetworkRise(kAmps * kHeatVolts, 0.1);
        // Bin 2 holds the device: its rise lies between the first two limits.
        const QList<double> bins{std::round(rise * 0.5 * 10) / 10, std::round(rise * 2), std::round(rise * 4)};
        OpenSetupPage();
        NewSetup("PP1", 0.1, kAmps, "Lot1");
        Shot(SetupPage());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(SinglePage()), qPrintable(BoxPrompts().join(" // ")));
        SetBins(bins);
        Shot(SinglePage());
        Click(SinglePage()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(RunPage()), qPrintable(BoxPrompts().join(" // ")));
        frmPulseTestRun* r = RunPage();
        QVERIFY2(kestrel::test::Spin([r] { return r->MessageText().contains("... ready ..."); }, 10000),
                 qPrintable(r->MessageText()));
        QVERIFY(r->ShowBins());
        QCOMPARE(r->LabelDataFileFld->text(), QString("Lot1"));
        // Read 100 us after the pulse, where the network's rise has not yet
        // cooled off measurably.
        StepTo(r->UpDownMeasureDelay, 100);
        RunRecorded();
        QCOMPARE(modPulsePages::ElemInt(G().gTestMgr->System()->OpParams(), kOpPMeasDelay), 100);
        QVERIFY2(r->MessageText().endsWith(" Pulse test completed!"), qPrintable(r->MessageText()));
        QVERIFY(!r->MessageRed());
        Shot(r);

        // The grid row is the data file's last test, field by field.
        const QStringList file = LastDataRow(DataFilePath("PP1", "Lot1_Pul.txt"));
        QVERIFY2(file.size() >= 11, qPrintable(file.join("|")));
        QVERIFY(r->GridMeasure->Rows() >= 1);
        const QStringList row = r->GridMeasure->RowText(r->GridMeasure->Rows() - 1).split(',');
        QCOMPARE(row.size(), 6);
        QCOMPARE(row[0], file[0]);                                      // test number
        QCOMPARE(row[1].trimmed(), file[1]);                            // device id
        QCOMPARE(row[2].trimmed().toDouble(), file[6].toDouble());      // power
        QCOMPARE(row[3].trimmed().toDouble(), file[7].toDouble());      // delta Vj
        QCOMPARE(row[4].trimmed().toDouble(), file[8].toDouble());      // delta Tj
        QCOMPARE(row[5].trimmed().toDouble(), file[9].toDouble());      // Z
        // The simulated network's rise, and the bin the criteria give it. The
        // engine's trial pulses before the first recorded test leave the slow
        // sink stage warm and still cooling, so the rise reads up to 10 % low.
        QVERIFY2(row[4].toDouble() <= rise * 1.02 && row[4].toDouble() >= rise * 0.9, qPrintable(row.join(",") + " rise " + QString::number(rise)));
        QCOMPARE(file[10], QString("B2"));
        QCOMPARE(r->lblBinNumFld->text(), QString("2"));
        QCOMPARE(r->NumTested(), 1);
        QCOMPARE(r->lblTjDataFld(0)->text(), QString::number(qRound(row[4].toDouble())));

        // The setup file keeps the die-attach data.
        const QString setup = fx.fx.Data("PP1");
        QCOMPARE(Ini(setup, "DieAttachCriteria", "SenseType"), QString("0"));
        QCOMPARE(Ini(setup, "DieAttachCriteria", "SenseCh"), QString("1"));
        QCOMPARE(Ini(setup, "DieAttachCriteria", "UseCrit"), QString("1"));
        for (int k = 1; k <= 3; ++k) {
            const QStringList c = Ini(setup, "DieAttachCriteria", QString("Criterion%1").arg(k)).split(',');
            QCOMPARE(c.size(), 2);
            QCOMPARE(c[0].toDouble(), bins[k - 1]);
            QCOMPARE(c[1].toInt(), 4 + k);
        }
        QCOMPARE(Ini(setup, "DieAttachCriteria", "Criterion4").split(',').value(0).toDouble(), 0.0);

        // The accuracy window reads the newest result: Z and |slope x 0.002 / dTj|.
        QString value, accuracy, caption;
        WhenShown("frmPulseTestAccuracyEstimate", [&](Form* f) {
            auto* a = static_cast<frmPulseTestAccuracyEstimate*>(f);
            value = a->LabelValue->text();
            accuracy = a->LabelAccuracy->text();
            caption = a->frameAccEstimates->title();
            a->grab().save(qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath()) + "/frmPulseTestAccuracyEstimate.png");
            Click(a->SonicClickOKBtn);
        });
        Click(r->cmdAccuracyEstimate);
        QCOMPARE(value.toDouble(), row[5].toDouble());
        QCOMPARE(accuracy, VB::Format(Variant(500 * 0.002 / row[4].toDouble() * 100), "#0.00"));
        QCOMPARE(caption, QString("Active Test 1: Channel 1"));
        QVERIFY(WaitActive(r));
        QVERIFY(r->GridMeasure->Rows() >= 1);
        QVERIFY(r->PowerOn());

        // Home switches the supply off.
        Click(r->Banner.SonicClickHomeBtn);
        QVERIFY(!r->PowerOn());
    }

    // ------------------------------------------------------------ set-up page

    void continueRoutesByTheDataFile_data() {
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<bool>("multiFile");
        QTest::addColumn<QString>("page");
        QTest::newRow("no data") << QString() << false << "frmPulseTestSingleTestCond";
        QTest::newRow("new data file") << "New1" << false << "frmPulseTestSingleTestCond";
        QTest::newRow("multiple-test data file") << "Multi1" << true << "frmPulseTestMultiTestCond";
    }
    void continueRoutesByTheDataFile() {
        QFETCH(QString, dataFile);
        QFETCH(bool, multiFile);
        QFETCH(QString, page);
        if (multiFile) {
            // A data file that recorded a multiple test, written by the engine.
            OpenSetupPage();
            NewSetup("PPM", 0.1, kAmps, dataFile);
            Click(SetupPage()->SonicClickContinueBtn);
            QVERIFY(WaitActive(SinglePage()));
            Click(SinglePage()->SonicClickMultiTestBtn);
            QVERIFY(WaitActive(MultiPage()));
            Click(MultiPage()->SonicClickContinueBtn);
            QVERIFY(WaitActive(RunPage()));
            QVERIFY(kestrel::test::Spin([] { return RunPage()->MessageText().contains("ready"); }, 10000));
            RunRecorded();
            Click(RunPage()->Banner.SonicClickHomeBtn);
            QVERIFY(WaitActive(modPageStack::MainPage()));
            QVERIFY(QFile::exists(DataFilePath("PPM", dataFile + "_Pul.txt")));
            OpenSetupPage();
            TypeInto(SetupPage()->SetupBox(), "PPM", SetupPage()->SetupFileComment);
            TickTo(SetupPage()->DataFileTypeBtn(1), true);
            TypeInto(SetupPage()->DataBox(), dataFile);
        } else {
            OpenSetupPage();
            NewSetup("PPR", 0.1, kAmps, dataFile);
        }
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(kestrel::test::Spin([&] { return FormRuntime::Instance().ActiveForm() &&
                                             FormRuntime::Instance().ActiveForm()->objectName() == page; }, 5000));
        QCOMPARE(SetupPage()->DataFileInfo().isEmpty(), !multiFile);
    }

    void pickingAnotherSetupStoresTheOneLeftUnderItsName() {
        OpenSetupPage();
        NewSetup("SetA", 0.2, kAmps, QString());
        TypeInto(SetupPage()->SetupFileComment, "comment of A", SetupPage()->txtBoxSlope);
        TypeInto(SetupPage()->SetupBox(), "SetB", SetupPage()->SetupFileComment);
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), QString("SetB"));
        const QByteArray a = Env().ReadFile(fx.fx.Data("SetA"));
        QVERIFY2(a.contains("comment of A"), a.constData());
        // A new name starts in "No Data " with the values shown.
        QVERIFY(SetupPage()->DataFileTypeBtn(0)->Value());
    }

    void operatorModeGreysParametersButNotChannelsOrDataOptions() {
        OpenSetupPage();
        NewSetup("Op1", 0.1, kAmps, QString());
        Click(SetupPage()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        G().gSysParams.array().set(kSP_AnalyzerMode, Variant(int16_t(-1)));
        OpenSetupPage();
        frmPulseTestSetup* p = SetupPage();
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), QString("Op1"));
        for (QWidget* w : std::initializer_list<QWidget*>{p->MaskEdBoxPPDuration, p->MaskEdBoxPPMagnitude, p->ComboDevType,
                                                          p->SetupFileComment, p->txtBoxSlope, p->SenseCurrent(0)})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        for (QWidget* w : std::initializer_list<QWidget*>{p->UpDownChanSel, p->TextChanSel, p->DataFileTypeBtn(1),
                                                          p->SetupBox()})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(p->SonicClickContinueBtn->isEnabled());
    }

    // Mend: the low-current offer prints the currents as readings.
    void lowCurrentOfferPrintsTheRealCurrents() {
        OpenSetupPage();
        NewSetup("Low1", 0.1, kAmps, QString());
        Click(SetupPage()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        // A setup file whose magnitude lies below this analyzer's minimum (one
        // written on an analyzer of a lower range; the server takes a file as
        // it reads it).
        QVERIFY(Profile::WritePrivateProfileString("PowerPulse", "CurrentLevel", "0.01", fx.fx.Data("Low1")));
        Profile::ClearCache();
        QCOMPARE(G().gCurrLo, 0.03f);
        Env().Answer("This Setup-File Current", Desktop::vbYes);
        OpenSetupPage();
        const QStringList boxes = BoxPrompts();
        const QString offer = "This Setup-File Current of 0.010A is less than the minimum 0.030A for this analyzer "
                              "configuration.\r\nDo you want to change this current to 0.030A ?";
        QVERIFY2(boxes.contains(offer), qPrintable(boxes.join(" // ")));
        QCOMPARE(SetupPage()->MaskEdBoxPPMagnitude->Text(), QString("0.030"));
    }

    // ------------------------------------------------------------ conditions pages

    void singlePageTestInfoHoldsEveryElementWithItsSubtype() {
        OpenSetupPage();
        NewSetup("TI1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(SinglePage()));
        QVERIFY(SinglePage()->testInfo().isEmpty());
        SetBins({2, 4});
        Click(SinglePage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(RunPage()));
        const Variant ti = SinglePage()->testInfo();
        QVERIFY(ti.isArray());
        const VBArray& a = ti.array();
        QCOMPARE(a.LBound(), 1);
        QCOMPARE(a.UBound(), 12);
        const Variant tv = a.get(kPPTestInfoData);
        const VBArray& t = tv.array();
        QCOMPARE(t.UBound(1), 1);
        QCOMPARE(t.UBound(2), 4);
        QCOMPARE(t.get(1, 1).type(), VarType::Boolean);
        QCOMPARE(t.get(1, 1).toBool(), true);
        QCOMPARE(t.get(1, 2).type(), VarType::Integer);
        QCOMPARE(VB::CInt(t.get(1, 2)), int16_t(0));
        QCOMPARE(t.get(1, 3).type(), VarType::Integer);
        QCOMPARE(VB::CInt(t.get(1, 3)), int16_t(1));
        QCOMPARE(t.get(1, 4).type(), VarType::Boolean);
        QCOMPARE(t.get(1, 4).toBool(), true);
        QCOMPARE(a.get(kPPTestInfoSenseMode).type(), VarType::Integer);
        const Variant cv = a.get(kPPTestInfoCriteria);
        const VBArray& c = cv.array();
        QCOMPARE(c.UBound(1), 8);
        QCOMPARE(c.get(1, 1).type(), VarType::Single);
        QCOMPARE(VB::CSng(c.get(2, 1)), 4.0f);
        QCOMPARE(c.get(2, 2).type(), VarType::Integer);
        QCOMPARE(VB::CInt(c.get(2, 2)), int16_t(6));
        QCOMPARE(a.get(kPPTestInfoChanMode).type(), VarType::Long);
        QCOMPARE(a.get(kPPTestInfoTestMode).type(), VarType::Long);
        QCOMPARE(VB::CLng(a.get(kPPTestInfoTestMode)), int32_t(kPPTestTypeSingle));
        // The run page wrote the trial-pulse flag into its own copy only.
        QVERIFY(a.get(kPPTestInfoTrialPulses).isEmpty());
        QVERIFY(a.get(kPPTestInfoAutoCurr).isEmpty());
        QVERIFY(a.get(kPPTestInfoTestRepeats).isEmpty());
        QVERIFY(a.get(kPPTestInfoTestRepeatInterval).isEmpty());
        QCOMPARE(a.get(kPPTestInfoHandlerActive).type(), VarType::Boolean);
        QCOMPARE(a.get(kPPTestInfoBatchActive).type(), VarType::Boolean);
        QCOMPARE(a.get(kPPTestInfoBatchFileName).type(), VarType::String);
        QCOMPARE(a.get(kPPTestInfoBatchFileName).toString(), QString());
        const Variant runInfo = RunPage()->TestInfo();
        QCOMPARE(runInfo.array().get(kPPTestInfoTrialPulses).toBool(), true);
    }

    // The delta of the sense options reads as one word with its label:
    // "ΔTj (°C)", "ΔVj (mV)", on the single- and the multi-test page.
    void senseOptionsReadAsOneWord() {
        OpenSetupPage();
        NewSetup("TM1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(SinglePage()));
        const auto check = [](OptionButton* o, QWidget* label) {
            QStyleOptionButton opt;
            opt.initFrom(o);
            opt.text = o->text();
            const QRect text = o->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, o);
            const int deltaEnd = o->x() + text.left() + o->fontMetrics().horizontalAdvance(o->text());
            const int gap = label->x() - deltaEnd;
            // No wider than the space of a word, and no overlap.
            QVERIFY2(gap >= 0 && gap <= o->fontMetrics().horizontalAdvance(QLatin1Char(' ')),
                     qPrintable(QString("%1: %2 px between the delta and %3").arg(o->objectName()).arg(gap)
                                    .arg(label->objectName())));
            QCOMPARE(label->y() + label->height() > o->y() && label->y() < o->y() + o->height(), true);
        };
        check(SinglePage()->OptSenseMode(0), SinglePage()->lblSenseTj);
        check(SinglePage()->OptSenseMode(2), SinglePage()->lblSenseVj);
        Click(SinglePage()->SonicClickMultiTestBtn);
        QVERIFY(WaitActive(MultiPage()));
        check(MultiPage()->OptSenseMode(0), MultiPage()->lblSenseTj);
        check(MultiPage()->OptSenseMode(2), MultiPage()->lblSenseVj);
    }

    void multiPageTestInfoSendsTheRelayShown() {
        OpenSetupPage();
        NewSetup("TM1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(SinglePage()));
        Click(SinglePage()->SonicClickMultiTestBtn);
        frmPulseTestMultiTestCond* m = MultiPage();
        QVERIFY(WaitActive(m));
        Shot(m);
        // Only test 2's box is ready; checking it readies test 3.
        QVERIFY(m->CheckTest(1)->isEnabled());
        QVERIFY(!m->CheckTest(2)->isEnabled());
        TickTo(m->CheckTest(1), true);
        QVERIFY(m->CheckTest(2)->isEnabled());
        QVERIFY(m->TextRelaySel(1)->isEnabled());
        // A relay typed into the box is the relay sent.
        TypeInto(m->TextRelaySel(0), "3", m->TextRelaySel(1));
        StepTo(m->UpDownRelaySel(1), 6);
        TickTo(m->OptTestMode(1), true);
        Click(m->SonicClickContinueBtn);
        QVERIFY(WaitActive(RunPage()));
        const Variant av = m->testInfo();
        const VBArray& a = av.array();
        const Variant tv = a.get(kPPTestInfoData);
        const VBArray& t = tv.array();
        QCOMPARE(t.UBound(1), 8);
        QCOMPARE(t.get(1, 1).toBool(), true);
        QCOMPARE(VB::CInt(t.get(1, 2)), int16_t(3));
        QCOMPARE(t.get(2, 1).toBool(), true);
        QCOMPARE(VB::CInt(t.get(2, 2)), int16_t(6));
        QCOMPARE(t.get(3, 1).toBool(), false);
        for (int i = 1; i <= 8; ++i) QCOMPARE(t.get(i, 4).toBool(), false);
        QCOMPARE(a.get(kPPTestInfoSenseMode).type(), VarType::Integer);
        QVERIFY(a.get(kPPTestInfoCriteria).isEmpty());
        QCOMPARE(a.get(kPPTestInfoChanMode).type(), VarType::Integer);
        QCOMPARE(VB::CInt(a.get(kPPTestInfoChanMode)), int16_t(kPPChannelSingle));
        QCOMPARE(a.get(kPPTestInfoTestMode).type(), VarType::Long);
        QCOMPARE(VB::CLng(a.get(kPPTestInfoTestMode)), int32_t(kPPTestTypeMulti));
        for (int i = 6; i <= 12; ++i) QVERIFY(a.get(i).isEmpty());
        QVERIFY(!RunPage()->ShowBins());
    }

    // A new setup starts at the analyzer's lowest current, shown and in the
    // setup, not at 0 A.
    void newSetupStartsAtTheLowestCurrent() {
        OpenSetupPage();
        frmPulseTestSetup* p = SetupPage();
        TypeInto(p->SetupBox(), "Fresh", p->SetupFileComment);
        QVERIFY(G().gCurrLo > 0.0f);
        QCOMPARE(p->MaskEdBoxPPMagnitude->Text(), modNumFormat::FormatReading(G().gCurrLo));
        QCOMPARE(float(VB::CSng(modSetupPage::Field(G().gSetupData, kSPMagnitude))), G().gCurrLo);
    }

    // A pulse value the page cannot use is repaired as it is left, or
    // refused when it is not a number, and the status bar says what is used
    // and why.
    void typedPulseValuesAreRepairedAndSaidSo_data() {
        QTest::addColumn<bool>("magnitude");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("note");
        QTest::newRow("duration beyond its limits") << false << "9" << "Pulse duration: 9 is above its maximum of 6; 6.000 is used.";
        QTest::newRow("duration below its limits") << false << "0" << "Pulse duration: 0 is below its minimum of 0.005; 0.005 is used.";
        QTest::newRow("letters in a duration") << false << "1x" << "\"1x\" is not a number. Pulse duration stays 0.100.";
        QTest::newRow("current beyond the analyzer's") << true << "5000" << "Pulse magnitude: 5000 is above its maximum of %1; %2 is used.";
        QTest::newRow("a current in range") << true << "1" << "";
    }
    void typedPulseValuesAreRepairedAndSaidSo() {
        QFETCH(bool, magnitude);
        QFETCH(QString, typed);
        QFETCH(QString, note);
        OpenSetupPage();
        frmPulseTestSetup* p = SetupPage();
        TypeInto(p->SetupBox(), "Rep", p->SetupFileComment);
        if (note.contains("%1")) note = note.arg(VB::CStr(Variant(G().gCurrHi)), modNumFormat::FormatReading(G().gCurrHi));
        modPageLayout::SetStatusText(QString(), p);
        MaskEdBox* box = magnitude ? p->MaskEdBoxPPMagnitude : p->MaskEdBoxPPDuration;
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, typed);
        p->SetupFileComment->setFocus();
        QCoreApplication::processEvents();
        QVERIFY2(note.isEmpty() ? StatusOf(p).isEmpty() : StatusOf(p).endsWith(note), qPrintable(StatusOf(p)));
    }

    // The relay typed into a bin's box is the relay the bin activates; an
    // empty box or one beyond the relays is repaired as it is left, and the
    // status bar says so.
    void typedBinRelaysAreTakenOrRepaired() {
        OpenSetupPage();
        NewSetup("Rly", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(SinglePage()));
        frmPulseTestSingleTestCond* s = SinglePage();
        TickTo(s->chkBoxUseDACrit, true);
        auto type = [s](QLineEdit* box, const QString& text) {
            box->setFocus();
            box->selectAll();
            if (text.isEmpty()) QTest::keyClick(box, Qt::Key_Delete);
            else QTest::keyClicks(box, text);
            if (box != s->MaskEdBoxLessThan(0)) s->MaskEdBoxLessThan(0)->setFocus();
            else s->TextChanSel(0)->setFocus();
            QCoreApplication::processEvents();
        };
        const QStringList limits{"1", "2", "3", "4"}, relays{"5", "", "3", "12"};
        const QList<int> used{5, 0, 3, 8};
        const QStringList notes{"", "Relay of bin #2: the box was left empty; it stays 0.", "",
                                "Relay of bin #4: 12 is above its maximum of 8; 8 is used."};
        for (int k = 0; k < 4; ++k) {
            type(s->MaskEdBoxLessThan(k), limits[k]);
            modPageLayout::SetStatusText(QString(), s);
            type(s->TextChanSel(k), relays[k]);
            QCOMPARE(s->TextChanSel(k)->Text(), QString::number(used[k]));
            QCOMPARE(s->UpDownChanSel(k)->Value(), used[k]);
            QCOMPARE(StatusOf(s), notes[k]);
        }
        Click(s->SonicClickContinueBtn);
        QVERIFY2(WaitActive(RunPage()), qPrintable(BoxPrompts().join(" // ")));
        const Variant crit = modPulsePages::Elem(s->testInfo(), kPPTestInfoCriteria);
        for (int k = 1; k <= 4; ++k) QCOMPARE(int(VB::CInt(crit.array().get(k, 2))), used[k - 1]);
    }

    // Mend: every filled threshold is compared with the row above.
    void binOrderIsChecked_data() {
        QTest::addColumn<QList<double>>("limits");
        QTest::addColumn<bool>("refused");
        QTest::newRow("10, 10") << QList<double>{10, 10} << false;
        QTest::newRow("10, 5") << QList<double>{10, 5} << true;
        QTest::newRow("5, 0.001") << QList<double>{5, 0.001} << true;
    }
    void binOrderIsChecked() {
        QFETCH(QList<double>, limits);
        QFETCH(bool, refused);
        OpenSetupPage();
        NewSetup("Ord1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(SinglePage()));
        SetBins(limits);
        Env().Boxes().clear();
        Click(SinglePage()->SonicClickContinueBtn);
        const QString msg = "Error: Bin Criteria are not in ascending order.|0|Invalid Criteria Sequence";
        QCOMPARE(Env().Boxes().contains(msg), refused);
        if (refused) QCOMPARE(FormRuntime::Instance().ActiveForm(), SinglePage());
        else QVERIFY(WaitActive(RunPage()));
    }

    // Mend: unchecking Auto-Handler without a batch list leaves no batch.
    void autoHandlerUncheckedWithoutBatchListLeavesNoBatch() {
        OpenSetupPage();
        NewSetup("AH1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        frmPulseTestSingleTestCond* s = SinglePage();
        QVERIFY(WaitActive(s));
        TickTo(s->ChkBoxHandler, true);
        QCOMPARE(s->TestType(), int32_t(kPPTestTypeRepeat));
        QVERIFY(!s->TextTestRepeats->isEnabled());
        TickTo(s->ChkBoxHandler, false);
        QCOMPARE(s->chkBoxPPBatchActive->Value(), vbUnchecked);
        QVERIFY(s->ChkBoxHandler->isEnabled());
        QVERIFY(s->TestType() != kPPTestTypeBatch);
        Click(s->SonicClickContinueBtn);
        QVERIFY(WaitActive(RunPage()));
        QCOMPARE(ElemBoolOf(s->testInfo(), kPPTestInfoBatchActive), false);
    }
    static bool ElemBoolOf(const Variant& v, int i) { return modPulsePages::ElemBool(v, i); }

    void absentPartHandlerShowsTheHardwareErrorAndStays() {
        OpenSetupPage();
        NewSetup("PH1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        frmPulseTestSingleTestCond* s = SinglePage();
        QVERIFY(WaitActive(s));
        TickTo(s->ChkBoxHandler, true);
        QString shown;
        WhenShown("frmSystemHardwareError", [&shown](Form* f) {
            shown = static_cast<frmSystemHardwareError*>(f)->LabelError->text();
            f->grab().save(qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath()) + "/frmSystemHardwareError.png");
            Click(static_cast<frmSystemHardwareError*>(f)->SonicClickOKBtn);
        });
        Click(s->SonicClickContinueBtn);
        QCOMPARE(shown, QString("The Device Handler Interface was Not Found. Please check Power and USB connections and "
                                "try again..."));
        QVERIFY2(StatusOf(s).contains("Error"), qPrintable(StatusOf(s)));
        QVERIFY(WaitActive(s));
        QVERIFY(!s->testInfo().isEmpty());
    }

    void senseLabelClickSelectsItsOption() {
        OpenSetupPage();
        NewSetup("Lb1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        frmPulseTestSingleTestCond* s = SinglePage();
        QVERIFY(WaitActive(s));
        QVERIFY(s->OptSenseMode(0)->Value());
        QTest::mouseClick(s->lblSenseVj, Qt::LeftButton);
        QVERIFY(s->OptSenseMode(2)->Value());
        QTest::mouseClick(s->lblSenseTj, Qt::LeftButton);
        QVERIFY(s->OptSenseMode(0)->Value());
    }

    // ------------------------------------------------------------ run page

    void progressCodesSetTheOutcomeFlags() {
        struct Case {
            const char* name;
            int code;
            QString msg;
            int flagField;
            QString flag;
            bool rowAdded;
        };
        const Case cases[] = {
            {"ok", kErrPPOK, "ok", 0, "", true},
            {"trial", kErrPPOKTrial, "trial", 0, "bTrialPulse", true},
            {"flags low power", kErrPPOKFlags, "", kPPFlagLowPwr, "bPulseError", true},
            {"flags oscillation", kErrPPOKFlags, "", kPPFlagOscil, "bPulseError", true},
            {"flags none", kErrPPOKFlags, "", 0, "", true},
            {"oscillation at the lowest gain", kErrPPOscilMinGain, "", 0, "bAbortCode", false},
            {"bad thermocouple", kErrPPTCoupleBad, "", 0, "bAbortCode", false},
            {"overwattage", kErrPPOverwattage, "", 0, "bAbortCode", false},
            {"no current", kErrPPAPNoCurrFlow, "", 0, "bAbortCode", false},
            {"low current", kErrPPAPLowCurrFlow, "", 0, "bAbortCode", false},
            {"call timed", kErrPPPulse, "Call Timed out", 0, "bCallTimed", true},
            {"failed more than 3", kErrPPPulse, "failed more than 3 times", 0, "bFailedMoreThan3", true},
            {"other code with Error", kErrPPPulseDMA, "Error: DMA", 0, "bPulseError", true},
            {"other code", kErrPPPulseDMA, "fine", 0, "", true},
        };
        ReadyRunPage("Pg1", 0.1, QString());
        frmPulseTestRun* r = RunPage();
        for (const Case& c : cases) {
            r->ClearTestOutcome();
            const int rowsBefore = r->RowCount();
            QList<QPair<int, Variant>> state{{kPPNumTested, Variant(int16_t(4))}, {kPPDevId, Variant("7")}};
            if (c.flagField) state << QPair<int, Variant>{c.flagField, Variant(int16_t(1))};
            Feed(Update(c.code, c.msg, state, Data("4.00", "7", "3.3", "0.833"), Variant()));
            const bool pulseError = c.flag == "bPulseError" || c.code == kErrPPPulse;
            QVERIFY2(r->OutcomeFlag("bPulseError") == pulseError, c.name);
            for (const char* f : {"bTrialPulse", "bAbortCode", "bCallTimed", "bFailedMoreThan3"})
                QVERIFY2(r->OutcomeFlag(f) == (c.flag == f), c.name);
            QVERIFY2(r->RowCount() == rowsBefore + (c.rowAdded ? 1 : 0), c.name);
            QVERIFY2(r->MessageRed() == (pulseError || c.flag == "bAbortCode"), c.name);
        }
        // A cancel coming from the engine counts as an abort.
        r->ClearTestOutcome();
        Variant u = Update(kErrPPOK, "", {}, Data("4", "7", "3.3", "0.8"), Variant());
        bool cancel = true;
        const int rows = r->RowCount();
        r->OnProgress(u, cancel);
        QVERIFY(r->OutcomeFlag("bAbortCode"));
        QCOMPARE(r->RowCount(), rows);
    }

    void resultRowsFollowTheStartAndTheSenseMode() {
        ReadyRunPage("Rw1", 0.1, QString());
        frmPulseTestRun* r = RunPage();
        // A Verify test numbered 9.
        ClickWhenEnabled(r->SonicClickVerifyBtn);
        QVERIFY(WaitTestEnded());
        r->ClearTestOutcome();
        Feed(Update(kErrPPOK, "", {{kPPNumTested, Variant(int16_t(9))}, {kPPDevId, Variant("12")}},
                    Data("4.00", "7", "3.3", "0.833"), Variant()));
        QCOMPARE(r->ResultRow(1, r->CurrentRow()), QString("9V,12,4.00,7,3.3,0.833"));
        // A row of a sub-test that is not active is not stored.
        Feed(Update(kErrPPOK, "", {{kPPNumTested, Variant(int16_t(9))}, {kPPCurrSubTest, Variant(int16_t(2))}},
                    Data("1", "1", "1", "1"), Variant()));
        QCOMPARE(r->ResultRow(2, r->CurrentRow()), QString());
    }

    void senseModeTwoRowsCarryNoTjOrImpedance() {
        OpenSetupPage();
        NewSetup("Vj1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(SinglePage()));
        TickTo(SinglePage()->OptSenseMode(2), true);
        Click(SinglePage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(RunPage()));
        frmPulseTestRun* r = RunPage();
        QVERIFY(kestrel::test::Spin([r] { return r->MessageText().contains("ready"); }, 10000));
        QCOMPARE(r->SenseMode(), int16_t(2));
        QCOMPARE(r->lblDeltaData->text(), QString("Vj (mV)"));
        RunOne();
        const QStringList row = r->GridMeasure->RowText(0).split(',');
        QCOMPARE(row.size(), 6);
        QVERIFY(!row[3].trimmed().isEmpty());
        QCOMPARE(row[4], QString());
        QCOMPARE(row[5], QString());
        QCOMPARE(r->lblTjDataFld(0)->text(), QString::number(qRound(row[3].toDouble())));
        QVERIFY(!r->cmdAccuracyEstimate->isEnabled());
    }

    void binDisplayAndMagnitudeSteps() {
        ReadyRunPage("Bn1", 0.1, QString(), {2, 4, 8});
        frmPulseTestRun* r = RunPage();
        struct Bin {
            bool handler;
            int bins, bin;
            bool passed;
            const char* shown;
            bool red;
        };
        const Bin binCases[] = {
            {false, 2, 0, false, "F", true},  {false, 1, 1, true, "P", false}, {false, 3, 2, true, "2", false},
            {true, 3, 0, false, "4", false},  {true, 3, 1, true, "1", false},
        };
        for (const Bin& c : binCases) {
            G().gPartHandlerActive = Variant(c.handler);
            Feed(Update(kErrPPOK, "", {{kPPNumTested, Variant(int16_t(1))}}, Data("4", "7", "3.3", "0.8"),
                        PassFail(c.bins, c.bin, c.passed)));
            QCOMPARE(r->lblBinNumFld->text(), QString(c.shown));
            QCOMPARE(r->lblBinNumFld->palette().color(QPalette::WindowText), c.red ? QColor(255, 0, 0) : QColor(0, 255, 0));
        }
        G().gPartHandlerActive = Variant(false);

        // Magnitude steps by Ctrl+F5 / Ctrl+F6: one factor 1.1 or 0.909, held
        // inside the analyzer's range, the step control moved by one.
        QCOMPARE(G().gCurrHi, 10.0f);
        struct Step {
            double start;
            bool up;
            double expected;
        };
        const Step steps[] = {{10.0, true, 10.0}, {1.0, false, 0.909}, {1.0, true, 1.1}, {0.032, false, 0.03}, {9.5, true, 10.0}};
        for (const Step& c : steps) {
            modSetupPage::SetField(G().gSetupData, kSPMagnitude, Variant(float(c.start)));
            const int step = r->UpDownCurrent->Value();
            PressKey(r, c.up ? Qt::Key_F5 : Qt::Key_F6, Qt::ControlModifier);
            QVERIFY2(std::abs(modPulsePages::ElemDbl(G().gSetupData, kSPMagnitude) - c.expected) < 1e-4,
                     qPrintable(QString::number(c.start)));
            QCOMPARE(r->UpDownCurrent->Value(), step + (c.up ? 1 : -1));
            QCOMPARE(r->TextCurrent->Text(), modNumFormat::FormatReading(float(c.expected)));
        }
        // Three clicks on the up arrow: three steps of 1.1.
        modSetupPage::SetField(G().gSetupData, kSPMagnitude, Variant(1.0f));
        for (int i = 0; i < 3; ++i) ArrowUp(r->UpDownCurrent);
        QVERIFY(std::abs(modPulsePages::ElemDbl(G().gSetupData, kSPMagnitude) - 1.331) < 1e-3);
    }

    void theTwoHundredAndFirstTestKeepsTwoHundredRows() {
        ReadyRunPage("Rows1", 0.1, QString());
        frmPulseTestRun* r = RunPage();
        for (int n = 1; n <= 201; ++n)
            Feed(Update(kErrPPOK, "", {{kPPNumTested, Variant(int16_t(n))}, {kPPDevId, Variant(QString::number(n))}},
                        Data("4", "7", "3.3", "0.8"), Variant()));
        QCOMPARE(r->RowCount(), 201);
        QCOMPARE(r->GridMeasure->Rows(), 200);
        QCOMPARE(r->ResultRow(1, 1).section(',', 0, 0), QString("2"));
        QCOMPARE(r->ResultRow(1, 200).section(',', 0, 0), QString("201"));
        QCOMPARE(r->GridMeasure->RowText(199).section(',', 0, 0), QString("201"));
    }

    void undoTrimsTheDataFileOnlyForANumberedTest() {
        ReadyRunPage("Un1", 0.1, "UnLot");
        frmPulseTestRun* r = RunPage();
        const QString file = DataFilePath("Un1", "UnLot_Pul.txt");
        for (int i = 0; i < 3; ++i) RunRecorded();
        QCOMPARE(DataRowCount(file), 3);
        // Verify: the row is "3V"; its undo trims the file at test 3.
        ClickWhenEnabled(r->SonicClickVerifyBtn);
        QVERIFY(WaitTestEnded());
        QVERIFY2(r->ResultRow(1, r->CurrentRow()).startsWith(QString::number(r->NumTested()) + "V"),
                 qPrintable(r->ResultRow(1, r->CurrentRow())));
        const int before = DataRowCount(file);
        const int tested = r->NumTested();
        ClickWhenEnabled(r->SonicClickVerifyBtn, 20000, Qt::ShiftModifier);
        QCOMPARE(DataRowCount(file), before - 1);
        QCOMPARE(r->NumTested(), tested - 1);
        const int rowsLeft = r->RowCount();
        // A "-" row disappears from the grid; the file stays as it is.
        Feed(Update(kErrPPOKTrial, "trial", {{kPPNumTested, Variant(int16_t(r->NumTested()))}}, Data("4", "7", "3.3", "0.8"),
                    Variant()));
        QCOMPARE(r->ResultRow(1, r->CurrentRow()).section(',', 0, 0), QString("-"));
        const int rows = DataRowCount(file);
        ClickWhenEnabled(r->SonicClickVerifyBtn, 20000, Qt::ShiftModifier);
        QCOMPARE(DataRowCount(file), rows);
        QCOMPARE(r->RowCount(), rowsLeft);
        QCOMPARE(r->GridMeasure->Rows(), rowsLeft);
    }

    void aShortSinglePulseCannotBeStopped() {
        ReadyRunPage("St0", 0.5, QString());
        frmPulseTestRun* r = RunPage();
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(r->TestRunning());
        QVERIFY(!r->SonicClickStopTestBtn->isEnabled());
        QVERIFY(WaitTestEnded());
        QVERIFY(r->MessageText().endsWith(" Pulse test completed!"));
    }

    void stopInALongPulseAbortsIt() {
        ReadyRunPage("St2", 2.0, QString());
        frmPulseTestRun* r = RunPage();
        const int pid = ServerPid();
        QVERIFY(pid > 0);
        // The board holds the engine once the pulse current is on, so the
        // test is still in its pulse whatever the load; the server is then
        // held while the operator presses Stop, and both are let go well
        // inside the page's 5 s wait.
        Sim::Environment& bench = Sim::Bench();
        bench.HoldCurrentOn(20000);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY2(kestrel::test::Spin([&bench] { return bench.currentOnHeld.load() == 1; }, 15000), qPrintable(r->MessageText()));
        ::kill(pid, SIGSTOP);
        QVERIFY(r->TestRunning());
        QVERIFY(r->SonicClickStopTestBtn->isEnabled());
        QTimer::singleShot(300, [pid, &bench] {
            bench.ReleaseCurrentOn();
            ::kill(pid, SIGCONT);
        });
        Click(r->SonicClickStopTestBtn);
        QVERIFY(!r->TestRunning());
        QVERIFY2(r->MessageText().contains("Pulse test aborted!"), qPrintable(r->MessageText()));
        QVERIFY(!StatusOf(r).contains("Abort timed out."));
        QVERIFY(!r->PowerOn());
        QVERIFY(!r->AbortPending());
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
    }

    // An analyzer that acknowledges the pulse's switch-off late: the board
    // holds the engine as the pulse current goes on until the operator has
    // pressed Stop, so the abort reaches the engine while the current flows
    // and is answered at once; the switch-off that follows is acknowledged
    // only after the page's 5 s wait, and the engine's Completed after it.
    // Meanwhile the page is stopping: no test starts or is enabled, whatever
    // the tick or F6 do; Home stays possible and leaves the power off.
    // Real time: the page's wait for the engine counts real time (the engine runs in the server, a
    // process of its own, whose late answer no clock of the page can bring forward), so the test
    // takes as long as the hold it sets against that wait.
    void aLateSwitchOffGivesAbortTimedOutAndHoldsTheNextTestUntilCompleted_data() {
        QTest::addColumn<bool>("home");
        QTest::newRow("the engine's Completed frees the page") << false;
        QTest::newRow("Home during the stop") << true;
    }
    void aLateSwitchOffGivesAbortTimedOutAndHoldsTheNextTestUntilCompleted() {
        QFETCH(bool, home);
        ReadyRunPage("St3", 6.0, "St3Lot");
        frmPulseTestRun* r = RunPage();
        // The engine's trial pulses are behind it: the next test is one
        // pulse, whose junction samples wait out the pulse (and take calls).
        RunRecorded();
        const int tested = r->NumTested();
        QVERIFY(kestrel::test::Spin([r] { return r->SonicClickBeginTestBtn->isEnabled(); }, 10000));
        Sim::Environment& bench = Sim::Bench();
        const uint64_t stalls = bench.outputStalls.load();
        bench.HoldCurrentOn(20000);
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(r->TestRunning());
        QVERIFY2(kestrel::test::Spin([&bench] { return bench.currentOnHeld.load() == 1; }, 15000), qPrintable(r->MessageText()));
        QVERIFY(bench.commandAmps.load() > 0.0);
        QVERIFY(r->SonicClickStopTestBtn->isEnabled());
        // The switch-off is late by more than the page waits; the board lets
        // the pulse go on once the abort request is on its way.
        bench.StallCurrentOff(8000);
        QTimer::singleShot(0, [&bench] { bench.ReleaseCurrentOn(); });
        Click(r->SonicClickStopTestBtn);
        QCOMPARE(StatusOf(r), QString("Abort timed out."));
        QVERIFY(!r->TestRunning());
        QVERIFY(r->AbortPending());
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(!r->SonicClickVerifyBtn->isEnabled());
        // Neither the tick nor F6 starts or enables a test meanwhile.
        // (The page's own tick, raised now: the engine's late answer comes
        // sooner than the timer's next second.)
        QMetaObject::invokeMethod(r->TimerTc, "timeout", Qt::DirectConnection);
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(!r->SonicClickVerifyBtn->isEnabled());
        PressKey(r, Qt::Key_F6);
        QVERIFY(!r->TestRunning());
        // Begin Test stays greyed: nothing to click.
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->AbortPending());
        // The switch-off is still held: the late Completed has not come yet.
        QCOMPARE(bench.outputStalls.load(), stalls + 1);
        if (home) {
            // Home is not refused; it switches the power off once the engine
            // answers again, and the engine's end reaches the page first.
            Click(r->Banner.SonicClickHomeBtn);
            QVERIFY(kestrel::test::Spin([] { return FormRuntime::Instance().ActiveForm() == modPageStack::MainPage(); }, 20000));
            QVERIFY(!StatusOf(r).contains("Wait until pulse is completed!"));
            QVERIFY(!r->AbortPending());
            QVERIFY(!r->PowerOn());
            QCOMPARE(bench.powerStage.load(), 0);
        } else {
            QVERIFY(kestrel::test::Spin([r] { return !r->AbortPending(); }, 20000));
            QVERIFY2(r->MessageText().contains("Pulse test aborted!"), qPrintable(r->MessageText()));
            QVERIFY(kestrel::test::Spin([r] { return r->SonicClickBeginTestBtn->isEnabled(); }, 5000));
            QVERIFY(!r->PowerOn());
            QCOMPARE(bench.powerStage.load(), 0);
        }
        QCOMPARE(bench.outputStalls.load(), stalls + 2);
        QCOMPARE(bench.commandAmps.load(), 0.0);
        // The stopped pulse recorded nothing.
        QCOMPARE(r->NumTested(), tested);
        QCOMPARE(DataRowCount(DataFilePath("St3", "St3Lot_Pul.txt")), tested);
    }

    void magnitudeOutOfRangeKeepsTheStartButtonsGreyedThroughTicksAndF6() {
        OpenSetupPage();
        NewSetup("Big1", 0.1, kAmps, QString());
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY(WaitActive(SinglePage()));
        // The server keeps every stored magnitude inside the analyzer's range;
        // the run page judges it against the range the program holds, here
        // one narrower than the setup's 2 A.
        G().gCurrHi = 1.5f;
        Click(SinglePage()->SonicClickContinueBtn);
        frmPulseTestRun* r = RunPage();
        QVERIFY(WaitActive(r));
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(r->TimerTc->isActive());
        QVERIFY(kestrel::test::SpinTicks(r, "TimerTc", 2, 20000));
        PressKey(r, Qt::Key_F6);
        QVERIFY(!r->TestRunning());
        QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
        QVERIFY(!r->SonicClickVerifyBtn->isEnabled());
        // A greyed and an enabled button, read at their pixels: the greyed
        // face is lighter (tint 50 against 20) and carries no white caption.
        QCOMPARE(r->SonicClickBeginTestBtn->CaptionColor(), 0x808080);
        QCOMPARE(r->SonicClickBeginTestBtn->TintBright(), 50);
        SonicClickButton* home = r->Banner.SonicClickHomeBtn;
        QVERIFY(home->isEnabled());
        const QImage greyed = r->SonicClickBeginTestBtn->grab().toImage();
        const QImage enabled = home->grab().toImage();
        auto lightness = [](const QImage& img) {
            const QColor c = img.pixelColor(4, 4);
            return c.red() + c.green() + c.blue();
        };
        QVERIFY2(lightness(greyed) > lightness(enabled), qPrintable(QString("%1 %2").arg(lightness(greyed)).arg(lightness(enabled))));
        auto whitePixels = [](const QImage& img) {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    if (c.red() >= 250 && c.green() >= 250 && c.blue() >= 250) ++n;
                }
            return n;
        };
        QVERIFY(whitePixels(enabled) > 0);
        QCOMPARE(whitePixels(greyed), 0);
    }

    // Mend: the key-code window leaves the run page as it was.
    void keyCodeWindowLeavesTheRunPageAsItWas() {
        ReadyRunPage("Km1", 0.1, "KmLot");
        frmPulseTestRun* r = RunPage();
        RunRecorded();
        const int rows = r->RowCount();
        const QString msg = r->MessageText();
        bool shown = false, paramKeys = true, otherKeys = false;
        {
            // One showing for one key, once its window closed too.
            EachShowing keyMap("frmPulseTestKeyMap", [&](Form* f) {
                auto* k = static_cast<frmPulseTestKeyMap*>(f);
                shown = true;
                // The data file holds a test: the parameter keys are greyed.
                paramKeys = k->LabelKeyMap(3)->isEnabled() || k->LabelKeyMap(7)->isEnabled();
                otherKeys = k->LabelKeyMap(1)->isEnabled() && k->LabelKeyMap(11)->isEnabled();
                k->grab().save(qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath()) + "/frmPulseTestKeyMap.png");
                Click(k->SonicClickContinueBtn);
            });
            PressKey(r, Qt::Key_Home);
            QCOMPARE(keyMap.Count(), 1);
        }
        QVERIFY(shown);
        QVERIFY(!paramKeys);
        QVERIFY(otherKeys);
        QVERIFY(WaitActive(r));
        QCOMPARE(r->RowCount(), rows);
        QCOMPARE(r->GridMeasure->Rows(), rows);
        QCOMPARE(r->MessageText(), msg);
        QVERIFY(r->PowerOn());
    }

    // Mend: the editor gets the data file's path as its one argument.
    void editDatafileOpensTheEditorOnThePath() {
        ReadyRunPage("Ed1", 0.1, "EdLot");
        frmPulseTestRun* r = RunPage();
        RunRecorded();
        QVERIFY(r->SonicClickEditDatafileBtn->isEnabled());
        fx.fx.Launched().calls.clear();
        Click(r->SonicClickEditDatafileBtn);
        QCOMPARE(fx.fx.Launched().calls.size(), 1);
        const QStringList args = fx.fx.Launched().calls[0].second;
        QCOMPARE(args.size(), 1);
        QVERIFY2(args[0].endsWith("/Pulse/Ed1/EdLot_Pul.txt"), qPrintable(args[0]));
        QVERIFY(QFile::exists(args[0]));
    }

    void accuracyWindowStepsThroughTheActiveTests() {
        ReadyRunPage("Ac1", 0.1, QString());
        frmPulseTestAccuracyEstimate& a = frmPulseTestAccuracyEstimate::Instance();
        VBArray t(VarType::Variant, 1, 8, 1, 4);
        for (int i = 1; i <= 8; ++i) {
            t.set(i, 1, Variant(i == 2 || i == 5 || i == 7));
            t.set(i, 2, Variant(int16_t(0)));
            t.set(i, 3, Variant(int16_t(i)));
            t.set(i, 4, Variant(false));
        }
        VBArray info = VBArray::Variants(1, 12);
        info.set(kPPTestInfoData, Variant(t));
        a.Load();
        a.Setup(5, Variant(info), true);
        // Shown as the run page shows it (there modal, here beside the page).
        a.Show();
        QVERIFY(WaitActive(&a));
        QVERIFY(!a.SonicClickHelpBtn->isEnabled());
        QCOMPARE(a.LabelValue->text(), QString("-"));
        Click(a.SonicClickLeftBtn);
        QCOMPARE(a.CurrentTest(), int16_t(2));
        QVERIFY(!a.SonicClickLeftBtn->isEnabled());
        Click(a.SonicClickRightBtn);
        Click(a.SonicClickRightBtn);
        QCOMPARE(a.CurrentTest(), int16_t(7));
        QVERIFY(!a.SonicClickRightBtn->isEnabled());
        a.ShowNextActiveTest();
        QCOMPARE(a.CurrentTest(), int16_t(2));
        QVERIFY(!a.SonicClickLeftBtn->isEnabled());
        QVERIFY(a.SonicClickRightBtn->isEnabled());
        QCOMPARE(a.frameAccEstimates->title(), QString("Active Test 2: Channel 2"));
    }
};

KESTREL_QTEST_MAIN(PulsePagesTest)
#include "test_PulsePages.moc"
