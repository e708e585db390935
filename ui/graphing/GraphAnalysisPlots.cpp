// Transient-analysis plots: a structure function (K or C over R on a
// logarithmic value axis), a spectrum or model curve over a logarithmic time
// axis, and the comparisons of several named curves of either kind.
#include "ui/graphing/modGraphicsPlots.h"

#include "ui/graphing/GraphError.h"
#include "ui/shell/modNumFormat.h"

#include "common/VBConv.h"

#include <cmath>

namespace modGraphics {

namespace {

// Replaced as a whole by SetPlotSources and shared by the module; a member without a function has
// to be tolerated, as JedecRjc does.
PlotSources gSources;

const QString kNoData = QStringLiteral("No significant data points to graph!");

// log10 as the builders compute it: ln over the single-precision ln 10, so an
// exact power of ten comes out just below its exponent.
double Log10S(double v) {
  // Written as a negated test so that NaN is refused along with zero and negative values.
  if (!(v > 0)) throw GraphError(QStringLiteral("Invalid procedure call or argument"));
  return std::log(v) / 2.3025851249694824;
}

QString LeftTrimmed(const QString& s) {
  int i = 0;
  while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
  return s.mid(i);
}

QString SigFigs(double v, int digits) { return LeftTrimmed(modNumFormat::FormatSigFigs(Variant(v), short(digits))); }

// Puts the word before whatever caption the left axis has, so the plain caption has to be in place
// before the plot is called.
void NormalizeCaption(ChartControl& chart) {
  ChartAxis& a = chart.Axis(kAxisLeft);
  a.TitleCaption = QStringLiteral("Normalized ") + a.TitleCaption;
}

// Logarithmic value axis (left/right) over 10^lo..10^hi, linear R axis 0..rMax.
void StructFcnAxes(ChartControl& chart, short lo, short hi, float rMax, float inc, short minor) {
  // Both axis pairs are set outright, because TimeAxes leaves the opposite choice on the same
  // axes.
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).Logarithmic = true;
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Logarithmic = false;
  for (int id : {kAxisBottom, kAxisTop}) {
    chart.Axis(id).Increment = inc;
    chart.Axis(id).SetMinMax(0, rMax);
    chart.Axis(id).MinorTickCount = minor;
  }
  for (int id : {kAxisLeft, kAxisRight}) {
    chart.Axis(id).SetMinMax(std::pow(10.0, lo), std::pow(10.0, hi));
    chart.Axis(id).MinorTickCount = 0;
  }
  chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("0.##E-0");
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).Increment = 0;
  ScaleLogAxes(chart);
}

// Linear value axis (left/right) 0..top, logarithmic time axis 10^lo..10^hi.
void TimeAxes(ChartControl& chart, short lo, short hi, float top, float inc, short minor) {
  for (int id : {kAxisLeft, kAxisRight}) chart.Axis(id).Logarithmic = false;
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Logarithmic = true;
  for (int id : {kAxisLeft, kAxisRight}) {
    chart.Axis(id).Increment = inc;
    chart.Axis(id).SetMinMax(0, top);
    chart.Axis(id).MinorTickCount = minor;
  }
  for (int id : {kAxisBottom, kAxisTop}) {
    chart.Axis(id).SetMinMax(std::pow(10.0, lo), std::pow(10.0, hi));
    chart.Axis(id).MinorTickCount = 0;
  }
  chart.Axis(kAxisBottom).LabelFormat = QStringLiteral("0.##E-0");
  for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Increment = 0;
  ScaleLogAxes(chart);
}

// Points i and the midpoint to i + 1; the last sample itself is left out.
void AddWithMidpoints(ChartSeries& s, const QVector<double>& x, const QVector<double>& y, OleColor colour) {
  // The count comes from y, and n samples give 2(n - 1) points: x values 0, 2, 6 are drawn at 0,
  // 1, 2 and 4. Fewer than two samples draw nothing. If x is shorter than y, the exception comes
  // after the earlier points have already been added.
  for (int i = 0; i + 1 < y.size(); ++i) {
    if (i + 1 >= x.size()) throw GraphError(QStringLiteral("Subscript out of range"));
    s.AddXY(x[i], y[i], QString(), colour);
    s.AddXY((x[i] + x[i + 1]) / 2, (y[i] + y[i + 1]) / 2, QString(), colour);
  }
}

