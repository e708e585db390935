// The tiled and auxiliary graph windows, their comparison curves, chart
// interaction and picture saving, and the save-options dialogs; a comparison
// of three stored curves is rendered to PNG and checked pixel by pixel.
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ServerFolders.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphDataFiles.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/graphing/frmGrResistSaveOptions.h"
#include "ui/graphing/frmGrSimpleSaveOptions.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "OperatorInput.h"
#include "QtTestRunner.h"

#include <cmath>

using namespace modGraphics;
using namespace OperatorInput;

namespace {

// Runs `act` once the modal dialog is up (deadline: the dialog's own loop).
void WhenShown(const std::function<void()>& act) { QTimer::singleShot(0, act); }

// Collects each message box raised while the object lives, so that no real box blocks the test.
// The handler captures `this`, so the object must stay where it was built. The destructor puts the
// previous handler back, which keeps the recording inside one test's scope.
struct MsgBoxes {
  QStringList prompts, titles;
  // Read at the moment a box is raised, so a test can change the reply between two clicks, as the
  // JEDEC test does with No and then Yes.
  int answer = Desktop::vbYes;
  Desktop::MsgBoxHandler old;
  MsgBoxes() {
    old = Desktop::SetMsgBoxHandler([this](const QString& p, int, const QString& t) {
      prompts << p;
      titles << t;
      return answer;
    });
  }
  ~MsgBoxes() { Desktop::SetMsgBoxHandler(old); }
};

// A cumulative structure function of a three-stage ladder, as stored.
void StoreCurve(const QString& path, double scale) {
  // Builds 60 points: x climbs in even steps up to `scale`, y in even steps of its exponent.
  // Curves stored with different scales thus share their y values and differ only in x, which
  // keeps them apart on a chart.
  QVector<double> r, c;
  for (int i = 0; i < 60; ++i) {
    // The first x is scale/60, not 0, and the last is `scale` itself. With scale 2, i = 29 gives 2
    // * 30 / 60 = 1.0.
    const double x = scale * (i + 1) / 60.0;
    r << x;
    // i = 0 gives 10^-3 and i = 59 gives 10^(-3 + 6) = 10^3, so y spans six decades and stays
    // above zero, as a logarithmic axis needs.
    c << std::pow(10.0, -3 + 6.0 * i / 59.0);
  }
  std::vector<Variant> mets{7, 3, 5, 10, 20, 6, 0.001, 1.0};
  QString err;
  // QVERIFY returns only from this helper: a failed write is recorded as a test failure, but the
  // calling test goes on.
  QVERIFY(WriteGraphData(44, path, "Dev", r, c, mets, err));
}

}  // namespace

// The windows and dialogs are reached through Instance() and outlive a single test, so state could
// leak from one to the next. init() therefore resets the graph and program state before each test
// and cleanup() unloads both windows after it. Q_OBJECT in a .cpp file needs the .moc include at
// the bottom.
class TestGraphWindows : public QObject {
  Q_OBJECT
  QTemporaryDir mTemp;
  // A copy of gDataDir taken in ResetData; the tiled tests put their curve files in its Heating
  // folder.
  QString mData;
  // Plays the JEDEC page's Rjc value: the getter and setter handed over in init() read and write
  // this field, so a test can preset it and see what the window wrote back.
  float mRjc = 0;
  // Read once in initTestCase and applied again by ResetData for each test, because the program
  // state is reset in between.
  kestrel::test::ServerFolders mFolders;

  // The order matters: the reset comes first so that it cannot undo the folders set after it, and
  // mData is copied last, once the server folders have been applied. Only the settings are
  // renewed. The temporary directory belongs to the whole class, so files written by an earlier
  // test are still on disk.
  void ResetData() {
    modGlobals::ResetProgramState();
    auto& g = modGlobals::G();
    g.gBaseDir = mTemp.path() + QStringLiteral("/CommonAppData/Quorvane/");
    kestrel::test::UseServerFolders(mFolders);
    mData = g.gDataDir;
  }

private slots:
  // The data folders the real server makes on the class's data root.
  void initTestCase() {
    mFolders = kestrel::test::ReadServerFoldersOn(mTemp.path());
    // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
    // without its folders.
    QVERIFY2(mFolders.Ok(), qPrintable(mFolders.Error));
  }
  // Removes the variable from the process environment, so that it does not outlast this class.
  void cleanupTestCase() { qunsetenv("KESTREL_ROOT"); }
  void init() {
    ResetGraphState();
    ResetData();
    mRjc = 0;
    // Both lambdas capture `this`; cleanup() hands over an empty page so that the window does not
    // keep them beyond the test.
    frmTestGraphTiles::SetJedecPage({[this] { return mRjc; }, [this](float v) { mRjc = v; }});
  }
  // Qt Test calls this after a failed test too. A failed QVERIFY leaves the test function at once,
  // so the unloading belongs here and not at the end of each test.
  void cleanup() {
    frmTestGraphTiles::Instance().Unload();
    frmAuxGraphT::Instance().Unload();
    frmTestGraphTiles::SetJedecPage({});
    modGlobals::ResetProgramState();
  }

  // ------------------------------------------------------------ dialogs
  void saveOptionsOneLabel() {
    frmSystemSaveOptions& d = frmSystemSaveOptions::Instance();
    d.SetCheckBoxEnables(std::nullopt);
    d.SetCheckBoxLabels(QStringList{"CSF Curve Comparison"});
    d.SetFileName("CSFCompare");
    // The action has to be queued before Show(vbModal), since that call returns only when the
    // dialog closes. The zero timer then fires inside the dialog's own event loop, and the click
    // on OK ends it.
    WhenShown([&] {
      QVERIFY(d.chkBoxGrType(0)->isVisible() && d.chkBoxGrType(0)->Value() == 1);
      QVERIFY(!d.chkBoxGrType(1)->isVisible());
      QVERIFY(!d.findChild<SonicClickButton*>("SonicClickSelectAllBtn")->isVisible());
      QVERIFY(d.Parts().optImgType[1]->Value());
      QCOMPARE(d.Parts().txtBoxFileName->Text(), QString("CSFCompare"));
      Click(d.Parts().OK);
    });
    d.Show(vbModal);
    QVERIFY(!d.Canceled());
    // The selection list is one longer than the number of labels: entry 0 is unused and box i
    // reports at i + 1. One label with its box ticked gives {false, true}.
    QCOMPARE(d.GraphSelects(), (std::vector<bool>{false, true}));
    QCOMPARE(d.ImgType(), 1);
  }

