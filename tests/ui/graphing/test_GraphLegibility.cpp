// What the graph pages' charts show on their light panel (the white to
// lavender gradient of their colour scheme), judged on the drawn picture:
// the dots of the power-cycling Z-Rel history and of the resistance graph's
// delta-Tj curve in every channel's colour stand out from the panel where
// they lie and are large enough to see, and the structure function's
// cursor value reads in its own colour, not on a black box.
#include "ui/graphing/ColourContrast.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/shell/modGlobals.h"

#include <QImage>
#include <QtTest>

#include "QtTestRunner.h"

#include <cmath>

using namespace modGraphics;

namespace {

constexpr int kScheme = 4;   // the scheme of the graph pages
constexpr int kResistTest = 2, kPulseTest = 3, kHeatingTest = 6;

using ColourContrast::Contrast;

// Around a dot: the pixels that stand out from the panel there (contrast 3
// or more), and those near the dot's own colour.
struct Dot {
  int standing = 0;
  int ownColour = 0;
};
Dot DotAt(const ChartControl& chart, const QImage& img, const QPoint& p, const QColor& colour) {
  Dot d;
  const QColor panel = chart.PanelColourAt(p);
  for (int y = p.y() - 4; y <= p.y() + 4; ++y)
    for (int x = p.x() - 4; x <= p.x() + 4; ++x) {
      if (!img.rect().contains(x, y)) continue;
      const QColor c = img.pixelColor(x, y);
      if (Contrast(c, panel) >= 3.0) ++d.standing;
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 60)
        ++d.ownColour;
    }
  return d;
}

}  // namespace

class TestGraphLegibility : public QObject {
  Q_OBJECT
  ChartControl* mChart = nullptr;

  // Every point of the chart's first series: a dot that stands out from
  // the panel (at least 9 such pixels: a dot of 5 pixels or more) and shows
  // its series' colour.
  void CheckDots(int expectedPoints) {
    ChartControl& c = *mChart;
    QVERIFY(c.SeriesCount() >= 1);
    const ChartSeries& s = c.Series(0);
    QCOMPARE(s.Count(), expectedPoints);
    c.Repaint();
    const QImage img = c.grab().toImage();
    const QColor colour = OleToQColor(s.Color);
    for (int i = 0; i < s.Count(); ++i) {
      const QPoint p(s.CalcXPosValue(s.XValue(i)), s.CalcYPosValue(s.YValue(i)));
      const Dot d = DotAt(c, img, p, colour);
      QVERIFY2(d.standing >= 9 && d.ownColour >= 1,
               qPrintable(QString("point %1 at %2,%3 in %4: %5 pixels stand out, %6 of its colour")
                              .arg(i).arg(p.x()).arg(p.y()).arg(colour.name()).arg(d.standing).arg(d.ownColour)));
    }
  }

private slots:
  void init() {
    ResetGraphState();
    mChart = new ChartControl;
    mChart->resize(396, 372);   // a chart of a page's four
  }
  void cleanup() {
    delete mChart;
    mChart = nullptr;
  }

  // The Z-Rel history of a port in each channel's colour (port 1 white,
  // port 2 yellow, ...), ten evaluations.
  void zRelHistoryDotsStandOut_data() {
    QTest::addColumn<int>("channel");
    for (int ch = 1; ch <= 8; ++ch) QTest::newRow(qPrintable(QString("channel %1").arg(ch))) << ch;
  }
  void zRelHistoryDotsStandOut() {
    QFETCH(int, channel);
    SetupGraph(*mChart, 50, QStringLiteral("Port Z-Rel History"), kScheme, false, kPulseTest);
    GraphChannel(short(channel));
    VBArray setup(VarType::Variant, 1, 30);
    setup.set(24, Variant(130.0));
    modGlobals::G().gSetupData = Variant(setup);
    GrArray h = GrArray::Make3(1, 1, 1, 10, 1, 2);
    for (int j = 1; j <= 10; ++j) {
      h(1, j, 1) = 1.0 + 0.01 * j * (j % 3);
      h(1, j, 2) = 0.02 * j;
    }
    PlotPwrCycHistory(*mChart, h, 1);
    CheckDots(10);
  }

  // The resistance graph's delta-Tj points of a ten-minute test of one
  // channel (forty reads), each channel's colour.
  void resistanceDeltaTjDotsStandOut_data() {
    QTest::addColumn<int>("channel");
    for (int ch = 1; ch <= 8; ++ch) QTest::newRow(qPrintable(QString("channel %1").arg(ch))) << ch;
  }
  void resistanceDeltaTjDotsStandOut() {
    QFETCH(int, channel);
    SetupGraph(*mChart, 1, QStringLiteral("Delta Junction Temp."), kScheme, false, kResistTest);
    GraphTestType(kResistTest);
    GraphChannel(short(channel));
    GrArray v = GrArray::Make2(1, 1, 1, 40);
    for (int i = 1; i <= 40; ++i) v(1, i) = 20.0 * (1.0 - std::exp(-i / 10.0));
    GrArray mx = GrArray::Make1(1, 8), mn = GrArray::Make1(1, 8);
    for (int ch = 1; ch <= 8; ++ch) mx(ch) = mn(ch) = 0.0;
    mx(channel) = 20.0;
    // Four reads a minute: ten minutes on the time axis.
    PlotTestCurves(*mChart, v, mx, mn, double(channel), 40, 4);
    CheckDots(40);
  }

  // The cumulative structure function's value at its end (the cursor line's
  // label), on the panel's darker end near the bottom axis: drawn in a shade
  // of its red that reads there, with no black box behind it.
  void structureFunctionCursorValueReads() {
    SetupGraph(*mChart, 40, QStringLiteral("Cumulative Structure Function"), kScheme, false, kHeatingTest);
    QVector<double> r{0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 5.07}, k{1e-2, 3e-2, 1e-1, 3e-1, 1, 3, 10};
    QString err;
    PlotStructFcn(*mChart, r, k, 15, 4, false, err);
    QCOMPARE(err, QString());
    const ChartTool* label = nullptr;
    for (int i = 0; i < mChart->ToolCount(); ++i)
      if (mChart->Tool(i).Kind == kToolAnnotation && mChart->Tool(i).Text.trimmed().startsWith(QStringLiteral("5.07")))
        label = &mChart->Tool(i);
    QVERIFY(label);
    mChart->Repaint();
    const QImage img = mChart->grab().toImage();
    const QRect box(label->Left, label->Top, 40, 14);
    int black = 0, ink = 0;
    double best = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (c.red() < 30 && c.green() < 30 && c.blue() < 30) ++black;
        if (c.red() > c.green() + 40 && c.red() > c.blue() + 40) {
          ++ink;
          best = std::max(best, Contrast(c, mChart->PanelColourAt(QPointF(x, y))));
        }
      }
    QVERIFY2(black < 10, qPrintable(QString("%1 black pixels behind the value").arg(black)));
    QVERIFY2(ink >= 10 && best >= 3.0, qPrintable(QString("%1 red pixels, best contrast %2").arg(ink).arg(best)));
  }
};

KESTREL_QTEST_REGISTER(TestGraphLegibility);

#include "test_GraphLegibility.moc"
