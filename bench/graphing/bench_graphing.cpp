// Drawing and exporting a heating curve of 10^3, 10^4 and 10^5 points on a
// logarithmic time axis; prints the time of each size against 10^3 points.
// Drawing 10^6 points as a bar, area and point series; prints the time of
// each against a line series of the same points, measured in the same run.
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/modGraphics.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

using namespace modGraphics;

namespace {

std::unique_ptr<ChartControl> HeatingChart(int n) {
  auto chart = std::make_unique<ChartControl>();
  chart->resize(1000, 650);
  chart->SetAutoRepaint(false);
  SetupGraph(*chart, 38, QStringLiteral("bench"), 4, true, 6);
  for (int id : {kAxisBottom, kAxisTop}) {
    chart->Axis(id).Logarithmic = true;
    chart->Axis(id).SetMinMax(1e-6, 1e3);
    chart->Axis(id).MinorTickCount = 0;
  }
  for (int id : {kAxisLeft, kAxisRight}) chart->Axis(id).SetMinMax(0, 2);
  ScaleLogAxes(*chart);
  AddLineSeries(*chart, kSeriesPoint, 4, GraphColor(15), QStringLiteral("curve"), true, 0);
  ChartSeries& s = chart->Series(0);
  for (int i = 0; i < n; ++i) {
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
  for (int i = 0; i < n; ++i) s.AddXY(i, 1.5 * std::exp(-3.0 * i / n) + 0.2 * std::sin(i * 0.37));
  chart->Axis(kAxisBottom).SetMinMax(0, n);
  chart->Axis(kAxisLeft).SetMinMax(-0.5, 2);
  return chart;
}

void BM_DrawSeries(benchmark::State& state) {
  auto chart = SeriesChart(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    chart->Series(0);  // rebuilt on every drawing, as after new points
    chart->Repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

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
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_DrawChart", "BM_ExportPng"}) {
    const std::string base = std::string(name) + "/1000";
    if (!reporter.times.count(base)) continue;
    for (const char* n : {"10000", "100000"}) {
      const std::string key = std::string(name) + "/" + n;
      if (reporter.times.count(key))
        std::printf("%s: %s points take %.1fx the time of 1000 points (points x%d)\n", name, n,
                    reporter.times[key] / reporter.times[base], std::atoi(n) / 1000);
    }
  }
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
  benchmark::Shutdown();
  return 0;
}
