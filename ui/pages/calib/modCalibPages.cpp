/*
 * Paints widgets in colours given as integers, waits while events keep running, reads numbers
 * leniently and keeps a table of pages by name. A colour is held as a property on the widget, and
 * the style sheet is rebuilt from those properties. Registration fills two tables, the main page's
 * and the one here; Page() looks in the one here.
 */
#include "ui/pages/calib/modCalibPages.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "ui/pages/calib/frmInstCalibCalibrator.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/frmInstCalibTc.h"
#include "ui/pages/calib/frmInstCalibWindTunnel.h"
#include "ui/pages/calib/frmSystemCheckout.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <QVariant>
#include <QWidget>

namespace modCalibPages {

namespace {
// The low byte is red and the third byte blue, the reverse of a style sheet's order: 0xC0FFFF
// becomes "#ffffc0".
QString CssColor(int vb) {
    return QStringLiteral("#%1%2%3")
        .arg(vb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((vb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((vb >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// setStyleSheet replaces the whole sheet, so both colours are read again each time; writing just
// the changed one would drop the other.
void ApplyColors(QWidget* w) {
    QString css;
    const QVariant b = w->property("vbBackColor"), f = w->property("vbForeColor");
    if (b.isValid()) css += QStringLiteral("background-color: %1;").arg(CssColor(b.toInt()));
    if (f.isValid()) css += QStringLiteral("color: %1;").arg(CssColor(f.toInt()));
    w->setStyleSheet(css);
}

QHash<QString, PageFactory>& Factories() {
    static QHash<QString, PageFactory> f;
    return f;
}
}  // namespace

void SetBackColor(QWidget* w, int vbColor) {
    w->setProperty("vbBackColor", vbColor);
    ApplyColors(w);
}

void SetForeColor(QWidget* w, int vbColor) {
    w->setProperty("vbForeColor", vbColor);
    ApplyColors(w);
}

int BackColorOf(const QWidget* w) {
    const QVariant v = w->property("vbBackColor");
    return v.isValid() ? v.toInt() : -1;
}

int ForeColorOf(const QWidget* w) {
    const QVariant v = w->property("vbForeColor");
    return v.isValid() ? v.toInt() : -1;
}

// done() is asked before the clock, so a condition already true succeeds even with 0 seconds. The
// events processed here can run the caller's own slots, so the caller must bear being re-entered.
bool WaitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer real;
    real.start();
    while (!done()) {
        if (real.elapsed() >= qint64(seconds * 1000)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) break;
        QThread::msleep(1);
    }
    return true;
}

// The pattern is tied to the start of the text but not to its end, so what follows the number is
// ignored: "-2.5e1x" gives -25. Without a match value is 0.
bool LeadingNumber(const QString& text, double& value) {
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto m = number.match(text);
    value = 0.0;
    if (!m.hasMatch()) return false;
    bool ok = false;
    value = m.captured(1).toDouble(&ok);
    if (!ok) {
        // An exponent out of range: the number without it.
        value = m.captured(2).toDouble(&ok);
    }
    return ok;
}


double SysParam(int index) {
    const Variant v = ElementOf(modGlobals::G().gSysParams, index);
    if (v.isEmpty() || v.isNull()) return 0.0;
    try {
        return VB::CDbl(v);
    } catch (...) {
        return 0.0;
    }
}

bool BoosterActive() { return SysParam(kSp_PwrAccType) == double(kPwrBoosterActive); }

// An empty factory removes the entry, which is how UnregisterPages clears its names.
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
    const PageFactory f = Factories().value(pageName);
    return f ? f() : nullptr;
}

// The lambdas put off Instance() until a page is asked for.
void RegisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmInstCalibMenu"), [] { return &frmInstCalibMenu::Instance(); });
    SetPageFactory(QStringLiteral("frmInstCalibCalibrator"), [] { return &frmInstCalibCalibrator::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmInstCalibWindTunnel"),
                                      [] { return &frmInstCalibWindTunnel::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmSystemCheckout"), [] { return &frmSystemCheckout::Instance(); });
    SetPageFactory(QStringLiteral("frmInstCalibTc"), [] { return &frmInstCalibTc::Instance(); });
}

// Each name must be removed from the same table RegisterPages put it in.
void UnregisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmInstCalibMenu"), {});
    SetPageFactory(QStringLiteral("frmInstCalibCalibrator"), {});
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmInstCalibWindTunnel"), {});
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmSystemCheckout"), {});
    SetPageFactory(QStringLiteral("frmInstCalibTc"), {});
}

}  // namespace modCalibPages
