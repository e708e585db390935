#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphError.h"
#include "ui/graphing/modGraphics.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

#include "QtTestRunner.h"

using namespace modGraphics;

class TestGraphEvents : public QObject {
  Q_OBJECT
private slots:
  void init() { ResetGraphState(); }

  void dateStampPlacesDateAndVersion_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<double>("dateSize");
    QTest::addColumn<double>("versionSize");
    QTest::newRow("full size") << true << 12.0 << 8.0;
    QTest::newRow("tile") << false << 8.0 << 6.0;
  }
  void dateStampPlacesDateAndVersion() {
    QFETCH(bool, full);
    QFETCH(double, dateSize);
    QFETCH(double, versionSize);
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 20, QString(), 4, full);
    connect(&chart, &ChartControl::AfterDraw, &chart,
            [&] { DrawDateStamp(chart, QStringLiteral("Quorvane 7.0.1"), QDate(2026, 12, 5)); });
    chart.Repaint();
    const auto& t = chart.CanvasTexts();
    QCOMPARE(int(t.size()), 2);
    QCOMPARE(t[0].Text, QStringLiteral("Dec 5, 2026"));
    QCOMPARE(t[0].X, 656);
    QCOMPARE(t[0].Y, 10);
    QCOMPARE(t[0].Font.Name, QStringLiteral("Arial"));
    QVERIFY(t[0].Font.Bold);
    QCOMPARE(t[0].Font.Size, dateSize);
    QCOMPARE(t[1].Text, QStringLiteral("Quorvane 7.0.1"));
    QCOMPARE(t[1].X, 4);
    QCOMPARE(t[1].Y, 488);
    QVERIFY(!t[1].Font.Bold);
    QCOMPARE(t[1].Font.Size, versionSize);
  }

  void dateStampTakesTheShellValues() {
    ChartControl chart;
    chart.resize(800, 500);
    SetShellInfo({QStringLiteral("v7"), [] { return QDate(2027, 1, 31); }});
    connect(&chart, &ChartControl::AfterDraw, &chart, [&] { DrawDateStamp(chart); });
    chart.Repaint();
    QCOMPARE(chart.CanvasTexts()[0].Text, QStringLiteral("Jan 31, 2027"));
    QCOMPARE(chart.CanvasTexts()[1].Text, QStringLiteral("v7"));
    SetShellInfo({});
  }

  void placeLegendPutsItIntoEachCorner() {
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 39, QString(), 4, true);
    AddLineSeries(chart, kSeriesPoint, 4, 0xFFFFFF, QStringLiteral("curve one"), true, 0);
    chart.Series(0).AddXY(1, 1);
    chart.Series(0).AddXY(2, 3);
    const int left = chart.AxisPosition(kAxisLeft), right = chart.AxisPosition(kAxisRight);
    const int top = chart.AxisPosition(kAxisTop), bottom = chart.AxisPosition(kAxisBottom);
    const QRect r = chart.LegendRect();
    const QPoint expected[4] = {{left - 15, top + 5},
                                {left - 15, bottom - r.height() - 5},
                                {right - r.width() - 5, top + 5},
                                {right - r.width() - 5, bottom - r.height() - 5}};
    for (int c = 0; c < 4; ++c) {
      int corner = c;
      PlaceLegend(chart, corner);
      QCOMPARE(corner, c);
      QCOMPARE(QPoint(chart.Legend().Left, chart.Legend().Top), expected[c]);
    }
    int other = 7;
    PlaceLegend(chart, other);
    QCOMPARE(QPoint(chart.Legend().Left, chart.Legend().Top), QPoint(0, 0));
    // Four clicks bring it back where it started.
    int corner = 2;
    PlaceLegend(chart, corner);
    const QPoint start(chart.Legend().Left, chart.Legend().Top);
    for (int i = 0; i < 4; ++i) AdvanceLegend(chart, corner);
    QCOMPARE(corner, 2);
    QCOMPARE(QPoint(chart.Legend().Left, chart.Legend().Top), start);
  }

  void placeLegendLeavesALegendWithoutEntriesAlone() {
    ChartControl chart;
    SetupGraph(chart, 39, QString(), 4, true);
    AddLineSeries(chart, kSeriesPoint, 4, 0, QString(), true, 0);
    chart.Legend().Left = 33;
    chart.Legend().Top = 44;
    int corner = 3;
    PlaceLegend(chart, corner);
    QCOMPARE(chart.Legend().Left, 33);
    QCOMPARE(chart.Legend().Top, 44);
  }

  void exportRetriesUnderNumberedNames() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(300, 200);
    int calls = 0;
    auto failOnce = [&](ChartControl& c, const QString& name) -> quint32 {
      if (calls++ == 0) return ChartControl::kExportUnexpected;
      return c.SaveToVectorFile(name);
    };
    QString name = dir.filePath(QStringLiteral("graph.EMF"));
    QVERIFY(ExportChartEmf(chart, name, failOnce));
    QCOMPARE(name, dir.filePath(QStringLiteral("graph0.emf")));
    QVERIFY(QFile::exists(name));

    calls = 0;
    QStringList tried;
    auto alwaysFail = [&](ChartControl&, const QString& n) -> quint32 {
      tried << n;
      return ChartControl::kExportUnexpected;
    };
    name = dir.filePath(QStringLiteral("other.emf"));
    QVERIFY(!ExportChartEmf(chart, name, alwaysFail));
    QCOMPARE(tried.size(), 11);
    QCOMPARE(tried.last(), dir.filePath(QStringLiteral("other9.emf")));

    auto otherError = [](ChartControl&, const QString&) -> quint32 { return 0x80070005; };
    name = dir.filePath(QStringLiteral("graph0.emf"));  // exists, but the attempt failed
    QVERIFY(!ExportChartEmf(chart, name, otherError));
  }

  void exportWritesAVectorPictureUnderTheGivenName() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(500, 300);
    SetupGraph(chart, 20, QString(), 5, true);
    QString name = dir.filePath(QStringLiteral("print.emf"));
    QVERIFY(ExportChartEmf(chart, name));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("<svg"));
    QString missing = dir.filePath(QStringLiteral("nowhere/print.emf"));
    QVERIFY(!ExportChartEmf(chart, missing));
  }

  void printTargetIsThePageLessSixHundredTwips() {
    const QRect r = PrintTargetRect(16838, 11906, 15, 15);
    QCOMPARE(r.topLeft(), QPoint(0, 0));
    QCOMPARE(r.size(), QSize(1083, 754));
  }

  void printPlaysThePictureAndDeletesIt() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(800, 500);
    SetupGraph(chart, 20, QString(), 5, true);
    AddLineSeries(chart, kSeriesLine, 4, 0x800000, QStringLiteral("a"), true, 0);
    for (int i = 0; i < 10; ++i) chart.Series(0).AddXY(i, i * i);
    QString name = dir.filePath(QStringLiteral("p.emf"));
    QVERIFY(ExportChartEmf(chart, name));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    printer.setOutputFileName(pdf);
    QVERIFY(PrintChartEmf(name, &printer));
    QVERIFY(!QFile::exists(name));
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    QVERIFY(QFileInfo(pdf).size() > 500);
    // A file that is not a picture does not play, and is still deleted.
    QFile junk(name);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QVERIFY(!PrintChartEmf(name, &printer));
    QVERIFY(!QFile::exists(name));
    QVERIFY_THROWS_EXCEPTION(GraphError, PrintChartEmf(name, &printer));
  }

  void printProtocolSwitchesThePrintLookOnAndOff() {
    QTemporaryDir dir;
    ChartControl chart;
    chart.resize(800, 500);
    QList<bool> looks;
    auto redraw = [&] {
      looks << State().mPrintMode;
      SetupGraph(chart, 20, QString(), 4, true);
    };
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("o.pdf")));
    QCOMPARE(PrintGraph(chart, redraw, dir.filePath(QStringLiteral("t.emf")), &printer), QString());
    QCOMPARE(looks, QList<bool>({true, false}));
    QVERIFY(!State().mPrintMode);
    QCOMPARE(PrintGraph(chart, redraw, dir.filePath(QStringLiteral("none/t.emf")), &printer),
             QStringLiteral("Enhanced metafile was not exported."));
    auto failing = [&] {
      if (State().mPrintMode) throw GraphError(QStringLiteral("boom"));
    };
    QCOMPARE(PrintGraph(chart, failing, dir.filePath(QStringLiteral("t.emf")), &printer), QStringLiteral("Print Error: boom"));
    QVERIFY(!State().mPrintMode);
  }
};

KESTREL_QTEST_REGISTER(TestGraphEvents);

#include "test_GraphEvents.moc"
