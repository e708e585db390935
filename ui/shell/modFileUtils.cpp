/*
 * Gives the shell its file tests, file name cutting, document opening, error boxes and the check
 * that the analyzer is running. The existence tests share Matches, which compares a wildcard
 * pattern with the entries of one folder, and UniqueFileName and ShowWiringDiagram build on them.
 * Failures are reported in different ways: some functions throw VBError, some return False, and
 * RemoveFile sets a flag after showing the message through ErrorMsg. CheckAnalyzerOn can go as far
 * as ending the program.
 */
#include "ui/shell/modFileUtils.h"

#include "common/VBError.h"
#include "common/VBString.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "platform/sound/Sound.h"
#include "ui/shell/frmSystemWarnAnalyzerOFF.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modStartup.h"
#include "ui/forms/Form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace modFileUtils {

namespace {

constexpr const char* kTitle = "Quorvane";

// Entries of the path's folder whose names match its last element (letter case
// ignored, wildcards allowed); files and/or folders.
QStringList Matches(const QString& path, bool files, bool dirs) {
    const QString p = Folders::FromSystem(path);
    const int cut = p.lastIndexOf(QLatin1Char('/'));
    // "/x" has its only slash at 0 and must search the root, not an empty folder name; a bare name
    // searches the current folder.
    const QString folder = cut >= 0 ? (cut == 0 ? QStringLiteral("/") : p.left(cut)) : QStringLiteral(".");
    const QString pattern = cut >= 0 ? p.mid(cut + 1) : p;
    if (pattern.isEmpty()) {
        // A path ending with a separator names the folder itself.
        const QString f = Folders::FindExisting(folder);
        if (f.isEmpty()) return {};
        return QFileInfo(f).isDir() && dirs ? QStringList{f} : QStringList{};
    }
    const QString dirPath = Folders::FindExisting(folder);
    if (dirPath.isEmpty()) return {};
    // A last element holding *, ? or a [ ] pair is read as a pattern, not as a literal name.
    const QRegularExpression re(
        QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion),
        QRegularExpression::CaseInsensitiveOption);
    // The whole name has to match; unanchored, the pattern "a.txt" would also accept
    // "data.txt.bak".
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions());
    QDir::Filters filters = QDir::Hidden | QDir::System;
    if (files) filters |= QDir::Files;
    // Without NoDotAndDotDot the pattern "*" would find "." and ".." even in an empty folder.
    if (dirs) filters |= QDir::Dirs | QDir::NoDotAndDotDot;
    QStringList out;
    const QDir dir(dirPath);
    for (const QFileInfo& fi : dir.entryInfoList(filters, QDir::Name)) {
        if (anchored.match(fi.fileName()).hasMatch()) out << fi.absoluteFilePath();
    }
    return out;
}

// The number and description of the error being handled by the caller.
void CurrentError(int& number, QString& description) {
    number = 0;
    description.clear();
    const std::exception_ptr e = std::current_exception();
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const VBError& x) {
        number = x.Number();
        description = x.Description();
    } catch (const std::exception& x) {
        description = QString::fromLocal8Bit(x.what());
    } catch (...) {
        description = QStringLiteral("Unknown error");
    }
}

} // namespace

// A missing path throws error 53 here, where DirExists and FileExists return False.
bool IsDirectory(const QString& path) {
    const QString p = Folders::FindExisting(path);
    if (p.isEmpty()) throw VBError(53, "IsDirectory", "File not found");
    return QFileInfo(p).isDir();
}

bool DirExists(const QString& path) {
    if (path.isEmpty()) return false;
    try {
        // Both flags are set, so a plain file of that name also gives True; IsDirectory tells the
        // two apart.
        return !Matches(path, true, true).isEmpty();
    } catch (...) {
        return false;
    }
}

// Folders do not count. With wildcards the question becomes whether at least one file matches, and
// an exception on the way counts as no.
bool FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    try {
        return !Matches(path, true, false).isEmpty();
    } catch (...) {
        return false;
    }
}

