// The plot builders, each checked from the chart's own state after drawing
// fixture data: series and their points, axes, colour lines and texts.
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumFormat.h"

#include "common/VBFile.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "QtTestRunner.h"

#include <cmath>
#include <random>

using namespace modGraphics;

namespace {

// Builds a one-dimensional array from the list, with indexes from lb up. The default base of 1
// lets index equal channel number; the port reading tests pass 0 because their values are
// addressed from element 0.
GrArray Row(std::initializer_list<double> v, int lb = 1) {
  GrArray a = GrArray::Make1(lb, lb + int(v.size()) - 1);
  int i = lb;
  for (double x : v) a(i++) = x;
  return a;
}

// Texts of the chart's annotation tools, trimmed.
QStringList Texts(const ChartControl& c) {
  // Tool order is kept, so a test can compare the whole list. Trimming matters because some labels
  // carry leading blanks as part of their layout; a test that cares about those blanks reads the
  // tool's Text itself.
  QStringList r;
  for (int i = 0; i < c.ToolCount(); ++i)
    if (c.Tool(i).Kind == kToolAnnotation) r << c.Tool(i).Text.trimmed();
  return r;
}
// Values come back in the order the lines were added to the chart, which lets tests index them as
// -S, A, +S. The axis filter keeps horizontal and vertical marker lines apart.
QList<double> LineValues(const ChartControl& c, int axis) {
  QList<double> r;
  for (int i = 0; i < c.ToolCount(); ++i)
    if (c.Tool(i).Kind == kToolColorLine && c.Tool(i).Axis == axis) r << c.Tool(i).Value;
  return r;
}
// Returns the first match, or null when no annotation has that text, so a test checks the pointer
// before it reads a position. The pointer refers to the chart's own tool, whose Text is still
// untrimmed.
const ChartTool* AnnotationWith(const ChartControl& c, const QString& text) {
  for (int i = 0; i < c.ToolCount(); ++i)
    if (c.Tool(i).Kind == kToolAnnotation && c.Tool(i).Text.trimmed() == text) return &c.Tool(i);
  return nullptr;
}
// Expected label text goes through the application's formatter, so the tests check which value and
// how many digits are shown without fixing the formatter's own conventions.
QString Sig(double v, int digits) { return modNumFormat::FormatSigFigs(Variant(v), short(digits)).trimmed(); }
// The tolerance is relative above 1 and absolute below it: with the default 1e-5, an expected 1000
// allows 0.01 either way and an expected 0.05 allows 0.00001. That absorbs the rounding of values
// that passed through float.
bool Near(double a, double b, double tol = 1e-5) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); }

// The tiled window's services as a test double: no common range.
struct NoWindow : LogPlotsWindow {
  // Returning false leaves all the reference arguments as the caller set them, so the plot has to
  // go on with its own range.
  bool OkMaxMinXvalues(float&, float&, float, float&, int, int) override { return false; }
  void AdjustWaveFormXlow(float&, int&, int, bool) override {}
};

}  // namespace

// Each test prepares the chart for a graph type, calls one builder and then reads series, axes and
// tools back from the chart. The builders also share module-wide state, such as the page's channel
// and the plot sources, so a test sets what it needs before the builder runs and relies on init to
// clear what earlier tests left.
class TestPlotBuilders : public QObject {
  Q_OBJECT
  ChartControl* mChart = nullptr;
  // Valid between init and cleanup, the span in which mChart points to a chart.
  ChartControl& C() { return *mChart; }
  // May be called again within a test to start a second drawing on the same chart. Tests that need
  // the further flags of SetupGraph call it directly.
  void Setup(int graphType, int testType = 0) {
    SetupGraph(C(), graphType, QStringLiteral("T"), 4, true, testType);
  }

private slots:
  // Qt Test runs this before each test function and again before each data row, so no row sees the
  // state of the one before it.
  void init() {
    ResetGraphState();
    LogAxisScale() = LogAxisScaleRec();
    SetPlotSources({});
    // The module keeps a bare pointer to the window. One test registers a local object, and that
    // pointer would dangle in later tests if it were not cleared here.
    SetLogPlotsWindow(nullptr);
    mChart = new ChartControl;
    // A fixed size makes pixel positions repeatable. Tests about layout resize the chart
    // themselves before they call Setup.
    mChart->resize(900, 600);
  }
  void cleanup() {
    // Qt Test calls cleanup after a failed check as well, so the chart is freed even when a test
    // function returns early.
    delete mChart;
    mChart = nullptr;
  }

  // ------------------------------------------------------------ test curves
  void testCurvesCountZeroLeavesChart() {
    Setup(1, 2);
    GraphChannel(1);
    GrArray v = GrArray::Make2(1, 1, 1, 3);
    // The sample count of 0 decides, not the array, which has room for three samples.
    PlotTestCurves(C(), v, 5.0, 0.0, 1.0, 0, 60);
    QCOMPARE(C().SeriesCount(), 0);
  }

  void allChannelsStartAtLargestAndCycle() {
    Setup(2, 2);
    GrArray v = GrArray::Make2(1, 8, 1, 4);
    // Each value names its origin: row 2, sample 1 is 21. A curve drawn from the wrong row is
    // therefore visible in its first point.
    for (int r = 1; r <= 8; ++r)
      for (int i = 1; i <= 4; ++i) v(r, i) = r * 10 + i;
    // Channels 2 and 3 tie at 30 and the lower number wins. Drawing then runs 2 to 8 and wraps
    // round to 1, and the page's channel follows the first curve.
    GrArray maxima = Row({10, 30, 30, 5, 5, 5, 5, 5});
    GrArray minima = Row({0, 0, 0, 0, 0, 0, 0, 0});
    GrArray sel = Row({1, 1, 1, 1, 1, 1, 1, 1});
    PlotTestCurves(C(), v, maxima, minima, sel, 4, 60);
    QStringList titles;
    for (int i = 0; i < C().SeriesCount(); ++i) titles << C().Series(i).Title;
    QCOMPARE(titles, (QStringList{"Channel 2", "Channel 3", "Channel 4", "Channel 5", "Channel 6", "Channel 7",
                                  "Channel 8", "Channel 1"}));
    QCOMPARE(State().mChannel, short(2));
    // Row k of the values is channel k's curve; x in minutes at 60 samples/min.
    QCOMPARE(C().Series(0).YValue(0), 21.0);
    // Points count from 0 and samples from 1, so point 3 is sample 4, at 4 / 60 of a minute.
    QVERIFY(Near(C().Series(0).XValue(3), 4.0 / 60.0));
  }

  void allChannelsWithNoPositiveMaximumDrawsNothing() {
    Setup(2, 2);
    GrArray v = GrArray::Make2(1, 1, 1, 4);
    // Channel 1 is the one selected and its maximum is 0, so there is no channel to start from.
    PlotTestCurves(C(), v, Row({0, -1, 0, 0, 0, 0, 0, 0}), Row({0, 0, 0, 0, 0, 0, 0, 0}),
                   Row({1, 0, 0, 0, 0, 0, 0, 0}), 4, 60);
    QCOMPARE(C().SeriesCount(), 0);
  }

