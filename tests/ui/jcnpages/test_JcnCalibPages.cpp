// The junction calibration pages against the real emberline on the simulated
// analyzer (oil bath or oven, virtual clock) across the real RPC: the set-up
// page with the live monitor, the run page with its interlock prompt, the
// calibration graph and the calibration file viewer, from the main page
// through the bath and back.
#include "EventSpin.h"
#include "OperatorInput.h"
#include "../shell/ShellTestSupport.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/pages/heating/frmAuxViewGraphJcnCalib.h"
#include "ui/pages/heating/frmJunctionCalibBathMsg.h"
#include "ui/pages/heating/frmJunctionCalibGraphT.h"
#include "ui/pages/heating/frmJunctionCalibRun.h"
#include "ui/pages/heating/frmJunctionCalibSetup.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/shell/modWaitUtils.h"

#include "QtTestRunner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

using modGlobals::G;
using namespace ShellTestSupport;
using namespace OperatorInput;

namespace {

// The K-factors, in degC per volt, of the simulated devices on channels 1 and 3. SimulatorIni
// holds the same numbers as text, so the two places must change together: the tests compare the
// slopes the engine fits, and the points it draws, with these.
constexpr double kK1 = -500.0, kK3 = -430.0;

// Two devices on channels 1 and 3 in an oil bath that relay driver 1 heats.
QByteArray SimulatorIni(double heatRate = 20.0) {
    // Channel 1 reads Vj = 0.65 + (T - 25) / -500, so 75 degC gives 0.55 V. The spelling of
    // "StartTemp=25" matters: one test swaps that text for a warmer start, and QByteArray::replace
    // does nothing, without a word, when the text is not found.
    return "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=7\r\n"
           "[Thermal]\r\nSinkTemp=25\r\nTrLag=5\r\n"
           "[Bath]\r\nStartTemp=25\r\nRoomTemp=20\r\nHeatRate=" +
           QByteArray::number(heatRate) +
           "\r\nLossTime=1500\r\n"
           "[Channel1]\r\nKFactor=-500\r\nVj25=0.65\r\nBathLag=5\r\n"
           "[Channel3]\r\nKFactor=-430\r\nVj25=0.61\r\nBathLag=5\r\n";
}

using kestrel::test::Spin;

// Each page is reached through its Instance(), so the tests look at the same object that the
// program shows, and state left in it would reach the next test if cleanup did not unload it.
frmJunctionCalibSetup& Setup() { return frmJunctionCalibSetup::Instance(); }
frmJunctionCalibRun& RunPage() { return frmJunctionCalibRun::Instance(); }
frmJunctionCalibGraphT& Graph() { return frmJunctionCalibGraphT::Instance(); }
frmAuxViewGraphJcnCalib& Viewer() { return frmAuxViewGraphJcnCalib::Instance(); }

// Asks the simulated bench for the relay and not the page for what it believes, so a page that
// only shows "stopped" cannot satisfy a heater check.
bool HeaterOn() { return Sim::Bench().HeaterRelayOn(); }

// Ends in a slash, because the callers append the bare file name.
QString CalDir() { return Env().AppDir() + "Data/Calib/"; }

// The slope of each channel in the last summary of a result file.
QStringList FinalSlopes(const QString& path) {
    // A file that cannot be opened gives an empty list, and so does one without a slope line. The
    // callers check the size before they take element 0.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
    // Searching from the end finds the last summary first, which matters when a file holds more
    // than one. The text after the ")" is split at spaces: " Slope (°C/V)   -500.0  " gives one
    // entry, "-500.0", and each further channel in the file would add another.
    for (int i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(" Slope (")) return lines[i].mid(lines[i].indexOf(')') + 1).split(' ', Qt::SkipEmptyParts);
    return {};
}

// The charts are checked through their JSON form, where a series has a title, a count and its
// points. On the calibration graph a point is the pair [Vj, Tj].
QJsonArray SeriesOf(ChartControl* chart) { return chart->ToJson(true)["series"].toArray(); }

// The first series with this title, or an empty object. The empty object reads as count 0 and no
// points, so a missing series fails a count check instead of breaking the access to it.
QJsonObject SeriesTitled(ChartControl* chart, const QString& title) {
    for (const auto& s : SeriesOf(chart))
        if (s.toObject()["title"].toString() == title) return s.toObject();
    return {};
}

// True when some pixel of the rectangle is plainly red (the red text of a cell).
bool HasRedPixels(const QImage& img, const QRect& r) {
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence "<=" in
    // both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Limits rather than one exact colour, since smoothed letter edges mix the text with
            // its background: (200, 60, 60) counts as red, (255, 120, 120) does not.
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90) return true;
        }
    return false;
}

}  // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each of them and around
// each row of a _data table. The functions under plain "private" are helpers and are not run by
// themselves. They return void because QVERIFY and QCOMPARE leave the enclosing function with a
// bare return, which also means that a check failing in a helper ends the helper, not its caller.
class JcnCalibPagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainRoadFromTheMainPageThroughTheBathToGraphAndViewer();
    void setupRecordAsTheEngineGetsIt_data();
    void setupRecordAsTheEngineGetsIt();
    void hazardQuestionAboveOneFiftyWithTheBathOnly_data();
    void hazardQuestionAboveOneFiftyWithTheBathOnly();
    void existingCalibrationAnsweredNoWritesNoParameters();
    void promptTimerStartsTheRun();
    void stopAsksBelowFivePointsAndCompletesAtFive();
    void rangeShowsTheEndTemperatureTheEngineWorksTo();
    void maxErrorRedAboveOneAndExcessiveOnlyAboveTwoAtTheEnd();
    void heaterIsOffAfterEveryWayOut_data();
    void heaterIsOffAfterEveryWayOut();
    void stopThatTimesOutStaysStoppingUntilTheEngineEnds();
    void graphPageTipsLegendAndUniquePictures();
    void viewerDeletesBothFilesAndSavesEditsBeforeTheGraph();
    void viewerFindsFilesWithoutRegardToCaseAndIgnoresBlank();
    void viewerFailedSaveLeavesTheStoredFileWhole();
    void pagesRenderOffscreen();

private:
    void StartProgram(const QByteArray& simIni = SimulatorIni());
    void OpenSetupPage();
    // The pairs are channel number (from 1) and set-up name. maxTemp is the hot end at which the
    // calibration starts; it then runs down to the end temperature.
    void ChooseChannels(const QList<QPair<int, QString>>& named, bool bath = true, int maxTemp = 125);
    // Begin with the prompt answered by OK (or left to its timer).
    void BeginAndStart(bool pressOk = true);
    void WaitForPoints(int n, int timeoutMs = 45000);
    void WaitForEnd(int timeoutMs = 50000);
};

// The environment comes first and the pages are registered on top of it; StartProgram, called by
// each test itself, then starts the program with its own simulator settings.
void JcnCalibPagesTest::init() {
    Env().SetUp();
    modJcnCalibPages::RegisterPages();
}

// Runs after failed tests too, so it can't assume which page is open or whether a calibration is
// still going.
void JcnCalibPagesTest::cleanup() {
    // A run left running is stopped, so the next test's server starts clean.
    Env().Answer("Insufficient number", Desktop::vbYes);
    // The answer above has to be in place before the run page goes, because leaving a run with
    // fewer than five points asks a question. Only loaded forms are unloaded, as the tests end on
    // different pages.
    for (Form* f : std::initializer_list<Form*>{&Graph(), &Viewer(), &RunPage(), &Setup()})
        if (f->IsLoaded()) f->Unload();
    // The prompt isn't among the forms above; it is still up only when a test ended between Begin
    // and the start of the run.
    if (frmJunctionCalibBathMsg::Instance().isVisible()) frmJunctionCalibBathMsg::Instance().Hide();
    Env().TearDown();
    modJcnCalibPages::UnregisterPages();
}

// Writes the files the program works with and then starts it. All of them must be in place before
// modStartup::Main, so a test that wants another bath passes its own ini text here and can't
// change it through the file later.
void JcnCalibPagesTest::StartProgram(const QByteArray& simIni) {
    // The date text comes from the program's own helper, so that it has the form the program
    // itself uses.
    const QByteArray today = modWaitUtils::TodayText().toLatin1();
    Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                    "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                        "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    Env().InstallSysparam();
    Env().WriteFile(Env().AppDir() + "Simulator.ini", simIni);
    // When the start fails, the message lists the boxes the program raised on the way, which is
    // usually where the reason can be read.
    QVERIFY2(modStartup::Main({}), qPrintable(Env().Boxes().join(" // ")));
}

