#include "ui/pages/modProgramPages.h"

#include "ui/pages/analysis/modAnalysisPages.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modShellPages.h"

#include <QCoreApplication>

namespace modProgramPages {

void NameApplication() { QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName)); }

void RegisterPages() {
    modShellPages::RegisterPages();
    modResistPages::RegisterPages();
    modJcnCalibPages::RegisterPages();
    modHeatingPages::RegisterPages();
    frmHeatingCharTestGraphT::Register();
    modCalibPages::RegisterPages();
    modPulsePages::RegisterPages();
    modPwrCycPages::RegisterPages();
    modAnalysisPages::RegisterPages();
}

QStringList PageNames() {
    QStringList names = frmSystemMainPage::PageNames() + modResistPages::PageNames() + modCalibPages::PageNames();
    names.sort();
    names.removeDuplicates();
    return names;
}

Form* Page(const QString& pageName) {
    if (frmSystemMainPage::HasPage(pageName)) return frmSystemMainPage::CreatePage(pageName);
    if (Form* page = modResistPages::Page(pageName)) return page;
    return modCalibPages::Page(pageName);
}

}  // namespace modProgramPages
