// The heating characterization graph page against the real emberline on the
// simulated analyzer (virtual clock): after a finished test Graphs shows the
// analysis quad drawn from the engine's curves, the saves write the pictures
// and graph data files of the chosen graphs (and say so when they cannot),
// and a heating run handed over by a resistance run saves its analysis graphs
// by itself and goes back. The page is rendered to /tmp/shots-heat/.
#include "HeatPagesSupport.h"
#include "QtTestRunner.h"

#include "DiodeSetup.h"
#include "SimulatorIni.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "sim/Environment.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/frmGrSimpleSaveOptions.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/frmHeatingCharTestGrKeyMap.h"
#include "ui/pages/heating/frmHeatingCharTestRecal.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/TextBox.h"
#include "ui/shell/modWaitUtils.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace HeatPagesSupport;

namespace {

// The simulated diode's ladder: its structure function ends at 5 K/W.
constexpr double kLadderTotal = 5.0;

frmHeatingCharTestSetup* Setup() { return &frmHeatingCharTestSetup::Instance(); }
frmHeatingCharTestRecal* Recal() { return &frmHeatingCharTestRecal::Instance(); }
frmHeatingCharTestRun* Run() { return &frmHeatingCharTestRun::Instance(); }
frmHeatingCharTestGraphT* Graph() { return &frmHeatingCharTestGraphT::Instance(); }

// The files below the data folder whose names end with one of the endings.
QStringList FilesEndingWith(const QStringList& endings) {
    QStringList out;
    QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        for (const QString& e : endings)
            if (f.endsWith(e, Qt::CaseInsensitive)) out << QFileInfo(f).fileName();
    }
    out.sort();
    return out;
}

QJsonArray SeriesOf(ChartControl* c) { return c->ToJson(true)["series"].toArray(); }
QList<QPair<double, double>> PointsOf(const QJsonObject& series) {
    QList<QPair<double, double>> out;
    for (const auto& p : series["points"].toArray()) out.append({p.toArray().at(0).toDouble(), p.toArray().at(1).toDouble()});
    return out;
}
QVector<double> Doubles(const Variant& v) {
    QVector<double> out;
    if (!v.isArray()) return out;
    for (int i = v.array().LBound(); i <= v.array().UBound(); ++i) out << v.array().get(i).toDouble();
    return out;
}
// 0x00BBGGRR as a Qt colour.
QColor OleToQColor(double ole) {
    const uint32_t c = uint32_t(ole);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
// Pixels of the widget's picture near the colour.
int PixelsNear(const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 24 && std::abs(p.green() - c.green()) < 24 && std::abs(p.blue() - c.blue()) < 24) ++n;
        }
    return n;
}


// The plot area of a chart as its axes bound it, in the chart's pixels.
QRect AxisRect(ChartControl* c) {
    return QRect(QPoint(c->AxisPosition(kAxisLeft), c->AxisPosition(kAxisTop)),
                 QPoint(c->AxisPosition(kAxisRight), c->AxisPosition(kAxisBottom)));
}
bool Near(const QColor& p, const QColor& c, int tol) {
    return std::abs(p.red() - c.red()) <= tol && std::abs(p.green() - c.green()) <= tol &&
           std::abs(p.blue() - c.blue()) <= tol;
}
int ColourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}
bool ColourWithin(const QImage& img, int x, int y, const QColor& c, int radius, int tol) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (img.valid(px, py) && Near(img.pixelColor(px, py), c, tol)) return true;
        }
    return false;
}
double SegmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a, ap = p - a;
    const double len2 = ab.x() * ab.x() + ab.y() * ab.y();
    const double t = len2 > 0 ? std::clamp((ap.x() * ab.x() + ap.y() * ab.y()) / len2, 0.0, 1.0) : 0.0;
    const QPointF d = ap - t * ab;
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

