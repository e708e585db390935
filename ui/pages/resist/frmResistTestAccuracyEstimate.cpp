/*
 * Shows three value and accuracy pairs for one channel of a test on a small form and lets the
 * operator step through the flagged channels. Setup stores the test number, the channel flags and
 * the channel to show, then UpdateData asks the run page for figures and writes them into the
 * labels. The arrow handlers and CycleChannel move mShownChannel and finish in UpdateData as well.
 * When currTest announces a new test it blanks the rows and arms mFirstUpdate, so the next
 * UpdateData works out the button states again.
 */
#include "ui/pages/resist/frmResistTestAccuracyEstimate.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modPageLayout.h"

#include <QGroupBox>
#include <QLabel>

namespace {

// Returns a reference to the pointer itself, so Instance can store a new form through it and the
// destructor can clear it.
frmResistTestAccuracyEstimate*& Slot() {
    static frmResistTestAccuracyEstimate* form = nullptr;
    return form;
}

// Element i (1-based) of a variant array, Empty outside it.
Variant Item(const Variant& v, int i) {
    // A result that is missing or not one-dimensional ends as Empty here, which Numeric refuses,
    // so the row shows a dash instead of raising an error.
    if (!v.isArray() || v.array().dims() != 1) return Variant();
    const VBArray& a = v.array();
    return i >= a.LBound() && i <= a.UBound() ? a.get(i) : Variant();
}

// Empty is refused before the numeric test because VB rules treat Empty as the number 0, and a
// missing estimate must not pass for a real zero.
bool Numeric(const Variant& v) { return !v.isEmpty() && !v.isNull() && v.isNumeric(); }

}  // namespace

frmResistTestAccuracyEstimate& frmResistTestAccuracyEstimate::Instance() {
    // The form is made without a parent on first use. Once it is destroyed the slot is null again
    // and the next call builds a new form.
    if (!Slot()) Slot() = new frmResistTestAccuracyEstimate();
    return *Slot();
}

// Lets a caller ask for the form without creating it, which Instance would do.
bool frmResistTestAccuracyEstimate::Exists() { return Slot() != nullptr; }

frmResistTestAccuracyEstimate::frmResistTestAccuracyEstimate(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestAccuracyEstimate"));
    SetCaption(QStringLiteral("Nominal Accuracy Estimate"));
    resize(420, 250);
    frameAccEstimates = new QGroupBox(this);
    frameAccEstimates->setObjectName(QStringLiteral("frameAccEstimates"));
    frameAccEstimates->setGeometry(10, 8, 400, 170);
    LblValue = new QLabel(QStringLiteral("Value"), frameAccEstimates);
    LblValue->setObjectName(QStringLiteral("LblValue"));
    LblValue->setGeometry(130, 24, 90, 20);
    LblValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblAccuracy = new QLabel(QStringLiteral("Accuracy"), frameAccEstimates);
    LblAccuracy->setObjectName(QStringLiteral("LblAccuracy"));
    LblAccuracy->setGeometry(258, 24, 70, 20);
    LblAccuracy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const char* rows[3] = {"jr:", "js:", "jt:"};
    for (int i = 0; i < 3; ++i) {
        // Rows are 36 pixels apart, at y = 54, 90 and 126 inside the group box.
        const int y = 54 + 36 * i;
        // Adds the label for row i to the given control array, as a child of the group box. Since
        // the array index equals the row, UpdateData can address a row's value and accuracy labels
        // with the same i.
        auto add = [&](ControlArray<QLabel>& arr, const QString& text, int x, int w, Qt::Alignment al = Qt::AlignLeft) {
            QLabel* l = arr.Add(i, new QLabel(text, frameAccEstimates));
            l->setGeometry(x, y, w, 22);
            l->setAlignment(al | Qt::AlignVCenter);
            return l;
        };
        add(LblAve, QStringLiteral("Ave. "), 12, 40);
        // The Greek theta itself; a symbol font is not needed for it here.
        add(LblAveRjTheta, QString(QChar(0x03B8)), 52, 14);
        add(LblJTc, QString::fromLatin1(rows[i]), 66, 30);
        add(LabelValue, QString(), 100, 90, Qt::AlignRight);
        add(LabelAveThetas, QStringLiteral("\u00B0C/W"), 194, 44);
        add(LblPlusMinus, QStringLiteral("\u00B1"), 244, 14);
        add(LabelAccuracy, QString(), 258, 70, Qt::AlignRight);
        add(LabelPercent, QStringLiteral("%"), 332, 20);
    }
    SonicClickLeftBtn = new SonicClickButton(QStringLiteral("SonicClickLeftBtn"), QStringLiteral(" <"), this);
    SonicClickLeftBtn->setGeometry(20, 192, 50, 40);
    SonicClickRightBtn = new SonicClickButton(QStringLiteral("SonicClickRightBtn"), QStringLiteral(" >"), this);
    SonicClickRightBtn->setGeometry(78, 192, 50, 40);
    SonicClickOKBtn = new SonicClickButton(QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), this);
    SonicClickOKBtn->setGeometry(170, 192, 80, 40);
    // The button stays hidden, but its handler is connected below like the others; Form_KeyUp
    // reaches the same OKClick.
    SonicClickOKBtn->setVisible(false);
    SonicClickHelpBtn = new SonicClickButton(QStringLiteral("SonicClickHelpBtn"), QStringLiteral(" ?"), this);
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    SonicClickHelpBtn->setGeometry(350, 192, 50, 40);
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OKClick(); });
    connect(SonicClickLeftBtn, &SonicClickButton::Click, this, [this] { LeftClick(); });
    connect(SonicClickRightBtn, &SonicClickButton::Click, this, [this] { RightClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });
    // Key preview lets the form see keys that go to its child controls, which Form_KeyUp depends
    // on.
    SetKeyPreview(true);
}

