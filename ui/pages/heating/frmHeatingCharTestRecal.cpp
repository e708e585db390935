/*
 * Takes the operator through the offset recalibration that comes before a heating characterization
 * run. Activation puts the test engine into recalibration setup, then an option choice sets the
 * recalibration type, the active channel and the button states. Recalibration() hands the work to
 * the engine and copies its answer into mResults, mActive and mOffsets, from which the offset box
 * is filled. Meanwhile a timer reads thermocouple Tr, and the enabled state of its display field
 * doubles as the "Tr is readable" flag for the buttons. Begin Test switches the engine to run
 * setup and, if that succeeds, moves to the run page.
 */
#include "ui/pages/heating/frmHeatingCharTestRecal.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using modJcnCalibPages::SetBackColor;

namespace {
// Set by Instance() only; a page constructed directly is not recorded here.
frmHeatingCharTestRecal* gInstance = nullptr;
// These colours hold red in the low byte: 0xC0FFFF is blue C0, green FF and red FF, hence a pale
// yellow.
constexpr int kPaleYellow = 0xC0FFFF;
constexpr int kPink = 0xC0C0FF;
constexpr int kGrey = 0xC0C0C0;
const QString kNoTr = QStringLiteral("Please connect Tr thermocouple to continue.");

// Text that cannot be read gives 0, so a caller cannot tell it from an entered zero.
double Num(const QString& t) {
    try {
        return VB::Val(t);
    } catch (...) {
        return 0.0;
    }
}
// Gives Empty for a non-array, for more than one dimension and for an index out of bounds. Lookups
// can therefore be chained on an engine result without checking each level first.
Variant Item(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}
// A system parameter that is absent or unreadable counts as 0, which the comparisons in
// Form_Activate take as "not fitted".
double SysParam(int item) {
    try {
        return VB::Val(VB::CStr(Item(G().gSysParams, item)));
    } catch (...) {
        return 0.0;
    }
}
// One decimal and at least one digit before the point: 23.46 becomes "23.5" and 0.04 becomes
// "0.0".
QString Fmt1(double v) { return VB::Format(Variant(v), QStringLiteral("###0.0")); }
}  // namespace

frmHeatingCharTestRecal& frmHeatingCharTestRecal::Instance() {
    if (!gInstance) gInstance = new frmHeatingCharTestRecal();
    return *gInstance;
}
// Lets a caller ask for the page without creating it, which Instance() would do.
bool frmHeatingCharTestRecal::Exists() { return gInstance != nullptr; }

frmHeatingCharTestRecal::frmHeatingCharTestRecal(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmHeatingCharTestRecal"));
    BuildControls();
}

frmHeatingCharTestRecal::~frmHeatingCharTestRecal() {
    // The comparison keeps the end of a separately constructed page from clearing the pointer to
    // the shared one.
    if (gInstance == this) gInstance = nullptr;
}

void frmHeatingCharTestRecal::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

