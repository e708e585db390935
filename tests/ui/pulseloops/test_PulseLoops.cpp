// The power pulse run page's runs of many tests, driven from the main page as
// the operator drives them, against the real emberline on the simulated
// analyzer (virtual clock) across the real RPC: a repeat run with its thinned
// data file and undo, a batch run, a device that opens during a repeat run,
// part-handler runs against the simulated handler on a pseudo-terminal with
// their transcript and waits, and the ends of a loop (Home, midnight); then
// the surge set-up and run pages from the main page through the surge engine.
#include "../pulsepages/PulsePagesSupport.h"
#include "QtTestRunner.h"

#include "platform/clock/Clock.h"
#include "interface/generated/clsSystem.h"
#include "platform/sound/Sound.h"
#include "sim/serial/SimAccessory.h"
#include "ui/forms/ComboBox.h"
#include "ui/graphing/ChartControl.h"
#include "ui/pages/pulse/frmPulseTestGraphT.h"
#include "ui/pages/pulse/frmSurgeBatchTestRun.h"
#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"

#include <QRegularExpression>
#include <QTimer>

using namespace PulsePagesSupport;

namespace {
constexpr double kAmps = 2.0;

// How a repeat run with a failing device ends.
enum class RepeatEnd { ErrorsInARow, Completed, FailedPulse };

// The test numbers of the rows of a pulse data file, in file order.
QList<int> DataFileTests(const QString& path) {
    QFile f(path);
    QList<int> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromLatin1(f.readAll()).split(QRegularExpression("\r?\n"))) {
        const QStringList fields = line.split('|');
        bool num = false;
        const int n = fields.size() >= 10 ? fields[0].trimmed().toInt(&num) : 0;
        if (num) out << n;
    }
    return out;
}

// Calls `probe` at every turn of the event loop (a zero-time timer) until it
// returns true or the sampler is destroyed.
class Sampler {
public:
    explicit Sampler(std::function<bool()> probe) {
        mTimer.setInterval(0);
        QObject::connect(&mTimer, &QTimer::timeout, [this, probe] {
            if (probe()) mTimer.stop();
        });
        mTimer.start();
    }

private:
    QTimer mTimer;
};

int ColourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}
// A dark pixel (a line drawn on white) within two pixels.
bool DarkWithin(const QImage& img, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (img.valid(x + dx, y + dy) && ColourDistance(img.pixelColor(x + dx, y + dy), Qt::black) < 140) return true;
    return false;
}
}  // namespace

class PulseLoopsTest : public QObject {
    Q_OBJECT
    PulseFixture fx;
    std::unique_ptr<Sim::SimAccessory> mHandler, mSwitchBox;

