#pragma once
// The chart framework of the graphs: the graph state shared by every graph
// page, the set-up of a chart by graph type, colours, the series, axis and
// annotation helpers the plot builders draw with, and the chart events,
// vector export and printing.
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GrArray.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QPrinter;

namespace modGraphics {

// One record of the safe-operating-area apex table.
struct SOAApex {
  QString Spare;  // not used
  float Voltage = 0;
  float Current = 0;
  QString Label;
};

// The chart being set up now (one for the whole program: a graph is set up
// and drawn completely before the next one).
struct GraphStateRec {
  int mGraphType = 0;
  QString mTitleText;
  QString mXCaption;
  QString mYCaption;
  QString mPlotErrorText;
  std::array<SOAApex, 21> mSOAApexes{};
  int mColorScheme = 0;
  int mTestType = 0;
  short mTestNum = 0;
  bool mDeltaV = false;
  bool mClearAllTools = false;
  short mChannel = 0;
  bool mFullSize = false;
  bool mPrintMode = false;
  // Statistics of the last pulse histogram (double precision).
  double mHistogramAverage = 0;
  double mHistogramStdDev = 0;
};

// The module's state, for the module's own procedures (the plot builders).
GraphStateRec& State();
// Back to the initial values (tests).
void ResetGraphState();

// Values of the program the date stamp shows; the shell sets them at start.
struct GraphShellInfo {
  QString Version;
  std::function<QDate()> Today;  // empty: the system date
};
void SetShellInfo(const GraphShellInfo& info);
const GraphShellInfo& ShellInfo();

constexpr const char* kInstrumentName = "Kestrel 7";

// ---- graph state and set-up by graph type
int CurrGraphType();
void GraphTestType(int testType);
void GraphTestNum(short testNum);
short GraphTestNum();
void GraphDeltaV(bool deltaV);
void GraphChannel(short channel);
void GraphPrintMode(bool printMode);
QString PlotErrorText();
void ClearPlotError();
void SetupGraph(ChartControl& chart, int graphType, const QString& titleText, int colorScheme, bool fullSize,
                std::optional<int> testType = std::nullopt, std::optional<bool> deltaV = std::nullopt,
                std::optional<bool> clearAllTools = std::nullopt);
void SetGraphTitles(ChartControl& chart);
void GetGraphCaptions(int graphType, QString& title, QString& xCaption, QString& yCaption);
QString TestKindPrefix();
void ResetChart(ChartControl& chart);

// ---- display name and default file base name of a graph type
// The save-file names the three analysis simulation pages offer; the pages
// register them at start. An empty source gives an empty base name.
struct GraphSaveNameSources {
  std::function<QString()> CompactRcModel;   // compact RC model generation page
  std::function<QString()> WaveformSim;      // waveform simulation page
  std::function<QString()> RcModelFileSim;   // RC model file simulation page
};
void SetSaveNameSources(const GraphSaveNameSources& sources);
// Both outputs are emptied first. A failure of a page's save name passes to
// the caller.
void GraphTypeNames(int graphType, QString& displayName, QString& fileBaseName);

// ---- colours (0x00BBGGRR) for the scheme of the last SetupGraph
OleColor GraphColor(int index);  // raises GraphError for an index the palette refuses
OleColor CurveColor(int channel);

// ---- series, axis and annotation helpers
void AddLineSeries(ChartControl& chart, int kind, int pointerStyle, OleColor colour, const QString& title,
                   bool pointerVisible, int lineStyle);
void FinishSeries(ChartControl& chart);
void AddColorLine(ChartControl& chart, int axis, float value, OleColor colour, bool clearToolsFirst);
void AddTextBlock(ChartControl& chart, const QString& text, float left, float top, OleColor fontColour,
                  bool clearToolsFirst, bool underlined, short fontSize, bool transparent);
void UpdateTextBlock(ChartControl& chart, short toolIndex, const QString& text, float left, float top,
                     bool underlined);
void TextLines(ChartControl& chart, short left, short top, QStringList& lines);
// Pixels from one line of TextLines to the next.
constexpr int kTextLinePitch = 22;
void NiceAxisRange(float& maximum, float& minimum, float& increment, short& minorTickCount, bool tight,
                   bool keepMinimum, bool centre);
void SetAxisScales(ChartControl& chart, float xMin, float xMax, float yMin, float yMax, bool keepXMin);
void ScaleLogAxes(ChartControl& chart);
short DecadeOf(double value);  // raises GraphError for a value not above 0
float Log10OrZero(float value);
// Extents of curves: element 1 minimum X, 2 maximum X, 3 minimum Y,
// 4 maximum Y (element 0 unused). `curves` is indexed by curve number; entry
// 0 and entries that are not arrays are skipped; each table is (point, column)
// with X in column 1 and Y in column 2.
using Extents = std::array<float, 5>;
Extents DataExtents(const std::vector<GrArray>& curves);
void AddScatterSeries(ChartControl& chart, const std::optional<Extents>& extents, int pointerStyleIndex,
                      short colourIndex, const GrArray& points, const QString& seriesName);
short IndexOfPositiveMax(const GrArray& values);
void PlotChannelArray(ChartControl& chart, const GrArray& data, short curve, int& pointCount, OleColor colour);
void PlotChannelSamples(ChartControl& chart, const GrArray& data, int row, int first, int last,
                        float timeStep, OleColor colour);
int PointerStyle(short index);

// ---- chart events, vector export and printing
void DrawDateStamp(ChartControl& chart);  // version and date from ShellInfo()
void DrawDateStamp(ChartControl& chart, const QString& version, const QDate& today);
void PlaceLegend(ChartControl& chart, int& corner);
// Legend click: the next corner (0, 1, 2, 3, 0, ...) and the legend moved there.
void AdvanceLegend(ChartControl& chart, int& corner);

// The vector picture of a chart (SVG on this platform, written under the
// name the caller gives, ".emf" included). One attempt returns 0 or an error
// code; ChartControl::kExportUnexpected makes the export retry under
// base + digit + ".emf".
using VectorExportFn = std::function<quint32(ChartControl&, const QString&)>;
bool ExportChartEmf(ChartControl& chart, QString& fileName, const VectorExportFn& attempt = {});
// Target rectangle of a printed graph: the page minus 600 twips each way, in
// printer pixels, anchored at the top-left corner.
QRect PrintTargetRect(double pageWidthTwips, double pageHeightTwips, double twipsPerPixelX,
                      double twipsPerPixelY);
// Plays the picture onto a landscape page of `printer` (the default printer
// when null) and deletes the file. Raises GraphError for a missing file or
// printer; false when the picture cannot be played.
bool PrintChartEmf(const QString& fileName, QPrinter* printer = nullptr);
// The printing protocol of the graph pages: print look on, redraw, export,
// print, print look off, redraw. Returns "" or the text the page shows.
QString PrintGraph(ChartControl& chart, const std::function<void()>& redraw, const QString& tempFileName,
                   QPrinter* printer = nullptr);

// Rounds halves to the even neighbour, as a conversion to a whole number does.
int RoundEven(double v);

}  // namespace modGraphics