void JcnCalibPagesTest::OpenSetupPage() {
    Form* main = modPageStack::MainPage();
    QVERIFY(main);
    // The button is found by its object name, so renaming it on the main page breaks this test at
    // run time and not at compile time.
    auto* button = main->findChild<SonicClickButton*>("SonicClickJunctionCalibrationBtn");
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    Click(button);
    // Visible alone is not enough: the page must also be the active form before the operator's
    // clicks and keys are sent to it. After this the helper waits for both voltages, because a
    // channel can be ticked only while a device shows on it.
    QVERIFY(Spin([] { return Setup().isVisible() && FormRuntime::Instance().ActiveForm() == &Setup(); }, 10000));
    // The monitor shows the two devices.
    QVERIFY2(Spin([] { return VB::Val(Setup().LabelChVoltage(0)->text()) > 0.3 &&
                                          VB::Val(Setup().LabelChVoltage(2)->text()) > 0.3; }, 20000),
             qPrintable(Setup().LabelChVoltage(0)->text()));
}

void JcnCalibPagesTest::ChooseChannels(const QList<QPair<int, QString>>& named, bool bath, int maxTemp) {
    // Channel numbers count from 1 and the page's control arrays from 0, so channel 3 is
    // CheckSenseChannel(2). The box is ticked before its name is typed.
    for (const auto& n : named) {
        TickTo(Setup().CheckSenseChannel(n.first - 1), true);
        TypeInto(Setup().txtBoxChSetup(n.first - 1), n.second);
    }
    // Option 0 is the oil bath and option 1 the oven.
    TickTo(Setup().CalibType(bath ? 0 : 1), true);
    StepTo(Setup().UpDownStartTemp, maxTemp);
}

void JcnCalibPagesTest::BeginAndStart(bool pressOk) {
    // The handler is set before the click, because the prompt comes up as a result of it. With
    // pressOk false nobody presses OK here, and either the prompt's own timer or the test must
    // close it.
    if (pressOk) WhenShown("frmJunctionCalibBathMsg", [](Form* f) { Click(static_cast<frmJunctionCalibBathMsg*>(f)->SonicClickOKBtn); });
    QVERIFY(Setup().SonicClickBeginCalibrationBtn->isEnabled());
    Click(Setup().SonicClickBeginCalibrationBtn);
    // Waits for the run page with the prompt gone and some progress text. A refused start puts its
    // error into the same label, so this wait ends for a failed start as well; the caller has to
    // check which of the two happened.
    QVERIFY2(Spin([] { return RunPage().isVisible() && !frmJunctionCalibBathMsg::Instance().isVisible() &&
                                          !RunPage().LabelCalibProgress->text().isEmpty(); }, 15000),
             qPrintable(Env().Boxes().join(" // ")));
}

void JcnCalibPagesTest::WaitForPoints(int n, int timeoutMs) {
    // The wait also ends when the run does, so a run that breaks off fails at once on the next
    // check and doesn't use up the whole timeout. The page may already show more than n points
    // when this returns.
    QVERIFY2(Spin([n] { return RunPage().PointCount() >= n || !RunPage().IsRunning(); }, timeoutMs),
             qPrintable(RunPage().LabelDataPtsField->text()));
    QVERIFY(RunPage().IsRunning());
}

void JcnCalibPagesTest::WaitForEnd(int timeoutMs) {
    // Passes for any end, completed or stopped. The caller tells them apart by the progress label.
    QVERIFY2(Spin([] { return !RunPage().IsRunning(); }, timeoutMs),
             qPrintable(RunPage().LabelDataPtsField->text()));
}

// ---------------------------------------------------------------- main road

