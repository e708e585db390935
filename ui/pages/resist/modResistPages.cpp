/*
 * Keeps a table of page factories by name and offers the helpers that the resistance pages share.
 * RegisterPages fills the table, Page runs a factory to get its form, and RunPage wraps the run
 * page in a link, either its own interface or an adapter that reaches the same members by name.
 * The remaining functions find a file whatever the case of its name, split a tab-separated
 * measurement row and work out accuracies from it.
 */
#include "ui/pages/resist/modResistPages.h"

#include "ui/pages/resist/frmResistTestAccuracyEstimate.h"
#include "ui/pages/resist/frmResistTestGraphT.h"
#include "ui/pages/resist/frmResistTestKeyMap.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/shell/frmSystemMainPage.h"

#include "platform/folders/Folders.h"
#include "ui/shell/modGlobals.h"

#include "common/VBConv.h"
#include "ui/forms/Form.h"

#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPointer>

#include <cmath>

namespace modResistPages {

namespace {
// A static inside the function is built on first use, so registration does not depend on the order
// in which the program's other statics are set up.
QHash<QString, PageFactory>& Factories() {
    static QHash<QString, PageFactory> f;
    return f;
}
}  // namespace

void RegisterPages() {
    // The set-up page is handed to the main page's own registry, so this function does not add it
    // to the table behind Page().
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmResistTestSetup"), [] { return &frmResistTestSetup::Instance(); });
    SetPageFactory(QStringLiteral("frmResistTestGraphT"), [] { return &frmResistTestGraphT::Instance(); });
    SetPageFactory(QStringLiteral("frmResistTestAccuracyEstimate"), [] { return &frmResistTestAccuracyEstimate::Instance(); });
    SetPageFactory(QStringLiteral("frmResistTestKeyMap"), [] { return &frmResistTestKeyMap::Instance(); });
    SetPageFactory(QStringLiteral("frmResistTestRecalibration"), [] { return &frmResistTestRecalibration::Instance(); });
    SetPageFactory(QStringLiteral("frmResistTestRun"), [] { return &frmResistTestRun::Instance(); });
}

void UnregisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmResistTestSetup"), {});
    for (const char* name : {"frmResistTestGraphT", "frmResistTestAccuracyEstimate", "frmResistTestKeyMap",
                             "frmResistTestRecalibration", "frmResistTestRun"})
        SetPageFactory(QString::fromLatin1(name), {});
}

// An empty factory takes the entry out, which is how UnregisterPages undoes RegisterPages.
void SetPageFactory(const QString& pageName, PageFactory factory) {
    if (factory) Factories().insert(pageName, std::move(factory));
    else Factories().remove(pageName);
}

QStringList PageNames() {
    QStringList names = Factories().keys();
    names.sort();
    return names;
}

Form* Page(const QString& pageName) {
    // For an unknown name QHash::value gives an empty function, and calling that would throw;
    // hence the test before the call.
    const PageFactory f = Factories().value(pageName);
    return f ? f() : nullptr;
}

QString ExistingNameAnyCase(const QString& subFolder, const QString& file) {
    const QDir dir(Folders::Resolve(modGlobals::G().gDataDir + subFolder));
    if (!dir.exists()) return file;
    // An exact match wins. On a case-sensitive file system two names may differ only in case, and
    // the spelling asked for is then preferred.
    if (QFileInfo::exists(dir.filePath(file))) return file;
    for (const QString& name : dir.entryList(QDir::Files))
        if (name.compare(file, Qt::CaseInsensitive) == 0) return name;
    return file;
}

