// The thermal resistance graph page, its picture saving, the accuracy
// estimate dialog and the key-code window, driven as the operator drives them
// in the real program, with the real emberline on the simulated analyzer
// (virtual clock) across the real RPC. The run page is played by a stand-in
// that answers what these pages ask of it; resistance runs go straight to the
// engine. Pages are rendered to /tmp/shots-rgraph.
#include "EventSpin.h"
#include "../resistpages/ResistPagesSupport.h"
#include "QtTestRunner.h"
#include "tests/support/DiodeSetup.h"
#include "tests/support/SimulatorIni.h"

#include "common/VBFormat.h"
#include "interface/Rpc.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmGrResistSaveOptions.h"
#include "ui/graphing/modGraphics.h"
#include "ui/pages/resist/frmResistTestAccuracyEstimate.h"
#include "ui/pages/resist/frmResistTestGraphT.h"
#include "ui/pages/resist/frmResistTestKeyMap.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>

#include <cmath>

using namespace ResistPagesSupport;

namespace {

// What the graph page, the accuracy dialog and the key-code window ask of
// the run page, answered from fields a test sets.
class RunStandIn : public Form, public modResistPages::RunPageLink {
public:
    // The object name matches the key under which StartProgram registers this page with
    // SetPageFactory. The key-code window test chooses its pages by the same name, so a change
    // here has to be made in those places too.
    RunStandIn() {
        setObjectName(QStringLiteral("frmResistTestRun"));
        resize(640, 480);
    }
    // Plain fields that a test sets before it opens a page. The overrides below return them as
    // they stand, so a test that changes one afterwards has to make the page ask again, as
    // browsingKeepsToTenTests does by reopening the graph page.
    bool running = false;
    int numTests = 0;
    bool multi = false;
    // Calls are logged in the order they arrive, and the two lists grow together: entry i of
    // delaysFromGraph belongs to entry i of delays. Tests compare whole lists, so one call too
    // many fails as well as a wrong value.
    QList<int> delays;
    QList<bool> delaysFromGraph;
    QList<int> equilChannels;
    // Accuracy estimate: each channel's newest row and calibration slope, or
    // a result handed over as it is.
    QMap<int, QString> rows;
    // A channel with no entry here gets -500.0 in GetAccuracyEstimate, the same number as KFactor
    // in SimulatorIni.
    QMap<int, double> slopes;
    // An entry here wins over rows and slopes for that channel, which lets a test feed the dialog
    // values that no measured row would produce.
    QMap<int, Variant> results;
    QList<int> estimateChannels;

    bool IsRunning() const override { return running; }
    int NumTests() const override { return numTests; }
    bool MultiActive() const override { return multi; }
    // The channel number goes into the text, so a test can tell from the label alone which channel
    // the page asked about, and the log shows the order of the questions.
    void LoadEquilLabel(int ch, QLabel* label) override {
        equilChannels << ch;
        label->setText(QStringLiteral("Ch %1 at equilibrium").arg(ch));
    }
    void UpdateMeasureDelay(int delay, bool fromGraph) override {
        delays << delay;
        delaysFromGraph << fromGraph;
    }
    // The channel is logged before anything is looked up, so a question about a channel without
    // data is recorded too. With no entry in results the real AccuracyEstimate does the work: a
    // missing row is passed as an empty string, and the four empty Variants stand where auxiliary
    // readings and their temperatures would go.
    void GetAccuracyEstimate(int ch, Variant& result) override {
        estimateChannels << ch;
        if (results.contains(ch)) result = results.value(ch);
        else result = modResistPages::AccuracyEstimate(rows.value(ch), Variant(), Variant(), Variant(), Variant(),
                                                       slopes.value(ch, -500.0));
    }
};

// A run page that offers its members by name only, through its meta-object.
class NamedRunPage : public Form {
    Q_OBJECT
    Q_PROPERTY(bool IsRunning READ IsRunning)
    Q_PROPERTY(int NumTests READ NumTests)
    Q_PROPERTY(bool MultiActive MEMBER multi)
public:
    // Carries the same object name as RunStandIn but does not derive from RunPageLink, so a page
    // that gets this form can reach the members through the declared properties and invokable
    // methods alone.
    NamedRunPage() {
        setObjectName(QStringLiteral("frmResistTestRun"));
        resize(640, 480);
    }
    bool running = false;
    int numTests = 0;
    bool multi = false;
    QList<int> delays;
    QMap<int, QString> rows;
    bool IsRunning() const { return running; }
    int NumTests() const { return numTests; }
    // The flag is dropped here; pagesAnswerARunPageByName checks the delay values and nothing else
    // of this call.
    Q_INVOKABLE void UpdateMeasureDelay(int delay, bool) { delays << delay; }
    Q_INVOKABLE void LoadEquilLabel(int ch, QLabel* label) { label->setText(QStringLiteral("equilibrium %1").arg(ch)); }
    // The slope is fixed at -450.8, so with the row used in the test (Tj 70, Tr 25) the estimate
    // is 0.9016 / 45, about 0.02, and the dialog shows 2.00.
    Q_INVOKABLE void GetAccuracyEstimate(int ch, Variant& result) {
        result = modResistPages::AccuracyEstimate(rows.value(ch), Variant(), Variant(), Variant(), Variant(), -450.8);
    }
};

// A form with a name only, for the pages the key-code window looks back at.
class NamedPage : public Form {
public:
    explicit NamedPage(const QString& name) {
        setObjectName(name);
        resize(640, 480);
    }
};

using kestrel::test::Spin;

// The simulated diode on sense channel 1, on the cold plate.
QByteArray SimulatorIni() {
    // StartProgram writes this text to Simulator.ini before the program starts. The shared section
    // text is joined on at the end, so the last line above it has to keep its own line break.
    return QByteArray("[Analyzer]\r\nNoise=0\r\nDirectChannel=1\r\n"
                      "[Thermal]\r\nSinkToAir=1\r\nSinkMass=30\r\nTrPlace=Sink\r\n"
                      "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\nSeriesOhms=0.05\r\n"
                      "TempCoVolts=-0.002\r\nCauerR=0.5,1.5,3\r\nCauerC=0.01,0.1,0.5\r\n") +
           QByteArray(kNoChannelErrorsIni);
}

// Graph data laid out as the engine sends it: Tj samples of the channels
// with a level (channel, sample 1..750) rising from 25 degC, a 10 us
// sample interval, 600 samples drawn, the measurement delay 100 us; power
// readings of 60 samples.
struct SyntheticData {
    // gr has the shape that UpdateData takes and pwr the shape that UpdatePwrData takes;
    // OpenGraphFromRun hands them over in that order.
    Variant gr, pwr;
};
// Builds every curve from one map of channel to temperature rise. The offset shifts the Tj samples
// and their limits but not the rise table, so two data sets with equal levels and different
// offsets differ in the Tj chart alone. The nested arrays and their lower bounds matter, because
// the pages and CheckStoredTests find the parts by position.
SyntheticData MakeData(const QMap<int, float>& levels, float offset = 0) {
    VBArray g = VBArray::Variants(0, 4);
    g.set(1, Variant(false));
    g.set(2, Variant(int16_t(levels.isEmpty() ? 0 : levels.firstKey())));
    const int n = 40;
    // The rise table has one row for each channel present, in ascending channel order, not one for
    // each channel number: with levels for 1 and 3, channel 3 sits in row 2. At least one row is
    // made, so an empty map still gives valid bounds.
    VBArray rise(VarType::Single, 1, std::max<int>(1, int(levels.size())), 0, n);
    VBArray chs = VBArray::Variants(0, 8);
    VBArray mxr = VBArray::Singles(1, 8), mnr = VBArray::Singles(1, 8);
    int row = 0;
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        ++row;
        chs.set(it.key(), Variant(int16_t(1)));
        // Column 0 is 0, since exp(0) is 1, and the last column reaches 1 - exp(-5), about 0.993
        // of the level. For a level of 20 that is about 19.87.
        for (int i = 0; i <= n; ++i) rise.at<float>(row, i) = it.value() * (1.0f - std::exp(-i / 8.0f));
        mxr.at<float>(it.key()) = it.value();
    }
    VBArray e3 = VBArray::Variants(0, 7);
    // CheckStoredTests reads the engine's data at the same places: slot 1 is the rise table and
    // slot 5 the number of readings. Column 0 of the table is not part of that count.
    e3.set(1, Variant(rise));
    e3.set(2, Variant(mxr));
    e3.set(3, Variant(mnr));
    e3.set(4, Variant(chs));
    e3.set(5, Variant(int16_t(n)));
    e3.set(6, Variant(int16_t(4)));
    e3.set(7, Variant(int16_t(0)));
    g.set(3, Variant(e3));
    // Unlike the rise table, this array is indexed by the channel number itself. Rows of channels
    // without a level stay empty.
    VBArray samples(VarType::Variant, 1, 8, 1, 750);
    VBArray mx = VBArray::Singles(1, 8), mn = VBArray::Singles(1, 8), tj = VBArray::Singles(1, 8);
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        const int ch = it.key();
        // The value is worked out in double and then narrowed to float.
        // liveDataKeepsTheOperatorsChannel repeats this expression with the same cast: level 30,
        // offset 5 and sample 1 give 25 + 5 + 30 * 0.00664, about 30.2. Change one and the other
        // must follow.
        for (int i = 1; i <= 750; ++i)
            samples.set(ch, i, Variant(float(25.0 + offset + it.value() * (1.0 - std::exp(-i / 150.0)))));
        // The limit is the level the curve tends to, not its highest sample. For a level of 20
        // without offset it is 45, while sample 750 is about 44.87.
        mx.at<float>(ch) = 25.0f + offset + it.value();
        mn.at<float>(ch) = 25.0f + offset;
        tj.at<float>(ch) = 25.0f + offset + it.value();
    }
    VBArray e4 = VBArray::Variants(0, 7);
    e4.set(1, Variant(samples));
    e4.set(2, Variant(mx));
    e4.set(3, Variant(mn));
    e4.set(4, Variant(tj));
    // Slots 5 and 6 are the interval and the sample count that CheckStoredTests also reads. Here
    // 600 samples of 10 us span 6000 us, and the last 150 filled samples lie beyond the count.
    e4.set(5, Variant(10.0f));
    e4.set(6, Variant(int16_t(600)));
    e4.set(7, Variant(int16_t(100)));
    g.set(4, Variant(e4));
    VBArray ports = VBArray::Singles(0, 4);
    // One row for each reading kind and one column for each sample. Row 4 holds the values
    // CheckStoredTests expects in the current chart. All rows are constant, so any point of a
    // curve serves as a check of its colour.
    VBArray reads(VarType::Single, 1, 4, 1, 60);
    for (int i = 1; i <= 60; ++i) {
        reads.at<float>(1, i) = 1.2f;
        reads.at<float>(2, i) = 2.0f;
        reads.at<float>(3, i) = 1.1f;
        reads.at<float>(4, i) = 1.9f;
    }
    // This set and the array around it count from 1, whereas the graph data above counts from 0.
    // The set goes into slot 3 of the outer array, with its readings in slot 2 and their number in
    // slot 3.
    VBArray pset = VBArray::Variants(1, 4);
    pset.set(1, Variant(ports));
    pset.set(2, Variant(reads));
    pset.set(3, Variant(int16_t(60)));
    pset.set(4, Variant(0.0001f));
    VBArray p = VBArray::Variants(1, 3);
    p.set(1, Variant(false));
    p.set(2, Variant(int16_t(1)));
    p.set(3, Variant(pset));
    return {Variant(g), Variant(p)};
}

