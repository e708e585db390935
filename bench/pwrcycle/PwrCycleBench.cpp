// A 16-port life test of 1,000 aging cycles (1 s on at 50 %, two simulated
// cycler units) run by the power cycling engine on the simulated analyzer with
// the virtual clock: prints the aged cycles, the evaluations and the simulated
// test time over the wall time of the same run (goal: at least 1000).
#include "common/NumberLocale.h"
#include "platform/clock/Clock.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/engines/pulse/clsTestPwrCycle.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/ops/modOps.h"
#include "sim/SimInstall.h"
#include "bench/support/BenchSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPorts = 16;
constexpr int kCycles = 1000;

// Receives the engine's callbacks and drives the run from them: a completed evaluation either
// starts the next stretch of cycling or, once stopAfter is reached, ends the run. The engine
// pointer is borrowed from main's shared_ptr, and both it and stopAfter must be filled in before
// the run starts.
class Counter : public __clsTestPwrCycle {
public:
    int evaluations = 0, ports = 0;
    clsTestPwrCycle* engine = nullptr;
    int stopAfter = 0;
    void UserMsg(const QString&, bool) override {}
    void Progress(Variant&, bool&) override { ++ports; }
    void Completed(Variant&, bool& canceled) override {
        // A canceled completion is neither counted nor followed by more cycling, so a run that has
        // been stopped is not started again from here.
        if (canceled) return;
        ++evaluations;
        if (evaluations >= stopAfter) engine->AbortRun();
        else engine->EngageTarnCycling(true);
    }
};

