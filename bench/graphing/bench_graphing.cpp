// Drawing and exporting a heating curve of 10^3, 10^4 and 10^5 points on a
// logarithmic time axis; prints the time of each size against 10^3 points.
// Drawing 10^6 points as a bar, area and point series; prints the time of
// each against a line series of the same points, measured in the same run.
// Every plot builder family redrawing a 10^6-point data set (set-up, builder
// and drawing); prints its time against a bare QPainter polyline of the same
// points on an image of the chart's size, measured in the same run.
#include "common/NumberLocale.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/modGraphics.h"
#include "ui/graphing/modGraphicsPlots.h"

#include <QImage>
#include <QPainter>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <functional>
#include <memory>
#include <vector>

#include "ui/shell/modGlobals.h"

using namespace modGraphics;

namespace {

// The n points are spread evenly over the logarithm of time, from 1e-6 to just below 1e3, so a
// decade holds n/9 of them: about 111 for 1000 points, about 11111 for 100000. The axis limits set
// here do not depend on n, so the sizes differ only in how dense the curve is.
std::unique_ptr<ChartControl> HeatingChart(int n) {
  auto chart = std::make_unique<ChartControl>();
  chart->resize(1000, 650);
  chart->SetAutoRepaint(false);
  SetupGraph(*chart, 38, QStringLiteral("bench"), 4, true, 6);
  for (int id : {kAxisBottom, kAxisTop}) {
    chart->Axis(id).Logarithmic = true;
    // A logarithmic axis has no place for zero, so the range starts at 1e-6, the time of the first
    // point.
    chart->Axis(id).SetMinMax(1e-6, 1e3);
    chart->Axis(id).MinorTickCount = 0;
  }
  for (int id : {kAxisLeft, kAxisRight}) chart->Axis(id).SetMinMax(0, 2);
  ScaleLogAxes(*chart);
  AddLineSeries(*chart, kSeriesPoint, 4, GraphColor(15), QStringLiteral("curve"), true, 0);
  ChartSeries& s = chart->Series(0);
  for (int i = 0; i < n; ++i) {
    // The 9.0 keeps the division in floating point: i = n/3 gives 10^-3. With an integer 9 the
    // quotient would take only the values 0 to 8 and all points would fall on nine times.
    const double t = std::pow(10.0, -6 + 9.0 * i / n);
    s.AddXY(t, 1.5 * (1 - std::exp(-std::sqrt(t))) + 0.01 * std::sin(i * 0.37));
  }
  return chart;
}

void BM_DrawChart(benchmark::State& state) {
  auto chart = HeatingChart(int(state.range(0)));
  for (auto _ : state) {
    chart->Series(0);  // the points count as changed: every drawing rebuilds them
    chart->Repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Times the whole way to the file: rebuilding the points, drawing, encoding and writing. Each
// iteration writes to the same path, and the directory is removed with `dir` at the end.
void BM_ExportPng(benchmark::State& state) {
  QTemporaryDir dir;
  auto chart = HeatingChart(int(state.range(0)));
  const QString path = QDir(dir.path()).filePath(QStringLiteral("b.png"));
  for (auto _ : state) {
    chart->Series(0);
    if (!chart->SaveToPngFile(path)) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One series of `kind` with n points of a noisy decay on linear axes.
std::unique_ptr<ChartControl> SeriesChart(int kind, int n) {
  auto chart = std::make_unique<ChartControl>();
  chart->resize(1000, 650);
  chart->SetAutoRepaint(false);
  SetupGraph(*chart, 20, QStringLiteral("bench"), 4, true, 6);
  AddLineSeries(*chart, kind, 4, GraphColor(15), QStringLiteral("curve"), kind == kSeriesPoint, 0);
  ChartSeries& s = chart->Series(0);
  // The decay falls from 1.5 to 1.5 * e^-3 = 0.075 and the ripple adds up to 0.2 either way, so
  // the values stay between about -0.13 and 1.7, inside the left axis of -0.5 to 2. The last ones
  // cross zero, so bars and areas go to both sides of it.
  for (int i = 0; i < n; ++i) s.AddXY(i, 1.5 * std::exp(-3.0 * i / n) + 0.2 * std::sin(i * 0.37));
  chart->Axis(kAxisBottom).SetMinMax(0, n);
  chart->Axis(kAxisLeft).SetMinMax(-0.5, 2);
  return chart;
}

// The first argument is the series kind, the second the number of points; the names given to them
// at registration become part of the run name that main looks up.
void BM_DrawSeries(benchmark::State& state) {
  auto chart = SeriesChart(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    chart->Series(0);  // rebuilt on every drawing, as after new points
    chart->Repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

// ---- builder families against a bare polyline
constexpr int kN = 1000000;

// Rises, despite its name, from 0 towards 1.5 * (1 - e^-3) = 1.43, with a ripple of 0.01 on top.
double Decay(int i) { return 1.5 * (1 - std::exp(-3.0 * i / kN)) + 0.01 * std::sin(i * 0.37); }
// Runs from 1e-5 at i = 0 to just below 1e3 at i = kN - 1; i = kN/2 gives 10^-1. It is never zero,
// so its logarithm can be taken.
double LogTime(int i) { return std::pow(10.0, -5 + 8.0 * i / kN); }

// One builder under test. `draw` sets up the chart and fills it but leaves the repaint to the
// caller, which lets the builder be timed with and without drawing. `logX` concerns only the bare
// polyline, which then takes the logarithm of x itself.
struct Family {
  const char* name;
  std::function<void(ChartControl&)> draw;
  bool logX = false;
  QVector<QPointF> points;  // the data set as drawn, for the bare polyline
};

// Builds the table and its data sets on the first call and returns the same vector afterwards. The
// position in it is the benchmark argument and part of the run name, so the order ties results to
// families. The data are static because the `draw` functions use them long after this call has
// returned. Callers fetch their family before the timed loop, which keeps this costly first call
// out of the times.
std::vector<Family>& Families() {
  static std::vector<Family> f;
  if (!f.empty()) return f;
  // Turns a function of the zero-based index into points with x = 1 to kN, the sample numbers of
  // the one-based arrays.
  auto linear = [](auto y) {
    QVector<QPointF> p(kN);
    for (int i = 0; i < kN; ++i) p[i] = QPointF(i + 1, y(i));
    return p;
  };
  // Test-result curves: one channel, 10^6 samples.
  static GrArray curves = [] {
    GrArray a = GrArray::Make2(1, 1, 1, kN);
    for (int i = 1; i <= kN; ++i) a(1, i) = Decay(i);
    return a;
  }();
  f.push_back({"test curves", [](ChartControl& c) {
                 SetupGraph(c, 1, "bench", 4, true, 2);
                 GraphChannel(1);
                 PlotTestCurves(c, curves, 2.0, 0.0, 1.0, kN, 6000);
               }, false, linear(Decay)});
  static GrArray readings = [] {
    GrArray a = GrArray::Make2(1, 4, 1, kN);
    // Rows 1 and 3 are equal, and so are rows 2 and 4, so the two pairs make the same two curves.
    // The polyline set appends one curve to the other and so has 2 * 10^6 points.
    for (int i = 1; i <= kN; ++i) a(1, i) = a(3, i) = 10 + Decay(i), a(2, i) = a(4, i) = Decay(i);
    return a;
  }();
  static GrArray summary = [] {
    GrArray a = GrArray::Make1(0, 6);
    for (int i = 0; i <= 6; ++i) a(i) = 1;
    return a;
  }();
  f.push_back({"port readings", [](ChartControl& c) {
                 SetupGraph(c, 4, "bench", 4, true, 2);
                 // The copy is made on every call, so it counts as part of the builder's time.
                 GrArray r = readings;
                 PlotPortReadings(c, summary, r, kN, 0.0001f);
               }, false, linear([](int i) { return 10 + Decay(i); }) + linear(Decay)});  // both ports' curves
  static GrArray pulses = [] {
    GrArray a = GrArray::Make1(1, kN);
    for (int i = 1; i <= kN; ++i) a(i) = 100 + 0.005 * std::sin(i * 0.731);
    return a;
  }();
  f.push_back({"pulse histogram", [](ChartControl& c) {
                 SetupGraph(c, 7, "bench", 4, true, 3);
                 PlotPulseHistogram(c, pulses, GrArray(), "b_Pul.txt", "");
               }, false, linear([](int i) { return 100 + 0.005 * std::sin(i * 0.731); })});
  static GrArray history = [] {
    GrArray a = GrArray::Make3(1, 1, 1, kN, 1, 2);
    for (int i = 1; i <= kN; ++i) a(1, i, 1) = 10 + Decay(i), a(1, i, 2) = i * 0.001;
    return a;
  }();
  f.push_back({"power-cycling history", [](ChartControl& c) {
                 SetupGraph(c, 50, "bench", 4, true, 3);
                 GraphChannel(1);
                 VBArray setup(VarType::Variant, 1, 30);
                 setup.set(24, Variant(120));
                 // PlotPwrCycHistory has no parameter for the set-up, so it goes into the global
                 // before the call. The global keeps this value after the drawing, also for the
                 // families that run later.
                 modGlobals::G().gSetupData = Variant(setup);
                 PlotPwrCycHistory(c, history, 1);
               }, false, linear([](int i) { return 10 + Decay(i); })});
  static QVector<double> xs = [] {
    QVector<double> v(kN);
    for (int i = 0; i < kN; ++i) v[i] = LogTime(i);
    return v;
  }();
  static QVector<double> ys = [] {
    QVector<double> v(kN);
    for (int i = 0; i < kN; ++i) v[i] = Decay(i);
    return v;
  }();
  // The same points as xs and ys, shared by the three families with a logarithmic time axis.
  QVector<QPointF> logPts(kN);
  for (int i = 0; i < kN; ++i) logPts[i] = QPointF(LogTime(i), Decay(i));
  f.push_back({"heating analysis (spectrum)", [](ChartControl& c) {
                 SetupGraph(c, 38, "bench", 4, true, 6);
                 QString err;
                 PlotSpectrum(c, xs, ys, 15, 4, false, err);
               }, true, logPts});
  f.push_back({"multi-curve comparison (TZ)", [](ChartControl& c) {
                 SetupGraph(c, 39, "bench", 4, true, 6);
                 QString err;
                 TZPlots(c, {GrCurve::Of(xs, ys)}, {"a"}, err);
               }, true, logPts});
  static GrArray resist = [] {
    GrArray a = GrArray::Make3(1, kN, 1, 2, 1, 1);
    for (int i = 1; i <= kN; ++i) a(i, 1, 1) = i, a(i, 2, 1) = 1 + Decay(i);
    return a;
  }();
  f.push_back({"resistance vs condition", [](ChartControl& c) {
                 SetupGraph(c, 20, "bench", 4, true, 2);
                 // The number of valid rows is passed per curve, in a one-based array; the only
                 // curve uses all kN.
                 GrArray counts = GrArray::Make1(1, 1);
                 counts(1) = kN;
                 PlotResistVsCondition(c, resist, 1, counts, std::nullopt);
               }, false, linear([](int i) { return 1 + Decay(i); })});
  static GrArray table = [] {
    GrArray a = GrArray::Make2(1, 2, 1, kN);
    // The table counts from 1 and LogTime from 0; i - 1 makes its first time 1e-5 and its columns
    // equal to logPts.
    for (int i = 1; i <= kN; ++i) a(1, i) = LogTime(i - 1), a(2, i) = Decay(i - 1);
    return a;
  }();
  f.push_back({"log heating curve", [](ChartControl& c) {
                 SetupGraph(c, 9, "bench", 4, true, 6);
                 // This scale record outlives the call. Resetting it to its defaults makes every
                 // redraw start from the same state instead of from what the previous one left.
                 LogAxisScale() = LogAxisScaleRec();
                 QStringList lines;
                 QString err;
                 LogPlots(c, 0, false, table, 1, kN, GrArray(), lines, "c", 15, 4, 0, 0, false, err);
               }, true, logPts});
  static GrArray tc = [] {
    GrArray a = GrArray::Make2(1, 1, 1, kN);
    for (int i = 1; i <= kN; ++i) a(1, i) = 25 + Decay(i);
    return a;
  }();
  f.push_back({"thermocouple log", [](ChartControl& c) {
                 SetupGraph(c, 24, "bench", 4, true, 0);
                 PlotTcLogLinear(c, tc, 1.0f, std::nullopt);
               }, false, linear([](int i) { return 25 + Decay(i); })});
  static GrArray cal = [] {
    GrArray a = GrArray::Make2(1, kN, 1, 2);
    // A falling straight line: the first column goes from 0.3 to 0.5 while the second goes from
    // 150 to 50. Halfway, at i = 500000, the row is 0.4 and 100.
    for (int i = 1; i <= kN; ++i) a(i, 1) = 0.3 + 0.2 * i / kN, a(i, 2) = 150 - 500 * (0.2 * i / kN);
    return a;
  }();
  f.push_back({"junction calibration", [](ChartControl& c) {
                 SetupGraph(c, 30, "bench", 4, true, 0);
                 // Nine slots let the channel number serve as the index, with slot 0 left empty;
                 // only channel 1 has points and is selected.
                 std::vector<JunctionCalibChannel> data(9);
                 data[1].Points = cal;
                 std::vector<bool> sel(9, false);
                 sel[1] = true;
                 PlotJunctionCalib(c, sel, data, 1);
               }, false, [] {
                 QVector<QPointF> p(kN);
                 // i + 1 gives the same values as row i + 1 of `cal`.
                 for (int i = 0; i < kN; ++i) p[i] = QPointF(0.3 + 0.2 * (i + 1) / kN, 150 - 500 * (0.2 * (i + 1) / kN));
                 return p;
               }()});
  return f;
}

// One chart serves all iterations, so each one replaces a full chart, as a redraw in use does,
// instead of filling a new one.
void BM_BuilderRedraw(benchmark::State& state) {
  Family& fam = Families()[size_t(state.range(0))];
  ChartControl chart;
  chart.resize(1000, 650);
  chart.SetAutoRepaint(false);
  // One drawing first: the first ones of a process pay for its memory.
  fam.draw(chart);
  chart.Repaint();
  for (auto _ : state) {
    fam.draw(chart);
    chart.Repaint();
  }
  state.SetLabel(fam.name);
  state.SetItemsProcessed(state.iterations() * kN);
}

// The builder alone (no drawing), to show where a redraw's time goes.
void BM_BuilderOnly(benchmark::State& state) {
  Family& fam = Families()[size_t(state.range(0))];
  ChartControl chart;
  chart.resize(1000, 650);
  chart.SetAutoRepaint(false);
  // An untimed call first, so that the loop measures refilling a chart that already holds the
  // data. Without a Repaint, work that is put off until painting does not show up here.
  fam.draw(chart);
  for (auto _ : state) fam.draw(chart);
  state.SetLabel(fam.name);
}

// The yardstick for the builder times: the cheapest way to bring the same points onto an image of
// the same size, with no axes, text or series objects.
void BM_BarePolyline(benchmark::State& state) {
  const Family& fam = Families()[size_t(state.range(0))];
  QImage img(1000, 650, QImage::Format_ARGB32_Premultiplied);
  // The x range comes from the first and last point only, so a data set must begin at its smallest
  // x and end at its largest. The two joined port curves meet this, since both run from 1 to kN.
  // The y range needs the scan.
  double x0 = fam.points.first().x(), x1 = fam.points.last().x(), y0 = 1e300, y1 = -1e300;
  for (const QPointF& p : fam.points) y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
  if (fam.logX) x0 = std::log10(x0), x1 = std::log10(x1);
  // Allocated once outside `draw`, so the timed runs do not pay for the memory.
  QVector<QPointF> px(fam.points.size());
  auto draw = [&] {
    // The same mapping work a chart does: value to pixel, then the polyline.
    for (int i = 0; i < fam.points.size(); ++i) {
      const double x = fam.logX ? std::log10(fam.points[i].x()) : fam.points[i].x();
      // x maps to pixels 60 to 960 and y to 600 up to 50, subtracted because pixel rows count
      // downwards. On the log axis x = 0.1 gives 60 + (-1 + 5) / 8 * 900 = 510. The 1e-300 avoids
      // 0/0 when all y are equal; they then lie on row 600.
      px[i] = QPointF(60 + (x - x0) / (x1 - x0) * 900, 600 - (fam.points[i].y() - y0) / (y1 - y0 + 1e-300) * 550);
    }
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setPen(QPen(Qt::blue, 1));
    painter.drawPolyline(px.constData(), int(px.size()));
  };
  draw();
  for (auto _ : state) draw();
  state.SetLabel(fam.name);
}

// One run for each entry of Families(), whose index is not checked by the benchmarks: the bound
// must follow when a family is added or removed.
void FamilyArgs(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 10; ++i) b->Arg(i);
}

// A fixed iteration count adds "/iterations:5" to the run names, and main searches for exactly
// that text. With another count here the comparison would silently disappear from the output.
BENCHMARK(BM_BuilderRedraw)->Apply(FamilyArgs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuilderOnly)->Apply(FamilyArgs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BarePolyline)->Apply(FamilyArgs)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK(BM_DrawChart)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSeries)
    ->ArgNames({"kind", "points"})
    ->Args({kSeriesLine, 1000000})
    ->Args({kSeriesBar, 1000000})
    ->Args({kSeriesArea, 1000000})
    ->Args({kSeriesPoint, 1000000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPng)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps the per-iteration times to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> times;
  std::map<std::string, double> cpu;  // less disturbed by other work on a shared machine
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregates such as mean and deviation are passed over. If a benchmark is repeated under one
    // name, the last repetition stays.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
        cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen when QApplication is constructed, so the variable must be set
  // before. A value given from outside is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Comes after QApplication, whose constructor on Unix takes the C locale from the environment
  // and would override one set earlier.
  VB::PinNumberLocale();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_DrawChart", "BM_ExportPng"}) {
    const std::string base = std::string(name) + "/1000";
    // A benchmark filter can leave out the base run; without it there is nothing to divide by.
    if (!reporter.times.count(base)) continue;
    for (const char* n : {"10000", "100000"}) {
      const std::string key = std::string(name) + "/" + n;
      if (reporter.times.count(key))
        std::printf("%s: %s points take %.1fx the time of 1000 points (points x%d)\n", name, n,
                    reporter.times[key] / reporter.times[base], std::atoi(n) / 1000);
    }
  }
  // The 0 written here must be the value of kSeriesLine; the other kinds are inserted from their
  // constants. If they differ, the key is not found and no ratio is printed.
  const std::string line = "BM_DrawSeries/kind:0/points:1000000";
  if (reporter.times.count(line)) {
    const std::pair<const char*, int> kinds[] = {{"bar", kSeriesBar}, {"area", kSeriesArea}, {"point", kSeriesPoint}};
    for (const auto& [label, kind] : kinds) {
      const std::string key = "BM_DrawSeries/kind:" + std::to_string(kind) + "/points:1000000";
      if (reporter.times.count(key))
        std::printf("%s series: 1000000 points take %.2fx the time of the line series\n", label,
                    reporter.times[key] / reporter.times[line]);
    }
  }
  for (size_t i = 0; i < Families().size(); ++i) {
    const std::string a = "BM_BuilderRedraw/" + std::to_string(i) + "/iterations:5";
    const std::string b = "BM_BarePolyline/" + std::to_string(i) + "/iterations:5";
    const std::string o = "BM_BuilderOnly/" + std::to_string(i) + "/iterations:5";
    // Redraw and polyline are both required, the builder-only time is optional. The division is
    // valid because all three report in milliseconds: 90 against 30 prints 3.00x.
    if (reporter.cpu.count(a) && reporter.cpu.count(b))
      std::printf("%s: redraw of 1000000 points takes %.2fx a bare QPainter polyline (CPU time; goal <= 3x)%s\n",
                  Families()[i].name, reporter.cpu[a] / reporter.cpu[b],
                  reporter.cpu.count(o)
                      ? qPrintable(QString("; the builder alone %1x").arg(reporter.cpu[o] / reporter.cpu[b], 0, 'f', 2))
                      : "");
  }
  benchmark::Shutdown();
  return 0;
}