frmResistTestAccuracyEstimate::~frmResistTestAccuracyEstimate() {
    // A form constructed directly, not through Instance, must leave the registered one in place,
    // hence the comparison.
    if (Slot() == this) Slot() = nullptr;
}

void frmResistTestAccuracyEstimate::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

// A channel outside the array, an Empty or Null entry and a value that cannot be converted to
// Boolean all count as not active, so callers can pass any number.
bool frmResistTestAccuracyEstimate::Flag(int ch) const {
    const Variant v = Item(mActiveFlags, ch);
    try {
        return !v.isEmpty() && !v.isNull() && VB::CBool(v);
    } catch (const std::exception&) {
        return false;
    }
}

// Gives 0 when there is no usable flag array, so that loops running from 1 to this bound do
// nothing.
int frmResistTestAccuracyEstimate::UpperFlag() const {
    return mActiveFlags.isArray() && mActiveFlags.array().dims() == 1 ? mActiveFlags.array().UBound() : 0;
}

void frmResistTestAccuracyEstimate::SetFrameCaption() {
    frameAccEstimates->setTitle(QStringLiteral("Test ") + QString::number(mTestNum) + QStringLiteral(": Channel ") +
                                QString::number(mShownChannel));
}

int frmResistTestAccuracyEstimate::FirstFlaggedChannel() const {
    for (int i = 1; i <= UpperFlag(); ++i)
        if (Flag(i)) return i;
    return -1;
}

// Takes ch as it stands if it lies within the flag array, even when its own flag is off; otherwise
// the first flagged channel is used. With channels 2 and 5 flagged and ch = 0, channel 2 is shown
// and mActiveCount is 2.
void frmResistTestAccuracyEstimate::Setup(int testNum, const Variant& activeChs, int ch, bool bHelpOn) {
    mTestNum = testNum;
    mActiveFlags = activeChs;
    mHelpOn = bHelpOn;
    mActiveCount = 0;
    for (int i = 1; i <= UpperFlag(); ++i)
        if (Flag(i)) ++mActiveCount;
    // With no channel selected on the run page the first active one shows,
    // never a channel 0 that has no row.
    mShownChannel = ch >= 1 && ch <= UpperFlag() ? ch : FirstFlaggedChannel();
    // With no flag set at all the caller's number is kept, not the -1 of the failed search.
    if (mShownChannel < 1) mShownChannel = ch;
    SetFrameCaption();
    // Must be set before UpdateData, which calls EnableChUI just once per arming; the channel and
    // the count it reads are already in place here.
    mFirstUpdate = true;
    UpdateData();
}

// The arrows make sense from two active channels up, so they are hidden below that. Each one is
// enabled if a flagged channel lies on its side of mShownChannel.
void frmResistTestAccuracyEstimate::EnableChUI() {
    SonicClickLeftBtn->setVisible(mActiveCount >= 2);
    SonicClickRightBtn->setVisible(mActiveCount >= 2);
    ToggleEnabled(SonicClickLeftBtn, PrevFlaggedChannel() != -1);
    ToggleEnabled(SonicClickRightBtn, NextFlaggedChannel() != -1);
    ToggleEnabled(SonicClickHelpBtn, mHelpOn);
}

