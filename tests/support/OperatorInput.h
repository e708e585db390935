// Acting on a page as the operator does: mouse clicks and keystrokes on
// visible, enabled widgets, then focus out, never a signal emitted or a text
// set in code. Every page test and road goes through these, so what the
// operator can reach is what the tests reach.
#pragma once

#include "EventSpin.h"

#include "ui/forms/Form.h"
#include "ui/forms/UpDown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace OperatorInput {

// The widget is there for the operator: shown and not greyed.
inline bool Reachable(QWidget* w) {
    if (!w) {
        QTest::qFail("no such widget", __FILE__, __LINE__);
        return false;
    }
    if (!w->isVisible()) {
        QTest::qFail(qPrintable(w->objectName() + " is hidden"), __FILE__, __LINE__);
        return false;
    }
    if (!w->isEnabled()) {
        QTest::qFail(qPrintable(w->objectName() + " is greyed"), __FILE__, __LINE__);
        return false;
    }
    return true;
}

// A left click in the middle of the widget; a check box or an option button
// is clicked on its box, as the operator aims at it.
inline void Click(QWidget* w) {
    if (!Reachable(w)) return;
    QPoint at = w->rect().center();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        if (qobject_cast<QCheckBox*>(b))
            at = b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, b).center();
        else if (qobject_cast<QRadioButton*>(b))
            at = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b).center();
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Ticks a check box or an option button (the same click on its box).
inline void Tick(QAbstractButton* b) { Click(b); }

// Types into a box as the operator does: focus in, the old text selected and
// deleted, the keys, then focus out to `next` (or, without one, a Tab on to
// the next control of the page), so the box's lost-focus handling runs.
inline void TypeInto(QWidget* box, const QString& text, QWidget* next = nullptr) {
    if (!Reachable(box)) return;
    box->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    QLineEdit* edit = qobject_cast<QLineEdit*>(box);
    if (auto* c = qobject_cast<QComboBox*>(box)) edit = c->lineEdit();
    if (!edit) {
        QTest::qFail(qPrintable(box->objectName() + " takes no typing"), __FILE__, __LINE__);
        return;
    }
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    if (next) {
        next->setFocus(Qt::TabFocusReason);
    } else {
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    QCoreApplication::processEvents();
}

// A key pressed and let go on the page in front, into its focus control.
// The window system brings the page forward after the program shows it; a
// page that stays behind is brought forward as a click on it would.
inline void PressKey(Form* page, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    if (!Reachable(page)) return;
    if (!kestrel::test::Spin([page] { return QApplication::activeWindow() == page; }, 2000)) {
        page->activateWindow();
        if (!kestrel::test::Spin([page] { return QApplication::activeWindow() == page; }, 5000)) {
            QTest::qFail(qPrintable(page->objectName() + " does not come to the front"), __FILE__, __LINE__);
            return;
        }
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == page ? focus : page, key, modifiers);
    QCoreApplication::processEvents();
}

// Chooses an entry of a drop-down with the arrow keys, as the operator does
// who tabs to it.
inline void Choose(QComboBox* box, const QString& text) {
    if (!Reachable(box)) return;
    const int at = box->findText(text);
    if (at < 0) {
        QTest::qFail(qPrintable(box->objectName() + " offers no " + text), __FILE__, __LINE__);
        return;
    }
    box->setFocus(Qt::TabFocusReason);
    QWidget* keys = box->lineEdit() ? static_cast<QWidget*>(box->lineEdit()) : box;
    for (int guard = 0; box->currentIndex() != at && guard < 1000; ++guard)
        QTest::keyClick(keys, box->currentIndex() < at ? Qt::Key_Down : Qt::Key_Up);
    QCoreApplication::processEvents();
    if (box->currentIndex() != at)
        QTest::qFail(qPrintable(box->objectName() + " did not move to " + text), __FILE__, __LINE__);
}

// Clicks the entry of a list with that text.
inline void ClickItem(QListWidget* list, const QString& text) {
    if (!Reachable(list)) return;
    const auto found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty()) {
        QStringList all;
        for (int i = 0; i < list->count(); ++i) all << list->item(i)->text();
        QTest::qFail(qPrintable(list->objectName() + " lists no " + text + ": " + all.join(", ")), __FILE__, __LINE__);
        return;
    }
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    QCoreApplication::processEvents();
}

// Steps an up-down control with its arrows to the value.
inline void StepTo(UpDown* u, int value) {
    if (!Reachable(u)) return;
    auto* up = u->findChild<QToolButton*>(QStringLiteral("Up"));
    auto* down = u->findChild<QToolButton*>(QStringLiteral("Down"));
    if (!up || !down) {
        QTest::qFail(qPrintable(u->objectName() + " has no arrows"), __FILE__, __LINE__);
        return;
    }
    for (int guard = 0; u->Value() != value && guard < 1000; ++guard)
        QTest::mouseClick(u->Value() < value ? up : down, Qt::LeftButton);
    QCoreApplication::processEvents();
    if (u->Value() != value)
        QTest::qFail(qPrintable(u->objectName() + " does not reach " + QString::number(value)), __FILE__, __LINE__);
}

// Clicks an item of a pop-up menu the page shows (a button's menu, shown by
// the click on the button), once the menu is open.
inline void ClickMenuItem(QMenu* menu, QAction* item) {
    if (!menu) {
        QTest::qFail("no such menu", __FILE__, __LINE__);
        return;
    }
    if (!kestrel::test::Spin([menu] { return menu->isVisible(); }, 5000)) {
        QTest::qFail(qPrintable(menu->objectName() + " did not open"), __FILE__, __LINE__);
        return;
    }
    if (!Reachable(menu)) return;
    if (!item || !menu->actions().contains(item) || !item->isVisible() || !item->isEnabled()) {
        QTest::qFail(qPrintable(menu->objectName() + " offers no such item"), __FILE__, __LINE__);
        return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QCoreApplication::processEvents();
}

// The same, the item found by its name.
inline void ClickMenuItem(QMenu* menu, const QString& itemName) {
    QAction* item = nullptr;
    if (menu)
        for (QAction* a : menu->actions())
            if (a->objectName() == itemName) item = a;
    if (menu && !item) {
        QTest::qFail(qPrintable(menu->objectName() + " offers no " + itemName), __FILE__, __LINE__);
        return;
    }
    ClickMenuItem(menu, item);
}

// The window's close box: the close the window system asks of the window (as
// the window manager does when its close button is pressed).
inline void CloseBox(QWidget* window) {
    if (!Reachable(window)) return;
    if (!window->windowHandle()) {
        QTest::qFail(qPrintable(window->objectName() + " is no window"), __FILE__, __LINE__);
        return;
    }
    window->windowHandle()->close();
    QCoreApplication::processEvents();
}

}  // namespace OperatorInput
