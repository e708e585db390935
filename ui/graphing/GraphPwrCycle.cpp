// Power cycling: the relative-impedance history of one port with its
// end-of-life line, and the simulated junction temperature over one cycle.
#include "ui/graphing/modGraphicsPlots.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "ui/graphing/GraphError.h"
#include "ui/shell/modGlobals.h"

#include <cmath>

namespace modGraphics {

namespace {

// Index into the setup data of the end-of-life limit, held in percent: 120 there puts the line at
// 1.2.
constexpr int kSPC_ZmaxRel = 24;
const QString kDegC = QStringLiteral("\u00BA") + QStringLiteral("C");

// Reads an empty cell as 0, so that its marker value does not enter the arithmetic.
double Cell(const GrArray& a, int i, int j, int k) {
  const double v = a(i, j, k);
  return GrArray::IsEmptyCell(v) ? 0.0 : v;
}

// Raises when the setup is not an array or the field lies outside it. PlotPwrCycHistory catches
// this, so without a setup no history is drawn.
double SetupNumber(int field) {
  const Variant& s = modGlobals::G().gSetupData;
  if (!s.isArray()) throw GraphError(QStringLiteral("Subscript out of range"));
  const VBArray& a = s.array();
  if (field < a.LBound() || field > a.UBound()) throw GraphError(QStringLiteral("Subscript out of range"));
  return VB::Val(VB::CStr(a.get(field)));
}

// Entries count from 0, and a missing one raises instead of passing as 0.
double ConditionNumber(const std::vector<Variant>& c, int i) {
  if (i < 0 || size_t(i) >= c.size()) throw GraphError(QStringLiteral("Subscript out of range"));
  return VB::Val(VB::CStr(c[size_t(i)]));
}

QString ConditionText(const std::vector<Variant>& c, int i) {
  if (i < 0 || size_t(i) >= c.size()) throw GraphError(QStringLiteral("Subscript out of range"));
  return VB::CStr(c[size_t(i)]);
}

QString Whole(float v) { return VB::Format(Variant(double(v)), QStringLiteral("#")); }

}  // namespace

// For each port and point, history holds the impedance in column 1 and the time in column 2. An
// error ends the plot quietly, leaving on the chart what was drawn up to then.
void PlotPwrCycHistory(ChartControl& chart, GrArray history, int port) {
  const GraphStateRec& st = State();
  try {
    if (st.mChannel == 0 || !history.IsArray()) return;
    // The reference below averages the first three points, so fewer cannot be plotted.
    if (history.UBound(2) < 3) return;
    if (port < history.LBound(1)) port = history.LBound(1);
    // The starting level all values are measured against: 0.9, 1.0 and 1.1 give 1.0. A reference
    // of 0 ends the plot, as it would be the divisor in the next step.
    const float zRef = float((Cell(history, port, 1, 1) + Cell(history, port, 2, 1) + Cell(history, port, 3, 1)) / 3.0);
    if (zRef == 0) return;
    // Unfilled impedance cells become 0 in this step, so they can no longer be told from data; the
    // loop below has to find the end by the time column.
    for (int j = 1; j <= history.UBound(2); ++j) history(port, j, 1) = Cell(history, port, j, 1) / double(zRef);
    double zMax = 0, zMin = 1.0, tMax = 0;
    int count = 0;
    for (int j = 1; j <= history.UBound(2); ++j) {
      const double t = history(port, j, 2);
      // The first empty or zero time ends the record, and count is then the number of points that
      // are drawn.
      if (GrArray::IsEmptyCell(t) || t == 0) break;
      const double z = history(port, j, 1);
      if (z > zMax) zMax = z;
      if (z < zMin) zMin = z;
      if (t > tMax) tMax = t;
      ++count;
    }
    // Leaves room below the curve. Since zMin starts at 1, the axis begins at 0.8 or lower.
    zMin *= 0.8;
    // The end-of-life line stands at the limit itself, not at a value
    // rounded to one decimal.
    const float eol = float(SetupNumber(kSPC_ZmaxRel) / 100.0);
    // The limit takes part in the maximum, so the end-of-life line stays on the chart even while
    // the curve is far below it.
    SetAxisScales(chart, 0, float(tMax), float(zMin), std::max(float(zMax), eol), true);
    PlotChannelArray(chart, history, short(port), count, CurveColor(st.mChannel));
    AddColorLine(chart, kAxisLeft, eol, GraphColor(12), false);
    AddTextBlock(chart, QStringLiteral("End Of Life"), float(chart.AxisCalcPosValue(kAxisBottom, 0) + 5),
                 float(chart.AxisCalcPosValue(kAxisLeft, eol) - 20), GraphColor(12), false, false, 12, true);
  } catch (const std::exception&) {
  }
}

// The conditions are read by index: 1 is the duty cycle in percent, 2 the duration, 3 the power
// and 4 the reference temperature. Unlike PlotPwrCycHistory it passes errors on, so the caller has
// to catch them.
void PlotPwrCycSim(ChartControl& chart, const PwrCycSimResults& results, const std::vector<Variant>& conditions) {
  const float tjMax = results.TjMax, tjMin = results.TjMin, ts = results.TimeStep;
  if (!results.Samples.IsArray()) throw GraphError(QStringLiteral("Type mismatch"));
  const int n = results.Samples.UBound(2);
  QStringList lines{QStringLiteral("On-Power: ") + ConditionText(conditions, 3) + QStringLiteral("W"),
                    QStringLiteral("Duration: ") + ConditionText(conditions, 2) + QStringLiteral("sec"),
                    QStringLiteral("Duty Cycle: ") + ConditionText(conditions, 1) + QStringLiteral("%"),
                    QStringLiteral("Ref. Temp: ") + ConditionText(conditions, 4) + kDegC,
                    QString(),
                    QStringLiteral("Tj Maximum: ") + Whole(tjMax) + kDegC,
                    QStringLiteral("Tj Minimum: ") + Whole(tjMin) + kDegC,
                    QStringLiteral("Delta Tj: ") + Whole(tjMax - tjMin) + kDegC};
  // Leaves 5% beyond the last sample: 100 samples of 0.1 reach 10 and ask for 10.5. The start of
  // the next cycle is drawn there.
  float xMax = float(n) * ts * 1.05f, xMin = 0, inc = 0;
  short minor = 0;
  NiceAxisRange(xMax, xMin, inc, minor, false, true, false);
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).SetMinMax(xMin, xMax);
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Increment = inc;
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).MinorTickCount = minor;
  // Whole degrees with a margin of about 5 on each side: 25 and 80 give 20 and 85.
  float bottom = std::floor(tjMin - 4.9f), top = std::floor(tjMax + 5.1f);
  // Holds the range at 10 degrees or more around its middle: 48 to 55 becomes 46.5 to 56.5.
  if (top - bottom < 10) {
    top = (top + bottom) / 2 + 5;
    bottom = top - 10;
  }
  NiceAxisRange(top, bottom, inc, minor, false, true, false);
  // The temperature ticks stand at least one degree apart.
  if (inc < 1) inc = 1;
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).SetMinMax(bottom, top);
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).Increment = inc;
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).MinorTickCount = minor;
  const int s = chart.SeriesCount();
  const OleColor c = CurveColor(1), lineColour = GraphColor(11);
  AddColorLine(chart, kAxisLeft, tjMax, lineColour, false);
  AddColorLine(chart, kAxisLeft, tjMin, lineColour, false);
  const short tp = short(chart.AxisPosition(kAxisTop)), rp = short(chart.AxisPosition(kAxisRight));
  AddLineSeries(chart, kSeriesPoint, 4, c, QString(), true, 0);
  TextLines(chart, short(rp - 250), short(tp + 10), lines);
  ChartSeries& ser = chart.Series(s);
  for (int i = 1; i <= n; ++i) ser.AddXY(double(float(i) * ts), results.Samples(1, i), QString(), c);
  // Stopping mark for the second cycle, just short of the axis end.
  const float limit = 0.99f * xMax;
  const double duty = ConditionNumber(conditions, 1);
  // The duty cycle is the divisor of the period, so 0 is refused here; the first cycle is on the
  // chart by then.
  if (duty == 0) throw GraphError(QStringLiteral("Division by zero"));
  // The on-time divided by its share of the cycle: 2 seconds at 25% give a period of 8.
  const float period = float(ConditionNumber(conditions, 2) * 100.0 / duty);
  // The next cycle up to the end of the time axis (never beyond the table).
  for (int i = 1; i <= n; ++i) {
    // The same samples serve again, shifted by one period.
    const float x = float(i) * ts + period;
    ser.AddXY(x, results.Samples(1, i), QString(), c);
    // Tested after the point is added, so the curve runs up to or just past the mark instead of
    // ending before it.
    if (!(x < limit)) break;
  }
}

}  // namespace modGraphics
