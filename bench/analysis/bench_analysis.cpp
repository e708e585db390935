// Time of the whole transient analysis, from the four raw curves of a
// measurement to the structure functions, on measurements of 10^3, 10^4 and
// 10^5 points, and how that time grows with the number of points.
//
// The merge reads every raw sample once; everything after it works on the
// logarithmic grid, whose size does not depend on the number of samples. So
// the time should grow at most linearly with the points (log-log slope <= 1).
#include "AnalysisChain.h"
#include "LadderFixture.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <map>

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

void BM_RawCurveToStructureFunction(benchmark::State& state) {
    const Captures cap = MeasurementOf(int(state.range(0)));
    // One analysis object for all runs, as the heating engine keeps one.
    clsMETS mets(ParamDir().filePath("METSParams.xml"));
    for (auto _ : state) {
        QString err;
        const QString failed = AnalysisChain::Run(mets, cap, err);
        if (!failed.isEmpty()) {
            state.SkipWithError((failed + ": " + err).toStdString().c_str());
            return;
        }
        DArray ro, c;
        mets.GetRoCStruct(ro, c);
        benchmark::DoNotOptimize(ro.Values().data());
    }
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

// Console output plus a table of the times side by side and their growth.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name;
            const long n = std::stol(r.run_name.args);
            times_[name][n] = r.GetAdjustedRealTime();   // in the benchmark's unit (us)
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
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
    std::map<std::string, std::map<long, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