void JcnCalibPagesTest::mainRoadFromTheMainPageThroughTheBathToGraphAndViewer() {
    StartProgram();
    // A calibration of two days ago.
    Env().WriteFile(CalDir() + "Older_Cal.txt", "\r\n      Brannock Labs\r\n");
    {
        QFile old(CalDir() + "Older_Cal.txt");
        QVERIFY(old.open(QIODevice::ReadWrite));
        // setFileTime works only on an open file. The block then closes it, so the file has its
        // old date before the program lists the folder.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    OpenSetupPage();
    // No device on channel 2: it cannot be chosen.
    QVERIFY(!Setup().CheckSenseChannel(1)->isEnabled());
    ChooseChannels({{1, "DevA"}, {3, "DevB"}});
    BeginAndStart();
    QCOMPARE(RunPage().LabelCalibProgress->text(), QStringLiteral("Calibration in progress..."));
    QVERIFY(HeaterOn());
    // The voltage labels are indexed by channel less one, and only the chosen channels 1 and 3 are
    // shown.
    QVERIFY(RunPage().LabelCh(0)->isVisible() && RunPage().LabelCh(2)->isVisible() && !RunPage().LabelCh(1)->isVisible());
    QCOMPARE(RunPage().LabelCalTempRange->text(), QStringLiteral("125 - 50"));
    // What the engine tells its listeners as it goes: each event something
    // new, not the same again at every poll between two steps.
    Rpc::WithEvents<_clsTestCalib> listener;
    QList<Variant> heard;
    // The handler is set before the listener is connected by Set, so no event can arrive without
    // it.
    listener.events().onProgress = [&heard](Variant& info, bool&, bool&) { heard << info; };
    listener.Set(G().gTestMgr->TestCalib());
    WaitForEnd();
    // The handler writes into "heard" by reference. Disconnecting first keeps the list still while
    // it is compared below.
    listener.Reset();
    // At least three events, so that the comparison of neighbours below has something to compare.
    QVERIFY(heard.size() > 2);
    for (qsizetype k = 1; k < heard.size(); ++k)
        QVERIFY2(!(heard[k] == heard[k - 1]), qPrintable(QString::number(k) + " of " + QString::number(heard.size())));
    QVERIFY2(RunPage().LabelCalibProgress->text() == QStringLiteral("Calibration completed."),
             qPrintable(RunPage().LabelErrorMessage->text()));
    QCOMPARE(RunPage().SSDBGrid1->Caption(), QStringLiteral("Final Calibrated Slope/Offset"));
    QVERIFY(!HeaterOn());

    // The grid shows the slopes the engine wrote, each the simulated K-factor.
    QCOMPARE(RunPage().SSDBGrid1->Rows(), 2);
    // The grid is compared with the text of the files, character for character; only then are the
    // file's numbers held against the simulator. This separates a page that shows the wrong thing
    // from an engine that computes it.
    const QStringList fileA = FinalSlopes(CalDir() + "DevA_Cal.txt"), fileB = FinalSlopes(CalDir() + "DevB_Cal.txt");
    QCOMPARE(fileA.size(), 1);
    QCOMPARE(fileB.size(), 1);
    QCOMPARE(RunPage().SSDBGrid1->CellText(0, 0), QStringLiteral("1"));
    QCOMPARE(RunPage().SSDBGrid1->CellText(0, 1), fileA[0]);
    // Rows are packed: the second row is channel 3, not channel 2. Column 0 holds the channel and
    // column 1 the slope.
    QCOMPARE(RunPage().SSDBGrid1->CellText(1, 0), QStringLiteral("3"));
    QCOMPARE(RunPage().SSDBGrid1->CellText(1, 1), fileB[0]);
    // Half a percent of the K-factor: channel 1 may lie between -502.5 and -497.5, channel 3
    // between -432.15 and -427.85.
    QVERIFY2(std::fabs(VB::Val(fileA[0]) - kK1) <= 0.005 * std::fabs(kK1), qPrintable(fileA[0]));
    QVERIFY2(std::fabs(VB::Val(fileB[0]) - kK3) <= 0.005 * std::fabs(kK3), qPrintable(fileB[0]));
    const int points = RunPage().LabelDataPtsField->text().toInt();
    QVERIFY(points >= 15);

    // Edit opens the position's result file in the text editor, the path as
    // one argument.
    Env().Opened().clear();
    // The edit buttons go by grid row, not by channel, so button 1 belongs to DevB on channel 3.
    QVERIFY(RunPage().SonicClickEditBtn(1)->isVisible());
    Click(RunPage().SonicClickEditBtn(1));
    QCOMPARE(Env().Opened().size(), 1);
    QCOMPARE(QFileInfo(Env().Opened()[0]).canonicalFilePath(), QFileInfo(CalDir() + "DevB_Cal.txt").canonicalFilePath());

    // Graph of both channels: both point sets; then each alone with its line.
    for (int i : {0, 1}) {
        // The graph boxes also go by grid row, while the series on the chart are titled by
        // channel: row 1 is drawn as "Ch3".
        QVERIFY(RunPage().CheckGraph(i)->isEnabled());
        TickTo(RunPage().CheckGraph(i), true);
    }
    Click(RunPage().SonicClickGraphBtn);
    QVERIFY(Spin([] { return Graph().isVisible(); }, 5000));
    // With more than one channel the picture gets this common name; with a single one it takes the
    // name of that set-up, as checked further down.
    QCOMPARE(Graph().SaveBmpNameValue(), QStringLiteral("JcnCalibCompare"));
    const QJsonObject ch1 = SeriesTitled(Graph().TChart1, "Ch1"), ch3 = SeriesTitled(Graph().TChart1, "Ch3");
    QVERIFY(ch1["count"].toInt() >= 15);
    QVERIFY(ch3["count"].toInt() >= 15);
    // Each point lies on the simulated line within the noise.
    for (const auto& p : ch1["points"].toArray()) {
        const double vj = p.toArray()[0].toDouble(), tj = p.toArray()[1].toDouble();
        // For vj = 0.55 the line gives 25 - 500 * (0.55 - 0.65) = 75 degC. The allowance of 1.5
        // degC is 3 mV on this channel.
        QVERIFY2(std::fabs(tj - (25.0 + kK1 * (vj - 0.65))) < 1.5, qPrintable(QString("%1 %2").arg(vj).arg(tj)));
    }
    Click(Graph().SonicClickBackArrowBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &RunPage(); }, 5000));
    // The run page kept its results.
    QCOMPARE(RunPage().LabelCalibProgress->text(), QStringLiteral("Calibration completed."));
    for (int only : {0, 1}) {
        // Both boxes are set in each pass, since the pass before left the other one ticked.
        TickTo(RunPage().CheckGraph(0), only == 0);
        TickTo(RunPage().CheckGraph(1), only == 1);
        Click(RunPage().SonicClickGraphBtn);
        QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Graph(); }, 5000));
        const QString name = only == 0 ? "DevA" : "DevB";
        QCOMPARE(Graph().SaveBmpNameValue(), name);
        QCOMPARE(Graph().TitleSuffix(), "Junction Calibration Plot: " + name);
        const QJsonObject fit = SeriesTitled(Graph().TChart1, "Best Fit");
        const QJsonArray pts = fit["points"].toArray();
        QVERIFY(pts.size() >= 15);
        const double k = only == 0 ? kK1 : kK3;
        // The slope is taken from the two ends of the drawn line. For channel 1, from (0.45, 125)
        // to (0.60, 50), it is -75 / 0.15 = -500.
        const double slope = (pts.last().toArray()[1].toDouble() - pts.first().toArray()[1].toDouble()) /
                             (pts.last().toArray()[0].toDouble() - pts.first().toArray()[0].toDouble());
        QVERIFY2(std::fabs(slope - k) <= 0.005 * std::fabs(k), qPrintable(QString::number(slope)));
        Click(Graph().SonicClickBackArrowBtn);
        QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &RunPage(); }, 5000));
    }
    // The last pass drew DevB alone, and the chart still holds those points after the page was
    // left. They are copied now because the viewer will draw into the same chart.
    const QJsonArray liveDevB = SeriesTitled(Graph().TChart1, "Ch3")["points"].toArray();

    // Home, then the viewer from the main page's menu: the newest file first
    // under Recent, and the same points through the server's file reader.
    Click(RunPage().SonicClickHomeBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == modPageStack::MainPage(); }, 5000));
    QVERIFY(!HeaterOn());
    auto* item = modPageStack::MainPage()->findChild<QAction*>("mnuAuxViewGraphJunctionCalibration");
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    QCOMPARE(item->text(), QStringLiteral("&View/Graph Junction Calibration"));
    // Goes the operator's way through the menu button; the checks on the action above make sure
    // that the entry exists and can be chosen.
    ChooseFromMenu(modPageStack::MainPage()->findChild<SonicClickButton*>("SonicClickSystemUtilitiesBtn"),
                   "mnuAuxViewGraphJunctionCalibration");
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));
    // Mode 1 is the Recent list, which uses combo box 1; mode 0 uses combo box 0.
    QCOMPARE(Viewer().ListMode(), 1);
    QVERIFY(Viewer().ComboSetupFName(1)->isVisible());
    // The new calibrations first, newest first, then the old one.
    ComboBox* recent = Viewer().ComboSetupFName(1);
    QCOMPARE(recent->ListCount(), 3);
    // The test doesn't fix which of the two result files is written last, so it reads the order
    // from the file times and expects the list to follow it.
    const bool bNewer = QFileInfo(CalDir() + "DevB_Cal.txt").lastModified() > QFileInfo(CalDir() + "DevA_Cal.txt").lastModified();
    QCOMPARE(recent->List(0), bNewer ? QStringLiteral("DevB") : QStringLiteral("DevA"));
    QCOMPARE(recent->List(1), bNewer ? QStringLiteral("DevA") : QStringLiteral("DevB"));
    QCOMPARE(recent->List(2), QStringLiteral("Older"));
    // The newest file is already selected when the page opens, and its text is loaded without a
    // click.
    QCOMPARE(recent->Text(), recent->List(0));
    QVERIFY(Viewer().rtfBoxInfo->Text().contains("Setup File Name: " + recent->List(0)));
    QVERIFY(Viewer().rtfBoxInfo->Locked());
    // DevB is chosen by its place in the list, which depends on the file times compared above.
    ChooseAt(recent, bNewer ? 0 : 1);
    QVERIFY(Viewer().rtfBoxInfo->Text().contains("Setup File Name: DevB"));
    Click(Viewer().SonicClickGraphBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Graph(); }, 5000));
    QCOMPARE(Graph().SaveBmpNameValue(), QStringLiteral("DevB"));
    QCOMPARE(Graph().TitleSuffix(), QStringLiteral("Junction Calibration Plot: DevB"));
    const QJsonArray stored = SeriesTitled(Graph().TChart1, "Ch3")["points"].toArray();
    // The stored list must be at least as long as the live one, or the loop below would index past
    // its end.
    QVERIFY(stored.size() >= liveDevB.size());
    for (int i = 0; i < liveDevB.size(); ++i) {
        // The file holds volts with four decimals and degrees with one. Rounding moves them by at
        // most 0.00005 V and 0.05 degC, which the two limits just admit.
        QVERIFY(std::fabs(stored[i].toArray()[0].toDouble() - liveDevB[i].toArray()[0].toDouble()) < 0.0001);
        QVERIFY(std::fabs(stored[i].toArray()[1].toDouble() - liveDevB[i].toArray()[1].toDouble()) < 0.06);
    }
    QVERIFY(SeriesTitled(Graph().TChart1, "Best Fit")["count"].toInt() >= 15);
}

// ---------------------------------------------------------------- set-up page

void JcnCalibPagesTest::setupRecordAsTheEngineGetsIt_data() {
    QTest::addColumn<bool>("bath");
    QTest::addColumn<bool>("hiSense");
    QTest::addColumn<double>("amps");
    // The last column is the current expected in the record: 0 without the high-sense source, and
    // 0.25 for its first range, "0.25A".
    QTest::newRow("bath, normal sense current") << true << false << 0.0;
    QTest::newRow("oven, high-sense 0.25A") << false << true << 0.25;
}

