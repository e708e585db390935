/*
 * Sets up charts by graph type, fills them with series, axes, texts and tools, and exports or
 * prints the result. SetupGraph stores the type, title, colour scheme and size in one shared state
 * record and resets the chart; the later calls read that record for colours, font sizes and print
 * look. So a chart is set up first, then given its series and scales, and only then the
 * logarithmic minor grid and the legend place, which are worked out from axis positions. Printing
 * redraws the chart in print mode, exports it as a vector picture, plays that onto the printer and
 * redraws the screen look.
 */
#include "ui/graphing/modGraphics.h"

#include "ui/graphing/GraphError.h"
#include "ui/graphing/clsColorScheme.h"

#include <QFile>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace modGraphics {

namespace {

// One record serves every chart. Setting up a second chart changes the colours and sizes that
// later calls use on the first, so finish one chart before starting the next.
GraphStateRec gState;
GraphShellInfo gShell;

const QString kDegC = QStringLiteral("\u00BA") + QStringLiteral("C");

float Pow10f(int e) { return std::pow(10.0f, float(e)); }

// Plays a vector picture of the chart layer (SVG) onto a painter, stretched
// into target. The graphics go through Qt's SVG renderer; its texts are set
// here as texts, in their place in the paint order, since that renderer
// outlines every text (a printed PDF would keep no words).
bool PlayVectorPicture(QPainter& painter, const QByteArray& svg, const QRectF& target) {
  // The reader is given the decoded string, not the bytes, so that its character offsets can be
  // used to cut slices out of doc even when the texts hold characters of several bytes.
  const QString doc = QString::fromUtf8(svg);
  QXmlStreamReader xml(doc);
  while (!xml.atEnd() && !(xml.isStartElement() && xml.name() == QLatin1String("svg"))) xml.readNext();
  // An empty or foreign document ends here, before anything is painted.
  if (!xml.isStartElement()) return false;
  // The document up to the end of the root's start tag heads every part
  // handed to the renderer.
  const QString head = doc.left(xml.characterOffset());
  // Only a box of four numbers parted by blanks is accepted: "0 0 800 600" gives four parts, while
  // "0,0,800,600" gives one and the picture is refused.
  const QStringList box = xml.attributes().value(QLatin1String("viewBox")).toString().simplified().split(QLatin1Char(' '));
  if (box.size() != 4) return false;
  const QRectF view(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
  // Written as a negation so that a size that is not a number fails too; the width and height are
  // divisors in the next step.
  if (!(view.width() > 0 && view.height() > 0)) return false;
  // The factors apply from left to right: move the view's corner to the origin, scale, then move
  // to the target. With a view of 0 0 800 600 and a target of 1600 by 1200 at the origin, point
  // (400, 300) lands on (800, 600).
  const QTransform toTarget = QTransform::fromTranslate(-view.left(), -view.top()) *
                              QTransform::fromScale(target.width() / view.width(), target.height() / view.height()) *
                              QTransform::fromTranslate(target.left(), target.top());
  // Reads from the element the reader stands on, so the attributes of a text must be fetched
  // before its content is read.
  auto attr = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
  // Understands the form matrix(a,b,c,d,e,f) with commas alone; any other transform text counts as
  // no transform. The 7 and 8 cut off "matrix(" and the closing bracket, and the six values stand
  // in the order QTransform takes them.
  auto matrixOf = [](const QString& m) {
    if (!m.startsWith(QLatin1String("matrix(")) || !m.endsWith(QLatin1Char(')'))) return QTransform();
    const QStringList v = m.mid(7, m.size() - 8).split(QLatin1Char(','));
    if (v.size() != 6) return QTransform();
    return QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble(),
                      v[5].toDouble());
  };
  // The elements open around the reader: their start tags as written and
  // the transform each adds.
  struct Open {
    QString tag, name;
    QTransform matrix;
  };
  // A stack with the innermost element last. The root is not on it, because its start tag was read
  // before the loop; an end tag met with an empty stack is therefore the root's.
  std::vector<Open> open;
  QString graphics;  // the graphics since the last text, as written
  bool played = true;
  // Renders the collected graphics as a document of their own: the head, the slice, end tags for
  // whatever is still open, and the root's end. A part the renderer refuses makes the result
  // false, but the later parts are still painted.
  auto flush = [&] {
    QString closing;
    for (auto it = open.rbegin(); it != open.rend(); ++it) closing += QStringLiteral("</%1>").arg(it->name);
    if (!graphics.trimmed().isEmpty()) {
      QSvgRenderer renderer((head + graphics + closing + QStringLiteral("</svg>")).toUtf8());
      if (renderer.isValid()) renderer.render(&painter, target);
      else played = false;
    }
    graphics.clear();
    // The next slice begins inside the same elements, so their start tags are written again;
    // without them the graphics after a text would lose the colours, pens and transforms of their
    // groups.
    for (const Open& o : open) graphics += o.tag;
  };
  // Marks the first character not yet copied into graphics. It moves only past a finished text, so
  // everything between two texts is copied in one slice.
  qint64 from = xml.characterOffset();
  while (!xml.atEnd()) {
    xml.readNext();
    // The reader may stand a character past a token's end, but a start
    // tag ends where it stands and begins at the last "<" before.
    const qint64 end = xml.characterOffset();
    // A raw "<" cannot stand inside an attribute value in well-formed XML, so the nearest one
    // before the end opens this very tag.
    const qint64 begin = xml.isStartElement() ? doc.lastIndexOf(QLatin1Char('<'), end - 1) : end;
    if (xml.isStartElement() && xml.name() == QLatin1String("text")) {
      // What stands before the text is painted first, so that the text lies over earlier graphics
      // and under later ones.
      graphics += doc.mid(from, begin - from);
      flush();
      QTransform place;
      // Runs from the innermost element outwards, since the left factor of a QTransform product
      // applies first: the point goes through its nearest group's matrix before the outer ones.
      for (auto it = open.rbegin(); it != open.rend(); ++it) place *= it->matrix;
      QColor colour(attr("fill"));
      const QString opacity = attr("fill-opacity");
      const QString weight = attr("font-weight");
      const double size = attr("font-size").toDouble();
      QFont font(attr("font-family"));
      font.setPixelSize(100);  // set large and scaled down, as the renderer sets it
      // A missing weight counts as 400, the normal one; the clamp keeps the number within the
      // usual range of font weights.
      font.setWeight(QFont::Weight(std::clamp(weight.isEmpty() ? 400 : weight.toInt(), 100, 900)));
      font.setItalic(attr("font-style") == QLatin1String("italic"));
      font.setUnderline(attr("text-decoration").contains(QLatin1String("underline")));
      const QPointF at(attr("x").toDouble(), attr("y").toDouble());
      // Reads up to the text's end tag and joins the contents of nested elements. The text element
      // thus never enters the stack, and its end tag never reaches the loop.
      const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      // Steps over the whole text element, so the renderer does not get it and paint it a second
      // time.
      from = xml.characterOffset();
      // The size is a divisor below, and a fill such as "none" gives an invalid colour. Such a
      // text is left out without making the result false.
      if (!(size > 0) || !colour.isValid()) continue;
      if (!opacity.isEmpty()) colour.setAlphaF(opacity.toFloat());
      painter.save();
      // With a size of 12 the font of 100 pixels is scaled by 0.12, and the position is enlarged
      // by 100/12 beforehand so that it comes out unchanged. The transform is combined with the
      // painter's own, not put in its place.
      painter.setWorldTransform(QTransform::fromScale(size / 100, size / 100) * place * toTarget, true);
      painter.setFont(font);
      painter.setPen(colour);
      painter.drawText(at * (100 / size), text);
      painter.restore();
    } else if (xml.isStartElement()) {
      // A self-closing element is reported as a start and then an end, so it is pushed and popped
      // again with no flush between, and its tag is never repeated in a later slice.
      open.push_back({doc.mid(begin, end - begin), xml.name().toString(), matrixOf(attr("transform"))});
    } else if (xml.isEndElement()) {
      if (open.empty()) break;  // the root's end
      open.pop_back();
    }
  }
  // A reading error also ends the loop. Parts and texts before the error may already be on the
  // painter when false is returned.
  if (xml.hasError()) return false;
  // Takes the graphics after the last text, or the whole picture if it holds no text.
  graphics += doc.mid(from, xml.characterOffset() - from);
  // The root's end tag was read with the rest; the renderer's part adds its own.
  const int rootEnd = graphics.lastIndexOf(QLatin1String("</svg>"));
  if (rootEnd >= 0) graphics.truncate(rootEnd);
  flush();
  return played;
}

// Cuts at the last place where the suffix occurs, in any letter case, together with all that
// follows: "plot.EMF" gives "plot" and "a.emf.bak" gives "a". A name without the suffix comes back
// as it is; a blank name comes back empty.
QString StripSuffixCi(const QString& name, const QString& suffix) {
  if (name.trimmed().isEmpty() || suffix.trimmed().isEmpty()) return name.trimmed();
  const int i = name.lastIndexOf(suffix, -1, Qt::CaseInsensitive);
  return i < 0 ? name : name.left(i);
}

}  // namespace

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// The value must fit an int.
int RoundEven(double v) { return int(std::nearbyint(v)); }