void frmResistTestAccuracyEstimate::UpdateData() {
    if (mFirstUpdate) {
        mFirstUpdate = false;
        EnableChUI();
    }
    // Stays Empty if there is no run page, and then all three rows show dashes.
    Variant result;
    if (modResistPages::RunPageLink* run = modResistPages::RunPage()) {
        try {
            run->GetAccuracyEstimate(mShownChannel, result);
        } catch (const std::exception&) {
            // Drops whatever the failed call may have left in the result, so no half-filled
            // figures are shown.
            result = Variant();
        }
    }
    const Variant values = Item(result, 1), accuracies = Item(result, 2);
    for (int i = 0; i < 3; ++i) {
        // Label rows count from 0 and the result arrays from 1.
        const Variant v = Item(values, i + 1), a = Item(accuracies, i + 1);
        LabelValue(i)->setText(Numeric(v) ? VB::CStr(v) : QStringLiteral("-"));
        QString acc = QStringLiteral("-");
        if (Numeric(a)) {
            try {
                // The accuracy arrives as a fraction: 0.0525 becomes 5.25, with the percent sign
                // in its own label.
                acc = VB::Format(Variant(VB::CDbl(a) * 100.0), QStringLiteral("#0.00"));
            } catch (const std::exception&) {
                acc = QStringLiteral("-");
            }
        }
        LabelAccuracy(i)->setText(acc);
    }
    SetFrameCaption();
}

// Leaves the arrows disabled and the caption at "starting..." until the next UpdateData, which
// restores both through mFirstUpdate and SetFrameCaption.
void frmResistTestAccuracyEstimate::currTest(int n) {
    mTestNum = n;
    frameAccEstimates->setTitle(QStringLiteral("Test ") + QString::number(n) + QStringLiteral(" starting..."));
    ClearRows();
    ToggleEnabled(SonicClickRightBtn, false);
    ToggleEnabled(SonicClickLeftBtn, false);
    mFirstUpdate = true;
}

void frmResistTestAccuracyEstimate::ClearRows() {
    for (int i = 0; i < 3; ++i) {
        LabelValue(i)->clear();
        LabelAccuracy(i)->clear();
    }
}

int frmResistTestAccuracyEstimate::NextFlaggedChannel() const {
    const int ub = UpperFlag();
    if (mShownChannel >= ub) return -1;
    // The lower bound of 1 covers a shown channel below 0, for which the search would otherwise
    // begin outside the flags.
    for (int i = std::max(mShownChannel + 1, 1); i <= ub; ++i)
        if (Flag(i)) return i;
    return -1;
}

int frmResistTestAccuracyEstimate::PrevFlaggedChannel() const {
    if (mShownChannel <= 1) return -1;
    // Starts no higher than the last flag, in case the shown channel lies beyond the array.
    for (int i = std::min(mShownChannel - 1, UpperFlag()); i >= 1; --i)
        if (Flag(i)) return i;
    return -1;
}

void frmResistTestAccuracyEstimate::RightClick() {
    const int next = NextFlaggedChannel();
    if (next == -1) return;
    ToggleEnabled(SonicClickLeftBtn, true);
    // The channel has to change before NextFlaggedChannel is asked again, since the search starts
    // from mShownChannel.
    mShownChannel = next;
    ToggleEnabled(SonicClickRightBtn, NextFlaggedChannel() != -1);
    UpdateData();
}

void frmResistTestAccuracyEstimate::LeftClick() {
    const int prev = PrevFlaggedChannel();
    if (prev == -1) return;
    ToggleEnabled(SonicClickRightBtn, true);
    mShownChannel = prev;
    ToggleEnabled(SonicClickLeftBtn, PrevFlaggedChannel() != -1);
    UpdateData();
}

// Steps like RightClick but wraps round: with channels 1, 3 and 4 flagged, 4 is followed by 1.
// Below two active channels there is nothing to cycle.
void frmResistTestAccuracyEstimate::CycleChannel() {
    if (mActiveCount < 2) return;
    const int next = NextFlaggedChannel();
    if (next != -1) {
        ToggleEnabled(SonicClickLeftBtn, true);
        mShownChannel = next;
        ToggleEnabled(SonicClickRightBtn, NextFlaggedChannel() != -1);
    } else {
        mShownChannel = FirstFlaggedChannel();
        if (mShownChannel == -1) return;
        // Back at the first flagged channel nothing lies to the left, and with at least two active
        // channels there is one to the right.
        ToggleEnabled(SonicClickLeftBtn, false);
        ToggleEnabled(SonicClickRightBtn, true);
    }
    UpdateData();
}

void frmResistTestAccuracyEstimate::OKClick() { Hide(); }

void frmResistTestAccuracyEstimate::Form_KeyUp(int& KeyCode, int) {
    if (KeyCode == 113) OKClick();
    else if (KeyCode == 114) CycleChannel();
}
