/*
 * Runs the power pulse test page: it builds the form, hands the test conditions to the engine in
 * mTestPulse and turns the engine's events into result rows, a bin display and button states.
 * Form_Load fetches the engine and the part handler, Form_Activate initialises the page, and
 * SetUpTest must have run before a pulse is started. Starts by button, key or loop end in
 * StartPulseTest, which sets bTestRunning; OnProgress then records each result and OnCompleted
 * clears the flag. The repeat, handler and endurance loops wait for that flag and read the outcome
 * flags left by the events. Rows are kept per subtest in mResultRows, from which the grid, the
 * summary labels, the undo and the accuracy estimate read.
 */
#include "ui/pages/pulse/frmPulseTestRun.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsCommPartHandler.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/pulse/frmPulseTestAccuracyEstimate.h"
#include "ui/pages/pulse/frmPulseTestGraphT.h"
#include "ui/pages/pulse/frmPulseTestKeyMap.h"
#include "ui/pages/pulse/frmPulseTestMultiTestCond.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmPulseTestSingleTestCond.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileNameRules.h"
#include "platform/clock/Clock.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modIniFiles.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"
#include "ui/shell/modWaitUtils.h"

#include <QApplication>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>

using modGlobals::G;
using modPulsePages::Elem;
using modPulsePages::Elem2;
using modPulsePages::ElemBool;
using modPulsePages::ElemInt;
using modPulsePages::ElemText;
using modSetupPage::Field;
using modSetupPage::FieldText;
using modSetupPage::SetField;

namespace {
// The one shared page, made on demand by Instance() and forgotten by the destructor. Exists() lets
// other code ask for the page without building it.
frmPulseTestRun* gInstance = nullptr;
// Rows are numbered from 1, so the row arrays are indexed 1 to 200 and slot 0 holds no result.
// mRowCount may run past this limit; the stored rows do not.
constexpr int kMaxRows = 200;
// Time AbortTest gives the engine to report Completed, measured from the moment passed in as its
// start.
constexpr double kAbortWaitSeconds = 5.0;
// Length of one round of waiting for Test-Ready; RunHandlerLoop then asks the operator whether to
// begin another round.
constexpr double kHandlerReadySeconds = 30.0;
// Pause between two Test-Ready queries to the part handler.
constexpr double kHandlerQuerySeconds = 0.1;
// The longest a single test may take before the page gives it up.
constexpr double kTestDoneSeconds = 300.0;
// Upper limit of the endurance loop when nobody presses its button a second time.
constexpr int kKillerPasses = 1000;

// Reads a setup field as a flag. An empty field and one that cannot be converted both count as
// false, so callers need no handling of their own for a missing setup.
bool SetupBool(int field) {
    try {
        const Variant v = Field(G().gSetupData, field);
        return !v.isEmpty() && VB::CBool(v);
    } catch (...) {
        return false;
    }
}

// Reads a setup field as a number and gives the fallback both for an empty field and for a failed
// conversion. With the default fallback a missing magnitude reads as 0 and then goes through the
// same range check as a real one.
float SetupSingle(int field, float fallback = 0) {
    try {
        const Variant v = Field(G().gSetupData, field);
        return v.isEmpty() ? fallback : VB::CSng(v);
    } catch (...) {
        return fallback;
    }
}

// The n-th field (from 1) of a "," separated text; a text without "," is
// returned whole; an empty text when there are fewer fields.
QString GetCsvField(const QString& text, int n) {
    // Splitting keeps empty fields, so positions stay fixed: for "7,12,50.1,,," field 3 is "50.1"
    // and field 5 is empty. A cleared row holds no comma and comes back as an empty text for
    // whatever n is asked.
    if (!text.contains(QLatin1Char(','))) return text;
    const QStringList f = text.split(QLatin1Char(','));
    return n >= 1 && n <= f.size() ? f[n - 1] : QString();
}

bool IsNumeric(const QString& s) {
    bool ok = false;
    s.trimmed().toDouble(&ok);
    return ok;
}

// Tells whether an auto-handler feeds the parts; an empty or unreadable global counts as no
// handler. It is asked anew at each use, so a change of the global takes effect at once, even
// inside a run.
bool HandlerActive() {
    try {
        const Variant& v = G().gPartHandlerActive;
        return !v.isEmpty() && VB::CBool(v);
    } catch (...) {
        return false;
    }
}

// Null as long as there is no test manager, so each caller tests the result before using it.
std::shared_ptr<_clsSystem> Sys() { return G().gTestMgr ? G().gTestMgr->System() : nullptr; }
}  // namespace

frmPulseTestRun& frmPulseTestRun::Instance() {
    if (!gInstance) gInstance = new frmPulseTestRun();
    return *gInstance;
}
bool frmPulseTestRun::Exists() { return gInstance != nullptr; }

frmPulseTestRun::frmPulseTestRun(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPulseTestRun"));
    BuildControls();
}

// The check keeps a second page object, built directly, from wiping the registration of the shared
// one.
frmPulseTestRun::~frmPulseTestRun() {
    if (gInstance == this) gInstance = nullptr;
}