// Hands out the record itself, so a change made through the reference takes effect for all later
// drawing calls.
GraphStateRec& State() { return gState; }
void ResetGraphState() { gState = GraphStateRec(); }

void SetShellInfo(const GraphShellInfo& info) { gShell = info; }
const GraphShellInfo& ShellInfo() { return gShell; }

// ------------------------------------------------------------ graph state

int CurrGraphType() { return gState.mGraphType; }
void GraphTestType(int testType) { gState.mTestType = testType; }
void GraphTestNum(short testNum) { gState.mTestNum = testNum; }
short GraphTestNum() { return gState.mTestNum; }
void GraphDeltaV(bool deltaV) { gState.mDeltaV = deltaV; }
void GraphChannel(short channel) { gState.mChannel = channel; }
// Changes nothing on a chart that is already drawn; the colours, grid and background follow when
// the chart is set up and drawn again.
void GraphPrintMode(bool printMode) { gState.mPrintMode = printMode; }
QString PlotErrorText() { return gState.mPlotErrorText; }
void ClearPlotError() { gState.mPlotErrorText.clear(); }

// The state is stored before ResetChart, which reads it, and the titles come after it, because the
// reset empties the header. Graph type 0 leaves a bare chart without titles, legend or axes.
void SetupGraph(ChartControl& chart, int graphType, const QString& titleText, int colorScheme, bool fullSize,
                std::optional<int> testType, std::optional<bool> deltaV, std::optional<bool> clearAllTools) {
  gState.mGraphType = graphType;
  gState.mTitleText = titleText;
  gState.mColorScheme = colorScheme;
  gState.mFullSize = fullSize;
  // Goes back to true on each setup unless the caller says otherwise, whereas a test type or delta
  // V setting that is left out keeps its value from before.
  gState.mClearAllTools = true;
  if (testType) gState.mTestType = *testType;
  if (deltaV) gState.mDeltaV = *deltaV;
  if (clearAllTools) gState.mClearAllTools = *clearAllTools;
  ResetChart(chart);
  if (graphType != 0) SetGraphTitles(chart);
}

// Call this once per setup. The finished header is stored back as the title text and appended to
// the chart, so a second call would put the lead text in front of the full title again and add
// another header line.
void SetGraphTitles(ChartControl& chart) {
  QString title, x, y;
  GetGraphCaptions(gState.mGraphType, title, x, y);
  gState.mXCaption = x;
  gState.mYCaption = y;
  // An empty title text means that the caller gave none or that GetGraphCaptions has already built
  // it into the title. With the text "Part A", type 10 gives "Heating Impedance Characteristic for
  // Part A", while type 26 shows just "Part A" in place of its own title.
  const QString header = gState.mTitleText.isEmpty() ? title : gState.mTitleText;
  gState.mTitleText = header;
  chart.Header().Text.append(header);
  chart.Axis(kAxisBottom).TitleCaption = gState.mXCaption;
  chart.Axis(kAxisLeft).TitleCaption = gState.mYCaption;
  // Axis titles and labels get 14 points at full size and 9 in a tile; the header is one point
  // larger, 15 or 10.
  const int size = gState.mFullSize ? 14 : 9;
  chart.Header().Font.Size = size + 1;
  for (int id : {kAxisBottom, kAxisLeft}) {
    chart.Axis(id).TitleFont.Size = size;
    chart.Axis(id).LabelFont.Size = size;
  }
}

// Test types other than 2 and 3 give an empty text, and the captions then hold just the instrument
// name and a blank.
QString TestKindPrefix() {
  if (gState.mTestType == 2) return QStringLiteral("Thermal Resistance Test ");
  if (gState.mTestType == 3) return QStringLiteral("Power Pulse Test ") + QString::number(gState.mTestNum);
  return QString();
}

