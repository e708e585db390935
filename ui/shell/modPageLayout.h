// Page layout, status bar and button state shared by every page: the page
// filling the screen with its banner bar, the banner buttons lined up at the
// right edge, the status text, one visible member of a control array, and the
// greyed look of a push button.
#pragma once

#include "ui/forms/ControlArray.h"

#include <QList>
#include <QString>
#include <QWidget>

class SonicClickButton;

namespace modPageLayout {

// The page fills the screen's available area (without the desktop's panels),
// its window frame included: it is maximized, and until the window manager
// has framed it, it takes the area less the frame of the pages shown before.
// Its StatusBar is docked along its bottom edge first, then its
// ShapeBannerBar (when it has one) is put at 0,0 as wide as the StatusBar.
void FitPageToScreen(QWidget* page);

// Centres a window (its frame) on the screen's available area.
void CentreOnScreen(QWidget* window);

// Members 1 onwards, right to left, from the container's width less 10 twips;
// member 0 (may be null) is not moved.
void RightAlignButtons(QWidget* container, const QList<QWidget*>& buttons);

// With a page: panel 1 of its StatusBar. Without one: the simple text of the
// active page's StatusBar. Nothing when there is no such bar.
void SetStatusText(const QString& text, QWidget* page = nullptr);

// Member `index` visible and enabled, every other member hidden and disabled.
template <class T>
void ShowOnlyArrayMember(int index, const ControlArray<T>& controls) {
    for (int i = 0; i < controls.Count(); ++i)
        if (T* member = controls(i)) {
            member->setVisible(i == index);
            member->setEnabled(i == index);
        }
}
void ShowOnlyArrayMember(int index, const QList<QWidget*>& controls);

// Enabled flag, tint brightness (20/50) and caption colour (white/grey).
void ToggleButtonEnabled(SonicClickButton* button, bool enable);

}  // namespace modPageLayout