void JcnCalibPagesTest::setupRecordAsTheEngineGetsIt() {
    QFETCH(bool, bath);
    QFETCH(bool, hiSense);
    QFETCH(double, amps);
    StartProgram();
    OpenSetupPage();
    // The channels are given out of order, one name with blanks around it and one with an
    // extension. The record must still list them by channel number with the blanks gone.
    ChooseChannels({{3, "  DevB  "}, {1, "DevA.stp"}}, bath, 100);
    if (hiSense) {
        // The high-sense source has no link here: the record is built as it
        // would be with the box checked and its first range selected.
        G().gHiSenseRanges = {"0.25A", "0.50A", "1.00A", "2.00A"};
        // With its signals blocked the box only changes its value and doesn't tell the page, so
        // nothing tries to reach the source. The signals are let through again before Begin is
        // clicked.
        Setup().HiSenseChk->blockSignals(true);
        Setup().HiSenseChk->SetValue(vbChecked);
        Setup().HiSenseChk->blockSignals(false);
    }
    Env().Answer("Setup file", Desktop::vbNo);
    // Begin builds the record and hands it to the engine; the page stays on a
    // refused question, which is enough here.
    Env().Answer("WARNING", Desktop::vbNo);
    Click(Setup().SonicClickBeginCalibrationBtn);
    // The record exists after Begin whether or not the run page opens.
    const Variant rec = Setup().LastSetup();
    QVERIFY(rec.isArray());
    const VBArray& a = rec.array();
    QCOMPARE(a.LBound(), 1);
    QCOMPARE(a.UBound(), 7);
    // The inner arrays are used by reference below; the two named variants keep them alive for as
    // long as the references are used.
    const Variant namesV = a.get(kSCFileName), chansV = a.get(kSCSelActiveChs);
    const VBArray& names = namesV.array();
    const VBArray& chans = chansV.array();
    QCOMPARE(names.UBound(), 8);
    // Names and channels are packed side by side from index 1: entry 1 is DevA on channel 1, entry
    // 2 DevB on channel 3, and the unused entries stay Empty. The ".stp" is kept here; the engine
    // drops it when it builds the file name checked at the end.
    QCOMPARE(VB::CStr(names.get(1)), QStringLiteral("DevA.stp"));
    QCOMPARE(VB::CStr(names.get(2)), QStringLiteral("DevB"));
    QVERIFY(names.get(3).isEmpty());
    QCOMPARE(VB::CInt(chans.get(1)), int16_t(1));
    QCOMPARE(VB::CInt(chans.get(2)), int16_t(3));
    QVERIFY(chans.get(3).isEmpty());
    QCOMPARE(Setup().txtBoxChSetup(2)->Text(), QStringLiteral("DevB"));   // trimmed in its box
    QCOMPARE(VB::CStr(a.get(kSCComment)), "Tj Cal: " + Clock::Date().toString("MM-dd-yyyy"));
    QCOMPARE(VB::CInt(a.get(kSCSenseCurrent)), int16_t(0));
    // 1 stands for the bath and 2 for the oven.
    QCOMPARE(VB::CInt(a.get(kSCHeatingDir)), int16_t(bath ? 1 : 2));
    QCOMPARE(VB::CInt(a.get(kSCHeatingState)), int16_t(1));
    QCOMPARE(VB::CDbl(a.get(kSCHiSenseAmps)), amps);
    // The engine took it: its calibration file names.
    const Variant ch = G().gTestMgr->TestCalib()->ChSetups();
    QCOMPARE(VB::CStr(ch.array().get(1)), QStringLiteral("DevA_Cal.txt"));
    QCOMPARE(VB::CStr(ch.array().get(2)), QStringLiteral("DevB_Cal.txt"));
}

void JcnCalibPagesTest::hazardQuestionAboveOneFiftyWithTheBathOnly_data() {
    QTest::addColumn<bool>("bath");
    QTest::addColumn<int>("maxTemp");
    QTest::addColumn<bool>("asked");
    // The question depends on both columns: the bath at 150 is not asked about because the limit
    // itself is allowed, and the oven is not asked about even at 300.
    QTest::newRow("bath 151 (spin 155)") << true << 155 << true;
    QTest::newRow("bath 150") << true << 150 << false;
    QTest::newRow("oven 300") << false << 300 << false;
}

void JcnCalibPagesTest::hazardQuestionAboveOneFiftyWithTheBathOnly() {
    QFETCH(bool, bath);
    QFETCH(int, maxTemp);
    QFETCH(bool, asked);
    StartProgram();
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}}, bath, maxTemp);
    // Makes sure the spin button arrived exactly at the wanted temperature; a value off by one
    // step could land on the other side of the limit.
    QCOMPARE(Setup().UpDownStartTemp->Value(), maxTemp);
    Env().Answer("WARNING", Desktop::vbNo);
    Env().Boxes().clear();
    // Taken before Begin, to show that a refused question leaves the server's parameters alone.
    const Variant before = G().gTestMgr->System()->SysParams();
    // Only the rows without the question get as far as the interlock prompt, so only they need
    // somebody to press OK.
    if (!asked) WhenShown("frmJunctionCalibBathMsg", [](Form* f) { Click(static_cast<frmJunctionCalibBathMsg*>(f)->SonicClickOKBtn); });
    Click(Setup().SonicClickBeginCalibrationBtn);
    const QStringList hazard = Env().Boxes().filter("Oil Bath Hazard Warning");
    if (asked) {
        QCOMPARE(hazard.size(), 1);
        // A recorded box is one string: its text, the number of its style and its title, with "|"
        // between them.
        QCOMPARE(hazard[0],
                 QStringLiteral("WARNING: Operation of the calibration bath above 150C requires high-temperature oil."
                                "   It is HAZARADOUS to operate the bath above 150C with regular temperature oil!"
                                "   Contact Brannock Labs for additional details and high-temperature-oil sourcing."
                                "\r\n\r\nAre you sure you want to continue with this setting?|52|Oil Bath Hazard Warning"));
        // No: the page stays and the server's parameters are as they were.
        QVERIFY(Setup().isVisible());
        QVERIFY(!RunPage().isVisible());
        QCOMPARE(VB::CStr(G().gTestMgr->System()->SysParams().array().get(kSP_BathTurnOffTemp)),
                 VB::CStr(before.array().get(kSP_BathTurnOffTemp)));
    } else {
        QVERIFY(hazard.isEmpty());
        QVERIFY(Spin([] { return RunPage().isVisible() && RunPage().IsRunning(); }, 15000));
        const Variant after = G().gTestMgr->System()->SysParams();
        // Begin stores the start temperature as the turn-off temperature, for the oven too, and 50
        // as the end temperature.
        QCOMPARE(VB::CInt(after.array().get(kSP_BathTurnOffTemp)), int16_t(maxTemp));
        QCOMPARE(VB::CInt(after.array().get(kSp_TjCalEndTemp)), int16_t(50));
    }
}

void JcnCalibPagesTest::existingCalibrationAnsweredNoWritesNoParameters() {
    StartProgram();
    QDir().mkpath(CalDir());
    // The content is no calibration at all. The name alone brings up the question, and these few
    // bytes show later that the file was not touched.
    Env().WriteFile(CalDir() + "DevA_Cal.txt", "old\r\n");
    OpenSetupPage();
    // The server's parameters change under the page (another page saved them).
    auto system = G().gTestMgr->System();
    Variant params = system->SysParams();
    // 95 and 35 differ from the 140 and 50 that Begin would write, so a write that should not
    // happen would show. They are set after the page has opened, so a copy the page took earlier
    // would show as well.
    params.array().set(kSP_BathTurnOffTemp, Variant(int16_t(95)));
    params.array().set(kSp_TjCalEndTemp, Variant(int16_t(35)));
    system->let_SysParams(params);
    // Read after the parameters were set, so the comparison below covers only what Begin does.
    const QByteArray sysBefore = Env().ReadFile(Env().AppDir() + "sysparam.dat");
    ChooseChannels({{1, "DevA"}}, true, 140);
    Env().Answer("Setup file DevA_Cal.txt already exists", Desktop::vbNo);
    Click(Setup().SonicClickBeginCalibrationBtn);
    QVERIFY(Env().Boxes().filter("Setup file DevA_Cal.txt already exists. Do you want to overwrite this file?").size() == 1);
    QVERIFY(Setup().isVisible());
    QVERIFY(!RunPage().isVisible());
    const Variant after = system->SysParams();
    QCOMPARE(VB::CInt(after.array().get(kSP_BathTurnOffTemp)), int16_t(95));
    QCOMPARE(VB::CInt(after.array().get(kSp_TjCalEndTemp)), int16_t(35));
    QCOMPARE(Env().ReadFile(Env().AppDir() + "sysparam.dat"), sysBefore);
    QCOMPARE(Env().ReadFile(CalDir() + "DevA_Cal.txt"), QByteArray("old\r\n"));

    // Yes: Begin writes the two temperatures into the parameters as they stand.
    params = system->SysParams();
    // A third parameter, which Begin has no business with. If Begin wrote back an older copy of
    // the whole record instead of changing two entries in the current one, this 0.25 would be
    // lost.
    params.array().set(kSP_EquilCrit, Variant(0.25));
    system->let_SysParams(params);
    Env().Answer("Setup file DevA_Cal.txt already exists", Desktop::vbYes);
    // The monitor may have cleared the channel while the set-up was read
    // back; the operator chooses it again once its voltage shows.
    QVERIFY(Spin([] { return Setup().CheckSenseChannel(0)->isEnabled(); }, 10000));
    ChooseChannels({{1, "DevA"}}, true, 140);
    // Set only for this second Begin: the first one was stopped by the overwrite question and
    // never reached the prompt.
    WhenShown("frmJunctionCalibBathMsg", [](Form* f) { Click(static_cast<frmJunctionCalibBathMsg*>(f)->SonicClickOKBtn); });
    Click(Setup().SonicClickBeginCalibrationBtn);
    QVERIFY2(Spin([] { return RunPage().isVisible() && RunPage().IsRunning(); }, 15000),
             qPrintable(Env().Boxes().join(" // ") + " | " + RunPage().LabelCalibProgress->text() + " | " +
                        QString::number(RunPage().isVisible())));
    const Variant now = system->SysParams();
    QCOMPARE(VB::CInt(now.array().get(kSP_BathTurnOffTemp)), int16_t(140));
    QCOMPARE(VB::CInt(now.array().get(kSp_TjCalEndTemp)), int16_t(50));
    QCOMPARE(VB::CDbl(now.array().get(kSP_EquilCrit)), 0.25);
    QCOMPARE(RunPage().LabelCalTempRange->text(), QStringLiteral("140 - 50"));
}