// Takes a new dump at each call, so the result is a snapshot. A step that changes the chart needs
// another call before its effect can be compared.
QJsonArray SeriesOf(ChartControl* c) { return c->ToJson(true)["series"].toArray(); }
// An index past the last series gives an empty object, since QJsonArray::at answers with an
// undefined value there. A missing curve then shows up as an empty title or a point count of 0.
QJsonObject SeriesAt(ChartControl* c, int i) { return SeriesOf(c).at(i).toObject(); }
QString ChartTitle(ChartControl* c) { return c->Header().Text.join(QStringLiteral(" ")); }

// The points of a series in the JSON dump as (x, y) pairs.
QList<QPair<double, double>> PointsOf(const QJsonObject& series) {
    QList<QPair<double, double>> out;
    const QJsonArray pts = series["points"].toArray();
    for (const auto& p : pts) {
        const QJsonObject o = p.toObject();
        // Both point forms are accepted: an object with x and y, or a two-element array. A point
        // of neither form comes out as (0, 0) but still counts, so the list is as long as the
        // series.
        if (o.contains("x")) out.append({o["x"].toDouble(), o["y"].toDouble()});
        else out.append({p.toArray().at(0).toDouble(), p.toArray().at(1).toDouble()});
    }
    return out;
}

// The Variant must hold an array. storedTestsShowTheEnginesCurves checks isArray on the engine's
// data before CheckStoredTests takes it apart with this.
Variant Item(const Variant& v, int i) { return v.array().get(i); }

// Pending events run first, so that layout and painting that are still queued get into the
// picture. The pictures are for looking at: nothing in the tests depends on them.
void Shot(QWidget* w, const QString& name) {
    QCoreApplication::processEvents();
    QDir().mkpath("/tmp/shots-rgraph");
    w->grab().save("/tmp/shots-rgraph/" + name + ".png");
}

}  // namespace

class ResistGraphTest : public QObject {
    Q_OBJECT
    Fixture fx;
    // Owned here; the page factory lends out the bare pointer. It therefore has to live until
    // cleanup has withdrawn the factory and torn the program down.
    std::unique_ptr<RunStandIn> mRun;
    // Null in tests that make no such page. cleanup checks each pointer before it unloads, and
    // reset does nothing on a null one.
    std::unique_ptr<NamedPage> mMatrix, mRecalPage, mPwrRecal;
    std::unique_ptr<NamedRunPage> mNamed;

    frmResistTestGraphT* Graph() { return &frmResistTestGraphT::Instance(); }
    frmResistTestAccuracyEstimate* Accuracy() { return &frmResistTestAccuracyEstimate::Instance(); }
    frmResistTestKeyMap* KeyMap() { return &frmResistTestKeyMap::Instance(); }
    // In four-up mode chart 0 shows the temperature rise, 1 the current, 2 the voltage and 3 the
    // junction temperature. An enlarged chart keeps its index while its kind may change, so
    // Chart(3) can show the current after F7.
    ChartControl* Chart(int i) { return Graph()->TChart1(i); }
    // Buttons the tests rely on: 1 shows Tj, 4 the multi-channel view, 6 saves pictures, 7 goes to
    // the next stored test and 8 to the previous one.
    SonicClickButton* GraphBtn(int i) { return Graph()->SonicClickGraphCmdBtn(i); }

