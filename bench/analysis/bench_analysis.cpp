// Time of the whole transient analysis, from the four raw curves of a
// measurement to the structure functions, on measurements of 10^3, 10^4 and
// 10^5 points, and how that time grows with the number of points; and beside
// the time of each ladder of the accuracy tests, what its structure function
// says of the ladder (largest deviation of the steps, of the plateaus between
// steps and of the junction plateau), at the default parameters and at a
// three-point derivative with order 11.
//
// The merge reads every raw sample once; everything after it works on the
// logarithmic grid, whose size does not depend on the number of samples. So
// the time should grow at most linearly with the points (log-log slope <= 1).
#include "AccuracyCases.h"
#include "AnalysisChain.h"
#include "LadderFixture.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace LadderFixture;

namespace {

// The captures of one measurement of n points in all: short and mid capture
// 40 % each, heating curve and final readings 10 % each.
Captures MeasurementOf(int n) {
    const FosterNet net = ToFoster(MakeLadder(6, 1e-5, 1e2, 2.0));
    CaptureSettings settings;
    settings.nHeat = n / 10;
    settings.nFinal = n / 10;
    settings.nShort = 4 * n / 10;
    settings.nMid = 4 * n / 10;
    return MakeCaptures(net, settings, 0.001, 3);
}

QTemporaryDir& ParamDir() {
    static QTemporaryDir dir;
    return dir;
}

// Runs the analysis once into the cumulative structure function (ro, c);
// false, with the state skipped, when a step failed.
bool Analyse(benchmark::State& state, clsMETS& mets, const Captures& cap, DArray& ro, DArray& c) {
    QString err;
    const QString failed = AnalysisChain::Run(mets, cap, err);
    if (!failed.isEmpty()) {
        state.SkipWithError((failed + ": " + err).toStdString().c_str());
        return false;
    }
    mets.GetRoCStruct(ro, c);
    benchmark::DoNotOptimize(ro.Values().data());
    return true;
}

void BM_RawCurveToStructureFunction(benchmark::State& state) {
    const Captures cap = MeasurementOf(int(state.range(0)));
    // One analysis object for all runs, as the heating engine keeps one.
    clsMETS mets(ParamDir().filePath("METSParams.xml"));
    DArray ro, c;
    for (auto _ : state)
        if (!Analyse(state, mets, cap, ro, c)) return;
    state.counters["points"] = double(cap.TotalPoints());
}
BENCHMARK(BM_RawCurveToStructureFunction)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Only the merge of the raw captures (the part that reads every sample).
void BM_Merge(benchmark::State& state) {
    const Captures cap = MeasurementOf(int(state.range(0)));
    clsMETS mets(ParamDir().filePath("METSParams.xml"));
    for (auto _ : state) {
        QString err;
        if (!mets.HeuristicFilter(cap.t1, cap.y1, cap.t2, cap.y2, cap.t3, cap.y3, cap.t4, cap.y4, true, err)) {
            state.SkipWithError(err.toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_Merge)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One ladder of the accuracy tests as the heating characterization records
// it; args: the ladder (0 five-stage, 1 close, 2 wide), noise (0 none, 1 0.1 %),
// parameters (0 defaults, 1 derivative 3 and order 11).
void BM_LadderAccuracy(benchmark::State& state) {
    const AccuracyCases::Case k = state.range(0) == 0   ? AccuracyCases::FiveStage()
                                  : state.range(0) == 1 ? AccuracyCases::Close()
                                                        : AccuracyCases::Wide();
    const double noise = state.range(1) ? 0.001 : 0.0;
    const AccuracyCases::Settings settings = state.range(2) ? AccuracyCases::Settings{3, 11} : AccuracyCases::Defaults();
    const Captures cap = EngineCaptures(ToFoster(k.ladder), AccuracyCases::kFinalReadings, noise, k.seed);
    QTemporaryDir dir;
    clsMETS mets(dir.filePath("METSParams.xml"));
    AccuracyCases::Apply(mets, settings);
    DArray ro, c;
    for (auto _ : state)
        if (!Analyse(state, mets, cap, ro, c)) return;
    const StructureReading truth = TrueReading(k.ladder);
    const StructureReading m = ReadStructure(ro, c, k.ladder);
    const std::vector<double> plateaus = RelativeErrors(m.plateaus, truth.plateaus);
    state.counters["steps%"] = 100 * Worst(RelativeErrors(m.steps, truth.steps));
    state.counters["plateaus%"] = 100 * Worst(plateaus, 1);
    state.counters["junction%"] = 100 * std::fabs(plateaus.front());
    state.SetLabel(std::string(k.name) + (noise > 0 ? " noisy" : " clean") + (state.range(2) ? " d3 o11" : " defaults"));
}
BENCHMARK(BM_LadderAccuracy)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Console output plus a table of the times side by side and their growth.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name;
            if (name == "BM_LadderAccuracy") {
                accuracy_.push_back({r.report_label, r.GetAdjustedRealTime(), r.counters.at("steps%").value,
                                     r.counters.at("plateaus%").value, r.counters.at("junction%").value});
                continue;
            }
            const long n = std::stol(r.run_name.args);
            times_[name][n] = r.GetAdjustedRealTime();   // in the benchmark's unit (us)
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!accuracy_.empty()) {
            std::printf("\nStructure function against the true ladder (same run; largest deviation):\n");
            std::printf("  %-28s %10s %8s %10s %10s\n", "ladder, parameters", "time (ms)", "steps", "plateaus", "junction");
            for (const Accuracy& a : accuracy_)
                std::printf("  %-28s %10.1f %7.1f%% %9.1f%% %9.1f%%\n", a.label.c_str(), a.ms, a.steps, a.plateaus,
                            a.junction);
        }
        std::printf("\nGrowth of the time with the number of points (same run):\n");
        for (const auto& [name, byN] : times_) {
            std::printf("  %s\n", name.c_str());
            const std::pair<const long, double>* prev = nullptr;
            for (const auto& entry : byN) {
                std::printf("    %7ld points: %10.1f us", entry.first, entry.second);
                if (prev) {
                    const double ratio = entry.second / prev->second;
                    const double slope = std::log(ratio) / std::log(double(entry.first) / double(prev->first));
                    std::printf("   x%.2f for x%.0f points (log-log slope %.2f)", ratio,
                                double(entry.first) / double(prev->first), slope);
                }
                std::printf("\n");
                prev = &entry;
            }
        }
    }

private:
    struct Accuracy {
        std::string label;
        double ms, steps, plateaus, junction;
    };
    std::map<std::string, std::map<long, double>> times_;
    std::vector<Accuracy> accuracy_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