// ---------------------------------------------------------------- run page

void JcnCalibPagesTest::promptTimerStartsTheRun() {
    StartProgram();
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}}, false, 75);
    bool shown = false;
    QString text;
    // This handler only looks and does not press anything. It may write to the local variables
    // because BeginAndStart doesn't return before the prompt is gone.
    WhenShown("frmJunctionCalibBathMsg", [&](Form* f) {
        shown = true;
        text = static_cast<frmJunctionCalibBathMsg*>(f)->LabelKeyMap(0)->text();
    });
    BeginAndStart(false);   // nobody presses OK: the prompt's timer starts the run
    QVERIFY(shown);
    QCOMPARE(text, QStringLiteral("Push Safety Interlock Button on Grieve Calibration Oven"));
    // The label is shared by both kinds of calibration and is reworded for the oven.
    QCOMPARE(RunPage().LabelBathTemp->text(), QStringLiteral("Oven Temperature:"));
    QCOMPARE(RunPage().LabelCalibProgress->text(), QStringLiteral("Calibration in progress..."));
    QVERIFY(Spin([] { return RunPage().PointCount() >= 1; }, 30000));
    // Asks the engine itself across the RPC, since the run page's own state could differ from it.
    QVERIFY(G().gTestMgr->TestCalib()->RUNNING());
    Env().Answer("Insufficient number", Desktop::vbYes);
    Click(RunPage().SonicClickHomeBtn);
    QVERIFY(Spin([] { return !G().gTestMgr->TestCalib()->RUNNING(); }, 10000));
    QVERIFY(!HeaterOn());
}

void JcnCalibPagesTest::stopAsksBelowFivePointsAndCompletesAtFive() {
    StartProgram();
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}}, true, 75);
    BeginAndStart();
    QCOMPARE(RunPage().LabelCalibProgress->text(), QStringLiteral("Calibration in progress..."));
    WaitForPoints(4);
    // WaitForPoints guarantees only four or more. Exactly four is needed here, as a fifth point
    // would let Stop go through without the question.
    QCOMPARE(RunPage().PointCount(), 4);
    Env().Answer("Insufficient number", Desktop::vbNo);
    Env().Boxes().clear();
    Click(RunPage().SonicClickStopBtn);
    QCOMPARE(Env().Boxes().size(), 1);
    QCOMPARE(Env().Boxes()[0], QStringLiteral("Insufficient number of calibration data points taken.\r\n"
                                              "Are you sure you want to stop the calibration in progress?|20|Quorvane"));
    QVERIFY(RunPage().IsRunning());
    QVERIFY(HeaterOn() == false || RunPage().IsRunning());
    WaitForPoints(5);
    Env().Boxes().clear();
    // Four points made Stop ask, five don't. A run stopped with enough points counts as completed
    // and gets its final slope, while the error label still records that the user ended it.
    Click(RunPage().SonicClickStopBtn);
    QVERIFY(Env().Boxes().isEmpty());
    // No waiting here: Click comes back only after the page has finished the stop.
    QVERIFY(!RunPage().IsRunning());
    QCOMPARE(RunPage().LabelCalibProgress->text(), QStringLiteral("Calibration completed."));
    QCOMPARE(RunPage().SSDBGrid1->Caption(), QStringLiteral("Final Calibrated Slope/Offset"));
    QCOMPARE(RunPage().LabelErrorMessage->text(), QStringLiteral("User aborted calibration process!"));
    QVERIFY(!HeaterOn());
}

// A bath that starts above 35 degC gives no initial Tj and Vj: the engine
// ends the run at 25 degC instead of 50, and the range shown follows it.
void JcnCalibPagesTest::rangeShowsTheEndTemperatureTheEngineWorksTo() {
    QByteArray ini = SimulatorIni();
    ini.replace("StartTemp=25", "StartTemp=40");
    StartProgram(ini);
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}}, true, 75);
    BeginAndStart();
    // The page first shows the end temperature from the parameters, 50. The new one appears only
    // when the engine reports it.
    QCOMPARE(RunPage().LabelCalTempRange->text(), QStringLiteral("75 - 50"));
    // The wait also ends with the run, so that a broken run fails on the next check with the
    // labels in its message.
    QVERIFY2(Spin([] { return RunPage().LabelCalTempRange->text() == QStringLiteral("75 - 25") || !RunPage().IsRunning(); },
                  30000),
             qPrintable(RunPage().LabelCalTempRange->text() + " | " + RunPage().LabelErrorMessage->text()));
    QCOMPARE(RunPage().LabelCalTempRange->text(), QStringLiteral("75 - 25"));
    QVERIFY(RunPage().IsRunning());
}

// Feeds the run page hand-made events through its own handler, since a simulated run with this
// little noise wouldn't give fit errors as large as these on demand.
void JcnCalibPagesTest::maxErrorRedAboveOneAndExcessiveOnlyAboveTwoAtTheEnd() {
    StartProgram();
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}, {3, "DevB"}}, true, 75);
    BeginAndStart();
    QVERIFY(RunPage().IsRunning());
    // Progress events as the engine sends them, with chosen fit errors.
    auto progress = [](int pt, const QString& max1, const QString& max3, bool complete) {
        // Entry 3 is the point number, entry 4 the voltages by channel, entry 5 the fit and entry
        // 6 whether this event brings a new point. A fit row has slope, offset, mean error and
        // maximum error in columns 1 to 4; only the last one changes between the cases.
        VBArray info = VBArray::Variants(1, 6);
        VBArray volts = VBArray::Variants(1, 8);
        volts.set(1, Variant(0.55f));
        volts.set(3, Variant(0.52f));
        VBArray calc(VarType::Variant, 0, 8, 0, 4);
        for (int ch : {1, 3}) {
            calc.set(ch, 1, Variant(QString("-500.0")));
            calc.set(ch, 2, Variant(QString("350.0")));
            calc.set(ch, 3, Variant(QString("0.10")));
            calc.set(ch, 4, Variant(ch == 1 ? max1 : max3));
        }
        info.set(1, Variant(60.0f));
        info.set(2, Variant(int16_t(55)));
        info.set(3, Variant(int16_t(pt)));
        info.set(4, Variant(volts));
        info.set(5, Variant(calc));
        info.set(6, Variant(true));
        Variant u(info);
        bool cancel = false, done = complete;
        // The handler takes its arguments by reference, so the caller unpacks this tuple into
        // variables of its own and passes those.
        return std::make_tuple(u, cancel, done);
    };
    struct Case {
        QString max1, max3;
        bool complete;
        bool red1, red3, excessive;
    };
    // Red is decided per channel, above 1.0. The message needs the completing event and a maximum
    // above 2.0: "2.50" before the end gives red only, "2.01" at the end gives red and the
    // message.
    const QList<Case> cases = {
        {"1.00", "1.01", false, false, true, false},
        {"2.50", "2.00", false, true, true, false},   // not at the completing event
        {"2.00", "1.50", true, true, true, false},    // 2.0 is not above 2.0
        {"2.01", "0.50", true, true, false, true},
    };
    for (const Case& c : cases) {
        auto [u, cancel, done] = progress(6, c.max1, c.max3, c.complete);
        // The message stays in the label until something replaces it, so without this a later case
        // could see the text of an earlier one.
        RunPage().LabelErrorMessage->clear();
        RunPage().mTestCalib_Progress(u, cancel, done);
        QCOMPARE(RunPage().SSDBGrid1->Rows(), 2);
        // Row 0 is channel 1 and row 1 channel 3; column 4 holds the maximum error.
        QCOMPARE(RunPage().SSDBGrid1->Columns(4).CellStyleSet(0), c.red1 ? QString("errStyle") : QString("defStyle"));
        QCOMPARE(RunPage().SSDBGrid1->Columns(4).CellStyleSet(1), c.red3 ? QString("errStyle") : QString("defStyle"));
        QCOMPARE(RunPage().LabelErrorMessage->text().contains("Excessive Calibration Max Error"), c.excessive);
        QCOMPARE(RunPage().LabelDataPtsField->text(), QStringLiteral("6"));
        QCOMPARE(RunPage().LabelChVoltage(0)->text(), QStringLiteral("0.5500"));
    }
    // The red cell is red on the screen, the other not.
    {
        auto [u, cancel, done] = progress(6, "1.00", "1.01", false);
        RunPage().mTestCalib_Progress(u, cancel, done);
    }
    QTableWidget* table = RunPage().SSDBGrid1->Table();
    table->viewport()->repaint();
    // The viewport is grabbed, not the whole table, because visualItemRect gives positions within
    // the viewport. Shrinking the cells by two pixels keeps grid lines and neighbours out of the
    // sample.
    const QImage img = table->viewport()->grab().toImage();
    const QRect red = table->visualItemRect(table->item(1, 4)).adjusted(2, 2, -2, -2);
    const QRect plain = table->visualItemRect(table->item(0, 4)).adjusted(2, 2, -2, -2);
    QVERIFY(HasRedPixels(img, red));
    QVERIFY(!HasRedPixels(img, plain));
    // A progress that is not a new point shows the point number less one.
    {
        // Point 7 is under way but not yet taken, so the field still shows the 6 that are
        // finished.
        auto [u, cancel, done] = progress(7, "1.00", "1.01", false);
        u.array().set(6, Variant(false));
        RunPage().mTestCalib_Progress(u, cancel, done);
        QCOMPARE(RunPage().LabelDataPtsField->text(), QStringLiteral("6"));
    }
}

