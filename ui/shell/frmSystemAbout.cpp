/*
 * Builds a small window once and refreshes its text each time it is activated, so the label
 * follows what modStartup reports at that moment. Close only hides the window, which lets the
 * single instance be shown again.
 */
#include "ui/shell/frmSystemAbout.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modStartup.h"

#include <QLabel>

frmSystemAbout& frmSystemAbout::Instance() {
    static frmSystemAbout* form = new frmSystemAbout();
    return *form;
}

frmSystemAbout::frmSystemAbout(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemAbout"));
    SetCaption(QStringLiteral("About Quorvane"));
    Twips::Move(this, 0, 0, 6000, 3600);
    lblVersion = modDialogParts::AddLabel(this, "lblVersion", QString(), 240, 240, 5500, 2300);
    cmdClose = modDialogParts::AddButton(this, "cmdClose", QStringLiteral("Close"), 2200, 2800, 1600, 480);
    connect(cmdClose, &SonicClickButton::Click, this, [this] { Hide(); });
}

// The constructor leaves the label empty, so this must run before the text can be read. mid(1)
// drops the first character whatever it is; an empty version text leaves just "Quorvane v".
void frmSystemAbout::Form_Activate() {
    // "v7.0.0" without its "v".
    lblVersion->setText(QStringLiteral("Quorvane v") + modStartup::VersionText().mid(1) + QStringLiteral("\n\n") +
                        QStringLiteral("Control and analysis software of the Kestrel 7 thermal analyzer.\n") +
                        QStringLiteral("Copyright \u00A9 Brannock Labs, Inc. All rights reserved."));
}
