/*
 * Registers the power cycling pages by name and gives them shared state and tolerant access to the
 * setup record, a Variant holding an array whose elements can be arrays per port. Reads go through
 * Field, which yields Empty for a missing element, and the typed readers turn that into a fallback
 * or an empty text. Writes go through SetField, and SetPortValue uses both to change one port's
 * element. ReadWriteOnGoing exchanges such a record with the server and needs the test manager in
 * the globals.
 */
#include "ui/pages/pwrcycle/modPwrCycPages.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "ui/pages/pwrcycle/frmPwrCycCondEdit.h"
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycTestCond.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRecal.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"
#include "ui/pages/pwrcycle/frmPwrCycSetTarnDUT.h"
#include "ui/pages/pwrcycle/frmAuxPwrCycWizard.h"
#include "ui/pages/pwrcycle/frmPwrCycTestGraphT.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modGlobals.h"

#include <cmath>

using modGlobals::G;

namespace modPwrCycPages {

// The one state object is made at the first call and lives until the program ends; callers get a
// reference, so their changes are seen by all pages.
PwrCycState& PC() {
    static PwrCycState state;
    return state;
}

// Assigns over the same object, so references taken from PC() earlier stay valid and see the start
// values.
void ResetState() { PC() = PwrCycState(); }

// The lambdas put off Instance() until a factory is called, so registering creates no form. The
// main page and modResistPages keep separate tables, so a page opened from both needs an entry in
// each.
void RegisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmPwrCycPulseSetup"), [] { return &frmPwrCycPulseSetup::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmPwrCycSetTarnDUT"), [] { return &frmPwrCycSetTarnDUT::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxPwrCycWizard"), [] { return &frmAuxPwrCycWizard::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmAuxPwrCycWizard"), [] { return &frmAuxPwrCycWizard::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPwrCycPulseSetup"), [] { return &frmPwrCycPulseSetup::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPwrCycInitResume"), [] { return &frmPwrCycInitResume::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPwrCycTestCond"), [] { return &frmPwrCycTestCond::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPwrCycCondEdit"), [] { return &frmPwrCycCondEdit::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPwrCycTestRecal"), [] { return &frmPwrCycTestRecal::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPwrCycTestRun"), [] { return &frmPwrCycTestRun::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPwrCycTestGraphT"), [] { return &frmPwrCycTestGraphT::Instance(); });
}

// Mirrors RegisterPages: a name added to either table there needs its empty factory here.
void UnregisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmPwrCycPulseSetup"), {});
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmPwrCycSetTarnDUT"), {});
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxPwrCycWizard"), {});
    for (const char* n : {"frmPwrCycPulseSetup", "frmPwrCycInitResume", "frmPwrCycTestCond", "frmPwrCycCondEdit",
                          "frmPwrCycTestRecal", "frmPwrCycTestRun", "frmAuxPwrCycWizard", "frmPwrCycTestGraphT"})
        modResistPages::SetPageFactory(QString::fromLatin1(n), {});
}

// The cast gives null both when there is no page and when the page does not implement the link, so
// callers check for null.
GraphPageLink* GraphLink() { return dynamic_cast<GraphPageLink*>(Page(QStringLiteral("frmPwrCycTestGraphT"))); }

Form* Page(const QString& pageName) {
    if (pageName == QLatin1String("frmResistTestSetup")) return &frmResistTestSetup::Instance();
    return modResistPages::Page(pageName);
}

double Num(const QString& text) {
    try {
        return VB::Val(text);
    } catch (...) {
        return 0.0;
    }
}

// Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
double RoundEven(double v) { return std::nearbyint(v); }

