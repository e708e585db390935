/*
 * Shows a modest reminder and turns the operator's answer into the shared setting BackupStatus.
 * Form_Activate centres the window and loads the check box from that setting; both buttons store
 * the box back and hide the window, and Backup then opens the backup dialog. The keys B and C run
 * the same handlers as the buttons. The age of the last backup is not tested here.
 */
#include "ui/shell/frmSystemBackupReminder.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/frmSystemBackupDataDirectory.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QPlainTextEdit>

using modGlobals::G;

frmSystemBackupReminder& frmSystemBackupReminder::Instance() {
    static frmSystemBackupReminder* form = new frmSystemBackupReminder();
    return *form;
}

frmSystemBackupReminder::frmSystemBackupReminder(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemBackupReminder"));
    SetCaption(QStringLiteral("Backup Reminder"));
    // Form_Activate works out the position itself, so no automatic placement is wanted.
    SetStartUpPosition(vbStartUpManual);
    Twips::Move(this, 0, 0, 6000, 2800);
    TextReminder = new QPlainTextEdit(this);
    TextReminder->setObjectName(QStringLiteral("TextReminder"));
    TextReminder->setReadOnly(true);
    TextReminder->setPlainText(QStringLiteral(
        "It has been more than 30 days since you last backed up your data directory!  Run the backup utility now?"));
    Twips::Move(TextReminder, 240, 200, 5500, 1200);
    ChkBoxRemindAgain = new CheckBox(QStringLiteral("ChkBoxRemindAgain"), QStringLiteral("Remind me again"), this);
    Twips::Move(ChkBoxRemindAgain, 240, 1600, 2400, 360);
    SonicClickBackupBtn = modDialogParts::AddButton(this, "SonicClickBackupBtn", QStringLiteral("Backup"), 2700, 2050, 1400, 480);
    SonicClickCloseBtn = modDialogParts::AddButton(this, "SonicClickCloseBtn", QStringLiteral("Close"), 4300, 2050, 1400, 480);
    connect(SonicClickBackupBtn, &SonicClickButton::Click, this, [this] { Backup_Click(); });
    connect(SonicClickCloseBtn, &SonicClickButton::Click, this, [this] { Close_Click(); });
    // Lets the form see key presses before the control with the focus does; Form_KeyPress relies
    // on this for its shortcuts.
    SetKeyPreview(true);
}

void frmSystemBackupReminder::Form_Activate() {
    if (Form* main = modPageStack::MainPage()) {
        // Half the difference in size is the margin: a main page 15000 twips wide and this form at
        // 6000 give a left edge of 4500. Without a main page the position is left alone.
        Twips::SetLeft(this, (Twips::Width(main) - Twips::Width(this)) / 2);
        Twips::SetTop(this, (Twips::Height(main) - Twips::Height(this)) / 2);
    }
    ChkBoxRemindAgain->SetValue(G().gIniGeneral.BackupStatus ? vbChecked : vbUnchecked);
}

void frmSystemBackupReminder::Backup_Click() {
    G().gIniGeneral.BackupStatus = ChkBoxRemindAgain->Value() == vbChecked;
    // The reminder is hidden before the modal dialog opens, so the two are not on screen together.
    // The setting is stored before that, ahead of the settings file being written by the dialog's
    // OK.
    Hide();
    frmSystemBackupDataDirectory::Instance().Show(vbModal);
}

void frmSystemBackupReminder::Close_Click() {
    G().gIniGeneral.BackupStatus = ChkBoxRemindAgain->Value() == vbChecked;
    Hide();
}

void frmSystemBackupReminder::Form_KeyPress(int& KeyAscii) {
    if (KeyAscii == 'B' || KeyAscii == 'b') {
        // Zero marks the key as used, so no control receives it as well. Upper and lower case are
        // both accepted.
        KeyAscii = 0;
        Backup_Click();
    } else if (KeyAscii == 'C' || KeyAscii == 'c') {
        KeyAscii = 0;
        Close_Click();
    }
}