// Makes the server's state agree with the simulated bench. The unit count of 2 is held twice here,
// in SysParams and in TarnUnitCount, and must equal the t.cycler.units that main sets.
void MatchSystem(const Sim::Settings& t, const QString& root) {
    BenchSystem::MatchDataRoot(root, QStringLiteral("PowerCycle"));
    ServerState& st = State();
    st.Core.DataDirs.set(kDirPwrCycle, Variant(QStringLiteral("PowerCycle\\")));
    BenchSystem::MatchAnalyzer(t, 2.0);   // the cycler units
    st.Sys.SysParams.set(kSp_PwrCycTarnUnitCount, Variant(2.0));
    st.Sys.TarnUnitCount = 2;
    st.Setup.SetupVals.set(1, Variant(int16_t(1)));
    // Takes no argument, so the device type has to be in SetupVals(1) before this call.
    modOps::LoadDevTypeFlags();
    st.Setup.SetupVals.set(2, Variant(int16_t(20)));
    st.Setup.SetupVals.set(3, Variant(int16_t(0)));
    st.Setup.SetupVals.set(4, Variant(int16_t(0)));
    st.Setup.SetupVals.set(6, Variant(int16_t(100)));
    st.Setup.SetupVals.set(8, Variant(0.0));
    st.Setup.SetupVals.set(9, Variant(1.0f));
    st.Setup.SetupVals.set(10, Variant(5.0f));
    for (int ch = 1; ch <= 8; ++ch) {
        st.Setup.ChCalData.set(ch, 1, Variant(-500.0));
        // Slope and intercept of the voltage-to-temperature line: 25 + 500 * 0.65 = 350, so a
        // reading of 0.65 V gives 350 - 325 = 25 degrees.
        st.Setup.ChCalData.set(ch, 2, Variant(25.0 + 500.0 * 0.65));
    }
    st.Setup.CurSetupName = QStringLiteral("Bench");
    st.Setup.DataFileName = QStringLiteral("Bench_PCyc.txt");
    st.Setup.DataFileAvailable = true;
    auto& pc = st.Setup.PCycSetup;
    pc.PowerI = 4.0f;
    // 1 s on at a 50 % duty cycle makes a 2 s period, so 1,000 cycles take about 2,000 simulated
    // seconds.
    pc.Ton = 1.0f;
    pc.DC = 50;
    pc.ZmaxRel = 150;
    pc.EvalInt = 10;   // 300 cycles an evaluation
    pc.ActivePortCount = kPorts;
    // The table has 32 entries; 1 to 16 are made active and 17 to 32 inactive, in step with
    // ActivePortCount.
    for (int p = 1; p <= 32; ++p) st.Tables.PortStatusTable.at<int32_t>(p) = p <= kPorts ? kPortActive : kPortInActive;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    VB::PinNumberLocale();
    QTemporaryDir root;
    qputenv("KESTREL_ROOT", root.path().toUtf8());
    Clock::UseVirtual(true);
    ResetServerState();
    Sim::Settings t = Sim::DefaultSettings();
    t.noise = 0.0002;
    t.cycler.units = 2;
    for (int p = 1; p <= kPorts; ++p) {
        t.cycler.port[size_t(p)].present = true;
        t.cycler.port[size_t(p)].device = Sim::DefaultCyclerDevice();
        t.cycler.port[size_t(p)].rthRisePerKCycle = 0.1;
    }
    t.cycler.unit[1].plateMass = t.cycler.unit[2].plateMass = 200.0;
    t.cycler.unit[1].plateToCoolant = t.cycler.unit[2].plateToCoolant = 0.02;
    Sim::Install(t);
    MatchSystem(t, root.path());
    frmTestMgr form;
    State().Core.TestMgrForm = &form;
    QString msg;
    if (!modMCcalls::InitDAS(msg)) {
        std::fprintf(stderr, "analyzer: %s\n", qPrintable(msg));
        return 1;
    }
    auto engine = std::make_shared<clsTestPwrCycle>();
    Counter counter;
    counter.engine = engine.get();
    // Rounds up to whole evaluations: (1000 + 299) / 300 = 4, which is 1,200 cycles at 300 each.
    // The 300 follows from EvalInt, so a change there needs a change here.
    counter.stopAfter = (kCycles + 299) / 300;
    engine->Advise(&counter, nullptr);
    // One row per port: a True flag and the port number, both counted from 1.
    VBArray rows(VarType::Variant, 1, kPorts, 1, 2);
    for (int p = 1; p <= kPorts; ++p) {
        rows.set(p, 1, Variant(true));
        rows.set(p, 2, Variant(int16_t(p)));
    }
    VBArray d = VBArray::Variants(1, kPPTestInfoFields);
    d.set(kPPTestInfoData, Variant(rows));
    Variant info(d), answer;
    engine->SetUp(info, answer);
    // SetUp reports failure as text inside its answer; a blank message means success.
    const QString setupMsg = answer.array().get(kPPSetupMsg).toString().trimmed();
    if (!setupMsg.isEmpty()) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(setupMsg));
        return 1;
    }
    VBArray r = VBArray::Variants(1, kPPRunInfoItems);
    r.set(kPPRunTestType, Variant(int32_t(kTestStartPwrCycle)));
    r.set(kPPRunDevId, Variant(VBArray::Strings(0, 31)));
    r.set(kPPRunOutputData, Variant(true));
    Variant run(r);
    QElapsedTimer wall;
    // Both clocks are read before the power starts, so the ratio covers the same span of work on
    // each.
    const double simStart = Clock::Monotonic();
    wall.start();
    if (!engine->PowerStart()) return 1;
    engine->EngageTarnCycling(true);
    engine->Run(run, false);
    // Nothing advances by itself on the virtual clock, so this loop moves it on until the engine
    // stops; the guard ends the loop if the engine stays running.
    for (int guard = 0; State().Setup.EngineRunning && guard < 100000; ++guard) Clock::RunUntilIdle(600.0);
    const double wallS = double(wall.nsecsElapsed()) / 1e9;
    const double simS = Clock::Monotonic() - simStart;
    const long cycles = Sim::Analyzer()->Cycler()->Cycles(1);
    std::printf("16-port life test: %ld aging cycles, %d evaluations, %d port evaluations\n", cycles,
                counter.evaluations, counter.ports);
    std::printf("simulated test time %.0f s / wall time %.3f s: %.0f (goal: at least 1000)\n", simS, wallS,
                wallS > 0 ? simS / wallS : 0.0);
    State().Core.TestMgrForm = nullptr;
    // The engine is released while the simulator is still installed, not at the end of main.
    engine.reset();
    Sim::Uninstall();
    // The exit status depends on the cycle count alone; a missed speed goal shows in the printout
    // but does not fail the run.
    return cycles >= kCycles ? 0 : 1;
}
