/*
 * Lets an operator exercise parts of the analyzer by hand and shows how the server answers. The
 * test buttons go through RunTest, which starts one operation on mTestBasic and turns a refusal
 * into status text; the sense current choice goes to mTestSenseCh instead. Progress comes back
 * through mTestBasic_Progress. Servo nulling takes two steps, tracked by mPendingStep and
 * mNullPhase, and Home and Back end it before they navigate. Form_Load must have fetched both
 * server objects before Form_Activate, because the activation already selects a sense current on
 * the server.
 */
#include "ui/pages/calib/frmSystemCheckout.h"

#include "common/ErrorText.h"
#include "common/VBError.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSenseCurrent.h"
#include "ui/shell/modSound.h"

#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using namespace modCalibPages;
using modPageFrame::AddButton;
using modPageFrame::AddFrame;
using modPageFrame::AddLabel;

namespace {
// The form that Instance() returns; set by the first one constructed and cleared when that one is
// destroyed.
frmSystemCheckout* gInstance = nullptr;
constexpr int kF2 = 113;
// The analyzer's D/A outputs span -10 V to +10 V.
constexpr double kDAMin = -10.0, kDAMax = 10.0;
}  // namespace

frmSystemCheckout& frmSystemCheckout::Instance() {
    if (!gInstance) gInstance = new frmSystemCheckout();
    return *gInstance;
}

bool frmSystemCheckout::Exists() { return gInstance != nullptr; }

frmSystemCheckout::frmSystemCheckout(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemCheckout"));
    // Registered before the controls are built, so Instance() called meanwhile returns this form.
    // A later second form leaves the pointer alone.
    if (!gInstance) gInstance = this;
    BuildControls();
    mTestBasic.events().onProgress = [this](int16_t& t, QString& m) { mTestBasic_Progress(t, m); };
}

frmSystemCheckout::~frmSystemCheckout() {
    if (gInstance == this) gInstance = nullptr;
}

