// Building blocks of the shell's small dialogs: captioned labels and buttons
// placed in twips, and the help button's call.
#pragma once

#include <QString>

class Form;
class QLabel;
class QWidget;
class SonicClickButton;
class TextBox;

namespace modDialogParts {

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                 int height, bool bold = false);
SonicClickButton* AddButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                            int width, int height);
// The help button " ?" with its tool tip.
SonicClickButton* AddHelpButton(QWidget* parent, int left, int top);
// Stores the topic as the current help topic and opens the help file.
void ShowHelpTopic(short topic);

// The controls of the instrument and booster serial-number dialogs, which
// share one layout; OK and help are connected by the dialog.
struct SerialNumberParts {
    QLabel* lblInstructions1 = nullptr;
    QLabel* lblInstructions = nullptr;
    QLabel* lblSerialNum = nullptr;
    TextBox* txtBoxSerialNum = nullptr;
    SonicClickButton* cmdOK = nullptr;
    SonicClickButton* cmdHelp = nullptr;
};
SerialNumberParts AddSerialNumberParts(Form* form, const QString& title, const QString& instructions);

} // namespace modDialogParts