    void StartProgram() {
        // The order matters: SetUp comes first, then the settings file and the page factory, and
        // Start last, so the program finds both in place. If Start fails, init fails and Qt Test
        // skips the test function.
        fx.SetUp();
        Env().WriteFile(Env().AppDir() + "Simulator.ini", SimulatorIni());
        mRun = std::make_unique<RunStandIn>();
        modResistPages::SetPageFactory(QStringLiteral("frmResistTestRun"), [this] { return mRun.get(); });
        QVERIFY2(fx.Start(), qPrintable(Env().Boxes().join(" // ")));
        G().gCurrTestType = 2;
    }
    // The run page on the stack, the graph page opened from it as its Graphs
    // button does: the newest data of the selected channel handed over first.
    void OpenGraphFromRun(const SyntheticData* d = nullptr, int ch = 1) {
        modPageStack::GoToPage(modPageStack::MainPage(), mRun.get());
        QVERIFY(WaitActive(mRun.get()));
        // Without data the page has to get its curves itself, which is what the stored-test check
        // needs. With data, ch is the channel the page then opens on.
        if (d) {
            Graph()->UpdateData(ch, d->gr);
            Graph()->UpdatePwrData(d->pwr);
        }
        // The picture names come from this data file name without its ending, and their folder
        // from the setup name: Dev7.txt and RT1.stp lead to Data/Resist/RT1.stp/Dev7_... under the
        // program folder.
        Graph()->SaveBmpName("Dev7.txt");
        Graph()->SetupFName("RT1.stp");
        modPageStack::GoToPage(mRun.get(), Graph());
        QVERIFY(WaitActive(Graph()));
    }
    void CheckStoredTests(const std::vector<Variant>& gr, const std::vector<Variant>& pwr, QString& stage);
    // Keys are given as Visual Basic key codes: 113 is F2, 114 is F3, and 115 to 118 are F4 to F7.
    void KeyUp(Form* f, int key, int shift = 0) { PressKey(f, VbKey(key), VbShift(shift)); }
    // Answers the save-options dialog when it shows: only the Tj graph of the
    // given channels and the graph kinds of the given captions, as JPEG.
    void AnswerSave(QList<int> tjChannels, QStringList kinds, bool cancel = false, bool white = false) {
        // Has to be called before the click that opens the dialog, as it only leaves an answer
        // waiting. The handler runs after this method has returned, so it captures its arguments
        // by value; references would point at dead parameters.
        WhenShown("frmGrResistSaveOptions", [=](Form* f) {
            auto* d = static_cast<frmGrResistSaveOptions*>(f);
            if (cancel) {
                Click(d->Parts().Cancel);
                return;
            }
            // Clearing first makes the outcome depend on the arguments alone, whatever the dialog
            // has ticked when it opens.
            Click(d->findChild<SonicClickButton*>("SonicClickClearAllBtn"));
            for (int i = 0; i < frmGrResistSaveOptions::kBoxes; ++i)
                if (d->chkBoxGrType(i)->isVisible() && kinds.contains(d->chkBoxGrType(i)->Caption()))
                    TickTo(d->chkBoxGrType(i), true);
            // Both lists are walked, but rows are selected in the Tj list only; each row of the
            // rise list is set to unselected. The channel comes from the row's user data, not from
            // its position: with channels 1 and 3 on offer, channel 3 is in the second row.
            for (QListWidget* l : {d->lstBoxTjs(), d->lstBoxDeltaTjs()})
                for (int i = 0; i < l->count(); ++i)
                    SelectRow(l, i, l == d->lstBoxTjs() && tjChannels.contains(l->item(i)->data(Qt::UserRole).toInt()));
            TickTo(d->Parts().chkBoxNegativeImage, white);
            Click(d->Parts().OK);
        });
    }
    // The run page's data of one test with channels 1 and 3 handed over, the
    // page enlarged on its Tj chart.
    void FullTjWithData(int numTests, bool browse = false) {
        // Set before the page opens, because the page takes its number of tests then. Browsing
        // needs at least 2 here, otherwise the next-test button is not on offer.
        mRun->numTests = numTests;
        const SyntheticData d = MakeData({{1, 20.0f}, {3, 30.0f}});
        OpenGraphFromRun(&d, 3);
        QCOMPARE(Graph()->Channel(), 3);
        // The next stored test has no curves on this engine: the page keeps
        // the data it has.
        if (browse) Click(GraphBtn(7));
        // A double click enlarges the chart, and a second one brings the four charts back. Kind 5
        // is the junction temperature, the same number that F5 selects.
        DoubleClickChart(Chart(3));
        QVERIFY(Graph()->FullMode());
        QCOMPARE(Graph()->FullType(), 5);
    }

private slots:
    void init() { StartProgram(); }
    void cleanup() {
        // The list needs its element type spelled out, since its entries are pointers to different
        // classes. Exists is asked first, so that cleanup touches only pages the test has used.
        // Unloading comes before everything else, while the pages and the program they belong to
        // are still alive.
        for (Form* f : std::initializer_list<Form*>{frmResistTestGraphT::Exists() ? Graph() : nullptr,
                                                    frmResistTestAccuracyEstimate::Exists() ? Accuracy() : nullptr,
                                                    frmResistTestKeyMap::Exists() ? KeyMap() : nullptr, mRun.get(),
                                                    mMatrix.get(), mRecalPage.get(), mPwrRecal.get(), mNamed.get()})
            if (f && f->IsLoaded()) f->Unload();
        // The registered function captures the test object and hands out mRun. It is withdrawn
        // before mRun is destroyed, so a later lookup cannot reach a dead page.
        modResistPages::SetPageFactory(QStringLiteral("frmResistTestRun"), {});
        fx.TearDown();
        // Pages are made anew for the next test, as at a program start.
        if (frmResistTestGraphT::Exists()) delete Graph();
        if (frmResistTestAccuracyEstimate::Exists()) delete Accuracy();
        if (frmResistTestKeyMap::Exists()) delete KeyMap();
        mRun.reset();
        mMatrix.reset();
        mRecalPage.reset();
        mPwrRecal.reset();
        mNamed.reset();
    }

    // ------------------------------------------------------------ main road

    // Three tests of a list run on the engine; after the run the page shows
    // each stored test's curves as the engine keeps them.
    void storedTestsShowTheEnginesCurves();

    // ------------------------------------------------------------ graph page

    void delayPickRoundsToTenMicroseconds_data();
    void delayPickRoundsToTenMicroseconds();
    void dataOfTheWrongShapeChangesNothing();
    void channelStepsOnlyBetweenChannelsWithData();
    void browsingKeepsToTenTests();
    void legendMovesRoundAndComesBackAfterShrinking();
    void liveDataKeepsTheOperatorsChannel();
    void testEventsCloseThePage();
    void pagesAnswerARunPageByName();

    // ------------------------------------------------------------ pictures

    void picturesNamedByChannelAndTest();
    void whiteBackgroundPictureLeavesTheChartInItsColours();
    void cancelledSaveWritesNothing();
    void pictureThatCannotBeWrittenIsReported();

    // ------------------------------------------------------------ dialogs

    void accuracyFromSlopeAndTemperatureRise();
    void accuracyShowsFractionsAsPercentAndGapsAsDash();
    void accuracyChannelButtonsAndWrap();
    void accuracyWithoutSelectedChannelShowsFirstActive();
    void accuracyTestStartClearsRows();
    void rowJunctionTemperatureIsItsSecondField_data();
    void rowJunctionTemperatureIsItsSecondField();
    void keyMapGreysByWhereItOpened_data();
    void keyMapGreysByWhereItOpened();

    // ------------------------------------------------------------ looks

    void pagesRenderAndChartsDrawTheirCurves();
};

// ------------------------------------------------------------ main road

void ResistGraphTest::storedTestsShowTheEnginesCurves() {
    auto sys = G().gTestMgr->System();
    TestTypes type = kTestResist;
    Variant info;
    sys->GetSetupData(type, info);
    // A reference into info: the changes below are made in place, so WriteSetupFile gets them
    // through info. The fields set after SetDiodeSetup win over what it put there.
    VBArray& a = info.array();
    SetDiodeSetup(a, "RT1.stp", "simulated diode");
    a.set(kSRMeasureDelay, Variant(int16_t(100)));
    a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
    a.set(kSRFullDataFile, Variant(false));
    a.set(kSRConditions, Variant(int32_t(kResistCondList)));
    // One row for each test, starting with the test number and the power in watts: 2, 3 and 4 W.
    // CheckStoredTests relies on the rising powers when it expects each test to end hotter than
    // the one before.
    const QStringList rows{"1,2,,,1,0,0,0,0,0,0,0,", "2,3,,,1,0,0,0,0,0,0,0,", "3,4,,,1,0,0,0,0,0,0,0,"};
    a.set(kSRListSetup, PackedList(rows));
    sys->WriteSetupFile(type, info);

    Rpc::WithEvents<_clsTestResist> sink;
    QStringList events;
    QString abortText;
    // The handlers write to the locals above by reference and are in place before Set connects the
    // sink to the engine. The function waits for the run to end, so those locals outlive the
    // events it listens for.
    auto& ev = sink.events();
    ev.onStartTst = [&](Variant&, bool&) { events << "StartTst"; };
    ev.onEndTst = [&](bool more) { events << (more ? "EndTst+" : "EndTst"); };
    ev.onCompleted = [&](bool) { events << "Completed"; };
    ev.onAbort = [&](Variant& m) {
        events << "Abort";
        abortText = m.toString();
    };
    sink.Set(G().gTestMgr->TestResist());
    // Items go into slots 1 and up, and slot 0 stays empty: the first call puts kResistSetup1 into
    // slot 1, false into slot 2 and the power control into slot 3. An empty string in return means
    // the phase was accepted.
    auto phase = [&](std::initializer_list<Variant> items) {
        VBArray in = VBArray::Variants(0, int(items.size()));
        int i = 1;
        for (const Variant& v : items) in.set(i++, v);
        QString err;
        sink->SetUp(Variant(in), err);
        return err;
    };
    QCOMPARE(phase({Variant(int16_t(kResistSetup1)), Variant(false), Variant(int16_t(kPwrCtrlAutoWatt))}), QString());
    // The external-supply check on, as the run page starts it.
    QCOMPARE(phase({Variant(int16_t(kResistSetup3)), Variant(true), Variant(false), Variant(int16_t(0))}), QString());
    mRun->running = true;
    mRun->numTests = 3;
    sink->Run(false);
    // Waiting for an abort as well ends the wait at once when the run goes wrong. The next check
    // then fails with the engine's own text instead of a plain timeout.
    QVERIFY2(Spin([&] { return events.contains("Completed") || events.contains("Abort"); }, 50000),
             qPrintable(events.join(",")));
    QVERIFY2(events.contains("Completed"), qPrintable(abortText));
    // The Completed event alone is not taken as the end. The stored curves are fetched once the
    // engine also says that it no longer runs.
    QVERIFY(Spin([&] { return !sink->RUNNING(); }, 10000));
    mRun->running = false;

    // Each test's stored curves, as the engine hands them out.
    std::vector<Variant> gr(4), pwr(4);
    for (int t = 1; t <= 3; ++t) sink->GetTestGrData(int16_t(t), gr[size_t(t)], pwr[size_t(t)]);
    for (int t = 1; t <= 3; ++t) QVERIFY2(gr[size_t(t)].isArray() && pwr[size_t(t)].isArray(), qPrintable(QString::number(t)));

    mRun->numTests = 3;
    // Passed by reference and kept up to date by CheckStoredTests, so an exception from deep
    // inside the nested arrays is reported with the test and the chart it came from.
    QString stage = "open";
    try {
        CheckStoredTests(gr, pwr, stage);
    } catch (const std::exception& e) {
        QFAIL(qPrintable(stage + ": " + QString::fromUtf8(e.what())));
    }
}

