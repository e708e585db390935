#include "ui/forms/Form.h"

#include "ui/forms/FormHandlers.h"

#include "ui/forms/FormFonts.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"

#include <QApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QEventLoop>

#include <algorithm>

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) {
    FormFonts::Install();
    FormRuntime::Instance();
    setFont(FormFonts::PageFont());
}

Form::~Form() {
    if (mModalLoop) mModalLoop->quit();
    FormRuntime::Instance().FormHidden(this);
}

void Form::Load() {
    if (mLoaded || mLoading) return;
    mLoading = true;
    mLoaded = true;
    FormHandlers::Run([this] { Form_Load(); });
    mLoading = false;
}

void Form::Show(int modal) {
    Load();
    if (!mLoaded) return;  // Form_Load unloaded the form again
    if (modal != vbModal) {
        // A dialog shown without waiting opens over the form it belongs to,
        // as a modal one does; a page places itself (vbStartUpManual).
        QPointer<QWidget> owner;
        const bool place = !isVisible() && mStartUpPosition != vbStartUpManual;
        if (place) {
            QWidget* o = FormRuntime::Instance().FrontWindow();
            if (o && o != this && o->isVisible()) owner = o;
            PlaceDialog(owner);
        }
        ShowAndActivate(place, owner);
        return;
    }
    if (mModalLoop) return;
    QPointer<QWidget> previous = QApplication::activeWindow();
    QPointer<Form> previousForm = FormRuntime::Instance().ActiveForm();
    QPointer<QWidget> owner;
    const bool place = !isVisible();
    if (place) {
        QWidget* o = previousForm ? static_cast<QWidget*>(previousForm.data()) : previous.data();
        if (o && o != this && o->isVisible()) owner = o;
        PlaceDialog(owner);
    }
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    mModalLoop = &loop;
    ShowAndActivate(place, owner);
    if (isVisible()) loop.exec(QEventLoop::DialogExec);
    mModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
    // The window that opened the dialog becomes active again: the program's
    // active form when there is one (the platform's active window may still
    // be the page that was left just before the dialog opened).
    if (previousForm && previousForm != this) previous = previousForm.data();
    if (previous && previous != this && previous->isVisible()) FormRuntime::Instance().RequestActivation(previous);
    if (previousForm && previousForm != this && previousForm->isVisible())
        FormRuntime::Instance().WindowActivated(previousForm);
}

void Form::ShowAndActivate(bool placeAsDialog, QWidget* owner) {
    show();
    // Placed once more now that the window frame is known.
    if (placeAsDialog) PlaceDialog(owner);
    raise();
    FormRuntime::Instance().RequestActivation(this);
    // Show makes the form the program's active form at once; the platform's
    // activation event may come later (or not at all for a window shown
    // again), and then finds the form active already.
    FormRuntime::Instance().WindowActivated(this);
}

void Form::PlaceDialog(QWidget* owner) {
    if (mStartUpPosition == vbStartUpManual) return;
    if (mStartUpPosition == vbStartUpScreen) owner = nullptr;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect around = owner ? owner->frameGeometry() : area;
    const QSize size = frameGeometry().size();
    QPoint at = around.center() - QPoint((size.width() - 1) / 2, (size.height() - 1) / 2);
    // Kept on the screen where it fits.
    if (size.width() <= area.width()) at.setX(std::clamp(at.x(), area.left(), area.right() - size.width() + 1));
    if (size.height() <= area.height()) at.setY(std::clamp(at.y(), area.top(), area.bottom() - size.height() + 1));
    move(at);
}

void Form::Hide() { hide(); }

bool Form::Unload(int unloadMode) {
    if (!mLoaded || mUnloading) return true;
    mUnloading = true;
    int cancel = 0;
    Form_QueryUnload(cancel, unloadMode);
    if (cancel == 0) Form_Unload(cancel);
    mUnloading = false;
    if (cancel != 0) return false;
    mLoaded = false;
    hide();
    FormHandlers::Run([&] { emit Unloaded(); });
    return true;
}

void Form::ToggleEnabled(SonicClickButton* button, bool enabled) {
    if (button) button->ToggleEnabled(enabled);
}

void Form::RaiseActivate() {
    FormHandlers::Run([this] {
        Form_Activate();
        emit Activated();
    });
}

void Form::RaiseDeactivate() {
    FormHandlers::Run([this] {
        Form_Deactivate();
        emit Deactivated();
    });
}

void Form::closeEvent(QCloseEvent* event) {
    // Closing from the title bar; Unload (or hide) closes without a new event.
    bool unloaded = true;
    FormHandlers::Run([&] { unloaded = !mLoaded || Unload(vbFormControlMenu); });
    if (unloaded) event->accept();
    else event->ignore();
}

void Form::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;  // minimised: still the same window
    FormRuntime::Instance().FormHidden(this);
    if (mModalLoop) mModalLoop->quit();
}
