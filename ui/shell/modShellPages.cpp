/*
 * Gives frmSystemMainPage a factory for each of the shell's pages, keyed by the page's class name,
 * so that the main page can reach them by name. Each factory returns the page's shared Instance.
 * UnregisterPages replaces the same entries with empty factories.
 */
#include "ui/shell/modShellPages.h"

#include "ui/shell/frmSpectrILightILT950.h"
#include "ui/shell/frmSystemAbout.h"
#include "ui/shell/frmSystemBackupDataDirectory.h"
#include "ui/shell/frmSystemBackupReminder.h"
#include "ui/shell/frmSystemCopyFilesToLocations.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/frmSystemOptions.h"
#include "ui/shell/frmSystemOptionsPassword.h"
#include "ui/shell/frmSystemShareReminder.h"
#include "ui/shell/frmSystemTips.h"

namespace modShellPages {

namespace {
// Must hold the same names as RegisterPages: a page registered there but missing here would keep
// its factory after UnregisterPages.
const char* const kPages[] = {"frmSystemOptions",        "frmSystemOptionsPassword",     "frmSystemAbout",
                              "frmSystemTips",           "frmSystemBackupDataDirectory", "frmSystemBackupReminder",
                              "frmSystemCopyFilesToLocations", "frmSystemShareReminder", "frmSpectrILightILT950"};
}

// Instance() sits inside the lambdas, so registering does not itself ask for a page; that happens
// when a factory is called. A new page needs a line here and its name in kPages.
void RegisterPages() {
    using M = frmSystemMainPage;
    M::SetPageFactory(QStringLiteral("frmSystemOptions"), [] { return &frmSystemOptions::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSystemOptionsPassword"), [] { return &frmSystemOptionsPassword::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSystemAbout"), [] { return &frmSystemAbout::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSystemTips"), [] { return &frmSystemTips::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSystemBackupDataDirectory"), [] { return &frmSystemBackupDataDirectory::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSystemBackupReminder"), [] { return &frmSystemBackupReminder::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSystemCopyFilesToLocations"), [] { return &frmSystemCopyFilesToLocations::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSystemShareReminder"), [] { return &frmSystemShareReminder::Instance(); });
    M::SetPageFactory(QStringLiteral("frmSpectrILightILT950"), [] { return &frmSpectrILightILT950::Instance(); });
}

void UnregisterPages() {
    // The empty braces make an empty factory, which takes the place of the registered one.
    for (const char* p : kPages) frmSystemMainPage::SetPageFactory(QString::fromLatin1(p), {});
}

} // namespace modShellPages
