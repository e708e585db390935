/*
 * Connects page names to the program's page registry and opens pages through it. Registration
 * stores a factory under each name, and a page is fetched only when a name is looked up.
 * RegisterPages also hands the graph window and the RC model page small callbacks into the JEDEC
 * page. Their readers ask Exists first and answer 0 or an empty text when that page does not
 * exist. UnregisterPages clears the same names and callbacks, so the two functions must be kept in
 * step.
 */
#include "ui/pages/analysis/modAnalysisPages.h"

#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/frmAuxAnalysisMenu.h"
#include "ui/pages/analysis/frmAuxHeatingComparison.h"
#include "ui/pages/analysis/frmAuxRjcJEDEC.h"
#include "ui/pages/analysis/frmAuxStructureFunctionComparison.h"
#include "ui/pages/analysis/modModelPages.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/modAuxToolPages.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"

#include <QStringList>

namespace modAnalysisPages {

bool HasPage(const QString& pageName) { return frmSystemMainPage::HasPage(pageName); }

Form* Page(const QString& pageName) { return frmSystemMainPage::CreatePage(pageName); }

bool GoToPage(Form* callingPage, const QString& pageName) {
    Form* page = Page(pageName);
    if (!page) return false;
    modPageStack::GoToPage(callingPage, page);
    return true;
}

namespace {
// The names registered, for UnregisterPages.
QStringList& Registered() {
    static QStringList names;
    return names;
}
// The factory returns the address of the page's shared instance, so repeated lookups give the same
// object and the registry's callers must not delete it. Registering a name twice replaces the
// factory but lists the name once.
template <class Page>
void Register(const char* name) {
    const QString n = QString::fromLatin1(name);
    frmSystemMainPage::SetPageFactory(n, [] { return &AnalysisPage::Instance<Page>(); });
    if (!Registered().contains(n)) Registered() << n;
}
}  // namespace

QString TaskInfoText(int16_t taskType) {
    // The server call can throw, and the text is only informative, so any exception ends in the
    // empty string below.
    try {
        if (modGlobals::G().gTestMgr) return modGlobals::G().gTestMgr->System()->GetTaskInfo(taskType);
    } catch (...) {
    }
    return QString();
}

// One line per page.
void RegisterPages() {
    Register<frmAuxAnalysisMenu>("frmAuxAnalysisMenu");
    Register<frmAuxHeatingComparison>("frmAuxHeatingComparison");
    Register<frmAuxStructureFunctionComparison>("frmAuxStructureFunctionComparison");
    Register<frmAuxRjcJEDEC>("frmAuxRjcJEDEC");
    // The graph window marks and corrects the JEDEC page's Rjc.
    frmTestGraphTiles::SetJedecPage(
        {[] { return AnalysisPage::Exists<frmAuxRjcJEDEC>() ? AnalysisPage::Instance<frmAuxRjcJEDEC>().JEDEC_Rjc() : 0.0f; },
         [](float v) { AnalysisPage::Instance<frmAuxRjcJEDEC>().OverRideRjc(v); }});
    modModelPages::RegisterPages();
    modAuxToolPages::RegisterPages();
    // The RC model page simulates the transient Rjc model the JEDEC page saved.
    modModelPages::SetRjcPathSource(
        [] { return AnalysisPage::Exists<frmAuxRjcJEDEC>() ? AnalysisPage::Instance<frmAuxRjcJEDEC>().RjcPath() : QString(); });
}

void UnregisterPages() {
    // An empty factory takes a name out of the registry. The list is cleared only after this loop
    // has used it.
    for (const QString& n : Registered()) frmSystemMainPage::SetPageFactory(n, {});
    Registered().clear();
    frmTestGraphTiles::SetJedecPage({});
    modModelPages::UnregisterPages();
    modAuxToolPages::UnregisterPages();
    modModelPages::SetRjcPathSource({});
}

}  // namespace modAnalysisPages
