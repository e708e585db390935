/*
 * Asks for a serial number and puts it in the shared program state. Each activation starts with an
 * empty box, and OK reads a number from the text, stores it, and either unloads the window or
 * beeps and leaves it open for another try.
 */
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
    // This must come before the connects below, which take their buttons from the result.
    m = AddSerialNumberParts(this, QStringLiteral("Missing Booster Serial Number"),
                             QStringLiteral("Please specify the serial number of your booster. The serial number "
                                              "can be found on the product label located on the rear panel of the "
                                              "Power Booster. "));
    connect(m.cmdOK, &SonicClickButton::Click, this, [this] { cmdOK_Click(); });
    connect(m.cmdHelp, &SonicClickButton::Click, this, [] { ShowHelpTopic(10); });
}

void frmSystemBoosterSerialNum::Form_Activate() { m.txtBoxSerialNum->SetText(QString()); }

void frmSystemBoosterSerialNum::cmdOK_Click() {
    const double v = modIniFiles::LeadingNumber(m.txtBoxSerialNum->Text());
    // The stored text is made from the number and not from what was typed, so characters that
    // LeadingNumber does not read are left out. The store comes before the test, so an entry read
    // as 0 also replaces the earlier value.
    modGlobals::G().gBoosterSerial = VB::DoubleText(v);
    if (v != 0) Unload();
    else Sound::AlertBeep();
}
