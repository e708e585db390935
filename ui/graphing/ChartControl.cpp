/*
 * Draws a chart from a plain model (series, four axes, header, legend, panel, tools) on a
 * QCustomPlot. Changes to the model go through Changed, which marks what is stale and queues one
 * Repaint. Repaint calls Sync to copy the model into the plot, replots, and raises AfterDraw so
 * that a handler can add canvas texts. ChartDecorLayer paints the remaining parts straight from
 * the model during the replot. The axis pixel queries and click tests call EnsureLaidOut first, so
 * they answer for the current layout, and the exports repaint before they render.
 */
#include "ui/graphing/ChartControl.h"

#include "ui/graphing/ChartFonts.h"
#include "ui/graphing/ChartNumberFormat.h"
#include "ui/graphing/ColourContrast.h"
#include "ui/graphing/GraphError.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolTip>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Red is the low byte: 0x0000FF is red and 0xFF0000 is blue. kClNone is tested first, as its bytes
// would otherwise be read as a colour.
QColor OleToQColor(OleColor c) {
  if (c == kClNone) return QColor(Qt::transparent);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

namespace {

using ColourContrast::Contrast;
using ColourContrast::kLegibleContrast;
using ColourContrast::Luminance;
// Inks below this luminance (red, blue, magenta) are dark: they read on a
// light ground, not on a black one.
constexpr double kDarkInk = 0.4;

// A colour darker than what stands behind it, deepened (its hue kept) until
// it reads against it.
QColor DeepenedAgainst(const QColor& ink, const QColor& behind) {
  QColor c = ink;
  // Each step scales the original ink, not the last result, so the three channels keep their
  // proportions while the factor falls from 0.95 by 0.05. The loop ends at the first shade that
  // reads against the ground, or close to black when none does.
  for (double f = 0.95; f >= 0.0 && Contrast(c, behind) < kLegibleContrast; f -= 0.05)
    c = QColor::fromRgbF(ink.redF() * f, ink.greenF() * f, ink.blueF() * f);
  return c;
}

QFont ToQFont(const ChartFont& f) {
  QFont q(ChartFonts::Resolve(f.Name));
  // Qt refuses a point size of zero or less, so such a size becomes 8.
  q.setPointSizeF(f.Size > 0 ? f.Size : 8);
  q.setBold(f.Bold);
  q.setItalic(f.Italic);
  q.setUnderline(f.Underline);
  return q;
}

// The box an annotation tool is drawn in: its lines' widest advance and their
// height, with a small margin, at its custom position or the corner.
QRect AnnotationBox(const ChartTool& t) {
  const QFontMetrics fm(ToQFont(t.Font));
  const QStringList lines = t.Text.split('\n');
  int w = 0;
  for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
  const int h = fm.height() * int(lines.size());
  const int left = t.CustomPosition ? t.Left : 4;
  const int top = t.CustomPosition ? t.Top : 4;
  return QRect(left, top, w + 4, h + 2);
}

Qt::PenStyle ToQtPenStyle(int style) {
  switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

QPen ToQPen(const ChartPen& p) {
  // Hidden pens and style 5 both end as NoPen, which SyncSeries relies on when it decides whether
  // a line needs a dark edge.
  if (!p.Visible || p.Style == 5) return QPen(Qt::NoPen);
  QPen q(OleToQColor(p.Color));
  q.setWidthF(p.Width <= 0 ? 1 : p.Width);
  q.setStyle(ToQtPenStyle(p.Style));
  // Flat caps stop a line at its end point; Qt's default square cap would run past it by half the
  // pen width.
  q.setCapStyle(Qt::FlatCap);
  return q;
}

// Marker shapes by style code, in pixels around the point.
QPainterPath MarkerPath(int style, double hw, double hh) {
  // The path is centred on (0, 0), because the painter is moved to the point before it is drawn.
  // The sizes are halves, so 3 and 3 give a shape 6 pixels across. An unknown style leaves the
  // path empty.
  QPainterPath p;
  switch (style) {
    case 0: p.addRect(QRectF(-hw, -hh, 2 * hw, 2 * hh)); break;
    case 1: p.addEllipse(QPointF(0, 0), hw, hh); break;
    case 2:
      p.moveTo(0, -hh); p.lineTo(hw, hh); p.lineTo(-hw, hh); p.closeSubpath(); break;
    case 3:
      p.moveTo(0, hh); p.lineTo(hw, -hh); p.lineTo(-hw, -hh); p.closeSubpath(); break;
    case 4:
      p.moveTo(-hw, 0); p.lineTo(hw, 0); p.moveTo(0, -hh); p.lineTo(0, hh); break;
    case 5:
      p.moveTo(-hw, -hh); p.lineTo(hw, hh); p.moveTo(-hw, hh); p.lineTo(hw, -hh); break;
    case 6:
      p.moveTo(-hw, 0); p.lineTo(hw, 0); p.moveTo(0, -hh); p.lineTo(0, hh);
      p.moveTo(-hw * 0.7, -hh * 0.7); p.lineTo(hw * 0.7, hh * 0.7);
      p.moveTo(-hw * 0.7, hh * 0.7); p.lineTo(hw * 0.7, -hh * 0.7); break;
    case 7:
      p.moveTo(0, -hh); p.lineTo(hw, 0); p.lineTo(0, hh); p.lineTo(-hw, 0); p.closeSubpath(); break;
    // One pixel, whatever the half sizes are.
    case 8: p.addRect(QRectF(-0.5, -0.5, 1, 1)); break;
    default: break;
  }
  return p;
}

// These shapes are bare strokes with no inside to fill. ScatterFor therefore draws them in the
// series colour without a brush, while closed shapes get the outline colour and a fill.
bool MarkerIsOpen(int style) { return style == 4 || style == 5 || style == 6; }

// A series' markers; minHalf is the least half-size in pixels (the dots of
// a series of few points are drawn large enough to be seen).
QCPScatterStyle ScatterFor(const ChartSeries& s, double minHalf = 0.5) {
  const ChartPointer& m = s.Pointer;
  // Only styles 0 to 8 have a shape in MarkerPath; the others draw no marker.
  if (!m.Visible || m.Style == 9 || m.Style < 0 || m.Style > 8) return QCPScatterStyle(QCPScatterStyle::ssNone);
  QPen pen(OleToQColor(MarkerIsOpen(m.Style) ? s.Color : m.OutlineColor));
  pen.setWidthF(m.OutlineWidth <= 0 ? 1 : m.OutlineWidth);
  QBrush brush = (m.FillStyle == 1 || MarkerIsOpen(m.Style)) ? QBrush(Qt::NoBrush) : QBrush(OleToQColor(s.Color));
  // QCustomPlot scales a custom path by size / 6, so the size of 6 passed here draws it at its own
  // pixel measures.
  return QCPScatterStyle(MarkerPath(m.Style, std::max(minHalf, double(m.HorizSize)), std::max(minHalf, double(m.VertSize))),
                         pen, brush, 6);
}

// The dark edge drawn under markers the panel would swallow: the same
// shape, stroked two pixels wider (and filled) in black.
QCPScatterStyle HaloOf(const QCPScatterStyle& marker) {
  if (marker.isNone()) return marker;
  QPen pen(Qt::black);
  // Half of the added width falls on either side of the outline: a stroke of 1 becomes 3 and shows
  // one black pixel around the marker drawn over it.
  pen.setWidthF(marker.pen().widthF() + 2.0);
  return QCPScatterStyle(marker.customPath(), pen, marker.brush().style() == Qt::NoBrush ? QBrush(Qt::NoBrush) : QBrush(Qt::black),
                         marker.size());
}

// Half the size of a dot of a series of few points, in pixels.
constexpr double kDotHalfSize = 2.5;

// Ticks of a linear axis: a fixed increment when one is set (and sensible
// for the range), the chosen minor tick count, and the axis label format.
class ChartLinearTicker : public QCPAxisTicker {
public:
  // Distance between major ticks; 0 leaves the choice to QCustomPlot.
  double mStep = 0;
  int mSub = 3;
  QString mFormat;

protected:
  double getTickStep(const QCPRange& range) override {
    // A fixed step that would cut the range into more than 200 parts is set aside: a range of 100
    // with a step of 0.1 makes 1000, so the automatic step is used and the axis does not fill with
    // ticks.
    if (mStep > 0 && range.size() / mStep <= 200) return mStep;
    return QCPAxisTicker::getTickStep(range);
  }
  int getSubTickCount(double) override { return std::clamp(mSub, 0, 50); }
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    // Tick positions come from floating-point arithmetic and can miss zero by something like
    // 1e-17. Such a tick is set to exactly 0, so that its label reads as zero and not as a tiny
    // number.
    if (std::fabs(tick) < 1e-12 * std::max(1.0, mStep)) tick = 0;
    return ChartNumberFormat::Format(tick, mFormat);
  }
};

class ChartLogTicker : public QCPAxisTickerLog {
public:
  QString mFormat;

protected:
  // Decade ticks at exact powers of ten, so a range ending on a decade keeps
  // its last tick and label.
  QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
    QVector<double> ticks = QCPAxisTickerLog::createTickVector(tickStep, range);
    for (double& t : ticks)
      if (t > 0) {
        const double e = std::round(std::log10(t));
        // Only a tick within 1e-9 of a whole exponent is moved: 999.9999999999 becomes 1000, while
        // 500, with an exponent of about 2.7, stays.
        if (std::fabs(std::log10(t) - e) < 1e-9) t = std::pow(10.0, e);
      }
    return ticks;
  }
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    return ChartNumberFormat::Format(tick, mFormat);
  }
};

