// The program-wide part of the form runtime: one application event filter that
// keeps the activation rule of Form (see Form.h), delivers key preview, and
// runs Validate and the focus events of controls.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class Form;
class QKeyEvent;
class QWidget;

class FormRuntime : public QObject {
    Q_OBJECT
public:
    // The runtime of the running application (created on first use).
    static FormRuntime& Instance();

    // The form that was active last (a message box in front of it does not
    // change it); null when none is.
    Form* ActiveForm() const;
    // The window a message box or file dialog opens over and gives the
    // activation back to: the program's active form while it is shown (the
    // window system may still have the page the program has just left in
    // front, as when a page's activation asks something), else the window
    // that is active.
    QWidget* FrontWindow() const;

    // Whether the window system's activation of a form still counts (it may
    // come late, after the program has gone on). Without a gate every one
    // does, and a form shown modally always does. The page stack sets one: a
    // page it has left since is out of date (see modPageStack).
    void SetActivationGate(std::function<bool(Form*)> gate);
    bool MayActivate(Form* form) const;

    // Called by Form when it is hidden or destroyed.
    void FormHidden(Form* form);
    // Called with any window of the program that became active.
    void WindowActivated(QWidget* window);
    // Asks the window system to activate the window. Its answer (an
    // activation event) may come late, after the program has gone on to
    // another form; such an answer raises nothing, so that a form the
    // program has left is not activated again behind the one in front.
    void RequestActivation(QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FormRuntime();
    bool PreviewKey(QWidget* receiver, QKeyEvent* event);
    void FocusChanged(QWidget* oldWidget, QWidget* newWidget);

    QPointer<Form> mActive;
    // The activations asked of the window system and not yet answered, by window.
    QHash<const QObject*, int> mAsked;
    // The key event last previewed and its first receiver: a control that
    // ignores a key hands it on to its parents, each a receiver again.
    struct Previewed {
        const QKeyEvent* event = nullptr;
        int type = 0;
        int key = 0;
        int modifiers = 0;
        QPointer<QWidget> first;
    } mPreviewed;
    bool mResending = false;
    bool mRefocusing = false;
    std::function<bool(Form*)> mGate;
};

// Keyboard codes of the key events (the codes the pages compare with: 13
// Enter, 27 Escape, 38 Up, 40 Down, 65 "A", 112 F1, ...).
namespace FormKeys {
int KeyCodeOf(const QKeyEvent* event);
int ShiftOf(Qt::KeyboardModifiers modifiers);
}

// Focus events and validation of controls.
//  - Validate runs when a control loses the focus to a control whose
//    CausesValidation is true (the default); setting Cancel keeps the focus in
//    the control, and LostFocus then does not run.
//  - GotFocus and LostFocus run after the focus moved.
//  - An entry rule runs around Validate and LostFocus (see SetEntryRule).
namespace FormFocus {
void SetValidate(QWidget* control, std::function<void(bool& Cancel)> handler);
void SetGotFocus(QWidget* control, std::function<void()> handler);
void SetLostFocus(QWidget* control, std::function<void()> handler);
// The entry rule of a box: `leaving` runs when the box is left, before its
// Validate and LostFocus, `left` after them (also when Validate kept the
// focus in the box). CommitEntry runs both without moving the focus.
void SetEntryRule(QWidget* control, std::function<void()> leaving, std::function<void()> left);
void CommitEntry(QWidget* control);
void SetCausesValidation(QWidget* control, bool causes);
bool CausesValidation(const QWidget* control);
}