// Opens the page without handing data over and compares what it draws with the arrays fetched from
// the engine. It walks forward from test 1, so the previous-test button is greyed at the start and
// the next-test button at the end.
void ResistGraphTest::CheckStoredTests(const std::vector<Variant>& gr, const std::vector<Variant>& pwr, QString& stage) {
    OpenGraphFromRun();
    QCOMPARE(Graph()->TestCount(), 3);
    QVERIFY(GraphBtn(7)->isVisible() && GraphBtn(8)->isVisible());
    QVERIFY(GraphBtn(7)->isEnabled());
    QVERIFY(!GraphBtn(8)->isEnabled());
    QList<double> topTj;
    for (int t = 1; t <= 3; ++t) {
        if (t > 1) Click(GraphBtn(7));
        QCOMPARE(Graph()->ShownTest(), t);
        stage = QString("test %1 Tj").arg(t);
        // The Variants get names because the two references below point into them. Taking the
        // references from temporaries would leave them dangling after this statement.
        const Variant e4v = Item(gr[size_t(t)], 4), samplesv = e4v.array().get(1);
        const VBArray& e4 = e4v.array();
        const VBArray& samples = samplesv.array();
        const int interval = VB::CInt(e4.get(5)), count = VB::CInt(e4.get(6));
        // The Tj chart (chart 3): channel 1's samples at their times.
        ChartControl* tjChart = Chart(3);
        QCOMPARE(ChartTitle(tjChart), QString("Test %1 - Junction Temp. (\u00BAC)").arg(t));
        const auto pts = PointsOf(SeriesAt(tjChart, 0));
        QCOMPARE(pts.size(), count);
        // Every 37th sample is enough to catch a shift or a wrong scale. Points count from 0 and
        // samples from 1, so point 0 is sample 1 and lies at one interval, not at time 0.
        // Narrowing the chart's double to float matches the precision of the engine's value.
        for (int i = 1; i <= count; i += 37) {
            QCOMPARE(pts[i - 1].first, double(float(i) * float(interval)));
            QCOMPARE(float(pts[i - 1].second), samples.get(1, i).toSingle());
        }
        topTj << pts.back().second;
        // The Delta-Tj chart (chart 0): the rise table of the test.
        stage = QString("test %1 DelTj").arg(t);
        const Variant e3v = Item(gr[size_t(t)], 3), risev = e3v.array().get(1);
        const VBArray& e3 = e3v.array();
        const VBArray& rise = risev.array();
        const int reads = VB::CInt(e3.get(5));
        const auto dpts = PointsOf(SeriesAt(Chart(0), 0));
        QCOMPARE(dpts.size(), reads);
        // One channel is active, so its readings are in the first row of the table. The chart
        // starts at column 1: column 0 is not drawn, and the point count equals reads, not reads +
        // 1.
        for (int i = 1; i <= reads; ++i) QCOMPARE(float(dpts[i - 1].second), rise.get(rise.LBound(1), i).toSingle());
        // The current chart (chart 1): the I-port current of the power set.
        stage = QString("test %1 I").arg(t);
        const Variant psetv = Item(pwr[size_t(t)], 3), readingsv = psetv.array().get(2);
        const VBArray& pset = psetv.array();
        const VBArray& readings = readingsv.array();
        const int n = VB::CInt(pset.get(3));
        const auto ipts = PointsOf(SeriesAt(Chart(1), 1));
        QCOMPARE(ipts.size(), n);
        // Negative currents are expected on the zero line: a reading of -0.01 has to be drawn as
        // 0. The current is series 1 of this chart and row 4 of the readings.
        for (int i = 1; i <= n; ++i) QCOMPARE(float(ipts[i - 1].second), std::max(0.0f, readings.get(4, i).toSingle()));
    }
    QVERIFY(!GraphBtn(7)->isEnabled());
    QVERIFY(GraphBtn(8)->isEnabled());
    // 2, 3 and 4 W on the same device: each test ends hotter than the last.
    QVERIFY2(topTj[0] < topTj[1] && topTj[1] < topTj[2],
             qPrintable(QString("%1 %2 %3").arg(topTj[0]).arg(topTj[1]).arg(topTj[2])));
    Shot(Graph(), "graph-stored-test3");
}

// ------------------------------------------------------------ graph page

void ResistGraphTest::delayPickRoundsToTenMicroseconds_data() {
    // The delay is rounded in steps of 10 us, and a half goes to the even step. 987.6 is 98.76
    // steps and gives 990, 98.5 steps give 980, and 99.5 steps give 1000.
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("delay");
    QTest::newRow("987.6") << 987.6 << 990;
    QTest::newRow("985 (half to even)") << 985.0 << 980;
    QTest::newRow("995 (half to even)") << 995.0 << 1000;
}

void ResistGraphTest::delayPickRoundsToTenMicroseconds() {
    QFETCH(double, x);
    QFETCH(int, delay);
    FullTjWithData(1);
    QVERIFY(Chart(3)->toolTip().contains("Click point to change Measurement Delay."));
    // The operator clicks a point of the Tj curve at x microseconds.
    ChartSeries& curve = Chart(3)->Series(0);
    // The drawn samples lie 10 us apart, so a value such as 987.6 has no point of its own. Adding
    // one lets the test click exactly there; 40 degC lies inside the range of channel 3's curve.
    curve.AddXY(x, 40.0);
    ClickPoint(Chart(3), 0, curve.Count() - 1);
    QCOMPARE(mRun->delays, QList<int>{delay});
    QCOMPARE(mRun->delaysFromGraph, QList<bool>{true});
    QCOMPARE(Graph()->MeasureDelay(), delay);
    // The delay marker moved onto the sample nearest the click.
    const ChartSeries& marker = Chart(3)->Series(1);
    // Series 1 of the enlarged Tj chart is the marker, a single point. It follows the same
    // half-to-even rounding as the delay sent to the run page, so marker and delay agree.
    QCOMPARE(marker.Count(), 1);
    QCOMPARE(marker.XValue(0), 10.0 * modGraphics::RoundEven(x / 10.0));
    // A click on the Tj chart in four-up mode picks nothing.
    DoubleClickChart(Chart(3));
    QVERIFY(!Graph()->FullMode());
    // The log still holds the one delay picked above, which shows that this click sent nothing.
    ClickPoint(Chart(3), 0, 5);
    QCOMPARE(mRun->delays.size(), 1);
}

void ResistGraphTest::dataOfTheWrongShapeChangesNothing() {
    mRun->running = true;
    const SyntheticData d = MakeData({{1, 20.0f}});
    OpenGraphFromRun(&d, 1);
    const QJsonObject before0 = Chart(0)->ToJson(true), before1 = Chart(1)->ToJson(true);
    // Each array is off by one slot: graph data runs from 0 to 4 and power data from 1 to 3. With
    // the empty Variant, the text and the number they cover a wrong size as well as no array at
    // all. The graph calls name channel 2, so the channel check at the end shows that refused data
    // does not switch the channel either.
    VBArray three = VBArray::Variants(0, 3), four = VBArray::Variants(1, 4);
    for (const Variant& bad : {Variant(three), Variant(), Variant(QString("x"))}) Graph()->UpdateData(2, bad);
    for (const Variant& bad : {Variant(four), Variant(), Variant(int16_t(3))}) Graph()->UpdatePwrData(bad);
    QCOMPARE(Chart(0)->ToJson(true), before0);
    QCOMPARE(Chart(1)->ToJson(true), before1);
    QCOMPARE(Graph()->Channel(), 1);
}

