// The page and dialog base of Quorvane: the life cycle the pages were designed
// for (Load, Activate, Deactivate, QueryUnload, Unload), key preview and modal
// showing.
//
// Life cycle:
//  - The constructor builds the controls (every widget's objectName is its
//    control name). Load runs Form_Load once per load; Show loads when needed.
//  - Unload asks Form_QueryUnload, then Form_Unload (either may cancel), hides
//    the window and marks the form unloaded; the object and its controls stay,
//    and the next Show or Load runs Form_Load again. Closing the window from its
//    title bar is an Unload with UnloadMode vbFormControlMenu.
//  - Show(vbModal) shows the form application-modal and returns when it is
//    hidden or unloaded (a nested event loop); the window that was active
//    before becomes active again. A dialog, modal or not, opens centred on
//    the form that owns it (the active one), or on the screen when no form is
//    up, unless its StartUpPosition says otherwise; a page fitted to the
//    screen places itself (vbStartUpManual).
//
// The activation rule (kept by FormRuntime for every form of the program):
//  Form_Activate runs when a form becomes the program's active window and the
//  last form that was active is a different one, or none is (first show, or the
//  last active form was hidden in between). So it runs when the operator comes
//  from another page or dialog of this program, including when a modal dialog
//  of ours (a Form) closes and its owner becomes active again. Windows that are
//  not forms - message boxes, file dialogs - do not count as active forms:
//  returning from a message box raises no Activate, and neither does coming
//  back from another program to the form that was active before. Form_Deactivate
//  runs on the form that was active when another form becomes active, or when
//  it is hidden.
//
// Key preview: with KeyPreview set, every key of a control of the form reaches
// Form_KeyDown, Form_KeyPress and Form_KeyUp first. Setting KeyCode (KeyAscii)
// to 0 swallows the key; changing KeyAscii types the other character.
#pragma once

#include <QPointer>
#include <QWidget>

class QEventLoop;
class SonicClickButton;

// Show styles and unload modes.
constexpr int vbModeless = 0;
constexpr int vbModal = 1;
constexpr int vbFormControlMenu = 0;
constexpr int vbFormCode = 1;
constexpr int vbAppWindows = 2;
constexpr int vbAppTaskManager = 3;
constexpr int vbFormOwner = 5;

// Where a dialog opens (VB's StartUpPosition).
constexpr int vbStartUpManual = 0;   // where the form's own code puts it
constexpr int vbStartUpOwner = 1;    // centred on the owning form
constexpr int vbStartUpScreen = 2;   // centred on the screen

// Shift states of key events.
constexpr int vbShiftMask = 1;
constexpr int vbCtrlMask = 2;
constexpr int vbAltMask = 4;

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // Runs Form_Load when the form is not loaded.
    void Load();
    // Loads when needed, shows and activates the form. vbModal waits until
    // the form is hidden or unloaded.
    void Show(int modal = vbModeless);
    void Hide();
    // False when Form_QueryUnload or Form_Unload cancelled.
    bool Unload(int unloadMode = vbFormCode);
    bool IsLoaded() const { return mLoaded; }
    bool IsModalShown() const { return mModalLoop != nullptr; }

    bool KeyPreview() const { return mKeyPreview; }
    void SetKeyPreview(bool on) { mKeyPreview = on; }

    int StartUpPosition() const { return mStartUpPosition; }
    void SetStartUpPosition(int position) { mStartUpPosition = position; }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& text) { setWindowTitle(text); }

    // Enables or greys one of the form's banner or dialog buttons.
    virtual void ToggleEnabled(SonicClickButton* button, bool enabled);

    // The entry points the runtime calls; pages override the Form_ handlers.
    void RaiseActivate();
    void RaiseDeactivate();
    bool RaiseKeyDown(int& keyCode, int shift) { Form_KeyDown(keyCode, shift); return true; }
    bool RaiseKeyPress(int& keyAscii) { Form_KeyPress(keyAscii); return true; }
    bool RaiseKeyUp(int& keyCode, int shift) { Form_KeyUp(keyCode, shift); return true; }

signals:
    void Activated();
    void Deactivated();
    void Unloaded();

protected:
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Deactivate() {}
    virtual void Form_QueryUnload(int& Cancel, int UnloadMode) {}
    virtual void Form_Unload(int& Cancel) {}
    virtual void Form_KeyDown(int& KeyCode, int Shift) {}
    virtual void Form_KeyPress(int& KeyAscii) {}
    virtual void Form_KeyUp(int& KeyCode, int Shift) {}

    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowAndActivate(bool placeAsDialog = false, QWidget* owner = nullptr);
    void PlaceDialog(QWidget* owner);
    bool mLoaded = false;
    bool mLoading = false;
    bool mUnloading = false;
    bool mKeyPreview = false;
    int mStartUpPosition = vbStartUpOwner;
    QEventLoop* mModalLoop = nullptr;
};
