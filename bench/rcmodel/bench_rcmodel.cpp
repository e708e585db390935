// Times of the compact fit of a 1,000-point heating curve (automatic stage
// choice) and of an arbitrary-waveform simulation running 10,000 cycles.
#include "server/analysis/modModel.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace modModel;

namespace {

CurveTable ThreeStageCurve(int n) {
    CurveTable c;
    c.Resize(n);
    const double R[3] = {0.3, 1.1, 2.0}, tau[3] = {2e-4, 0.02, 3.0};
    for (int i = 0; i < n; ++i) {
        const double t = 1e-6 * std::pow(1e10, double(i) / (n - 1));
        c.t[size_t(i)] = t;
        for (int k = 0; k < 3; ++k) c.z[size_t(i)] += R[k] * (1 - std::exp(-t / tau[k]));
    }
    return c;
}

void BM_CompactFit1000Points(benchmark::State& state) {
    const CurveTable c = ThreeStageCurve(1000);
    for (auto _ : state) {
        ResetEngine();
        auto& e = Engine();
        e.record.curve = c;
        e.firstPoint = 1;
        e.lastPoint = 1000;
        int16_t n = 0;
        bool created = false;
        QString msg;
        benchmark::DoNotOptimize(RunCompactModel(n, created, msg));
        state.counters["stages"] = n;
    }
}
BENCHMARK(BM_CompactFit1000Points)->Unit(benchmark::kMillisecond);

void BM_ArbitraryWave10000Cycles(benchmark::State& state) {
    // Zero power never settles, so the run goes to the 10,000-cycle limit.
    StageTable m;
    m.row1 = {1e-3, 0.05, 2.0, 40.0};
    m.row2 = {0.2, 0.5, 1.0, 2.0};
    const std::vector<float> powers(100, 0.0f);
    for (auto _ : state) {
        ResetEngine();
        std::vector<float> result;
        int16_t cycles = 0, err = 0;
        QString msg;
        ArbitSim(result, cycles, m, 4, 100, 0.01f, powers, QString(), QString(), err, msg);
        state.counters["cycles"] = cycles;
    }
}
BENCHMARK(BM_ArbitraryWave10000Cycles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
