/*
 * Takes the operator through one calibration or verification item. InitRunPage reads the mode,
 * command and instruction documents from the engine and arranges the page; Begin starts the run,
 * and the engine's events then fill the fields and enable the next buttons. Port and booster items
 * go through Calibrate, a typed reading, Update, then Save or Next; alignments and sense channels
 * run by themselves up to Save or Continue. mRunning holds from a successful Begin until
 * Completed, and mRunLeft marks a run the page has moved on from. Leaving means AbortRun first,
 * then LeavePage.
 */
#include "common/VariantAccess.h"
#include "ui/pages/calib/frmInstCalibOutput.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSenseCurrent.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

#include <cmath>

using modGlobals::G;
using namespace modCalibPages;
using modPageFrame::AddButton;
using modPageFrame::AddFrame;
using modPageFrame::AddLabel;

namespace {

// The page shared through Instance(). The constructor fills it and the destructor clears it, so
// Exists() can tell whether there is a page without creating one.
frmInstCalibOutput* gInstance = nullptr;
// The longest StopCalRead and AbortRun each wait for Completed. After that the page carries on
// with mRunning still set.
constexpr double kStopWaitSeconds = 5.0;
constexpr int kF2 = 113;
const QString kModel = QStringLiteral("Kestrel 7");

// VB's CInt: the nearest whole number, a value exactly halfway to the even one.
int WholeNumber(double v) { return int(std::nearbyint(v)); }

using VariantAccess::TextOf;

// Reads an engine flag without throwing: an empty or null value, or one that CBool cannot convert,
// counts as not set.
bool Flag(const Variant& v) {
    if (v.isEmpty() || v.isNull()) return false;
    try {
        return VB::CBool(v);
    } catch (...) {
        return false;
    }
}

}  // namespace

frmInstCalibOutput& frmInstCalibOutput::Instance() {
    if (!gInstance) gInstance = new frmInstCalibOutput();
    return *gInstance;
}

bool frmInstCalibOutput::Exists() { return gInstance != nullptr; }

frmInstCalibOutput::frmInstCalibOutput(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibOutput"));
    // A page built directly, not through Instance(), also becomes the shared one if it is the
    // first. A later one leaves the pointer alone, which is why the destructor compares before
    // clearing it.
    if (!gInstance) gInstance = this;
    BuildControls();
    // The handlers are wired here once, before there is an engine object; Form_Load supplies that
    // object later. They capture this, so they must not be called after the page is gone.
    auto& ev = mInstrCalib.events();
    ev.onCompleted = [this](bool c) { mInstrCalib_Completed(c); };
    ev.onProgress = [this](int16_t& t, Variant& u, bool& c) { mInstrCalib_Progress(t, u, c); };
    ev.onUserMsg = [this](QString& m) { mInstrCalib_UserMsg(m); };
}

frmInstCalibOutput::~frmInstCalibOutput() {
    // The wait cursor belongs to the whole application, so a page destroyed while showing it would
    // leave it on every other window.
    SetHourglass(false);
    if (gInstance == this) gInstance = nullptr;
}

