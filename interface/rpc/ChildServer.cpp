// The two ends of starting the server: the client creates a private socket
// pair and starts the server program on one end of it; the server program
// serves its root object on the end it inherited.
#include "interface/Rpc.h"
#include "interface/rpc/Connection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace Rpc {

namespace {

std::function<void()>& lostHandler() {
    static std::function<void()> h;
    return h;
}

QString defaultServerPath() {
    const QByteArray env = qgetenv("EMBERLINE_EXE");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath() + QStringLiteral("/emberline");
    }
    return QStringLiteral("emberline");
}

// The client's deadline: the default, or KESTREL_CLIENT_DEADLINE (seconds,
// 1 to 60) where a test sets it.
double peerDeadlineSeconds() {
    bool ok = false;
    const double v = qEnvironmentVariable("KESTREL_CLIENT_DEADLINE").toDouble(&ok);
    return ok && v >= 1 && v <= 60 ? v : kDefaultPeerDeadlineSeconds;
}

[[noreturn]] void endProcess(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

std::function<void(const QString&)>& shutdownHandler() {
    static std::function<void(const QString&)> h;
    return h;
}

// The end without a release (client lost or not answering, termination
// signal): nothing more goes to the client, so no step of the shutdown waits
// on it; the server's own handler runs first, then the shutdown a release
// runs, then the process ends.
[[noreturn]] void shutDownWithoutRelease(Connection* c, const QString& why) {
    static bool ending = false;
    if (!ending) {
        ending = true;
        c->setOnClosed(nullptr);
        c->close(QString());
        if (shutdownHandler()) {
            try {
                shutdownHandler()(why);
            } catch (...) {
            }
        }
        try {
            c->unexportAll(c->rootId());   // runs the root's destruction
        } catch (...) {
        }
    }
    endProcess(0);
}

// Termination signals reach the event loop through a pipe: the handler only
// writes the signal's number.
int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    const ssize_t n = ::write(signalPipe[1], &b, 1);
    (void)n;
    errno = saved;
}

// A signal that came: the shutdown, at once.
void takeSignal(Connection* c) {
    unsigned char b = 0;
    if (::read(signalPipe[0], &b, 1) != 1) return;
    const int sig = b;
    const QString name = sig == SIGTERM ? QStringLiteral("SIGTERM")
                         : sig == SIGINT ? QStringLiteral("SIGINT")
                         : sig == SIGHUP ? QStringLiteral("SIGHUP")
                                         : QStringLiteral("signal %1").arg(sig);
    shutDownWithoutRelease(c, name);
}

// The pipe is served by the event loop while the server is idle or inside
// a Wait, and by every wait of the connection for its client (the answer to
// an event, room for a frame the client does not read).
void takeTerminationSignals(Connection* c) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* n = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, n, [c]() { takeSignal(c); });
    c->setInterrupt(signalPipe[0], [c]() { takeSignal(c); });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void SetServerLostHandler(std::function<void()> handler) { lostHandler() = std::move(handler); }

void SetShutdownHandler(std::function<void(const QString& why)> handler) { shutdownHandler() = std::move(handler); }

