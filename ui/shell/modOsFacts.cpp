/*
 * Names the running system, looks up shell folders and moves certificate text files out of the
 * base folder. GetOSVersion takes its numbers from the kernel version and has OSName turn them
 * into a name. SpecialFolder leaves a failed lookup to its caller by raising, while
 * CopyCalibrationFiles catches VBErrors itself, shows them and ends the program.
 */
#include "ui/shell/modOsFacts.h"

#include "common/VBError.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modStartup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace modOsFacts {

QString OSName(int32_t platformId, int32_t major, int32_t minor) {
    if (platformId == 2) {
        // For platform 2 all majors from 5 up share this line, so the minor alone decides: 5.0 and
        // 6.0 give Win2K, 5.1 and 6.8 give WinXP.
        if (major >= 5) return minor >= 1 ? QStringLiteral("WinXP") : QStringLiteral("Win2K");
        if (major == 4) return QStringLiteral("WinNT");
        return QStringLiteral("Unknown OS");
    }
    if (major >= 5) return QStringLiteral("Windows ME");
    if (major == 4) return minor >= 1 ? QStringLiteral("Windows 98") : QStringLiteral("Windows 95");
    return QStringLiteral("Unknown OS");
}

void GetOSVersion(QString& name, QString& version, bool& isNT) {
    isNT = false;
    // The kernel's version stands in for the system version; this platform is
    // of the family with network shares and tones (platform identifier 2).
    const QStringList parts = QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[.-]")));
    // A missing or non-numeric part counts as 0. "5.15.0-91-generic" gives 5, 15 and 0, hence the
    // name "WinXP " with its trailing blank and "Version: 5.15.0".
    const int major = parts.size() > 0 ? parts[0].toInt() : 0;
    const int minor = parts.size() > 1 ? parts[1].toInt() : 0;
    const int build = parts.size() > 2 ? parts[2].toInt() : 0;
    const int platformId = 2;
    name = OSName(platformId, major, minor) + QLatin1Char(' ');   // no service-pack text here
    version = QStringLiteral("Version: %1.%2.%3").arg(major).arg(minor).arg(build);
    isNT = platformId == 2;
}

QString SpecialFolder(int32_t& csidl) {
    const QString path = Folders::SpecialFolder(csidl);
    if (path.isEmpty()) throw VBError(513, "SpecialFolder", "The folder path could not be detected");
    return path;
}

bool CopyCalibrationFiles() {
    // The base folder must end in a separator, since the subfolder is appended to it directly.
    const QString base = modGlobals::G().gBaseDir;
    try {
        // The server's own name of the certificate folder, so that the
        // certificate pages find what is moved here.
        const QString certDir = Folders::Resolve(base + QStringLiteral("Data\\CalCerts"));
        if (!QFileInfo(certDir).isDir() && !QDir().mkpath(certDir))
            throw VBError(75, "CopyCalibrationFiles", "Path/File access error");
        const QDir dir(Folders::Resolve(base));
        // The names are listed in full before the first move, so taking files out of the folder
        // does not disturb the loop.
        for (const QString& n : dir.entryList(QDir::Files)) {
            if (!n.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) continue;
            // The prefix is matched by case, the extension is not: KS7CAL01.TXT is moved,
            // ks7cal01.txt stays.
            if (!n.startsWith(QLatin1String("KS7CAL"))) continue;
            const QString src = dir.filePath(n);
            const QString dst = certDir + QLatin1Char('/') + n;
            modFileUtils::MoveFileOver(src, dst, "CopyCalibrationFiles");
        }
        return true;
    } catch (const VBError& e) {
        // Files moved before the failure are not moved back.
        Desktop::MsgBox(QStringLiteral("Error in CopyCalibrationFiles: ") + e.Description(), Desktop::vbOKOnly,
                        QStringLiteral("Quorvane"));
        modStartup::EndProgram();
        return false;
    }
}

} // namespace modOsFacts
