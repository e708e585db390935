// Acting on a page as the operator does: mouse clicks and keystrokes on
// visible, enabled widgets, then focus out, never a signal emitted or a text
// set in code. Every page test and road goes through these, so what the
// operator can reach is what the tests reach.
#pragma once

#include "EventSpin.h"

#include "ui/forms/DriveDirList.h"
#include "ui/forms/Form.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/ChartControl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QAbstractItemView>
#include <QTableWidget>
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
    // A modal dialog up keeps every other window from the operator.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && w->window() != modal) {
        QTest::qFail(qPrintable(w->objectName() + " is behind the modal " + modal->objectName()), __FILE__, __LINE__);
        return false;
    }
    return true;
}

// A left click in the middle of the widget (with Shift or Ctrl held where
// given); a check box or an option button is clicked on its box, as the
// operator aims at it.
inline void Click(QWidget* w, Qt::KeyboardModifiers modifiers = {}) {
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
    QTest::mouseClick(w, Qt::LeftButton, modifiers, at);
    QCoreApplication::processEvents();
}

// Waits (with a deadline) for a control to light up, as the operator waits
// for it, then clicks it.
inline void ClickWhenEnabled(QWidget* w, int ms = 20000, Qt::KeyboardModifiers modifiers = {}) {
    if (w) kestrel::test::Spin([w] { return w->isVisible() && w->isEnabled(); }, ms);
    Click(w, modifiers);
}

// Clicks a button and returns what `look` sees the moment the page's
// handler of the click has returned, before the program takes in what comes
// next (a server's event may replace a message at once).
template <class Look>
auto ClickAndLook(QAbstractButton* b, Look look) -> decltype(look()) {
    decltype(look()) seen{};
    if (!Reachable(b)) return seen;
    const QMetaObject::Connection c = QObject::connect(b, &QAbstractButton::clicked, [&seen, &look] { seen = look(); });
    Click(b);
    QObject::disconnect(c);
    return seen;
}

