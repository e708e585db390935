/*
 * Runs a six-row dialog that edits an array of whole numbers held in mCurrParams. The caller hands
 * in current and default values, Form_Activate writes them into the boxes, and OK checks the boxes
 * and stores them back before hiding the dialog. A row number serves at once as the control index,
 * the index into METSRows and the item index in the array, so the three must stay in step. OKHit
 * tells the caller whether the last button to close the dialog was OK or Cancel.
 */
#include "ui/pages/heating/frmSystemMETSParams.h"

#include "common/VBConv.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modNumericEntry.h"

#include <QKeyEvent>
#include <QLabel>

#include <cmath>

namespace {
frmSystemMETSParams* gInstance = nullptr;
constexpr int kRows = 6;

Variant Copy(const Variant& v) { return v; }

// The arrow keys in a row's box step the spin control (by 2 in the odd rows).
class ArrowKeys : public QObject {
public:
    ArrowKeys(UpDown* spin, int step, QObject* parent) : QObject(parent), mSpin(spin), mStep(step) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                mSpin->SetIncrement(mStep);
                modEntryFields::UpDownArrowKey(mSpin, int16_t(key == Qt::Key_Up ? 38 : 40));
                mSpin->SetIncrement(1);
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    UpDown* mSpin;
    int mStep;
};
}  // namespace

// The one shared instance is made on first use. The destructor clears the pointer, so a later call
// builds a new dialog instead of returning a dead one, and Exists can ask without creating it.
frmSystemMETSParams& frmSystemMETSParams::Instance() {
    if (!gInstance) gInstance = new frmSystemMETSParams();
    return *gInstance;
}
bool frmSystemMETSParams::Exists() { return gInstance != nullptr; }

frmSystemMETSParams::frmSystemMETSParams(QWidget* parent) : Form(parent) {
    using namespace modPageFrame;
    setObjectName(QStringLiteral("frmSystemMETSParams"));
    SetCaption(QStringLiteral("METS Analysis Parameters"));
    resize(Twips::ToPixels(5600), Twips::ToPixels(4900));
    const char* hints[kRows] = {"3 thru 41 odd", "3 thru 39 odd", "3 thru 13", "1 thru 20", "5 thru 20", "0 thru 7"};
    const auto& rows = modHeatingPages::METSRows();
    for (int i = 0; i < kRows; ++i) {
        // Rows are 480 twips apart: row 5 starts at 2640 and its box ends at 3000, just above the
        // error label at 3150. A further row would need the label and buttons moved down.
        const int y = 240 + i * 480;
        QLabel* l = lblParams.Add(i, new QLabel(QString::fromLatin1(rows[size_t(i)].caption), this));
        Twips::Move(l, 240, y + 40, 3200, 300);
        TextBox* t = txtBoxParams.Add(i, new TextBox(QString(), this));
        // One character is enough for the last row, whose maximum is 7; the other maxima have two
        // digits.
        t->setMaxLength(i == 5 ? 1 : 2);
        Twips::Move(t, 3600, y, 700, 360);
        UpDown* u = UpDownParams.Add(i, new UpDown(QString(), this));
        Twips::Move(u, 4300, y, 260, 360);
        u->SetMin(int(rows[size_t(i)].minimum));
        u->SetMax(int(rows[size_t(i)].maximum));
        u->SetIncrement(1);
        u->SetBuddy(t);
        u->setToolTip(QString::fromLatin1(hints[i]));
        // The filter is a child of the box it watches, so Qt deletes it along with the box.
        t->installEventFilter(new ArrowKeys(u, i < 2 ? 2 : 1, t));
        FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
        // Just the two odd-only rows need the extra step that Spin adds after a button click.
        if (i < 2) {
            connect(u, &UpDown::UpClick, this, [this, i] { Spin(i, true); });
            connect(u, &UpDown::DownClick, this, [this, i] { Spin(i, false); });
        }
    }
    LabelError = AddLabel(this, QStringLiteral("LabelError"), QString(), 240, 3150, 5100, 560);
    LabelError->setWordWrap(true);
    modJcnCalibPages::SetForeColor(LabelError, 0xFF);
    SonicClickOKBtn = AddButton(this, QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), 240, 3900, 1200, 520);
    SonicClickCancelBtn = AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"), 1560, 3900, 1200, 520);
    SonicClickDefaultsBtn = AddButton(this, QStringLiteral("SonicClickDefaultsBtn"), QStringLiteral("Defaults"), 2880, 3900, 1400,
                                      520);
    SonicClickHelpBtn = AddButton(this, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 4400, 3900, 900, 520);
    // The dialog checks its boxes at OK (a stored value beyond a spin's range
    // is shown in its box alone).
    for (int i = 0; i < kRows; ++i) {
        modNumericEntry::Spec param{QString::fromLatin1(rows[size_t(i)].caption).remove(QLatin1Char(':')), UpDownParams(i)};
        param.checkedBy = SonicClickOKBtn;
        modNumericEntry::Declare(txtBoxParams(i), param);
    }
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OK_Click(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { Cancel_Click(); });
    connect(SonicClickDefaultsBtn, &SonicClickButton::Click, this, [this] { Defaults_Click(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(10); });
}

