#include "ui/shell/frmSystemSerialNum.h"

#include "common/VBConv.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"

#include <QLabel>

#include <cmath>

using namespace modDialogParts;

frmSystemSerialNum& frmSystemSerialNum::Instance() {
    static frmSystemSerialNum* form = new frmSystemSerialNum();
    return *form;
}

frmSystemSerialNum::frmSystemSerialNum(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemSerialNum"));
    SetCaption(QStringLiteral("Missing Instrument Serial Number"));
    Twips::Move(this, 0, 0, 6600, 3300);
    lblInstructions1 = AddLabel(this, "lblInstructions1", QStringLiteral("Missing Instrument Serial Number"), 240,
                                120, 6000, 360, true);
    lblInstructions = AddLabel(this, "lblInstructions",
                               QStringLiteral("Please specify the serial number of your instrument. The serial "
                                              "number can be found on the product label located on the rear panel "
                                              "of the Zuzedor Ararurer. "),
                               240, 600, 6000, 1000);
    lblSerialNum = AddLabel(this, "lblSerialNum", QStringLiteral("Serial Number:"), 240, 1800, 1500, 360);
    txtBoxSerialNum = new TextBox(QStringLiteral("txtBoxSerialNum"), this);
    Twips::Move(txtBoxSerialNum, 1800, 1740, 2400, 360);
    cmdOK = AddButton(this, "cmdOK", QStringLiteral("OK"), 4980, 2520, 1400, 480);
    cmdHelp = AddHelpButton(this, 240, 2580);
    connect(cmdOK, &SonicClickButton::Click, this, [this] { cmdOK_Click(); });
    connect(cmdHelp, &SonicClickButton::Click, this, [] { ShowHelpTopic(10); });
}

void frmSystemSerialNum::Form_Activate() { txtBoxSerialNum->SetText(QString()); }

void frmSystemSerialNum::cmdOK_Click() {
    // The leading number of the text, rounded half to even; out of the Long
    // range it is refused and the dialog stays open.
    const double v = VB::RoundHalfEven(modIniFiles::LeadingNumber(txtBoxSerialNum->Text()));
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) {
        txtBoxSerialNum->SetText(QString());
        return;
    }
    modGlobals::G().gSerialNum = int32_t(v);
    Hide();
    modGlobals::G().gModelName = QStringLiteral("K7");
}