void frmInstCalibOutput::BuildControls() {
    Banner = modPageFrame::BuildPage(this, QStringLiteral("Instrument Calibration - Results"));
    // The banner's label and buttons are made by BuildPage; the page keeps its own pointers to
    // them so that the rest of the code can treat them like its other controls.
    Label2 = Banner.LabelBanner;
    Label2->setObjectName(QStringLiteral("Label2"));
    SonicClickHomeBtn = Banner.SonicClickHomeBtn;
    SonicClickBackArrowBtn = Banner.SonicClickBackArrowBtn;
    SonicClickHelpBtn = Banner.SonicClickHelpBtn;

    auto* main = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 800, 11700, 9800);
    main->setFlat(true);
    FrameMain = main;

    RichTextBoxCalInstr = new RichTextBox(QStringLiteral("RichTextBoxCalInstr"), main);
    RichTextBoxCalInstr->SetLocked(true);
    Twips::Move(RichTextBoxCalInstr, 150, 120, 11400, 3900);

    // The port and alignment frame.
    FrameGeneral = AddFrame(main, QStringLiteral("FrameGeneral"), QStringLiteral("Voltage Port"), 2100, 4200, 8400, 2700);
    LabelGeneralMode = AddLabel(FrameGeneral, QStringLiteral("LabelGeneralMode"), QStringLiteral("Voltage Calibration"),
                                240, 300, 7800, 330);
    LabelGeneralMode->setAlignment(Qt::AlignCenter);
    // Builds a sunken, right-aligned label for a value that the program writes and the operator
    // cannot edit. The booster fields pass 0, 0 as their place because boosterRow moves them
    // afterwards.
    auto field = [](QWidget* parent, const QString& name, int left, int top) {
        QLabel* f = AddLabel(parent, name, QString(), left, top, 2400, 360);
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SetBackColor(f, kLightYellow);
        return f;
    };
    LabelGeneralMeasured = AddLabel(FrameGeneral, QStringLiteral("LabelGeneralMeasured"), QStringLiteral("Measured:"), 600,
                                    840, 2000, 360);
    LabelGeneralMeasuredFld = field(FrameGeneral, QStringLiteral("LabelGeneralMeasuredFld"), 2700, 840);
    LabelCommanded = AddLabel(FrameGeneral, QStringLiteral("LabelCommanded"), QStringLiteral("Volts"), 5200, 840, 1400, 360);
    LabelGeneralActual =
        AddLabel(FrameGeneral, QStringLiteral("LabelGeneralActual"), QStringLiteral("Actual:"), 600, 1380, 2000, 360);
    TextGeneralActual = new TextBox(QStringLiteral("TextGeneralActual"), FrameGeneral);
    Twips::Move(TextGeneralActual, 2700, 1380, 2400, 360);
    TextGeneralActual->setAlignment(Qt::AlignRight);
    LabelActual = AddLabel(FrameGeneral, QStringLiteral("LabelActual"), QStringLiteral("Volts"), 5200, 1380, 1400, 360);
    LabelGeneralCorr =
        AddLabel(FrameGeneral, QStringLiteral("LabelGeneralCorr"), QStringLiteral("Correction:"), 600, 1920, 2000, 360);
    LabelGeneralCorrFld = field(FrameGeneral, QStringLiteral("LabelGeneralCorrFld"), 2700, 1920);
    LabelPercentage = AddLabel(FrameGeneral, QStringLiteral("LabelPercentage"), QString(), 5200, 1920, 1400, 360);

    // The booster frame, in the same place.
    FrameBoosterCurr =
        AddFrame(main, QStringLiteral("FrameBoosterCurr"), QStringLiteral("Power Booster"), 2100, 4200, 8400, 3100);
    LabelBoosterCurr = AddLabel(FrameBoosterCurr, QStringLiteral("LabelBoosterCurr"), QStringLiteral("Current Calibration"),
                                240, 300, 7800, 330);
    LabelBoosterCurr->setAlignment(Qt::AlignCenter);
    // The top of the next booster row. boosterRow captures it by reference and adds 480 after each
    // row, so the five rows land at 760, 1240, 1720, 2200 and 2680, and the order of the calls is
    // the order on the screen.
    int top = 760;
    auto boosterRow = [&](QLabel*& label, const QString& lname, const QString& caption, QWidget* value,
                          const QString& units) {
        label = AddLabel(FrameBoosterCurr, lname, caption, 600, top, 2000, 360);
        Twips::Move(value, 2700, top, 2400, 360);
        AddLabel(FrameBoosterCurr, QString(), units, 5200, top, 1400, 360);
        top += 480;
    };
    LabelBoosterMeasuredFld = field(FrameBoosterCurr, QStringLiteral("LabelBoosterMeasuredFld"), 0, 0);
    boosterRow(LabelBoosterMeasured, QStringLiteral("LabelBoosterMeasured"), QStringLiteral("Measured:"),
               LabelBoosterMeasuredFld, QStringLiteral("Amps"));
    TextBoosterActualFld = new TextBox(QStringLiteral("TextBoosterActualFld"), FrameBoosterCurr);
    TextBoosterActualFld->setAlignment(Qt::AlignRight);
    boosterRow(LabelBoosterActual, QStringLiteral("LabelBoosterActual"), QStringLiteral("Actual:"), TextBoosterActualFld,
               QStringLiteral("Amps"));
    LabelBoosterPreloadFld = field(FrameBoosterCurr, QStringLiteral("LabelBoosterPreloadFld"), 0, 0);
    boosterRow(LabelBoosterPreload, QStringLiteral("LabelBoosterPreload"), QStringLiteral("Preload:"),
               LabelBoosterPreloadFld, QStringLiteral("Volts"));
    LabelBoosterCorrFld = field(FrameBoosterCurr, QStringLiteral("LabelBoosterCorrFld"), 0, 0);
    boosterRow(LabelBoosterCorr, QStringLiteral("LabelBoosterCorr"), QStringLiteral("Correction:"), LabelBoosterCorrFld,
               QStringLiteral("Percent"));
    TextCurrCmd = new TextBox(QStringLiteral("TextCurrCmd"), FrameBoosterCurr);
    TextCurrCmd->setAlignment(Qt::AlignRight);
    // The box only displays the command: BeginClick takes the current from UpDownCurrCmd, so text
    // typed here would have no effect on the run.
    TextCurrCmd->SetLocked(true);
    boosterRow(LabelCurrCmd, QStringLiteral("LabelCurrCmd"), QStringLiteral("Command:"), TextCurrCmd,
               QStringLiteral("Amps"));
    UpDownCurrCmd = new UpDown(QStringLiteral("UpDownCurrCmd"), FrameBoosterCurr);
    // After the fifth row top is 3160, so top - 480 gives 2680, the Command row just placed.
    // Another boosterRow call put in between would move the arrows to the wrong row.
    Twips::Move(UpDownCurrCmd, 2700 + 2400 + 20, top - 480, 300, 360);
    UpDownCurrCmd->SetBuddy(TextCurrCmd);

    // The sense-channel results.
    FrameSenseChannels =
        AddFrame(main, QStringLiteral("FrameSenseChannels"), QStringLiteral("Sense Channels"), 1800, 4200, 9000, 3700);
    SSDBGrid1 = new SSDBGrid(QStringLiteral("SSDBGrid1"), FrameSenseChannels);
    Twips::Move(SSDBGrid1, 240, 300, 8520, 3240);
    // Rows are passed to AddItem as one tab-separated string, here and in ShowSenseChResults, so
    // the separator must stay a tab.
    SSDBGrid1->SetFieldSeparator(QStringLiteral("\t"));
    SSDBGrid1->SetCols(4);
    // The three current captions are starting values; InitRunPage replaces them with the sense
    // currents from the system parameters.
    const char* heads[4] = {"Channel", "1 mA", "5 mA", "10 mA"};
    for (int c = 0; c < 4; ++c) {
        SSDBGrid1->Columns(c).SetCaption(QString::fromLatin1(heads[c]));
        SSDBGrid1->Columns(c).SetWidth(c == 0 ? 1200 : 2300);
        SSDBGrid1->Columns(c).SetLocked(true);
    }
    // ShowSenseChResults picks these styles by name, so the two spellings must match the ones used
    // there.
    SSDBGrid1->AddStyleSet(QStringLiteral("Good")).BackColor = kGoodCell;
    SSDBGrid1->AddStyleSet(QStringLiteral("Bad")).BackColor = kRed;

    LabelErrMsg = AddLabel(main, QStringLiteral("LabelErrMsg"), QString(), 1200, 8000, 10200, 700);
    LabelErrMsg->setWordWrap(true);
    LabelErrMsg->setAlignment(Qt::AlignCenter);
    QFont ef = LabelErrMsg->font();
    ef.setBold(true);
    LabelErrMsg->setFont(ef);

    const char* captions[7] = {"Begin", "Calibrate", "Update", "Save", "Next", "Continue", "Cancel"};
    // Addresses of the member pointers, so that the loop can store each new button in its own
    // field. The captions, buttons and lefts arrays run in step, and the caption also forms the
    // object name: "Begin" gives SonicClickBeginBtn.
    SonicClickButton** buttons[7] = {&SonicClickBeginBtn, &SonicClickCalibrateBtn, &SonicClickUpdateBtn,
                                     &SonicClickSaveBtn,  &SonicClickNextBtn,      &SonicClickContinueBtn,
                                     &SonicClickCancelBtn};
    // Save, Next and Continue share the fourth place; one of them shows.
    const int lefts[7] = {1500, 3500, 5500, 7500, 7500, 7500, 9500};
    for (int i = 0; i < 7; ++i) {
        const QString caption = QString::fromLatin1(captions[i]);
        *buttons[i] = AddButton(main, QStringLiteral("SonicClick") + caption + QStringLiteral("Btn"), caption, lefts[i],
                                8900, 1800, 600);
    }
    connect(SonicClickBeginBtn, &SonicClickButton::Click, this, [this] { BeginClick(); });
    connect(SonicClickCalibrateBtn, &SonicClickButton::Click, this, [this] { CalibrateClick(); });
    modNumericEntry::Declare(TextGeneralActual, {QStringLiteral("Actual reading")});
    modNumericEntry::Declare(TextBoosterActualFld, {QStringLiteral("Actual booster current")});
    connect(SonicClickUpdateBtn, &SonicClickButton::Click, this, [this] { UpdateClick(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { SaveClick(); });
    connect(SonicClickNextBtn, &SonicClickButton::Click, this, [this] { NextClick(); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { ContinueClick(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { CancelClick(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { HomeClick(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { BackClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
}

void frmInstCalibOutput::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

QString frmInstCalibOutput::StatusLine() const { return Banner.Status->SimpleText(); }

// Fetches the calibration object from the test manager. If that fails, the page still opens with
// no engine attached, which is why the handlers test mInstrCalib before each call.
void frmInstCalibOutput::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    try {
        if (G().gTestMgr) mInstrCalib.Set(G().gTestMgr->InstrCalib());
    } catch (...) {
        mInstrCalib.Reset();
    }
}

void frmInstCalibOutput::Form_Unload(int&) {
    SetHourglass(false);
    mInstrCalib.Reset();
    // Clearing mInitDone makes the next activation set the page up again. The run flags go with
    // it, since the page has just let go of the engine whose Completed would have cleared them.
    mInitDone = false;
    mRunning = false;
    mRunLeft = false;
}

void frmInstCalibOutput::Form_Activate() {
    // Activation can happen more than once during a run, and a second set-up would wipe the
    // readings and buttons. LeavePage and Form_Unload clear mInitDone when a fresh set-up is
    // wanted.
    if (!mInitDone) InitRunPage();
}

void frmInstCalibOutput::Form_KeyUp(int& KeyCode, int) {
    if (KeyCode == kF2) BackClick();
}

void frmInstCalibOutput::SetHourglass(bool on) {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Ignoring a
    // repeated request keeps the page to at most one entry, and any path may call
    // SetHourglass(false) without checking first.
    if (on == mHourglass) return;
    mHourglass = on;
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// Commands that read one port against the calibrator. For these, Begin enables Calibrate at once,
// and the end of an uncancelled reading enables Save.
bool frmInstCalibOutput::IsPortCmd() const {
    switch (mCalCmd) {
    case kICalVportV: case kICalVportCurr: case kICalIportV: case kICalIportCurr: case kICalKs7BVportV:
    case kICalKs7BIportV: return true;
    default: return false;
    }
}

// Commands that use the booster frame. They need a current from the operator before Begin, and
// Calibrate waits until the engine reports the preload done.
bool frmInstCalibOutput::IsBoosterCmd() const { return mCalCmd == kICalBoosterCurr || mCalCmd == kICalKs7BCurr; }

// Commands that run without a typed reading. They borrow the port frame under other captions, and
// their result decides whether Save or Continue is enabled.
bool frmInstCalibOutput::IsAlignCmd() const {
    return mCalCmd == kICalAutoCurrAlign || mCalCmd == kICalBoosterACAlign || mCalCmd == kICalKs7B_ACAlign;
}

// The booster and port frames each have their own box for the operator's reading; CalibrateClick
// and UpdateClick both come here so that they enable and read the same one.
TextBox* frmInstCalibOutput::ActualBox() const { return IsBoosterCmd() ? TextBoosterActualFld : TextGeneralActual; }

// Works in twips on the current widths: with the main frame at 11700 and a frame of 8400, the left
// edge becomes (11700 - 8400) / 2 = 1650.
void frmInstCalibOutput::CenterInMain(QWidget* w) { Twips::SetLeft(w, (Twips::Width(FrameMain) - Twips::Width(w)) / 2); }

// Brings the page back to its starting state for whatever command the engine now holds: read the
// state, clear and hide everything, show the frame for the command, then set the buttons. It runs
// on the first activation and again after Next, so anything a command changes must be reset here
// before the switch.
void frmInstCalibOutput::InitRunPage() {
    mInitDone = true;
    // The engine's state array holds the mode at 1, the command at 2, the opening instructions at
    // 3 and the document shown while recording at 4. If the call fails, the state stays empty and
    // the defaults below apply.
    Variant state;
    try {
        if (mInstrCalib) mInstrCalib->GetState(state);
    } catch (...) {
        state = Variant();
    }
    try {
        const Variant mode = ElementOf(state, 1), cmd = ElementOf(state, 2);
        mCalMode = mode.isEmpty() ? kICalModeAdjust : int(VB::CDbl(mode));
        mCalCmd = cmd.isEmpty() ? kICalNoCmd : int(VB::CDbl(cmd));
    } catch (...) {
        // Mode and command fall back together: if only the command fails to convert, the mode
        // already read is dropped as well, so the page does not pair a real mode with an unknown
        // command.
        mCalMode = kICalModeAdjust;
        mCalCmd = kICalNoCmd;
    }
    mInstrDoc = TextOf(ElementOf(state, 3));
    mRecordDoc = TextOf(ElementOf(state, 4));

    TextGeneralActual->setEnabled(false);
    TextGeneralActual->SetText(QString());
    LabelGeneralMeasuredFld->setText(QString());
    LabelGeneralCorrFld->setText(QString());
    LabelGeneralMode->hide();
    LabelErrMsg->hide();
    LabelErrMsg->setText(QString());
    RichTextBoxCalInstr->show();
    FrameGeneral->hide();
    FrameBoosterCurr->hide();
    FrameSenseChannels->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{FrameGeneral, FrameSenseChannels, LabelErrMsg, RichTextBoxCalInstr})
        CenterInMain(w);
    // An alignment renames these captions further down, so the usual wording is restored first for
    // a port command that may follow on the same page.
    LabelGeneralMeasured->setText(QStringLiteral("Measured:"));
    LabelGeneralCorr->setText(QStringLiteral("Correction:"));
    LabelPercentage->setText(QString());
    mAlignFailed = false;
    mAutoSequence = false;

    // Fills and shows the frame shared by port and alignment commands. The units go beside both
    // the measured and the actual value.
    auto general = [this](const QString& frame, const QString& mode, const QString& units) {
        FrameGeneral->setTitle(frame);
        LabelGeneralMode->setText(mode);
        LabelCommanded->setText(units);
        LabelActual->setText(units);
        FrameGeneral->show();
        LabelGeneralMode->show();
        LabelErrMsg->show();
    };
    switch (mCalCmd) {
    case kICalVportV:
    case kICalKs7BVportV:
        general(QStringLiteral("Voltage Port"), QStringLiteral("Voltage Calibration"), QStringLiteral("Volts"));
        break;
    case kICalVportCurr:
        general(QStringLiteral("Voltage Port"), QStringLiteral("Current Calibration"), QStringLiteral("Amps"));
        break;
    case kICalIportV:
    case kICalKs7BIportV:
        general(QStringLiteral("Current Port"), QStringLiteral("Voltage Calibration"), QStringLiteral("Volts"));
        break;
    case kICalIportCurr:
        general(QStringLiteral("Current Port"), QStringLiteral("Current Calibration"), QStringLiteral("Amps"));
        break;
    case kICalBoosterCurr:
    case kICalKs7BCurr: {
        FrameBoosterCurr->setTitle(G().gModelIsB ? QStringLiteral("Kestrel 7B") : QStringLiteral("Power Booster"));
        FrameBoosterCurr->show();
        LabelErrMsg->show();
        LabelBoosterMeasuredFld->setText(QString());
        TextBoosterActualFld->SetText(QString());
        LabelBoosterPreloadFld->setText(QString());
        LabelBoosterCorrFld->setText(QString());
        TextBoosterActualFld->setEnabled(false);
        // The rated booster current sets the range: 5 to 100 percent, starting at 80 percent. A
        // rating of 30 gives a minimum of 2 (1.5 goes to the even number), a maximum of 30 and a
        // start of 24. A rating of 10 gives a minimum of 0, because 0.5 also goes to even, so
        // BeginClick still has to test for zero.
        const double b = SysParam(kSP_BoosterCurr);
        // The minimum drops to 0 before the maximum changes; otherwise a smaller rating could put
        // the new maximum below the minimum left by the previous set-up.
        UpDownCurrCmd->SetMin(0);
        UpDownCurrCmd->SetMax(WholeNumber(b));
        UpDownCurrCmd->SetMin(WholeNumber(0.05 * b));
        UpDownCurrCmd->SetValue(WholeNumber(0.8 * b));
        UpDownCurrCmd->setEnabled(true);
        break;
    }
    case kICalAutoCurrAlign:
    case kICalBoosterACAlign:
    case kICalKs7B_ACAlign:
        general(mCalCmd == kICalBoosterACAlign ? QStringLiteral("Booster") : QStringLiteral("Current Port"),
                QStringLiteral("Autocurrent Alignment"), QStringLiteral("Amps"));
        // In an alignment the measured field carries the commanded current and the correction
        // field the preload in volts; ShowAlignRead and ShowPreload write to them under these
        // meanings.
        LabelGeneralCorr->setText(QStringLiteral("Preload:"));
        LabelPercentage->setText(QStringLiteral("Volts"));
        LabelGeneralMeasured->setText(QStringLiteral("Commanded:"));
        mAutoSequence = true;
        break;
    case kICalSenseCh: {
        FrameSenseChannels->show();
        CenterInMain(FrameSenseChannels);
        LabelErrMsg->show();
        SSDBGrid1->SetCaption(kModel + QStringLiteral(" Sense Channel Verification Results"));
        SSDBGrid1->RemoveAll();
        // The order matches grid columns 1 to 3; column 0 is the channel number.
        const int senses[3] = {kSP_FixedSense1, kSP_FixedSense2, kSP_AdjSense};
        for (int c = 1; c <= 3; ++c)
            SSDBGrid1->Columns(c).SetCaption(modSenseCurrent::FormatSenseCurrent(ElementOf(G().gSysParams, senses[c - 1])));
        // Eight rows with a channel number and three blank cells, so that the grid has its full
        // shape before any results arrive.
        for (int ch = 1; ch <= 8; ++ch) SSDBGrid1->AddItem(QString::number(ch) + QStringLiteral("\t\t\t"));
        mAutoSequence = true;
        break;
    }
    default: break;
    }
    RichTextBoxCalInstr->SetTextRTF(mInstrDoc);
    modPageLayout::SetStatusText(QString());

    for (SonicClickButton* b : {SonicClickCancelBtn, SonicClickNextBtn, SonicClickSaveBtn, SonicClickContinueBtn})
        ToggleEnabled(b, false);
    // True for commands that finish with Continue because there is nothing to save or repeat. An
    // autocurrent alignment, for example, ends with Continue in Verify but with Save in Adjust;
    // the sense channels end with Continue in both.
    const bool continueCmd = mCalMode == kICalModeVerify
                                 ? (mCalCmd == kICalAutoCurrAlign || mCalCmd == kICalSenseCh ||
                                    mCalCmd == kICalBoosterACAlign || mCalCmd == kICalKs7B_ACAlign)
                                 : mCalCmd == kICalSenseCh;
    if (mCalMode == kICalModeVerify) {
        SonicClickSaveBtn->hide();
        SonicClickNextBtn->setVisible(!continueCmd);
        SonicClickContinueBtn->setVisible(continueCmd);
    } else {
        SonicClickNextBtn->hide();
        SonicClickSaveBtn->setVisible(!continueCmd);
        SonicClickContinueBtn->setVisible(continueCmd);
    }
    ToggleEnabled(SonicClickCalibrateBtn, false);
    ToggleEnabled(SonicClickUpdateBtn, false);
    // A run of an earlier set-up that the engine has not ended yet: no new
    // run until its Completed, but it can be cancelled.
    ToggleEnabled(SonicClickBeginBtn, !mRunning);
    if (mRunning) ToggleEnabled(SonicClickCancelBtn, true);
}

// Starts the run for the current command. Only the booster passes a parameter; the others call Run
// with an empty one. mRunning is set once Run has returned without an error, and the event
// handlers ignore events until then.
void frmInstCalibOutput::BeginClick() {
    ToggleEnabled(SonicClickBeginBtn, false);
    Variant params;
    if (IsPortCmd()) {
        ToggleEnabled(SonicClickCancelBtn, true);
        ToggleEnabled(SonicClickCalibrateBtn, true);
    } else if (IsAlignCmd() || mCalCmd == kICalSenseCh) {
        LabelErrMsg->setText(QString());
        ToggleEnabled(SonicClickCancelBtn, true);
        mAlignFailed = false;
    } else if (IsBoosterCmd()) {
        UpDownCurrCmd->setEnabled(false);
        const int current = UpDownCurrCmd->Value();
        if (current == 0) {
            modPageLayout::SetStatusText(QStringLiteral("Zero current specified"));
            return;
        }
        // The engine gets the current as a one-element array indexed from 1, holding a 16-bit
        // whole number of amps.
        VBArray p = VBArray::Variants(1, 1);
        p.set(1, Variant(int16_t(current)));
        params = Variant(p);
        ToggleEnabled(SonicClickCancelBtn, true);
    }
    try {
        if (!mInstrCalib) return;
        mInstrCalib->Run(params);
    } catch (...) {
        ShowMessage(ErrorText::ToVBError(std::current_exception()).Description(), true);
        return;
    }
    // A port reading can be recorded straight away, so its recording instructions appear now.
    // Booster and automatic runs show the wait cursor instead, until the preload is done or the
    // run completes.
    if (!IsBoosterCmd() && !mAutoSequence) RichTextBoxCalInstr->SetTextRTF(mRecordDoc);
    else SetHourglass(true);
    mRunning = true;
    mRunLeft = false;
}

// Ends the continuous reading so that the setting can be calibrated, whereas AbortRun gives up the
// whole run. An error from the call is ignored because the wait decides: Completed clears
// mRunning, and if it does not come in time the page says so and goes on.
void frmInstCalibOutput::StopCalRead() {
    if (!mRunning) return;
    SetHourglass(true);
    try {
        if (mInstrCalib) mInstrCalib->ExitCalRead();
    } catch (...) {
    }
    // The run stays the page's until the engine confirms its end.
    if (!WaitUntil([this] { return !mRunning; }, kStopWaitSeconds))
        modPageLayout::SetStatusText(QStringLiteral("Exit calibration read."), this);
    SetHourglass(false);
}

// Does nothing when no run is active, so each way out can call it without checking. On a timeout
// mRunning stays set, and LeavePage or NextClick then turns it into mRunLeft.
void frmInstCalibOutput::AbortRun() {
    if (!mRunning) return;
    try {
        if (mInstrCalib) mInstrCalib->AbortRun();
    } catch (...) {
    }
    if (!WaitUntil([this] { return !mRunning; }, kStopWaitSeconds))
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."), this);
}

// Stops the reading, has the engine calibrate the setting, then opens the box for the calibrator's
// reading. The reading must end first; CalibrateSetting is called only after StopCalRead has
// returned.
void frmInstCalibOutput::CalibrateClick() {
    ToggleEnabled(SonicClickCalibrateBtn, false);
    StopCalRead();
    try {
        Variant out;
        if (mInstrCalib) mInstrCalib->CalibrateSetting(out);
        RichTextBoxCalInstr->SetTextRTF(TextOf(ElementOf(out, 1)));
    } catch (...) {
        ShowMessage(ErrorText::ToVBError(std::current_exception()).Description(), true);
    }
    ToggleEnabled(SonicClickUpdateBtn, true);
    TextBox* box = ActualBox();
    box->setEnabled(true);
    box->setFocus();
    // Set after StopCalRead because a Completed arriving during that wait writes mCalPending too.
    // From here on, ConfirmLeaveRun asks before the operator leaves in Adjust mode.
    mCalPending = true;
}

// The reading may have been written even when the result is false, for instance for a negative
// number, so a caller must use it only after true.
bool frmInstCalibOutput::ActualReading(const QString& text, double& reading) {
    // A number and nothing else, as every numeric box reads it: a unit typed
    // after it is not checked against the box's own, so it is no reading.
    return modNumericEntry::WhollyNumber(text, &reading) && reading > 0.0;
}

// Sends the typed reading to the engine and shows what comes back: the correction at 1, the next
// instructions at 2 and an error text at 3. An empty error text means the reading was accepted.
void frmInstCalibOutput::UpdateClick() {
    const QString text = ActualBox()->Text();
    double reading = 0.0;
    // No correction from a reading the operator never gave: an empty box, a
    // text that is not a number ("0x9", "9,709", "10 V") and a reading at or
    // below 0 are refused alike, the box keeping the text to mend.
    if (!ActualReading(text, reading)) {
        Desktop::MsgBox(QStringLiteral("You must enter an 'Actual' measurement reading from the Calibrator"),
                        Desktop::vbCritical);
        TextBox* box = ActualBox();
        if (box->isEnabled()) {
            box->setFocus();
            box->SelectAllText();
        }
        return;
    }
    ToggleEnabled(SonicClickUpdateBtn, false);
    VBArray in = VBArray::Variants(0, 2);
    // The engine expects a booster reading at index 1 and a port reading at index 2; the other
    // elements stay empty.
    in.set(IsBoosterCmd() ? 1 : 2, Variant(reading));
    Variant indata(in), out;
    try {
        if (mInstrCalib) mInstrCalib->UpdateSetting(indata, out);
    } catch (...) {
        // An exception is turned into the same array the engine would return, with just the error
        // text at 3, so the code below handles a thrown error and a refused reading in the same
        // way.
        VBArray o = VBArray::Variants(0, 3);
        o.set(3, Variant(ErrorText::ToVBError(std::current_exception()).Description()));
        out = Variant(o);
    }
    const QString corr = TextOf(ElementOf(out, 1)), doc = TextOf(ElementOf(out, 2)), err = TextOf(ElementOf(out, 3));
    (IsBoosterCmd() ? LabelBoosterCorrFld : LabelGeneralCorrFld)->setText(corr + QStringLiteral(" %"));
    // A refused reading brings no next document: the instructions for the
    // entry stay.
    if (err.isEmpty() || !doc.isEmpty()) RichTextBoxCalInstr->SetTextRTF(doc);
    ToggleEnabled(SonicClickCancelBtn, true);
    LabelErrMsg->setText(err);
    if (!err.isEmpty()) {
        // The engine refused the reading: nothing of it can be saved (Save,
        // enabled by the end of the reading, would leave with nothing
        // stored); the operator may enter the reading again.
        SetForeColor(LabelErrMsg, kRed);
        LabelErrMsg->setVisible(true);
        ToggleEnabled(SonicClickSaveBtn, false);
        ToggleEnabled(SonicClickNextBtn, false);
        ToggleEnabled(SonicClickUpdateBtn, true);
    } else {
        // An accepted reading opens the way forward: Next in Verify, Save in Adjust.
        if (mCalMode == kICalModeVerify && !mAutoSequence) ToggleEnabled(SonicClickNextBtn, true);
        else if (mCalCmd != kICalSenseCh) ToggleEnabled(SonicClickSaveBtn, true);
    }
}

// Stops any run, stores the setting and leaves the page if the engine reports success. In every
// other case the page stays open with a message, so the operator sees that the save did not
// succeed.
void frmInstCalibOutput::SaveClick() {
    ToggleEnabled(SonicClickSaveBtn, false);
    AbortRun();
    SetHourglass(true);
    Variant out;
    try {
        if (mInstrCalib) {
            mInstrCalib->SaveSetting(out);
            // The shared calibration date is refreshed right after the save, so that other pages
            // do not go on using the date from before it.
            G().gCalDate = Variant(mInstrCalib->CalDate());
        }
    } catch (...) {
        SetHourglass(false);
        ShowMessage(ErrorText::ToVBError(std::current_exception()).Description(), true);
        return;
    }
    SetHourglass(false);
    if (!out.isArray()) {
        modPageLayout::SetStatusText(QStringLiteral("Error: Calibration failed. Check power settings."));
        return;
    }
    int code = 0;
    try {
        code = int(VB::CDbl(ElementOf(out, 2)));
    } catch (...) {
        // A result code that cannot be read counts as a failure; taking it as 0 would leave the
        // page as if the save had worked.
        code = 1;
    }
    if (code == 0) {
        LeavePage(false);
        return;
    }
    RichTextBoxCalInstr->SetText(TextOf(ElementOf(out, 1)) + QStringLiteral("\n") + QStringLiteral("Hit Cancel to Exit"));
}

void frmInstCalibOutput::NextClick() {
    AbortRun();
    // If the abort timed out, the old run is marked as left. Its later progress is then ignored,
    // and its Completed does no more than free Begin for the new set-up.
    mRunLeft = mRunning;
    mInitDone = false;
    InitRunPage();
}

void frmInstCalibOutput::EngineCleanup() {
    try {
        // An error here is ignored so that a failing engine cannot keep the operator on the page.
        if (mInstrCalib) mInstrCalib->Cleanup();
    } catch (...) {
    }
}

void frmInstCalibOutput::LeavePage(bool home) {
    // A run the engine has not confirmed ended stays the page's until its
    // Completed; the engine switches its outputs off now.
    mRunLeft = mRunning;
    EngineCleanup();
    // Makes the next activation read the engine's state again; without it the page would return
    // showing the previous item.
    mInitDone = false;
    mCalPending = false;
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}

void frmInstCalibOutput::ContinueClick() {
    AbortRun();
    LeavePage(false);
}

// Cancel leaves without asking, unlike Home, which asks each time, and Back, which asks when
// ConfirmLeaveRun finds something to lose.
void frmInstCalibOutput::CancelClick() {
    SetHourglass(false);
    ToggleEnabled(SonicClickCancelBtn, false);
    AbortRun();
    LeavePage(false);
}

void frmInstCalibOutput::HomeClick() {
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to leave calibration?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return;
    AbortRun();
    LeavePage(true);
}

void frmInstCalibOutput::BackClick() {
    if (!ConfirmLeaveRun()) return;
    AbortRun();
    LeavePage(false);
}

// Returns true if the page may be left. Verify mode does not ask, as it has no adjustment to lose.
// In Adjust the first matching case gives the wording: a running reading comes before an unsaved
// correction, and that before a reading not yet updated. After a refused reading Save is off and
// Update on, so the question is about quitting without updating.
bool frmInstCalibOutput::ConfirmLeaveRun() {
    if (mCalMode != kICalModeAdjust) return true;
    QString action;
    if (mRunning) action = QStringLiteral("stop the calibration");
    else if (mCalCmd != kICalSenseCh && SonicClickSaveBtn->isEnabled() && mCalPending)
        action = QStringLiteral("quit without saving");
    else if (mCalCmd != kICalSenseCh && SonicClickUpdateBtn->isEnabled() && mCalPending)
        action = QStringLiteral("quit without updating");
    else if (mCalCmd == kICalSenseCh && SonicClickContinueBtn->isEnabled() && mCalPending)
        action = QStringLiteral("quit without continuing");
    else if (mCalPending) action = QStringLiteral("quit the calibration.");
    if (action.isEmpty()) return true;
    return Desktop::MsgBox(QStringLiteral("Are you sure you want to ") + action + QStringLiteral("?"),
                           Desktop::vbYesNo | Desktop::vbExclamation) != Desktop::vbNo;
}

// ---------------------------------------------------------------- events

void frmInstCalibOutput::mInstrCalib_Completed(bool bCanceled) {
    // An end that belongs to no known run is dropped, so it cannot enable buttons on a page that
    // is waiting for Begin.
    if (!mRunning) return;
    mRunning = false;
    SetHourglass(false);
    if (mRunLeft) {
        // The end of a run the page had already left: the new set-up may run.
        mRunLeft = false;
        // The buttons are touched only if a new set-up is on the page. If it has been left, the
        // next InitRunPage sets them, and finds mRunning already cleared.
        if (mInitDone) {
            ToggleEnabled(SonicClickBeginBtn, true);
            ToggleEnabled(SonicClickCancelBtn, false);
        }
        return;
    }
    if (IsPortCmd()) {
        ToggleEnabled(SonicClickCalibrateBtn, false);
        ToggleEnabled(SonicClickSaveBtn, !bCanceled);
    } else if (mCalCmd == kICalAutoCurrAlign) {
        ToggleEnabled(SonicClickSaveBtn, !bCanceled);
    } else if (IsBoosterCmd()) {
        UpDownCurrCmd->setEnabled(true);
    }
    // A run that ended normally leaves a result the operator could lose, which ConfirmLeaveRun
    // asks about; a cancelled one leaves none.
    mCalPending = !bCanceled;
    if (!bCanceled && mAutoSequence) {
        RichTextBoxCalInstr->SetTextRTF(mRecordDoc);
        if (mCalCmd == kICalSenseCh) {
            // The document asks to wait while the channels are measured; the
            // measurement is over now.
            RichTextBoxCalInstr->SetText(
                mSenseChOk ? QStringLiteral("The sense channels have been measured and all are within their limits.\n"
                                            "Press Continue.")
                           : QStringLiteral("The sense channels have been measured; the channels marked in the "
                                            "results are outside their limits.\nPress Cancel to exit."));
            // Just one of the two stays enabled: Continue when all channels passed, Cancel when
            // one did not. mSenseChOk comes from ShowSenseChResults, so the results have to arrive
            // before Completed.
            ToggleEnabled(SonicClickCancelBtn, !mSenseChOk);
            ToggleEnabled(SonicClickContinueBtn, mSenseChOk);
            try {
                // This path ends with Continue and does not pass through SaveClick, so the date is
                // refreshed here.
                if (mInstrCalib) G().gCalDate = Variant(mInstrCalib->CalDate());
            } catch (...) {
            }
        } else if (IsAlignCmd() && !mAlignFailed) {
            // An alignment in Adjust has a result to store, so Save is enabled. In Verify there is
            // nothing to store and Continue is the way out. After a failed alignment neither is
            // enabled here.
            if (mCalMode == kICalModeAdjust) ToggleEnabled(SonicClickSaveBtn, true);
            else {
                ToggleEnabled(SonicClickCancelBtn, false);
                ToggleEnabled(SonicClickContinueBtn, true);
            }
        }
    }
}

void frmInstCalibOutput::mInstrCalib_UserMsg(QString& msg) {
    // Messages from a run the page has left would otherwise appear under the new set-up.
    if (!mRunning || mRunLeft) return;
    ShowMessage(msg, true);
}

// Sets the text and colour but does not show the label; InitRunPage makes it visible for the
// commands it knows.
void frmInstCalibOutput::ShowMessage(const QString& msg, bool error) {
    LabelErrMsg->setText(msg);
    SetForeColor(LabelErrMsg, error ? kRed : kDarkGreen);
}

// Sends each update to the method for its type. Updates without a run, from a run already left, or
// without an array are dropped. The catch keeps a conversion error inside the page instead of
// letting it pass back into the engine's call.
void frmInstCalibOutput::mInstrCalib_Progress(int16_t& progType, Variant& updateInfo, bool&) {
    if (!mRunning || mRunLeft || !updateInfo.isArray()) return;
    try {
        const VBArray& info = updateInfo.array();
        switch (progType) {
        case kProgTypeCalRead: ShowCalRead(info); break;
        case kProgTypePreload: ShowPreload(info); break;
        case kProgTypePreloadDone:
            // The preload is finished and the reading can be taken, so Calibrate and the recording
            // instructions come now. For a port command BeginClick has already done both.
            ToggleEnabled(SonicClickCalibrateBtn, true);
            RichTextBoxCalInstr->SetTextRTF(mRecordDoc);
            SetHourglass(false);
            break;
        case kProgTypeAcAlignRead: ShowAlignRead(info); break;
        case kProgTypeSenseCh: ShowSenseChResults(info); break;
        default: break;
        }
    } catch (...) {
        // A malformed update changes nothing more.
    }
}

// An error replaces the text in red. Any other message is put in front of the earlier text in
// green, unless that text already contains it: "A" and then "B" gives "B A", and another "A"
// leaves just "A". This stops a message repeated with each reading from growing the label without
// end.
void frmInstCalibOutput::HandleReadMessage(const VBArray& info) {
    const Variant v(info);
    const QString msg = TextOf(ElementOf(v, kCalUpdInfoMsg));
    if (Flag(ElementOf(v, kCalUpdInfoErrFlag))) {
        ShowMessage(msg, true);
    } else if (!msg.isEmpty()) {
        const QString previous = LabelErrMsg->text();
        if (previous.isEmpty() || previous.contains(msg)) LabelErrMsg->setText(msg);
        else LabelErrMsg->setText(msg + QStringLiteral(" ") + previous);
        SetForeColor(LabelErrMsg, kDarkGreen);
    }
}

void frmInstCalibOutput::ShowCalRead(const VBArray& info) {
    const Variant v(info);
    modPageLayout::SetStatusText(TextOf(ElementOf(v, kCalUpdInfoStatusMsg)));
    HandleReadMessage(info);
    const QString value = TextOf(ElementOf(v, kCalUpdInfoRetValue));
    if (mCalCmd == kICalSenseCh) return;
    // In an alignment the reading goes to the Actual box, which InitRunPage has disabled; the
    // measured field is taken by the commanded current there.
    if (IsAlignCmd()) TextGeneralActual->SetText(value);
    else if (IsBoosterCmd()) LabelBoosterMeasuredFld->setText(value);
    else LabelGeneralMeasuredFld->setText(value);
}

void frmInstCalibOutput::ShowPreload(const VBArray& info) {
    const Variant v(info);
    modPageLayout::SetStatusText(TextOf(ElementOf(v, kCalUpdInfoStatusMsg)));
    HandleReadMessage(info);
    const QString value = TextOf(ElementOf(v, kCalUpdInfoRetValue));
    // The extra value tells which preload this is: set for the booster's own field, otherwise the
    // shared field that an alignment captions "Preload:".
    if (Flag(ElementOf(v, kCalUpdInfoExtraValue))) LabelBoosterPreloadFld->setText(value);
    else LabelGeneralCorrFld->setText(value);
}

void frmInstCalibOutput::ShowAlignRead(const VBArray& info) {
    const Variant v(info);
    modPageLayout::SetStatusText(TextOf(ElementOf(v, kCalUpdInfoStatusMsg)));
    // The flag reflects the latest update alone: the two codes that set it below mean a failed
    // alignment, and any other clears it. Completed reads it to decide whether the result can be
    // saved or continued.
    mAlignFailed = false;
    const Variant extra = ElementOf(v, kCalUpdInfoExtraValue);
    const int code = extra.isEmpty() ? -1 : int(VB::CDbl(extra));
    switch (code) {
    case kAcAlignUpdateAbortUser: mAlignFailed = true; break;
    case kAcAlignUpdateAbortError:
        ShowMessage(QStringLiteral("Error: ") + TextOf(ElementOf(v, kCalUpdInfoMsg)), true);
        mAlignFailed = true;
        break;
    case kAcAlignUpdateAbortErrSave:
        // This code is shown as a warning and leaves mAlignFailed false, so Completed can still
        // enable Save or Continue.
        ShowMessage(QStringLiteral("Warning: ") + TextOf(ElementOf(v, kCalUpdInfoMsg)), true);
        break;
    case kAcAlignUpdateEnd: break;
    case kAcAlignUpdateData: LabelGeneralMeasuredFld->setText(TextOf(ElementOf(v, kCalUpdInfoRetValue))); break;
    case kAcAlignUpdateBtn: {
        // Here the value is an on/off flag for the button that leads on, not a reading.
        const bool on = Flag(ElementOf(v, kCalUpdInfoRetValue));
        if (mCalMode == kICalModeVerify && !mAutoSequence) ToggleEnabled(SonicClickNextBtn, on);
        else if (mCalCmd != kICalSenseCh) ToggleEnabled(SonicClickSaveBtn, on);
        break;
    }
    default: break;
    }
}

// Fills the grid from one update. The returned value holds two tables, the texts at 1 and the
// fault flags at 2, both indexed by channel 1 to 8 and current 1 to 3.
void frmInstCalibOutput::ShowSenseChResults(const VBArray& info) {
    const Variant v(info);
    const Variant both = ElementOf(v, kCalUpdInfoRetValue);
    const Variant texts = ElementOf(both, 1), flags = ElementOf(both, 2);
    const bool errFlag = Flag(ElementOf(v, kCalUpdInfoErrFlag));
    const QString msg = TextOf(ElementOf(v, kCalUpdInfoMsg));
    // With this message the flags tell which cells are at fault. Any other error says nothing
    // about single cells, so the loop below marks all 24 as bad.
    const bool faultsMsg = msg.contains(QStringLiteral("Sense channel faults detected"));
    // Checks the shape and bounds first, so a missing or short table gives an empty value instead
    // of an exception that would leave the grid half filled.
    auto cell = [](const Variant& a, int ch, int k) -> Variant {
        if (!a.isArray()) return Variant();
        const VBArray& arr = a.array();
        if (arr.dims() != 2 || ch < arr.LBound(1) || ch > arr.UBound(1) || k < arr.LBound(2) || k > arr.UBound(2))
            return Variant();
        return arr.get(ch, k);
    };
    modPageLayout::SetStatusText(TextOf(ElementOf(v, kCalUpdInfoStatusMsg)));
    // The rows are rebuilt before any cell is coloured, because the styles are set by row number.
    SSDBGrid1->RemoveAll();
    for (int ch = 1; ch <= 8; ++ch) {
        QString row = QString::number(ch);
        for (int k = 1; k <= 3; ++k) row += QStringLiteral("\t") + TextOf(cell(texts, ch, k));
        SSDBGrid1->AddItem(row);
    }
    // Starts true and one bad cell clears it; Completed then chooses between Continue and Cancel
    // by it.
    mSenseChOk = true;
    for (int k = 1; k <= 3; ++k)
        for (int r = 0; r <= 7; ++r) {
            // Grid rows count from 0 and channels from 1: the flag for channel 3 at the second
            // current is (3, 2) and colours row 2 of column 2.
            const bool bad = Flag(cell(flags, r + 1, k)) || (errFlag && !faultsMsg);
            SSDBGrid1->Columns(k).SetCellStyleSet(bad ? QStringLiteral("Bad") : QStringLiteral("Good"), r);
            if (bad) mSenseChOk = false;
        }
    ShowMessage(msg, errFlag);
}
