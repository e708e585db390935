/*
 * Tests the drawing and output steps around a chart: the date stamp, the legend corners, export to
 * a picture file and printing. The tests that need a chart build their own ChartControl, set it up
 * through modGraphics and read back what the chart recorded or what landed on disk. Printing runs
 * in a fixed order: redraw in the print look, export, play the file onto the printer, redraw for
 * the screen. The look is carried by State().mPrintMode, which belongs to no chart. The longest
 * test renders the printed PDF and measures it against the screen picture.
 */
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphError.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/modGraphics.h"
#include "ui/graphing/modGraphicsPlots.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "QtTestRunner.h"

#include <cmath>

using namespace modGraphics;

namespace {

// Runs a tool of the machine (poppler's) to its end, within 30 s; true
// when it succeeds, with its output in out.
bool RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
  QProcess p;
  p.start(program, args);
  // waitForFinished is also false when the tool could not be started, so a machine without it ends
  // here like a timeout does. The second wait lets the killed program end before the QProcess is
  // destroyed.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished(5000);
    return false;
  }
  // The output is handed over even when the exit code is not 0, so out may hold text although the
  // result is false.
  if (out) *out = p.readAllStandardOutput();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The box around the dark pixels (grey below 100) of an area of a picture.
QRect InkBox(const QImage& img, const QRect& area) {
  // A default QRect is null, and uniting it with a pixel gives just that pixel. The box stays
  // empty when no pixel is dark, which callers test with isEmpty().
  QRect box;
  // Clipping keeps pixel() inside the picture; for a picture that did not load the loops do not
  // run at all.
  const QRect a = area & img.rect();
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x)
      if (qGray(img.pixel(x, y)) < 100) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

class TestGraphEvents : public QObject {
  Q_OBJECT
private slots:
  // QtTest calls init before each test function and each data row, so a run does not start from
  // the graph state an earlier one left.
  void init() { ResetGraphState(); }

