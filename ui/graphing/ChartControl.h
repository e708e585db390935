#pragma once
// The chart layer every graph draws on: a widget holding a chart model
// (header, four axes, custom axes, series with their points, legend, panel,
// tools and the canvas texts of the last drawing) and drawing it with
// QCustomPlot. The model is what the graph code reads and writes; it can be
// dumped as JSON so that tests see what is drawn without comparing pixels.
//
// Numbers follow the chart object model the graph code was written for:
// colours are Windows colour values 0x00BBGGRR, axes are numbered 0 left,
// 1 top, 2 right, 3 bottom, series kinds are 0 line, 1 bar, 3 area (a line
// with the area down to zero filled), 4 point, and
// tools are created by kind (6 colour line, 8 mark tip, 10 text annotation).
// Every non-const accessor marks the model changed; the widget redraws on the
// next turn of the event loop while AutoRepaint is on, and at once on
// Repaint(), on a pixel query after a change, and on an export.
#include <QColor>
#include <QJsonObject>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>
#include <vector>

class QBrush;
class QCPAbstractPlottable;
class QCPScatterStyle;
class QCustomPlot;
class QMouseEvent;
class QPen;
class ChartDecorLayer;

using OleColor = quint32;
constexpr OleColor kClNone = 0x1FFFFFFF;      // "no colour"
constexpr OleColor kClDefault = 0x20000000;   // "the series colour" for a point
QColor OleToQColor(OleColor c);

enum ChartAxisId { kAxisLeft = 0, kAxisTop = 1, kAxisRight = 2, kAxisBottom = 3 };
enum ChartSeriesKind { kSeriesLine = 0, kSeriesBar = 1, kSeriesArea = 3, kSeriesPoint = 4 };
enum ChartToolKind { kToolColorLine = 6, kToolMarkTip = 8, kToolAnnotation = 10 };
// Pen styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none.
// Point-marker styles: 0 square, 1 circle, 2 triangle, 3 down triangle,
// 4 cross (+), 5 diagonal cross (x), 6 star, 7 diamond, 8 small dot, 9 none.

struct ChartPen {
  OleColor Color = 0;
  int Width = 1;
  int Style = 0;
  bool Visible = true;
};

struct ChartFont {
  QString Name = QStringLiteral("Arial");
  double Size = 8;  // points
  OleColor Color = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
};

struct ChartPointer {
  int Style = 0;
  int HorizSize = 2;  // half width in pixels
  int VertSize = 2;   // half height in pixels
  bool Visible = true;
  int FillStyle = 0;  // 0 solid, 1 hollow
  OleColor OutlineColor = 0;
  int OutlineWidth = 1;
};

class ChartControl;

class ChartSeries {
public:
  int Kind = kSeriesLine;
  QString Title;
  bool ShowInLegend = true;
  OleColor Color = 0xFF0000;
  ChartPointer Pointer;
  ChartPen LinePen;
  OleColor LineBrushColor = 0;
  ChartPen BarPen;
  int BarSetting = 0;
  bool MarksVisible = false;
  ChartPen MarksArrow;
  QString ValueFormat = QStringLiteral("#,##0.###");
  int HorizontalAxis = 0;  // 0 bottom, 1 top, 2 both
  int VerticalAxis = 0;    // 0 left, 1 right, 2 both
  double LegendFontSize = 8;
  int LegendSetting = 0;

  void AddXY(double x, double y, const QString& label = QString(), OleColor color = kClDefault);
  void Clear();
  int Count() const { return int(mX.size()); }
  double XValue(int index) const;  // raises GraphError outside 0..Count-1
  double YValue(int index) const;
  QString PointLabel(int index) const;
  OleColor PointColor(int index) const;
  const QVector<double>& XValues() const { return mX; }
  const QVector<double>& YValues() const { return mY; }
  bool XAscending() const { return mAscending; }
  // Pixel position of a value on the series' horizontal / vertical axis.
  int CalcXPosValue(double x) const;
  int CalcYPosValue(double y) const;

private:
  friend class ChartControl;
  friend class ChartDecorLayer;
  ChartControl* mChart = nullptr;
  QVector<double> mX, mY;
  QStringList mLabels;          // filled only once a label is given
  std::vector<OleColor> mColors;  // filled only once a point colour differs
  bool mAscending = true;
};