Variant Field(const Variant& rec, int i) {
    if (!rec.isArray()) return Variant();
    const VBArray& a = rec.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

QString FieldText(const Variant& rec, int i) {
    try {
        const Variant v = Field(rec, i);
        return v.isEmpty() || v.isNull() || v.isArray() ? QString() : VB::CStr(v);
    } catch (...) {
        return QString();
    }
}

// The fallback covers a missing, Empty or array field and a failing conversion. Text goes through
// Num instead, so a field holding "abc" gives 0, not the fallback.
double FieldDbl(const Variant& rec, int i, double fallback) {
    try {
        const Variant v = Field(rec, i);
        if (v.isEmpty() || v.isArray()) return fallback;
        if (v.type() == VarType::String) return Num(v.toString());
        return VB::CDbl(v);
    } catch (...) {
        return fallback;
    }
}

int FieldInt(const Variant& rec, int i, int fallback) {
    const double d = FieldDbl(rec, i, fallback);
    return int(RoundEven(d));
}

double PortValue(const Variant& rec, int field, int port, double fallback) {
    const Variant a = Field(rec, field);
    if (!a.isArray()) return fallback;
    try {
        const VBArray& v = a.array();
        if (v.dims() != 1 || port < v.LBound() || port > v.UBound()) return fallback;
        const Variant e = v.get(port);
        return e.isEmpty() ? fallback : VB::CDbl(e);
    } catch (...) {
        return fallback;
    }
}

// A rec that is no array is replaced by a new one of 1 to 31; an index outside the bounds is
// dropped silently.
void SetField(Variant& rec, int i, const Variant& v) {
    if (!rec.isArray()) rec = Variant(VBArray::Variants(1, 31));
    VBArray& a = rec.array();
    if (i >= a.LBound() && i <= a.UBound()) a.set(i, v);
}

void SetPortValue(Variant& rec, int field, int port, const Variant& v) {
    Variant arr = Field(rec, field);
    // An array that does not cover ports 1 to 32 is rebuilt and its overlapping elements are kept:
    // from one of 1 to 8, ports 1 to 8 are copied and 9 to 32 keep the new array's start value.
    if (!arr.isArray() || arr.array().dims() != 1 || arr.array().LBound() > 1 || arr.array().UBound() < kPorts) {
        VBArray fresh(field == kSPC_PortStatus ? VarType::Long : VarType::Single, 1, kPorts);
        if (arr.isArray() && arr.array().dims() == 1)
            for (int p = std::max(1, arr.array().LBound()); p <= std::min(kPorts, arr.array().UBound()); ++p)
                fresh.set(p, arr.array().get(p));
        arr = Variant(fresh);
    }
    arr.array().set(port, v);
    // Field returned the array by value, so the changed one has to be put back into the record.
    SetField(rec, field, arr);
}

QString DataFileBase(const QString& typed) {
    QString name = typed.trimmed();
    // Any three characters after the dot count as an extension: "Run7.txt" becomes "Run7", while
    // "Run7.data" stays whole. This comes before the suffix test, which looks only at the end of
    // the name.
    if (name.size() > 4 && name.at(name.size() - 4) == QLatin1Char('.')) name.chop(4);
    if (name.endsWith(QLatin1String("_PCyc"), Qt::CaseInsensitive)) name.chop(5);
    return name.trimmed();
}

QString TestDir(int which) {
    try {
        return VB::CStr(G().gTestDirs.array().get(which));
    } catch (...) {
        return QString();
    }
}

QString WithPulseParamsRoad(const QString& serverText) {
    // A current too small for power cycling is no matter of missing tests.
    if (!serverText.contains(QLatin1String("pulse parameter data"))) return serverText;
    return serverText + QStringLiteral("\r\n") +
           QStringLiteral("Pulse parameters are made by power pulse tests of one device: set it with "
                          "\"Set Single Tarn Power Cycler DUT\" (System Utilities on the main page), run Power Pulse "
                          "tests of this setup at the aging current and at the evaluation pulse's current (the Pulse "
                          "button of the Power Cycler Pulse Setup page), then Reset the device.");
}

void ReadWriteOnGoing(Variant& rec, bool bRead) {
    auto& g = G();
    // Without a test manager rec stays as it was, including an earlier message in its error field.
    if (!g.gTestMgr) return;
    auto sys = g.gTestMgr->System();
    bool read = bRead;
    sys->ReadWritePCyc4OnGoing(rec, read);
    Variant server;
    TestTypes type = kTestPowerCycle;
    // Has to follow the read or write, because the refusal comes with the next record fetched.
    // Only the error text is taken from that record.
    sys->GetSetupData(type, server);
    SetField(rec, kSPC_ErrMess, Variant(FieldText(server, kSPC_ErrMess)));
}

}  // namespace modPwrCycPages
