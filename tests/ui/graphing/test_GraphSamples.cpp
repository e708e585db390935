// Draws three typical graphs the way the plot builders will (a heating curve
// on a logarithmic time axis, a cumulative structure function, a pulse
// histogram) and writes them as pictures; the pictures are kept in
// $GRAPHING_SAMPLE_DIR when it is set, so they can be looked at.
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/modGraphics.h"

#include <QDir>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "QtTestRunner.h"

#include <cmath>

using namespace modGraphics;

namespace {
// Four resistances that add up to 1.5, paired by index with the time constants below. The sum is
// the level the heating curve settles at.
const double kR[4] = {0.05, 0.2, 0.45, 0.8};
const double kTau[4] = {2e-4, 4e-3, 0.15, 6.0};
// Sums one term per R and tau pair, each rising from 0 to its R. Zth(0) is 0; at 100 s even the
// slowest term, with tau 6, has an exp(-16.7) left over, so the result is 1.5 to within rounding.
double Zth(double t) {
  double z = 0;
  for (int i = 0; i < 4; ++i) z += kR[i] * (1 - std::exp(-t / kTau[i]));
  return z;
}
}  // namespace

class TestGraphSamples : public QObject {
  Q_OBJECT
  QTemporaryDir mTemp;
  // Set once in initTestCase. When it points into mTemp, the pictures go away with the test
  // object.
  QString mDir;

  // Turns a failed write into an empty string, which the first check in Check reports.
  QString Save(ChartControl& chart, const QString& name) {
    const QString path = QDir(mDir).filePath(name);
    if (!chart.SaveToPngFile(path)) return QString();
    return path;
  }
  // Reads the picture back from disk, so both the encoding and the pixel size are tested. A
  // failing QVERIFY leaves just this helper, and the calling test runs on to its next statement.
  void Check(const QString& path, QSize size) {
    QVERIFY(!path.isEmpty());
    QImageReader r(path);
    const QImage img = r.read();
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), size);
  }

