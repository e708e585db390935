// A client that goes away in the middle of a run: it starts emberline (on the
// data root of its environment), starts the resistance run and, at the run's
// first Progress, prints the server's process id, the current the analyzer
// drives and its stage as the bench records them, and ends at once, with no
// release of anything it holds. With --freeze it stops itself there instead
// (SIGSTOP), inside the event's handler: alive, but reading nothing more, so
// the server waits for an answer that does not come.
#include "tests/server/powerstage/ChildProcesses.h"
#include "tests/server/powerstage/ResistRun.h"

#include "interface/generated/clsTestMgr.h"
#include "sim/Environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto mgr = Rpc::CreateRemote<_clsTestMgr>();
    auto sys = mgr->System();
    sys->let_QuorvaneVersionNum("7.1.2");
    QString err;
    bool bypass = false;
    mgr->Init(err, bypass);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Init: %s\n", qPrintable(err));
        return 2;
    }
    const bool freeze = argc > 1 && QByteArray(argv[1]) == "--freeze";
    Rpc::WithEvents<_clsTestResist> sink;
    sink.events().onProgress = [freeze](Variant&, bool&) {
        const std::vector<pid_t> servers = ChildrenNamed(::getpid(), "emberline");
        Sim::Environment& bench = Sim::Bench();
        std::printf("server=%d amps=%g stage=%d\n", servers.empty() ? -1 : int(servers.front()),
                    bench.commandAmps.load(), bench.powerStage.load());
        std::fflush(stdout);
        if (freeze) ::raise(SIGSTOP);
        ::_exit(0);
    };
    err = StartResistanceRun(*sys, sink, mgr->TestResist());
    if (!err.isEmpty()) {
        std::fprintf(stderr, "SetUp: %s\n", qPrintable(err));
        return 3;
    }
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    std::fprintf(stderr, "no Progress within the deadline\n");
    return 4;
}
