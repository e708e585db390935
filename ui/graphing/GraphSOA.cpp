// The safe-operating-area plot of a power transistor on logarithmic voltage
// and current axes, with the table of its corner points and the text file
// that table is written to beside a saved picture.
#include "ui/graphing/modGraphicsPlots.h"

#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "platform/folders/Folders.h"
#include "ui/graphing/GraphError.h"

#include <QDir>
#include <QFileInfo>
#include <QLineF>
#include <QRect>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace modGraphics {

namespace {
const QString kDegC = QStringLiteral("\u00BA") + QStringLiteral("C");
QString F(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }
QString Fit(const QString& s, int width) { return (s + QString(width, QLatin1Char(' '))).left(width); }

// A line of the plot between two points (the same point for a corner).
struct LabelPath {
  double v0 = 1, i0 = 1, v1 = 1, i1 = 1;
};
// A chart label: the line it stands on, where its text starts left of the
// line, and its annotation tool.
struct PlacedLabel {
  LabelPath path;
  int dx = -10;
  int tool = -1;
};

// The top-left corner of a label at fraction t of its line, on the
// logarithmic axes (0.5: the line's middle).
QPoint LabelAt(const ChartSeries& ls, const PlacedLabel& l, double t) {
  const double v = std::exp(std::log(l.path.v0) + t * (std::log(l.path.v1) - std::log(l.path.v0)));
  const double i = std::exp(std::log(l.path.i0) + t * (std::log(l.path.i1) - std::log(l.path.i0)));
  return QPoint(ls.CalcXPosValue(v) + l.dx, ls.CalcYPosValue(i) - 8);
}

// The fractions of its line a label may take, nearest the middle first.
const std::vector<double>& LabelFractions() {
  static const std::vector<double> k = [] {
    std::vector<double> f{0.5};
    for (int d = 1; d <= 7; ++d) f.insert(f.end(), {0.5 - 0.05 * d, 0.5 + 0.05 * d});
    return f;
  }();
  return k;
}

void MoveTool(ChartControl& chart, int tool, int dx, int dy) {
  ChartTool& t = chart.Tool(tool);
  t.Left += dx;
  t.Top += dy;
}

// The points of the curves, in pixels, about two apart along each line.
QList<QPoint> CurvePoints(const ChartControl& chart, const ChartSeries& ls) {
  QList<QPoint> out;
  for (int k = 0; k < chart.SeriesCount(); ++k) {
    const ChartSeries& c = chart.Series(k);
    for (int p = 0; p + 1 < c.Count(); ++p) {
      const QPointF a(ls.CalcXPosValue(c.XValue(p)), ls.CalcYPosValue(c.YValue(p)));
      const QPointF b(ls.CalcXPosValue(c.XValue(p + 1)), ls.CalcYPosValue(c.YValue(p + 1)));
      const int steps = std::max(1, int(QLineF(a, b).length() / 2));
      for (int n = 0; n <= steps; ++n) out << (a + (b - a) * (double(n) / steps)).toPoint();
    }
  }
  return out;
}

// Keeps the labels apart, and the limits block inside the plot clear of them
// and, as far as the plot leaves room, of the curves: each label slides
// along its own line to the place nearest its middle that is free; the block
// keeps its place when that is clear, else takes the clear place nearest it.
void ArrangeTexts(ChartControl& chart, const ChartSeries& ls, const QRect& plot, int firstBlockTool, int blockTools,
                  std::vector<PlacedLabel>& labels) {
  constexpr int kGap = 3;
  auto rectOf = [&](int tool) { return chart.ToolRect(tool).adjusted(-kGap, -kGap, kGap, kGap); };
  // Puts a label clear of the rectangles, as near its line's middle as it can.
  auto place = [&](PlacedLabel& l, const QList<QRect>& taken) {
    const QRect now = chart.ToolRect(l.tool);
    const bool fixed = l.path.v0 == l.path.v1 && l.path.i0 == l.path.i1;
    for (double t : LabelFractions()) {
      const QPoint at = LabelAt(ls, l, t);
      const QRect r = now.translated(at - now.topLeft()).adjusted(-kGap, -kGap, kGap, kGap);
      bool free = t != 0.5 ? plot.contains(r) : true;
      for (const QRect& o : taken) free = free && !o.intersects(r);
      if (free) {
        MoveTool(chart, l.tool, at.x() - now.left(), at.y() - now.top());
        return;
      }
      if (fixed) return;
    }
  };
  // The labels, from the shortest pulse's (which ends the envelope) on.
  QList<QRect> placed;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    place(*it, placed);
    placed << rectOf(it->tool);
  }
  if (blockTools <= 0) return;
  const QList<QPoint> curve = CurvePoints(chart, ls);
  auto cost = [&](const QRect& r) {
    int onLabels = 0, onCurves = 0;
    const QRect around = r.adjusted(-kGap, -kGap, kGap, kGap);
    for (const QRect& l : placed) onLabels += l.intersects(r);
    for (const QPoint& p : curve) onCurves += around.contains(p);
    return std::pair<int, int>(onLabels, onCurves);
  };
  // The block's lines at a font size, their pitch in proportion, from the
  // block's own top left.
  const QPoint home = chart.ToolRect(firstBlockTool).topLeft();
  const short fullSize = chart.Tool(firstBlockTool).Font.Size;
  auto setSize = [&](short size) {
    QRect r;
    for (int k = 0; k < blockTools; ++k) {
      ChartTool& t = chart.Tool(firstBlockTool + k);
      t.Font.Size = size;
      t.Left = home.x();
      t.Top = home.y() + RoundEven(kTextLinePitch * double(size) / fullSize * k);
      r = k == 0 ? chart.ToolRect(firstBlockTool) : r.united(chart.ToolRect(firstBlockTool + k));
    }
    return r;
  };
  // Its place at a size: where it stands when that is clear, else the place
  // of the plot nearest it that covers the fewest labels, then curves.
  auto bestPlace = [&](const QRect& block, QPoint& best) {
    best = home;
    std::pair<int, int> bestCost = cost(block);
    if (bestCost == std::pair<int, int>(0, 0) && plot.contains(block)) return bestCost;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    const int xEnd = std::max(plot.left() + kGap, plot.right() - block.width() - kGap);
    const int yEnd = std::max(plot.top() + kGap, plot.bottom() - block.height() - kGap);
    bestCost = {std::numeric_limits<int>::max(), 0};
    for (int y = plot.top() + kGap; y <= yEnd; y += 6)
      for (int x = plot.left() + kGap; x <= xEnd; x += 6) {
        const std::pair<int, int> c = cost(block.translated(QPoint(x, y) - home));
        const qint64 d = qint64(x - home.x()) * (x - home.x()) + qint64(y - home.y()) * (y - home.y());
        if (c < bestCost || (c == bestCost && d < bestDistance)) {
          bestCost = c;
          bestDistance = d;
          best = QPoint(x, y);
        }
      }
    return bestCost;
  };
  // The full size where it finds a clear place; a smaller one, down to the
  // size of a tile's texts, where only that leaves room.
  short size = fullSize;
  QPoint best;
  std::pair<int, int> bestCost{std::numeric_limits<int>::max(), 0};
  std::vector<short> sizes{fullSize};
  for (short smaller : {short(10), short(8)})
    if (smaller < fullSize) sizes.push_back(smaller);   // a tile's texts are that small already
  for (short trial : sizes) {
    QPoint at;
    const std::pair<int, int> c = bestPlace(setSize(trial), at);
    if (c < bestCost) {
      bestCost = c;
      best = at;
      size = trial;
    }
    if (c == std::pair<int, int>(0, 0)) break;
  }
  const QRect block = setSize(size);
  for (int k = 0; k < blockTools; ++k) MoveTool(chart, firstBlockTool + k, best.x() - home.x(), best.y() - home.y());
  if (bestCost.first == 0) return;
  // No place of the plot is clear of them all: the labels make room.
  const QRect blockNow = block.translated(best - home).adjusted(-kGap, -kGap, kGap, kGap);
  for (size_t k = 0; k < labels.size(); ++k) {
    if (!rectOf(labels[k].tool).intersects(blockNow)) continue;
    QList<QRect> others{blockNow};
    for (size_t j = 0; j < labels.size(); ++j)
      if (j != k) others << rectOf(labels[j].tool);
    place(labels[k], others);
  }
}
}  // namespace

