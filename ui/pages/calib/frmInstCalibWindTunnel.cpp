/*
 * Walks the operator through a two-point air-speed calibration and has the engine store the
 * result. Begin commands the low speed, Calibrate hands over the typed reading and moves on to the
 * high speed, and a second Calibrate unlocks Save. mSpeedIndex tells which point is being
 * measured, while mRunPending, set in SendRun and cleared by the Completed event, keeps one
 * command from overtaking another. Form_Load has to fetch mInstrCalib before Form_Activate, which
 * uses it to load the instruction texts and set up the command. The enabled state of the buttons
 * enforces the order of the steps.
 */
#include "common/VariantAccess.h"
#include "ui/pages/calib/frmInstCalibWindTunnel.h"

#include "common/ErrorText.h"
#include "common/VBError.h"
#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;
using namespace modCalibPages;
using modPageFrame::AddButton;
using modPageFrame::AddFrame;
using modPageFrame::AddLabel;

namespace {
// The instance that Instance() hands out. The first form constructed registers itself here, and
// its destructor clears the pointer again.
frmInstCalibWindTunnel* gInstance = nullptr;
constexpr int kF2 = 113, kF10 = 121;
// How long a command waits for the previous one's end (real time).
constexpr double kRunWaitSeconds = 15.0;
// First element of the array passed to Run. The low and high values also tell UpdateSetting which
// point a reading belongs to.
constexpr int32_t kWindSpeedLow = 0, kWindSpeedHigh = 1, kWindSpeedReset = 2;

using VariantAccess::TextOf;

// The operator's air speed: the whole text a number greater than 0.
bool PositiveSpeed(const QString& text, double& value) {
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && value > 0.0;
}
}  // namespace

frmInstCalibWindTunnel& frmInstCalibWindTunnel::Instance() {
    // The constructor has already stored the pointer when this assignment runs; both write the
    // same address.
    if (!gInstance) gInstance = new frmInstCalibWindTunnel();
    return *gInstance;
}

bool frmInstCalibWindTunnel::Exists() { return gInstance != nullptr; }

frmInstCalibWindTunnel::frmInstCalibWindTunnel(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibWindTunnel"));
    // Registered before BuildControls, so a call to Instance() during construction finds this form
    // and does not create a second one. A further form built while one is registered does not take
    // its place.
    if (!gInstance) gInstance = this;
    BuildControls();
    // The handlers are attached to the event holder once, here; Form_Load later connects it to the
    // server's object and Form_Unload releases that object.
    auto& ev = mInstrCalib.events();
    ev.onCompleted = [this](bool c) { mInstrCalib_Completed(c); };
    ev.onUserMsg = [this](QString& m) { mInstrCalib_UserMsg(m); };
}

frmInstCalibWindTunnel::~frmInstCalibWindTunnel() {
    // Another form than the registered one may be destroyed without losing the shared pointer.
    if (gInstance == this) gInstance = nullptr;
}

