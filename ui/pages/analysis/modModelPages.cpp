/*
 * Holds what the model pages share and ties them to the shell. BuildFosterModel packs a network
 * into the nested Variant array form, and GeneratedCurveError judges the answer that comes back.
 * WhenActive delays work until a page's window is active, and ModelLineColumns splits a text line
 * into its R, tau and C columns. RegisterPages hands the shell the page factories, the save-name
 * sources and the model converter; UnregisterPages replaces these with empty values.
 */
#include "ui/pages/analysis/modModelPages.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "ui/graphing/modGraphics.h"
#include "ui/pages/analysis/frmAuxCompactRCModelGeneration.h"
#include "ui/pages/analysis/frmAuxCompactRCModelShow.h"
#include "ui/pages/analysis/frmAuxRcModelFileSimulation.h"
#include "ui/pages/analysis/frmAuxWaveFormSimulation.h"
#include "ui/pages/analysis/modModelGraphData.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modRcModelFiles.h"
#include "ui/shell/modRcModelService.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <memory>

namespace modModelPages {

namespace {
// A function-local static is built on first use, so the source can be set or read at any time
// without depending on static initialization order.
std::function<QString()>& RjcSource() {
    static std::function<QString()> source;
    return source;
}
}  // namespace

Variant VariantArray(int lb, const QList<Variant>& values) {
    VBArray a = VBArray::Variants(lb, lb + int(values.size()) - 1);
    for (int i = 0; i < values.size(); ++i) a.set(lb + i, values[i]);
    return Variant(std::make_shared<VBArray>(std::move(a)));
}

// The result is a 1-based pair: the stage count, then a table with tau in row 1 and R in row 2. R
// decides the count, so surplus tau values are dropped and absent ones become 0: tau {0.1} with R
// {2, 3} gives columns (0.1, 2) and (0, 3). The count is stored as int16_t, which limits it to
// 32767.
Variant BuildFosterModel(const std::vector<double>& tau, const std::vector<double>& R) {
    const int n = int(R.size());
    VBArray table(VarType::Variant, 1, 2, 1, n);
    for (int i = 1; i <= n; ++i) {
        table.set(1, i, Variant(i - 1 < int(tau.size()) ? tau[size_t(i) - 1] : 0.0));
        table.set(2, i, Variant(R[size_t(i) - 1]));
    }
    return VariantArray(1, {Variant(int16_t(n)), Variant(std::make_shared<VBArray>(std::move(table)))});
}

// A text from the server wins over the curve check. An empty string or Null counts as success only
// when the graph data holds a curve; an Empty result is an error even then.
QString GeneratedCurveError(const Variant& generateRet, const Variant& graphData) {
    const QString text = generateRet.isEmpty() || generateRet.isNull() ? QString() : generateRet.toString();
    if (!text.isEmpty()) return text;
    // The server leaves its result untouched when it could not take the
    // request: the graph data would then be the model computed before.
    if (generateRet.isEmpty() || !modModelGraphData::ModelDataHasCurve(graphData))
        return QStringLiteral("Error in GenerateRCModelData: no heating curve was computed for this model.");
    return QString();
}

void SetRjcPathSource(std::function<QString()> source) { RjcSource() = std::move(source); }

QString RjcPath() { return RjcSource() ? RjcSource()() : QString(); }

namespace {
// Checks every 10 ms and gives up waiting after 200 tries, about two seconds, then runs the action
// anyway. If the page is destroyed meanwhile, the action is dropped.
void TryWhenActive(const QPointer<Form>& target, int tries, const std::function<void()>& then) {
    if (!target) return;
    if (QApplication::activeWindow() != target && tries < 200) {
        QTimer::singleShot(10, target, [target, tries, then] { TryWhenActive(target, tries + 1, then); });
        return;
    }
    then();
}
}  // namespace

// The zero timer puts even the first check off to the event loop, so the action does not run
// inside the caller.
void WhenActive(Form* page, std::function<void()> then) {
    QPointer<Form> target(page);
    QTimer::singleShot(0, page, [target, then = std::move(then)] { TryWhenActive(target, 0, then); });
}

// The last run of three spaces separates R from tau; without one the whole line counts as R and C
// is undefined. A part that is not a number is shown as its trimmed text.
void ModelLineColumns(const QString& line, QString& rText, QString& tauText, QString& cText) {
    const QString fmt = QStringLiteral("0.000e+#");
    const int p = int(line.lastIndexOf(QStringLiteral("   ")));
    const QString rPart = p >= 0 ? line.left(p + 1) : line;
    const QString tPart = p >= 0 ? line.mid(p + 1) : QString();
    const auto r = VB::ParseNumber(rPart.trimmed());
    const auto t = VB::ParseNumber(tPart.trimmed());
    const float R = r ? float(*r) : std::nanf("");
    const float tau = t ? float(*t) : std::nanf("");
    rText = r ? VB::Format(Variant(R), fmt) : rPart.trimmed();
    tauText = t ? VB::Format(Variant(tau), fmt) : tPart.trimmed();
    // Written as !(R > 0) so that NaN is caught along with zero and negative values. Otherwise C
    // follows from tau = R * C: R 2 and tau 0.5 give 0.25.
    if (!(R > 0) || !t) cText = QStringLiteral("undefined");
    else cText = VB::Format(Variant(tau / R), fmt);
}

namespace {
// RegisterPages picks these names by index, so the order here must match the page types there.
const char* const kPages[] = {"frmAuxRcModelFileSimulation", "frmAuxCompactRCModelGeneration",
                              "frmAuxCompactRCModelShow", "frmAuxWaveFormSimulation"};

// Exists is asked first, so a page that was never created yields an empty name without a call to
// Instance.
template <class Page>
QString SaveNameOf() {
    return AnalysisPage::Exists<Page>() ? AnalysisPage::Instance<Page>().saveFName() : QString();
}
}  // namespace

void RegisterPages() {
    // The lambda puts off the call to Instance until the factory is invoked; registering creates
    // no page.
    frmSystemMainPage::SetPageFactory(QString::fromLatin1(kPages[0]),
                                      [] { return &AnalysisPage::Instance<frmAuxRcModelFileSimulation>(); });
    frmSystemMainPage::SetPageFactory(QString::fromLatin1(kPages[1]),
                                      [] { return &AnalysisPage::Instance<frmAuxCompactRCModelGeneration>(); });
    frmSystemMainPage::SetPageFactory(QString::fromLatin1(kPages[2]),
                                      [] { return &AnalysisPage::Instance<frmAuxCompactRCModelShow>(); });
    frmSystemMainPage::SetPageFactory(QString::fromLatin1(kPages[3]),
                                      [] { return &AnalysisPage::Instance<frmAuxWaveFormSimulation>(); });
    modGraphics::SetSaveNameSources({&SaveNameOf<frmAuxCompactRCModelGeneration>,
                                     &SaveNameOf<frmAuxWaveFormSimulation>,
                                     &SaveNameOf<frmAuxRcModelFileSimulation>});
    // The RC model file writer converts through the server whether or not a
    // model page was ever opened.
    modRcModelService::Register();
}

void UnregisterPages() {
    for (const char* name : kPages) frmSystemMainPage::SetPageFactory(QString::fromLatin1(name), {});
    modGraphics::SetSaveNameSources({});
    modRcModelFiles::SetFosterToCauer({});
}

}  // namespace modModelPages