frmSystemMETSParams::~frmSystemMETSParams() {
    if (gInstance == this) gInstance = nullptr;
}

Variant frmSystemMETSParams::CurrParams() const { return Copy(mCurrParams); }
void frmSystemMETSParams::SetCurrParams(const Variant& params) { mCurrParams = Copy(params); }
void frmSystemMETSParams::SetDefaultParams(const Variant& params) { mDefaultParams = Copy(params); }

// Each activation reloads the boxes from mCurrParams, so text typed but not accepted with OK is
// replaced and an old error message disappears.
void frmSystemMETSParams::Form_Activate() {
    LabelError->clear();
    ShowMetsParams();
}

void frmSystemMETSParams::ShowMetsParams() {
    if (!mCurrParams.isArray()) return;
    const VBArray& a = mCurrParams.array();
    for (int i = 0; i < kRows; ++i) {
        // An item outside the array's bounds is skipped, which leaves that row's box and spin as
        // they were.
        if (i < a.LBound() || i > a.UBound()) continue;
        long v = 0;
        try {
            v = long(VB::CLng(Variant(VB::Val(VB::CStr(a.get(i))))));
        } catch (...) {
        }
        UpDown* u = UpDownParams(i);
        // A stored value beyond the spin's range is shown in the box alone.
        if (v >= u->Min() && v <= u->Max()) u->SetValue(int(v));
        // The text is set after the spin, so the box ends up with the stored number whatever the
        // spin has put there.
        txtBoxParams(i)->SetText(QString::number(v));
    }
}

// Writes the boxes back into the array, creating one when mCurrParams holds none. Just items 0 to
// 5 are written; further items of a caller's array keep their values. It does no range check
// itself, so OK_Click must have passed every row first.
void frmSystemMETSParams::ReadMetsParams() {
    if (!mCurrParams.isArray()) mCurrParams = Variant(VBArray::Variants(0, 7));
    VBArray& a = mCurrParams.array();
    for (int i = 0; i < kRows; ++i) {
        if (i < a.LBound() || i > a.UBound()) continue;
        int16_t v = 0;
        try {
            v = VB::CInt(Variant(VB::Val(txtBoxParams(i)->Text())));
        } catch (...) {
        }
        a.set(i, Variant(v));
    }
}

// Completes a button click in an odd-only row. The button moves the value by 1, say from 5 to 6,
// and this moves it once more in the same direction, to 7. A value that is already odd is left
// alone, which is also why a 2-step from the arrow keys isn't stepped again. The limits are tested
// first, so the extra step can't leave the spin's range.
void frmSystemMETSParams::Spin(int row, bool up) {
    UpDown* u = UpDownParams(row);
    if (u->Value() % 2 != 0) return;
    if (up && u->Value() < u->Max()) u->SetValue(u->Value() + 1);
    else if (!up && u->Value() > u->Min()) u->SetValue(u->Value() - 1);
}

// Stops at the first row that fails, shows its message and puts the focus in its box. The array is
// written after all six rows pass, so a refused OK changes nothing in mCurrParams.
void frmSystemMETSParams::OK_Click() {
    for (int i = 0; i < kRows; ++i) {
        const QString err = modHeatingPages::CheckMETSValue(i, txtBoxParams(i)->Text());
        if (!err.isEmpty()) {
            LabelError->setText(err);
            txtBoxParams(i)->setFocus();
            return;
        }
    }
    ReadMetsParams();
    mOKHit = true;
    Hide();
}

void frmSystemMETSParams::Cancel_Click() {
    mOKHit = false;
    Hide();
}

// The defaults replace mCurrParams at once, not just the boxes, and Cancel doesn't bring the
// earlier values back. A caller must therefore look at OKHit before using CurrParams.
void frmSystemMETSParams::Defaults_Click() {
    mCurrParams = Copy(mDefaultParams);
    LabelError->clear();
    ShowMetsParams();
}