void frmInstCalibWindTunnel::BuildControls() {
    Banner = modPageFrame::BuildPage(this, QStringLiteral("Instrument Calibration - Wind Tunnel"));
    LabelBanner = Banner.LabelBanner;
    SonicClickHomeBtn = Banner.SonicClickHomeBtn;
    SonicClickBackArrowBtn = Banner.SonicClickBackArrowBtn;
    SonicClickHelpBtn = Banner.SonicClickHelpBtn;
    SonicClickHomeBtn->setToolTip(QStringLiteral("Return to Home Screen"));
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));

    // Positions and sizes are in twips (1440 to the inch) and relative to the parent, so controls
    // inside FrameSelSpeeds count from that frame's corner and not from FrameMain's.
    auto* main = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 800, 11700, 9800);
    main->setFlat(true);
    FrameMain = main;

    RichTextBoxCalInstr = new RichTextBox(QStringLiteral("RichTextBoxCalInstr"), main);
    RichTextBoxCalInstr->SetLocked(true);
    Twips::Move(RichTextBoxCalInstr, 150, 120, 11400, 4200);

    FrameSelSpeeds =
        AddFrame(main, QStringLiteral("FrameSelSpeeds"), QStringLiteral("Airflow Calibration Range"), 600, 4500, 4600, 1500);
    LabelLowFlow = AddLabel(FrameSelSpeeds, QStringLiteral("LabelLowFlow"), QStringLiteral("Low Speed:"), 240, 400, 1500, 360);
    LabelLowSpeedValue = AddLabel(FrameSelSpeeds, QStringLiteral("LabelLowSpeedValue"), QStringLiteral("150"), 1800, 400, 1000, 360);
    LabelLowFlowUnits = AddLabel(FrameSelSpeeds, QStringLiteral("LabelLowFlowUnits"), QStringLiteral("(LFPM)"), 2900, 400, 1200, 360);
    LabelHighFlow = AddLabel(FrameSelSpeeds, QStringLiteral("LabelHighFlow"), QStringLiteral("High Speed:"), 240, 900, 1500, 360);
    // This caption is also data: CalibrateClick copies it to the command field and sends its
    // numeric value as the high speed, so it must stay a plain number.
    LabelHiSpeedValue = AddLabel(FrameSelSpeeds, QStringLiteral("LabelHiSpeedValue"), QStringLiteral("700"), 1800, 900, 1000, 360);
    LabelHighFlowUnits = AddLabel(FrameSelSpeeds, QStringLiteral("LabelHighFlowUnits"), QStringLiteral("(LFPM)"), 2900, 900, 1200, 360);
    for (QLabel* l : {LabelLowSpeedValue, LabelHiSpeedValue}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    LabelCmdSpeed = AddLabel(main, QStringLiteral("LabelCmdSpeed"), QStringLiteral("Command:"), 5800, 4700, 1400, 360);
    LabelCmdSpeedFld = AddLabel(main, QStringLiteral("LabelCmdSpeedFld"), QString(), 7300, 4700, 1600, 360);
    LabelCmdSpeedFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LabelCmdSpeedFld->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetBackColor(LabelCmdSpeedFld, kLightYellow);
    Label1 = AddLabel(main, QStringLiteral("Label1"), QStringLiteral("LFPM"), 9000, 4700, 1000, 360);
    LabelActualV = AddLabel(main, QStringLiteral("LabelActualV"), QStringLiteral("Actual:"), 5800, 5300, 1400, 360);
    TextActualLFPM = new TextBox(QStringLiteral("TextActualLFPM"), main);
    Twips::Move(TextActualLFPM, 7300, 5300, 1600, 360);
    TextActualLFPM->setAlignment(Qt::AlignRight);
    TextActualLFPM->SetText(QStringLiteral("0"));
    LabelActualFlowFld = AddLabel(main, QStringLiteral("LabelActualFlowFld"), QStringLiteral("LFPM"), 9000, 5300, 1000, 360);
    for (QLabel* l : {LabelCmdSpeed, LabelActualV}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    LabelErrMsg = AddLabel(main, QStringLiteral("LabelErrMsg"), QString(), 600, 6300, 10500, 900);
    LabelErrMsg->setWordWrap(true);
    LabelErrMsg->setAlignment(Qt::AlignCenter);
    QFont ef = LabelErrMsg->font();
    ef.setBold(true);
    LabelErrMsg->setFont(ef);
    SetForeColor(LabelErrMsg, kRed);

    const char* captions[4] = {"Begin", "Calibrate", "Save", "Cancel"};
    // Pointers to the members let one loop fill all four. Each object name is put together from
    // the caption, "Begin" giving "SonicClickBeginBtn", and the left edges step by 2000 twips:
    // 1950, 3950, 5950, 7950. Both arrays must keep the same order.
    SonicClickButton** buttons[4] = {&SonicClickBeginBtn, &SonicClickCalibrateBtn, &SonicClickSaveBtn,
                                     &SonicClickCancelBtn};
    for (int i = 0; i < 4; ++i) {
        const QString caption = QString::fromLatin1(captions[i]);
        *buttons[i] = AddButton(main, QStringLiteral("SonicClick") + caption + QStringLiteral("Btn"), caption,
                                1950 + 2000 * i, 8800, 1800, 600);
    }
    connect(SonicClickBeginBtn, &SonicClickButton::Click, this, [this] { BeginClick(); });
    connect(SonicClickCalibrateBtn, &SonicClickButton::Click, this, [this] { CalibrateClick(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { SaveClick(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { CancelClick(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { HomeClick(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { BackClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
    modNumericEntry::Declare(TextActualLFPM, {QStringLiteral("Actual air speed")});
    // The filter runs first, so the emptiness test sees the text that is left after it. Having
    // text is enough to enable Calibrate; whether it is a usable speed is decided in
    // CalibrateClick.
    connect(TextActualLFPM, &TextBox::Change, this, [this] {
        modEntryFields::FilterNumericText(TextActualLFPM);
        ToggleEnabled(SonicClickCalibrateBtn, !TextActualLFPM->Text().isEmpty());
    });
}

void frmInstCalibWindTunnel::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

// A missing or failing server does not stop the page from opening. mInstrCalib then stays unset,
// and the methods that use it test it first.
void frmInstCalibWindTunnel::Form_Load() {
    // Lets the form see F2 and Alt+F10 while a control on it, such as the text box, has the focus.
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    try {
        if (G().gTestMgr) mInstrCalib.Set(G().gTestMgr->InstrCalib());
    } catch (...) {
        mInstrCalib.Reset();
    }
}

void frmInstCalibWindTunnel::Form_Unload(int&) {
    mInstrCalib.Reset();
    // A run still marked as pending would make the first SendRun after the next load wait for a
    // Completed that belongs to the old session.
    mRunPending = false;
}

void frmInstCalibWindTunnel::Form_Activate() {
    // Drops an activation that arrives while an earlier one is still being handled, so the page is
    // not reset twice in an interleaved order.
    if (mBusy) return;
    mBusy = true;
    // Mode and command number select the document in ResetWindPage, and the command number goes to
    // CmdSetup as well, so both are set before the two calls.
    mCalMode = 1;
    mCalCmd = 15;
    ResetWindPage();
    SetupWindCmd();
    mBusy = false;
}

void frmInstCalibWindTunnel::Form_KeyUp(int& KeyCode, int Shift) {
    // The Alt test looks at one bit of Shift, so F10 with Alt and a further modifier also resets
    // the factors, while F10 alone does nothing.
    if (KeyCode == kF2) BackClick();
    else if (KeyCode == kF10 && (Shift & vbAltMask)) ResetScaleFactors();
}

void frmInstCalibWindTunnel::ShowError(const QString& text) {
    LabelErrMsg->setText(text);
    SetForeColor(LabelErrMsg, kRed);
}

// Puts the page in its starting state, with Begin as the one enabled step. The engine returns two
// texts: element 1 is shown now, element 2 is kept until BeginClick. If the call fails or returns
// false, the texts fetched earlier stay in use.
void frmInstCalibWindTunnel::ResetWindPage() {
    // The array runs from 0 to 2, but values go in from element 1; the other parameter arrays of
    // this page are filled the same way.
    VBArray in = VBArray::Variants(0, 2);
    in.set(1, Variant(mCalMode));
    in.set(2, Variant(mCalCmd));
    Variant out;
    try {
        if (mInstrCalib && mInstrCalib->GetCmdDoc(Variant(in), out)) {
            mInstrDoc = TextOf(ElementOf(out, 1));
            mRecordDoc = TextOf(ElementOf(out, 2));
        }
    } catch (...) {
    }
    // Undoes the lock that CalibrateClick sets after the high point. The box stays disabled until
    // Begin has commanded a speed to read.
    TextActualLFPM->SetLocked(false);
    TextActualLFPM->setEnabled(false);
    TextActualLFPM->SetText(QString());
    LabelErrMsg->setText(QString());
    RichTextBoxCalInstr->SetTextRTF(mInstrDoc);
    modPageLayout::SetStatusText(QString());
    LabelCmdSpeedFld->setText(QString());
    ToggleEnabled(SonicClickBeginBtn, true);
    ToggleEnabled(SonicClickCalibrateBtn, false);
    ToggleEnabled(SonicClickSaveBtn, false);
    ToggleEnabled(SonicClickCancelBtn, false);
}

// Describes the command to the engine before any Run: element 2 carries the command number, the
// other elements are fixed values. Without a server object it does nothing.
void frmInstCalibWindTunnel::SetupWindCmd() {
    VBArray d = VBArray::Variants(0, 8);
    d.set(1, Variant(int32_t(1)));
    d.set(2, Variant(int16_t(mCalCmd)));
    for (int i = 3; i <= 6; ++i) d.set(i, Variant(int32_t(0)));
    d.set(7, Variant(false));
    d.set(8, Variant(false));
    try {
        if (!mInstrCalib) return;
        Variant runMode{int32_t(0)};
        Variant data(d);
        mInstrCalib->CmdSetup(runMode, data);
    } catch (...) {
    }
}

// Sends one command once the previous one has ended. True means that Run accepted the call, not
// that the tunnel has reached the speed; the end is reported by mInstrCalib_Completed. On false
// the reason is already in LabelErrMsg.
bool frmInstCalibWindTunnel::SendRun(const Variant& params) {
    if (!mInstrCalib) {
        ShowError(QStringLiteral("Error: The test server is not connected."));
        return false;
    }
    // The engine ignores a Run while one is active: the previous command
    // ends first.
    if (!WaitUntil([this] { return !mRunPending; }, kRunWaitSeconds)) {
        ShowError(QStringLiteral("Error: The wind tunnel has not finished its last command; the new one was not sent."));
        return false;
    }
    // Set before Run, because Completed or a message may arrive while Run is still executing. Set
    // afterwards, it would overwrite the cleared flag and hold up the next command, and
    // mInstrCalib_UserMsg would drop the early message.
    mRunPending = true;
    try {
        Variant p = params;
        mInstrCalib->Run(p);
    } catch (...) {
        // A call that failed is not waited for, so the next command can go out at once.
        mRunPending = false;
        ShowError(QStringLiteral("Error: ") + ErrorText::ToVBError(std::current_exception()).Description());
        return false;
    }
    return true;
}

void frmInstCalibWindTunnel::BeginClick() {
    ToggleEnabled(SonicClickBeginBtn, false);
    ToggleEnabled(SonicClickCancelBtn, true);
    LabelErrMsg->setText(QString());
    // The flag goes back to false here and nowhere else, so from this point ConfirmQuit asks again
    // until a save succeeds.
    mSaved = false;
    RichTextBoxCalInstr->SetTextRTF(mRecordDoc);
    mSpeedIndex = kWindSpeedLow;
    LabelCmdSpeedFld->setText(QStringLiteral("150"));
    // Element 1 is the speed index and element 2 the speed, here 0 and 150. The speed is read back
    // from the field, so the number shown is the number sent.
    VBArray p = VBArray::Variants(0, 2);
    p.set(1, Variant(int16_t(mSpeedIndex)));
    p.set(2, Variant(VB::Val(LabelCmdSpeedFld->text())));
    SendRun(Variant(p));
    TextActualLFPM->SetText(QString());
    // Enabled before setFocus, since a disabled widget does not take the focus.
    TextActualLFPM->setEnabled(true);
    ToggleEnabled(SonicClickCalibrateBtn, false);
    TextActualLFPM->setFocus();
}

// Handles both points. For example, a low reading of 148 is passed on and remembered, and the
// tunnel is sent to 700; a second reading of 148 is refused, while 690 is passed on and enables
// Save.
void frmInstCalibWindTunnel::CalibrateClick() {
    const QString typed = TextActualLFPM->Text();
    double actual = 0.0;
    // No slope from a speed that is not one: a lone "-" or "." passes the
    // entry filter but is refused here, and two equal actual speeds would
    // leave the engine nothing to divide by.
    if (!PositiveSpeed(typed, actual)) {
        ShowError(QStringLiteral("Error: Enter the actual air speed in LFPM (a number greater than 0)."));
        return;
    }
    // The comparison is on the parsed numbers, so "148" and "148.0" count as equal. mLowActual
    // holds a value of this calibration because the high index is reached only through the low
    // branch below.
    if (mSpeedIndex == kWindSpeedHigh && actual == mLowActual) {
        ShowError(QStringLiteral("Error: The actual high speed must differ from the actual low speed."));
        return;
    }
    LabelErrMsg->setText(QString());
    ToggleEnabled(SonicClickCalibrateBtn, false);
    VBArray in = VBArray::Variants(0, 2);
    in.set(1, Variant(int16_t(mSpeedIndex)));
    // The engine gets the text as typed, not the parsed number.
    in.set(2, Variant(typed));
    Variant indata(in), out;
    try {
        if (mInstrCalib) mInstrCalib->UpdateSetting(indata, out);
    } catch (...) {
        ShowError(QStringLiteral("Error: ") + ErrorText::ToVBError(std::current_exception()).Description());
        // The reading is still in the box and mSpeedIndex has not moved, so the operator can press
        // Calibrate again for the same point.
        ToggleEnabled(SonicClickCalibrateBtn, true);
        return;
    }
    if (mSpeedIndex == kWindSpeedLow) {
        // Remembered only after UpdateSetting returned without an error, for the comparison at the
        // high point.
        mLowActual = actual;
        LabelCmdSpeedFld->setText(LabelHiSpeedValue->text());
        TextActualLFPM->SetText(QString());
        TextActualLFPM->setEnabled(false);
        mSpeedIndex = kWindSpeedHigh;
        VBArray p = VBArray::Variants(0, 2);
        p.set(1, Variant(int32_t(kWindSpeedHigh)));
        p.set(2, Variant(VB::Val(LabelCmdSpeedFld->text())));
        SendRun(Variant(p));
        TextActualLFPM->setEnabled(true);
        TextActualLFPM->setFocus();
    } else {
        ToggleEnabled(SonicClickSaveBtn, true);
        // The lock keeps the operator from editing the accepted reading; a change would enable
        // Calibrate again through the Change handler.
        TextActualLFPM->SetLocked(true);
    }
}

// Stores the calibration, commands speed 0 and then judges the engine's answer. The page is left
// only when the answer is an array whose element 2 is 0; otherwise it stays open with a message,
// Save stays disabled, and Cancel, Back and Home lead out.
void frmInstCalibWindTunnel::SaveClick() {
    ToggleEnabled(SonicClickSaveBtn, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Variant out;
    QString failure;
    try {
        // Thrown to reach the catch block below, so that a missing server takes the same path as a
        // failing call. 91 is Visual Basic's number for an object variable that is not set.
        if (!mInstrCalib) throw VBError(91, QStringLiteral("Quorvane"), QStringLiteral("The test server is not connected."));
        mInstrCalib->SaveSetting(out);
        // Sent before the answer is examined, so the command goes out even when the engine reports
        // a failed save.
        VBArray p = VBArray::Variants(0, 2);
        p.set(1, Variant(int32_t(0)));
        p.set(2, Variant(int16_t(0)));
        SendRun(Variant(p));
    } catch (...) {
        failure = QStringLiteral("Error: ") + ErrorText::ToVBError(std::current_exception()).Description();
    }
    // Both outcomes of the try block pass here, so the wait cursor is gone before a message
    // appears or the page is left.
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        ShowError(failure);
        return;
    }
    if (!out.isArray()) {
        ShowError(QStringLiteral("Error: Calibration failed. Check power settings."));
        return;
    }
    double code = 0.0;
    try {
        code = VB::CDbl(ElementOf(out, 2));
    } catch (...) {
        // A code that is missing or not a number counts as a failure, not as a stored calibration.
        code = 1.0;
    }
    if (code != 0.0) {
        ShowError(TextOf(ElementOf(out, 1)));
        return;
    }
    // Only a stored calibration lets the page be left without a question.
    mSaved = true;
    G().gAirFlowCalOk = true;
    modPageStack::GoBack();
}

void frmInstCalibWindTunnel::ResetScaleFactors() {
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to reset the Wind Tunnel Calibration Scale Factors?"),
                        Desktop::vbYesNo, QStringLiteral("Reset Wind Tunnel Calibration Scale Factors")) != Desktop::vbYes)
        return;
    // A reset carries no speed, so the array ends at element 1. It goes through SendRun and
    // therefore waits for a running command like the others.
    VBArray p = VBArray::Variants(0, 1);
    p.set(1, Variant(int32_t(kWindSpeedReset)));
    SendRun(Variant(p));
}

// True means that the page may be left. The question also comes before Begin was pressed, since it
// depends on mSaved alone.
bool frmInstCalibWindTunnel::ConfirmQuit() {
    if (mSaved) return true;
    return Desktop::MsgBox(QStringLiteral("Are you sure you want to quit the calibration?"),
                           Desktop::vbYesNo | Desktop::vbExclamation) != Desktop::vbNo;
}

void frmInstCalibWindTunnel::Leave(bool home) {
    try {
        // Done before navigating, because unloading the form releases mInstrCalib. An error here
        // is swallowed so that it cannot keep the operator on the page.
        if (mInstrCalib) mInstrCalib->Cleanup();
    } catch (...) {
    }
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}

void frmInstCalibWindTunnel::CancelClick() {
    // Cancel leaves without the question that Back and Home ask; disabling the button first
    // prevents a second click during Leave.
    ToggleEnabled(SonicClickCancelBtn, false);
    Leave(false);
}

void frmInstCalibWindTunnel::BackClick() {
    if (!ConfirmQuit()) return;
    Leave(false);
}

void frmInstCalibWindTunnel::HomeClick() {
    if (!ConfirmQuit()) return;
    Leave(true);
}

// A canceled run frees the way for the next command just like a finished one, so the argument is
// not looked at.
void frmInstCalibWindTunnel::mInstrCalib_Completed(bool) { mRunPending = false; }

void frmInstCalibWindTunnel::mInstrCalib_UserMsg(QString& msg) {
    // The messages of this page's commands (another page's run is not ours).
    if (mRunPending && !msg.isEmpty()) ShowError(msg);
}
