/*
 * Copies a folder tree in one pass. Both paths are made absolute and clean, the refusals are
 * decided before anything is written, and then the source is walked entry by entry, with folders
 * created as they are met, so empty ones arrive too. The failure and cancel exits of the walk
 * remove the whole target, which is allowed only because it was checked not to exist beforehand.
 */
#include "ui/shell/modFolderCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace modFolderCopy {

Result CopyTree(const QString& source, const QString& target, QString& error,
                const std::function<bool(int filesDone)>& cancelled) {
    error.clear();
    // The two paths are compared as text below, so ".." and doubled separators must go first:
    // "/data/x/.." becomes "/data". The "/" added in that comparison keeps a sibling such as
    // "/data2" from counting as inside "/data".
    const QString src = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    const QString dst = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    if (!QFileInfo(src).isDir()) {
        error = QStringLiteral("The folder ") + source + QStringLiteral(" does not exist.");
        return Result::Failed;
    }
    // A target inside the source would copy itself without end.
    if (dst == src || dst.startsWith(src + QLatin1Char('/'))) {
        error = QStringLiteral("The backup cannot be placed inside the folder it copies.");
        return Result::Failed;
    }
    if (QFileInfo::exists(dst)) {
        error = QStringLiteral("The folder ") + target + QStringLiteral(" exists already.");
        return Result::Failed;
    }
    if (!QDir().mkpath(dst)) {
        error = QStringLiteral("The folder ") + target + QStringLiteral(" cannot be created.");
        return Result::Failed;
    }
    auto undo = [&dst] { QDir(dst).removeRecursively(); };
    int done = 0;
    QDirIterator it(src, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(src).relativeFilePath(path);
        const QString out = dst + QLatin1Char('/') + rel;
        if (info.isSymLink()) continue;   // links are not data of the instrument
        if (info.isDir()) {
            if (!QDir().mkpath(out)) {
                error = QStringLiteral("The folder ") + out + QStringLiteral(" cannot be created.");
                undo();
                return Result::Failed;
            }
            continue;
        }
        // Asked for files only, after links and folders are dealt with; done is 0 before the first
        // file.
        if (cancelled && cancelled(done)) {
            undo();
            return Result::Aborted;
        }
        // QFile::copy does not create folders, so the parent is made sure of here whatever order
        // the iterator delivers.
        QDir().mkpath(QFileInfo(out).absolutePath());
        QFile in(path);
        if (!in.copy(out)) {
            error = QStringLiteral("The file ") + path + QStringLiteral(" could not be copied: ") + in.errorString();
            undo();
            return Result::Failed;
        }
        ++done;
    }
    return Result::Copied;
}

} // namespace modFolderCopy
