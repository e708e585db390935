/*
 * Tells the user that the screen's vertical resolution is too low and how to correct it. The
 * window measures nothing itself: whoever shows it has already made that decision. Its two buttons
 * either unload it or open a help topic.
 */
#include "ui/shell/frmSystemDisplaySettingsError.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"

#include <QLabel>

using namespace modDialogParts;

frmSystemDisplaySettingsError& frmSystemDisplaySettingsError::Instance() {
    // Created on the first call and then reused, so later calls return the same window.
    static frmSystemDisplaySettingsError* form = new frmSystemDisplaySettingsError();
    return *form;
}

frmSystemDisplaySettingsError::frmSystemDisplaySettingsError(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemDisplaySettingsError"));
    SetCaption(QStringLiteral("Display Settings Error"));
    Twips::Move(this, 0, 0, 6600, 3300);
    lblInstructions1 = AddLabel(this, "lblInstructions1", QStringLiteral("System Display Settings are incorrect."),
                                240, 120, 6000, 360, true);
    lblInstructions2 = AddLabel(
        this, "lblInstructions2",
        QStringLiteral("Quorvane has detected an incompatible video mode setting. Reset the display-resolution to a "
                       "mode with vertical resolution of AT LEAST 900 pixels, 'Small Fonts', and restart Quorvane."),
        240, 600, 6000, 1600);
    cmdOK = AddButton(this, "cmdOK", QStringLiteral("OK"), 4980, 2520, 1400, 480);
    cmdHelp = AddHelpButton(this, 240, 2580);
    // Only closes this window and hands no result back; what follows is up to the code that showed
    // it.
    connect(cmdOK, &SonicClickButton::Click, this, [this] { Unload(); });
    connect(cmdHelp, &SonicClickButton::Click, this, [] { ShowHelpTopic(10); });
}
