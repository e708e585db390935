/*
 * Lets the operator choose which share types to delete and whether to be reminded again, and
 * records the answers as flags in gIniGeneral. The deletion itself is not done here. The share
 * counts have to be set before the form is activated, because activation turns them into captions,
 * enabled states and ticks.
 */
#include "ui/shell/frmSystemShareReminder.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"

#include <QGroupBox>

using modGlobals::G;

frmSystemShareReminder& frmSystemShareReminder::Instance() {
    static frmSystemShareReminder* form = new frmSystemShareReminder();
    return *form;
}

frmSystemShareReminder::frmSystemShareReminder(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemShareReminder"));
    SetCaption(QStringLiteral("Share Delete Reminder"));
    Twips::Move(this, 0, 0, 6000, 3600);
    modDialogParts::AddLabel(this, "LabelNote",
                             QStringLiteral("Note: System performance will be enhanced by temporarily deleting Print and "
                                            "File shares. Deleted shares will automatically be re-enabled when exiting "
                                            "Quorvane."),
                             240, 120, 5500, 900);
    auto* frame = new QGroupBox(QStringLiteral("Select Share Types for Deletion"), this);
    frame->setObjectName(QStringLiteral("FrameShareTypes"));
    Twips::Move(frame, 240, 1100, 5500, 1100);
    // Index 0 is print and index 1 is file shares, an order the OK handler and Form_Activate both
    // rely on. The captions stay empty until Form_Activate writes them with the counts.
    chkBoxShareType.Add(0, new CheckBox(QString(), QString(), frame));
    chkBoxShareType.Add(1, new CheckBox(QString(), QString(), frame));
    Twips::Move(chkBoxShareType(0), 200, 360, 2500, 330);
    Twips::Move(chkBoxShareType(1), 2900, 360, 2500, 330);
    ChkBoxRemindAgain = new CheckBox(QStringLiteral("ChkBoxRemindAgain"), QStringLiteral("Show at startup"), this);
    Twips::Move(ChkBoxRemindAgain, 240, 2500, 2500, 330);
    SonicClickOKBtn = modDialogParts::AddButton(this, "SonicClickOKBtn", QStringLiteral("OK"), 4300, 2850, 1400, 480);
    // The ticks reach the settings only through this handler. A share type with a count of zero
    // has a disabled, unticked box, so its flag is stored as false.
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] {
        modGlobals::IniGeneral& ini = G().gIniGeneral;
        ini.ShareReminder = ChkBoxRemindAgain->Value() == vbChecked;
        ini.KillPrintShares = chkBoxShareType(0)->Value() == vbChecked;
        ini.KillFileShares = chkBoxShareType(1)->Value() == vbChecked;
        Hide();
    });
}

// Only the reminder box follows its stored setting; the share boxes are preset from the counts,
// whatever was chosen before. With 2 print and 0 file shares, the first box reads "Print Shares
// (2)", enabled and ticked, and the second "Files Shares (0)", disabled and unticked.
void frmSystemShareReminder::Form_Activate() {
    ChkBoxRemindAgain->SetValue(G().gIniGeneral.ShareReminder ? vbChecked : vbUnchecked);
    chkBoxShareType(0)->setEnabled(mNumPrint >= 1);
    chkBoxShareType(1)->setEnabled(mNumFile >= 1);
    chkBoxShareType(0)->SetCaption(QStringLiteral("Print Shares (") + QString::number(mNumPrint) + QStringLiteral(")"));
    chkBoxShareType(1)->SetCaption(QStringLiteral("Files Shares (") + QString::number(mNumFile) + QStringLiteral(")"));
    chkBoxShareType(0)->SetValue(mNumPrint >= 1 ? vbChecked : vbUnchecked);
    chkBoxShareType(1)->SetValue(mNumFile >= 1 ? vbChecked : vbUnchecked);
}