// Asking for captions can change the shared state: for types that end their title with the
// caller's text, that text is cleared afterwards. The test type and the delta V flag choose among
// units, so both must be set before the call.
void GetGraphCaptions(int graphType, QString& title, QString& xCaption, QString& yCaption) {
  const QString N = QString::fromLatin1(kInstrumentName);
  const QString defY = QStringLiteral("Impedance ") + QStringLiteral("(") + kDegC + QStringLiteral("/W)");
  const QString defX = QStringLiteral("Time (Sec)");
  const QString degC = QStringLiteral("(") + kDegC + QStringLiteral(")");
  const QString cPerW = QStringLiteral("(") + kDegC + QStringLiteral("/W)");
  const QString kUnit = QStringLiteral("K ") + QStringLiteral("(W\u00B2Sec/\u00BAC\u00B2)");
  const QString cUnit = QStringLiteral("C ") + QStringLiteral("(Sec W/\u00BAC)");
  const QString rUnit = QStringLiteral("R ") + cPerW;
  title = N;
  xCaption.clear();
  yCaption.clear();
  // The title ends with the caller's text, which is then used up.
  auto consumed = [&](const QString& lead) {
    // Clearing the text is the signal to SetGraphTitles that the title is complete; otherwise the
    // caller's bare text would replace it.
    title = lead + gState.mTitleText;
    gState.mTitleText.clear();
  };
  auto defaults = [&] {
    yCaption = defY;
    xCaption = defX;
  };
  const QString P = TestKindPrefix();
  switch (graphType) {
    case 1:
    case 2:
      title = N + ' ' + P;
      yCaption = gState.mDeltaV ? QStringLiteral("Delta V (mV)") : QStringLiteral("Delta Temp. ") + degC;
      // The same two graph types serve short and long tests: test types 3 and 5 are labelled in
      // milliseconds, the others in minutes.
      xCaption = (gState.mTestType == 3 || gState.mTestType == 5) ? QStringLiteral("Time (mS)")
                                                                 : QStringLiteral("Time (Min)");
      break;
    case 3: title = N + ' ' + P; yCaption = QStringLiteral("Current (A)"); xCaption = QStringLiteral("Time (mS)"); break;
    case 4: title = N + ' ' + P; yCaption = QStringLiteral("Volt (V)"); xCaption = QStringLiteral("Time (mS)"); break;
    case 5:
    case 6:
      title = N + ' ' + P;
      yCaption = QStringLiteral("Junction Temp. ") + degC;
      xCaption = QStringLiteral("Time (uS)");
      break;
    case 7:
      title = N + ' ' + P + QStringLiteral(" Histogram ");
      yCaption = QStringLiteral("Quantity");
      xCaption = gState.mDeltaV ? QStringLiteral("Millivolt Rise (mV)") : QStringLiteral("Temp. Rise ") + degC;
      break;
    case 8:
      title = N + ' ' + P + QStringLiteral(" Histogram ");
      yCaption = QStringLiteral("Quantity");
      xCaption = defY;
      break;
    case 9:
    case 10: consumed(QStringLiteral("Heating Impedance Characteristic for ")); defaults(); break;
    case 11:
    case 12: consumed(QStringLiteral("Compact Model: ")); defaults(); break;
    case 13:
      consumed(QStringLiteral("Arbitrary Waveform Simulation: "));
      yCaption = QStringLiteral("Delta Junction Temp. ") + degC;
      xCaption = QStringLiteral("Number of Cycles");
      break;
    case 14:
    case 15:
      consumed(QStringLiteral("Square Wave Impedance Simulation: "));
      yCaption = QStringLiteral("Peak Power Impedance ") + cPerW;
      xCaption = QStringLiteral("Cycle Period (Sec)");
      break;
    // Sets no axis captions, so both stay empty from the clearing at the top.
    case 16: consumed(QStringLiteral("Transient Waveform Impedance Simulation: ")); break;
    case 17:
      title = N + QStringLiteral(" Power Derating Plot ");
      yCaption = QStringLiteral("Max. Power (Watts)");
      xCaption = QStringLiteral("Ambient Temp ") + degC;
      break;
    case 18:
      // With a caller's text the title is the lead and that text, without the instrument name;
      // with none the instrument name leads.
      if (!gState.mTitleText.isEmpty()) consumed(QStringLiteral(" Power Derating Plot "));
      else title = N + QStringLiteral(" Power Derating Plot ");
      yCaption = QStringLiteral("Max Power (Watts)");
      xCaption = QStringLiteral("Case Temp ") + degC;
      break;
    case 19: title = N + QStringLiteral(" Surge Test "); yCaption = QStringLiteral("Surge Current (A)"); xCaption = QStringLiteral("Time (mS)"); break;
    case 20:
      title = N + QStringLiteral(" Resistance vs Power Dissipation  Plot ");
      yCaption = QStringLiteral("Thermal Resistance ") + cPerW;
      xCaption = QStringLiteral("Power Dissipation (Watts)");
      break;
    case 21:
    case 22:
      title = N + QStringLiteral(" Resistance vs Airflow  Plot ");
      yCaption = QStringLiteral("Thermal Resistance ") + cPerW;
      xCaption = graphType == 21 ? QStringLiteral("Airflow (Ft/Min)") : QStringLiteral("Airflow (M/Sec)");
      break;
    case 23:
    case 24:
    case 25:
      title = QStringLiteral("Thermocouple Logging Plot");
      yCaption = QStringLiteral("Temperature ") + degC;
      xCaption = graphType == 23 ? QStringLiteral("Time (mS)")
                 : graphType == 24 ? QStringLiteral("Time (Sec)") : QStringLiteral("Time (uS)");
      break;
    case 26:
    case 27:
      title = QStringLiteral("Heating Curve(s) Plot");
      yCaption = QStringLiteral("Peak Impedance ") + cPerW;
      xCaption = QStringLiteral("Pulse Duration (Sec)");
      break;
    case 28:
    case 29:
      consumed(QStringLiteral("Square Wave Impedance Simulation: "));
      yCaption = QStringLiteral("Peak Power Impedance ") + cPerW;
      xCaption = QStringLiteral("On-Pulse Duration (Sec)");
      break;
    case 30:
      title = QStringLiteral("Junction Calibration Plot");
      yCaption = QStringLiteral("Junction Temperature ") + degC;
      xCaption = QStringLiteral("Junction Voltage (Volts)");
      break;
    case 31:
    case 32: consumed(QStringLiteral("RC Model Simulation: ")); defaults(); break;
    case 33: title = N + QStringLiteral(" Preprocessed Heating Characterization "); defaults(); break;
    case 34: consumed(QStringLiteral("Filtered Heating Char. for ")); defaults(); break;
    case 35: consumed(QStringLiteral("Time-Constant Spectrum for ")); defaults(); break;
    case 36: consumed(QStringLiteral("Discrete Model Analysis for ")); defaults(); break;
    case 37: consumed(QStringLiteral("Cooling Data for ")); defaults(); break;
    case 38: consumed(QStringLiteral("Heating Curve for ")); defaults(); break;
    case 39: title = N + QStringLiteral(" Heating Curve Comparison "); defaults(); break;
    case 40: consumed(QStringLiteral("Differential Structure Function for ")); yCaption = kUnit; xCaption = rUnit; break;
    case 41: title = QStringLiteral("METS Curve Comparison"); defaults(); break;
    case 42: title = QStringLiteral("Differential Structure Function Curve Comparison"); yCaption = kUnit; xCaption = rUnit; break;
    case 43: consumed(QStringLiteral("Cooling Curve for ")); defaults(); break;
    case 44: consumed(QStringLiteral("Cumulative Structure Function for ")); yCaption = cUnit; xCaption = rUnit; break;
    case 46: title = QStringLiteral("Cumulative Structure Function Curve Comparison"); yCaption = cUnit; xCaption = rUnit; break;
    case 47: title = N + QStringLiteral(" SOA Plot "); yCaption = QStringLiteral("Current (A)"); xCaption = QStringLiteral("Voltage (V)"); break;
    case 48: title = QStringLiteral("Transient Rjc HC Comparison"); defaults(); break;
    case 49: title = QStringLiteral("Transient Rjc CSF Comparison"); yCaption = cUnit; xCaption = rUnit; break;
    case 50: title = N; yCaption = QStringLiteral("Z Relative-to-Start"); xCaption = QStringLiteral("Time (hrs)"); break;
    case 51: title = N + ' ' + P; yCaption = QStringLiteral("Power (W)"); xCaption = QStringLiteral("Time (mS)"); break;
    case 52:
      consumed(QStringLiteral("Power-Cycle Simulation: "));
      yCaption = QStringLiteral("Junction Temperature ") + degC;
      xCaption = QStringLiteral("Time (S)");
      break;
    default: title = QStringLiteral("Unknown Plot"); break;  // 45, 0, out of range
  }
}