// A double click at a point of the widget (its middle unless given).
inline void DoubleClick(QWidget* w, QPoint at = QPoint(-1, -1)) {
    if (!Reachable(w)) return;
    if (at == QPoint(-1, -1)) at = w->rect().center();
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Ticks a check box or an option button (the same click on its box).
inline void Tick(QAbstractButton* b) { Click(b); }

// Ticks a check box, or clears it, with a click on its box where it is not
// so already; an option button is chosen the same way (an option is cleared
// by choosing another).
inline void TickTo(QAbstractButton* b, bool ticked) {
    if (b && b->isChecked() == ticked) return;
    if (!Reachable(b)) return;
    if (!ticked && qobject_cast<QRadioButton*>(b)) {
        QTest::qFail(qPrintable(b->objectName() + ": an option is cleared by choosing another"), __FILE__, __LINE__);
        return;
    }
    // (The page may answer the click by putting the box back.)
    QSignalSpy toggled(b, &QAbstractButton::toggled);
    Click(b);
    if (toggled.isEmpty())
        QTest::qFail(qPrintable(b->objectName() + " did not take the click"), __FILE__, __LINE__);
}

// The page is the window in front, where the keys go: the window system
// brings it forward after the program shows it (or a menu or a list closes
// over it); a page that stays behind is brought forward as a click on it
// would.
inline bool InFront(QWidget* page) {
    if (QApplication::activeWindow() == page) return true;
    if (kestrel::test::Spin([page] { return QApplication::activeWindow() == page; }, 500)) return true;
    page->activateWindow();
    if (kestrel::test::Spin([page] { return QApplication::activeWindow() == page; }, 500)) return true;
    // (The offscreen platform leaves a window shown again after its own
    // hiding unactivated: the program's own call does it then.)
    QApplication::setActiveWindow(page);
    if (kestrel::test::Spin([page] { return QApplication::activeWindow() == page; }, 2000)) return true;
    QWidget* front = QApplication::activeWindow();
    QTest::qFail(qPrintable(page->objectName() + " does not come to the front (" +
                            (front ? front->objectName() + " is)" : QStringLiteral("no window is)"))),
                 __FILE__, __LINE__);
    return false;
}

// Keys typed into a one-line box (a line edit, or the edit of an editable
// drop-down) as the operator types them: focus in, the old text selected
// and typed over (never an empty box on the way, which a page may take for
// a choice of its own; Delete for no text), the focus left in the box (the
// operator goes on with a key of the page, or clicks elsewhere, next). The
// edit typed into, null when it takes no typing.
inline QLineEdit* TypeKeys(QWidget* box, const QString& text) {
    if (!Reachable(box) || !InFront(box->window())) return nullptr;
    box->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    QLineEdit* edit = qobject_cast<QLineEdit*>(box);
    if (auto* c = qobject_cast<QComboBox*>(box)) edit = c->lineEdit();
    if (!edit) {
        QTest::qFail(qPrintable(box->objectName() + " takes no typing"), __FILE__, __LINE__);
        return nullptr;
    }
    if (edit->isReadOnly()) {
        QTest::qFail(qPrintable(box->objectName() + " is locked"), __FILE__, __LINE__);
        return nullptr;
    }
    edit->selectAll();
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QCoreApplication::processEvents();
    return edit;
}

// Types into a box as the operator does (TypeKeys), then focus out to `next`
// (or, without one, a Tab on to the next control of the page), so the box's
// lost-focus handling runs. A multi-line box takes Return for each line break
// of the text.
inline void TypeInto(QWidget* box, const QString& text, QWidget* next = nullptr) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        if (!Reachable(box) || !InFront(box->window())) return;
        box->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        if (plain->isReadOnly()) {
            QTest::qFail(qPrintable(box->objectName() + " is locked"), __FILE__, __LINE__);
            return;
        }
        plain->selectAll();
        if (text.isEmpty()) QTest::keyClick(plain, Qt::Key_Delete);
        QString lines = text;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList parts = lines.split(QLatin1Char('\n'));
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) QTest::keyClick(plain, Qt::Key_Return);
            QTest::keyClicks(plain, parts[i]);
        }
        if (next) next->setFocus(Qt::TabFocusReason);
        else QTest::keyClick(plain, Qt::Key_Tab, Qt::ControlModifier);
        QCoreApplication::processEvents();
        return;
    }
    QLineEdit* edit = TypeKeys(box, text);
    if (!edit) return;
    if (next) {
        next->setFocus(Qt::TabFocusReason);
    } else {
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    QCoreApplication::processEvents();
}

// Pastes a text into a box over what it held (Ctrl+V), then focus out: the
// road of a text no keyboard types into a one-line box (a tab, a line
// break).
inline void PasteInto(QLineEdit* box, const QString& text) {
    if (!Reachable(box) || !InFront(box->window())) return;
    box->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    QApplication::clipboard()->setText(text);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Tab);
    QCoreApplication::processEvents();
}

// A key pressed and let go on the page in front, into its focus control.
inline void PressKey(QWidget* page, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    if (!Reachable(page) || !InFront(page)) return;
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == page ? focus : page, key, modifiers);
    QCoreApplication::processEvents();
}

// The key of a VB key code (letters, digits, F1 to F24 and the named keys
// the pages answer), and the modifiers of a VB shift state, for tests whose
// tables name keys as the pages do.
inline Qt::Key VbKey(int code) {
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return Qt::Key(code);
    if (code >= 112 && code <= 135) return Qt::Key(Qt::Key_F1 + (code - 112));
    switch (code) {
    case 8: return Qt::Key_Backspace;
    case 9: return Qt::Key_Tab;
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    case 32: return Qt::Key_Space;
    case 33: return Qt::Key_PageUp;
    case 34: return Qt::Key_PageDown;
    case 35: return Qt::Key_End;
    case 36: return Qt::Key_Home;
    case 37: return Qt::Key_Left;
    case 38: return Qt::Key_Up;
    case 39: return Qt::Key_Right;
    case 40: return Qt::Key_Down;
    case 45: return Qt::Key_Insert;
    case 46: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
    }
}
inline Qt::KeyboardModifiers VbShift(int shift) {
    Qt::KeyboardModifiers m;
    if (shift & 1) m |= Qt::ShiftModifier;
    if (shift & 2) m |= Qt::ControlModifier;
    if (shift & 4) m |= Qt::AltModifier;
    return m;
}

