/*
 * Gates the system options page behind a typed entry, taken by the OK button or the Return key. An
 * entry passes when it equals the system password in the shared parameters or when modMasterCode
 * accepts it. A pass shows the options page; a failure is recorded and leaves this page open for
 * another try. Recorded failures feed the wait that is checked before the next entry is compared,
 * so the wait check, the comparison and the recording have to stay in that order.
 */
#include "ui/shell/frmSystemOptionsPassword.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/frmSystemOptions.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modMasterCode.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

using modGlobals::G;

// Created on first use and never deleted here, so no widget is destroyed during static
// destruction, when the QApplication may already be gone.
frmSystemOptionsPassword& frmSystemOptionsPassword::Instance() {
    static frmSystemOptionsPassword* form = new frmSystemOptionsPassword();
    return *form;
}

frmSystemOptionsPassword::frmSystemOptionsPassword(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemOptionsPassword"));
    setWindowFlag(Qt::FramelessWindowHint);
    Twips::Move(this, 0, 0, 4800, 2400);
    modDialogParts::AddLabel(this, "Label1", QStringLiteral("Enter System Options Password"), 240, 160, 4300, 360, true);
    modDialogParts::AddLabel(this, "Label2", QStringLiteral("Password:"), 240, 760, 1200, 360);
    TxtPassword = new TextBox(QStringLiteral("TxtPassword"), this);
    TxtPassword->setEchoMode(QLineEdit::Password);
    Twips::Move(TxtPassword, 1440, 700, 2900, 360);
    cmdOK = modDialogParts::AddButton(this, "cmdOK", QStringLiteral("OK"), 1440, 1500, 1300, 480);
    cmdCancel = modDialogParts::AddButton(this, "cmdCancel", QStringLiteral("Cancel"), 2900, 1500, 1300, 480);
    cmdHelp = modDialogParts::AddHelpButton(this, 240, 1550);
    connect(cmdOK, &SonicClickButton::Click, this, [this] { OK_Click(); });
    connect(TxtPassword, &QLineEdit::returnPressed, this, [this] { OK_Click(); });
    connect(cmdCancel, &SonicClickButton::Click, this, [this] { Cancel_Click(); });
    connect(cmdHelp, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(10); });
}

void frmSystemOptionsPassword::Form_Load() { modPageLayout::CentreOnScreen(this); }

void frmSystemOptionsPassword::Form_Activate() {
    TxtPassword->SetText(QString());
    TxtPassword->setFocus();
}

void frmSystemOptionsPassword::OK_Click() {
    // The entry is copied before the field is emptied, so every way out of this method leaves no
    // typed text behind.
    const QString entry = TxtPassword->Text();
    TxtPassword->SetText(QString());
    // After repeated wrong entries the page waits before it takes another.
    const int wait = modMasterCode::SecondsToWait();
    if (wait > 0) {
        Desktop::MsgBox(QStringLiteral("Too many incorrect passwords. Try again in %1 seconds.").arg(wait),
                        Desktop::vbOKOnly + Desktop::vbExclamation, QStringLiteral("Quorvane"));
        TxtPassword->setFocus();
        return;
    }
    QString system;
    const Variant& p = G().gSysParams;
    // Without a parameter array the string stays empty, and the isEmpty test below then keeps an
    // empty entry from matching it; only the master code can open the page in that case.
    if (p.isArray()) system = VB::CStr(p.array().get(kSP_SystemPassword));
    const bool ok = (!system.isEmpty() && entry == system) || modMasterCode::Matches(entry);
    if (!ok) {
        // Only a compared entry counts as a failure; one turned away during the wait has already
        // returned above.
        modMasterCode::RecordFailure();
        Desktop::MsgBox(QStringLiteral("Password incorrect."), Desktop::vbOKOnly, QStringLiteral("Quorvane"));
        TxtPassword->setFocus();
        return;
    }
    modMasterCode::RecordSuccess();
    modPageStack::ShowPage(&frmSystemOptions::Instance());
}

void frmSystemOptionsPassword::Cancel_Click() {
    modPageStack::GoBack();
    Unload();
}
