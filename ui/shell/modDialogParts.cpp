/*
 * Builds the labels, buttons and the serial-number layout of small dialogs, and opens the help
 * file. Positions and sizes are in twips and go through Twips::Move. AddSerialNumberParts puts a
 * whole dialog together from the smaller helpers and returns pointers to the controls, with no
 * handlers attached.
 */
#include "ui/shell/modDialogParts.h"

#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/Form.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"

#include <QFileInfo>
#include <QLabel>

namespace modDialogParts {

// The label belongs to its parent, which deletes it; the returned pointer is for use during the
// parent's life.
QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                 int height, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (bold) {
        // font() gives a const reference, so the bold flag is set on a copy that is handed back.
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    Twips::Move(l, left, top, width, height);
    return l;
}

SonicClickButton* AddButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                            int width, int height) {
    auto* b = new SonicClickButton(name, caption, parent);
    Twips::Move(b, left, top, width, height);
    return b;
}

SonicClickButton* AddHelpButton(QWidget* parent, int left, int top) {
    SonicClickButton* b = AddButton(parent, QStringLiteral("cmdHelp"), QStringLiteral(" ?"), left, top, 375, 375);
    b->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    return b;
}

void ShowHelpTopic(short topic) {
    modGlobals::QuorvaneState& g = modGlobals::G();
    // The topic is stored before the file is looked up, so it changes even when no help file is
    // found and nothing opens.
    g.gHelpTopic = topic;
    const QString file = Folders::FindExisting(g.gHelpFile);
    if (!file.isEmpty() && QFileInfo(file).isFile()) modFileUtils::OpenDocument(file);
}


// The rows must not overlap when sizes change: the instructions end at 600 + 1000 = 1600, above
// the entry box at 1740, and the OK button ends at 4980 + 1400 = 6380, inside the width of 6600.
SerialNumberParts AddSerialNumberParts(Form* form, const QString& title, const QString& instructions) {
    SerialNumberParts p;
    form->SetCaption(title);
    Twips::Move(form, 0, 0, 6600, 3300);
    p.lblInstructions1 = AddLabel(form, "lblInstructions1", title, 240, 120, 6000, 360, true);
    p.lblInstructions = AddLabel(form, "lblInstructions", instructions, 240, 600, 6000, 1000);
    p.lblSerialNum = AddLabel(form, "lblSerialNum", QStringLiteral("Serial Number:"), 240, 1800, 1500, 360);
    p.txtBoxSerialNum = new TextBox(QStringLiteral("txtBoxSerialNum"), form);
    Twips::Move(p.txtBoxSerialNum, 1800, 1740, 2400, 360);
    p.cmdOK = AddButton(form, "cmdOK", QStringLiteral("OK"), 4980, 2520, 1400, 480);
    p.cmdHelp = AddHelpButton(form, 240, 2580);
    return p;
}

} // namespace modDialogParts
