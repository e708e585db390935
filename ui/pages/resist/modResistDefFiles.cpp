#include "ui/pages/resist/modResistDefFiles.h"

#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"

#include <QDir>

namespace modResistDefFiles {

QString FileName(const DefFile& def, const QString& name) {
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
        gather();
        // A fresh data folder may not have the definition folder yet.
        QDir().mkpath(Folders::Resolve(modGlobals::G().gDataDir + def.SubFolder));
        if (!write(file)) {
            Desktop::MsgBox(failed, Desktop::vbExclamation);
            return false;
        }
        saved();
        return true;
    } catch (...) {
        Desktop::MsgBox(failed, Desktop::vbExclamation);
        return false;
    }
}

}  // namespace modResistDefFiles
