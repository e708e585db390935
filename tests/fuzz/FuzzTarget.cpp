/*
 * Sets up the one environment a fuzz process runs in and gives the targets their helpers.
 * CommonInit must come first: it makes the temporary root whose path Root returns and WriteInput
 * builds on. An entry then writes its input below that root, hands the path to a reader and lets
 * FuzzCheck end the process on a broken invariant.
 */
#include "FuzzTarget.h"

#include "common/NumberLocale.h"
#include "platform/desktop/Desktop.h"
#include "platform/profile/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace kestrel::fuzz {

namespace {
QTemporaryDir* gRoot = nullptr;
QString gRootPath;
} // namespace

// The local static is built on the first call, so Registration objects in other source files can
// add themselves during static initialisation in whatever order it runs.
std::vector<Target>& Targets() {
    static std::vector<Target> targets;
    return targets;
}

void CommonInit() {
    if (gRoot) return;
    // QCoreApplication keeps referring to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "kestrel_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    VB::PinNumberLocale();
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    qputenv("KESTREL_SILENT", "1");
    qputenv("KESTREL_CLOCK", "virtual");
    // The root lives as long as the process (a fuzzing run ends in exit()),
    // and goes with it.
    gRoot = new QTemporaryDir;
    gRootPath = gRoot->path();
    // gRoot is never deleted, so its destructor cannot remove the folder. abort() skips this
    // handler, so a failed FuzzCheck leaves the input on disk.
    std::atexit([] { gRoot->remove(); });
    qputenv("KESTREL_ROOT", gRootPath.toLocal8Bit());
    QDir().mkpath(gRootPath + "/CommonAppData/Quorvane/Data");
    QDir().mkpath(gRootPath + "/CommonAppData/Quorvane/TestLogs");
    Desktop::SetMsgBoxHandler([](const QString&, int buttons, const QString&) {
        return Desktop::DefaultResult(buttons);
    });
    Desktop::SetOpenDocumentHandler([](const QString&) { return true; });
}

const QString& Root() { return gRootPath; }

QString WriteInput(const QString& relativePath, const QByteArray& bytes) {
    const QString path = gRootPath + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) FuzzCheck(false, "cannot write the input file");
    f.write(bytes);
    f.close();
    // Targets reuse one path for input after input, so values cached from the previous file must
    // go.
    Profile::ClearCache();
    return path;
}

QString WriteInput(const QString& relativePath, const uint8_t* data, size_t size) {
    return WriteInput(relativePath, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
}

void FuzzCheck(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace kestrel::fuzz