// Called once, from the constructor, so each signal is connected a single time however often the
// page is loaded or activated.
void frmHeatingCharTestRecal::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Device Recalibration"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 1200, 8400, 6400);
    FrameMain->setFlat(true);
    FrameRecalibrationOptions = AddFrame(FrameMain, QStringLiteral("FrameRecalibrationOptions"),
                                         QStringLiteral("Offset Recalibration"), 120, 60, 8160, 1500);
    // The index carries meaning: SelectRecalOption takes 0 as thermocouple and 1 as manual entry.
    // The buttons sit at 360 and 360 + 520 = 880.
    for (int i = 0; i < 2; ++i) {
        auto* o = OptionRecalib.Add(i, new OptionButton(QString(),
                                                        i == 0 ? QStringLiteral("Recalibration with Thermocouple Tr:")
                                                               : QStringLiteral("Enter Recalibration Manually"),
                                                        FrameRecalibrationOptions));
        Twips::Move(o, 240, 360 + i * 520, 4200, 340);
    }
    LabelTcTempFld = AddLabel(FrameRecalibrationOptions, QStringLiteral("LabelTcTempFld"), QString(), 4600, 340, 1200, 380);
    LabelTcTempFld->setAlignment(Qt::AlignCenter);
    LabelTcTempFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SetBackColor(LabelTcTempFld, kPaleYellow);
    LabelTempC = AddLabel(FrameRecalibrationOptions, QStringLiteral("LabelTempC"), QString::fromUtf8("°C"), 5900, 360, 600, 340);

    FrameOffsetTemp = AddFrame(FrameMain, QStringLiteral("FrameOffsetTemp"), QString::fromUtf8("Offset Temperature (°C)"),
                               120, 1700, 8160, 1200);
    lblOffsetTempCh = AddLabel(FrameOffsetTemp, QStringLiteral("lblOffsetTempCh"), QStringLiteral("Ch1"), 360, 500, 800, 340);
    MaskEdBoxOffsetTemp = new MaskEdBox(QStringLiteral("MaskEdBoxOffsetTemp"), FrameOffsetTemp);
    Twips::Move(MaskEdBoxOffsetTemp, 1300, 460, 1400, 380);
    SetBackColor(MaskEdBoxOffsetTemp, kPaleYellow);
    LabelOffTempC = AddLabel(FrameOffsetTemp, QStringLiteral("LabelOffTempC"), QString::fromUtf8("°C"), 2800, 500, 600, 340);
    lblRelayCode = AddLabel(FrameOffsetTemp, QStringLiteral("lblRelayCode"), QStringLiteral("Relay Code:"), 4200, 500, 1300, 340);
    lblRelayCodeFld = AddLabel(FrameOffsetTemp, QStringLiteral("lblRelayCodeFld"), QString(), 5500, 500, 1200, 340);

    LabelError = AddLabel(FrameMain, QStringLiteral("LabelError"), QString(), 120, 3050, 8160, 700);
    LabelError->setWordWrap(true);
    modJcnCalibPages::SetForeColor(LabelError, 0xFF);

    SonicClickPrevBtn = AddButton(FrameMain, QStringLiteral("SonicClickPrevBtn"), QStringLiteral("Prev"), 120, 3900, 1300, 520);
    SonicClickNextBtn = AddButton(FrameMain, QStringLiteral("SonicClickNextBtn"), QStringLiteral("Next"), 1500, 3900, 1300, 520);
    SonicClickRecalBtn = AddButton(FrameMain, QStringLiteral("SonicClickRecalBtn"), QStringLiteral("Recal"), 120, 5000, 2200, 600);
    SonicClickRepeatRecalBtn = AddButton(FrameMain, QStringLiteral("SonicClickRepeatRecalBtn"), QStringLiteral("Repeat Recal"),
                                         3000, 5000, 2200, 600);
    SonicClickBeginTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickBeginTestBtn"), QStringLiteral("Begin Test"), 5900,
                                       5000, 2200, 600);

    TimerTC.setObjectName(QStringLiteral("TimerTC"));
    TimerTC.setInterval(1000);
    // Stays off until ApplyRecalType has settled the channel and the fields that a tick works on.
    TimerTC.setEnabled(false);
    connect(&TimerTC, &Ticker::Tick, this, FormHandlers::Guarded([this] { TimerTC_Timer(); }));

    // ApplyRecalType also sets an option from code, with mActivating raised, so a click caused
    // that way does not start the selection again.
    OptionRecalib.On(&OptionButton::Click, [this](int i) {
        if (!mActivating) SelectRecalOption(i, true);
    });
    modNumericEntry::Declare(MaskEdBoxOffsetTemp, {QStringLiteral("Offset temperature")});
    connect(MaskEdBoxOffsetTemp, &MaskEdBox::Change, this, [this] { modEntryFields::FilterNumericText(MaskEdBoxOffsetTemp); });
    // Selects the whole entry on focus, so that typing replaces the old offset.
    FormFocus::SetGotFocus(MaskEdBoxOffsetTemp, [this] {
        MaskEdBoxOffsetTemp->SetSelStart(0);
        MaskEdBoxOffsetTemp->SetSelLength(int(MaskEdBoxOffsetTemp->Text().size()) + 1);
    });
    connect(SonicClickRecalBtn, &SonicClickButton::Click, this, [this] { Recal_Click(); });
    connect(SonicClickRepeatRecalBtn, &SonicClickButton::Click, this, [this] { RepeatRecal_Click(); });
    connect(SonicClickBeginTestBtn, &SonicClickButton::Click, this, [this] { BeginTest_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(10); });
}