namespace {
GraphSaveNameSources gSaveNames;
// A source that was never set gives an empty name instead of a failed call.
QString SaveNameOf(const std::function<QString()>& source) { return source ? source() : QString(); }
}  // namespace

void SetSaveNameSources(const GraphSaveNameSources& sources) { gSaveNames = sources; }

// Both results are emptied first, so a graph type without a case returns two empty texts. The name
// sources are asked at the moment of the call and only for the chosen type, so a changed name
// shows up at the next call.
void GraphTypeNames(int graphType, QString& displayName, QString& fileBaseName) {
  displayName.clear();
  fileBaseName.clear();
  auto set = [&](const char16_t* name, const QString& base) {
    displayName = QString::fromUtf16(name);
    fileBaseName = base;
  };
  switch (graphType) {
    case 9: case 38: set(u"Heating Curve", QString()); break;
    case 10: set(u"Heating Curve-Log", QString()); break;
    case 11: set(u"Compact Model HC", SaveNameOf(gSaveNames.CompactRcModel)); break;
    case 12: set(u"Compact Model HC-Log", SaveNameOf(gSaveNames.CompactRcModel)); break;
    case 13: set(u"WaveForm Simulation", SaveNameOf(gSaveNames.WaveformSim)); break;
    case 14: case 15: case 28: case 29:
      set(u"Square Wave Simulation", SaveNameOf(gSaveNames.WaveformSim));
      break;
    case 20: set(u"\u00D8 Vs. Power", QString()); break;
    case 21: case 22: set(u"\u00D8 Vs. Air Flow", QString()); break;
    case 26: case 27: set(u"HC Compare", QStringLiteral("HCCompare")); break;
    case 31: case 32: set(u"RC Model Simulation", SaveNameOf(gSaveNames.RcModelFileSim)); break;
    case 33: set(u"Preprocessed Z", QString()); break;
    case 34: set(u"Filtered Z", QString()); break;
    case 35: set(u"METS Analysis", QString()); break;
    case 36: set(u"Discrete Model", QString()); break;
    case 37: set(u"Cooling Data Graph", QString()); break;
    case 39: set(u"Heating Curve Comparison", QString()); break;
    case 40: set(u"Diff. Struct. Fcn", QString()); break;
    case 41: set(u"METS Curve Comparison", QStringLiteral("METSCompare")); break;
    case 42: set(u"DSF Curve Comparison", QStringLiteral("DSFCompare")); break;
    case 43: set(u"Z and Z Model", QString()); break;
    case 44: set(u"Cumulative Struct. Fcn", QString()); break;
    case 46: set(u"CSF Curve Comparison", QStringLiteral("CSFCompare")); break;
    case 48: set(u"Transient Rjc HC Plot", QStringLiteral("JedecRjcHC-Compare")); break;
    case 49: set(u"Transient Rjc CSF Plot", QStringLiteral("JedecRjcCSF-Compare")); break;
    default: break;  // no name and no default file name
  }
}

// Works from the shared state alone, so the type, scheme, size and print mode must already be
// stored. Series go first; the look is then set again in full, since the chart may have shown
// another graph type before.
void ResetChart(ChartControl& chart) {
  const GraphStateRec& s = gState;
  const bool graph = s.mGraphType != 0;
  chart.RemoveAllSeries();
  chart.RemoveAllCustomAxes();
  chart.Legend().Visible = graph;
  if (s.mClearAllTools) {
    chart.ClearTools();
  } else {
    // Mark tips are tied to a series by its index, and those series are gone, so they are deleted
    // even when the other tools stay. The loop runs backwards because a deletion moves the later
    // tools down.
    for (int i = chart.ToolCount() - 1; i >= 0; --i)
      if (chart.Tool(i).Kind == kToolMarkTip) chart.DeleteTool(i);
  }
  chart.SetAxesVisible(graph);
  // Both directions return to linear here; a graph with logarithmic axes has to switch them on
  // after the setup.
  for (int id : {kAxisLeft, kAxisRight, kAxisTop, kAxisBottom}) chart.Axis(id).Logarithmic = false;
  chart.Header().Text.clear();
  ChartGradient& g = chart.Panel().Gradient;
  // The gradient shows exactly where the back wall set further below does not: schemes 3 and 5 and
  // the print look have the wall, all others the gradient.
  g.Visible = s.mColorScheme != 3 && s.mColorScheme != 5 && !s.mPrintMode;
  g.StartColor = 0xFFFFFF;
  g.EndColor = 0xC08080;
  g.MiddleColor = kClNone;
  g.Direction = 0;
  for (int id : {kAxisRight, kAxisTop}) {
    chart.Axis(id).TicksVisible = false;
    chart.Axis(id).MinorTicksVisible = false;
  }
  for (int id : {kAxisBottom, kAxisLeft}) {
    ChartAxis& a = chart.Axis(id);
    a.TicksVisible = true;
    a.TicksColor = 0;
    a.AxisPenColor = 0;
    a.GridVisible = !s.mPrintMode;
    a.GridColor = 0xB0B48D;
    // The minor grid is limited to full size, where there is room for it; the print look has no
    // grid lines.
    a.MinorGridVisible = !s.mPrintMode && s.mFullSize;
    a.MinorGridColor = 0xC08080;
    a.MinorTicksVisible = false;
  }
  // The print look stands on white paper, whatever the page's scheme.
  if (s.mPrintMode) chart.Panel().Color = 0xFFFFFF;
  chart.Panel().BackWallVisible = s.mColorScheme == 3 || s.mColorScheme == 5 || s.mPrintMode;
  chart.Panel().BackWallTransparent = true;
  ChartLegend& lg = chart.Legend();
  // A provisional place in the corner. PlaceLegend moves the legend once there are series, since
  // its size depends on their titles.
  lg.CustomPosition = true;
  lg.Left = 0;
  lg.Top = 0;
  lg.ShapeStyle = 1;
  lg.Color = s.mPrintMode ? 0xFFFFFF : 0xC99292;
  lg.Shadow = false;
  lg.FrameVisible = true;
  chart.Header().Transparent = true;
  chart.Panel().Setting = 1;
  chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("#,##0.###");
  chart.Axis(kAxisBottom).LabelFormat = QStringLiteral("#,##0.###");
}

// ---------------------------------------------------------------- colours

OleColor GraphColor(int index) {
  // An index of -1 is taken as 0, the background entry.
  int i = index == -1 ? 0 : index;
  // The print look is drawn for white paper: its curves take the colours of
  // the white-background scheme, as a picture with a white background does
  // (the all-black scheme stays black, which white paper shows as well).
  const int scheme = gState.mPrintMode && gState.mColorScheme != 3 ? 5 : gState.mColorScheme;
  // In this scheme the index does not matter: every curve and text is black.
  if (scheme == 3) return clsColorScheme::QBColor(0);
  // Light and dark change places for a white background: index 0 becomes white, and 14 and 15,
  // which would be yellow and white, become black. Texts drawn with index 14 therefore stay
  // readable on paper.
  if (scheme == 5) {
    switch (i) {
      case 0: return clsColorScheme::QBColor(15);
      case 8: return 0xB48CF6;
      case 11: return 0x008000;
      case 14:
      case 15: return clsColorScheme::QBColor(0);
      default: return clsColorScheme::QBColor(i);
    }
  }
  // On the other schemes the dim colours 2 and 7 are replaced by their bright partners, so indexes
  // 2 and 10 look alike, as do 7 and 15.
  switch (i) {
    case 2: return clsColorScheme::QBColor(10);
    case 7: return clsColorScheme::QBColor(15);
    case 8: return 0xB48CF6;
    case 9: return 0xFFC0C0;
    default: return clsColorScheme::QBColor(i);
  }
}

