// The data folders as the real server names them, for Quorvane tests that
// need a data root without starting the whole program: the real emberline is
// started on the data root of KESTREL_ROOT (with the data folder and, when
// none is there, the shipped parameter file, as the installation leaves them;
// the parameter file is taken away again afterwards), its Init makes the
// data folders, and the data folder and the
// folder table come from its system information, the entries the start-up
// takes them from; then the server is released. The table keeps the server's
// own spelling ("Heating\"), so a test on it meets what the program meets.
#pragma once

#include "EmberlineStart.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrel::test {

struct ServerFolders {
    QString DataDir;   // the server's data folder, ending with a separator
    Variant TestDirs;  // the server's folder table (TestDataDirs 0 to 10)
    QString Error;     // why there is none
    bool Ok() const { return Error.isEmpty(); }
};

inline ServerFolders ReadServerFolders() {
    ServerFolders out;
    if (qEnvironmentVariableIsEmpty("KESTREL_ROOT")) {
        out.Error = QStringLiteral("KESTREL_ROOT is not set: the server would use the real data root");
        return out;
    }
    const QString app = Folders::Join(Folders::CommonAppData(), QStringLiteral("Quorvane")) + QLatin1Char('/');
    // The data folder itself comes with the installation (the server makes
    // only the folders below it).
    QDir().mkpath(app + QStringLiteral("Data"));
    const QString sysparam = app + QStringLiteral("sysparam.dat");
    const bool installed = !QFileInfo::exists(sysparam);
    if (installed && !QFile::copy(Folders::Join(Folders::ProgramDir(), QStringLiteral("Sysparam.dft")), sysparam)) {
        out.Error = QStringLiteral("The shipped parameter file could not be installed at ") + sysparam;
        return out;
    }
    std::shared_ptr<_clsTestMgr> mgr;
    std::shared_ptr<_clsSystem> sys;
    try {
        out.Error = StartEmberline(mgr, sys);
        if (out.Ok()) {
            const Variant info = sys->SysInfo();
            out.DataDir = VB::CStr(info.array().get(kSysInfoDataDir));
            out.TestDirs = info.array().get(kSysInfoTestDirs);
        }
    } catch (const std::exception& e) {
        out.Error = QString::fromLocal8Bit(e.what());
    }
    StopEmberline(mgr, sys, app);
    if (installed) QFile::remove(sysparam);
    if (out.Ok() && !out.TestDirs.isArray()) out.Error = QStringLiteral("The server gave no folder table");
    return out;
}

// The same on a data root of the caller's: KESTREL_ROOT is set to it, and
// left so for the programs the test then runs there.
inline ServerFolders ReadServerFoldersOn(const QString& root) {
    qputenv("KESTREL_ROOT", root.toLocal8Bit());
    return ReadServerFolders();
}

// Puts them where the start-up puts them (gDataDir, gTestDirs).
inline void UseServerFolders(const ServerFolders& folders) {
    modGlobals::G().gDataDir = folders.DataDir;
    modGlobals::G().gTestDirs = folders.TestDirs;
}

// The server's name of a data folder ("Heating\"), as the table holds it.
inline QString ServerFolderName(int which) {
    const Variant& dirs = modGlobals::G().gTestDirs;
    return dirs.isArray() ? VB::CStr(dirs.array().get(which)) : QString();
}

}  // namespace kestrel::test