void frmHeatingCharTestRecal::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    TimerTC.setEnabled(false);
    // Forces the full reset on the next activation, whichever page came before.
    mFirstEntry = true;
    // Without a test manager mEngine stays null; the calls further down test for that, and
    // activation reports it as an error.
    if (G().gTestMgr) mEngine = G().gTestMgr->TestHeatingChar();
}

void frmHeatingCharTestRecal::Form_Unload(int& Cancel) {
    (void)Cancel;
    TimerTC.setEnabled(false);
    // Gives up this page's hold on the engine; the next Form_Load fetches it again.
    mEngine.reset();
}

void frmHeatingCharTestRecal::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only a close from the window's own menu asks the operator; an unload started by the program
    // goes through.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmHeatingCharTestRecal::Form_KeyUp(int& KeyCode, int Shift) {
    (void)Shift;
    // The codes are F2, F3 and F4. F3 follows the state of the page: it begins the test when that
    // is allowed, and otherwise recalibrates if that button is enabled.
    switch (KeyCode) {
    case 113: Back_Click(); break;
    case 114:
        if (SonicClickBeginTestBtn->isEnabled()) BeginTest_Click();
        else if (SonicClickRecalBtn->isEnabled()) Recal_Click();
        break;
    case 115: RepeatRecal_Click(); break;
    default: break;
    }
}

void frmHeatingCharTestRecal::HideRelayControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{lblRelayCode, lblRelayCodeFld, SonicClickPrevBtn, SonicClickNextBtn})
        w->hide();
    ToggleEnabled(SonicClickPrevBtn, false);
    ToggleEnabled(SonicClickNextBtn, false);
    lblRelayCodeFld->clear();
}

