/*
 * Lets the operator settle the offset temperatures of up to eight channels, then sets up the
 * thermal resistance run and goes to its page. Form_Activate checks the hardware through SetUp and
 * decides what is kept from before. Choosing a type leads through PrepareRecalType to
 * RunRecalibration or to manual entry; results and done flags are held per relay code, with
 * mRelayIndex pointing at the code on display in both. A periodic timer rereads the thermocouples
 * and refreshes messages and buttons. A failed check, kept in mCheckError, blocks recalibration
 * and start until a later activation passes.
 */
#include "ui/pages/resist/frmResistTestRecalibration.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormControls.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using modJcnCalibPages::SetBackColor;

namespace {
// Set by Instance() and put back to null by the destructor, so Exists() can answer without
// building the page.
frmResistTestRecalibration* gInstance = nullptr;
// Kept outside the form so that the static DoHcAfterResist() can be read without an instance; the
// constructor sets it back to false.
bool gDoHcAfterResist = false;

// Red is in the lowest byte: 0xC0FFFF is red FF, green FF and blue C0, hence a pale yellow.
constexpr int kPaleYellow = 0xC0FFFF;
constexpr int kPink = 0xC0C0FF;
constexpr int kGrey = 0xC0C0C0;

const QString kNoTcWarning =
    QStringLiteral("All reference thermocouples are disconnected. Please connect a thermocouple to continue.");

// The leading numeric value of a text; a number too large for a Double (a
// damaged entry) counts as none.
double Leading(const QString& text) {
    try {
        return VB::Val(text);
    } catch (...) {
        return 0.0;
    }
}

// Gives one decimal and at least one digit before the point: 23.46 becomes 23.5 and 0.5 stays 0.5.
QString Fmt1(double v) { return VB::Format(Variant(v), QStringLiteral("###0.0")); }

// Checks the shape before reading: anything but a one-dimensional array, or an index outside its
// bounds, gives an empty Variant. Callers can therefore use it on results that may not exist yet.
Variant ArrayItem(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

// A missing or unreadable parameter gives 0, the value for which Form_Activate shows no power
// supply notice.
double SysParam(int item) {
    try {
        return VB::Val(VB::CStr(ArrayItem(G().gSysParams, item)));
    } catch (...) {
        return 0.0;
    }
}

}  // namespace

frmResistTestRecalibration& frmResistTestRecalibration::Instance() {
    if (!gInstance) gInstance = new frmResistTestRecalibration();
    return *gInstance;
}
bool frmResistTestRecalibration::Exists() { return gInstance != nullptr; }
bool frmResistTestRecalibration::DoHcAfterResist() { return gDoHcAfterResist; }

frmResistTestRecalibration::frmResistTestRecalibration(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestRecalibration"));
    gDoHcAfterResist = false;
    BuildControls();
}

frmResistTestRecalibration::~frmResistTestRecalibration() {
    // An instance made directly with the constructor must leave the shared pointer alone.
    if (gInstance == this) gInstance = nullptr;
}

// Builds the page in code, with positions in twips, and connects the handlers. The control array
// indexes carry meaning: an OptionRecalib index is passed on as the recalibration type,
// OptionRecalTC 0 to 2 stand for thermocouples 1 to 3, and offset box i belongs to channel i + 1.
void frmResistTestRecalibration::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Thermal Resistance Test - Device Recalibration"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 900, 10400, 8600);
    FrameMain->setFlat(true);

    FrameRecalibrationOptions = AddFrame(FrameMain, QStringLiteral("FrameRecalibrationOptions"),
                                         QStringLiteral("Offset Recalibration Options"), 120, 60, 4800, 2200);
    // The order of these texts is fixed by the types: the button index goes unchanged to
    // SelectRecalType, so reordering the texts would run a different kind than the one shown.
    const char* types[4] = {"Do Not Recalibrate", "Use Previous Recalibration Values", "Recalibration with Thermocouple",
                            "Enter Recalibration Manually"};
    for (int i = 0; i < 4; ++i) {
        auto* o = OptionRecalib.Add(i, new OptionButton(QString(), QString::fromLatin1(types[i]), FrameRecalibrationOptions));
        Twips::Move(o, 240, 360 + i * 440, 4400, 340);
    }
    OptionRecalib.On(&OptionButton::Click, [this](int i) { OptionRecalib_Click(i); });

    FrameOptTC = AddFrame(FrameMain, QStringLiteral("FrameOptTC"), QStringLiteral("Select Thermocouple"), 5100, 60, 5180,
                          2200);
    const char* tcs[3] = {"Tr", "Ts", "Tt"};
    for (int i = 0; i < 3; ++i) {
        auto* o = OptionRecalTC.Add(i, new OptionButton(QString(), QString::fromLatin1(tcs[i]), FrameOptTC));
        Twips::Move(o, 360, 420 + i * 560, 900, 340);
        QLabel* v = LabelRecalTC.Add(i, new QLabel(QString(), FrameOptTC));
        v->setAlignment(Qt::AlignCenter);
        v->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        SetBackColor(v, kPaleYellow);
        Twips::Move(v, 1500, 400 + i * 560, 1200, 360);
        QLabel* u = LabelTempC.Add(i, new QLabel(QString::fromUtf8("°C"), FrameOptTC));
        Twips::Move(u, 2800, 420 + i * 560, 600, 340);
    }
    OptionRecalTC.On(&OptionButton::Click, [this](int i) { OptionRecalTC_Click(i); });

    FrameOffsetTemp = AddFrame(FrameMain, QStringLiteral("FrameOffsetTemp"), QString::fromUtf8("Offset Temperatures (°C)"),
                               120, 2400, 10160, 2300);
    // Two rows of four: i = 5 gives column 1 and row 1, so the label Ch6 lies at left 2720, top
    // 1220.
    for (int i = 0; i < 8; ++i) {
        const int col = i % 4, row = i / 4;
        QLabel* l = lblOffsetTemp.Add(i, new QLabel(QStringLiteral("Ch%1").arg(i + 1), FrameOffsetTemp));
        Twips::Move(l, 240 + col * 2480, 420 + row * 800, 500, 340);
        MaskEdBox* e = MaskEdBoxOffsetTemp.Add(i, new MaskEdBox(QString(), FrameOffsetTemp));
        e->setAlignment(Qt::AlignCenter);
        Twips::Move(e, 780 + col * 2480, 380 + row * 800, 1100, 380);
        // Focus on an offset box selects its whole text.
        modEntryFields::SelectAllOnFocus(e);
        QLabel* u = LabelOffTempC.Add(i, new QLabel(QString::fromUtf8("°C"), FrameOffsetTemp));
        Twips::Move(u, 1940 + col * 2480, 420 + row * 800, 400, 340);
    }
    for (int i = 0; i < MaskEdBoxOffsetTemp.Count(); ++i)
        modNumericEntry::Declare(MaskEdBoxOffsetTemp(i), {QStringLiteral("Offset temperature of channel %1").arg(i + 1)});
    MaskEdBoxOffsetTemp.On(&MaskEdBox::Change, [this](int i) { modEntryFields::FilterNumericText(MaskEdBoxOffsetTemp(i)); });

