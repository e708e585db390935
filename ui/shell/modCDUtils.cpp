/*
 * Finds a disc by its volume name and copies parameter files into the product folder. Drives
 * supplies the listing, from the replaceable source or the mounted volumes, and FindCdDrive picks
 * from it. Both copy functions check that the folders exist and then leave the work to
 * CopyExactName. They turn exceptions into false, so a caller only has to test the result.
 */
#include "ui/shell/modCDUtils.h"

#include "platform/folders/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace modCDUtils {

namespace {

std::function<QList<CdDrive>()>& DriveSource() {
    static std::function<QList<CdDrive>()> f;
    return f;
}

// Optical drives with a disc: mounted file systems of the disc types.
QList<CdDrive> SystemDrives() {
    QList<CdDrive> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        const QByteArray type = s.fileSystemType();
        const QString dev = QString::fromLocal8Bit(s.device());
        // The device name is a second test, for a disc in a /dev/sr drive whose file system
        // reports some other type.
        if (type == "iso9660" || type == "udf" || dev.startsWith(QLatin1String("/dev/sr"))) {
            QString root = s.rootPath();
            if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
            out.push_back({root, s.name()});
        }
    }
    // Sorted by root so that the "first" matching drive does not depend on the mount order.
    std::sort(out.begin(), out.end(), [](const CdDrive& a, const CdDrive& b) { return a.root < b.root; });
    return out;
}

QList<CdDrive> Drives() { return DriveSource() ? DriveSource()() : SystemDrives(); }

// Ends with "/" so that file names can be appended directly; empty when the common folder is
// unknown.
QString ProductFolder() {
    int32_t csidl = 35;
    const QString common = Folders::SpecialFolder(csidl);
    return common.isEmpty() ? QString() : common + QStringLiteral("/Quorvane/");
}

// Copies the first file of `fromDir` named exactly `name` to `toPath`.
bool CopyExactName(const QString& fromDir, const QString& name, const QString& toPath) {
    const QDir dir(fromDir);
    if (!dir.exists()) return false;
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        // Names are compared from the listing with case respected, so a file differing only in
        // case is not taken, even where the file system would open it.
        if (n != name) continue;
        const QString src = dir.filePath(n);
        // Source and target may be the same file, which needs no copy. The existence test matters
        // because canonicalFilePath is empty for a missing file.
        if (QFileInfo(src).canonicalFilePath() == QFileInfo(toPath).canonicalFilePath() && QFileInfo::exists(toPath))
            return true;
        // Copy to a temporary name first so a failed copy leaves the old target.
        const QString tmp = toPath + QStringLiteral(".part");
        // QFile::copy does not overwrite, so a leftover ".part" file would make every later copy
        // fail.
        QFile::remove(tmp);
        if (!QFile::copy(src, tmp)) return false;
        // QFile::rename does not replace an existing file either, so the old target goes first,
        // once the full copy is ready.
        QFile::remove(toPath);
        if (!QFile::rename(tmp, toPath)) {
            QFile::remove(tmp);
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

void SetCdDriveSource(std::function<QList<CdDrive>()> source) { DriveSource() = std::move(source); }

QStringList ListCdDrives() {
    QStringList out;
    for (const CdDrive& d : Drives()) out << d.root;
    return out;
}

QString FindCdDrive(const QString& label, QString& drive) {
    for (const CdDrive& d : Drives()) {
        if (d.volumeName.isEmpty()) continue;   // no disc in the drive
        // A part of the name is enough: the label "Quorvane" matches a volume called "QUORVANE_2".
        // An empty label matches the first drive that has a name.
        if (d.volumeName.toLower().contains(label.toLower())) {
            drive = d.root;
            return d.volumeName;
        }
    }
    return QString();
}

bool CopySysparamFromCD(const QString& name) {
    try {
        QString root;
        if (FindCdDrive(QStringLiteral("Quorvane"), root).isEmpty()) return false;
        const QString target = ProductFolder();
        // The product folder must already exist; it is not created here.
        if (target.isEmpty() || !QFileInfo(target).isDir()) return false;
        const QString source = Folders::FindExisting(root + QStringLiteral("System Specific Files"));
        if (source.isEmpty()) return false;
        return CopyExactName(source, name, target + name);
    } catch (...) {
        return false;
    }
}

bool CopyDefaultSysparam(const QString& source, const QString& target) {
    try {
        const QString folder = ProductFolder();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
        // With source equal to target the result is true if the file exists, and nothing is
        // copied.
        return CopyExactName(folder, source, folder + target);
    } catch (...) {
        return false;
    }
}

} // namespace modCDUtils