struct ChartAxis {
  bool Visible = true;
  bool Logarithmic = false;
  bool Automatic = true;
  double Minimum = 0;
  double Maximum = 0;
  double Increment = 0;  // 0 = automatic
  int MinorTickCount = 3;
  QString LabelFormat = QStringLiteral("#,##0.###");
  bool LabelsVisible = true;
  ChartFont LabelFont;
  QString TitleCaption;
  ChartFont TitleFont;
  OleColor AxisPenColor = 0;
  bool GridVisible = true;
  OleColor GridColor = 0x808080;
  bool MinorGridVisible = false;
  OleColor MinorGridColor = 0xC0C0C0;
  bool TicksVisible = true;
  OleColor TicksColor = 0;
  bool MinorTicksVisible = true;

  void SetMinMax(double minimum, double maximum) {
    Minimum = minimum;
    Maximum = maximum;
    Automatic = false;
  }
};

// An extra axis without labels, drawn as a line across the plot area at a
// percentage of the bottom axis (vertical) or of the left axis (horizontal).
struct ChartCustomAxis {
  bool Horizontal = false;
  ChartPen Pen;
  double Minimum = 0;
  double Maximum = 0;
  bool Automatic = false;
  double PositionPercent = 0;
  bool LabelsVisible = false;
};

struct ChartHeader {
  QStringList Text;
  ChartFont Font;
  bool Transparent = true;
  bool Visible = true;
};

struct ChartLegend {
  bool Visible = true;
  bool CustomPosition = false;
  int Left = 0;
  int Top = 0;
  OleColor Color = 0xFFFFFF;
  bool FrameVisible = true;
  ChartFont Font;
  int ShapeStyle = 0;  // 0 rectangle, 1 rounded rectangle
  bool Shadow = false;
};

struct ChartGradient {
  bool Visible = false;
  OleColor StartColor = 0xFFFFFF;
  OleColor MiddleColor = kClNone;
  OleColor EndColor = 0xFFFFFF;
  int Direction = 0;  // 0 top to bottom, 1 bottom to top, 2 left to right, 3 right to left
};

struct ChartPanel {
  OleColor Color = 0xFFFFFF;
  ChartGradient Gradient;
  bool BackWallVisible = false;
  bool BackWallTransparent = true;
  OleColor BackWallColor = 0xFFFFFF;
  int Setting = 0;
};

struct ChartTool {
  int Kind = 0;
  bool Active = true;
  // Colour line
  int Axis = kAxisBottom;
  double Value = 0;
  bool AllowDrag = true;
  ChartPen Pen;
  // Mark tip
  int SeriesIndex = -1;  // -1 = every series
  int MarkTipStyle = 0;
  int TipSetting = 0;
  // Text annotation
  QString Text;
  ChartFont Font;
  bool Transparent = false;
  OleColor BackColor = 0xFFFFFF;
  bool CustomPosition = false;
  int Left = 0;
  int Top = 0;
};

struct ChartCanvasText {
  int X = 0;
  int Y = 0;
  QString Text;
  ChartFont Font;
};

class ChartControl : public QWidget {
  Q_OBJECT
public:
  explicit ChartControl(QWidget* parent = nullptr);
  ~ChartControl() override;

  // Series
  int AddSeries(int kind);  // returns the new series' index
  int SeriesCount() const { return int(mSeries.size()); }
  ChartSeries& Series(int index);  // raises GraphError outside 0..count-1
  const ChartSeries& Series(int index) const;
  void RemoveAllSeries();

  // Axes
  ChartAxis& Axis(int id);  // raises GraphError outside 0..3
  const ChartAxis& Axis(int id) const;
  bool AxesVisible() const { return mAxesVisible; }
  void SetAxesVisible(bool visible);
  // Back to automatic ranges and increments on all four axes.
  void ResetAxes();
  // Pixel position of an axis: x of a vertical axis, y of a horizontal one.
  int AxisPosition(int id) const;
  // Pixel position of a value on an axis, and the value at a pixel.
  int AxisCalcPosValue(int id, double value) const;
  double AxisCalcPosPoint(int id, int pixel) const;
  ChartCustomAxis& AddCustomAxis(bool horizontal);
  int CustomAxisCount() const { return int(mCustomAxes.size()); }
  const ChartCustomAxis& CustomAxis(int index) const;
  void RemoveAllCustomAxes();

  // Header, legend, panel
  ChartHeader& Header();
  const ChartHeader& Header() const { return mHeader; }
  ChartLegend& Legend();
  const ChartLegend& Legend() const { return mLegend; }
  ChartPanel& Panel();
  const ChartPanel& Panel() const { return mPanel; }
  QRect LegendRect() const;  // bounding rectangle as last laid out
  int LegendClicked(int x, int y) const;  // entry index at a pixel, or -1
  int LegendEntryCount() const;  // series shown in the legend

