/*
 * Registers the pulse and surge set-up pages with the main page and the resistance pages, and
 * gives the pulse pages tolerant readers for Variant arrays and a wait that keeps events flowing.
 * The typed element readers build on Elem and turn a conversion error into a fallback, so bad data
 * does not reach the page as an exception. WaitFor measures its deadline with RealMs, whose zero
 * is its own first call.
 */
#include "ui/pages/pulse/modPulsePages.h"

#include "common/VBConv.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

using modGlobals::G;

namespace modPulsePages {

// Only the factories are stored here; Instance() runs when a factory is called. A page name added
// here goes to both modules and needs the matching pair in UnregisterPages.
void RegisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmPulseTestSetup"), [] { return &frmPulseTestSetup::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmPulseTestSetup"), [] { return &frmPulseTestSetup::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmSurgeBatchTestSetup"),
                                      [] { return &frmSurgeBatchTestSetup::Instance(); });
    modResistPages::SetPageFactory(QStringLiteral("frmSurgeBatchTestSetup"), [] { return &frmSurgeBatchTestSetup::Instance(); });
}

void UnregisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmPulseTestSetup"), {});
    modResistPages::SetPageFactory(QStringLiteral("frmPulseTestSetup"), {});
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmSurgeBatchTestSetup"), {});
    modResistPages::SetPageFactory(QStringLiteral("frmSurgeBatchTestSetup"), {});
}

Form* OtherPage(const QString& pageName) {
    if (pageName == QLatin1String("frmResistTestSetup")) return &frmResistTestSetup::Instance();
    return modResistPages::Page(pageName);
}

bool HasPage(const QString& pageName) {
    // The resistance page is answered by name alone, so asking about it does not call its
    // Instance().
    return pageName == QLatin1String("frmResistTestSetup") || modResistPages::Page(pageName) != nullptr;
}

// An exception from reading the item or converting it ends in the fallback, the same answer as
// when the parameters are not an array.
int SysParamInt(int item, int fallback) {
    try {
        const Variant& p = G().gSysParams;
        if (p.isArray()) return VB::CInt(p.array().get(item));
    } catch (...) {
    }
    return fallback;
}

double SysParamDbl(int item, double fallback) {
    try {
        const Variant& p = G().gSysParams;
        if (p.isArray()) return VB::CDbl(p.array().get(item));
    } catch (...) {
    }
    return fallback;
}

QString TestDir(int which) {
    try {
        return VB::CStr(G().gTestDirs.array().get(which));
    } catch (...) {
        return QString();
    }
}

Variant Elem(const Variant& a, int i) {
    if (!a.isArray()) return Variant();
    const VBArray& v = a.array();
    if (v.dims() != 1 || i < v.LBound() || i > v.UBound()) return Variant();
    return v.get(i);
}

Variant Elem2(const Variant& a, int i, int j) {
    if (!a.isArray()) return Variant();
    const VBArray& v = a.array();
    if (v.dims() != 2 || i < v.LBound(1) || i > v.UBound(1) || j < v.LBound(2) || j > v.UBound(2)) return Variant();
    return v.get(i, j);
}

bool ElemBool(const Variant& a, int i) {
    try {
        const Variant v = Elem(a, i);
        return !v.isEmpty() && VB::CBool(v);
    } catch (...) {
        return false;
    }
}

int ElemInt(const Variant& a, int i, int fallback) {
    try {
        const Variant v = Elem(a, i);
        // A stored 0 is returned as 0; the fallback covers only an Empty element, which includes
        // an index out of bounds, and a failed conversion.
        return v.isEmpty() ? fallback : VB::CInt(v);
    } catch (...) {
        return fallback;
    }
}

double ElemDbl(const Variant& a, int i, double fallback) {
    try {
        const Variant v = Elem(a, i);
        return v.isEmpty() ? fallback : VB::CDbl(v);
    } catch (...) {
        return fallback;
    }
}

QString ElemText(const Variant& a, int i) {
    try {
        const Variant v = Elem(a, i);
        return v.isEmpty() || v.isNull() || v.isArray() ? QString() : VB::CStr(v);
    } catch (...) {
        return QString();
    }
}

qint64 RealMs() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

bool WaitFor(const std::function<bool()>& done, double seconds, qint64 startedMs) {
    const qint64 end = (startedMs >= 0 ? startedMs : RealMs()) + qint64(seconds * 1000);
    // The thread sleeps until an event comes (a reply, a tick, the operator)
    // or the deadline's timer wakes it: no polling in between.
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        const qint64 left = end - RealMs();
        if (left <= 0) return false;
        // QTimer takes an int, so a longer wait is cut to the largest int and the loop arms the
        // timer again.
        wake.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace modPulsePages
