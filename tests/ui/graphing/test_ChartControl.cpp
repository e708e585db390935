/*
 * Exercises the chart widget through its public face and compares what comes out: the JSON dump,
 * the pixels of a grab or a saved picture, the signals, and the pixel positions the chart
 * computes. The widget tests each build a chart of their own, fill it directly or through the
 * modGraphics helpers, and provoke a drawing, an export or a mouse event. Colours handed to the
 * chart hold blue in the high byte and red in the low one, so 0x0000FF is red, while QColor takes
 * red first. The last two tests need no chart and check font substitution and label number
 * formats.
 */
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/ChartFonts.h"
#include "ui/graphing/ChartNumberFormat.h"
#include "ui/graphing/GraphError.h"
#include "ui/graphing/modGraphics.h"

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "QtTestRunner.h"

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the test of
// the same name, which then runs once per row and reads its columns with QFETCH. Column names and
// types must therefore agree in both.
class TestChartControl : public QObject {
  Q_OBJECT
private slots:
  // Qt Test calls this before each test and each data row, so graph state kept outside the chart
  // does not pass from one to the next.
  void init() { modGraphics::ResetGraphState(); }

  // Sets one recognisable value in each part of the model and reads it back by its JSON key, so
  // renaming a key or changing the nesting fails here.
  void jsonDumpShowsSeriesAxesToolsAndHeader() {
    ChartControl chart;
    chart.resize(640, 400);
    chart.Header().Text.append(QStringLiteral("Title"));
    const int s = chart.AddSeries(kSeriesPoint);
    chart.Series(s).Title = QStringLiteral("Channel 1");
    chart.Series(s).AddXY(1, 2);
    chart.Series(s).AddXY(3, 4, QStringLiteral("p"));
    chart.Axis(kAxisBottom).Logarithmic = true;
    chart.Axis(kAxisLeft).SetMinMax(0, 10);
    chart.AddTool(kToolColorLine);
    const QJsonObject j = chart.ToJson();
    QCOMPARE(j["header"].toObject()["text"].toArray().first().toString(), QStringLiteral("Title"));
    const QJsonObject ser = j["series"].toArray().at(0).toObject();
    QCOMPARE(ser["kind"].toInt(), int(kSeriesPoint));
    QCOMPARE(ser["title"].toString(), QStringLiteral("Channel 1"));
    QCOMPARE(ser["count"].toInt(), 2);
    // A point is dumped as an array with its label third, so at(1) then at(2) is the label of the
    // second point.
    QCOMPARE(ser["points"].toArray().at(1).toArray().at(2).toString(), QStringLiteral("p"));
    QVERIFY(j["axes"].toObject()["bottom"].toObject()["logarithmic"].toBool());
    const QJsonObject left = j["axes"].toObject()["left"].toObject();
    // SetMinMax alone has to take the axis out of automatic scaling; nothing else here touches
    // that flag.
    QVERIFY(!left["automatic"].toBool());
    QCOMPARE(left["maximum"].toDouble(), 10.0);
    QCOMPARE(j["tools"].toArray().at(0).toObject()["kind"].toInt(), int(kToolColorLine));
    QCOMPARE(j["width"].toInt(), 640);
  }