    lblRelayCode = AddLabel(FrameMain, QStringLiteral("lblRelayCode"), QStringLiteral("Relay Code:"), 240, 4860, 1300, 340);
    lblRelayCodeFld = AddLabel(FrameMain, QStringLiteral("lblRelayCodeFld"), QString(), 1560, 4820, 2000, 380);
    lblRelayCodeFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SonicClickPrevBtn = AddButton(FrameMain, QStringLiteral("SonicClickPrevBtn"), QStringLiteral("Prev"), 3800, 4780, 1100, 460);
    SonicClickNextBtn = AddButton(FrameMain, QStringLiteral("SonicClickNextBtn"), QStringLiteral("Next"), 5000, 4780, 1100, 460);

    FrameComboTest = AddFrame(FrameMain, QStringLiteral("FrameComboTest"), QStringLiteral("Combination Testing"), 120, 5400,
                              10160, 800);
    ChkDoHcAfterResist = new CheckBox(QStringLiteral("ChkDoHcAfterResist"),
                                      QStringLiteral("Do Heating Characterization After Thermal Resistance"), FrameComboTest);
    Twips::Move(ChkDoHcAfterResist, 240, 340, 6000, 340);
    // The choice goes at once into the file-level flag, which is what DoHcAfterResist() returns.
    connect(ChkDoHcAfterResist, &CheckBox::Click, this, [this] { gDoHcAfterResist = ChkDoHcAfterResist->Value() == vbChecked; });

    SonicClickRecalBtn = AddButton(FrameMain, QStringLiteral("SonicClickRecalBtn"), QStringLiteral("Recal"), 240, 6400, 1800, 560);
    SonicClickRepeatRecalBtn = AddButton(FrameMain, QStringLiteral("SonicClickRepeatRecalBtn"), QStringLiteral("Repeat Recal"),
                                         2200, 6400, 1800, 560);
    SonicClickBeginTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickBeginTestBtn"), QStringLiteral("Begin Test"), 8280,
                                       6400, 1900, 560);
    lblTjHiRangeLock = AddLabel(FrameMain, QStringLiteral("lblTjHiRangeLock"), QStringLiteral("Tj Hi-Range Lock"), 4300, 6300,
                                1900, 300);
    lblDisableRangeShift = AddLabel(FrameMain, QStringLiteral("lblDisableRangeShift"), QStringLiteral("No Range Shifting"), 4300,
                                    6620, 1900, 300);
    imgNoDCCheck = AddLabel(FrameMain, QStringLiteral("imgNoDCCheck"), QStringLiteral("DC"), 6400, 6400, 520, 520);
    imgNoDCCheck->setAlignment(Qt::AlignCenter);
    imgNoDCCheck->setFrameStyle(QFrame::Box);
    imgNoDCCheck->setToolTip(QStringLiteral("External DC supply check off"));
    // The markers start hidden because each is shown only while its run switch departs from the
    // normal setting.
    for (QLabel* l : {lblTjHiRangeLock, lblDisableRangeShift, imgNoDCCheck}) {
        modJcnCalibPages::SetForeColor(l, 0x0000C0);
        l->hide();
    }
    LabelError = AddLabel(FrameMain, QStringLiteral("LabelError"), QString(), 120, 7100, 10160, 1000);
    LabelError->setWordWrap(true);
    modJcnCalibPages::SetForeColor(LabelError, 0x0000FF);

    TimerTc.setObjectName(QStringLiteral("TimerTc"));
    TimerTc.setInterval(1000);
    connect(&TimerTc, &Ticker::Tick, this, FormHandlers::Guarded([this] { TimerTc_Timer(); }));

    connect(SonicClickRecalBtn, &SonicClickButton::Click, this, [this] { Recal_Click(); });
    connect(SonicClickRepeatRecalBtn, &SonicClickButton::Click, this, [this] { RepeatRecal_Click(); });
    connect(SonicClickBeginTestBtn, &SonicClickButton::Click, this, [this] { BeginTest_Click(); });
    connect(SonicClickNextBtn, &SonicClickButton::Click, this, [this] { Next_Click(); });
    connect(SonicClickPrevBtn, &SonicClickButton::Click, this, [this] { Prev_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });
}

// ---------------------------------------------------------------- life cycle

void frmResistTestRecalibration::Form_Load() {
    // Key preview brings key events to the form before the focused control, which Form_KeyUp needs
    // while an offset box has the focus.
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    TimerTc.setEnabled(false);
    // Makes the next activation a fresh start whatever page came before it.
    mFirstActivation = true;
    // Without a test manager mTestResist is left unset. The calls on it check for that, so the
    // page can still be shown.
    if (G().gTestMgr) mTestResist = G().gTestMgr->TestResist();
}

void frmResistTestRecalibration::Form_Unload(int& Cancel) {
    (void)Cancel;
    TimerTc.setEnabled(false);
    mTestResist.reset();
}

void frmResistTestRecalibration::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only a close through the window's own control menu asks for confirmation; a refusal sets
    // Cancel and the form stays open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