// Runs once from the constructor, before an engine is attached. The engine's event handlers are
// therefore hooked to mTestPulse.events() here, and Form_Load puts the engine itself in later.
void frmPulseTestRun::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Power Pulse Test"));
    Banner.SonicClickHomeBtn->setToolTip(QStringLiteral("Return to Home Screen"));
    Banner.SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    Banner.SonicClickBackArrowBtn->setToolTip(QStringLiteral("Return to Previous Screen"));
    LabelBooster = AddLabel(Banner.ShapeBannerBar, QStringLiteral("LabelBooster"), QStringLiteral("Booster 1000A:"), 5200, 160,
                            1800, 300);
    LabelBoosterStatus = AddLabel(Banner.ShapeBannerBar, QStringLiteral("LabelBoosterStatus"), QString(), 7000, 160, 1400, 300);

    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 700, 11640, 10300);
    FrameMain->setFlat(true);

    lblTestSelect = AddLabel(FrameMain, QStringLiteral("lblTestSelect"), QStringLiteral("Test:"), 120, 120, 600, 300);
    cbTestSelect = new ComboBox(QStringLiteral("cbTestSelect"), vbComboDropdownList, FrameMain);
    Twips::Move(cbTestSelect, 720, 80, 2400, 330);
    lblRepTest = AddLabel(FrameMain, QStringLiteral("lblRepTest"), QStringLiteral("Repetitive Testing:"), 3400, 120, 1900, 300);
    lblRepTestFld = AddLabel(FrameMain, QStringLiteral("lblRepTestFld"), QString(), 5300, 120, 1200, 300);
    chkBoxRepTest = new CheckBox(QStringLiteral("chkBoxRepTest"), QString(), FrameMain);
    Twips::Move(chkBoxRepTest, 6600, 120, 400, 300);

    frmTestControl = AddFrame(FrameMain, QStringLiteral("frmTestControl"), QStringLiteral("Test Conditions"), 120, 560, 5600,
                              2900);
    auto row = [&](const char* labelName, const char* caption, int top) {
        return AddLabel(frmTestControl, QString::fromLatin1(labelName), QString::fromUtf8(caption), 200, top + 40, 1900, 300);
    };
    LabelDuration = row("LabelDuration", "Pulse Duration:", 340);
    txtBoxPPDuration = new TextBox(QStringLiteral("txtBoxPPDuration"), frmTestControl);
    Twips::Move(txtBoxPPDuration, 2200, 340, 1200, 330);
    LabelUnitsPPDuration = AddLabel(frmTestControl, QStringLiteral("LabelUnitsPPDuration"), QStringLiteral("Seconds"), 3700,
                                    380, 1700, 300);
    LabelCurrent = row("LabelCurrent", "Pulse Magnitude:", 840);
    TextCurrent = new TextBox(QStringLiteral("TextCurrent"), frmTestControl);
    TextCurrent->setToolTip(QStringLiteral("Set Pulse Current"));
    // Locked because the magnitude moves in proportional steps through the arrows or the keys,
    // with StepPulseCurrent keeping it within the allowed currents.
    TextCurrent->SetLocked(true);
    Twips::Move(TextCurrent, 2200, 840, 1200, 330);
    UpDownCurrent = new UpDown(QStringLiteral("UpDownCurrent"), frmTestControl);
    Twips::Move(UpDownCurrent, 3400, 840, 260, 330);
    // These numbers are not amps. The control serves as a direction sensor: it starts in the
    // middle at 500, and CurrentStep_Change looks at whether the value went up or down.
    UpDownCurrent->SetMin(0);
    UpDownCurrent->SetMax(1000);
    UpDownCurrent->SetValue(500);
    LabelUnitsPPMagnitude = AddLabel(frmTestControl, QStringLiteral("LabelUnitsPPMagnitude"), QStringLiteral("Amps"), 3700, 880,
                                     1700, 300);
    LabelPreload = row("LabelPreload", "Preload Voltage:", 1340);
    TextPreload = new TextBox(QStringLiteral("TextPreload"), frmTestControl);
    // Typing is locked here; on this page the preload is changed with Ctrl+F1 and Ctrl+F2 in
    // Form_KeyUp.
    TextPreload->SetLocked(true);
    Twips::Move(TextPreload, 2200, 1340, 1200, 330);
    LabelPreloadUnits = AddLabel(frmTestControl, QStringLiteral("LabelPreloadUnits"), QStringLiteral("Volts"), 3700, 1380, 1700,
                                 300);
    LabelMeasureDelay = row("LabelMeasureDelay", "Measurement Delay:", 1840);
    TextMeasureDelay = new TextBox(QStringLiteral("TextMeasureDelay"), frmTestControl);
    Twips::Move(TextMeasureDelay, 2200, 1840, 1200, 330);
    UpDownMeasureDelay = new UpDown(QStringLiteral("UpDownMeasureDelay"), frmTestControl);
    Twips::Move(UpDownMeasureDelay, 3400, 1840, 260, 330);
    UpDownMeasureDelay->SetMin(0);
    UpDownMeasureDelay->SetMax(32000);
    UpDownMeasureDelay->SetIncrement(5);
    // With the box as buddy of the arrows, the code takes the delay from
    // UpDownMeasureDelay->Value() and does not parse the box text. The servo gain below works the
    // same way.
    UpDownMeasureDelay->SetBuddy(TextMeasureDelay);
    LabelMeasureDelayUnits = AddLabel(frmTestControl, QStringLiteral("LabelMeasureDelayUnits"), QStringLiteral("uS"), 3700, 1880,
                                      1700, 300);
    LabelServoGain = row("LabelServoGain", "Servo Gain:", 2340);
    TextServoGain = new TextBox(QStringLiteral("TextServoGain"), frmTestControl);
    Twips::Move(TextServoGain, 2200, 2340, 1200, 330);
    UpDownServoGain = new UpDown(QStringLiteral("UpDownServoGain"), frmTestControl);
    Twips::Move(UpDownServoGain, 3400, 2340, 260, 330);
    UpDownServoGain->SetMin(0);
    UpDownServoGain->SetMax(255);
    UpDownServoGain->SetIncrement(1);
    UpDownServoGain->SetBuddy(TextServoGain);

    frmTestStatus = AddFrame(FrameMain, QStringLiteral("frmTestStatus"), QStringLiteral("Test Status"), 5900, 560, 5600, 2900);
    LabelDeviceID = AddLabel(frmTestStatus, QStringLiteral("LabelDeviceID"), QStringLiteral("Next Device ID:"), 200, 380, 1700,
                             300);
    TxtBoxDevId = new TextBox(QStringLiteral("TxtBoxDevId"), frmTestStatus);
    Twips::Move(TxtBoxDevId, 2000, 340, 1500, 330);
    LabelDataFile = AddLabel(frmTestStatus, QStringLiteral("LabelDataFile"), QStringLiteral("Data File:"), 200, 820, 1700, 300);
    LabelDataFileFld = AddLabel(frmTestStatus, QStringLiteral("LabelDataFileFld"), QString(), 2000, 820, 3400, 300);
    LabelCurrSample = AddLabel(frmTestStatus, QStringLiteral("LabelCurrSample"), QStringLiteral("Number Tested:"), 200, 1220,
                               1700, 300);
    LabelCurrSampleValue = AddLabel(frmTestStatus, QStringLiteral("LabelCurrSampleValue"), QString(), 2000, 1220, 1400, 300);
    txtBoxTestMsg = new QPlainTextEdit(frmTestStatus);
    txtBoxTestMsg->setObjectName(QStringLiteral("txtBoxTestMsg"));
    // Read-only for the operator, but its text also serves as state: SetUpTest looks in it for "Tr
    // is required", and OnCompleted for "Test started", "Error" and "completed". Rewording one of
    // these messages changes how the page behaves.
    txtBoxTestMsg->setReadOnly(true);
    Twips::Move(txtBoxTestMsg, 200, 1620, 5200, 1150);

    FrameBin = AddFrame(FrameMain, QStringLiteral("FrameBin"), QString(), 120, 3560, 2000, 1000);
    lblBinNum = AddLabel(FrameBin, QStringLiteral("lblBinNum"), QStringLiteral("Bin:"), 120, 360, 600, 300);
    lblBinNumFld = AddLabel(FrameBin, QStringLiteral("lblBinNumFld"), QString(), 800, 200, 1000, 600);
    QFont binFont = lblBinNumFld->font();
    binFont.setPointSize(20);
    binFont.setBold(true);
    lblBinNumFld->setFont(binFont);

    GridMeasure = new SSDBGrid(QStringLiteral("GridMeasure"), FrameMain);
    Twips::Move(GridMeasure, 2300, 3560, 9200, 3900);
    // Must be the same character with which AddResultRow joins the fields and GetCsvField splits
    // them.
    GridMeasure->SetFieldSeparator(QStringLiteral(","));
    GridMeasure->SetCols(6);
    // The order of the columns is the order of the fields in a stored row. Fields 4, 5 and 6
    // (Delta Vj, Delta Tj, Z) are fetched by number in ShowSubTestValues and GetAccuracyEstimate,
    // so a moved column has to be moved there too.
    const char* captions[6] = {"Test #", "Dev. ID", "Power (W)", "Delta Vj (mV)", "Delta Tj (°C)", "Z (°C/W)"};
    for (int c = 0; c < 6; ++c) {
        GridMeasure->Columns(c).SetCaption(QString::fromUtf8(captions[c]));
        GridMeasure->Columns(c).SetLocked(true);
        GridMeasure->Columns(c).SetWidth(c < 2 ? 1200 : 1600);
    }
    GridMeasure->SetCaption(QStringLiteral("Measurement Data ( SubTest 1 )"));

    frmTestSummary = AddFrame(FrameMain, QStringLiteral("frmTestSummary"), QStringLiteral("Test Summary"), 120, 7560, 11400,
                              1500);
    lblSubTest = AddLabel(frmTestSummary, QStringLiteral("lblSubTest"), QStringLiteral("SubTest #"), 120, 340, 1100, 300);
    lblDeltaData = AddLabel(frmTestSummary, QStringLiteral("lblDeltaData"), QStringLiteral("Tj (°C)"), 120, 900, 1100, 300);
    // The control arrays count from 0 while subtests count from 1, so button i and label i belong
    // to subtest i + 1.
    for (int i = 0; i < 8; ++i) {
        auto* o = optSubTest.Add(i, new OptionButton(QString(), QString::number(i + 1), frmTestSummary));
        Twips::Move(o, 1300 + i * 1000, 320, 800, 300);
        auto* l = lblTjDataFld.Add(i, AddLabel(frmTestSummary, QString(), QString(), 1300 + i * 1000, 860, 900, 360));
        // Without this the label would not paint its Window colour, and the yellow or grey that
        // ResetResultsDisplay sets to show active subtests would not be seen.
        l->setAutoFillBackground(true);
        l->setAlignment(Qt::AlignCenter);
    }
    cmdAccuracyEstimate = AddButton(frmTestSummary, QStringLiteral("cmdAccuracyEstimate"), QStringLiteral("Accuracy"), 9500,
                                    300, 1700, 900);
    cmdAccuracyEstimate->setToolTip(QStringLiteral("Nominal Accuracy Estimate"));

    SonicClickBeginTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickBeginTestBtn"), QStringLiteral("Begin Test"), 120,
                                       9300, 2000, 700);
    SonicClickStopTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickStopTestBtn"), QStringLiteral("Stop Test"), 2450,
                                      9300, 2000, 700);
    SonicClickVerifyBtn = AddButton(FrameMain, QStringLiteral("SonicClickVerifyBtn"), QStringLiteral("Verify"), 4780, 9300, 2000,
                                    700);
    SonicClickEditDatafileBtn = AddButton(FrameMain, QStringLiteral("SonicClickEditDatafileBtn"),
                                          QStringLiteral("Edit Datafile"), 7110, 9300, 2000, 700);
    SonicClickGraphsBtn = AddButton(FrameMain, QStringLiteral("SonicClickGraphsBtn"), QStringLiteral("Graphs"), 9440, 9300,
                                    2000, 700);
    CmdKillerTest = AddButton(FrameMain, QStringLiteral("CmdKillerTest"), QStringLiteral("Endurance"), 9800, 80, 1700, 400);
    CmdKillerTest->setToolTip(QStringLiteral("Run tests one after the other until pressed again"));

    TimerTc = new QTimer(this);
    TimerTc->setObjectName(QStringLiteral("TimerTc"));
    TimerTc->setInterval(1000);

    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPulsePages::kHelpTopic); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(SonicClickBeginTestBtn, &SonicClickButton::Click, this, [this] { BeginTest_Click(); });
    // Shift is read at the moment of the click, because it turns Verify into an undo of the last
    // test.
    connect(SonicClickVerifyBtn, &SonicClickButton::Click, this,
            [this] { Verify_Click(QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });
    connect(SonicClickStopTestBtn, &SonicClickButton::Click, this, [this] { Stop_Click(); });
    connect(SonicClickEditDatafileBtn, &SonicClickButton::Click, this, [this] { EditDatafile_Click(); });
    connect(SonicClickGraphsBtn, &SonicClickButton::Click, this, [this] { Graphs_Click(); });
    connect(cmdAccuracyEstimate, &SonicClickButton::Click, this, [this] { AccuracyEstimate_Click(); });
    connect(CmdKillerTest, &SonicClickButton::Click, this, [this] { KillerTest_Click(); });
    connect(chkBoxRepTest, &CheckBox::Click, this, [this] { RepTest_Click(); });
    connect(cbTestSelect, &ComboBox::Click, this, [this] { TestSelect_Click(); });
    connect(TimerTc, &QTimer::timeout, this, FormHandlers::Guarded([this] { TimerTick(); }));
    connect(UpDownCurrent, &UpDown::Change, this, [this] { CurrentStep_Change(); });
    // Switching the subtest only changes the view: the rows of the other subtests stay in
    // mResultRows and the grid is filled again from the chosen one.
    optSubTest.On(&OptionButton::Click, [this](int i) {
        mShownSubTest = i + 1;
        FillMeasureGrid();
        ShowSubTestValues();
    });
    modNumericEntry::Declare(txtBoxPPDuration, {QStringLiteral("Pulse duration")});
    modNumericEntry::Declare(TextMeasureDelay, {QStringLiteral("Measurement delay"), UpDownMeasureDelay});
    modNumericEntry::Declare(TextServoGain, {QStringLiteral("Servo gain"), UpDownServoGain});
    modNumericEntry::Spec deviceId{QStringLiteral("Device ID")};
    deviceId.identifier = true;
    modNumericEntry::Declare(TxtBoxDevId, deviceId);
    connect(txtBoxPPDuration, &TextBox::Change, this, [this] { modEntryFields::FilterNumericText(txtBoxPPDuration); });
    // The focus flag tells Form_KeyUp that digits and Delete belong to this box and must not be
    // diverted to the device ID.
    FormFocus::SetGotFocus(txtBoxPPDuration, [this] {
        txtBoxPPDuration->SelectAllText();
        bDurationFocused = true;
    });
    FormFocus::SetLostFocus(txtBoxPPDuration, [this] {
        // The limits 0.005 and 6.0 seconds appear again in SaveRunParams and have to be changed
        // together. Clamping there as well covers a test started by key while the box still has
        // the focus.
        modNumericEntry::ClampTextValue(txtBoxPPDuration, 0.005f, 6.0f, true);
        txtBoxPPDuration->SetText(modNumFormat::FormatToDigits(Variant(float(VB::Val(txtBoxPPDuration->Text()))), 4));
        bDurationFocused = false;
    });
    for (TextBox* t : {TextMeasureDelay, TextServoGain}) FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
    // An ID typed by the operator cancels the pending set-up. Otherwise RunOneTest would call
    // SetUpTest, which overwrites the box with the engine's next ID and loses the entry. Setting
    // the text from code passes through here too.
    connect(TxtBoxDevId, &TextBox::Change, this, [this] {
        modEntryFields::FilterAllowedChars(TxtBoxDevId, QStringLiteral("0123456789"));
        bResetupPending = false;
    });
    FormFocus::SetGotFocus(TxtBoxDevId, [this] { bDevIdFocused = true; });
    FormFocus::SetLostFocus(TxtBoxDevId, [this] { bDevIdFocused = false; });

    // From here on, results reach the page through these three callbacks; StartPulseTest itself
    // gets no result back from Run.
    auto& ev = mTestPulse.events();
    ev.onProgress = [this](Variant& u, bool& c) { OnProgress(u, c); };
    ev.onUserMsg = [this](QString& m, bool& e) { OnUserMsg(m, e); };
    ev.onCompleted = [this](Variant& s, bool c) { OnCompleted(s, c); };
}

// Attaches the engine and the part handler if a test manager exists. Without one both stay unset,
// and the methods that use them test for that. Setting bFirstActivate makes the next activation do
// the full initialisation.
void frmPulseTestRun::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    bFirstActivate = true;
    TimerTc->stop();
    if (G().gTestMgr) {
        mTestPulse.Set(G().gTestMgr->TestPulse());
        mPartHandler = G().gTestMgr->CommPartHandler();
    }
}

// The timer stops before the engine is let go, so no tick follows on a page that is being taken
// down.
void frmPulseTestRun::Form_Unload(int& Cancel) {
    (void)Cancel;
    TimerTc->stop();
    mTestPulse.Reset();
    mPartHandler.reset();
}

// The question is asked only for the window's own close button; an unload started by the program
// goes through without it.
void frmPulseTestRun::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

QString frmPulseTestRun::MessageText() const { return txtBoxTestMsg->toPlainText(); }

void frmPulseTestRun::SetMsgRed(bool red) {
    mMsgRed = red;
    QPalette p = txtBoxTestMsg->palette();
    // The normal colour comes from the application palette rather than a fixed black, so it
    // follows the style in use.
    p.setColor(QPalette::Text, red ? QColor(255, 0, 0) : QApplication::palette().color(QPalette::ButtonText));
    txtBoxTestMsg->setPalette(p);
}

// Replaces the whole text, so a caller that wants to add to it passes MessageText() plus the new
// part. Line ends are brought to "\n" because SetUpTest joins its parts with "\r\n".
void frmPulseTestRun::SetMsg(const QString& text, bool red) {
    txtBoxTestMsg->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    SetMsgRed(red);
}

// Gives the stored comma-separated row, with subtest 1 to 8 and row 1 to 200; numbers outside that
// range give an empty text instead of reaching beyond the arrays.
QString frmPulseTestRun::ResultRow(int subTest, int row) const {
    if (subTest < 1 || subTest > 8 || row < 1 || row > kMaxRows) return QString();
    return mResultRows[size_t(subTest)][size_t(row)];
}

// Looks a flag up by its member name. An unknown or misspelt name gives false, which the caller
// cannot tell from a flag that is not set.
bool frmPulseTestRun::OutcomeFlag(const char* name) const {
    const QByteArray n(name);
    if (n == "bPulseError") return bPulseError;
    if (n == "bTrialPulse") return bTrialPulse;
    if (n == "bAbortCode") return bAbortCode;
    if (n == "bCallTimed") return bCallTimed;
    if (n == "bFailedMoreThan3") return bFailedMoreThan3;
    return false;
}

// The one condition for starting a pulse. The magnitude check is made by FullInitialisation, the
// Tr block by each SetUpTest, and the abort block lasts from a timed-out stop until the engine
// reports Completed or the page is initialised again.
bool frmPulseTestRun::StartAllowed() const { return bMagnitudeOk && !bTrRequired && !bAbortPending; }

