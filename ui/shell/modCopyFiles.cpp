/*
 * Copies the files of one setup into a folder named after it, asking the operator before a newer
 * file is replaced. CopySetupFiles makes the root folder, proves with a trial copy that the setup
 * file exists and the folder can be written, then walks the folder table, whose index is the
 * folder kind. CopyChosen lists a source folder, filters the names through Chosen and hands the
 * rest to CopyOne. A helper gives up by throwing Stop, which CopySetupFiles turns into the error
 * text; files copied up to then stay at the destination.
 */
#include "ui/shell/modCopyFiles.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace modCopyFiles {

namespace {

// Carries the reason for giving up from any helper to CopySetupFiles. It does not derive from
// std::exception, so it needs its own catch clause there.
struct Stop {
    QString why;
};

bool EndsCi(const QString& name, const char* ending) { return name.endsWith(QLatin1String(ending), Qt::CaseInsensitive); }

// Pictures and spreadsheets are settled first, by the options, so the rules per folder kind see
// just the other files. A heating picture "S1_TZMets.jpg" is therefore copied when o[2] is set,
// although "_TZMets" keeps other heating files out.
bool Chosen(int kind, const CopyOptions& o, const QString& name) {
    if (EndsCi(name, ".jpg") || EndsCi(name, ".bmp")) return o[2];
    if (EndsCi(name, ".xls")) {
        if (!o[1]) return false;
        if (kind == kDirHeating && name.contains(QLatin1String("_Htgchar"), Qt::CaseInsensitive)) return false;
        return true;
    }
    if (kind == kDirHeating) {
        if (EndsCi(name, ".xml")) return false;
        if (name.contains(QLatin1String("_TZMets"), Qt::CaseInsensitive)) return false;
        if (EndsCi(name, ".txt") && name.contains(QLatin1String("_TDat"), Qt::CaseInsensitive)) return false;
    }
    if (kind == kDirCalib && name.endsWith(QLatin1String(".~"))) return false;
    return true;
}

void MakeFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return;
    // mkpath creates missing parent folders too, so the destination itself need not exist
    // beforehand.
    if (!QDir().mkpath(path)) throw Stop{QStringLiteral("The folder ") + path + QStringLiteral(" cannot be created.")};
}

// Copies one file; a newer file at the destination is replaced only when the
// operator says so.
void CopyOne(const QString& from, const QString& to) {
    const QFileInfo src(from), dst(to);
    if (dst.exists()) {
        // A destination file of equal or older date is replaced without a question.
        if (dst.lastModified() > src.lastModified()) {
            const int answer = Desktop::MsgBox(
                QStringLiteral("The file ") + to + QStringLiteral(" is newer than the file being copied.") +
                    QStringLiteral("\r\n") + QStringLiteral("Do you want to replace it?"),
                Desktop::vbYesNoCancel + Desktop::vbExclamation + Desktop::vbDefaultButton2, QStringLiteral("Quorvane"));
            if (answer == Desktop::vbCancel) throw Stop{QStringLiteral("Copying cancelled.")};
            // No keeps this one file and lets the loop in CopyChosen go on with the next; Cancel
            // above throws and ends the whole run.
            if (answer != Desktop::vbYes) return;
        }
        // QFile::copy refuses to write over an existing file, so the old one has to go first.
        if (!QFile::remove(to)) throw Stop{QStringLiteral("The file ") + to + QStringLiteral(" cannot be replaced.")};
    }
    if (!QFile::copy(from, to)) throw Stop{QStringLiteral("The file ") + from + QStringLiteral(" could not be copied to ") + to + QStringLiteral(".")};
}

void CopyChosen(int kind, const CopyOptions& o, const QString& source, const QString& target, const QString& setup) {
    const QDir dir(source);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // Calibration files of the setups are read from one folder without a setup level, so the
        // name must contain the setup name, letter case included.
        if (kind == kDirCalib && !setup.isEmpty() && !name.contains(setup)) continue;
        if (!Chosen(kind, o, name)) continue;
        CopyOne(dir.filePath(name), QDir(target).filePath(name));
    }
}

} // namespace

bool CopySetupFiles(const QString& setupName, const QString& destination, const CopyOptions& options, QString& error) {
    error.clear();
    const modGlobals::QuorvaneState& g = modGlobals::G();
    try {
        if (destination.isEmpty()) throw Stop{QStringLiteral("No destination folder.")};
        // The parts are joined as plain text, so destination must end with a separator: "D:/out/"
        // and "S1" give "D:/out/S1/".
        const QString root = Folders::Resolve(destination + setupName + QStringLiteral("/"));
        MakeFolder(root);
        // The destination must take a copy of the setup file.
        const QString setupFile = Folders::FindExisting(g.gDataDir + setupName);
        const QString probe = QDir(root).filePath(QFileInfo(setupFile).fileName() + QStringLiteral(".probe"));
        if (setupFile.isEmpty() || !QFileInfo(setupFile).isFile())
            throw Stop{QStringLiteral("The setup file ") + setupName + QStringLiteral(" was not found.")};
        // A probe left from an earlier run would make QFile::copy fail and look like a folder that
        // cannot be written.
        QFile::remove(probe);
        if (!QFile::copy(setupFile, probe)) throw Stop{QStringLiteral("The folder ") + root + QStringLiteral(" cannot be written.")};
        QFile::remove(probe);
        if (!g.gTestDirs.isArray()) throw Stop{QStringLiteral("The data folders are not known.")};
        const VBArray& dirs = g.gTestDirs.array();
        for (int i = dirs.LBound(); i <= dirs.UBound(); ++i) {
            const QString sub = VB::CStr(dirs.get(i));
            switch (i) {
            case kDirResist: case kDirPulse: case kDirHeating: case kDirWaveform: case kDirAnalysis: {
                const QString source = Folders::Resolve(g.gDataDir + sub + setupName + QStringLiteral("/"));
                const QDir sd(source);
                // A setup without files of this test type gets no empty folder at the destination.
                // The break leaves the switch, and the loop goes on.
                if (!sd.exists() || sd.entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty()) break;
                const QString target = Folders::Resolve(destination + setupName + QStringLiteral("/") + sub);
                MakeFolder(target);
                CopyChosen(i, options, source, target, setupName);
                break;
            }
            case kDirCalib: {
                const QString target = Folders::Resolve(destination + setupName + QStringLiteral("/") + sub);
                MakeFolder(target);
                CopyChosen(i, options, Folders::Resolve(g.gDataDir + sub), target, setupName);
                break;
            }
            case kDirSurge: case kDirPwrCycle:
                MakeFolder(Folders::Resolve(destination + setupName + QStringLiteral("/") + sub));
                break;
            default: break;
            }
        }
        return true;
    } catch (const Stop& s) {
        error = s.why;
        return false;
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

} // namespace modCopyFiles
