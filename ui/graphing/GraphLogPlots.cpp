// One curve over a logarithmic time axis whose decades come from the curve
// itself (heating curves, compact models, square-wave and RC model
// simulations); further curves of the same graph keep the axes of the first.
#include "ui/graphing/modGraphicsPlots.h"

#include "common/VBFormat.h"
#include "ui/graphing/GraphError.h"

#include <cmath>

namespace modGraphics {

namespace {
// Outlives the single call: LogPlots compares the scale of a new curve with what the last scaled
// curve left here, and LogAxisScale hands out the same record for reading and changing.
LogAxisScaleRec gLogAxisScale;
// Not owned here. It may be null, and each use below tests it first.
LogPlotsWindow* gWindow = nullptr;
}  // namespace

LogAxisScaleRec& LogAxisScale() { return gLogAxisScale; }
void SetLogPlotsWindow(LogPlotsWindow* window) { gWindow = window; }

// The limit is a float like the argument. 0.01f is slightly below the double 0.01, so a comparison
// in double would send a duty cycle of 1% to the second format. 0.25 reads "25%" and 0.004 reads
// "0.4%".
QString DutyCycleLabel(float dutyCycle) {
  // The whole percentage, so that a duty cycle of 1 reads 100%.
  if (dutyCycle >= 0.01f) return QString::number(RoundEven(100.0 * double(dutyCycle))) + QStringLiteral("%");
  return VB::Format(Variant(100.0 * double(dutyCycle)), QStringLiteral("0.0")) + QStringLiteral("%");
}

// Mode 0 scales the axes and draws row 2 of the table; mode 1 does the same with yValues. Modes 2
// and 3 draw the table or yValues on the axes as they stand. Row 1 of the table supplies the time
// in each case.
void LogPlots(ChartControl& chart, int mode, bool keepScale, const GrArray& table, int firstPoint, int lastPoint,
              const GrArray& yValues, QStringList& textLines, const QString& seriesTitle, int colourIndex,
              int pointerStyle, float dutyCycle, int showTextBlock, bool normalized, QString& errorText) {
  errorText.clear();
  try {
    LogAxisScaleRec& L = gLogAxisScale;
    // A copy, taken before L is overwritten below; the keep test needs the old values.
    const LogAxisScaleRec prev = L;
    // The count before adding is the index the new series will get, and 0 marks the first curve of
    // the graph.
    const int newIndex = chart.SeriesCount();
    // Limited to the first curve, so that further curves do not put the prefix in front of the
    // title again.
    if (normalized && newIndex == 0) {
      ChartAxis& a = chart.Axis(kAxisLeft);
      a.TitleCaption = QStringLiteral("Normalized ") + a.TitleCaption;
    }
    const OleColor colour = GraphColor(colourIndex);
    const int gt = CurrGraphType();
    const int ub = table.UBound(2);

    auto plotTable = [&] {
      AddLineSeries(chart, kSeriesPoint, pointerStyle, colour, seriesTitle, true, 0);
      bool wanted = gt == 14 || gt == 15 || gt == 28 || gt == 29;
      for (int i = firstPoint; i <= lastPoint; ++i) {
        if (i > ub) continue;
        chart.Series(newIndex).AddXY(table(1, i), table(2, i), QString(), colour);
        // The duty cycle label goes level with the third point of the curve, once per curve and
        // only for the graph types in wanted.
        if (i == firstPoint + 2 && wanted) {
          wanted = false;
          if (newIndex == 0) chart.Repaint();
          const int topPos = chart.AxisPosition(kAxisTop), leftPos = chart.AxisPosition(kAxisLeft);
          const QString text = DutyCycleLabel(dutyCycle);
          if (newIndex == 0) chart.Repaint();
          // The point's pixel height is taken relative to the top axis and moved down by 38: a
          // point at 200 with the axis at 50 gives 188.
          const int y = RoundEven(std::as_const(chart).Series(newIndex).CalcYPosValue(table(2, i)) - topPos + 38);
          AddTextBlock(chart, text, float(leftPos), float(y), GraphColor(14), false, false, 12, false);
        }
      }
      if (gt == 48) {
        // The line and its value are drawn only for a positive result. The text stands 30 pixels
        // left of the axis and 25 above the line.
        const float rjc = JedecRjc();
        if (rjc > 0) {
          AddColorLine(chart, kAxisLeft, rjc, GraphColor(12), false);
          AddTextBlock(chart, VB::Format(Variant(double(rjc)), QStringLiteral("0.000")),
                       float(chart.AxisPosition(kAxisLeft) - 30),
                       float(std::as_const(chart).Series(0).CalcYPosValue(rjc) - 25), GraphColor(14), false, false, 12,
                       true);
        }
      }
    };
    auto plotList = [&] {
      AddLineSeries(chart, kSeriesPoint, pointerStyle, colour, seriesTitle, true, 0);
      // The list may be shorter than the requested range, so the loop ends at whichever comes
      // first.
      const int last = std::min(lastPoint, yValues.UBound(1));
      for (int i = firstPoint; i <= last; ++i)
        chart.Series(newIndex).AddXY(table(1, i), yValues(i), QString(), colour);
      if (showTextBlock != 0) {
        const int top = chart.AxisPosition(kAxisTop), bottom = chart.AxisPosition(kAxisBottom);
        // The text starts 3% down the plot area: with the top at 40 and the bottom at 440 it
        // begins at 52.
        TextLines(chart, 170, short(RoundEven(top + 0.03 * (bottom - top))), textLines);
      }
    };
    // These modes leave before L is changed, so the stored scale stays that of the last curve that
    // set it.
    if (mode == 2) return plotTable();
    if (mode == 3) return plotList();

    const bool logY = gt == 10 || gt == 12 || gt == 15 || gt == 27 || gt == 29 || gt == 32;
    auto yOf = [&](int i) { return mode == 1 ? yValues(i) : table(2, i); };
    double maximum = 0;
    for (int i = firstPoint; i <= lastPoint && i <= ub; ++i) maximum = std::max(maximum, yOf(i));
    L.ScaleMax = normalized ? 1.0f : float(maximum);
    float threshold = 0, inc = 0;
    short minor = 0;
    if (logY) {
      // A normalized curve gets decade 1 here, and one is taken off again when the axis is set:
      // 10^(1-1) = 1 is the top.
      L.YTopDecade = normalized ? short(1) : short(DecadeOf(maximum) + 1);
      threshold = 0.000001f;
    } else {
      float mn = 0;
      // Supplies the tick spacing along with the range. mn is not used afterwards, because the
      // linear axis is set to start at 0.
      NiceAxisRange(L.ScaleMax, mn, inc, minor, normalized, false, false);
      // Thresholds are fractions of the maximum. With a maximum of 50, the linear time axis starts
      // around the first point above 0.25.
      threshold = 0.005f;
    }
    float upperX = 0, lowerX = 0, lowerY = 0;
    bool fromWindow = false;
    if (mode == 0 && gWindow) fromWindow = gWindow->OkMaxMinXvalues(upperX, lowerX, threshold, lowerY, firstPoint, lastPoint);
    if (!fromWindow) {
      for (int i = lastPoint; i >= firstPoint; --i) {
        if (i > ub) continue;
        // Searching backwards finds the last point still below 99.5% of the maximum, so a long
        // flat tail does not stretch the time axis. For a maximum of 50 that is the last value
        // under 49.75.
        if (yOf(i) / maximum < 0.995) {
          upperX = float(table(1, i));
          break;
        }
      }
      for (int i = firstPoint; i <= lastPoint && i <= ub; ++i) {
        if (yOf(i) / maximum > threshold) {
          lowerX = float(table(1, i));
          lowerY = float(table(2, i));
          break;
        }
      }
    }
    // One decade is added so the axis ends above the point: decade 1 gives an upper end of 10^2 =
    // 100.
    L.XTopDecade = short(DecadeOf(upperX) + 1);
    // The window may move lowerX for these wave forms, so this has to happen before the bottom
    // decade is taken from it.
    if ((gt == 14 || gt == 28) && gWindow) gWindow->AdjustWaveFormXlow(lowerX, firstPoint, lastPoint, false);
    if (gt == 15 && gWindow) gWindow->AdjustWaveFormXlow(lowerX, firstPoint, lastPoint, true);
    // The time axis starts no lower than 10^-6.
    L.XBottomDecade = std::max<short>(DecadeOf(lowerX), -6);
    L.YBottomDecade = DecadeOf(lowerY);
    // The axis needs at least one decade between its ends. Otherwise the function stops with a
    // message before touching the axis limits or adding a series.
    if (L.XTopDecade - L.XBottomDecade <= 0) {
      errorText = QStringLiteral("No significant data points to graph!");
      return;
    }
    // Even when the caller wants the scale kept, the axes are set anew if the decades differ, or
    // on a linear y axis if the maximum does.
    const bool keep = keepScale && L.XTopDecade == prev.XTopDecade && L.XBottomDecade == prev.XBottomDecade &&
                      (logY ? L.YTopDecade == prev.YTopDecade : L.ScaleMax == prev.ScaleMax);
    if (!keep) {
      for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).Logarithmic = logY;
      for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Logarithmic = true;
      if (logY) {
        const double top = std::pow(10.0, normalized ? L.YTopDecade - 1 : L.YTopDecade);
        for (int id : {kAxisLeft, kAxisRight}) {
          chart.Axis(id).Increment = 0;
          chart.Axis(id).SetMinMax(std::pow(10.0, L.YBottomDecade), top);
          chart.Axis(id).MinorTickCount = 0;
        }
        chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("0.##E-0");
      } else {
        for (int id : {kAxisLeft, kAxisRight}) {
          chart.Axis(id).Increment = inc;
          chart.Axis(id).SetMinMax(0, L.ScaleMax);
          chart.Axis(id).MinorTickCount = minor;
        }
      }
      for (int id : {kAxisBottom, kAxisTop}) {
        chart.Axis(id).SetMinMax(std::pow(10.0, L.XBottomDecade), std::pow(10.0, L.XTopDecade));
        chart.Axis(id).MinorTickCount = 0;
      }
      chart.Axis(kAxisBottom).LabelFormat = QStringLiteral("0.##E-0");
      for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Increment = 0;
      ScaleLogAxes(chart);
    }
    if (mode == 0) plotTable();
    else plotList();
  } catch (const std::exception& e) {
    errorText = QString::fromStdString(e.what());
  }
}

}  // namespace modGraphics
