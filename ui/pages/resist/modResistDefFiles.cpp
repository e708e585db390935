/*
 * Turns the name typed on a page into a definition file and runs the save around callbacks that
 * the page supplies. Save works in a fixed order: blank check, overwrite question, gather, folder
 * creation, write, saved; a stop at one step skips those after it. When write returns false the
 * file system is examined afterwards to explain it, while a thrown error is reported with its own
 * description.
 */
#include "ui/pages/resist/modResistDefFiles.h"

#include "common/ErrorText.h"
#include "common/VBError.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFileInfo>

namespace modResistDefFiles {

namespace {
// Why the definition file at path (system spelling) was not written, as the
// file system shows it after the server's write failed.
QString WhyNotWritten(const QString& path) {
    // The tests go from the folder to the file, because a later one means little when an earlier
    // one has failed. The last branch is left for a target that looks writable from here.
    const QFileInfo file(Folders::Resolve(path));
    const QFileInfo folder(file.absolutePath());
    QString why;
    if (!folder.exists()) why = QStringLiteral("its folder does not exist");
    else if (!folder.isDir()) why = QStringLiteral("a file stands where its folder belongs");
    else if (file.isDir()) why = QStringLiteral("a folder of that name stands in its place");
    else if (file.exists() && !file.isWritable()) why = QStringLiteral("the file is read-only");
    else if (!folder.isWritable()) why = QStringLiteral("its folder cannot be written to");
    else why = QStringLiteral("the test server could not write it (the test log says why)");
    return path + QStringLiteral(" could not be written: ") + why + QStringLiteral(".");
}
}  // namespace

QString FileName(const DefFile& def, const QString& name) {
    // With the suffix .lstdef, the name Sweep becomes Sweep.lstdef, while Sweep.LSTDEF is kept as
    // typed.
    const QString file = name.contains(def.Suffix, Qt::CaseInsensitive) ? name : name + def.Suffix;
    return modResistPages::ExistingNameAnyCase(def.SubFolder, file);
}

bool Save(const DefFile& def, const QString& name, const std::function<void()>& gather,
          const std::function<bool(const QString& file)>& write, const std::function<void()>& saved) {
    const QString failed = QStringLiteral("Error: ") + def.Kind + QStringLiteral(" File save failed!");
    try {
        if (name.isEmpty()) {
            Desktop::MsgBox(QStringLiteral("Please enter or select a file name."), Desktop::vbExclamation);
            return false;
        }
        const QString file = FileName(def, name);
        if (modFileUtils::FileExists(modGlobals::G().gDataDir + def.SubFolder + file) &&
            Desktop::MsgBox(QStringLiteral("Do you want to overwrite this file?"), Desktop::vbYesNo | Desktop::vbExclamation) ==
                Desktop::vbNo)
            return false;
        // Runs after the name and the overwrite question are settled, so a refusal leaves the
        // setup untouched.
        gather();
        // A fresh data folder may not have the definition folder yet.
        QDir().mkpath(Folders::Resolve(modGlobals::G().gDataDir + def.SubFolder));
        if (!write(file)) {
            Desktop::MsgBox(failed + QStringLiteral("\r\n") + WhyNotWritten(modGlobals::G().gDataDir + def.SubFolder + file),
                            Desktop::vbExclamation);
            return false;
        }
        saved();
        return true;
    } catch (...) {
        // Exceptions from the callbacks end here as a message and a false result; they do not
        // travel on to the page.
        Desktop::MsgBox(failed + QStringLiteral("\r\n") + ErrorText::ToVBError(std::current_exception()).Description(),
                        Desktop::vbExclamation);
        return false;
    }
}

}  // namespace modResistDefFiles