private slots:
  // Runs once before the tests. An unset variable reads as an empty string and selects the
  // temporary directory; mkpath also succeeds when the directory is already there.
  void initTestCase() {
    mDir = qEnvironmentVariable("GRAPHING_SAMPLE_DIR");
    if (mDir.isEmpty()) mDir = mTemp.path();
    QDir().mkpath(mDir);
  }
  // The date is fixed so that the stamp drawn on the pictures does not change from day to day.
  void init() {
    ResetGraphState();
    SetShellInfo({QStringLiteral("Quorvane 7.0.0"), [] { return QDate(2026, 12, 16); }});
  }
  void cleanup() { SetShellInfo({}); }

  void heatingCurveOnALogTimeAxis_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("file");
    QTest::newRow("full size") << true << QSize(900, 560) << "heating_curve.png";
    QTest::newRow("tile") << false << QSize(450, 280) << "heating_curve_tile.png";
  }
  void heatingCurveOnALogTimeAxis() {
    QFETCH(bool, full);
    QFETCH(QSize, size);
    QFETCH(QString, file);
    ChartControl chart;
    chart.resize(size);
    // The stamp is painted after the chart's own drawing, so it has to be connected before Save
    // renders the picture. With the chart as context object the connection ends when the chart
    // does.
    connect(&chart, &ChartControl::AfterDraw, &chart, [&] { DrawDateStamp(chart); });
    clsGrInfo info;
    info.SetColorScheme(4, chart);
    SetupGraph(chart, 38, QStringLiteral("DUT-7 TO-247"), info.ClrScheme(), full, 6);
    // NiceAxisRange takes its arguments by reference: top goes in as about 1.5 and is used
    // afterwards as the axis limit, with inc and minor as its spacing. The axis starts at 0
    // whatever comes back in bottom.
    float top = float(Zth(100)), bottom = 0, inc = 0;
    short minor = 0;
    NiceAxisRange(top, bottom, inc, minor, false, false, false);
    for (int id : {kAxisLeft, kAxisRight}) {
      chart.Axis(id).Logarithmic = false;
      chart.Axis(id).Increment = inc;
      chart.Axis(id).SetMinMax(0, top);
      chart.Axis(id).MinorTickCount = minor;
    }
    // A logarithmic axis cannot start at 0, so the time axis runs from 1e-5 to 1e2, seven decades
    // that take in the four time constants.
    for (int id : {kAxisBottom, kAxisTop}) {
      chart.Axis(id).Logarithmic = true;
      chart.Axis(id).SetMinMax(1e-5, 1e2);
      chart.Axis(id).MinorTickCount = 0;
      chart.Axis(id).Increment = 0;
    }
    chart.Axis(kAxisBottom).LabelFormat = QStringLiteral("0.##E-0");
    // Called after the limits are set, since the decades to scale follow from them. The check on
    // CustomAxisCount near the end expects custom axes to exist by then.
    ScaleLogAxes(chart);
    AddLineSeries(chart, kSeriesPoint, PointerStyle(1), GraphColor(15), QStringLiteral("DUT-7 measured"), true, 0);
    AddLineSeries(chart, kSeriesLine, 0, GraphColor(12), QStringLiteral("Foster model"), false, 0);
    // Equal steps in the exponent give 100 points a decade: i = 0 is 1e-5 s, i = 100 is 1e-4 s and
    // i = 700 is 100 s. The measured series carries a ripple of one percent; the smooth model gets
    // every seventh point, 101 in all.
    for (int i = 0; i <= 700; ++i) {
      const double t = std::pow(10.0, -5 + 7.0 * i / 700);
      chart.Series(0).AddXY(t, Zth(t) * (1 + 0.01 * std::sin(i * 1.7)));
      if (i % 7 == 0) chart.Series(1).AddXY(t, Zth(t));
    }
    FinishSeries(chart);
    int corner = 0;
    PlaceLegend(chart, corner);
    QVERIFY(chart.CustomAxisCount() > 0);
    Check(Save(chart, file), size);
  }

  void cumulativeStructureFunction_data() {
    QTest::addColumn<bool>("print");
    QTest::addColumn<QString>("file");
    QTest::newRow("white background") << false << "structure_function.png";
    QTest::newRow("print look") << true << "structure_function_print.png";
  }
  void cumulativeStructureFunction() {
    QFETCH(bool, print);
    QFETCH(QString, file);
    ChartControl chart;
    chart.resize(900, 560);
    connect(&chart, &ChartControl::AfterDraw, &chart, [&] { DrawDateStamp(chart); });
    clsGrInfo info;
    info.SetColorScheme(5, chart);
    // Print mode is shared state that SetupGraph reads, so it has to be set first.
    GraphPrintMode(print);
    SetupGraph(chart, 44, QStringLiteral("DUT-7 TO-247"), info.ClrScheme(), true, 6);
    std::vector<double> r, c;
    double cum = 0, rc = 0;
    // Resistance grows in 200 equal steps of 0.0075 up to 1.5, while capacitance gains an
    // exponentially growing amount, from about 2e-6 to about 0.7. Both rise at every step.
    for (int i = 0; i < 200; ++i) {
      rc += 1.5 / 200;
      cum += 1e-4 * std::exp(rc * 6.5) * 0.02;
      r.push_back(rc);
      c.push_back(cum);
    }
    const float largest = float(r.back());
    float mx = largest, mn = 0, inc = 0;
    short minor = 0;
    NiceAxisRange(mx, mn, inc, minor, false, false, false);
    // The vertical range leaves out the ends of the curve: the top is taken from points below 95
    // percent of the largest resistance (1.425), the bottom from points above 10 percent (0.15).
    double topV = 0, botV = 1e6;
    for (size_t i = 0; i < r.size(); ++i) {
      if (c[i] > topV && r[i] < 0.95 * largest) topV = c[i];
      if (c[i] < botV && r[i] > 0.1 * largest) botV = c[i];
    }
    // Whole decades around the two values, with 0.05 of a decade to spare, so a value right at a
    // decade's edge gets one more. Here botV is about 7e-5, log -4.1, giving lo = -5; topV is
    // about 0.4, log -0.4, giving hi = 0. The axis runs from 1e-5 to 1.
    const int lo = int(std::floor(Log10OrZero(float(botV)) - 0.05));
    const int hi = int(std::floor(std::log(topV) / 2.3025851249694824 + 0.05)) + 1;
    for (int id : {kAxisLeft, kAxisRight}) {
      chart.Axis(id).Logarithmic = true;
      chart.Axis(id).SetMinMax(std::pow(10.0, lo), std::pow(10.0, hi));
      chart.Axis(id).MinorTickCount = 0;
      chart.Axis(id).Increment = 0;
    }
    // Logarithmic is not touched here because SetupGraph has already made the axes linear.
    for (int id : {kAxisBottom, kAxisTop}) {
      chart.Axis(id).Increment = inc;
      chart.Axis(id).SetMinMax(0, mx);
      chart.Axis(id).MinorTickCount = minor;
    }
    chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("0.##E-0");
    ScaleLogAxes(chart);
    AddLineSeries(chart, kSeriesPoint, 4, GraphColor(15), QString(), true, 0);
    // Adds each point and the midpoint to its successor, 398 in all. The last entry of r serves
    // just for a midpoint, so the curve stops short of 1.5, where the cursor line stands.
    for (size_t i = 0; i + 1 < r.size(); ++i) {
      chart.Series(0).AddXY(r[i], c[i]);
      chart.Series(0).AddXY((r[i] + r[i + 1]) / 2, (c[i] + c[i + 1]) / 2);
    }
    AddColorLine(chart, kAxisBottom, largest, GraphColor(10), false);
    // Text blocks are placed in chart pixels, so the resistance is converted first. The text is
    // fixed and must be changed along with the 1.5 in the loop above.
    AddTextBlock(chart, QStringLiteral(" 1.5"), chart.Series(0).CalcXPosValue(largest),
                 chart.AxisPosition(kAxisBottom) - 25, GraphColor(12), false, false, 11, true);
    FinishSeries(chart);
    Check(Save(chart, file), QSize(900, 560));
  }

  void pulseHistogram() {
    ChartControl chart;
    chart.resize(900, 560);
    connect(&chart, &ChartControl::AfterDraw, &chart, [&] { DrawDateStamp(chart); });
    clsGrInfo info;
    info.SetColorScheme(4, chart);
    // Set before SetupGraph, which writes the test number into the histogram's header for test
    // type 3.
    GraphTestNum(3);
    SetupGraph(chart, 7, QString(), info.ClrScheme(), true, 3, false);
    // A fixed seed gives the same 240 values, and so the same histogram, on each run.
    QRandomGenerator rng(7);
    std::vector<float> v;
    for (int i = 0; i < 240; ++i) {
      // Two uniform numbers become one normally distributed value with mean 25 and deviation 1.6.
      // The small addend keeps the logarithm away from 0, which generateDouble can return.
      const double u1 = rng.generateDouble() + 1e-12, u2 = rng.generateDouble();
      v.push_back(float(25 + 1.6 * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2)));
    }
    float mx = 0, mn = 10000;
    for (float x : v) {
      mx = std::max(mx, x);
      mn = std::min(mn, x);
    }
    float s = 0;
    short k = 0;
    NiceAxisRange(mx, mn, s, k, false, false, false);
    // A bar is half a minor interval wide: an increment of 2 with 3 minor ticks would give 2 / 4 /
    // 2 = 0.25.
    const float w = s / float(k + 1) / 2;
    // Rounded, not truncated, because the float quotient can land just under a whole number. One
    // more counter than bins is needed, as index 0 holds values at the very minimum.
    const int bins = RoundEven((mx - mn) / w);
    std::vector<int> counts(size_t(bins + 1), 0);
    float sum = 0, sq = 0;
    int largest = 0;
    for (float x : v) {
      // A value on a bin's edge belongs to the lower bin: 1.0 widths above mn gives floor(0.99) +
      // 1 = 1, while 1.5 widths gives 2. Bin c therefore ends at c * w + mn, where its bar is
      // drawn. The clamp keeps rounding from indexing outside counts.
      int b = int(std::floor((x - mn) / w - 0.01f)) + 1;
      b = std::clamp(b, 0, bins);
      largest = std::max(largest, ++counts[size_t(b)]);
      sum += x;
      sq += x * x;
    }
    const float n = float(v.size());
    const float avg = sum / n;
    // Sample deviation (divisor n - 1) from the running sums, without a second pass over the
    // values.
    const float sd = std::sqrt((n * sq - sum * sum) / ((n - 1) * n));
    float yTop = float(largest), yBot = 0, yInc = 0;
    short yMinor = 0;
    NiceAxisRange(yTop, yBot, yInc, yMinor, false, false, false);
    for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).SetMinMax(yBot, yTop);
    chart.Axis(kAxisLeft).Increment = yInc;
    chart.Axis(kAxisLeft).MinorTickCount = yMinor;
    chart.Axis(kAxisBottom).SetMinMax(mn, mx);
    chart.Axis(kAxisBottom).Increment = s;
    chart.Axis(kAxisBottom).MinorTickCount = k;
    AddLineSeries(chart, kSeriesBar, 4, GraphColor(12), QString(), true, 0);
    for (int c = 0; c <= bins; ++c) chart.Series(0).AddXY(c * w + mn, counts[size_t(c)]);
    chart.Repaint();
    for (float x : {avg - sd, avg, avg + sd}) AddColorLine(chart, kAxisBottom, x, GraphColor(11), false);
    const int topPos = chart.AxisPosition(kAxisTop);
    AddTextBlock(chart, QStringLiteral("A"), chart.Series(0).CalcXPosValue(avg), topPos, GraphColor(11), false, false, 12, true);
    AddTextBlock(chart, QStringLiteral("-S"), chart.Series(0).CalcXPosValue(avg - sd), topPos, GraphColor(11), false, false, 12, true);
    AddTextBlock(chart, QStringLiteral("+S"), chart.Series(0).CalcXPosValue(avg + sd), topPos, GraphColor(11), false, false, 12, true);
    const int left = chart.AxisPosition(kAxisLeft), right = chart.AxisPosition(kAxisRight);
    const int bottom = chart.AxisPosition(kAxisBottom);
    QStringList lines{QStringLiteral("File: Batch12"), QStringLiteral("Average Value = ") + QString::number(avg, 'f', 1) + " " + Deg() + "C",
                      QStringLiteral("Std Deviation = ") + QString::number(sd, 'f', 2) + " " + Deg() + "C",
                      QStringLiteral("Total Quantity = ") + QString::number(v.size())};
    // The text starts 1.5 percent of the plot's width in from the left axis and 3 percent of its
    // height below the top one.
    TextLines(chart, short(RoundEven(left + 0.015 * (right - left))), short(RoundEven(topPos + 0.03 * (bottom - topPos))), lines);
    const float limit = 28.5f;
    AddTextBlock(chart, QStringLiteral("B#2"), chart.Series(0).CalcXPosValue(limit) - 15, topPos + 20, GraphColor(10), false, false, 12, true);
    AddColorLine(chart, kAxisBottom, limit, GraphColor(10), false);
    Check(Save(chart, QStringLiteral("pulse_histogram.png")), QSize(900, 560));
    // Three cursor lines, their three letters, four text lines, and the limit's label and line
    // make 12. FinishSeries is not called here, so no mark tips add to the count.
    QCOMPARE(chart.ToolCount(), 3 + 3 + 4 + 2);
  }
};

KESTREL_QTEST_REGISTER(TestGraphSamples);

#include "test_GraphSamples.moc"