void ResistGraphTest::channelStepsOnlyBetweenChannelsWithData() {
    mRun->running = true;
    mRun->multi = true;
    const SyntheticData one = MakeData({{1, 20.0f}});
    OpenGraphFromRun(&one, 1);
    // One channel with data: F3 and a second Tj press change nothing.
    DoubleClickChart(Chart(3));
    QCoreApplication::processEvents();
    // Counted after the pending events have run, so the drawing caused by the double click is
    // already included. Any rise from here on comes from the two presses below, which must not
    // even redraw.
    const int draws = Chart(3)->DrawCount();
    const QJsonObject before = Chart(3)->ToJson(true);
    KeyUp(Graph(), 114);
    Click(GraphBtn(1));
    QCOMPARE(Graph()->Channel(), 1);
    QCOMPARE(Chart(3)->ToJson(true), before);
    QCOMPARE(Chart(3)->DrawCount(), draws);
    // Channels 2, 5 and 7 in the next sample: the operator's channel 1 has
    // none, and F3 steps 2 -> 5 -> 7, each drawn with its curve.
    Graph()->UpdateData(2, MakeData({{2, 10.0f}, {5, 20.0f}, {7, 30.0f}}).gr);
    QCOMPARE(Graph()->Channel(), 1);
    QList<int> seen;
    for (int i = 0; i < 3; ++i) {
        // F3 goes to the next higher channel that has data. It starts from channel 1, which has
        // none in this sample, and so reaches 2 first.
        KeyUp(Graph(), 114);
        seen << Graph()->Channel();
        QCOMPARE(SeriesAt(Chart(3), 0)["title"].toString(), QString("Channel %1").arg(Graph()->Channel()));
    }
    QCOMPARE(seen, (QList<int>{2, 5, 7}));
    // From the highest channel F3 wraps round to the lowest with data, here from 7 to 2.
    KeyUp(Graph(), 114);
    QCOMPARE(Graph()->Channel(), 2);
    // While running, each step asks the run page for the channel's equilibrium.
    QCOMPARE(mRun->equilChannels.mid(mRun->equilChannels.size() - 4), (QList<int>{2, 5, 7, 2}));
    // F4 to F7 choose the graph kind of the enlarged chart.
    const QList<QPair<int, int>> keys{{115, 2}, {116, 5}, {117, 4}, {118, 3}};
    // The last key, F7, leaves kind 3, the heating current, and the title check after the loop
    // relies on that. The title is read from Chart(3), because the enlarged chart keeps its place
    // whatever it shows.
    for (const auto& k : keys) {
        KeyUp(Graph(), k.first);
        QCOMPARE(Graph()->FullType(), k.second);
    }
    QCOMPARE(ChartTitle(Chart(3)), QString("Heating Current (A)"));
    // The multi-channel button is offered only for a multi-channel test.
    QVERIFY(GraphBtn(4)->isVisible());
    QVERIFY(!GraphBtn(6)->isVisible());   // no saving while running
    QVERIFY(!Graph()->SonicClickHelpBtn->isEnabled());
}

void ResistGraphTest::browsingKeepsToTenTests() {
    mRun->numTests = 15;
    OpenGraphFromRun();
    QCOMPARE(Graph()->TestCount(), 10);
    // The page opens on test 1, so nine clicks lead to test 10, the last one on offer although 15
    // are stored.
    for (int i = 2; i <= 10; ++i) Click(GraphBtn(7));
    QCOMPARE(Graph()->ShownTest(), 10);
    QVERIFY(!GraphBtn(7)->isEnabled());
    QVERIFY(GraphBtn(8)->isEnabled());
    Click(GraphBtn(8));
    QCOMPARE(Graph()->ShownTest(), 9);
    QVERIFY(GraphBtn(7)->isEnabled());
    // One stored test: no browsing and titles without a test number.
    Click(Graph()->SonicClickBackArrowBtn);
    // The new number takes effect because the page is opened again below. With one test, the title
    // loses its "Test n - " part along with the two browse buttons.
    mRun->numTests = 1;
    modPageStack::GoToPage(mRun.get(), Graph());
    QVERIFY(WaitActive(Graph()));
    QCOMPARE(Graph()->TestCount(), 1);
    QVERIFY(!GraphBtn(7)->isVisible() && !GraphBtn(8)->isVisible());
    Graph()->UpdateData(1, MakeData({{1, 20.0f}}).gr);
    QCOMPARE(ChartTitle(Chart(3)), QString("Junction Temp. (\u00BAC)"));
}

void ResistGraphTest::legendMovesRoundAndComesBackAfterShrinking() {
    mRun->running = true;
    const SyntheticData d = MakeData({{1, 20.0f}});
    OpenGraphFromRun(&d, 1);
    QCOMPARE(Graph()->LegendPos(), 3);
    QList<int> seen;
    // Position 3 is followed by 0, so four clicks would come back to 3. The fifth click leaves the
    // legend at 0, and only then can the check after shrinking show that the page puts it back to
    // 3.
    for (int i = 0; i < 5; ++i) {
        ClickLegend(Chart(0), 0);
        seen << Graph()->LegendPos();
    }
    QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 0}));
    DoubleClickChart(Chart(0));
    QCOMPARE(Graph()->FullChart(), 0);
    DoubleClickChart(Chart(0));
    QCOMPARE(Graph()->LegendPos(), 3);
    QCOMPARE(Chart(0)->toolTip(), QString("Double click to expand graph."));
}

void ResistGraphTest::liveDataKeepsTheOperatorsChannel() {
    mRun->running = true;
    const SyntheticData d = MakeData({{1, 20.0f}, {3, 30.0f}});
    OpenGraphFromRun(&d, 1);
    KeyUp(Graph(), 114);
    QCOMPARE(Graph()->Channel(), 3);
    // The next sample of the run page for its channel 1: the chart stays on
    // channel 3 with the new samples.
    Graph()->UpdateData(1, MakeData({{1, 20.0f}, {3, 30.0f}}, 5.0f).gr);
    QCOMPARE(Graph()->Channel(), 3);
    QCOMPARE(SeriesAt(Chart(3), 0)["title"].toString(), QString("Channel 3"));
    QCOMPARE(PointsOf(SeriesAt(Chart(3), 0)).first().second,
             double(float(25.0 + 5.0 + 30.0 * (1.0 - std::exp(-1 / 150.0)))));
    // The text comes from RunStandIn and names channel 3, so the page asked about the channel on
    // show and not about channel 1, for which the data was sent.
    QCOMPARE(Graph()->lblEquilibrium->text(), QString("Ch 3 at equilibrium"));
}

void ResistGraphTest::testEventsCloseThePage() {
    mRun->running = true;
    OpenGraphFromRun();
    DoubleClickChart(Chart(2));
    QVERIFY(Graph()->FullMode());
    // One call has to do all of it: leave the enlarged chart, hide the page and bring the run page
    // back to the front.
    Graph()->TestCompleted();
    QVERIFY(!Graph()->FullMode());
    QVERIFY(!Graph()->isVisible());
    QVERIFY(WaitActive(mRun.get()));
}