  void saveOptionsDisabledBoxNeverSelected() {
    frmSystemSaveOptions& d = frmSystemSaveOptions::Instance();
    // The enable list counts from 0 like the boxes, so its second entry disables box 1. Boxes 3
    // and 4 lie beyond the list and count as enabled, as the selections below show.
    d.SetCheckBoxEnables(std::vector<bool>{true, false, true});
    d.SetCheckBoxLabels(QStringList{"a", "b", "c", "d", "e", "f"});  // the sixth is ignored
    d.SetFileName("x");
    WhenShown([&] {
      QVERIFY(d.chkBoxGrType(4)->isVisible());
      QCOMPARE(d.chkBoxGrType(1)->Value(), 0);
      d.chkBoxGrType(1)->SetValue(1);  // a disabled box ticked by other means, behind the dialog
      QVERIFY(d.findChild<SonicClickButton*>("SonicClickClearAllBtn")->isVisible());
      TickTo(d.Parts().optImgType[0], true);
      Click(d.Parts().OK);
    });
    d.Show(vbModal);
    // Five boxes give six entries. Box 1 reports at entry 2 and stays false although its value was
    // set to 1; boxes 0, 2, 3 and 4 give true at entries 1, 3, 4 and 5.
    QCOMPARE(d.GraphSelects(), (std::vector<bool>{false, true, false, true, true, true}));
    QCOMPARE(d.ImgType(), 0);
  }