// Many values in one pixel column cannot be told apart: a dense bar or area
// series is drawn one column at a time, as a line from the base to the
// furthest value in the column, so its drawing stays linear in the points
// with a small constant instead of one shape per bar or a polygon of
// thousands of edges.
class ColumnSpans {
public:
  ColumnSpans(bool vertical, double base, int columns) : mVertical(vertical), mBase(base) {
    // Room for one line per column and two more, for columns only partly covered at the ends.
    mLines.reserve(std::max(1, columns) + 2);
  }
  void Add(double keyPixel, double valuePixel) {
    // A key that is not finite has no column and is skipped. A value that is not finite counts as
    // the base, so it adds no length to its column.
    if (!std::isfinite(keyPixel)) return;
    if (!std::isfinite(valuePixel)) valuePixel = mBase;
    const int column = int(std::floor(keyPixel));
    // Points must come in key order, because a column is closed as soon as the next one begins;
    // going back to it would draw a second line there. Both ends start at the base, so with the
    // base at pixel 100 the values 40 and 25 give one line from 25 to 100.
    if (column != mColumn) {
      Flush();
      mColumn = column;
      mLo = mHi = mBase;
    }
    mLo = std::min(mLo, valuePixel);
    mHi = std::max(mHi, valuePixel);
  }
  void Draw(QCPPainter* painter, const QColor& colour) {
    Flush();
    QPen pen(colour, 1);
    // A cosmetic pen stays one pixel wide under a scaled painter, and with antialiasing off
    // neighbouring columns join without pale seams.
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(mLines);
  }

private:
  void Flush() {
    // The lowest int means that no column is open, so a flush before the first point, or a second
    // one in a row, adds nothing.
    if (mColumn == std::numeric_limits<int>::min()) return;
    // Half a pixel in, the line runs through the middle of its column.
    const double c = mColumn + 0.5;
    mLines.append(mVertical ? QLineF(c, mLo, c, mHi) : QLineF(mLo, c, mHi, c));
    mColumn = std::numeric_limits<int>::min();
  }
  bool mVertical;
  double mBase;
  int mColumn = std::numeric_limits<int>::min();
  double mLo = 0, mHi = 0;
  QVector<QLineF> mLines;
};

// Pixel columns the key axis spans, and the pixel of a value axis's base.
double KeyColumns(const QCPAxis* key) {
  // Taken as an absolute value, since pixels fall as values rise on a vertical or reversed axis.
  return std::fabs(key->coordToPixel(key->range().upper) - key->coordToPixel(key->range().lower));
}
double BasePixel(const QCPAxis* value, double base) {
  // Zero has no place on a logarithmic scale, so the base is then the lower end of the range.
  return value->coordToPixel(value->scaleType() == QCPAxis::stLogarithmic ? value->range().lower : base);
}

class ChartBars : public QCPBars {
public:
  using QCPBars::QCPBars;

protected:
  void draw(QCPPainter* painter) override {
    QCPAxis* key = keyAxis();
    QCPAxis* value = valueAxis();
    if (!key || !value || mDataContainer->isEmpty()) return;
    QCPBarsDataContainer::const_iterator begin, end;
    getVisibleDataBounds(begin, end);
    const double columns = KeyColumns(key);
    // Ordinary bars are drawn while there is a pixel column for each visible one: with 500
    // columns, 500 bars are drawn as bars and 501 as column spans.
    if (end - begin <= std::max(1.0, columns)) {
      QCPBars::draw(painter);
      return;
    }
    ColumnSpans spans(key->orientation() == Qt::Horizontal, BasePixel(value, mBaseValue), int(columns));
    // The data container keeps the bars sorted by key, which is the order ColumnSpans needs.
    for (auto it = begin; it != end; ++it) spans.Add(key->coordToPixel(it->key), value->coordToPixel(it->value));
    // A span has one colour only: the fill, or the outline when the bars have no fill.
    spans.Draw(painter, brush().style() == Qt::NoBrush ? pen().color() : brush().color());
  }
};

// An area series: its line, with the area down to zero filled.
class ChartArea : public QCPGraph {
public:
  using QCPGraph::QCPGraph;

protected:
  void drawFill(QCPPainter* painter, QVector<QPointF>* lines) const override {
    QCPAxis* key = keyAxis();
    QCPAxis* value = valueAxis();
    if (!key || !value || !lines || brush().style() == Qt::NoBrush) return;
    const double columns = KeyColumns(key);
    // The same switch as for bars, counted here in the points of the prepared line.
    if (lines->size() <= std::max(1.0, columns)) {
      QCPGraph::drawFill(painter, lines);
      return;
    }
    const bool vertical = key->orientation() == Qt::Horizontal;
    ColumnSpans spans(vertical, BasePixel(value, 0), int(columns));
    // The points are already in pixels, so they are not converted again; with a vertical key axis
    // x and y change places.
    for (const QPointF& p : *lines) spans.Add(vertical ? p.x() : p.y(), vertical ? p.y() : p.x());
    spans.Draw(painter, brush().color());
  }
};

}  // namespace

// Draws what QCustomPlot has no element for: custom axes (the dotted minor
// grid of logarithmic axes), the back-wall frame, colour lines, text
// annotations and the legend; a second instance draws the canvas texts.
class ChartDecorLayer : public QCPLayerable {
public:
  ChartDecorLayer(ChartControl* chart, QCustomPlot* plot, const QString& layer, bool canvasOnly)
      : QCPLayerable(plot, layer), mChart(chart), mCanvasOnly(canvasOnly) {}

protected:
  // Off by default, so the one-pixel frame and grid lines stay sharp; draw turns it on again for
  // the annotations, marks and legend.
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setRenderHint(QPainter::Antialiasing, false);
  }
  void draw(QCPPainter* painter) override {
    if (mCanvasOnly) {
      DrawCanvas(painter);
      return;
    }
    QCustomPlot* plot = parentPlot();
    const QRect ar = plot->axisRect()->rect();
    painter->save();
    if (mChart->mPanel.BackWallVisible) {
      painter->setPen(QPen(Qt::black, 1));
      painter->setBrush(mChart->mPanel.BackWallTransparent ? QBrush(Qt::NoBrush)
                                                          : QBrush(OleToQColor(mChart->mPanel.BackWallColor)));
      // A rectangle drawn with a one-pixel pen covers one pixel more than its size, so it is
      // shrunk by one to keep the frame inside the plot area.
      painter->drawRect(ar.adjusted(0, 0, -1, -1));
    }
    // Custom axes and colour lines are cut off at the plot area. The clip is lifted again further
    // down, because annotations and the legend may lie anywhere on the chart.
    painter->setClipRect(ar);
    painter->setBrush(Qt::NoBrush);
    for (const ChartCustomAxis& a : mChart->mCustomAxes) {
      painter->setPen(ToQPen(a.Pen));
      // The left and bottom axis lines lie on the plot area's first column
      // and last row: a custom axis there, or the end of one across them,
      // would cover them with its dots, so it is drawn up to them only.
      if (!a.Horizontal) {
        // A position of 50 percent in an area that starts at 40 and is 300 wide gives x = 40 + 150
        // = 190.
        const int x = ar.left() + int(std::lround(a.PositionPercent / 100.0 * ar.width()));
        if (x <= ar.left()) continue;
        painter->drawLine(QLineF(x, ar.top(), x, ar.bottom() - 1));
      } else {
        // Horizontal custom axes are placed from the bottom of the left axis up.
        const int y = ar.bottom() - int(std::lround(a.PositionPercent / 100.0 * ar.height()));
        if (y >= ar.bottom()) continue;
        painter->drawLine(QLineF(ar.left() + 1, y, ar.right(), y));
      }
    }
    // Positions come from the plot's own axes: this runs inside a replot.
    QCPAxis* axes[4] = {plot->yAxis, plot->xAxis2, plot->yAxis2, plot->xAxis};
    for (const ChartTool& t : mChart->mTools) {
      // Axis is used as an index into two arrays below, so a value outside 0 to 3 has to be
      // dropped first.
      if (t.Kind != kToolColorLine || !t.Active || t.Axis < 0 || t.Axis > 3) continue;
      // A logarithmic axis has no pixel for zero or less; written as a negation, the test skips
      // NaN too.
      if (mChart->mAxes[t.Axis].Logarithmic && !(t.Value > 0)) continue;
      // AxisCalcPosValue would go through EnsureLaidOut, which may ask for another repaint.
      const double p = axes[t.Axis]->coordToPixel(t.Value);
      if (!std::isfinite(p)) continue;
      painter->setPen(ToQPen(t.Pen));
      if (t.Axis == kAxisBottom || t.Axis == kAxisTop) painter->drawLine(QLineF(p, ar.top(), p, ar.bottom()));
      else painter->drawLine(QLineF(ar.left(), p, ar.right(), p));
    }
    painter->setClipping(false);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    for (const ChartTool& t : mChart->mTools) {
      if (t.Kind != kToolAnnotation || !t.Active || t.Text.isEmpty()) continue;
      const QFont f = ToQFont(t.Font);
      painter->setFont(f);
      const QFontMetrics fm(f);
      const QStringList lines = t.Text.split('\n');
      const QRect box = AnnotationBox(t);
      const int left = box.left(), top = box.top();
      // A label without a backing of its own that the panel behind it would
      // swallow: a light one (white, yellow or green on the light end of the
      // gradient) is drawn on its backing colour, where that reads better; a
      // dark one (red on the gradient's darker end) in a deeper shade of its
      // own colour, as red on a black box reads poorly.
      QColor ink = OleToQColor(t.Font.Color);
      // Sampled once, at the centre of the box, so on a gradient this one colour stands for the
      // ground behind the whole label.
      const QColor behind = mChart->PanelColourAt(box.center());
      bool backed = !t.Transparent;
      if (!backed && Contrast(ink, behind) < kLegibleContrast) {
        // An ink is deepened only if it is darker than both the panel and kDarkInk. Otherwise the
        // backing is used, provided one is set and it gives more contrast than the panel; if not,
        // the label is drawn unchanged.
        if (Luminance(ink) < std::min(Luminance(behind), kDarkInk)) ink = DeepenedAgainst(ink, behind);
        else backed = t.BackColor != kClNone && Contrast(ink, OleToQColor(t.BackColor)) > Contrast(ink, behind);
      }
      if (backed) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(OleToQColor(t.BackColor));
        painter->drawRect(box);
      }
      painter->setPen(ink);
      // drawText takes the baseline, so the ascent is added: with an ascent of 11 and a height of
      // 14 the second line sits at top + 1 + 11 + 14 = top + 26.
      for (int i = 0; i < lines.size(); ++i)
        painter->drawText(left + 2, top + 1 + fm.ascent() + i * fm.height(), lines[i]);
    }
    DrawMarks(painter, ar);
    DrawLegend(painter);
    painter->restore();
  }