  // A value label without a backing is drawn on its backing colour where
  // the panel behind it would swallow it, and left bare where it reads.
  void labelsThePanelWouldSwallowAreBacked_data() {
    // The ink is in the chart's blue-green-red order, so 0x00FFFF is yellow and 0x804000 a dark
    // blue. The last column says whether the backing must appear.
    QTest::addColumn<quint32>("ink");
    QTest::addColumn<bool>("gradient");
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("backed");
    QTest::newRow("white on the light top") << quint32(0xFFFFFF) << true << 20 << true;
    QTest::newRow("yellow on the light top") << quint32(0x00FFFF) << true << 20 << true;
    QTest::newRow("green on the light top") << quint32(0x00FF00) << true << 20 << true;
    QTest::newRow("dark blue on the light top") << quint32(0x804000) << true << 20 << false;
    // With the gradient off the plain black panel shows, and the same white ink that needs a
    // backing on the light top must now stay bare.
    QTest::newRow("white on a black panel") << quint32(0xFFFFFF) << false << 20 << false;
    QTest::newRow("red on the light top") << quint32(0x0000FF) << true << 20 << false;
  }
  // The label is marked transparent, so its backing colour can only appear when the chart itself
  // decides that the ink would not be readable. One pixel of the label's corner tells which way it
  // decided.
  void labelsThePanelWouldSwallowAreBacked() {
    QFETCH(quint32, ink);
    QFETCH(bool, gradient);
    QFETCH(int, top);
    QFETCH(bool, backed);
    ChartControl chart;
    chart.resize(400, 300);
    chart.Panel().Color = 0x000000;
    chart.Panel().Gradient.Visible = gradient;
    chart.Panel().Gradient.StartColor = 0xFFFFFF;
    chart.Panel().Gradient.EndColor = 0xC08080;
    chart.Panel().Gradient.MiddleColor = kClNone;
    chart.Panel().Gradient.Direction = 0;
    const int s = chart.AddSeries(kSeriesLine);
    chart.Series(s).AddXY(0, 0);
    chart.Series(s).AddXY(1, 1);
    ChartTool& t = chart.Tool(chart.AddTool(kToolAnnotation));
    t.Transparent = true;
    t.Font.Color = OleColor(ink);
    t.Font.Size = 12;
    t.BackColor = 0x000080;  // a colour the panel never has
    t.CustomPosition = true;
    t.Left = 40;
    t.Top = top;
    // The leading space keeps the glyphs away from the corner that is sampled below.
    t.Text = QStringLiteral(" 5.02 A");
    chart.Repaint();
    const QImage img = chart.grab().toImage();
    // One pixel inside the label's top left corner: Left 40 and top 20 give (41, 21).
    const QColor corner = img.pixelColor(41, top + 1);
    // BackColor 0x000080 is red 0x80 here. Comparing with the expected flag makes a needless
    // backing fail as well as a missing one.
    QCOMPARE(corner == QColor(0x80, 0, 0), backed);
  }

  // Series, tools and points count from 0, so an empty chart has no index 0 and a series with one
  // point has no point 1.
  void indexesOutsideTheModelRaise() {
    ChartControl chart;
    QVERIFY_THROWS_EXCEPTION(GraphError, chart.Series(0));
    QVERIFY_THROWS_EXCEPTION(GraphError, chart.Tool(0));
    QVERIFY_THROWS_EXCEPTION(GraphError, chart.Axis(4));
    const int s = chart.AddSeries(kSeriesLine);
    chart.Series(s).AddXY(1, 1);
    QVERIFY_THROWS_EXCEPTION(GraphError, chart.Series(s).XValue(1));
  }

