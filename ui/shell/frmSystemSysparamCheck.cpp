/*
 * Fills a list with the serial numbers handed over in SetSysparamFileNames and takes the
 * operator's choice. The names must be set before the form is activated, because Form_Activate
 * builds the list from them. It also empties mNewSerialNum, so a caller that finds it empty after
 * the window closes knows that nothing was changed.
 */
#include "ui/shell/frmSystemSysparamCheck.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"

#include <QLabel>
#include <QListWidget>

using namespace modDialogParts;

frmSystemSysparamCheck& frmSystemSysparamCheck::Instance() {
    static frmSystemSysparamCheck* form = new frmSystemSysparamCheck();
    return *form;
}

frmSystemSysparamCheck::frmSystemSysparamCheck(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemSysparamCheck"));
    SetCaption(QStringLiteral("Sysparam Selection and Validation"));
    Twips::Move(this, 0, 0, 5400, 4200);
    LabelCurrentSystemSN = AddLabel(this, "LabelCurrentSystemSN", QString(), 240, 120, 4900, 360, true);
    LstBoxSerialNumList = new QListWidget(this);
    LstBoxSerialNumList->setObjectName(QStringLiteral("LstBoxSerialNumList"));
    Twips::Move(LstBoxSerialNumList, 240, 600, 4900, 2500);
    cmdNoChange = AddButton(this, "cmdNoChange", QStringLiteral("No Change"), 240, 3360, 2300, 480);
    cmdChange = AddButton(this, "cmdChange", QStringLiteral("Change Serial #"), 2840, 3360, 2300, 480);
    connect(cmdNoChange, &SonicClickButton::Click, this, [this] { cmdNoChange_Click(); });
    connect(cmdChange, &SonicClickButton::Click, this, [this] { cmdChange_Click(); });
}

void frmSystemSysparamCheck::Form_Activate() {
    const int32_t present = modGlobals::G().gSerialNum;
    LabelCurrentSystemSN->setText(QStringLiteral("Present System Serial #: ") + VB::Format(Variant(present), "#"));
    mNewSerialNum.clear();
    LstBoxSerialNumList->clear();
    if (mFileNames.isArray()) {
        // Entries are read from index 1 up to and including UBound; an element 0 is not listed. A
        // Variant that holds no array leaves the list empty.
        const VBArray& a = mFileNames.array();
        for (int i = 1; i <= a.UBound(); ++i) LstBoxSerialNumList->addItem(VB::CStr(a.get(i)));
    }
    // Row 0 stays selected when the present serial number is not in the list.
    int select = 0;
    for (int r = 0; r < LstBoxSerialNumList->count(); ++r) {
        if (LstBoxSerialNumList->item(r)->text() == QString::number(present)) {
            select = r;
            break;
        }
    }
    if (LstBoxSerialNumList->count() > 0) LstBoxSerialNumList->setCurrentRow(select);
}

void frmSystemSysparamCheck::cmdChange_Click() {
    QListWidgetItem* item = LstBoxSerialNumList->currentItem();
    if (!item) return;
    // An entry that is not a serial number (a damaged file name) cannot be chosen.
    const std::optional<double> n = VB::ParseNumber(item->text());
    // The range is checked before the cast, as converting a double outside int32_t is undefined in
    // C++. Within these limits rounding cannot leave the range; 1204.5 becomes 1204.
    if (!n || *n < -2147483648.0 || *n > 2147483647.0) return;
    const int32_t number = int32_t(VB::RoundHalfEven(*n));
    // Choosing the present number changes nothing and leaves the window open.
    if (number == modGlobals::G().gSerialNum) return;
    mNewSerialNum = VB::Format(Variant(number), "#").trimmed();
    modGlobals::G().gSerialNum = number;
    Hide();
}

void frmSystemSysparamCheck::cmdNoChange_Click() { Hide(); }