void frmHeatingCharTestRecal::Form_Activate() {
    // SetUp and the message box below can take a while; an activation that arrives in the meantime
    // is dropped instead of setting up the engine twice.
    if (mActivating) return;
    mActivating = true;
    WaitCursor wait;
    auto& g = G();
    Banner.LabelBanner->setText(QStringLiteral("Heating Characterization"));
    Banner.LabelBanner->setText(Banner.LabelBanner->text() + QStringLiteral(" Test - Device Recalibration"));
    g.gSetupData = modSetupPage::FetchSetup(TestTypes(g.gCurrTestType));
    const int ch = int(Num(modSetupPage::FieldText(g.gSetupData, kSHActiveSenseCh)));
    // A first label taken from the setup; a reset through ApplyRecalType replaces it with the
    // channel the engine reports as active.
    lblOffsetTempCh->setText(QStringLiteral("Ch") + QString::number(ch));
    modPageLayout::SetStatusText(QString());
    LabelError->clear();
    mSetupMsg.clear();
    mRecalMsg.clear();
    mTcMsg.clear();
    SonicClickBeginTestBtn->show();
    HideRelayControls();
    // Device type 12 means LED mode, which decides the waiting text here and how the answer of
    // SetUp is treated below.
    g.gLedMode = int(Num(modSetupPage::FieldText(g.gSetupData, kSDevType))) == 12;
    if (g.gLedMode)
        LabelError->setText(QStringLiteral("Checking Communication with ILT950 Spectroradiometer... Please wait!"));
    // Written after the LED text, so when both apply this one is the text that remains.
    if (SysParam(kSp_PwrAccType) != 0 || SysParam(kSP_BoosterCurr) != 0)
        LabelError->setText(QStringLiteral("Establishing power supply comm-link.  Please wait ..."));
    QString err;
    if (mEngine) {
        // The engine takes its arguments as a one-based array whose first element names the kind
        // of setup.
        VBArray in = VBArray::Variants(1, 1);
        in.set(1, Variant(int16_t(kHtCharSetupRecal)));
        try {
            mEngine->SetUp(Variant(in), err);
        } catch (const std::exception& e) {
            err = QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what());
        }
    } else {
        err = QStringLiteral("Error: no test server");
    }
    if (SysParam(kSp_PwrAccType) != 0) LabelError->clear();
    // In LED mode the text can be a report and not a failure. It is shown in a box either way, and
    // one that starts with "Ok" is then dropped so that activation goes on.
    if (!err.isEmpty() && g.gLedMode) {
        Desktop::MsgBox(err, Desktop::vbOKOnly);
        if (err.left(2) == QLatin1String("Ok")) err.clear();
    }
    // The timer is kept off with the buttons, because a tick would rewrite the error text and
    // could enable buttons again.
    if (!err.isEmpty()) {
        TimerTC.setEnabled(false);
        LabelError->setText(err);
        for (SonicClickButton* b : {SonicClickRecalBtn, SonicClickBeginTestBtn, SonicClickRepeatRecalBtn, SonicClickNextBtn,
                                    SonicClickPrevBtn})
            ToggleEnabled(b, false);
    } else {
        Form* prev = modPageStack::GetPreviousPage();
        const QString prevName = prev ? prev->objectName() : QString();
        // Coming from the setup page, or entering for the first time, discards all earlier
        // results. Coming back from the run page keeps the offsets and the chosen type but asks
        // for a new recalibration, as mDone is cleared. After any other page the state is left as
        // it was.
        if (prevName == QLatin1String("frmHeatingCharTestSetup") || mFirstEntry) {
            mDone = false;
            mResults = Variant();
            mOffsets = Variant();
            mActive.fill(false);
            mChannel = 0;
            // mEngine cannot be null here, since err would then hold text. The returned value is
            // not used, and a failure does not stop the page.
            try {
                (void)mEngine->TestConditions();
            } catch (...) {
            }
            mRecalType = kRecalTypeTc;
            SelectRecalOption(0, true);
            mFirstEntry = false;
        } else if (prevName == QLatin1String("frmHeatingCharTestRun")) {
            mDone = false;
            // With reset false the stored offset is shown again instead of an empty box.
            SelectRecalOption(mRecalType == kRecalTypeManual ? 1 : 0, false);
        }
    }
    mActivating = false;
}

// Serves both the operator's click and activation. Choosing an option, even the same one again,
// clears mDone, so an earlier recalibration no longer counts.
void frmHeatingCharTestRecal::SelectRecalOption(int index, bool reset) {
    mSetupMsg.clear();
    mRecalMsg.clear();
    mTcMsg.clear();
    mDone = false;
    mRecalType = index == 0 ? kRecalTypeTc : index == 1 ? kRecalTypeManual : kRecalTypeNone;
    ApplyRecalType(reset);
    HideRelayControls();
}

// Rebuilds the page for mRecalType with the timer stopped, so that no tick meets half-set fields.
// Disabling LabelTcTempFld also marks Tr as not readable: UpdateButtons below works with that, and
// the first good reading then counts as a change and updates the buttons again.
void frmHeatingCharTestRecal::ApplyRecalType(bool reset) {
    TimerTC.setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{MaskEdBoxOffsetTemp, lblOffsetTempCh, LabelOffTempC, LabelTcTempFld,
                                                      LabelTempC})
        w->setEnabled(false);
    if (reset) {
        MaskEdBoxOffsetTemp->SetText(QString());
        SetBackColor(MaskEdBoxOffsetTemp, kPaleYellow);
        mResults = Variant();
    }
    // Starts as eight False flags that the engine fills in; if the call fails before it changes
    // them, no channel is active and mChannel stays 0.
    VBArray flags(VarType::Boolean, 1, 8);
    try {
        if (mEngine) mEngine->GetActiveChannels(QString(), flags);
    } catch (...) {
    }
    mActive.fill(false);
    mChannel = 0;
    // The first active channel becomes mChannel: with 3 and 5 active it is 3. The loop follows the
    // bounds of the returned array but stops at 8.
    for (int c = flags.LBound(); c <= std::min(8, flags.UBound()); ++c) {
        try {
            mActive[size_t(c)] = VB::CBool(flags.get(c));
        } catch (...) {
        }
        if (mActive[size_t(c)] && mChannel == 0) mChannel = c;
    }
    // The old value is restored, not simply cleared, because Form_Activate calls this with the
    // flag already raised and still needs it afterwards.
    const bool was = mActivating;
    mActivating = true;
    OptionRecalib(mRecalType == kRecalTypeManual ? 1 : 0)->SetValue(true);
    mActivating = was;
    if (reset) ShowOffsetChannel();
    else ShowOffsetValue();
    UpdateButtons();
    try {
        if (mEngine) mEngine->let_RecalType(int16_t(mRecalType));
    } catch (...) {
    }
    TimerTC.setEnabled(true);
    // Manual entry needs a channel to store the offset under. The box is enabled before it gets
    // the focus, since a disabled widget cannot take it.
    if (mRecalType == kRecalTypeManual && mChannel >= 1) {
        MaskEdBoxOffsetTemp->setEnabled(true);
        MaskEdBoxOffsetTemp->setFocus();
    }
}

