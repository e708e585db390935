#include "ui/shell/modPageLayout.h"

#include "ui/forms/Form.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"

namespace modPageLayout {

void FitPageToScreen(QWidget* page) {
    if (!page) return;
    Twips::Move(page, 0, 0, Twips::ScreenWidth(), Twips::ScreenHeight());
    // A page may lack the banner bar or the status bar.
    QWidget* bar = page->findChild<QWidget*>(QStringLiteral("ShapeBannerBar"));
    auto* status = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    if (!bar || !status) return;
    Twips::Move(bar, 0, 0, Twips::Width(status));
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
