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
#include <QThread>

using modGlobals::G;

namespace modPulsePages {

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
    return pageName == QLatin1String("frmResistTestSetup") || modResistPages::Page(pageName) != nullptr;
}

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
    const qint64 start = startedMs >= 0 ? startedMs : RealMs();
    while (!done()) {
        if (RealMs() - start >= qint64(seconds * 1000)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) break;
        QThread::msleep(1);
    }
    return true;
}

}  // namespace modPulsePages