void JcnCalibPagesTest::heaterIsOffAfterEveryWayOut_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Stop") << "Stop";
    QTest::newRow("Home") << "Home";
    QTest::newRow("Back") << "Back";
    QTest::newRow("engine abort") << "Abort";
    QTest::newRow("failed start") << "FailedStart";
}

void JcnCalibPagesTest::heaterIsOffAfterEveryWayOut() {
    // Stop, Home and Back are the operator's ways out, "Abort" is the engine's own, and
    // "FailedStart" never gets a run going. The last two return early because their outcome is
    // checked differently.
    QFETCH(QString, way);
    // A bath that hardly warms: the engine's watchdog ends the run.
    StartProgram(way == "Abort" ? SimulatorIni(0.2) : SimulatorIni());
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}}, true, 75);
    if (way == "FailedStart") {
        // The engine refuses to start: the reference thermocouple (Tr, in
        // the bath) comes loose while the prompt is up, the heater on.
        auto* poll = new QTimer;
        Env().Keep(poll);
        // Polls instead of using WhenShown, as the fault must come after the heater is on and
        // before OK is pressed.
        poll->setInterval(1);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            frmJunctionCalibBathMsg& prompt = frmJunctionCalibBathMsg::Instance();
            if (!prompt.isVisible()) return;
            // Stopped first, so that the steps below are done once even though the click lets
            // further events in.
            poll->stop();
            // Otherwise the prompt's own timer could start the run before the thermocouple is
            // loose.
            prompt.Timer1->stop();
            // Sets one bit and leaves the other ports as they are. The test clears it again at the
            // end.
            Sim::Bench().tcOpenPorts.store(Sim::Bench().tcOpenPorts.load() | 2);
            // The heater must be on here, or finding it off after the failed start would prove
            // nothing.
            QVERIFY(HeaterOn());
            Click(prompt.SonicClickOKBtn);
        });
        poll->start();
    }
    // For the failed start the polling timer presses OK, so the helper must not do it as well.
    BeginAndStart(way != "FailedStart");
    if (way == "FailedStart") {
        QVERIFY2(RunPage().LabelCalibProgress->text().startsWith(QStringLiteral("StartCal: Thermocouple reading failed: ")),
                 qPrintable(RunPage().LabelCalibProgress->text()));
        QVERIFY(!RunPage().IsRunning());
        QVERIFY(!HeaterOn());
        QVERIFY(!RunPage().SonicClickStopBtn->isEnabled());
        Env().Boxes().clear();
        Click(RunPage().SonicClickBackArrowBtn);
        // Without a run in progress there is nothing to stop, and Back leaves without a question.
        QVERIFY(Env().Boxes().isEmpty());
        QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Setup(); }, 5000));
        QVERIFY(!HeaterOn());
        QVERIFY(!G().gTestMgr->TestCalib()->RUNNING());
        Sim::Bench().tcOpenPorts.store(0);
        return;
    }
    QVERIFY(RunPage().IsRunning());
    QVERIFY(HeaterOn());
    if (way == "Abort") {
        WaitForEnd(50000);
        QCOMPARE(RunPage().LabelErrorMessage->text(), QStringLiteral("Bath heating stopped due to less than 10 C change in 20 min."));
        QCOMPARE(RunPage().LabelCalibProgress->text(), QStringLiteral("Calibration stopped."));
        QCOMPARE(modJcnCalibPages::ForeColorOf(RunPage().LabelCalibProgress), 0x000080);
        QVERIFY(!HeaterOn());
        return;
    }
    // The run has only just begun, so each of the three ways may ask about the small number of
    // points; the answer is Yes.
    Env().Answer("Insufficient number", Desktop::vbYes);
    if (way == "Stop") Click(RunPage().SonicClickStopBtn);
    else if (way == "Home") Click(RunPage().SonicClickHomeBtn);
    else Click(RunPage().SonicClickBackArrowBtn);
    QVERIFY(!RunPage().IsRunning());
    QVERIFY(!HeaterOn());
    // Stop stays on the run page and shows the result, while Home and Back leave it.
    if (way == "Stop") QCOMPARE(RunPage().LabelCalibProgress->text(), QStringLiteral("Calibration stopped."));
    else QVERIFY(Spin([] { return !RunPage().isVisible() || FormRuntime::Instance().ActiveForm() != &RunPage(); }, 5000));
    // Nothing switches it on again afterwards (the server's answer comes
    // after anything the engine still did).
    (void)G().gTestMgr->TestCalib()->RUNNING();
    // Lets events that are already queued reach the page before the relay is looked at for the
    // last time.
    QCoreApplication::processEvents();
    QVERIFY(!HeaterOn());
}

void JcnCalibPagesTest::stopThatTimesOutStaysStoppingUntilTheEngineEnds() {
    StartProgram();
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}}, true, 75);
    BeginAndStart();
    // A second listener to the engine: while it holds a Progress event the
    // engine waits for its answer and cannot confirm a stop. The operator
    // presses Stop just then.
    Rpc::WithEvents<_clsTestCalib> listener;
    bool pressed = false;
    QStringList seen;
    listener.events().onProgress = [&](Variant& info, bool&, bool&) {
        // Acts once, and only from point 5 on, where Stop no longer asks about too few points.
        if (pressed || VB::CInt(info.array().get(kTCalDTypeCurrDataPt)) < 5) return;
        // Set before the click, because waiting for the stop can deliver another event into this
        // same handler.
        pressed = true;
        // The engine is held by this handler, so its confirmation can't come. Click returns when
        // the page gives up waiting, and the state right after that is noted down.
        Click(RunPage().SonicClickStopBtn);
        // The observations are collected and checked after the handler: a failing QCOMPARE in here
        // would leave only the lambda, and the test would go on.
        seen << RunPage().LabelErrorMessage->text();
        seen << QString::number(RunPage().IsRunning()) + QString::number(RunPage().IsStopping()) + QString::number(HeaterOn());
        // Home, Back and Graph wait for the engine: greyed meanwhile.
        seen << QString::number(Graph().isVisible()) + QString::number(FormRuntime::Instance().ActiveForm() == &RunPage());
        seen << QString::number(RunPage().SonicClickGraphBtn->isEnabled()) +
                    QString::number(RunPage().SonicClickHomeBtn->isEnabled()) +
                    QString::number(RunPage().SonicClickBackArrowBtn->isEnabled());
        // F2, the key of Back, waits for the engine too.
        PressKey(&RunPage(), Qt::Key_F2);
        seen << QString::number(FormRuntime::Instance().ActiveForm() == &RunPage()) + " " + RunPage().StatusText();
    };
    listener.Set(G().gTestMgr->TestCalib());
    // The flag is set before the notes are complete, but the handler runs inside this wait, so the
    // condition is looked at again only after it has returned.
    QVERIFY(Spin([&] { return pressed; }, 45000));
    QCOMPARE(seen.value(0), QStringLiteral("Abort timed out."));
    QCOMPARE(seen.value(1), QStringLiteral("010"));   // not running, stopping, heater off
    QCOMPARE(seen.value(2), QStringLiteral("01"));    // no graph, still on the run page
    QCOMPARE(seen.value(3), QStringLiteral("000"));   // Graph, Home and Back greyed
    QVERIFY2(seen.value(4).startsWith("1 ") && seen.value(4).contains("still stopping"), qPrintable(seen.value(4)));
    // The engine's Abort, once it can send it, ends the stop.
    QVERIFY(Spin([] { return !RunPage().IsStopping(); }, 10000));
    // The page and the engine are waited for separately, as the test needs both to have ended
    // before it goes Home.
    QVERIFY(Spin([] { return !G().gTestMgr->TestCalib()->RUNNING(); }, 10000));
    QCOMPARE(RunPage().LabelErrorMessage->text(), QStringLiteral("Abort timed out."));
    QVERIFY(!HeaterOn());
    listener.Reset();
    Click(RunPage().SonicClickHomeBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == modPageStack::MainPage(); }, 5000));
}

