/*
 * Shows message boxes, opens documents through the xdg tools and limits a program to one running
 * instance. MsgBox and the functions that open documents first look for a handler installed in the
 * globals below, then fall back to standard error or the desktop's own programs. OpenDocumentAs
 * asks DefaultHandler for the type's entry id and ends in OpenDocument when that leads to no
 * command. The lock class shares nothing with these and wraps a QLockFile.
 */
#include "platform/desktop/Desktop.h"

#include "platform/desktop/DesktopEntry.h"
#include "platform/folders/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <mutex>

namespace Desktop {

namespace {

// Held only to copy or swap the two handlers below, not while one runs, so a handler may itself
// call MsgBox or install another without a deadlock.
std::mutex gMutex;
MsgBoxHandler gMsgBox;
std::function<bool(const QString&)> gOpener;

} // namespace

QList<int> ButtonResults(int buttons)
{
    // The low three bits choose the button set: vbYesNo + vbExclamation is 52, and 52 & 7 = 4, so
    // Yes and No. The unassigned values 6 and 7 count as OK alone.
    switch (buttons & 7) {
    case vbOKCancel: return {vbOK, vbCancel};
    case vbAbortRetryIgnore: return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel: return {vbYes, vbNo, vbCancel};
    case vbYesNo: return {vbYes, vbNo};
    case vbRetryCancel: return {vbRetry, vbCancel};
    default: return {vbOK};
    }
}

int DefaultResult(int buttons)
{
    const QList<int> results = ButtonResults(buttons);
    // Bits 8 and 9 hold the index: vbYesNo + vbDefaultButton2 is 260, which gives 1 and so vbNo.
    // With vbDefaultButton3 the index is 2, past the two answers, and vbYes is returned.
    const int index = (buttons & 0x300) >> 8;
    return index < results.size() ? results[index] : results.front();
}

int IconOf(int buttons)
{
    // The icons are values, not single flags: vbExclamation (48) contains the bits of vbCritical
    // (16) and vbQuestion (32), so compare the whole result.
    return buttons & 0x70;
}

MsgBoxHandler SetMsgBoxHandler(MsgBoxHandler handler)
{
    std::lock_guard<std::mutex> lock(gMutex);
    MsgBoxHandler old = std::move(gMsgBox);
    gMsgBox = std::move(handler);
    return old;
}

int MsgBox(const QString& prompt, int buttons, const QString& title)
{
    MsgBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // The copy keeps the function alive if another thread replaces the handler during the
        // call.
        h = gMsgBox;
    }
    if (h)
        return h(prompt, buttons, title);
    const QByteArray text =
        (title.isEmpty() ? prompt : title + QStringLiteral(": ") + prompt).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    return DefaultResult(buttons);
}

void SetOpenDocumentHandler(std::function<bool(const QString&)> handler)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gOpener = std::move(handler);
}

namespace {

// The path as an absolute file, which can never be taken for an option of the
// program that opens it, and the opener installed in place of the desktop's.
QString FileToOpen(const QString& path, std::function<bool(const QString&)>& opener)
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        opener = gOpener;
    }
    return QFileInfo(Folders::Resolve(path)).absoluteFilePath();
}

} // namespace

bool OpenDocument(const QString& path)
{
    std::function<bool(const QString&)> opener;
    const QString file = FileToOpen(path, opener);
    // An installed opener is asked even when the path came out empty; the check below is for
    // xdg-open only.
    if (opener)
        return opener(file);
    if (file.isEmpty())
        return false;
    // xdg-open says by its exit status whether a program took the file; it
    // is waited for with the event loop running, for at most a deadline.
    auto* p = new QProcess;
    // The process object is on the heap because it may have to outlive this call.
    p->start(QStringLiteral("xdg-open"), {file});
    if (!p->waitForStarted(5000)) {
        delete p;
        return false;
    }
    // A QEventLoop needs an application object; without one the wait blocks the thread.
    if (!QCoreApplication::instance()) {
        p->waitForFinished(kOpenDocumentWaitMs);
    } else if (p->state() != QProcess::NotRunning) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(p, &QProcess::finished, &loop, &QEventLoop::quit);
        deadline.start(kOpenDocumentWaitMs);
        // A process that has already ended emits no further finished signal, and the loop would
        // then idle until the deadline.
        if (p->state() != QProcess::NotRunning)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (p->state() != QProcess::NotRunning) {
        // Still running: it waits on the program it started. It is left to
        // run (a QProcess ends its process when destroyed) and goes when done.
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        return true;
    }
    // The exit code means something only after a normal exit, not after a crash.
    const bool ok = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    delete p;
    return ok;
}

QString DefaultHandler(const QString& mimeType)
{
    if (mimeType.trimmed().isEmpty())
        return QString();
    QProcess p;
    p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!p.waitForStarted(5000))
        return QString();
    if (!p.waitForFinished(10000)) {
        p.kill();
        // kill() does not wait, so the process gets a moment to end before p is destroyed.
        p.waitForFinished(1000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

bool HasDefaultHandler(const QString& mimeType)
{
    return !DefaultHandler(mimeType).isEmpty();
}

bool OpenDocumentAs(const QString& path, const QString& mimeType)
{
    std::function<bool(const QString&)> opener;
    const QString file = FileToOpen(path, opener);
    if (opener)
        return opener(file);
    if (file.isEmpty())
        return false;
    DesktopEntry entry;
    // A type without a default gives an empty id, which FindDesktopEntry refuses.
    if (FindDesktopEntry(DefaultHandler(mimeType), entry)) {
        const QStringList command = OpenCommand(entry, file);
        // The result is final here: a program that fails to start gives false and does not fall
        // through to OpenDocument.
        if (!command.isEmpty())
            return QProcess::startDetached(command.first(), command.mid(1));
    }
    // No program for the type: the one its name and contents choose.
    return OpenDocument(file);
}

bool HasPdfReader()
{
    return HasDefaultHandler(QStringLiteral("application/pdf"));
}

SingleInstanceLock::SingleInstanceLock(const QString& name)
{
    QString dir = QString::fromLocal8Bit(qgetenv("KESTREL_ROOT"));
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // QLockFile creates its file but not the folder, so the folder must exist before TryLock.
    QDir().mkpath(dir);
    mPath = Folders::Join(dir, name + QStringLiteral(".lock"));
    mLock = std::make_unique<QLockFile>(mPath);
    mLock->setStaleLockTime(0);   // stale only when its process is gone
}

SingleInstanceLock::~SingleInstanceLock()
{
    Unlock();
}

bool SingleInstanceLock::TryLock()
{
    // QLockFile is not recursive: a second tryLock on a held lock would not succeed.
    if (mLock->isLocked())
        return true;
    // A timeout of 0 makes a single attempt instead of waiting for the holder.
    return mLock->tryLock(0);
}

bool SingleInstanceLock::IsLocked() const
{
    return mLock->isLocked();
}

void SingleInstanceLock::Unlock()
{
    // A lock that is not held is left alone, so the destructor may run after an explicit Unlock or
    // a failed TryLock.
    if (mLock && mLock->isLocked())
        mLock->unlock();
}

} // namespace Desktop