// A pink box tells the operator that no channel is active; mChannel is 0 in that case.
void frmHeatingCharTestRecal::ShowOffsetChannel() {
    if (mChannel == 0) {
        lblOffsetTempCh->setText(QStringLiteral("Ch"));
        lblOffsetTempCh->setEnabled(false);
        LabelOffTempC->setEnabled(false);
        SetBackColor(MaskEdBoxOffsetTemp, kPink);
    } else {
        lblOffsetTempCh->setText(QStringLiteral("Ch") + QString::number(mChannel));
        lblOffsetTempCh->setEnabled(true);
        LabelOffTempC->setEnabled(true);
        SetBackColor(MaskEdBoxOffsetTemp, kPaleYellow);
    }
}

// Shows the engine's offset for mChannel in bold, or an empty grey box when there is none. The
// colour goes by the unrounded size in either direction: -20.0 is pink, while 19.96 reads "20.0"
// but stays yellow.
void frmHeatingCharTestRecal::ShowOffsetValue() {
    const Variant off = Item(mOffsets, mChannel);
    if (mOffsets.isArray() && mChannel >= 1 && !off.isEmpty()) {
        double v = 0;
        try {
            v = VB::CDbl(off);
        } catch (...) {
        }
        MaskEdBoxOffsetTemp->SetText(Fmt1(v));
        QFont f = MaskEdBoxOffsetTemp->font();
        f.setBold(true);
        MaskEdBoxOffsetTemp->setFont(f);
        SetBackColor(MaskEdBoxOffsetTemp, std::fabs(v) >= 20.0 ? kPink : kPaleYellow);
    } else {
        MaskEdBoxOffsetTemp->SetText(QString());
        SetBackColor(MaskEdBoxOffsetTemp, kGrey);
    }
}

void frmHeatingCharTestRecal::UpdateButtons() {
    for (SonicClickButton* b : {SonicClickRecalBtn, SonicClickRepeatRecalBtn, SonicClickBeginTestBtn}) ToggleEnabled(b, false);
    // The rules themselves are in modHeatingPages; this passes the type, mDone and the enabled
    // state of the Tr field, which ApplyRecalType and the timer maintain.
    const auto s = modHeatingPages::RecalButtonStates(mRecalType, mDone, LabelTcTempFld->isEnabled(), mDone);
    ToggleEnabled(SonicClickRecalBtn, s.recal);
    ToggleEnabled(SonicClickRepeatRecalBtn, s.repeatRecal);
    ToggleEnabled(SonicClickBeginTestBtn, s.beginTest);
}