// The argument can hold the buttons back but cannot force them on: StartAllowed() still has to
// agree.
void frmPulseTestRun::EnableStartButtons(bool enable) {
    const bool on = enable && StartAllowed();
    // Restyling a button costs a style pass: only a change is applied.
    for (SonicClickButton* b : {SonicClickBeginTestBtn, SonicClickVerifyBtn})
        if (b->isEnabled() != on) ToggleEnabled(b, on);
}

// ---- activation -------------------------------------------------------------

void frmPulseTestRun::Form_Activate() {
    // Windows opened and closed during a run activate the page again. A set-up at that point would
    // clear the rows under the running test, so only the skip flags are dropped.
    if (bTestRunning || bLoopActive) {
        bSkipActivateGraph = false;
        bSkipActivateAccuracy = false;
        bSkipActivateKeyMap = false;
        return;
    }
    // Each skip flag is good for one activation: it is set just before the other window opens and
    // used up on the way back, which keeps rows and messages as they were.
    if (bSkipActivateGraph) {
        bSkipActivateGraph = false;
        return;
    }
    if (bSkipActivateAccuracy) {
        bSkipActivateAccuracy = false;
        return;
    }
    // The key-code window changes nothing here: the page stays as it was.
    if (bSkipActivateKeyMap) {
        bSkipActivateKeyMap = false;
        return;
    }
    // Coming from either conditions page forces the full initialisation, because
    // FullInitialisation picks up the test info from that page by its name.
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    if (prevName == QLatin1String("frmPulseTestMultiTestCond") || prevName == QLatin1String("frmPulseTestSingleTestCond"))
        bFirstActivate = true;
    if (!bFirstActivate) {
        // On a plain return the results stay, but the supply is not assumed to be on any more;
        // StartPulseTest then calls PowerStart before the next pulse.
        bPowerRestart = true;
        bPowerOn = false;
    } else {
        FullInitialisation(prevName);
    }
    if (SonicClickBeginTestBtn->isEnabled()) SonicClickBeginTestBtn->setFocus();
}

// Brings the page to a known idle state in a fixed order: setup data, controls and flags, test
// info from the page before, SetUpTest, run parameters and finally the power supply. Later steps
// read what earlier ones stored, for example ResetResultsDisplay needs mSubTests and mSenseMode.
void frmPulseTestRun::FullInitialisation(const QString& prevName) {
    auto& g = G();
    SetMsg(QString(), false);
    const double booster = modPulsePages::SysParamDbl(kSP_BoosterCurr);
    if (booster > 0) SetMsg(QStringLiteral("Initializing power supply ... please wait"), false);
    // Qt stacks override cursors, so this call needs its restoreOverrideCursor at the end. A
    // return added in between would leave the wait cursor on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g.gSetupData = modSetupPage::FetchSetup(kTestPulse);
    mCalibArray = Field(g.gSetupData, kSCalibArray);
    // Stays empty when the setup page was never created; SetUpTest then does not fetch the setup a
    // second time.
    mDataFileInfo = frmPulseTestSetup::Exists() ? frmPulseTestSetup::Instance().DataFileInfo() : Variant();
    Banner.LabelBanner->setText(QStringLiteral("Power Pulse Test"));
    if (booster > 0) {
        LabelBooster->setText(QStringLiteral("Booster ") + VB::CStr(Variant(booster)) + QStringLiteral("A:"));
        LabelBooster->setVisible(true);
        LabelBoosterStatus->setVisible(true);
    } else {
        LabelBooster->setVisible(false);
        LabelBoosterStatus->setVisible(false);
    }
    const float mag = SetupSingle(kSPMagnitude);
    // Both limits are allowed values. With limits of 1 and 10, a magnitude of 10 may be tested and
    // 10.5 blocks Begin Test and Verify.
    bMagnitudeOk = !(mag > g.gCurrHi || mag < g.gCurrLo);
    bTrRequired = false;
    bAbortPending = false;
    chkBoxRepTest->SetValue(vbUnchecked);
    ToggleEnabled(Banner.SonicClickHelpBtn, true);
    cmdAccuracyEstimate->setVisible(true);
    ToggleEnabled(cmdAccuracyEstimate, false);
    ToggleEnabled(SonicClickVerifyBtn, false);
    ToggleEnabled(SonicClickStopTestBtn, false);
    ToggleEnabled(SonicClickBeginTestBtn, bMagnitudeOk);
    ToggleEnabled(SonicClickGraphsBtn, false);
    UpDownMeasureDelay->SetValue(int(SetupSingle(kSPMeasureDelay)));
    bTestRunning = false;
    bLoopActive = false;
    bPulseError = bTrialPulse = bAbortCode = bCallTimed = bFailedMoreThan3 = false;
    bDurationFocused = bDevIdFocused = false;
    // Has to match the 500 in the arrow control, or the first change would be judged against a
    // wrong starting point.
    mLastCurrentStep = 500;
    mPulseMagnitude = mag;
    mRunDuration = -1.0f;
    for (QWidget* w : std::initializer_list<QWidget*>{lblRepTest, lblRepTestFld, chkBoxRepTest, lblTestSelect, cbTestSelect})
        w->setVisible(false);
    // A single test counts as one subtest. The number matters for Stop, which is offered for runs
    // of two or more subtests whatever the pulse length.
    mNumSubTests = 1;
    if (prevName == QLatin1String("frmPulseTestSingleTestCond")) {
        mTestInfo = frmPulseTestSingleTestCond::Instance().testInfo();
        mRepeatCount = ElemInt(mTestInfo, kPPTestInfoTestRepeats, 0);
        mRepeatInterval = ElemInt(mTestInfo, kPPTestInfoTestRepeatInterval, 0);
        bBatch = ElemBool(mTestInfo, kPPTestInfoBatchActive);
        g.gPartHandlerActive = Variant(ElemBool(mTestInfo, kPPTestInfoHandlerActive));
    } else if (prevName == QLatin1String("frmPulseTestMultiTestCond")) {
        // A multi-subtest run has neither batch nor repeat here, so without an active handler
        // BeginTest_Click falls through to one plain test.
        bBatch = false;
        mRepeatCount = 0;
        mRepeatInterval = 0;
        mTestInfo = frmPulseTestMultiTestCond::Instance().testInfo();
        mNumSubTests = 0;
        const Variant t = Elem(mTestInfo, kPPTestInfoData);
        for (int i = 1; i <= 8; ++i) {
            try {
                // Column 1 of a subtest row is its active flag. With rows 1, 2 and 4 active the
                // count becomes 3; a row that cannot be read is left out.
                const Variant a = Elem2(t, i, 1);
                if (!a.isEmpty() && VB::CBool(a)) ++mNumSubTests;
            } catch (...) {
            }
        }
    }
    mTestMode = ElemInt(mTestInfo, kPPTestInfoTestMode, 0);
    // Clears the old subtests first, so that a subtest missing from the new table does not stay
    // active from the last one.
    mSubTests = {};
    if (!mTestInfo.isEmpty()) {
        const Variant t = Elem(mTestInfo, kPPTestInfoData);
        if (t.isArray() && t.array().dims() == 2) {
            for (int i = 1; i <= std::min(8, t.array().UBound(1)); ++i) {
                // Each row has its own try: a bad cell ends the reading of that row, which keeps
                // the values set so far, and the next row is still read.
                try {
                    PulseTestParams& p = mSubTests[size_t(i)];
                    p.active = VB::CBool(Elem2(t, i, 1));
                    p.relay = VB::CInt(Elem2(t, i, 2));
                    p.Ch = VB::CInt(Elem2(t, i, 3));
                    p.useDACrit = VB::CBool(Elem2(t, i, 4));
                } catch (...) {
                }
            }
        }
        mSenseMode = int16_t(ElemInt(mTestInfo, kPPTestInfoSenseMode, 0));
        if (mTestInfo.isArray()) mTestInfo.array().set(kPPTestInfoTrialPulses, Variant(true));
    }
    // Must follow the reset of bTestRunning, since SetUpTest returns at once during a test, and
    // the filling of mSubTests and mSenseMode, which the result display uses.
    SetUpTest(false);
    if (prevName == QLatin1String("frmPulseTestSingleTestCond")) ShowLoopControls();
    // A bin is shown for a test that is not multi-subtest, whose first subtest uses criteria and
    // whose test info really holds some.
    bShowBins = mTestMode != kPPTestTypeMulti && mSubTests[1].useDACrit && !Elem(mTestInfo, kPPTestInfoCriteria).isEmpty();
    FrameBin->setVisible(bShowBins);
    lblBinNum->setVisible(bShowBins);
    lblBinNumFld->setVisible(bShowBins);
    lblBinNumFld->clear();
    InitRunParams();
    // Once the data file holds tests the conditions are locked. OnCompleted does the same after
    // the first test of a run that has a data file.
    const bool fixed = SetupBool(kSPDataFileAvail) && !mDataFileInfo.isEmpty() &&
                       modPulsePages::ElemInt(mDataFileInfo, kPDFileNumTests, 0) > 0;
    SetTestControlsEnabled(!fixed);
    // In Delta Vj mode the tick stays off for good; OnCompleted asks the same flag before it
    // starts the timer again.
    bTimerAllowed = mSenseMode != kPulseSenseTypeDeltaVj;
    if (bTimerAllowed) TimerTc->start();
    else TimerTc->stop();
    bFirstActivate = false;
    bResetupPending = false;
    // Comes last, when the engine has its set-up. If the supply does not start, bPowerOn stays
    // false and StartPulseTest tries again at the next test.
    bPowerOn = mTestPulse ? mTestPulse->PowerStart() : false;
    if (bPowerOn) SetMsg(QStringLiteral("... ready ..."), mMsgRed);
    QApplication::restoreOverrideCursor();
}

// Hands the test info to the engine and rebuilds the page from its answer in mSetupRet: message,
// count, next device ID and data file state. It also empties the result rows. reSetup is false at
// initialisation and true when RunOneTest repeats the set-up, for instance after the data file was
// edited.
void frmPulseTestRun::SetUpTest(bool reSetup) {
    if (bTestRunning) return;
    auto& g = G();
    // Trial pulses are requested for the first set-up and switched off for a repeated one.
    if (mTestInfo.isArray()) mTestInfo.array().set(kPPTestInfoTrialPulses, Variant(!reSetup));
    Variant data = mTestInfo;
    mSetupRet = Variant();
    if (mTestPulse) mTestPulse->SetUp(data, mSetupRet);
    // For a batch the number of items is known only after the engine's SetUp, so the item list is
    // filled here. The pause between items is fixed at 1 second.
    if (bBatch && mTestPulse) {
        mRepeatInterval = 1;
        mRepeatCount = mTestPulse->TestRepeats();
        FillBatchItems();
    }
    if (auto sys = Sys()) g.gSysParams = sys->SysParams();
    LoadOpParams();
    // Fetched after the engine's SetUp, and the calibration and the magnitude are taken from the
    // same fetch so that the three belong together.
    if (!mDataFileInfo.isEmpty()) {
        g.gSetupData = modSetupPage::FetchSetup(kTestPulse);
        mCalibArray = Field(g.gSetupData, kSCalibArray);
        mPulseMagnitude = SetupSingle(kSPMagnitude);
    }
    const QString msg = ElemText(mSetupRet, kPPSetupMsg).trimmed();
    if (!msg.isEmpty()) SetMsg(MessageText() + QStringLiteral("\r\n") + msg, mMsgRed);
    // Searches the whole message box and not just msg, so a text the engine sent through OnUserMsg
    // during SetUp is found as well. While the flag is set, StartAllowed() refuses each start.
    if (MessageText().contains(QStringLiteral("Tr is required"))) {
        bTrRequired = true;
        SetMsgRed(true);
        ToggleEnabled(SonicClickBeginTestBtn, false);
        ToggleEnabled(SonicClickVerifyBtn, false);
    } else {
        bTrRequired = false;
        SetMsgRed(false);
    }
    // Shows the number already tested as the engine reports it; ResetResultsDisplay below sets
    // mNumTested to 0, and the label keeps this text until the next result.
    LabelCurrSampleValue->setText(ElemText(mSetupRet, kPPSetupPrevTested));
    TxtBoxDevId->SetText(QString());
    ResetResultsDisplay();
    ToggleEnabled(SonicClickGraphsBtn, false);
    ToggleEnabled(SonicClickVerifyBtn, false);
    ToggleEnabled(SonicClickEditDatafileBtn, false);
    bHistogram = false;
    bFileHasData = false;
    if (SetupBool(kSPDataFileAvail)) {
        LabelDataFileFld->setText(
            modFileNameRules::ApplySuffix(FieldText(g.gSetupData, kSPDataFileName), QStringLiteral("_Pul.txt"), true));
        // The engine reports that the file already has enough tests for a histogram. bFileHasData
        // then makes Graphs_Click ask for fresh data each time and keeps Graphs available after an
        // aborted test.
        if (ElemBool(mSetupRet, kPPSetupHistoAvail)) {
            ToggleEnabled(SonicClickEditDatafileBtn, true);
            bFileHasData = true;
            bHistogram = true;
        }
        TxtBoxDevId->SetText(ElemText(mSetupRet, kPPSetupNextDevId));
    } else {
        LabelDataFileFld->setText(QStringLiteral("No Data File"));
    }
    // Setting the box cleared the pending re-set-up; the caller sets it anew.
    modPageLayout::SetStatusText(QString(), this);
    bPowerRestart = false;
}