private:
  // Series marks: the point's label, or its value, above each point of a
  // series whose marks are shown (only for series small enough to read).
  void DrawMarks(QCPPainter* painter, const QRect& ar) {
    QCustomPlot* plot = parentPlot();
    QFont f(ChartFonts::Resolve(QStringLiteral("Arial")));
    f.setPointSizeF(8);
    painter->setFont(f);
    const QFontMetrics fm(f);
    for (const auto& sp : mChart->mSeries) {
      const ChartSeries& s = *sp;
      if (!s.MarksVisible || s.Count() == 0 || s.Count() > 200) continue;
      for (int i = 0; i < s.Count(); ++i) {
        // The label list is either empty or as long as the points, so the index is valid here; a
        // blank entry falls back to the formatted value.
        const QString text = s.mLabels.isEmpty() || s.mLabels[i].isEmpty()
                                 ? ChartNumberFormat::Format(s.mY[i], s.ValueFormat)
                                 : s.mLabels[i];
        const double px = plot->xAxis->coordToPixel(s.mX[i]);
        const double py = plot->yAxis->coordToPixel(s.mY[i]);
        // Decided by the point and not by its box, so the mark of a point near the top edge may
        // reach out of the plot area.
        if (!ar.contains(QPoint(int(px), int(py)))) continue;
        const int tw = fm.horizontalAdvance(text) + 6;
        // The last row of the box lies 9 pixels above the point for any font height, which leaves
        // room for the arrow line drawn below it.
        const QRect box(int(px) - tw / 2, int(py) - fm.height() - 10, tw, fm.height() + 2);
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(QColor(255, 255, 225));
        painter->drawRect(box);
        painter->drawText(box, Qt::AlignCenter, text);
        painter->setPen(OleToQColor(s.MarksArrow.Color));
        painter->drawLine(QLineF(px, py - 2, px, box.bottom()));
      }
    }
  }

  void DrawLegend(QCPPainter* painter) {
    int rowH = 0;
    // LegendClicked takes its rectangle and row height from the same method, so a click finds the
    // row that was drawn. The rectangle is empty when the legend is hidden or has no entries.
    const QRect r = mChart->ComputeLegendRect(&rowH);
    mChart->mLegendRect = r;
    if (r.isEmpty()) return;
    const ChartLegend& lg = mChart->mLegend;
    painter->setPen(lg.FrameVisible ? QPen(Qt::black, 1) : QPen(Qt::NoPen));
    painter->setBrush(OleToQColor(lg.Color));
    if (lg.ShapeStyle == 1) painter->drawRoundedRect(r, 5, 5);
    else painter->drawRect(r);
    const QFont f = ToQFont(lg.Font);
    const QFontMetrics fm(f);
    painter->setFont(f);
    int row = 0;
    for (const auto& sp : mChart->mSeries) {
      const ChartSeries& s = *sp;
      // This must stay the same test as in LegendEntryCount and ComputeLegendRect; otherwise the
      // rows would not fit the frame measured for them.
      if (!s.ShowInLegend || s.Title.isEmpty()) continue;
      // The 4 pixels of padding above the first row are the same 4 that LegendClicked subtracts.
      const int y = r.top() + 4 + row * rowH;
      const int cy = y + rowH / 2;
      const QColor c = OleToQColor(s.Color);
      if (s.Kind == kSeriesBar || s.Kind == kSeriesArea) {
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(c);
        painter->drawRect(r.left() + 8, cy - 4, 14, 8);
      } else {
        if (s.Kind == kSeriesLine && s.LinePen.Visible && s.LinePen.Style != 5) {
          QPen lp = ToQPen(s.LinePen);
          // The sample is at least 2 pixels wide, even for a thinner curve.
          lp.setWidth(std::max(2, s.LinePen.Width));
          painter->setPen(lp);
          painter->drawLine(QLineF(r.left() + 6, cy, r.left() + 24, cy));
        }
        const QCPScatterStyle ss = ScatterFor(s);
        if (!ss.isNone()) {
          painter->save();
          // x = 15 is the middle of the line sample, which runs from 6 to 24.
          painter->translate(r.left() + 15, cy);
          QPen mp = ss.pen();
          mp.setWidthF(1.5);
          painter->setPen(mp);
          painter->setBrush(ss.brush());
          // The path is built anew with a fixed half size of 4, so that a very large or very small
          // marker still suits the row; only pen and brush come from the series.
          painter->drawPath(MarkerPath(s.Pointer.Style, 4, 4));
          painter->restore();
        }
      }
      painter->setPen(Qt::black);
      // The text starts at 30, the width ComputeLegendRect sets aside for the symbol.
      painter->drawText(r.left() + 30, y + (rowH - fm.height()) / 2 + fm.ascent(), s.Title);
      ++row;
    }
  }

  void DrawCanvas(QCPPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    for (const ChartCanvasText& t : mChart->mCanvasTexts) {
      const QFont f = ToQFont(t.Font);
      painter->setFont(f);
      painter->setPen(OleToQColor(t.Font.Color));
      // X and Y give the top left corner of the text, while drawText expects the baseline.
      painter->drawText(t.X, t.Y + QFontMetrics(f).ascent(), t.Text);
    }
    painter->restore();
  }

  ChartControl* mChart;
  bool mCanvasOnly;
};

// ---------------------------------------------------------------- series

void ChartSeries::AddXY(double x, double y, const QString& label, OleColor color) {
  if (mChart) mChart->Changed(true);
  // Once false, the flag stays so until Clear: x values 1, 3, 2 turn it off, equal neighbours do
  // not. AddPlottable picks the kind of plottable by it, and SyncSeries sorts the keys of bars
  // only when it is false.
  if (!mX.isEmpty() && x < mX.last()) mAscending = false;
  mX.append(x);
  mY.append(y);
  // Labels are stored only from the first point that has one. The earlier points then get blanks,
  // so the list is as long as mX from there on: if the third point is the first with a label, two
  // blanks go in before it.
  if (!label.isEmpty() && mLabels.isEmpty()) {
    mLabels.reserve(mX.size());
    for (int i = 0; i < mX.size() - 1; ++i) mLabels.append(QString());
  }
  if (!mLabels.isEmpty()) mLabels.append(label);
  // Colours work the same way: nothing is stored until a point differs from the series colour, and
  // the points before it get kClDefault, which PointColor turns into the series colour when asked.
  if (color != kClDefault && color != Color && mColors.empty()) mColors.assign(size_t(mX.size() - 1), kClDefault);
  if (!mColors.empty()) mColors.push_back(color);
}

void ChartSeries::Clear() {
  if (mChart) mChart->Changed(true);
  mX.clear();
  mY.clear();
  mLabels.clear();
  mColors.clear();
  // An empty series counts as ordered again, so new points are judged afresh.
  mAscending = true;
}

static void CheckIndex(int index, int count) {
  // Valid indexes are 0 to count - 1, so with a count of 0 every index throws. The axis lookups
  // pass 4.
  if (index < 0 || index >= count) throw GraphError(QStringLiteral("Index out of bounds"));
}

double ChartSeries::XValue(int index) const {
  CheckIndex(index, Count());
  return mX[index];
}
double ChartSeries::YValue(int index) const {
  CheckIndex(index, Count());
  return mY[index];
}
QString ChartSeries::PointLabel(int index) const {
  CheckIndex(index, Count());
  return mLabels.isEmpty() ? QString() : mLabels[index];
}
OleColor ChartSeries::PointColor(int index) const {
  CheckIndex(index, Count());
  if (mColors.empty() || mColors[size_t(index)] == kClDefault) return Color;
  return mColors[size_t(index)];
}
int ChartSeries::CalcXPosValue(double x) const {
  // HorizontalAxis 1 means the top axis, other values the bottom one. A series that belongs to no
  // chart answers 0.
  return mChart ? mChart->AxisCalcPosValue(HorizontalAxis == 1 ? kAxisTop : kAxisBottom, x) : 0;
}
int ChartSeries::CalcYPosValue(double y) const {
  return mChart ? mChart->AxisCalcPosValue(VerticalAxis == 1 ? kAxisRight : kAxisLeft, y) : 0;
}

// ---------------------------------------------------------------- chart