// What a chart shows of its first series, read from its picture on the page:
// the data points (on rows where the panel's own colour differs from the
// curve's) that have the curve's colour at their pixel, and the pixels of the
// curve's colour inside the plot area that lie farther than a few pixels from
// the line through the data (anything drawn where the data are not).
struct CurveCheck {
    int checked = 0, hit = 0;
    int colourPixels = 0, stray = 0;
    QPoint firstStray{-1, -1};
};
CurveCheck CheckCurve(ChartControl* c, const QVector<double>& xs, const QVector<double>& ys) {
    CurveCheck r;
    const QImage img = c->grab().toImage();
    const ChartSeries& s = c->Series(0);
    const QColor colour = OleToQColor(s.Color);
    const QRect plot = AxisRect(c);
    const QRect legend = c->Legend().Visible ? c->LegendRect().adjusted(-2, -2, 2, 2) : QRect();
    // The panel's colour on a row, taken left of the axis labels.
    auto rowDiffers = [&](int y) { return ColourDistance(img.pixelColor(1, y), colour) > 40; };
    QVector<QPointF> line;
    for (int i = 0; i < std::min(xs.size(), ys.size()); ++i) {
        const double x = xs[i], y = ys[i];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (c->Axis(kAxisBottom).Logarithmic && x <= 0) continue;
        if (c->Axis(kAxisLeft).Logarithmic && y <= 0) continue;
        const QPoint p(s.CalcXPosValue(x), s.CalcYPosValue(y));
        if (!plot.adjusted(-1, -1, 1, 1).contains(p)) continue;
        line << QPointF(p);
        if (!plot.adjusted(2, 2, -2, -2).contains(p) || legend.contains(p) || !rowDiffers(p.y())) continue;
        ++r.checked;
        // A small marker is smoothed into the panel: a pixel counts when it
        // lies much nearer the curve's colour than the panel does.
        const int tol = std::min(40, ColourDistance(img.pixelColor(1, p.y()), colour) / 3);
        if (ColourWithin(img, p.x(), p.y(), colour, 2, tol)) ++r.hit;
    }
    for (int y = plot.top() + 2; y < plot.bottom() - 1; ++y) {
        if (!rowDiffers(y)) continue;
        for (int x = plot.left() + 2; x < plot.right() - 1; ++x) {
            if (legend.contains(x, y) || !Near(img.pixelColor(x, y), colour, 8)) continue;
            ++r.colourPixels;
            double best = 1e9;
            for (int k = 0; k < line.size() && best > 6; ++k)
                best = std::min(best, SegmentDistance(QPointF(x, y), line[k], line[std::min(k + 1, int(line.size()) - 1)]));
            if (best > 6) {
                if (r.stray == 0) r.firstStray = QPoint(x, y);
                ++r.stray;
            }
        }
    }
    return r;
}
CurveCheck CheckCurve(ChartControl* c) { return CheckCurve(c, c->Series(0).XValues(), c->Series(0).YValues()); }
QString Describe(const CurveCheck& r) {
    return QString("points %1/%2, colour pixels %3, stray %4 first at %5,%6")
        .arg(r.hit)
        .arg(r.checked)
        .arg(r.colourPixels)
        .arg(r.stray)
        .arg(r.firstStray.x())
        .arg(r.firstStray.y());
}
// The share of an axis line's length drawn: a pixel on the line (within one)
// that stands out from the panel a few pixels inside the plot area.
double AxisLineShare(ChartControl* c, int axis) {
    const QImage img = c->grab().toImage();
    const QRect plot = AxisRect(c);
    const bool vertical = axis == kAxisLeft || axis == kAxisRight;
    const int at = c->AxisPosition(axis);
    const int inward = axis == kAxisLeft || axis == kAxisTop ? 5 : -5;
    // The legend may lie over an axis.
    const QRect legend = c->Legend().Visible ? c->LegendRect().adjusted(-2, -2, 2, 2) : QRect();
    auto px = [&](int along, int across) { return vertical ? img.pixelColor(across, along) : img.pixelColor(along, across); };
    int n = 0, on = 0;
    for (int t = (vertical ? plot.top() : plot.left()) + 3; t < (vertical ? plot.bottom() : plot.right()) - 3; ++t) {
        if (legend.contains(vertical ? QPoint(at, t) : QPoint(t, at))) continue;
        ++n;
        const QColor panel = px(t, at + inward);
        bool found = false;
        for (int d = -1; d <= 1 && !found; ++d) found = ColourDistance(px(t, at + d), panel) > 40;
        on += found;
    }
    return n > 0 ? double(on) / n : 0.0;
}
}  // namespace

class HeatingGraphsTest : public QObject {
    Q_OBJECT

