// Measured transient curves of the test graph pages: the delta-Tj curves of
// one or every channel, the junction-temperature curve of one channel over a
// microsecond axis, and the two marks of a pulse test.
#include "ui/graphing/modGraphicsPlots.h"

#include "ui/graphing/GraphError.h"

#include <algorithm>
#include <cmath>

namespace modGraphics {

namespace {

double Entry(const GrArg& a, int i) { return a.IsArray() ? a.Arr(i) : a.Num; }

void MarksOf(ChartControl& chart, const GrArray& values, int row, int channel, float delay, int timeBase,
             const GrArray& levels, OleColor colour) {
  if (delay > 9) {
    const int k = RoundEven(double(delay) / double(timeBase));
    const float x = float(k) * float(timeBase) * 0.001f;
    MarkCurvePoint(chart, x, float(values(row, k)), colour);
  }
  MarkLevel(chart, float(levels(channel)), colour);
}

}  // namespace

void PlotTestCurves(ChartControl& chart, const GrArray& values, const GrArg& maxima, const GrArg& minima,
                    const GrArg& channels, int count, int timeBase, std::optional<float> delay,
                    const GrArray& levels) {
  if (count < 1) return;
  GraphStateRec& st = State();
  try {
    // Row of each channel's curve in the values array (0 = not present).
    std::vector<int> rowMap;
    if (channels.IsArray()) {
      rowMap.assign(size_t(std::max(0, channels.Arr.UBound(1)) + 1), 0);
      int next = 0;
      for (int i = 1; i <= channels.Arr.UBound(1); ++i)
        if (channels.Arr(i) == 1) rowMap[size_t(i)] = ++next;
    } else {
      rowMap.assign(9, 0);
      const int c = int(channels.Num);
      if (c < 0 || c > 8) throw GraphError(QStringLiteral("Subscript out of range"));
      rowMap[size_t(c)] = 1;
    }
    const bool allChannels = st.mGraphType == 2;
    // The row of a channel's curve, 0 when the values hold none for it; in
    // all-channels mode a channel beyond the selection simply has none.
    auto rowOf = [&](int ch) {
      if (ch >= 0 && size_t(ch) < rowMap.size()) return rowMap[size_t(ch)];
      if (allChannels) return 0;
      throw GraphError(QStringLiteral("Subscript out of range"));
    };
    if (allChannels) {
      if (maxima.IsArray()) {
        // The channel with the largest maximum among those with a curve
        // comes first: the maxima of the others do not count.
        GrArray drawn = maxima.Arr;
        for (int i = 1; i <= drawn.UBound(1); ++i)
          if (rowOf(i) == 0) drawn(i) = 0;
        st.mChannel = IndexOfPositiveMax(drawn);
      } else {
        st.mChannel = short(channels.Num);
      }
    }
    const int first = st.mChannel;
    if (first == 0) return;
    int row = rowOf(first);
    if (row == 0) {
      // Values whose selection claims no row hold the one curve of the
      // page's channel (the power-cycling page's per-port table); when the
      // selection claims the rows for other channels, none is this one's.
      const bool claimed = std::any_of(rowMap.begin(), rowMap.end(), [](int r) { return r > 0; });
      if (allChannels || claimed) return;
      row = values.LBound(1);
    }
    const int tt = st.mTestType;
    const bool minutes = tt == 2 || tt == 6;
    if (minutes && timeBase == 0) throw GraphError(QStringLiteral("Division by zero"));
    const float timeScale = minutes ? 1000.0f / float(timeBase) : float(timeBase);
    const float xMax = timeScale * float(count) / 1000.0f;
    float top = float(Entry(maxima, first));
    float bottom = float(Entry(minima, first));
    if (tt == 3) {
      const float lv = float(levels(first));
      if (lv > top) top = lv;
      top = top + (top - bottom) * 0.1f;
      if (top - bottom < 5) {
        const float centre = float(RoundEven(double(top + bottom))) / 2.0f;
        top = centre + 2.5f;
        bottom = top - 5;
      }
      if (bottom < 0) {
        top = 5;
        bottom = 0;
      }
    }
    SetAxisScales(chart, 0, xMax, bottom, top, tt == 3);
    // The sample window of the first channel serves every channel.
    int firstSample = 1, lastSample = count;
    if (!minutes) {
      bool trim = true;
      while (values(row, firstSample) == 0) {
        if (firstSample > 8) {
          firstSample = 1;
          trim = false;
          break;
        }
        ++firstSample;
      }
      if (trim) {
        while (values(row, lastSample) == 0) {
          --lastSample;
          if (lastSample <= firstSample) {
            lastSample = firstSample;
            break;
          }
        }
      }
    }
    auto draw = [&](int ch, int r) {
      const OleColor colour = CurveColor(ch);
      PlotChannelSamples(chart, values, r, firstSample, lastSample, timeScale, colour);
      if (tt == 3) MarksOf(chart, values, r, ch, delay.value(), timeBase, levels, colour);
    };
    draw(first, row);
    if (allChannels) {
      int ch = first;
      for (;;) {
        ch = (ch % 8) + 1;
        if (ch == first) break;
        if (rowOf(ch) == 0) continue;
        st.mChannel = short(ch);
        draw(ch, rowOf(ch));
      }
      st.mChannel = short(first);
    }
  } catch (const std::exception&) {
    // A failure ends the drawing; what was drawn stays.
  }
}

void PlotChannelCurves(ChartControl& chart, const GrArray& values, float topValue, float bottomValue,
                       const float& level, float interval, int count, float delay) {
  const GraphStateRec& st = State();
  float xMax = float(count) * interval, xMin = 0, inc = 0;
  short minor = 0;
  NiceAxisRange(xMax, xMin, inc, minor, false, true, false);
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).SetMinMax(xMin, xMax);
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Increment = inc;
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).MinorTickCount = minor;
  float bottom = std::floor(bottomValue - 0.2f);
  float top = topValue > level ? topValue + 1 : level + 0.2f;
  if (top - bottom < 10) {
    top = (top + bottom) / 2 + 5;
    bottom = top - 10;
  }
  NiceAxisRange(top, bottom, inc, minor, false, true, false);
  if (inc < 1) inc = 1;
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).SetMinMax(bottom, top);
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).Increment = inc;
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).MinorTickCount = minor;
  const int ch = st.mChannel;
  const OleColor colour = CurveColor(ch);
  AddLineSeries(chart, kSeriesPoint, 4, colour, QStringLiteral("Channel ") + QString::number(ch), true, 0);
  ChartSeries& s = chart.Series(chart.SeriesCount() - 1);
  for (int i = 1; i <= count; ++i) s.AddXY(double(float(i) * interval), values(ch, i), QString(), colour);
  if (delay > 9) {
    const int k = RoundEven(double(delay) / double(interval));
    MarkCurvePoint(chart, float(k) * interval, float(values(ch, k)), colour);
  }
  MarkLevel(chart, level, colour);
}

void MarkCurvePoint(ChartControl& chart, float x, float y, const OleColor& colour) {
  const int n = chart.SeriesCount();
  AddLineSeries(chart, kSeriesPoint, 1, colour, QString(), true, 0);
  ChartSeries& s = chart.Series(n);
  s.Pointer.HorizSize *= 3;
  s.Pointer.VertSize *= 3;
  s.Pointer.FillStyle = 1;
  s.AddXY(x, y, QString(), colour);
}

void MarkLevel(ChartControl& chart, float y, OleColor colour) {
  const int n = chart.SeriesCount();
  AddLineSeries(chart, kSeriesPoint, 0, colour, QString(), true, 0);
  ChartSeries& s = chart.Series(n);
  s.Pointer.HorizSize *= 6;
  s.Pointer.VertSize = 1;
  s.Pointer.FillStyle = 0;
  s.AddXY(0, y, QString(), colour);
}

}  // namespace modGraphics
