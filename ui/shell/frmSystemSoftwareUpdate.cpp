/*
 * Holds the reminder question and keeps its answer in mReminder. That flag, not the check box, is
 * the state that counts: Form_Load copies it to the box, and a click flips it and writes it back.
 * Both buttons only hide the one shared instance, so the flag can still be read afterwards.
 */
#include "ui/shell/frmSystemSoftwareUpdate.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/frmSystemLiveUpdate.h"
#include "ui/shell/modDialogParts.h"

#include <QLabel>

frmSystemSoftwareUpdate& frmSystemSoftwareUpdate::Instance() {
    static frmSystemSoftwareUpdate* form = new frmSystemSoftwareUpdate();
    return *form;
}

frmSystemSoftwareUpdate::frmSystemSoftwareUpdate(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemSoftwareUpdate"));
    SetCaption(QStringLiteral("Check for Software Update"));
    Twips::Move(this, 0, 0, 6000, 2900);
    LabelBanner = modDialogParts::AddLabel(
        this, "LabelBanner",
        QStringLiteral("It has been more than 90 days since Quorvane has been updated. Would you like to run LiveUpdate "
                       "to check to see if a newer version of Quorvane is available? "),
        240, 160, 5500, 1200);
    ChkBoxRemindAgain = new CheckBox(QStringLiteral("ChkBoxRemindAgain"), QStringLiteral("Remind me again"), this);
    Twips::Move(ChkBoxRemindAgain, 240, 1550, 2500, 330);
    SonicClickYesBtn = modDialogParts::AddButton(this, "SonicClickYesBtn", QStringLiteral("Yes"), 2700, 2100, 1400, 480);
    SonicClickCloseBtn = modDialogParts::AddButton(this, "SonicClickCloseBtn", QStringLiteral("Close"), 4300, 2100, 1400, 480);
    connect(ChkBoxRemindAgain, &CheckBox::Click, this, [this] {
        // SetValue below can raise Click again; mSetting drops that nested call, which would
        // otherwise flip mReminder back. Example: mReminder true, one click makes it false and the
        // box vbUnchecked.
        if (mSetting) return;
        mReminder = !mReminder;
        mSetting = true;
        ChkBoxRemindAgain->SetValue(mReminder ? vbChecked : vbUnchecked);
        mSetting = false;
    });
    connect(SonicClickYesBtn, &SonicClickButton::Click, this, [this] {
        Hide();
        frmSystemLiveUpdate& live = frmSystemLiveUpdate::Instance();
        live.Unload();   // a fresh window each time
        live.Show(vbModal);
    });
    connect(SonicClickCloseBtn, &SonicClickButton::Click, this, [this] { Hide(); });
}

void frmSystemSoftwareUpdate::Form_Load() {
    // Guarded as in the click handler, since showing the stored value must not count as a click.
    mSetting = true;
    ChkBoxRemindAgain->SetValue(mReminder ? vbChecked : vbUnchecked);
    mSetting = false;
}