// A character key pressed and let go on the page in front ('N' with its
// Shift, as typed).
inline void PressChar(QWidget* page, char c) {
    if (!Reachable(page) || !InFront(page)) return;
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == page ? focus : page, c);
    QCoreApplication::processEvents();
}

// A key pressed and let go in one control of the page in front (the
// operator clicks into it first).
inline void PressKeyIn(QWidget* control, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    if (!Reachable(control) || !InFront(control->window())) return;
    control->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(control, key, modifiers);
    QCoreApplication::processEvents();
}

// Chooses an entry of a drop-down as the operator does with the mouse: a
// click on its arrow opens the list, a click on the entry picks it (one
// choice, however far the entry is from the one shown).
inline void ChooseAt(QComboBox* box, int at) {
    if (!Reachable(box)) return;
    if (at < 0 || at >= box->count()) {
        QTest::qFail(qPrintable(box->objectName() + " has no entry " + QString::number(at)), __FILE__, __LINE__);
        return;
    }
    if (box->currentIndex() == at && !box->isEditable()) return;
    // What the operator picked (the page may refuse it, or order its list
    // anew on the choice).
    const QString want = box->itemText(at);
    const QString name = box->objectName();
    QSignalSpy picked(box, &QComboBox::currentTextChanged);
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, arrow.isValid() ? arrow.center() : box->rect().center());
    QAbstractItemView* list = box->view();
    if (!kestrel::test::Spin([list] { return list->isVisible(); }, 5000)) {
        QTest::qFail(qPrintable(box->objectName() + " opened no list"), __FILE__, __LINE__);
        return;
    }
    // The open list answers the arrow keys and Return (a click in it so soon
    // after it opened would be taken for the release of the opening click).
    for (int guard = 0; list->currentIndex().row() != at && guard < 1000; ++guard)
        QTest::keyClick(list, list->currentIndex().row() < at ? Qt::Key_Down : Qt::Key_Up);
    // (A drop-down that is a grid cell's editor goes away with the choice.)
    QPointer<QAbstractItemView> openList = list;
    QPointer<QComboBox> stays = box;
    QTest::keyClick(list, Qt::Key_Return);
    kestrel::test::Spin([openList] { return !openList || !openList->isVisible(); }, 5000);
    QCoreApplication::processEvents();
    bool taken = stays && stays->currentText() == want;
    for (const auto& args : picked) taken = taken || args.at(0).toString() == want;
    if (!taken) QTest::qFail(qPrintable(name + " did not take " + want), __FILE__, __LINE__);
}

inline void Choose(QComboBox* box, const QString& text) {
    if (!Reachable(box)) return;
    const int at = box->findText(text);
    if (at < 0) {
        QTest::qFail(qPrintable(box->objectName() + " offers no " + text), __FILE__, __LINE__);
        return;
    }
    ChooseAt(box, at);
}

// Clicks the entry of a list at that row; with Ctrl held it is added to
// (or taken from) a multi-selection.
inline void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers modifiers = {}) {
    if (!Reachable(list)) return;
    QListWidgetItem* item = list->item(row);
    if (!item) {
        QTest::qFail(qPrintable(list->objectName() + " has no row " + QString::number(row)), __FILE__, __LINE__);
        return;
    }
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(item).center());
    QCoreApplication::processEvents();
}