    // Simulator settings beyond the fixture's, then the program's start.
    void StartWith(const QByteArray& simMore, const QByteArray& ports = {}) {
        if (!simMore.isEmpty()) {
            QByteArray ini = Env().ReadFile(Env().AppDir() + "Simulator.ini");
            Env().WriteFile(Env().AppDir() + "Simulator.ini", ini + simMore);
        }
        if (!ports.isEmpty()) Env().WriteFile(Env().AppDir() + "SerialPorts.ini", ports);
        QVERIFY(fx.Start());
    }
    Sim::SimAccessory* Attach(std::unique_ptr<Sim::SimAccessory>& slot, Sim::SimAccessory::Kind kind) {
        slot = std::make_unique<Sim::SimAccessory>(kind);
        QString err;
        if (!slot->Start(&err)) qWarning("%s", qPrintable(err));
        return slot.get();
    }
    void OpenSetupPage() {
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickPowerPulseBtn");
        QVERIFY(b && b->isEnabled());
        Click(b);
        QVERIFY(WaitActive(SetupPage()));
    }
    void NewSetup(const QString& name, double seconds, const QString& dataFile) {
        frmPulseTestSetup* p = SetupPage();
        TypeInto(p->SetupBox(), name, p->SetupFileComment);
        ChooseAt(p->ComboDevType, 1);
        StepTo(p->UpDownChanSel, 1);
        TypeInto(p->txtBoxSlope, "-500", p->txtBoxOffset);
        TypeInto(p->txtBoxOffset, "350", p->SetupFileComment);
        TypeInto(p->MaskEdBoxPPDuration, QString::number(seconds), p->SetupFileComment);
        TypeInto(p->MaskEdBoxPPMagnitude, QString::number(kAmps), p->SetupFileComment);
        if (!dataFile.isEmpty()) {
            TickTo(p->DataFileTypeBtn(1), true);
            TypeInto(p->DataBox(), dataFile);
        }
    }
    // From the main page to the conditions page of a new setup.
    void ToConditions(const QString& name, const QString& dataFile) {
        OpenSetupPage();
        NewSetup(name, 0.1, dataFile);
        Click(SetupPage()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(SinglePage()), qPrintable(BoxPrompts().join(" // ")));
    }
    void ToRunPage() {
        Click(SinglePage()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(RunPage()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY2(kestrel::test::Spin([] { return RunPage()->MessageText().contains("... ready ..."); }, 10000),
                 qPrintable(RunPage()->MessageText()));
    }
    void SetRepeats(int count, int interval) {
        StepTo(SinglePage()->UpDownTestRepeats, count);
        StepTo(SinglePage()->UpDownTestInterval, interval);
        QCOMPARE(SinglePage()->TestType(), int32_t(kPPTestTypeRepeat));
    }
    void SetBins(const QList<double>& limits) {
        frmPulseTestSingleTestCond* s = SinglePage();
        TickTo(s->chkBoxUseDACrit, true);
        for (int k = 0; k < limits.size(); ++k) {
            TypeInto(s->MaskEdBoxLessThan(k), QString::number(limits[k]));
            StepTo(s->UpDownChanSel(k), 5 + k);
        }
    }
    // One test that delivers a pulse, so the repeat box may be ticked.
    void FirstPulse() {
        frmPulseTestRun* r = RunPage();
        QVERIFY(!r->chkBoxRepTest->isEnabled());
        for (int i = 0; i < 3 && !r->chkBoxRepTest->isEnabled(); ++i) {
            Click(r->SonicClickBeginTestBtn);
            QVERIFY(WaitTestEnded());
        }
        QVERIFY2(r->chkBoxRepTest->isEnabled(), qPrintable(r->MessageText()));
        TickTo(r->chkBoxRepTest, true);
    }
    // Grid rows (sub-test 1) whose test number is a plain number.
    static QStringList NumberedRows() {
        QStringList out;
        for (int r = 1; r <= RunPage()->RowCount() && r <= 200; ++r) {
            const QString row = RunPage()->ResultRow(1, r);
            bool num = false;
            row.section(',', 0, 0).toInt(&num);
            if (num) out << row;
        }
        return out;
    }
    void Shot(QWidget* page, const QString& name) {
        QCoreApplication::processEvents();
        const QString dir = qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath());
        QVERIFY(page->grab().save(dir + "/" + name + ".png"));
    }
    // The handler's frames since its transcript was cleared, once it has
    // taken in everything the page sent.
    QStringList HandlerFrames() {
        QTest::qWait(50);
        return mHandler->Frames();
    }
    void WriteHandlerDelays() {
        Env().WriteFile(Env().AppDir() + "HandlerDelays.ini",
                        "[General]\r\nPost-Test-Delay=3\r\nPost-BIN-Delay=4\r\nEOT-Duration-Delay=2\r\n"
                        "Part-Change-Delay=6\r\nPost-BIN-Reset-Delay=7\r\n");
    }
    QByteArray HandlerPorts() {
        Attach(mHandler, Sim::SimAccessory::Kind::PartHandler);
        return "[Ports]\r\nCOM1=" + mHandler->LinkPath().toLocal8Bit() + "\r\n";
    }

    static frmSurgeBatchTestSetup* SurgeSetup() { return &frmSurgeBatchTestSetup::Instance(); }
    static frmSurgeBatchTestRun* SurgeRun() { return &frmSurgeBatchTestRun::Instance(); }
    void OpenSurgeSetup() {
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickSurgeTestBtn");
        QVERIFY(b && b->isEnabled());
        Click(b);
        QVERIFY(WaitActive(SurgeSetup()));
    }
    // A new surge setup typed in as the operator types it.
    void NewSurgeSetup(const QString& name, int ms, const QString& amps, int surges, const QString& interval,
                       const QString& steady) {
        frmSurgeBatchTestSetup* p = SurgeSetup();
        TypeInto(p->SetupBox(), name, p->SetupFileComment);
        QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), name);
        ChooseAt(p->ComboDevType, 1);
        StepTo(p->UpDownSPDuration, ms);
        TypeInto(p->MaskEdBoxSPMagnitude, amps);
        StepTo(p->UpDownSurgeRepeats, surges);
        // The interval and the current between surges, offered for more
        // than one surge.
        if (surges > 1) {
            TypeInto(p->MaskEdBoxSurgeInterval, interval);
            TypeInto(p->MaskEdBoxSurgeCurrent, steady);
        }
    }
    // The surge setup file as the server reads it back.
    static Variant StoredSurgeSetup(const QString& name) {
        auto sys = G().gTestMgr->System();
        TestTypes t = kTestSurge;
        Variant info;
        sys->GetSetupData(t, info);
        modSetupPage::SetField(info, kSFileName, Variant(name));
        bool ok = false;
        sys->ReadSetupFile(kTestSurge, info, ok);
        return ok ? info : Variant();
    }
    // Recorded pulse tests at kAmps on the pulse pages, so pulse parameters
    // exist for that current; back to the main page after them. Pulse
    // parameters belong to the setup: the pulse test runs on a pulse setup of
    // the surge setup's name. A good pulse of the test proper lets the next
    // pulse store its parameters: after the trial pulses, two tests.
    void PulseTestAtSurgeCurrent(const QString& name) {
        ToConditions(name, QString());
        ToRunPage();
        for (int i = 0; i < 5 && NumberedRows().size() < 2; ++i) {
            Click(RunPage()->SonicClickBeginTestBtn);
            QVERIFY(WaitTestEnded());
        }
        QVERIFY2(NumberedRows().size() >= 2, qPrintable(RunPage()->MessageText()));
        // The parameters of the current are stored in the setup's pulse
        // parameter file.
        QVERIFY(Env().ReadFile(Env().AppDir() + "Data/" + name + "_PPPrm.dat").contains("[Amps2.0]"));
        Click(RunPage()->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }
    // The set-up written by Continue, then the run page: the pulse test at
    // the surge current has cleared the pulse-parameter message.
    void ToSurgeRun() {
        Click(SurgeSetup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(SurgeRun()), qPrintable(SurgeSetup()->LabelSetupMsg->text()));
    }
    void WaitSurgeEnded() {
        QVERIFY2(kestrel::test::Spin([] { return !SurgeRun()->Running(); }, 30000),
                 qPrintable(SurgeRun()->LabelTestMsg->text()));
    }

private slots:
    void init() { fx.SetUp(); }
    void cleanup() {
        for (Form* f : std::initializer_list<Form*>{
                 frmPulseTestGraphT::Exists() ? &frmPulseTestGraphT::Instance() : nullptr,
                 frmSurgeBatchTestRun::Exists() ? &frmSurgeBatchTestRun::Instance() : nullptr,
                 frmSurgeBatchTestSetup::Exists() ? &frmSurgeBatchTestSetup::Instance() : nullptr})
            if (f && f->IsLoaded()) f->Unload();
        fx.TearDown();
        if (frmPulseTestGraphT::Exists()) delete &frmPulseTestGraphT::Instance();
        if (frmSurgeBatchTestRun::Exists()) delete &frmSurgeBatchTestRun::Instance();
        if (frmSurgeBatchTestSetup::Exists()) delete &frmSurgeBatchTestSetup::Instance();
        mHandler.reset();
        mSwitchBox.reset();
    }

    // ------------------------------------------------------------ repeat runs

    // The total typed into the repeats box, key by key, is the count the run
    // page takes: no key is taken for an arrow step on the way.
    void typedTotalIsTheRepeatCountOfTheRun_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("total");
        QTest::newRow("12") << QStringLiteral("12") << 12;
        QTest::newRow("250") << QStringLiteral("250") << 250;
        QTest::newRow("over a stepped value") << QStringLiteral("31") << 31;
    }
    void typedTotalIsTheRepeatCountOfTheRun() {
        QFETCH(QString, typed);
        QFETCH(int, total);
        StartWith({});
        ToConditions("RP6", QString());
        frmPulseTestSingleTestCond* s = SinglePage();
        if (QByteArray(QTest::currentDataTag()) == "over a stepped value") StepTo(s->UpDownTestRepeats, 20);
        TypeInto(s->TextTestRepeats, typed);
        QCOMPARE(s->TextTestRepeats->Text(), QString::number(total));
        QCOMPARE(s->UpDownTestRepeats->Value(), total);
        QCOMPARE(s->TestType(), int32_t(kPPTestTypeRepeat));
        ToRunPage();
        QCOMPARE(RunPage()->lblRepTestFld->text(), QStringLiteral("1 of %1").arg(total));
    }

    // A repeat run of 100: every result reaches the grid, the data file holds
    // only every tenth test and the last; the undo of a step that was not
    // written leaves the file.
    void repeatRunOfHundredSavesEveryTenthAndUndoLeavesUnsavedSteps() {
        StartWith({});
        ToConditions("RP1", "Rep1");
        SetRepeats(100, 1);
        ToRunPage();
        frmPulseTestRun* r = RunPage();
        QCOMPARE(r->lblRepTestFld->text(), QString("1 of 100"));
        FirstPulse();
        const int before = NumberedRows().size();
        QStringList statuses;
        Sampler watch([&] {
            const QString s = StatusOf(r);
            if (!s.isEmpty() && (statuses.isEmpty() || statuses.last() != s)) statuses << s;
            return false;
        });
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(!r->LoopActive());
        const QStringList rows = NumberedRows().mid(before);
        QCOMPARE(rows.size(), 100);
        for (int k = 0; k < 100; ++k) QCOMPARE(rows[k].section(',', 0, 0).toInt(), k + 1);
        QCOMPARE(r->lblRepTestFld->text(), QString("100 of 100"));
        QVERIFY2(statuses.contains("Time Left to Repeat: 1"), qPrintable(statuses.join(" // ")));
        const QString file = DataFilePath("RP1", "Rep1_Pul.txt");
        QList<int> saved;
        for (int t = 9; t <= 99; t += 10) saved << t;
        saved << 100;
        QCOMPARE(DataFileTests(file), saved);
        Shot(r, "frmPulseTestRun_repeat");

        // Undo 100 and 99 (both written): each takes its row out of the
        // file; then 98 (never written): the undo of a step that was not
        // saved leaves the data file as it is.
        for (int test : {100, 99}) {
            QCOMPARE(NumberedRows().last().section(',', 0, 0).toInt(), test);
            QVERIFY(r->RowWritten(r->RowCount()));
            ClickWhenEnabled(r->SonicClickVerifyBtn, 20000, Qt::ShiftModifier);
            saved.removeLast();
            QCOMPARE(DataFileTests(file), saved);
        }
        const QList<int> before98 = DataFileTests(file);
        QCOMPARE(NumberedRows().last().section(',', 0, 0).toInt(), 98);
        QVERIFY(!r->RowWritten(r->RowCount()));
        ClickWhenEnabled(r->SonicClickVerifyBtn, 20000, Qt::ShiftModifier);
        QCOMPARE(DataFileTests(file), before98);
        QCOMPARE(NumberedRows().last().section(',', 0, 0).toInt(), 97);
    }

    // A batch list of 20 items through the switch box: the items A to T run
    // one after the other, 1 s apart without a countdown, each written to
    // the data file under the device's ID and the item's letter.
    void batchRunOfTwentyItemsRunsEveryItem() {
        QByteArray list = "Lot of twenty\r\n";
        for (int k = 1; k <= 20; ++k) list += QByteArray::number(k) + ",2,3,4,clip " + QByteArray::number(k) + "\r\n";
        QVERIFY(QDir().mkpath(Env().AppDir() + "Data/PPBatch"));
        Env().WriteFile(Env().AppDir() + "Data/PPBatch/Lot20.txt", list);
        Attach(mSwitchBox, Sim::SimAccessory::Kind::SwitchBox);
        StartWith({}, "[Ports]\r\nCOM1=" + mSwitchBox->LinkPath().toLocal8Bit() + "\r\n");
        ToConditions("BT1", "Bt1");
        frmPulseTestSingleTestCond* s = SinglePage();
        QVERIFY(s->chkBoxPPBatchActive->isVisible());
        TickTo(s->chkBoxPPBatchActive, true);
        QCOMPARE(s->ComboPPBatchFiles->Text(), QString("Lot20.txt"));
        QCOMPARE(s->TestType(), int32_t(kPPTestTypeBatch));
        ToRunPage();
        frmPulseTestRun* r = RunPage();
        QCOMPARE(r->lblRepTest->text(), QString("Batch Run"));
        QCOMPARE(r->RepeatCount(), 20);
        QCOMPARE(r->cbTestSelect->ListCount(), 20);
        QCOMPARE(r->cbTestSelect->List(19), QString("T"));
        QVERIFY(!r->lblRepTestFld->isVisible());
        // The operator's look at the first item before the run.
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(WaitTestEnded());
        TickTo(r->chkBoxRepTest, true);
        QStringList statuses;
        Sampler watch([&] {
            const QString st = StatusOf(r);
            if (!st.isEmpty() && (statuses.isEmpty() || statuses.last() != st)) statuses << st;
            return false;
        });
        mSwitchBox->ClearTranscript();
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(!r->LoopActive());
        QVERIFY2(!r->MessageRed(), qPrintable(r->MessageText()));
        QCOMPARE(r->RepeatIndex(), 21);
        for (const QString& st : statuses) QVERIFY2(!st.startsWith("Time Left"), qPrintable(st));
        QVERIFY(!r->lblRepTestFld->isVisible());
        // Every item's row, in item order.
        QFile f(DataFilePath("BT1", "Bt1_Pul.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList ids;
        for (const QString& line : QString::fromLatin1(f.readAll()).split(QRegularExpression("\r?\n"))) {
            const QStringList fields = line.split('|');
            if (fields.size() >= 10 && !fields[0].trimmed().isEmpty() && fields[0].trimmed()[0].isDigit())
                ids << fields[1].trimmed();
        }
        QVERIFY2(ids.size() == 20, qPrintable(ids.join(",")));
        const QString device = ids[0].chopped(1);
        for (int k = 0; k < 20; ++k) QCOMPARE(ids[k], device + QChar('A' + k));
        QCOMPARE(mSwitchBox->Frames().filter(QRegularExpression("^#SU:S")).size(), 20);
    }

    // A device that opens during a repeat run: the engine cancels the test
    // that finds no pulse, and a cancelled test ends the run at once.
    void openDeviceEndsRepeatRun() {
        StartWith("FailAtPulse=15\r\nFailMode=Open\r\n");
        ToConditions("RP2", QString());
        SetRepeats(40, 1);
        ToRunPage();
        FirstPulse();
        Click(RunPage()->SonicClickBeginTestBtn);
        QVERIFY(!RunPage()->LoopActive());
        QVERIFY2(RunPage()->MessageText().endsWith("Pulse test aborted!"), qPrintable(RunPage()->MessageText()));
        QVERIFY(RunPage()->RepeatIndex() > 1);
        QVERIFY(RunPage()->RepeatIndex() < 40);
        QVERIFY(!RunPage()->PowerOn());
    }

    // A device that fails during a repeat run. Its power leads short (a
    // pinched cable): its pulses take no power and raise no junction
    // temperature, a low-power error that is no failed pulse, and the same
    // repeat number is tried again; a short that lasts gives the third error
    // in a row, which ends the run with its message and the power left on,
    // an intermittent one (two pulses) errs, then the run goes on from the
    // same number to its end. The device itself shorts: its junction reads
    // the return rail, so its pulse is a failed pulse, not a good one of an
    // absurd temperature, and the engine stops at the first one with the
    // power off, whether the short lasts or is intermittent. The repeats
    // before the failure stay in the file, each once.
    void errorsInARowDuringARepeatRun_data() {
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<int>("end");
        QTest::newRow("lasting lead short")
            << QByteArray("FailAtPulse=15\r\nFailMode=LeadShort\r\n") << int(RepeatEnd::ErrorsInARow);
        QTest::newRow("intermittent lead short")
            << QByteArray("FailAtPulse=15\r\nFailMode=LeadShort\r\nFailPulses=2\r\n") << int(RepeatEnd::Completed);
        QTest::newRow("lasting short") << QByteArray("FailAtPulse=15\r\nFailMode=Short\r\n") << int(RepeatEnd::FailedPulse);
        QTest::newRow("intermittent short")
            << QByteArray("FailAtPulse=15\r\nFailMode=Short\r\nFailPulses=2\r\n") << int(RepeatEnd::FailedPulse);
    }
    void errorsInARowDuringARepeatRun() {
        QFETCH(QByteArray, failure);
        QFETCH(int, end);
        StartWith(failure);
        ToConditions("RP5", QString());
        // Twenty repeats: the arrows step by one to ten, then by ten.
        SetRepeats(20, 1);
        ToRunPage();
        FirstPulse();
        frmPulseTestRun* r = RunPage();
        const int before = NumberedRows().size();
        const int rowsBefore = r->RowCount();
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(!r->LoopActive());
        const QString m = r->MessageText();
        const int recorded = NumberedRows().size() - before;
        switch (RepeatEnd(end)) {
        case RepeatEnd::ErrorsInARow:
            QVERIFY2(m.endsWith(" Repeat test aborted - 3 consecutive errors!"), qPrintable(m));
            QVERIFY2(r->RepeatIndex() > 1 && r->RepeatIndex() < 20, qPrintable(QString::number(r->RepeatIndex())));
            // The failed repeat number was tried three times.
            QCOMPARE(recorded, r->RepeatIndex() - 1);
            QVERIFY(r->PowerOn());
            break;
        case RepeatEnd::Completed: {
            QVERIFY2(m.endsWith(" Pulse test completed!"), qPrintable(m));
            QCOMPARE(r->RepeatIndex(), 21);
            QCOMPARE(recorded, 20);
            const int errors = r->RowCount() - rowsBefore - recorded;
            QVERIFY2(errors >= 1 && errors <= 2, qPrintable(QString::number(errors)));
            break;
        }
        case RepeatEnd::FailedPulse:
            QVERIFY2(m.contains("No Power Pulse generated.") && m.contains("the device is shorted.") &&
                         m.endsWith("Pulse test aborted!"),
                     qPrintable(m));
            QVERIFY2(r->RepeatIndex() > 1 && r->RepeatIndex() < 20, qPrintable(QString::number(r->RepeatIndex())));
            QCOMPARE(recorded, r->RepeatIndex() - 1);
            QVERIFY(!r->PowerOn());
            break;
        }
    }

    // Home during the interval between two steps ends the loop: no further
    // row, the supply off, the main page shown.
    void homeDuringRepeatIntervalEndsTheLoop() {
        StartWith({});
        ToConditions("RP3", QString());
        SetRepeats(5, 30);
        ToRunPage();
        FirstPulse();
        frmPulseTestRun* r = RunPage();
        int rowsAtHome = -1;
        Sampler home([&] {
            if (StatusOf(r) != "Time Left to Repeat: 27") return false;
            rowsAtHome = r->RowCount();
            Click(r->Banner.SonicClickHomeBtn);
            return true;
        });
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(rowsAtHome > 0);
        QVERIFY(!r->LoopActive());
        QVERIFY(!r->PowerOn());
        QVERIFY(WaitActive(modPageStack::MainPage()));
        ServerAnswered();
        QCOMPARE(r->RowCount(), rowsAtHome);
        QVERIFY(!r->TestRunning());
    }

    // An interval that spans midnight lasts its seconds.
    void repeatIntervalAcrossMidnightLastsItsSeconds() {
        StartWith({});
        ToConditions("RP4", QString());
        SetRepeats(2, 5);
        ToRunPage();
        FirstPulse();
        const QDate today = Clock::Date();
        Clock::SetVirtualNow(QDateTime(today, QTime(23, 59, 58)));
        const double start = Clock::Monotonic();
        Click(RunPage()->SonicClickBeginTestBtn);
        const double took = Clock::Monotonic() - start;
        QVERIFY(!RunPage()->LoopActive());
        QCOMPARE(RunPage()->RepeatIndex(), 3);
        QVERIFY2(took >= 5.0 && took < 10.0, qPrintable(QString::number(took)));
        QVERIFY(Clock::Date() > today);
    }

    // ------------------------------------------------------------ part handler

    // Three parts through the handler: per part the Test-Ready polls, the
    // part's bin, End-of-Test 1 and 0 and the bin reset, with the waits of
    // HandlerDelays.ini between; Stop during the next Test-Ready wait sends
    // no bin. A part outside every criterion goes to the reject bin.
    void partHandlerRunSortsEachPartWithTheDelaysBetween_data() {
        QTest::addColumn<bool>("reject");
        QTest::addColumn<QString>("bin");
        // Bin 2 (relay 6) holds the device; with every limit below its rise
        // the part is outside every criterion: the reject bin, three bins + 1.
        QTest::newRow("bin 2") << false << "6";
        QTest::newRow("reject") << true << "4";
    }
    void partHandlerRunSortsEachPartWithTheDelaysBetween() {
        QFETCH(bool, reject);
        QFETCH(QString, bin);
        WriteHandlerDelays();
        StartWith({}, HandlerPorts());
        ToConditions("PH1", "Ph1");
        const double rise = NetworkRise(kAmps * kHeatVolts, 0.1);
        if (reject) SetBins({0.5, 1.0, 1.5});
        else SetBins({std::round(rise * 0.5 * 10) / 10, std::round(rise * 2), std::round(rise * 4)});
        TickTo(SinglePage()->ChkBoxHandler, true);
        ToRunPage();
        QCOMPARE(RunPage()->lblRepTestFld->text(), QString("Auto-Handler"));
        FirstPulse();
        mHandler->ClearTranscript();
        Env().Answer("Do you really want to stop Auto-Handler testing?", Desktop::vbYes);
        frmPulseTestRun* r = RunPage();
        // After the third part's bin reset the handler stays busy; Stop then
        // ends the run during the Test-Ready wait, after a few queries.
        Sampler stop([&] {
            if (mHandler->Frames().count("#HI:B0") < 3) return false;
            mHandler->SetBusy(true);
            if (!StatusOf(r).startsWith("Waiting for Handler")) return false;
            if (mHandler->Frames().mid(mHandler->Frames().lastIndexOf("#HI:B0")).count("#HI:TR") < 4) return false;
            Click(r->SonicClickStopTestBtn);
            return true;
        });
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(!r->LoopActive());
        QStringList frames = HandlerFrames();
        QStringList expected{"#HI:V", "#HI:R"};
        QStringList compact;
        for (const QString& f : frames)
            if (f != "#HI:TR" || compact.isEmpty() || compact.last() != "#HI:TR") compact << f;
        for (int k = 0; k < 3; ++k) expected << "#HI:TR" << "#HI:B" + bin << "#HI:EOT1" << "#HI:EOT0" << "#HI:B0";
        expected << "#HI:TR";
        QCOMPARE(compact, expected);
        QCOMPARE(r->lblBinNumFld->text(), bin == "4" ? QString("4") : QString("2"));

        // The waits, read from the page's clock at each command: after the
        // bin 0.4 s, after each End-of-Test 0.2 s, before the reset 0.6 s more,
        // after the reset 0.7 s; after the reset command 2 s.
        const QStringList log = r->HandlerLog();
        auto at = [&](int i) { return log[i].section(' ', 0, 0).toDouble(); };
        auto cmd = [&](int i) { return log[i].section(' ', 1, 2); };
        QVERIFY(log.size() > 10);
        QCOMPARE(cmd(0), QString("%1 0").arg(int(kCommPartHdlReset)));
        int parts = 0;
        for (int i = 1; i + 4 < log.size(); ++i) {
            if (cmd(i).section(' ', 0, 0).toInt() != kCommPartHdlSetBin || cmd(i).section(' ', 1, 1) == "0") continue;
            ++parts;
            QCOMPARE(cmd(i + 1), QString("%1 1").arg(int(kCommPartHdlEndTest)));
            QCOMPARE(cmd(i + 2), QString("%1 0").arg(int(kCommPartHdlEndTest)));
            QCOMPARE(cmd(i + 3), QString("%1 0").arg(int(kCommPartHdlSetBin)));
            const double gaps[4] = {0.4, 0.2, 0.8, 0.7};
            for (int g = 0; g < 4; ++g) {
                const double gap = at(i + g + 1) - at(i + g);
                QVERIFY2(gap >= gaps[g] - 0.01 && gap < gaps[g] + 0.3,
                         qPrintable(QString("part %1 gap %2: %3").arg(parts).arg(g).arg(gap)));
            }
        }
        QCOMPARE(parts, 3);
        // A handler that is not ready is asked again every 0.1 s, not back
        // to back.
        int repeats = 0;
        for (int i = 1; i < log.size(); ++i) {
            if (cmd(i).section(' ', 0, 0).toInt() != kCommPartHdlQueryReady ||
                cmd(i - 1).section(' ', 0, 0).toInt() != kCommPartHdlQueryReady)
                continue;
            ++repeats;
            QVERIFY2(at(i) - at(i - 1) >= 0.09, qPrintable(log.mid(i - 1, 2).join(" / ")));
        }
        QVERIFY(repeats >= 3);
        // The operator program's 2 s wait ends up to half a second early.
        QVERIFY(at(1) - at(0) >= 1.49);
    }

    // No handler answers at Begin Test: the run does not start.
    void partHandlerNotFoundEndsTheRunWithItsMessage() {
        StartWith({}, HandlerPorts());
        ToConditions("PH2", QString());
        TickTo(SinglePage()->ChkBoxHandler, true);
        ToRunPage();
        FirstPulse();
        const int rows = RunPage()->RowCount();
        mHandler->SetBehaviour(Sim::SimAccessory::Behaviour::Silent);
        Env().Boxes().clear();
        Click(RunPage()->SonicClickBeginTestBtn);
        QVERIFY(!RunPage()->LoopActive());
        QCOMPARE(BoxPrompts(), QStringList{"Handler Not Found on any COM Port. Check connections and try again...."});
        QCOMPARE(RunPage()->RowCount(), rows);
        QVERIFY(RunPage()->SonicClickBeginTestBtn->isEnabled());
    }

    // ------------------------------------------------------------ graph page

    // Five recorded tests, then Graphs: the four charts with their titles
    // and curves, the histogram of the data file; a click on the delta Tj
    // curve sets the measurement delay of the run page and the setup.
    void graphPageShowsTheRunAndTakesTheDelayClick() {
        StartWith({});
        ToConditions("GR1", "Gr1");
        ToRunPage();
        frmPulseTestRun* r = RunPage();
        for (int i = 0; i < 8 && r->NumTested() < 5; ++i) {
            Click(r->SonicClickBeginTestBtn);
            QVERIFY(WaitTestEnded());
        }
        QCOMPARE(r->NumTested(), 5);
        Click(r->SonicClickGraphsBtn);
        frmPulseTestGraphT* g = &frmPulseTestGraphT::Instance();
        QVERIFY(WaitActive(g));
        QVERIFY(!g->FullMode());
        const QStringList titles{QString::fromUtf8("Delta Junction Temp. (\u00BAC)"), "Heating Current (A)",
                                 "Heating Voltage (V)", "Histogram - Delta Temperature"};
        for (int i = 0; i < 4; ++i) {
            ChartControl* c = g->TChart1(i);
            QVERIFY2(c->Header().Text.join(" ").contains(titles[i]), qPrintable(c->Header().Text.join(" ")));
            // The delta Tj curve, and the two ports' current and voltage.
            if (i < 3) QVERIFY2(c->SeriesCount() >= (i == 0 ? 1 : 2), qPrintable(titles[i]));
        }
        // One test in the run: no stepping, F10 stays on it.
        QVERIFY(!g->SonicClickGraphCmdBtn(7)->isVisible());
        PressKey(g, Qt::Key_F10);
        QCOMPARE(g->CurrentTest(), 1);
        Shot(g, "frmPulseTestGraphT");
        // The quad view's delta Tj curve is drawn in its series colour.
        {
            const QImage img = g->TChart1(0)->grab().toImage();
            const QColor curve = OleToQColor(g->TChart1(0)->Series(0).Color);
            int hits = 0;
            for (int y = 0; y < img.height(); y += 2)
                for (int x = 0; x < img.width(); x += 2) hits += QColor(img.pixel(x, y)) == curve;
            QVERIFY2(hits > 5, qPrintable(curve.name()));
        }

        DoubleClickChart(g->TChart1(0));
        QVERIFY(g->FullMode());
        QCOMPARE(g->FullType(), 1);
        // The curve's points lie 1 us apart up to 1.05 ms, more than one to a
        // pixel: the points clicked are ones whose neighbours give the same
        // delay (to 10 us).
        struct Pick { float ms; int delay; };
        for (const Pick& k : {Pick{0.2420f, 240}, Pick{0.5180f, 520}}) {
            ChartControl* full = g->TChart1(0);
            const QVector<double>& x = full->Series(0).XValues();
            int at = 0;
            for (int i = 1; i < x.size(); ++i)
                if (std::fabs(x[i] - k.ms) < std::fabs(x[at] - k.ms)) at = i;
            ClickPoint(full, 0, at);
            QCOMPARE(g->MeasureDelay(), k.delay);
            QCOMPARE(r->UpDownMeasureDelay->Value(), k.delay);
            QCOMPARE(VB::CLng(modSetupPage::Field(G().gSetupData, kSPMeasureDelay)), k.delay);
        }
        Shot(g, "frmPulseTestGraphT_full");

        // Pictures of the enlarged chart, named after the data file.
        auto answerOk = [] {
            WhenShown("frmSystemSaveOptions", [](Form* f) {
                auto* ok = f->findChild<SonicClickButton*>("SonicClickOKBtn");
                QVERIFY(ok);
                Click(ok);
            });
        };
        answerOk();
        Click(g->SonicClickGraphCmdBtn(6));
        QVERIFY(g->GrSaved());
        QStringList names;
        for (const QString& path : g->SavedPictures()) names << QFileInfo(path).fileName();
        for (const char* tag : {"_V", "_I", "_dTj", "_HistoT"})
            QVERIFY2(names.contains(QString("Gr1_Pul") + tag + ".jpg"), qPrintable(names.join(", ")));
        // A folder that cannot take the pictures: said, and not saved.
        const QString folder = G().gDataDir + "Pulse/GR1";
        QVERIFY(QDir().rename(folder, folder + "_kept"));
        Env().WriteFile(folder, "not a folder");
        g->SetGrSaved(false);
        answerOk();
        Click(g->SonicClickGraphCmdBtn(6));
        QVERIFY(!g->GrSaved());
        QVERIFY2(StatusOf(g).startsWith("Could not write the picture"), qPrintable(StatusOf(g)));
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + "_kept", folder));
        // Several tests: the titles name the test, the arrows stop at the
        // ends, F10 wraps round.
        auto synthetic = [](int current, int count, const Variant& histo) {
            VBArray a = VBArray::Variants(1, kPGrDataItems);
            a.set(kPGrMvFlag, Variant(false));
            a.set(kPGrPlotCh, Variant(int16_t(1)));
            a.set(kPGrSenseType, Variant(int16_t(kPulseSenseTypeDeltaTj)));
            a.set(kPGrCurrSubTest, Variant(int16_t(current)));
            a.set(kPGrNumSubTests, Variant(int16_t(count)));
            a.set(kPGrHistoData, histo);
            return Variant(a);
        };
        bool noHisto = false, redraw = true;
        Variant three = synthetic(3, 3, Variant());
        g->UpdateData(three, noHisto, redraw);
        QCOMPARE(g->GraphTitleText(3), QString("Test 3 Heating Current (A)"));
        QVERIFY(g->TChart1(g->FullChart())->Header().Text.join(" ").startsWith("Test 3 "));
        QVERIFY(g->SonicClickGraphCmdBtn(7)->isVisible());
        QVERIFY(!g->SonicClickGraphCmdBtn(7)->isEnabled());
        QVERIFY(g->SonicClickGraphCmdBtn(8)->isEnabled());
        Variant first = synthetic(1, 3, Variant());
        g->UpdateData(first, noHisto, redraw);
        QVERIFY(!g->SonicClickGraphCmdBtn(8)->isEnabled());
        QVERIFY(g->SonicClickGraphCmdBtn(7)->isEnabled());
        three = synthetic(3, 3, Variant());
        g->UpdateData(three, noHisto, redraw);
        // F10 through the page's key handling (its key-up code).
        PressKey(g, Qt::Key_F10);
        QCOMPARE(g->CurrentTest(), 1);

        // A histogram alone: the histogram chart enlarged, no curve buttons.
        g->RestoreQuadMode();
        Variant real;
        G().gTestMgr->TestPulse()->GetGraphData(1, true, real);
        Variant histoOnly = synthetic(1, 1, modPulsePages::Elem(real, kPGrHistoData));
        bool histo = true;
        g->UpdateData(histoOnly, histo, redraw);
        QVERIFY(g->HistoOnly());
        QVERIFY(g->FullMode());
        QCOMPARE(g->FullChart(), 3);
        QCOMPARE(g->FullType(), 7);
        QVERIFY(!g->SonicClickGraphCmdBtn(0)->isVisible());
        QVERIFY(g->SonicClickGraphCmdBtn(3)->isVisible());
        DoubleClickChart(g->TChart1(3));
        QVERIFY(g->FullMode());
        Shot(g, "frmPulseTestGraphT_histogram");

        // Leaving the run page puts the graph page back in the quad view.
        Click(g->SonicClickBackArrowBtn);
        QVERIFY(WaitActive(r));
        QCOMPARE(r->UpDownMeasureDelay->Value(), 520);
        Click(r->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
    }

    // "Use White Background" on the pulse graph page: the delta Tj picture
    // is dark on white (panel, axis, curve), and the enlarged chart on the
    // page is back in its own colours, the same model as before the save.
    void whiteBackgroundPictureLeavesThePulseChartInItsColours() {
        StartWith({});
        ToConditions("GW1", "Gw1");
        ToRunPage();
        frmPulseTestRun* r = RunPage();
        for (int i = 0; i < 3 && r->NumTested() < 1; ++i) {
            Click(r->SonicClickBeginTestBtn);
            QVERIFY(WaitTestEnded());
        }
        QCOMPARE(r->NumTested(), 1);
        Click(r->SonicClickGraphsBtn);
        frmPulseTestGraphT* g = &frmPulseTestGraphT::Instance();
        QVERIFY(WaitActive(g));
        DoubleClickChart(g->TChart1(0));
        QVERIFY(g->FullMode());
        QCOMPARE(g->FullType(), 1);
        ChartControl* c = g->TChart1(0);
        c->Repaint();
        const QJsonObject before = c->ToJson(false);
        QVERIFY(c->SeriesCount() > 0 && c->Series(0).Count() > 10);
        const QVector<double> xs = c->Series(0).XValues(), ys = c->Series(0).YValues();
        const QImage screenBefore = c->grab().toImage();
        // Only "Delta Tj", as a BMP on white.
        AnswerSystemSaveOptions([](int box) { return box == 2; }, 0, true);
        g->SetGrSaved(false);
        Click(g->SonicClickGraphCmdBtn(6));
        QVERIFY(g->GrSaved());
        QCOMPARE(g->SavedPictures().size(), 1);
        QVERIFY2(g->SavedPictures().at(0).endsWith("Gw1_Pul_dTj.bmp"), qPrintable(g->SavedPictures().at(0)));
        const QImage picture(g->SavedPictures().at(0));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), c->size());
        Shot(g, "frmPulseTestGraphT_after_white");
        picture.save(qEnvironmentVariable("KESTREL_SHOTS", QDir::currentPath()) + "/frmPulseTestGraphT_white_dTj.png");
        for (const QPoint& p : {QPoint(3, picture.height() - 3), QPoint(picture.width() - 3, picture.height() - 3),
                                QPoint(picture.width() / 2, 3)})
            QVERIFY2(ColourDistance(picture.pixelColor(p), Qt::white) <= 10, qPrintable(picture.pixelColor(p).name()));
        // The left axis and the curve's points are drawn dark on the white.
        const int top = c->AxisPosition(kAxisTop), bottom = c->AxisPosition(kAxisBottom);
        int onAxis = 0;
        for (int y = top + 3; y < bottom - 3; ++y) onAxis += DarkWithin(picture, c->AxisPosition(kAxisLeft), y);
        QVERIFY2(onAxis > (bottom - top - 6) * 9 / 10, qPrintable(QString::number(onAxis)));
        const QRect plot(QPoint(c->AxisPosition(kAxisLeft) + 3, top + 3), QPoint(c->AxisPosition(kAxisRight) - 3, bottom - 3));
        int points = 0, dark = 0;
        for (int i = 0; i < xs.size(); ++i) {
            const QPoint p(c->Series(0).CalcXPosValue(xs[i]), c->Series(0).CalcYPosValue(ys[i]));
            if (!plot.contains(p)) continue;
            ++points;
            dark += DarkWithin(picture, p.x(), p.y());
        }
        QVERIFY2(points > 10 && dark >= points * 95 / 100, qPrintable(QString("%1 of %2").arg(dark).arg(points)));
        // On the page: the same model and the same look as before the save.
        c->Repaint();
        const QJsonObject after = c->ToJson(false);
        QCOMPARE(after["panel"], before["panel"]);
        QCOMPARE(after["axes"], before["axes"]);
        QCOMPARE(after["header"], before["header"]);
        QCOMPARE(after["series"], before["series"]);
        const QImage screenAfter = c->grab().toImage();
        QCOMPARE(screenAfter.size(), screenBefore.size());
        const QPoint corner(3, screenAfter.height() - 3);
        QVERIFY2(ColourDistance(screenAfter.pixelColor(corner), Qt::white) > 30, qPrintable(screenAfter.pixelColor(corner).name()));
        QCOMPARE(screenAfter.pixelColor(corner), screenBefore.pixelColor(corner));
        QCOMPARE(g->FullType(), 1);
    }

    // ------------------------------------------------------------ surge

    // The five fields go to the setup file within their limits; a device
    // without pulse parameters at the surge current keeps Continue on the
    // page.
    void surgeSetupStoresItsFieldsAndNeedsPulseParameters() {
        StartWith({});
        OpenSurgeSetup();
        frmSurgeBatchTestSetup* p = SurgeSetup();
        QVERIFY(!p->SetupControlsEnabled());
        NewSurgeSetup("SG1", 12, "2", 5, "1500", "3");
        QVERIFY(p->MaskEdBoxSurgeInterval->isEnabled());
        Click(p->SonicClickContinueBtn);
        QVERIFY(p->LabelSetupMsg->text().contains("no existing pulse parameter data"));
        QVERIFY(WaitActive(p));
        Shot(p, "frmSurgeBatchTestSetup");
        const Variant stored = StoredSurgeSetup("SG1");
        QVERIFY(!stored.isEmpty());
        QCOMPARE(VB::CLng(modSetupPage::Field(stored, kSSDuration)), 12);
        QCOMPARE(VB::CDbl(modSetupPage::Field(stored, kSSMagnitude)), 2.0);
        QCOMPARE(VB::CLng(modSetupPage::Field(stored, kSSNumSurges)), 5);
        QCOMPARE(VB::CDbl(modSetupPage::Field(stored, kSSIntervalBetween)), 1000.0);
        QCOMPARE(VB::CDbl(modSetupPage::Field(stored, kSSSteadyCurrBetween)), 2.0);
        // One surge per part greys the pause fields.
        StepTo(p->UpDownSurgeRepeats, 1);
        QVERIFY(!p->MaskEdBoxSurgeInterval->isEnabled());
        QVERIFY(!p->LabelSurgeCurrentUnits->isEnabled());
        StepTo(p->UpDownSurgeRepeats, 5);

        // Leaving writes the page's values again.
        Click(p->Banner.SonicClickHomeBtn);
        QVERIFY(WaitActive(modPageStack::MainPage()));
        QCOMPARE(VB::CLng(modSetupPage::Field(StoredSurgeSetup("SG1"), kSSNumSurges)), 5);

        // Pulse tests at the surge current clear the message: Continue opens
        // the run page.
        PulseTestAtSurgeCurrent("SG1");
        OpenSurgeSetup();
        TypeInto(p->SetupBox(), "SG1", p->SetupFileComment);
        QCOMPARE(VB::CDbl(modSetupPage::Field(G().gSetupData, kSSMagnitude)), 2.0);
        ToSurgeRun();
        QVERIFY(p->LabelSetupMsg->text().isEmpty());
    }

    // Two parts of five surges: the countdown, the steady current and power,
    // the green result, the parts count and the next device ID.
    void surgeRunOfTwoPartsShowsItsProgressAndNextId() {
        StartWith({});
        PulseTestAtSurgeCurrent("SG2");
        OpenSurgeSetup();
        NewSurgeSetup("SG2", 10, "2", 5, "2", "0.5");
        ToSurgeRun();
        frmSurgeBatchTestRun* r = SurgeRun();
        QVERIFY(r->LabelTimeToSurgeFld->isEnabled());
        QCOMPARE(r->TxtBoxDevId->Text(), QString("1"));
        QCOMPARE(r->LabelNumPartsFld->text(), QString("0"));
        TypeInto(r->TxtBoxDevId, "7");
        QStringList countdown, steady;
        Sampler watch([&] {
            const QString t = r->LabelTimeToSurgeFld->text();
            if (!t.isEmpty() && (countdown.isEmpty() || countdown.last() != t)) countdown << t;
            if (!r->LabelSsCurrPow->text().isEmpty()) steady << r->LabelSsCurrPow->text();
            return false;
        });
        for (int part = 1; part <= 2; ++part) {
            Click(r->SonicClickBeginTestBtn);
            QVERIFY(r->Running());
            QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
            WaitSurgeEnded();
            QVERIFY2(r->LabelNumSurgesCompletedFld->text().endsWith(" of 5"), qPrintable(r->LabelNumSurgesCompletedFld->text()));
            QVERIFY2(r->LabelTestMsg->text().startsWith("Pulse Power:"), qPrintable(r->LabelTestMsg->text()));
            QCOMPARE(r->MessageColour(), QColor(0, 0x80, 0));
            QVERIFY(!r->LabelTestMsg->text().isEmpty());
            QCOMPARE(r->PartsTested(), part);
            QCOMPARE(r->LabelNumPartsFld->text(), QString::number(part));
            QCOMPARE(r->TxtBoxDevId->Text(), QString::number(7 + part));
            QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        }
        QVERIFY2(!countdown.isEmpty(), qPrintable(countdown.join(",")));
        QVERIFY(!steady.isEmpty());
        const QRegularExpression shown("^\\d+\\.\\dA / \\d+\\.\\dW$");
        // The set 0.5 A flows between the 10 ms surges: the steady current is
        // not timed by the surge's duration (one start strobe times one
        // pulse), and the device's 2 V give about 1 W.
        for (const QString& t : steady) {
            QVERIFY2(shown.match(t).hasMatch(), qPrintable(t));
            QCOMPARE(t.section('A', 0, 0), QString("0.5"));
            QVERIFY2(std::abs(t.section("/ ", 1).chopped(1).toDouble() - 0.5 * kHeatVolts) <= 0.15, qPrintable(t));
        }
        Shot(r, "frmSurgeBatchTestRun");
    }

    // Stop and Yes: no run starts before the engine's Aborted has ended the
    // last one; then the abort shows as the operator's.
    void surgeStopGreysBeginTestUntilAborted() {
        StartWith({});
        PulseTestAtSurgeCurrent("SG3");
        OpenSurgeSetup();
        NewSurgeSetup("SG3", 10, "2", 5, "30", "0.5");
        ToSurgeRun();
        frmSurgeBatchTestRun* r = SurgeRun();
        Click(r->SonicClickBeginTestBtn);
        QVERIFY(kestrel::test::Spin([r] { return !r->LabelNumSurgesCompletedFld->text().isEmpty(); }, 20000));
        Env().Answer("Do you really want to stop the test?", Desktop::vbYes);
        Click(r->SonicClickStopTestBtn);
        if (r->Running()) {
            QVERIFY(!r->SonicClickBeginTestBtn->isEnabled());
            QVERIFY(!r->SonicClickStopTestBtn->isEnabled());
        }
        QVERIFY(kestrel::test::Spin([r] { return !r->Running(); }, 20000));
        QCOMPARE(StatusOf(r), QString("User aborted test."));
        QCOMPARE(r->MessageColour(), QColor(0xFF, 0, 0));
        QVERIFY(r->SonicClickBeginTestBtn->isEnabled());
        QCOMPARE(r->PartsTested(), 0);
    }

    // A device ID never takes the data file's separators: refused as typed.
    void surgeDeviceIdRefusesTheDataFileSeparators() {
        StartWith({});
        PulseTestAtSurgeCurrent("SG4");
        OpenSurgeSetup();
        NewSurgeSetup("SG4", 10, "2", 1, "0", "0");
        ToSurgeRun();
        frmSurgeBatchTestRun* r = SurgeRun();
        QVERIFY(!r->LabelTimeToSurgeFld->isEnabled());
        // "|" typed; a tab and a line break reach a one-line box pasted.
        const QStringList typed{"7|", "A\t5", "1\r\n2"};
        const QStringList kept{"7", "A5", "12"};
        for (int k = 0; k < typed.size(); ++k) {
            Sound::ClearRecorded();
            if (k == 0) TypeInto(r->TxtBoxDevId, typed[k]);
            else PasteInto(r->TxtBoxDevId, typed[k]);
            QCOMPARE(r->TxtBoxDevId->Text(), kept[k]);
            QVERIFY(!Sound::Recorded().isEmpty());
        }
        Sound::ClearRecorded();
        TypeInto(r->TxtBoxDevId, "A5");
        QVERIFY(Sound::Recorded().isEmpty());
    }
};

KESTREL_QTEST_MAIN(PulseLoopsTest)
#include "test_PulseLoops.moc"
