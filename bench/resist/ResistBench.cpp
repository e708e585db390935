// A three-row resistance list (2, 3 and 4 W on a simulated diode, each test
// to equilibrium) run by the engine on the simulated analyzer with the
// virtual clock: prints the simulated test time over the wall time of the
// same run (goal: at least 1500), and beside it each test's resistance
// against the simulated device's true one.
#include "common/NumberLocale.h"
#include "common/VBConv.h"
#include "platform/clock/Clock.h"
#include "platform/serial/MSComm.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/engines/resist/clsTestResist.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/ops/modOps.h"
#include "sim/Environment.h"
#include "sim/SimInstall.h"
#include "sim/Device.h"
#include "bench/support/BenchSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

class Counter : public __clsTestResist {
public:
    int tests = 0, reads = 0;
    bool done = false, aborted = false;
    QString last;               // channel 1's last read round: power, Tj, Vj, Tr, raw and smoothed Rth
    std::vector<double> rth;    // each test's last smoothed resistance
    void StartTst(Variant&, bool&) override { ++tests; }
    void Progress(Variant& u, bool&) override {
        ++reads;
        const Variant texts = u.array().get(1);
        if (texts.isArray() && !texts.array().get(1).toString().isEmpty()) last = texts.array().get(1).toString();
    }
    void EndTst(bool) override { rth.push_back(VB::Val(last.section(QChar(9), 5, 5))); }
    void Completed(bool) override { done = true; }
    void Abort(Variant&) override { aborted = done = true; }
};

void MatchSystem(const Sim::Settings& t, const QString& root) {
    BenchSystem::MatchDataRoot(root, QStringLiteral("Resist"));
    ServerState& st = State();
    st.Core.DataDirs.set(kDirResist, Variant(QStringLiteral("Resist\\")));
    st.Core.DataDirs.set(kDirHeating, Variant(QStringLiteral("Heating\\")));
    BenchSystem::MatchAnalyzer(t, 0.0);
    st.Sys.SysParams.set(kSP_EquilCrit, Variant(0.01));
    st.Sys.SysParams.set(kSP_JcnTempLimit, Variant(175.0));
    BenchSystem::MatchDiodeSetup(t);
    st.Setup.DataFileName = QStringLiteral("Bench_Eqx.txt");
    st.Setup.ResistCondType = 1;
    VBArray lines = VBArray::Strings(1, 3);
    lines.set(1, Variant(QStringLiteral("1,2,,,1,0,0,0,0,0,0,0,")));
    lines.set(2, Variant(QStringLiteral("2,3,,,1,0,0,0,0,0,0,0,")));
    lines.set(3, Variant(QStringLiteral("3,4,,,1,0,0,0,0,0,0,0,")));
    st.Setup.RLTests = Variant(lines);
    st.Setup.RLPowerMode = 2;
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
    t.extSupplyVolts = 12.0;
    t.directChannels = {1};
    t.channel[1].seriesOhms = 0.05;
    t.channel[1].tempCoVolts = -0.002;
    t.channel[1].cauerR = {0.5, 1.5, 3.0};
    t.channel[1].cauerC = {0.01, 0.1, 0.5};
    Sim::Bench().Reset();
    Sim::Install(t);
    MatchSystem(t, root.path());
    // No accessories on this bench: the ports lead nowhere (not to whatever
    // serial device the machine has), so the wind-tunnel search ends at once.
    for (int n = 1; n <= SerialPorts::kMaxPort; ++n)
        SerialPorts::SetDevicePath(n, root.path() + QStringLiteral("/absent/tty%1").arg(n));
    frmTestMgr form;
    State().Core.TestMgrForm = &form;
    QString msg;
    if (!modMCcalls::InitDAS(msg)) {
        std::fprintf(stderr, "analyzer: %s\n", qPrintable(msg));
        return 1;
    }
    State().Sys.SysInfo.set(kSysInfoCurrLo, Variant(State().Sys.CurrLo));
    auto engine = std::make_shared<clsTestResist>();
    Counter counter;
    engine->Advise(&counter, nullptr);
    auto phase = [&](std::initializer_list<Variant> items) {
        VBArray in = VBArray::Variants(0, int(items.size()));
        int i = 1;
        for (const Variant& v : items) in.set(i++, v);
        QString err;
        engine->SetUp(Variant(in), err);
        if (!err.isEmpty()) std::fprintf(stderr, "set-up: %s\n", qPrintable(err));
        return err.isEmpty();
    };
    if (!phase({Variant(int16_t(1)), Variant(false), Variant(int16_t(2))}) ||
        !phase({Variant(int16_t(3)), Variant(false), Variant(false), Variant(int16_t(0))}))
        return 1;
    QElapsedTimer wall;
    const double simStart = Clock::Monotonic();
    wall.start();
    engine->Run(false);
    for (int guard = 0; engine->RUNNING() && guard < 1000; ++guard) Clock::RunUntilIdle(60.0);
    const double wallS = double(wall.nsecsElapsed()) / 1e9;
    const double simS = Clock::Monotonic() - simStart;
    std::printf("three-row list: %d tests, %d read rounds, %s\n", counter.tests, counter.reads,
                counter.aborted ? "aborted" : (counter.done ? "completed" : "not ended"));
    std::printf("simulated test time %.0f s / wall time %.3f s: %.0f (goal: at least 1500)\n", simS, wallS,
                wallS > 0 ? simS / wallS : 0.0);
    // The truth: the device's die and ladder, junction to sink.
    const double truth = Sim::TrueNetwork(t.channel[1]).TotalR();
    for (size_t i = 0; i < counter.rth.size(); ++i)
        std::printf("test %zu: Rth %.4g K/W, true %.4g K/W: truth error %+.2f %%\n", i + 1, counter.rth[i], truth,
                    100.0 * (counter.rth[i] - truth) / truth);
    State().Core.TestMgrForm = nullptr;
    engine.reset();
    Sim::Uninstall();
    return counter.done && !counter.aborted ? 0 : 1;
}