  void dateStampPlacesDateAndVersion_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<double>("dateSize");
    QTest::addColumn<double>("versionSize");
    QTest::newRow("full size") << true << 12.0 << 8.0;
    QTest::newRow("tile") << false << 8.0 << 6.0;
  }
  void dateStampPlacesDateAndVersion() {
    QFETCH(bool, full);
    QFETCH(double, dateSize);
    QFETCH(double, versionSize);
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 20, QString(), 4, full);
    // The stamp is drawn from AfterDraw, so its texts exist only after Repaint. Naming the chart
    // as context object ends the connection together with it.
    connect(&chart, &ChartControl::AfterDraw, &chart,
            [&] { DrawDateStamp(chart, QStringLiteral("Quorvane 7.0.1"), QDate(2026, 12, 5)); });
    chart.Repaint();
    const auto& t = chart.CanvasTexts();
    QCOMPARE(int(t.size()), 2);
    QCOMPARE(t[0].Text, QStringLiteral("Dec 5, 2026"));
    // The date starts 144 pixels from the right edge (800 - 656), the version 12 pixels above the
    // bottom (500 - 488), on a tile as on a full graph.
    QCOMPARE(t[0].X, 656);
    QCOMPARE(t[0].Y, 10);
    QCOMPARE(t[0].Font.Name, QStringLiteral("Arial"));
    QVERIFY(t[0].Font.Bold);
    QCOMPARE(t[0].Font.Size, dateSize);
    QCOMPARE(t[1].Text, QStringLiteral("Quorvane 7.0.1"));
    QCOMPARE(t[1].X, 4);
    QCOMPARE(t[1].Y, 488);
    QVERIFY(!t[1].Font.Bold);
    QCOMPARE(t[1].Font.Size, versionSize);
  }

  void dateStampTakesTheShellValues() {
    ChartControl chart;
    chart.resize(800, 500);
    SetShellInfo({QStringLiteral("v7"), [] { return QDate(2027, 1, 31); }});
    connect(&chart, &ChartControl::AfterDraw, &chart, [&] { DrawDateStamp(chart); });
    chart.Repaint();
    QCOMPARE(chart.CanvasTexts()[0].Text, QStringLiteral("Jan 31, 2027"));
    QCOMPARE(chart.CanvasTexts()[1].Text, QStringLiteral("v7"));
    // The shell values belong to no chart and would outlast this one, so they are emptied again.
    SetShellInfo({});
  }

  void placeLegendPutsItIntoEachCorner() {
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 39, QString(), 4, true);
    AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QStringLiteral("curve one"), true, 0);
    chart.Series(0).AddXY(1, 1);
    chart.Series(0).AddXY(2, 3);
    const int left = chart.AxisPosition(kAxisLeft), right = chart.AxisPosition(kAxisRight);
    const int top = chart.AxisPosition(kAxisTop), bottom = chart.AxisPosition(kAxisBottom);
    const QRect r = chart.LegendRect();
    // Corners run down the left side, then down the right: 0 top left, 1 bottom left, 2 top right,
    // 3 bottom right. On the right and at the bottom the legend's own size is taken off, so that
    // it ends 5 pixels before the axis.
    const QPoint expected[4] = {{left - 15, top + 5},
                                {left - 15, bottom - r.height() - 5},
                                {right - r.width() - 5, top + 5},
                                {right - r.width() - 5, bottom - r.height() - 5}};
    for (int c = 0; c < 4; ++c) {
      int corner = c;
      PlaceLegend(chart, corner);
      QCOMPARE(corner, c);
      QCOMPARE(QPoint(chart.Legend().Left, chart.Legend().Top), expected[c]);
    }
    // A number outside 0 to 3 sends the legend to the chart's origin.
    int other = 7;
    PlaceLegend(chart, other);
    QCOMPARE(QPoint(chart.Legend().Left, chart.Legend().Top), QPoint(0, 0));
    // Four clicks bring it back where it started.
    int corner = 2;
    PlaceLegend(chart, corner);
    const QPoint start(chart.Legend().Left, chart.Legend().Top);
    for (int i = 0; i < 4; ++i) AdvanceLegend(chart, corner);
    QCOMPARE(corner, 2);
    QCOMPARE(QPoint(chart.Legend().Left, chart.Legend().Top), start);
  }

  void placeLegendLeavesALegendWithoutEntriesAlone() {
    ChartControl chart;
    SetupGraph(chart, 39, QString(), 4, true);
    // The empty title keeps the series out of the legend, so there is nothing to place and the
    // marks 33 and 44 set below have to survive.
    AddLineSeries(chart, kSeriesPoint, 4, 0, QString(), true, 0);
    chart.Legend().Left = 33;
    chart.Legend().Top = 44;
    int corner = 3;
    PlaceLegend(chart, corner);
    QCOMPARE(chart.Legend().Left, 33);
    QCOMPARE(chart.Legend().Top, 44);
  }

  void exportRetriesUnderNumberedNames() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(300, 200);
    int calls = 0;
    // The export function is handed in, so a failure can be staged: the first call reports the
    // unexpected error, the second really saves the chart.
    auto failOnce = [&](ChartControl& c, const QString& name) -> quint32 {
      if (calls++ == 0) return ChartControl::kExportUnexpected;
      return c.SaveToVectorFile(name);
    };
    QString name = dir.filePath(QStringLiteral("graph.EMF"));
    QVERIFY(ExportChartEmf(chart, name, failOnce));
    // The caller's name is changed to the one that worked, with a 0 before the extension and the
    // extension in lower case.
    QCOMPARE(name, dir.filePath(QStringLiteral("graph0.emf")));
    QVERIFY(QFile::exists(name));

    calls = 0;
    QStringList tried;
    auto alwaysFail = [&](ChartControl&, const QString& n) -> quint32 {
      tried << n;
      return ChartControl::kExportUnexpected;
    };
    name = dir.filePath(QStringLiteral("other.emf"));
    QVERIFY(!ExportChartEmf(chart, name, alwaysFail));
    // The plain name and the ten names numbered 0 to 9 make eleven attempts.
    QCOMPARE(tried.size(), 11);
    QCOMPARE(tried.last(), dir.filePath(QStringLiteral("other9.emf")));

    // graph0.emf still lies there from the first export, so the result has to follow from the code
    // returned and not from the file being there.
    auto otherError = [](ChartControl&, const QString&) -> quint32 { return 0x80070005; };
    name = dir.filePath(QStringLiteral("graph0.emf"));  // exists, but the attempt failed
    QVERIFY(!ExportChartEmf(chart, name, otherError));
  }

  void exportWritesAVectorPictureUnderTheGivenName() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(500, 300);
    SetupGraph(chart, 20, QString(), 5, true);
    QString name = dir.filePath(QStringLiteral("print.emf"));
    QVERIFY(ExportChartEmf(chart, name));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The picture is SVG text, whatever its extension says.
    QVERIFY(f.readAll().contains("<svg"));
    QString missing = dir.filePath(QStringLiteral("nowhere/print.emf"));
    QVERIFY(!ExportChartEmf(chart, missing));
  }

  void printTargetIsThePageLessSixHundredTwips() {
    // The page is given in twips, 15 to a pixel. (16838 - 600) / 15 is 1082.5 and (11906 - 600) /
    // 15 is 753.7, which round to 1083 and 754.
    const QRect r = PrintTargetRect(16838, 11906, 15, 15);
    QCOMPARE(r.topLeft(), QPoint(0, 0));
    QCOMPARE(r.size(), QSize(1083, 754));
  }

  void printPlaysThePictureAndDeletesIt() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 20, QString(), 5, true);
    AddLineSeries(chart, kSeriesLine, 4, 0x800000, QStringLiteral("a"), true, 0);
    for (int i = 0; i < 10; ++i) chart.Series(0).AddXY(i, i * i);
    QString name = dir.filePath(QStringLiteral("p.emf"));
    QVERIFY(ExportChartEmf(chart, name));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    printer.setOutputFileName(pdf);
    QVERIFY(PrintChartEmf(name, &printer));
    QVERIFY(!QFile::exists(name));
    // The test never sets an orientation, so PrintChartEmf has turned the page itself.
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    QVERIFY(QFileInfo(pdf).size() > 500);
    // A file that is not a picture does not play, and is still deleted.
    QFile junk(name);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QVERIFY(!PrintChartEmf(name, &printer));
    QVERIFY(!QFile::exists(name));
    // The failed play has removed the file. A missing file raises an error, where an unreadable
    // one only gives false.
    QVERIFY_THROWS_EXCEPTION(GraphError, PrintChartEmf(name, &printer));
  }

  // A resistance graph printed as the graph pages print it: scheme 4 on the
  // screen, then the print look exported and played onto the printer, here
  // a PDF printer. The page keeps the main curve (white on the screen) and
  // the proportions of the chart's texts.
  void printedGraphKeepsItsMainCurveAndItsTextSizes() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(800, 500);
    clsGrInfo info;
    GrArray values = GrArray::Make2(1, 1, 1, 120);
    // The curve rises towards 25 without reaching it: about 15.8 at point 30 and 24.5 at point
    // 120.
    for (int i = 1; i <= 120; ++i) values(1, i) = 25.0 * (1 - std::exp(-i / 30.0));
    QList<QPoint> curve;  // pixels of the curve in the print look
    auto redraw = [&] {
      info.SetColorScheme(4, chart);
      GraphChannel(1);
      SetupGraph(chart, 1, QString(), info.ClrScheme(), true, 2);
      PlotTestCurves(chart, values, 25.0, 0.0, 1.0, 120, 60);
      FinishSeries(chart);
      chart.Repaint();
      // PrintGraph redraws once in the print look and once more for the screen. Returning here
      // keeps that last redraw from clearing the pixels, which have to be worked out while the
      // print look's axes are in place.
      if (!State().mPrintMode) return;
      curve.clear();
      const ChartSeries& s = std::as_const(chart).Series(0);
      for (int i = 10; i < s.Count(); i += 10)
        curve << QPoint(s.CalcXPosValue(s.XValue(i)), s.CalcYPosValue(s.YValue(i)));
    };
    redraw();
    QCOMPARE(std::as_const(chart).Series(0).Color, OleColor(0xFFFFFF));  // white on the screen
    const QString screenPng = dir.filePath(QStringLiteral("screen.png"));
    QVERIFY(chart.SaveToPngFile(screenPng));
    // The header: the top band of the chart, left of the date stamp.
    const QRect headerBand(60, 0, 540, 34);
    const QRect screenHeader = InkBox(QImage(screenPng), headerBand);
    QVERIFY(screenHeader.width() > 100);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("graph.pdf"));
    printer.setOutputFileName(pdf);
    QCOMPARE(PrintGraph(chart, redraw, dir.filePath(QStringLiteral("t.emf")), &printer), QString());
    QVERIFY(!curve.isEmpty());

    QByteArray words;
    QVERIFY(RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &words));
    const QString text = QString::fromUtf8(words);
    QVERIFY2(text.contains(QStringLiteral("Kestrel 7 Thermal Resistance Test")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Time (Min)")));
    QVERIFY(text.contains(QStringLiteral("Delta Temp.")));

    const int dpi = 150;
    // pdftoppm adds .png to the name it is given, and -singlefile keeps it from adding a page
    // number, hence page.png below.
    QVERIFY(RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                                QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))}));
    const QImage page(dir.filePath(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());
    // The chart stands in the printer's paint area at its top left corner,
    // scaled to the page less 600 twips each way.
    const int res = printer.resolution();
    const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
    // A point is 20 twips and an inch 1440, so 1440 / res is the twips in one printer pixel, 1.2
    // at a resolution of 1200.
    const QRect target = PrintTargetRect(paint.width() * 20, paint.height() * 20, 1440.0 / res, 1440.0 / res);
    // Goes from printer pixels to points to pixels of the page picture, per chart pixel. A target
    // 10 inches wide is 1500 pixels at 150 dpi, and 1500 / 800 makes sx 1.875.
    const double sx = target.width() * 72.0 / res / 800 * dpi / 72, sy = target.height() * 72.0 / res / 500 * dpi / 72;
    const double ox = paint.left() * dpi / 72, oy = paint.top() * dpi / 72;
    auto onPage = [&](QPoint p) { return QPoint(int(std::lround(ox + p.x() * sx)), int(std::lround(oy + p.y() * sy))); };
    // The main curve is drawn dark on the white paper.
    int inked = 0;
    // The 5 by 5 square reaches two pixels to each side of the computed spot, which absorbs
    // rounding.
    for (const QPoint& p : curve)
      if (!InkBox(page, QRect(onPage(p) - QPoint(2, 2), QSize(5, 5))).isEmpty()) ++inked;
    QCOMPARE(inked, int(curve.size()));
    // Between the last curve point and the bottom axis the paper should be bare. Without this
    // check a page that is dark all over would pass the count above.
    const QPoint emptyPlot = onPage(QPoint(curve.last().x(), (curve.last().y() + chart.AxisPosition(kAxisBottom)) / 2));
    QVERIFY(qGray(page.pixel(emptyPlot)) > 200);
    // The header has the chart's proportions on the page.
    const QRect printedHeader = InkBox(page, QRect(onPage(headerBand.topLeft()), onPage(headerBand.bottomRight())));
    QVERIFY(!printedHeader.isEmpty());
    // Dividing by the scale brings the printed header back to chart pixels, so it compares
    // directly with the screen: width within 4 percent, height within 2 pixels.
    QVERIFY2(std::fabs(printedHeader.width() / sx - screenHeader.width()) <= 0.04 * screenHeader.width(),
             qPrintable(QStringLiteral("%1 on paper, %2 on the screen").arg(printedHeader.width() / sx).arg(screenHeader.width())));
    QVERIFY2(std::fabs(printedHeader.height() / sy - screenHeader.height()) <= 2.0,
             qPrintable(QStringLiteral("%1 on paper, %2 on the screen").arg(printedHeader.height() / sy).arg(screenHeader.height())));
    // The screen look is back afterwards.
    QCOMPARE(std::as_const(chart).Series(0).Color, OleColor(0xFFFFFF));
  }

  void printProtocolSwitchesThePrintLookOnAndOff() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(800, 500);
    QList<bool> looks;
    auto redraw = [&] {
      looks << State().mPrintMode;
      SetupGraph(chart, 20, QString(), 4, true);
    };
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("o.pdf")));
    QCOMPARE(PrintGraph(chart, redraw, dir.filePath(QStringLiteral("t.emf")), &printer), QString());
    QCOMPARE(looks, QList<bool>({true, false}));
    QVERIFY(!State().mPrintMode);
    // The folder none does not exist, so the export fails and PrintGraph returns the message; an
    // empty text means success.
    QCOMPARE(PrintGraph(chart, redraw, dir.filePath(QStringLiteral("none/t.emf")), &printer),
             QStringLiteral("Enhanced metafile was not exported."));
    auto failing = [&] {
      // Throws only in the print look, so the redraw for the screen can still go through after the
      // error.
      if (State().mPrintMode) throw GraphError(QStringLiteral("boom"));
    };
    // The error does not leave PrintGraph but comes back as text behind a prefix, and the print
    // look must be off again even then.
    QCOMPARE(PrintGraph(chart, failing, dir.filePath(QStringLiteral("t.emf")), &printer), QStringLiteral("Print Error: boom"));
    QVERIFY(!State().mPrintMode);
  }
};

KESTREL_QTEST_REGISTER(TestGraphEvents);

#include "test_GraphEvents.moc"