namespace {
// A run page that offers its members by name only (properties and invokable
// methods of its meta-object) instead of the link interface.
class MetaRunLink : public RunPageLink {
public:
    // A QPointer turns null when the page is destroyed. The getters then answer false or 0 and the
    // other calls do nothing.
    QPointer<QObject> page;
    bool IsRunning() const override { return page && page->property("IsRunning").toBool(); }
    int NumTests() const override { return page ? page->property("NumTests").toInt() : 0; }
    bool MultiActive() const override { return page && page->property("MultiActive").toBool(); }
    void LoadEquilLabel(int ch, QLabel* label) override {
        if (page)
            QMetaObject::invokeMethod(page, "LoadEquilLabel", Qt::DirectConnection, Q_ARG(int, ch), Q_ARG(QLabel*, label));
    }
    void UpdateMeasureDelay(int delay, bool fromGraph) override {
        if (page)
            QMetaObject::invokeMethod(page, "UpdateMeasureDelay", Qt::DirectConnection, Q_ARG(int, delay),
                                      Q_ARG(bool, fromGraph));
    }
    // The direct connection runs the method before invokeMethod returns, so result can be passed
    // by reference and is filled when the caller looks at it.
    void GetAccuracyEstimate(int ch, Variant& result) override {
        if (page)
            QMetaObject::invokeMethod(page, "GetAccuracyEstimate", Qt::DirectConnection, Q_ARG(int, ch),
                                      Q_ARG(Variant&, result));
    }
};
}  // namespace

RunPageLink* RunPage() {
    Form* f = Page(QStringLiteral("frmResistTestRun"));
    if (!f) return nullptr;
    if (auto* link = dynamic_cast<RunPageLink*>(f)) return link;
    // One shared adapter is aimed at the current page on each call. Callers get a pointer to a
    // static object and must not delete it.
    static MetaRunLink meta;
    meta.page = f;
    return &meta;
}

QStringList RowFields(const QString& row) { return row.split(QLatin1Char('\t')); }

namespace {
// A field read as a number; 0 for one that spells none or is out of range.
double FieldNumber(const QString& text) {
    try {
        return VB::Val(text);
    } catch (const std::exception&) {
        return 0.0;
    }
}
bool IsBlank(const Variant& v) { return v.isEmpty() || v.isNull() || (v.isString() && v.toString().trimmed().isEmpty()); }
}  // namespace

// QStringList::value gives an empty text past the end, so a row with fewer than two fields yields
// 0 instead of failing.
float RowTj(const QString& row) { return float(FieldNumber(RowFields(row).value(1))); }

Variant AccuracyEstimate(const QString& row, const Variant& auxTemp1, const Variant& auxTemp2,
                         const Variant& auxTheta1, const Variant& auxTheta2, double slope) {
    const QStringList f = RowFields(row);
    const float tj = float(FieldNumber(f.value(1)));
    VBArray thetas = VBArray::Variants(1, 3), accuracies = VBArray::Variants(1, 3);
    // The size test lets a row without a sixth field show a blank theta rather than a misleading
    // 0.
    thetas.set(1, f.size() > 5 ? Variant(float(FieldNumber(f.value(5)))) : Variant(QString()));
    thetas.set(2, auxTheta1);
    thetas.set(3, auxTheta2);
    // Without a reading of Tr there is no difference to judge.
    Variant diffs[3];
    diffs[0] = f.size() > 3 && !f.value(3).trimmed().isEmpty() ? Variant(tj - float(FieldNumber(f.value(3)))) : Variant(QString());
    const Variant* aux[2] = {&auxTemp1, &auxTemp2};
    for (int i = 0; i < 2; ++i) {
        double t = 0;
        // A blank auxiliary temperature and one that does not convert to a number end up alike, as
        // a text element in diffs.
        bool ok = !IsBlank(*aux[i]);
        if (ok) {
            try {
                t = VB::CDbl(*aux[i]);
            } catch (const std::exception&) {
                ok = false;
            }
        }
        diffs[i + 1] = ok ? Variant(tj - float(t)) : Variant(QString());
    }
    // Worked example: a slope of -500 gives k = -1; with Tj 120 and Tr 20 the difference is 100,
    // and the accuracy is |-1 / 100| = 0.01, or 1 %.
    const float k = float(slope * 0.002);
    for (int i = 0; i < 3; ++i) {
        // A missing temperature is mapped to 0 so that it shares the branch which avoids dividing
        // by a zero difference.
        const double d = diffs[i].isString() ? 0.0 : diffs[i].toDouble();
        accuracies.set(i + 1, d == 0.0 ? Variant(QString()) : Variant(std::fabs(double(k) / d)));
    }
    VBArray out = VBArray::Variants(1, 2);
    out.set(1, Variant(thetas));
    out.set(2, Variant(accuracies));
    return Variant(out);
}

}  // namespace modResistPages