// The run page may reach these pages and be reached by them by name only.
void ResistGraphTest::pagesAnswerARunPageByName() {
    mNamed = std::make_unique<NamedRunPage>();
    NamedRunPage& run = *mNamed;
    run.running = true;
    run.multi = true;
    run.rows[1] = "  2.000\t 70.00\t0.5000\t 25.00\t 22.40\t 22.50";
    modResistPages::SetPageFactory(QStringLiteral("frmResistTestRun"), [&run] { return &run; });
    modPageStack::GoToPage(modPageStack::MainPage(), &run);
    QVERIFY(WaitActive(&run));
    Form* gr = modResistPages::Page("frmResistTestGraphT");
    QCOMPARE(gr, static_cast<Form*>(Graph()));
    const SyntheticData d = MakeData({{1, 20.0f}, {3, 30.0f}});
    // invokeMethod returns false when no method of that name and those argument types is known to
    // the meta-object. A direct connection runs the call before it returns, so the data is in
    // place when the page opens.
    QVERIFY(QMetaObject::invokeMethod(gr, "UpdateData", Qt::DirectConnection, Q_ARG(int, 3), Q_ARG(Variant, d.gr)));
    QVERIFY(QMetaObject::invokeMethod(gr, "UpdatePwrData", Qt::DirectConnection, Q_ARG(Variant, d.pwr)));
    // setProperty returns true only for a property the class declares. For an unknown name it
    // would create a dynamic property and return false, so these checks also prove that the names
    // exist.
    QVERIFY(gr->setProperty("SaveBmpName", QString("Dev7_Eqx.txt")));
    QVERIFY(gr->setProperty("SetupFName", QString("RT1.stp")));
    QVERIFY(gr->setProperty("FormBanner", QString("Thermal Resistance Test - Graphs")));
    modPageStack::GoToPage(&run, gr);
    QVERIFY(WaitActive(gr));
    QCOMPARE(Graph()->SaveBase(), QString("Dev7_Eqx"));
    QCOMPARE(Graph()->SetupName(), QString("RT1.stp"));
    QCOMPARE(Graph()->Channel(), 3);
    QVERIFY(GraphBtn(4)->isVisible());                  // MultiActive, read by name
    QVERIFY(!Graph()->SonicClickHelpBtn->isEnabled());  // IsRunning, read by name
    DoubleClickChart(Chart(3));
    ChartSeries& curve = Chart(3)->Series(0);
    curve.AddXY(987.6, 40.0);
    ClickPoint(Chart(3), 0, curve.Count() - 1);
    QCOMPARE(run.delays, QList<int>{990});
    // The page stands on channel 3, the last one with data, so F3 wraps round to channel 1 and the
    // label is filled through the invokable LoadEquilLabel.
    KeyUp(Graph(), 114);
    QCOMPARE(Graph()->lblEquilibrium->text(), QString("equilibrium 1"));
    QVERIFY(gr->setProperty("GrSaved", true));
    QVERIFY(Graph()->GrSaved());
    QVERIFY(QMetaObject::invokeMethod(gr, "TestCompleted", Qt::DirectConnection));
    QVERIFY(!Graph()->FullMode());
    QVERIFY(WaitActive(&run));

    Form* acc = modResistPages::Page("frmResistTestAccuracyEstimate");
    VBArray act(VarType::Boolean, 1, 8);
    act.set(1, Variant(true));
    QVERIFY(QMetaObject::invokeMethod(acc, "Setup", Qt::DirectConnection, Q_ARG(int, 2), Q_ARG(Variant, Variant(act)),
                                      Q_ARG(int, 1), Q_ARG(bool, true)));
    QCOMPARE(Accuracy()->LabelAccuracy(0)->text(), QString("2.00"));
    QVERIFY(acc->setProperty("currTest", 4));
    QCOMPARE(Accuracy()->frameAccEstimates->title(), QString("Test 4 starting..."));
    QVERIFY(QMetaObject::invokeMethod(acc, "UpdateData", Qt::DirectConnection));
    QCOMPARE(Accuracy()->frameAccEstimates->title(), QString("Test 4: Channel 1"));
    modResistPages::SetPageFactory(QStringLiteral("frmResistTestRun"), [this] { return mRun.get(); });
}

// ------------------------------------------------------------ pictures

void ResistGraphTest::picturesNamedByChannelAndTest() {
    // Four stored tests and one step forward put the page on test 2, which is where the _Test2 in
    // the file names comes from.
    FullTjWithData(4, true);
    QCOMPARE(Graph()->ShownTest(), 2);
    QVERIFY(GraphBtn(6)->isVisible());
    const QString folder = Env().AppDir() + "Data/Resist/RT1.stp/";
    AnswerSave({3}, {"Power - Volts"});
    Click(GraphBtn(6));
    // The list follows the order of saving, with the voltage chart before the Tj curve. Only the
    // Tj name carries a channel.
    QCOMPARE(Graph()->SavedPictures(), (QStringList{folder + "Dev7_V_Test2.jpg", folder + "Dev7_Tj_Ch3_Test2.jpg"}));
    for (const QString& p : Graph()->SavedPictures()) QVERIFY2(QImage(p).width() > 100, qPrintable(p));
    QVERIFY(Graph()->GrSaved());
    QCOMPARE(Graph()->Channel(), 3);
    QCOMPARE(Graph()->FullType(), 5);
    AnswerSave({3}, {});
    Click(GraphBtn(6));
    // The first saving already wrote Dev7_Tj_Ch3_Test2.jpg, so the second one adds _1 and leaves
    // the old file alone. The list holds the pictures of the latest saving, not of both.
    QCOMPARE(Graph()->SavedPictures(), QStringList{folder + "Dev7_Tj_Ch3_Test2_1.jpg"});
    QVERIFY(QFile::exists(folder + "Dev7_Tj_Ch3_Test2_1.jpg"));
}

void ResistGraphTest::whiteBackgroundPictureLeavesTheChartInItsColours() {
    FullTjWithData(1);
    const QJsonObject before = Chart(3)->ToJson(false);
    AnswerSave({3}, {}, false, true);
    Click(GraphBtn(6));
    QCOMPARE(Graph()->SavedPictures().size(), 1);
    const QImage picture(Graph()->SavedPictures().first());
    QVERIFY(!picture.isNull());
    // The picture's panel is white; the chart on the page is back in its
    // normal colours, the same model as before the saving.
    const QColor corner = picture.pixelColor(3, picture.height() - 3);
    // The pixel is near the bottom left corner, on the panel. The limit is 235 and not 255,
    // because JPEG is lossy and need not give back pure white.
    QVERIFY2(corner.red() > 235 && corner.green() > 235 && corner.blue() > 235, qPrintable(corner.name()));
    Chart(3)->Repaint();
    const QColor shown = Chart(3)->grab().toImage().pixelColor(3, Chart(3)->height() - 3);
    QVERIFY2(shown.red() < 220 || shown.green() < 220, qPrintable(shown.name()));
    QCOMPARE(Chart(3)->ToJson(false)["panel"], before["panel"]);
}

void ResistGraphTest::cancelledSaveWritesNothing() {
    FullTjWithData(1);
    // Moves away from channel 3, on which the page was opened, so that the checks below can tell
    // keeping the operator's channel from going back to the first one.
    KeyUp(Graph(), 114);
    QCOMPARE(Graph()->Channel(), 1);
    AnswerSave({}, {}, true);
    Click(GraphBtn(6));
    QVERIFY(Graph()->SavedPictures().isEmpty());
    QVERIFY(!Graph()->GrSaved());
    QCOMPARE(Graph()->FullType(), 5);
    QCOMPARE(Graph()->Channel(), 1);
    QCOMPARE(SeriesAt(Chart(3), 0)["title"].toString(), QString("Channel 1"));
    // The folder itself may have been made; what counts is that it holds no file.
    QVERIFY(!QDir(Env().AppDir() + "Data/Resist/RT1.stp").exists() ||
            QDir(Env().AppDir() + "Data/Resist/RT1.stp").entryList(QDir::Files).isEmpty());
}

void ResistGraphTest::pictureThatCannotBeWrittenIsReported() {
    // A file where the setup's picture folder belongs: nothing can be written there.
    Env().WriteFile(Env().AppDir() + "Data/Resist/RT1.stp", "not a folder");
    FullTjWithData(1);
    // Messages from the start of the program are dropped, so the count below covers the saving
    // alone.
    Env().Boxes().clear();
    AnswerSave({1, 3}, {});
    Click(GraphBtn(6));
    QVERIFY(Graph()->SavedPictures().isEmpty());
    QVERIFY(!Graph()->GrSaved());
    // Two pictures were asked for but one message is expected, and it names channel 1: saving
    // stops at the first picture that fails instead of reporting each one.
    QCOMPARE(BoxPrompts().size(), 1);
    QVERIFY2(BoxPrompts()[0].startsWith("The picture ") && BoxPrompts()[0].endsWith("Dev7_Tj_Ch1.jpg could not be written."),
             qPrintable(BoxPrompts().join(" // ")));
    // The page is left as it was.
    QCOMPARE(Graph()->Channel(), 3);
    QCOMPARE(Graph()->FullType(), 5);
}

// ------------------------------------------------------------ dialogs

