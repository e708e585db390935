// Building blocks of the shell's small dialogs: captioned labels and buttons
// placed in twips, and the help button's call.
#pragma once

#include <QString>

class QLabel;
class QWidget;
class SonicClickButton;

namespace modDialogParts {

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                 int height, bool bold = false);
SonicClickButton* AddButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                            int width, int height);
// The help button " ?" with its tool tip.
SonicClickButton* AddHelpButton(QWidget* parent, int left, int top);
// Stores the topic as the current help topic and opens the help file.
void ShowHelpTopic(short topic);

} // namespace modDialogParts