  void saveOptionsFileNameRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks refused") << "   " << false << "";
    QTest::newRow("leading blanks kept") << "  dev 1" << true << "  dev 1";
    // The separators and both ".." pairs are dropped and the rest is joined, so "up" and "x"
    // become "upx". The name is accepted in its reduced form, without a message.
    QTest::newRow("no way out of the folder") << "..\\..\\up/x" << true << "upx";
    // Here the same reduction leaves an empty name, which is refused just like one made of blanks.
    QTest::newRow("nothing left") << "\\/.." << false << "";
  }
  void saveOptionsFileNameRules() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, name);
    MsgBoxes boxes;
    frmGrSimpleSaveOptions& d = frmGrSimpleSaveOptions::Instance();
    // A known starting name lets the refused rows prove that the typed text was not taken over:
    // FileName() must still be "before" after the cancel.
    d.SetFileName("before");
    WhenShown([&] {
      TypeInto(d.Parts().txtBoxFileName, typed);
      Click(d.Parts().OK);
      // A refused name leaves the dialog open, and only Cancel then lets Show return. An accepted
      // name has already closed it, so the second click must not happen.
      if (d.isVisible()) Click(d.Parts().Cancel);
    });
    d.Show(vbModal);
    if (accepted) {
      QVERIFY(!d.Canceled());
      QCOMPARE(d.FileName(), name);
      QVERIFY(boxes.prompts.isEmpty());
    } else {
      QVERIFY(d.Canceled());
      QCOMPARE(boxes.prompts, QStringList{"Please enter a filename to save to!"});
      QCOMPARE(d.FileName(), QString("before"));
    }
  }

  void resistSaveOptionsChannels() {
    frmGrResistSaveOptions& d = frmGrResistSaveOptions::Instance();
    d.SetCheckBoxLabels(QStringList{"dTj", "Power"});
    // The index is the channel number and entry 0 is a placeholder. Empty entries and 0 are not
    // listed, while 1 and -1 are, so the list holds channels 1 and 4, and its row 1 reads "Ch. 4".
    d.SetTjSelects(std::vector<Variant>{Variant(), Variant(1), Variant(0), Variant(), Variant(-1)});
    WhenShown([&] {
      QCOMPARE(d.lstBoxTjs()->count(), 2);
      QCOMPARE(d.lstBoxTjs()->item(1)->text(), QString("Ch. 4"));
      // Deselects channel 1 in the delta list only. The two lists are independent, so the Tj
      // result keeps channels 1 and 4 while the delta result keeps channel 4 alone.
      SelectRow(d.lstBoxDeltaTjs(), 0, false);
      TypeInto(d.Parts().txtBoxFileName, "r");
      Click(d.Parts().OK);
    });
    d.Show(vbModal);
    QCOMPARE(d.GraphSelects(), (std::vector<bool>{false, true, true}));
    // The results are indexed by channel number, not by list row: row 1 of the list comes back as
    // entry 4.
    QCOMPARE(d.GraphTjSelects(), (std::vector<bool>{false, true, false, false, true}));
    QCOMPARE(d.GraphDeltaTjSelects(), (std::vector<bool>{false, false, false, false, true}));
  }

  // -------------------------------------------------------- tiled window
  void compareThreeStoredCurvesRenderedToPng() {
    const QString dir = mData + "Heating/";
    StoreCurve(dir + "devA_CSF.xml", 1.0);
    StoreCurve(dir + "devB_CSF.xml", 2.0);
    StoreCurve(dir + "devC_CSF.xml", 3.0);
    // The list below names broken_CSF.xml, but on disk there is only a .dat of that name, with a
    // GraphType that is not a number. This entry must be left out without stopping the load: four
    // paths go in, three curves come out, and `ok` stays true.
    QFile bad(dir + "broken_CSF.dat");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("[General]\r\nGraphType=x\r\n");
    bad.close();
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    int count = 0;
    bool ok = false;
    QString err;
    w.LoadCompareList(46, {dir + "devA_CSF.xml", dir + "broken_CSF.xml", dir + "devB_CSF.xml", dir + "devC_CSF.xml"},
                      count, "Three devices", err, ok);
    QVERIFY(ok);
    QCOMPARE(count, 3);
    QCOMPARE(w.SfNames(), (QStringList{"devA_CSF.xml", "devB_CSF.xml", "devC_CSF.xml"}));  // 46 keeps "_CSF"
    QCOMPARE(w.SfCutoff(), 6);
    w.Show();
    QVERIFY(w.FullMode());
    ChartControl& c = *w.TChart1(0);
    QCOMPARE(c.SeriesCount(), 3);
    QCOMPARE(w.BannerText(), QString("Cumulative Structure Function Comparison"));
    QCOMPARE(c.Header().Text.join(""), QString("Three devices"));
    const QString png = mTemp.filePath("compare.png");
    QVERIFY(c.SaveToPngFile(png));
    const QImage img(png);
    // The picture must have the chart's own size, because the checks below use the chart's pixel
    // positions directly as image coordinates, without scaling.
    QCOMPARE(img.size(), c.size());
    // Each curve is drawn in its own colour where its points lie.
    for (int s = 0; s < 3; ++s) {
      const ChartSeries& ser = c.Series(s);
      const QColor want = OleToQColor(ser.Color);
      int hits = 0;
      for (int p : {20, 40, 60}) {
        const int px = ser.CalcXPosValue(ser.XValue(p)), py = ser.CalcYPosValue(ser.YValue(p));
        bool found = false;
        // Searches a 7 by 7 pixel square around the computed position and accepts a difference
        // below 40 in each colour channel. That absorbs rounding of the position and the blended
        // edge pixels of a thin line; both loops stop at the first match.
        for (int dx = -3; dx <= 3 && !found; ++dx)
          for (int dy = -3; dy <= 3 && !found; ++dy) {
            const QColor got = img.pixelColor(px + dx, py + dy);
            found = std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
                    std::abs(got.blue() - want.blue()) < 40;
          }
        hits += found;
      }
      // Two of the three points are enough, so a curve still passes when one of its points is
      // covered by something drawn over it.
      QVERIFY2(hits >= 2, qPrintable(QString("series %1: %2 of 3 points").arg(s).arg(hits)));
    }
    // Far from every curve (bottom right inside the plot) no curve colour shows.
    const int x = c.AxisPosition(kAxisRight) - 10, y = c.AxisPosition(kAxisBottom) - 10;
    const QColor bg = img.pixelColor(x, y);
    // Compares exactly, without the tolerance used above: the background only has to differ from
    // each series colour.
    for (int s = 0; s < 3; ++s) QVERIFY(bg != OleToQColor(c.Series(s).Color));
    QVERIFY(!c.CanvasTexts().empty());  // the date stamp of the after-draw
  }

  void tiledSaveWritesPictureAndRestoresLook() {
    const QString dir = mData + "Heating/";
    StoreCurve(dir + "d_CSF.xml", 1.0);
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    int count = 0;
    bool ok = false;
    QString err;
    w.LoadCompareList(46, {dir + "d_CSF.xml"}, count, "T", err, ok);
    w.SetupFileName("Dev");
    QDir().mkpath(dir + "Dev");
    w.Show();
    frmSystemSaveOptions& d = frmSystemSaveOptions::Instance();
    WhenShown([&] {
      QCOMPARE(d.Parts().txtBoxFileName->Text(), QString("CSFCompare"));
      QCOMPARE(d.chkBoxGrType(0)->Caption(), QString("CSF Curve Comparison"));
      // The negative picture needs another colour scheme for the time of the save. That is what
      // makes the later checks for scheme 4 meaningful.
      TickTo(d.Parts().chkBoxNegativeImage, true);
      Click(d.Parts().OK);
    });
    Click(w.findChild<SonicClickButton*>("SonicClickSaveBtn"));
    QCOMPARE(w.SavedPictures().size(), 1);
    QVERIFY(QFileInfo(w.SavedPictures()[0]).size() > 0);
    QVERIFY(w.SavedPictures()[0].endsWith(".jpg"));
    QVERIFY(w.GrSaved());
    // After the save the window must look as before: its own scheme number and the shared graph
    // state are both back at 4, and automatic repainting is on again.
    QCOMPARE(w.SchemeNo(), 4);
    QVERIFY(w.TChart1(0)->AutoRepaint());
    QCOMPARE(State().mColorScheme, 4);
    // No box ticked: no picture, and the graph does not count as saved.
    w.SetGrSaved(false);
    WhenShown([&] {
      TickTo(d.chkBoxGrType(0), false);
      Click(d.Parts().OK);
    });
    Click(w.findChild<SonicClickButton*>("SonicClickSaveBtn"));
    // SavedPictures describes the latest save only: the one path from the first save is gone, not
    // kept beside an empty second result.
    QVERIFY(w.SavedPictures().isEmpty());
    QVERIFY(!w.GrSaved());
  }

  void tiledSaveThatCannotWriteIsNotSaved() {
    const QString dir = mData + "Heating/";
    StoreCurve(dir + "d_CSF.xml", 1.0);
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    int count = 0;
    bool ok = false;
    QString err;
    w.LoadCompareList(46, {dir + "d_CSF.xml"}, count, "T", err, ok);
    w.SetupFileName("Missing/Deeper");  // the folder cannot be made in one level
    w.Show();
    // Clears the flag first, so that the final check speaks about this save and not about a value
    // left from earlier.
    w.SetGrSaved(false);
    frmSystemSaveOptions& d = frmSystemSaveOptions::Instance();
    WhenShown([&] {
      TickTo(d.Parts().chkBoxNegativeImage, true);
      Click(d.Parts().OK);
    });
    Click(w.findChild<SonicClickButton*>("SonicClickSaveBtn"));
    QVERIFY(w.SavedPictures().isEmpty());
    QVERIFY(!w.GrSaved());
    // The look has to be restored on the failing path as well, otherwise a save that cannot write
    // would leave the window in the negative scheme or without repainting.
    QCOMPARE(w.SchemeNo(), 4);
    QVERIFY(w.TChart1(0)->AutoRepaint());
    QCOMPARE(State().mColorScheme, 4);
  }

  void cursorReadOut_data() {
    QTest::addColumn<int>("graphType");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("text");
    const QString d = Deg();
    // For this graph type the unit follows the size of the first number: 0.0005 is shown times
    // 1,000,000 as 500, 0.25 times 1000 as 250, and 2.5 stays as it is.
    QTest::newRow("us") << 39 << "0.0005 3.2" << QString("500 ") + QChar(0xB5) + "S, 3.2 " + d + "C/W";
    QTest::newRow("ms") << 39 << "0.25 3.2" << "250 mS, 3.2 " + d + "C/W";
    // The thousands separator in the second number has to be understood and dropped: "1,234.5"
    // reads 1234.5. In the cycles row below, the first number keeps its comma.
    QTest::newRow("s") << 39 << "2.5 1,234.5" << "2.5 S, 1234.5 " + d + "C/W";
    QTest::newRow("cycles") << 13 << "1,200 4.5" << "1,200  cycles, 4.5 " + d + "C";
    QTest::newRow("csf") << 46 << "0.5 1E-3" << "0.5 (" + d + "C/W), 1E-3 (Sec W/" + d + "C)";
    // A tip without a blank has no second number; the read-out must then format the first one
    // alone, here "5" as "5.0 watts".
    QTest::newRow("no second part") << 20 << "5" << "5.0 watts";
  }
  void cursorReadOut() {
    QFETCH(int, graphType);
    QFETCH(QString, tip);
    QFETCH(QString, text);
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    int count = 0;
    bool ok = false;
    QString err;
    // An empty list is enough to set the window up; Load() then prepares the form and its chart
    // without showing it, which is all the signal below needs.
    w.LoadCompareList(46, {}, count, "T", err, ok);
    w.Load();
    // The graph type decides the read-out; set it through a hand-over.
    ResistCompareData none;
    none.Length = 0;
    // Types 20 to 22 are handed over through their own method, with a record of length 0 because
    // only the type matters here; the other types go through UpdateData.
    if (graphType >= 20 && graphType <= 22) w.SetWindPowerCurves(graphType, "T", "b", none);
    else w.UpdateData(graphType, 0, std::nullopt, true, 0);
    QString t = tip;
    // The signal is emitted by hand in place of a mouse hover. The tip is passed by reference: the
    // window's handler replaces the text in `t` before emit returns.
    emit w.TChart1(0)->MarkTipGetText(0, t);
    QCOMPARE(t, text);
  }

  void jedecAdjustmentReadsTheClickedSeries() {
    const QString dir = mData + "Heating/";
    StoreCurve(dir + "a_CSF.xml", 1.0);
    StoreCurve(dir + "b_CSF.xml", 2.0);
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    int count = 0;
    bool ok = false;
    QString err;
    w.LoadCompareList(49, {dir + "a_CSF.xml", dir + "b_CSF.xml"}, count, "", err, ok);
    // 0.25 is exact in a float, so the later comparison after No needs no tolerance, and the
    // prompt shows it with three decimals as 0.250.
    mRjc = 0.25f;
    w.Show();
    ChartControl& c = *w.TChart1(0);
    QCOMPARE(c.SeriesCount(), 2);
    MsgBoxes boxes;
    boxes.answer = Desktop::vbNo;
    // Clicks point 10 of series 1, the second curve. Its x differs from that of the first curve,
    // so the prompt shows whether the clicked series was read.
    ClickPoint(&c, 1, 10);
    QCOMPARE(boxes.titles, QStringList{"JEDEC Rjc Manual Adjustment"});
    const QString want = VB_Format3(c.Series(1).XValue(10));
    QCOMPARE(boxes.prompts[0], "Do you want to modify the JEDEC Rjc from 0.250 to " + want + " " + Deg() + "C/W ?");
    QCOMPARE(mRjc, 0.25f);  // No leaves it
    boxes.answer = Desktop::vbYes;
    ClickPoint(&c, 1, 10);
    // The page's setter takes a float, so the expected double is narrowed the same way before
    // comparing.
    QCOMPARE(mRjc, float(c.Series(1).XValue(10)));
    // The redraw marks the new value on the chart.
    bool marked = false;
    for (int i = 0; i < c.ToolCount(); ++i)
      marked = marked || (c.Tool(i).Kind == kToolColorLine && std::fabs(c.Tool(i).Value - mRjc) < 1e-6);
    QVERIFY(marked);
  }

  void rTauPairsAndRangeServices() {
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    QString err;
    // Takes resistances and time constants as pairs. The curve's x values are running sums of the
    // resistances: 0.1, then 0.1 + 0.2, then + 0.3. The long literals checked below are those sums
    // in double arithmetic. The "_DSF" ending is cut from the name.
    w.LoadRTauPairs({0.1, 0.2, 0.3}, {1e-4, 1e-3, 1e-1}, 46, "RC Model Simulation", "model_DSF", err);
    QCOMPARE(err, QString());
    QCOMPARE(w.SfCutoff(), 5);
    QCOMPARE(w.SfNames(), QStringList{"model"});
    QCOMPARE(w.SfCurves()[0].X, (QVector<double>{0.1, 0.30000000000000004, 0.6000000000000001}));
    // A curve set whose y never exceeds the fraction keeps the starts.
    HeatCurveSet set(2);
    set[1].Empty = false;
    set[1].Record.ImpedData = GrArray::Make2(1, 2, 1, 30);
    for (int i = 1; i <= 30; ++i) set[1].Record.ImpedData(1, i) = i, set[1].Record.ImpedData(2, i) = 1;
    set[1].Record.MaxPt = 30;
    w.SetHeatCurves(26, 1, set, "T", 0);
    float xs = 0, x0 = 0, y0 = 0;
    // With the fraction at 2.0 no y of 1 exceeds it, so x0 and y0 come back with their large
    // starting values, yet the call still returns true. Once the arrays are cleared, the same call
    // returns false.
    QVERIFY(w.OkMaxMinXvalues(xs, x0, 2.0f, y0, 1, 30));
    QCOMPARE(x0, 1e7f);
    QCOMPARE(y0, 1e6f);
    float low = 0.5f;
    int first = 15;
    w.AdjustWaveFormXlow(low, first, 30, false);  // 15 is above 30 - 20: nothing moves
    QCOMPARE(low, 0.5f);
    QCOMPARE(first, 15);
    // Starting at 1, which is not above 30 - 20 = 10, the search does run. The flat curve lets it
    // move on to point 15, and the lower limit goes up by a factor of ten, from 0.5 to 5.0.
    first = 1;
    w.AdjustWaveFormXlow(low, first, 30, false);  // flat blocks of 15: one decade
    QCOMPARE(first, 15);
    QCOMPARE(low, 5.0f);
    w.ClearCurveDataArrays();
    QVERIFY(!w.OkMaxMinXvalues(xs, x0, 0.1f, y0, 1, 30));
  }

  void hcComparisonColoursSkipTen() {
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    HeatCurveSet set(4);
    for (int k = 1; k <= 3; ++k) {
      HeatCurveRecord& r = set[size_t(k)].Record;
      set[size_t(k)].Empty = false;
      set[size_t(k)].Path = QString("C:\\data\\dev%1.txt").arg(k);
      r.ImpedData = GrArray::Make2(1, 2, 1, 50);
      for (int i = 1; i <= 50; ++i) {
        const double t = 1e-5 * std::pow(10.0, i * 0.12);
        r.ImpedData(1, i) = t;
        // Curve k levels off at k, because the last time is 1e-5 * 10^6 = 10, far beyond the time
        // constant 0.05. Curve 3 is therefore the highest, and the test expects index 3 as the
        // maximum.
        r.ImpedData(2, i) = k * (1 - std::exp(-t / 0.05));
      }
      r.MaxPt = 50;
      r.MaxImped = float(k);
    }
    w.SetHeatCurves(26, 1, set, "HC", 0);
    QCOMPARE(w.MaxImpedIdx(), 3);
    w.Show();
    ChartControl& c = *w.TChart1(0);
    QCOMPARE(c.SeriesCount(), 3);
    // The highest curve comes first, whatever its place in the set. Its title is the part of the
    // path after the last backslash, also on platforms where that is no separator.
    QCOMPARE(c.Series(0).Title, QString("dev3.txt"));
    QCOMPARE(c.Series(0).Color, GraphColor(15));
    QCOMPARE(c.Series(1).Color, GraphColor(11));  // 10 skipped
    QCOMPARE(c.Series(2).Color, GraphColor(12));
    QCOMPARE(w.BannerText(), QString("Heating Curve Comparison Plot"));
  }

  // Makes a table indexed from 1, with times in row 1 and a single exponential rise towards zMax
  // in row 2. There are ten points per decade: point 1 lies at 1e-5, point 11 at 1e-4, and with n
  // = 60 the last is near 7.9.
  static GrArray HeatingTable(int n, double zMax, double tau) {
    GrArray t = GrArray::Make2(1, 2, 1, n);
    for (int i = 1; i <= n; ++i) {
      const double time = 1e-5 * std::pow(10.0, (i - 1) * 0.1);
      t(1, i) = time;
      t(2, i) = zMax * (1 - std::exp(-time / tau));
    }
    return t;
  }

  void compactModelWithMeasuredCurve() {
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    w.ClearCurveDataArrays();
    w.SaveFileName("devX");
    w.SetupFileName("Dev");
    w.GraphTitleName("Model of devX");
    HeatCurveRecord r;
    r.Length = 11;
    r.ImpedData = HeatingTable(60, 2.0, 0.05);
    r.MinPt = 1;
    r.MaxPt = 60;
    r.ModelFlg = true;
    r.MOrder = 3;
    r.ModelData = GrArray::Make1(1, 60);
    // The model lies one percent above the measured curve, so the check on the first y value can
    // tell which of the two tables the second series was drawn from.
    for (int i = 1; i <= 60; ++i) r.ModelData(i) = r.ImpedData(2, i) * 1.01;
    r.ModelText = QStringList{"Compact Model", "R1 = 0.100"};
    w.UpdateData(11, 0, r, true, 0);
    w.Show();
    ChartControl& c = *w.TChart1(0);
    QCOMPARE(w.BannerText(), QString("Compact Model Heating Curve"));
    QCOMPARE(c.SeriesCount(), 2);
    QCOMPARE(c.Series(0).Title, QString("devX"));
    QCOMPARE(c.Series(0).Color, GraphColor(15));
    QCOMPARE(c.Series(1).Title, QString("Compact Model"));
    QCOMPARE(c.Series(1).Color, GraphColor(12));
    QCOMPARE(c.Series(1).YValue(0), r.ModelData(1));
    bool text = false;
    for (int i = 0; i < c.ToolCount(); ++i) text = text || c.Tool(i).Text.trimmed() == "R1 = 0.100";
    QVERIFY(text);
    // Shown with show False on an enlarged chart, a hand-over redraws at once.
    const int draws = c.DrawCount();
    r.ModelText = QStringList{"R1 = 0.200"};
    w.UpdateData(11, 0, r, false, 0);
    QVERIFY(c.DrawCount() > draws);
    // The redraw has used up the data that was handed over, so nothing is left waiting for a later
    // one.
    QVERIFY(!w.DataReady());
  }

  void squareWaveSimulationWithSinglePulse() {
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    SimulationRecord s;
    s.Length = 9;
    // Both lists have an unused entry 0, so seven curves need eight entries. The chart also ends
    // up with eight series, but for another reason: seven duty cycles plus the single pulse.
    s.SimCurves.resize(8);
    s.DutyCycles.assign(8, 0.0f);
    for (int k = 1; k <= 7; ++k) {
      s.SimCurves[size_t(k)] = HeatingTable(50, 0.2 * k, 0.01);
      s.DutyCycles[size_t(k)] = 0.1f * k;
    }
    s.FirstPt = 1;
    s.LastPt = 50;
    s.PulseCurve = HeatingTable(50, 2.0, 0.01);
    s.ModelData = GrArray::Make1(1, 50);
    for (int i = 1; i <= 50; ++i) s.ModelData(i) = 1.0;
    w.UpdateSimulData(28, s, 0);
    w.Show();
    ChartControl& c = *w.TChart1(0);
    QCOMPARE(w.BannerText(), QString("Simulation Graph"));
    QCOMPARE(c.SeriesCount(), 8);
    QCOMPARE(c.Series(7).Title, QString("Single Pulse Curve"));
    QStringList labels;
    for (int i = 0; i < c.ToolCount(); ++i)
      if (c.Tool(i).Kind == kToolAnnotation) labels << c.Tool(i).Text.trimmed();
    // The labels run from the highest duty cycle to the lowest: 0.1 * 7 gives "70%" first and 0.1
    // * 1 gives "10%" last.
    QCOMPARE(labels, (QStringList{"70%", "60%", "50%", "40%", "30%", "20%", "10%"}));
    // A duty-cycle list longer than the curve list draws nothing.
    s.DutyCycles.push_back(0.9f);
    w.UpdateSimulData(29, s, 0);
    // The window is already showing, so its activation step is called directly to draw the new
    // data.
    w.Form_ActivateForTest();
    QCOMPARE(c.SeriesCount(), 0);
  }

  // The resistance comparison page hands its points indexed (curve, axis,
  // point): each curve is drawn with its own points, sorted by condition,
  // whatever the other curves hold.
  void resistComparisonDrawsEachPlotsPoints() {
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    ResistCompareData d;
    d.NumCurves = 2;
    d.Values = GrArray::Make3(1, 2, 1, 2, 1, 3);
    // The first curve is deliberately out of order, 6, 2, 4, and each y must move with its x: 2.0,
    // 2.05, 2.1 after sorting. The second has one real point; its zero pairs only fill the array
    // and must not be drawn, since its count is 1.
    const double curves[2][3][2] = {{{6.0, 2.1}, {2.0, 2.0}, {4.0, 2.05}}, {{3.0, 1.5}, {0, 0}, {0, 0}}};
    for (int c = 1; c <= 2; ++c)
      for (int k = 1; k <= 3; ++k) {
        d.Values(c, 1, k) = curves[c - 1][k - 1][0];
        d.Values(c, 2, k) = curves[c - 1][k - 1][1];
      }
    d.Counts = GrArray::Make1(1, 2);
    d.Counts(1) = 3;
    d.Counts(2) = 1;
    // The second name skips a number, so the titles can only be right if they come from this list
    // and not from the curve's index.
    d.Names = QStringList{"Plot 1", "Plot 3"};
    w.SetWindPowerCurves(20, "T", "b", d);
    w.Show();
    ChartControl& c = *w.TChart1(0);
    QCOMPARE(c.SeriesCount(), 2);
    QCOMPARE(c.Series(0).Title, QString("Plot 1"));
    QCOMPARE(c.Series(0).XValues(), (QVector<double>{2.0, 4.0, 6.0}));
    QCOMPARE(c.Series(0).YValues(), (QVector<double>{2.0, 2.05, 2.1}));
    QCOMPARE(c.Series(1).Title, QString("Plot 3"));
    QCOMPARE(c.Series(1).XValues(), QVector<double>{3.0});
    QCOMPARE(c.Series(1).YValues(), QVector<double>{1.5});
  }

  void automaticSaveAfterJedecSaveGoesBack() {
    const QString dir = mData + "Heating/";
    StoreCurve(dir + "a_CSF.xml", 1.0);
    StoreCurve(dir + "b_CSF.xml", 2.0);
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    int count = 0;
    bool ok = false;
    QString err;
    w.LoadCompareList(49, {dir + "a_CSF.xml", dir + "b_CSF.xml"}, count, "", err, ok);
    w.SetupFileName("Dev");
    // Has to be set before Show: with the flag on, showing the window saves the picture and
    // unloads the window by itself. No dialog is answered in this test, so none may open.
    modGlobals::G().gJedecRjcFlag = true;
    w.Show();
    QCOMPARE(w.SavedPictures().size(), 1);
    QVERIFY(w.SavedPictures()[0].contains("JedecRjcCSF-Compare"));
    QVERIFY(w.SavedPictures()[0].endsWith(".jpg"));
    QVERIFY(QFileInfo(w.SavedPictures()[0]).size() > 0);
    QVERIFY(w.GrSaved());
    QVERIFY(!w.IsLoaded());  // back to the calling page
    QCOMPARE(w.SchemeNo(), 4);
  }

  void f2LeavesTheWindow() {
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    w.UpdateData(9, 1, std::nullopt, true, 0);
    w.Show();
    QVERIFY(w.IsLoaded());
    // The window reacts to the release of the key, and the event goes to the chart's inner plot
    // widget, so the key must work from there.
    QTest::keyRelease(w.TChart1(0)->PlotWidget(), Qt::Key_F2);
    QVERIFY(!w.IsLoaded());
  }

  void quadModeHidesSaveAndSavesNothing() {
    frmTestGraphTiles& w = frmTestGraphTiles::Instance();
    w.UpdateData(9, 1, std::nullopt, true, 0);
    w.Show();
    ChartControl* c = w.TChart1(0);
    QVERIFY(w.FullMode());
    QCOMPARE(c->width(), w.width());
    // isVisibleTo asks whether the button would show with its window, so the answer depends on the
    // button's own state and not on whether the window is on screen.
    QVERIFY(w.findChild<SonicClickButton*>("SonicClickSaveBtn")->isVisibleTo(&w));
    w.RestoreQuadMode(false);
    QVERIFY(!w.FullMode());
    // -1 stands for no enlarged chart. In this view the chart takes half the window's width, in
    // full mode all of it.
    QCOMPARE(w.FullIndex(), -1);
    QCOMPARE(w.LegendPos(), 3);
    QCOMPARE(c->width(), w.width() / 2);
    // Save is hidden in the quad view: nothing for the operator to save.
    QVERIFY(!w.findChild<SonicClickButton*>("SonicClickSaveBtn")->isVisibleTo(&w));
    QVERIFY(!frmSystemSaveOptions::Instance().isVisible());
    QVERIFY(w.SavedPictures().isEmpty() || !w.GrSaved());
    w.RestoreFullMode(0, true);
    QVERIFY(w.FullMode());
  }

  void resistListPressBelowLastItemToggles() {
    frmGrResistSaveOptions& d = frmGrResistSaveOptions::Instance();
    d.SetCheckBoxLabels(QStringList{"dTj"});
    // Channels 1 and 2 both start selected, so a press that reached the wrong row would show as a
    // lost selection of channel 2.
    d.SetTjSelects(std::vector<Variant>{Variant(), Variant(1), Variant(1)});
    WhenShown([&] {
      QListWidget* l = d.lstBoxTjs();
      QCOMPARE(l->count(), 2);
      QVERIFY(l->item(0)->isSelected());
      // Four rows show; a press below the two items toggles the current (first) one.
      QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, QPoint(10, l->viewport()->height() - 3));
      QVERIFY(!l->item(0)->isSelected());
      QVERIFY(l->item(1)->isSelected());
      TypeInto(d.Parts().txtBoxFileName, "r");
      Click(d.Parts().OK);
    });
    d.Show(vbModal);
    QCOMPARE(d.GraphTjSelects(), (std::vector<bool>{false, false, true}));
  }

  // ---------------------------------------------------- auxiliary window
  void auxTcLogLegendCycles() {
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    TcLogDataList d;
    d.Interval = 1;
    // One row per channel and one column per sample; the two rows become the two series checked
    // below.
    d.Temps = GrArray::Make2(1, 2, 1, 20);
    for (int p = 1; p <= 20; ++p) d.Temps(1, p) = 25 + p, d.Temps(2, p) = 30;
    d.Title = "TC";
    d.Labels = QStringList{"Tr", "Ts"};
    d.LogType = 1;
    w.SetTcLogData(24, d);
    w.SaveBmpName("tclog");
    w.Show();
    QCOMPARE(w.BannerText(), QString("Thermocouple Logging Graph"));
    QCOMPARE(w.TChart1()->SeriesCount(), 2);
    QVERIFY(w.TChart1()->Axis(kAxisBottom).Logarithmic);
    QList<int> seen;
    // Five clicks go once round the four positions and one further, which proves the step from 3
    // back to 0 as well as the start of the next round.
    for (int i = 0; i < 5; ++i) {
      ClickLegend(w.TChart1(), 0);
      seen << w.LegendPos();
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 0, 1}));
  }

  // A log whose times pass the largest single-precision number: a message,
  // and no curve on an axis stretched to infinity.
  void auxTcLogWhoseTimesOverflowIsReported_data() {
    QTest::addColumn<int>("logType");
    QTest::addColumn<float>("interval");
    QTest::addColumn<int>("points");
    // The linear row reaches 1e36 * 1000 = 1e39, beyond the float limit of about 3.4e38. In the
    // log-log row even steps of 1 would end at only 400, so it overflows only because times there
    // grow much faster than by equal steps.
    QTest::newRow("linear") << 0 << 1e36f << 1000;
    QTest::newRow("log-log") << 1 << 1.0f << 400;
  }
  void auxTcLogWhoseTimesOverflowIsReported() {
    QFETCH(int, logType);
    QFETCH(float, interval);
    QFETCH(int, points);
    MsgBoxes boxes;
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    TcLogDataList d;
    d.Interval = interval;
    d.Temps = GrArray::Make2(1, 1, 1, points);
    // The temperatures stay between 25 and 31, so the time axis is the only thing that can
    // overflow.
    for (int p = 1; p <= points; ++p) d.Temps(1, p) = 25 + p % 7;
    d.Title = "TC";
    d.LogType = logType;
    w.SetTcLogData(24, d);
    w.Show();
    // Exactly one message is expected: the drawing must stop at the first overflow and not report
    // it for each further point.
    QCOMPARE(boxes.prompts.size(), 1);
    QVERIFY2(boxes.prompts[0].startsWith("Error in frmAuxGraphT.DrawAuxGraph: Overflow"), qPrintable(boxes.prompts[0]));
    QCOMPARE(w.TChart1()->SeriesCount(), 0);
    for (int id : {kAxisBottom, kAxisTop})
      QVERIFY(std::isfinite(std::as_const(*w.TChart1()).Axis(id).Maximum) &&
              std::isfinite(std::as_const(*w.TChart1()).Axis(id).Minimum));
  }

  // A log drawn, then one whose times overflow: after the message the chart
  // is empty and keeps nothing of the last graph's axes either.
  void auxTcLogOverflowAfterALogLeavesNoAxisBehind() {
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    TcLogDataList d;
    d.Interval = 1;
    d.Temps = GrArray::Make2(1, 1, 1, 12);
    for (int p = 1; p <= 12; ++p) d.Temps(1, p) = 25 + p;
    d.Title = "TC";
    d.LogType = 1;
    w.SetTcLogData(24, d);
    w.Show();
    const ChartControl& c = std::as_const(*w.TChart1());
    // Makes sure that the first log really left a fixed logarithmic axis behind; without that, the
    // checks at the end would prove nothing.
    QVERIFY(c.Axis(kAxisBottom).Logarithmic && !c.Axis(kAxisBottom).Automatic);
    QCOMPARE(c.SeriesCount(), 1);
    // Hidden first, so that the second Show counts as a new showing and draws the new log.
    w.Hide();
    // Created only after the first log is drawn, so the single prompt counted below belongs to the
    // second one.
    MsgBoxes boxes;
    d.Temps = GrArray::Make2(1, 1, 1, 400);
    for (int p = 1; p <= 400; ++p) d.Temps(1, p) = 25 + p % 7;
    w.SetTcLogData(24, d);
    w.Show();
    QCOMPARE(boxes.prompts.size(), 1);
    QVERIFY(boxes.prompts[0].contains("Overflow"));
    QCOMPARE(c.SeriesCount(), 0);
    for (int id : {kAxisLeft, kAxisRight, kAxisTop, kAxisBottom}) {
      QVERIFY2(c.Axis(id).Automatic && !c.Axis(id).Logarithmic, qPrintable(QString::number(id)));
      QCOMPARE(c.Axis(id).Increment, 0.0);
    }
  }

  void auxDeratingSaveProposesNameAndRestoresScheme() {
    modDataFolders::AnalysisFolderSources src;
    src.PwrDerateDataFolderName = [] { return QString("Derate"); };
    modDataFolders::SetAnalysisFolderSources(src);
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    GrArray t = GrArray::Make1(1, 10);
    for (int i = 1; i <= 10; ++i) t(i) = 0;
    t(1) = 150;
    w.SetPwrDeratingCurves(false, 1.25f, t, "Derating");
    w.Show();
    QCOMPARE(w.BannerText(), QString("Power Derating Graph"));
    frmSystemSaveOptions& d = frmSystemSaveOptions::Instance();
    WhenShown([&] {
      QCOMPARE(d.Parts().txtBoxFileName->Text(), QString("AmbDerating"));
      TickTo(d.Parts().chkBoxNegativeImage, true);
      // Option 0 gives a .bmp file. The tiled window's save test leaves the preset option 1 alone
      // and gets a .jpg.
      TickTo(d.Parts().optImgType[0], true);
      Click(d.Parts().OK);
    });
    Click(w.findChild<SonicClickButton*>("SonicClickSaveBtn"));
    QCOMPARE(w.SavedPictures().size(), 1);
    QVERIFY(w.SavedPictures()[0].endsWith(".bmp"));
    QVERIFY(QFileInfo(w.SavedPictures()[0]).size() > 0);
    QVERIFY(w.GrSaved());
    QCOMPARE(w.SchemeNo(), 4);
    QCOMPARE(State().mColorScheme, 4);
    modDataFolders::SetAnalysisFolderSources({});
  }

  void auxSoaFailureGoesBackWithItsText() {
    QString shown;
    frmAuxGraphT::SetSOAErrorLabel([&](const QString& t) { shown = t; });
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    GrArray soa = GrArray::Make2(1, 2, 0, 0);
    soa(1, 0) = 1.25, soa(2, 0) = 0;
    GrArray params = GrArray::Make1(1, 5);
    params(1) = 100, params(2) = 100, params(3) = 100, params(4) = 20, params(5) = 0.1;
    w.SetSOAplotting(soa, params, "SOA");
    w.Show();
    // This failure goes to the label callback, not to a message box, and the window unloads
    // itself, so the caller is left with the text alone.
    QVERIFY(shown.startsWith("Error in Sub SOAPlot: "));
    QVERIFY(!w.IsLoaded());
    frmAuxGraphT::SetSOAErrorLabel({});
  }

  void auxPowerCycleFailureIsReported() {
    MsgBoxes boxes;
    frmAuxGraphT& w = frmAuxGraphT::Instance();
    PwrCycSimResults r;
    r.TjMax = 80, r.TjMin = 40, r.TimeStep = 0.01f;
    r.Samples = GrArray::Make2(1, 1, 1, 400);
    for (int i = 1; i <= 400; ++i) r.Samples(1, i) = 60;
    // Duty cycle 0: the cycle period cannot be formed.
    w.SetPwrCycWizData(r, {Variant(), Variant("0"), Variant(), Variant("sim1"), Variant(2), Variant(10), Variant(25)},
                       "Wizard");
    w.Show();
    QCOMPARE(boxes.prompts.size(), 1);
    QVERIFY(boxes.prompts[0].startsWith("Error in frmAuxGraphT.DrawAuxGraph: "));
    QCOMPARE(w.BannerText(), QString("Power-Cycle Junction Temperature Simulation"));
    // Unlike the time overflow, which empties the chart, this error comes after the banner and the
    // first cycle are in place, and both remain: all 400 samples are still in series 0.
    QCOMPARE(w.TChart1()->Series(0).Count(), 400);  // the first cycle stays drawn
  }

private:
  // Fixed notation with three decimals, the form in which the JEDEC prompt shows its numbers: 0.25
  // becomes "0.250".
  static QString VB_Format3(double v) { return QString::number(v, 'f', 3); }
};

KESTREL_QTEST_REGISTER(TestGraphWindows);

#include "test_GraphWindows.moc"