// ---------------------------------------------------------------- graph page

void JcnCalibPagesTest::graphPageTipsLegendAndUniquePictures() {
    StartProgram();
    // Points of a stored calibration, as the engine's reader gives them.
    VBArray pts(VarType::Variant, 1, 3, 1, 2);
    // Three points exactly on the line Tj = 350 - 500 * Vj: 0.60 V gives 50, 0.55 V gives 75 and
    // 0.50 V gives 100. The fit below carries the same slope and offset with no error.
    const double v[3] = {0.60, 0.55, 0.50}, t[3] = {50.0, 75.0, 100.0};
    for (int i = 1; i <= 3; ++i) {
        pts.set(i, 1, Variant(v[i - 1]));
        pts.set(i, 2, Variant(t[i - 1]));
    }
    VBArray fit = VBArray::Variants(1, 4);
    fit.set(1, Variant(QString("-500.0")));
    fit.set(2, Variant(QString("350.0")));
    fit.set(3, Variant(QString("0.00")));
    fit.set(4, Variant(QString("0.00")));
    VBArray gr(VarType::Variant, 1, 8, 1, 2);
    // One row per channel, with the points in column 1 and the fit in column 2. Only channel 2 is
    // filled, and only channel 2 is selected.
    gr.set(2, 1, Variant(pts));
    gr.set(2, 2, Variant(fit));
    VBArray sel = VBArray::Variants(1, 8);
    for (int i = 1; i <= 8; ++i) sel.set(i, Variant(i == 2));
    Graph().UpdateData(Variant(sel), Variant(gr), 2, Variant(QString("DevZ")));
    Graph().SaveBmpName("DevZ");
    QVERIFY(!Graph().GrSaved());
    // The page is fed before it is shown, which makes this test independent of a run or a stored
    // file.
    modPageStack::GoToPage(modPageStack::MainPage(), &Graph());
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Graph(); }, 5000));
    QCOMPARE(Graph().LabelBanner->text(), QStringLiteral("Junction Calibration Graph"));
    QCOMPARE(SeriesTitled(Graph().TChart1, "Ch2")["count"].toInt(), 3);
    QCOMPARE(SeriesTitled(Graph().TChart1, "Best Fit")["count"].toInt(), 3);

    // Point tips.
    const QList<QPair<QString, QString>> tips = {{"0.5734 87.21", QString::fromUtf8("Vj=0.57 V, Tj=87.21 \u00BAC")},
                                                 {"0.6 25", QString::fromUtf8("Vj=0.60 V, Tj=25.00 \u00BAC")}};
    for (const auto& tip : tips) {
        QString text = tip.first;
        Graph().PointTipText(0, text);
        QCOMPARE(text, tip.second);
    }
    QString none = "0.5 25";
    // With -1 there is no series under the pointer, and the text must come back as it was.
    Graph().PointTipText(-1, none);
    QCOMPARE(none, QStringLiteral("0.5 25"));

    // The legend cycles through four places: the fifth click is the first.
    QCOMPARE(Graph().LegendPos(), 1);
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
        ClickLegend(Graph().TChart1, 0);
        seen << Graph().LegendPos();
    }
    // The place starts at 1 and runs through 0 to 3, so five clicks give 2, 3, 0, 1, 2.
    QCOMPARE(seen, (QList<int>{2, 3, 0, 1, 2}));

    // Two saves of one name: <name>.jpg, then <name>_1.jpg in the calibration folder.
    for (int i = 0; i < 2; ++i) {
        // Set again for each save, as each brings up the options form anew.
        WhenShown("frmSystemSaveOptions", [](Form* f) {
            auto* ok = f->findChild<SonicClickButton*>("SonicClickOKBtn");
            QVERIFY(ok);
            Click(ok);
        });
        Click(Graph().SonicClickSaveBtn);
    }
    QVERIFY(Graph().GrSaved());
    QCOMPARE(Graph().SavedPictures().size(), 2);
    QCOMPARE(QFileInfo(Graph().SavedPictures()[0]).fileName(), QStringLiteral("DevZ.jpg"));
    QCOMPARE(QFileInfo(Graph().SavedPictures()[1]).fileName(), QStringLiteral("DevZ_1.jpg"));
    for (const QString& p : Graph().SavedPictures()) {
        QCOMPARE(QFileInfo(p).absolutePath(), QFileInfo(CalDir()).absolutePath());
        QImage img(p);
        // The picture is read back from the disk, so an empty or broken file is noticed too.
        QVERIFY(!img.isNull());
        QCOMPARE(img.format() == QImage::Format_Invalid, false);
    }
}

// ---------------------------------------------------------------- viewer

namespace {
// A small stored calibration as the engine writes it.
QByteArray CalText(const QString& setup, double k) {
    QByteArray t = "\r\n      Brannock Labs Kestrel 7 Zuzedor Ararurer Calibration Results\r\n\r\n"
                   "Date and time  : 01-02-2026  10:00:00\r\nSetup File Name: " +
                   setup.toLatin1() + "\r\nSense current  : 1 mA\r\n\r\n\r\n";
    // Five points from 75 down to 55 degC. With k = -500 the first is at 0.65 + 50 / -500 = 0.55 V
    // and the last at 0.59 V. They are all written for channel 1, so the graph titles them "Ch1".
    for (int i = 1; i <= 5; ++i) {
        const double tj = 75.0 - 5 * (i - 1), vj = 0.65 + (tj - 25.0) / k;
        // The degree sign is the single Latin-1 byte B0. The literal is split before "C" because C
        // is a hex digit too, and the escape would otherwise swallow it.
        t += "Pt #" + QByteArray::number(i) + " > Junction Temp. =" + QByteArray::number(tj, 'f', 1) + " \xB0" "C  at " +
             QByteArray::number(vj, 'f', 4) + " volts on Tj sense channel 1\r\n\r\n";
    }
    t += "                Chan1  \r\n                -----  \r\n Slope (\xB0" "C/V)   " + QByteArray::number(k, 'f', 1) +
         "  \r\n Offset (\xB0" "C)    350.0  \r\n Mean Err (\xB0" "C)   0.00  \r\n Max Err (\xB0" "C)    0.00  \r\n\r\n";
    return t;
}
}  // namespace

