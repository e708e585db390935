// Junction (K-factor) calibration, power derating and thermocouple logging.
#include "ui/graphing/modGraphicsPlots.h"

#include "common/VBConv.h"
#include "ui/graphing/GraphError.h"
#include "ui/shell/modNumFormat.h"

#include <cmath>

namespace modGraphics {

namespace {

const QString kDegC = QStringLiteral("\u00BA") + QStringLiteral("C");

QString LeftTrimmed(const QString& s) {
  int i = 0;
  while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
  return s.mid(i);
}

// A single-precision time as its text of at most 7 significant digits says
// it (the text form of a Single read back), without going through text.
float SevenDigits(float v) {
  // Zero has no logarithm to take a digit count from, and infinity or NaN has no digits to round.
  if (v == 0 || !std::isfinite(v)) return v;
  const double d = double(v);
  // The decimal exponent sets how far to shift so that seven digits stand before the point:
  // 123.45678 has exponent 2 and scale 10^4, is rounded to 1234568 and comes back as 123.4568.
  const int e = int(std::floor(std::log10(std::fabs(d))));
  const double scale = std::pow(10.0, 6 - e);
  return float(std::nearbyint(d * scale) / scale);
}

// Channels 1, 2 and 3 get 15, 14 and 13, and channel 17 starts again at 15. Channel 9 is taken out
// of the sequence and gets 1 instead of 7.
int TcColorIndex(int c) { return c == 9 ? 1 : ((16 - c) % 16 + 16) % 16; }

// Adds one line series for each row of temps, with rows and points counted from 1. The caller
// decides the time scale through xOf, which turns a point number into its x value, so the linear
// and logarithmic plots share this code.
void TcCurves(ChartControl& chart, const GrArray& temps, const std::optional<QStringList>& labels,
              const std::function<double(int)>& xOf) {
  QString title;
  const int m = temps.UBound(2);
  for (int c = 1; c <= temps.UBound(1); ++c) {
    const OleColor colour = GraphColor(TcColorIndex(c));
    // The labels count from 0 and the channels from 1; a list that is too short gives an empty
    // title.
    if (labels) title = labels->value(c - 1);
    const int s = chart.SeriesCount();
    AddLineSeries(chart, kSeriesLine, PointerStyle(short(c)), colour, title, true, 0);
    ChartSeries& ser = chart.Series(s);
    for (int p = 1; p <= m; ++p) ser.AddXY(xOf(p), temps(c, p), QString(), colour);
  }
}

// Finds the range over all channels, passing over empty cells. The maximum does not drop below 0
// even when all readings are negative. A table with only empty cells leaves the minimum at its
// huge starting value.
void TcExtent(const GrArray& temps, float& maximum, float& minimum) {
  maximum = 0;
  minimum = 3.402823E+38f;
  for (int c = temps.LBound(1); c <= temps.UBound(1); ++c)
    for (int p = temps.LBound(2); p <= temps.UBound(2); ++p) {
      const float v = float(temps(c, p));
      if (GrArray::IsEmptyCell(temps(c, p))) continue;
      maximum = std::max(maximum, v);
      minimum = std::min(minimum, v);
    }
}

// Times of a log beyond the range of single precision cannot be drawn: the
// plot ends with an overflow before it touches the axes.
void RequireFiniteTime(float t) {
  if (!std::isfinite(t))
    throw GraphError(QStringLiteral("Overflow: the times of the log run past the largest time the graph can show"));
}

// Chooses the time format by the bottom axis maximum, so it has to run after the axis limits are
// set.
void TcLabelFormats(ChartControl& chart) {
  chart.Axis(kAxisBottom).LabelFormat =
      std::as_const(chart).Axis(kAxisBottom).Maximum > 1000 ? QStringLiteral("0.0E-0") : QStringLiteral("#,##0.###");
  chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("#,##0.0##");
}

}  // namespace

// Ten steps of roughly 1.25 times each that cover one decade; PlotTcLogLog multiplies them by
// powers of ten for its sample spacing.
const std::array<float, 10>& PreferredNumbers() {
  static const std::array<float, 10> k = {1.0f, 1.3f, 1.6f, 2.0f, 2.5f, 3.2f, 4.0f, 5.0f, 6.3f, 8.0f};
  return k;
}

// Draws the selected channel first and the other chosen ones after it, then adds the fit line and
// its figures if the selected channel is the only one with data. Channel numbers start at 1 and
// index both vectors directly, so slot 0 is not used and a selected channel of 0 draws nothing.
void PlotJunctionCalib(ChartControl& chart, const std::vector<bool>& selection,
                       const std::vector<JunctionCalibChannel>& data, int selectedChannel) {
  if (selectedChannel == 0) return;
  if (selectedChannel < 0 || size_t(selectedChannel) >= data.size())
    throw GraphError(QStringLiteral("Subscript out of range"));
  // The extents come from channels 1 to 8 whether they are chosen or not, so the range does not
  // depend on the selection.
  std::vector<GrArray> tables(9);
  for (size_t c = 1; c < data.size() && c < 9; ++c) tables[c] = data[c].Points;
  const Extents ext = DataExtents(tables);
  const JunctionCalibChannel& sel = data[size_t(selectedChannel)];
  int drawn = 0;
  if (sel.Points.IsArray()) ++drawn;
  AddScatterSeries(chart, ext, 1, 15, sel.Points, QStringLiteral("Ch") + QString::number(selectedChannel));
  int p = 2;
  for (size_t c = 1; c < selection.size(); ++c) {
    if (!selection[c] || int(c) == selectedChannel || c >= data.size()) continue;
    if (data[c].Points.IsArray()) ++drawn;
    // The extents went in with the selected channel, so the others pass none. The colour continues
    // downwards from its 15: 14 for the second series, 13 for the third. A skipped channel does
    // not use up a number.
    AddScatterSeries(chart, std::nullopt, p, short(16 - p), data[c].Points, QStringLiteral("Ch") + QString::number(c));
    ++p;
  }
  if (drawn != 1 || !sel.Fit || !sel.Points.IsArray()) return;
  const QStringList& fit = *sel.Fit;
  const double slope = VB::Val(fit.value(0)), offset = VB::Val(fit.value(1));
  const int s = chart.SeriesCount();
  AddLineSeries(chart, kSeriesLine, 4, GraphColor(12), QStringLiteral("Best Fit"), true, 0);
  ChartSeries& line = chart.Series(s);
  // The line is evaluated at the channel's own first-column values, so it spans just the measured
  // range.
  for (int k = sel.Points.LBound(1); k <= sel.Points.UBound(1); ++k) {
    const float x = float(sel.Points(k, 1));
    line.AddXY(x, double(float(slope * x + offset)), QString(), line.Color);
  }
  chart.Repaint();
  bool anyNegative = false;
  for (const QString& v : fit)
    if (VB::Val(v) < 0) {
      anyNegative = true;
      break;
    }
  static const char* const kHeads[4] = {"Slope(\u00BAC/V):  ", "Offset(\u00BAC):   ", "Mean Err(\u00BAC): ",
                                        "Max Err(\u00BAC):  "};
  QStringList lines;
  for (int i = 0; i < 4; ++i) {
    const QString v = fit.value(i);
    // When some value has a minus sign, the others get a space in its place so that the digits
    // line up.
    const QString pad = anyNegative && !(VB::Val(v) < 0) ? QStringLiteral(" ") : QString();
    lines << QString::fromUtf8(kHeads[i]) + pad + v;
  }
  TextLines(chart, short(chart.AxisPosition(kAxisRight) - 280), short(chart.AxisPosition(kAxisTop) + 25), lines);
}

// Draws one falling line per usable temperature, from its power at 30 down to zero power at the
// temperature itself. The caller's array is changed: values outside the range 0 to 300, both ends
// excluded, are overwritten with 0, and NaN goes the same way because it fails both comparisons.
void PlotPowerDerating(ChartControl& chart, float thermalResistance, GrArray& maxTemps) {
  if (!maxTemps.IsArray() || maxTemps.UBound(1) != 10 || thermalResistance == 0) return;
  float tMax = 0;
  bool any = false;
  for (int i = 1; i <= 10; ++i) {
    const double v = maxTemps(i);
    if (v > 0 && v < 300) {
      any = true;
      tMax = std::max(tMax, float(v));
    } else {
      maxTemps(i) = 0;
    }
  }
  if (!any) return;
  chart.Legend().Visible = false;
  // The hottest entry sets the power scale: 150 with a resistance of 2 gives (150 - 30) / 2 = 60.
  const float pMax = (tMax - 30) / thermalResistance;
  if (!(pMax > 0)) return;
  SetAxisScales(chart, 30, tMax, 0, pMax, true);
  chart.Repaint();
  const QString label = (CurrGraphType() == 17 ? QStringLiteral("Device Rja =") : QStringLiteral("Device Rjc =")) +
                        QLatin1Char(' ') +
                        LeftTrimmed(modNumFormat::FormatSigFigs(Variant(double(thermalResistance)), 3) +
                                    QStringLiteral(" ") + kDegC + QStringLiteral("/watt"));
  AddTextBlock(chart, label, float(chart.AxisPosition(kAxisLeft) + 100), float(chart.AxisPosition(kAxisBottom) - 100),
               GraphColor(14), true, false, 14, false);
  int hotX = 0, hotY = 0;
  for (int i = 1; i <= 10; ++i) {
    const float t = float(maxTemps(i));
    if (!(t > 0)) continue;
    const int s = chart.SeriesCount();
    AddLineSeries(chart, kSeriesLine, 0, GraphColor(13), QString(), false, 0);
    ChartSeries& ser = chart.Series(s);
    ser.LinePen.Width = 2;
    const float p = (t - 30) / thermalResistance;
    // At 30 or below the power would be zero or negative, so the series is left without points or
    // a label.
    if (!(t > 30)) continue;
    ser.AddXY(30, p, QString(), ser.Color);
    ser.AddXY(t, 0, QString(), ser.Color);
    // The label belongs at the middle of the line: for 150 and a resistance of 2 that is x = 90, y
    // = 30.
    const int px = std::as_const(chart).Series(s).CalcXPosValue((t - 30) / 2 + 30);
    const int py = std::as_const(chart).Series(s).CalcYPosValue(p / 2);
    AddTextBlock(chart, QString::number(int(std::floor(t))), float(px + 30), float(py - 5), GraphColor(14), false, false,
                 12, false);
    // Exact comparison works here because tMax was taken from these same cells with the same
    // conversion to float. When several are equal, the last one gets the mark.
    if (t == tMax) {
      hotX = px;
      hotY = py - 5;
    }
  }
  AddTextBlock(chart, QStringLiteral("Tj max:"), float(hotX + 10), float(hotY - 25), GraphColor(14), false, true, 12,
               false);
}

void PlotTcLogLinear(ChartControl& chart, const GrArray& temps, float interval,
                     const std::optional<QStringList>& labels) {
  if (!(interval > 0) || !temps.IsArray()) return;
  float maximum = 0, minimum = 0;
  TcExtent(temps, maximum, minimum);
  const int m = temps.UBound(2);
  // The axis runs one interval past the last sample: 10 samples at 0.5 give an end of 5.5.
  const float xMax = interval * float(m + 1);
  // The axis set goes first: a log that cannot be drawn leaves none of the
  // last graph's scales behind on the empty chart.
  chart.ResetAxes();
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Logarithmic = false;
  RequireFiniteTime(xMax);
  SetAxisScales(chart, 0, xMax, minimum, maximum, true);
  TcLabelFormats(chart);
  TcCurves(chart, temps, labels, [&](int p) { return double(SevenDigits(float(p) * interval)); });
}

// Rebuilds the sample times of a log whose spacing grows with time, then draws it on a logarithmic
// time axis. An interval that is not above 0, NaN included, returns before the chart is touched.
void PlotTcLogLog(ChartControl& chart, const GrArray& temps, float interval, const std::optional<QStringList>& labels) {
  if (!(interval > 0) || !temps.IsArray()) return;
  float maximum = 0, minimum = 0;
  TcExtent(temps, maximum, minimum);
  const int m = temps.UBound(2);
  // Slot 0 is unused so that t matches the point numbers, and t[1] exists even when the table has
  // no points.
  std::vector<float> t(size_t(std::max(m, 1)) + 1, 0.0f);
  t[1] = interval;
  // Each gap is the next preferred number times the interval, ten times larger after every ten
  // points. With an interval of 1 the times are 1, 2.3, 3.9 and so on, and the gap before point 11
  // is 10.
  for (int k = 2; k <= m; ++k)
    t[size_t(k)] = t[size_t(k - 1)] + PreferredNumbers()[size_t((k - 1) % 10)] * std::pow(10.0f, float((k - 1) / 10)) * interval;
  chart.ResetAxes();   // as for the linear log: nothing of the last graph's scales stays
  // The times are running sums of positive gaps, so an overflow carries through to the last one
  // and checking that is enough.
  RequireFiniteTime(t[size_t(std::max(m, 1))]);
  // A logarithmic axis cannot start at 0: it starts at the decade of the
  // first sample.
  const double low = std::pow(10.0, std::floor(std::log10(double(t[1]))));
  for (int id : {kAxisBottom, kAxisTop}) {
    ChartAxis& a = chart.Axis(id);
    a.Logarithmic = true;
    a.SetMinMax(low, t[size_t(std::max(m, 1))]);
    a.Increment = 0;
    a.MinorTickCount = 0;
  }
  float inc = 0;
  short minor = 0;
  // Adjusts the limits in place and supplies the increment and minor ticks, so it has to come
  // before the value axes are set.
  NiceAxisRange(maximum, minimum, inc, minor, false, false, false);
  for (int id : {kAxisLeft, kAxisRight}) {
    chart.Axis(id).SetMinMax(minimum, maximum);
    chart.Axis(id).Increment = inc;
    chart.Axis(id).MinorTickCount = minor;
  }
  ScaleLogAxes(chart);
  TcLabelFormats(chart);
  TcCurves(chart, temps, labels, [&](int p) { return double(t[size_t(p)]); });
}

}  // namespace modGraphics
