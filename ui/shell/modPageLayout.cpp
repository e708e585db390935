#include "ui/shell/modPageLayout.h"

#include "ui/forms/Form.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace modPageLayout {

namespace {

QRect AvailableArea(const QWidget* w) {
    const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

// The frame the window manager puts around a page, as last seen.
QMargins& KnownFrame() {
    static QMargins m;
    return m;
}

QMargins FrameOf(const QWidget* w) {
    const QRect frame = w->frameGeometry(), inner = w->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// The frame of the page itself when it is up, else of another page on the
// screen (pages are maximized windows, framed alike): a page loaded while
// another is up gets the size the window manager leaves it at once, so what
// its load lays out by the page's width stays as it was laid out.
void LearnFrame(const QWidget* page) {
    QList<const QWidget*> seen{page};
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != page && w->windowState().testFlag(Qt::WindowMaximized)) seen << w;
    for (const QWidget* w : seen) {
        if (!w->isWindow() || !w->isVisible()) continue;
        const QMargins frame = FrameOf(w);
        if (frame.isNull()) continue;
        KnownFrame() = frame;
        return;
    }
}

} // namespace

void FitPageToScreen(QWidget* page) {
    if (!page) return;
    // A page fills the screen itself: showing it places nothing.
    if (auto* form = qobject_cast<Form*>(page)) form->SetStartUpPosition(vbStartUpManual);
    LearnFrame(page);
    const QRect area = AvailableArea(page);
    if (!area.isEmpty()) {
        const QMargins frame = KnownFrame();
        page->setGeometry(area.x() + frame.left(), area.y() + frame.top(),
                          std::max(1, area.width() - frame.left() - frame.right()),
                          std::max(1, area.height() - frame.top() - frame.bottom()));
        // The window manager fits the framed window into the area.
        if (page->isWindow()) page->setWindowState(page->windowState() | Qt::WindowMaximized);
    }
    // A page may lack the banner bar or the status bar.
    auto* status = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    if (status) status->DockAtBottom();
    QWidget* bar = page->findChild<QWidget*>(QStringLiteral("ShapeBannerBar"));
    if (!bar || !status) return;
    Twips::Move(bar, 0, 0, Twips::Width(status));
}

void CentreOnScreen(QWidget* window) {
    if (!window) return;
    const QRect area = AvailableArea(window);
    if (area.isEmpty()) return;
    const QMargins frame = window->isVisible()                                   ? FrameOf(window)
                           : window->windowFlags().testFlag(Qt::FramelessWindowHint) ? QMargins()
                                                                                      : KnownFrame();
    const QSize outer = window->size().grownBy(frame);
    window->move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                 area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void RightAlignButtons(QWidget* container, const QList<QWidget*>& buttons) {
    if (!container) return;
    int x = Twips::Width(container) - 10;
    for (int i = 1; i < buttons.size(); ++i) {
        QWidget* b = buttons.at(i);
        if (!b) continue;
        x -= Twips::Width(b);
        Twips::SetLeft(b, x);
    }
}

void SetStatusText(const QString& text, QWidget* page) {
    if (page) {
        auto* status = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
        if (status && status->Panels(1)) status->Panels(1)->SetText(text);
        return;
    }
    Form* active = FormRuntime::Instance().ActiveForm();
    if (!active) return;
    if (auto* status = active->findChild<StatusBar*>(QStringLiteral("StatusBar"))) status->SetSimpleText(text);
}

void ShowOnlyArrayMember(int index, const QList<QWidget*>& controls) {
    for (int i = 0; i < controls.size(); ++i)
        if (QWidget* member = controls.at(i)) {
            member->setVisible(i == index);
            member->setEnabled(i == index);
        }
}

void ToggleButtonEnabled(SonicClickButton* button, bool enable) {
    if (button) button->ToggleEnabled(enable);
}

}  // namespace modPageLayout
