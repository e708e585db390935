/*
 * Leads an operator through a certification in six steps: access code, certificate data, voltage,
 * high-range current, low-range current and certificate files. mStep holds the position;
 * ShowStepFrame swaps the visible frame and SetupStep prepares it, while Form_Activate restores
 * the current frame without preparing it again. CalibrateClick checks an entry and works out its
 * deviation, then Cal2ContinueClick records it in mCalLines and mPoints, which the certificate
 * maker fetches through the source the constructor installs. mCertActive is set while the
 * instrument is in certification, so that leaving the page ends it.
 */
#include "ui/pages/calib/frmInstCalibCalibrator.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "interface/generated/Enums.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>

#include <cmath>
#include <functional>

using modGlobals::G;
using namespace modCalibPages;
using modPageFrame::AddButton;
using modPageFrame::AddFrame;
using modPageFrame::AddLabel;

namespace {

// Set by the constructor when still null, so a page made without Instance() is also found here;
// its destructor resets it.
frmInstCalibCalibrator* gInstance = nullptr;
constexpr int kF2 = 113;
constexpr int kEnter = 13;
const QString kCodesKey = QStringLiteral("CalibratorAccessCodes");
const QString kShippedCodes = QStringLiteral("8206KRT,8206BLN,8206MWQ");
const QString kEquals = QString(53, QLatin1Char('='));
// Five blanks, then the headings: the numbers Cal2ContinueClick writes end at columns 13, 29 and
// 43, each under its own heading. Changing a width here or there breaks the alignment.
const QString kColumns = QStringLiteral("     Measured(V)      Actual(V)     Deviation(mV)");
const QString kColumnsA = QStringLiteral("     Measured(A)      Actual(A)     Deviation(mA)");
const QString kDashes = QStringLiteral("     ----------       --------      ------------");
// What a recorded line holds (see CalibrateClick).
constexpr double kLargestValue = 1000.0;        // V or A, to 0.0001
// Just below this limit neighbouring single-precision values lie 0.0625 apart, close enough to
// keep one decimal.
constexpr double kLargestDeviation = 1000000.0; // mV or mA, to 0.1

// A text right-aligned in n characters; a wider text keeps every character.
QString RightAligned(const QString& text, int n) {
    return text.size() >= n ? text : QString(n - text.size(), QLatin1Char(' ')) + text;
}

// The value of an entry that is wholly a number ("." as the decimal point).
bool WholeNumber(const QString& text, double& value) { return modNumericEntry::WhollyNumber(text, &value); }

// Watches a box's focus for the GotFocus and LostFocus habits of the page.
class FocusWatch : public QObject {
public:
    // The watcher is a child of its box, so Qt deletes it together with the box and mBox stays
    // valid for as long as the filter runs.
    FocusWatch(TextBox* box, std::function<void()> lost) : QObject(box), mBox(box), mLost(std::move(lost)) {
        box->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // Selecting the whole text on entry lets the next keystroke replace the old value.
        if (e->type() == QEvent::FocusIn) mBox->SelectAllText();
        else if (e->type() == QEvent::FocusOut && mLost) mLost();
        // False passes the event on, so the box still does its own focus handling.
        return false;
    }

private:
    TextBox* mBox;
    std::function<void()> mLost;
};

}  // namespace

frmInstCalibCalibrator& frmInstCalibCalibrator::Instance() {
    if (!gInstance) gInstance = new frmInstCalibCalibrator();
    return *gInstance;
}

// Answers without creating the page, unlike Instance().
bool frmInstCalibCalibrator::Exists() { return gInstance != nullptr; }

frmInstCalibCalibrator::frmInstCalibCalibrator(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibCalibrator"));
    if (!gInstance) gInstance = this;
    BuildControls();
    // The maker calls back at the time it needs the data, so it gets the fields and records as
    // they are then, not as they were at construction.
    modCalCertMaker::SetFormDataSource([this] { return FormData(); });
}

frmInstCalibCalibrator::~frmInstCalibCalibrator() {
    if (gInstance == this) {
        gInstance = nullptr;
        // The source holds a pointer to this page and must go with it.
        modCalCertMaker::SetFormDataSource({});
    }
}