// Performs either type of recalibration and shows the outcome; returns false when the engine's
// text starts with "Error:" or the call throws. The timer is stopped throughout, so a tick cannot
// overwrite the message or the Tr value being written.
bool frmHeatingCharTestRecal::Recalibration() {
    TimerTC.setEnabled(false);
    ToggleEnabled(SonicClickRecalBtn, false);
    ToggleEnabled(SonicClickRepeatRecalBtn, false);
    mSetupMsg.clear();
    mRecalMsg.clear();
    mTcMsg.clear();
    QString msg;
    bool ok = true;
    if (mRecalType == kRecalTypeManual) {
        // The engine refuses, with its "Error:" text, an offset it cannot
        // store; such an entry does not count as done.
        const double offset = Num(MaskEdBoxOffsetTemp->Text());
        if (mEngine) {
            // One slot for each of the eight channels, with only the active one filled: on channel
            // 3 an offset of -1.5 goes into element 3 and the others stay Empty.
            VBArray in = VBArray::Variants(1, 8);
            if (mChannel >= 1 && mChannel <= 8) in.set(mChannel, Variant(offset));
            Variant inData(in), result, retMsg;
            try {
                mEngine->Recalibrate(QString(), Variant(int16_t(kRecalTypeManual)), inData, result, retMsg);
                msg = retMsg.isEmpty() || retMsg.isNull() ? QString() : VB::CStr(retMsg);
            } catch (const std::exception& e) {
                msg = QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what());
            }
            // RecalAll returns an array of entries, so the single manual result is wrapped in one
            // too and the code below can read both alike.
            if (!mResults.isArray()) mResults = Variant(VBArray::Variants(1, 1));
            mResults.array().set(1, result);
            ok = msg.left(6) != QLatin1String("Error:");
        }
    } else if (mEngine) {
        try {
            mResults = mEngine->RecalAll(Variant(int16_t(mRecalType)), int16_t(kTcTr), msg);
        } catch (const std::exception& e) {
            msg = QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what());
        }
        // Any other text is shown to the operator but still counts as success.
        ok = msg.left(6) != QLatin1String("Error:");
        // Set here for the thermocouple type, so that a repeat updates it as well; for manual
        // entry the click handlers decide.
        mDone = ok;
    }
    mRecalMsg = msg;
    LabelError->setText(msg);
    // The one entry of the results, whatever their lower bound.
    Variant entry;
    if (mResults.isArray() && mResults.array().dims() == 1 && mResults.array().count() > 0)
        entry = mResults.array().get(mResults.array().LBound());
    if (entry.isArray()) {
        const Variant act = Item(entry, kRecalActiveChs);
        if (act.isArray()) {
            const VBArray& a = act.array();
            for (int c = 1; c <= 8; ++c) {
                try {
                    // A channel outside the returned array becomes inactive, while a flag that
                    // cannot be converted keeps its former value.
                    mActive[size_t(c)] = c >= a.LBound() && c <= a.UBound() && VB::CBool(a.get(c));
                } catch (...) {
                }
            }
        }
        // Replaced even if the entry holds no offsets; the box then turns empty and grey.
        mOffsets = Item(entry, kRecalRecals);
    }
    LabelTcTempFld->clear();
    if (mRecalType == kRecalTypeTc) {
        double tr = 0;
        try {
            tr = VB::CDbl(Item(entry, kRecalTcTemp));
        } catch (...) {
        }
        // Zero or less means that no temperature came with the result, and the field stays blank
        // until the next tick writes the live reading.
        if (tr > 0) LabelTcTempFld->setText(Fmt1(tr));
    }
    ShowOffsetValue();
    TimerTC.setEnabled(true);
    return ok;
}

void frmHeatingCharTestRecal::Recal_Click() {
    WaitCursor wait;
    // Raised beforehand because Recalibration does not set it for a manual entry; a refusal takes
    // it back below.
    mDone = true;
    const bool ok = Recalibration();
    // A recalibration the engine refused is not done, whatever its type.
    if (!ok) mDone = false;
    UpdateButtons();
}

void frmHeatingCharTestRecal::RepeatRecal_Click() {
    WaitCursor wait;
    Recalibration();
    // Recalibration leaves both recalibration buttons off, so they are set again from the current
    // state.
    UpdateButtons();
}