OleColor CurveColor(int channel) {
  // Channel 1 takes colour 15 and the next channels count down from there: channel 2 takes 14 and
  // channel 3 takes 13. Under test type 6 the channel makes no difference.
  if (channel == 1 || gState.mTestType == 6) return GraphColor(15);
  return GraphColor(16 - channel);
}

// ------------------------------------------------------ series and tools

void AddLineSeries(ChartControl& chart, int kind, int pointerStyle, OleColor colour, const QString& title,
                   bool pointerVisible, int lineStyle) {
  // Adds an empty series and sets its look by kind; the caller fills in the points afterwards
  // through the last series of the chart. Sizes follow the shared full-size flag at this moment
  // and do not change by themselves when a tile is enlarged.
  const int index = chart.AddSeries(kind);
  ChartSeries& s = chart.Series(index);
  s.HorizontalAxis = 2;
  s.VerticalAxis = 2;
  s.Color = colour;
  const int size = gState.mFullSize ? 2 : 1;
  const double legendSize = gState.mFullSize ? 12 : 8;
  auto pointer = [&] {
    s.Pointer.HorizSize = size;
    s.Pointer.VertSize = size;
    s.Pointer.Style = pointerStyle;
    s.Pointer.OutlineColor = colour;
    s.Pointer.OutlineWidth = 1;
    s.Pointer.Visible = pointerVisible;
  };
  if (kind == kSeriesPoint) {
    pointer();
    // A point series shows its markers alone, with no line joining them.
    s.LinePen.Visible = false;
  } else if (kind == kSeriesBar) {
    s.MarksVisible = false;
    s.MarksArrow.Color = colour;
    s.MarksArrow.Width = 0;
    s.BarPen.Style = lineStyle;
    s.BarPen.Width = 1;
    s.BarPen.Color = colour;
    s.BarSetting = 0;
  } else if (kind == kSeriesLine) {
    pointer();
    s.LineBrushColor = colour;
    s.LinePen.Style = lineStyle;
    s.LinePen.Width = 1;
    s.LinePen.Color = colour;
  } else {
    s.LinePen.Color = colour;
  }
  s.Title = title;
  // A series without a title gets no legend entry. A chart whose series are all untitled thus
  // leaves PlaceLegend nothing to place.
  s.ShowInLegend = !title.isEmpty();
  s.LegendFontSize = legendSize;
  s.LegendSetting = 2;
  // The legend has one font for the whole chart, so the last series added decides its size.
  chart.Legend().Font.Size = legendSize;
}

// Call this once, after the last series. Each call gives every series another mark tip, and
// AddScatterSeries already adds its own, so the two are not meant for the same series.
void FinishSeries(ChartControl& chart) {
  for (int i = 0; i < chart.SeriesCount(); ++i) {
    const int t = chart.AddTool(kToolMarkTip);
    chart.Tool(t).SeriesIndex = short(i);
    chart.Tool(t).MarkTipStyle = 9;
  }
}

void AddColorLine(ChartControl& chart, int axis, float value, OleColor colour, bool clearToolsFirst) {
  // Clears every tool of the chart, mark tips and text blocks included, not just earlier lines.
  if (clearToolsFirst) chart.ClearTools();
  const int t = chart.AddTool(kToolColorLine);
  ChartTool& tool = chart.Tool(t);
  tool.Axis = axis;
  tool.AllowDrag = false;
  tool.Value = double(value);
  tool.Pen.Color = colour;
  tool.Pen.Width = 1;
  tool.Pen.Style = 0;
  tool.Pen.Visible = true;
  chart.Repaint();
}

void AddTextBlock(ChartControl& chart, const QString& text, float left, float top, OleColor fontColour,
                  bool clearToolsFirst, bool underlined, short fontSize, bool transparent) {
  // The requested font size counts at full size only; a tile has room for 8 points whatever was
  // asked.
  const short size = gState.mFullSize ? fontSize : 8;
  if (clearToolsFirst) chart.ClearTools();
  const int t = chart.AddTool(kToolAnnotation);
  ChartTool& tool = chart.Tool(t);
  tool.Transparent = transparent;
  tool.Font.Color = fontColour;
  // A font of fixed pitch, on which the column alignment in TextLines depends.
  tool.Font.Name = QStringLiteral("Courier New");
  tool.Font.Underline = underlined;
  tool.Font.Size = size;
  tool.BackColor = GraphColor(0);
  tool.CustomPosition = true;
  tool.Left = RoundEven(left);
  tool.Top = RoundEven(top);
  tool.Text = text;
}

void UpdateTextBlock(ChartControl& chart, short toolIndex, const QString& text, float left, float top,
                     bool underlined) {
  // An index at or past the tool count is ignored. The kind of the tool is not checked, so the
  // index must be that of a text block.
  if (toolIndex >= chart.ToolCount()) return;
  ChartTool& tool = chart.Tool(toolIndex);
  tool.Font.Underline = underlined;
  tool.Font.Size = gState.mFullSize ? 12 : 8;
  tool.BackColor = GraphColor(0);
  tool.Left = RoundEven(left);
  tool.Top = RoundEven(top);
  tool.Text = text;
}

// Pads the lines to one length so that their separate text blocks form an even panel. The list is
// changed: with "R1" and "Tau 12" both blocks are 8 characters wide, and the first line comes back
// as "R1" followed by four blanks.
void TextLines(ChartControl& chart, short left, short top, QStringList& lines) {
  int width = 0;
  for (QString& l : lines) {
    l = QLatin1Char(' ') + l + QLatin1Char(' ');
    width = std::max(width, int(l.size()));
  }
  // At most 50 blanks are added, so the widths come out equal as long as the lengths differ by no
  // more than that.
  for (QString& l : lines) l = (l + QString(50, QLatin1Char(' '))).left(width);
  for (int n = 0; n < lines.size(); ++n) {
    AddTextBlock(chart, lines[n], left, float(top + kTextLinePitch * n), GraphColor(14), false, false, 12, false);
    // Takes off the two outer blanks again but keeps the padding, which leaves all lines at the
    // length of the longest.
    lines[n] = lines[n].mid(1, lines[n].size() - 2);
  }
}

// ------------------------------------------------------------------- axes