    void StartProgram() {
        Env().WriteFile(Env().AppDir() + "Simulator.ini", HeatSimIni());
        QByteArray sys = Env().ReadFile(Env().AppDir() + "sysparam.dat");
        sys.replace("EquilCriterion=0.005", "EquilCriterion=0.01");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        QVERIFY(modStartup::Main({}));
        QVERIFY(kestrel::test::Spin([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000));
    }
    void Shot(QWidget* page, const QString& name) {
        QCoreApplication::processEvents();
        QDir().mkpath("/tmp/shots-heat");
        QVERIFY(page->grab().save("/tmp/shots-heat/" + name + ".png"));
    }
    static bool WaitEnded(int ms = 50000) {
        return kestrel::test::Spin(
            [] { return !Run()->IsRunning() && Run()->EventLog().contains("TestDataNowSaved"); }, ms);
    }
    // From the main page to a new test started on the simulated diode.
    void StartNewTest(const char* name) {
        StartProgram();
        ServerHeatingSetup(name, 4.0f);
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), "SonicClickHeatingCharacterizationBtn");
        QVERIFY(b);
        Click(b);
        QVERIFY(WaitActive(Setup()));
        Click(Setup()->SonicClickContinueBtn);
        QVERIFY2(WaitActive(Recal()), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY(kestrel::test::Spin([] { return Recal()->LabelTcTempFld->isEnabled(); }, 5000));
        Click(Recal()->SonicClickRecalBtn);
        Click(Recal()->SonicClickBeginTestBtn);
        QVERIFY2(WaitActive(Run()), qPrintable(Recal()->LabelError->text()));
    }
    // ... to its end, then Graphs to the analysis quad.
    void RunNewTestToGraphs(const char* name) {
        StartNewTest(name);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(WaitEnded(), qPrintable(Run()->EventLog().join(",")));
        Click(Run()->SonicClickGraphsBtn);
        QVERIFY2(WaitActive(Graph()), qPrintable(Run()->LabelMsg->text()));
    }
    // Saves the enlarged analysis graph with every graph of the dialog ticked.
    void SaveAllAnalysisGraphs() {
        AnswerSystemSaveOptions([](int) { return true; }, 1, false);
        Click(Graph()->SonicClickGraphCmdBtn(4));
    }

private slots:
    void init() {
        Env().SetUp();
        modShellPages::RegisterPages();
        modResistPages::RegisterPages();
        modHeatingPages::RegisterPages();
        frmHeatingCharTestGraphT::Register();
        Env().InstallSysparam();
        const QByteArray today = modWaitUtils::TodayText().toLatin1();
        Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                        "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                            "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    }
    void cleanup() {
        for (Form* f : std::initializer_list<Form*>{
                 frmHeatingCharTestGraphT::Exists() ? Graph() : nullptr,
                 frmHeatingCharTestRun::Exists() ? Run() : nullptr, frmHeatingCharTestRecal::Exists() ? Recal() : nullptr,
                 frmHeatingCharTestSetup::Exists() ? Setup() : nullptr,
                 frmResistTestRun::Exists() ? &frmResistTestRun::Instance() : nullptr,
                 frmResistTestRecalibration::Exists() ? &frmResistTestRecalibration::Instance() : nullptr,
                 frmResistTestCondList::Exists() ? &frmResistTestCondList::Instance() : nullptr,
                 frmResistTestSetup::Exists() ? &frmResistTestSetup::Instance() : nullptr})
            if (f && f->IsLoaded()) {
                f->Hide();
                f->Unload();
            }
        Env().TearDown();
        if (frmHeatingCharTestGraphT::Exists()) delete Graph();
        if (frmHeatingCharTestRun::Exists()) delete Run();
        if (frmHeatingCharTestRecal::Exists()) delete Recal();
        if (frmHeatingCharTestSetup::Exists()) delete Setup();
        if (frmResistTestRun::Exists()) delete &frmResistTestRun::Instance();
        if (frmResistTestRecalibration::Exists()) delete &frmResistTestRecalibration::Instance();
        if (frmResistTestCondList::Exists()) delete &frmResistTestCondList::Instance();
        if (frmResistTestSetup::Exists()) delete &frmResistTestSetup::Instance();
        modHeatingPages::UnregisterPages();
        modResistPages::UnregisterPages();
        modShellPages::UnregisterPages();
    }

