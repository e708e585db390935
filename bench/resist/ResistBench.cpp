// A three-row resistance list (2, 3 and 4 W on a simulated diode, each test
// to equilibrium) run by the engine on the simulated analyzer with the
// virtual clock: prints the simulated test time over the wall time of the
// same run (goal: at least 1000).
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

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

class Counter : public __clsTestResist {
public:
    int tests = 0, reads = 0;
    bool done = false, aborted = false;
    void StartTst(Variant&, bool&) override { ++tests; }
    void Progress(Variant&, bool&) override { ++reads; }
    void Completed(bool) override { done = true; }
    void Abort(Variant&) override { aborted = done = true; }
};

void MatchSystem(const Sim::Settings& t, const QString& root) {
    ServerState& st = State();
    st.Core.AppDataDir = root + QStringLiteral("/CommonAppData/Quorvane/");
    st.Core.DataRoot = st.Core.AppDataDir + QStringLiteral("Data/");
    QDir().mkpath(st.Core.DataRoot + QStringLiteral("Resist"));
    st.Core.DataDirs.set(kDirResist, Variant(QStringLiteral("Resist\\")));
    st.Core.DataDirs.set(kDirHeating, Variant(QStringLiteral("Heating\\")));
    SysParamsState& sys = st.Sys;
    auto sf = [&](int i, double v) { sys.ScaleFactors.at<float>(i) = float(v); };
    sf(0, t.slopeTs); sf(1, t.vportVSense); sf(2, t.vportIHi); sf(3, t.slopeTr); sf(4, t.slopeTt);
    sf(5, t.iportVSense); sf(6, t.iportIHi); sf(8, t.vportILo); sf(9, t.vportIHi); sf(12, t.iportILo);
    sf(13, t.iportIHi); sf(18, t.icmdSlope); sf(24, t.opAmpOffset);
    sys.SysParams.set(kSP_CurrLimit, Variant(t.currLimit));
    sys.SysParams.set(kSp_AnalyzerModel, Variant(t.model));
    sys.SysParams.set(kSP_AnalyzerMode, Variant(0.0));
    sys.SysParams.set(kSP_BoosterCurr, Variant(0.0));
    sys.SysParams.set(kSp_PwrAccType, Variant(0.0));
    sys.SysParams.set(kSP_EquilCrit, Variant(0.01));
    sys.SysParams.set(kSP_JcnTempLimit, Variant(175.0));
    sys.SysParams.set(kSp_OutputXLSdata, Variant(false));
    sys.CurrHi = int16_t(t.currLimit);
    sys.CurrLo = float(0.003 * t.currLimit);
    sys.StagePowerLimit = 85;
    sys.SysInfo.set(kSysInfoCurrLo, Variant(sys.CurrLo));
    st.Setup.SetupVals.set(1, Variant(int16_t(1)));
    modOps::LoadDevTypeFlags();
    st.Setup.SetupVals.set(2, Variant(int16_t(20)));
    st.Setup.SetupVals.set(3, Variant(int16_t(0)));
    st.Setup.SetupVals.set(4, Variant(int16_t(0)));
    st.Setup.SetupVals.set(6, Variant(int16_t(100)));
    const Sim::DeviceTruth& d = t.channel[1];
    st.Setup.ChCalData.set(1, 1, Variant(d.kFactor));
    st.Setup.ChCalData.set(1, 2, Variant(25.0 - d.kFactor * d.vj25));
    st.Setup.CurSetupName = QStringLiteral("Bench");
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
    QTemporaryDir root;
    qputenv("KESTREL_ROOT", root.path().toUtf8());
    Clock::UseVirtual(true);
    ResetServerState();
    Sim::Settings t = Sim::DefaultSettings();
    t.noise = 0.0002;
    t.extSupplyVolts = 12.0;
    t.directChannel = 1;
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
    std::printf("simulated test time %.0f s / wall time %.3f s: %.0f (goal: at least 1000)\n", simS, wallS,
                wallS > 0 ? simS / wallS : 0.0);
    State().Core.TestMgrForm = nullptr;
    engine.reset();
    Sim::Uninstall();
    return counter.done && !counter.aborted ? 0 : 1;
}