void NiceAxisRange(float& maximum, float& minimum, float& increment, short& minorTickCount, bool tight,
                   bool keepMinimum, bool centre) {
  // A reversed range leaves all the results untouched, the increment and tick count too. Otherwise
  // the range is widened, brought to a scale of 10 to 100, divided into round steps and scaled
  // back. From 20 to 50 with no options the axis runs from 18 to 58 with an increment of 10 and 4
  // minor ticks.
  if (minimum > maximum) return;
  const float c = (maximum + minimum) / 2.0f;
  float mn = minimum, mx = maximum;
  if (!keepMinimum) mn = mn * 0.99f;
  float span = mx - mn;
  if (tight) span = span * 1.01f;
  else if (!keepMinimum) span = span * (mn < 0.0001f ? 1.05f : 1.1f);
  // A vanishing span is widened; a large one keeps its size (capping it
  // would end the axis below the data).
  if (span < 0.001f) span = 0.001f;
  // The power of ten that brings the span between 10 and 100. The step table below is made for
  // that range: a twenty-fifth of the span then lies between 0.4 and 4, so a step is always found.
  const int e = int(std::floor(std::log10(span))) - 1;
  const float p = Pow10f(e);
  span = span / p;
  mn = mn / p;
  const float s0 = span / 25.0f;
  float step = 0;
  int k = 5;
  static const float kMult[3] = {0.01f, 0.02f, 0.05f};
  for (int i = 0; i <= 4 && step == 0; ++i)
    for (int j = 0; j < 3; ++j) {
      const float cand = kMult[j] * Pow10f(i);
      // Takes the first step above a twenty-fifth of the span, which keeps the axis to about 25
      // minor steps. A span of 33.22 gives 1.33 and so step 2. Steps starting with 1 or 2 are
      // grouped by five and steps starting with 5 by two, so that the labelled increment is round.
      if (cand > s0) {
        step = cand;
        k = j == 2 ? 2 : 5;
        break;
      }
    }
  float t = span / step;
  const float fk = float(k);
  // Rounds the step count up to whole labelled increments: 33.22 / 2 = 16.61 becomes 20, a span of
  // 40.
  if (std::floor(t / fk) * fk < t) {
    t = std::floor(t / fk) * fk + fk;
    const float f = t * step < 1.0f ? 10.0f : 1.0f;
    span = float(std::nearbyint(t * step * f)) / f;
  }
  // A minimum clearly above zero is moved onto the step grid: the top is 59.8 rounded down to 58
  // and the bottom 58 - 40 = 18. keepMinimum prevents only the earlier lowering and widening, so
  // even then such a minimum can move.
  if (mn > 0.0001f) {
    mx = std::floor((span + mn) / step) * step;
    mn = mx - t * step;
  } else {
    // With the minimum at zero the span itself is the top: data from 0 to 100 gives an axis from 0
    // to 110 in tens.
    mx = span;
  }
  mx = mx * p;
  mn = mn * p;
  step = step * p;
  minorTickCount = short(k - 1);
  increment = fk * step;
  // Shifts both ends by the same amount, so the middle of the data is the middle of the axis; the
  // ends may then no longer be round values.
  if (centre) {
    const float d = c - (mx + mn) / 2.0f;
    mx += d;
    mn += d;
  }
  maximum = mx;
  minimum = mn;
}

// Opposite axes get the same range, so a series tied to either side is drawn in the same place.
// The minor tick count worked out on the way is not used. keepXMin lets the x axis start without
// the usual lowering of its minimum.
void SetAxisScales(ChartControl& chart, float xMin, float xMax, float yMin, float yMax, bool keepXMin) {
  float inc = 0;
  short minor = 0;
  NiceAxisRange(xMax, xMin, inc, minor, false, keepXMin, false);
  for (int id : {kAxisBottom, kAxisTop}) {
    ChartAxis& a = chart.Axis(id);
    a.SetMinMax(xMin, xMax);
    a.Increment = inc;
    a.MinorTickCount = 0;
  }
  NiceAxisRange(yMax, yMin, inc, minor, false, false, false);
  for (int id : {kAxisLeft, kAxisRight}) {
    ChartAxis& a = chart.Axis(id);
    a.SetMinMax(yMin, yMax);
    a.Increment = inc;
    a.MinorTickCount = 0;
  }
}

namespace {

// Draws the minor lines of a logarithmic axis as custom axes without labels, each placed by
// percent of the axis length. It counts in whole decades, so the axis should begin and end on
// powers of ten, and its range must be set beforehand because pixel positions are asked from the
// chart.
void LogMinorGrid(ChartControl& chart, int axisId, bool horizontalLines) {
  const ChartAxis& a = std::as_const(chart).Axis(axisId);
  const double mn = a.Minimum, mx = a.Maximum;
  const int pMin = chart.AxisCalcPosValue(axisId, mn);
  const int length = chart.AxisCalcPosValue(axisId, mx) - pMin;
  // An axis without extent has no room for lines, and the length is the divisor for the
  // percentages.
  if (length == 0) return;
  const int d0 = RoundEven(Log10OrZero(float(mn)));
  const int d1 = RoundEven(Log10OrZero(float(mx)));
  const int n = d1 - d0;
  static const std::vector<int> kFew = {2, 4, 6, 8};
  static const std::vector<int> kAll = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<int>& mults = n >= 4 ? kFew : kAll;
  const int crossAxis = horizontalLines ? kAxisBottom : kAxisLeft;
  const double crossMin = std::as_const(chart).Axis(crossAxis).Minimum;
  const double crossMax = std::as_const(chart).Axis(crossAxis).Maximum;
  double v = mn;
  for (int d = 0; d < n; ++d) {
    const double next = std::pow(10.0, double(Log10OrZero(float(v))) + 1.0);
    const int p0 = chart.AxisCalcPosValue(axisId, v);
    const int p1 = chart.AxisCalcPosValue(axisId, next);
    for (int m : mults) {
      // Places the line by its logarithm within the decade: with the decade from pixel 50 to 150,
      // the line for 2 falls at 50 + 0.301 * 100, pixel 80. On a vertical axis the pixels fall as
      // values rise, and the negative difference handles that.
      const int pixel = RoundEven(double(Log10OrZero(float(m))) * (p1 - p0) + p0);
      ChartCustomAxis& c = chart.AddCustomAxis(horizontalLines);
      c.Pen.Style = 2;
      c.Pen.Width = 1;
      c.Pen.Color = 0xC08080;
      // Each custom axis takes the range of the axis it runs along, not of the axis whose value it
      // marks.
      c.Minimum = crossMin;
      c.Maximum = crossMax;
      c.Automatic = false;
      c.LabelsVisible = false;
      // Numerator and length have the same sign on either kind of axis, so the percentage is
      // positive: 310 on an axis from 400 up to 100 gives -90 / -300, or 30 %.
      c.PositionPercent = double(pixel - pMin) / double(length) * 100.0;
    }
    v = next;
  }
}

}  // namespace

void ScaleLogAxes(ChartControl& chart) {
  try {
    // Call this after the axis ranges are set, and again when they change. Earlier custom axes are
    // removed first so that lines do not pile up; a chart with two linear axes is left alone, its
    // custom axes included.
    const bool bottomLog = chart.Axis(kAxisBottom).Logarithmic;
    const bool leftLog = chart.Axis(kAxisLeft).Logarithmic;
    if (!bottomLog && !leftLog) return;
    chart.RemoveAllCustomAxes();
    // The bottom axis yields upright lines and the left axis level ones, hence the differing flag.
    if (bottomLog) LogMinorGrid(chart, kAxisBottom, false);
    if (leftLog) LogMinorGrid(chart, kAxisLeft, true);
  } catch (const std::exception&) {
    // The minor grid is an embellishment: a failure leaves what was drawn.
  }
}

