/*
 * Registers the tool pages by name and installs the callbacks through which shell and graphing
 * code reach the SOA and derating pages. Each factory hands out the page's own shared instance
 * when the name is looked up. The callbacks that use a page ask Exists first, so saving a graph or
 * reporting an error does not bring up a page nobody opened. UnregisterPages works from the list
 * in Names and then replaces the callbacks with empty ones.
 */
#include "ui/pages/analysis/modAuxToolPages.h"

#include "ui/graphing/frmAuxGraphT.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/pages/analysis/frmAuxGanWiz.h"
#include "ui/pages/analysis/frmAuxPowerDerating.h"
#include "ui/pages/analysis/frmAuxResistanceComparison.h"
#include "ui/pages/analysis/frmAuxResistanceNetworkComputing.h"
#include "ui/pages/analysis/frmAuxSOAplot.h"
#include "ui/pages/analysis/frmAuxThermocoupleLogging.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modDataFolders.h"

#include <QGroupBox>
#include <QLabel>
#include <QStringList>

namespace modAuxToolPages {

namespace {
// The names to take out again. It must hold the same names as the calls in RegisterPages: a page
// added there but not here would stay registered after UnregisterPages.
const QStringList& Names() {
    static const QStringList names{QStringLiteral("frmAuxThermocoupleLogging"),
                                   QStringLiteral("frmAuxResistanceComparison"),
                                   QStringLiteral("frmAuxSOAplot"),
                                   QStringLiteral("frmAuxPowerDerating"),
                                   QStringLiteral("frmAuxResistanceNetworkComputing"),
                                   QStringLiteral("frmAuxGanWiz")};
    return names;
}
}  // namespace

void RegisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxThermocoupleLogging"),
                                      [] { return &frmAuxThermocoupleLogging::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxResistanceComparison"),
                                      [] { return &frmAuxResistanceComparison::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxSOAplot"), [] { return &frmAuxSOAplot::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxPowerDerating"),
                                      [] { return &frmAuxPowerDerating::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxResistanceNetworkComputing"),
                                      [] { return &frmAuxResistanceNetworkComputing::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxGanWiz"), [] { return &frmAuxGanWiz::Instance(); });
    // The graph files of the SOA and derating plots go to the folder each
    // page names (an unopened page names none).
    modDataFolders::SetAnalysisFolderSources(
        {[] { return frmAuxPowerDerating::Exists() ? frmAuxPowerDerating::Instance().PwrDerateDataFolderName() : QString(); },
         [] { return frmAuxSOAplot::Exists() ? frmAuxSOAplot::Instance().SOAdataFolderName() : QString(); },
         [](const QString& folder, const QString& baseName) { modGraphics::WriteSOACoords(folder, baseName); }});
    // The text goes to the SOA page's error label, and is dropped when that page does not exist.
    frmAuxGraphT::SetSOAErrorLabel([](const QString& text) {
        if (frmAuxSOAplot::Exists()) frmAuxSOAplot::Instance().LabelErrMsg->setText(text);
    });
}

void UnregisterPages() {
    // Empty factories remove the names. The two calls after the loop drop the folder and label
    // callbacks, which would otherwise go on reaching into the pages.
    for (const QString& n : Names()) frmSystemMainPage::SetPageFactory(n, {});
    modDataFolders::SetAnalysisFolderSources({});
    frmAuxGraphT::SetSOAErrorLabel({});
}

}  // namespace modAuxToolPages
