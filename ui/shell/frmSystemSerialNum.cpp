/*
 * Turns a typed serial number into a 32-bit integer and stores it in the shared globals together
 * with a fixed model name. A refused number empties the field and leaves both globals as they
 * were; an accepted one hides the dialog.
 */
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
    m = AddSerialNumberParts(this, QStringLiteral("Missing Instrument Serial Number"),
                             QStringLiteral("Please specify the serial number of your instrument. The serial "
                                              "number can be found on the product label located on the rear panel "
                                              "of the Zuzedor Ararurer. "));
    connect(m.cmdOK, &SonicClickButton::Click, this, [this] { cmdOK_Click(); });
    connect(m.cmdHelp, &SonicClickButton::Click, this, [] { ShowHelpTopic(10); });
}

void frmSystemSerialNum::Form_Activate() { m.txtBoxSerialNum->SetText(QString()); }

void frmSystemSerialNum::cmdOK_Click() {
    // The leading number of the text, rounded half to even; out of the Long
    // range it is refused and the dialog stays open.
    const double v = VB::RoundHalfEven(modIniFiles::LeadingNumber(m.txtBoxSerialNum->Text()));
    // The range is tested on the double because converting a value outside int32_t is undefined in
    // C++. Both limits are accepted: 2147483646.5 rounds to the even 2147483646 and passes, while
    // 2147483647.5 rounds to 2147483648 and is refused.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) {
        m.txtBoxSerialNum->SetText(QString());
        return;
    }
    modGlobals::G().gSerialNum = int32_t(v);
    Hide();
    modGlobals::G().gModelName = QStringLiteral("K7");
}