// ---- a test -----------------------------------------------------------------

void frmPulseTestRun::BeginTest_Click() {
    // Picks the kind of run. With the box checked, an active handler comes first, whatever the
    // repeat count, then the repeat loop. Both loops return only at their end, with events handled
    // in between.
    if (!StartAllowed()) return;
    // The tick must not switch the buttons while a run is being started; OnCompleted starts it
    // again.
    TimerTc->stop();
    if (!bPowerOn) {
        SetMsg(QStringLiteral("Initializing power supply ... please wait"), false);
    }
    SetMsgRed(false);
    ToggleEnabled(SonicClickBeginTestBtn, false);
    lblBinNumFld->clear();
    const bool many = chkBoxRepTest->Value() == vbChecked;
    if (many && HandlerActive()) {
        // The request is cleared here because neither loop clears it itself: a stop left over from
        // the last run would end the new one at its first check.
        bStopRequested = false;
        RunHandlerLoop();
    } else if (mRepeatCount > 1) {
        if (many) {
            bStopRequested = false;
            RunRepeatLoop();
        } else if (!bBatch) {
            // A repeat test whose box is not checked runs as one Verify test. With 5 repeats set
            // and the box empty, a single row numbered with a "V" appears.
            StartPulseTest(kTestStartVerify);
        } else {
            RunOneTest();
        }
    } else {
        RunOneTest();
    }
    // Reached after a loop has ended or a start was refused, for example by the power supply; a
    // single test normally still runs here and leaves the button to OnCompleted.
    if (!bTestRunning) ToggleEnabled(SonicClickBeginTestBtn, bMagnitudeOk && !bTrRequired && !bAbortPending);
}

// One complete test as Begin and the loops use it. It returns as soon as the engine has been
// started, so a caller that needs the outcome calls WaitTestDone and reads the flags afterwards.
void frmPulseTestRun::RunOneTest() {
    if (bTestRunning) return;
    // The set-up is repeated here rather than right after editing, so several edits cost one
    // set-up. SetUpTest may clear the flag through the ID box only if a data file is in use, hence
    // the explicit reset.
    if (bResetupPending) {
        SetUpTest(true);
        bResetupPending = false;
    }
    ClearTestOutcome();
    StartPulseTest(kTestStartManual);
}

// These five flags describe one test and the loops decide on them, so they have to be clear before
// the engine can report on the next one.
void frmPulseTestRun::ClearTestOutcome() { bPulseError = bTrialPulse = bAbortCode = bCallTimed = bFailedMoreThan3 = false; }

void frmPulseTestRun::Verify_Click(bool shiftHeld) {
    ToggleEnabled(SonicClickVerifyBtn, false);
    // The undo starts no pulse. Verify is offered again at once if a start is allowed, so several
    // rows can be taken back one after the other.
    if (shiftHeld) {
        UndoLastTest();
        ToggleEnabled(SonicClickVerifyBtn, StartAllowed());
    } else {
        StartPulseTest(kTestStartVerify);
    }
}

// The gate for each pulse from this page. It returns without a message when a test runs, a start
// is blocked or no engine is attached, so callers look at bTestRunning to learn whether a test
// began.
void frmPulseTestRun::StartPulseTest(int32_t startType) {
    if (bTestRunning || !StartAllowed() || !mTestPulse) return;
    mTestStartType = startType;
    modPageLayout::SetStatusText(QString(), this);
    // The supply is started again after an aborted test or a return to the page. On failure
    // bTestRunning stays false, and the page is idle with its old message.
    if (bPowerRestart || !bPowerOn) {
        bPowerOn = mTestPulse->PowerStart();
        if (!bPowerOn) return;
        bPowerRestart = false;
    }
    // Stored before Run, because the run info built below has no entry for the measurement delay
    // and carries mRunDuration rather than the text of the duration box; both box values travel
    // through the setup data.
    SaveRunParams();
    SaveMeasureDelay();
    SetMsg(QStringLiteral("Test started...  Please wait."), false);
    ToggleEnabled(Banner.SonicClickHelpBtn, false);
    ToggleEnabled(SonicClickGraphsBtn, false);
    ToggleEnabled(SonicClickVerifyBtn, false);
    ToggleEnabled(SonicClickEditDatafileBtn, false);
    ToggleEnabled(cmdAccuracyEstimate, false);
    bHistogram = false;
    // Paints at once: Run is called before control goes back to the event loop, and the greyed
    // buttons and the start message would otherwise appear late.
    FrameMain->repaint();
    const bool batchExecute = chkBoxRepTest->Value() == vbChecked && bBatch;
    QString devId = TxtBoxDevId->Text().trimmed();
    // Batch rows are told apart by a letter behind the ID, so an empty ID is replaced by "1" and
    // the first items read "1A" and "1B".
    if (batchExecute && devId.isEmpty()) {
        devId = QStringLiteral("1");
        TxtBoxDevId->SetText(devId);
    }
    VBArray r = VBArray::Variants(1, kPPRunInfoItems);
    r.set(kPPRunTestType, Variant(startType));
    r.set(kPPRunDevId, Variant(devId));
    r.set(kPPRunUserGain, Variant(int32_t(UpDownServoGain->Value())));
    r.set(kPPRunDuration, Variant(mRunDuration));
    // Kept in a member because the row is added later, in AddResultRow, which notes for
    // UndoLastTest whether the file got this test.
    bOutputThisTest = SetupBool(kSPDataFileAvail) && !ThinnedStep();
    r.set(kPPRunOutputData, Variant(bOutputThisTest));
    r.set(kPPRunRepeatCnt, Variant(int32_t(mRepeatIndex)));
    r.set(kPPRunBatchExecute, Variant(batchExecute));
    Variant runInfo(r);
    // Set before Run: if the engine reported Completed from inside that call, setting the flag
    // afterwards would leave the page waiting for a test that is already over.
    bTestRunning = true;
    mTestPulse->Run(runInfo);
    ToggleEnabled(SonicClickBeginTestBtn, false);
    // A single pulse shorter than a second cannot be stopped.
    const bool stoppable = HandlerActive() || mNumSubTests >= 2 ||
                           VB::Val(txtBoxPPDuration->Text()) >= 1.0 || bLoopActive;
    // For one subtest outside a loop and without a handler, 0.5 seconds leaves Stop greyed while 2
    // seconds enables it.
    ToggleEnabled(SonicClickStopTestBtn, stoppable);
}

// Button state between tests. The accuracy estimate needs at least one row and a temperature
// result, so it stays off in Delta Vj mode.
void frmPulseTestRun::IdleControls() {
    ToggleEnabled(Banner.SonicClickHelpBtn, true);
    ToggleEnabled(cmdAccuracyEstimate, mRowCount > 0 && mSenseMode != kPulseSenseTypeDeltaVj);
    ToggleEnabled(SonicClickStopTestBtn, false);
    ToggleEnabled(SonicClickBeginTestBtn, StartAllowed());
    if (SonicClickBeginTestBtn->isEnabled()) SonicClickBeginTestBtn->setFocus();
}

void frmPulseTestRun::OnUserMsg(QString& msg, bool& bErr) { SetMsg(msg, bErr); }

// Handles one report of the engine: shows its message, sorts its code into the outcome flags, then
// adds a row and a bin if a pulse was delivered. The flags come first because the message colour
// and the test number in the row depend on them.
void frmPulseTestRun::OnProgress(Variant& updateInfo, bool& bCancel) {
    const int code = ElemInt(updateInfo, kPPProgTestCode, 0);
    const QString msg = ElemText(updateInfo, kPPProgTestMsg);
    const Variant state = Elem(updateInfo, kPPProgTestState);
    const Variant data = Elem(updateInfo, kPPProgTestData);
    const Variant pf = Elem(updateInfo, kPPProgTestPFData);
    SetMsg(msg, mMsgRed);
    // A report without pass/fail data keeps the number of bins of the last one; the handler loop
    // needs it to work out the reject bin.
    if (!pf.isEmpty()) mNumBins = ElemInt(pf, kPFDataNumBins, 0);
    lblBinNumFld->clear();
    switch (code) {
        case kErrPPOK: TxtBoxDevId->SetText(ElemText(state, kPPNextDevId)); break;
        // A trial pulse is no error and no result: RunRepeatLoop repeats the step without counting
        // it, and the row gets "-" as its number.
        case kErrPPOKTrial: bTrialPulse = true; break;
        case kErrPPOKFlags:
            // One of these flags is enough to make the pulse an error, even though the engine gave
            // an OK code.
            for (int f : {kPP1stPulse, kPPFlagLowPwr, kPPFlagRedo, kPPFlagLowRise, kPPFlagNoPulse, kPPFlagOscil})
                if (ElemInt(state, f, 0) != 0) bPulseError = true;
            break;
        case kErrPPOscilMinGain:
        case kErrPPTCoupleBad:
        case kErrPPOverwattage:
        case kErrPPAPNoCurrFlow:
        // These codes end the test without a result: bAbortCode turns the message red and keeps a
        // row from being added.
        case kErrPPAPLowCurrFlow: bAbortCode = true; break;
        case kErrPPPulse:
            bPulseError = true;
            // Both are told from the message text. The handler loop repeats a part after "Call
            // Timed" and goes on sorting after "failed more than 3", so the wording matters here.
            bCallTimed = msg.contains(QStringLiteral("Call Timed"));
            bFailedMoreThan3 = msg.contains(QStringLiteral("failed more than 3"));
            break;
        // For codes not named above the text decides; the search is case-sensitive, so "error" in
        // small letters does not count.
        default: bPulseError = msg.contains(QStringLiteral("Error")); break;
    }
    if (bCancel) bAbortCode = true;
    SetMsgRed(bPulseError || bAbortCode);
    // Without a delivered pulse there is nothing to show, and the count, the grid and the bin stay
    // as they were.
    if (ElemInt(state, kPPFlagNoPulse, 0) == 0 && !bAbortCode) {
        mNumTested = ElemInt(state, kPPNumTested, mNumTested);
        LabelCurrSampleValue->setText(QString::number(mNumTested));
        AddResultRow(int(ElemInt(state, kPPCurrSubTest, 1)), ElemText(state, kPPDevId), data);
        // Counterpart to ShowLoopControls, which shows these controls greyed. The first pulse that
        // gets through makes the long run available.
        if (HandlerActive() || mRepeatCount >= 2)
            for (QWidget* w : std::initializer_list<QWidget*>{lblRepTest, lblRepTestFld, chkBoxRepTest}) w->setEnabled(true);
        // With bins in use but no pass/fail data in this report, ShowBin gets an empty value and
        // shows a red X.
        if (mNumBins > 0) ShowBin(pf);
    }
    // Reads the operating parameters back, so gain, delay and preload on the page show what the
    // system holds after the report.
    LoadOpParams();
}

