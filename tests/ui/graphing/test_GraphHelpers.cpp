/*
 * Tests the helpers that graphs are built from: axis ranges, decades and logarithms, text blocks,
 * series settings, the grid of logarithmic axes and the plotting of arrays. The number helpers are
 * checked as plain functions, largely through data tables. The others work on a fresh
 * ChartControl, whose axes, series, tools and custom axes are then read back, so no picture is
 * compared. SetupGraph usually runs first, because its full or tile switch affects the font and
 * pointer sizes of what is added later. The data arrays here count from 1, while series, points
 * and tools on the chart count from 0.
 */
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphError.h"
#include "ui/graphing/modGraphics.h"

#include <QtTest>

#include "QtTestRunner.h"

using namespace modGraphics;

class TestGraphHelpers : public QObject {
  Q_OBJECT
private slots:
  // Runs before each test function and each data row, since the helpers use graph state kept
  // outside the chart, such as the channel set by GraphChannel.
  void init() { ResetGraphState(); }

  void pointerStyleCyclesThroughSevenStyles_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("style");
    // The seven styles repeat, so 8 gives 4 as 1 does, and 9 gives 1 as 2 does.
    const int expected[] = {4, 1, 5, 2, 3, 0, 6, 4, 1};
    for (int i = 1; i <= 9; ++i) QTest::addRow("%d", i) << i << expected[i - 1];
    // 0 stands outside the cycle: it gives 0, although 7 gives 6. Negative numbers do follow it in
    // sevens, so -1 acts like 6, and -6 and -13 act like 1.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("-6") << -6 << 4;
    QTest::newRow("-13") << -13 << 4;
  }
  void pointerStyleCyclesThroughSevenStyles() {
    QFETCH(int, index);
    QFETCH(int, style);
    QCOMPARE(PointerStyle(short(index)), style);
  }

  void niceAxisRange_data() {
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<bool>("tight");
    QTest::addColumn<bool>("keepMin");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<float>("outMin");
    QTest::addColumn<float>("outMax");
    QTest::addColumn<float>("increment");
    QTest::addColumn<int>("minor");
    QTest::newRow("0..9.5") << 0.f << 9.5f << false << false << false << 0.f << 10.f << 1.f << 1;
    // A maximum that already lies on a step gets one step more, here 100 to 110. With the minimum
    // kept, as in a row below, it stays at 100.
    QTest::newRow("0..100") << 0.f << 100.f << false << false << false << 0.f << 110.f << 10.f << 1;
    QTest::newRow("2..9.5") << 2.f << 9.5f << false << false << false << 1.5f << 10.5f << 1.f << 1;
    // Five steps of 500 lead from 1100 to 3600. This step has 4 minor ticks, where the steps of 1,
    // 10 and the like have 1.
    QTest::newRow("1200..3300") << 1200.f << 3300.f << false << false << false << 1100.f << 3600.f << 500.f << 4;
    QTest::newRow("keep min 0..100") << 0.f << 100.f << false << true << false << 0.f << 100.f << 10.f << 1;
    // Single precision: the widened span comes out a hair above 10 units and takes one more step.
    QTest::newRow("tiny span") << 5.f << 5.f << false << true << false << 5.f << 5.0011f << 0.0001f << 1;
    QTest::newRow("negative min") << -5.f << 5.f << false << false << false << -4.95f << 11.f << 1.f << 1;
    // Ten steps of 1 are laid evenly around the middle of the data: 4.75 less 5 is -0.25, and 4.75
    // plus 5 is 9.75.
    QTest::newRow("centre") << 0.f << 9.5f << false << false << true << -0.25f << 9.75f << 1.f << 1;
    QTest::newRow("tight") << 0.f << 1.f << true << false << false << 0.f << 1.1f << 0.1f << 1;
    // A span beyond 10000 keeps its size, so the axis still holds the data.
    QTest::newRow("large span") << 0.f << 50000.f << false << false << false << 0.f << 60000.f << 10000.f << 1;
  }
  void niceAxisRange() {
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(bool, tight);
    QFETCH(bool, keepMin);
    QFETCH(bool, centre);
    QFETCH(float, outMin);
    QFETCH(float, outMax);
    QFETCH(float, increment);
    QFETCH(int, minor);
    float inc = 0;
    short mt = 0;
    // The maximum comes before the minimum in this call, and the first four variables are
    // overwritten with the result.
    NiceAxisRange(max, min, inc, mt, tight, keepMin, centre);
    // The tolerance grows with the axis: 0.0001 for a span of 10, but 0.6 for one of 60000, where
    // a float cannot hold differences as fine as 0.0001.
    const float tol = std::max(1e-4f, std::fabs(outMax - outMin) * 1e-5f);
    QVERIFY2(std::fabs(min - outMin) <= tol, qPrintable(QString::number(min)));
    QVERIFY2(std::fabs(max - outMax) <= tol, qPrintable(QString::number(max)));
    QVERIFY2(std::fabs(inc - increment) <= increment * 1e-4f, qPrintable(QString::number(inc)));
    QCOMPARE(int(mt), minor);
  }

  void niceAxisRangeLeavesAReversedRangeAlone() {
    float mx = 1, mn = 2, inc = 7;
    short mt = 3;
    // The maximum 1 lies below the minimum 2, so the four variables must come back as they went
    // in.
    NiceAxisRange(mx, mn, inc, mt, false, false, false);
    QCOMPARE(mx, 1.f);
    QCOMPARE(mn, 2.f);
    QCOMPARE(inc, 7.f);
    QCOMPARE(int(mt), 3);
  }

  void setAxisScalesScalesAllFourAxes() {
    ChartControl chart;
    // The limits are minimum then maximum, first for the bottom and top axes, then for the left
    // and right. 2 to 9.5 becomes 1.5 to 10.5 and 0 to 9.5 becomes 0 to 10, as in the
    // NiceAxisRange table.
    SetAxisScales(chart, 2, 9.5f, 0, 9.5f, false);
    for (int id : {kAxisBottom, kAxisTop}) {
      QVERIFY(!chart.Axis(id).Automatic);
      QVERIFY(std::fabs(chart.Axis(id).Minimum - 1.5) < 1e-5);
      QVERIFY(std::fabs(chart.Axis(id).Maximum - 10.5) < 1e-5);
      QCOMPARE(chart.Axis(id).MinorTickCount, 0);
    }
    for (int id : {kAxisLeft, kAxisRight}) {
      QVERIFY(std::fabs(chart.Axis(id).Maximum - 10) < 1e-5);
      QVERIFY(std::fabs(chart.Axis(id).Increment - 1) < 1e-5);
    }
  }

  void decadeAndLogarithm_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decade");
    // Exact powers are the delicate case: ln(1000) / ln(10) in double precision comes out just
    // below 3, and cutting that off would give 2.
    QTest::newRow("1000") << 1000.0 << 3;
    QTest::newRow("999.9") << 999.9 << 2;
    QTest::newRow("999") << 999.0 << 2;
    QTest::newRow("0.01") << 0.01 << -2;
    QTest::newRow("1") << 1.0 << 0;
    // The logarithm is about -6.6 and has to go down to -7; cutting off its decimals would give
    // -6.
    QTest::newRow("2.5e-7") << 2.5e-7 << -7;
  }
  void decadeAndLogarithm() {
    QFETCH(double, value);
    QFETCH(int, decade);
    QCOMPARE(int(DecadeOf(value)), decade);
  }
  void decadeOfZeroRaisesAndLog10OrZeroAbsorbs() {
    QVERIFY_THROWS_EXCEPTION(GraphError, DecadeOf(0));
    // Zero and negative values give 0, which is also the logarithm of 1, so the result alone does
    // not tell a caller which it was.
    QCOMPARE(Log10OrZero(0), 0.f);
    QCOMPARE(Log10OrZero(-5), 0.f);
    QVERIFY(std::fabs(Log10OrZero(100) - 2.f) < 1e-6f);
  }

  void textLinesPadsCellsAndHandsLinesBack() {
    ChartControl chart;
    SetupGraph(chart, 8, QString(), 4, true);
    QStringList lines{QStringLiteral("a"), QStringLiteral("abc")};
    TextLines(chart, 100, 40, lines);
    QCOMPARE(chart.ToolCount(), 2);
    // The short line is padded to the longest, three characters, and then gets a blank on both
    // sides. In the fixed-width font both boxes come out equally wide.
    QCOMPARE(chart.Tool(0).Text, QStringLiteral(" a   "));
    QCOMPARE(chart.Tool(1).Text, QStringLiteral(" abc "));
    QCOMPARE(chart.Tool(0).Top, 40);
    QCOMPARE(chart.Tool(1).Top, 62);
    QCOMPARE(chart.Tool(1).Left, 100);
    QCOMPARE(chart.Tool(0).Font.Name, QStringLiteral("Courier New"));
    QCOMPARE(chart.Tool(0).Font.Color, GraphColor(14));
    QVERIFY(!chart.Tool(0).Transparent);
    // The caller's list is changed too: it comes back with the padding but without the outer
    // blanks.
    QCOMPARE(lines, QStringList({QStringLiteral("a  "), QStringLiteral("abc")}));
  }

  void textBlocksShrinkOnTilesAndUpdateInPlace() {
    ChartControl chart;
    SetupGraph(chart, 8, QString(), 5, false);
    AddTextBlock(chart, QStringLiteral("t"), 10.5f, 11.5f, 0x0000FF, false, true, 14, true);
    QCOMPARE(chart.Tool(0).Font.Size, 8.0);
    QCOMPARE(chart.Tool(0).Left, 10);  // halves go to the even pixel
    QCOMPARE(chart.Tool(0).Top, 12);
    QCOMPARE(chart.Tool(0).BackColor, 0xFFFFFFu);  // colour 0 on the white scheme
    UpdateTextBlock(chart, 1, QStringLiteral("nothing"), 0, 0, false);  // index == count
    QCOMPARE(chart.Tool(0).Text, QStringLiteral("t"));
    UpdateTextBlock(chart, 0, QStringLiteral("moved"), 50, 60, false);
    QCOMPARE(chart.Tool(0).Text, QStringLiteral("moved"));
    QCOMPARE(chart.Tool(0).Left, 50);
    // The update takes no colour, so the one given when the block was added is kept.
    QCOMPARE(chart.Tool(0).Font.Color, 0x0000FFu);
    QVERIFY(!chart.Tool(0).Font.Underline);
  }

  void lineSeriesSettingsByKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("lineVisible");
    QTest::addColumn<int>("pointerSize");
    // A point series hides its connecting line in both sizes; only its pointer shrinks on a tile.
    QTest::newRow("point full") << int(kSeriesPoint) << true << false << 2;
    QTest::newRow("point tile") << int(kSeriesPoint) << false << false << 1;
    QTest::newRow("line full") << int(kSeriesLine) << true << true << 2;
  }
  void lineSeriesSettingsByKind() {
    QFETCH(int, kind);
    QFETCH(bool, full);
    QFETCH(bool, lineVisible);
    QFETCH(int, pointerSize);
    ChartControl chart;
    SetupGraph(chart, 20, QString(), 4, full);
    AddLineSeries(chart, kind, 5, 0x00FF00, QStringLiteral("s"), true, 2);
    const ChartSeries& s = chart.Series(0);
    QCOMPARE(s.Kind, kind);
    QCOMPARE(s.Color, 0x00FF00u);
    QCOMPARE(s.Pointer.Style, 5);
    QCOMPARE(s.Pointer.HorizSize, pointerSize);
    QCOMPARE(s.Pointer.VertSize, pointerSize);
    QCOMPARE(s.LinePen.Visible, lineVisible);
    if (lineVisible) QCOMPARE(s.LinePen.Style, 2);
    QCOMPARE(s.HorizontalAxis, 2);
    QCOMPARE(s.LegendFontSize, full ? 12.0 : 8.0);
  }

  void barSeriesHidesMarksAndTakesTheLineStyleAsOutline() {
    ChartControl chart;
    SetupGraph(chart, 7, QString(), 4, true);
    AddLineSeries(chart, kSeriesBar, 4, 0x0000FF, QString(), true, 0);
    const ChartSeries& s = chart.Series(0);
    QVERIFY(!s.MarksVisible);
    QCOMPARE(s.BarPen.Color, 0x0000FFu);
    QCOMPARE(s.BarPen.Width, 1);
  }

  void emptyTitleKeepsTheSeriesOutOfTheLegend() {
    ChartControl chart;
    SetupGraph(chart, 20, QString(), 4, true);
    AddLineSeries(chart, kSeriesPoint, 4, 0, QString(), true, 0);
    QVERIFY(!chart.Series(0).ShowInLegend);
    QCOMPARE(chart.LegendEntryCount(), 0);
    AddLineSeries(chart, kSeriesPoint, 4, 0, QStringLiteral("named"), true, 0);
    // Two series now exist, but only the named one counts as an entry.
    QCOMPARE(chart.LegendEntryCount(), 1);
  }

  void scaleLogAxesDrawsDottedMinorGrid_data() {
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("lines");
    QTest::addColumn<double>("firstPercent");
    // Five decades get four lines each, 20 in all. The first stands at 2: log10(2) is 0.301, and a
    // fifth of that is 6.02 percent of the axis.
    QTest::newRow("5 decades") << 1e5 << 20 << std::log10(2.0) / 5 * 100;
    // Three decades leave room for nine lines each, 27 in all, beginning on the decade itself at 0
    // percent.
    QTest::newRow("3 decades") << 1e3 << 27 << 0.0;
  }
  void scaleLogAxesDrawsDottedMinorGrid() {
    QFETCH(double, max);
    QFETCH(int, lines);
    QFETCH(double, firstPercent);
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 38, QString(), 4, true);
    chart.Axis(kAxisBottom).Logarithmic = true;
    chart.Axis(kAxisBottom).SetMinMax(1, max);
    chart.Axis(kAxisLeft).SetMinMax(0, 2);
    ScaleLogAxes(chart);
    QCOMPARE(chart.CustomAxisCount(), lines);
    const ChartCustomAxis& c = chart.CustomAxis(0);
    QVERIFY(!c.Horizontal);
    QCOMPARE(c.Pen.Style, 2);
    QCOMPARE(c.Pen.Width, 1);
    QCOMPARE(c.Pen.Color, 0xC08080u);
    // A vertical line is scaled like the left axis, so it ends at that axis's maximum of 2.
    QCOMPARE(c.Maximum, 2.0);
    QVERIFY(!c.LabelsVisible);
    QVERIFY2(std::fabs(c.PositionPercent - firstPercent) < 0.4, qPrintable(QString::number(c.PositionPercent)));
    // A second call replaces the grid instead of adding to it.
    ScaleLogAxes(chart);
    QCOMPARE(chart.CustomAxisCount(), lines);
  }

  void scaleLogAxesOnALogLeftAxisDrawsHorizontalLines() {
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 40, QString(), 4, true);
    chart.Axis(kAxisLeft).Logarithmic = true;
    chart.Axis(kAxisLeft).SetMinMax(0.01, 100);
    chart.Axis(kAxisBottom).SetMinMax(0, 5);
    ScaleLogAxes(chart);
    // 0.01 to 100 is four decades with four lines each. The lines are now horizontal and end at
    // the bottom axis maximum of 5.
    QCOMPARE(chart.CustomAxisCount(), 16);
    QVERIFY(chart.CustomAxis(0).Horizontal);
    QCOMPARE(chart.CustomAxis(0).Maximum, 5.0);
    QVERIFY(chart.CustomAxis(15).PositionPercent > 90);
  }

  void scaleLogAxesDoesNothingOnLinearAxes() {
    ChartControl chart;
    // An axis added by hand. Without a logarithmic axis the call must not clear the custom axes,
    // as it does when it replaces its own grid.
    chart.AddCustomAxis(false);
    ScaleLogAxes(chart);
    QCOMPARE(chart.CustomAxisCount(), 1);
  }

  void dataExtentsSkipEmptyCurvesAndCells() {
    GrArray a = GrArray::Make2(1, 3, 1, 2);
    // The columns are judged apart, so a row with one empty cell still gives its other one: the 7
    // and the 9 below come from such rows. An empty cell read as 0 would pull the first minimum
    // from 2 down to 0.
    a(1, 1) = 2; a(1, 2) = 5;
    a(2, 1) = 4; a(2, 2) = -1;
    a(3, 1) = GrArray::Empty(); a(3, 2) = 7;
    GrArray b = GrArray::Make2(1, 1, 1, 2);
    b(1, 1) = 9; b(1, 2) = GrArray::Empty();
    const Extents e = DataExtents({GrArray(), a, GrArray(), b});
    // Entries 1 and 2 are the smallest and largest of column 1, entries 3 and 4 those of column 2.
    QCOMPARE(e[1], 2.f);
    QCOMPARE(e[2], 9.f);
    QCOMPARE(e[3], -1.f);
    QCOMPARE(e[4], 7.f);
    const Extents none = DataExtents({GrArray()});
    // With no cells the maximum is 0 and the minimum the largest single. That is a reversed range,
    // which NiceAxisRange leaves alone.
    QCOMPARE(none[2], 0.f);
    QCOMPARE(none[1], 3.402823E+38f);
  }

  void indexOfPositiveMax_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("index");
    // The result counts from 1, and the first of equal largest values wins, here place 2. A result
    // of 0 means that no value lies above 0 or that there is no array.
    QTest::newRow("first of largest") << QList<double>{10, 30, 30, 5, 5, 5, 5, 5} << 2;
    QTest::newRow("none above 0") << QList<double>{0, -1, 0} << 0;
    QTest::newRow("last") << QList<double>{1, 2, 3} << 3;
  }
  void indexOfPositiveMax() {
    QFETCH(QList<double>, values);
    QFETCH(int, index);
    GrArray a = GrArray::Make1(1, int(values.size()));
    for (int i = 0; i < values.size(); ++i) a(i + 1) = values[i];
    QCOMPARE(int(IndexOfPositiveMax(a)), index);
    QCOMPARE(int(IndexOfPositiveMax(GrArray())), 0);
  }

  void scatterSeriesScalesAxesAndAddsAMarkTip() {
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 30, QString(), 4, true);
    GrArray pts = GrArray::Make2(1, 3, 1, 2);
    pts(1, 1) = 0.5; pts(1, 2) = 25;
    pts(2, 1) = 0.6; pts(2, 2) = 50;
    pts(3, 1) = 0.7; pts(3, 2) = 75;
    const Extents e = DataExtents({GrArray(), pts});
    // This call brings extents to scale the axes from; the next passes none and adds its points to
    // the same axes.
    AddScatterSeries(chart, e, 1, 15, pts, QStringLiteral("Ch1"));
    AddScatterSeries(chart, std::nullopt, 2, 14, pts, QStringLiteral("Ch2"));
    QCOMPARE(chart.SeriesCount(), 2);
    QCOMPARE(chart.Axis(kAxisLeft).LabelFormat, QStringLiteral("###0.00"));
    QCOMPARE(chart.Axis(kAxisBottom).LabelFormat, QStringLiteral("##0.00"));
    // The axis has to reach 5 percent beyond the data: 0.5 * 0.95 is 0.475 and 0.7 * 1.05 is
    // 0.735.
    QVERIFY(chart.Axis(kAxisBottom).Minimum <= 0.475 && chart.Axis(kAxisBottom).Maximum >= 0.735);
    QCOMPARE(chart.Series(0).Pointer.Style, 4);
    QCOMPARE(chart.Series(1).Pointer.Style, 1);
    QCOMPARE(chart.Series(0).LinePen.Style, 0);
    QCOMPARE(chart.Series(1).LinePen.Style, 2);
    QCOMPARE(chart.Series(0).ValueFormat, QStringLiteral("###0.000"));
    QCOMPARE(chart.Series(1).Count(), 3);
    QCOMPARE(chart.ToolCount(), 2);
    QCOMPARE(chart.Tool(1).Kind, int(kToolMarkTip));
    QCOMPARE(chart.Tool(1).SeriesIndex, 1);
    QCOMPARE(chart.Tool(1).MarkTipStyle, 9);
  }

  void channelSamplesAndArrays() {
    ChartControl chart;
    SetupGraph(chart, 1, QString(), 4, true, 2);
    GraphChannel(3);
    GrArray d = GrArray::Make2(1, 2, 1, 10);
    for (int i = 1; i <= 10; ++i) d(2, i) = i * 1.5;
    // Takes samples 3 to 5 of row 2 at an interval of 500. Sample 3 lands at x = 3 * 500 / 1000 =
    // 1.5, and sample 5 holds 5 * 1.5 = 7.5.
    PlotChannelSamples(chart, d, 2, 3, 5, 500, CurveColor(3));
    QCOMPARE(chart.Series(0).Title, QStringLiteral("Channel 3"));
    QCOMPARE(chart.Series(0).Count(), 3);
    QCOMPARE(chart.Series(0).XValue(0), 1.5);
    QCOMPARE(chart.Series(0).YValue(2), 7.5);
    // Beyond the array: the points so far stay, no error escapes.
    PlotChannelSamples(chart, d, 2, 9, 12, 1000, 0);
    // Samples 9 and 10 exist, 11 and 12 do not.
    QCOMPARE(chart.Series(1).Count(), 2);
    GrArray h = GrArray::Make3(1, 1, 1, 3, 1, 2);
    for (int j = 1; j <= 3; ++j) {
      h(1, j, 1) = 1 + j * 0.1;
      h(1, j, 2) = j * 10;
    }
    int count = 3;
    PlotChannelArray(chart, h, 1, count, 0);
    QCOMPARE(chart.Series(2).Count(), 3);
    // The last index picks the coordinate: element 2 is x, so the third point lies at 3 * 10 = 30.
    QCOMPARE(chart.Series(2).XValue(2), 30.0);
    QCOMPARE(chart.Series(2).Kind, int(kSeriesPoint));
  }
};

// A Q_OBJECT class defined in a .cpp file needs its generated .moc file included after the class,
// as done below.
KESTREL_QTEST_REGISTER(TestGraphHelpers);

#include "test_GraphHelpers.moc"