// Takes a row of a list into its selection, or out of it, with a Ctrl-click
// where it is not so already.
inline void SelectRow(QListWidget* list, int row, bool selected) {
    if (list && list->item(row) && list->item(row)->isSelected() == selected) return;
    ClickRow(list, row, Qt::ControlModifier);
}

// Clicks the entry of a list with that text.
inline void ClickItem(QListWidget* list, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    if (!Reachable(list)) return;
    const auto found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty()) {
        QStringList all;
        for (int i = 0; i < list->count(); ++i) all << list->item(i)->text();
        QTest::qFail(qPrintable(list->objectName() + " lists no " + text + ": " + all.join(", ")), __FILE__, __LINE__);
        return;
    }
    ClickRow(list, list->row(found.first()), modifiers);
}

// Opens a folder in a folder list as the operator does: a double click on
// the folder above that leads to it (up the chain of open folders), then on
// each sub-folder down to it.
inline void OpenFolder(DirListBox* list, const QString& path) {
    if (!Reachable(list)) return;
    const QString target = QDir::cleanPath(path);
    auto within = [](const QString& p, const QString& in) {
        return p == in || p.startsWith(in.endsWith(QLatin1Char('/')) ? in : in + QLatin1Char('/'));
    };
    for (int guard = 0; list->Path() != target && guard < 64; ++guard) {
        // The entry nearest the target: a sub-folder on the way down, else
        // the deepest folder above that holds the target.
        QListWidgetItem* next = nullptr;
        int best = -1;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* it = list->item(row);
            const QString p = it->data(Qt::UserRole).toString();
            if (p == list->Path() || !within(target, p) || int(p.size()) <= best) continue;
            next = it;
            best = int(p.size());
        }
        if (!next) {
            QTest::qFail(qPrintable(list->objectName() + " leads to no " + target + " from " + list->Path()), __FILE__,
                         __LINE__);
            return;
        }
        list->scrollToItem(next);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(next).center());
        QCoreApplication::processEvents();
    }
    if (list->Path() != target)
        QTest::qFail(qPrintable(list->objectName() + " did not open " + target), __FILE__, __LINE__);
}

// Steps an up-down control with its arrows to the value, as the operator
// does: toward it, and back when a step (whose size the page may change on
// the way) went past it. A value the arrows do not land on, or many steps
// away, is typed into the buddy box and left, as the operator types it
// there. The page may answer a step by putting the value back (a question
// answered No): the operator stops there, and the test says what follows.
inline void StepTo(UpDown* u, int value) {
    if (!Reachable(u)) return;
    auto* up = u->findChild<QToolButton*>(QStringLiteral("Up"));
    auto* down = u->findChild<QToolButton*>(QStringLiteral("Down"));
    if (!up || !down) {
        QTest::qFail(qPrintable(u->objectName() + " has no arrows"), __FILE__, __LINE__);
        return;
    }
    const int target = std::clamp(value, std::min(u->Min(), u->Max()), std::max(u->Min(), u->Max()));
    auto* buddy = qobject_cast<QLineEdit*>(u->Buddy());
    const qint64 far = std::abs(qint64(target) - u->Value()) / std::max(1, u->Increment());
    if (!buddy || far <= 200) {
        QList<int> seen{u->Value()};
        while (u->Value() != target) {
            const int before = u->Value();
            QTest::mouseClick(before < target ? up : down, Qt::LeftButton);
            QCoreApplication::processEvents();
            // Put back (or held) by the page: the operator leaves it there.
            if (u->Value() == before) return;
            // Back and forth past it: the steps do not land on it.
            if (seen.contains(u->Value()) || seen.size() > 400) break;
            seen << u->Value();
        }
        if (u->Value() == target || !buddy) return;
    }
    TypeInto(buddy, QString::number(value));
    if (!QTest::currentTestFailed() && u->Value() != target)
        qWarning("%s shows %s typed in its box and keeps %d", qPrintable(u->objectName()), qPrintable(buddy->text()),
                 u->Value());
}