short DecadeOf(double value) {
  // Rejects zero, negative values and values that are not a number, unlike Log10OrZero, which
  // turns them into 0.
  if (!(value > 0)) throw GraphError(QStringLiteral("Invalid procedure call or argument"));
  // The divisor is the natural logarithm of 10 in single precision, slightly too large, so 1000
  // comes out just below 3. The extra 0.00001 lifts it over the whole number and the result is 3.
  // The 100 is added before the floor and taken off after it.
  return short(std::floor(std::log(value) / 2.3025851249694824 + 100.00001) - 100);
}

float Log10OrZero(float value) {
  // The result 0 also stands for a true value of 1, so the caller cannot tell the two apart by it.
  if (!(value > 0)) return 0;
  return float(std::log(double(value)) / std::log(10.0));
}

Extents DataExtents(const std::vector<GrArray>& curves) {
  // Elements 1 to 4 are the least x, greatest x, least y and greatest y; element 0 is unused. The
  // maxima start at 0, so data that is negative throughout still reports 0 as its greatest value.
  // With no data the minima stay at the largest float, above the maxima.
  Extents r{0, 3.402823E+38f, 0, 3.402823E+38f, 0};
  // Curves count from element 1, as in the other curve sets here. Entries without an array are
  // passed over.
  for (size_t i = 1; i < curves.size(); ++i) {
    const GrArray& t = curves[i];
    if (!t.IsArray()) continue;
    for (int p = t.LBound(1); p <= t.UBound(1); ++p) {
      const double x = t(p, 1);
      // The two cells of a point are tested separately, so a point with an empty y still counts
      // towards the x range.
      if (!GrArray::IsEmptyCell(x)) {
        r[2] = std::max(r[2], float(x));
        r[1] = std::min(r[1], float(x));
      }
      const double y = t(p, 2);
      if (!GrArray::IsEmptyCell(y)) {
        r[4] = std::max(r[4], float(y));
        r[3] = std::min(r[3], float(y));
      }
    }
  }
  return r;
}

void AddScatterSeries(ChartControl& chart, const std::optional<Extents>& extents, int pointerStyleIndex,
                      short colourIndex, const GrArray& points, const QString& seriesName) {
  // Adds one curve with its own mark tip. A failure part way is swallowed, so the series may stay
  // on the chart with the points added so far.
  if (!points.IsArray()) return;
  try {
    // Extents are for the call that is to set the scales, commonly the first curve; leaving them
    // out keeps the axes as they are. The x range gets 5 % of each end's value as margin, and its
    // minimum is then not lowered further.
    if (extents) {
      chart.Axis(kAxisLeft).LabelFormat = QStringLiteral("###0.00");
      chart.Axis(kAxisBottom).LabelFormat = QStringLiteral("##0.00");
      const Extents& e = *extents;
      SetAxisScales(chart, e[1] * 0.95f, e[2] * 1.05f, e[3], e[4], true);
    }
    // Colours repeat after sixteen: index 17 is drawn like index 1.
    const OleColor colour = GraphColor(colourIndex % 16);
    const int style = PointerStyle(short(pointerStyleIndex));
    // The first series on the chart gets line style 0 and the later ones style 2, which sets the
    // compared curves apart from the first. It must be read before the new series is added.
    const int lineStyle = chart.SeriesCount() > 0 ? 2 : 0;
    AddLineSeries(chart, kSeriesLine, style, colour, seriesName, true, lineStyle);
    const int s = chart.SeriesCount() - 1;
    chart.Series(s).ValueFormat = QStringLiteral("###0.000");
    const int t = chart.AddTool(kToolMarkTip);
    chart.Tool(t).SeriesIndex = s;
    chart.Tool(t).TipSetting = 1;
    chart.Tool(t).MarkTipStyle = 9;
    ChartSeries& ser = chart.Series(s);
    for (int p = points.LBound(1); p <= points.UBound(1); ++p) ser.AddXY(points(p, 1), points(p, 2), QString(), colour);
  } catch (const std::exception&) {
  }
}

// Returns 0 when there is no array or no value above zero. Among equal values the first wins: 3,
// 7, 7 gives 2.
short IndexOfPositiveMax(const GrArray& values) {
  if (!values.IsArray()) return 0;
  float best = 0;
  short result = 0;
  for (int i = 1; i <= values.UBound(1); ++i) {
    const float v = float(values(i));
    if (v > best) {
      best = v;
      result = short(i);
    }
  }
  return result;
}

void PlotChannelArray(ChartControl& chart, const GrArray& data, short curve, int& pointCount, OleColor colour) {
  // Each point holds y in column 1 and x in column 2, the reverse of the curves read by
  // DataExtents. A failure ends the curve quietly with the points plotted so far; pointCount is
  // read but not changed.
  if (!data.IsArray()) return;
  try {
    AddLineSeries(chart, kSeriesPoint, 4, colour, QStringLiteral("Channel ") + QString::number(gState.mChannel),
                  true, 0);
    ChartSeries& s = chart.Series(chart.SeriesCount() - 1);
    for (int i = 1; i <= pointCount; ++i) s.AddXY(data(curve, i, 2), data(curve, i, 1), QString(), colour);
  } catch (const std::exception&) {
  }
}

void PlotChannelSamples(ChartControl& chart, const GrArray& data, int row, int first, int last,
                        float timeStep, OleColor colour) {
  if (!data.IsArray()) return;
  try {
    AddLineSeries(chart, kSeriesPoint, 4, colour, QStringLiteral("Channel ") + QString::number(gState.mChannel),
                  true, 0);
    ChartSeries& s = chart.Series(chart.SeriesCount() - 1);
    // The x value comes from the sample's own number, not its distance from first, so a later
    // section appears at its true time: sample 50 with a step of 20 lies at 1.0.
    for (int i = first; i <= last; ++i) s.AddXY(float(i) * timeStep / 1000.0f, data(row, i), QString(), colour);
  } catch (const std::exception&) {
  }
}

int PointerStyle(short index) {
  // Seven styles in turn: index 8 gives the same style as index 1.
  const int k = ((int(index) - 1) % 7) + 1;
  static const int kStyles[8] = {0, 4, 1, 5, 2, 3, 0, 6};
  // The remainder keeps the sign of a negative number in C++, so index 0 or less can give a k
  // below 1; the check keeps it from reading outside the table.
  return k >= 1 && k <= 7 ? kStyles[k] : 0;
}

// ---------------------------------------------- events, export, printing

void DrawDateStamp(ChartControl& chart) {
  // The shell can supply the date, which makes the stamp repeatable; otherwise today's date is
  // used.
  const QDate today = gShell.Today ? gShell.Today() : QDate::currentDate();
  DrawDateStamp(chart, gShell.Version, today);
}