// Ends a test. Message, flags and buttons are settled first and bTestRunning is cleared after
// them, since the waiting loops take that flag as the sign that the outcome can be read.
void frmPulseTestRun::OnCompleted(Variant& testState, bool bCanceled) {
    mNumTested = ElemInt(testState, kPPNumTested, mNumTested);
    // Whatever the engine reports last, its run has ended: a stop that timed
    // out no longer holds the next test back.
    bAbortPending = false;
    // Inside a loop the file and graph buttons stay off until the loop itself ends; here they are
    // meant for single tests.
    if (SetupBool(kSPDataFileAvail) && !bLoopActive && mNumTested >= 1) {
        ToggleEnabled(SonicClickEditDatafileBtn, true);
        // From the fifth test on, Graphs_Click asks the engine for a histogram as well.
        if (mNumTested >= 5) bHistogram = true;
    }
    // After a cancel the supply counts as off, so the next start calls PowerStart. bPowerRestart
    // is also the sign on which RunRepeatLoop stops.
    if (bCanceled) {
        bPowerRestart = true;
        bPowerOn = false;
        if (bHistogram || bFileHasData) ToggleEnabled(SonicClickGraphsBtn, true);
        const bool wasRed = mMsgRed;
        const QString text = MessageText();
        // A mere start notice or a normal text is replaced, but a red message is kept with the
        // notice behind it, so the reason for the abort stays readable.
        if (text.contains(QStringLiteral("Test started")) || !wasRed) SetMsg(QStringLiteral("Pulse test aborted!"), true);
        else SetMsg(text + QStringLiteral(" ") + QStringLiteral("Pulse test aborted!"), true);
    } else {
        bPowerRestart = false;
        if (!bLoopActive) {
            ToggleEnabled(SonicClickGraphsBtn, true);
            ToggleEnabled(SonicClickVerifyBtn, StartAllowed());
        }
        modPageLayout::SetStatusText(QString(), this);
        const QString text = MessageText();
        SetMsgRed(text.contains(QStringLiteral("Error")));
        QString suffix;
        // The loops raise mConsecutiveErrors only after this method has returned, so a value of 2
        // here means that the present error is the third in a row.
        if (bPulseError && bLoopActive && mConsecutiveErrors == 2)
            suffix = QStringLiteral(" Repeat test aborted - 3 consecutive errors!");
        else if (!text.contains(QStringLiteral("completed")) && !bPulseError)
            suffix = QStringLiteral(" Pulse test completed!");
        SetMsg(text + suffix, mMsgRed);
    }
    bGraphStale = true;
    LoadOpParams();
    // The test just written fixes the conditions of the data file; the isEnabled() check avoids
    // locking the controls again after each test.
    if (mNumTested >= 1 && SetupBool(kSPDataFileAvail) && frmTestControl->isEnabled()) SetTestControlsEnabled(false);
    bTestRunning = false;
    if (!bLoopActive) IdleControls();
    if (bTimerAllowed) TimerTc->start();
    else TimerTc->stop();
}

// Asks the engine to stop and waits for its Completed. asked is the start of the wait in real
// milliseconds, so time already spent inside AbortRun counts towards the 5 seconds.
void frmPulseTestRun::AbortTest(qint64 asked) {
    ToggleEnabled(SonicClickStopTestBtn, false);
    if (mTestPulse) {
        // A failing abort call must not skip the wait below, which also takes care of a test that
        // does not end.
        try {
            mTestPulse->AbortRun();
        } catch (...) {
        }
    }
    modPulsePages::WaitFor([this] { return !bTestRunning; }, kAbortWaitSeconds, asked);
    // Still running after the wait: the page is released so that it can be used or left, while
    // bAbortPending blocks new pulses until the engine confirms the end.
    if (bTestRunning) {
        bTestRunning = false;
        // No test starts before the engine's Completed confirms the end.
        bAbortPending = true;
        // The operator may be looking at another form by now, so the notice goes to the active one
        // and falls back to this page.
        Form* active = FormRuntime::Instance().ActiveForm();
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."), active ? active : this);
        IdleControls();
    }
}

void frmPulseTestRun::Stop_Click() {
    const bool handler = HandlerActive();
    if (!handler && !bTestRunning) return;
    // A running test is aborted without a question. When a handler run is between two tests
    // nothing is under current, so the operator is asked first and the loop ends at its next
    // check.
    if (bTestRunning || !bLoopActive) {
        // The wait counts from the operator's request: a server that takes
        // longer than that to take the abort is late as well.
        AbortTest(modPulsePages::RealMs());
        // AbortTest ends just the present test; without this request the loop would go on with the
        // next one.
        if (bLoopActive) bStopRequested = true;
    } else {
        const QString q = handler ? QStringLiteral("Do you really want to stop Auto-Handler testing?")
                                  : QStringLiteral("Do you really want to stop repetitive testing?");
        if (Desktop::MsgBox(q, Desktop::vbYesNo | Desktop::vbExclamation) != Desktop::vbNo) bStopRequested = true;
    }
}

// Common way out for Home and Back. It refuses during a pulse, ends loops, switches the supply off
// through Cleanup and only then changes the page.
void frmPulseTestRun::LeavePage(bool home) {
    if (bTestRunning) {
        modPageLayout::SetStatusText(QStringLiteral("Wait until pulse is completed!"), this);
        modSound::ErrorSound();
        return;
    }
    // Between two steps of a loop the loop ends first: it reads the request
    // before its next test, so no pulse follows on a page no longer shown.
    if (bLoopActive) bStopRequested = true;
    // Set only if the endurance loop runs. A stop request without a running loop would make
    // KillerTest_Click return at once from then on.
    bKillerStop = bKillerRunning;
    if (frmPulseTestGraphT::Exists()) {
        frmPulseTestGraphT::Instance().SetGrSaved(true);
        frmPulseTestGraphT::Instance().RestoreQuadMode();
    }
    Cleanup();
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}
void frmPulseTestRun::Home_Click() { LeavePage(true); }
void frmPulseTestRun::Back_Click() { LeavePage(false); }

// Switches off, saves and greys the page before it is left. bFirstActivate has two readers: the
// next activation, which then initialises fully, and a loop still unwinding, which sees that the
// page was left and does not touch its buttons.
void frmPulseTestRun::Cleanup() {
    if (mTestPulse) {
        // A failure to switch off must not keep the parameters below from being saved.
        try {
            mTestPulse->PowerFinish();
        } catch (...) {
        }
    }
    bPowerRestart = false;
    bPowerOn = false;
    SaveRunParams();
    if (modPulsePages::SysParamInt(kSP_AnalyzerMode) < -1) {
        if (auto sys = Sys()) {
            Variant info;
            TestTypes t = kTestPulse;
            sys->GetSetupData(t, info);
            bool ok = false;
            sys->ReadSetupFile(kTestPulse, info, ok);
        }
    }
    SaveMeasureDelay();
    for (SonicClickButton* b : {Banner.SonicClickHelpBtn, SonicClickBeginTestBtn, SonicClickGraphsBtn, SonicClickVerifyBtn,
                                SonicClickEditDatafileBtn, cmdAccuracyEstimate})
        ToggleEnabled(b, false);
    bHistogram = false;
    TimerTc->stop();
    bFirstActivate = true;
    bSkipActivateGraph = bSkipActivateAccuracy = bSkipActivateKeyMap = false;
}

void frmPulseTestRun::EditDatafile_Click() {
    const auto& g = G();
    const QString path = g.gDataDir + modPulsePages::TestDir(kDirPulse) + FieldText(g.gSetupData, kSFileName) +
                         QStringLiteral("/") + FieldText(g.gSetupData, kSPDataFileName);
    // The editor gets the path as its one argument; no command line is built.
    modPageFrame::EditTextFile(path);
    // The edit may have changed the number of tests and the next ID, so both are taken from the
    // engine again before the next test; until then the count is left blank.
    bResetupPending = true;
    LabelCurrSampleValue->clear();
}

void frmPulseTestRun::Graphs_Click() {
    if (bTestRunning || !mTestPulse) return;
    const auto& g = G();
    // The graph page drops its data when it is left: an unloaded page is
    // filled again even when no test ran since.
    const bool pageEmpty = !frmPulseTestGraphT::Exists() || !frmPulseTestGraphT::Instance().IsLoaded();
    // Fresh data is fetched after a test, for a file that already had tests, or for a page that
    // lost its content. Otherwise the data already in mGraphData is still on the graph page.
    if (bGraphStale || bFileHasData || pageEmpty) {
        mGraphData = Variant();
        mTestPulse->GetGraphData(int16_t(mShownSubTest), bHistogram, mGraphData);
        frmPulseTestGraphT& page = frmPulseTestGraphT::Instance();
        bool histo = bHistogram, redraw = false;
        page.UpdateData(mGraphData, histo, redraw);
        page.SetupFName(FieldText(g.gSetupData, kSFileName));
        page.SaveBmpName(SetupBool(kSPDataFileAvail) ? FieldText(g.gSetupData, kSPDataFileName)
                                                     : FieldText(g.gSetupData, kSFileName) + QStringLiteral("_Pul.txt"));
        bGraphStale = false;
    }
    // If the engine delivered nothing, the page stays where it is. The skip flag is set before the
    // change of page, so that coming back does not start an initialisation.
    if (!mGraphData.isEmpty()) {
        bSkipActivateGraph = true;
        modPageStack::GoToPage(this, &frmPulseTestGraphT::Instance());
    }
}

// ---- results ----------------------------------------------------------------

void frmPulseTestRun::ResetResultsDisplay() {
    // Empties counters, rows, summary labels and grid for the subtests now in mSubTests.
    // mCurrentRow becomes 1 although no row exists, which is why GetAccuracyEstimate also tests
    // for an empty row.
    mNumTested = 0;
    mRowCount = 0;
    mCurrentRow = 1;
    lblDeltaData->setText(mSenseMode == kPulseSenseTypeDeltaVj ? QStringLiteral("Vj (mV)") : QStringLiteral("Tj (°C)"));
    mLastActiveSubTest = 1;
    for (int i = 1; i <= 8; ++i) {
        QLabel* l = lblTjDataFld(i - 1);
        l->clear();
        const bool active = mSubTests[size_t(i)].active;
        l->setEnabled(active);
        optSubTest(i - 1)->setEnabled(active);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, active ? QColor(0xFF, 0xFF, 0xC0) : QColor(0xC0, 0xC0, 0xC0));
        l->setPalette(p);
        // Ends up as the highest active number: with subtests 1 and 3 active it is 3, and
        // AddResultRow refuses reports for 4 and above.
        if (active) mLastActiveSubTest = i;
    }
    for (auto& sub : mResultRows) sub.fill(QString());
    mRowWritten.fill(false);
    // If button 1 is already chosen there is no change to react to, so the view is reset directly;
    // otherwise choosing it leaves that work to the Click handler.
    if (optSubTest(0)->Value()) {
        mShownSubTest = 1;
        FillMeasureGrid();
    } else {
        optSubTest(0)->SetValue(true);
    }
    // Needed because FillMeasureGrid returns without touching the old lines when the row count is
    // 0.
    GridMeasure->RemoveAll();
}

// Stores one report as a text row. Subtest 1 opens a new row and the later subtests of the same
// test fill that row in their own table, so the engine has to report subtest 1 first.
void frmPulseTestRun::AddResultRow(int subTest, const QString& devId, const Variant& data) {
    if (subTest < 1 || subTest > mLastActiveSubTest || data.isEmpty()) return;
    if (subTest == 1) {
        // With 200 rows in store the oldest is dropped and the others move up: row 2 becomes row 1
        // and the new test goes to row 200. The written marks move along, so each stays with its
        // row.
        if (mRowCount >= kMaxRows) {
            for (auto& sub : mResultRows)
                for (int r = 1; r < kMaxRows; ++r) sub[size_t(r)] = sub[size_t(r + 1)];
            for (int r = 1; r < kMaxRows; ++r) mRowWritten[size_t(r)] = mRowWritten[size_t(r + 1)];
            mCurrentRow = kMaxRows;
        } else {
            mCurrentRow = mRowCount + 1;
        }
        // Counts on beyond 200, so after 205 tests it is 205 while 200 rows are kept; readers
        // limit it with kMaxRows.
        ++mRowCount;
        mRowWritten[size_t(mCurrentRow)] = bOutputThisTest;
    }
    const bool batchItem = bBatch && chkBoxRepTest->Value() == vbChecked;
    QString testNum;
    // The first field is also what UndoLastTest reads back. With 12 tested, a normal test gives
    // "12" and a Verify gives "12V", both read as 12, while "-" reads as 0 and marks a row without
    // a number in the data file.
    if (bPulseError || bTrialPulse) testNum = QStringLiteral("-");
    else if (mTestStartType == kTestStartVerify) testNum = QString::number(mNumTested) + QStringLiteral("V");
    else if (bBatch && chkBoxRepTest->Value() != vbChecked) testNum = QStringLiteral("-");
    else testNum = QString::number(mNumTested);
    QString id = devId;
    // Batch item 3 of device 7 is shown as "7C".
    if (batchItem) {
        if (id.isEmpty()) id = QStringLiteral("1");
        id += BatchLetter(mRepeatIndex);
    }
    // Without a temperature result the last two fields are left empty but not dropped, so the
    // field numbers stay the same in both modes.
    const bool tj = mSenseMode != kPulseSenseTypeDeltaVj;
    const QStringList fields{testNum,
                             id,
                             ElemText(data, kPDataPwr),
                             ElemText(data, kPDataDeltaVj),
                             tj ? ElemText(data, kPDataDeltaTj) : QString(),
                             tj ? ElemText(data, kPDataZ) : QString()};
    mResultRows[size_t(subTest)][size_t(mCurrentRow)] = fields.join(QLatin1Char(','));
    FillMeasureGrid();
    // The grid counts from 0 and the store from 1. ShowSubTestValues goes by the selected line, so
    // the selection has to come first.
    GridMeasure->SelectRow(mCurrentRow - 1);
    ShowSubTestValues();
}

