#include "ui/forms/FormRuntime.h"

#include "ui/forms/Form.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormMsgBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QKeyEvent>

#include <unordered_map>

namespace {

struct FocusHooks {
    std::function<void(bool&)> validate;
    std::function<void()> got;
    std::function<void()> lost;
    std::function<void()> entryLeaving;
    std::function<void()> entryLeft;
};

std::unordered_map<const QWidget*, FocusHooks>& Hooks() {
    static std::unordered_map<const QWidget*, FocusHooks> hooks;
    return hooks;
}

FocusHooks& HooksOf(QWidget* control) {
    auto& all = Hooks();
    auto it = all.find(control);
    if (it == all.end()) {
        it = all.emplace(control, FocusHooks{}).first;
        QObject::connect(control, &QObject::destroyed, [control] { Hooks().erase(control); });
    }
    return it->second;
}

const FocusHooks* FindHooks(const QWidget* control) {
    auto it = Hooks().find(control);
    return it == Hooks().end() ? nullptr : &it->second;
}

// The window system hands out activations after the program asked for them,
// so one may come for a page the program has left since: the page behind a
// modal dialog that is up now. Such a window takes no input while the dialog
// is open, so its activation is out of date and raises nothing (the dialog's
// own Activate would otherwise run once more and clear what was typed).
bool BehindModalWindow(const QWidget* window) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == modal) return false;
    return true;
}

}  // namespace

FormRuntime& FormRuntime::Instance() {
    static FormRuntime* runtime = new FormRuntime;  // lives as long as the program
    return *runtime;
}

FormRuntime::FormRuntime() {
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FormRuntime::FocusChanged);
}

Form* FormRuntime::ActiveForm() const { return mActive.data(); }

QWidget* FormRuntime::FrontWindow() const {
    Form* form = mActive.data();
    if (form && form->isVisible()) return form;
    return QApplication::activeWindow();
}

void FormRuntime::SetActivationGate(std::function<bool(Form*)> gate) { mGate = std::move(gate); }

bool FormRuntime::MayActivate(Form* form) const {
    return !form || form->IsModalShown() || !mGate || mGate(form);
}

void FormRuntime::FormHidden(Form* form) {
    if (mActive != form) return;
    mActive = nullptr;
    form->RaiseDeactivate();
}

void FormRuntime::WindowActivated(QWidget* window) {
    Form* form = qobject_cast<Form*>(window);
    // Message boxes, file dialogs and other windows are not forms: they leave
    // the active form as it is, so coming back from them raises nothing.
    if (!form || !form->IsLoaded() || form == mActive) return;
    // A hidden form is not on the screen: the window system may still hand it
    // the activation when the window in front goes away.
    if (!form->isVisible()) return;
    QPointer<Form> previous = mActive;
    mActive = form;
    if (previous) previous->RaiseDeactivate();
    if (mActive == form) form->RaiseActivate();
}

void FormRuntime::RequestActivation(QWidget* window) {
    if (!window) return;
    // The window system answers only when the window is not its active one.
    const QWindow* handle = window->windowHandle();
    if (!handle || handle != QGuiApplication::focusWindow()) {
        if (!mAsked.contains(window))
            connect(window, &QObject::destroyed, this, [this](QObject* gone) { mAsked.remove(gone); });
        ++mAsked[window];
    }
    window->activateWindow();
}

bool FormRuntime::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (watched->isWidgetType()) {
            QWidget* w = static_cast<QWidget*>(watched);
            if (!w->isWindow()) break;
            // The window system's answer to an activation the program asked
            // for: out of date when the program has activated another form
            // since and that form's own answer is still to come. Without one
            // to come, this answer is where the window system leaves things,
            // and the program follows it.
            auto asked = mAsked.find(w);
            if (asked != mAsked.end()) {
                if (--asked.value() <= 0) mAsked.erase(asked);
                if (w != mActive.data() && mActive && mAsked.value(mActive.data()) > 0) break;
            }
            if (!BehindModalWindow(w) && MayActivate(qobject_cast<Form*>(w))) WindowActivated(w);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!mResending && watched->isWidgetType()) {
            bool eaten = false;
            FormHandlers::Run(
                [&] { eaten = PreviewKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)); });
            return eaten;
        }
        break;
    default:
        break;
    }
    return false;
}

bool FormRuntime::PreviewKey(QWidget* receiver, QKeyEvent* event) {
    // A key event travels up the parents when a control ignores it; only the
    // first receiver (the focus control, or the window itself) is previewed.
    // A handler the key ran may have moved the focus (a dialog it showed
    // leaves none when it closes), so the receiver that came first is
    // remembered: the window is not taken for a first receiver of the same
    // key again. (Presses and releases of a key alternate, so a new event at
    // the same address is never the same press or release.)
    const Previewed& last = mPreviewed;
    if (event == last.event && int(event->type()) == last.type && event->key() == last.key &&
        int(event->modifiers()) == last.modifiers && last.first && last.first != receiver &&
        receiver->isAncestorOf(last.first))
        return false;
    QWidget* first = QApplication::focusWidget();
    if (!first) first = receiver->window();
    if (receiver != first) return false;
    // Remembered once the handlers have run: keys typed into a dialog they
    // showed are previewed in between.
    struct Remember {
        Previewed& slot;
        Previewed seen;
        ~Remember() { slot = seen; }
    } remember{mPreviewed, {event, int(event->type()), event->key(), int(event->modifiers()), receiver}};
    // A function key or Enter acts on the page as the box stands: what was
    // typed into the box is taken first, as if it had been left.
    if (event->type() == QEvent::KeyPress &&
        ((event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F24) || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter))
        FormFocus::CommitEntry(first);
    Form* form = qobject_cast<Form*>(receiver->window());
    if (!form || !form->KeyPreview() || !form->IsLoaded()) return false;

    const int shift = FormKeys::ShiftOf(event->modifiers());
    int keyCode = FormKeys::KeyCodeOf(event);
    if (event->type() == QEvent::KeyRelease) {
        if (keyCode == 0) return false;
        form->RaiseKeyUp(keyCode, shift);
        return keyCode == 0;
    }
    if (keyCode != 0) {
        form->RaiseKeyDown(keyCode, shift);
        if (keyCode == 0) return true;
    }
    const QString text = event->text();
    if (text.size() != 1 || text.at(0).unicode() > 255) return false;
    int keyAscii = text.at(0).unicode();
    if (keyAscii == 9) return false;  // Tab moves the focus; it types nothing
    const int typed = keyAscii;
    form->RaiseKeyPress(keyAscii);
    if (keyAscii == 0) return true;
    if (keyAscii == typed) return false;
    // Another character: the control gets that one instead.
    const QChar ch(static_cast<char16_t>(keyAscii & 0xFF));
    QKeyEvent replaced(event->type(), ch.toUpper().unicode(), event->modifiers(), QString(ch),
                       event->isAutoRepeat());
    mResending = true;
    QCoreApplication::sendEvent(receiver, &replaced);
    mResending = false;
    return true;
}