// Places the controls in twips relative to their parent frame and wires them to the click methods.
// The option groups are control arrays whose indices carry meaning: SetChargeDumpClick,
// SetSenseChComplianceClick and SenseCurrentClick derive the server's values from them, so options
// cannot be renumbered here alone.
void frmSystemCheckout::BuildControls() {
    Banner = modPageFrame::BuildPage(this, QStringLiteral("System Checkout"));
    LabelBanner = Banner.LabelBanner;
    SonicClickHomeBtn = Banner.SonicClickHomeBtn;
    SonicClickBackArrowBtn = Banner.SonicClickBackArrowBtn;
    SonicClickHelpBtn = Banner.SonicClickHelpBtn;
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));

    auto* main = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 800, 11700, 9800);
    main->setFlat(true);
    FrameMain = main;
    // Gives the page's buttons a common height of 600 twips; the width defaults to 3000.
    auto button = [](QWidget* parent, const QString& name, const QString& caption, int left, int top, int width = 3000) {
        return AddButton(parent, name, caption, left, top, width, 600);
    };
    auto option = [](ControlArray<OptionButton>& array, int index, QWidget* parent, const QString& caption, int left,
                     int top, int width = 3600) {
        // The members of an array share its name and are told apart by index. The parent matters
        // as well, since option buttons exclude each other within one container.
        OptionButton* b = array.Add(index, new OptionButton(array.Name(), caption, parent));
        Twips::Move(b, left, top, width, 330);
        return b;
    };

    // Left column.
    frmRelayDriverTesting =
        AddFrame(main, QStringLiteral("frmRelayDriverTesting"), QStringLiteral("Relay Driver Testing"), 150, 150, 5600, 1100);
    SonicClickScanRelayDriversBtn = button(frmRelayDriverTesting, QStringLiteral("SonicClickScanRelayDriversBtn"),
                                           QStringLiteral("Scan Relay Drivers"), 1300, 360);
    Frame1 = AddFrame(main, QStringLiteral("Frame1"), QStringLiteral("Servo Gain Testing"), 150, 1400, 5600, 1100);
    SonicClickScanServoGainBtn =
        button(Frame1, QStringLiteral("SonicClickScanServoGainBtn"), QStringLiteral("Scan Servo Gain"), 1300, 360);
    frmServoOffsetNulling = AddFrame(main, QStringLiteral("frmServoOffsetNulling"), QStringLiteral("Servo Offset Nulling"),
                                     150, 2650, 5600, 2300);
    SonicClickNullServoOffsetBtn = button(frmServoOffsetNulling, QStringLiteral("SonicClickNullServoOffsetBtn"),
                                          QStringLiteral("Null Servo Offset"), 1300, 360);
    lblInstructions = AddLabel(frmServoOffsetNulling, QStringLiteral("lblInstructions"), QString(), 200, 1100, 5200, 1000);
    lblInstructions->setWordWrap(true);
    lblInstructions->setAlignment(Qt::AlignCenter);
    frmTarnHardwareTest =
        AddFrame(main, QStringLiteral("frmTarnHardwareTest"), QStringLiteral("Tarn Hardware Test"), 150, 5100, 5600, 1100);
    SonicClickExecuteTarnTestsBtn = button(frmTarnHardwareTest, QStringLiteral("SonicClickExecuteTarnTestsBtn"),
                                           QStringLiteral("Execute Tarn Tests"), 1300, 360);

    // Right column.
    FrameChargeDumpTesting = AddFrame(main, QStringLiteral("FrameChargeDumpTesting"), QStringLiteral("Charge Dump Testing"),
                                      5950, 150, 5600, 2000);
    option(OptionChargeDump, 0, FrameChargeDumpTesting, QStringLiteral("Pull Iport Sense to +14V"), 300, 330);
    option(OptionChargeDump, 1, FrameChargeDumpTesting, QStringLiteral("Pull Iport Sense to GND"), 300, 700);
    option(OptionChargeDump, 2, FrameChargeDumpTesting, QStringLiteral("Pull Iport Sense to -14V"), 300, 1070);
    SonicClickSetChargeDumpBtn = button(FrameChargeDumpTesting, QStringLiteral("SonicClickSetChargeDumpBtn"),
                                        QStringLiteral("Set Charge Dump"), 3000, 1300, 2400);
    FrameSenseChTesting = AddFrame(main, QStringLiteral("FrameSenseChTesting"), QStringLiteral("Sense Channel Testing"),
                                   5950, 2300, 5600, 2650);
    // A frame of its own inside the sense channel frame, so that choosing a current does not clear
    // the chosen compliance, whose options sit directly in the outer frame.
    FrameSenseCurrent = AddFrame(FrameSenseChTesting, QStringLiteral("FrameSenseCurrent"), QString(), 200, 280, 5200, 600);
    LabelSenseCurrent = AddLabel(FrameSenseCurrent, QStringLiteral("LabelSenseCurrent"), QStringLiteral("Mag:"), 100, 180, 700, 330);
    // Initial captions; Form_Activate replaces them with the currents found in the system
    // parameters. The options stand 1450 twips apart, at 850, 2300 and 3750.
    const char* senses[3] = {"1 mA", "5 mA", "10 mA"};
    for (int i = 0; i < 3; ++i)
        option(SenseCurrent, i, FrameSenseCurrent, QString::fromLatin1(senses[i]), 850 + 1450 * i, 180, 1400);
    option(OptionChannelCompliance, 0, FrameSenseChTesting, QStringLiteral("Lo (2.6V) Compliance"), 300, 1000);
    option(OptionChannelCompliance, 1, FrameSenseChTesting, QStringLiteral("Hi (5.6V) Compliance"), 300, 1370);
    SonicClickScanSenseChBtn = button(FrameSenseChTesting, QStringLiteral("SonicClickScanSenseChBtn"),
                                      QStringLiteral("Scan Sense Channels"), 150, 1850, 2150);
    SonicClickSetSenseChComplianceBtn = button(FrameSenseChTesting, QStringLiteral("SonicClickSetSenseChComplianceBtn"),
                                               QStringLiteral("Set Sense Channel Compliance"), 2400, 1850, 3050);
    FrameDATesting =
        AddFrame(main, QStringLiteral("FrameDATesting"), QStringLiteral("D/A Converter Testing"), 5950, 5100, 5600, 1500);
    LabelDAVolts = AddLabel(FrameDATesting, QStringLiteral("LabelDAVolts"), QStringLiteral("Voltage:"), 200, 400, 1000, 330);
    TextDAVolts = new TextBox(QStringLiteral("TextDAVolts"), FrameDATesting);
    Twips::Move(TextDAVolts, 1250, 380, 1100, 360);
    TextDAVolts->setAlignment(Qt::AlignRight);
    TextDAVolts->SetText(QStringLiteral("0"));
    LabelDAChan = AddLabel(FrameDATesting, QStringLiteral("LabelDAChan"), QStringLiteral("DAC:"), 2500, 400, 700, 330);
    ComboDAChan = new ComboBox(QStringLiteral("ComboDAChan"), vbComboDropdownList, FrameDATesting);
    Twips::Move(ComboDAChan, 3200, 380, 2200, 360);
    SonicClickWriteDABtn =
        button(FrameDATesting, QStringLiteral("SonicClickWriteDABtn"), QStringLiteral("Write DA"), 1800, 850, 2000);

    // Instrument facts.
    LabelLastCalDate = AddLabel(main, QStringLiteral("LabelLastCalDate"), QStringLiteral("Date of Last Calibration:"),
                                600, 7000, 3000, 330);
    TextLastCalDate = new TextBox(QStringLiteral("TextLastCalDate"), main);
    Twips::Move(TextLastCalDate, 3700, 6980, 2000, 360);
    // Display only: Form_Activate fills this box and the serial number box, and the lock keeps the
    // operator from typing in them.
    TextLastCalDate->SetLocked(true);
    LabelInstSerialNumber =
        AddLabel(main, QStringLiteral("LabelInstSerialNumber"), QStringLiteral("Instrument S/N:"), 6300, 7000, 2000, 330);
    TextInstSerialNumber = new TextBox(QStringLiteral("TextInstSerialNumber"), main);
    Twips::Move(TextInstSerialNumber, 8300, 6980, 3000, 360);
    TextInstSerialNumber->SetLocked(true);
    for (QLabel* l : {LabelLastCalDate, LabelInstSerialNumber, LabelDAVolts, LabelDAChan})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    connect(SonicClickExecuteTarnTestsBtn, &SonicClickButton::Click, this, [this] { ExecuteTarnTestsClick(); });
    connect(SonicClickScanRelayDriversBtn, &SonicClickButton::Click, this, [this] { ScanRelayDriversClick(); });
    connect(SonicClickScanSenseChBtn, &SonicClickButton::Click, this, [this] { ScanSenseChClick(); });
    connect(SonicClickScanServoGainBtn, &SonicClickButton::Click, this, [this] { ScanServoGainClick(); });
    connect(SonicClickSetSenseChComplianceBtn, &SonicClickButton::Click, this, [this] { SetSenseChComplianceClick(); });
    connect(SonicClickSetChargeDumpBtn, &SonicClickButton::Click, this, [this] { SetChargeDumpClick(); });
    connect(SonicClickNullServoOffsetBtn, &SonicClickButton::Click, this, [this] { NullServoOffsetClick(); });
    modNumericEntry::Declare(TextDAVolts, {QStringLiteral("D/A voltage")});
    connect(SonicClickWriteDABtn, &SonicClickButton::Click, this, [this] { WriteDAClick(); });
    // One handler serves the whole array and receives the index of the option. It also runs when
    // code changes the selection, which Form_Activate relies on.
    SenseCurrent.On(&OptionButton::Click, [this](int index) { SenseCurrentClick(index); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { HomeClick(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { BackClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
}

void frmSystemCheckout::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

QString frmSystemCheckout::StatusLine() const { return Banner.Status->Panels(1)->Text(); }

void frmSystemCheckout::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    // Kept because mTestBasic_Progress changes the caption to "Continue" during nulling, and
    // FinishServoNulling needs the original to put back.
    mNullBtnCaption = SonicClickNullServoOffsetBtn->Caption();
    try {
        if (G().gTestMgr) {
            mTestBasic.Set(G().gTestMgr->TestBasic());
            mTestSenseCh.Set(G().gTestMgr->TestSenseCh());
        }
    } catch (...) {
        // If either object cannot be fetched, both are dropped. The page still opens; RunTest then
        // reports the missing connection, and SenseCurrentClick returns without a call.
        mTestBasic.Reset();
        mTestSenseCh.Reset();
    }
}

void frmSystemCheckout::Form_Unload(int&) {
    mTestBasic.Reset();
    mTestSenseCh.Reset();
}

// Asks only when the user closes the window itself; setting Cancel to 1 keeps the form open. An
// unload started by code, as in BackClick, passes without the question.
void frmSystemCheckout::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmSystemCheckout::Form_KeyUp(int& KeyCode, int) {
    if (KeyCode == kF2) BackClick();
}

// Restores the default choices and refreshes the instrument facts on each activation. The order
// matters at the end: the sense current is selected only after mActivating is cleared.
void frmSystemCheckout::Form_Activate() {
    // While this is set, SenseCurrentClick returns at once, so filling in the page sends nothing
    // to the server.
    mActivating = true;
    OptionChargeDump(1)->SetValue(true);
    OptionChannelCompliance(0)->SetValue(true);
    ComboDAChan->Clear();
    // The position in the list is the channel number that WriteDAClick sends, so D0 must stay
    // first and D1 second.
    ComboDAChan->AddItem(QStringLiteral("D0: Command"));
    ComboDAChan->AddItem(QStringLiteral("D1: Ext. D/A & Preload"));
    TextLastCalDate->SetText(G().gCalDate.isEmpty() ? QString() : VB::CStr(G().gCalDate));
    TextInstSerialNumber->SetText(G().gModelName + QStringLiteral(": ") +
                                  VB::Format(Variant(G().gSerialNum), QStringLiteral("#")));
    // Indices into the system parameters, in the order of the options. The same positions 0 to 2
    // go to SetSenseParams, so a different order here would label an option with another one's
    // current.
    const int senses[3] = {kSP_FixedSense1, kSP_FixedSense2, kSP_AdjSense};
    for (int i = 0; i < 3; ++i)
        SenseCurrent(i)->SetCaption(modSenseCurrent::FormatSenseCurrent(ElementOf(G().gSysParams, senses[i])));
    // Must come before the selection below, otherwise the click would be ignored and the server
    // would not learn of the current shown as chosen.
    mActivating = false;
    // A change of the selection selects that sense current on the server.
    SenseCurrent(0)->SetValue(true);
    ComboDAChan->SetListIndex(0);
    // Without at least one Tarn unit the frame is hidden and its button disabled as well.
    const bool tarn = G().gTarnUnitCount >= 1;
    frmTarnHardwareTest->setVisible(tarn);
    ToggleEnabled(SonicClickExecuteTarnTestsBtn, tarn);
}

// Starts one operation on the server. True means that it was accepted, not that it has finished.
// Exceptions are caught and shown in the status line, so the click methods need no handling of
// their own; NullServoOffsetClick uses the result to undo its first step.
bool frmSystemCheckout::RunTest(int16_t code, Variant indata) {
    try {
        // A missing server is thrown as Visual Basic's error 91 and caught below, so it is
        // reported in the same way as a refused call.
        if (!mTestBasic) throw VBError(91, QStringLiteral("Quorvane"), QStringLiteral("The test server is not connected."));
        int16_t c = code;
        mTestBasic->Run(c, indata);
        return true;
    } catch (...) {
        // The server runs one operation at a time and says so.
        modPageLayout::SetStatusText(ErrorText::ToVBError(std::current_exception()).Description(), this);
        return false;
    }
}

// Takes no parameter, hence the empty Variant. The outcome arrives later in mTestBasic_Progress
// and is shown in lblInstructions.
void frmSystemCheckout::ExecuteTarnTestsClick() { RunTest(kTestExecuteTarnTests, Variant()); }
void frmSystemCheckout::ScanRelayDriversClick() { RunTest(kTestScanRelays, Variant()); }
void frmSystemCheckout::ScanSenseChClick() { RunTest(kTestScanChannels, Variant()); }
void frmSystemCheckout::ScanServoGainClick() { RunTest(kTestScanServoGain, Variant()); }

void frmSystemCheckout::SetSenseChComplianceClick() {
    // Sends 0 for the low compliance and 1 for the high one; when option 0 is not chosen, the high
    // one is taken.
    RunTest(kTestSetChannelCompliance, Variant(int16_t(OptionChannelCompliance(0)->Value() ? 0 : 1)));
}

void frmSystemCheckout::SetChargeDumpClick() {
    // The server's values run opposite to the option indices: index 0 (+14V) sends 2, index 1
    // (GND) sends 1 and index 2 (-14V) sends 0. With none chosen the Variant would stay empty, but
    // Form_Activate preselects GND.
    Variant v;
    if (OptionChargeDump(0)->Value()) v = Variant(int16_t(2));
    else if (OptionChargeDump(1)->Value()) v = Variant(int16_t(1));
    else if (OptionChargeDump(2)->Value()) v = Variant(int16_t(0));
    RunTest(kTestSetChargeDump, v);
}

// One button drives both steps. The first press sends phase 1; a progress message then turns the
// button into "Continue"; the next press finds mPendingStep set and sends phase 2; an empty
// progress message ends the nulling and restores the button.
void frmSystemCheckout::NullServoOffsetClick() {
    // Disabled until the server answers, so a second press cannot send phase 2 before the operator
    // has been given the instructions.
    ToggleEnabled(SonicClickNullServoOffsetBtn, false);
    if (mPendingStep != kTestNullServoOffset) {
        // Step and phase are recorded before the call, since progress may be reported while Run is
        // still executing. Recorded afterwards, they could mark a nulling as pending that has
        // already ended.
        mPendingStep = kTestNullServoOffset;
        mNullPhase = 1;
        if (!RunTest(kTestNullServoOffset, Variant(mNullPhase))) {
            // Refused: no nulling started.
            mPendingStep = 0;
            SonicClickNullServoOffsetBtn->setText(mNullBtnCaption);
            ToggleEnabled(SonicClickNullServoOffsetBtn, true);
        }
    } else {
        mNullPhase = 2;
        RunTest(kTestNullServoOffset, Variant(mNullPhase));
    }
}

void frmSystemCheckout::WriteDAClick() {
    const QString text = TextDAVolts->Text().trimmed();
    bool ok = false;
    const double volts = text.toDouble(&ok);
    // Nothing reaches the analyzer from a text that is not a voltage of
    // the D/A channel's range.
    if (!ok || !std::isfinite(volts) || volts < kDAMin || volts > kDAMax) {
        modPageLayout::SetStatusText(QStringLiteral("Error: The D/A voltage must be a number from -10 to 10 V."), this);
        modSound::ErrorSound();
        return;
    }
    // The array starts at 1: element 1 is the voltage in single precision, element 2 the channel.
    VBArray a = VBArray::Variants(1, 2);
    a.set(1, Variant(float(volts)));
    // ListIndex is -1 when nothing is selected; max turns that into channel 0.
    a.set(2, Variant(int16_t(std::max(0, ComboDAChan->ListIndex()))));
    // Removes an earlier message before the call, so that text set by RunTest on a refusal remains
    // visible.
    modPageLayout::SetStatusText(QString(), this);
    RunTest(kTestWriteDA, Variant(a));
}

void frmSystemCheckout::SenseCurrentClick(int index) {
    // Besides the activation, this skips a click on an option that is not the selected one, so
    // just the chosen current is sent.
    if (mActivating || !SenseCurrent(index)->Value()) return;
    try {
        if (!mTestSenseCh) return;
        int16_t sense = int16_t(index);
        QString msg;
        mTestSenseCh->SetSenseParams(sense, msg);
    } catch (...) {
        modPageLayout::SetStatusText(ErrorText::ToVBError(std::current_exception()).Description(), this);
    }
}

// Returns the button to its first-step look. With bSendFinish the page itself ends the nulling by
// sending phase 2, the value a press on "Continue" sends; false is for a nulling the server has
// already ended. Clearing mPendingStep is left to the callers.
void frmSystemCheckout::FinishServoNulling(bool bSendFinish) {
    if (bSendFinish) RunTest(kTestNullServoOffset, Variant(int32_t(2)));
    SonicClickNullServoOffsetBtn->setText(mNullBtnCaption);
    ToggleEnabled(SonicClickNullServoOffsetBtn, true);
}

// Called before navigating away. It does nothing on the server unless a nulling is pending, so
// calling it with no step open is harmless.
void frmSystemCheckout::EndPendingStep() {
    // The step is still marked while the finish is sent. Should the server report the end during
    // that call, mTestBasic_Progress runs FinishServoNulling(false), which sends nothing, so the
    // two cannot call each other in a loop.
    if (mPendingStep == kTestNullServoOffset) FinishServoNulling(true);
    mPendingStep = 0;
}

// Receives the server's reports and acts on two kinds of test; others are ignored. For nulling, a
// text means that the operator has something to do and must press the button again, and an empty
// text means that the nulling is over.
void frmSystemCheckout::mTestBasic_Progress(int16_t& testType, QString& msg) {
    if (testType == kTestNullServoOffset) {
        if (!msg.isEmpty()) {
            SonicClickNullServoOffsetBtn->setText(QStringLiteral("Continue"));
            ToggleEnabled(SonicClickNullServoOffsetBtn, true);
        } else {
            FinishServoNulling(false);
            // Makes the next press start a new nulling with phase 1, where a step left pending
            // would send phase 2.
            mPendingStep = 0;
        }
        // Runs for both cases, so the empty text at the end also clears the last instruction.
        lblInstructions->setText(msg);
    } else if (testType == kTestExecuteTarnTests) {
        // The end of the Tarn units' exercise: its error, or that it completed.
        lblInstructions->setText(msg.isEmpty() ? QStringLiteral("Tarn tests completed.") : msg);
    }
}

void frmSystemCheckout::HomeClick() {
    // Has to precede the navigation: once the form is unloaded, mTestBasic is released and the
    // finish could no longer be sent.
    EndPendingStep();
    modPageStack::GoHome();
}

// Used by the back arrow and F2. It ends a pending nulling first, for the same reason as
// HomeClick, and unloads the form after going back, which releases the server objects.
void frmSystemCheckout::BackClick() {
    EndPendingStep();
    modPageStack::GoBack();
    Unload();
}