// Shows the stored rows of mShownSubTest and selects the newest. With no rows just the caption
// changes, so a caller that wants an empty grid clears it itself.
void frmPulseTestRun::FillMeasureGrid() {
    GridMeasure->SetCaption(QStringLiteral("Measurement Data ") + QStringLiteral("( SubTest ") +
                            QString::number(mShownSubTest) + QStringLiteral(" )"));
    if (mRowCount == 0) return;
    GridMeasure->RemoveAll();
    const int n = std::min(mRowCount, kMaxRows);
    for (int r = 1; r <= n; ++r) GridMeasure->AddItem(mResultRows[size_t(mShownSubTest)][size_t(r)]);
    GridMeasure->SelectRow(n - 1);
}

// Shows the selected test across the eight subtests, rounded to whole units: a stored 72.6 appears
// as 73. Without a selected row the labels are just cleared.
void frmPulseTestRun::ShowSubTestValues() {
    const int r = GridMeasure->Rows() > 0 ? GridMeasure->Row() + 1 : 0;
    for (int i = 1; i <= 8; ++i) {
        QLabel* l = lblTjDataFld(i - 1);
        l->clear();
        if (r < 1 || r > kMaxRows) continue;
        // Field 4 is Delta Vj and field 5 Delta Tj, matching the unit that ResetResultsDisplay put
        // in front of the labels.
        const QString v =
            GetCsvField(mResultRows[size_t(i)][size_t(r)], mSenseMode == kPulseSenseTypeDeltaVj ? 4 : 5).trimmed();
        if (IsNumeric(v)) l->setText(QString::number(VB::CLng(Variant(v.toDouble()))));
    }
}

// Shows the sorting result and also stores it: mBinNumber set here is what RunHandlerLoop sends to
// the handler, so this is more than display.
void frmPulseTestRun::ShowBin(const Variant& pf) {
    QPalette p = lblBinNumFld->palette();
    auto colour = [&](bool red) {
        p.setColor(QPalette::WindowText, red ? QColor(255, 0, 0) : QColor(0, 0xFF, 0));
        lblBinNumFld->setPalette(p);
    };
    if (pf.isEmpty()) {
        colour(true);
        lblBinNumFld->setText(QStringLiteral("X"));
        return;
    }
    mBinNumber = ElemInt(pf, kPFDataBin, 0);
    const bool passed = ElemBool(pf, kPFDataPassed);
    colour(false);
    if (HandlerActive()) {
        // With a handler, bin 0 stands for no match and goes to the reject bin behind the last
        // one: with 4 bins it shows 5, the number the handler is sent.
        lblBinNumFld->setText(QString::number(mBinNumber == 0 ? mNumBins + 1 : mBinNumber));
    } else if (!passed) {
        colour(true);
        lblBinNumFld->setText(QStringLiteral("F"));
    } else if (mNumBins < 2) {
        // With fewer than two bins a number would say nothing more than pass, so a "P" is shown in
        // its place.
        lblBinNumFld->setText(QStringLiteral("P"));
    } else {
        lblBinNumFld->setText(QString::number(mBinNumber));
    }
}

// Takes the newest row off the page and, if it was saved, out of the data file. The row text, old
// count and written mark are read before anything is cleared, because the file step further down
// depends on them.
void frmPulseTestRun::UndoLastTest() {
    if (mRowCount <= 0) return;
    // After more than 200 tests the newest row is in slot 200, whatever the count says.
    const int newest = mRowCount > kMaxRows ? kMaxRows : mRowCount;
    const QString text = mResultRows[1][size_t(newest)];
    const int oldCount = mRowCount;
    --mRowCount;
    mCurrentRow = mRowCount >= kMaxRows ? kMaxRows : oldCount;
    const bool written = mRowWritten[size_t(newest)];
    // The removed row is no result any more.
    for (auto& sub : mResultRows) sub[size_t(newest)].clear();
    mRowWritten[size_t(newest)] = false;
    if (mRowCount > 0) FillMeasureGrid();
    else GridMeasure->RemoveAll();
    ShowSubTestValues();
    // "12V" gives 12 and leads to the file step; "-" gives 0, so a trial or failed pulse leaves
    // the file and the count alone.
    const double testNum = VB::Val(GetCsvField(text, 1));
    if (testNum < 1) return;
    // A step of a repeat run that was not saved has no row in the data file:
    // trimming at its number would take the last saved test out instead.
    if (!written) return;
    if (mTestPulse) mTestPulse->TrimDataFileAt(int32_t(testNum));
    // Lowered only together with the file, so the shown count keeps matching the number of saved
    // tests.
    --mNumTested;
    LabelCurrSampleValue->setText(QString::number(mNumTested));
}

// Fills result with two values for the current row: Z, and the size of the slope over Delta Tj.
// With a calibration value of 450 the slope is 0.9, and a Delta Tj of 45 gives 0.02. On bad
// numbers, an empty row or a failed conversion result is left untouched.
void frmPulseTestRun::GetAccuracyEstimate(int16_t subTest, int16_t channel, Variant& result) {
    try {
        if (subTest < 1 || subTest > 8 || mCurrentRow < 1 || mCurrentRow > kMaxRows) return;
        const QString text = mResultRows[size_t(subTest)][size_t(mCurrentRow)];
        if (text.trimmed().isEmpty()) return;
        const float dTj = float(VB::Val(GetCsvField(text, 5)));
        const float z = float(VB::Val(GetCsvField(text, 6)));
        const float slope = float(VB::CSng(Elem2(mCalibArray, channel, 1)) * 0.002);
        VBArray r = VBArray::Variants(1, 2);
        r.set(1, Variant(z));
        // A Delta Tj of 0 gives an empty text instead of a division by zero.
        r.set(2, dTj == 0 ? Variant(QString()) : Variant(std::abs(double(slope) / double(dTj))));
        result = Variant(r);
    } catch (...) {
    }
}

void frmPulseTestRun::AccuracyEstimate_Click() {
    // Blocks a second opening. The flag stays set until Form_Activate uses it up, which also keeps
    // the results in place when the modal window closes.
    if (bSkipActivateAccuracy) return;
    bSkipActivateAccuracy = true;
    int sub = 1;
    for (int i = 0; i < 8; ++i)
        if (optSubTest(i)->Value()) sub = i + 1;
    frmPulseTestAccuracyEstimate& w = frmPulseTestAccuracyEstimate::Instance();
    w.Setup(int16_t(sub), mTestInfo, bTestRunning);
    w.Show(vbModal);
}

// ---- run parameters ---------------------------------------------------------

void frmPulseTestRun::InitRunParams() {
    // Puts the stored duration and magnitude into the boxes and the arrows back to their middle
    // position.
    UpDownCurrent->setVisible(true);
    txtBoxPPDuration->SetText(modNumFormat::FormatToDigits(Field(G().gSetupData, kSPDur), 4));
    mLastCurrentStep = 500;
    // The step value is set to 500 before and after this call. The Change handler thus sees a
    // difference of 0 and does not step the magnitude while the page is being filled.
    UpDownCurrent->SetValue(500);
    mLastCurrentStep = 500;
    TextCurrent->SetText(modNumFormat::FormatReading(mPulseMagnitude));
}

// Reads the system's operating parameters into the controls. A missing element falls back to the
// present value of its control, and without a system nothing changes.
void frmPulseTestRun::LoadOpParams() {
    auto sys = Sys();
    if (!sys) return;
    try {
        mOpParams = sys->OpParams();
        UpDownServoGain->SetValue(ElemInt(mOpParams, kOpPGain, UpDownServoGain->Value()));
        UpDownMeasureDelay->SetValue(ElemInt(mOpParams, kOpPMeasDelay, UpDownMeasureDelay->Value()));
        TextPreload->SetText(VB::Format(Elem(mOpParams, kOpPPreload), QStringLiteral("0.000")));
    } catch (...) {
    }
}

// Writes delay and duration from the controls to the setup data, the operating parameters and the
// setup file. The duration is clamped before it is read, so the stored value is the one left in
// the box.
void frmPulseTestRun::SaveRunParams() {
    auto& g = G();
    SetField(g.gSetupData, kSPMeasureDelay, Variant(int32_t(UpDownMeasureDelay->Value())));
    modNumericEntry::ClampTextValue(txtBoxPPDuration, 0.005f, 6.0f);
    SetField(g.gSetupData, kSPDur, Variant(float(VB::Val(txtBoxPPDuration->Text()))));
    SaveMeasureDelay();
    if (auto sys = Sys()) {
        Variant copy = g.gSetupData;
        sys->WriteSetupFile(kTestPulse, copy);
    }
}

// Does nothing until LoadOpParams has delivered an array, because an empty value has no slot to
// write the delay to.
void frmPulseTestRun::SaveMeasureDelay() {
    if (!mOpParams.isArray()) return;
    mOpParams.array().set(kOpPMeasDelay, Variant(int32_t(UpDownMeasureDelay->Value())));
    if (auto sys = Sys()) {
        Variant p = mOpParams;
        sys->let_OpParams(p);
    }
}

// Sets the delay in the setup data, the setup file and the operating parameters. The guard stops a
// nested call, which could come back through a control that is changed in here.
void frmPulseTestRun::UpdateMeasureDelay(int32_t delay, bool bUpdateControls) {
    if (bInUpdateMeasureDelay) return;
    bInUpdateMeasureDelay = true;
    try {
        auto& g = G();
        // Stays -1 if the stored delay cannot be read, so a delay of 0 or more counts as changed
        // and is written.
        int32_t stored = -1;
        try {
            stored = VB::CLng(Field(g.gSetupData, kSPMeasureDelay));
        } catch (...) {
        }
        auto sys = Sys();
        // The file is written only for a real change; the operating parameters below are brought
        // into line in either case.
        if (stored != delay) {
            SetField(g.gSetupData, kSPMeasureDelay, Variant(delay));
            if (sys) {
                Variant copy = g.gSetupData;
                sys->WriteSetupFile(kTestPulse, copy);
            }
        }
        if (mOpParams.isArray()) {
            mOpParams.array().set(kOpPMeasDelay, Variant(delay));
            if (sys) {
                Variant p = mOpParams;
                sys->let_OpParams(p);
            }
        }
        if (bUpdateControls) UpDownMeasureDelay->SetValue(delay);
    } catch (...) {
    }
    // Placed behind the catch so that it also runs after a failure; otherwise a single error would
    // block later updates.
    bInUpdateMeasureDelay = false;
}

// Locks or frees the test conditions as a whole. bKeysEnabled goes with it, because the Ctrl
// shortcuts in Form_KeyUp change the same values without passing through the controls.
void frmPulseTestRun::SetTestControlsEnabled(bool b) {
    frmTestControl->setEnabled(b);
    bKeysEnabled = b;
    for (QWidget* w : std::initializer_list<QWidget*>{
             LabelMeasureDelay, LabelMeasureDelayUnits, TextMeasureDelay, UpDownMeasureDelay, LabelServoGain, TextServoGain,
             UpDownServoGain, LabelCurrent, LabelUnitsPPMagnitude, TextCurrent, UpDownCurrent, LabelDuration,
             LabelUnitsPPDuration, txtBoxPPDuration, LabelPreload, LabelPreloadUnits, TextPreload})
        w->setEnabled(b);
}

