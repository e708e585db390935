// A heating characterization of about half an hour (a simulated diode at
// 4 W whose slow case stage keeps the first heating going that long, then the
// one-pass capture of 30 million samples and the final cooling), run by the
// engine on the simulated analyzer with the virtual clock: prints the
// simulated test time over the wall time of the same run (goal: at least
// 1000) and the peak resident memory per captured sample, and beside them
// the resistance the record at equilibrium read against the simulated
// device's true one.
#include "common/NumberLocale.h"
#include "common/VBConv.h"
#include "platform/clock/Clock.h"
#include "platform/serial/MSComm.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/frmTestMgr.h"
#include "server/engines/heating/clsTestHeatingChar.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/ops/modOps.h"
#include "sim/Environment.h"
#include "sim/Device.h"
#include "sim/SimInstall.h"
#include "bench/support/BenchSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

class Counter : public __clsTestHeatingChar {
public:
    int records = 0, finalStates = 0;
    bool saved = false, aborted = false, ended = false;
    QString text;
    // The last powered record at equilibrium: power, Tj, Vj, Tr, Zinst,
    // Zavg, its state's tag, TAB between them.
    // With it the simulated device's junction rise per watt as it stood then.
    QStringList equilibrium;
    double trueRise = 0.0;
    void Progress(Variant& u, bool&) override {
        ++records;
        const QStringList f = u.array().get(kHtCharProgDataNew).toString().split(QChar(9));
        if (f.size() < 7 || !f[6].contains(QLatin1String("EQ")) || !(VB::Val(f[0]) > 0.0)) return;
        equilibrium = f;
        const auto analyzer = Sim::Analyzer();
        const double watts = analyzer ? analyzer->DevicePower(1) : 0.0;
        trueRise = watts > 0.0 ? analyzer->Network(1).Rise() / watts : 0.0;
    }
    void EndTst() override { ended = true; }
    void TestDataNowSaved() override { saved = true; }
    void UserMsg(const QString& m, bool err, bool&) override {
        if (err) text = m;
    }
    void Abort(Variant& m) override {
        aborted = true;
        text = m.toString();
    }
};

void MatchSystem(const Sim::Settings& t, const QString& root) {
    BenchSystem::MatchDataRoot(root, QStringLiteral("Heating/Bench"));
    ServerState& st = State();
    st.Core.DataDirs.set(kDirResist, Variant(QStringLiteral("Resist\\")));
    st.Core.DataDirs.set(kDirHeating, Variant(QStringLiteral("Heating\\")));
    BenchSystem::MatchAnalyzer(t, 0.0);
    st.Sys.SysParams.set(kSP_EquilCrit, Variant(0.01));
    st.Sys.SysParams.set(kSP_JcnTempLimit, Variant(175.0));
    BenchSystem::MatchDiodeSetup(t);
    st.Setup.DataFileName = QStringLiteral("Bench_HtgChar.txt");
    st.Setup.DataFileAvailable = true;
    st.Setup.HeatActiveSenseCh = 1;
    st.Setup.SetupVals.set(17, Variant(4.0f));
    st.Sys.SysParams.set(kSp_OnePassHC, Variant(true));   // as the system always runs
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
    t.noise = 0.0001;
    t.extSupplyVolts = 12.0;
    t.directChannels = {1};
    // A die, its attach and a case with a slow stage (an hour's time
    // constant), so that the equilibrium of the first heating takes most of
    // the half hour.
    t.channel[1].cauerR = {0.5, 1.5, 3.0, 10.0};
    t.channel[1].cauerC = {0.01, 0.1, 0.5, 400.0};
    t.switching.amplitude = 0.01;
    t.switching.timeConstant = 20e-6;
    Sim::Bench().Reset();
    Sim::Install(t);
    MatchSystem(t, root.path());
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
    State().Instr.ServoGain = 20;
    auto engine = std::make_shared<clsTestHeatingChar>();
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
    if (!phase({Variant(int16_t(kHtCharSetup)), Variant(false), Variant(QString()), Variant(QStringLiteral(",,"))}) ||
        !phase({Variant(int16_t(kHtCharSetupRecal))}) || !phase({Variant(int16_t(kHtCharSetupRun)), Variant(false)}))
        return 1;
    QElapsedTimer wall;
    const double simStart = Clock::Monotonic();
    wall.start();
    Variant info(true);
    engine->Run(info);
    for (int guard = 0; engine->RUNNING() && guard < 1000; ++guard) Clock::RunUntilIdle(60.0);
    const double wallS = double(wall.nsecsElapsed()) / 1e9;
    const double simS = Clock::Monotonic() - simStart;
    // Every sample the captures and readings took: the one-pass capture and
    // the 750 samples of each final-cooling reading.
    const double samples = 30000150.0 + double(engine->FinalCoolCount()) * 750.0;
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    const double peak = double(ru.ru_maxrss) * 1024.0;
    std::printf("heating characterization: %d records, %d final-cooling readings, %s%s%s\n", counter.records,
                int(engine->FinalCoolCount()), counter.aborted ? "aborted" : (counter.saved ? "saved" : "not saved"),
                counter.text.isEmpty() ? "" : ": ", qPrintable(counter.text));
    std::printf("simulated test time %.0f s / wall time %.3f s: %.0f (goal: at least 1000)\n", simS, wallS,
                wallS > 0 ? simS / wallS : 0.0);
    std::printf("peak resident memory %.1f MB / %.0f captured samples: %.1f bytes per sample\n", peak / 1e6, samples,
                peak / samples);
    // The truth: the device's rise per watt when the record was taken, and
    // its steady total (die and ladder, junction to sink), which the slow
    // case stage reaches only after some hours.
    const double total = Sim::TrueNetwork(t.channel[1]).TotalR();
    if (counter.equilibrium.isEmpty()) {
        std::printf("no record at equilibrium; true Rth %.4g K/W\n", total);
    } else {
        const double rth = VB::Val(counter.equilibrium[4]), truth = counter.trueRise;
        std::printf("record at equilibrium: Zinst %.4g K/W at %.3g W, the device's true rise then %.4g K/W: truth error "
                    "%+.2f %%; steady total %.4g K/W (%.0f %% reached)\n",
                    rth, VB::Val(counter.equilibrium[0]), truth, truth > 0.0 ? 100.0 * (rth - truth) / truth : 0.0,
                    total, 100.0 * truth / total);
    }
    State().Core.TestMgrForm = nullptr;
    engine.reset();
    Sim::Uninstall();
    return counter.saved && !counter.aborted ? 0 : 1;
}