  // Follows the tool list through each kind of change. Tools are addressed by position, so the
  // test checks which tool sits at an index as well as the count.
  void toolCountFollowsAddingDeletingAndClearing() {
    ChartControl chart;
    chart.resize(600, 400);
    modGraphics::SetupGraph(chart, 38, QString(), 4, true);
    modGraphics::AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QStringLiteral("a"), true, 0);
    modGraphics::AddLineSeries(chart, kSeriesPoint, 1, 0x00FFFF, QStringLiteral("b"), true, 0);
    modGraphics::AddColorLine(chart, kAxisBottom, 1.5f, 0x00FF00, false);
    modGraphics::AddTextBlock(chart, QStringLiteral("x"), 10, 10, 0, false, false, 12, true);
    QCOMPARE(chart.ToolCount(), 2);
    // Adds one mark tip for each of the two series behind the colour line (0) and the text block
    // (1), which makes four; the tip at index 3 belongs to series 1.
    modGraphics::FinishSeries(chart);
    QCOMPARE(chart.ToolCount(), 4);
    QCOMPARE(chart.Tool(2).Kind, int(kToolMarkTip));
    QCOMPARE(chart.Tool(3).SeriesIndex, 1);
    // The tools behind a deleted one move down, so the text block goes from index 1 to 0. An index
    // kept across a deletion then means another tool.
    chart.DeleteTool(0);
    QCOMPARE(chart.ToolCount(), 3);
    QCOMPARE(chart.Tool(0).Kind, int(kToolAnnotation));
    modGraphics::AddColorLine(chart, kAxisLeft, 2, 0, true);  // clears first
    QCOMPARE(chart.ToolCount(), 1);
    chart.ClearTools();
    QCOMPARE(chart.ToolCount(), 0);
  }

  // Clicks on computed point positions and checks the arguments of ClickSeries in order: series,
  // point, button, shift state. The two series run towards each other but do not meet (19 against
  // 21 at the last point), so each click has one clear owner.
  void seriesClickReportsSeriesAndPointIndex() {
    ChartControl chart;
    chart.resize(800, 500);
    // The tests that send mouse events show the chart and wait for its window; those that only
    // draw or export do without.
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    modGraphics::SetupGraph(chart, 20, QString(), 4, true);
    modGraphics::AddLineSeries(chart, kSeriesLine, 4, 0xFFFFFF, QStringLiteral("one"), true, 0);
    modGraphics::AddLineSeries(chart, kSeriesPoint, 1, 0x0000FF, QStringLiteral("two"), true, 0);
    for (int i = 0; i < 20; ++i) {
      chart.Series(0).AddXY(i, i);
      chart.Series(1).AddXY(i, 40 - i);
    }
    chart.Repaint();
    QSignalSpy spy(&chart, &ChartControl::ClickSeries);
    // Series 1 holds 40 - i, so its point 7 lies at (7, 33).
    const QPoint p(chart.Series(1).CalcXPosValue(7), chart.Series(1).CalcYPosValue(33));
    QTest::mouseClick(chart.PlotWidget(), Qt::LeftButton, Qt::ShiftModifier, p);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), 7);
    QCOMPARE(spy.at(0).at(2).toInt(), 1);  // left button
    QCOMPARE(spy.at(0).at(3).toInt(), 1);  // shift
    // Point 12 of the first series.
    const QPoint q(chart.Series(0).CalcXPosValue(12), chart.Series(0).CalcYPosValue(12));
    QTest::mouseClick(chart.PlotWidget(), Qt::LeftButton, {}, q);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 0);
    QCOMPARE(spy.at(1).at(1).toInt(), 12);
    // Far from every point: no series click.
    const QPoint far(chart.Series(0).CalcXPosValue(2), chart.Series(0).CalcYPosValue(30));
    // At x = 2 the series lie at 2 and 38, so a click at 30 is 8 units from the nearer one. The
    // count must stay at 2.
    QTest::mouseClick(chart.PlotWidget(), Qt::LeftButton, {}, far);
    QCOMPARE(spy.count(), 2);
  }

  // Legend entries are numbered apart from the series: the untitled middle series gets no entry,
  // so entry 1 is the third series. That series has no points and still counts, since the title
  // decides.
  void legendHitTestAndLegendClick() {
    ChartControl chart;
    chart.resize(800, 500);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    modGraphics::SetupGraph(chart, 39, QString(), 4, true);
    modGraphics::AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QStringLiteral("first"), true, 0);
    modGraphics::AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QString(), true, 0);  // not in the legend
    modGraphics::AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QStringLiteral("second"), true, 0);
    chart.Series(0).AddXY(1, 1);
    int corner = 2;
    modGraphics::PlaceLegend(chart, corner);
    const QRect r = chart.LegendRect();
    QVERIFY(!r.isEmpty());
    QCOMPARE(chart.LegendEntryCount(), 2);
    // The offsets from the top and bottom edges land in the first and the last entry; a position
    // left of the box gives -1.
    QCOMPARE(chart.LegendClicked(r.left() + 5, r.top() + 6), 0);
    QCOMPARE(chart.LegendClicked(r.left() + 5, r.bottom() - 6), 1);
    QCOMPARE(chart.LegendClicked(r.left() - 5, r.top() + 6), -1);
    QSignalSpy spy(&chart, &ChartControl::ClickLegend);
    QSignalSpy series(&chart, &ChartControl::ClickSeries);
    // The legend takes the click for itself: ClickLegend is sent once and ClickSeries not at all.
    QTest::mouseClick(chart.PlotWidget(), Qt::LeftButton, {}, r.center());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(series.count(), 0);
  }

  // The signal carries the tool's index and its text by reference, already filled with the point's
  // x and y parted by a space. A handler can keep that text or overwrite it.
  void markTipAsksForTheTextOfThePointUnderThePointer() {
    ChartControl chart;
    chart.resize(800, 500);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    modGraphics::SetupGraph(chart, 20, QString(), 4, true);
    modGraphics::AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QStringLiteral("a"), true, 0);
    for (int i = 1; i <= 5; ++i) chart.Series(0).AddXY(i, i * 10);
    modGraphics::FinishSeries(chart);
    QString seen;
    int tool = -1;
    // Copies the proposed text before replacing it, because the check below is on what the chart
    // offered: "3 30" for the point (3, 30).
    connect(&chart, &ChartControl::MarkTipGetText, this, [&](int t, QString& text) {
      tool = t;
      seen = text;
      text = QStringLiteral("replaced");
    });
    const QPoint p(chart.Series(0).CalcXPosValue(3), chart.Series(0).CalcYPosValue(30));
    QTest::mouseMove(chart.PlotWidget(), p);
    QCOMPARE(tool, 0);
    QCOMPARE(seen, QStringLiteral("3 30"));
  }

  // The value is the file extension, which also selects the save method in the test.
  void exportWritesEachFormatAtTheChartSize_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("bmp") << "bmp";
    QTest::newRow("jpeg") << "jpg";
    QTest::newRow("png") << "png";
    QTest::newRow("svg") << "svg";
  }
  // Saves the same chart in each format and reads the file back with Qt's own readers, so a file
  // that is written but cannot be read, or has the wrong size, fails too.
  void exportWritesEachFormatAtTheChartSize() {
    QFETCH(QString, format);
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(720, 450);
    modGraphics::SetupGraph(chart, 30, QString(), 5, true);
    modGraphics::AddLineSeries(chart, kSeriesLine, 4, 0x800000, QStringLiteral("Ch1"), true, 0);
    for (int i = 0; i < 50; ++i) chart.Series(0).AddXY(0.4 + i * 0.005, 20 + i);
    const QString path = dir.filePath(QStringLiteral("chart.") + format);
    bool ok = false;
    // The three raster methods return true on success, whereas the vector one returns a code that
    // is 0 on success, hence the comparison in the last branch.
    if (format == QLatin1String("bmp")) ok = chart.SaveToBitmapFile(path);
    else if (format == QLatin1String("jpg")) ok = chart.SaveToJpegFile(path);
    else if (format == QLatin1String("png")) ok = chart.SaveToPngFile(path);
    else ok = chart.SaveToVectorFile(path) == 0;
    QVERIFY(ok);
    if (format == QLatin1String("svg")) {
      QSvgRenderer svg(path);
      QVERIFY(svg.isValid());
      QCOMPARE(svg.defaultSize(), QSize(720, 450));
    } else {
      QImageReader reader(path);
      // The reader reports "jpeg" for a .jpg file; the other two names equal their extension.
      QCOMPARE(reader.format(), format == QLatin1String("jpg") ? QByteArray("jpeg") : format.toLatin1());
      const QImage img = reader.read();
      QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
      QCOMPARE(img.size(), QSize(720, 450));
      // Something besides the white background is drawn.
      int dark = 0;
      // Every third pixel each way is enough: 240 by 150 samples of a 720 by 450 picture, of which
      // more than 50 must be darker than mid grey.
      for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
          if (qGray(img.pixel(x, y)) < 128) ++dark;
      QVERIFY(dark > 50);
    }
  }

  // A vector picture sets its texts at the size they have on the screen:
  // the header's ink measures the same in the picture drawn from the SVG
  // as in the chart's own PNG.
  void aVectorPictureKeepsTheScreenSizeOfItsTexts() {
    // Both pictures end up as 720 by 450 images, so the two header boxes can be compared pixel for
    // pixel without scaling.
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(720, 450);
    modGraphics::SetupGraph(chart, 30, QString(), 5, true);
    chart.Header().Text = QStringList{QStringLiteral("Junction Temperature Rise")};
    modGraphics::AddLineSeries(chart, kSeriesLine, 4, 0x800000, QStringLiteral("Ch1"), true, 0);
    for (int i = 0; i < 50; ++i) chart.Series(0).AddXY(0.4 + i * 0.005, 20 + i);
    const QString png = dir.filePath(QStringLiteral("chart.png")), svg = dir.filePath(QStringLiteral("chart.svg"));
    QVERIFY(chart.SaveToPngFile(png));
    QCOMPARE(chart.SaveToVectorFile(svg), quint32(0));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QImage drawn(720, 450, QImage::Format_RGB32);
    // A new QImage has undefined contents, and stray dark pixels would count as ink.
    drawn.fill(Qt::white);
    {
      // The inner block ends the painter before the image is read.
      QPainter painter(&drawn);
      renderer.render(&painter, QRectF(0, 0, 720, 450));
    }
    // The header's band: above the plot, clear of the panel's corners.
    const QRect band(40, 0, 640, chart.AxisPosition(kAxisTop) - 4);
    // Joins the dark pixels of the band into one bounding box; without any ink the box stays
    // empty.
    auto inkBox = [&](const QImage& img) {
      QRect box;
      for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
          if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
      return box;
    };
    const QRect onScreen = inkBox(QImage(png)), inPicture = inkBox(drawn);
    // Guards the comparison, as two empty boxes would agree with each other.
    QVERIFY(onScreen.width() > 100);
    const QString sizes = QStringLiteral("%1x%2 on the screen, %3x%4 in the picture")
                              .arg(onScreen.width()).arg(onScreen.height()).arg(inPicture.width()).arg(inPicture.height());
    // The allowed width difference grows with the text, since small glyph differences add up along
    // a line: 250 pixels allow 250 / 100 + 1 = 3. The height gets a fixed 2.
    QVERIFY2(std::abs(inPicture.width() - onScreen.width()) <= onScreen.width() / 100 + 1, qPrintable(sizes));
    QVERIFY2(std::abs(inPicture.height() - onScreen.height()) <= 2, qPrintable(sizes));
  }

  // More bars (or area points) than pixel columns: each column is drawn up
  // to its tallest value.
  void denseBarsAndAreasAreDrawnUpToTheTallestValueOfEachColumn_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("bars") << int(kSeriesBar);
    QTest::newRow("area") << int(kSeriesArea);
  }
  // At 20000 points on a chart 500 pixels wide, each column stands for 40 points or more. The 300
  // tall points fill fewer than 8 columns, so a drawing that merely skipped points could lose
  // them.
  void denseBarsAndAreasAreDrawnUpToTheTallestValueOfEachColumn() {
    QFETCH(int, kind);
    ChartControl chart;
    chart.resize(500, 300);
    const int k = chart.AddSeries(kind);
    ChartSeries& s = chart.Series(k);
    s.Color = 0x0000FF;  // red
    s.BarPen.Color = 0x0000FF;
    s.LinePen.Color = 0x0000FF;
    // Pointers and marks are switched off so that red at a sampled spot can only come from the
    // bars or the area.
    s.Pointer.Visible = false;
    s.MarksVisible = false;
    for (int i = 0; i < 20000; ++i) s.AddXY(i, i >= 5000 && i < 5300 ? 3 : 1);
    // Fixed ranges keep the sampled heights meaningful: the values 1 and 3 lie at a quarter and
    // three quarters of the plot.
    chart.Axis(kAxisBottom).SetMinMax(0, 20000);
    chart.Axis(kAxisLeft).SetMinMax(0, 4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dense.png"));
    QVERIFY(chart.SaveToPngFile(path));
    const QImage img(path);
    QVERIFY(!img.isNull());
    // The picture is saved at the chart's size, so the chart's own pixel positions are valid in
    // it. The thresholds accept a red softened by smoothing.
    auto isDrawn = [&](double x, double y) {
      const QRgb p = img.pixel(chart.AxisCalcPosValue(kAxisBottom, x), chart.AxisCalcPosValue(kAxisLeft, y));
      return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
    };
    // 2.3 lies between the low value 1 and the tall value 3, so this spot is red only if the
    // column reaches its tallest point.
    QVERIFY(isDrawn(5150, 2.3));    // inside the tall part
    QVERIFY(isDrawn(15130, 0.6));   // inside the low part
    QVERIFY(!isDrawn(15130, 2.3));  // above the low part
    QVERIFY(!isDrawn(5150, 3.6));   // above the tall part
  }

  // Saving does not create missing folders. The raster method answers false, the vector method a
  // code naming the reason.
  void exportToAMissingFolderFailsWithoutAFile() {
    ChartControl chart;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no/such/chart.png"));
    QVERIFY(!chart.SaveToPngFile(path));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(chart.SaveToVectorFile(dir.filePath(QStringLiteral("no/x.svg"))), ChartControl::kExportPathNotFound);
  }

  // Canvas texts last for one drawing, so a page has to write them again from AfterDraw each time;
  // two drawings call the handler twice and leave one text.
  void afterDrawWritesCanvasTextsOnEveryDrawing() {
    ChartControl chart;
    chart.resize(800, 500);
    int draws = 0;
    connect(&chart, &ChartControl::AfterDraw, this, [&] {
      ++draws;
      chart.CanvasTextOut(5, 6, QStringLiteral("stamp"));
    });
    chart.Repaint();
    chart.Repaint();
    QCOMPARE(draws, 2);
    QCOMPARE(int(chart.CanvasTexts().size()), 1);  // redrawn, not piled up
    QCOMPARE(chart.CanvasTexts()[0].Text, QStringLiteral("stamp"));
  }

  // Moving the legend calls for another drawing, which raises AfterDraw again. This ends only if
  // placing the legend where it already stands asks for nothing more.
  void placingTheLegendFromTheAfterDrawEventDrawsOnceMore() {
    ChartControl chart;
    chart.resize(600, 400);
    modGraphics::SetupGraph(chart, 39, QString(), 4, true);
    modGraphics::AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QStringLiteral("a"), true, 0);
    chart.Series(0).AddXY(1, 1);
    int corner = 3;
    connect(&chart, &ChartControl::AfterDraw, &chart, [&] { modGraphics::PlaceLegend(chart, corner); });
    chart.Repaint();
    // Counted after Repaint has returned; the wait then runs the event loop, so that a drawing
    // still queued would show in the count.
    const int draws = chart.DrawCount();
    QTest::qWait(50);
    QCOMPARE(chart.DrawCount(), draws);  // no endless redrawing
    // Corner 3 puts the legend 5 pixels above the bottom axis: with the axis at 350 and a legend
    // 30 high, Top is 315.
    QCOMPARE(chart.Legend().Top, chart.AxisPosition(kAxisBottom) - chart.LegendRect().height() - 5);
  }

  // The wait gives a queued drawing the chance to happen while repainting is off. No event loop
  // runs between resuming and the last check, so SetAutoRepaint(true) has to draw at once.
  void suspendedRepaintDrawsNothingUntilResumed() {
    ChartControl chart;
    chart.resize(400, 300);
    chart.Repaint();
    chart.SetAutoRepaint(false);
    const int before = chart.DrawCount();
    chart.Header().Text.append(QStringLiteral("changed"));
    QTest::qWait(20);
    QCOMPARE(chart.DrawCount(), before);
    chart.SetAutoRepaint(true);
    QVERIFY(chart.DrawCount() > before);
  }

  // Axis ends must fall exactly on the plot's edges, and a value turned into a pixel and back must
  // return close to itself.
  void pixelQueriesRoundTripOnLinearAndLogAxes() {
    ChartControl chart;
    chart.resize(800, 500);
    chart.Axis(kAxisBottom).SetMinMax(1e-3, 1e3);
    chart.Axis(kAxisBottom).Logarithmic = true;
    chart.Axis(kAxisLeft).SetMinMax(0, 100);
    const int p1 = chart.AxisCalcPosValue(kAxisBottom, 1e-3);
    const int p2 = chart.AxisCalcPosValue(kAxisBottom, 1);
    const int p3 = chart.AxisCalcPosValue(kAxisBottom, 1e3);
    QCOMPARE(p1, chart.AxisPosition(kAxisLeft));
    // The value 1 is the middle of 0.001 to 1000 on a log scale, three decades from each end; one
    // pixel is left for rounding.
    QVERIFY(std::abs((p2 - p1) - (p3 - p2)) <= 1);  // decades equally wide
    QCOMPARE(chart.AxisCalcPosValue(kAxisLeft, 0), chart.AxisPosition(kAxisBottom));
    QCOMPARE(chart.AxisCalcPosValue(kAxisLeft, 100), chart.AxisPosition(kAxisTop));
    const double v = chart.AxisCalcPosPoint(kAxisLeft, chart.AxisCalcPosValue(kAxisLeft, 40));
    // Pixels are whole numbers: 100 units on fewer than 500 pixels make a pixel worth over 0.2
    // units, so 40 need not come back exactly.
    QVERIFY(std::fabs(v - 40) < 0.5);
  }

  // The log axes' dotted minor grid (custom axes) starts with a line at each
  // axis's own minimum: it is not drawn over the axis line, which stays
  // whole, while the lines inside the plot are drawn.
  void customAxesAtThePlotEdgeLeaveTheAxisLinesWhole() {
    ChartControl chart;
    chart.resize(600, 400);
    chart.Panel().Color = 0xFFFFFF;
    chart.Axis(kAxisBottom).SetMinMax(1, 100);
    chart.Axis(kAxisBottom).Logarithmic = true;
    chart.Axis(kAxisLeft).SetMinMax(1, 100);
    chart.Axis(kAxisLeft).Logarithmic = true;
    for (int id : {kAxisLeft, kAxisBottom}) {
      chart.Axis(id).AxisPenColor = 0x000000;
      // With the ordinary grid off, the lines inside the plot come from the custom axes alone.
      chart.Axis(id).GridVisible = false;
    }
    modGraphics::ScaleLogAxes(chart);
    QVERIFY(chart.CustomAxisCount() >= 2);
    QCOMPARE(chart.CustomAxis(0).PositionPercent, 0.0);
    chart.Repaint();
    const QImage img = chart.grab().toImage();
    const int left = chart.AxisPosition(kAxisLeft), bottom = chart.AxisPosition(kAxisBottom);
    const int top = chart.AxisPosition(kAxisTop), right = chart.AxisPosition(kAxisRight);
    // The minor grid colour 0xC08080 is 128, 128, 192 in red, green and blue, so an axis pixel
    // painted over by it no longer counts as dark.
    auto dark = [](const QColor& c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; };
    int rows = 0, onLeft = 0;
    // Accepts the axis line on either of two neighbouring columns and adds at most 1 per row, so
    // equality with the row count means a line without gaps. The 3 pixels left out at each end
    // avoid the corners.
    for (int y = top + 3; y < bottom - 3; ++y, ++rows) onLeft += dark(img.pixelColor(left, y)) || dark(img.pixelColor(left - 1, y));
    int cols = 0, onBottom = 0;
    for (int x = left + 3; x < right - 3; ++x, ++cols) onBottom += dark(img.pixelColor(x, bottom)) || dark(img.pixelColor(x, bottom + 1));
    QCOMPARE(onLeft, rows);
    QCOMPARE(onBottom, cols);
    // The line at 2 (a minor line inside the plot) is drawn in its colour.
    const int x2 = chart.AxisCalcPosValue(kAxisBottom, 2);
    int minor = 0;
    // Looks one column to each side of the computed position, since the line may be off by a
    // pixel. On this axis of two decades, 2 lies about 15 percent across.
    for (int y = top + 3; y < bottom - 3; ++y)
      for (int dx = -1; dx <= 1; ++dx) minor += img.pixelColor(x2 + dx, y) == OleToQColor(0xC08080);
    // The line is dotted, so a minimum number of matching pixels is asked for and not one in every
    // row.
    QVERIFY2(minor > 10, qPrintable(QString::number(minor)));
  }

  // MouseMove carries the position as its second and third arguments. The last signal is checked,
  // not the number of them, because one movement may be reported more than once.
  void doubleClickAndMouseMoveReachThePage() {
    ChartControl chart;
    chart.resize(600, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QSignalSpy dbl(&chart, &ChartControl::DblClick);
    QSignalSpy move(&chart, &ChartControl::MouseMove);
    QTest::mouseDClick(chart.PlotWidget(), Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(dbl.count(), 1);
    QTest::mouseMove(chart.PlotWidget(), QPoint(120, 130));
    QVERIFY(!move.isEmpty());
    QCOMPARE(move.last().at(1).toInt(), 120);
    QCOMPARE(move.last().at(2).toInt(), 130);
  }

  void namedFacesAreDrawnWithMetricCompatibleFonts_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("drawnWith");
    QTest::newRow("Arial") << "Arial" << "Liberation Sans";
    QTest::newRow("Courier New") << "Courier New" << "Liberation Mono";
  }
  // Resolve shows only the mapping by name; QFontInfo tells which family Qt really uses, so a
  // substitute that is not available fails the second check.
  void namedFacesAreDrawnWithMetricCompatibleFonts() {
    QFETCH(QString, face);
    QFETCH(QString, drawnWith);
    ChartFonts::Install();
    QCOMPARE(ChartFonts::Resolve(face), drawnWith);
    QCOMPARE(QFontInfo(QFont(face)).family(), drawnWith);
  }

  // In the patterns 0 forces a digit, # shows one only where needed, and the comma groups
  // thousands. The rows concentrate on rounding, carries and the exponent's form.
  void numberFormatsOfLabels_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("thousands") << 1234.5 << "#,##0.###" << "1,234.5";
    QTest::newRow("whole") << 3.0 << "#,##0.###" << "3";
    QTest::newRow("small") << 0.25 << "#,##0.###" << "0.25";
    // Rounds to zero at three decimals, and the minus sign has to go with it.
    QTest::newRow("negative") << -0.0004 << "#,##0.###" << "0";
    QTest::newRow("neg") << -12.5 << "#,##0.###" << "-12.5";
    QTest::newRow("fixed2") << 2.0 << "###0.00" << "2.00";
    QTest::newRow("fixed4") << 0.00012 << "0.0000" << "0.0001";
    // E-0 writes a sign only for negative exponents and as few digits as possible; the E+00 row
    // further down always has a sign and at least two digits.
    QTest::newRow("exp small") << 0.001 << "0.##E-0" << "1E-3";
    QTest::newRow("exp mant") << 0.0025 << "0.##E-0" << "2.5E-3";
    QTest::newRow("exp pos") << 100.0 << "0.##E-0" << "1E2";
    QTest::newRow("exp fixed") << 1500.0 << "0.0E-0" << "1.5E3";
    // The mantissa 9.999 rounds to 10.00 at two decimals, so it must be brought back to 1 and the
    // exponent raised from 0 to 1.
    QTest::newRow("exp carry") << 9.999 << "0.##E-0" << "1E1";
    QTest::newRow("mixed") << 0.5 << "##0.0##" << "0.5";
    // Large magnitudes round their own decimal digits, not a value nudged up.
    QTest::newRow("million carry") << 999999.9996 << "#,##0.###" << "1,000,000";
    QTest::newRow("billion") << 1e9 << "#,##0" << "1,000,000,000";
    QTest::newRow("nine digits fixed") << 123456789.0 << "###0.00" << "123456789.00";
    QTest::newRow("1e15") << 1e15 << "#,##0.###" << "1,000,000,000,000,000";
    // A double still holds this whole number exactly, so the final 1 must survive.
    QTest::newRow("1e15 + 1") << 1e15 + 1 << "###0" << "1000000000000001";
    QTest::newRow("large fraction") << 123456789012.345 << "###0.00" << "123456789012.35";
    // The nearest double lies slightly below 2.675 and would round to 2.67; the decimal digits as
    // written give 2.68.
    QTest::newRow("half up as written") << 2.675 << "0.00" << "2.68";
    // This half is exact in binary and is rounded away from zero.
    QTest::newRow("negative half") << -0.125 << "0.00" << "-0.13";
    // The sum is 0.30000000000000004 as a double; the excess must vanish within the four decimals.
    QTest::newRow("sum text") << 0.1 + 0.2 << "0.0###" << "0.3";
    QTest::newRow("exp large") << 123456789.0 << "0.00E+00" << "1.23E+08";
    QTest::newRow("exp carry large") << 9.9996e14 << "0.##E-0" << "1E15";
  }
  void numberFormatsOfLabels() {
    QFETCH(double, value);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(ChartNumberFormat::Format(value, pattern), expected);
  }
};

// The class is declared in a .cpp file, so the generated moc code is included below it, where the
// complete class is known.
KESTREL_QTEST_REGISTER(TestChartControl);

#include "test_ChartControl.moc"
