/*
 * Shows a fixed notice with two ways on: help, which leaves the window open, and Close, which
 * unloads the window and then ends the whole program.
 */
#include "ui/shell/frmSystemAcrobatInstallPrompt.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modStartup.h"

#include <QLabel>

using namespace modDialogParts;

frmSystemAcrobatInstallPrompt& frmSystemAcrobatInstallPrompt::Instance() {
    static frmSystemAcrobatInstallPrompt* form = new frmSystemAcrobatInstallPrompt();
    return *form;
}

// The four control pointers have no initial value in the class, so each must be set here before
// anything reads it. The buttons must also exist before they are connected.
frmSystemAcrobatInstallPrompt::frmSystemAcrobatInstallPrompt(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemAcrobatInstallPrompt"));
    SetCaption(QStringLiteral("Adobe Acrobat Install Prompt"));
    Twips::Move(this, 0, 0, 6600, 3300);
    LabelAdobe1 = AddLabel(this, "LabelAdobe1", QStringLiteral("Adobe Acrobat Reader Not Found"), 240, 120, 6000,
                           360, true);
    LabelAdobe2 = AddLabel(
        this, "LabelAdobe2",
        QStringLiteral("Quorvane software requires Adobe Acrobat Reader software for full functionality. This "
                       "software was not detected on this computer. Please install Adobe Acrobat Reader from the "
                       "Quorvane installation CD, or by downloading the software from the Adobe website."),
        240, 600, 6000, 1600);
    cmdClose = AddButton(this, "cmdClose", QStringLiteral("Close"), 4980, 2520, 1400, 480);
    cmdHelp = AddHelpButton(this, 240, 2580);
    // The order matters: the form is unloaded while the program is still running, and EndProgram
    // comes last because no work of this window may follow it.
    connect(cmdClose, &SonicClickButton::Click, this, [this] {
        Unload();
        modStartup::EndProgram();
    });
    connect(cmdHelp, &SonicClickButton::Click, this, [] { ShowHelpTopic(10); });
}
