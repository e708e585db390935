// What the two power ports delivered during a test, and the distribution of
// the results of a pulse-test batch.
#include "ui/graphing/modGraphicsPlots.h"

#include "ui/graphing/GraphError.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modNumFormat.h"

#include <cmath>

namespace modGraphics {

namespace {

const QString kDeg = QStringLiteral("\u00BA");

// With 0 as the answer for a non-array or a missing dimension, the callers' loops from 1 simply do
// not run.
int UBoundOrZero(const GrArray& a, int dim) {
  try {
    return a.IsArray() ? a.UBound(dim) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

QString LeftTrimmed(const QString& s) {
  int i = 0;
  while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
  return s.mid(i);
}

// Padding in front of the number is removed because the callers supply their own space.
QString ValueText(double v) { return LeftTrimmed(modNumFormat::FormatSigFigs(Variant(v), 3)); }

}  // namespace

// Draws one or two rows of readings against time and labels each curve with a figure from values.
// Input it cannot use, including fewer than four readings, removes the chart's tools and draws
// nothing. Negative readings are set to 0 in the caller's array.
void PlotPortReadings(ChartControl& chart, const GrArray& values, GrArray& readings, int count, float step) {
  const int gt = State().mGraphType;
  if (!values.IsArray() || !readings.IsArray() || UBoundOrZero(readings, 2) < count || count < 4 ||
      (gt != 3 && gt != 4 && gt != 51)) {
    chart.ClearTools();
    return;
  }
  // The starting rows 1 and 3 serve type 4; type 3 moves to 2 and 4, and type 51 uses row 1 alone.
  int r1 = 1, r2 = 3;
  QString t1, t2, unit;
  if (gt == 3) {
    r1 = 2, r2 = 4, t1 = QStringLiteral("V-port I"), t2 = QStringLiteral("I-port I"), unit = QStringLiteral(" A");
  } else if (gt == 4) {
    t1 = QStringLiteral("V-port V"), t2 = QStringLiteral("I-port V"), unit = QStringLiteral(" V");
  } else {
    t1 = QStringLiteral("V-port Power"), unit = QStringLiteral(" W");
  }
  const bool two = gt != 51;
  // values is laid out differently from readings: type 3 labels its curves from entries 2 and 6,
  // type 4 from 1 and 5, and type 51 from entry 0.
  const QString label1 = QStringLiteral(" ") + ValueText(values(gt == 51 ? 0 : r1)) + unit;
  float top = 0;
  for (int r : two ? std::vector<int>{r1, r2} : std::vector<int>{r1})
    for (int i = 1; i <= count; ++i) {
      const double v = readings(r, i);
      if (v > top) top = float(v);
      if (v < 0) readings(r, i) = 0;
    }
  // Uses the same factor as the points in curve, so the last point falls on the axis end: 100
  // readings with a step of 0.001 reach 400 in both places.
  const float xMax = float(count) * step * 4 * 1000;
  if (top <= 1) chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("##0.0##");
  SetAxisScales(chart, 0, xMax, 0, top, true);
  auto curve = [&](int row, const QString& title, OleColor colour) {
    AddLineSeries(chart, kSeriesPoint, 4, colour, title, true, 0);
    ChartSeries& s = chart.Series(chart.SeriesCount() - 1);
    for (int i = 1; i <= count; ++i) s.AddXY(double(float(i) * step * 4000), readings(row, i), QString(), colour);
  };
  curve(r1, t1, GraphColor(10));
  if (two) curve(r2, t2, GraphColor(15));
  chart.Repaint();
  const ChartAxis& bottomAxis = std::as_const(chart).Axis(kAxisBottom);
  // Half the span is the middle of the axis because it starts at 0. The label is then moved left
  // by 4% of the canvas width.
  const float x = float(chart.AxisCalcPosValue(kAxisBottom, (bottomAxis.Maximum - bottomAxis.Minimum) / 2)) -
                  0.04f * float(chart.CanvasWidth());
  // The labels take their height from the middle reading; a count of 7 gives 3.5 and so reading 4.
  const int m = RoundEven(double(count) / 2);
  // The tool count tells a first drawing from a repeated one: a label is added when the count
  // equals addWhen, and moved in place when both labels exist. The first label must come before
  // the second, which expects to find one tool.
  auto label = [&](int row, const QString& text, OleColor colour, int addWhen, int toolIndex) {
    const float y = float(chart.AxisCalcPosValue(kAxisLeft, readings(row, m))) - 0.04f * float(chart.CanvasHeight());
    if (chart.ToolCount() == addWhen) AddTextBlock(chart, text, x, y, colour, false, false, 12, true);
    else if (chart.ToolCount() == 2) UpdateTextBlock(chart, short(toolIndex), text, x, y, false);
  };
  label(r1, label1, GraphColor(10), 0, 0);
  if (!two) return;
  label(r2, QStringLiteral(" ") + ValueText(values(r1 + 4)) + unit, GraphColor(15), 1, 1);
}

// Sorts the values into bins, draws them as bars and marks the mean, one standard deviation to
// each side and the positive limits. The mean and deviation are also left in State() for use
// outside this function.
void PlotPulseHistogram(ChartControl& chart, const GrArray& values, const GrArray& limits, const QString& fileName,
                        const QString& note) {
  const GraphStateRec& st = State();
  const int n = UBoundOrZero(values, 1);
  // The sample variance divides by n - 1, so two values are the least that work.
  if (n < 2) return;
  // The extremes start from the data (a fixed start would cut off values
  // above 10000 or leave the minimum above them).
  float maximum = float(values(1)), minimum = float(values(1));
  for (int i = 1; i <= n; ++i) {
    const float v = float(values(i));
    if (v > maximum) maximum = v;
    if (v < minimum) minimum = v;
  }
  float s = 0;
  short k = 0;
  // Widens the extremes to round axis ends and gives the major step s and minor tick count k. The
  // bins are built on these rounded ends, so the bars line up with the ticks.
  NiceAxisRange(maximum, minimum, s, k, false, false, false);
  // A bin is half a minor interval wide: a step of 1 with 4 minor ticks gives 1 / 5 / 2 = 0.1, so
  // a range of 3 has 30 bins.
  const double w = double(s) / double(k + 1) / 2.0;
  // Written this way round to refuse NaN along with zero; w is a divisor below.
  if (!(w > 0)) return;
  const int bins = std::max(1, RoundEven((double(maximum) - double(minimum)) / w));
  std::vector<int> counters(size_t(bins), 0);
  int largest = 0;
  // Bin c holds the values from minimum + c*w up to minimum + (c+1)*w; its
  // bar stands over that interval.
  for (int i = 1; i <= n; ++i) {
    // The small addition keeps a value on a bin edge from slipping into the bin below when the
    // division comes out as 2.9999999999 instead of 3.
    int bin = int(std::floor((values(i) - double(minimum)) / w + 1e-9));
    // A value equal to the maximum works out to index bins, one past the end, and is put into the
    // last bin.
    bin = std::clamp(bin, 0, bins - 1);
    largest = std::max(largest, ++counters[size_t(bin)]);
  }
  // Mean and sample variance in double precision, two passes: the one-pass
  // sum of squares in single precision loses every digit of a small spread
  // around a large value.
  double sum = 0;
  for (int i = 1; i <= n; ++i) sum += values(i);
  const double average = sum / n;
  double sq = 0;
  for (int i = 1; i <= n; ++i) sq += (values(i) - average) * (values(i) - average);
  const double variance = sq / double(n - 1);
  if (variance < 0) return;
  const double sd = std::sqrt(variance);
  State().mHistogramAverage = average;
  State().mHistogramStdDev = sd;

  float yTop = float(largest), yBottom = 0, yInc = 0;
  short yMinor = 0;
  NiceAxisRange(yTop, yBottom, yInc, yMinor, false, false, false);
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).SetMinMax(yBottom, yTop);
  chart.Axis(kAxisLeft).Increment = yInc;
  chart.Axis(kAxisLeft).MinorTickCount = yMinor;
  ChartAxis& xAxis = chart.Axis(kAxisBottom);
  xAxis.SetMinMax(minimum, maximum);
  xAxis.Increment = s;
  xAxis.MinorTickCount = k;
  if (s <= 0.0001f) xAxis.LabelFormat = QStringLiteral("0.0000");
  const int bar = chart.SeriesCount();
  AddLineSeries(chart, kSeriesBar, 4, GraphColor(12), QString(), true, 0);
  // The half places each bar at the centre of its bin: with a minimum of 10 and a width of 0.1 the
  // first stands at 10.05.
  for (int c = 0; c < bins; ++c)
    chart.Series(bar).AddXY(double(minimum) + (c + 0.5) * w, counters[size_t(c)], QString(), GraphColor(12));

  // Chooses the decimals for about three significant digits, between 0 and 4: 12.3 gets 2 - 1 = 1,
  // 0.05 gets 4, and 1500 would get -1 and is held at 0. Zero and negative values get 1.
  auto decimalsText = [](double v) {
    int d = v > 0 ? 2 - int(std::floor(std::log10(v))) : 1;
    d = std::clamp(d, 0, 4);
    return modNumFormat::FormatDecimals(Variant(v), short(d));
  };
  QString unit = st.mDeltaV ? QStringLiteral(" mV") : kDeg + QStringLiteral("C");
  if (st.mGraphType == 8) unit += QStringLiteral("/watt");
  // Painted before the pixel positions below are read, so that they belong to the axes just set.
  chart.Repaint();
  const OleColor c11 = GraphColor(11);
  for (double v : {average - sd, average, average + sd}) AddColorLine(chart, kAxisBottom, float(v), c11, false);
  const int topPos = chart.AxisPosition(kAxisTop);
  const ChartSeries& bars = std::as_const(chart).Series(bar);
  AddTextBlock(chart, QStringLiteral("A"), float(bars.CalcXPosValue(average)), float(topPos), c11, false, false, 12, true);
  AddTextBlock(chart, QStringLiteral("-S"), float(bars.CalcXPosValue(average - sd)), float(topPos), c11, false, false, 12,
               true);
  AddTextBlock(chart, QStringLiteral("+S"), float(bars.CalcXPosValue(average + sd)), float(topPos), c11, false, false, 12,
               true);
  const int left = chart.AxisPosition(kAxisLeft), right = chart.AxisPosition(kAxisRight);
  const int bottomPos = chart.AxisPosition(kAxisBottom);
  QStringList lines{QStringLiteral("File: ") + modDataNames::StripSuffix(fileName, QStringLiteral("_Pul.txt")),
                    QStringLiteral("Average Value =") + decimalsText(average) + QLatin1Char(' ') + unit,
                    QStringLiteral("Std Deviation =") + decimalsText(sd) + QLatin1Char(' ') + unit,
                    QStringLiteral("Total Quantity = ") + QString::number(n)};
  if (!note.isEmpty()) lines << note;
  // The text block starts 1.5% in from the left axis and 3% below the top one.
  TextLines(chart, short(RoundEven(left + 0.015 * (right - left))), short(RoundEven(topPos + 0.03 * (bottomPos - topPos))),
            lines);
  const int m = UBoundOrZero(limits, 1);
  for (int i = 1; i <= m; ++i) {
    const double lim = limits(i);
    // Entries that are not positive are skipped but keep their number: limits of 5, 0 and 8 are
    // marked B#1 and B#3.
    if (!(lim > 0)) continue;
    AddTextBlock(chart, QStringLiteral("B#") + QString::number(i), float(bars.CalcXPosValue(lim) - 15),
                 float(topPos + 20), GraphColor(10), false, false, 12, true);
    AddColorLine(chart, kAxisBottom, float(lim), GraphColor(10), false);
  }
}

}  // namespace modGraphics