  void curvesAreTitledByTheChannelWhoseDataTheyShow_data() {
    QTest::addColumn<int>("graphType");
    QTest::addColumn<QVariant>("selection");  // one channel number, or the list of channels marked 1
    QTest::addColumn<QList<int>>("curves");   // the channel whose data each row holds
    QTest::addColumn<QList<double>>("maxima");
    QTest::addColumn<int>("pageChannel");
    QTest::addColumn<QStringList>("titles");
    // Channel 5 has the largest maximum, 50, but the rows that draw several channels leave it out.
    // The start must come from the drawn ones: of channel 1 with 10 and channel 3 with 20, channel
    // 3 leads and channel 1 follows after the wrap.
    const QList<double> fiveLargest{10, 0, 20, 0, 50, 0, 0, 0};
    // Wrapping the list in a QVariant lets one column hold either a single channel number or a
    // list; the test tells them apart by the stored type.
    auto marked = [](QList<int> channels) { return QVariant::fromValue(channels); };
    QTest::newRow("largest maximum on a channel without a curve")
        << 2 << marked({1, 3}) << QList<int>{1, 3} << fiveLargest << 0 << QStringList{"Channel 3", "Channel 1"};
    QTest::newRow("one drawn channel, a larger one elsewhere")
        << 2 << marked({2}) << QList<int>{2} << QList<double>{99, 5, 0, 0, 0, 0, 0, 0} << 0 << QStringList{"Channel 2"};
    QTest::newRow("no drawn channel above 0")
        << 2 << marked({1, 2}) << QList<int>{1, 2} << QList<double>{0, 0, 40, 0, 0, 0, 0, 0} << 0 << QStringList{};
    QTest::newRow("one channel, the page's channel has no curve")
        << 1 << QVariant(3) << QList<int>{3} << fiveLargest << 5 << QStringList{};
    QTest::newRow("one channel, the rows are other channels'")
        << 1 << marked({1, 3}) << QList<int>{1, 3} << fiveLargest << 5 << QStringList{};
    QTest::newRow("one channel, the page's channel")
        << 1 << QVariant(3) << QList<int>{3} << fiveLargest << 3 << QStringList{"Channel 3"};
    // With nothing marked, no channel lays claim to the single row, so it is taken as the curve of
    // the page's channel, 6.
    QTest::newRow("one channel, a selection that claims no row")
        << 1 << marked({}) << QList<int>{6} << fiveLargest << 6 << QStringList{"Channel 6"};
  }
  void curvesAreTitledByTheChannelWhoseDataTheyShow() {
    QFETCH(int, graphType);
    QFETCH(QVariant, selection);
    QFETCH(QList<int>, curves);
    QFETCH(QList<double>, maxima);
    QFETCH(int, pageChannel);
    QFETCH(QStringList, titles);
    Setup(graphType, 2);
    GraphChannel(short(pageChannel));
    // Row k holds the curve of channel curves[k - 1]: channel c's samples are c × 10 + i.
    GrArray v = GrArray::Make2(1, int(curves.size()), 1, 4);
    // Rows are packed: with channels 1 and 3 drawn, row 2 holds channel 3 and starts at 31. Taking
    // the row number for the channel would put the title Channel 2 over that data.
    for (int r = 1; r <= curves.size(); ++r)
      for (int i = 1; i <= 4; ++i) v(r, i) = curves[r - 1] * 10 + i;
    GrArray mx = Row({0, 0, 0, 0, 0, 0, 0, 0});
    for (int c = 1; c <= 8; ++c) mx(c) = maxima[c - 1];
    const GrArray mn = Row({0, 0, 0, 0, 0, 0, 0, 0});
    // A plain number and an array select different overloads of PlotTestCurves, and both ways of
    // stating the selection are covered here.
    if (selection.typeId() == QMetaType::Int) {
      PlotTestCurves(C(), v, mx, mn, double(selection.toInt()), 4, 60);
    } else {
      GrArray sel = Row({0, 0, 0, 0, 0, 0, 0, 0});
      for (int c : selection.value<QList<int>>()) sel(c) = 1;
      PlotTestCurves(C(), v, mx, mn, sel, 4, 60);
    }
    QStringList drawn;
    for (int i = 0; i < C().SeriesCount(); ++i) {
      const ChartSeries& s = C().Series(i);
      drawn << s.Title;
      // The prefix "Channel " is 8 characters long, so the rest is the number. Title and data are
      // then checked against each other: a curve titled Channel 3 must begin at 31.
      const int channel = s.Title.mid(8).toInt();
      QCOMPARE(s.YValue(0), channel * 10 + 1.0);
    }
    QCOMPARE(drawn, titles);
    // With graph type 2 the builder chooses the leading channel and stores it. With type 1 the
    // channel was given by the test, so there is nothing to compare.
    if (graphType == 2 && !titles.isEmpty()) QCOMPARE(State().mChannel, short(titles.first().mid(8).toInt()));
  }

  void pulseCurveWindowAndMarks_data() {
    QTest::addColumn<int>("leadingZeros");
    QTest::addColumn<float>("delay");
    QTest::addColumn<int>("firstSample");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("series");
    // Samples 4 to 8 are non-zero, which gives 5 points starting at sample 4, or 0.04 ms at 10 us
    // a sample.
    QTest::newRow("3 leading zeros, trailing cut") << 3 << 50.f << 4 << 5 << 3;
    // Non-zero samples run from 10 to 15, yet all 20 points are expected: with this many leading
    // zeros neither end is cut.
    QTest::newRow("9 leading zeros: no trimming") << 9 << 50.f << 1 << 20 << 3;
    // Samples 1 to 8 are non-zero, so the trailing zeros are still cut. The delay of 9 us is
    // shorter than one sample interval of 10 us and gives no point mark, which leaves the curve
    // and the level.
    QTest::newRow("delay 9: level mark only") << 0 << 9.f << 1 << 8 << 2;
  }
  void pulseCurveWindowAndMarks() {
    QFETCH(int, leadingZeros);
    QFETCH(float, delay);
    QFETCH(int, firstSample);
    QFETCH(int, points);
    QFETCH(int, series);
    Setup(1, 3);
    GraphChannel(1);
    GrArray v = GrArray::Make2(1, 1, 1, 20);
    const int lastNonZero = leadingZeros == 9 ? 15 : 8;
    for (int i = 1; i <= 20; ++i) v(1, i) = (i > leadingZeros && i <= lastNonZero) ? 2.5 : 0;
    // In order after the values: maximum 3, minimum 2, channel 1, 20 samples, 10 us between them,
    // the delay in us, and the level to mark.
    PlotTestCurves(C(), v, 3.0, 2.0, 1.0, 20, 10, delay, Row({2.8}));
    QCOMPARE(C().SeriesCount(), series);
    QCOMPARE(C().Series(0).Count(), points);
    QVERIFY(Near(C().Series(0).XValue(0), firstSample * 10 / 1000.0));  // ms
    // The level mark: one flat point at x = 0.
    const ChartSeries& level = C().Series(series - 1);
    QCOMPARE(level.Count(), 1);
    QCOMPARE(level.XValue(0), 0.0);
    QVERIFY(Near(level.YValue(0), 2.8));
    QCOMPARE(level.Pointer.VertSize, 1);
    QCOMPARE(level.Pointer.FillStyle, 0);
    if (series == 3) {
      const ChartSeries& mark = C().Series(1);  // delay 50 us at 10 us: sample 5
      QVERIFY(Near(mark.XValue(0), 0.05));
      // Compared with the input and not with a constant, because sample 5 is 2.5 in the first data
      // row and 0 in the one with nine leading zeros.
      QCOMPARE(mark.YValue(0), v(1, 5));
      QCOMPARE(mark.Pointer.FillStyle, 1);
      QVERIFY(!mark.ShowInLegend);
    }
    // Top 3 + 10 %, span below 5: the range is 0..5 before the rounding.
    QVERIFY(C().Axis(kAxisLeft).Minimum <= 0.0);
    QVERIFY(C().Axis(kAxisLeft).Maximum >= 5.0);
  }

  void channelCurveAxes() {
    Setup(5, 2);
    GraphChannel(3);
    GrArray v = GrArray::Make2(1, 8, 1, 10);
    for (int i = 1; i <= 10; ++i) v(3, i) = 25;
    const float level = 30;
    // Samples are 2 us apart, so the tenth lies at 20 us, the same place as the point mark. The
    // level of 30 is above the curve's largest value, and the left axis has to make room for it.
    PlotChannelCurves(C(), v, 25.5f, 24.9f, level, 2.0f, 10, 20);
    const ChartAxis& l = C().Axis(kAxisLeft);
    QVERIFY2(l.Maximum - l.Minimum >= 10 - 1e-4 && l.Minimum <= 24 && l.Maximum >= 30.2,
             qPrintable(QString("%1 .. %2").arg(l.Minimum).arg(l.Maximum)));
    // The right axis repeats the left one's scale, so both sides read the same.
    QVERIFY(C().Axis(kAxisRight).Minimum == l.Minimum);
    QVERIFY(l.Increment >= 1);
    QCOMPARE(C().Series(0).Title, QString("Channel 3"));
    QCOMPARE(C().Series(0).XValue(9), 20.0);
    QCOMPARE(C().SeriesCount(), 3);  // curve, point mark at 20 us, level
    QCOMPARE(C().Series(1).XValue(0), 20.0);
  }

  // ------------------------------------------------------ port readings
  void portReadingsTooShortRemovesTools() {
    Setup(3, 2);
    // Stands for a label left by an earlier drawing. Even when three readings are too few to draw,
    // the builder must clear it, or the old text would remain over an empty chart.
    C().AddTool(kToolAnnotation);
    GrArray r = GrArray::Make2(1, 4, 1, 3);
    PlotPortReadings(C(), Row({0, 1, 2, 3, 4, 5, 6}, 0), r, 3, 0.001f);
    QCOMPARE(C().ToolCount(), 0);
    QCOMPARE(C().SeriesCount(), 0);
  }