ChartControl::ChartControl(QWidget* parent) : QWidget(parent) {
  ChartFonts::Install();
  mPlot = new QCustomPlot(this);
  mPlot->setNoAntialiasingOnDrag(true);
  mPlot->setPlottingHint(QCP::phCacheLabels, true);
  // From below, the layers lie as legend, decor, canvas, so canvas texts cover annotations and
  // both cover the curves.
  mPlot->addLayer(QStringLiteral("decor"), mPlot->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
  mPlot->addLayer(QStringLiteral("canvas"), mPlot->layer(QStringLiteral("decor")), QCustomPlot::limAbove);
  // A buffered layer has a paint buffer of its own, which lets the canvas layer be replotted alone
  // without drawing the curves again.
  mPlot->layer(QStringLiteral("decor"))->setMode(QCPLayer::lmBuffered);
  mPlot->layer(QStringLiteral("canvas"))->setMode(QCPLayer::lmBuffered);
  mDecor = new ChartDecorLayer(this, mPlot, QStringLiteral("decor"), false);
  // No pointer is kept, as the plot owns its layerables.
  new ChartDecorLayer(this, mPlot, QStringLiteral("canvas"), true);
  // The plot's own legend stays hidden; ChartDecorLayer draws the one that is seen.
  mPlot->legend->setVisible(false);
  mPlot->xAxis2->setVisible(true);
  mPlot->yAxis2->setVisible(true);
  for (QCPAxis* a : {mPlot->xAxis, mPlot->yAxis, mPlot->xAxis2, mPlot->yAxis2}) a->grid()->setZeroLinePen(Qt::NoPen);
  connect(mPlot, &QCustomPlot::mousePress, this, &ChartControl::OnMousePress);
  connect(mPlot, &QCustomPlot::mouseMove, this, &ChartControl::OnMouseMove);
  connect(mPlot, &QCustomPlot::mouseDoubleClick, this, &ChartControl::OnMouseDoubleClick);
  // Without tracking, mouse moves arrive only while a button is held, and mark tips would not
  // follow the pointer.
  mPlot->setMouseTracking(true);
  // Room on the right for the last bottom-axis label, which is centred on the axis end.
  mPlot->axisRect()->setMinimumMargins(QMargins(15, 12, 28, 12));
  for (ChartAxis& a : mAxes) {
    a.LabelFont.Size = 8;
    a.TitleFont.Size = 8;
  }
  mHeader.Font.Size = 10;
  mLegend.Font.Size = 8;
  mCanvasFont.Size = 8;
  resize(400, 300);
}

ChartControl::~ChartControl() = default;

// Marks what is stale: mSeriesDirty makes Sync rebuild the plottables, mLayoutDirty makes the next
// pixel query repaint first, and mDirty stands for a change of either kind or of looks only. The
// zero-delay timer gathers a run of changes into one Repaint when control is back in the event
// loop. The delay is also needed because the non-const accessors call this before their caller has
// written through the reference they return.
void ChartControl::Changed(bool seriesChanged, bool layoutChanged) {
  mDirty = true;
  if (seriesChanged) mSeriesDirty = true;
  if (seriesChanged || layoutChanged) mLayoutDirty = true;
  // Nothing is queued during a repaint, since Repaint tests mDirty itself after AfterDraw.
  if (mAutoRepaint && !mRepaintQueued && !mInRepaint) {
    mRepaintQueued = true;
    QTimer::singleShot(0, this, [this] {
      mRepaintQueued = false;
      // Tested again, as a direct Repaint or a switch of automatic repaint may have come before
      // the timer.
      if (mAutoRepaint && mDirty) Repaint();
    });
  }
}

int ChartControl::AddSeries(int kind) {
  auto s = std::make_unique<ChartSeries>();
  s->Kind = kind;
  s->mChart = this;
  // Default colours cycle as a chart component would; graph code sets its own.
  static const OleColor kDefaults[] = {0x0000FF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFFFFFF, 0x808080, 0xFF00FF};
  // The new series is not in the list yet, so the size is its index: the eighth, index 7, gets the
  // first colour again.
  s->Color = kDefaults[mSeries.size() % 7];
  s->LinePen.Color = s->Color;
  s->MarksVisible = kind == kSeriesBar;
  // The list holds pointers, so a reference obtained from Series stays good when more series are
  // added.
  mSeries.push_back(std::move(s));
  Changed(true);
  return int(mSeries.size()) - 1;
}

ChartSeries& ChartControl::Series(int index) {
  CheckIndex(index, SeriesCount());
  // Access through this overload counts as a change even if the caller only reads, and it makes
  // the next Sync rebuild the plottables. The const overload costs nothing.
  Changed(true);
  return *mSeries[size_t(index)];
}
const ChartSeries& ChartControl::Series(int index) const {
  CheckIndex(index, SeriesCount());
  return *mSeries[size_t(index)];
}
void ChartControl::RemoveAllSeries() {
  mSeries.clear();
  Changed(true);
}

ChartAxis& ChartControl::Axis(int id) {
  CheckIndex(id, 4);
  Changed();
  return mAxes[id];
}
const ChartAxis& ChartControl::Axis(int id) const {
  CheckIndex(id, 4);
  return mAxes[id];
}
void ChartControl::SetAxesVisible(bool visible) {
  mAxesVisible = visible;
  Changed();
}
void ChartControl::ResetAxes() {
  // Only the range and the step are reset. Minimum and Maximum keep their numbers but have no
  // effect while Automatic is set.
  for (ChartAxis& a : mAxes) {
    a.Automatic = true;
    a.Increment = 0;
  }
  Changed();
}

ChartCustomAxis& ChartControl::AddCustomAxis(bool horizontal) {
  mCustomAxes.emplace_back();
  mCustomAxes.back().Horizontal = horizontal;
  // Custom axes, tools, legend and panel are painted without moving an axis, so pixel positions
  // stay valid and the layout is not marked stale.
  Changed(false, false);
  return mCustomAxes.back();
}
const ChartCustomAxis& ChartControl::CustomAxis(int index) const {
  CheckIndex(index, CustomAxisCount());
  return mCustomAxes[size_t(index)];
}
void ChartControl::RemoveAllCustomAxes() {
  mCustomAxes.clear();
  Changed(false, false);
}

ChartHeader& ChartControl::Header() { Changed(); return mHeader; }
ChartLegend& ChartControl::Legend() { Changed(false, false); return mLegend; }
ChartPanel& ChartControl::Panel() { Changed(false, false); return mPanel; }

int ChartControl::AddTool(int kind) {
  ChartTool t;
  t.Kind = kind;
  if (kind == kToolAnnotation) t.Font.Name = QStringLiteral("Courier New");
  mTools.push_back(t);
  Changed(false, false);
  return int(mTools.size()) - 1;
}
ChartTool& ChartControl::Tool(int index) {
  CheckIndex(index, ToolCount());
  Changed(false, false);
  return mTools[size_t(index)];
}
const ChartTool& ChartControl::Tool(int index) const {
  CheckIndex(index, ToolCount());
  return mTools[size_t(index)];
}
QRect ChartControl::ToolRect(int index) const {
  const ChartTool& t = Tool(index);
  // The box follows from the tool's own text, font and position, so no layout pass is needed;
  // other kinds have no box and give an empty rectangle.
  return t.Kind == kToolAnnotation ? AnnotationBox(t) : QRect();
}
void ChartControl::DeleteTool(int index) {
  CheckIndex(index, ToolCount());
  // The tools behind this one move down by one, so an index held from before must be adjusted.
  mTools.erase(mTools.begin() + index);
  Changed(false, false);
}
void ChartControl::ClearTools() {
  mTools.clear();
  Changed(false, false);
}

void ChartControl::CanvasTextOut(int x, int y, const QString& text) {
  mCanvasTexts.push_back({x, y, text, mCanvasFont});
  // During AfterDraw the texts are only collected, and Repaint draws them together at the end; at
  // other times the canvas layer is replotted at once. A text lasts until the next Repaint, which
  // clears the list, so one that should stay has to be written from an AfterDraw handler.
  if (!mInAfterDraw) {
    QCPLayer* l = mPlot->layer(QStringLiteral("canvas"));
    if (l) l->replot();
  }
}

void ChartControl::SetAutoRepaint(bool on) {
  mAutoRepaint = on;
  // The plot widget's own painting is held back too, so half-finished states do not show.
  // Switching on repaints at once, whether or not something changed.
  mPlot->setUpdatesEnabled(on);
  if (on) Repaint();
}

void ChartControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyViewport();
  Changed();
}

void ChartControl::ApplyViewport() {
  // At least 1 by 1, so that a widget without a size still has a plot area; EnsureLaidOut compares
  // with the same rectangle.
  const QRect r(0, 0, std::max(1, width()), std::max(1, height()));
  if (mPlot->geometry() != r) mPlot->setGeometry(r);
  // A widget that is not shown gets its resize event only later, so the viewport used for the
  // layout is set directly.
  if (mPlot->viewport() != r) mPlot->setViewport(r);
}

QWidget* ChartControl::PlotWidget() const { return mPlot; }

// --------------------------------------------------------------- syncing