QString Describe(const std::exception& e) { return QString::fromStdString(e.what()); }

}  // namespace

void SetPlotSources(const PlotSources& sources) { gSources = sources; }
// Without a source the result is 0, which RKPlots takes to mean that there is no value to mark.
float JedecRjc() { return gSources.JedecRjc ? gSources.JedecRjc() : 0.0f; }

// Curve 0 gets 15, curve 15 gets 0 and curve 16 starts again at 15. The added 16 is needed because
// the remainder of a negative number is negative in C++: (15 - 16) % 16 is -1, which then becomes
// 15.
int CycledColorIndex(int c) { return ((15 - c) % 16 + 16) % 16; }

// Works out both axis ranges from the samples before it sets the axes, then adds the curve and
// marks its largest x. Nothing derived from std::exception leaves the function: such failures come
// back as text in errorText, which is empty after success.
void PlotStructFcn(ChartControl& chart, const QVector<double>& x, const QVector<double>& y, int colourIndex,
                   int pointerStyle, bool normalize, QString& errorText) {
  errorText.clear();
  try {
    // Read before the series is added, so that it is the number of the new series afterwards.
    const int index = chart.SeriesCount();
    if (normalize) NormalizeCaption(chart);
    const OleColor colour = GraphColor(colourIndex);
    // Starting at 0 means that negative x values cannot set the range.
    float largest = 0;
    for (double v : x)
      if (float(v) > largest) largest = float(v);
    float rMax = largest, rMin = 0, inc = 0;
    short minor = 0;
    NiceAxisRange(rMax, rMin, inc, minor, normalize, false, false);
    double top = 0, bottom = 1000000;
    for (int i = 0; i < y.size(); ++i) {
      if (i >= x.size()) throw GraphError(QStringLiteral("Subscript out of range"));
      // The ends of the curve are kept out of the value range so that a steep start or finish does
      // not stretch the axis. With a largest x of 2, the top is sought among samples with x below
      // 1.9 and the bottom among those above 0.2.
      if (y[i] > top && x[i] < 0.95 * largest) top = y[i];
      if (y[i] < bottom && x[i] > 0.1 * largest) bottom = y[i];
    }
    // The 0.05 leaves some room below the curve: a bottom of 0.012 gives -1.92 - 0.05 and so
    // decade -2, but 0.011 gives -1.96 - 0.05 and so decade -3.
    const short lo = short(std::floor(Log10OrZero(float(bottom)) - 0.05));
    // The margin also makes up for Log10S falling just short at exact powers: a top of 1000 gives
    // about 3.05, so the axis ends at 10^4. A top still at 0, with no usable sample, makes Log10S
    // throw.
    const short hi = short(std::floor(Log10S(top) + 0.05) + 1);
    if (hi - lo <= 0) {
      errorText = kNoData;
      return;
    }
    StructFcnAxes(chart, lo, hi, rMax, inc, minor);
    AddLineSeries(chart, kSeriesPoint, pointerStyle, colour, QString(), true, 0);
    AddWithMidpoints(chart.Series(index), x, y, colour);
    // The line and its label both stand at the largest x. The label needs pixels, so its position
    // is asked of the new series once the axes and the points are in place.
    AddColorLine(chart, kAxisBottom, largest, GraphColor(10), false);
    const QString label = QStringLiteral(" ") + SigFigs(largest, 4);
    const float top2 = float(chart.AxisPosition(kAxisBottom) - 25);
    const float left = float(std::as_const(chart).Series(index).CalcXPosValue(largest));
    AddTextBlock(chart, label, left, top2, GraphColor(12), false, false, 11, true);
  } catch (const std::exception& e) {
    errorText = Describe(e);
  }
}