// One click on an up-down control's arrow.
inline void ArrowUp(UpDown* u) {
    if (!Reachable(u)) return;
    QTest::mouseClick(u->findChild<QToolButton*>(QStringLiteral("Up")), Qt::LeftButton);
    QCoreApplication::processEvents();
}
inline void ArrowDown(UpDown* u) {
    if (!Reachable(u)) return;
    QTest::mouseClick(u->findChild<QToolButton*>(QStringLiteral("Down")), Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Chooses an item of a pop-up menu that a click on `opener` opens: the
// click, then a click on the item once the menu is up.
inline void ChooseFromMenu(QWidget* opener, const QString& item) {
    QAction* action = opener ? opener->window()->findChild<QAction*>(item) : nullptr;
    if (!action) {
        QTest::qFail(qPrintable("no menu item " + item), __FILE__, __LINE__);
        return;
    }
    QMenu* menu = nullptr;
    for (QObject* o : action->associatedObjects())
        if ((menu = qobject_cast<QMenu*>(o))) break;
    if (!menu) {
        QTest::qFail(qPrintable(item + " is in no menu"), __FILE__, __LINE__);
        return;
    }
    Click(opener);
    if (QTest::currentTestFailed()) return;
    if (!kestrel::test::Spin([menu] { return menu->isVisible(); }, 5000)) {
        QTest::qFail(qPrintable(opener->objectName() + " opened no menu"), __FILE__, __LINE__);
        return;
    }
    if (!action->isVisible() || !action->isEnabled()) {
        menu->close();
        QTest::qFail(qPrintable(item + (action->isVisible() ? " is greyed" : " is hidden")), __FILE__, __LINE__);
        return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QCoreApplication::processEvents();
}

// A click on a grid cell: its row becomes the current (and selected) one.
inline void ClickCell(SSDBGrid* g, int row, int col) {
    if (!Reachable(g) || !InFront(g->window())) return;
    QTableWidget* t = g->Table();
    t->scrollToItem(t->item(row, col));
    const QPoint at = t->visualRect(t->model()->index(row, col)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// A grid cell's editor opened as the operator does: a click on the cell,
// then a double click.
inline void OpenCell(SSDBGrid* g, int row, int col) {
    ClickCell(g, row, col);
    if (QTest::currentTestFailed()) return;
    QTableWidget* t = g->Table();
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(row, col)).center());
}

// Double-clicks a grid cell, types the text over what it held and leaves
// the cell with Tab (the grid's own checks and the page's handlers run).
inline void TypeCell(SSDBGrid* g, int row, int col, const QString& text) {
    OpenCell(g, row, col);
    if (QTest::currentTestFailed()) return;
    QTableWidget* t = g->Table();
    QWidget* editor = QApplication::focusWidget();
    if (!editor || editor == t) {
        QTest::qFail(qPrintable(g->objectName() + " opened no editor on its cell"), __FILE__, __LINE__);
        return;
    }
    if (auto* e = qobject_cast<QLineEdit*>(editor)) {
        e->selectAll();
        if (text.isEmpty()) QTest::keyClick(e, Qt::Key_Delete);
    }
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
}

// Double-clicks a drop-down cell and picks the entry with the arrow keys.
inline void ChooseInCell(SSDBGrid* g, int row, int col, const QString& text) {
    OpenCell(g, row, col);
    if (QTest::currentTestFailed()) return;
    auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
    if (!box && QApplication::focusWidget()) box = qobject_cast<QComboBox*>(QApplication::focusWidget()->parentWidget());
    if (!box) {
        QTest::qFail(qPrintable(g->objectName() + " opened no drop-down on its cell"), __FILE__, __LINE__);
        return;
    }
    Choose(box, text);
    QCoreApplication::processEvents();
}

// Ticks a check-box cell, or clears it, as the operator does: a click on
// the cell (which toggles it on grids that take clicks in their check
// boxes), else the space bar on it.
inline void TickCell(SSDBGrid* g, int row, int col, bool ticked = true) {
    auto isTicked = [g, row, col] { return g->CellText(row, col) == QLatin1String("-1"); };
    if (g && isTicked() == ticked) return;
    ClickCell(g, row, col);
    if (QTest::currentTestFailed()) return;
    if (isTicked() != ticked) QTest::keyClick(g->Table(), Qt::Key_Space);
    QCoreApplication::processEvents();
    if (isTicked() != ticked)
        QTest::qFail(qPrintable(g->objectName() + " did not take the tick on its cell"), __FILE__, __LINE__);
}

// A chart's plot, where the operator's mouse acts.
inline QWidget* PlotOf(ChartControl* c) { return c ? c->PlotWidget() : nullptr; }

// Double-clicks a chart in its middle.
inline void DoubleClickChart(ChartControl* c) {
    if (!Reachable(c)) return;
    DoubleClick(PlotOf(c));
}

// Clicks a chart at the point of a series (its index in the series).
inline void ClickPoint(ChartControl* c, int series, int index) {
    if (!Reachable(c)) return;
    const ChartSeries& s = c->Series(series);
    const QPoint at(s.CalcXPosValue(s.XValues().at(index)), s.CalcYPosValue(s.YValues().at(index)));
    QTest::mouseClick(PlotOf(c), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// The point of a series nearest to index `near` that no other point of the
// chart (of any series) shares its pixel with, so that a click on it picks
// that point (on a dense curve neighbours fall on one pixel); -1 when there
// is none.
inline int DistinctPoint(ChartControl* c, int series, int near) {
    auto pixel = [c](int si, int i) {
        const ChartSeries& s = c->Series(si);
        return QPoint(s.CalcXPosValue(s.XValues()[i]), s.CalcYPosValue(s.YValues()[i]));
    };
    QList<QPoint> others;
    for (int si = 0; si < c->SeriesCount(); ++si)
        if (si != series)
            for (int i = 0; i < c->Series(si).Count(); ++i) others << pixel(si, i);
    const int n = c->Series(series).Count();
    QList<QPoint> own;
    for (int i = 0; i < n; ++i) own << pixel(series, i);
    auto apart = [](QPoint a, QPoint b) { return (a - b).manhattanLength() > 4; };
    for (int d = 0; d < n; ++d)
        for (int i : {near - d, near + d}) {
            if (i < 0 || i >= n) continue;
            bool alone = true;
            for (int k = 0; k < n && alone; ++k) alone = k == i || apart(own[k], own[i]);
            for (const QPoint& o : others)
                if (alone) alone = apart(o, own[i]);
            if (alone) return i;
        }
    return -1;
}

// Clicks an entry of a chart's legend (entries counted from the top).
inline void ClickLegend(ChartControl* c, int entry) {
    if (!Reachable(c)) return;
    const QRect r = c->LegendRect();
    if (r.isEmpty() || c->LegendEntryCount() <= entry) {
        QTest::qFail(qPrintable(c->objectName() + " shows no such legend entry"), __FILE__, __LINE__);
        return;
    }
    const int rowH = (r.height() - 8) / c->LegendEntryCount();
    QTest::mouseClick(PlotOf(c), Qt::LeftButton, {}, QPoint(r.center().x(), r.top() + 4 + rowH * entry + rowH / 2));
    QCoreApplication::processEvents();
}

// Moves the mouse over a chart to a point of its plot: the move the window
// system gives the widget under the pointer (a tracking widget gets moves
// with no button held).
inline void MoveOver(ChartControl* c, QPoint at) {
    if (!Reachable(c)) return;
    QWidget* plot = PlotOf(c);
    if (!plot->hasMouseTracking()) {
        QTest::qFail(qPrintable(c->objectName() + " does not follow the mouse"), __FILE__, __LINE__);
        return;
    }
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier,
                     QPointingDevice::primaryPointingDevice());
    QSpontaneKeyEvent::setSpontaneous(&move);
    QApplication::sendEvent(plot, &move);
    QCoreApplication::processEvents();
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
