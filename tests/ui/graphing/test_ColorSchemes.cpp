/*
 * Checks colour schemes from the stored values up to the colours handed out for drawing. The first
 * tests read the colours held by a scheme and see them applied to a chart's panel, header and
 * axes. The later ones call GraphColor and CurveColor, which take only an index and so depend on
 * module state left by the latest SetupGraph and GraphPrintMode calls. That shared state is why it
 * is reset before every test row, and why a graph must be set up before a colour is asked for.
 */
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphError.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/modGraphics.h"

#include <QtTest>

#include "QtTestRunner.h"

using namespace modGraphics;

class TestColorSchemes : public QObject {
  Q_OBJECT
private slots:
  // Qt Test runs this before each test function and each data row, so print mode or a scheme set
  // by one row cannot reach the next.
  void init() { ResetGraphState(); }

  void schemesHoldTheirFiveColours_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<uint>("title");
    QTest::addColumn<uint>("pen");
    QTest::addColumn<uint>("bkg");
    QTest::newRow("1") << 1 << 0x00FFFFu << 0xFF00FFu << 0x000000u;
    QTest::newRow("2") << 2 << 0xFF0000u << 0x00FF00u << 0xFFFFFFu;
    QTest::newRow("3") << 3 << 0x000000u << 0x000000u << 0xC0C0C0u;
    QTest::newRow("4") << 4 << 0x000000u << 0x000000u << 0x000000u;
    QTest::newRow("5") << 5 << 0x804000u << 0x804000u << 0xFFFFFFu;
  }
  // Three columns cover five colours: axis labels and axis titles are compared with the title
  // column too. A scheme whose label colour differed from its title would need a column of its
  // own.
  void schemesHoldTheirFiveColours() {
    QFETCH(int, n);
    QFETCH(uint, title);
    QFETCH(uint, pen);
    QFETCH(uint, bkg);
    clsGrInfo info;
    const clsColorScheme& s = info.Scheme(n);
    QCOMPARE(s.titleColor(), title);
    QCOMPARE(s.axisPenColor(), pen);
    QCOMPARE(s.axisLblColor(), title);
    QCOMPARE(s.axisTitleColor(), title);
    QCOMPARE(s.bkgColor(), bkg);
  }

  void newHolderReportsSchemeOne() { QCOMPARE(clsGrInfo().ClrScheme(), 1); }

  void applyingASchemeColoursAllFourAxes() {
    clsGrInfo info;
    ChartControl chart;
    info.SetColorScheme(2, chart);
    QCOMPARE(info.ClrScheme(), 2);
    QCOMPARE(chart.Panel().Color, 0xFFFFFFu);
    QCOMPARE(chart.Header().Font.Color, 0xFF0000u);
    for (int id : {kAxisLeft, kAxisTop, kAxisRight, kAxisBottom}) {
      QCOMPARE(chart.Axis(id).AxisPenColor, 0x00FF00u);
      QCOMPARE(chart.Axis(id).LabelFont.Color, 0xFF0000u);
      QCOMPARE(chart.Axis(id).TitleFont.Color, 0xFF0000u);
    }
  }

  void schemesOutsideOneToFiveAreRefused_data() {
    QTest::addColumn<int>("n");
    QTest::newRow("0") << 0;
    QTest::newRow("6") << 6;
    QTest::newRow("-1") << -1;
  }
  void schemesOutsideOneToFiveAreRefused() {
    QFETCH(int, n);
    clsGrInfo info;
    ChartControl chart;
    // Starting from 3 rather than the default 1 shows that a refused number leaves the current
    // scheme in place instead of falling back to the default.
    info.SetColorScheme(3, chart);
    QVERIFY_THROWS_EXCEPTION(GraphError, info.SetColorScheme(n, chart));
    QCOMPARE(info.ClrScheme(), 3);
  }

  void paletteIndexesAreTakenModuloSixteen() {
    clsColorScheme s;
    // Modulo 16 turns 30 into 14 (yellow), 16 into 0 (black), 17 into 1 (0x800000, blue in the
    // high byte) and 31 into 15 (white).
    s.SetQBColorScheme(30, 16, 17, 12, 31);
    QCOMPARE(s.titleColor(), 0x00FFFFu);
    QCOMPARE(s.axisPenColor(), 0x000000u);
    QCOMPARE(s.axisLblColor(), 0x800000u);
    QCOMPARE(s.bkgColor(), 0xFFFFFFu);
    // Negative indexes are refused, not wrapped. The bad value comes first, where the title colour
    // goes, so the check below shows nothing was stored before the throw.
    QVERIFY_THROWS_EXCEPTION(GraphError, s.SetQBColorScheme(-1, 0, 0, 0, 0));
    QCOMPARE(s.titleColor(), 0x00FFFFu);  // unchanged by the refused call
  }

  void graphColourBySchemeAndIndex_data() {
    QTest::addColumn<int>("scheme");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("print");
    QTest::addColumn<uint>("colour");
    for (int sc : {1, 2, 4, 5}) QTest::addRow("idx3 scheme %d", sc) << sc << 3 << false << 0x808000u;
    QTest::newRow("idx3 scheme 3") << 3 << 3 << false << 0u;
    // Index 0 and below give the scheme's background: black for scheme 1, white for scheme 5.
    QTest::newRow("idx0 scheme 1") << 1 << 0 << false << 0u;
    QTest::newRow("idx0 scheme 5") << 5 << 0 << false << 0xFFFFFFu;
    QTest::newRow("idx-1 scheme 5") << 5 << -1 << false << 0xFFFFFFu;
    QTest::newRow("idx14 scheme 4") << 4 << 14 << false << 0x00FFFFu;
    QTest::newRow("idx14 scheme 3") << 3 << 14 << false << 0u;
    QTest::newRow("idx14 scheme 5") << 5 << 14 << false << 0u;
    QTest::newRow("idx15 scheme 5") << 5 << 15 << false << 0u;
    QTest::newRow("idx8 scheme 5") << 5 << 8 << false << 0xB48CF6u;
    QTest::newRow("idx11 scheme 5") << 5 << 11 << false << 0x008000u;
    QTest::newRow("idx2 scheme 4") << 4 << 2 << false << 0x00FF00u;
    QTest::newRow("idx7 scheme 4") << 4 << 7 << false << 0xFFFFFFu;
    QTest::newRow("idx8 scheme 4") << 4 << 8 << false << 0xB48CF6u;
    QTest::newRow("idx9 scheme 4") << 4 << 9 << false << 0xFFC0C0u;
    // Scheme 3 answers black even for an index above 16, whereas scheme 4 throws for 17.
    QTest::newRow("idx20 scheme 3") << 3 << 20 << false << 0u;
    // The print look takes the white-background scheme's colours; the
    // all-black scheme stays black.
    QTest::newRow("print idx15 scheme 4") << 4 << 15 << true << 0u;
    QTest::newRow("print idx14 scheme 1") << 1 << 14 << true << 0u;
    // Without print mode the same scheme and index give the brighter 0x00FF00, as in the row
    // further up.
    QTest::newRow("print idx2 scheme 4") << 4 << 2 << true << 0x008000u;
    QTest::newRow("print idx3 scheme 3") << 3 << 3 << true << 0u;
  }
  void graphColourBySchemeAndIndex() {
    QFETCH(int, scheme);
    QFETCH(int, index);
    QFETCH(bool, print);
    QFETCH(uint, colour);
    ChartControl chart;
    GraphPrintMode(print);
    SetupGraph(chart, 1, QString(), scheme, true);
    QCOMPARE(GraphColor(index), colour);
  }

  void graphColourRefusesIndexesBeyondThePalette() {
    ChartControl chart;
    SetupGraph(chart, 1, QString(), 4, true);
    QVERIFY_THROWS_EXCEPTION(GraphError, GraphColor(17));
  }

  void curveColours() {
    ChartControl chart;
    // The last argument changes how curves are coloured. With 2 the curves differ from each other;
    // with 6 curve 4 takes the colour that contrasts with the background, black on scheme 5 and
    // white on scheme 4.
    SetupGraph(chart, 1, QString(), 4, true, 2);
    QCOMPARE(CurveColor(1), 0xFFFFFFu);
    QCOMPARE(CurveColor(2), 0x00FFFFu);  // index 14
    QCOMPARE(CurveColor(8), 0xB48CF6u);  // index 8
    SetupGraph(chart, 1, QString(), 5, true, 6);
    QCOMPARE(CurveColor(4), 0u);  // heating characterization: one colour, black on white
    SetupGraph(chart, 1, QString(), 4, true, 6);
    QCOMPARE(CurveColor(4), 0xFFFFFFu);
  }
};

KESTREL_QTEST_REGISTER(TestColorSchemes);

#include "test_ColorSchemes.moc"