  // Tools
  int AddTool(int kind);  // returns the new tool's index
  int ToolCount() const { return int(mTools.size()); }
  ChartTool& Tool(int index);  // raises GraphError outside 0..count-1
  const ChartTool& Tool(int index) const;
  // Where an annotation tool is drawn (pixels); empty for other tools.
  QRect ToolRect(int index) const;
  void DeleteTool(int index);
  void ClearTools();

  // Canvas of the drawn chart: texts written during the after-draw event.
  int CanvasWidth() const { return width(); }
  int CanvasHeight() const { return height(); }
  ChartFont& CanvasFont() { return mCanvasFont; }
  // The colour of the panel (its gradient where shown) at a point of the canvas.
  QColor PanelColourAt(const QPointF& p) const;
  // The least contrast of a colour against the panel anywhere on it (every
  // colour of its gradient): below 3 the panel swallows that colour
  // somewhere, and its curves and dots are drawn with a dark edge.
  double LeastPanelContrast(OleColor colour) const;
  void CanvasTextOut(int x, int y, const QString& text);
  const std::vector<ChartCanvasText>& CanvasTexts() const { return mCanvasTexts; }

  // Drawing
  bool AutoRepaint() const { return mAutoRepaint; }
  void SetAutoRepaint(bool on);  // off suspends display updating
  void Repaint();                // lay out and draw now (raises AfterDraw)
  int DrawCount() const { return mDrawCount; }

  // Export of the whole chart at its current size. Pictures return false
  // when the file cannot be written; the vector export returns 0 on success
  // or an error code (kExportUnexpected when the file is in use or locked).
  static constexpr quint32 kExportUnexpected = 0x8000FFFF;
  static constexpr quint32 kExportPathNotFound = 0x80070003;
  bool SaveToBitmapFile(const QString& path);
  bool SaveToJpegFile(const QString& path, int quality = 95);
  bool SaveToPngFile(const QString& path);
  quint32 SaveToVectorFile(const QString& path);  // SVG
  // Why the last picture export failed (a sentence); empty after a success.
  QString LastExportError() const { return mLastExportError; }

  // The model as JSON (points included when withPoints).
  QJsonObject ToJson(bool withPoints = true) const;

  // The plotting widget itself (mouse events arrive there).
  QWidget* PlotWidget() const;
  QCustomPlot* Plot() const { return mPlot; }

  // Nearest point of any series within a few pixels: series index or -1.
  int SeriesClicked(int x, int y, int* pointIndex) const;

signals:
  void AfterDraw();
  void DblClick();
  void MouseMove(int shift, int x, int y);
  void ClickLegend(int button, int shift, int x, int y);
  void ClickSeries(int seriesIndex, int valueIndex, int button, int shift, int x, int y);
  // The mark-tip tool asks for the text shown for a point; `text` comes in
  // with "x y" of the point and may be replaced.
  void MarkTipGetText(int toolIndex, QString& text);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  friend class ChartSeries;
  friend class ChartDecorLayer;
  // A change of the model; layoutChanged when it can move the axes.
  void Changed(bool seriesChanged = false, bool layoutChanged = true);
  void EnsureLaidOut() const;
  void Sync();
  void SyncSeries();
  // One plottable of a series: its line (joined) and markers.
  QCPAbstractPlottable* AddPlottable(const ChartSeries& s, bool joined, const QPen& pen, const QCPScatterStyle& marks,
                                     const QBrush& brush);
  void SyncAxes();
  void ApplyViewport();
  void OnMousePress(QMouseEvent* e);
  void OnMouseMove(QMouseEvent* e);
  void OnMouseDoubleClick(QMouseEvent* e);
  QRect ComputeLegendRect(int* rowHeight) const;
  QImage RenderImage();
  bool SaveImage(const QString& path, const char* format, int quality);

  QCustomPlot* mPlot = nullptr;
  ChartDecorLayer* mDecor = nullptr;
  std::vector<std::unique_ptr<ChartSeries>> mSeries;
  ChartAxis mAxes[4];
  std::vector<ChartCustomAxis> mCustomAxes;
  ChartHeader mHeader;
  ChartLegend mLegend;
  ChartPanel mPanel;
  std::vector<ChartTool> mTools;
  ChartFont mCanvasFont;
  std::vector<ChartCanvasText> mCanvasTexts;
  QString mLastExportError;
  bool mAxesVisible = true;
  bool mAutoRepaint = true;
  bool mDirty = true;
  bool mSeriesDirty = true;
  bool mLayoutDirty = true;
  bool mRepaintAgain = false;
  bool mRepaintQueued = false;
  bool mInRepaint = false;
  bool mInAfterDraw = false;
  int mDrawCount = 0;
  QRect mLegendRect;
  int mLastTipSeries = -1;
  int mLastTipPoint = -1;
};