void ResistGraphTest::accuracyFromSlopeAndTemperatureRise() {
    // Tj 70 degC over Tr 25 degC, a slope of -450.8 degC/V: 0.9016 / 45.
    mRun->rows[1] = "  2.000\t 70.00\t0.5000\t 25.00\t 22.40\t 22.50";
    mRun->slopes[1] = -450.8;
    VBArray act(VarType::Boolean, 1, 8);
    act.set(1, Variant(true));
    // The arguments are the test number, the active channels, the channel to show and a flag.
    // 0.9016 / 45 is about 0.02004, which the dialog shows as the percentage 2.00.
    Accuracy()->Setup(3, Variant(act), 1, true);
    QCOMPARE(Accuracy()->LabelAccuracy(0)->text(), QString("2.00"));
    QCOMPARE(Accuracy()->LabelValue(0)->text(), QString("22.5"));
    QCOMPARE(Accuracy()->frameAccEstimates->title(), QString("Test 3: Channel 1"));
    // No auxiliary thermocouples: their rows show dashes.
    QCOMPARE(Accuracy()->LabelAccuracy(1)->text(), QString("-"));
    QCOMPARE(Accuracy()->LabelValue(2)->text(), QString("-"));
    // One channel: no channel buttons, and F3 does nothing.
    QVERIFY(Accuracy()->SonicClickLeftBtn->isHidden() && Accuracy()->SonicClickRightBtn->isHidden());
    // Shown as the run page shows it.
    Accuracy()->Show(vbModeless);
    QVERIFY(WaitActive(Accuracy()));
    KeyUp(Accuracy(), 114);
    QCOMPARE(Accuracy()->ShownChannel(), 1);
    // The estimate itself: a missing Tr gives no accuracy rather than one
    // against 0 degC.
    const Variant none = modResistPages::AccuracyEstimate("  2.000\t 70.00\t0.5000\t\t 22.40\t 22.50", Variant(),
                                                          Variant(), Variant(), Variant(), -450.8);
    QCOMPARE(Item(Item(none, 2), 1).toString(), QString());
    const Variant aux = modResistPages::AccuracyEstimate("  2.000\t 70.00\t0.5000\t 25.00\t 22.40\t 22.50",
                                                         Variant(50.0f), Variant(QString()), Variant(3.5f), Variant(),
                                                         -500.0);
    // The first auxiliary thermocouple reads 50 degC against a Tj of 70, hence the 20; the
    // dividend is 1 with a slope of -500. Index 1 of each list belongs to the main reading, so
    // this one is at index 2.
    QCOMPARE(Item(Item(aux, 2), 2).toDouble(), 0.05);   // 1 / 20
    QCOMPARE(Item(Item(aux, 1), 2).toSingle(), 3.5f);
    QCOMPARE(Item(Item(aux, 2), 3).toString(), QString());
    Accuracy()->Show(vbModeless);
    Shot(Accuracy(), "accuracy-estimate");
}

void ResistGraphTest::accuracyShowsFractionsAsPercentAndGapsAsDash() {
    // The same shape as the result of AccuracyEstimate: two lists counted from 1, the values in
    // slot 1 and the accuracies in slot 2. An empty string marks a gap.
    VBArray vals = VBArray::Variants(1, 3), accs = VBArray::Variants(1, 3);
    vals.set(1, Variant(1.5f));
    vals.set(2, Variant(QString()));
    vals.set(3, Variant(2.25));
    accs.set(1, Variant(0.01234));
    accs.set(2, Variant(QString()));
    accs.set(3, Variant(0.5));
    VBArray r = VBArray::Variants(1, 2);
    r.set(1, Variant(vals));
    r.set(2, Variant(accs));
    mRun->results[4] = Variant(r);
    VBArray act(VarType::Boolean, 1, 8);
    act.set(4, Variant(true));
    Accuracy()->Setup(1, Variant(act), 4, false);
    const QStringList values{Accuracy()->LabelValue(0)->text(), Accuracy()->LabelValue(1)->text(),
                             Accuracy()->LabelValue(2)->text()};
    const QStringList accuracies{Accuracy()->LabelAccuracy(0)->text(), Accuracy()->LabelAccuracy(1)->text(),
                                 Accuracy()->LabelAccuracy(2)->text()};
    QCOMPARE(values, (QStringList{"1.5", "-", "2.25"}));
    // Accuracies are fractions shown as percentages with two decimals: 0.01234 becomes 1.23 and
    // 0.5 becomes 50.00. The values above are not scaled.
    QCOMPARE(accuracies, (QStringList{"1.23", "-", "50.00"}));
    QVERIFY(!Accuracy()->SonicClickHelpBtn->isEnabled());
}

void ResistGraphTest::accuracyChannelButtonsAndWrap() {
    VBArray act(VarType::Boolean, 1, 8);
    for (int ch : {2, 5, 7}) act.set(ch, Variant(true));
    Accuracy()->Setup(2, Variant(act), 7, true);
    // Shown as the run page shows it.
    Accuracy()->Show(vbModeless);
    QVERIFY(WaitActive(Accuracy()));
    QVERIFY(Accuracy()->SonicClickLeftBtn->isEnabled());
    QVERIFY(!Accuracy()->SonicClickRightBtn->isEnabled());
    // F3 wraps from the last active channel, 7, to the first, 2. The arrows do not wrap: each is
    // greyed at its own end.
    KeyUp(Accuracy(), 114);
    QCOMPARE(Accuracy()->ShownChannel(), 2);
    QVERIFY(!Accuracy()->SonicClickLeftBtn->isEnabled());
    QVERIFY(Accuracy()->SonicClickRightBtn->isEnabled());
    QList<int> seen;
    for (int i = 0; i < 2; ++i) {
        Click(Accuracy()->SonicClickRightBtn);
        seen << Accuracy()->ShownChannel();
    }
    QCOMPARE(seen, (QList<int>{5, 7}));
    // At the last channel the right arrow is greyed: no third step.
    QVERIFY(!Accuracy()->SonicClickRightBtn->isEnabled());
    Click(Accuracy()->SonicClickLeftBtn);
    QCOMPARE(Accuracy()->ShownChannel(), 5);
    QCOMPARE(Accuracy()->frameAccEstimates->title(), QString("Test 2: Channel 5"));
    // The estimate is asked for again when the channel changes, so the last entry is the channel
    // now on show.
    QCOMPARE(mRun->estimateChannels.last(), 5);
}

void ResistGraphTest::accuracyWithoutSelectedChannelShowsFirstActive() {
    mRun->rows[3] = "  2.000\t 70.00\t0.5000\t 25.00\t 22.40\t 22.50";
    mRun->slopes[3] = -450.8;
    VBArray act(VarType::Boolean, 1, 8);
    for (int ch : {3, 6}) act.set(ch, Variant(true));
    // The run page has no channel selected.
    Accuracy()->Setup(1, Variant(act), 0, true);
    QCOMPARE(Accuracy()->ShownChannel(), 3);
    // A channel of 0 means none is selected. The dialog picks the first active one before it asks
    // for an estimate, so channel 0 never reaches the run page.
    QCOMPARE(mRun->estimateChannels, QList<int>{3});
    QCOMPARE(Accuracy()->frameAccEstimates->title(), QString("Test 1: Channel 3"));
    QCOMPARE(Accuracy()->LabelAccuracy(0)->text(), QString("2.00"));
    QVERIFY(!Accuracy()->SonicClickLeftBtn->isEnabled());
    QVERIFY(Accuracy()->SonicClickRightBtn->isEnabled());
}

void ResistGraphTest::accuracyTestStartClearsRows() {
    mRun->rows[1] = "  2.000\t 70.00\t0.5000\t 25.00\t 22.40\t 22.50";
    VBArray act(VarType::Boolean, 1, 8);
    act.set(1, Variant(true));
    // A second active channel gives the right arrow something to step to; without it the greying
    // below could not be told from the one-channel case.
    act.set(2, Variant(true));
    Accuracy()->Setup(3, Variant(act), 1, true);
    QVERIFY(Accuracy()->SonicClickRightBtn->isEnabled());
    Accuracy()->currTest(4);
    QCOMPARE(Accuracy()->frameAccEstimates->title(), QString("Test 4 starting..."));
    for (int i = 0; i < 3; ++i) QVERIFY(Accuracy()->LabelValue(i)->text().isEmpty() && Accuracy()->LabelAccuracy(i)->text().isEmpty());
    QVERIFY(!Accuracy()->SonicClickRightBtn->isEnabled() && !Accuracy()->SonicClickLeftBtn->isEnabled());
    // Filling the rows again also brings the arrows back and replaces the "starting..." title. The
    // shown channel is still 1.
    Accuracy()->UpdateData();
    QVERIFY(Accuracy()->SonicClickRightBtn->isEnabled());
    QCOMPARE(Accuracy()->frameAccEstimates->title(), QString("Test 4: Channel 1"));
    // OK (F2) hides the dialog.
    Accuracy()->Show(vbModeless);
    KeyUp(Accuracy(), 113);
    QVERIFY(!Accuracy()->isVisible());
}

