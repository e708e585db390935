/*
 * Checks what SetupGraph makes of a chart: header, captions, fonts, grid, colours, and what it
 * clears or keeps. Results are read from the chart's JSON model, not from a drawn picture. Test
 * type, test number, delta-V and print mode live in graph state shared by the whole process, so a
 * test sets them before it calls SetupGraph, and init resets them between tests. GraphTypeNames is
 * tested beside it for the display name and default file name, the latter supplied for some types
 * by callbacks that pages register.
 */
#include "tests/ui/graphing/GraphTestUtil.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/modGraphics.h"

#include <QtTest>

#include "QtTestRunner.h"

using namespace modGraphics;

namespace {
// Begins the header of many graph types. The tests expect this text right after ResetGraphState,
// without setting it themselves.
const QString N = QStringLiteral("Kestrel 7");
// A function, so Deg() runs when a test asks for the text and not during static initialisation,
// where the order between source files is not fixed.
QString DegC() { return QStringLiteral("(") + Deg() + QStringLiteral("C)"); }
QString CPerW() { return QStringLiteral("(") + Deg() + QStringLiteral("C/W)"); }
QString DefY() { return QStringLiteral("Impedance ") + CPerW(); }
const QString DefX = QStringLiteral("Time (Sec)");
// The structure function units spell the degree mark out as U+00BA instead of calling Deg().
// Captions are compared exactly, so a change of mark has to be made in both places.
QString KUnit() { return QStringLiteral("K (W\u00B2Sec/\u00BAC\u00B2)"); }
QString CUnit() { return QStringLiteral("C (Sec W/\u00BAC)"); }
QString RUnit() { return QStringLiteral("R ") + CPerW(); }

// An unknown name yields an empty object, whose texts read as empty and whose flags read as false.
// The names passed in must therefore match the model's keys: left, right, top, bottom.
QJsonObject Axis(const QJsonObject& j, const char* name) { return j["axes"].toObject()[name].toObject(); }
// Returns the first header line. A header without lines also reads as an empty string, so a test
// that cares about the difference has to look at the array itself.
QString HeaderOf(const QJsonObject& j) { return j["header"].toObject()["text"].toArray().at(0).toString(); }
}  // namespace

class TestGraphSetup : public QObject {
  Q_OBJECT
private slots:
  // Qt Test runs this before each test function and each data row. Without it the test type or
  // delta-V set by one row would alter the captions of the next, since SetupGraph keeps them. The
  // empty sources mean that no page has registered a save name.
  void init() {
    ResetGraphState();
    SetSaveNameSources({});
  }

