#pragma once
// The plot builders of the chart framework: each appends series, tools and
// axis settings to a chart that SetupGraph has just cleared, for one graph
// family. Arrays keep the bounds the data arrive with (GrArray); curve sets of
// the comparisons are indexed from 0. Point counts are not limited to 16 bits.
#include "common/Variant.h"
#include "ui/graphing/modGraphics.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>
#include <vector>

namespace modGraphics {

// An argument that is either an array or one number.
struct GrArg {
  GrArray Arr;
  double Num = 0;
  GrArg(double n) : Num(n) {}
  GrArg(GrArray a) : Arr(std::move(a)) {}
  bool IsArray() const { return Arr.IsArray(); }
};

// What the builders read of the analysis pages and the tiled graph window.
struct PlotSources {
  // JEDEC_Rjc of the JEDEC junction-to-case page (0 when it holds none).
  std::function<float()> JedecRjc;
};
void SetPlotSources(const PlotSources& sources);
float JedecRjc();

// The axis-range services of the tiled graph window that LogPlots asks for.
class LogPlotsWindow {
public:
  virtual ~LogPlotsWindow() = default;
  virtual bool OkMaxMinXvalues(float& xSettle, float& xStart, float fraction, float& yStart, int firstPoint,
                               int lastPoint) = 0;
  virtual void AdjustWaveFormXlow(float& lowerX, int& firstPoint, int referencePoint, bool fine) = 0;
};
void SetLogPlotsWindow(LogPlotsWindow* window);

// Colour index of comparison curve c counted from 0 (15, 14, ... 0, 15, ...):
// curves beyond the palette cycle through it.
int CycledColorIndex(int c);

// ---- test-result curves
void PlotTestCurves(ChartControl& chart, const GrArray& values, const GrArg& maxima, const GrArg& minima,
                    const GrArg& channels, int count, int timeBase, std::optional<float> delay = std::nullopt,
                    const GrArray& levels = GrArray());
void PlotChannelCurves(ChartControl& chart, const GrArray& values, float topValue, float bottomValue,
                       const float& level, float interval, int count, float delay);
void MarkCurvePoint(ChartControl& chart, float x, float y, const OleColor& colour);
void MarkLevel(ChartControl& chart, float y, OleColor colour);

// ---- port readings and pulse histogram
void PlotPortReadings(ChartControl& chart, const GrArray& values, GrArray& readings, int count, float step);
void PlotPulseHistogram(ChartControl& chart, const GrArray& values, const GrArray& limits, const QString& fileName,
                        const QString& note);

// ---- power cycling
// history (port, point, column): column 1 Z, column 2 hours; empty cells NaN.
void PlotPwrCycHistory(ChartControl& chart, GrArray history, int port);
struct PwrCycSimResults {
  float TjMax = 0;
  float TjMin = 0;
  QString ErrorText;
  float TimeStep = 0;
  GrArray Samples;  // (row, sample): row 1 the junction temperature
};
// conditions 1..4 (element 0 unused): duty cycle %, duration s, power W, reference ºC.
void PlotPwrCycSim(ChartControl& chart, const PwrCycSimResults& results, const std::vector<Variant>& conditions);

// ---- heating characterization analysis
void PlotStructFcn(ChartControl& chart, const QVector<double>& x, const QVector<double>& y, int colourIndex,
                   int pointerStyle, bool normalize, QString& errorText);
void PlotSpectrum(ChartControl& chart, const QVector<double>& x, const QVector<double>& y, int colourIndex,
                  int pointerStyle, bool normalize, QString& errorText,
                  const std::optional<Variant>& upperTime = std::nullopt);

// ---- multi-curve comparisons
struct GrCurve {
  bool Present = false;   // element (c, 0) not Empty
  bool YPresent = false;  // element (c, 1) not Empty
  QVector<double> X, Y;
  static GrCurve Of(QVector<double> x, QVector<double> y) { return GrCurve{true, true, std::move(x), std::move(y)}; }
};
using GrCurveSet = std::vector<GrCurve>;
void RKPlots(ChartControl& chart, const GrCurveSet& curves, const QStringList& names, int cutoff, QString& errorText);
void TZPlots(ChartControl& chart, const GrCurveSet& curves, const QStringList& names, QString& errorText);

// ---- resistance versus condition and waveform simulation
// values (point, axis 1 condition / 2 resistance, curve); names by curve - 1.
void PlotResistVsCondition(ChartControl& chart, const GrArray& values, int numCurves, const GrArray& counts,
                           const std::optional<QStringList>& names);
void PlotWaveformSim(ChartControl& chart, const GrArray& sim, int count);

// ---- logarithmic heating curves and square waves
struct LogAxisScaleRec {
  float ScaleMax = 0;
  short YTopDecade = 0;
  short YBottomDecade = 0;
  short XBottomDecade = 0;
  short XTopDecade = 0;
};
LogAxisScaleRec& LogAxisScale();
// table (row 1 X, row 2 Y; point); yValues by point index.
void LogPlots(ChartControl& chart, int mode, bool keepScale, const GrArray& table, int firstPoint, int lastPoint,
              const GrArray& yValues, QStringList& textLines, const QString& seriesTitle, int colourIndex,
              int pointerStyle, float dutyCycle, int showTextBlock, bool normalized, QString& errorText);
// The duty-cycle label text ("50%", "0.4%", "100%").
QString DutyCycleLabel(float dutyCycle);

// ---- safe operating area
QString TrimTrailingZeros(const QString& text);
// soaData (1 Zth / 2 duration ms, entry 0..n); soaParams 1..5.
void SOAPlot(ChartControl& chart, GrArray soaData, const GrArray& soaParams);
// Raises GraphError when the folder or file cannot be written.
void WriteSOACoords(const QString& folder, const QString& baseName);

// ---- calibration, derating, thermocouple log
struct JunctionCalibChannel {
  GrArray Points;                 // (point, 1 voltage / 2 temperature), or not an array
  std::optional<QStringList> Fit; // slope, offset, mean error, max error (texts)
};
// selection and data indexed 1..8 (element 0 unused).
void PlotJunctionCalib(ChartControl& chart, const std::vector<bool>& selection,
                       const std::vector<JunctionCalibChannel>& data, int selectedChannel);
void PlotPowerDerating(ChartControl& chart, float thermalResistance, GrArray& maxTemps);
// temps (curve, point); labels by curve - 1.
void PlotTcLogLinear(ChartControl& chart, const GrArray& temps, float interval, const std::optional<QStringList>& labels);
void PlotTcLogLog(ChartControl& chart, const GrArray& temps, float interval, const std::optional<QStringList>& labels);
// The preferred numbers of the logarithmic schedule (1, 1.3, ... 8).
const std::array<float, 10>& PreferredNumbers();

}  // namespace modGraphics
