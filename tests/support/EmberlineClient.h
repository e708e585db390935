// The real emberline across the RPC, started as Quorvane starts it (on the
// data root of KESTREL_ROOT), and the test log it writes there.
#pragma once

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"

#include <QFile>
#include <QString>
#include <QThread>

#include <memory>

// The test log below the application-data folder appDir, or "".
inline QString TestLogText(const QString& appDir) {
    QFile f(appDir + "TestLogs/TestLog.txt");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Starts the server and calls Init: "" or Init's error.
inline QString StartEmberline(std::shared_ptr<_clsTestMgr>& mgr, std::shared_ptr<_clsSystem>& sys) {
    mgr = Rpc::CreateRemote<_clsTestMgr>();
    sys = mgr->System();
    sys->let_QuorvaneVersionNum("7.1.2");
    QString err;
    bool bypass = false;
    mgr->Init(err, bypass);
    return err;
}

// Releases the server (the client's references go) and waits, at most 10 s,
// until its log ends the session.
inline void StopEmberline(std::shared_ptr<_clsTestMgr>& mgr, std::shared_ptr<_clsSystem>& sys, const QString& appDir) {
    sys.reset();
    const bool started = mgr != nullptr;
    mgr.reset();
    for (int i = 0; started && i < 200 && !TestLogText(appDir).contains("Test Manager stopped"); ++i) QThread::msleep(50);
}