QString TrimTrailingZeros(const QString& text) {
  QString s = text;
  while (s.endsWith(QLatin1Char('0'))) s.chop(1);
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  return s;
}

void SOAPlot(ChartControl& chart, GrArray soaData, const GrArray& soaParams) {
  GraphStateRec& st = State();
  st.mPlotErrorText.clear();
  try {
    const double tj = soaParams(1), tr = soaParams(2), vMax = soaParams(3);
    double iMax = soaParams(4), r = soaParams(5);
    const double dcRes = soaData(1, 0);
    const int last = soaData.UBound(2);
    auto Z = [&](int k) -> double& { return soaData(1, k); };
    auto D = [&](int k) -> double& { return soaData(2, k); };
    auto cell = [](double v) { return GrArray::IsEmptyCell(v) ? 0.0 : v; };
    int count = 0;
    for (int k = 0; k <= last; ++k) {
      Z(k) = cell(Z(k));
      D(k) = cell(D(k));
      if ((Z(k) > 0 && D(k) > 0) || k == 0) ++count;
      else Z(k) = D(k) = 0;
    }
    // Decreasing impedance: DC first, the shortest pulse last.
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (int k = 0; k + 1 < count; ++k)
        if (Z(k) < Z(k + 1)) {
          std::swap(Z(k), Z(k + 1));
          std::swap(D(k), D(k + 1));
          swapped = true;
          break;
        }
    }
    for (int k = 0; k < count; ++k) {
      if (Z(k) == 0) throw GraphError(QStringLiteral("Division by zero"));
      Z(k) = (tj - tr) / Z(k);
      if (Z(k) / vMax > iMax) {
        count = k;
        break;
      }
    }
    auto P = [&](int k) { return soaData(1, k); };
    auto pulseLabel = [&](int i) {
      if (i == 1) return QStringLiteral("DC");
      return TrimTrailingZeros(QStringLiteral("  ") + F(D(i - 1), "0.0000")) + QStringLiteral(" ms");
    };
    const OleColor colour = GraphColor(13);
    const short topI = short(DecadeOf(iMax) + 1), topV = short(DecadeOf(vMax) + 1);
    const short botV = std::min<short>(short(topV - 3), 0);
    const double vMin = std::pow(10.0, botV);
    if (r < 0.0001) r = 0.0001;
    enum Shape { RdsOn, Capped, CurrentOnly } shape = CurrentOnly;
    if (vMin / r < iMax) {
      const double ix = std::sqrt(P(count - 1) / r);
      if (ix < iMax) {
        iMax = ix;
        shape = Capped;
      } else {
        shape = RdsOn;
      }
    } else {
      (void)P(count - 1);  // no entry left is a failure in every shape
    }
    const short botI = DecadeOf(P(0) / vMax);
    for (int id : {kAxisLeft, kAxisRight, kAxisBottom, kAxisTop}) chart.Axis(id).Logarithmic = true;
    for (int id : {kAxisLeft, kAxisRight}) {
      chart.Axis(id).Increment = 0;
      chart.Axis(id).SetMinMax(std::pow(10.0, botI), std::pow(10.0, topI));
      chart.Axis(id).MinorTickCount = 0;
    }
    chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("0.##E-0");
    for (int id : {kAxisBottom, kAxisTop}) {
      chart.Axis(id).SetMinMax(vMin, std::pow(10.0, topV));
      chart.Axis(id).MinorTickCount = 0;
    }
    chart.Axis(kAxisBottom).LabelFormat = QStringLiteral("0.##E-0");
    for (int id : {kAxisBottom, kAxisTop}) chart.Axis(id).Increment = 0;
    ScaleLogAxes(chart);

    const int left = chart.AxisPosition(kAxisLeft), right = chart.AxisPosition(kAxisRight);
    const int top = chart.AxisPosition(kAxisTop), bottom = chart.AxisPosition(kAxisBottom);
    QStringList lines{QStringLiteral("Junction Temperature Max: ") + F(tj, "#") + kDegC,
                      QStringLiteral("Reference Temperature Max: ") + F(tr, "#") + kDegC,
                      QStringLiteral("DC Thermal Resistance: ") + F(dcRes, "0.000") + kDegC + QStringLiteral("/W"),
                      TrimTrailingZeros(QStringLiteral("Maximum Voltage: ") + F(vMax, "0.00")) + QStringLiteral(" V"),
                      TrimTrailingZeros(QStringLiteral("Maximum Current: ") + F(iMax, "0.00")) + QStringLiteral(" A")};
    if (r > 0.0001) lines << TrimTrailingZeros(QStringLiteral("Rds ON: ") + F(r, "0.000")) + QStringLiteral(" ohms");
    // The block stands at 80 % of the plot height, raised where its lines
    // (22 pixels apart) would run over the bottom axis of a lower chart.
    const int blockTop = std::max(top, std::min(RoundEven(top + 0.8 * (bottom - top)),
                                                bottom - kTextLinePitch * int(lines.size())));
    const int firstBlockTool = chart.ToolCount();
    TextLines(chart, short(RoundEven(left + 0.05 * (right - left))), short(blockTop), lines);
    const int blockTools = chart.ToolCount() - firstBlockTool;

    // Each chart label stands on its line, at the line's middle on the
    // logarithmic axes (a corner label on its corner): the line's two ends.
    std::vector<LabelPath> paths(size_t(count) + 1);
    for (SOAApex& a : st.mSOAApexes) a = SOAApex();
    int apexCount = 0;
    int s = -1;
    auto newSeries = [&] {
      AddLineSeries(chart, kSeriesLine, 0, colour, QString(), false, 0);
      s = chart.SeriesCount() - 1;
      chart.Series(s).LinePen.Width = 2;
    };
    auto add = [&](double v, double i, const QString& label) {
      chart.Series(s).AddXY(v, i, QString(), colour);
      if (apexCount >= int(st.mSOAApexes.size())) throw GraphError(QStringLiteral("Subscript out of range"));
      SOAApex& a = st.mSOAApexes[size_t(apexCount++)];
      a.Voltage = float(v);
      a.Current = float(i);
      a.Label = label;
    };
    auto path = [&](int k, double v0, double i0, double v1, double i1) { paths[size_t(k)] = {v0, i0, v1, i1}; };
    newSeries();
    if (shape != CurrentOnly) {
      add(vMin, vMin / r, QStringLiteral("RdsON"));
      add(iMax * r, iMax, QStringLiteral("RdsON"));
      path(0, vMin, vMin / r, iMax * r, iMax);
    } else {
      add(vMin, iMax, QStringLiteral("I Intercept"));
    }
    const double pLast = P(count - 1);
    const double bottomI = std::pow(10.0, botI);
    if (vMax * iMax < pLast) {
      add(vMax, iMax, pulseLabel(1));
      // The shortest pulse's chart label goes to this corner.
      path(count, vMax, iMax, vMax, iMax);
      add(vMax, bottomI, QString());
    } else {
      if (shape != Capped) {
        add(pLast / iMax, iMax, pulseLabel(count));
        path(count, pLast / iMax, iMax, vMax, pLast / vMax);
      } else {
        // The capped line ends on the shortest pulse's line: its label stands there.
        path(count, vMax, pLast / vMax, vMax, pLast / vMax);
      }
      add(vMax, pLast / vMax, pulseLabel(count));
      add(vMax, bottomI, QStringLiteral("V-intercept"));
    }
    for (int i = count - 1; i >= 1; --i) {
      const int e = i - 1;
      newSeries();
      const double ie = std::sqrt(P(e) / r);
      const double sv = ie <= iMax ? ie * r : P(e) / iMax, si = ie <= iMax ? ie : iMax;
      add(sv, si, pulseLabel(i));
      add(vMax, P(e) / vMax, pulseLabel(i));
      path(i, sv, si, vMax, P(e) / vMax);
    }
    const ChartSeries& ls = std::as_const(chart).Series(s);
    std::vector<PlacedLabel> labels;
    for (int i = 0; i <= count; ++i) {
      QString text;
      PlacedLabel label{paths[size_t(i)], -10, -1};
      if (i == 0) text = shape == CurrentOnly ? QString() : QStringLiteral("  Rds on");
      else if (i == 1) {
        text = pulseLabel(1);
        label.dx -= 20;
      } else text = pulseLabel(i);
      if (text.isEmpty()) continue;
      const QPoint at = LabelAt(ls, label, 0.5);
      label.tool = chart.ToolCount();
      AddTextBlock(chart, text, float(at.x()), float(at.y()), GraphColor(14), false, false, 12, true);
      labels.push_back(label);
    }
    // On a small chart the texts would cover each other and the curves.
    ArrangeTexts(chart, ls, QRect(QPoint(left, top), QPoint(right, bottom)), firstBlockTool, blockTools, labels);
  } catch (const std::exception& e) {
    st.mPlotErrorText = QStringLiteral("Error in Sub SOAPlot: ") + QString::fromStdString(e.what());
  }
}

void WriteSOACoords(const QString& folder, const QString& baseName) {
  const QString dir = Folders::Resolve(folder);
  if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir))
    throw GraphError(QStringLiteral("Path not found: ") + folder);
  QString text = QStringLiteral("SOA Plot Apex Coordinates:\r\nVoltage (V)      Current (A)\r\n");
  for (const SOAApex& a : State().mSOAApexes) {
    if (a.Voltage == 0 && a.Current == 0) break;
    QString label = a.Label;
    int k = 0;
    while (k < label.size() && label.at(k) == QLatin1Char(' ')) ++k;
    text += Fit(QStringLiteral("  ") + F(a.Voltage, "#.00"), 20) + Fit(F(a.Current, "#.00"), 15) + label.mid(k) +
            QStringLiteral("\r\n");
  }
  try {
    VB::WriteAllText(Folders::Resolve(folder + baseName + QStringLiteral("_Coords.txt")), text);
  } catch (const std::exception& e) {
    throw GraphError(QString::fromStdString(e.what()));
  }
}

}  // namespace modGraphics
