/*
 * Shows one tip at a time, with LastTip in the shared ini settings as the position in the tip
 * file. Activation shows the tip at that position, and both Next Tip and closing move it on by
 * one, so the next showing begins with a tip not yet seen. The settings are changed in memory
 * here; the form itself does not write them to disk.
 */
#include "ui/shell/frmSystemTips.h"

#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modPageStack.h"

#include <QLabel>
#include <QPlainTextEdit>

using modGlobals::G;

frmSystemTips& frmSystemTips::Instance() {
    static frmSystemTips* form = new frmSystemTips();
    return *form;
}

frmSystemTips::frmSystemTips(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemTips"));
    SetCaption(QStringLiteral("Tip of the Day"));
    // Manual placement, because Form_Activate works out the position itself.
    SetStartUpPosition(vbStartUpManual);
    Twips::Move(this, 0, 0, 6600, 3900);
    PictureTips = modDialogParts::AddLabel(this, "PictureTips", QStringLiteral("\u2139"), 240, 240, 600, 600, true);
    QFont big = PictureTips->font();
    big.setPointSize(24);
    PictureTips->setFont(big);
    TextDidYouKnow = modDialogParts::AddLabel(this, "TextDidYouKnow", QStringLiteral("  Did you know....."), 960, 300, 5000, 360, true);
    TextTips = new QPlainTextEdit(this);
    TextTips->setObjectName(QStringLiteral("TextTips"));
    TextTips->setReadOnly(true);
    Twips::Move(TextTips, 960, 800, 5400, 1900);
    ChkBoxShowTips = new CheckBox(QStringLiteral("ChkBoxShowTips"), QStringLiteral("Show Tips at Startup"), this);
    Twips::Move(ChkBoxShowTips, 240, 3000, 2600, 360);
    cmdClose = modDialogParts::AddButton(this, "cmdClose", QStringLiteral("Close"), 3200, 2960, 1500, 480);
    cmdClose->setToolTip(QStringLiteral("Close Tip of the Day..."));
    cmdNextTip = modDialogParts::AddButton(this, "cmdNextTip", QStringLiteral("Next Tip"), 4860, 2960, 1500, 480);
    cmdNextTip->setToolTip(QStringLiteral("Show Next Tip of the Day..."));
    connect(cmdClose, &SonicClickButton::Click, this, [this] { CloseTips(); });
    connect(cmdNextTip, &SonicClickButton::Click, this, [this] { NextTip(); });
}

void frmSystemTips::ShowTip() {
    modIniFiles::ReadLineFile(mTip);
    // A line under 5 characters counts as no tip, such as a blank line or a position past the last
    // tip; the position then goes back to 1 and the file is read again. There is one retry only,
    // so an empty file shows an empty box instead of looping.
    if (mTip.size() < 5) {
        G().gIniGeneral.LastTip = 1;
        modIniFiles::ReadLineFile(mTip);
    }
    TextTips->setPlainText(mTip);
}

void frmSystemTips::Form_Activate() {
    // With key preview on, the form sees N and C before the read-only text box does.
    SetKeyPreview(true);
    if (Form* main = modPageStack::MainPage()) {
        // Centred by size: a main page 12000 wide and this form at 6600 give a left of 2700.
        Twips::SetLeft(this, (Twips::Width(main) - Twips::Width(this)) / 2);
        Twips::SetTop(this, (Twips::Height(main) - Twips::Height(this)) / 2);
    }
    ChkBoxShowTips->SetValue(G().gIniGeneral.TipsStatus ? vbChecked : vbUnchecked);
    ShowTip();
}

void frmSystemTips::NextTip() {
    ++G().gIniGeneral.LastTip;
    ShowTip();
}

void frmSystemTips::CloseTips() {
    // The check box is read only here, so a change to it takes effect when the tips are closed
    // through this method.
    G().gIniGeneral.TipsStatus = ChkBoxShowTips->Value() == vbChecked;
    ++G().gIniGeneral.LastTip;
    Hide();
}

void frmSystemTips::Form_KeyPress(int& KeyAscii) {
    if (KeyAscii == 'N' || KeyAscii == 'n') {
        // Zero marks the key as handled, so it does not go on to the focused control.
        KeyAscii = 0;
        NextTip();
    } else if (KeyAscii == 'C' || KeyAscii == 'c') {
        KeyAscii = 0;
        CloseTips();
    }
}
