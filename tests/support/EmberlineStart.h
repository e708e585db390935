// The real emberline started and stopped as Quorvane does, on the data root
// of KESTREL_ROOT: the one place every test that runs a real server starts
// it (the test bench, and the tests that need only the server's folders).
#pragma once

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/rpc/Connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <memory>

namespace kestrel::test {

// The server's test log below its application-data folder, or "".
inline QString TestLogText(const QString& appDir) {
    QFile f(appDir + QStringLiteral("TestLogs/TestLog.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Starts the server and calls its Init: "" or what went wrong.
inline QString StartEmberline(std::shared_ptr<_clsTestMgr>& mgr, std::shared_ptr<_clsSystem>& sys, bool bypass = false) {
    try {
        mgr = Rpc::CreateRemote<_clsTestMgr>();
        sys = mgr->System();
        sys->let_QuorvaneVersionNum("7.1.2");
        QString err;
        mgr->Init(err, bypass);
        if (!err.isEmpty()) return QStringLiteral("Init: ") + err;
    } catch (const std::exception& e) {
        return QStringLiteral("the server did not start: ") + QString::fromLocal8Bit(e.what());
    }
    return QString();
}

// Releases the server and waits (at most 10 s) until its log below appDir
// shows its stop. A server that has gone already (killed, or ended by a
// signal) logs nothing more; its connection knows once the events are served.
inline void StopEmberline(std::shared_ptr<_clsTestMgr>& mgr, std::shared_ptr<_clsSystem>& sys, const QString& appDir) {
    if (mgr && QCoreApplication::instance()) QCoreApplication::processEvents();
    const auto* proxy = dynamic_cast<const Rpc::ProxyBase*>(mgr.get());
    const bool started = mgr != nullptr && !(proxy && proxy->connection()->dead());
    // A restarted server's log holds the earlier sessions' stops.
    const qsizetype stops = TestLogText(appDir).count(QStringLiteral("Test Manager stopped"));
    sys.reset();
    mgr.reset();
    if (!started) return;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && TestLogText(appDir).count(QStringLiteral("Test Manager stopped")) <= stops)
        QThread::msleep(20);
}

} // namespace kestrel::test