// Does the hardware check first and then takes one of three ways in: a fresh start, a return with
// list conditions, which keeps the values of each relay code, or a return without them, which
// selects the previous recalibration. A failed check is applied last, so that it overrides
// whatever buttons the layout steps have enabled.
void frmResistTestRecalibration::Form_Activate() {
    // The event processing further down can bring a nested activation, which is dropped here. The
    // same flag mutes OptionRecalib_Click while the options are set from code.
    if (mActivating) return;
    // Form_KeyUp sets this before showing the key map: coming back from it must not repeat the
    // check or clear entered offsets.
    if (mSkipActivate) {
        mSkipActivate = false;
        return;
    }
    mActivating = true;
    // Releases BeginTest_Click, which sets this guard when it leaves for the run page.
    mGuard = false;
    auto& g = G();
    QString errmsg;
    {
        WaitCursor wait;
        g.gSetupData = modSetupPage::FetchSetup(kTestResist);
        // A tabular Tj compensation rules out the use of previous recalibration values below.
        mTabularTj = VB::Val(modSetupPage::FieldText(g.gSetupData, kSJTCompType)) == double(kJTCompTabular);
        modPageLayout::SetStatusText(QString(), this);
        LabelError->clear();
        mSetupError.clear();
        mTcWarning.clear();
        mRecalMsg.clear();
        mCheckError.clear();
        g.gLedMode = Leading(modSetupPage::FieldText(g.gSetupData, kSDevType)) == 12;
        if (g.gLedMode)
            LabelError->setText(QStringLiteral("Checking Communication with ILT950 Spectroradiometer... Please wait!"));
        if (SysParam(kSp_PwrAccType) != 0 || SysParam(kSP_BoosterCurr) != 0)
            LabelError->setText(QStringLiteral("Establishing power supply comm-link.  Please wait ..."));
        // Lets the waiting text be painted before the SetUp call. User input is held back so that
        // no click reaches a half-prepared page.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        VBArray in = VBArray::Variants(1, 1);
        in.set(1, Variant(int16_t(kResistSetup2)));
        // A failure can come back as text or as an exception; both end up in errmsg, which is
        // dealt with after the layout.
        try {
            if (mTestResist) mTestResist->SetUp(Variant(in), errmsg);
        } catch (const std::exception& e) {
            errmsg = QString::fromLocal8Bit(e.what());
        }
        if (SysParam(kSp_PwrAccType) != 0) LabelError->clear();
        if (!errmsg.isEmpty()) TimerTc.setEnabled(false);
    }

    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    // Coming from either conditions page, or for the first time since load or StopRecalPage, means
    // new conditions, so nothing of an earlier recalibration may carry over.
    const bool fresh = prevName == QLatin1String("frmResistTestCondList") ||
                       prevName == QLatin1String("frmResistTestCondMatrix") || mFirstActivation;
    try {
        if (fresh) {
            mRelayIndex = 1;
            // One flag is enough without relay lookup; with it the list is resized below to one
            // flag per code.
            mRecalDone.assign(1, false);
            mRelayLookup = false;
            mRelayKeys = Variant();
            UpdateHcCheckBox(true);
            mConditionsType = mTestResist ? mTestResist->ConditionsType() : 0;
            if (mConditionsType != 0) {
                mPrevRecalAvailable = false;
                mRelayLookup = mTestResist && mTestResist->RelayLookup();
                if (mRelayLookup) {
                    mRelayKeys = mTestResist->SelRelayKeys();
                    // A lookup without a key list cannot be stepped through, so the page falls
                    // back to the single unnamed code.
                    if (!mRelayKeys.isArray()) {
                        mRelayLookup = false;
                        mRelayKeys = Variant();
                    } else {
                        mRecalDone.assign(size_t(RelayCount()), false);
                    }
                }
            } else {
                mPrevRecalAvailable = !mTabularTj && mTestResist && mTestResist->PrevRecal(QStringLiteral("0"));
            }
            LayoutRelayCode(mRelayLookup);
            PrepareRecalType(true);
            UpdateHcCheckBox(false);
            OptionRecalib(1)->setEnabled(mPrevRecalAvailable);
            OptionRecalib(kRecalTypeTc)->SetValue(true);
            // Called directly because a click raised by SetValue is ignored while mActivating is
            // set.
            SelectRecalType(kRecalTypeTc);
            // New conditions put the three run switches back to normal: external DC check on,
            // range shifting allowed, no Tj lock. The two return branches leave them as the
            // operator set them.
            mExtDcCheck = true;
            imgNoDCCheck->hide();
            mNoRangeShift = false;
            lblDisableRangeShift->hide();
            mTjHiRangeLock = false;
            lblTjHiRangeLock->hide();
            mFirstActivation = false;
        } else if (mConditionsType != 0) {
            // Back from the run with list conditions: each relay code keeps the
            // values of its own recalibration. "Use Previous" would put the
            // setup's offsets on every code, so it is neither offered nor run.
            mPrevRecalAvailable = false;
            ChkDoHcAfterResist->setEnabled(mHcAllowed);
            OptionRecalib(1)->setEnabled(false);
            OptionRecalib(mRecalType)->SetValue(true);
            LayoutRelayCode(mRelayLookup);
            if (mRelayLookup && RelayCount() > 1) {
                mRelayIndex = std::clamp(mRelayIndex, 1, RelayCount());
                lblRelayCodeFld->setText(ShownRelayCode());
                // LayoutRelayCode has set the buttons as for the first code, so they are corrected
                // for the one actually shown. With three codes and index 3, Prev is on and Next is
                // off.
                ToggleEnabled(SonicClickPrevBtn, mRelayIndex > 1);
                ToggleEnabled(SonicClickNextBtn, mRelayIndex < RelayCount());
            }
            FrameOptTC->setEnabled(mRecalType == kRecalTypeTc);
            ShowRelayCode(ShownRelayCode());
            TimerTc.setEnabled(true);
        } else {
            mPrevRecalAvailable = !mTabularTj && mTestResist && mTestResist->PrevRecal(QStringLiteral("0"));
            ChkDoHcAfterResist->setEnabled(mHcAllowed);
            OptionRecalib(1)->setEnabled(mPrevRecalAvailable);
            OptionRecalib(kRecalTypePrev)->SetValue(true);
            // With this type PrepareRecalType runs the recalibration at once, without a press of
            // Recal.
            SelectRecalType(kRecalTypePrev);
        }
    } catch (const std::exception& e) {
        mRecalMsg = QString::fromLocal8Bit(e.what());
        LabelError->setText(mRecalMsg);
    }

    if (!errmsg.isEmpty() && g.gLedMode) {
        Desktop::MsgBox(errmsg, Desktop::vbOKOnly);
        // In this mode the text is shown in a box, and one that begins with "Ok" is information;
        // only other texts count as a failed check.
        if (errmsg.left(2) == QLatin1String("Ok")) errmsg.clear();
    }
    if (!errmsg.isEmpty()) {
        // Stays set until the next full activation clears it, and is tested before each
        // recalibration or start the operator asks for.
        mCheckError = errmsg;
        DisableAfterFailedCheck();
    }
    mActivating = false;
}

// Stops the timer and switches off all buttons that recalibrate, step or start. It is called again
// after a change of type and from UpdateRecalButtons, because those paths would otherwise bring
// the buttons back to life. The type options and the way out stay usable.
void frmResistTestRecalibration::DisableAfterFailedCheck() {
    TimerTc.setEnabled(false);
    LabelError->setText(MessageLine());
    for (SonicClickButton* b :
         {SonicClickRecalBtn, SonicClickBeginTestBtn, SonicClickRepeatRecalBtn, SonicClickNextBtn, SonicClickPrevBtn})
        ToggleEnabled(b, false);
}

// ---------------------------------------------------------------- recal types

void frmResistTestRecalibration::OptionRecalib_Click(int index) {
    if (mActivating) return;
    SelectRecalType(index);
}

// Takes up a type from the beginning. Messages, done flags and offsets are dropped and the first
// relay code is shown, since offsets found in one way do not count for another.
void frmResistTestRecalibration::SelectRecalType(int type) {
    mSetupError.clear();
    mRecalMsg.clear();
    mTcWarning.clear();
    SetAllRecalDone(false);
    mRecalType = type;
    // Index and type must both be set before PrepareRecalType, which reads the channels of the
    // shown code and acts on the type.
    mRelayIndex = 1;
    PrepareRecalType(true);
    LayoutRelayCode(mRelayLookup);
    if (!mCheckError.isEmpty()) DisableAfterFailedCheck();
}