// Takes the time range from the first and last x, so the samples are expected in ascending order
// of time. Failures are reported through errorText, as in PlotStructFcn.
void PlotSpectrum(ChartControl& chart, const QVector<double>& x, const QVector<double>& y, int colourIndex,
                  int pointerStyle, bool normalize, QString& errorText, const std::optional<Variant>& upperTime) {
  errorText.clear();
  try {
    const int index = chart.SeriesCount();
    const OleColor colour = GraphColor(colourIndex);
    if (normalize) NormalizeCaption(chart);
    float top = 0;
    for (double v : y)
      if (float(v) > top) top = float(v);
    // A normalized curve gets 1 as the starting top for the axis whatever its own peak is.
    float axisTop = normalize ? 1.0f : top, bottom = 0, inc = 0;
    short minor = 0;
    NiceAxisRange(axisTop, bottom, inc, minor, normalize, false, false);
    if (x.isEmpty()) throw GraphError(QStringLiteral("Subscript out of range"));
    // Leaves a whole decade free before the first sample, but does not go below 10^-6: a first
    // time of 0.0002 has its floor at -4 and starts the axis at 10^-5. A first time of 0 or less
    // throws in Log10S.
    short lo = short(std::floor(Log10S(x.first())) - 1);
    if (lo < -6) lo = -6;
    // A given upper time replaces the last sample as the end of the range and is read as a number
    // from its text.
    const double upper = upperTime ? VB::Val(VB::CStr(*upperTime)) : x.last();
    // Because Log10S stays just below an exact power, an upper time of 100 gives 1 + 1 and the
    // axis ends at 100 itself; 150 gives 2 + 1 and ends at 1000.
    const short hi = short(std::floor(Log10S(upper)) + 1);
    if (short(hi - lo) <= 0) {
      errorText = kNoData;
      return;
    }
    TimeAxes(chart, lo, hi, axisTop, inc, minor);
    AddLineSeries(chart, kSeriesPoint, pointerStyle, colour, QString(), true, 0);
    ChartSeries& s = chart.Series(index);
    for (int i = 0; i < y.size(); ++i) {
      if (i >= x.size()) throw GraphError(QStringLiteral("Subscript out of range"));
      s.AddXY(x[i], y[i], QString(), colour);
    }
  } catch (const std::exception& e) {
    errorText = Describe(e);
  }
}

// Goes over the curves several times, because the axes must fit all of them before the first is
// drawn: the largest x of each, then the common value range, then the drawing. Curves not marked
// Present are skipped but keep their place in the numbering.
void RKPlots(ChartControl& chart, const GrCurveSet& curves, const QStringList& names, int /*cutoff*/,
             QString& errorText) {
  errorText.clear();
  try {
    const int n = int(curves.size());
    std::vector<float> largestOf(size_t(n), 0.0f);
    float overall = 0;
    for (int c = 0; c < n; ++c) {
      if (!curves[size_t(c)].Present) continue;
      for (double v : curves[size_t(c)].X)
        if (float(v) > largestOf[size_t(c)]) largestOf[size_t(c)] = float(v);
      if (largestOf[size_t(c)] > overall) overall = largestOf[size_t(c)];
    }
    float rMax = overall, rMin = 0, inc = 0;
    short minor = 0;
    NiceAxisRange(rMax, rMin, inc, minor, false, false, false);
    double top = 0, bottom = 10000000;
    for (int c = 0; c < n; ++c) {
      const GrCurve& cv = curves[size_t(c)];
      if (!cv.YPresent) continue;
      // Each curve is trimmed against its own largest x, so the end of a short curve is left out
      // even when a longer one sets the R axis.
      const double l = largestOf[size_t(c)];
      for (int i = 0; i < cv.Y.size(); ++i) {
        if (i >= cv.X.size()) throw GraphError(QStringLiteral("Subscript out of range"));
        if (cv.Y[i] > top && cv.X[i] < 0.95 * l) top = cv.Y[i];
        if (cv.Y[i] < bottom && cv.X[i] > 0.1 * l) bottom = cv.Y[i];
      }
    }
    // Unlike the single plot, this one uses Log10S for the bottom too, so a bottom of 0 or less
    // ends in an error text before the axes are changed.
    const short lo = short(std::floor(Log10S(bottom) - 0.05));
    const short hi = short(std::floor(Log10S(top) + 0.05) + 1);
    if (hi - lo <= 0) {
      errorText = kNoData;
      return;
    }
    StructFcnAxes(chart, lo, hi, rMax, inc, minor);
    for (int c = 0; c < n; ++c) {
      const GrCurve& cv = curves[size_t(c)];
      if (!cv.Present) continue;
      // Colour, pointer and name follow the position in the set, so they do not shift when an
      // earlier curve is absent.
      const OleColor colour = GraphColor(CycledColorIndex(c));
      const int index = chart.SeriesCount();
      AddLineSeries(chart, kSeriesPoint, PointerStyle(short(c + 1)), colour, names.value(c), true, 0);
      AddWithMidpoints(chart.Series(index), cv.X, cv.Y, colour);
      float l = 0;
      for (double v : cv.X)
        if (float(v) > l) l = float(v);
      AddColorLine(chart, kAxisBottom, l, colour, false);
      // Each label sits 20 pixels above the one for the position before it, 30 above the axis for
      // curve 0 and 70 for curve 2, so that close values do not overprint each other.
      AddTextBlock(chart, SigFigs(l, 4), float(std::as_const(chart).Series(index).CalcXPosValue(l)),
                   float(chart.AxisPosition(kAxisBottom) - 30 - 20 * c), colour, false, false, 12, false);
      const float rjc = JedecRjc();
      // Tied to curve 0 so that the value is marked once and not again for each curve.
      if (c == 0 && rjc != 0) {
        AddColorLine(chart, kAxisBottom, rjc, GraphColor(12), false);
        AddTextBlock(chart, QStringLiteral(" ") + SigFigs(rjc, 3),
                     float(std::as_const(chart).Series(index).CalcXPosValue(rjc)),
                     float(chart.AxisPosition(kAxisBottom) - 35), GraphColor(12), false, false, 12, true);
      }
    }
  } catch (const std::exception& e) {
    errorText = QStringLiteral("Error in RKPlots: ") + Describe(e);
  }
}