void frmHeatingCharTestRecal::BeginTest_Click() {
    mSetupMsg.clear();
    mRecalMsg.clear();
    mTcMsg.clear();
    // A manual offset is sent once more, because the operator may have edited the box since the
    // last recalibration; the test then runs with the value on screen.
    if (mRecalType == kRecalTypeManual && !Recalibration()) {
        // The engine holds no offset for the value shown: no test on it.
        mDone = false;
        UpdateButtons();
        return;
    }
    LabelError->clear();
    // Stopped before the engine changes its setup, and started again only on failure, because
    // success leaves the page.
    TimerTC.setEnabled(false);
    QString err;
    VBArray in = VBArray::Variants(1, 2);
    in.set(1, Variant(int16_t(kHtCharSetupRun)));
    in.set(2, Variant(true));
    try {
        if (mEngine) mEngine->SetUp(Variant(in), err);
        else err = QStringLiteral("Error: no test server");
    } catch (const std::exception& e) {
        err = QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what());
    }
    if (!err.isEmpty()) {
        // Kept in mSetupMsg as well as in the label, since ComposeMessage rebuilds the label from
        // the stored messages on each tick.
        mSetupMsg = err;
        LabelError->setText(err);
        TimerTC.setEnabled(true);
        return;
    }
    // A new test: the run page's next entry starts it.
    frmHeatingCharTestRun::Instance().ResetFirstTime();
    modPageStack::GoToPage(this, &frmHeatingCharTestRun::Instance());
}

// A failing Cleanup is ignored so that the operator can still leave. mFirstEntry makes the next
// activation start from nothing, since the engine has been cleaned up.
void frmHeatingCharTestRecal::Home_Click() {
    TimerTC.setEnabled(false);
    try {
        if (mEngine) mEngine->Cleanup();
    } catch (...) {
    }
    mFirstEntry = true;
    modPageStack::GoHome();
}

// Ends the engine's work in the same way as Home_Click, but returns to the previous page.
void frmHeatingCharTestRecal::Back_Click() {
    TimerTC.setEnabled(false);
    try {
        if (mEngine) mEngine->Cleanup();
    } catch (...) {
    }
    mFirstEntry = true;
    modPageStack::GoBack();
}

// Joins the messages in a fixed order: setup, recalibration, thermocouple. With the first two
// empty, the thermocouple text stands alone.
void frmHeatingCharTestRecal::ComposeMessage() {
    QString text = mSetupMsg;
    text = text.isEmpty() ? mRecalMsg : text + QStringLiteral(" ") + mRecalMsg;
    text = text.isEmpty() ? mTcMsg : text + QStringLiteral(" ") + mTcMsg;
    // Compared first so that an unchanged message is not set again on every tick.
    if (LabelError->text() != text) LabelError->setText(text);
}

void frmHeatingCharTestRecal::TimerTC_Timer() {
    // Drops a tick that arrives while an earlier one is still reading the thermocouple. The catch
    // around the body makes sure the flag is lowered again after an exception.
    if (mTimerBusy) return;
    mTimerBusy = true;
    try {
        // The field's enabled state is the result of the previous reading; it is taken before the
        // new one overwrites it, so a change can be detected.
        const bool before = LabelTcTempFld->isEnabled();
        float t = 0;
        QString msg;
        bool ok = false;
        try {
            // A missing test manager counts as a failed reading, as does an exception.
            ok = G().gTestMgr && G().gTestMgr->System()->ReadTC(kTcTr, false, t, msg);
        } catch (...) {
            ok = false;
        }
        // A failed reading shows as "0.0" in a disabled field, whatever value the call left
        // behind.
        if (!ok) t = 0;
        LabelTcTempFld->setText(Fmt1(t));
        LabelTcTempFld->setEnabled(ok);
        LabelTempC->setEnabled(ok);
        mTcMsg = ok ? QString() : kNoTr;
        // Without Tr the older messages are discarded, so the request to connect it stands alone.
        if (!mTcMsg.isEmpty()) {
            mRecalMsg.clear();
            mSetupMsg.clear();
        }
        ComposeMessage();
        // The buttons are touched only when Tr appears or disappears, not on every tick.
        if (before != ok) UpdateButtons();
    } catch (...) {
    }
    mTimerBusy = false;
}
