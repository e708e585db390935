/*
 * Lists a page's controls by searching its object tree, then sets Enabled across that list.
 * SetAllEnabled takes the list from Controls, which leaves out whatever InsideComposite finds
 * within a composite, and matches the excepted names through ControlName. Nothing is kept between
 * calls: the tree is searched afresh each time.
 */
#include "ui/forms/FormControls.h"

#include "platform/clock/Ticker.h"
#include "ui/forms/ControlArray.h"

#include "ui/forms/SSDBGrid.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/UpDown.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace FormControls {

namespace {
// The inner parts of a composite control (a grid's table, an up-down's arrows,
// a combo's line edit) are not controls of their own.
bool IsComposite(const QWidget* w) {
    return qobject_cast<const SSDBGrid*>(w) || qobject_cast<const UpDown*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const StatusBar*>(w);
}
bool InsideComposite(const QWidget* w, const QWidget* page) {
    // The walk starts at the parent, so a composite itself stays a control: a grid on the page is
    // listed, its table is not.
    for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
        if (IsComposite(p)) return true;
    return false;
}
}  // namespace

QString ControlName(const QObject* control) {
    if (!control) return QString();
    const QString arrayName = ControlArrays::ControlNameOf(control);
    return arrayName.isEmpty() ? control->objectName() : arrayName;
}

QList<QObject*> Controls(QWidget* page) {
    QList<QObject*> out;
    if (!page) return out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (InsideComposite(w, page)) continue;
        out << w;
    }
    // Tickers skip the composite test, so one owned by an inner part is listed too.
    for (Ticker* t : page->findChildren<Ticker*>()) out << t;
    return out;
}

void SetAllEnabled(QWidget* page, bool enabled, const QStringList& exceptNames,
                   const QList<const QMetaObject*>& exceptKinds) {
    for (QObject* c : Controls(page)) {
        if (exceptNames.contains(ControlName(c))) continue;
        bool skip = false;
        // Null kinds match nothing, so an empty or all-null list exempts no class.
        for (const QMetaObject* kind : exceptKinds)
            if (kind && c->metaObject()->inherits(kind)) skip = true;
        if (skip) continue;
        if (auto* t = qobject_cast<Ticker*>(c)) t->setEnabled(enabled);
        else if (auto* w = qobject_cast<QWidget*>(c)) w->setEnabled(enabled);
    }
}

}  // namespace FormControls