    void analysisQuadShowsTheEnginesCurvesAndSavesThem() {
        RunNewTestToGraphs("HC1");
        frmHeatingCharTestGraphT* g = Graph();
        QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeAnalysis));
        QVERIFY(!g->FullMode());
        QCOMPARE(g->LabelBanner->text(), QString("Heating Characterization Graphs"));
        QVERIFY(g->SonicClickGraphCmdBtn(3)->isVisible());
        QVERIFY(!g->SonicClickGraphCmdBtn(4)->isVisible());
        for (int i = 0; i < 4; ++i) QVERIFY2(!SeriesOf(g->TChart1(i)).isEmpty(), qPrintable(QString::number(i)));

        // Chart 2, the cumulative structure function, plots the engine's
        // curve point for point (with a midpoint between neighbours) and ends
        // at the ladder's total.
        const VBArray sets = Run()->AnalysisData().array();
        const QVector<double> x = Doubles(sets.get(6, 0)), y = Doubles(sets.get(6, 1));
        QVERIFY(x.size() > 10 && x.size() == y.size());
        const QList<QPair<double, double>> pts = PointsOf(SeriesOf(g->TChart1(2)).at(0).toObject());
        QCOMPARE(pts.size(), 2 * (x.size() - 1));
        for (int i = 0; i + 1 < x.size(); ++i) {
            QCOMPARE(pts[2 * i].first, x[i]);
            QCOMPARE(pts[2 * i].second, y[i]);
        }
        QVERIFY2(std::fabs(x.back() - kLadderTotal) < 0.02 * kLadderTotal, qPrintable(QString::number(x.back())));
        double largest = 0;
        for (const auto& p : pts) largest = std::max(largest, p.first);
        QVERIFY2(std::fabs(largest - kLadderTotal) < 0.02 * kLadderTotal, qPrintable(QString::number(largest)));

        // Every chart of the quad shows its curve in its own colour.
        for (int i = 0; i < 4; ++i) {
            const QImage img = g->TChart1(i)->grab().toImage();
            const QColor c = OleToQColor(SeriesOf(g->TChart1(i)).at(0).toObject()["color"].toDouble());
            QVERIFY2(PixelsNear(img, c) > 50, qPrintable(QString("chart %1 colour %2").arg(i).arg(c.name())));
        }
        Shot(g, "frmHeatingCharTestGraphT-analysis");

        // "Next" shows the spectrum page and back.
        Click(g->SonicClickGraphCmdBtn(3));
        QCOMPARE(g->FullType(), 35);
        QVERIFY(!SeriesOf(g->TChart1(0)).isEmpty() && SeriesOf(g->TChart1(1)).isEmpty());
        Click(g->SonicClickGraphCmdBtn(3));
        QCOMPARE(g->FullType(), 43);

        // Enlarged, the structure function offers Save; all five graphs give
        // five pictures and the three graph data files, no XML.
        DoubleClickChart(g->TChart1(2));
        QVERIFY(g->FullMode());
        QCOMPARE(g->FullType(), 44);
        QCOMPARE(g->LabelBanner->text(), QString("Cumulative Structure Function Graph"));
        QVERIFY(g->SonicClickGraphCmdBtn(4)->isVisible());
        g->SetGrSaved(false);
        SaveAllAnalysisGraphs();
        QVERIFY2(g->FailedFiles().isEmpty(), qPrintable(g->FailedFiles().join(" ")));
        QVERIFY(g->GrSaved());
        QCOMPARE(FilesEndingWith({".jpg"}), QStringList({"HC1_CSF.jpg", "HC1_DSF.jpg", "HC1_HtgSim.jpg", "HC1_TZMets.jpg",
                                                         "HC1_TZZModel.jpg"}));
        QCOMPARE(FilesEndingWith({".dat"}), QStringList({"HC1_CSF.dat", "HC1_DSF.dat", "HC1_TZMets.dat"}));
        // The engine's own stored data are the only XML file.
        QCOMPARE(FilesEndingWith({".xml"}), QStringList({"HC1_TDat.xml"}));
        QCOMPARE(g->FullType(), 44);
        Shot(g, "frmHeatingCharTestGraphT-csf");

        // The cooling mode (Alt+F2) draws the cooling data and its save
        // writes the cooling-data graph.
        PressKey(g, Qt::Key_F2, Qt::AltModifier);
        QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeCooling));
        QCOMPARE(g->FullType(), 37);
        QVERIFY(SeriesOf(g->TChart1(g->FullChart())).size() >= 3);
        Shot(g, "frmHeatingCharTestGraphT-cooling");
        WhenShown("frmGrSimpleSaveOptions", [](Form* f) {
            auto* d = static_cast<frmGrSimpleSaveOptions*>(f);
            TickTo(d->Parts().optImgType[1], true);
            Click(d->Parts().OK);
        });
        Click(g->SonicClickGraphCmdBtn(4));
        QVERIFY2(g->FailedFiles().isEmpty(), qPrintable(g->FailedFiles().join(" ")));
        QCOMPARE(FilesEndingWith({"_CoolDowns.jpg"}), QStringList({"HC1_CoolDowns.jpg"}));
        QVERIFY(FilesEndingWith({"_dTj.jpg"}).isEmpty());
    }

    // Beyond the curves' colours: each chart of the analysis quad has its
    // left and bottom axes drawn, every data point of its curve shows in the
    // curve's colour where the axes put it, and nothing of that colour lies
    // off the line through the data.
    void analysisQuadDrawsAxesAndCurvesWhereTheDataLie() {
        RunNewTestToGraphs("HC3");
        frmHeatingCharTestGraphT* g = Graph();
        QVERIFY(!g->FullMode());
        QCoreApplication::processEvents();
        for (int i = 0; i < 4; ++i) {
            ChartControl* c = g->TChart1(i);
            c->Repaint();
            for (int axis : {kAxisLeft, kAxisBottom})
                QVERIFY2(AxisLineShare(c, axis) > 0.9,
                         qPrintable(QString("chart %1 axis %2: %3").arg(i).arg(axis).arg(AxisLineShare(c, axis))));
            const CurveCheck r = CheckCurve(c);
            QVERIFY2(r.checked >= 10 && r.hit >= r.checked * 95 / 100, qPrintable(QString("chart %1: ").arg(i) + Describe(r)));
            QVERIFY2(r.colourPixels > r.checked && r.stray <= r.colourPixels / 100,
                     qPrintable(QString("chart %1: ").arg(i) + Describe(r)));
        }
        // The cumulative structure function is drawn where the engine's
        // curve lies.
        const VBArray sets = Run()->AnalysisData().array();
        const QVector<double> x = Doubles(sets.get(6, 0)), y = Doubles(sets.get(6, 1));
        ChartControl* csf = g->TChart1(2);
        const CurveCheck engine = CheckCurve(csf, x, y);
        QVERIFY2(engine.checked >= 10 && engine.hit >= engine.checked * 95 / 100, qPrintable(Describe(engine)));
        // The check tells a curve drawn off its data: the same points moved
        // by 1 K/W miss the engine's places and lie off their line.
        ChartSeries& s = csf->Series(0);
        const QVector<double> xs = s.XValues(), ys = s.YValues();
        s.Clear();
        for (int i = 0; i < xs.size(); ++i) s.AddXY(xs[i] + 1.0, ys[i]);
        csf->Repaint();
        const CurveCheck moved = CheckCurve(csf, x, y);
        QVERIFY2(moved.hit < moved.checked / 2 && moved.stray > moved.colourPixels / 2, qPrintable(Describe(moved)));
    }

    // While the test runs, Graphs shows the live heating quad: the heating
    // curve grows with the records, the equilibrium text follows the run
    // page's, Analysis and Save are not offered and help is greyed; the keys
    // of the heating mode switch the enlarged graph; the end of the test
    // brings the operator back to the run page.
    void liveHeatingGraphsFollowTheRunningTest() {
        StartNewTest("HC4");
        frmHeatingCharTestGraphT* g = Graph();
        bool opened = false, keysDone = false;
        QList<int> counts;
        QStringList equilibria, notes;
        auto sampler = std::make_unique<QTimer>();
        sampler->setInterval(0);
        QObject::connect(sampler.get(), &QTimer::timeout, [&] {
            if (!Run()->IsRunning()) return;
            if (!opened && Run()->RecordCount() >= 1 && modPageStack::ActivePage() == Run()) {
                opened = true;
                Click(Run()->SonicClickGraphsBtn);
                return;
            }
            if (!opened || modPageStack::ActivePage() != g) return;
            ChartControl* c0 = g->TChart1(0);
            const int n = c0->SeriesCount() > 0 ? c0->Series(0).Count() : 0;
            if (counts.isEmpty() || counts.back() != n) counts << n;
            if (!g->lblEquilibrium->text().isEmpty() && !equilibria.contains(g->lblEquilibrium->text()))
                equilibria << g->lblEquilibrium->text();
            if (notes.isEmpty()) {
                notes << QString("mode %1 full %2 analysis %3 save %4 help %5 equil %6")
                             .arg(g->PageMode())
                             .arg(g->FullMode())
                             .arg(g->SonicClickGraphCmdBtn(2)->isVisible())
                             .arg(g->SonicClickGraphCmdBtn(4)->isVisible())
                             .arg(g->SonicClickHelpBtn->isEnabled())
                             .arg(g->lblEquilibrium->isVisible());
                notes << g->TChart1(0)->Header().Text.join(" ") + "|" + g->TChart1(1)->Header().Text.join(" ") + "|" +
                             g->TChart1(2)->Header().Text.join(" ") + "|" + g->TChart1(3)->Header().Text.join(" ");
                notes << g->TChart1(0)->toolTip();
            }
            if (!keysDone && counts.size() >= 3) {
                keysDone = true;
                DoubleClickChart(g->TChart1(0));
                QString keys = QString("%1:%2").arg(g->FullMode()).arg(g->FullType());
                for (int key : {115, 117, 116, 114}) {
                    PressKey(g, VbKey(key));
                    keys += QString(" %1").arg(g->FullType());
                }
                keys += " " + g->LabelBanner->text() + " | " + g->TChart1(g->FullChart())->toolTip();
                DoubleClickChart(g->TChart1(0));
                keys += QString(" %1").arg(g->FullMode());
                notes << keys;
                Shot(g, "frmHeatingCharTestGraphT-live");
            }
        });
        sampler->start();
        QVERIFY2(WaitEnded(), qPrintable(Run()->EventLog().join(",")));
        sampler.reset();
        QVERIFY(opened);
        qInfo("live heating curve points: %s", qPrintable([&] {
                  QStringList t;
                  for (int n : counts) t << QString::number(n);
                  return t.join(" ");
              }()));
        QVERIFY2(counts.size() >= 3 && counts.back() > counts.first() && counts.first() > 0,
                 qPrintable(notes.join(" // ")));
        QCOMPARE(notes.value(0), QString("mode 0 full 0 analysis 0 save 0 help 0 equil 1"));
        const QStringList titles = notes.value(1).split('|');
        QVERIFY2(titles.value(0).contains(QString::fromUtf8("Delta Junction Temp. (\u00BAC)")), qPrintable(notes.value(1)));
        QVERIFY2(titles.value(1).contains("Heating Current (A)"), qPrintable(notes.value(1)));
        QVERIFY2(titles.value(2).contains("Heating Voltage (V)"), qPrintable(notes.value(1)));
        QVERIFY2(titles.value(3).contains(QString::fromUtf8("Junction Temp. (\u00BAC)")), qPrintable(notes.value(1)));
        QCOMPARE(notes.value(2), QString("Double click to expand graph."));
        // Enlarged: F4 current, F6 voltage, F5 junction temperature, F3 the
        // heating curve; a second double click back to the quad.
        QCOMPARE(notes.value(3), QString("1:1 3 4 5 1 Heating Curve | Double click to shrink graph. 0"));
        for (const QString& e : equilibria)
            QVERIFY2(e == "Non-Equilibrium" || e == "Equilibrium Reached" || e == "Final Cooling", qPrintable(e));
        QVERIFY(!equilibria.isEmpty());
        // The ended test sent the operator back to the run page.
        QVERIFY(WaitActive(Run()));
        QVERIFY(!g->IsLoaded());
    }

    // The graph keys, the legend and the tool tips of the analysis and the
    // heating and cooling views of a finished test.
    void graphKeysLegendAndTipsFollowTheView() {
        RunNewTestToGraphs("HC5");
        frmHeatingCharTestGraphT* g = Graph();
        auto key = [g](int code, int shift = 0) { PressKey(g, VbKey(code), VbShift(shift)); };
        for (int i = 0; i < 4; ++i) QCOMPARE(g->TChart1(i)->toolTip(), QString("Double click to expand graph."));
        // In the quad view F3 to F6 change nothing.
        key(114);
        QVERIFY(!g->FullMode());
        QCOMPARE(g->FullType(), 43);

        // The legend: over it the tip says so; each click moves it to the
        // next of four places, the fourth click back to the first.
        ChartControl* c0 = g->TChart1(0);
        c0->Repaint();
        const QRect legend = c0->LegendRect();
        QVERIFY(legend.isValid());
        MoveOver(c0, legend.center());
        QCOMPARE(c0->toolTip(), QString("Click legend to move."));
        const QRect plot = AxisRect(c0);
        MoveOver(c0, QPoint(plot.right() - 5, plot.top() + 5));
        QCOMPARE(c0->toolTip(), QString("Double click to expand graph."));
        QList<QRect> places{legend};
        for (int i = 0; i < 4; ++i) {
            ClickLegend(c0, 0);
            c0->Repaint();
            places << c0->LegendRect();
        }
        QCOMPARE(places[4], places[0]);
        for (int i = 1; i < 4; ++i) QVERIFY2(places[i] != places[i - 1], qPrintable(QString::number(i)));

        // The mark tip of chart 0 reads seconds and degrees.
        struct Tip {
            int chart;
            const char* in;
            const char* out;
        };
        for (const Tip& t : {Tip{0, "12.5 67.89", "12.5 sec, 67.9 \u00BAC"}, Tip{0, "3 40", "3.0 sec, 40.0 \u00BAC"},
                             Tip{0, "1.237 -2", "1.24 sec, -2.0 \u00BAC"}, Tip{0, "only", "only"},
                             Tip{1, "12.5 67.89", "12.5 67.89"}}) {
            QString text = QString::fromUtf8(t.in);
            g->MarkTipText(t.chart, 0, text);
            QCOMPARE(text, QString::fromUtf8(t.out));
        }

        // Enlarged: F3 to F6 pick the analysis graphs; the banner and the
        // help tip name the graph.
        DoubleClickChart(g->TChart1(0));
        QVERIFY(g->FullMode());
        QCOMPARE(g->TChart1(0)->toolTip(), QString("Double click to shrink graph."));
        struct Key {
            int code, type;
            const char* title;
        };
        for (const Key& k : {Key{115, 40, "Differential Structure Function Graph"}, Key{116, 38, "Model Heating Impedance Graph"},
                             Key{117, 44, "Cumulative Structure Function Graph"}, Key{114, 43, "Z and Z Model Graph"}}) {
            key(k.code);
            QCOMPARE(g->FullType(), k.type);
            QCOMPARE(g->LabelBanner->text(), QString(k.title));
            QCOMPARE(g->SonicClickHelpBtn->toolTip(), QString(k.title) + " Help");
            QVERIFY2(!SeriesOf(g->TChart1(0)).isEmpty(), k.title);
        }
        // Home shows the key-code window over the page.
        bool shown = false;
        {
            // One showing for one key, once its window closed too.
            EachShowing keyMap("frmHeatingCharTestGrKeyMap", [&shown](Form* f) {
                shown = true;
                Click(static_cast<frmHeatingCharTestGrKeyMap*>(f)->SonicClickContinueBtn);
            });
            key(36);
            QCOMPARE(keyMap.Count(), 1);
        }
        QVERIFY(shown);

        // Alt+F1: the heating curve of the ended test, enlarged; it cannot be
        // shrunk, the F keys do not act, no hints; Analysis is offered.
        key(112, vbAltMask);
        QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeHeating));
        QVERIFY(g->FullMode());
        QCOMPARE(g->FullType(), 1);
        QCOMPARE(g->LabelBanner->text(), QString("Heating Curve"));
        QVERIFY(g->TChart1(g->FullChart())->Header().Text.join(" ").contains(QString::fromUtf8("Delta Junction Temp.")));
        DoubleClickChart(g->TChart1(g->FullChart()));
        QVERIFY(g->FullMode());
        key(115);
        QCOMPARE(g->FullType(), 1);
        QVERIFY(g->SonicClickGraphCmdBtn(2)->isVisible());
        QVERIFY(g->SonicClickGraphCmdBtn(4)->isVisible());
        QVERIFY(!g->SonicClickGraphCmdBtn(3)->isVisible());
        QVERIFY(g->SonicClickHelpBtn->isEnabled());
        MoveOver(g->TChart1(g->FullChart()), QPoint(5, 5));
        QCOMPARE(g->TChart1(g->FullChart())->toolTip(), QString());
        // Alt+F2: the cooling data; no double click, no hints.
        key(113, vbAltMask);
        QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeCooling));
        QCOMPARE(g->FullType(), 37);
        DoubleClickChart(g->TChart1(g->FullChart()));
        QVERIFY(g->FullMode());
        QCOMPARE(g->TChart1(g->FullChart())->toolTip(), QString());
        // Analysis goes back to the four analysis graphs.
        Click(g->SonicClickGraphCmdBtn(2));
        QCOMPARE(g->PageMode(), int(frmHeatingCharTestGraphT::kModeAnalysis));
        QVERIFY(!g->FullMode());
        QCOMPARE(g->FullType(), 43);
        QCOMPARE(g->LabelBanner->text(), QString("Heating Characterization Graphs"));
        // F2 is Back: the run page, the graph page unloaded.
        key(113);
        QVERIFY(WaitActive(Run()));
        QVERIFY(!g->IsLoaded());
    }

    // "Use White Background": the picture is dark on white, and the chart on
    // the page is back in its own colours, the same model as before.
    void whiteBackgroundPictureLeavesTheChartInItsColours() {
        RunNewTestToGraphs("HC6");
        frmHeatingCharTestGraphT* g = Graph();
        DoubleClickChart(g->TChart1(2));
        QVERIFY(g->FullMode());
        ChartControl* c = g->TChart1(2);
        c->Repaint();
        const QJsonObject before = c->ToJson(false);
        AnswerSystemSaveOptions([](int box) { return box == 2; }, 0, true);
        Click(g->SonicClickGraphCmdBtn(4));
        QVERIFY2(g->FailedFiles().isEmpty(), qPrintable(g->FailedFiles().join(" ")));
        QCOMPARE(g->SavedFiles().size(), 2);
        QVERIFY(g->SavedFiles().at(0).endsWith("HC6_CSF.bmp"));
        const QImage picture(g->SavedFiles().at(0));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), c->size());
        // White panel without the gradient: both bottom corners and the top.
        for (const QPoint& p : {QPoint(3, picture.height() - 3), QPoint(picture.width() - 3, picture.height() - 3),
                                QPoint(picture.width() / 2, 3)})
            QVERIFY2(Near(picture.pixelColor(p), Qt::white, 10), qPrintable(picture.pixelColor(p).name()));
        // Its axes and titles in the white scheme's dark blue.
        const QColor dark(0x00, 0x40, 0x80);  // 0x804000, the white scheme's dark blue
        QVERIFY2(PixelsNear(picture, dark) > 200, qPrintable(QString::number(PixelsNear(picture, dark))));
        // Its left axis and its curve are dark on the white.
        auto darkWithin = [&picture](int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (picture.valid(x + dx, y + dy) && ColourDistance(picture.pixelColor(x + dx, y + dy), Qt::black) < 140)
                        return true;
            return false;
        };
        int onAxis = 0, rows = 0;
        for (int y = c->AxisPosition(kAxisTop) + 3; y < c->AxisPosition(kAxisBottom) - 3; ++y, ++rows)
            onAxis += darkWithin(c->AxisPosition(kAxisLeft), y);
        QVERIFY2(onAxis > rows * 9 / 10, qPrintable(QString("%1 of %2").arg(onAxis).arg(rows)));
        const VBArray sets = Run()->AnalysisData().array();
        const QVector<double> x = Doubles(sets.get(6, 0)), y = Doubles(sets.get(6, 1));
        int onCurve = 0, points = 0;
        const QRect plot = AxisRect(c).adjusted(3, 3, -3, -3);
        for (int i = 0; i < x.size(); ++i) {
            const QPoint p(c->Series(0).CalcXPosValue(x[i]), c->Series(0).CalcYPosValue(y[i]));
            if (!plot.contains(p)) continue;
            ++points;
            onCurve += darkWithin(p.x(), p.y());
        }
        QVERIFY2(points > 10 && onCurve >= points * 95 / 100, qPrintable(QString("%1 of %2").arg(onCurve).arg(points)));
        // On the page the chart shows its own colours again.
        c->Repaint();
        const QImage shown = c->grab().toImage();
        QVERIFY2(!Near(shown.pixelColor(3, shown.height() - 3), Qt::white, 30), qPrintable(shown.pixelColor(3, shown.height() - 3).name()));
        QCOMPARE(PixelsNear(shown, dark) < PixelsNear(picture, dark) / 4, true);
        const QJsonObject after = c->ToJson(false);
        QCOMPARE(after["panel"], before["panel"]);
        QCOMPARE(after["axes"], before["axes"]);
        QCOMPARE(after["header"], before["header"]);
        QCOMPARE(g->FullType(), 44);
        QVERIFY(g->GrSaved());
        Shot(g, "frmHeatingCharTestGraphT-after-white");
    }

    void filesThatCannotBeWrittenAreReportedAndNotCountedAsSaved() {
        RunNewTestToGraphs("HC2");
        frmHeatingCharTestGraphT* g = Graph();
        // A plain file where the setup's graph folder belongs: no picture or
        // data file can be written below it.
        QString data;
        QDirIterator it(G().gDataDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && data.isEmpty()) {
            const QString f = it.next();
            if (f.endsWith("HC2_Htgchar.txt", Qt::CaseInsensitive)) data = f;
        }
        QVERIFY(!data.isEmpty());
        QDir heating = QFileInfo(data).dir();
        QVERIFY(heating.cdUp());
        QFile blocker(heating.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("in the way");
        blocker.close();
        g->SetSetupFName("blocked");
        DoubleClickChart(g->TChart1(2));
        QVERIFY(g->FullMode());
        g->SetGrSaved(false);
        SaveAllAnalysisGraphs();
        QVERIFY(!g->FailedFiles().isEmpty());
        QVERIFY(!g->GrSaved());
        QVERIFY2(BoxPrompts().join(" ").contains("could not be written"), qPrintable(BoxPrompts().join(" // ")));
        QVERIFY2(FilesEndingWith({".jpg", ".bmp", ".dat"}).isEmpty(), qPrintable(FilesEndingWith({".jpg", ".bmp", ".dat"}).join(" ")));
    }

    void resistanceHandOverSavesTheAnalysisGraphsAndReturns() {
        StartProgram();
        BeginResistanceListWithHeatingAfter("RT1");
        if (QTest::currentTestFailed()) return;
        frmResistTestRun* rt = &frmResistTestRun::Instance();
        QVERIFY2(kestrel::test::Spin([rt] { return !rt->IsRunning() && rt->LabelEquilibrium->text() == "Test ended!" &&
                                               G().gHcFromResistState == 0; },
                                 80000),
                 qPrintable(rt->EventLog().join(",") + " | " +
                            (frmHeatingCharTestRun::Exists() ? Run()->EventLog().join(",") : QString())));
        QVERIFY2(WaitActive(rt), qPrintable(QString("active: %1 (%3) / window %2")
                                                .arg(FormRuntime::Instance().ActiveForm()
                                                         ? FormRuntime::Instance().ActiveForm()->objectName()
                                                         : QString("none"),
                                                     QApplication::activeWindow()
                                                         ? QApplication::activeWindow()->objectName()
                                                         : QString("none"))
                                                .arg(FormRuntime::Instance().ActiveForm() &&
                                                             FormRuntime::Instance().ActiveForm()->isVisible()
                                                         ? "visible" : "hidden")));
        QVERIFY(rt->EventLog().back() == "Completed");
        // The graph page saved the model heating impedance and the cumulative
        // structure function as pictures, and the latter's data file.
        const QStringList saved = FilesEndingWith({".jpg", ".bmp", ".dat"});
        QCOMPARE(saved.filter("_HtgSim.jpg").size(), 1);
        QCOMPARE(saved.filter("_CSF.jpg").size(), 1);
        QCOMPARE(saved.filter("_CSF.dat").size(), 1);
        QVERIFY2(saved.size() == 3, qPrintable(saved.join(" ")));
        QVERIFY(!Graph()->IsLoaded());
    }
};

KESTREL_QTEST_MAIN(HeatingGraphsTest)
#include "test_HeatingGraphs.moc"