// Moves the magnitude one step up or down and stores it. Up multiplies by 1.1 and down by 0.909,
// so 10 becomes 11 and then 9.999; the result is held between gCurrLo and gCurrHi.
void frmPulseTestRun::StepPulseCurrent(bool bUp, bool bMoveStepControl) {
    auto& g = G();
    float m = SetupSingle(kSPMagnitude, g.gCurrLo);
    if (bUp) {
        if (m < g.gCurrHi) {
            m = float(double(m) * 1.1);
            if (m > g.gCurrHi) m = g.gCurrHi;
        }
    } else if (m > g.gCurrLo) {
        m = float(double(m) * 0.909);
        if (m < g.gCurrLo) m = g.gCurrLo;
    }
    if (bMoveStepControl) {
        // The control's own change steps the same value from the same start;
        // this store comes last, so the magnitude moves one step in all.
        mLastCurrentStep = UpDownCurrent->Value() + (bUp ? 1 : -1);
        // mLastCurrentStep already holds the new value, so the difference found by
        // CurrentStep_Change is 0 and that call adds no step of its own.
        UpDownCurrent->SetValue(mLastCurrentStep);
    }
    TextCurrent->SetText(modNumFormat::FormatReading(m));
    // Read back from the control, since at either end of its range it may not have taken the value
    // asked for.
    mLastCurrentStep = UpDownCurrent->Value();
    // Changes the data in memory only; the setup file follows when SaveRunParams runs, before the
    // next pulse or on leaving the page.
    SetField(g.gSetupData, kSPMagnitude, Variant(m));
    mPulseMagnitude = m;
}

// Only the direction counts: a jump of the arrows from 500 to 503 still makes one step. During a
// test the change is ignored, so the magnitude of the running pulse stays as stored.
void frmPulseTestRun::CurrentStep_Change() {
    if (bTestRunning) return;
    const int diff = UpDownCurrent->Value() - mLastCurrentStep;
    if (diff != 0) StepPulseCurrent(diff >= 1, false);
}

void frmPulseTestRun::TimerTick() {
    // Keeps a tick from running inside another one, should events be handled while the buttons are
    // restyled.
    if (bInTick) return;
    bInTick = true;
    // The tick keeps the start buttons in step; it never lifts a greying the
    // page chose (magnitude out of range, Tr, a stop not yet confirmed).
    if (!bTestRunning) EnableStartButtons(!bLoopActive);
    bInTick = false;
}

// ---- keys -------------------------------------------------------------------

void frmPulseTestRun::ShowKeyMap() {
    // Set before the modal window opens, because the activation that follows its closing would
    // otherwise be taken for a return to the page.
    bSkipActivateKeyMap = true;
    frmPulseTestKeyMap::Instance().Show(vbModal);
}

// During a test or loop F1 (112) and Space (32) are swallowed by setting the code to 0, so neither
// opens the help nor presses the button that has the focus. Shortcuts such as Alt+F1 for Stop
// still arrive through Form_KeyUp.
void frmPulseTestRun::Form_KeyDown(int& KeyCode, int Shift) {
    if (!(bTestRunning || bLoopActive)) return;
    if (KeyCode == 112 && Shift == 0) {
        KeyCode = 0;
        SetMsg(QStringLiteral("Help is disabled during a test."), true);
        modSound::AlertBeep();
    } else if (KeyCode == 32) {
        KeyCode = 0;
    }
}

// While Begin Test is enabled, Space belongs to Form_KeyUp, which starts the test; dropping the
// character here keeps the control with the focus from using it too.
void frmPulseTestRun::Form_KeyPress(int& KeyAscii) {
    if (KeyAscii == 32 && SonicClickBeginTestBtn->isEnabled()) KeyAscii = 0;
}

// The page's shortcuts, by virtual key code: 112 to 119 are F1 to F8. Those that change test
// conditions need params, that is, unlocked controls and an analyzer mode above -1.
void frmPulseTestRun::Form_KeyUp(int& KeyCode, int Shift) {
    const bool ctrl = Shift & vbCtrlMask, alt = Shift & vbAltMask, shift = Shift & vbShiftMask;
    const bool params = bKeysEnabled && modPulsePages::SysParamInt(kSP_AnalyzerMode) > -1;
    // The change goes to the system first and the box is filled from what LoadOpParams reads back.
    // Ctrl+F1 takes a preload of 0.500 to 0.505 and Ctrl+F2 takes it back.
    auto preload = [this](double delta) {
        if (!mOpParams.isArray()) return;
        const double v = modPulsePages::ElemDbl(mOpParams, kOpPPreload, 0) + delta;
        mOpParams.array().set(kOpPPreload, Variant(float(v)));
        if (auto sys = Sys()) {
            Variant p = mOpParams;
            sys->let_OpParams(p);
        }
        LoadOpParams();
    };
    switch (KeyCode) {
        case 112:
            if (alt) Stop_Click();
            else if (ctrl && params) preload(0.005);
            break;
        case 113:
            if (ctrl) {
                if (params) preload(-0.005);
            } else {
                Back_Click();
            }
            break;
        case 114:
            // 38 and 40 are the codes of the Up and Down arrow keys, so these shortcuts step the
            // control just as its arrow keys would.
            if (ctrl && params) modEntryFields::UpDownArrowKey(UpDownMeasureDelay, 38);
            break;
        case 115:
            if (ctrl) {
                if (params) modEntryFields::UpDownArrowKey(UpDownMeasureDelay, 40);
            } else if (SonicClickGraphsBtn->isEnabled()) {
                Graphs_Click();
            }
            break;
        case 116:
            // Here the arrow control is moved along, unlike in CurrentStep_Change, where it has
            // already moved by itself.
            if (ctrl && params && !bTestRunning) StepPulseCurrent(true, true);
            break;
        case 117:
            if (ctrl) {
                if (params && !bTestRunning) StepPulseCurrent(false, true);
            } else if (!shift && !bTestRunning && !bLoopActive && StartAllowed()) {
                // F6 starts a Verify test only where Verify could be pressed.
                StartPulseTest(kTestStartVerify);
            }
            break;
        case 118:
            if (ctrl && params) modEntryFields::UpDownArrowKey(UpDownServoGain, 38);
            break;
        case 119:
            if (ctrl && params) modEntryFields::UpDownArrowKey(UpDownServoGain, 40);
            break;
        case 33:
            if (cmdAccuracyEstimate->isEnabled()) AccuracyEstimate_Click();
            break;
        case 36: ShowKeyMap(); break;
        case 32:
            // Space starts a test under the same conditions as the button, but not inside a loop,
            // whose pauses leave bTestRunning false.
            if (SonicClickBeginTestBtn->isEnabled() && !bLoopActive && !bTestRunning) {
                KeyCode = 0;
                BeginTest_Click();
            }
            break;
        case 46:
            // Delete (46) empties the device ID and puts the cursor there, unless the operator is
            // editing a box, where the key has its usual meaning.
            if (!bDurationFocused && !bDevIdFocused && !TypingInBox()) {
                TxtBoxDevId->SetText(QString());
                TxtBoxDevId->setFocus();
                TxtBoxDevId->SetSelStart(0);
            }
            break;
        default:
            // Codes 48 to 57 are the digits of the main keyboard and 96 to 105 those of the number
            // pad. With Ctrl or Alt held they are left alone.
            if (((KeyCode >= 48 && KeyCode <= 57) || (KeyCode >= 96 && KeyCode <= 105)) && !bDurationFocused &&
                !bDevIdFocused && !TypingInBox() && !ctrl && !alt) {
                // Number pad 5 arrives as 101 and gives 5, main keyboard 5 arrives as 53 and gives
                // 5 too.
                const int digit = KeyCode >= 96 ? KeyCode - 96 : KeyCode - 48;
                TxtBoxDevId->SetText(QString::number(digit));
                TxtBoxDevId->setFocus();
                // The digit replaces the old ID, and the cursor goes behind it so that the digits
                // typed next are appended.
                TxtBoxDevId->SetSelStart(1);
            }
            break;
    }
}

// A box being typed into takes its digits and Delete itself: the device-ID
// keys are for the page (its grid, its buttons), not for the duration, delay
// or gain box.
bool frmPulseTestRun::TypingInBox() const {
    // The focus must be on an editable line edit of this window. A grid, a button or a read-only
    // box does not count, so digits typed there go to the device ID.
    auto* focus = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return focus && focus->window() == this && focus->isEnabled() && !focus->isReadOnly();
}

// ---- loops ------------------------------------------------------------------

QString frmPulseTestRun::BatchLetter(int item) { return item >= 1 ? QString(QChar(char16_t(u'A' + item - 1))) : QString(); }

// Tells whether a row's test was sent for output to the data file; rows outside 1 to 200 count as
// not written.
bool frmPulseTestRun::RowWritten(int row) const {
    return row >= 1 && row <= kMaxRows && mRowWritten[size_t(row)];
}

// Shows the controls for a batch, a handler or a repeat run. FullInitialisation has hidden them
// all before, so with fewer than two repeats and no handler a plain return leaves them hidden.
void frmPulseTestRun::ShowLoopControls() {
    if (bBatch) {
        chkBoxRepTest->SetValue(vbUnchecked);
        chkBoxRepTest->setVisible(true);
        lblRepTest->setText(QStringLiteral("Batch Run"));
        lblRepTest->setVisible(true);
        lblTestSelect->setVisible(true);
        cbTestSelect->setVisible(true);
        for (QWidget* w : std::initializer_list<QWidget*>{lblRepTest, chkBoxRepTest, lblTestSelect, cbTestSelect})
            w->setEnabled(true);
        return;
    }
    if (!HandlerActive() && mRepeatCount < 2) return;
    lblRepTest->setText(QStringLiteral("Repetitive Testing:"));
    lblRepTestFld->setText(HandlerActive() ? QStringLiteral("Auto-Handler")
                                           : QStringLiteral("1 of ") + QString::number(mRepeatCount));
    chkBoxRepTest->SetValue(vbUnchecked);
    // A run of many tests starts only after one test has delivered a pulse.
    for (QWidget* w : std::initializer_list<QWidget*>{lblRepTest, lblRepTestFld, chkBoxRepTest}) {
        w->setVisible(true);
        // OnProgress enables them as soon as a test has delivered a pulse; batch controls above
        // need no such test.
        w->setEnabled(false);
    }
}

// Fills the list with one letter per item, so 3 items give A, B and C, and makes the first one
// current.
void frmPulseTestRun::FillBatchItems() {
    cbTestSelect->Clear();
    for (int i = 1; i <= mRepeatCount; ++i) cbTestSelect->AddItem(BatchLetter(i));
    if (cbTestSelect->ListCount() > 0) cbTestSelect->SetListIndex(0);
    mRepeatIndex = 1;
}

void frmPulseTestRun::TestSelect_Click() {
    const QString t = cbTestSelect->Text();
    // Turns the letter back into the item number: "C" gives 3. This is the inverse of BatchLetter,
    // so both have to change together.
    if (!t.isEmpty()) mRepeatIndex = t.at(0).unicode() - u'A' + 1;
}

// Checking or clearing the box starts the count over: back to step 1, or to the first item of a
// batch. With fewer than two repeats there is no count to reset.
void frmPulseTestRun::RepTest_Click() {
    if (mRepeatCount < 2) {
        if (HandlerActive()) lblRepTestFld->setText(QStringLiteral("Auto-Handler"));
        return;
    }
    mRepeatIndex = 1;
    if (bBatch) {
        if (cbTestSelect->ListCount() > 0) cbTestSelect->SetListIndex(0);
    } else {
        lblRepTestFld->setText(QStringLiteral("1 of ") + QString::number(mRepeatCount));
    }
}

bool frmPulseTestRun::ThinnedStep() const {
    // Only the steps of a repeat run are thinned: every batch item and every
    // handled part is written.
    if (!bLoopActive || bBatch || HandlerActive() || !SetupBool(kSPDataFileAvail)) return false;
    // With 50 repeats mSaveEvery is 5, so steps 4, 9, 14 and so on up to 49 are saved, and step 50
    // as the last one. The max() guards against a remainder by 0.
    const bool saved = (mRepeatIndex + 1) % std::max(mSaveEvery, 1) == 0 || mRepeatIndex < 1 ||
                       mRepeatIndex >= mRepeatCount || mSaveEvery < 2;
    return !saved;
}