void DrawDateStamp(ChartControl& chart, const QString& version, const QDate& today) {
  // The C locale keeps the month names English whatever the system language is.
  const QString date = QLocale::c().toString(today, QStringLiteral("MMM d, yyyy"));
  const int size = gState.mFullSize ? 12 : 8;
  const float w = float(chart.CanvasWidth()), h = float(chart.CanvasHeight());
  // The canvas font is set in full before each of the two texts, since whatever was drawn before
  // may have left other settings in it.
  ChartFont& f = chart.CanvasFont();
  f.Color = 0;
  f.Name = QStringLiteral("Arial");
  f.Bold = true;
  f.Underline = false;
  f.Size = size;
  chart.CanvasTextOut(RoundEven(w - 0.18f * w), RoundEven(0.02f * h), date);
  f.Name = QStringLiteral("Arial");
  f.Color = 0;
  f.Bold = false;
  f.Underline = false;
  // The version line is set smaller than the date: 8 points at full size and 6 in a tile.
  f.Size = RoundEven(0.7f * float(size));
  chart.CanvasTextOut(RoundEven(0.005f * w), RoundEven(0.975f * h), version);
}

void PlaceLegend(ChartControl& chart, int& corner) {
  if (chart.LegendEntryCount() == 0) return;
  // Painting first brings the legend and axis positions up to date with the current series; the
  // second repaint at the end shows the legend in its new place.
  chart.Repaint();
  const QRect r = chart.LegendRect();
  const int w = r.width(), h = r.height();
  const int bottom = chart.AxisPosition(kAxisBottom);
  const int top = chart.AxisPosition(kAxisTop);
  const int left = chart.AxisPosition(kAxisLeft);
  const int right = chart.AxisPosition(kAxisRight);
  int x = 0, y = 0;
  // Corners 0 and 1 are upper and lower left, 2 and 3 upper and lower right. Right and bottom
  // places subtract the legend's own size, so that it stays inside the axes. Any other value puts
  // it at 0, 0.
  switch (corner) {
    case 0: x = left - 15; y = top + 5; break;
    case 1: x = left - 15; y = bottom - h - 5; break;
    case 2: x = right - w - 5; y = top + 5; break;
    case 3: x = right - w - 5; y = bottom - h - 5; break;
    default: break;
  }
  ChartLegend& lg = chart.Legend();
  lg.CustomPosition = true;
  lg.Left = x;
  lg.Top = y;
  chart.Repaint();
}

void AdvanceLegend(ChartControl& chart, int& corner) {
  // Goes round the corners in the order 0, 1, 2, 3 and back to 0. The caller keeps the number, so
  // the legend can return to the same corner after a redraw.
  corner = (corner + 1) % 4;
  PlaceLegend(chart, corner);
}

bool ExportChartEmf(ChartControl& chart, QString& fileName, const VectorExportFn& attempt) {
  try {
    // The name is also a result: after a retry it holds the file last tried, and the caller must
    // go on with that one. The retry names are built from the base, so "plot.emf" is followed by
    // "plot0.emf" up to "plot9.emf".
    const QString base = StripSuffixCi(fileName, QStringLiteral(".emf"));
    auto once = [&](const QString& name) -> quint32 {
      try {
        return attempt ? attempt(chart, name) : chart.SaveToVectorFile(name);
      } catch (const std::exception&) {
        // An exception is turned into an error code, so that it passes through the same checks as
        // a failed save.
        return 0x80004005;  // unspecified failure
      }
    };
    quint32 err = once(fileName);
    int retry = 0;
    // Only this one result is tried again under a new name, at most ten times; other errors end
    // the export at once.
    while (err == ChartControl::kExportUnexpected && retry < 10) {
      fileName = base + QString::number(retry) + QStringLiteral(".emf");
      ++retry;
      err = once(fileName);
    }
    // If the special result persists, it is not taken as a failure by itself: whether the file
    // exists decides.
    if (err != 0 && err != ChartControl::kExportUnexpected) return false;
    return QFile::exists(fileName);
  } catch (const std::exception&) {
    return false;
  }
}

QRect PrintTargetRect(double pageWidthTwips, double pageHeightTwips, double twipsPerPixelX,
                      double twipsPerPixelY) {
  // A twip is 1/1440 inch, so 600 twips leave a margin of about 0.42 inch at the right and bottom.
  // A page 15840 twips wide at 2.4 twips per pixel gives (15840 - 600) / 2.4 = 6350 pixels.
  const int right = RoundEven((pageWidthTwips - 600) / twipsPerPixelX);
  const int bottom = RoundEven((pageHeightTwips - 600) / twipsPerPixelY);
  // right and bottom are the sizes: QRect's corner form would add a pixel.
  return QRect(0, 0, right, bottom);
}

// Uses up the picture file: it is deleted after playing, whether that worked or not, and also when
// the painter cannot start. If no printer is installed the exception comes earlier and the file
// stays. False means that the picture did not play in full.
bool PrintChartEmf(const QString& fileName, QPrinter* printer) {
  if (!QFile::exists(fileName)) throw GraphError(QStringLiteral("File not found: ") + fileName);
  std::unique_ptr<QPrinter> own;
  // Without a printer from the caller a default one is made, owned here and released on return;
  // the caller's own printer is only borrowed, but it is switched to landscape.
  if (!printer) {
    if (QPrinterInfo::defaultPrinter().isNull()) throw GraphError(QStringLiteral("No printer is installed."));
    own = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer = own.get();
  }
  printer->setPageOrientation(QPageLayout::Landscape);
  const int dpiX = printer->logicalDpiX(), dpiY = printer->logicalDpiY();
  // Twips per pixel from the printer's resolution; the lower limit of 1 prevents a division by
  // zero.
  const double tppX = 1440.0 / std::max(1, dpiX), tppY = 1440.0 / std::max(1, dpiY);
  const QRect page = printer->pageLayout().paintRectPixels(std::max(1, dpiX));
  const QRect target = PrintTargetRect(page.width() * tppX, page.height() * tppY, tppX, tppY);
  bool played = false;
  {
    QFile file(fileName);
    // A file that cannot be opened gives an empty picture, which PlayVectorPicture refuses, so the
    // function returns false instead of throwing.
    const QByteArray picture = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QPainter painter;
    if (!painter.begin(printer)) {
      QFile::remove(fileName);
      throw GraphError(QStringLiteral("The printer could not be started."));
    }
    played = PlayVectorPicture(painter, picture, QRectF(target));
    painter.end();
  }
  QFile::remove(fileName);
  return played;
}

QString PrintGraph(ChartControl& chart, const std::function<void()>& redraw, const QString& tempFileName,
                   QPrinter* printer) {
  // An empty message means success. Exceptions of the drawing, export and print steps end up in
  // the text and do not reach the caller.
  QString message;
  try {
    // Print mode must be on before the redraw, and the redraw must set the chart up anew, because
    // the print look is applied during the setup.
    GraphPrintMode(true);
    redraw();
    // A copy, since the export may switch to another name, and the printing has to read the file
    // that was really written.
    QString name = tempFileName;
    if (!ExportChartEmf(chart, name)) message = QStringLiteral("Enhanced metafile was not exported.");
    else if (!PrintChartEmf(name, printer)) message = QStringLiteral("Enhanced metafile did not play.");
  } catch (const std::exception& e) {
    message = QStringLiteral("Print Error: ") + QString::fromStdString(e.what());
  }
  // The screen look comes back whatever happened to the print.
  GraphPrintMode(false);
  try {
    redraw();
  } catch (const std::exception& e) {
    // The first error is the one reported; a failure while restoring the screen is mentioned only
    // if the print itself went through.
    if (message.isEmpty()) message = QStringLiteral("Print Error: ") + QString::fromStdString(e.what());
  }
  return message;
}

}  // namespace modGraphics