// Finds one time range and one value range for the whole set, then draws the present curves on
// those axes. Failures are returned in errorText with the function's name in front.
void TZPlots(ChartControl& chart, const GrCurveSet& curves, const QStringList& names, QString& errorText) {
  errorText.clear();
  try {
    const int n = int(curves.size());
    float largest = 0, smallest = 100000;
    for (const GrCurve& cv : curves) {
      if (!cv.Present) continue;
      for (double t : cv.X) {
        if (float(t) > largest) largest = float(t);
        if (float(t) < smallest) smallest = float(t);
      }
    }
    short lo = short(std::floor(Log10S(smallest)) - 1);
    if (lo < -6) lo = -6;
    // With no curve present, largest is still 0, so Log10S throws here and the caller gets an
    // error text instead of an empty plot.
    const short hi = short(std::floor(Log10S(largest)) + 1);
    if (hi - lo <= 0) {
      errorText = kNoData;
      return;
    }
    float top = 0;
    for (const GrCurve& cv : curves) {
      if (!cv.YPresent) continue;
      for (double v : cv.Y)
        if (float(v) > top) top = float(v);
    }
    float bottom = 0, inc = 0;
    short minor = 0;
    NiceAxisRange(top, bottom, inc, minor, false, false, false);
    TimeAxes(chart, lo, hi, top, inc, minor);
    for (int c = 0; c < n; ++c) {
      const GrCurve& cv = curves[size_t(c)];
      if (!cv.Present) continue;
      const OleColor colour = GraphColor(CycledColorIndex(c));
      const int index = chart.SeriesCount();
      AddLineSeries(chart, kSeriesPoint, PointerStyle(short(c + 2)), colour, names.value(c), true, 0);
      ChartSeries& s = chart.Series(index);
      // Long curves keep every point before 1 ms and every tenth after it.
      const bool thin = cv.Y.size() >= 10000;
      for (int j = 0; j < cv.Y.size(); ++j) {
        if (j >= cv.X.size()) throw GraphError(QStringLiteral("Subscript out of range"));
        const float t = float(cv.X[j]), v = float(cv.Y[j]);
        // The test uses the index within the whole curve, so a thinned curve keeps samples 10, 20,
        // 30 and so on from 0.001 onwards. A curve of 9999 samples is drawn in full.
        if (thin && t >= 0.001f && j % 10 != 0) continue;
        s.AddXY(t, v, QString(), colour);
      }
    }
  } catch (const std::exception& e) {
    errorText = QStringLiteral("Error in TZPlots: ") + Describe(e);
  }
}

}  // namespace modGraphics
