// Times of the compact fit of a 1,000-point and a 32,767-point heating curve
// (automatic stage choice), of every case of the recovery table beside what
// it recovers, and of an arbitrary-waveform simulation running 10,000 cycles.
#include "common/NumberLocale.h"
#include "server/analysis/modModel.h"
#include "tests/server/rcmodel/RecoveryTable.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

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

void BM_CompactFit(benchmark::State& state) {
    const int points = int(state.range(0));
    const CurveTable c = ThreeStageCurve(points);
    for (auto _ : state) {
        ResetEngine();
        auto& e = Engine();
        e.record.curve = c;
        e.firstPoint = 1;
        e.lastPoint = int16_t(points);
        int16_t n = 0;
        bool created = false;
        QString msg;
        benchmark::DoNotOptimize(RunCompactModel(n, created, msg));
        state.counters["stages"] = n;
    }
}
BENCHMARK(BM_CompactFit)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

// One case of the recovery table, from writing its file to reading the
// model back: the stage count found beside the true one, the largest
// deviations of a stage's R and tau and of the total (percent), and the
// largest deviation over what the noise allows (below 1: recovered).
void BM_Recovery(benchmark::State& state, recovery::Case c) {
    QTemporaryDir dir;
    recovery::Outcome o;
    for (auto _ : state) o = recovery::Recover(c, dir.path());
    ResetEngine();
    if (!o.msg.isEmpty()) state.SetLabel(o.msg.toStdString());
    state.counters["stages"] = o.stages;
    state.counters["true"] = double(c.net->R.size());
    // Where the noise rule allows fewer stages, the fewest it allows.
    if (c.countByNoise) state.counters["fewest"] = o.fewest;
    state.counters["R%"] = 100.0 * o.worstR;
    state.counters["tau%"] = 100.0 * o.worstTau;
    state.counters["total%"] = 100.0 * o.totalError;
    state.counters["of_allowed"] = o.worstShareOfAllowed;
}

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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    VB::PinNumberLocale();
    for (const recovery::Case& c : recovery::Table())
        benchmark::RegisterBenchmark(("BM_Recovery/" + recovery::Describe(c).toStdString()).c_str(), BM_Recovery, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
