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

#include <cmath>

namespace modGraphics {

namespace {
const QString kDegC = QStringLiteral("\u00BA") + QStringLiteral("C");
QString F(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }
QString Fit(const QString& s, int width) { return (s + QString(width, QLatin1Char(' '))).left(width); }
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
    TextLines(chart, short(RoundEven(left + 0.05 * (right - left))), short(blockTop), lines);

    std::vector<double> aV(size_t(count) + 1, 0.0), aI(size_t(count) + 1, 0.0);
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
    auto logMid = [&](int k, double v, double i) {
      aV[size_t(k)] = std::sqrt(aV[size_t(k)] * v);
      aI[size_t(k)] = std::sqrt(aI[size_t(k)] * i);
    };
    newSeries();
    if (shape != CurrentOnly) {
      add(vMin, vMin / r, QStringLiteral("RdsON"));
      add(iMax * r, iMax, QStringLiteral("RdsON"));
      aV[0] = std::sqrt(iMax * r * vMin);
      aI[0] = std::sqrt(iMax * vMin / r);
    } else {
      add(vMin, iMax, QStringLiteral("I Intercept"));
    }
    const double pLast = P(count - 1);
    const double bottomI = std::pow(10.0, botI);
    if (vMax * iMax < pLast) {
      add(vMax, iMax, pulseLabel(1));
      // The shortest pulse's chart label goes to this corner.
      aV[size_t(count)] = vMax;
      aI[size_t(count)] = iMax;
      add(vMax, bottomI, QString());
    } else {
      if (shape != Capped) {
        add(pLast / iMax, iMax, pulseLabel(count));
        aV[size_t(count)] = pLast / iMax;
        aI[size_t(count)] = iMax;
      } else {
        // The capped line ends on the shortest pulse's line: its label stands there.
        aV[size_t(count)] = vMax;
        aI[size_t(count)] = pLast / vMax;
      }
      add(vMax, pLast / vMax, pulseLabel(count));
      logMid(count, vMax, pLast / vMax);
      add(vMax, bottomI, QStringLiteral("V-intercept"));
    }
    for (int i = count - 1; i >= 1; --i) {
      const int e = i - 1;
      newSeries();
      const double ie = std::sqrt(P(e) / r);
      const double sv = ie <= iMax ? ie * r : P(e) / iMax, si = ie <= iMax ? ie : iMax;
      add(sv, si, pulseLabel(i));
      aV[size_t(i)] = sv;
      aI[size_t(i)] = si;
      add(vMax, P(e) / vMax, pulseLabel(i));
      logMid(i, vMax, P(e) / vMax);
    }
    const ChartSeries& ls = std::as_const(chart).Series(s);
    for (int i = 0; i <= count; ++i) {
      QString text;
      int x = ls.CalcXPosValue(aV[size_t(i)]) - 10;
      const int y = ls.CalcYPosValue(aI[size_t(i)]) - 8;
      if (i == 0) text = shape == CurrentOnly ? QString() : QStringLiteral("  Rds on");
      else if (i == 1) {
        text = pulseLabel(1);
        x -= 20;
      } else text = pulseLabel(i);
      if (!text.isEmpty()) AddTextBlock(chart, text, float(x), float(y), GraphColor(14), false, false, 12, true);
    }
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