  void portReadingsCurrents() {
    // Called directly because Setup has no parameters for the last two flags.
    SetupGraph(C(), 3, "T", 4, true, 2, false, false);
    GrArray r = GrArray::Make2(1, 4, 1, 10);
    for (int i = 1; i <= 10; ++i) {
      // Row 2 feeds the voltage port's current curve and row 4 the current port's.
      r(2, i) = 0.2 + 0.06 * i;
      r(4, i) = 0.3;
    }
    r(4, 7) = -0.5;
    // Counted from 0, elements 2 and 6 hold the two currents that appear as labels, 0.75 A and 0.5
    // A.
    const GrArray values = Row({0, 10, 0.75, 0, 0, 9, 0.5}, 0);
    PlotPortReadings(C(), values, r, 10, 0.001f);
    QCOMPARE(C().Axis(kAxisLeft).LabelFormat, QString("##0.0##"));
    // The builder writes the 0 into the caller's array, not just into the series, so the readings
    // are changed after the call.
    QCOMPARE(r(4, 7), 0.0);  // negative reading drawn at 0
    QCOMPARE(C().Series(1).YValue(6), 0.0);
    QCOMPARE(C().Series(0).Title, QString("V-port I"));
    QCOMPARE(C().Series(1).Title, QString("I-port I"));
    QVERIFY(Near(C().Series(0).XValue(0), 4.0));
    QCOMPARE(Texts(C()), (QStringList{Sig(0.75, 3) + " A", Sig(0.5, 3) + " A"}));
    // A redraw keeping the two labels moves them instead of adding more.
    SetupGraph(C(), 3, "T", 4, true, 2, false, false);
    PlotPortReadings(C(), values, r, 10, 0.001f);
    QCOMPARE(Texts(C()).size(), 2);
  }

  void portPowerOneCurve() {
    Setup(51, 3);
    // For power a single curve is drawn, from row 1, and element 0 of the values supplies the
    // watts in the label.
    GrArray r = GrArray::Make2(1, 4, 1, 6);
    for (int i = 1; i <= 6; ++i) r(1, i) = 50 + i;
    PlotPortReadings(C(), Row({55, 0, 0, 0, 0, 0, 0}, 0), r, 6, 0.001f);
    QCOMPARE(C().SeriesCount(), 1);
    QCOMPARE(Texts(C()), QStringList{Sig(55, 3) + " W"});
  }

  // ----------------------------------------------------------- histogram
  void histogramBasicStatistics() {
    Setup(7, 3);
    // The mean is 11 and the deviation, divided by n - 1, is sqrt((1 + 0 + 1) / 2) = 1. That puts
    // the lines at 10, 11 and 12. Of the two extra marks the first is 0 and gets neither line nor
    // label, while the second stands at 5.5 as B#2. The file label drops the _Pul.txt ending.
    PlotPulseHistogram(C(), Row({10, 11, 12}), Row({0, 5.5}), "batch_Pul.txt", "");
    const QStringList t = Texts(C());
    QVERIFY(t.contains("File: batch"));
    QVERIFY(t.contains(QString("Average Value = 11.0 ") + Deg() + "C"));
    QVERIFY(t.contains(QString("Std Deviation = 1.00 ") + Deg() + "C"));
    QVERIFY(t.contains("Total Quantity = 3"));
    QVERIFY(!t.contains("B#1"));
    QVERIFY(t.contains("B#2"));
    QCOMPARE(LineValues(C(), kAxisBottom), (QList<double>{10, 11, 12, 5.5}));
    QVERIFY(t.contains("A") && t.contains("-S") && t.contains("+S"));
  }

  void histogramOneValueDrawsNothing() {
    Setup(7, 3);
    // With a single value the divisor n - 1 is 0 and no deviation exists, so neither bars nor
    // texts may appear.
    PlotPulseHistogram(C(), Row({10}), GrArray(), "x_Pul.txt", "");
    QCOMPARE(C().SeriesCount(), 0);
    QCOMPARE(C().ToolCount(), 0);
  }

  void histogramOfNarrowSpreadIsExactAndBinned() {
    Setup(8, 3);
    GraphDeltaV(true);
    // The generator's sequence for a given seed is fixed by the C++ standard, but the
    // distribution's output is not. The deviation may differ slightly between standard libraries,
    // which is why two label texts are accepted further down.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> d(-0.005, 0.005);
    const int n = 1000;
    GrArray v = GrArray::Make1(1, n);
    // Near 100 neighbouring float values are about 0.0000076 apart, while the whole spread is
    // 0.01. Statistics summed in single precision would lose much of so small a deviation.
    for (int i = 1; i <= n; ++i) v(i) = double(float(100.0 + d(gen)));
    PlotPulseHistogram(C(), v, GrArray(), "b_Pul.txt", "note");
    double mean = 0;
    for (int i = 1; i <= n; ++i) mean += v(i);
    mean /= n;
    double ss = 0;
    for (int i = 1; i <= n; ++i) ss += (v(i) - mean) * (v(i) - mean);
    // An even spread of width 0.01 has a deviation of 0.01 / sqrt(12), about 0.0029, which is the
    // centre of the range checked below.
    const double sd = std::sqrt(ss / (n - 1));
    // The statistics in double precision, and the -S, A, +S lines drawn at them.
    QVERIFY2(std::fabs(State().mHistogramAverage - mean) <= 1e-9 * mean,
             qPrintable(QString::number(State().mHistogramAverage - mean)));
    QVERIFY2(std::fabs(State().mHistogramStdDev - sd) <= 1e-9 * sd,
             qPrintable(QString::number(State().mHistogramStdDev - sd)));
    QVERIFY(sd > 0.002 && sd < 0.004);
    const QList<double> lines = LineValues(C(), kAxisBottom);
    QCOMPARE(lines.size(), 3);
    // The lines hold single precision values, so the expected numbers take the same rounding
    // before an exact comparison.
    QCOMPARE(lines[0], double(float(mean - sd)));
    QCOMPARE(lines[1], double(float(mean)));
    QCOMPARE(lines[2], double(float(mean + sd)));
    QVERIFY2(Texts(C()).contains(QString("Std Deviation = 0.0029  mV/watt")) ||
                 Texts(C()).contains(QString("Std Deviation = 0.0028  mV/watt")),
             qPrintable(Texts(C()).join("|")));
    QVERIFY(Texts(C()).contains("note"));
    // Every bar stands over the values it counts.
    const ChartSeries& bars = C().Series(0);
    QVERIFY(bars.Count() >= 2);
    // A bar's x is the centre of its interval, so the distance between two neighbours is the
    // interval's width.
    const double w = bars.XValue(1) - bars.XValue(0);
    int total = 0;
    for (int b = 0; b < bars.Count(); ++b) {
      int inside = 0;
      for (int i = 1; i <= n; ++i) {
        const double lo = bars.XValue(b) - w / 2, hi = bars.XValue(b) + w / 2;
        const bool last = b == bars.Count() - 1;
        // An interval includes its lower edge and leaves its upper edge to the next bar. The last
        // one includes both, or the largest value would be counted nowhere. The 1e-12 absorbs
        // rounding in the edges.
        if (v(i) >= lo - 1e-12 && (v(i) < hi - 1e-12 || (last && v(i) <= hi + 1e-12))) ++inside;
      }
      QCOMPARE(int(bars.YValue(b)), inside);
      total += inside;
    }
    // Together with the check of each bar, this shows that no value was dropped between two bars
    // or counted twice.
    QCOMPARE(total, n);
    QVERIFY(C().Axis(kAxisBottom).Minimum <= 99.995 && C().Axis(kAxisBottom).Maximum >= 100.005);
  }

  void histogramAboveTenThousand() {
    Setup(7, 3);
    PlotPulseHistogram(C(), Row({12000, 12500, 13000}), GrArray(), "x", "");
    QVERIFY(C().Axis(kAxisBottom).Minimum <= 12000);
    QVERIFY(C().Axis(kAxisBottom).Maximum >= 13000);
    double sum = 0;
    for (double y : C().Series(0).YValues()) sum += y;
    // The bar heights add up to the number of values, so all three landed in a bar at this larger
    // scale too.
    QCOMPARE(sum, 3.0);
  }

  // -------------------------------------------------------- power cycling
  GrArray History(std::initializer_list<double> z, std::initializer_list<double> t) {
    // The indexes are port, point, and then 1 for the impedance or 2 for the time. Data goes to
    // port 2, so a builder that reads port 1 would not find it. Both lists need the same length,
    // since the bounds come from z.
    GrArray h = GrArray::Make3(1, 2, 1, int(z.size()), 1, 2);
    int j = 1;
    for (double v : z) h(2, j++, 1) = v;
    j = 1;
    for (double v : t) h(2, j++, 2) = v;
    return h;
  }
  // Puts the end-of-life limit, in percent, in element 24 of the global setup data. The init
  // function does not reset that data, so a test that draws the history sets its own limit first.
  void setLimit(double percent) {
    VBArray a(VarType::Variant, 1, 30);
    a.set(24, Variant(percent));
    modGlobals::G().gSetupData = Variant(a);
  }

