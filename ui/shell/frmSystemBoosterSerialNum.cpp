#include "ui/shell/frmSystemBoosterSerialNum.h"

#include "common/VBConv.h"
#include "platform/sound/Sound.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"

#include <QLabel>

using namespace modDialogParts;

frmSystemBoosterSerialNum& frmSystemBoosterSerialNum::Instance() {
    static frmSystemBoosterSerialNum* form = new frmSystemBoosterSerialNum();
    return *form;
}

frmSystemBoosterSerialNum::frmSystemBoosterSerialNum(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemBoosterSerialNum"));
    SetCaption(QStringLiteral("Missing Booster Serial Number"));
    Twips::Move(this, 0, 0, 6600, 3300);
    lblInstructions1 = AddLabel(this, "lblInstructions1", QStringLiteral("Missing Booster Serial Number"), 240, 120,
                                6000, 360, true);
    lblInstructions = AddLabel(this, "lblInstructions",
                               QStringLiteral("Please specify the serial number of your booster. The serial number "
                                              "can be found on the product label located on the rear panel of the "
                                              "Power Booster. "),
                               240, 600, 6000, 1000);
    lblSerialNum = AddLabel(this, "lblSerialNum", QStringLiteral("Serial Number:"), 240, 1800, 1500, 360);
    txtBoxSerialNum = new TextBox(QStringLiteral("txtBoxSerialNum"), this);
    Twips::Move(txtBoxSerialNum, 1800, 1740, 2400, 360);
    cmdOK = AddButton(this, "cmdOK", QStringLiteral("OK"), 4980, 2520, 1400, 480);
    cmdHelp = AddHelpButton(this, 240, 2580);
    connect(cmdOK, &SonicClickButton::Click, this, [this] { cmdOK_Click(); });
    connect(cmdHelp, &SonicClickButton::Click, this, [] { ShowHelpTopic(10); });
}

void frmSystemBoosterSerialNum::Form_Activate() { txtBoxSerialNum->SetText(QString()); }

void frmSystemBoosterSerialNum::cmdOK_Click() {
    const double v = modIniFiles::LeadingNumber(txtBoxSerialNum->Text());
    modGlobals::G().gBoosterSerial = VB::DoubleText(v);
    if (v != 0) Unload();
    else Sound::AlertBeep();
}