void FormRuntime::FocusChanged(QWidget* oldWidget, QWidget* newWidget) {
    // Only moves between two controls of one window count: the focus leaving
    // with its window (a message box, another program) is no LostFocus.
    if (mRefocusing || !oldWidget || !newWidget || oldWidget->window() != newWidget->window()) return;
    QPointer<QWidget> oldGuard = oldWidget;
    const FocusHooks* oldHooks = FindHooks(oldWidget);
    // The entry rule of the box left judges what was typed before the
    // control's own handlers see it, and says what they made of it after.
    std::function<void()> entryLeft = oldHooks ? oldHooks->entryLeft : std::function<void()>();
    if (oldHooks && oldHooks->entryLeaving) {
        auto leaving = oldHooks->entryLeaving;
        FormHandlers::Run(leaving);
        oldHooks = oldGuard ? FindHooks(oldGuard) : nullptr;
    }
    if (oldHooks && oldHooks->validate && FormFocus::CausesValidation(newWidget)) {
        auto validate = oldHooks->validate;
        bool cancel = false;
        FormHandlers::Run([&] { validate(cancel); });
        if (cancel) {
            if (oldGuard) {
                mRefocusing = true;
                oldGuard->setFocus(Qt::OtherFocusReason);
                mRefocusing = false;
            }
            if (entryLeft) FormHandlers::Run(entryLeft);
            return;
        }
    }
    QPointer<QWidget> newGuard = newWidget;
    if (const FocusHooks* h = oldGuard ? FindHooks(oldGuard) : nullptr; h && h->lost) {
        auto lost = h->lost;
        FormHandlers::Run(lost);
    }
    if (entryLeft) FormHandlers::Run(entryLeft);
    if (newGuard) {
        if (const FocusHooks* h = FindHooks(newGuard); h && h->got) {
            auto got = h->got;
            FormHandlers::Run(got);
        }
    }
}

namespace FormKeys {

int ShiftOf(Qt::KeyboardModifiers modifiers) {
    int shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= vbShiftMask;
    if (modifiers & Qt::ControlModifier) shift |= vbCtrlMask;
    if (modifiers & Qt::AltModifier) shift |= vbAltMask;
    return shift;
}

int KeyCodeOf(const QKeyEvent* event) {
    const int key = event->key();
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? 96 + (key - Qt::Key_0) : key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Asterisk: return keypad ? 106 : 56;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Underscore: return 189;
    case Qt::Key_Greater: return 190;
    case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    case Qt::Key_Exclam: return 49;
    case Qt::Key_At: return 50;
    case Qt::Key_NumberSign: return 51;
    case Qt::Key_Dollar: return 52;
    case Qt::Key_Percent: return 53;
    case Qt::Key_AsciiCircum: return 54;
    case Qt::Key_Ampersand: return 55;
    case Qt::Key_ParenLeft: return 57;
    case Qt::Key_ParenRight: return 48;
    }
    return 0;
}

}  // namespace FormKeys

namespace FormFocus {

void SetValidate(QWidget* control, std::function<void(bool& Cancel)> handler) {
    FormRuntime::Instance();
    HooksOf(control).validate = std::move(handler);
}
void SetGotFocus(QWidget* control, std::function<void()> handler) {
    FormRuntime::Instance();
    HooksOf(control).got = std::move(handler);
}
void SetLostFocus(QWidget* control, std::function<void()> handler) {
    FormRuntime::Instance();
    HooksOf(control).lost = std::move(handler);
}
void SetEntryRule(QWidget* control, std::function<void()> leaving, std::function<void()> left) {
    FormRuntime::Instance();
    FocusHooks& h = HooksOf(control);
    h.entryLeaving = std::move(leaving);
    h.entryLeft = std::move(left);
}
void CommitEntry(QWidget* control) {
    const FocusHooks* h = control ? FindHooks(control) : nullptr;
    if (!h || !h->entryLeaving) return;
    auto leaving = h->entryLeaving;
    auto left = h->entryLeft;
    FormHandlers::Run(leaving);
    if (left) FormHandlers::Run(left);
}
void SetCausesValidation(QWidget* control, bool causes) { control->setProperty("CausesValidation", causes); }
bool CausesValidation(const QWidget* control) {
    const QVariant v = control->property("CausesValidation");
    return !v.isValid() || v.toBool();
}

}  // namespace FormFocus