namespace {
bool NoProgramFor(const QString& path) {
    Desktop::MsgBox(QStringLiteral("No program is set up to open ") + Folders::Resolve(path) + QStringLiteral("."),
                    Desktop::vbOKOnly + Desktop::vbExclamation, kTitle);
    return false;
}
} // namespace

bool OpenDocument(const QString& path) {
    // NoProgramFor runs only when the desktop call returns False, and its own False then becomes
    // the result.
    return Desktop::OpenDocument(path) || NoProgramFor(path);
}

bool OpenDocumentAs(const QString& path, const QString& mimeType) {
    return Desktop::OpenDocumentAs(path, mimeType) || NoProgramFor(path);
}

void ShowWiringDiagram(const QString& deviceTypeName) {
    if (deviceTypeName == QLatin1String("Undesignated")) {
        Desktop::MsgBox(QStringLiteral("Please select a device type from the Device Selection menu!"),
                        Desktop::vbOKOnly, kTitle);
        return;
    }
    static const QList<QPair<QString, QString>> files = {
        {"Diode", "Diode.pdf"},
        {"Zener Diode", "Zener Diode.pdf"},
        {"NPN Transistor", "Bipolar NPN.pdf"},
        {"PNP Transistor", "Bipolar PNP.pdf"},
        {"P-Darlington Transistor", "P-Darlington.pdf"},
        {"N-channel MOSFET", "Nchan.pdf"},
        {"P-channel MOSFET", "Pchan.pdf"},
        {"SCR", "SCR&Triac.pdf"},
        {"TRIAC", "SCR&Triac.pdf"},
        {"IGBT", "IGBT.pdf"},
        {"Thermal Test Die", "Test Die.pdf"},
    };
    QString file;
    for (const auto& f : files)
        if (f.first == deviceTypeName) file = f.second;
    // A device type that is not in the table, letter case included, ends here without a message.
    if (file.isEmpty()) return;
    const QString path = modGlobals::G().gProgramDir + QStringLiteral("Test Appendix\\") + file;
    // FindExisting supplies the path as it is on disk, since the test before it ignores letter
    // case. The result of OpenDocument is not needed: it has already told the operator if no
    // program was found.
    if (FileExists(path)) OpenDocument(Folders::FindExisting(path));
    else Desktop::MsgBox(QStringLiteral("Wiring Diagram File not found!"), Desktop::vbOKOnly, kTitle);
}

void RemoveFile(const QString& path, bool& failed) {
    failed = false;
    const QString p = Folders::FindExisting(path);
    bool ok = false;
    // Starts as "not found" and is replaced by error 75 when the path is a folder or the deletion
    // fails.
    VBError err(53, "RemoveFile", "File not found");
    if (!p.isEmpty()) {
        if (QFileInfo(p).isDir()) err = VBError(75, "RemoveFile", "Path/File access error");
        else {
            QFile f(p);
            ok = f.remove();
            if (!ok) err = VBError(75, "RemoveFile", "Path/File access error");
        }
    }
    if (ok) return;
    failed = true;
    // The error is passed explicitly because none has been thrown; the overload without it would
    // look for an active exception.
    ErrorMsg(0, QString(),
             QStringLiteral("Could not delete ") + path + QStringLiteral(".") + QLatin1Char('\r') +
                 QStringLiteral("File(s) may be in use by another program."),
             err);
}

// Kind 0 beeps and shows routine, number, description and text; kind 1 shows the text alone; other
// kinds show nothing.
void ErrorMsg(int kind, const QString& procName, const QString& text, int errNumber, const QString& errDescription) {
    try {
        if (kind == 0) {
            Sound::AlertBeep();
            Desktop::MsgBox(QStringLiteral("Error in ") + procName + QStringLiteral(" - Error #") +
                                QString::number(errNumber) + QStringLiteral(".   ") + errDescription +
                                QLatin1Char('\r') + text,
                            Desktop::vbCritical + Desktop::vbOKOnly, kTitle);
        } else if (kind == 1) {
            Desktop::MsgBox(text, Desktop::vbExclamation + Desktop::vbOKOnly, kTitle);
        }
    } catch (...) {
        // The report channel itself never fails its caller.
    }
}