void ResistGraphTest::rowJunctionTemperatureIsItsSecondField_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<float>("tj");
    QTest::newRow("usual widths") << "  2.000\t 70.25\t0.5000\t 25.00\t 22.40\t 22.50" << 70.25f;
    // A power of more digits moves the Tj out of characters 8 to 12.
    QTest::newRow("wide power") << "  12.3456\t 85.25\t0.5000\t 25.00\t 2.40\t 2.50" << 85.25f;
    QTest::newRow("three-digit Tj") << "  2.000\t 123.5\t0.5000\t 25.00\t 2.40\t 2.50" << 123.5f;
    QTest::newRow("negative power") << " -0.0100\t 24.90\t0.6500\t 25.00\t 0\t 0" << 24.9f;
    // With no second field to read, the expected result is 0.
    QTest::newRow("empty row") << "" << 0.0f;
}

void ResistGraphTest::rowJunctionTemperatureIsItsSecondField() {
    QFETCH(QString, row);
    QFETCH(float, tj);
    QCOMPARE(modResistPages::RowTj(row), tj);
}

void ResistGraphTest::keyMapGreysByWhereItOpened_data() {
    QTest::addColumn<QString>("before");   // the page the owner was reached from
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("running");
    // Mode 0 offers the way back to recalibration and mode 1 the way back to the thermal
    // resistance test. The rows expect it to follow the owner and not the page before it: both
    // recalibration rows give 0, although they were reached from different pages.
    QTest::addColumn<int>("mode");
    QTest::newRow("recalibration after the matrix") << "frmResistTestCondMatrix" << "frmResistTestRecalibration" << false << 0;
    QTest::newRow("recalibration again after the run") << "frmResistTestRun" << "frmResistTestRecalibration" << false << 0;
    QTest::newRow("run page while the test runs") << "frmResistTestRecalibration" << "frmResistTestRun" << true << 1;
    QTest::newRow("power-cycling recalibration") << "frmPwrCycTestSetup" << "frmPwrCycTestRecal" << false << 1;
}

void ResistGraphTest::keyMapGreysByWhereItOpened() {
    QFETCH(QString, before);
    QFETCH(QString, owner);
    QFETCH(bool, running);
    QFETCH(int, mode);
    mRun->running = running;
    mMatrix = std::make_unique<NamedPage>(before == "frmResistTestRun" ? "frmResistTestRunOther" : before);
    mRecalPage = std::make_unique<NamedPage>(owner == "frmResistTestRun" ? "frmResistTestRunOther" : owner);
    Form* first = before == "frmResistTestRun" ? static_cast<Form*>(mRun.get()) : mMatrix.get();
    Form* second = owner == "frmResistTestRun" ? static_cast<Form*>(mRun.get()) : mRecalPage.get();
    modPageStack::GoToPage(modPageStack::MainPage(), first);
    QVERIFY(WaitActive(first));
    modPageStack::GoToPage(first, second);
    QVERIFY(WaitActive(second));
    QStringList greyed, shown;
    QString tip;
    // closed starts as false, so the check after Show also fails when the handler never runs or
    // leaves early because F2 has closed the window.
    bool helpOn = true, closed = false;
    WhenShown("frmResistTestKeyMap", [&](Form* f) {
        auto* k = static_cast<frmResistTestKeyMap*>(f);
        for (int i = 0; i < frmResistTestKeyMap::kKeyTexts; ++i)
            (k->LabelKeyMap(i)->isEnabled() ? shown : greyed) << QString::number(i);
        tip = k->SonicClickContinueBtn->toolTip();
        helpOn = k->SonicClickHelpBtn->isEnabled();
        Shot(k, QString("keymap-mode%1").arg(k->KeyMapMode()));
        PressKey(k, Qt::Key_F2);   // F2 does nothing here
        if (!k->isVisible()) return;
        PressKey(k, Qt::Key_F3);
        closed = !k->isVisible();
    });
    // The modal Show returns after the window has closed. The handler therefore has to be waiting
    // beforehand, and the locals it fills by reference are still alive while it runs.
    KeyMap()->Show(vbModal);
    QVERIFY(closed);
    QCOMPARE(KeyMap()->KeyMapMode(), mode);
    // Label numbers: 2 to 10 belong to the run page and 11 to 13 to recalibration. Whichever group
    // does not apply is greyed, and comparing the full list shows that labels 0 and 1 stay enabled
    // in both modes.
    const QStringList runTexts{"2", "3", "4", "5", "6", "7", "8", "9", "10"}, recalTexts{"11", "12", "13"};
    QCOMPARE(greyed, mode == 0 ? runTexts : recalTexts);
    QCOMPARE(tip, mode == 0 ? QString("Return to Recalibration (F3)") : QString("Return to Thermal Resistance (F3)"));
    QCOMPARE(helpOn, !running);
    QCOMPARE(KeyMap()->LabelKeyMap(4)->text(), QString("Alt-F1: End Current Test"));
    // Alt+F2 stops the current test on the run page.
    QCOMPARE(KeyMap()->LabelKeyMap(5)->text(), QString("Alt-F2: End Current Test"));
    QCOMPARE(KeyMap()->Caption(), QString("Thermal Resistance Test -  Key Codes"));
}

// ------------------------------------------------------------ looks

void ResistGraphTest::pagesRenderAndChartsDrawTheirCurves() {
    mRun->running = true;
    mRun->multi = true;
    const SyntheticData d = MakeData({{1, 20.0f}, {3, 30.0f}});
    OpenGraphFromRun(&d, 1);
    Shot(Graph(), "graph-four-up");
    // Each chart shows its kind, and the Tj curve's colour lies where its
    // points are drawn.
    QCOMPARE(ChartTitle(Chart(0)), QString("Delta Junction Temp. (\u00BAC)"));
    QCOMPARE(ChartTitle(Chart(1)), QString("Heating Current (A)"));
    QCOMPARE(ChartTitle(Chart(2)), QString("Heating Voltage (V)"));
    QCOMPARE(ChartTitle(Chart(3)), QString("Junction Temp. (\u00BAC)"));
    // Looks for the series colour in the 5 by 5 pixels around the place where the chart says a
    // point lies, which leaves room for rounding and smoothed lines. The red, green and blue
    // differences must add up to less than 60: 19 in each makes 57 and passes, 20 in each makes 60
    // and does not.
    auto curveAt = [](ChartControl* c, int series, int point) {
        // Drawn anew before the positions are asked for, so that they and the grabbed image belong
        // to the same scaling.
        c->Repaint();
        const QImage img = c->grab().toImage();
        const ChartSeries& s = c->Series(series);
        const int x = s.CalcXPosValue(s.XValue(point)), y = s.CalcYPosValue(s.YValue(point));
        const QColor want = OleToQColor(s.Color);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor got = img.pixelColor(x + dx, y + dy);
                if (std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()) < 60)
                    return true;
            }
        return false;
    };
    // Point 300 is sample 301 at 3010 us, about half way along the 600 samples drawn. The other
    // two points also lie near the middle of their curves, away from the axes.
    QVERIFY(curveAt(Chart(3), 0, 300));
    QVERIFY(curveAt(Chart(0), 0, 20));
    QVERIFY(curveAt(Chart(1), 0, 30));
    DoubleClickChart(Chart(3));
    Shot(Graph(), "graph-full-tj");
    DoubleClickChart(Chart(3));
    DoubleClickChart(Chart(0));
    Click(GraphBtn(4));
    QCOMPARE(ChartTitle(Chart(0)), QString("Multi Delta Junction Temp. (\u00BAC)"));
    // Channels 1 and 3 both have data, so the multi-channel view needs at least one series for
    // each.
    QCOMPARE(SeriesOf(Chart(0)).size() >= 2, true);
    Shot(Graph(), "graph-full-multi");
}

KESTREL_QTEST_MAIN(ResistGraphTest)
#include "test_ResistGraph.moc"