void JcnCalibPagesTest::viewerDeletesBothFilesAndSavesEditsBeforeTheGraph() {
    StartProgram();
    Env().WriteFile(CalDir() + "Old_Cal.txt", CalText("Old", -400));
    Env().WriteFile(CalDir() + "Old_Cal.~", "1,75,0.525\r\n");
    {
        QFile old(CalDir() + "Old_Cal.txt");
        QVERIFY(old.open(QIODevice::ReadWrite));
        // Two days of difference put New first in the Recent list whatever the resolution of the
        // file times.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    Env().WriteFile(CalDir() + "New_Cal.txt", CalText("New", -500));
    Env().WriteFile(CalDir() + "New_Cal.~", "1,75,0.55\r\n");
    modPageStack::GoToPage(modPageStack::MainPage(), &Viewer());
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));
    QCOMPARE(Viewer().ComboSetupFName(1)->Text(), QStringLiteral("New"));

    // An edit answered Yes is saved before the graph is read from the file.
    Click(Viewer().cmdBtnLock);
    QVERIFY(!Viewer().rtfBoxInfo->Locked());
    // Pressing cmdBtnLock releases the lock: the text can be edited and the other button takes its
    // place.
    QVERIFY(Viewer().cmdBtnUnlock->isVisible());
    QString text = Viewer().rtfBoxInfo->Text();
    // Only the first point is at 75.0, so a single reading changes. The box holds Unicode text,
    // hence the degree sign as a character here.
    text.replace("75.0 \u00B0C  at", "74.0 \u00B0C  at");
    TypeInto(Viewer().rtfBoxInfo, text);
    QVERIFY(Viewer().Edited());
    Env().Answer("Do you want to save the edited data?", Desktop::vbYes);
    Click(Viewer().SonicClickGraphBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Graph(); }, 5000));
    QVERIFY(QString::fromLatin1(Env().ReadFile(CalDir() + "New_Cal.txt")).contains("=74.0 "));
    // 74 on the chart shows the order of the steps: had the file been read before the save, the
    // point would still be at 75.
    QCOMPARE(SeriesTitled(Graph().TChart1, "Ch1")["points"].toArray()[0].toArray()[1].toDouble(), 74.0);
    // A save goes through a file with this extra ending, and nothing of it may be left over.
    QVERIFY(!QFile::exists(CalDir() + "New_Cal.txt.saving"));
    Click(Graph().SonicClickBackArrowBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));

    // An edit answered No: the box shows the stored text and the graph is the stored one.
    const QString stored = Viewer().rtfBoxInfo->Text();
    TypeInto(Viewer().rtfBoxInfo, stored + "scribble");
    Env().Answer("Do you want to save the edited data?", Desktop::vbNo);
    Click(Viewer().SonicClickGraphBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Graph(); }, 5000));
    // The refused edit is dropped from the box itself, not just kept out of the file.
    QCOMPARE(Viewer().rtfBoxInfo->Text(), stored);
    QVERIFY(!QString::fromLatin1(Env().ReadFile(CalDir() + "New_Cal.txt")).contains("scribble"));
    Click(Graph().SonicClickBackArrowBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));

    // Delete asks, naming the calibration and its table file; both go and the list refills.
    Env().Boxes().clear();
    Env().Answer("Do you really want to delete", Desktop::vbYes);
    Click(Viewer().SonicClickDeleteBtn);
    QCOMPARE(Env().Boxes().size(), 1);
    QVERIFY2(Env().Boxes()[0].startsWith("Do you really want to delete the calibration New (New_Cal.txt and its table file New_Cal.~)?"),
             qPrintable(Env().Boxes()[0]));
    QVERIFY(!QFile::exists(CalDir() + "New_Cal.txt"));
    QVERIFY(!QFile::exists(CalDir() + "New_Cal.~"));
    // After the delete the list holds the remaining calibration, already selected and loaded.
    QCOMPARE(Viewer().ComboSetupFName(1)->ListCount(), 1);
    QCOMPARE(Viewer().ComboSetupFName(1)->Text(), QStringLiteral("Old"));
    QVERIFY(Viewer().rtfBoxInfo->Text().contains("Setup File Name: Old"));
    // Shift deletes without asking; the empty list then shows nothing and says nothing.
    Env().Boxes().clear();
    Click(Viewer().SonicClickDeleteBtn, Qt::ShiftModifier);
    QVERIFY(Env().Boxes().isEmpty());
    QVERIFY(!QFile::exists(CalDir() + "Old_Cal.txt"));
    QVERIFY(!QFile::exists(CalDir() + "Old_Cal.~"));
    QCOMPARE(Viewer().ComboSetupFName(1)->ListCount(), 0);
    QVERIFY(Viewer().rtfBoxInfo->Text().isEmpty());
    // With nothing selected there is nothing to draw, so Graph is greyed.
    QVERIFY(!Viewer().SonicClickGraphBtn->isEnabled());
}

void JcnCalibPagesTest::viewerFindsFilesWithoutRegardToCaseAndIgnoresBlank() {
    StartProgram();
    // The usual ending is "_Cal.txt"; here it is in lower case. notes.txt has no such ending and
    // must stay out of the list.
    Env().WriteFile(CalDir() + "lower_cal.txt", CalText("lower", -450));
    Env().WriteFile(CalDir() + "lower_cal.~", "1,75,0.5\r\n");
    Env().WriteFile(CalDir() + "notes.txt", "not a calibration\r\n");
    modPageStack::GoToPage(modPageStack::MainPage(), &Viewer());
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));
    TickTo(Viewer().optSetupFList(0), true);
    QCOMPARE(Viewer().ListMode(), 0);
    QCOMPARE(Viewer().ComboSetupFName(0)->ListCount(), 1);
    QCOMPARE(Viewer().ComboSetupFName(0)->List(0), QStringLiteral("lower"));
    QVERIFY(Env().Boxes().filter("does not exist").isEmpty());
    QVERIFY(Viewer().rtfBoxInfo->Text().contains("Setup File Name: lower"));
    // The path carries the name as it is on the disk, which a file system that tells upper from
    // lower case needs.
    QCOMPARE(QFileInfo(Viewer().SelectedCalFilePath()).fileName(), QStringLiteral("lower_cal.txt"));
    Click(Viewer().SonicClickGraphBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Graph(); }, 5000));
    QCOMPARE(SeriesTitled(Graph().TChart1, "Ch1")["count"].toInt(), 5);
    Click(Graph().SonicClickBackArrowBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));
    // The ".~" companion of another case goes with it.
    Env().Answer("Do you really want to delete", Desktop::vbYes);
    Click(Viewer().SonicClickDeleteBtn);
    QVERIFY(!QFile::exists(CalDir() + "lower_cal.txt"));
    QVERIFY(!QFile::exists(CalDir() + "lower_cal.~"));
    // Delete takes the calibration and its table file and leaves the rest of the folder alone.
    QVERIFY(QFile::exists(CalDir() + "notes.txt"));
    // A blank selection: no path, no message.
    Env().Boxes().clear();
    TypeInto(Viewer().ComboSetupFName(0), "  ");
    QCOMPARE(Viewer().SelectedCalFilePath(), QString());
    // With Shift there is no question even for a real file, so a box here could only be a
    // complaint about the blank name.
    Click(Viewer().SonicClickDeleteBtn, Qt::ShiftModifier);
    QVERIFY(Env().Boxes().isEmpty());
}

void JcnCalibPagesTest::viewerFailedSaveLeavesTheStoredFileWhole() {
    StartProgram();
    // Kept as bytes, to compare the whole file after the failed save.
    const QByteArray original = CalText("Keep", -480);
    Env().WriteFile(CalDir() + "Keep_Cal.txt", original);
    modPageStack::GoToPage(modPageStack::MainPage(), &Viewer());
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));
    Click(Viewer().cmdBtnLock);
    TypeInto(Viewer().rtfBoxInfo, "edited\r\n");
    // The temporary file cannot be made: a folder stands in its place.
    QVERIFY(QDir().mkpath(CalDir() + "Keep_Cal.txt.saving"));
    Env().Answer("Do you want to save the edited data?", Desktop::vbYes);
    Env().Boxes().clear();
    Click(Viewer().SonicClickGraphBtn);
    // One message, the stored file byte for byte as before, and the viewer still in front: after a
    // failed save the graph is not opened, as it would show the old points beside the edited text.
    QVERIFY(Env().Boxes().filter("could not be saved").size() == 1);
    QCOMPARE(Env().ReadFile(CalDir() + "Keep_Cal.txt"), original);
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &Viewer());
}

// ---------------------------------------------------------------- looks

void JcnCalibPagesTest::pagesRenderOffscreen() {
    StartProgram();
    // Pictures are written only when this variable names a folder; the checks on the images run
    // either way.
    const QString shots = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    auto shoot = [&](QWidget* w, const QString& name) {
        QImage img = w->grab().toImage();
        QVERIFY(!img.isNull());
        QVERIFY(img.width() >= 400);
        // Not one colour: the page drew its controls.
        QSet<QRgb> colours;
        // Each seventh pixel in both directions is plenty to tell a drawn page from an empty one,
        // and far quicker than reading them all.
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < img.width(); x += 7) colours.insert(img.pixel(x, y));
        QVERIFY(colours.size() > 8);
        if (!shots.isEmpty()) img.save(shots + "/" + name + ".png");
    };
    OpenSetupPage();
    ChooseChannels({{1, "DevA"}, {3, "DevB"}}, true, 75);
    shoot(&Setup(), "frmJunctionCalibSetup");
    // BeginAndStart isn't used here, because the prompt has to be pictured before OK closes it.
    WhenShown("frmJunctionCalibBathMsg", [&](Form* f) {
        shoot(f, "frmJunctionCalibBathMsg_small");
        Click(static_cast<frmJunctionCalibBathMsg*>(f)->SonicClickOKBtn);
    });
    Click(Setup().SonicClickBeginCalibrationBtn);
    QVERIFY(Spin([] { return RunPage().IsRunning(); }, 15000));
    // The run goes to its end, so that the run page is pictured with its final results and the
    // channel can be graphed.
    WaitForEnd();
    shoot(&RunPage(), "frmJunctionCalibRun");
    TickTo(RunPage().CheckGraph(0), true);
    Click(RunPage().SonicClickGraphBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Graph(); }, 5000));
    shoot(&Graph(), "frmJunctionCalibGraphT");
    Click(Graph().SonicClickBackArrowBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &RunPage(); }, 5000));
    Click(RunPage().SonicClickHomeBtn);
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == modPageStack::MainPage(); }, 5000));
    modPageStack::GoToPage(modPageStack::MainPage(), &Viewer());
    QVERIFY(Spin([] { return FormRuntime::Instance().ActiveForm() == &Viewer(); }, 5000));
    shoot(&Viewer(), "frmAuxViewGraphJcnCalib");
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included below, after the class.
KESTREL_QTEST_MAIN(JcnCalibPagesTest)
#include "test_JcnCalibPages.moc"