// Brings the controls and the engine into line with mRecalType. The types without recalibration
// and with previous values need nothing from the operator and run at once. Manual entry puts the
// focus into the box of the first active channel, and the thermocouple type waits for the Recal
// button.
void frmResistTestRecalibration::PrepareRecalType(bool reset) {
    TimerTc.setEnabled(false);
    mFocusChannel = 0;
    // Everything outside a kept list goes off here; the lines below and the timer then enable what
    // the type needs.
    EnableControls(false);
    if (reset) {
        ClearOffsetBoxes();
        mRecalResults = Variant();
    }
    // The bounds 1 to 8 are the channel numbers, so channel 1 is element 1 while its box has index
    // 0.
    VBArray chans(VarType::Boolean, 1, 8);
    if (mTestResist) mTestResist->GetActiveChannels(ShownRelayCode(), chans);
    mActiveChs = Variant(chans);
    UpdateHcCheckBox(false);
    if (mRecalType == kRecalTypeTc) {
        FrameOptTC->setEnabled(true);
        for (int i = 0; i < 3; ++i) {
            OptionRecalTC(i)->setEnabled(false);
            LabelRecalTC(i)->setEnabled(true);
            LabelTempC(i)->setEnabled(true);
        }
        // This is the index of the last thermocouple with a reading, or 0 if there is none.
        // RunRecalibration tests the reading again, so a preselected but unconnected one does not
        // start a recalibration.
        const int s = ReadThermocouples();
        OptionRecalTC(s)->SetValue(true);
    }
    // LayoutChannelBoxes also finds mFocusChannel, which the manual case below needs.
    if (reset) LayoutChannelBoxes();
    else ShowRecalValues();
    if (mTestResist) mTestResist->let_RecalType(int16_t(mRecalType));
    TimerTc.setEnabled(true);
    // After a failed check nothing may be sent for recalibration. SelectRecalType then stops the
    // timer that was just started.
    if (!mCheckError.isEmpty()) return;
    if (mRecalType == kRecalTypeNone || mRecalType == kRecalTypePrev) {
        RunRecalibration();
    } else if (mRecalType == kRecalTypeManual && mFocusChannel >= 1) {
        MaskEdBoxOffsetTemp(mFocusChannel - 1)->setEnabled(true);
        MaskEdBoxOffsetTemp(mFocusChannel - 1)->setFocus();
    }
}

// Switches all controls of the form except those named in the list, which must stay usable for
// changing the type, stepping relay codes and leaving. Buttons go through ToggleEnabled instead of
// setEnabled; the status bar and its direct children are passed over.
void frmResistTestRecalibration::EnableControls(bool enabled) {
    // The frames are listed because disabling a Qt parent widget disables its children too.
    // FrameOptTC is left out on purpose of the effect: its choice is greyed until PrepareRecalType
    // enables it for the thermocouple type.
    static const QStringList kept = {
        QStringLiteral("FrameMain"),         QStringLiteral("SonicClickHomeBtn"),  QStringLiteral("SonicClickBackArrowBtn"),
        QStringLiteral("SonicClickHelpBtn"), QStringLiteral("LabelBanner"),        QStringLiteral("OptionRecalib"),
        QStringLiteral("LabelError"),        QStringLiteral("SonicClickPrevBtn"),  QStringLiteral("SonicClickNextBtn"),
        QStringLiteral("lblRelayCode"),      QStringLiteral("lblRelayCodeFld"),    QStringLiteral("FrameOffsetTemp"),
        QStringLiteral("FrameRecalibrationOptions"), QStringLiteral("FrameComboTest"), QStringLiteral("ShapeBannerBar"),
        QStringLiteral("StatusBar")};
    for (QObject* c : FormControls::Controls(this)) {
        auto* w = qobject_cast<QWidget*>(c);
        if (!w || kept.contains(FormControls::ControlName(w)) || qobject_cast<StatusBar*>(w)) continue;
        if (w->parentWidget() && qobject_cast<StatusBar*>(w->parentWidget())) continue;
        if (auto* b = qobject_cast<SonicClickButton*>(w)) ToggleEnabled(b, enabled);
        else w->setEnabled(enabled);
    }
}

// ---------------------------------------------------------------- recalibration

int frmResistTestRecalibration::SelectedTc() const {
    // Thermocouples count from 1 and option indexes from 0, which leaves 0 free to mean that none
    // is chosen.
    for (int i = 0; i < 3; ++i)
        if (OptionRecalTC(i)->Value()) return i + 1;
    return 0;
}

// Runs the chosen type through the engine and shows the outcome. All types but manual use
// RecalAll, which delivers the results of the relay codes in one array; manual entry uses
// Recalibrate for the shown code alone. The timer is stopped meanwhile, so that no tick changes
// readings or buttons halfway, and started again on both ways out.
void frmResistTestRecalibration::RunRecalibration() {
    TimerTc.setEnabled(false);
    ToggleEnabled(SonicClickRecalBtn, false);
    ToggleEnabled(SonicClickRepeatRecalBtn, false);
    mSetupError.clear();
    mRecalMsg.clear();
    mTcWarning.clear();
    try {
        int tc = 0;
        Variant indata;
        if (mRecalType == kRecalTypeTc) {
            tc = SelectedTc();
            // A recalibration against a thermocouple needs one that is chosen
            // and reading; the engine would otherwise take an unread port.
            if (tc == 0 || mTcReadings.value(tc - 1).isEmpty()) {
                // Takes back the done flag that Recal_Click sets in advance, so that Recal remains
                // the next step.
                SetShownDone(false);
                mRecalMsg = mTcConnected == 0 ? kNoTcWarning
                                              : QStringLiteral("Error: Select a connected reference thermocouple.");
                ShowMessageLine();
                TimerTc.setEnabled(true);
                return;
            }
        } else if (mRecalType == kRecalTypeManual) {
            // The array starts at 1 to match the channel numbers. An empty box counts as 0 here,
            // whereas ApplyManualRecal leaves its element unset.
            VBArray values = VBArray::Variants(1, ActiveUBound());
            for (int i = 1; i <= ActiveUBound(); ++i) values.set(i, Variant(Leading(MaskEdBoxOffsetTemp(i - 1)->Text())));
            indata = Variant(values);
        }
        QString message;
        if (mRecalType != kRecalTypeManual) {
            if (mTestResist) mRecalResults = mTestResist->RecalAll(Variant(int16_t(mRecalType)), int16_t(tc), message);
            SetAllRecalDone(true);
        } else {
            Variant result, msg;
            if (mTestResist) mTestResist->Recalibrate(ShownRelayCode(), Variant(int16_t(kRecalTypeManual)), indata, result, msg);
            message = msg.isEmpty() ? QString() : VB::CStr(msg);
            SetResultOfShown(result);
        }
        // A text beginning with "Error:" cancels the flag just set. Clearing the shown code is
        // enough to hold back Begin Test, which needs the flags of all codes.
        if (mRecalType == kRecalTypeTc && message.left(6) == QLatin1String("Error:")) SetShownDone(false);
        mRecalMsg = message;
        ShowMessageLine();
        ShowRecalTcTemp(tc);
        const Variant shown = ResultOfShown();
        // Taken over before ShowRecalValues and UpdateHcCheckBox, which both go by the active
        // channels.
        if (shown.isArray()) {
            mActiveChs = ArrayItem(shown, kRecalActiveChs);
            mRecals = ArrayItem(shown, kRecalRecals);
        }
        ShowRecalValues();
        UpdateHcCheckBox(false);
    } catch (const std::exception& e) {
        mRecalMsg = QString::fromLocal8Bit(e.what());
        ShowMessageLine();
    }
    TimerTc.setEnabled(true);
}

