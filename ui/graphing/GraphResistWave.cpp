// Stored steady-state resistances of several devices against the test
// condition, and the junction temperature rise of an arbitrary-waveform
// simulation over the number of cycles.
#include "ui/graphing/modGraphicsPlots.h"

#include "ui/graphing/GraphError.h"

#include <algorithm>
#include <cmath>

namespace modGraphics {

void PlotResistVsCondition(ChartControl& chart, const GrArray& values, int numCurves, const GrArray& counts,
                           const std::optional<QStringList>& names) {
  float smallest[3] = {0, 10000, 10000}, largest[3] = {0, 0, 0};
  auto countOf = [&](int c) { return int(counts(c)); };
  for (int k = 1; k <= 2; ++k)
    for (int c = 1; c <= numCurves; ++c)
      for (int i = 1; i <= countOf(c); ++i) {
        const float v = float(values(i, k, c));
        if (v > largest[k]) largest[k] = v;
        if (v < smallest[k]) smallest[k] = v;
      }
  const int gt = CurrGraphType();
  if (gt == 21 || gt == 22) smallest[1] = 0;
  const float mean = (largest[2] + smallest[2]) / 2;
  if (1.1f * mean > largest[2]) {
    largest[2] = 1.1f * mean;
    smallest[2] = 0.85f * (largest[2] + smallest[2]) / 2;
  }
  SetAxisScales(chart, smallest[1], largest[1], smallest[2], largest[2], false);
  QString name;
  for (int c = 1; c <= numCurves; ++c) {
    // Curve 9 takes index 1; beyond the palette the indexes cycle.
    const int index = c == 9 ? 1 : ((16 - c) % 16 + 16) % 16;
    const OleColor colour = GraphColor(index);
    if (names) {
      if (c - 1 >= names->size()) throw GraphError(QStringLiteral("Subscript out of range"));
      name = names->at(c - 1);
    }
    const int s = chart.SeriesCount();
    AddLineSeries(chart, kSeriesLine, PointerStyle(short(c)), colour, name, true, 0);
    const int n = countOf(c);
    std::vector<std::pair<double, double>> p;
    p.reserve(size_t(std::max(0, n)));
    for (int j = 1; j <= n; ++j) p.emplace_back(values(j, 1, c), values(j, 2, c));
    // By ascending condition; equal conditions keep their order.
    std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ChartSeries& ser = chart.Series(s);
    for (const auto& [x, y] : p) ser.AddXY(x, y, QString(), colour);
  }
}

void PlotWaveformSim(ChartControl& chart, const GrArray& sim, int count) {
  // count is the cycle the run reached; the table's columns are its rows,
  // which skip cycles once a run goes beyond its 10000 rows.
  const int rows = sim.Dims() == 2 ? sim.UBound(2) : 0;
  float top = 0;
  for (int i = 1; i <= rows; ++i)
    if (float(sim(2, i)) > top) top = float(sim(2, i));
  top *= 1.05f;
  const float inc = top > 50 ? 10 : top > 10 ? 5 : top > 5 ? 1 : top > 1 ? 0.5f : 0.1f;
  for (int id : {kAxisLeft, kAxisRight}) {
    chart.Axis(id).SetMinMax(0, top);
    chart.Axis(id).Increment = inc;
  }
  int d = int(std::floor(Log10OrZero(float(count))));
  if (std::pow(10.0, d) < count) ++d;
  for (int id : {kAxisBottom, kAxisTop}) {
    chart.Axis(id).Logarithmic = true;
    chart.Axis(id).SetMinMax(1, std::pow(10.0, d));
    chart.Axis(id).MinorTickCount = 0;
  }
  ScaleLogAxes(chart);
  const OleColor colour = GraphColor(15);
  const int s = chart.SeriesCount();
  AddLineSeries(chart, kSeriesPoint, 4, colour, QString(), true, 0);
  ChartSeries& ser = chart.Series(s);
  for (int i = 1; i <= rows; ++i)
    if (float(sim(2, i)) > 0.0001f) ser.AddXY(sim(1, i), sim(2, i), QString(), colour);
}

}  // namespace modGraphics