// Returns at once when no test is running, which also covers a start that was refused; callers
// need not check first.
void frmPulseTestRun::WaitTestDone() {
    // The engine's Completed ends the wait. A test is over within seconds
    // (pulses of at most 6 s, a few trial pulses); one that has not ended
    // after kTestDoneSeconds is aborted as Stop aborts it, and a loop
    // stops after it.
    if (modPulsePages::WaitFor([this] { return !bTestRunning; }, kTestDoneSeconds)) return;
    AbortTest(modPulsePages::RealMs());
    bStopRequested = true;
}

// Repeats the test until the chosen count is reached, a stop is requested, the supply needs a
// restart or three errors follow each other. It stays in this method for the whole run, and the
// waits let events through so that results and Stop can come in.
void frmPulseTestRun::RunRepeatLoop() {
    if (bLoopActive) return;
    bLoopActive = true;
    const int32_t total = mRepeatCount;
    // About ten tests of a repeat run reach the file: 50 repeats give 5, 12 give 1, which saves
    // each step. nearbyint rounds halves to the even number by default, so 25 repeats give 2.
    mSaveEvery = std::max<int32_t>(1, int32_t(std::nearbyint(double(total) / 10.0)));
    mRepeatIndex = 1;
    mConsecutiveErrors = 0;
    do {
        modPageLayout::SetStatusText(QString(), this);
        if (!bBatch) lblRepTestFld->setText(QString::number(mRepeatIndex) + QStringLiteral(" of ") + QString::number(total));
        if (bBatch && mRepeatIndex <= cbTestSelect->ListCount()) cbTestSelect->SetListIndex(mRepeatIndex - 1);
        RunOneTest();
        WaitTestDone();
        // A cancelled test sets bPowerRestart, so the loop ends here even if nobody asked the loop
        // itself to stop.
        if (bStopRequested || bPowerRestart) break;
        // A failed step is repeated with the same number, and a success sets the error count back
        // to 0. A trial pulse does neither: the step is run again and earlier errors still count.
        if (bPulseError) {
            if (++mConsecutiveErrors >= 3) break;
        } else if (!bTrialPulse) {
            ++mRepeatIndex;
            mConsecutiveErrors = 0;
        }
        if (mRepeatIndex > total) break;
        // The interval runs on the monotonic clock: a change of the time of
        // day (midnight) neither stretches nor cuts it.
        const double end = Clock::Monotonic() + mRepeatInterval;
        // The countdown is written only when a new second is reached. For 10 seconds it shows 10
        // first, then 9 once less than 9 seconds are left.
        int32_t shown = mRepeatInterval - 1;
        if (!bBatch) modPageLayout::SetStatusText(QStringLiteral("Time Left to Repeat: ") + QString::number(mRepeatInterval), this);
        while (!bStopRequested) {
            const double left = end - Clock::Monotonic();
            if (left <= 0) break;
            if (!bBatch && left < shown) {
                modPageLayout::SetStatusText(QStringLiteral("Time Left to Repeat: ") + QString::number(shown), this);
                --shown;
            }
            // Waiting in slices of at most 0.1 seconds lets the loop notice a stop or a change of
            // page soon, whatever the interval.
            Clock::Wait(std::min(0.1, left), QEventLoop::AllEvents);
        }
    } while (!bStopRequested);
    // Cleared before the buttons are set, because the code below puts the page in its idle state
    // and StartPulseTest and ThinnedStep also read this flag.
    bLoopActive = false;
    // A loop ended by leaving the page leaves the page as Cleanup left it.
    if (bFirstActivate) return;
    modSound::CompletionSound();
    ToggleEnabled(SonicClickGraphsBtn, true);
    if (SetupBool(kSPDataFileAvail)) ToggleEnabled(SonicClickEditDatafileBtn, true);
    IdleControls();
}

// Sends one command and returns the handler's answer as text; callers take the word "Error" in it
// as failure. Each command is logged with the seconds since the start of the run, its number and
// its data.
QString frmPulseTestRun::HandlerCmd(int32_t cmd, const Variant& data) {
    // Worded with "Error" on purpose for the callers' check, so a missing handler is treated like
    // one that failed to answer properly.
    if (!mPartHandler) return QStringLiteral("Error: no part handler");
    CommPartHandlerCmds c = CommPartHandlerCmds(cmd);
    Variant d = data;
    mHandlerLog << QString::number(Clock::Monotonic() - mHandlerRunStart, 'f', 2) + QLatin1Char(' ') + QString::number(cmd) +
                       QLatin1Char(' ') + (data.isEmpty() ? QString() : VB::CStr(data));
    return mPartHandler->DoCmd(c, d);
}

// Asks for Test-Ready until it comes. False may mean time over, a stop or an error reply; the
// caller tells a stop from the others by bStopRequested.
bool frmPulseTestRun::WaitHandlerReady() {
    // The 30 s run on the monotonic clock, as the repeat interval does.
    const double deadline = Clock::Monotonic() + kHandlerReadySeconds;
    bool ready = false;
    for (;;) {
        if (Clock::Monotonic() >= deadline || ready || bStopRequested) return ready;
        const QString reply = HandlerCmd(kCommPartHdlQueryReady, Variant());
        if (reply.contains(QStringLiteral("Error"))) {
            modPageLayout::SetStatusText(QStringLiteral("Error in getting Part Handler Test-Ready: ") + reply, this);
            return false;
        }
        // An answer holding "TR0" is the one that counts as ready; other answers without "Error"
        // lead to another query.
        if (reply.contains(QStringLiteral("TR0"))) ready = true;
        if (ready) return true;
        // The next query after a pause in which events (Stop) are handled.
        Clock::Wait(std::min(kHandlerQuerySeconds, std::max(0.0, deadline - Clock::Monotonic())),
                    QEventLoop::AllEvents);
    }
}

// Tells the handler where the part goes. The bin is set first, then End-of-Test goes to 1 and back
// to 0, and last the bin returns to 0. The five delays, in tenths of a second, give the handler
// time between the steps, so their order matches these calls.
QString frmPulseTestRun::SendBinAndEndOfTest() {
    const auto& d = G().gHandlerDelays;
    modWaitUtils::WaitTenths(d[0]);
    QString reply = HandlerCmd(kCommPartHdlSetBin, Variant(mBinToSend));
    modWaitUtils::WaitTenths(d[1]);
    for (int16_t level : {int16_t(1), int16_t(0)}) {
        reply = HandlerCmd(kCommPartHdlEndTest, Variant(level));
        // A failed End-of-Test ends the sequence at once, and RunHandlerLoop ends the run on this
        // reply.
        if (reply.contains(QStringLiteral("Error"))) {
            modPageLayout::SetStatusText(QStringLiteral("Failed to set End-of-Test: ") + reply, this);
            return reply;
        }
        modWaitUtils::WaitTenths(d[2]);
    }
    modWaitUtils::WaitTenths(d[3]);
    reply = HandlerCmd(kCommPartHdlSetBin, Variant(int16_t(0)));
    if (reply.contains(QStringLiteral("Error")))
        modPageLayout::SetStatusText(QStringLiteral("Failed to set BIN: ") + reply, this);
    modWaitUtils::WaitTenths(d[4]);
    return reply;
}

// Common end of a handler run. It takes back the repeat count that RunHandlerLoop had set, and if
// the page was left meanwhile it stops there, so that Cleanup's state stays.
void frmPulseTestRun::EndHandlerRun(bool sound) {
    bLoopActive = false;
    mRepeatCount = 0;
    if (bFirstActivate) return;
    if (sound) modSound::CompletionSound();
    modPageLayout::SetStatusText(QString(), this);
    ToggleEnabled(SonicClickGraphsBtn, true);
    ToggleEnabled(SonicClickVerifyBtn, bMagnitudeOk);
    if (SetupBool(kSPDataFileAvail)) ToggleEnabled(SonicClickEditDatafileBtn, true);
    IdleControls();
}

// Tests part after part: wait for Test-Ready, run the test, send the bin and End-of-Test, and
// start over. It ends on a stop, a missing ready signal, repeated timed-out calls or a handler
// error.
void frmPulseTestRun::RunHandlerLoop() {
    // Read at each start, so SendBinAndEndOfTest works with the delays now in the settings.
    modIniFiles::ReadHandlerDelays();
    if (bLoopActive) return;
    bLoopActive = true;
    mRepeatCount = 5;
    mHandlerLog.clear();
    mHandlerRunStart = Clock::Monotonic();
    for (SonicClickButton* b : {SonicClickVerifyBtn, SonicClickGraphsBtn, SonicClickEditDatafileBtn}) ToggleEnabled(b, false);
    modPageLayout::SetStatusText(QStringLiteral("Setting up Part Handler..."), this);
    const QString answer = mPartHandler ? mPartHandler->SetUp() : QStringLiteral("Error: no part handler");
    if (answer.contains(QStringLiteral("Error"))) {
        modPageLayout::SetStatusText(answer, this);
        Desktop::MsgBox(QStringLiteral("Handler Not Found on any COM Port. Check connections and try again...."),
                        Desktop::vbOKOnly);
        EndHandlerRun(false);
        return;
    }
    HandlerCmd(kCommPartHdlReset, Variant(int16_t(0)));
    modWaitUtils::Wait(2);
    // Enabled before the first part, as the wait for the handler can be long and no pulse is
    // running that would enable it.
    ToggleEnabled(SonicClickStopTestBtn, true);
    for (;;) {
        modPageLayout::SetStatusText(QString(), this);
        bool ready = false;
        for (;;) {
            modPageLayout::SetStatusText(QStringLiteral("Waiting for Handler Test-Ready..."), this);
            ready = WaitHandlerReady();
            if (ready) break;
            modPageLayout::SetStatusText(QStringLiteral("Failed to get Part Handler Test-Ready! "), this);
            // After a stop the question below would be pointless, so the inner loop ends without
            // asking.
            if (bStopRequested) break;
            if (Desktop::MsgBox(QStringLiteral("Test-Ready from Part Handler not received. Do you want to continue to wait?"),
                                Desktop::vbYesNo | Desktop::vbExclamation) != Desktop::vbYes)
                break;
        }
        if (!ready || bStopRequested) {
            EndHandlerRun(true);
            return;
        }
        // Each part is sorted on its own result: one that is never measured
        // goes to the reject bin, not to the bin of the part before it.
        mBinNumber = 0;
        mConsecutiveErrors = 0;
        // A part is tested again only if the call timed out, at most three times in all. Any other
        // result, good or bad, stands and is sorted.
        while (mConsecutiveErrors < 3 && !bStopRequested) {
            RunOneTest();
            WaitTestDone();
            if (!bPulseError || !bCallTimed) break;
            ++mConsecutiveErrors;
        }
        modPageLayout::SetStatusText(QStringLiteral("Sending BIN and End-of-Test to Handler..."), this);
        // These cases end the whole run and not just this part. A cancelled test does so through
        // bPowerRestart, except when the pulse "failed more than 3" times: that part is sorted and
        // the run goes on.
        if (mConsecutiveErrors >= 3 || (bPowerRestart && !bFailedMoreThan3) || bStopRequested) break;
        // A part without a bin goes to the one behind the last: with 4 bins, bin 0 is sent as 5.
        mBinToSend = int16_t(mBinNumber == 0 ? mNumBins + 1 : mBinNumber);
        if (SendBinAndEndOfTest().contains(QStringLiteral("Error"))) {
            EndHandlerRun(true);
            return;
        }
    }
    // Reached by the break above, with a part still in the handler. It goes to the reject bin and
    // gets its End-of-Test, so the handler is not left waiting for an answer.
    mBinToSend = int16_t(mNumBins + 1);
    SendBinAndEndOfTest();
    EndHandlerRun(true);
}

// The first click runs the endurance loop, a second one during it asks for the stop, and further
// clicks are ignored until the loop has ended. The second click arrives while the first is still
// waiting in WaitTestDone.
void frmPulseTestRun::KillerTest_Click() {
    if (bKillerStop) return;
    if (bKillerRunning) {
        bKillerStop = true;
        return;
    }
    bKillerRunning = true;
    bKillerStop = false;
    for (int pass = 0; pass < kKillerPasses; ++pass) {
        // Waits at the start of the pass, so a test already under way when the button was pressed
        // is finished before the first own test.
        WaitTestDone();
        if (bKillerStop) break;
        RunOneTest();
        // A test that could not start ends the loop: it would not start the next time either.
        if (!bTestRunning) break;
    }
    // The last test may still be running after a stop; the flags are cleared once it is over, so a
    // new endurance run cannot overlap it.
    WaitTestDone();
    bKillerRunning = false;
    bKillerStop = false;
}