  // Every graph type with an empty title text and no test type: header,
  // captions and linear axes, read back from the chart model.
  void eachGraphTypeSetsHeaderAndCaptions_data() {
    // Column name is the display name and base the default file name expected from GraphTypeNames;
    // an empty QString means the type has none. Many titles end in a blank because the title text,
    // empty here, is appended to them.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    const QString dT = QStringLiteral("Delta Temp. ") + DegC();
    // With no test type, a single blank stands where the test's title would go; the rows of
    // titlesDependOnTestTypeTestNumberAndDeltaV show the same types with that title filled in.
    QTest::newRow("1") << 1 << N + ' ' << "Time (Min)" << dT << QString() << QString();
    QTest::newRow("2") << 2 << N + ' ' << "Time (Min)" << dT << QString() << QString();
    QTest::newRow("3") << 3 << N + ' ' << "Time (mS)" << "Current (A)" << QString() << QString();
    QTest::newRow("4") << 4 << N + ' ' << "Time (mS)" << "Volt (V)" << QString() << QString();
    QTest::newRow("5") << 5 << N + ' ' << "Time (uS)" << QStringLiteral("Junction Temp. ") + DegC() << QString() << QString();
    QTest::newRow("6") << 6 << N + ' ' << "Time (uS)" << QStringLiteral("Junction Temp. ") + DegC() << QString() << QString();
    // The two blanks belong there: one stands for the missing test title, the other begins the
    // word Histogram. With a pulse test the first gives way to the test's title.
    QTest::newRow("7") << 7 << N + QStringLiteral("  Histogram ") << QStringLiteral("Temp. Rise ") + DegC() << "Quantity" << QString() << QString();
    QTest::newRow("8") << 8 << N + QStringLiteral("  Histogram ") << DefY() << "Quantity" << QString() << QString();
    QTest::newRow("9") << 9 << "Heating Impedance Characteristic for " << DefX << DefY() << QStringLiteral("Heating Curve") << QString();
    QTest::newRow("10") << 10 << "Heating Impedance Characteristic for " << DefX << DefY() << QStringLiteral("Heating Curve-Log") << QString();
    // From here to type 15 the file name comes from the callbacks registered in the test below, so
    // these base names must match the strings returned there.
    QTest::newRow("11") << 11 << "Compact Model: " << DefX << DefY() << QStringLiteral("Compact Model HC") << QStringLiteral("CompactSave");
    QTest::newRow("12") << 12 << "Compact Model: " << DefX << DefY() << QStringLiteral("Compact Model HC-Log") << QStringLiteral("CompactSave");
    QTest::newRow("13") << 13 << "Arbitrary Waveform Simulation: " << "Number of Cycles"
                        << QStringLiteral("Delta Junction Temp. ") + DegC() << QStringLiteral("WaveForm Simulation") << QStringLiteral("WaveSave");
    QTest::newRow("14") << 14 << "Square Wave Impedance Simulation: " << "Cycle Period (Sec)"
                        << QStringLiteral("Peak Power Impedance ") + CPerW() << QStringLiteral("Square Wave Simulation") << QStringLiteral("WaveSave");
    QTest::newRow("15") << 15 << "Square Wave Impedance Simulation: " << "Cycle Period (Sec)"
                        << QStringLiteral("Peak Power Impedance ") + CPerW() << QStringLiteral("Square Wave Simulation") << QStringLiteral("WaveSave");
    // A known type with a header of its own but no captions and no names, unlike the unknown types
    // further down.
    QTest::newRow("16") << 16 << "Transient Waveform Impedance Simulation: " << "" << "" << QString() << QString();
    QTest::newRow("17") << 17 << N + QStringLiteral(" Power Derating Plot ") << QStringLiteral("Ambient Temp ") + DegC()
                        << "Max. Power (Watts)" << QString() << QString();
    // Type 18 writes Max without the full stop that type 17 has. The comparison is exact, so the
    // difference matters.
    QTest::newRow("18") << 18 << N + QStringLiteral(" Power Derating Plot ") << QStringLiteral("Case Temp ") + DegC()
                        << "Max Power (Watts)" << QString() << QString();
    QTest::newRow("19") << 19 << N + QStringLiteral(" Surge Test ") << "Time (mS)" << "Surge Current (A)" << QString() << QString();
    QTest::newRow("20") << 20 << N + QStringLiteral(" Resistance vs Power Dissipation  Plot ")
                        << "Power Dissipation (Watts)" << QStringLiteral("Thermal Resistance ") + CPerW() << QStringLiteral("\u00D8 Vs. Power") << QString();
    // Types 21 and 22 differ in the airflow unit alone.
    QTest::newRow("21") << 21 << N + QStringLiteral(" Resistance vs Airflow  Plot ") << "Airflow (Ft/Min)"
                        << QStringLiteral("Thermal Resistance ") + CPerW() << QStringLiteral("\u00D8 Vs. Air Flow") << QString();
    QTest::newRow("22") << 22 << N + QStringLiteral(" Resistance vs Airflow  Plot ") << "Airflow (M/Sec)"
                        << QStringLiteral("Thermal Resistance ") + CPerW() << QStringLiteral("\u00D8 Vs. Air Flow") << QString();
    // Types 23 to 25 share a fixed header, without the leading name or a trailing blank, and
    // differ in the time unit alone.
    QTest::newRow("23") << 23 << "Thermocouple Logging Plot" << "Time (mS)" << QStringLiteral("Temperature ") + DegC() << QString() << QString();
    QTest::newRow("24") << 24 << "Thermocouple Logging Plot" << "Time (Sec)" << QStringLiteral("Temperature ") + DegC() << QString() << QString();
    QTest::newRow("25") << 25 << "Thermocouple Logging Plot" << "Time (uS)" << QStringLiteral("Temperature ") + DegC() << QString() << QString();
    // The comparison graphs have fixed file names that do not pass through the page callbacks.
    QTest::newRow("26") << 26 << "Heating Curve(s) Plot" << "Pulse Duration (Sec)" << QStringLiteral("Peak Impedance ") + CPerW() << QStringLiteral("HC Compare") << QStringLiteral("HCCompare");
    QTest::newRow("27") << 27 << "Heating Curve(s) Plot" << "Pulse Duration (Sec)" << QStringLiteral("Peak Impedance ") + CPerW() << QStringLiteral("HC Compare") << QStringLiteral("HCCompare");
    // Types 28 and 29 match 14 and 15 except for the horizontal caption, which gives the pulse
    // duration instead of the cycle period.
    QTest::newRow("28") << 28 << "Square Wave Impedance Simulation: " << "On-Pulse Duration (Sec)"
                        << QStringLiteral("Peak Power Impedance ") + CPerW() << QStringLiteral("Square Wave Simulation") << QStringLiteral("WaveSave");
    QTest::newRow("29") << 29 << "Square Wave Impedance Simulation: " << "On-Pulse Duration (Sec)"
                        << QStringLiteral("Peak Power Impedance ") + CPerW() << QStringLiteral("Square Wave Simulation") << QStringLiteral("WaveSave");
    QTest::newRow("30") << 30 << "Junction Calibration Plot" << "Junction Voltage (Volts)"
                        << QStringLiteral("Junction Temperature ") + DegC() << QString() << QString();
    // These two take their file name from the third callback.
    QTest::newRow("31") << 31 << "RC Model Simulation: " << DefX << DefY() << QStringLiteral("RC Model Simulation") << QStringLiteral("RcFileSave");
    QTest::newRow("32") << 32 << "RC Model Simulation: " << DefX << DefY() << QStringLiteral("RC Model Simulation") << QStringLiteral("RcFileSave");
    QTest::newRow("33") << 33 << N + QStringLiteral(" Preprocessed Heating Characterization ") << DefX << DefY() << QStringLiteral("Preprocessed Z") << QString();
    QTest::newRow("34") << 34 << "Filtered Heating Char. for " << DefX << DefY() << QStringLiteral("Filtered Z") << QString();
    QTest::newRow("35") << 35 << "Time-Constant Spectrum for " << DefX << DefY() << QStringLiteral("METS Analysis") << QString();
    QTest::newRow("36") << 36 << "Discrete Model Analysis for " << DefX << DefY() << QStringLiteral("Discrete Model") << QString();
    QTest::newRow("37") << 37 << "Cooling Data for " << DefX << DefY() << QStringLiteral("Cooling Data Graph") << QString();
    QTest::newRow("38") << 38 << "Heating Curve for " << DefX << DefY() << QStringLiteral("Heating Curve") << QString();
    QTest::newRow("39") << 39 << N + QStringLiteral(" Heating Curve Comparison ") << DefX << DefY() << QStringLiteral("Heating Curve Comparison") << QString();
    QTest::newRow("40") << 40 << "Differential Structure Function for " << RUnit() << KUnit() << QStringLiteral("Diff. Struct. Fcn") << QString();
    QTest::newRow("41") << 41 << "METS Curve Comparison" << DefX << DefY() << QStringLiteral("METS Curve Comparison") << QStringLiteral("METSCompare");
    QTest::newRow("42") << 42 << "Differential Structure Function Curve Comparison" << RUnit() << KUnit() << QStringLiteral("DSF Curve Comparison") << QStringLiteral("DSFCompare");
    QTest::newRow("43") << 43 << "Cooling Curve for " << DefX << DefY() << QStringLiteral("Z and Z Model") << QString();
    QTest::newRow("44") << 44 << "Cumulative Structure Function for " << RUnit() << CUnit() << QStringLiteral("Cumulative Struct. Fcn") << QString();
    // Number 45 is a gap among the known types. It is expected to give the same result as numbers
    // off either end, 53 and -1: a header saying the plot is unknown, blank captions and no names.
    // Type 0 is not in the table because it clears the chart, which has its own test.
    QTest::newRow("45") << 45 << "Unknown Plot" << "" << "" << QString() << QString();
    QTest::newRow("46") << 46 << "Cumulative Structure Function Curve Comparison" << RUnit() << CUnit() << QStringLiteral("CSF Curve Comparison") << QStringLiteral("CSFCompare");
    QTest::newRow("47") << 47 << N + QStringLiteral(" SOA Plot ") << "Voltage (V)" << "Current (A)" << QString() << QString();
    QTest::newRow("48") << 48 << "Transient Rjc HC Comparison" << DefX << DefY() << QStringLiteral("Transient Rjc HC Plot") << QStringLiteral("JedecRjcHC-Compare");
    QTest::newRow("49") << 49 << "Transient Rjc CSF Comparison" << RUnit() << CUnit() << QStringLiteral("Transient Rjc CSF Plot") << QStringLiteral("JedecRjcCSF-Compare");
    // The header is the bare name, without the trailing blank that types 1 to 6 have.
    QTest::newRow("50") << 50 << N << "Time (hrs)" << "Z Relative-to-Start" << QString() << QString();
    QTest::newRow("51") << 51 << N + ' ' << "Time (mS)" << "Power (W)" << QString() << QString();
    QTest::newRow("52") << 52 << "Power-Cycle Simulation: " << "Time (S)" << QStringLiteral("Junction Temperature ") + DegC() << QString() << QString();
    QTest::newRow("53") << 53 << "Unknown Plot" << "" << "" << QString() << QString();
    QTest::newRow("-1") << -1 << "Unknown Plot" << "" << "" << QString() << QString();
  }
  void eachGraphTypeSetsHeaderAndCaptions() {
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, name);
    QFETCH(QString, base);
    // Registers the callbacks by position: the first serves types 11 and 12, the second types 13
    // to 15, 28 and 29, the third types 31 and 32.
    SetSaveNameSources({[] { return QStringLiteral("CompactSave"); }, [] { return QStringLiteral("WaveSave"); },
                        [] { return QStringLiteral("RcFileSave"); }});
    // Both outputs start with a wrong text, so a row expecting an empty string passes only if
    // GraphTypeNames really writes it.
    QString shownName = QStringLiteral("stale");
    QString baseName = QStringLiteral("stale");
    GraphTypeNames(type, shownName, baseName);
    QCOMPARE(shownName, name);
    QCOMPARE(baseName, base);
    ChartControl chart;
    // The axes start out logarithmic so that the check further down shows SetupGraph switching
    // them back to linear.
    chart.Axis(kAxisLeft).Logarithmic = true;
    chart.Axis(kAxisBottom).Logarithmic = true;
    SetupGraph(chart, type, QString(), 4, true);
    const QJsonObject j = chart.ToJson();
    // Counts the header lines first, because HeaderOf would not notice a second line or tell a
    // missing one from an empty one.
    QCOMPARE(j["header"].toObject()["text"].toArray().size(), 1);
    QCOMPARE(HeaderOf(j), title);
    QCOMPARE(Axis(j, "bottom")["title"].toString(), x);
    QCOMPARE(Axis(j, "left")["title"].toString(), y);
    for (const char* a : {"left", "right", "top", "bottom"}) QVERIFY(!Axis(j, a)["logarithmic"].toBool());
    QVERIFY(j["axesVisible"].toBool());
    QVERIFY(j["legend"].toObject()["visible"].toBool());
    // The type and the finished header are also kept in the shared state. What is stored is the
    // composed title, not the empty text passed in.
    QCOMPARE(CurrGraphType(), type);
    QCOMPARE(State().mTitleText, title);
  }

  // The simulation pages give the base names of their graphs; before a page
  // has registered its save name the graph keeps its display name and gets
  // no default file name.
  void pageBaseNamesAreEmptyUntilThePagesRegister() {
    // One or more types from each callback's group, with nothing registered. The display name must
    // still be there, while the file name must be overwritten with an empty string.
    for (int type : {11, 12, 13, 14, 28, 31, 32}) {
      QString name, base = QStringLiteral("stale");
      GraphTypeNames(type, name, base);
      QVERIFY(!name.isEmpty());
      QCOMPARE(base, QString());
    }
    // Registers the second callback alone, so types in the other groups still have no source.
    SetSaveNameSources({{}, [] { return QStringLiteral("Pump3_Wave"); }, {}});
    QString name, base;
    GraphTypeNames(29, name, base);
    QCOMPARE(name, QStringLiteral("Square Wave Simulation"));
    QCOMPARE(base, QStringLiteral("Pump3_Wave"));
    // At this point base holds the previous call's file name, so the empty result also shows that
    // nothing is carried over from one call to the next.
    GraphTypeNames(11, name, base);
    QCOMPARE(base, QString());
  }

  void titlesDependOnTestTypeTestNumberAndDeltaV_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("testType");
    QTest::addColumn<int>("testNum");
    QTest::addColumn<bool>("deltaV");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    // Test type 2 fills in its test title, with a trailing blank, and leaves the time in minutes.
    QTest::newRow("resist 1") << 1 << 2 << 0 << false << N + QStringLiteral(" Thermal Resistance Test ") << "Time (Min)"
                              << QStringLiteral("Delta Temp. ") + DegC();
    // A pulse test puts its number at the end of the title with no blank after it, and changes the
    // time unit to mS. Delta-V replaces the temperature caption by one in millivolts.
    QTest::newRow("pulse 2 mV") << 2 << 3 << 3 << true << N + QStringLiteral(" Power Pulse Test 3") << "Time (mS)"
                                << "Delta V (mV)";
    // Test type 5 changes just the time unit; the header keeps the blank it has without a test
    // type.
    QTest::newRow("surge 1") << 1 << 5 << 0 << false << N + ' ' << "Time (mS)" << QStringLiteral("Delta Temp. ") + DegC();
    // Test type 6 gives the same header and captions as no test type at all.
    QTest::newRow("heating 1") << 1 << 6 << 0 << false << N + ' ' << "Time (Min)" << QStringLiteral("Delta Temp. ") + DegC();
    QTest::newRow("pulse histogram") << 7 << 3 << 3 << false << N + QStringLiteral(" Power Pulse Test 3 Histogram ")
                                     << QStringLiteral("Temp. Rise ") + DegC() << "Quantity";
    // A two-digit number, and delta-V on a histogram, where it changes the horizontal caption
    // because the vertical one counts pieces.
    QTest::newRow("pulse histogram mV") << 7 << 3 << 12 << true << N + QStringLiteral(" Power Pulse Test 12 Histogram ")
                                        << "Millivolt Rise (mV)" << "Quantity";
    // The test title appears on this type too, but the time stays in mS, although the same test
    // type gives minutes on type 1.
    QTest::newRow("port power") << 51 << 2 << 0 << false << N + QStringLiteral(" Thermal Resistance Test ") << "Time (mS)"
                                << "Power (W)";
  }
  void titlesDependOnTestTypeTestNumberAndDeltaV() {
    QFETCH(int, type);
    QFETCH(int, testType);
    QFETCH(int, testNum);
    QFETCH(bool, deltaV);
    QFETCH(QString, title);
    QFETCH(QString, x);
    QFETCH(QString, y);
    ChartControl chart;
    // The three setters write the shared state before SetupGraph reads it; the call below passes
    // none of these values itself. The next test covers passing them as arguments.
    GraphTestType(testType);
    GraphTestNum(short(testNum));
    GraphDeltaV(deltaV);
    SetupGraph(chart, type, QString(), 4, true);
    const QJsonObject j = chart.ToJson();
    QCOMPARE(HeaderOf(j), title);
    QCOMPARE(Axis(j, "bottom")["title"].toString(), x);
    QCOMPARE(Axis(j, "left")["title"].toString(), y);
  }

  void optionalArgumentsOfSetupGraphPersist() {
    ChartControl chart;
    // The last two arguments are the test type, 3, and delta-V. Both are stored in the shared
    // state, so the second call, which omits them, must still give mS and mV. Without the stored
    // values type 1 would show minutes and a temperature.
    SetupGraph(chart, 1, QString(), 4, true, 3, true);
    QCOMPARE(Axis(chart.ToJson(), "left")["title"].toString(), QStringLiteral("Delta V (mV)"));
    SetupGraph(chart, 1, QString(), 4, true);  // test type and DeltaV stay
    QCOMPARE(Axis(chart.ToJson(), "bottom")["title"].toString(), QStringLiteral("Time (mS)"));
    QCOMPARE(Axis(chart.ToJson(), "left")["title"].toString(), QStringLiteral("Delta V (mV)"));
  }

  // Title text works in one of two ways, depending on the type: it replaces the default header, or
  // it is appended to a fixed beginning.
  void titleTextReplacesOrEndsTheHeader_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("header");
    QTest::newRow("replaces 21") << 21 << "My Plot" << "My Plot";
    QTest::newRow("ends 35") << 35 << "DUT 4" << "Time-Constant Spectrum for DUT 4";
    // A mixed case: with a text the leading name is dropped but the rest of the default header
    // stays, including the blank it begins with.
    QTest::newRow("18 with text") << 18 << "TO-220" << " Power Derating Plot TO-220";
    QTest::newRow("replaces 7") << 7 << "Batch" << "Batch";
    QTest::newRow("ends 52") << 52 << "Sim A" << "Power-Cycle Simulation: Sim A";
  }
  void titleTextReplacesOrEndsTheHeader() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, header);
    ChartControl chart;
    SetupGraph(chart, type, text, 4, true);
    QCOMPARE(HeaderOf(chart.ToJson()), header);
    // The state holds the whole header as shown, so for type 35 it is the fixed beginning plus the
    // text, not the text alone.
    QCOMPARE(State().mTitleText, header);
  }

  void graphTypeZeroClearsAndHidesEverything() {
    ChartControl chart;
    // Gives the chart a header, a series and a tool first, so that the empty results below show a
    // real clearing and not just a new chart.
    SetupGraph(chart, 20, QString(), 4, true);
    AddLineSeries(chart, kSeriesLine, 4, 0, QStringLiteral("a"), true, 0);
    AddColorLine(chart, kAxisBottom, 1, 0, false);
    SetupGraph(chart, 0, QString(), 4, true);
    const QJsonObject j = chart.ToJson();
    QCOMPARE(j["series"].toArray().size(), 0);
    QCOMPARE(j["tools"].toArray().size(), 0);
    QVERIFY(!j["axesVisible"].toBool());
    QVERIFY(!j["legend"].toObject()["visible"].toBool());
    // No header line may remain, not even a blank one, so the array itself is checked instead of
    // HeaderOf.
    QVERIFY(j["header"].toObject()["text"].toArray().isEmpty());
  }

  void keepingToolsRemovesOnlyMarkTips() {
    ChartControl chart;
    chart.resize(600, 400);
    SetupGraph(chart, 3, QString(), 4, true);
    AddLineSeries(chart, kSeriesPoint, 4, 0, QStringLiteral("a"), true, 0);
    AddLineSeries(chart, kSeriesPoint, 4, 0, QStringLiteral("b"), true, 0);
    AddTextBlock(chart, QStringLiteral("one"), 1, 1, 0, false, false, 12, true);
    FinishSeries(chart);  // two mark tips, after the text
    // Added after the tips so that they lie in the middle of the tool list: text at 0, tips at 1
    // and 2, line at 3. Removing them by index has to allow for the tools that move up.
    AddColorLine(chart, kAxisLeft, 1, 0, false);
    QCOMPARE(chart.ToolCount(), 4);
    // The last argument, false, asks to keep the tools; the two nullopt values leave test type and
    // delta-V as they are. The text and the line must survive in their old order, while the mark
    // tips go, as FinishSeries makes new ones for the new series.
    SetupGraph(chart, 3, QString(), 4, true, std::nullopt, std::nullopt, false);
    QCOMPARE(chart.ToolCount(), 2);
    QCOMPARE(chart.Tool(0).Kind, int(kToolAnnotation));
    QCOMPARE(chart.Tool(1).Kind, int(kToolColorLine));
    SetupGraph(chart, 3, QString(), 4, true);  // clear-all-tools is True again
    QCOMPARE(chart.ToolCount(), 0);
  }

  // Expected font sizes of the header and of the axis titles and labels, which share one size.
  void fullSizeAndTileFontSizes_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<double>("header");
    QTest::addColumn<double>("axis");
    QTest::newRow("full") << true << 15.0 << 14.0;
    QTest::newRow("tile") << false << 10.0 << 9.0;
  }
  void fullSizeAndTileFontSizes() {
    QFETCH(bool, full);
    QFETCH(double, header);
    QFETCH(double, axis);
    ChartControl chart;
    SetupGraph(chart, 38, QStringLiteral("x"), 4, full);
    const QJsonObject j = chart.ToJson();
    QCOMPARE(j["header"].toObject()["font"].toObject()["size"].toDouble(), header);
    for (const char* a : {"bottom", "left"}) {
      QCOMPARE(Axis(j, a)["titleFont"].toObject()["size"].toDouble(), axis);
      QCOMPARE(Axis(j, a)["labelFont"].toObject()["size"].toDouble(), axis);
    }
    // Minor grid lines are drawn at full size and left out on a tile.
    QCOMPARE(Axis(j, "bottom")["minorGridVisible"].toBool(), full);
  }

  // Colours are held as double because the JSON model stores numbers that way, and QCOMPARE needs
  // the same type on both sides.
  void screenAndPrintLooks_data() {
    QTest::addColumn<int>("scheme");
    QTest::addColumn<bool>("print");
    QTest::addColumn<bool>("gradient");
    QTest::addColumn<bool>("grid");
    QTest::addColumn<bool>("wall");
    QTest::addColumn<double>("legendColor");
    QTest::addColumn<double>("panelColor");
    // Scheme 4 is the one of the three screen rows with a gradient, and there the back wall is
    // hidden. The other two show a plain panel colour with the wall visible.
    QTest::newRow("scheme 4 screen") << 4 << false << true << true << false << double(0xC99292) << double(0x000000);
    QTest::newRow("scheme 3 screen") << 3 << false << false << true << true << double(0xC99292) << double(0xC0C0C0);
    QTest::newRow("scheme 5 screen") << 5 << false << false << true << true << double(0xC99292) << double(0xFFFFFF);
    // The print look stands on white paper, whatever the page's scheme.
    QTest::newRow("scheme 4 print") << 4 << true << false << false << true << double(0xFFFFFF) << double(0xFFFFFF);
    QTest::newRow("scheme 3 print") << 3 << true << false << false << true << double(0xFFFFFF) << double(0xFFFFFF);
  }
  void screenAndPrintLooks() {
    QFETCH(int, scheme);
    QFETCH(bool, print);
    QFETCH(bool, gradient);
    QFETCH(bool, grid);
    QFETCH(bool, wall);
    QFETCH(double, legendColor);
    QFETCH(double, panelColor);
    ChartControl chart;
    clsGrInfo().SetColorScheme(scheme, chart);  // as the graph pages colour the chart first
    // Set after the page colours and before SetupGraph, which then has to override the scheme's
    // panel colour and gradient when printing.
    GraphPrintMode(print);
    SetupGraph(chart, 1, QString(), scheme, true);
    const QJsonObject j = chart.ToJson();
    const QJsonObject panel = j["panel"].toObject();
    QCOMPARE(panel["gradient"].toObject()["visible"].toBool(), gradient);
    // The gradient's colours are expected to be the same in all rows, even where the gradient is
    // switched off, so visibility alone decides whether it shows.
    QCOMPARE(panel["gradient"].toObject()["endColor"].toDouble(), double(0xC08080));
    QCOMPARE(panel["gradient"].toObject()["middleColor"].toDouble(), double(0x1FFFFFFF));
    QCOMPARE(panel["backWallVisible"].toBool(), wall);
    QCOMPARE(panel["color"].toDouble(), panelColor);
    for (const char* a : {"bottom", "left"}) {
      QCOMPARE(Axis(j, a)["gridVisible"].toBool(), grid);
      QCOMPARE(Axis(j, a)["gridColor"].toDouble(), double(0xB0B48D));
      // The minor grid can share the grid column because the chart is set up at full size here; a
      // tile would have none.
      QCOMPARE(Axis(j, a)["minorGridVisible"].toBool(), grid);
      QCOMPARE(Axis(j, a)["labelFormat"].toString(), QStringLiteral("#,##0.###"));
      QVERIFY(Axis(j, a)["ticksVisible"].toBool());
    }
    // The top and right axes stay without ticks on screen and in print, so just the bottom and
    // left ones carry a scale.
    for (const char* a : {"top", "right"}) QVERIFY(!Axis(j, a)["ticksVisible"].toBool());
    const QJsonObject legend = j["legend"].toObject();
    QCOMPARE(legend["color"].toDouble(), legendColor);
    QCOMPARE(legend["shapeStyle"].toInt(), 1);
    QVERIFY(legend["customPosition"].toBool());
  }
};

KESTREL_QTEST_REGISTER(TestGraphSetup);

#include "test_GraphSetup.moc"