void ErrorMsg(int kind, const QString& procName, const QString& text, const VBError& err) {
    ErrorMsg(kind, procName, text, err.Number(), err.Description());
}

// Meant to be called from inside a catch block, where CurrentError can still read the exception.
void ErrorMsg(int kind, const QString& procName, const QString& text) {
    int number = 0;
    QString description;
    CurrentError(number, description);
    ErrorMsg(kind, procName, text, number, description);
}

QString FileNameFromPath(const QString& path) {
    if (path.trimmed().isEmpty()) return QString();
    // Either separator may come last, and -1 stands for none, so the larger position is the right
    // cut. A path ending in a separator gives an empty name.
    const int k = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return k >= 0 ? path.mid(k + 1) : path;
}

void SplitFileName(const QString& name, QString& base, QString& ext) {
    VB::SplitAtLastDot(name, base, ext);
}

// Cuts at the first dot, unlike SplitFileName: "a.b.dat" gives "b.dat".
QString GetExtension(const QString& name) {
    const QString n = name.trimmed();
    const int k = n.indexOf(QLatin1Char('.'));
    return k >= 0 ? n.mid(k + 1) : QString();
}

// The name is trimmed even when it has no underscore. "Run_1_Res" becomes "Run", and a leading
// underscore leaves an empty name.
void CutAtUnderscore(QString& name) {
    name = name.trimmed();
    const int k = name.indexOf(QLatin1Char('_'));
    if (k >= 0) name = name.left(k);
}

void CutAtDot(QString& name) {
    name = name.trimmed();
    const int k = name.indexOf(QLatin1Char('.'));
    if (k >= 0) name = name.left(k);
}

// The argument is ignored; the drive is always that of gDataDir. "C:\Data" gives "C:", and a
// folder without a colon gives an empty string.
QString GetDataDrive(const QString&) {
    const QString& d = modGlobals::G().gDataDir;
    const int k = d.indexOf(QLatin1Char(':'));
    return k >= 0 ? d.left(k + 1) : QString();
}

// Tries base + ending, then base_1, base_2 and so on. Nothing is created here, so a second call
// returns the same name until the caller has written the file.
QString UniqueFileName(const QString& base, const QString& ending) {
    QString name = base + ending;
    if (!FileExists(name)) return name;
    for (int n = 1;; ++n) {
        name = base + QLatin1Char('_') + QString::number(n) + ending;
        if (!FileExists(name)) return name;
    }
}

bool CheckAnalyzerOn() {
    bool result = true;
    short faultType = 0;
    QString message;
    if (modGlobals::TheSystem()->CheckDasOperation(faultType, message)) return true;

    frmSystemWarnAnalyzerOFF& warn = frmSystemWarnAnalyzerOFF::Instance();
    warn.DefineErrorType(faultType, message);
    warn.Show(vbModal);
    // Fault type 4 only warns: the caller may go on once the box is closed.
    if (faultType == 4) return true;

    result = false;
    // The answer is read while the form is still loaded. False is returned whatever it is; it only
    // decides whether the program carries on or shuts down.
    const bool ok = warn.okDasOperation();
    warn.Unload();
    if (!ok) {
        // Shutdown order: settings are written first, then the main page is unloaded if there is
        // one and it is loaded, and cleanup runs before the program ends.
        modIniFiles::WriteQuorvaneIni();
        if (Form* main = modPageStack::MainPage(); main && main->IsLoaded()) main->Unload();
        modStartup::AppCleanup();
        modStartup::EndProgram();
    }
    return result;
}

// QFile::copy refuses to overwrite, so an existing target has to go first. The source is removed
// last, so a failed copy leaves it in place. Each failing step throws a VBError carrying the
// caller's routine name: 70 for the old target, 75 for the copy or the source.
void MoveFileOver(const QString& src, const QString& dest, const char* routine) {
    if (QFileInfo::exists(dest) && !QFile::remove(dest)) throw VBError(70, routine, "Permission denied");
    if (!QFile::copy(src, dest)) throw VBError(75, routine, "Path/File access error");
    if (!QFile::remove(src)) throw VBError(75, routine, "Path/File access error");
}

} // namespace modFileUtils
