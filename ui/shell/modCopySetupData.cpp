/*
 * Copies the files of one setup into a folder named after it, replacing files of the same name
 * without asking. CopySetupManifest makes the root folder, tests it with a trial copy of the setup
 * file and walks the folder table by index. CopySetupFolderFiles copies the names of one folder
 * that Accepted lets through. A copy that fails gives a plain false, while an exception, such as
 * the one from EnsureFolder, is shown in a message box first. Either way the run ends there and
 * files already copied remain.
 */
#include "ui/shell/modCopySetupData.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace modCopySetupData {

namespace {

bool EndsCi(const QString& name, const char* ending) {
    return name.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}
bool IsPicture(const QString& name) { return EndsCi(name, ".jpg") || EndsCi(name, ".bmp"); }

// Copies one file over any file of the same name.
bool CopyReplacing(const QString& from, const QString& to) {
    // QFile::copy does not overwrite, so an existing target is removed first; if that fails,
    // nothing is copied.
    if (QFileInfo::exists(to) && !QFile::remove(to)) return false;
    return QFile::copy(from, to);
}

// Creates the folder when missing; raises with the reason when it cannot.
void EnsureFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return;
    // mkdir makes one level only, so the parent must exist: CopySetupManifest creates the root
    // before the folders below it, and the destination has to be there already.
    if (!QDir().mkdir(path)) throw VBError(76, QString(), QStringLiteral("Path not found"));
}

// Decides by folder kind whether a file travels. Pictures and spreadsheets follow options[2] and
// options[1]; the remaining rules apply to other files.
bool Accepted(int kind, const CopyOptions& options, const QString& name, const QString& setupName) {
    switch (kind) {
        case kDirResist: case kDirPulse: case kDirWaveform: case kDirAnalysis:
            if (IsPicture(name)) return options[2];
            if (EndsCi(name, ".xls")) return options[1];
            return true;
        case kDirHeating:
            if (IsPicture(name)) return options[2];
            // Spreadsheets with "_Htgchar" in the name stay behind even when options[1] is set.
            if (EndsCi(name, ".xls"))
                return !name.contains(QStringLiteral("_Htgchar"), Qt::CaseInsensitive) && options[1];
            return IsCopiedHeatingFile(name);
        case kDirCalib: case kDirSurge: case kDirPwrCycle:
            // These kinds also need the setup name in the file name, compared with letter case.
            // For calibration this picks the setup's files out of a folder that has no setup
            // level.
            if (!setupName.isEmpty() && !name.contains(setupName)) return false;
            if (IsPicture(name)) return options[2];
            if (EndsCi(name, ".xls")) return options[1];
            if (EndsCi(name, ".~")) return false;
            return true;
        // An unknown kind accepts nothing, so CopySetupFolderFiles then copies no file and still
        // returns true.
        default: return false;
    }
}

// Hidden and system files count, as they do in the copying loop, so a folder holding only those is
// not passed over. Subfolders do not count.
bool HasFiles(const QString& folder) {
    const QDir dir(folder);
    return dir.exists() && !dir.entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

}  // namespace

bool IsCopiedHeatingFile(const QString& fileName) {
    if (EndsCi(fileName, ".xml")) return false;
    if (fileName.contains(QStringLiteral("_TZMets"), Qt::CaseInsensitive)) return false;
    // Both conditions must hold: "S1_TDat1.txt" stays behind, while "S1_TDat1.csv" and
    // "S1_Htgchar.txt" are copied.
    if (EndsCi(fileName, ".txt") && fileName.contains(QStringLiteral("_TDat"), Qt::CaseInsensitive)) return false;
    return true;
}

bool CopySetupFolderFiles(int folderIndex, const CopyOptions& options, const QString& sourceFolder,
                          const QString& targetFolder, const QString& setupName) {
    const QDir source(Folders::Resolve(sourceFolder));
    // A missing source counts as failure. CopySetupManifest asks HasFiles first for the folders
    // per setup, but not for the calibration folder, whose absence therefore ends the run with
    // false.
    if (!source.exists()) return false;
    const QString target = Folders::Resolve(targetFolder);
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!Accepted(folderIndex, options, name, setupName)) continue;
        if (!CopyReplacing(source.filePath(name), QDir(target).filePath(name))) return false;
    }
    return true;
}

bool CopySetupManifest(const QString& setupName, const QString& destination, const CopyOptions& options) {
    const auto& g = modGlobals::G();
    try {
        const QString rootName = destination + setupName + QStringLiteral("/");
        const QString root = Folders::Resolve(rootName);
        EnsureFolder(root);
        // Probe: the setup file must exist and the destination must take a copy.
        const QString probe = QDir(root).filePath(setupName);
        // The empty name is tested first, because the path would otherwise be that of the data
        // folder itself.
        if (setupName.isEmpty() || !CopyReplacing(Folders::Resolve(g.gDataDir + setupName), probe)) return false;
        QFile::remove(probe);
        const VBArray& dirs = g.gTestDirs.array();
        for (int i = 0; i <= dirs.UBound(); ++i) {
            const QString dirName = VB::CStr(dirs.get(i));
            switch (i) {
                case kDirCalib: {
                    const QString target = Folders::Resolve(rootName + dirName);
                    EnsureFolder(target);
                    if (!CopySetupFolderFiles(i, options, g.gDataDir + dirName, target, setupName)) return false;
                    break;
                }
                case kDirResist: case kDirPulse: case kDirHeating: case kDirSurge: case kDirWaveform:
                case kDirAnalysis: case kDirPwrCycle: {
                    // Table entries are joined directly to the setup name and so bring their own
                    // separator: "Analysis\" and "S1" give "Analysis\S1/", which Folders::Resolve
                    // then turns into a usable path.
                    const QString source = g.gDataDir + dirName + setupName + QStringLiteral("/");
                    // Leaves the switch, not the loop: a test type without files is skipped and
                    // gets no folder at the destination.
                    if (!HasFiles(Folders::Resolve(source))) break;
                    const QString target = Folders::Resolve(rootName + dirName);
                    EnsureFolder(target);
                    if (!CopySetupFolderFiles(i, options, source, target, setupName)) return false;
                    break;
                }
                default: break;  // certificates, thermocouple logs and pulse batches stay
            }
        }
        return true;
    } catch (const std::exception& e) {
        Desktop::MsgBox(QStringLiteral("CopySetupManifest Error: ") + QString::fromLocal8Bit(e.what()), Desktop::vbOKOnly,
                        QStringLiteral("Quorvane"));
        return false;
    }
}

}  // namespace modCopySetupData