  void pwrCycHistory() {
    Setup(50, 3);
    GraphChannel(1);
    setLimit(125);
    // The impedance starts at 10 and the curve is drawn relative to that, so 11 becomes 1.1. The
    // fifth point has time 0 and is not drawn, which leaves four points.
    const GrArray h = History({10, 10, 10, 11, 12}, {1, 2, 3, 4, 0});
    PlotPwrCycHistory(C(), h, 2);
    QCOMPARE(C().SeriesCount(), 1);
    const ChartSeries& s = C().Series(0);
    QCOMPARE(s.Count(), 4);
    QCOMPARE(s.XValue(3), 4.0);
    QVERIFY(Near(s.YValue(3), 1.1));
    QCOMPARE(s.Title, QString("Channel 1"));
    // The end-of-life line at the exact limit, 1.25, not 1.3.
    QCOMPARE(LineValues(C(), kAxisLeft), QList<double>{double(1.25f)});
    QVERIFY(Texts(C()).contains("End Of Life"));
    QVERIFY(C().Axis(kAxisLeft).Maximum >= 1.25 && C().Axis(kAxisLeft).Minimum <= 0.8);
    QCOMPARE(h(2, 4, 1), 11.0);  // the caller's array is not changed
  }

  void pwrCycHistoryNothingToDraw_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("z");
    // Each row breaks one condition and leaves the others valid, so a missing check shows up under
    // its own name.
    QTest::newRow("channel 0") << 0 << 5 << 10.0;
    QTest::newRow("two points") << 1 << 2 << 10.0;
    QTest::newRow("reference 0") << 1 << 5 << 0.0;
  }
  void pwrCycHistoryNothingToDraw() {
    QFETCH(int, channel);
    QFETCH(int, points);
    QFETCH(double, z);
    Setup(50, 3);
    GraphChannel(short(channel));
    setLimit(120);
    GrArray h = GrArray::Make3(1, 1, 1, points, 1, 2);
    for (int j = 1; j <= points; ++j) {
      h(1, j, 1) = z;
      h(1, j, 2) = j;
    }
    PlotPwrCycHistory(C(), h, 0);  // below the lowest port: port 1
    QCOMPARE(C().SeriesCount(), 0);
    QCOMPARE(C().ToolCount(), 0);
  }

  void pwrCycSimulation() {
    Setup(52, 3);
    PwrCycSimResults r;
    r.TjMax = 87.3f;
    r.TjMin = 41.6f;
    r.TimeStep = 0.01f;
    r.Samples = GrArray::Make2(1, 1, 1, 400);
    // 400 samples 0.01 s apart cover 4 s. Half a sine wave rises from 41.6 to about 87.3 and falls
    // back, which agrees with the given extremes.
    for (int i = 1; i <= 400; ++i) r.Samples(1, i) = 41.6 + 45.7 * std::sin(i / 400.0 * 3.14159);
    // Element 1 is the duty cycle, 2 the duration and 3 the power. Strings and numbers are mixed
    // on purpose, since both must give the same kind of label.
    std::vector<Variant> cond{Variant(), Variant("50"), Variant(2), Variant("25.5"), Variant(40)};
    PlotPwrCycSim(C(), r, cond);
    const QStringList t = Texts(C());
    QVERIFY(t.contains("On-Power: 25.5W"));
    QVERIFY(t.contains("Duration: 2sec"));
    QVERIFY(t.contains("Duty Cycle: 50%"));
    QVERIFY(t.contains(QString("Tj Maximum: 87") + Deg() + "C"));
    QVERIFY(t.contains(QString("Tj Minimum: 42") + Deg() + "C"));
    // The difference is taken before rounding: 87.3 - 41.6 = 45.7 shows as 46, although the two
    // rounded labels above differ by 45.
    QVERIFY(t.contains(QString("Delta Tj: 46") + Deg() + "C"));
    QCOMPARE(C().Axis(kAxisBottom).Maximum, 5.0);
    QCOMPARE(C().Axis(kAxisBottom).Increment, 1.0);
    const ChartSeries& s = C().Series(0);
    QVERIFY(Near(s.XValue(0), 0.01));
    QVERIFY(Near(s.XValue(399), 4.0));
    // After the last sample at 4 s the curve continues at 4.01 s, and it ends with the first point
    // that reaches 4.95 s, just short of the axis end at 5.
    QVERIFY(Near(s.XValue(400), 4.01));
    QVERIFY(s.XValue(s.Count() - 1) >= 4.95 - 1e-6);
    QVERIFY(s.XValue(s.Count() - 2) < 4.95);
    QVERIFY(!s.ShowInLegend);
    QCOMPARE(LineValues(C(), kAxisLeft), (QList<double>{double(87.3f), double(41.6f)}));
  }

  // ----------------------------------------------------------- analysis
  void structFcnMonotonic() {
    Setup(40, 6);
    QVector<double> r{0.1, 0.2, 0.4, 0.8, 1.6}, k{1e2, 1e3, 1e4, 1e5, 1e6};
    // Starts non-empty so that the test shows a successful call clears the text and does not
    // merely leave it alone.
    QString err = "x";
    PlotStructFcn(C(), r, k, 15, 4, false, err);
    QCOMPARE(err, QString());
    const ChartSeries& s = C().Series(0);
    // Five samples have four intervals, and two points for each make 8. The last lies at (0.8 +
    // 1.6) / 2 = 1.2, so the fifth sample is not a point of the curve; its value 1.6 is marked by
    // the vertical line and its label.
    QCOMPARE(s.Count(), 8);
    QVERIFY(Near(s.XValue(7), 1.2));  // ends half way between the last two samples
    QCOMPARE(LineValues(C(), kAxisBottom), QList<double>{double(1.6f)});
    QVERIFY(Texts(C()).contains(Sig(1.6f, 4)));
    QVERIFY(C().Axis(kAxisLeft).Logarithmic && !C().Axis(kAxisBottom).Logarithmic);
    QCOMPARE(C().Axis(kAxisLeft).LabelFormat, QString("0.##E-0"));
  }

  void structFcnFailures_data() {
    QTest::addColumn<QVector<double>>("k");
    QTest::addColumn<bool>("noData");
    QTest::addColumn<QVector<double>>("r");
    QTest::newRow("no bottom") << QVector<double>{100, 200, 300, 2e6} << true << QVector<double>{0.01, 0.02, 0.03, 1.0};
    QTest::newRow("all zero") << QVector<double>{0, 0, 0, 0} << false << QVector<double>{0.1, 0.2, 0.3, 0.4};
  }
  // Both cases must draw nothing and report an error, but with different texts: the fixed message
  // is kept for data without significant points, and all-zero data must give another one.
  void structFcnFailures() {
    QFETCH(QVector<double>, k);
    QFETCH(bool, noData);
    QFETCH(QVector<double>, r);
    Setup(44, 6);
    QString err;
    PlotStructFcn(C(), r, k, 15, 4, false, err);
    if (noData) QCOMPARE(err, QString("No significant data points to graph!"));
    else QVERIFY(!err.isEmpty() && err != "No significant data points to graph!");
    QCOMPARE(C().SeriesCount(), 0);
  }

  void spectrumAxes() {
    Setup(35, 6);
    // Read before the call, because normalizing puts a word in front of the caption.
    const QString caption = C().Axis(kAxisLeft).TitleCaption;
    QString err;
    // The first point lies far left of the axis, which starts at 1e-6, yet it stays in the series.
    // Normalizing divides by the largest value, 0.5, so the peak becomes 1 and the left axis ends
    // just above it.
    PlotSpectrum(C(), {1e-9, 1e-3, 1000}, {0.1, 0.5, 0.2}, 15, 4, true, err);
    QCOMPARE(err, QString());
    QCOMPARE(C().Axis(kAxisBottom).Minimum, 1e-6);
    QCOMPARE(C().Axis(kAxisBottom).Maximum, 1e3);  // 2.99999996 rounds down
    QCOMPARE(C().Axis(kAxisLeft).TitleCaption, "Normalized " + caption);
    QVERIFY(C().Axis(kAxisLeft).Maximum >= 1 && C().Axis(kAxisLeft).Maximum < 1.2);
    QCOMPARE(C().Series(0).Count(), 3);
  }

  void rkPlotsLabelsColoursAndRjc() {
    Setup(42, 6);
    // The source is a function the builder calls for the value, here a constant 0.5 that must
    // appear as a vertical line with its own label.
    SetPlotSources({[] { return 0.5f; }});
    GrCurveSet set;
    // The curves end at 1, 2 and 3, so the label at each curve's end is unique and can be found by
    // its text.
    for (int c = 0; c < 3; ++c)
      set.push_back(GrCurve::Of({0.1, 0.4, 0.8 + c, 1.0 + c}, {1e2, 1e3, 1e4, 1e5}));
    QString err;
    RKPlots(C(), set, {"a", "b", "c"}, 5, err);
    QCOMPARE(err, QString());
    QCOMPARE(C().SeriesCount(), 3);
    const int bottom = C().AxisPosition(kAxisBottom);
    for (int c = 0; c < 3; ++c) {
      QCOMPARE(C().Series(c).Color, GraphColor(15 - c));
      QCOMPARE(C().Series(c).Pointer.Style, PointerStyle(short(c + 1)));
      const ChartTool* label = AnnotationWith(C(), Sig(1.0 + c, 4));
      QVERIFY(label);
      // Labels are stacked upwards from the bottom axis, 20 pixels apart: curve 0 sits 30 pixels
      // above it and curve 2 sits 70 above, so they do not cover each other.
      QCOMPARE(label->Top, bottom - 30 - 20 * c);
      QVERIFY(!label->Text.startsWith(' '));
    }
    const ChartTool* rjc = AnnotationWith(C(), Sig(0.5, 3));
    // The leading blank tells this label from the curves' end labels, which must not have one.
    QVERIFY(rjc && rjc->Text.startsWith(' '));
    QVERIFY(LineValues(C(), kAxisBottom).contains(0.5));
  }

  void rkPlotsRjcOnlyWithCurveZero() {
    Setup(46, 6);
    SetPlotSources({[] { return 0.5f; }});
    // Curve 0 stays empty and is skipped. The extra line belongs to it, so it must be missing even
    // though the source still supplies 0.5.
    GrCurveSet set(2);
    set[1] = GrCurve::Of({0.1, 0.4, 0.8, 1.0}, {1e2, 1e3, 1e4, 1e5});
    QString err;
    RKPlots(C(), set, {"a", "b"}, 5, err);
    QCOMPARE(err, QString());
    QCOMPARE(C().SeriesCount(), 1);
    QVERIFY(!LineValues(C(), kAxisBottom).contains(0.5));
  }

  void comparisonsBeyondThePaletteCycle() {
    Setup(41, 6);
    GrCurveSet set;
    QStringList names;
    for (int c = 0; c < 20; ++c) {
      set.push_back(GrCurve::Of({1e-3, 1e-2, 1e-1}, {0.1, 0.2, 0.3 + c * 0.01}));
      names << QString::number(c);
    }
    QString err;
    TZPlots(C(), set, names, err);
    QCOMPARE(err, QString());
    QCOMPARE(C().SeriesCount(), 20);
    QCOMPARE(C().Series(16).Color, C().Series(0).Color);
    // Colours count down from 15 and repeat after 16 curves: curve 19 is 19 - 16 = 3 steps down,
    // which gives 12.
    QCOMPARE(C().Series(19).Color, GraphColor(12));
  }

  void tzPlotsSkipsAbsentAndThins() {
    Setup(37, 6);
    // Curve 1 is left empty. The next one becomes the second series but keeps the colour of its
    // place in the set, 15 - 2 = 13, so a colour means the same curve whichever others are absent.
    GrCurveSet set(3);
    set[0] = GrCurve::Of({1e-4, 1e-3, 1e-2}, {1, 2, 3});
    QVector<double> t(10000), z(10000);
    for (int i = 0; i < 10000; ++i) {
      t[i] = 1e-5 * (i + 1);  // 10 us .. 0.1 s
      z[i] = i;
    }
    set[2] = GrCurve::Of(t, z);
    QString err;
    TZPlots(C(), set, {"Heating", "Short Cooling (5)", "Mid Cooling (3)"}, err);
    QCOMPARE(err, QString());
    QCOMPARE(C().SeriesCount(), 2);
    QCOMPARE(C().Series(1).Title, QString("Mid Cooling (3)"));
    QCOMPARE(C().Series(1).Color, GraphColor(13));
    QCOMPARE(C().Series(1).Pointer.Style, PointerStyle(4));
    // Before 1 ms every point (0..98), then every tenth index from 100 on.
    QCOMPARE(C().Series(1).Count(), 99 + 990);
    // One point fewer than 10000 falls below the limit for thinning, and all 9999 are drawn.
    set[2].X.resize(9999);
    set[2].Y.resize(9999);
    Setup(37, 6);
    TZPlots(C(), set, {"a", "b", "c"}, err);
    QCOMPARE(C().Series(1).Count(), 9999);
  }

  void tzPlotsZeroTime() {
    Setup(39, 6);
    // A time of 0 has no logarithm, so the call must fail with a text and leave no half-drawn
    // series behind.
    GrCurveSet set{GrCurve::Of({0, 1, 100}, {1, 2, 3})};
    QString err;
    TZPlots(C(), set, {"a"}, err);
    QVERIFY(err.startsWith("Error in TZPlots: "));
    QCOMPARE(C().SeriesCount(), 0);
  }

  // ------------------------------------------------- resist vs condition
  void resistVsConditionSortsAndBands() {
    Setup(20, 2);
    GrArray v = GrArray::Make3(1, 3, 1, 2, 1, 9);
    // The powers are out of order. Sorting must move each result with its power: 2, 5, 8 go with
    // 2.0, 2.05, 2.1.
    const double pw[3] = {5, 2, 8}, rs[3] = {2.05, 2.0, 2.1};
    for (int c = 1; c <= 9; ++c)
      for (int i = 1; i <= 3; ++i) {
        v(i, 1, c) = pw[i - 1];
        v(i, 2, c) = rs[i - 1];
      }
    GrArray counts = Row({3, 3, 3, 3, 3, 3, 3, 3, 3});
    PlotResistVsCondition(C(), v, 9, counts, QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    QCOMPARE(C().SeriesCount(), 9);
    QCOMPARE(C().Series(0).XValues(), (QVector<double>{2, 5, 8}));
    QCOMPARE(C().Series(0).YValues(), (QVector<double>{2.0, 2.05, 2.1}));
    QCOMPARE(C().Series(8).Color, GraphColor(1));
    // Colours count down from 15, so the eighth curve gets 8. The ninth breaks the pattern and
    // gets 1 where the count would give 7.
    QCOMPARE(C().Series(7).Color, GraphColor(8));
    QCOMPARE(C().Series(2).Title, QString("3"));
    // Flat results: a band around the mean, 1.808 .. 2.255 before rounding.
    QVERIFY(C().Axis(kAxisLeft).Minimum <= 1.808 && C().Axis(kAxisLeft).Minimum > 1.0);
    // The results average 2.05, and 10 % more is 2.255.
    QVERIFY(C().Axis(kAxisLeft).Maximum >= 2.255);
  }

  void resistVsAirFlowStartsAtZero() {
    Setup(21, 2);
    GrArray v = GrArray::Make3(1, 2, 1, 2, 1, 1);
    // The smallest flow is 200, yet the axis must begin at 0. The points are also given in falling
    // order, and no titles are passed, so the series title stays empty.
    v(1, 1, 1) = 800, v(2, 1, 1) = 200, v(1, 2, 1) = 1.0, v(2, 2, 1) = 3.0;
    PlotResistVsCondition(C(), v, 1, Row({2}), std::nullopt);
    QCOMPARE(C().Axis(kAxisBottom).Minimum, 0.0);
    QCOMPARE(C().Series(0).Title, QString());
    QVERIFY(C().Axis(kAxisLeft).Minimum <= 1.0 && C().Axis(kAxisLeft).Maximum >= 3.0);
  }

  void waveformSimulation_data() {
    QTest::addColumn<int>("count");  // the cycle reached
    QTest::addColumn<int>("rows");   // the table's rows
    QTest::addColumn<double>("rise");
    QTest::addColumn<double>("axisEnd");
    QTest::addColumn<double>("increment");
    QTest::newRow("1000 cycles") << 1000 << 1000 << 40.0 << 1000.0 << 5.0;
    // The time axis ends at the next full decade: 1000 cycles fit exactly, and a single cycle more
    // moves the end to 10000.
    QTest::newRow("1001 cycles") << 1001 << 1001 << 0.8 << 10000.0 << 0.1;
    // Beyond its 10000 rows a run's second half of rows skips cycles.
    QTest::newRow("10000 rows to cycle 1325580") << 1325580 << 10000 << 40.0 << 1e7 << 5.0;
  }
  void waveformSimulation() {
    QFETCH(int, count);
    QFETCH(int, rows);
    QFETCH(double, rise);
    QFETCH(double, axisEnd);
    QFETCH(double, increment);
    Setup(13, 0);
    GrArray s = GrArray::Make2(1, 2, 1, rows);
    for (int i = 1; i <= rows; ++i) {
      const int half = rows / 2;
      // The first half counts every cycle and the second half grows by a constant factor up to
      // count. For 10000 rows and 1325580 cycles, row 5000 is cycle 5000, row 5001 is cycle 5006
      // and row 10000 is the last cycle.
      s(1, i) = rows == count || i <= half ? i : std::round(half * std::pow(double(count) / half, double(i - half) / (rows - half)));
      s(2, i) = i == 1 ? 0.0001 : rise * i / rows;
    }
    PlotWaveformSim(C(), s, count);
    QCOMPARE(C().Axis(kAxisBottom).Maximum, axisEnd);
    QCOMPARE(C().Axis(kAxisLeft).Increment, double(float(increment)));
    // The axis ends 5 % above the largest rise, so a rise of 40 gives 42.
    QVERIFY(Near(C().Axis(kAxisLeft).Maximum, rise * 1.05, 1e-5));
    QCOMPARE(C().Series(0).Count(), rows - 1);  // a rise of exactly 0.0001 is left out
    QCOMPARE(C().Series(0).XValue(rows - 2), double(count));
  }

  // ---------------------------------------------------------- log plots
  GrArray Curve(int n, double t0, double tau, double zMax) {
    GrArray t = GrArray::Make2(1, 2, 1, n);
    for (int i = 1; i <= n; ++i) {
      // Ten points to a decade: 70 points from 1e-5 s end at about 79 s. Row 1 holds the time and
      // row 2 an exponential rise towards zMax with time constant tau.
      const double time = t0 * std::pow(10.0, (i - 1) * 0.1);
      t(1, i) = time;
      t(2, i) = zMax * (1 - std::exp(-time / tau));
    }
    return t;
  }

  void dutyCycleLabels_data() {
    QTest::addColumn<float>("duty");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.5") << 0.5f << "50%";
    // Decimals appear just where they are needed: 0.004 keeps one digit, while whole percentages
    // have neither a point nor trailing zeros.
    QTest::newRow("0.004") << 0.004f << "0.4%";
    QTest::newRow("1.0") << 1.0f << "100%";
    QTest::newRow("0.05") << 0.05f << "5%";
  }
  void dutyCycleLabels() {
    QFETCH(float, duty);
    QFETCH(QString, text);
    QCOMPARE(DutyCycleLabel(duty), text);
  }

  void logPlotsScalesFromTheCurve() {
    Setup(9, 6);
    const GrArray t = Curve(70, 1e-5, 1.0, 2.0);  // 1e-5 .. ~1e2 s
    QStringList lines;
    QString err;
    LogPlots(C(), 0, false, t, 1, 70, GrArray(), lines, "dev", 15, 4, 0, 0, false, err);
    QCOMPARE(err, QString());
    QCOMPARE(C().SeriesCount(), 1);
    QCOMPARE(C().Series(0).Count(), 70);
    QVERIFY(C().Axis(kAxisBottom).Logarithmic && !C().Axis(kAxisLeft).Logarithmic);
    QCOMPARE(C().Axis(kAxisBottom).Minimum, 1e-3);  // first above 0.5 % of the maximum near 5 ms
    QCOMPARE(C().Axis(kAxisBottom).Maximum, 1e1);   // still below 99.5 % near 5 s
    const double xMax = C().Axis(kAxisBottom).Maximum;
    // A second curve with keepScale and the same decades keeps the axes.
    C().Axis(kAxisBottom).SetMinMax(1e-5, 77);
    LogPlots(C(), 0, true, t, 1, 70, GrArray(), lines, "again", 14, 4, 0, 0, false, err);
    QCOMPARE(C().Axis(kAxisBottom).Maximum, 77.0);
    LogPlots(C(), 0, false, t, 1, 70, GrArray(), lines, "rescaled", 14, 4, 0, 0, false, err);
    QCOMPARE(C().Axis(kAxisBottom).Maximum, xMax);
  }

  void logPlotsNormalizedLogAxis() {
    Setup(10, 6);
    const QString caption = C().Axis(kAxisLeft).TitleCaption;
    GrArray t = Curve(60, 1e-4, 0.1, 1.0);
    QStringList lines;
    QString err;
    LogPlots(C(), 0, false, t, 1, 60, GrArray(), lines, "n", 15, 4, 0, 0, true, err);
    QCOMPARE(err, QString());
    QVERIFY(C().Axis(kAxisLeft).Logarithmic);
    QCOMPARE(C().Axis(kAxisLeft).Maximum, 1.0);
    QCOMPARE(C().Axis(kAxisLeft).TitleCaption, "Normalized " + caption);
    // Curve 2 is drawn into a chart that is already normalized. Prefixing the caption again would
    // make it read Normalized twice.
    LogPlots(C(), 2, true, t, 1, 60, GrArray(), lines, "m", 14, 4, 0, 0, true, err);
    QCOMPARE(C().Axis(kAxisLeft).TitleCaption, "Normalized " + caption);  // only for the first curve
  }

  void logPlotsYListStopsAtItsEnd() {
    Setup(11, 6);
    GrArray t = Curve(30, 1e-4, 0.1, 1.0);
    // The separate list of y values has 20 entries against 30 times, and the curve must stop at 20
    // and not read past the list.
    GrArray y = GrArray::Make1(1, 20);
    for (int i = 1; i <= 20; ++i) y(i) = 0.5;
    QStringList lines{"Model", "R1 = 1"};
    QString err;
    LogPlots(C(), 3, true, t, 1, 30, y, lines, "Compact Model", 12, 0, 0, 1, false, err);
    QCOMPARE(err, QString());
    QCOMPARE(C().Series(0).Count(), 20);
    QVERIFY(Texts(C()).contains("Model"));
    QCOMPARE(AnnotationWith(C(), "Model")->Left, 170);
  }

  void logPlotsSquareWaveLabelPerSeries() {
    Setup(14, 6);
    NoWindow w;
    // The window must outlive both LogPlots calls, since the module holds its address and not a
    // copy.
    SetLogPlotsWindow(&w);
    GrArray t = Curve(40, 1e-5, 0.01, 1.0);
    QStringList lines;
    QString err;
    LogPlots(C(), 0, false, t, 1, 40, GrArray(), lines, "", 15, 4, 1.0f, 0, false, err);
    LogPlots(C(), 2, true, t, 1, 40, GrArray(), lines, "", 15, 4, 0.5f, 0, false, err);
    QCOMPARE(err, QString());
    // Each series adds its own duty cycle label, and the second call leaves the first label in
    // place.
    QCOMPARE(Texts(C()), (QStringList{"100%", "50%"}));
  }

  void logPlotsNoThresholdFails() {
    Setup(9, 6);
    GrArray t = GrArray::Make2(1, 2, 1, 5);
    // The scale starts where the curve passes a small fraction of its maximum. An all-zero curve
    // never does, so there is no range to draw in and the call must report an error.
    for (int i = 1; i <= 5; ++i) t(1, i) = i, t(2, i) = 0;
    QStringList lines;
    QString err;
    LogPlots(C(), 0, false, t, 1, 5, GrArray(), lines, "z", 15, 4, 0, 0, false, err);
    QVERIFY(!err.isEmpty());
    QCOMPARE(C().SeriesCount(), 0);
  }

  void logPlotsJedecMarker() {
    Setup(48, 6);
    GrArray t = Curve(50, 1e-5, 0.01, 1.0);
    QStringList lines;
    QString err;
    LogPlots(C(), 0, false, t, 1, 50, GrArray(), lines, "a", 15, 4, 0, 0, false, err);
    // The init function set empty plot sources, so without a value neither line nor label is
    // expected.
    QCOMPARE(LineValues(C(), kAxisLeft), QList<double>());
    SetPlotSources({[] { return 0.4567f; }});
    Setup(48, 6);
    LogPlots(C(), 0, false, t, 1, 50, GrArray(), lines, "a", 15, 4, 0, 0, false, err);
    QCOMPARE(LineValues(C(), kAxisLeft), QList<double>{double(0.4567f)});
    QVERIFY(Texts(C()).contains("0.457"));
  }

  // ----------------------------------------------------------------- SOA
  GrArray SoaData(std::initializer_list<std::pair<double, double>> e) {
    // Columns count from 0, with the impedance in row 1 and the pulse length in ms in row 2. A
    // length of 0 stands for direct current.
    GrArray d = GrArray::Make2(1, 2, 0, int(e.size()) - 1);
    int k = 0;
    for (auto [z, ms] : e) {
      d(1, k) = z;
      d(2, k++) = ms;
    }
    return d;
  }

  void soaWorkedExample() {
    Setup(47, 0);
    // Given shortest pulse first: the sort orders by impedance.
    SOAPlot(C(), SoaData({{1.25, 0}, {0.125, 1}, {0.5, 10}}), Row({150, 25, 100, 20, 0.1}));
    QCOMPARE(PlotErrorText(), QString());
    struct A {
      float v, i;
      const char* label;
    };
    // The power limit is (150 - 25) / Z: 1000 W at 1 ms, 250 W at 10 ms and 100 W for DC. Each
    // limit line runs from 20 A to 100 V, so 1 ms goes from 1000 / 20 = 50 V to 1000 / 100 = 10 A.
    // The resistance line starts at 1 V / 0.1 ohm = 10 A and reaches 20 A at 2 V.
    const A expected[] = {{1, 10, "RdsON"},     {2, 20, "RdsON"},     {50, 20, "  1 ms"},  {100, 10, "  1 ms"},
                          {100, 1, "V-intercept"}, {12.5, 20, "  10 ms"}, {100, 2.5, "  10 ms"}, {5, 20, "DC"},
                          {100, 1, "DC"}};
    const auto& ap = State().mSOAApexes;
    for (size_t k = 0; k < std::size(expected); ++k) {
      QVERIFY2(Near(ap[k].Voltage, expected[k].v) && Near(ap[k].Current, expected[k].i), qPrintable(QString::number(k)));
      QCOMPARE(ap[k].Label, QString(expected[k].label));
    }
    // The entry after the nine used ones has voltage 0, so nothing is left over behind the list.
    QCOMPARE(ap[9].Voltage, 0.0f);
    QCOMPARE(C().SeriesCount(), 3);
    QCOMPARE(C().Axis(kAxisLeft).Minimum, 1.0);
    QCOMPARE(C().Axis(kAxisLeft).Maximum, 100.0);
    QCOMPARE(C().Axis(kAxisBottom).Minimum, 1.0);
    QCOMPARE(C().Axis(kAxisBottom).Maximum, 1000.0);
    const QStringList t = Texts(C());
    QVERIFY(t.contains(QString("Junction Temperature Max: 150") + Deg() + "C"));
    QVERIFY(t.contains(QString("DC Thermal Resistance: 1.250") + Deg() + "C/W"));
    QVERIFY(t.contains("Maximum Voltage: 100 V"));
    QVERIFY(t.contains("Maximum Current: 20 A"));
    QVERIFY(t.contains("Rds ON: 0.1 ohms"));
    QVERIFY(t.contains("Rds on") && t.contains("DC") && t.contains("1 ms") && t.contains("10 ms"));

    QTemporaryDir dir;
    // This subfolder does not exist yet, so writing the file has to create it.
    const QString folder = dir.path() + "/SOA/";
    WriteSOACoords(folder, "dev");
    const QStringList lines = VB::ReadAllLines(folder + "dev_Coords.txt");
    QCOMPARE(lines.size(), 2 + 9);
    QCOMPARE(lines[0], QString("SOA Plot Apex Coordinates:"));
    QCOMPARE(lines[1], QString("Voltage (V)      Current (A)"));
    QCOMPARE(lines[2], QString("  1.00              10.00          RdsON"));
    QCOMPARE(lines[4], QString("  50.00             20.00          1 ms"));
  }

  // The limits block (six lines, yellow on the black panel) stays inside
  // the plot on a low chart as on a tall one: no yellow below the bottom
  // axis under the block, and on a tall chart it still starts at 80 % of
  // the plot height.
  void soaLimitsBlockStaysInsideThePlot_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("low") << 380;
    QTest::newRow("medium") << 640;
    QTest::newRow("tall") << 1000;
  }
  void soaLimitsBlockStaysInsideThePlot() {
    QFETCH(int, height);
    mChart->resize(900, height);
    Setup(47, 0);
    SOAPlot(C(), SoaData({{1.25, 0}, {0.125, 1}, {0.5, 10}}), Row({150, 25, 100, 20, 0.1}));
    QCOMPARE(PlotErrorText(), QString());
    const ChartTool* first = AnnotationWith(C(), QString("Junction Temperature Max: 150") + Deg() + "C");
    QVERIFY(first && AnnotationWith(C(), "Rds ON: 0.1 ohms"));
    const int top = C().AxisPosition(kAxisTop), bottom = C().AxisPosition(kAxisBottom);
    // The 80 % position is required from 700 pixels of plot height up. On lower plots the block
    // may start higher so that its six lines fit.
    if (bottom - top >= 700) QVERIFY(std::fabs(first->Top - (top + 0.8 * (bottom - top))) <= 0.5);
    QTemporaryDir dir;
    const QString png = dir.filePath("soa.png");
    // A label's position does not tell how far its text reaches, so the drawn picture is checked
    // as well.
    QVERIFY(C().SaveToPngFile(png));
    const QImage img(png);
    QVERIFY(!img.isNull());
    // Counts pixels, not rows, in a strip 200 wide from the block's left edge. High red and green
    // with low blue counts as yellow, and the rows are clamped to the picture.
    auto yellowRows = [&](int from, int to) {
      int n = 0;
      for (int y = std::max(0, from); y <= std::min(img.height() - 1, to); ++y)
        for (int x = first->Left; x < first->Left + 200; ++x) {
          const QRgb p = img.pixel(x, y);
          if (qRed(p) > 160 && qGreen(p) > 160 && qBlue(p) < 100) ++n;
        }
      return n;
    };
    QVERIFY(yellowRows(top, bottom - 1) > 0);
    QCOMPARE(yellowRows(bottom, img.height() - 1), 0);
  }

  // On charts of every size the limits block stays inside the plot and
  // clear of the curves' labels, and the labels stay apart; where the chart
  // leaves room, no curve runs under the block either.
  void soaTextsStayApartOnSmallCharts_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sixRows");
    QTest::addColumn<bool>("roomForTheBlock");
    for (bool six : {false, true}) {
      const char* d = six ? "six rows" : "worked example";
      QTest::addRow("%s 1024x700", d) << QSize(1024, 700) << six << true;
      QTest::addRow("%s 800x500", d) << QSize(800, 500) << six << true;
      QTest::addRow("%s 900x380", d) << QSize(900, 380) << six << true;
      // With six rows this size has no place free of curves, so the curve check is skipped; the
      // checks for overlapping texts still apply.
      QTest::addRow("%s 640x420", d) << QSize(640, 420) << six << !six;
      QTest::addRow("%s 500x350", d) << QSize(500, 350) << six << false;
    }
  }
  void soaTextsStayApartOnSmallCharts() {
    QFETCH(QSize, size);
    QFETCH(bool, sixRows);
    QFETCH(bool, roomForTheBlock);
    mChart->resize(size);
    Setup(47, 0);
    if (sixRows)
      SOAPlot(C(), SoaData({{2.0, 0}, {0.6, 100}, {0.3, 10}, {0.12, 1}, {0.05, 0.1}, {0.02, 0.01}}),
              Row({175, 25, 600, 50, 0.05}));
    else
      SOAPlot(C(), SoaData({{1.25, 0}, {0.125, 1}, {0.5, 10}}), Row({150, 25, 100, 20, 0.1}));
    QCOMPARE(PlotErrorText(), QString());
    const QRect plot(QPoint(C().AxisPosition(kAxisLeft), C().AxisPosition(kAxisTop)),
                     QPoint(C().AxisPosition(kAxisRight), C().AxisPosition(kAxisBottom)));
    QRect block;
    QList<std::pair<QString, QRect>> labels;
    for (int i = 0; i < C().ToolCount(); ++i) {
      if (C().Tool(i).Kind != kToolAnnotation) continue;
      const QString t = C().Tool(i).Text.trimmed();
      // The lines of the limits block contain a colon and the curves' labels do not. The block's
      // rectangles are merged into one, starting from the first because it begins as a null
      // rectangle.
      if (t.contains(':')) block = block.isNull() ? C().ToolRect(i) : block.united(C().ToolRect(i));
      else labels.append({t, C().ToolRect(i)});
    }
    // One label for each row of data and one for the on-resistance line: 6 + 1 = 7, or 3 + 1 = 4.
    QCOMPARE(labels.size(), sixRows ? 7 : 4);
    QVERIFY2(plot.contains(block), qPrintable(QString("block %1,%2 %3x%4").arg(block.x()).arg(block.y()).arg(block.width()).arg(block.height())));
    for (int i = 0; i < labels.size(); ++i) {
      QVERIFY2(!labels[i].second.intersects(block), qPrintable(labels[i].first + " under the block"));
      for (int j = i + 1; j < labels.size(); ++j)
        QVERIFY2(!labels[i].second.intersects(labels[j].second), qPrintable(labels[i].first + " on " + labels[j].first));
    }
    // The curves where the block stands, drawn without it.
    for (int i = 0; i < C().ToolCount(); ++i)
      if (C().Tool(i).Kind == kToolAnnotation && C().Tool(i).Text.contains(':')) C().Tool(i).Active = false;
    QTemporaryDir dir;
    QVERIFY(C().SaveToPngFile(dir.filePath("soa.png")));
    const QImage img(dir.filePath("soa.png"));
    QVERIFY(!img.isNull());
    int curveUnderBlock = 0;
    for (int y = block.top(); y <= block.bottom(); ++y)
      for (int x = block.left(); x <= block.right(); ++x) {
        const QColor p = img.pixelColor(x, y);
        // Strong red and blue with little green is the colour looked for as a curve; each such
        // pixel adds 1. The block's rectangle was taken before its texts were switched off, so the
        // area is still the one they occupy.
        curveUnderBlock += p.red() > 200 && p.blue() > 200 && p.green() < 80;
      }
    if (roomForTheBlock) QCOMPARE(curveUnderBlock, 0);
  }

  void soaCurrentOnlyWithoutRds() {
    Setup(47, 0);
    SOAPlot(C(), SoaData({{1.25, 0}}), Row({150, 25, 100, 20, 0}));
    QCOMPARE(PlotErrorText(), QString());
    QCOMPARE(C().SeriesCount(), 1);
    // R 0 is taken as 0.0001: Vmin / R lies above Imax, the current-only shape.
    QCOMPARE(State().mSOAApexes[0].Label, QString("I Intercept"));
    QCOMPARE(State().mSOAApexes[3].Label, QString("V-intercept"));
    const QStringList t = Texts(C());
    QVERIFY(!t.contains("Rds on"));
    QVERIFY(t.contains("DC"));
    int block = 0;
    for (const QString& s : t) block += s.startsWith("Maximum") || s.contains("Temperature Max") || s.startsWith("DC Thermal") || s.startsWith("Rds ON");
    // One line fewer than in the worked example, since no line for the on-resistance is written
    // when it is 0.
    QCOMPARE(block, 5);
  }

  void soaFailureText() {
    Setup(47, 0);
    // Both temperatures are 100, so the allowed rise and with it every power limit is 0, and no
    // curve can be formed.
    SOAPlot(C(), SoaData({{1.25, 0}, {0.5, 10}}), Row({100, 100, 100, 20, 0.1}));
    QVERIFY(PlotErrorText().startsWith("Error in Sub SOAPlot: "));
  }

  void trimTrailingZeros_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("12.50") << "12.50" << "12.5";
    // Zeros are cut after the decimal point and not before it, so 100 keeps its two zeros and the
    // point itself goes once nothing follows it.
    QTest::newRow("100.00") << "100.00" << "100";
    QTest::newRow("0.000") << "0.000" << "0";
  }
  void trimTrailingZeros() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(TrimTrailingZeros(in), out);
  }

  // ----------------------------------------- calibration, derating, TC log
  GrArray CalPoints(double slope, double offset) {
    GrArray p = GrArray::Make2(1, 4, 1, 2);
    for (int k = 1; k <= 4; ++k) {
      // The voltages fall from 0.48 to 0.42. With slope -500 and offset 250 the first point is at
      // 10 degrees.
      p(k, 1) = 0.5 - 0.02 * k;
      p(k, 2) = slope * p(k, 1) + offset;
    }
    return p;
  }

  void junctionCalibOneChannelWithFit() {
    Setup(30, 0);
    // Nine elements with index 0 unused, so an index is the channel number.
    std::vector<bool> sel(9, false);
    std::vector<JunctionCalibChannel> data(9);
    data[3].Points = CalPoints(-500, 250);
    data[3].Fit = QStringList{"-500.1", "250.2", "0.05", "0.12"};
    sel[3] = true;
    PlotJunctionCalib(C(), sel, data, 3);
    QCOMPARE(C().SeriesCount(), 2);
    QCOMPARE(C().Series(0).Title, QString("Ch3"));
    QCOMPARE(C().Series(1).Title, QString("Best Fit"));
    QCOMPARE(C().Series(1).Count(), 4);
    // The first point of the fit is -500.1 * 0.48 + 250.2, about 10.15, and differs from the
    // measured 10. The casts follow the single precision used in drawing.
    QVERIFY(Near(C().Series(1).YValue(0), float(-500.1 * float(0.48) + 250.2), 1e-5));
    const QStringList t = Texts(C());
    QVERIFY(t.contains(QString("Slope(") + Deg() + "C/V):  -500.1"));
    QVERIFY(t.contains(QString("Offset(") + Deg() + "C):    250.2"));  // aligned with the sign
    QVERIFY(t.contains(QString("Max Err(") + Deg() + "C):   0.12"));
    sel[5] = true;
    data[5].Points = CalPoints(-480, 240);
    Setup(30, 0);
    PlotJunctionCalib(C(), sel, data, 3);
    // With a second channel selected, the fit line and its texts disappear even though channel 3
    // still has fit data. The second series is now channel 5 in the next colour.
    QCOMPARE(C().SeriesCount(), 2);
    QCOMPARE(C().Series(1).Title, QString("Ch5"));
    QCOMPARE(C().Series(1).Color, GraphColor(14));
    QVERIFY(Texts(C()).isEmpty());
  }

  void derating() {
    Setup(17, 0);
    // Of the five temperatures set, 150 and 175 give curves. The 400 is out of range and is set to
    // 0 in the caller's array, and 25 lies below the curves' start at 30.
    GrArray t = Row({150, 175, 0, 400, 25, 0, 0, 0, 0, 0});
    PlotPowerDerating(C(), 1.25f, t);
    QCOMPARE(t(4), 0.0);
    int withPoints = 0;
    // Counts curves with points, because series without any may exist for temperatures that were
    // not drawn.
    for (int i = 0; i < C().SeriesCount(); ++i) withPoints += C().Series(i).Count() > 0;
    QCOMPARE(withPoints, 2);
    QCOMPARE(C().Series(1).XValues(), (QVector<double>{30, 175}));
    // The power at 30 degrees is (175 - 30) / 1.25 = 116 W.
    QVERIFY(Near(C().Series(1).YValue(0), 116.0));
    QVERIFY(Texts(C()).contains(QString("Device Rja = 1.25 ") + Deg() + "C/watt"));
    const ChartTool* hot = AnnotationWith(C(), "175");
    const ChartTool* tj = AnnotationWith(C(), "Tj max:");
    QVERIFY(hot && tj);
    // The heading is placed relative to the label of the hottest curve, so it moves with that
    // label.
    QCOMPARE(tj->Top, hot->Top - 25);
    QCOMPARE(tj->Left, hot->Left - 30 + 10);
    QVERIFY(tj->Font.Underline);
    QVERIFY(!C().Legend().Visible);
    QVERIFY(C().Axis(kAxisBottom).Minimum <= 30 && C().Axis(kAxisBottom).Maximum >= 175);
  }

  void deratingNothing() {
    Setup(18, 0);
    // Neither temperature is above 30, where the curves begin, so both would have no length. In
    // the second case a thermal resistance of 0 would have to divide the power.
    GrArray t = Row({25, 30, 0, 0, 0, 0, 0, 0, 0, 0});
    PlotPowerDerating(C(), 1.0f, t);
    QCOMPARE(C().SeriesCount(), 0);
    GrArray u = Row({150, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PlotPowerDerating(C(), 0.0f, u);
    QCOMPARE(C().SeriesCount(), 0);
  }

  void tcLogLinear() {
    Setup(24, 0);
    GrArray t = GrArray::Make2(1, 2, 1, 100);
    for (int p = 1; p <= 100; ++p) t(1, p) = 25 + p * 0.1, t(2, p) = 30;
    PlotTcLogLinear(C(), t, 0.5f, QStringList{"Tr", "Ts"});
    QCOMPARE(C().SeriesCount(), 2);
    // Sample p is drawn at p times the interval, so the first point is at 0.5 and not at 0, and
    // the hundredth at 50.
    QCOMPARE(C().Series(0).XValue(0), 0.5);
    QCOMPARE(C().Series(0).XValue(99), 50.0);
    QCOMPARE(C().Series(1).Title, QString("Ts"));
    QVERIFY(C().Axis(kAxisBottom).Maximum >= 50.5);
    QCOMPARE(C().Axis(kAxisBottom).LabelFormat, QString("#,##0.###"));
    GrArray big = GrArray::Make2(1, 1, 1, 3000);
    for (int p = 1; p <= 3000; ++p) big(1, p) = 20;
    Setup(24, 0);
    PlotTcLogLinear(C(), big, 1.0f, std::nullopt);
    // Over a span of 3000 the labels switch to exponent form, where the span of 50 above used
    // plain numbers.
    QCOMPARE(C().Axis(kAxisBottom).LabelFormat, QString("0.0E-0"));
    QCOMPARE(C().Series(0).Title, QString());
  }

  void tcLogLog() {
    Setup(24, 0);
    GrArray t = GrArray::Make2(1, 1, 1, 12);
    for (int p = 1; p <= 12; ++p) t(1, p) = 20 + p;
    PlotTcLogLog(C(), t, 1.0f, std::nullopt);
    // Each time adds a growing step to the one before: 1, 1.3, 1.6, 2, 2.5, 3.2, 4, 5, 6.3, 8,
    // then 10 and 13, the same steps ten times larger. The points are therefore spread more evenly
    // on the logarithmic axis.
    const double expected[12] = {1, 2.3, 3.9, 5.9, 8.4, 11.6, 15.6, 20.6, 26.9, 34.9, 44.9, 57.9};
    for (int p = 0; p < 12; ++p) QVERIFY2(Near(C().Series(0).XValue(p), expected[p], 1e-5), qPrintable(QString::number(p)));
    // The axis ends at the last point itself and is not rounded up to a full decade.
    QVERIFY(Near(C().Axis(kAxisBottom).Maximum, 57.9, 1e-5));
    QVERIFY(C().Axis(kAxisBottom).Logarithmic);
  }
};

// The class is declared in a source file and uses Q_OBJECT, so the moc output has to be included
// below it, after the full class definition.
KESTREL_QTEST_REGISTER(TestPlotBuilders);

#include "test_PlotBuilders.moc"
