// A client that goes away in the middle of a run: it starts emberline (on the
// data root of its environment), runs the engine named on its command line
// as the fault table does and, at the engine's moment in the middle of its
// run, prints the server's process id, the current the analyzer commands and
// its stage (as the bench records them) and ends at once, releasing nothing
// it holds. With --freeze it stops itself there instead (SIGSTOP): alive, but
// answering nothing more, while the server waits for it.
#include "tests/server/faults/FaultEngines.h"
#include "tests/server/powerstage/ChildProcesses.h"

#include "tests/support/EmberlineStart.h"

#include "common/NumberLocale.h"
#include "interface/Rpc.h"
#include "sim/Environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    VB::PinNumberLocale();   // what it prints is read back in the C locale
    const std::optional<faults::Engine> engine = argc > 1 ? faults::EngineNamed(argv[1]) : std::nullopt;
    if (!engine) {
        std::fprintf(stderr, "usage: fault_client <engine> [--freeze]\n");
        return 2;
    }
    const bool freeze = argc > 2 && QByteArray(argv[2]) == "--freeze";
    std::shared_ptr<_clsTestMgr> mgr;
    std::shared_ptr<_clsSystem> sys;
    QString err = kestrel::test::StartEmberline(mgr, sys);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return 3;
    }
    std::unique_ptr<faults::EngineRun> run = faults::EngineRun::Make(*engine, *mgr, *sys);
    run->onMidRun = [&run, freeze] {
        const std::vector<pid_t> servers = ChildrenNamed(::getpid(), "emberline");
        std::printf("server=%d amps=%g stage=%d\n", servers.empty() ? -1 : int(servers.front()), run->ampsAtMidRun,
                    Sim::Bench().powerStage.load());
        std::fflush(stdout);
        // Whatever holds the engine on the board goes with the client.
        Sim::Bench().ReleaseCurrentOn();
        if (freeze) ::raise(SIGSTOP);
        ::_exit(0);
    };
    err = run->Start(0.0);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Start: %s\n", qPrintable(err));
        return 4;
    }
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        run->Pump();
        QThread::msleep(1);
    }
    std::fprintf(stderr, "the run did not reach its middle within the deadline\n");
    return 5;
}