// Builds the widgets once. The four step frames overlap inside FrameMain and rely on being shown
// one at a time. Positions and sizes are in twips, 1440 to the inch, relative to the parent frame.
void frmInstCalibCalibrator::BuildControls() {
    Banner = modPageFrame::BuildPage(this, QStringLiteral("Instrument Calibration - Calibrator"));
    Label2 = Banner.LabelBanner;
    Label2->setObjectName(QStringLiteral("Label2"));
    SonicClickHomeBtn = Banner.SonicClickHomeBtn;
    SonicClickBackArrowBtn = Banner.SonicClickBackArrowBtn;
    SonicClickHelpBtn = Banner.SonicClickHelpBtn;
    SonicClickHomeBtn->setToolTip(QStringLiteral("Return to Home Screen"));
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));

    auto* main = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 800, 11700, 9800);
    main->setFlat(true);
    main->setStyleSheet(QStringLiteral("QGroupBox#FrameMain { border: none; }"));
    FrameMain = main;
    const QString caption = QStringLiteral("Calibrator Calibration");
    auto box = [](QWidget* parent, const QString& name, int left, int top, int width) {
        auto* b = new TextBox(name, parent);
        Twips::Move(b, left, top, width, 360);
        return b;
    };

    // Step 0: the access code.
    FramePwd = AddFrame(main, QStringLiteral("FramePwd"), caption, 0, 1500, 6600, 2400);
    LabelCalCalPwd = AddLabel(FramePwd, QStringLiteral("LabelCalCalPwd"), QStringLiteral("Enter Calibration Password:"), 360,
                              600, 3000, 360);
    TextCalCalPwd = box(FramePwd, QStringLiteral("TextCalCalPwd"), 3400, 600, 2600);
    TextCalCalPwd->setEchoMode(QLineEdit::Password);
    // Asks input methods such as an on-screen keyboard neither to predict nor to store what is
    // typed here.
    TextCalCalPwd->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    SonicClickPwdContinueBtn =
        AddButton(FramePwd, QStringLiteral("SonicClickPwdContinueBtn"), QStringLiteral("Continue"), 2400, 1500, 1800, 600);

    // Step 1: the certificate data.
    FrameData = AddFrame(main, QStringLiteral("FrameData"), caption, 0, 1200, 7800, 3900);
    // Shared by reference with the row helper, which moves it down by 540 after each row: the four
    // rows stand at 480, 1020, 1560 and 2100, above the buttons at 2900.
    int top = 480;
    auto row = [&](QLabel*& label, TextBox*& field, const QString& lname, const QString& text, const QString& fname) {
        label = AddLabel(FrameData, lname, text, 360, top, 3000, 360);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field = box(FrameData, fname, 3500, top, 3900);
        top += 540;
    };
    row(Label3, textCertNum, QStringLiteral("Label3"), QStringLiteral("Cert No.:"), QStringLiteral("textCertNum"));
    row(LabelCalFName, TextCalOperator, QStringLiteral("LabelCalFName"), QStringLiteral("Operator Name:"),
        QStringLiteral("TextCalOperator"));
    row(LabelCalAddr, TextEqOwner, QStringLiteral("LabelCalAddr"), QStringLiteral("Calibrator Owner:"),
        QStringLiteral("TextEqOwner"));
    row(LabelCalSerialNum, TextCalSerialNum, QStringLiteral("LabelCalSerialNum"), QStringLiteral("Calibrator Serial No.:"),
        QStringLiteral("TextCalSerialNum"));
    SonicClickCalContinueBtn =
        AddButton(FrameData, QStringLiteral("SonicClickCalContinueBtn"), QStringLiteral("Continue"), 1800, 2900, 1800, 600);
    SonicClick1 = AddButton(FrameData, QStringLiteral("SonicClick1"), QStringLiteral("Edit Cert File"), 4200, 2900, 1800, 600);

    // Steps 2 to 4: the measurement points.
    FrameCal = AddFrame(main, QStringLiteral("FrameCal"), caption, 0, 1000, 9000, 4800);
    // Created without text, like the prompt and unit labels below, because the frame serves three
    // steps and SetupStep fills in the wording for each.
    lblCalTitle = AddLabel(FrameCal, QStringLiteral("lblCalTitle"), QString(), 240, 360, 8520, 420);
    lblCalTitle->setAlignment(Qt::AlignCenter);
    QFont tf = lblCalTitle->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    lblCalTitle->setFont(tf);
    LabelPromptCal =
        AddLabel(FrameCal, QStringLiteral("LabelPromptCal"), QStringLiteral("Specify the following data:"), 600, 960, 6000, 360);
    auto calRow = [&](QLabel*& label, const QString& lname, const QString& text, int y) {
        label = AddLabel(FrameCal, lname, text, 600, y, 4000, 360);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    calRow(LabelEnterCal, QStringLiteral("LabelEnterCal"), QString(), 1560);
    TextCalActual = box(FrameCal, QStringLiteral("TextCalActual"), 4800, 1560, 2000);
    LblCalUnitsActual = AddLabel(FrameCal, QStringLiteral("LblCalUnitsActual"), QString(), 6900, 1560, 900, 360);
    calRow(LabelEnterMeter, QStringLiteral("LabelEnterMeter"), QStringLiteral("Enter calibrator meter reading:"), 2100);
    TextCalReading = box(FrameCal, QStringLiteral("TextCalReading"), 4800, 2100, 2000);
    LblCalUnitsMeasured = AddLabel(FrameCal, QStringLiteral("LblCalUnitsMeasured"), QString(), 6900, 2100, 900, 360);
    calRow(lblCalDev, QStringLiteral("lblCalDev"), QStringLiteral("Calculated Deviation:"), 2640);
    lblCalDevFld = AddLabel(FrameCal, QStringLiteral("lblCalDevFld"), QString(), 4800, 2640, 2000, 360);
    lblCalDevFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblCalDevFld->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetBackColor(lblCalDevFld, kLightYellow);
    LblCalUnitsDeviation = AddLabel(FrameCal, QStringLiteral("LblCalUnitsDeviation"), QString(), 6900, 2640, 900, 360);
    for (TextBox* b : {TextCalActual, TextCalReading}) b->setAlignment(Qt::AlignRight);
    SonicClickCalibrateBtn =
        AddButton(FrameCal, QStringLiteral("SonicClickCalibrateBtn"), QStringLiteral("Calibrate"), 1200, 3600, 1800, 600);
    SonicClickCal2ContinueBtn = AddButton(FrameCal, QStringLiteral("SonicClickCal2ContinueBtn"), QStringLiteral("Continue"),
                                          3600, 3600, 1800, 600);
    SonicClickNextTestBtn =
        AddButton(FrameCal, QStringLiteral("SonicClickNextTestBtn"), QStringLiteral("Next Test"), 6000, 3600, 1800, 600);

    // Step 5: the certificate files.
    FrameCert = AddFrame(main, QStringLiteral("FrameCert"), QString(), 0, 1500, 7800, 2600);
    LabelCertFile = AddLabel(FrameCert, QStringLiteral("LabelCertFile"), QString(), 240, 360, 7320, 720);
    LabelCertFile->setWordWrap(true);
    LabelCertFile->setAlignment(Qt::AlignCenter);
    SonicClickContinueBtn =
        AddButton(FrameCert, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 300, 1500, 2200, 600);
    SonicClickMakePDFCertBtn = AddButton(FrameCert, QStringLiteral("SonicClickMakePDFCertBtn"),
                                         QStringLiteral("Make PDF Certificate"), 2800, 1500, 2200, 600);
    SonicClickEditTextFileBtn = AddButton(FrameCert, QStringLiteral("SonicClickEditTextFileBtn"),
                                          QStringLiteral("Edit Text File"), 5300, 1500, 2200, 600);

    // Form_Activate shows the frame that belongs to the current step.
    for (QGroupBox* f : {FramePwd, FrameData, FrameCal, FrameCert}) f->hide();

    connect(SonicClickPwdContinueBtn, &SonicClickButton::Click, this, [this] { PwdContinueClick(); });
    connect(SonicClickCalContinueBtn, &SonicClickButton::Click, this, [this] { CalContinueClick(); });
    connect(SonicClick1, &SonicClickButton::Click, this, [this] { EditCertFileClick(); });
    connect(SonicClickCalibrateBtn, &SonicClickButton::Click, this, [this] { CalibrateClick(); });
    connect(SonicClickCal2ContinueBtn, &SonicClickButton::Click, this, [this] { Cal2ContinueClick(); });
    connect(SonicClickNextTestBtn, &SonicClickButton::Click, this, [this] { NextTestClick(); });
    connect(SonicClickEditTextFileBtn, &SonicClickButton::Click, this, [this] { EditTextFileClick(); });
    connect(SonicClickMakePDFCertBtn, &SonicClickButton::Click, this, [this] { MakePDFCertClick(); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { ContinueClick(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { HomeClick(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { BackClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
    for (TextBox* b : {TextCalActual, TextCalReading}) {
        // The text is filtered before the button is updated, so the button's state is judged on
        // what is left in the box.
        connect(b, &TextBox::Change, this, [this, b] {
            modSetupPage::FilterNumericText(b);
            UpdateCalibrateButton();
        });
        // CalibrateClick switches its button off while both boxes are still filled; leaving a box
        // works the state out again, so the same entry can be calculated once more.
        new FocusWatch(b, [this] { UpdateCalibrateButton(); });
    }
}

void frmInstCalibCalibrator::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

QString frmInstCalibCalibrator::StatusLine() const { return Banner.Status->SimpleText(); }

// Reads the codes from the ini file at each call, so a changed setting counts at the next attempt.
// A blank setting falls back to the built-in list. Codes are trimmed and put in upper case and
// empty items dropped: " ab1 ,,cd2" gives "AB1" and "CD2". A setting of commas alone gives an
// empty list, which nothing matches.
QStringList frmInstCalibCalibrator::AccessCodes() {
    QString setting = modIniFiles::ReadIniValue(G().gBaseDir + QStringLiteral("Quorvane.ini"), QStringLiteral("General"),
                                                kCodesKey)
                          .trimmed();
    if (setting.isEmpty()) setting = kShippedCodes;
    QStringList codes;
    for (const QString& c : setting.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!c.trimmed().isEmpty()) codes << c.trimmed().toUpper();
    return codes;
}

// A copy of the fields and records for the certificate maker. The texts go over untrimmed, as
// typed.
modCalCertMaker::FormCalData frmInstCalibCalibrator::FormData() const {
    modCalCertMaker::FormCalData d;
    d.serialNum = TextCalSerialNum->Text();
    d.owner = TextEqOwner->Text();
    d.operatorName = TextCalOperator->Text();
    d.lines = mCalLines;
    d.points = mPoints;
    return d;
}

void frmInstCalibCalibrator::GetFormCalData(QStringList& lines) { lines = mCalLines; }

// Takes the calibration object from the test manager. If there is no manager, or the call throws,
// mInstrCalib stays null and Certify then sends nothing, while the page itself still works.
void frmInstCalibCalibrator::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    mInstrCalib.reset();
    try {
        if (G().gTestMgr) mInstrCalib = G().gTestMgr->InstrCalib();
    } catch (...) {
        mInstrCalib.reset();
    }
}

void frmInstCalibCalibrator::Form_Unload(int&) {
    // Closed by its close box or with the program: the power stage goes off.
    TermIfActive();
    mInstrCalib.reset();
}

// Steps 2 to 4 share FrameCal through the default branch. The frames given to ShowStepFrame must
// agree with this mapping, because Form_Activate uses it to bring the current step back.
QGroupBox* frmInstCalibCalibrator::FrameOfStep(int step) const {
    switch (step) {
    case 0: return FramePwd;
    case 1: return FrameData;
    case 5: return FrameCert;
    default: return FrameCal;
    }
}

void frmInstCalibCalibrator::CenterFrame(QGroupBox* frame) {
    // For FrameCal, 9000 wide in a main frame of 11700, the left edge comes to 1350.
    Twips::SetLeft(frame, (Twips::Width(FrameMain) - Twips::Width(frame)) / 2);
}

// Runs at each activation, not just the first, so it rebuilds the view from mStep and leaves the
// recorded data of a running certification alone.
void frmInstCalibCalibrator::Form_Activate() {
    mCertFolder = modCalCertMaker::GetCalCertsFolder();
    // Comes before the certificate number is shown, since that number is taken from the maker's
    // shared state.
    modCalCertMaker::ReadWriteCalibIni(true);
    // The recorded points belong to the certification under way, not to an
    // activation: a message box or another window in between keeps them.
    // A visit starts at the access code without any.
    if (mStep == 0) ClearRecorded();
    // A name already entered is kept; the maker's name fills in an empty field.
    if (TextCalOperator->Text().isEmpty()) TextCalOperator->SetText(modCalCertMaker::GetOperatorName());
    textCertNum->SetText(modCalCertMaker::S().gNextCertNum);
    textCertNum->SetLocked(true);
    for (QGroupBox* f : {FramePwd, FrameData, FrameCal, FrameCert}) f->hide();
    mCurFrame = FrameOfStep(mStep);
    if (mStep == 0) mCertActive = false;
    CenterFrame(mCurFrame);
    mCurFrame->show();
    SetFrameFocus();
}

// Enter presses the current step's default button. If there is none, or it is hidden or disabled,
// the key code is left as it was.
void frmInstCalibCalibrator::Form_KeyDown(int& KeyCode, int) {
    if (KeyCode == kEnter && mDefaultButton && mDefaultButton->isVisibleTo(this) && mDefaultButton->isEnabled()) {
        // Zeroing the code through the reference marks the key as used up, in the Visual Basic
        // manner.
        KeyCode = 0;
        emit mDefaultButton->Click();
    }
}

void frmInstCalibCalibrator::Form_KeyUp(int& KeyCode, int) {
    // F2 acts as the back arrow, with the same question before leaving.
    if (KeyCode == kF2) BackClick();
}

// The old button loses its mark before the new one gets it, so the page has one default button at
// most. Null leaves it with none.
void frmInstCalibCalibrator::SetDefaultButton(SonicClickButton* button) {
    if (mDefaultButton) mDefaultButton->setDefault(false);
    mDefaultButton = button;
    if (button) button->setDefault(true);
}

// Puts the cursor in the first field to fill in. Step 5 has no entry field, so the focus stays
// where it is.
void frmInstCalibCalibrator::SetFrameFocus() {
    switch (mStep) {
    case 0: TextCalCalPwd->setFocus(); break;
    case 1: TextEqOwner->setFocus(); break;
    case 2: case 3: case 4: TextCalActual->setFocus(); break;
    default: break;
    }
}

// Moves the page to a step. mStep must be set before SetupStep and SetFrameFocus run, as both
// choose their work by it.
void frmInstCalibCalibrator::ShowStepFrame(int step, QGroupBox* frame, bool setup) {
    if (mCurFrame) mCurFrame->hide();
    mCurFrame = frame;
    CenterFrame(frame);
    frame->show();
    mStep = step;
    if (setup) SetupStep();
    SetFrameFocus();
}

// Prepares a step that is being entered. For steps 2 to 4 it also appends that section's heading
// to mCalLines, so it may run just once per step: a second run would put the heading into the
// certificate twice.
void frmInstCalibCalibrator::SetupStep() {
    switch (mStep) {
    case 0:
        TextCalCalPwd->SetText(QString());
        SetDefaultButton(SonicClickPwdContinueBtn);
        break;
    case 1: SetDefaultButton(SonicClickCalContinueBtn); break;
    case 2:
    case 3:
    case 4: {
        const bool volts = mStep == 2;
        lblCalTitle->setText(mStep == 2   ? QStringLiteral("Calibrate Voltage Measurement")
                             : mStep == 3 ? QStringLiteral("Calibrate Current Measurement - High Range")
                                          : QStringLiteral("Calibrate Current Measurement - Low Range"));
        LabelEnterCal->setText(volts ? QStringLiteral("Enter the actual voltage:") : QStringLiteral("Enter the actual current:"));
        LblCalUnitsActual->setText(volts ? QStringLiteral("V") : QStringLiteral("A"));
        LblCalUnitsMeasured->setText(volts ? QStringLiteral("V") : QStringLiteral("A"));
        LblCalUnitsDeviation->setText(volts ? QStringLiteral("mV") : QStringLiteral("mA"));
        // Voltage comes first and needs no separator; the two current sections begin with a line
        // holding one blank, to set them off from the section before.
        if (mStep == 2) {
            mCalLines << kEquals << QStringLiteral("Voltage Calibration") << kEquals << kColumns << kDashes;
        } else {
            mCalLines << QStringLiteral(" ") << kEquals
                      << (mStep == 3 ? QStringLiteral("High-Range Current Calibration")
                                     : QStringLiteral("Low-Range Current Calibration"))
                      << kEquals << kColumnsA << kDashes;
        }
        TextCalActual->SetText(QString());
        TextCalReading->SetText(QString());
        lblCalDevFld->setText(QString());
        // Nothing has been calculated in the new step yet, so there is nothing Cal2ContinueClick
        // could record.
        mDeviationShown = false;
        SetDefaultButton(SonicClickCalibrateBtn);
        // Continue waits for CalibrateClick to produce a deviation. Next Test is available from
        // the start, so a step can be passed over without a point.
        ToggleEnabled(SonicClickCal2ContinueBtn, false);
        ToggleEnabled(SonicClickCalibrateBtn, false);
        ToggleEnabled(SonicClickNextTestBtn, true);
        break;
    }
    case 5: SetDefaultButton(SonicClickContinueBtn); break;
    default: break;
    }
}

// Asks for something other than blanks in both boxes. Whether the texts are numbers within range
// is decided in CalibrateClick.
void frmInstCalibCalibrator::UpdateCalibrateButton() {
    ToggleEnabled(SonicClickCalibrateBtn,
                  !TextCalActual->Text().trimmed().isEmpty() && !TextCalReading->Text().trimmed().isEmpty());
}

// Sends one task to the instrument with the argument that task takes: eight empty Variants (1 To
// 8) for the start, a single mode value (1 To 1) for setting the mode, and an empty Variant for
// any other.
void frmInstCalibCalibrator::Certify(int16_t taskCode, int mode, bool asLong) {
    Variant indata;
    if (taskCode == kCertInit) {
        indata = Variant(VBArray::Variants(1, 8));
    } else if (taskCode == kCertSetMode) {
        VBArray a = VBArray::Variants(1, 1);
        // The integer width is part of the argument: asLong picks a 32-bit value (Long), otherwise
        // the mode goes as 16-bit (Integer).
        a.set(1, asLong ? Variant(int32_t(mode)) : Variant(int16_t(mode)));
        indata = Variant(a);
    }
    Variant outData;
    int16_t code = taskCode;
    // Failures come back the ordinary way; the page shows nothing of its own.
    try {
        if (mInstrCalib) mInstrCalib->Certify(code, indata, outData);
    } catch (...) {
    }
}

// Ends the certification if one is running. The flag is cleared first, so quitting and then
// unloading the page sends the end task once.
void frmInstCalibCalibrator::TermIfActive() {
    if (!mCertActive) return;
    mCertActive = false;
    Certify(kCertTerm);
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void frmInstCalibCalibrator::PwdContinueClick() {
    // Removes the message of an earlier failed attempt before judging the new one.
    modPageLayout::SetStatusText(QString());
    // Put in upper case like the list from AccessCodes, so the case typed does not matter. Blanks
    // around the entry are not trimmed and make it fail.
    const QString typed = TextCalCalPwd->Text().toUpper();
    if (!typed.isEmpty() && AccessCodes().contains(typed)) {
        TextCalCalPwd->SetText(QString());
        ShowStepFrame(1, FrameData, true);
        return;
    }
    modPageLayout::SetStatusText(QStringLiteral("Error: Invalid Password"));
    // A refused entry is wiped and the cursor put back, ready for the next attempt.
    TextCalCalPwd->SetText(QString());
    TextCalCalPwd->setFocus();
    modSound::ErrorSound();
}

// Drops the headings and points together with any calculated deviation, so nothing of an earlier
// certification can reach the next certificate.
void frmInstCalibCalibrator::ClearRecorded() {
    mCalLines.clear();
    mPoints.clear();
    mDeviationShown = false;
}

// Checks the serial number, then the owner, and reports the first one missing; blanks alone count
// as missing. It shows the message itself, so callers just stop on false. The operator name may
// stay empty.
bool frmInstCalibCalibrator::CertificateDataGiven() {
    if (TextCalSerialNum->Text().trimmed().isEmpty()) {
        Desktop::MsgBox(QStringLiteral("The Serial Number field is blank.") + QStringLiteral("\n") +
                            QStringLiteral("You must specify a serial number to continue!"),
                        Desktop::vbOKOnly | Desktop::vbCritical, QStringLiteral("Serial Number Error"));
        return false;
    }
    // The owner names the certificate's file: one the name rule leaves
    // nothing of ("", "...", "//") names none.
    if (modCalCertMaker::CertOwnerPart(TextEqOwner->Text()).trimmed().isEmpty()) {
        Desktop::MsgBox(QStringLiteral("The Equipment Owner field is blank.") + QStringLiteral("\n") +
                            QStringLiteral("You must specify an owner to continue!"),
                        Desktop::vbOKOnly | Desktop::vbCritical, QStringLiteral("Equipment Owner Error"));
        return false;
    }
    return true;
}

// Starts a certification. The records are cleared before ShowStepFrame, because SetupStep then
// writes the voltage heading as the first lines of mCalLines; clearing later would lose it.
void frmInstCalibCalibrator::CalContinueClick() {
    if (!CertificateDataGiven()) return;
    ClearRecorded();
    Certify(kCertInit);
    // From here on, quitting or closing the page sends the end task, until NextTestClick has sent
    // it after the last step.
    mCertActive = true;
    ShowStepFrame(2, FrameCal, true);
    // The start task has to go out before a mode is set. The modes sent are 1 for step 2, 0 for
    // step 3 and 2 for step 4, so they do not follow the step order.
    Certify(kCertSetMode, 1, false);
}

// Goes from the data step straight to the certificate files. No start task is sent, so there is no
// certification to end on leaving.
void frmInstCalibCalibrator::EditCertFileClick() {
    // The certificate's file is named by the owner.
    if (!CertificateDataGiven()) return;
    mStep = 5;
    ShowStepFrame(5, FrameCert, true);
}

// Checks both entries, calculates the deviation and shows it. Nothing is recorded yet: that waits
// for Cal2ContinueClick, so the operator sees the result first.
void frmInstCalibCalibrator::CalibrateClick() {
    double actual = 0.0, reading = 0.0;
    const bool actualOk = WholeNumber(TextCalActual->Text(), actual);
    const bool readingOk = WholeNumber(TextCalReading->Text(), reading);
    if (!actualOk || !readingOk) {
        // With both entries wrong, the actual value is reported first.
        TextBox* bad = actualOk ? TextCalReading : TextCalActual;
        Desktop::MsgBox(QStringLiteral("\"") + bad->Text() + QStringLiteral("\" is not a number.") + QStringLiteral("\n") +
                            QStringLiteral("Enter the value with digits and a decimal point only."),
                        Desktop::vbOKOnly | Desktop::vbCritical, QStringLiteral("Entry Error"));
        bad->setFocus();
        return;
    }
    // The certificate's line holds each value to its four decimals and the
    // deviation to its one at single precision (seven digits): a value it
    // cannot hold is refused, any other (zero, negative, far off) recorded.
    const QString unit = LblCalUnitsActual->text();
    const QString devUnit = LblCalUnitsDeviation->text();
    // Checks the actual value, then the reading, by magnitude: -999.9999 passes, 1000 is refused.
    // The boxes keep their text for correction.
    for (TextBox* box : {TextCalActual, TextCalReading}) {
        const double v = box == TextCalActual ? actual : reading;
        if (std::fabs(v) < kLargestValue) continue;
        Desktop::MsgBox(QStringLiteral("\"") + box->Text().trimmed() +
                            QStringLiteral("\" is more than the certificate's line holds.") + QStringLiteral("\n") +
                            QStringLiteral("Enter a value between -999.9999 and 999.9999 ") + unit + QStringLiteral("."),
                        Desktop::vbOKOnly | Desktop::vbCritical, QStringLiteral("Entry Error"));
        box->setFocus();
        return;
    }
    // Needed besides the check of each value: a reading of 600 against an actual -500 passes that
    // one, yet differs by 1100, or 1100000 in milli-units.
    if (std::fabs((reading - actual) * 1000.0) >= kLargestDeviation) {
        Desktop::MsgBox(QStringLiteral("The meter reading lies ") +
                            VB::Format(Variant(reading - actual), QStringLiteral("0.0000")) + QStringLiteral(" ") + unit +
                            QStringLiteral(" from the actual value: more than the certificate's line holds.") +
                            QStringLiteral("\n") + QStringLiteral("A deviation lies between -999999.9 and 999999.9 ") +
                            devUnit + QStringLiteral("."),
                        Desktop::vbOKOnly | Desktop::vbCritical, QStringLiteral("Entry Error"));
        TextCalReading->setFocus();
        return;
    }
    // Reading minus actual, in thousandths: a reading of 10.0123 V for an actual 10.0100 V gives
    // 2.3 mV, and a meter that reads low gives a negative value.
    const float deviation = float((reading - actual) * 1000.0);
    // Kept at single precision for the point list, while the label holds the text rounded to a
    // tenth.
    mDeviation = double(deviation);
    mDeviationShown = true;
    lblCalDevFld->setText(VB::Format(Variant(double(deviation)), QStringLiteral("0.0")));
    // Hands over from Calibrate to Continue: the result can now be recorded.
    ToggleEnabled(SonicClickCal2ContinueBtn, true);
    ToggleEnabled(SonicClickCalibrateBtn, false);
}

// Records the calculated point and empties the entries for another one. A step takes as many
// points as the operator enters; NextTestClick moves on.
void frmInstCalibCalibrator::Cal2ContinueClick() {
    ToggleEnabled(SonicClickCalibrateBtn, false);
    ToggleEnabled(SonicClickCal2ContinueBtn, false);
    // Without a calculated deviation there is nothing to record.
    if (!mDeviationShown) return;
    double actual = 0.0, reading = 0.0;
    WholeNumber(TextCalActual->Text(), actual);
    WholeNumber(TextCalReading->Text(), reading);
    // The deviation is shown to a tenth of a milli-unit: the values carry as
    // many decimals (four) in every step, so the columns agree.
    const QString fmt = QStringLiteral("0.0000");
    const QString a = VB::Format(Variant(actual), fmt);
    const QString r = VB::Format(Variant(reading), fmt);
    // Taken from the label, so the certificate prints the very text the operator saw. In the line
    // below, "10.0123" and "10.0100" fill their seven characters and "2.3" gets two blanks in
    // front.
    const QString d = lblCalDevFld->text();
    // The meter reading stands under "Measured", then the actual value.
    const QString line = QString(6, QLatin1Char(' ')) + RightAligned(r, 7) + QString(9, QLatin1Char(' ')) +
                         RightAligned(a, 7) + QString(9, QLatin1Char(' ')) + RightAligned(d, 5);
    mCalLines << line;
    // The step number goes with each deviation, so voltage, high-range and low-range points can be
    // told apart later.
    mPoints << modCalCertMaker::CalPoint{mStep, mDeviation};
    // Cleared once recorded, so the same point cannot be added twice.
    mDeviationShown = false;
    TextCalActual->SetText(QString());
    TextCalReading->SetText(QString());
    lblCalDevFld->setText(QString());
    ToggleEnabled(SonicClickCalibrateBtn, false);
    TextCalActual->setFocus();
}

// Leaves the current measurement step. The instrument is switched to the next mode before the
// frame for it appears; after the last range the certification is ended and the certificate
// written.
void frmInstCalibCalibrator::NextTestClick() {
    switch (mStep) {
    case 2:
        Certify(kCertSetMode, 0);
        ShowStepFrame(3, FrameCal, true);
        break;
    case 3:
        Certify(kCertSetMode, 2);
        ShowStepFrame(4, FrameCal, true);
        Desktop::MsgBox(QStringLiteral("Be sure current is LESS THAN 2 amps now !!!!"), Desktop::vbExclamation);
        break;
    case 4: {
        // The instrument is released before any file work, and the cleared flag keeps a later quit
        // from sending the end task again.
        Certify(kCertTerm);
        mCertActive = false;
        ShowStepFrame(5, FrameCert, true);
        bool ok = false;
        // Tests mPoints rather than mCalLines, which is never empty here because SetupStep has put
        // the headings in.
        if (mPoints.isEmpty()) {
            // Nothing measured: no certificate, nor a verdict on nothing.
            Desktop::MsgBox(QStringLiteral("No calibration point was recorded.") + QStringLiteral("\n") +
                                QStringLiteral("No certificate is written."),
                            Desktop::vbOKOnly | Desktop::vbExclamation, QStringLiteral("Calibration Certificate"));
        } else if (CertificateDataGiven()) {
            // The maker fetches the recorded data from this page through FormData, so mCalLines
            // and mPoints must still be intact at this point.
            ok = modCalCertMaker::WriteTextCalibrationFile(CertTextFileName());
        }
        const QString path = CertTextFileName();
        LabelCertFile->setText(ok ? QStringLiteral("Calibration certificate written to file: ") + QStringLiteral("\n") + path
                                  : QString());
        // Without a written file the label stays blank and neither file button can be used.
        ToggleEnabled(SonicClickMakePDFCertBtn, ok);
        ToggleEnabled(SonicClickEditTextFileBtn, ok);
        break;
    }
    default: break;
    }
}

// Worked out from the number and owner as they stand at the call. Once MakePDFCertClick has
// advanced the number, the same call names the next certificate's file.
QString frmInstCalibCalibrator::CertTextFileName() const {
    const QString name = modCalCertMaker::CertFileBaseName(modCalCertMaker::S().gNextCertNum, TextEqOwner->Text());
    return mCertFolder + QStringLiteral("/") + name + QStringLiteral(".txt");
}

// Opens the text certificate for the current number and owner. The path is handed to the maker
// before the editor opens, and the PDF button is enabled.
void frmInstCalibCalibrator::EditTextFileClick() {
    if (!CertificateDataGiven()) return;
    const QString path = CertTextFileName();
    ToggleEnabled(SonicClickMakePDFCertBtn, true);
    modCalCertMaker::SetCertFileName(path);
    modPageFrame::EditTextFile(path);
}

// Finalizes the certificate after a confirmation; answering No changes nothing.
void frmInstCalibCalibrator::MakePDFCertClick() {
    if (Desktop::MsgBox(QStringLiteral("Generating the PDF Calibration Certificate will finalize this calibration "
                                       "certificate number.") +
                            QStringLiteral("\n") + QStringLiteral("Do you want to create this PDF certificate?"),
                        Desktop::vbYesNo, QStringLiteral("PDF Writer")) == Desktop::vbNo)
        return;
    // Kept from before the settings are read again. The number advances if the PDF was written and
    // the shared number still equals this one; if it has changed meanwhile, it is left alone.
    const QString remembered = modCalCertMaker::S().gNextCertNum;
    modCalCertMaker::ReadWriteCalibIni(true);
    const bool ok = modCalCertMaker::WritePDF();
    if (ok && modCalCertMaker::S().gNextCertNum == remembered) {
        const double n = VB::Val(remembered);
        // "41" becomes "42". It is stored by the call below, and both file buttons go off so that
        // the finished certificate is not produced again under the new number.
        modCalCertMaker::S().gNextCertNum = VB::Format(Variant(n + 1.0), QStringLiteral("#"));
        modCalCertMaker::ReadWriteCalibIni(false);
        ToggleEnabled(SonicClickMakePDFCertBtn, false);
        ToggleEnabled(SonicClickEditTextFileBtn, false);
    }
}

// Leaves the finished page without a question, since no certification is running at step 5. The
// step is reset before GoBack, so the next visit starts at the access code.
void frmInstCalibCalibrator::ContinueClick() {
    TextCalCalPwd->SetText(QString());
    ClearRecorded();
    mStep = 0;
    modPageStack::GoBack();
}

// Asks before leaving and returns false on No, with the step and records untouched. On Yes it ends
// a running certification, then empties the code, records and step; the caller does the
// navigation.
bool frmInstCalibCalibrator::QuitCalibration() {
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to quit the Instrument Calibration?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return false;
    TermIfActive();
    TextCalCalPwd->SetText(QString());
    ClearRecorded();
    mStep = 0;
    return true;
}

// Goes home only after a confirmed quit.
void frmInstCalibCalibrator::HomeClick() {
    if (QuitCalibration()) modPageStack::GoHome();
}

// Also reached with F2 through Form_KeyUp.
void frmInstCalibCalibrator::BackClick() {
    if (QuitCalibration()) modPageStack::GoBack();
}
