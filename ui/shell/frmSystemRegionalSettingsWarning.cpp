/*
 * Shows a fixed warning about the regional settings and ends the program when OK is pressed. The
 * form does not examine the settings itself, so the decision to show it lies with the caller.
 */
#include "ui/shell/frmSystemRegionalSettingsWarning.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modStartup.h"

#include <QLabel>

using namespace modDialogParts;

// One instance serves every showing; it is built on the first call and kept for the life of the
// process.
frmSystemRegionalSettingsWarning& frmSystemRegionalSettingsWarning::Instance() {
    static frmSystemRegionalSettingsWarning* form = new frmSystemRegionalSettingsWarning();
    return *form;
}

frmSystemRegionalSettingsWarning::frmSystemRegionalSettingsWarning(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemRegionalSettingsWarning"));
    SetCaption(QStringLiteral("Regional Settings Warning"));
    Twips::Move(this, 0, 0, 6600, 3300);
    lblInstructions1 = AddLabel(this, "lblInstructions1", QStringLiteral("System Regional Settings are incorrect."),
                                240, 120, 6000, 360, true);
    lblInstructions2 = AddLabel(
        this, "lblInstructions2",
        QStringLiteral("Quorvane has detected that the Regional Settings on this computer are incorrect.     Please "
                       "reset the Regional Settings to 'English' (United States) using the Control Panel > Regional "
                       "Settings option."),
        240, 600, 6000, 1600);
    cmdOK = AddButton(this, "cmdOK", QStringLiteral("OK"), 4980, 2520, 1400, 480);
    cmdHelp = AddHelpButton(this, 240, 2580);   // no help topic for this warning
    // Unloading comes first, so the warning is closed before the program starts to end. EndProgram
    // uses no member of the form and so does not depend on what Unload leaves of it.
    connect(cmdOK, &SonicClickButton::Click, this, [this] {
        Unload();
        modStartup::EndProgram();
    });
}