void ChartControl::SyncSeries() {
  // The plottables are thrown away and built anew, so a pointer to one must not be kept across
  // this call; SeriesClicked looks up its bars by index each time.
  mPlot->clearPlottables();
  // The dark edges go on a layer of their own beneath the curves, added
  // after every series, so that plottable i stays series i.
  struct Edge {
    // Points into mSeries and is used only within this call.
    const ChartSeries* series;
    QPen pen;
    QCPScatterStyle marks;
    bool line;
  };
  std::vector<Edge> edges;
  for (const auto& sp : mSeries) {
    const ChartSeries& s = *sp;
    const QColor colour = OleToQColor(s.Color);
    if (s.Kind == kSeriesBar) {
      auto* bars = new ChartBars(mPlot->xAxis, mPlot->yAxis);
      // In axis units; it stands when there are no two different keys to measure a gap from.
      double width = 1;
      if (s.Count() >= 2) {
        // The smallest gap between neighbouring bars (keys in order: no sort).
        QVector<double> sorted;
        const QVector<double>* xs = &s.mX;
        if (!s.mAscending) {
          sorted = s.mX;
          std::sort(sorted.begin(), sorted.end());
          xs = &sorted;
        }
        double gap = std::numeric_limits<double>::max();
        // Equal keys are passed over, as a gap of 0 would leave the bars without width.
        for (int i = 1; i < xs->size(); ++i)
          if ((*xs)[i] > (*xs)[i - 1]) gap = std::min(gap, (*xs)[i] - (*xs)[i - 1]);
        // Keys 1, 2 and 4 have a smallest gap of 1, which gives bars 0.85 wide that do not touch.
        if (gap < std::numeric_limits<double>::max()) width = gap * 0.85;
      }
      bars->setWidth(width);
      bars->setPen(ToQPen(s.BarPen));
      bars->setBrush(colour);
      bars->setData(s.mX, s.mY, s.mAscending);
      continue;
    }
    const bool line = s.Kind != kSeriesPoint && s.LinePen.Visible && s.LinePen.Style != 5;
    QPen pen = line ? ToQPen(s.LinePen) : QPen(Qt::NoPen);
    // Few points across the plot: dots, drawn large enough to be seen (they
    // do not run together, as the points of a sampled curve do).
    const bool dots = s.Kind == kSeriesPoint && s.Count() > 0 &&
                      s.Count() * (2.0 * kDotHalfSize + 2.0) <= double(std::max(1, width()));
    // A dot is counted as 2 * 2.5 + 2 = 7 pixels, so a chart 700 wide enlarges the dots of a point
    // series of up to 100 points. Above that the marker's own size is used, with half a pixel as
    // the least.
    QCPScatterStyle scatter = (s.Kind == kSeriesLine || s.Kind == kSeriesPoint)
                                  ? ScatterFor(s, dots ? kDotHalfSize : 0.5)
                                  : QCPScatterStyle(QCPScatterStyle::ssNone);
    // An area series is its line with the area down to zero filled.
    const QBrush fill = s.Kind == kSeriesArea ? QBrush(colour) : QBrush(Qt::NoBrush);
    // A curve or dots in a colour the panel swallows somewhere (white or
    // yellow on the light end of the gradient) are drawn on a dark edge
    // beneath, dots two pixels wide.
    if ((s.Kind == kSeriesLine || s.Kind == kSeriesPoint) && LeastPanelContrast(s.Color) < kLegibleContrast) {
      if (dots && !scatter.isNone()) {
        QPen p = scatter.pen();
        p.setWidthF(std::max(2.0, p.widthF()));
        scatter.setPen(p);
      }
      QPen edge = pen;
      if (edge.style() != Qt::NoPen) {
        edge.setColor(Qt::black);
        edge.setWidthF(edge.widthF() + 2.0);
      }
      edges.push_back({&s, edge, HaloOf(scatter), line});
      // Markers drawn crisp on their edge keep their own colour at the core.
      AddPlottable(s, line, pen, scatter, fill)->setAntialiasedScatters(false);
      continue;
    }
    // An area is joined even when its pen is hidden, because a graph without a line style has no
    // line points to fill under.
    AddPlottable(s, line || s.Kind == kSeriesArea, pen, scatter, fill);
  }
  if (!edges.empty()) {
    // The layer is made the first time it is needed and found by name after that.
    QCPLayer* below = mPlot->layer(QStringLiteral("edges"));
    if (!below) {
      mPlot->addLayer(QStringLiteral("edges"), mPlot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
      below = mPlot->layer(QStringLiteral("edges"));
    }
    for (const Edge& e : edges) {
      QCPAbstractPlottable* p = AddPlottable(*e.series, e.line, e.pen, e.marks, QBrush(Qt::NoBrush));
      p->setAntialiasedScatters(false);
      p->setLayer(below);
    }
  }
  mSeriesDirty = false;
}

QCPAbstractPlottable* ChartControl::AddPlottable(const ChartSeries& s, bool joined, const QPen& pen,
                                                 const QCPScatterStyle& marks, const QBrush& brush) {
  // A QCPGraph keeps its points sorted by key, so a series that goes back in x would be joined in
  // the wrong order. Such a series becomes a QCPCurve, which joins the points in the order they
  // were added.
  if (s.mAscending) {
    QCPGraph* g = s.Kind == kSeriesArea ? new ChartArea(mPlot->xAxis, mPlot->yAxis)
                                        : mPlot->addGraph(mPlot->xAxis, mPlot->yAxis);
    // Points that crowd into the same pixels are thinned out while drawing, which keeps long
    // series quick.
    g->setAdaptiveSampling(true);
    g->setLineStyle(joined ? QCPGraph::lsLine : QCPGraph::lsNone);
    g->setPen(pen);
    g->setBrush(brush);
    g->setScatterStyle(marks);
    // True tells the graph that the keys are sorted and spares it a sort; this branch is taken
    // only when they are.
    g->setData(s.mX, s.mY, true);
    return g;
  }
  auto* c = new QCPCurve(mPlot->xAxis, mPlot->yAxis);
  c->setLineStyle(joined ? QCPCurve::lsLine : QCPCurve::lsNone);
  c->setPen(pen);
  c->setBrush(brush);
  c->setScatterStyle(marks);
  c->setData(s.mX, s.mY);
  return c;
}

void ChartControl::SyncAxes() {
  // In the order left, top, right, bottom, the order in which mAxes is indexed.
  QCPAxis* axes[4] = {mPlot->yAxis, mPlot->xAxis2, mPlot->yAxis2, mPlot->xAxis};
  // Data extents for automatic ranges.
  double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  // The limits start the wrong way round, so lo <= hi below is true only if a finite value was
  // seen.
  double hi[2] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
  // The smallest value above zero is kept apart, since a logarithmic axis cannot begin at zero or
  // below.
  double loPos[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (const auto& sp : mSeries) {
    const QVector<double>* v[2] = {&sp->mX, &sp->mY};
    for (int d = 0; d < 2; ++d)
      for (double x : *v[d]) {
        if (!std::isfinite(x)) continue;
        lo[d] = std::min(lo[d], x);
        hi[d] = std::max(hi[d], x);
        if (x > 0) loPos[d] = std::min(loPos[d], x);
      }
    if ((sp->Kind == kSeriesBar || sp->Kind == kSeriesArea) && sp->Count() > 0) {
      // Bars and areas are drawn from zero, so an automatic value range must not begin above it.
      lo[1] = std::min(lo[1], 0.0);
    }
  }
  for (int id = 0; id < 4; ++id) {
    const ChartAxis& m = mAxes[id];
    QCPAxis* a = axes[id];
    const bool horizontal = id == kAxisTop || id == kAxisBottom;
    const bool primary = id == kAxisLeft || id == kAxisBottom;
    // Index 0 holds the x extents and 1 the y extents, so top and bottom share one automatic
    // range, and left and right the other.
    const int d = horizontal ? 0 : 1;
    a->setVisible(mAxesVisible && m.Visible);
    a->setScaleType(m.Logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    double mn = m.Minimum, mx = m.Maximum;
    if (m.Automatic) {
      if (lo[d] <= hi[d]) {
        mn = m.Logarithmic ? loPos[d] : lo[d];
        mx = hi[d];
      } else {
        // Without data the range is 1 to 10 on a logarithmic axis and 0 to 1 on a linear one.
        mn = m.Logarithmic ? 1 : 0;
        mx = m.Logarithmic ? 10 : 1;
      }
    }
    if (m.Logarithmic) {
      // A maximum that is not positive becomes 10, then a minimum that is not positive or not
      // below the maximum becomes a tenth of it: -5 to 1000 turns into 100 to 1000, and data with
      // no positive value ends as 1 to 10. The negated tests catch NaN too.
      if (!(mx > 0)) mx = 10;
      if (!(mn > 0) || mn >= mx) mn = mx / 10;
    } else if (!(mx > mn)) {
      // A range of no width cannot be drawn, so it is widened by a tenth of its value on both
      // sides: 50 to 50 becomes 45 to 55, and 0 to 0 becomes -1 to 1.
      const double pad = mn == 0 ? 1 : std::fabs(mn) * 0.1;
      mn -= pad;
      mx += pad;
    }
    a->setRange(mn, mx);
    if (m.Logarithmic) {
      auto t = QSharedPointer<ChartLogTicker>::create();
      t->setLogBase(10);
      // A decade has room for eight minor ticks, at 2 to 9 times its start.
      t->setSubTickCount(std::clamp(m.MinorTickCount, 0, 8));
      t->mFormat = m.LabelFormat;
      a->setTicker(t);
    } else {
      auto t = QSharedPointer<ChartLinearTicker>::create();
      t->mStep = m.Increment;
      t->mSub = m.MinorTickCount;
      t->mFormat = m.LabelFormat;
      a->setTicker(t);
    }
    // The top and right axes show no tick labels and no grid, which would only repeat those of the
    // bottom and left axes.
    a->setTickLabels(primary && m.LabelsVisible);
    QFont lf = ToQFont(m.LabelFont);
    a->setTickLabelFont(lf);
    a->setTickLabelColor(OleToQColor(m.LabelFont.Color));
    a->setLabel(m.TitleCaption);
    a->setLabelFont(ToQFont(m.TitleFont));
    a->setLabelColor(OleToQColor(m.TitleFont.Color));
    a->setBasePen(QPen(OleToQColor(m.AxisPenColor), 1));
    a->setTickPen(QPen(OleToQColor(m.TicksColor), 1));
    a->setSubTickPen(QPen(OleToQColor(m.TicksColor), 1));
    // The first number is the length inwards and the second outwards, so ticks point away from the
    // plot area. A length of 0 hides the ticks but leaves the labels.
    a->setTickLength(0, m.TicksVisible ? 5 : 0);
    a->setSubTicks(true);
    a->setSubTickLength(0, m.MinorTicksVisible ? 3 : 0);
    a->setLabelPadding(4);
    a->setTickLabelPadding(4);
    QCPGrid* g = a->grid();
    g->setVisible(primary && m.GridVisible);
    g->setPen(QPen(OleToQColor(m.GridColor), 1, Qt::DotLine));
    g->setSubGridVisible(primary && m.MinorGridVisible);
    g->setSubGridPen(QPen(OleToQColor(m.MinorGridColor), 1, Qt::DotLine));
  }
}

void ChartControl::Sync() {
  ApplyViewport();
  // Rebuilding the plottables is the costly part, so it is done only after a series change; axes,
  // header and panel are written on each call.
  if (mSeriesDirty) SyncSeries();
  SyncAxes();
  // Header
  QCPTextElement* title = nullptr;
  // A title has a row of its own above the axis rectangle. With a single row there is no title,
  // and the element at (0, 0) is the axis rectangle itself.
  if (mPlot->plotLayout()->rowCount() > 1)
    title = qobject_cast<QCPTextElement*>(mPlot->plotLayout()->element(0, 0));
  const QString text = mHeader.Text.join('\n');
  const bool wantTitle = mHeader.Visible && !text.isEmpty();
  if (wantTitle && !title) {
    mPlot->plotLayout()->insertRow(0);
    title = new QCPTextElement(mPlot, text, ToQFont(mHeader.Font));
    mPlot->plotLayout()->addElement(0, 0, title);
  } else if (!wantTitle && title) {
    mPlot->plotLayout()->remove(title);
    // Removing the title leaves an empty row behind. Simplify drops it, so the row count is back
    // at 1, which the test above relies on.
    mPlot->plotLayout()->simplify();
    title = nullptr;
  }
  if (title) {
    title->setText(text);
    title->setFont(ToQFont(mHeader.Font));
    title->setTextColor(OleToQColor(mHeader.Font.Color));
    title->setMargins(QMargins(4, 6, 4, 2));
  }
  // Panel
  const ChartGradient& gr = mPanel.Gradient;
  if (gr.Visible) {
    QLinearGradient lg;
    const QRectF r(0, 0, std::max(1, width()), std::max(1, height()));
    // PanelColourAt computes the same gradient by hand, so a change to these directions must be
    // made there too.
    switch (gr.Direction) {
      case 1: lg = QLinearGradient(r.bottomLeft(), r.topLeft()); break;
      case 2: lg = QLinearGradient(r.topLeft(), r.topRight()); break;
      case 3: lg = QLinearGradient(r.topRight(), r.topLeft()); break;
      default: lg = QLinearGradient(r.topLeft(), r.bottomLeft()); break;
    }
    lg.setColorAt(0, OleToQColor(gr.StartColor));
    // Without a middle colour the gradient runs straight from start to end.
    if (gr.MiddleColor != kClNone) lg.setColorAt(0.5, OleToQColor(gr.MiddleColor));
    lg.setColorAt(1, OleToQColor(gr.EndColor));
    mPlot->setBackground(QBrush(lg));
  } else {
    mPlot->setBackground(QBrush(OleToQColor(mPanel.Color)));
  }
  // From here on a set mDirty means a change made after this copy, which is what Repaint looks for
  // once AfterDraw has run.
  mDirty = false;
}

double ChartControl::LeastPanelContrast(OleColor colour) const {
  const QColor c = OleToQColor(colour);
  const ChartGradient& gr = mPanel.Gradient;
  // A plain panel has one colour to compare. A gradient is judged at its two or three stops and
  // the poorest result counts, so a curve gets its dark edge even if only one end of the panel
  // swallows it.
  if (!gr.Visible) return Contrast(c, OleToQColor(mPanel.Color));
  double least = std::min(Contrast(c, OleToQColor(gr.StartColor)), Contrast(c, OleToQColor(gr.EndColor)));
  if (gr.MiddleColor != kClNone) least = std::min(least, Contrast(c, OleToQColor(gr.MiddleColor)));
  return least;
}

QColor ChartControl::PanelColourAt(const QPointF& p) const {
  const ChartGradient& gr = mPanel.Gradient;
  if (!gr.Visible) return OleToQColor(mPanel.Color);
  const double w = std::max(1, width()), h = std::max(1, height());
  double t = 0;
  switch (gr.Direction) {
    // Direction 1 starts at the bottom, so y counts backwards: in a chart 300 high, y = 75 gives t
    // = 0.75.
    case 1: t = 1 - p.y() / h; break;
    case 2: t = p.x() / w; break;
    case 3: t = 1 - p.x() / w; break;
    default: t = p.y() / h; break;
  }
  t = std::clamp(t, 0.0, 1.0);
  QColor a = OleToQColor(gr.StartColor), b = OleToQColor(gr.EndColor);
  if (gr.MiddleColor != kClNone) {
    // Each half is stretched to a full run from 0 to 1: t = 0.25 becomes 0.5, halfway from start
    // to middle, and t = 0.75 becomes 0.5, halfway from middle to end.
    if (t < 0.5) b = OleToQColor(gr.MiddleColor), t *= 2;
    else a = OleToQColor(gr.MiddleColor), t = (t - 0.5) * 2;
  }
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

void ChartControl::EnsureLaidOut() const {
  // The queries are const for their callers, yet they may have to run a whole Repaint, which also
  // raises AfterDraw. Inside an AfterDraw handler Repaint only notes the request, so a query made
  // there answers from the last replot.
  auto* self = const_cast<ChartControl*>(this);
  // The size is compared as well, because a chart that is not shown may have been resized without
  // a resize event so far.
  if (mLayoutDirty || mDrawCount == 0 || mPlot->viewport() != QRect(0, 0, std::max(1, width()), std::max(1, height())))
    self->Repaint();
}

// Draws in at most two passes. The first raises AfterDraw when it is done; the second follows only
// if the handler asked for a repaint or changed the model. If the handler did no more than write
// canvas texts, the canvas layer alone is replotted.
void ChartControl::Repaint() {
  if (mInRepaint) {
    // Asked from the after-draw event: draw once more at the end, without
    // raising the event again.
    if (mInAfterDraw) mRepaintAgain = true;
    return;
  }
  mInRepaint = true;
  Sync();
  // Emptied before the replot, so texts do not pile up from one repaint to the next; the handler
  // writes them again.
  mCanvasTexts.clear();
  // The replot itself runs now, so the axes are laid out when it returns; only the transfer to the
  // screen is queued.
  mPlot->replot(QCustomPlot::rpQueuedRefresh);
  // Set before the event, so that pixel queries in the handler use this layout and do not ask for
  // another repaint.
  mLayoutDirty = false;
  ++mDrawCount;
  mInAfterDraw = true;
  mRepaintAgain = false;
  emit AfterDraw();
  mInAfterDraw = false;
  if (mRepaintAgain || mDirty) {
    Sync();
    // The texts the handler wrote are still in the list and are drawn with this pass.
    mPlot->replot(QCustomPlot::rpQueuedRefresh);
    mLayoutDirty = false;
  } else if (!mCanvasTexts.empty()) {
    mPlot->layer(QStringLiteral("canvas"))->replot();
  }
  mRepaintAgain = false;
  mInRepaint = false;
}

// ----------------------------------------------------------- pixel queries

int ChartControl::AxisPosition(int id) const {
  CheckIndex(id, 4);
  EnsureLaidOut();
  // The ends of the value ranges: the same pixels the value queries give.
  const QRect r = mPlot->axisRect()->rect();
  switch (id) {
    // QRect's right() and top() lie one pixel inside the end of the range, so they are not used:
    // an area that starts at 40 and is 300 wide ends at 340 here, while right() gives 339.
    case kAxisLeft: return r.left();
    case kAxisTop: return r.bottom() - r.height();
    case kAxisRight: return r.left() + r.width();
    default: return r.bottom();
  }
}

int ChartControl::AxisCalcPosValue(int id, double value) const {
  CheckIndex(id, 4);
  EnsureLaidOut();
  QCPAxis* axes[4] = {mPlot->yAxis, mPlot->xAxis2, mPlot->yAxis2, mPlot->xAxis};
  // Zero and below have no pixel on a logarithmic axis and go to its low end: the bottom edge for
  // a vertical axis, the left edge for a horizontal one.
  if (mAxes[id].Logarithmic && !(value > 0)) return id == kAxisLeft || id == kAxisRight ? AxisPosition(kAxisBottom) : AxisPosition(kAxisLeft);
  const double p = axes[id]->coordToPixel(value);
  if (!std::isfinite(p)) return 0;
  // A value far outside the range can lie billions of pixels away, so the position is limited to a
  // million either way before it becomes an int.
  return int(std::lround(std::clamp(p, -1e6, 1e6)));
}

double ChartControl::AxisCalcPosPoint(int id, int pixel) const {
  CheckIndex(id, 4);
  EnsureLaidOut();
  QCPAxis* axes[4] = {mPlot->yAxis, mPlot->xAxis2, mPlot->yAxis2, mPlot->xAxis};
  // The inverse of AxisCalcPosValue. That one rounds to whole pixels, so a value sent there and
  // back can shift by up to half a pixel's worth.
  return axes[id]->pixelToCoord(pixel);
}

int ChartControl::LegendEntryCount() const {
  int n = 0;
  for (const auto& s : mSeries)
    if (s->ShowInLegend && !s->Title.isEmpty()) ++n;
  return n;
}

QRect ChartControl::ComputeLegendRect(int* rowHeight) const {
  const int n = LegendEntryCount();
  // The row height is not written in this case, so callers start it at 0. The method asks for no
  // layout itself, because DrawLegend calls it in the middle of a replot; LegendRect and
  // LegendClicked call EnsureLaidOut before it.
  if (!mLegend.Visible || n == 0) return QRect();
  const QFontMetrics fm(ToQFont(mLegend.Font));
  int w = 0;
  for (const auto& s : mSeries)
    if (s->ShowInLegend && !s->Title.isEmpty()) w = std::max(w, fm.horizontalAdvance(s->Title));
  const int rowH = fm.height() + 2;
  if (rowHeight) *rowHeight = rowH;
  // The symbol column takes 30 pixels and the right margin 8. Three entries in rows 16 high give a
  // height of 3 * 16 + 8 = 56.
  const int lw = 30 + w + 8, lh = rowH * n + 8;
  if (mLegend.CustomPosition) return QRect(mLegend.Left, mLegend.Top, lw, lh);
  const QRect ar = mPlot->axisRect()->rect();
  return QRect(ar.right() - lw - 5, ar.top() + 5, lw, lh);
}

QRect ChartControl::LegendRect() const {
  EnsureLaidOut();
  return ComputeLegendRect(nullptr);
}

int ChartControl::LegendClicked(int x, int y) const {
  int rowH = 0;
  EnsureLaidOut();
  const QRect r = ComputeLegendRect(&rowH);
  if (r.isEmpty() || !r.contains(x, y) || rowH <= 0) return -1;
  // With rows 16 high, a click 40 pixels below the top gives (40 - 4) / 16 = 2, the third entry.
  // The padding above counts as the first row and the padding below as the last. The result
  // numbers the entries shown, not the series.
  const int row = (y - r.top() - 4) / rowH;
  if (y - r.top() - 4 < 0) return 0;
  return std::clamp(row, 0, LegendEntryCount() - 1);
}

int ChartControl::SeriesClicked(int x, int y, int* pointIndex) const {
  EnsureLaidOut();
  const QRect ar = mPlot->axisRect()->rect();
  // Four pixels of slack let a click reach a marker that sticks out over the edge of the plot
  // area.
  if (!ar.adjusted(-4, -4, 4, 4).contains(x, y)) return -1;
  int bestSeries = -1, bestPoint = -1;
  double best = std::numeric_limits<double>::max();
  // Runs from the last series to the first, because later ones are drawn on top. The search stops
  // at the first series with a hit, even if one beneath it has a nearer point.
  for (int si = SeriesCount() - 1; si >= 0; --si) {
    const ChartSeries& s = *mSeries[size_t(si)];
    // Marker sizes 3 and 5 give a reach of 5 + 2 = 7 pixels; small markers still get 4.
    const double tol = std::max(4.0, double(std::max(s.Pointer.HorizSize, s.Pointer.VertSize)) + 2);
    for (int i = 0; i < s.Count(); ++i) {
      const double px = mPlot->xAxis->coordToPixel(s.mX[i]);
      // The horizontal test comes first and spares far points the rest. Bars go on regardless, as
      // half a bar can be wider than the reach.
      if (std::fabs(px - x) > tol && s.Kind != kSeriesBar) continue;
      const double py = mPlot->yAxis->coordToPixel(s.mY[i]);
      if (s.Kind == kSeriesBar) {
        const double base = mPlot->yAxis->coordToPixel(0);
        // Holds only because SyncSeries keeps plottable i for series i.
        auto* bars = qobject_cast<QCPBars*>(mPlot->plottable(si));
        // The bar width is in axis units, so its half is turned into pixels by way of the axis.
        const double halfW = bars ? std::fabs(mPlot->xAxis->coordToPixel(s.mX[i] + bars->width() / 2) - px) : tol;
        // A negative value hangs below the base, hence min and max. The pixel of slack makes a bar
        // of zero height clickable.
        if (std::fabs(px - x) <= halfW && y >= std::min(py, base) - 1 && y <= std::max(py, base) + 1) {
          if (pointIndex) *pointIndex = i;
          return si;
        }
        continue;
      }
      const double dd = std::hypot(px - x, py - y);
      // With two points equally near, the earlier one is kept.
      if (dd <= tol && dd < best) {
        best = dd;
        bestSeries = si;
        bestPoint = i;
      }
    }
    if (bestSeries >= 0) break;
  }
  if (pointIndex) *pointIndex = bestPoint;
  return bestSeries;
}

// ----------------------------------------------------------------- events

static int ShiftState(Qt::KeyboardModifiers m) {
  int s = 0;
  // The bits add up: Shift with Alt gives 1 + 4 = 5.
  if (m & Qt::ShiftModifier) s |= 1;
  if (m & Qt::ControlModifier) s |= 2;
  if (m & Qt::AltModifier) s |= 4;
  return s;
}
static int ButtonCode(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    // The codes are single bits, so the middle button is 4 and not 3; further buttons give 0.
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

void ChartControl::OnMousePress(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const int shift = ShiftState(e->modifiers());
  const int button = ButtonCode(e->button());
  // The legend is drawn over the curves, so it is tested first, and a press on it does not reach
  // the series behind.
  if (LegendClicked(p.x(), p.y()) >= 0) {
    emit ClickLegend(button, shift, p.x(), p.y());
    return;
  }
  int point = -1;
  const int s = SeriesClicked(p.x(), p.y(), &point);
  if (s >= 0) emit ClickSeries(s, point, button, shift, p.x(), p.y());
}

void ChartControl::OnMouseDoubleClick(QMouseEvent*) { emit DblClick(); }

void ChartControl::OnMouseMove(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit MouseMove(ShiftState(e->modifiers()), p.x(), p.y());
  // Mark tips: the nearest point of a series a mark-tip tool is bound to.
  for (int ti = 0; ti < ToolCount(); ++ti) {
    const ChartTool& t = mTools[size_t(ti)];
    if (t.Kind != kToolMarkTip || !t.Active) continue;
    int point = -1;
    const int s = SeriesClicked(p.x(), p.y(), &point);
    // A negative SeriesIndex lets the tool serve every series; otherwise only the one it names.
    if (s < 0 || (t.SeriesIndex >= 0 && t.SeriesIndex != s)) continue;
    // Still on the point of the last tip, so the tip stays up and MarkTipGetText is not raised for
    // each small move.
    if (s == mLastTipSeries && point == mLastTipPoint) return;
    mLastTipSeries = s;
    mLastTipPoint = point;
    const ChartSeries& ser = *mSeries[size_t(s)];
    QString text = ChartNumberFormat::Format(ser.mX[point], ser.ValueFormat) + QLatin1Char(' ') +
                   ChartNumberFormat::Format(ser.mY[point], ser.ValueFormat);
    emit MarkTipGetText(ti, text);
    QToolTip::showText(mPlot->mapToGlobal(p), text, mPlot);
    return;
  }
  // Reached when no tool found a point. The tip is taken down once, and forgetting the point lets
  // it show again when the mouse returns there.
  if (mLastTipSeries >= 0) {
    mLastTipSeries = mLastTipPoint = -1;
    QToolTip::hideText();
  }
}

// ----------------------------------------------------------------- export

QImage ChartControl::RenderImage() {
  Repaint();
  const int w = std::max(1, width()), h = std::max(1, height());
  QPixmap pm = mPlot->toPixmap(w, h, 1.0);
  // The scale of 1.0 above gives one picture pixel per chart pixel; this conversion drops the
  // alpha channel.
  return pm.toImage().convertToFormat(QImage::Format_RGB32);
}

bool ChartControl::SaveImage(const QString& path, const char* format, int quality) {
  // Emptied first, so after a success no reason from an earlier export remains.
  mLastExportError.clear();
  auto fail = [this](const QString& why) {
    mLastExportError = why.endsWith(QLatin1Char('.')) ? why : why + QLatin1Char('.');
    return false;
  };
  if (path.isEmpty()) return fail(QStringLiteral("No file name was given"));
  const QFileInfo fi(path);
  // The path is checked before the chart is rendered, so a wrong folder costs no repaint.
  if (!fi.absoluteDir().exists()) return fail(QStringLiteral("The folder ") + fi.absolutePath() + QStringLiteral(" does not exist"));
  const QImage img = RenderImage();
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
  // export leaves an existing picture as it was.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
  if (!img.save(&f, format, quality)) {
    f.cancelWriting();
    return fail(QStringLiteral("The picture could not be encoded as ") + QString::fromLatin1(format));
  }
  if (!f.commit()) return fail(f.errorString());
  return true;
}

// A quality of -1 means Qt's default for the format.
bool ChartControl::SaveToBitmapFile(const QString& path) { return SaveImage(path, "BMP", -1); }
bool ChartControl::SaveToJpegFile(const QString& path, int quality) { return SaveImage(path, "JPG", quality); }
bool ChartControl::SaveToPngFile(const QString& path) { return SaveImage(path, "PNG", -1); }

quint32 ChartControl::SaveToVectorFile(const QString& path) {
  const QFileInfo fi(path);
  if (!fi.absoluteDir().exists()) return kExportPathNotFound;
  // An existing file that cannot be written is refused before anything is drawn.
  if (fi.exists() && !fi.isWritable()) return kExportUnexpected;
  Repaint();
  const int w = std::max(1, width()), h = std::max(1, height());
  // The SVG is built in memory, because its opening tag is changed before it goes to disk.
  QBuffer buf;
  buf.open(QIODevice::WriteOnly);
  {
    // The block ends the painter and the generator before the buffer is read, so the SVG in it is
    // complete.
    QSvgGenerator gen;
    gen.setOutputDevice(&buf);
    gen.setSize(QSize(w, h));
    gen.setViewBox(QRect(0, 0, w, h));
    // Point sizes become pixels at the generator's resolution: at the
    // chart's own, every text keeps the size it has on the screen.
    gen.setResolution(logicalDpiY());
    gen.setTitle(mHeader.Text.join(' '));
    QCPPainter painter;
    painter.begin(&gen);
    painter.setMode(QCPPainter::pmVectorized);
    // The constructor turned label caching on; without a cache the labels are drawn as text and
    // not as pixmaps.
    painter.setMode(QCPPainter::pmNoCaching);
    mPlot->toPainter(&painter, w, h);
    painter.end();
  }
  // The generator states the size in millimetres; state it in pixels, so
  // that readers show the picture at the chart's size.
  QByteArray svg = buf.data();
  const int svgTag = svg.indexOf("<svg");
  const int tagEnd = svgTag < 0 ? -1 : svg.indexOf('>', svgTag);
  // Only the opening tag is edited, since shapes further down have widths and heights of their
  // own. If the tag or its end is not found, tagEnd is -1 and the SVG is written as it stands.
  if (tagEnd > svgTag) {
    QString head = QString::fromUtf8(svg.mid(svgTag, tagEnd - svgTag));
    head.replace(QRegularExpression(QStringLiteral("width=\"[^\"]*\"")), QStringLiteral("width=\"%1\"").arg(w));
    head.replace(QRegularExpression(QStringLiteral("height=\"[^\"]*\"")), QStringLiteral("height=\"%1\"").arg(h));
    svg = svg.left(svgTag) + head.toUtf8() + svg.mid(tagEnd);
  }
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return kExportUnexpected;
  f.write(svg);
  // QSaveFile remembers a failed write, so commit reports that too; 0 means success.
  return f.commit() ? 0 : kExportUnexpected;
}

// ------------------------------------------------------------------- JSON

namespace {
QJsonObject FontJson(const ChartFont& f) {
  // Colours go out as plain JSON numbers, and a double holds any 32-bit value exactly.
  return QJsonObject{{"name", f.Name}, {"size", f.Size}, {"color", double(f.Color)},
                     {"bold", f.Bold}, {"italic", f.Italic}, {"underline", f.Underline}};
}
QJsonObject PenJson(const ChartPen& p) {
  return QJsonObject{{"color", double(p.Color)}, {"width", p.Width}, {"style", p.Style}, {"visible", p.Visible}};
}
}  // namespace

QJsonObject ChartControl::ToJson(bool withPoints) const {
  // Describes the model and not the drawn picture, so no repaint is needed. Minimum and Maximum
  // are the stored numbers, even where an automatic axis shows a different range.
  QJsonObject o;
  o["width"] = width();
  o["height"] = height();
  o["header"] = QJsonObject{{"text", QJsonArray::fromStringList(mHeader.Text)},
                            {"font", FontJson(mHeader.Font)},
                            {"transparent", mHeader.Transparent},
                            {"visible", mHeader.Visible}};
  // The names must keep the order in which mAxes is indexed.
  static const char* kAxisNames[4] = {"left", "top", "right", "bottom"};
  QJsonObject axes;
  for (int i = 0; i < 4; ++i) {
    const ChartAxis& a = mAxes[i];
    axes[kAxisNames[i]] = QJsonObject{
        {"visible", a.Visible}, {"logarithmic", a.Logarithmic}, {"automatic", a.Automatic},
        {"minimum", a.Minimum}, {"maximum", a.Maximum}, {"increment", a.Increment},
        {"minorTickCount", a.MinorTickCount}, {"labelFormat", a.LabelFormat},
        {"labelsVisible", a.LabelsVisible}, {"labelFont", FontJson(a.LabelFont)},
        {"title", a.TitleCaption}, {"titleFont", FontJson(a.TitleFont)},
        {"axisPenColor", double(a.AxisPenColor)}, {"gridVisible", a.GridVisible},
        {"gridColor", double(a.GridColor)}, {"minorGridVisible", a.MinorGridVisible},
        {"minorGridColor", double(a.MinorGridColor)}, {"ticksVisible", a.TicksVisible},
        {"ticksColor", double(a.TicksColor)}, {"minorTicksVisible", a.MinorTicksVisible}};
  }
  o["axes"] = axes;
  o["axesVisible"] = mAxesVisible;
  QJsonArray custom;
  for (const ChartCustomAxis& c : mCustomAxes)
    custom.append(QJsonObject{{"horizontal", c.Horizontal}, {"pen", PenJson(c.Pen)},
                              {"minimum", c.Minimum}, {"maximum", c.Maximum},
                              {"automatic", c.Automatic}, {"positionPercent", c.PositionPercent},
                              {"labelsVisible", c.LabelsVisible}});
  o["customAxes"] = custom;
  QJsonArray series;
  for (const auto& sp : mSeries) {
    const ChartSeries& s = *sp;
    QJsonObject so{{"kind", s.Kind}, {"title", s.Title}, {"showInLegend", s.ShowInLegend},
                   {"color", double(s.Color)}, {"count", s.Count()},
                   {"pointer", QJsonObject{{"style", s.Pointer.Style}, {"horizSize", s.Pointer.HorizSize},
                                           {"vertSize", s.Pointer.VertSize}, {"visible", s.Pointer.Visible},
                                           {"fillStyle", s.Pointer.FillStyle},
                                           {"outlineColor", double(s.Pointer.OutlineColor)},
                                           {"outlineWidth", s.Pointer.OutlineWidth}}},
                   {"linePen", PenJson(s.LinePen)}, {"barPen", PenJson(s.BarPen)},
                   {"marksVisible", s.MarksVisible}, {"valueFormat", s.ValueFormat},
                   {"horizontalAxis", s.HorizontalAxis}, {"verticalAxis", s.VerticalAxis},
                   {"legendFontSize", s.LegendFontSize}};
    // The count is written either way, the points only on request: as [x, y], or as [x, y, label]
    // where a point has a label.
    if (withPoints) {
      QJsonArray pts;
      for (int i = 0; i < s.Count(); ++i) {
        QJsonArray p{s.mX[i], s.mY[i]};
        if (!s.mLabels.isEmpty() && !s.mLabels[i].isEmpty()) p.append(s.mLabels[i]);
        pts.append(p);
      }
      so["points"] = pts;
    }
    series.append(so);
  }
  o["series"] = series;
  o["legend"] = QJsonObject{{"visible", mLegend.Visible}, {"customPosition", mLegend.CustomPosition},
                            {"left", mLegend.Left}, {"top", mLegend.Top}, {"color", double(mLegend.Color)},
                            {"frameVisible", mLegend.FrameVisible}, {"font", FontJson(mLegend.Font)},
                            {"shapeStyle", mLegend.ShapeStyle}, {"entries", LegendEntryCount()}};
  o["panel"] = QJsonObject{{"color", double(mPanel.Color)},
                           {"gradient", QJsonObject{{"visible", mPanel.Gradient.Visible},
                                                    {"startColor", double(mPanel.Gradient.StartColor)},
                                                    {"middleColor", double(mPanel.Gradient.MiddleColor)},
                                                    {"endColor", double(mPanel.Gradient.EndColor)},
                                                    {"direction", mPanel.Gradient.Direction}}},
                           {"backWallVisible", mPanel.BackWallVisible},
                           {"backWallTransparent", mPanel.BackWallTransparent}};
  QJsonArray tools;
  for (const ChartTool& t : mTools) {
    QJsonObject to{{"kind", t.Kind}, {"active", t.Active}};
    // Kind and active are common to the tools; the other fields are written only for the kind that
    // uses them.
    if (t.Kind == kToolColorLine) {
      to["axis"] = t.Axis;
      to["value"] = t.Value;
      to["allowDrag"] = t.AllowDrag;
      to["pen"] = PenJson(t.Pen);
    } else if (t.Kind == kToolMarkTip) {
      to["series"] = t.SeriesIndex;
      to["style"] = t.MarkTipStyle;
      to["tipSetting"] = t.TipSetting;
    } else if (t.Kind == kToolAnnotation) {
      to["text"] = t.Text;
      to["font"] = FontJson(t.Font);
      to["transparent"] = t.Transparent;
      to["backColor"] = double(t.BackColor);
      to["customPosition"] = t.CustomPosition;
      to["left"] = t.Left;
      to["top"] = t.Top;
    }
    tools.append(to);
  }
  o["tools"] = tools;
  QJsonArray canvas;
  // These are the texts written since the last Repaint cleared the list.
  for (const ChartCanvasText& c : mCanvasTexts)
    canvas.append(QJsonObject{{"x", c.X}, {"y", c.Y}, {"text", c.Text}, {"font", FontJson(c.Font)}});
  o["canvas"] = canvas;
  return o;
}