// Sends the offsets of the shown relay code without touching messages or the timer. With blank
// set, and for each empty box, the element stays unset, so that "nothing entered" differs from an
// entered 0.
void frmResistTestRecalibration::ApplyManualRecal(bool blank) {
    if (mRecalType != kRecalTypeManual) return;
    VBArray values = VBArray::Variants(1, ActiveUBound());
    for (int i = 1; i <= ActiveUBound(); ++i) {
        const QString t = MaskEdBoxOffsetTemp(i - 1)->Text();
        if (!blank && !t.isEmpty()) values.set(i, Variant(Leading(t)));
    }
    Variant indata(values), result, msg;
    if (mTestResist) mTestResist->Recalibrate(ShownRelayCode(), Variant(int16_t(kRecalTypeManual)), indata, result, msg);
    // The result is filed under mRelayIndex, so this method has to run before the index moves to
    // another code.
    SetResultOfShown(result);
    if (result.isArray()) {
        mActiveChs = ArrayItem(result, kRecalActiveChs);
        mRecals = ArrayItem(result, kRecalRecals);
    }
    UpdateHcCheckBox(false);
}

void frmResistTestRecalibration::Recal_Click() {
    if (!SonicClickRecalBtn->isEnabled() || !mCheckError.isEmpty()) return;
    WaitCursor wait;
    // Set in advance so that RunRecalibration can take it back on failure. UpdateRecalButtons then
    // offers either Repeat Recal and Begin Test, or Recal again.
    SetShownDone(true);
    RunRecalibration();
    UpdateRecalButtons();
    // A finished recalibration leaves the Recal button off; only then are the previous values
    // offered, as far as the setup allows them.
    OptionRecalib(1)->setEnabled(!SonicClickRecalBtn->isEnabled() && mPrevRecalAvailable);
}

void frmResistTestRecalibration::RepeatRecal_Click() {
    if (!mCheckError.isEmpty()) return;
    WaitCursor wait;
    RunRecalibration();
    UpdateRecalButtons();
}

// ---------------------------------------------------------------- relay codes

int frmResistTestRecalibration::RelayCount() const {
    // Without a key list there is the one unnamed code, so the count is at least 1 and can be used
    // as an array size.
    if (!mRelayKeys.isArray()) return 1;
    const VBArray& a = mRelayKeys.array();
    return std::max(1, a.UBound() - a.LBound() + 1);
}

QString frmResistTestRecalibration::ShownRelayCode() const {
    // mRelayIndex counts from 1 whatever the lower bound of the key array: with bounds 0 to 2 and
    // index 2, element 1 is read. An empty text stands for no relay lookup and for an index out of
    // range.
    if (!mRelayLookup || !mRelayKeys.isArray() || mRelayIndex < 1) return QString();
    const VBArray& a = mRelayKeys.array();
    const int i = a.LBound() + mRelayIndex - 1;
    if (i > a.UBound()) return QString();
    return VB::CStr(a.get(i));
}

