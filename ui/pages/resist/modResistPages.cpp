#include "ui/pages/resist/modResistPages.h"

#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/shell/frmSystemMainPage.h"

#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QHash>

namespace modResistPages {

namespace {
QHash<QString, PageFactory>& Factories() {
    static QHash<QString, PageFactory> f;
    return f;
}
}  // namespace

void RegisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmResistTestSetup"), [] { return &frmResistTestSetup::Instance(); });
    SetPageFactory(QStringLiteral("frmResistTestRecalibration"), [] { return &frmResistTestRecalibration::Instance(); });
    SetPageFactory(QStringLiteral("frmResistTestRun"), [] { return &frmResistTestRun::Instance(); });
}

void UnregisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmResistTestSetup"), {});
    SetPageFactory(QStringLiteral("frmResistTestRecalibration"), {});
    SetPageFactory(QStringLiteral("frmResistTestRun"), {});
}

void SetPageFactory(const QString& pageName, PageFactory factory) {
    if (factory) Factories().insert(pageName, std::move(factory));
    else Factories().remove(pageName);
}

Form* Page(const QString& pageName) {
    const PageFactory f = Factories().value(pageName);
    return f ? f() : nullptr;
}

QString ExistingNameAnyCase(const QString& subFolder, const QString& file) {
    const QDir dir(Folders::Resolve(modGlobals::G().gDataDir + subFolder));
    if (!dir.exists()) return file;
    if (QFileInfo::exists(dir.filePath(file))) return file;
    for (const QString& name : dir.entryList(QDir::Files))
        if (name.compare(file, Qt::CaseInsensitive) == 0) return name;
    return file;
}

}  // namespace modResistPages