std::shared_ptr<void> CreateRemoteRoot(const QString& exe, const InterfaceInfo& info) {
    const QString path = exe.isEmpty() ? defaultServerPath() : exe;
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isExecutable())
        throw VBError(429, QStringLiteral("Emberline"),
                      QStringLiteral("Cannot create object: the server program %1 was not found.").arg(path));

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw ServerUnavailable();
    int childEnd = sv[1];
    if (childEnd == 3) {   // dup2 onto itself would keep close-on-exec
        childEnd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
        ::close(sv[1]);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, childEnd, 3);
    const QByteArray p = QFile::encodeName(path);
    char arg1[] = "--rpc-fd";
    char arg2[] = "3";
    char* argv[] = {const_cast<char*>(p.constData()), arg1, arg2, nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, p.constData(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(childEnd);
    if (rc != 0) {
        ::close(sv[0]);
        throw VBError(429, QStringLiteral("Emberline"),
                      QStringLiteral("Cannot create object: the server program %1 could not be started (%2).")
                          .arg(path, QString::fromLocal8Bit(std::strerror(rc))));
    }

    auto conn = std::make_shared<Connection>(sv[0], Connection::Side::Client);
    conn->setChildPid(pid);
    Frame hello = conn->waitHello(30000);
    Reader r(hello.data.get(), hello.len, conn.get());
    uint32_t rootId = 0;
    try {
        const uint8_t kind = r.getU8();
        if (kind == kMsgError) {
            r.getU32();
            const int32_t number = r.getI32();
            QString source = r.getRawString();
            QString description = r.getRawString();
            throw VBError(number, source, description);
        }
        const uint32_t version = r.getU32();
        const QString iid = r.getRawString();
        rootId = r.getU32();
        if (version != kProtocolVersion || iid != QLatin1String(info.iid))
            throw VBError(-2147221164, QStringLiteral("Emberline"),
                          QStringLiteral("The server program %1 does not serve %2.").arg(path, QLatin1String(info.name)));
    } catch (const ProtocolError&) {
        throw ServerUnavailable();
    }
    conn->setRootId(rootId);
    conn->setOnClosed([]() {
        if (!lostHandler()) return;
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), []() { if (lostHandler()) lostHandler()(); }, Qt::QueuedConnection);
    });
    conn->attachToEventLoop();
    NoteRunningServer(conn);
    return conn->importObject(rootId, &info);
}

int ServeChildRoot(int argc, char** argv, const InterfaceInfo& info, std::function<std::shared_ptr<void>()> makeRoot) {
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rpc-fd") == 0 && i + 1 < argc) fd = std::atoi(argv[i + 1]);
        else if (std::strncmp(argv[i], "--rpc-fd=", 9) == 0) fd = std::atoi(argv[i] + 9);
    }
    if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) {
        std::fprintf(stderr, "%s: this server is started by its client program and serves it only\n", argv[0]);
        return 2;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);   // no program this server starts inherits the link

    static int appArgc;
    appArgc = argc;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(appArgc, argv);

    auto conn = std::make_shared<Connection>(fd, Connection::Side::Server);
    Connection* c = conn.get();
    conn->setPeerDeadline(peerDeadlineSeconds());
    // The client went away (or broke the protocol, or left what it owes for
    // the deadline while sending nothing): shut down as on release.
    conn->setOnClosed([c]() {
        shutDownWithoutRelease(c, c->peerLost() ? QStringLiteral("client not answering") : QStringLiteral("client lost"));
    });
    // The client released the root: its destruction has run; the process ends.
    conn->setOnRootReleased([]() { endProcess(0); });

    std::shared_ptr<void> root;
    Writer* w = conn->acquireWriter();
    w->reset();
    try {
        root = makeRoot();
        if (!root) throw VBError(-2147467259, QStringLiteral("Emberline"), QStringLiteral("No root object."));
    } catch (const std::exception& e) {
        const VBError* vb = dynamic_cast<const VBError*>(&e);
        w->putU8(kMsgError);
        w->putU32(0);
        w->putI32(vb ? vb->Number() : -2147467259);
        w->putRawString(vb ? vb->Source() : QStringLiteral("Emberline"));
        w->putRawString(vb ? vb->Description() : QString::fromLocal8Bit(e.what()));
        try {
            conn->sendFrame(*w);
        } catch (const std::exception&) {
        }
        endProcess(1);
    }
    const uint32_t id = conn->exportObject(root.get(), root, &info);
    root.reset();   // the export table holds the only reference
    conn->setRootId(id);
    w->putU8(kMsgHello);
    w->putU32(kProtocolVersion);
    w->putRawString(QLatin1String(info.iid));
    w->putU32(id);
    try {
        conn->sendFrame(*w);
    } catch (const std::exception&) {
        endProcess(1);
    }
    conn->releaseWriter(w);
    conn->attachToEventLoop();
    takeTerminationSignals(c);
    conn->pump();   // calls that came with the hello
    QCoreApplication::exec();
    // The server ended its own event loop: end as on release.
    conn->unexportAll(id);
    endProcess(0);
}

}  // namespace Rpc
