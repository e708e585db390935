// A client that goes away in the middle of a run: it starts emberline (on the
// data root of its environment), runs the engine named on its command line
// as the fault table does and, at the engine's moment in the middle of its
// run, prints the server's process id and the current the analyzer commands
// (as the bench records it) and ends at once, releasing nothing it holds.
#include "tests/server/faults/FaultEngines.h"
#include "tests/server/powerstage/ChildProcesses.h"
#include "tests/support/EmberlineClient.h"

#include "interface/Rpc.h"
#include "sim/Environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<faults::Engine> engine = argc > 1 ? faults::EngineNamed(argv[1]) : std::nullopt;
    if (!engine) {
        std::fprintf(stderr, "usage: fault_client <engine>\n");
        return 2;
    }
    std::shared_ptr<_clsTestMgr> mgr;
    std::shared_ptr<_clsSystem> sys;
    QString err = StartEmberline(mgr, sys);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Init: %s\n", qPrintable(err));
        return 3;
    }
    std::unique_ptr<faults::EngineRun> run = faults::EngineRun::Make(*engine, *mgr, *sys);
    run->onMidRun = [&run] {
        const std::vector<pid_t> servers = ChildrenNamed(::getpid(), "emberline");
        std::printf("server=%d amps=%g\n", servers.empty() ? -1 : int(servers.front()), run->ampsAtMidRun);
        std::fflush(stdout);
        // Whatever holds the engine on the board goes with the client.
        Sim::Bench().ReleaseCurrentOn();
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