Variant frmResistTestRecalibration::ResultOfShown() const {
    // Results are counted from the lower bound of their own array, as the keys are, so one
    // mRelayIndex picks the same code in both.
    if (!mRecalResults.isArray()) return Variant();
    const VBArray& a = mRecalResults.array();
    const int i = a.LBound() + mRelayIndex - 1;
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

void frmResistTestRecalibration::SetResultOfShown(const Variant& result) {
    // The first manual result creates the array with one slot per relay code; for the other types
    // RecalAll delivers it.
    if (!mRecalResults.isArray()) mRecalResults = Variant(VBArray::Variants(1, RelayCount()));
    VBArray& a = mRecalResults.array();
    const int i = a.LBound() + mRelayIndex - 1;
    if (i >= a.LBound() && i <= a.UBound()) a.set(i, result);
}

// Lays out the relay controls as for the first code, with Prev off and Next on. A caller showing
// another code has to correct the buttons afterwards, as Form_Activate does. With a single code
// both buttons stay hidden.
void frmResistTestRecalibration::LayoutRelayCode(bool lookup) {
    lblRelayCode->setVisible(lookup);
    lblRelayCodeFld->setVisible(lookup);
    SonicClickPrevBtn->hide();
    SonicClickNextBtn->hide();
    if (!mRelayKeys.isArray()) return;
    lblRelayCodeFld->setText(ShownRelayCode());
    if (RelayCount() >= 2) {
        SonicClickPrevBtn->show();
        SonicClickNextBtn->show();
        ToggleEnabled(SonicClickPrevBtn, false);
        ToggleEnabled(SonicClickNextBtn, true);
    }
}

// Manual offsets of the code being left are sent and marked done before the index moves, because
// ApplyManualRecal and SetShownDone work on the shown code. The index stops at the last one: with
// three codes, the step from 2 gives 3 and switches Next off.
void frmResistTestRecalibration::Next_Click() {
    if (!SonicClickNextBtn->isEnabled() || !SonicClickNextBtn->isVisible()) return;
    if (mRecalType == kRecalTypeManual) {
        ApplyManualRecal(false);
        SetShownDone(true);
    }
    const int n = RelayCount();
    ++mRelayIndex;
    if (mRelayIndex >= n) {
        mRelayIndex = n;
        ToggleEnabled(SonicClickNextBtn, false);
    }
    if (n > 1) ToggleEnabled(SonicClickPrevBtn, true);
    lblRelayCodeFld->setText(ShownRelayCode());
    ShowRelayCode(lblRelayCodeFld->text());
    UpdateRecalButtons();
}

// Stores first and then steps, as Next_Click does, but downwards: the index stops at 1, where Prev
// is switched off.
void frmResistTestRecalibration::Prev_Click() {
    if (!SonicClickPrevBtn->isEnabled() || !SonicClickPrevBtn->isVisible()) return;
    if (mRecalType == kRecalTypeManual) {
        ApplyManualRecal(false);
        SetShownDone(true);
    }
    const int n = RelayCount();
    --mRelayIndex;
    if (mRelayIndex <= 1) {
        mRelayIndex = 1;
        ToggleEnabled(SonicClickPrevBtn, false);
    }
    if (n > 1) ToggleEnabled(SonicClickNextBtn, true);
    lblRelayCodeFld->setText(ShownRelayCode());
    ShowRelayCode(lblRelayCodeFld->text());
    UpdateRecalButtons();
}

// Redraws the offset area for one relay code, which must be the one mRelayIndex points at. The
// active channels have to be read before the boxes are laid out, and mFocusChannel is cleared so
// that the first active channel is looked for again. The values come from the engine through
// GetRecals, not from the boxes.
void frmResistTestRecalibration::ShowRelayCode(const QString& code) {
    VBArray chans(VarType::Boolean, 1, 8);
    if (mTestResist) mTestResist->GetActiveChannels(code, chans);
    mActiveChs = Variant(chans);
    UpdateHcCheckBox(false);
    mFocusChannel = 0;
    LayoutChannelBoxes();
    // A code without manual entries starts with unset offsets; once it is marked done its own
    // values are left alone.
    if (mRecalType == kRecalTypeManual && !RecalDone(mRelayIndex)) ApplyManualRecal(true);
    Variant recals;
    if (mTestResist) mTestResist->GetRecals(Variant(code), recals);
    mRecals = recals;
    ShowRecalValues();
    if (mRecalType == kRecalTypeManual && mFocusChannel >= 1) MaskEdBoxOffsetTemp(mFocusChannel - 1)->setFocus();
}

// ---------------------------------------------------------------- offset boxes

int frmResistTestRecalibration::ActiveUBound() const {
    // Until the channels are known all eight boxes are handled. The limit of 8 keeps the box index
    // in range should the array be longer.
    if (!mActiveChs.isArray()) return 8;
    return std::min(8, mActiveChs.array().UBound());
}

bool frmResistTestRecalibration::ActiveCh(int ch) const {
    // A channel outside the array, or a value that cannot be read as a Boolean, counts as
    // inactive.
    try {
        return VB::CBool(ArrayItem(mActiveChs, ch));
    } catch (...) {
        return false;
    }
}

// Colours the boxes by activity and opens the active ones for manual entry. With channels 3 and 5
// active, mFocusChannel becomes 3, whose box has index 2. It is filled only while it is 0, so
// callers clear it beforehand.
void frmResistTestRecalibration::LayoutChannelBoxes() {
    for (int i = 1; i <= ActiveUBound(); ++i) {
        MaskEdBox* box = MaskEdBoxOffsetTemp(i - 1);
        const bool active = ActiveCh(i);
        lblOffsetTemp(i - 1)->setEnabled(active);
        LabelOffTempC(i - 1)->setEnabled(active);
        SetBackColor(box, active ? kPaleYellow : kGrey);
        if (active && mRecalType == kRecalTypeManual) {
            box->setEnabled(true);
            if (mFocusChannel == 0) mFocusChannel = i;
        }
    }
}

// Writes mRecals into the boxes. Inactive channels are emptied and greyed, and so are all handled
// channels when there are no values.
void frmResistTestRecalibration::ShowRecalValues() {
    for (int i = 1; i <= ActiveUBound(); ++i) {
        MaskEdBox* box = MaskEdBoxOffsetTemp(i - 1);
        QFont f = box->font();
        if (ActiveCh(i) && mRecals.isArray()) {
            double v = 0.0;
            // A value that cannot be converted is shown as 0.0 and does not stop the remaining
            // channels.
            try {
                v = VB::CDbl(ArrayItem(mRecals, i));
            } catch (...) {
            }
            box->SetText(Fmt1(v));
            f.setBold(true);
            // Offsets of 20 degrees or more in either direction are marked pink. The unrounded
            // value is tested: -20.0 is marked, while 19.96 is shown as 20.0 and stays yellow.
            SetBackColor(box, std::fabs(v) >= 20.0 ? kPink : kPaleYellow);
        } else {
            box->SetText(QString());
            f.setBold(false);
            SetBackColor(box, kGrey);
        }
        box->setFont(f);
    }
}

// Goes through all eight boxes instead of ActiveUBound(), because PrepareRecalType calls it before
// it reads the new channels.
void frmResistTestRecalibration::ClearOffsetBoxes() {
    for (int i = 0; i < 8; ++i) {
        SetBackColor(MaskEdBoxOffsetTemp(i), kPaleYellow);
        MaskEdBoxOffsetTemp(i)->SetText(QString());
    }
}

// ---------------------------------------------------------------- thermocouples

QStringList frmResistTestRecalibration::ReadTcTexts(bool& ok) {
    // Three texts are returned in every case, so callers may use indexes 0 to 2 unchecked. An
    // empty text means no reading, and ok becomes true only after an array was received.
    QStringList out{QString(), QString(), QString()};
    ok = false;
    try {
        if (!G().gTestMgr) return out;
        Variant arr;
        G().gTestMgr->System()->ReadTCs(arr);
        if (!arr.isArray()) return out;
        const VBArray& a = arr.array();
        for (int i = 1; i <= 3; ++i)
            if (i >= a.LBound() && i <= a.UBound()) {
                const Variant v = a.get(i);
                out[i - 1] = v.isEmpty() || v.isNull() ? QString() : VB::CStr(v).trimmed();
            }
        ok = true;
    } catch (...) {
        // A failed read leaves no reading behind: every thermocouple shows none.
    }
    return out;
}

// Fills the readings when the thermocouple type is prepared. It enables the options that have a
// reading but disables none, so the caller switches them off beforehand. With readings from the
// first two, the returned index is 1, the last one connected.
int frmResistTestRecalibration::ReadThermocouples() {
    bool ok = false;
    mTcReadings = ReadTcTexts(ok);
    mTcConnected = 0;
    int index = 0;
    for (int i = 1; i <= 3; ++i) {
        const QString r = mTcReadings[i - 1];
        LabelRecalTC(i - 1)->setText(r.isEmpty() ? QString() : Fmt1(Leading(r)));
        if (!r.isEmpty()) {
            OptionRecalTC(i - 1)->setEnabled(true);
            ++mTcConnected;
            index = i - 1;
        }
    }
    return index;
}

// Shows the temperature stored in the recalibration result beside the thermocouple used; a
// missing, zero or negative one leaves the field blank. For other types all three fields are
// cleared. The next timer tick writes the live readings again.
void frmResistTestRecalibration::ShowRecalTcTemp(int tc) {
    if (mRecalType == kRecalTypeTc && tc >= 1 && tc <= 3) {
        LabelRecalTC(tc - 1)->clear();
        const Variant r = ResultOfShown();
        double t = 0.0;
        try {
            t = VB::CDbl(ArrayItem(r, kRecalTcTemp));
        } catch (...) {
        }
        if (r.isArray() && t > 0.0) LabelRecalTC(tc - 1)->setText(Fmt1(t));
    } else {
        for (int i = 0; i < 3; ++i) LabelRecalTC(i)->clear();
    }
}

// Follows thermocouples being connected or removed and refreshes messages and buttons. mTimerBusy
// drops a tick that arrives while another is still at work. Exceptions end here, so that the flag
// is released and later ticks go on.
void frmResistTestRecalibration::TimerTc_Timer() {
    if (mTimerBusy) return;
    mTimerBusy = true;
    try {
        bool ok = false;
        mTcReadings = ReadTcTexts(ok);
        mTcConnected = 0;
        for (int i = 1; i <= 3; ++i) {
            const QString r = mTcReadings[i - 1];
            LabelRecalTC(i - 1)->setText(r.isEmpty() ? QString() : Fmt1(Leading(r)));
            // Also switches off an option whose reading has gone, and all three when the type is
            // not the thermocouple one.
            OptionRecalTC(i - 1)->setEnabled(mRecalType == kRecalTypeTc && !r.isEmpty());
            if (!r.isEmpty()) ++mTcConnected;
        }
        // A chosen thermocouple that has lost its reading loses its choice as well. If none is
        // left chosen, the enabled one with the highest index is taken: with Tr and Ts connected,
        // that is Ts.
        int counted = 0;
        for (int i = 0; i < 3; ++i) {
            if (!OptionRecalTC(i)->Value()) continue;
            if (mTcReadings[i].isEmpty()) OptionRecalTC(i)->SetValue(false);
            else ++counted;
        }
        if (counted == 0)
            for (int i = 2; i >= 0; --i)
                if (OptionRecalTC(i)->isEnabled()) {
                    OptionRecalTC(i)->SetValue(true);
                    break;
                }
        mTcWarning = mTcConnected == 0 ? kNoTcWarning : QString();
        // The warning takes the place of earlier setup and recalibration messages; a failed
        // hardware check is kept.
        if (!mTcWarning.isEmpty()) {
            mSetupError.clear();
            mRecalMsg.clear();
        }
        ShowMessageLine();
        UpdateRecalButtons();
    } catch (...) {
    }
    ++mTicks;
    mTimerBusy = false;
}

void frmResistTestRecalibration::OptionRecalTC_Click(int index) {
    (void)index;
    // Another reference makes the recalibration shown out of date, so it has to be done again
    // before the test can begin.
    if (mRelayIndex != 0) SetShownDone(false);
    UpdateRecalButtons();
}

QString frmResistTestRecalibration::MessageLine() const {
    // The four messages are kept apart so that each can be cleared on its own. They are joined in
    // a fixed order, the failed check first.
    QStringList parts;
    for (const QString& p : {mCheckError, mSetupError, mRecalMsg, mTcWarning})
        if (!p.isEmpty()) parts << p;
    return parts.join(QLatin1Char(' '));
}

void frmResistTestRecalibration::ShowMessageLine() {
    const QString line = MessageLine();
    // The timer calls this at each tick, so the label is set only when the text has changed.
    if (LabelError->text() != line) LabelError->setText(line);
}

// ---------------------------------------------------------------- buttons

bool frmResistTestRecalibration::RecalDone(int index) const {
    // The lower limit is tested before the cast, since a negative index would turn into a huge
    // unsigned one.
    if (index < 1 || size_t(index) > mRecalDone.size()) return false;
    return mRecalDone[size_t(index - 1)];
}

bool frmResistTestRecalibration::AllRecalDone() const {
    // A single relay code without recalibration holds back Begin Test.
    for (bool d : mRecalDone)
        if (!d) return false;
    return true;
}

void frmResistTestRecalibration::SetAllRecalDone(bool done) {
    for (size_t i = 0; i < mRecalDone.size(); ++i) mRecalDone[i] = done;
}

void frmResistTestRecalibration::SetShownDone(bool done) {
    if (mRelayIndex >= 1 && size_t(mRelayIndex) <= mRecalDone.size()) mRecalDone[size_t(mRelayIndex - 1)] = done;
}

// Derives the Recal, Repeat Recal and Begin Test buttons from the type, the done flags and the
// number of connected thermocouples. Begin Test needs a connected thermocouple and finished flags
// for all relay codes, whatever the type. The timer calls this too, so a plugged or pulled
// thermocouple shows in the buttons without any click.
void frmResistTestRecalibration::UpdateRecalButtons() {
    if (!mCheckError.isEmpty()) {
        // A failed hardware check holds until an activation's check passes.
        DisableAfterFailedCheck();
        return;
    }
    const bool tc = mTcConnected > 0;
    const bool done = RecalDone(mRelayIndex);
    switch (mRecalType) {
    case kRecalTypeNone:
    case kRecalTypePrev:
        ToggleEnabled(SonicClickBeginTestBtn, AllRecalDone() && tc);
        // These types leave nothing for the operator to do, so the shown code counts as done.
        SetShownDone(true);
        break;
    case kRecalTypeTc:
        // Recal is not touched when done, because RunRecalibration has already switched it off.
        if (done) {
            ToggleEnabled(SonicClickRepeatRecalBtn, tc);
            ToggleEnabled(SonicClickBeginTestBtn, AllRecalDone() && tc);
        } else {
            ToggleEnabled(SonicClickRecalBtn, tc);
            ToggleEnabled(SonicClickRepeatRecalBtn, false);
            ToggleEnabled(SonicClickBeginTestBtn, false);
        }
        break;
    case kRecalTypeManual:
        if (!done) {
            ToggleEnabled(SonicClickRecalBtn, tc);
            ToggleEnabled(SonicClickRepeatRecalBtn, false);
        }
        // All codes count, not just the one shown: with three relay codes and offsets stored for
        // one, Begin Test stays off.
        ToggleEnabled(SonicClickBeginTestBtn, AllRecalDone() && tc);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- heating option

bool frmResistTestRecalibration::HeatingRunAvailable() const {
    return modResistPages::Page(QStringLiteral("frmHeatingCharTestRun")) != nullptr;
}

// Decides whether a heating characterization may follow the run. The forced call restores the
// permission and the default choice; the other calls can only withdraw the permission, so a
// refusal holds until the next forced call. Call it after each change of mActiveChs, whose active
// channels it counts.
void frmResistTestRecalibration::UpdateHcCheckBox(bool forced) {
    auto& g = G();
    if (forced) {
        mHcAllowed = true;
        ChkDoHcAfterResist->SetValue(g.gHcAfterRtDefault ? vbChecked : vbUnchecked);
        gDoHcAfterResist = g.gHcAfterRtDefault;
    } else {
        int active = 0;
        for (int i = 1; i <= 8; ++i)
            if (ActiveCh(i)) ++active;
        const bool list = Leading(modSetupPage::FieldText(g.gSetupData, kSRConditions)) == double(kResistCondList);
        // Exactly one active channel is required; none, or two and more, rule it out.
        if (active != 1) mHcAllowed = false;
        // Exists() is asked first because Instance() would build the conditions page just to read
        // a setting.
        if (list && frmResistTestCondList::Exists() && frmResistTestCondList::Instance().ListRepeatsEngaged()) mHcAllowed = false;
        if (!list && frmResistTestCondMatrix::Exists() && frmResistTestCondMatrix::Instance().ManualPowerControl())
            mHcAllowed = false;
    }
    // The characterization after the run needs the heating run page, which
    // this program does not have yet.
    if (!HeatingRunAvailable()) mHcAllowed = false;
    ChkDoHcAfterResist->setEnabled(mHcAllowed);
    // Box and flag are cleared together, so that a choice made earlier does not outlive the
    // permission.
    if (!mHcAllowed) {
        ChkDoHcAfterResist->SetValue(vbUnchecked);
        gDoHcAfterResist = false;
    }
}

// ---------------------------------------------------------------- leaving

void frmResistTestRecalibration::BeginTest_Click() {
    // Works in a fixed order: send manual offsets, bring the data file name up to date, set up the
    // engine with the run switches, and leave for the run page only if no error came back. The
    // guard keeps a second click or key press from starting twice.
    if (mGuard || !SonicClickBeginTestBtn->isEnabled() || !mCheckError.isEmpty()) return;
    auto& g = G();
    mSetupError.clear();
    mRecalMsg.clear();
    mTcWarning.clear();
    // Sends what was typed last for the shown code, which so far only a step to another code would
    // have stored.
    if (mRecalType == kRecalTypeManual) RunRecalibration();
    LabelError->clear();
    mSkipActivate = false;
    // RunRecalibration starts the timer again, so it has to be stopped after that call and not
    // before.
    TimerTc.setEnabled(false);
    QString errmsg;
    try {
        // With a full data file asked for, the next file name goes into the setup and the setup is
        // written. A failure here is swallowed and does not hold back the test.
        if (VB::CBool(modSetupPage::Field(g.gSetupData, kSRFullDataFile))) {
            modSetupPage::SetField(g.gSetupData, kSRDataFileName,
                                   Variant(modDataFolders::NextResDataFileName(modSetupPage::FieldText(g.gSetupData, kSRDataFileName))));
            TestTypes type = kTestResist;
            Variant copy = g.gSetupData;
            if (g.gTestMgr) g.gTestMgr->System()->WriteSetupFile(type, copy);
        }
    } catch (...) {
    }
    gDoHcAfterResist = ChkDoHcAfterResist->Value() == vbChecked && mHcAllowed;
    try {
        if (mTestResist) {
            bool hc = gDoHcAfterResist;
            mTestResist->SetHcAfterRtStatus(hc);
            // Element 1 selects the setup step. Elements 2 to 4 carry the switches that Alt with
            // F3, F4 and F5 toggle, in that order.
            VBArray in = VBArray::Variants(1, 4);
            in.set(1, Variant(int16_t(kResistSetup3)));
            in.set(2, Variant(mExtDcCheck));
            in.set(3, Variant(mNoRangeShift));
            in.set(4, Variant(mTjHiRangeLock));
            mTestResist->SetUp(Variant(in), errmsg);
        }
    } catch (const std::exception& e) {
        errmsg = QString::fromLocal8Bit(e.what());
    }
    // On an error the operator stays on this page with the message shown, and the restarted timer
    // keeps the buttons up to date for another try.
    if (!errmsg.isEmpty()) {
        mSetupError = errmsg;
        ShowMessageLine();
        TimerTc.setEnabled(true);
        return;
    }
    // If no run page is found, the setup has still been done and the status line says so.
    if (Form* run = modResistPages::Page(QStringLiteral("frmResistTestRun"))) {
        mGuard = true;
        modPageStack::GoToPage(this, run);
    } else {
        modPageLayout::SetStatusText(QStringLiteral("Run set up."), this);
    }
}

// The common part of leaving by Home or Back. It makes the next activation a fresh start, and a
// failing cleanup is ignored so that the operator can still leave.
void frmResistTestRecalibration::StopRecalPage() {
    TimerTc.setEnabled(false);
    try {
        if (mTestResist) mTestResist->Cleanup();
    } catch (...) {
    }
    mFirstActivation = true;
    mSkipActivate = false;
}

// Switch and marker are reset together, because the marker is the operator's only sign of the
// switch on this page.
void frmResistTestRecalibration::ResetDisableRangeShiftingFlag() {
    mNoRangeShift = false;
    lblDisableRangeShift->hide();
}

void frmResistTestRecalibration::ResetTjHiRangeLock() {
    mTjHiRangeLock = false;
    lblTjHiRangeLock->hide();
}

void frmResistTestRecalibration::Home_Click() {
    StopRecalPage();
    ResetDisableRangeShiftingFlag();
    ResetTjHiRangeLock();
    modPageStack::GoHome();
}

void frmResistTestRecalibration::Back_Click() {
    StopRecalPage();
    ResetDisableRangeShiftingFlag();
    ResetTjHiRangeLock();
    modPageStack::GoBack();
}

// Works by key code: 113 to 116 are F2 to F5 and 36 is Home. With Alt held, F3 to F5 toggle the
// run switches, which take effect when BeginTest_Click passes them to the engine.
void frmResistTestRecalibration::Form_KeyUp(int& KeyCode, int Shift) {
    const bool alt = (Shift & vbAltMask) != 0;
    switch (KeyCode) {
    case 113: Back_Click(); break;
    case 114:
        // Without Alt, F3 takes the furthest step open: Begin Test if that is enabled, otherwise
        // Recal.
        if (alt) {
            mExtDcCheck = !mExtDcCheck;
            // This marker reports that the check is off, so it shows the opposite of its flag; the
            // other two follow theirs.
            imgNoDCCheck->setVisible(!mExtDcCheck);
        } else if (SonicClickBeginTestBtn->isEnabled()) {
            BeginTest_Click();
        } else if (SonicClickRecalBtn->isEnabled()) {
            Recal_Click();
        }
        break;
    case 115:
        if (alt) {
            mNoRangeShift = !mNoRangeShift;
            lblDisableRangeShift->setVisible(mNoRangeShift);
        } else {
            RepeatRecal_Click();
        }
        break;
    case 116:
        if (alt) {
            mTjHiRangeLock = !mTjHiRangeLock;
            lblTjHiRangeLock->setVisible(mTjHiRangeLock);
        } else {
            RepeatRecal_Click();
        }
        break;
    case 36:
        if (Form* keys = modResistPages::Page(QStringLiteral("frmResistTestKeyMap"))) {
            // Set only once the key map page is found and before it is shown; set without a
            // showing, it would make the next real activation be skipped.
            mSkipActivate = true;
            keys->Show(vbModal);
        }
        break;
    default: break;
    }
}
