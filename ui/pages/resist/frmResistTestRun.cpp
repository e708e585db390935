/*
 * Drives a thermal resistance run from its page: it sends the chamber and airflow commands, starts
 * the engine, shows what the engine reports and lets the operator stop or retune. Form_Load
 * attaches the engine object and marks a start as pending; Form_Activate then calls StartUp, and
 * from there the mTestResist_ handlers move the page along. A matrix is started once for all its
 * tests, while a list is started test by test from the end-of-test event, with a countdown before
 * each repeat. The flags mRunning, mStopping, mStartPending and mStopAllRequested tie clicks,
 * events and modal dialogs together, so their order of change matters. Engine data arrives as
 * nested Variant arrays counted from 1 and is read through helpers that turn a missing item into
 * an empty value.
 */
#include "ui/pages/resist/frmResistTestRun.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/clock/Clock.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/pages/resist/frmResistTestEndQuery.h"
#include "ui/pages/resist/frmResistTestRecalibration.h"
#include "ui/pages/resist/frmResistWaitForAirflow.h"
#include "ui/pages/resist/frmResistWaitForTemp.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using modGlobals::G;
using modJcnCalibPages::SetBackColor;
using modJcnCalibPages::SetForeColor;

namespace {
// The one shared page object. Instance() fills it on first use and the destructor clears it, so
// Exists() can ask about the page without creating it.
frmResistTestRun* gInstance = nullptr;

// Colours are written blue, green, red from the high byte down: kRed is 0x0000FF and kDarkBlue is
// 0xC00000.
constexpr int kGrey = 0xC0C0C0;
constexpr int kLightYellow = 0xC0FFFF;
constexpr int kRed = 0x0000FF;
constexpr int kGreen = 0x008000;
constexpr int kDarkBlue = 0xC00000;
constexpr int kLightBlue = 0xFF8080;
// Rows kept for each channel. Once they are full, a new sample pushes out the oldest one, while
// the sample count goes on rising.
constexpr int kMaxRows = 200;
// Seconds that QueryStopAll waits for the engine to report its end before the page goes into the
// stopping state.
constexpr double kStopWaitSeconds = 5.0;
// Separates the fields of a measurement row. The grid splits rows on it, and so do the Progress
// handler and GetAccuracyEstimate, so all of them must use the same character.
const QChar kTab(9);

// Reads one element of a one-dimensional array and gives an empty Variant for a non-array, another
// number of dimensions or an index out of bounds. Callers chain it with Text, Num or Flag and so
// get "", 0 or false for a missing item without checking first.
Variant Item(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

// The two-dimensional form of Item, with the same empty result. Each index is checked against the
// bounds of its own dimension.
Variant Item2(const Variant& v, int i, int j) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 2 || i < a.LBound(1) || i > a.UBound(1) || j < a.LBound(2) || j > a.UBound(2)) return Variant();
    return a.get(i, j);
}

// The engine's thermocouple tables hold (pair, channel): pair 1 Ts and its
// theta, pair 2 Tt and its theta, an empty text where the thermocouple gives
// no reading.
Variant AuxItem(const Variant& table, int ch, int pair) { return Item2(table, pair, ch); }

// Gives 0 where Val throws, so a caller cannot tell an unreadable number from a true zero. Where
// that difference matters, test the text first, as GetAccuracyEstimate does.
double Num(const QString& text) {
    try {
        return VB::Val(text);
    } catch (...) {
        return 0.0;
    }
}

// Empty, Null and array values become an empty string, as does a value CStr cannot convert.
QString Text(const Variant& v) {
    if (v.isEmpty() || v.isNull() || v.isArray()) return QString();
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}

// A mark counts as set only if it converts to true; empty values, arrays and failed conversions
// count as false.
bool Flag(const Variant& v) {
    try {
        return !v.isEmpty() && !v.isArray() && VB::CBool(v);
    } catch (...) {
        return false;
    }
}

// A system parameter that is missing or not a number reads as 0. The booster labels then stay
// hidden, and LoadEquilLabel goes by the engine's equilibrium flags.
double SysParam(int item) { return Num(Text(Item(G().gSysParams, item))); }

QString Fmt(double v, const char* pattern) { return VB::Format(Variant(v), QString::fromLatin1(pattern)); }
}  // namespace

// Creates the page on the first call. Use Exists() where creating it would be an unwanted side
// effect.
frmResistTestRun& frmResistTestRun::Instance() {
    if (!gInstance) gInstance = new frmResistTestRun();
    return *gInstance;
}
bool frmResistTestRun::Exists() { return gInstance != nullptr; }

frmResistTestRun::frmResistTestRun(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestRun"));
    BuildControls();
}

// The comparison keeps the destruction of some other object of this class from clearing the shared
// pointer.
frmResistTestRun::~frmResistTestRun() {
    if (gInstance == this) gInstance = nullptr;
}

// Runs once, from the constructor: it lays out the widgets in twips, then declares the numeric
// boxes and connects the signals, and last fills the engine's event slots. No engine object is
// attached here; Form_Load does that.
void frmResistTestRun::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Thermal Resistance Test"));
    SonicClickEditDatafileBtn = AddBannerButton(Banner, QStringLiteral("SonicClickEditDatafileBtn"),
                                                QStringLiteral("Edit Datafile"), 1500, QStringLiteral("Open the data file"));
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 700, 11600, 9600);
    FrameMain->setFlat(true);

    // Channel summary.
    FrameChannelSummary = AddFrame(FrameMain, QStringLiteral("FrameChannelSummary"), QStringLiteral("Channel Tj Summary"), 120,
                                   60, 2600, 4700);
    Label1 = AddLabel(FrameChannelSummary, QStringLiteral("Label1"), QStringLiteral("Channel"), 160, 280, 1000, 280);
    Label2 = AddLabel(FrameChannelSummary, QStringLiteral("Label2"), QString::fromUtf8("Tj (°C)"), 1300, 280, 1100, 280);
    // Control arrays count from 0 and channels from 1: index 0 is the button labelled 1. Code that
    // crosses between the two adds or subtracts 1.
    for (int i = 0; i < 8; ++i) {
        auto* o = OptionSelectedChannel.Add(i, new OptionButton(QString(), QString::number(i + 1), FrameChannelSummary));
        Twips::Move(o, 240, 620 + i * 440, 800, 340);
        QLabel* l = LabelChSummaryFld.Add(i, new QLabel(QStringLiteral("0"), FrameChannelSummary));
        l->setAlignment(Qt::AlignCenter);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        SetBackColor(l, kGrey);
        Twips::Move(l, 1300, 600 + i * 440, 1000, 360);
    }
    OptionSelectedChannel.On(&OptionButton::Click, [this](int i) { ChannelOption_Click(i); });
    cmdAccuracyEstimate = new QPushButton(QStringLiteral("Nominal Accuracy Estimate"), FrameChannelSummary);
    cmdAccuracyEstimate->setObjectName(QStringLiteral("cmdAccuracyEstimate"));
    Twips::Move(cmdAccuracyEstimate, 120, 4180, 2360, 420);
    connect(cmdAccuracyEstimate, &QPushButton::clicked, this,
            FormHandlers::Guarded([this] { AccuracyEstimate_Click(); }));

    // Aux thermocouples.
    FrameAuxTCouples = AddFrame(FrameMain, QStringLiteral("FrameAuxTCouples"), QStringLiteral("Aux. Thermocouples"), 2840, 60,
                                4300, 1300);
    // The headings are numbered down the columns (Ts, Tt, then the two averages), unlike the value
    // labels below, which go along the rows. The two indexes are therefore not interchangeable.
    const char* heads[4] = {"Ts:", "Tt:", "Ave Øjs:", "Ave Øjt:"};
    const int headX[4] = {120, 120, 2000, 2000}, headY[4] = {360, 800, 360, 800};
    for (int i = 0; i < 4; ++i) {
        QLabel* h = LabelTCouple.Add(i, new QLabel(QString::fromUtf8(heads[i]), FrameAuxTCouples));
        Twips::Move(h, headX[i], headY[i], 900, 300);
    }
    // Values: (0) Ts, (1) Ave θjs, (2) Tt, (3) Ave θjt.
    const int valX[4] = {760, 2900, 760, 2900}, valY[4] = {340, 340, 780, 780};
    for (int i = 0; i < 4; ++i) {
        QLabel* v = LabelAuxTCouple.Add(i, new QLabel(QStringLiteral("0"), FrameAuxTCouples));
        v->setAlignment(Qt::AlignCenter);
        v->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Twips::Move(v, valX[i], valY[i], 900, 340);
    }

    // Look-ups.
    FrameLookup = AddFrame(FrameMain, QStringLiteral("FrameLookup"), QString(), 7280, 60, 4200, 1300);
    LabelLookupAirFlow = AddLabel(FrameLookup, QStringLiteral("LabelLookupAirFlow"), QStringLiteral("Airflow Lookup:"), 120,
                                  300, 1700, 300);
    LabelLookupAirflowFld = AddLabel(FrameLookup, QStringLiteral("LabelLookupAirflowFld"), QString(), 1900, 280, 1200, 340);
    LabelLookupAirflowFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LabelLookupAirflowUnits = AddLabel(FrameLookup, QStringLiteral("LabelLookupAirflowUnits"), QStringLiteral("ft/min"), 3200,
                                       300, 900, 300);
    LabelLookupTemp = AddLabel(FrameLookup, QStringLiteral("LabelLookupTemp"), QStringLiteral("Temp. Lookup:"), 120, 760,
                               1700, 300);
    LabelLookupTempFld = AddLabel(FrameLookup, QStringLiteral("LabelLookupTempFld"), QString(), 1900, 740, 1200, 340);
    LabelLookupTempFld->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LabelLookupTempUnits = AddLabel(FrameLookup, QStringLiteral("LabelLookupTempUnits"), QString::fromUtf8("°C"), 3200, 760,
                                    900, 300);

    // Test status.
    FrameTestStatus = AddFrame(FrameMain, QStringLiteral("FrameTestStatus"), QStringLiteral("Test Status"), 2840, 1440, 8640,
                               1900);
    AddLabel(FrameTestStatus, QStringLiteral("LabelCurrTest"), QStringLiteral("Current Test:"), 120, 340, 1500, 300);
    LabelCurrTestFld = AddLabel(FrameTestStatus, QStringLiteral("LabelCurrTestFld"), QStringLiteral("1 of 1"), 1640, 320, 1100,
                                340);
    AddLabel(FrameTestStatus, QStringLiteral("LabelCurrSample"), QStringLiteral("Current Sample:"), 120, 780, 1500, 300);
    LabelCurrSampleValue = AddLabel(FrameTestStatus, QStringLiteral("LabelCurrSampleValue"), QString(), 1640, 760, 1100, 340);
    LabelLifeTest = AddLabel(FrameTestStatus, QStringLiteral("LabelLifeTest"), QStringLiteral("LifeTest:"), 120, 1220, 1500, 300);
    LabelLifeTestFld = AddLabel(FrameTestStatus, QStringLiteral("LabelLifeTestFld"), QStringLiteral("999 of 999"), 1640, 1200,
                                1100, 340);
    for (QLabel* l : {LabelCurrTestFld, LabelCurrSampleValue, LabelLifeTestFld}) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    LabelMeasureDelay = AddLabel(FrameTestStatus, QStringLiteral("LabelMeasureDelay"), QStringLiteral("Measurement Delay:"),
                                 3000, 340, 2000, 300);
    TextMeasureDelay = new TextBox(QStringLiteral("TextMeasureDelay"), FrameTestStatus);
    Twips::Move(TextMeasureDelay, 5100, 300, 900, 360);
    UpDownMeasureDelay = new UpDown(QStringLiteral("UpDownMeasureDelay"), FrameTestStatus);
    Twips::Move(UpDownMeasureDelay, 6000, 300, 260, 360);
    // These limits also decide which typed texts count as a delay, since TextMeasureDelay_Change
    // accepts only what the spin can hold. The delay is later stored as a 16-bit integer, which
    // 2000 fits.
    UpDownMeasureDelay->SetMin(0);
    UpDownMeasureDelay->SetMax(2000);
    UpDownMeasureDelay->SetIncrement(10);
    UpDownMeasureDelay->SetBuddy(TextMeasureDelay);
    LabelMeasureDelayUnits = AddLabel(FrameTestStatus, QStringLiteral("LabelMeasureDelayUnits"), QString::fromUtf8("µS"), 6360,
                                      340, 500, 300);
    LabelServoGain = AddLabel(FrameTestStatus, QStringLiteral("LabelServoGain"), QStringLiteral("Servo Gain:"), 3000, 780, 2000,
                              300);
    TextServoGain = new TextBox(QStringLiteral("TextServoGain"), FrameTestStatus);
    Twips::Move(TextServoGain, 5100, 740, 900, 360);
    UpDownServoGain = new UpDown(QStringLiteral("UpDownServoGain"), FrameTestStatus);
    Twips::Move(UpDownServoGain, 6000, 740, 260, 360);
    // TextServoGain_Change sends only gains that lie in this range on to the engine.
    UpDownServoGain->SetMin(1);
    UpDownServoGain->SetMax(30);
    UpDownServoGain->SetIncrement(1);
    UpDownServoGain->SetBuddy(TextServoGain);
    LabelPwr = AddLabel(FrameTestStatus, QStringLiteral("LabelPwr"), QStringLiteral("Power:"), 3000, 1220, 2000, 300);
    TextPwr = new TextBox(QStringLiteral("TextPwr"), FrameTestStatus);
    Twips::Move(TextPwr, 5100, 1180, 900, 360);
    // Unlike the other two spins, this one gets no range and no buddy box here. Its range depends
    // on the power mode and the system's limits, which InitPowerSpin applies, and it counts in
    // scaled steps that UpdatePwrTxtBox turns into a power.
    UpDownPwr = new UpDown(QStringLiteral("UpDownPwr"), FrameTestStatus);
    Twips::Move(UpDownPwr, 6000, 1180, 260, 360);
    LabelPwrType = AddLabel(FrameTestStatus, QStringLiteral("LabelPwrType"), QStringLiteral("A"), 6360, 1220, 500, 300);
    LabelBooster = AddLabel(FrameTestStatus, QStringLiteral("LabelBooster"), QStringLiteral("Booster 1000A:"), 6900, 340, 1300,
                            300);
    LabelBoosterStatus = AddLabel(FrameTestStatus, QStringLiteral("LabelBoosterStatus"), QStringLiteral("ON"), 8000, 340, 500,
                                  300);

    LabelEquilibrium = AddLabel(FrameMain, QStringLiteral("LabelEquilibrium"), QStringLiteral("Non-Equilibrium"), 2840, 3420,
                                8640, 420);
    QFont ef = LabelEquilibrium->font();
    ef.setPointSize(ef.pointSize() + 4);
    ef.setBold(true);
    LabelEquilibrium->setFont(ef);
    LabelEquilibrium->setAlignment(Qt::AlignCenter);
    LabelRadiantLEDpwr = AddLabel(FrameMain, QStringLiteral("LabelRadiantLEDpwr"), QStringLiteral("LED Output: 0000 mW"), 2840,
                                  3880, 4000, 340);
    LabelMsg = AddLabel(FrameMain, QStringLiteral("LabelMsg"), QString(), 2840, 4240, 8640, 520);
    LabelMsg->setWordWrap(true);

    GridMeasure = new SSDBGrid(QStringLiteral("GridMeasure"), FrameMain);
    Twips::Move(GridMeasure, 120, 4900, 11360, 3800);
    // Rows are added as whole tab-separated strings, so the separator has to be set before
    // FillMeasureGrid adds any.
    GridMeasure->SetFieldSeparator(QString(kTab));
    GridMeasure->SetCols(6);
    GridMeasure->SetCaption(QStringLiteral("Measurements ( No Active Channels )"));
    // The column order is the field order of a channel row. GetAccuracyEstimate relies on the same
    // positions counted from 0: field 1 is Tj, field 3 is Tr and field 5 is the average
    // resistance.
    const char* cols[6] = {"P (W)", "Tj (°C)", "Vj (V)", "Tr (°C)", "Inst Øjr (°C/W)", "Ave Øjr (°C/W)"};
    for (int c = 0; c < 6; ++c) {
        GridMeasure->Columns(c).SetCaption(QString::fromUtf8(cols[c]));
        GridMeasure->Columns(c).SetWidth(1800);
        GridMeasure->Columns(c).SetLocked(true);
    }

    SonicClickGraphsBtn = AddButton(FrameMain, QStringLiteral("SonicClickGraphsBtn"), QStringLiteral("Graphs"), 120, 8860,
                                    1800, 560);
    SonicClickStopTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickStopTestBtn"), QStringLiteral("Stop Test"), 7400,
                                      8860, 1900, 560);
    SonicClickStopAllTestsBtn = AddButton(FrameMain, QStringLiteral("SonicClickStopAllTestsBtn"),
                                          QStringLiteral("Stop All Tests"), 9500, 8860, 1980, 560);

    connect(SonicClickGraphsBtn, &SonicClickButton::Click, this, [this] { Graphs_Click(); });
    connect(SonicClickStopTestBtn, &SonicClickButton::Click, this, [this] { StopTest_Click(); });
    connect(SonicClickStopAllTestsBtn, &SonicClickButton::Click, this, [this] { StopAllTests_Click(); });
    connect(SonicClickEditDatafileBtn, &SonicClickButton::Click, this, [this] { EditDatafile_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });

    // A delay or gain typed in the spin's range is its value at once (the
    // page hands it on as it changes); any other text is judged as the box
    // is left. The power box shows its spin's steps as a power.
    modNumericEntry::Spec delay{QStringLiteral("Measurement delay"), UpDownMeasureDelay};
    delay.live = true;
    modNumericEntry::Declare(TextMeasureDelay, delay);
    modNumericEntry::Spec gain{QStringLiteral("Servo gain"), UpDownServoGain};
    gain.live = true;
    modNumericEntry::Declare(TextServoGain, gain);
    modNumericEntry::Spec power{QStringLiteral("Power"), UpDownPwr};
    // A callback rather than a fixed number, because ScalePowerSpin sets mPwrScale later, by power
    // mode. The fallback of 1 keeps a scale of zero out of the conversion.
    power.scale = [this] { return mPwrScale > 0 ? double(mPwrScale) : 1.0; };
    // The empty text makes UpdatePwrTxtBox take the power from the spin.
    power.showSpin = [this] { UpdatePwrTxtBox(QString()); };
    modNumericEntry::Declare(TextPwr, power);
    connect(TextMeasureDelay, &TextBox::Change, this, [this] { TextMeasureDelay_Change(); });
    connect(TextServoGain, &TextBox::Change, this, [this] { TextServoGain_Change(); });
    connect(UpDownPwr, &UpDown::Change, this, [this] { PwrSpin_Change(); });
    connect(UpDownPwr, &UpDown::MouseDown, this, [this] { mPwrPressTick = Clock::GetTickCount(); });
    // Puts the increment back to mPwrStep, the step that UpdatePwrTxtBox chose for the size of the
    // power on show.
    connect(UpDownPwr, &UpDown::UpClick, this, [this] { UpDownPwr->SetIncrement(mPwrStep); });
    connect(UpDownPwr, &UpDown::DownClick, this, [this] { UpDownPwr->SetIncrement(mPwrStep); });
    connect(TextPwr, &TextBox::Change, this, [this] { TextPwr_Change(); });

    // The slots are filled while the page is being built, ahead of the Set call in Form_Load, so
    // the handlers are in place when the engine object is attached. They capture this page by
    // pointer.
    auto& ev = mTestResist.events();
    ev.onStartTst = [this](Variant& d, bool& c) { mTestResist_StartTst(d, c); };
    ev.onProgress = [this](Variant& u, bool& c) { mTestResist_Progress(u, c); };
    ev.onProgressPwr = [this](Variant& u, bool& c) { mTestResist_ProgressPwr(u, c); };
    ev.onUserMsg = [this](const QString& m, bool e) { mTestResist_UserMsg(m, e); };
    ev.onCompleted = [this](bool c) { mTestResist_Completed(c); };
    ev.onAbort = [this](Variant& m) { mTestResist_Abort(m); };
    ev.onEndTst = [this](bool more) { mTestResist_EndTst(more); };
    ev.onStartHCafterRT = [this](Variant& p) { mTestResist_StartHCafterRT(p); };
}

void frmResistTestRun::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

// Only forgets that the graph page or the accuracy dialog was open. It sends nothing to the engine
// and leaves mRunning as it is.
void frmResistTestRun::KillTest() {
    mGraphsOpen = false;
    mAccuracyOpen = false;
}

// Repeated progress entries are folded into one. Progress, Progress, ProgressPwr, Progress is kept
// as three entries, since only an entry equal to the one just before it is dropped. Other events
// are logged each time they come.
void frmResistTestRun::Log(const QString& e) {
    if (e.startsWith(QLatin1String("Progress")) && !mEventLog.isEmpty() && mEventLog.back() == e) return;
    mEventLog << e;
}

// Channel and row both count from 1, so slot 0 of either index is not used. A row that has not
// been filled yet is an empty string, the same as an index out of range.
QString frmResistTestRun::MeasRow(int ch, int row) const {
    if (ch < 1 || ch > 8 || row < 1 || row > kMaxRows) return QString();
    return mMeasRows[size_t(ch)][size_t(row)];
}

// ---------------------------------------------------------------- life cycle

void frmResistTestRun::Form_Load() {
    // Lets the form see keys before the control that has the focus, which the function-key
    // handlers below need.
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {SonicClickEditDatafileBtn});
    // Without a test manager the engine object stays unset, and StartUp returns after it has
    // prepared the displays.
    if (G().gTestMgr) mTestResist.Set(G().gTestMgr->TestResist());
    // The run itself waits for Form_Activate, when the page is being shown and can put up its wait
    // dialogs.
    mStartPending = true;
}

// Lets go of the engine object; code that may run later has to test mTestResist before it uses it.
void frmResistTestRun::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestResist.Reset();
}

// Only a close from the window's own menu asks the operator. An Unload from code, as in LeavePage,
// does not bring up the question, and a nonzero Cancel keeps the form open.
void frmResistTestRun::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

// Decides what being shown again means. Coming back from a heating test resumes the engine; coming
// back during a run only refreshes the sample count; coming back from graphs or the accuracy
// dialog clears that page's flag. Only a pending start that gets past these goes on to StartUp.
void frmResistTestRun::Form_Activate() {
    // StartUp puts up modal dialogs, and closing one can activate this form again. Without this
    // check that second activation would begin another start inside the first.
    if (mStarting) return;
    auto& g = G();
    g.gCurrTestType = kTestResist;
    if (g.gHcFromResistState != 0) {
        ResumeAfterHc();
        // ResumeAfterHc sets mStartPending when the engine has more tests; the code then falls
        // through to StartUp.
        if (!mStartPending) return;
    } else if (mRunning) {
        mGraphsOpen = false;
        mAccuracyOpen = false;
        LabelCurrSampleValue->setText(QString::number(mSampleCount));
        return;
    } else if (mGraphsOpen) {
        mGraphsOpen = false;
        return;
    } else if (mAccuracyOpen) {
        mAccuracyOpen = false;
        return;
    }
    if (!mStartPending) return;
    StartUp();
}

// Brings the page to its state before the first test. It fetches the setup before anything that
// reads it and leaves the buttons disabled until a test starts or the run ends.
void frmResistTestRun::PrepareDisplays() {
    auto& g = G();
    if (Form* gr = GraphPage()) gr->setProperty("GrSaved", true);
    LabelLifeTest->hide();
    LabelLifeTestFld->hide();
    LabelRadiantLEDpwr->hide();
    // The setup is fetched again for every start, and the lines below, PreparePowerControls and
    // mListRun all read from it.
    g.gSetupData = modSetupPage::FetchSetup(kTestResist);
    mCalArray = modSetupPage::Field(g.gSetupData, kSCalibArray);
    try {
        mSysInfo = g.gTestMgr ? g.gTestMgr->System()->SysInfo() : Variant();
    } catch (...) {
        mSysInfo = Variant();
    }
    LabelCurrTestFld->clear();
    LoadOpParams();
    const double booster = SysParam(kSP_BoosterCurr);
    LabelBooster->setVisible(booster > 0);
    LabelBoosterStatus->setVisible(booster > 0);
    if (booster > 0) LabelBooster->setText(QStringLiteral("Booster ") + VB::CStr(Item(g.gSysParams, kSP_BoosterCurr)) + QStringLiteral("A:"));
    LabelRadiantLEDpwr->setVisible(g.gLedMode);
    if (g.gLedMode) LabelRadiantLEDpwr->setText(QStringLiteral("LED Output: 0000 mW"));
    // StartTst enables the stop and graph buttons again, and ShowRunEnded enables the data file
    // and help buttons.
    for (SonicClickButton* b : {SonicClickEditDatafileBtn, Banner.SonicClickHelpBtn, SonicClickStopTestBtn,
                                SonicClickStopAllTestsBtn, SonicClickGraphsBtn})
        ToggleEnabled(b, false);
    cmdAccuracyEstimate->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{LabelLookupTemp, LabelLookupTempFld, LabelLookupTempUnits,
                                                      LabelLookupAirFlow, LabelLookupAirflowFld, LabelLookupAirflowUnits,
                                                      FrameLookup})
        w->hide();
    LabelMsg->clear();
    EnableTuningControls();
    // While this is false, the change handlers neither send a gain nor rewrite the power text.
    // Setting up the spins therefore cannot reach the engine as if the operator had done it.
    mPageLive = false;
    mPwrPressTick = Clock::GetTickCount();
    PreparePowerControls();
    mPageLive = true;
    // Emptied before ClearRunDisplay, which reads it, so that all eight channels come up grey and
    // disabled until StartTst brings the new set.
    mActiveChs = Variant();
    ClearRunDisplay();
    modPageLayout::SetStatusText(QString(), this);
    mListRun = Num(modSetupPage::FieldText(g.gSetupData, kSRConditions)) == double(kResistCondList);
    // -1 stands for no target temperature, and StartListTest skips the temperature wait on it. A
    // target airflow of 0 likewise means there is no airflow to wait for.
    mTargetTemp = -1.0f;
    mTargetWind = 0.0f;
    mPowerTable = Variant();
    mCurrTest = 0;
    mNumTests = 0;
    mStopAllRequested = false;
    mRepeatWaiting = false;
    // Keeps the recalibration choices for the repeats of a list, which call SetUp again long after
    // that page was used. If the page does not exist, the three members keep the values they had.
    if (frmResistTestRecalibration::Exists()) {
        const frmResistTestRecalibration& r = frmResistTestRecalibration::Instance();
        mRunExtDcCheck = r.ExtDcCheck();
        mRunNoRangeShift = r.NoRangeShift();
        mRunTjHiRangeLock = r.TjHiRangeLock();
    }
    mEventLog.clear();
}

// Starts the whole run. If it fails on the way, it shows the message and returns with
// mStartPending still set, so the next activation of the page tries again.
void frmResistTestRun::StartUp() {
    if (mStopping) {
        // The engine has not confirmed the end of the last run yet.
        modPageLayout::SetStatusText(QStringLiteral("Waiting for the last run to stop."), this);
        return;
    }
    WaitCursor wait;
    PrepareDisplays();
    auto& g = G();
    if (!mTestResist) return;
    // Holds mStarting for the rest of the function and clears it on each way out, including the
    // early returns and an exception.
    struct Starting {
        bool& flag;
        explicit Starting(bool& f) : flag(f) { flag = true; }
        ~Starting() { flag = false; }
    } starting(mStarting);
    try {
        // A list also brings its life-test settings; mRepeatCnt counts the passes after the first
        // one.
        if (Num(modSetupPage::FieldText(g.gSetupData, kSRConditions)) == double(kResistCondList)) {
            mRepeatList = mTestResist->RepeatList();
            mRepeatCnt = mTestResist->RepeatListCnt();
            mRepeatInterval = mTestResist->RepeatListInterval();
            mRepeatsDone = 0;
            LabelLifeTest->setVisible(mRepeatList);
            LabelLifeTestFld->setVisible(mRepeatList);
            // The first pass is not a repeat, so the total is one more: with mRepeatCnt at 4 the
            // label reads "1 of 5".
            if (mRepeatList) LabelLifeTestFld->setText(QStringLiteral("1 of ") + QString::number(mRepeatCnt + 1));
            if (!StartListTest()) return;
        } else {
            LabelLifeTest->hide();
            LabelLifeTestFld->hide();
            QString msg;
            // The targets and commands are members handed to the engine call; the target airflow
            // is then tested to see whether a wait is needed. An empty message means the commands
            // were accepted.
            mTestResist->SendCommCmds(mTargetTemp, mTargetWind, mTempCmd, mWindCmd, msg);
            if (!msg.isEmpty()) {
                // A chamber or wind tunnel that did not take its command would
                // leave the matrix running at the wrong condition.
                SetForeColor(LabelMsg, kRed);
                LabelMsg->setText(msg);
                return;
            }
            // Must come before Run, so that the operator is held at the modal dialog until the
            // airflow wait is over.
            if (mTargetWind > 0) ShowWaitDialog(QStringLiteral("frmResistWaitForAirflow"), nullptr);
            // One call covers the whole matrix; false marks a matrix, and StartListTest passes
            // true for a list.
            mTestResist->Run(false);
        }
    } catch (const std::exception& e) {
        SetForeColor(LabelMsg, kRed);
        LabelMsg->setText(QString::fromLocal8Bit(e.what()));
        return;
    }
    // Reads the operating parameters again now that the engine has started, so the delay and gain
    // spins show its present values.
    LoadOpParams();
    modPageLayout::SetStatusText(QStringLiteral("Test suite started."), this);
    // Set only once nothing has failed. From here on, the stop buttons, the F1 block and LeavePage
    // treat the page as busy.
    mRunning = true;
    mStartPending = false;
}

// Any name other than the airflow dialog's opens the temperature dialog. The call blocks until the
// dialog closes, and the result is true whatever happened in it.
bool frmResistTestRun::ShowWaitDialog(const QString& name, Form* owner) {
    Form* d = nullptr;
    if (name == QLatin1String("frmResistWaitForAirflow")) d = &frmResistWaitForAirflow::Instance();
    else d = &frmResistWaitForTemp::Instance();
    if (owner) owner->activateWindow();
    d->Show(vbModal);
    return true;
}

// Starts the next single test of a list. StartUp uses it for the first test, and the end-of-test
// event uses it for each later one and for each repeat. On false the message is already on the
// page, and the caller has to end the run.
bool frmResistTestRun::StartListTest() {
    if (!mTestResist) return false;
    try {
        // With no communication type set there is nothing to command, and the test runs straight
        // away.
        if (mTestResist->CommType() != kCommTypeNone) {
            QString msg;
            mTestResist->SendCommCmds(mTargetTemp, mTargetWind, mTempCmd, mWindCmd, msg);
            // A refused command stops the test from starting, since it would be measured at the
            // wrong condition.
            if (!msg.isEmpty()) {
                SetForeColor(LabelMsg, kRed);
                LabelMsg->setText(msg);
                return false;
            }
            // -1 is the value PrepareDisplays puts in for no target, so it brings up no wait.
            if (mTargetTemp != -1.0f) ShowWaitDialog(QStringLiteral("frmResistWaitForTemp"), this);
        }
        mTestResist->Run(true);
    } catch (const std::exception& e) {
        SetForeColor(LabelMsg, kRed);
        LabelMsg->setText(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

// Copies the engine's operating parameters into mOpParams and shows delay and gain on the spins.
// It also runs after each sample, so a change made on the engine's side appears here. Failures are
// swallowed, and the controls then keep what they show.
void frmResistTestRun::LoadOpParams() {
    try {
        if (!G().gTestMgr) return;
        mOpParams = G().gTestMgr->System()->OpParams();
        UpDownMeasureDelay->SetValue(int(std::lround(Num(Text(Item(mOpParams, kOpPMeasDelay))))));
        UpDownServoGain->SetValue(int(std::lround(Num(Text(Item(mOpParams, kOpPGain))))));
    } catch (...) {
    }
}

// Delay and gain can be changed only in a mode above operator level. Form_KeyUp takes the enabled
// state of the delay spin as its permission for the shortcut keys, so keep the two together.
void frmResistTestRun::EnableTuningControls() {
    const bool on = SysParam(kSP_AnalyzerMode) > double(kSM_Operator);
    for (QWidget* w : std::initializer_list<QWidget*>{LabelMeasureDelay, TextMeasureDelay, LabelMeasureDelayUnits,
                                                      UpDownMeasureDelay, LabelServoGain, TextServoGain, UpDownServoGain})
        w->setEnabled(on);
}

// Writes a new delay to the setup and to the operating parameters, then passes the parameters on
// to the system. With bSetSpin it also updates the spin and the delay held in the graph data; the
// text box passes false, because its spin already holds the value.
void frmResistTestRun::UpdateMeasureDelay(int delay, bool bSetSpin) {
    // Setting the spin can change the text, and the text's handler calls this method again. The
    // flag ends that loop at the first return.
    if (mDelayBusy) return;
    mDelayBusy = true;
    try {
        modSetupPage::SetField(G().gSetupData, kSRMeasureDelay, Variant(int16_t(delay)));
        if (mOpParams.isArray()) {
            mOpParams.array().set(kOpPMeasDelay, Variant(int16_t(delay)));
            // A copy is passed, so mOpParams is not the object handed to the call.
            Variant copy = mOpParams;
            if (G().gTestMgr) G().gTestMgr->System()->let_OpParams(copy);
        }
        if (bSetSpin) {
            UpDownMeasureDelay->SetValue(int(std::lround(Num(Text(Item(mOpParams, kOpPMeasDelay))))));
            if (GraphData.isArray()) {
                VBArray& gd = GraphData.array();
                // The delay sits at item 7 of the array inside element 4. Both levels are checked
                // first, because graph data without that shape is simply left as it is.
                if (gd.dims() == 1 && 4 >= gd.LBound() && 4 <= gd.UBound() && gd.get(4).isArray()) {
                    Variant e4 = gd.get(4);
                    VBArray& a = e4.array();
                    if (a.dims() == 1 && 7 >= a.LBound() && 7 <= a.UBound()) {
                        a.set(7, Variant(int32_t(delay)));
                        // e4 is a Variant of its own, so the changed array has to be put back into
                        // element 4 to count.
                        gd.set(4, e4);
                    }
                }
            }
        }
    } catch (...) {
    }
    // Stands after the catch, so an exception cannot leave the flag set and block later changes.
    mDelayBusy = false;
}

void frmResistTestRun::TextMeasureDelay_Change() {
    // A delay typed into the box is the spin's value as much as one stepped
    // with its arrows; a text the spin does not hold is no delay.
    if (modNumericEntry::HoldsSpinValue(TextMeasureDelay->Text(), UpDownMeasureDelay))
        UpdateMeasureDelay(UpDownMeasureDelay->Value(), false);
}

void frmResistTestRun::TextServoGain_Change() {
    // Only a gain the spin holds reaches the running test: a text on its way
    // to another number ("1e3" of "1e30") is none.
    if (!modNumericEntry::HoldsSpinValue(TextServoGain->Text(), UpDownServoGain)) return;
    try {
        const int16_t gain = int16_t(UpDownServoGain->Value());
        // The local copy takes the gain even before the page is live; only the call to the engine
        // depends on mPageLive.
        if (mOpParams.isArray()) mOpParams.array().set(kOpPGain, Variant(gain));
        if (mPageLive && mTestResist) {
            int16_t sent = gain;
            mTestResist->let_TSServoGain(sent);
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- power spin

void frmResistTestRun::PreparePowerControls() {
    const Variant& setup = G().gSetupData;
    // Chooses between two sources: a matrix keeps its power mode in the matrix setup, a list in
    // the list setup.
    const bool matrix = Num(modSetupPage::FieldText(setup, kSRConditions)) != double(kResistCondList);
    bool editable = false;
    QString unit;
    QString caption = LabelPwr->text();
    if (matrix) {
        const Variant m = modSetupPage::Field(setup, kSRMatrixSetup);
        mPwrMode = int(Num(Text(Item(m, kRMSetupPwrCtrl))));
        caption = QStringLiteral("Power:");
        // Only a matrix controlled by current or by watts lets the operator change the power, and
        // only here are mTestRows and the spin's range loaded. BuildPowerTable depends on those
        // rows.
        if (mPwrMode == kPwrCtrlAutoCurr || mPwrMode == kPwrCtrlAutoWatt) {
            editable = true;
            unit = mPwrMode == kPwrCtrlAutoCurr ? QStringLiteral("A") : QStringLiteral("W");
            mTestRows = Item(m, kRMSetupTestRows);
            InitPowerSpin(0.0f);
        } else if (mPwrMode == kPwrCtrlAutoTj) {
            unit = QString::fromUtf8("º") + QStringLiteral("C");
            caption = QStringLiteral("Target Tj:");
            TextPwr->SetText(QString());
        } else {
            TextPwr->SetText(QStringLiteral("-"));
        }
    } else {
        const Variant l = modSetupPage::Field(setup, kSRListSetup);
        mPwrMode = int(Num(Text(Item(l, kRLPowerMode))));
        if (mPwrMode == kPwrCtrlAutoWatt) {
            unit = QStringLiteral("W");
            caption = QStringLiteral("Power:");
        } else if (mPwrMode == kPwrCtrlAutoTj) {
            unit = QString::fromUtf8("º") + QStringLiteral("C");
            caption = QStringLiteral("Target Tj:");
        }
        TextPwr->SetText(QString());
    }
    // StartTst reads the enabled state of UpDownPwr to tell an editable matrix from the other
    // kinds of run, so this is more than an appearance setting.
    for (QWidget* w : std::initializer_list<QWidget*>{TextPwr, UpDownPwr, LabelPwr, LabelPwrType}) w->setEnabled(editable);
    LabelPwrType->setText(unit);
    LabelPwr->setText(caption);
}

// Sets how many spin counts make one unit of power, and the highest count allowed. A current limit
// of 5 A gives scale 100 and a maximum of 500, so one count is 0.01 A. In modes other than current
// and watts, the scale and maximum keep their values.
void frmResistTestRun::ScalePowerSpin() {
    mPwrSpinMin = 0;
    const auto info = [this](int item) { return Num(Text(Item(mSysInfo, item))); };
    if (mPwrMode == kPwrCtrlAutoCurr) {
        mPwrScale = 100;
        mPwrSpinMax = int(std::lround(info(kSysInfoCurrHi) * 100.0));
    } else if (mPwrMode == kPwrCtrlAutoWatt) {
        // The limit in watts is the highest current times the highest heating voltage. 2 A at 10 V
        // gives 20 W, scale 100 and a maximum of 2000; 50 A at 60 V gives 3000 W, scale 10 and a
        // maximum of 30000.
        const long w = std::lround(info(kSysInfoCurrHi) * info(kSysInfoHtgVoltMax));
        mPwrScale = w < 1001 ? 100 : 10;
        mPwrSpinMax = int(mPwrScale * w);
    }
}

// Sets the spin's range for the present mode and then its value, in that order, so the value is
// judged against the new limits. Powers outside the range are brought to the nearest limit.
void frmResistTestRun::InitPowerSpin(float power) {
    mPwrSpinQuiet = true;
    ScalePowerSpin();
    UpDownPwr->SetMax(mPwrSpinMax);
    UpDownPwr->SetMin(mPwrSpinMin);
    const double v = std::clamp(double(power) * mPwrScale, double(mPwrSpinMin), double(mPwrSpinMax));
    UpDownPwr->SetValue(int(std::lround(v)));
    // Before the page is live PwrSpin_Change leaves the text alone, so it is written here.
    if (!mPageLive) UpdatePwrTxtBox(QString());
    mPwrSpinQuiet = false;
}

// Puts a power on the spin without touching its range, so InitPowerSpin must have run first. At
// scale 100 a power of 2.5 becomes 250 counts. StartTst uses it to load the power of each matrix
// test.
void frmResistTestRun::SetPowerSpinValue(float power) {
    // Marks the change as the program's own, so PwrSpin_Change does not treat it as the operator
    // holding an arrow.
    mPwrSpinQuiet = true;
    const double v = std::clamp(double(std::lround(double(power) * mPwrScale)), double(mPwrSpinMin), double(mPwrSpinMax));
    UpDownPwr->SetValue(int(v));
    if (!mPageLive) UpdatePwrTxtBox(QString());
    mPwrSpinQuiet = false;
}

// Shows a power and picks the spin step that suits its size. With an empty text the power comes
// from the spin; a list test passes its own text instead. At scale 100, 0.5 shows as "0.50" with
// step 1, 5 as "5.0" with step 10, 50 as "50" with step 100, and 500 as "500" with step 1000.
void frmResistTestRun::UpdatePwrTxtBox(const QString& text) {
    try {
        // A scale that has not been set gives a power of 0 rather than a division by zero.
        const float p = text.isEmpty() ? (mPwrScale > 0 ? float(UpDownPwr->Value()) / float(mPwrScale) : 0.0f)
                                       : float(Num(text));
        const char* pattern = "###0";
        if (p < 1.0f) {
            pattern = "###0.00";
            mPwrStep = 1;
        } else if (p < 10.0f) {
            pattern = "###0.0";
            mPwrStep = int(std::lround(mPwrScale / 10.0));
        } else if (p < 100.0f) {
            mPwrStep = mPwrScale;
        } else {
            mPwrStep = mPwrScale * 10;
        }
        UpDownPwr->SetIncrement(mPwrStep);
        TextPwr->SetText(Fmt(double(p), pattern));
    } catch (const std::exception& e) {
        Desktop::MsgBox(QStringLiteral("Error in UpdatePwrTxtBox: ") + QString::fromLocal8Bit(e.what()), Desktop::vbExclamation);
    }
}

void frmResistTestRun::PwrSpin_Change() {
    if (mPageLive && !mPwrSpinQuiet) {
        const qint64 elapsed = Clock::GetTickCount() - mPwrPressTick;
        if (elapsed > 0) UpDownPwr->SetIncrement(int(std::lround(UpDownPwr->Increment() + elapsed / 2000.0)));
    }
    // UpdatePwrTxtBox comes last, so after each change on a live page the increment is the
    // mPwrStep that fits the new value.
    if (mPageLive) UpdatePwrTxtBox(QString());
}

// Passes a changed power on to the running test.
void frmResistTestRun::TextPwr_Change() {
    // Keeps the engine call from coming back in here if it changes the text again.
    if (mPwrTextBusy) return;
    // Nothing is sent before the first test has started, for a list, when the junction temperature
    // is the target, or while the stop button shows that no test is running.
    if (mCurrTest == 0 || mListRun || mPwrMode == kPwrCtrlAutoTj || !SonicClickStopTestBtn->isEnabled()) return;
    mPwrTextBusy = true;
    try {
        // The power is taken from the spin, not from the text, because the text is rounded for
        // display. At scale 100 a count of 1234 shows as "12", yet the engine gets 12.34.
        const float p = mPwrScale > 0 ? float(UpDownPwr->Value()) / float(mPwrScale) : 0.0f;
        if (mTestResist) mTestResist->let_TestPwr(p);
    } catch (...) {
    }
    mPwrTextBusy = false;
}

// ---------------------------------------------------------------- display

void frmResistTestRun::ClearRunDisplay() {
    LabelEquilibrium->clear();
    // Runs from channel 8 down to 1, so the last button selected is the lowest active channel:
    // with 2 and 5 active, 5 is set first and 2 last. mActiveChs must already hold the new test's
    // channels.
    for (int ch = 8; ch >= 1; --ch) {
        QLabel* l = LabelChSummaryFld(ch - 1);
        l->clear();
        SetBackColor(l, kGrey);
        OptionSelectedChannel(ch - 1)->setEnabled(false);
        if (mActiveChs.isArray() && Flag(Item(mActiveChs, ch))) {
            OptionSelectedChannel(ch - 1)->setEnabled(true);
            OptionSelectedChannel(ch - 1)->SetValue(true);
            SetBackColor(l, kLightYellow);
        }
    }
    for (int i = 0; i < 4; ++i) LabelAuxTCouple(i)->clear();
    for (auto& ch : mMeasRows) ch.fill(QString());
    // Comes after the loop above, so that rows the Click handler of a newly selected channel has
    // put in the grid are removed too.
    GridMeasure->RemoveAll();
    GridMeasure->SetFirstRow(0);
    mSampleCount = 0;
    LabelCurrSampleValue->setText(QStringLiteral("0"));
    LabelLookupAirflowFld->clear();
    LabelLookupTempFld->clear();
}

// Returns 9 when no channel is selected. Item finds nothing at that index, the graph page is given
// 0 instead, and AccuracyEstimate_Click looks for an active channel.
int frmResistTestRun::SelectedChannel() const {
    for (int i = 0; i < 8; ++i)
        if (OptionSelectedChannel(i)->Value()) return i + 1;
    return 9;
}

// Redraws the channel-dependent parts from data already held, so switching channels does not have
// to wait for the next sample.
void frmResistTestRun::ChannelOption_Click(int index) {
    const int ch = index + 1;
    FillMeasureGrid(ch);
    ShowAuxReadings(ch);
    LoadEquilLabel(ch, LabelEquilibrium);
}

void frmResistTestRun::FillMeasureGrid(int ch) {
    GridMeasure->SetCaption(QStringLiteral("Measurements ( Channel ") + QString::number(ch) + QStringLiteral(" )"));
    // The caption is already changed by now; with no samples or a channel out of range the rows
    // stay as they are.
    if (mSampleCount == 0 || ch < 1 || ch > 8) return;
    GridMeasure->RemoveAll();
    // The count keeps rising past the rows held, so it is capped. At 250 samples the grid shows
    // 200 rows, with the newest in row 200.
    const int n = std::min(mSampleCount, kMaxRows);
    for (int r = 1; r <= n; ++r) GridMeasure->AddItem(mMeasRows[size_t(ch)][size_t(r)]);
    // Grid rows count from 0, so n - 1 is the newest row and brings it into view.
    GridMeasure->SetFirstRow(n - 1);
}

// Shows temperature and average resistance for both thermocouples of a channel.
void frmResistTestRun::ShowAuxReadings(int ch) {
    if (mSampleCount == 0) {
        for (int i = 0; i < 4; ++i) LabelAuxTCouple(i)->clear();
        return;
    }
    for (int pair = 1; pair <= 2; ++pair) {
        // Each pair owns two neighbouring labels: pair 1 uses 0 and 1, pair 2 uses 2 and 3.
        QLabel* temp = LabelAuxTCouple((pair - 1) * 2);
        QLabel* theta = LabelAuxTCouple((pair - 1) * 2 + 1);
        const QString t = Text(AuxItem(mAuxTemps, ch, pair));
        // Without a reading above zero both labels are blanked, because a resistance would mean
        // nothing beside a missing temperature.
        if (Num(t) <= 0) {
            temp->clear();
            theta->clear();
        } else {
            temp->setText(t);
            theta->setText(Text(AuxItem(mAuxThetas, ch, pair)));
        }
    }
}

// Writes the state of a channel into the label passed in, in one of two ways. A criterion below 1
// goes by the engine's equilibrium flags; from 1 upwards it is a number of data points to collect.
void frmResistTestRun::LoadEquilLabel(int ch, QLabel* lbl) {
    if (!lbl) return;
    if (mSampleCount == 0) {
        lbl->clear();
        return;
    }
    const double crit = SysParam(kSP_EquilCrit);
    if (crit < 1) {
        if (Flag(Item(mChEquil, ch))) {
            SetForeColor(lbl, kDarkBlue);
            // The wording for all channels needs more than one active channel; a single one gets
            // the plain message.
            lbl->setText(mAllEquil && mActiveCount > 1 ? QStringLiteral("All Equilibriums Reached")
                                                       : QStringLiteral("Equilibrium Reached"));
        } else {
            SetForeColor(lbl, kLightBlue);
            lbl->setText(QStringLiteral("Non-Equilibrium"));
        }
    } else {
        lbl->setText(QStringLiteral("Data Point: ") + QString::number(mSampleCount) + QStringLiteral(" of ") +
                     Text(Item(G().gSysParams, kSP_EquilCrit)));
        // With a criterion of 50, sample 12 reads "Data Point: 12 of 50" in light blue, and from
        // sample 50 on the text is dark blue.
        SetForeColor(lbl, mSampleCount >= crit ? kDarkBlue : kLightBlue);
    }
}

// Selects the next enabled channel and wraps round at the end. With channels 1 and 3 enabled and 3
// selected, the first loop finds nothing and the second one returns to channel 1. If none is
// enabled, nothing changes.
void frmResistTestRun::NextChannel() {
    int sel = 0;
    for (int i = 0; i < 8; ++i)
        if (OptionSelectedChannel(i)->Value()) sel = i;
    for (int i = sel + 1; i < 8; ++i)
        if (OptionSelectedChannel(i)->isEnabled()) {
            OptionSelectedChannel(i)->SetValue(true);
            return;
        }
    for (int i = 0; i <= sel; ++i)
        if (OptionSelectedChannel(i)->isEnabled()) {
            OptionSelectedChannel(i)->SetValue(true);
            return;
        }
}

// Builds an array of two arrays for one channel: the average resistances first, then the estimated
// accuracies. Each holds three items, for the reference, the first thermocouple and the second.
// The figures come from the latest Progress event, so before one has arrived there is no row to
// read.
void frmResistTestRun::GetAccuracyEstimate(int ch, Variant& result) {
    // A missing row splits into too few fields; value() then gives an empty string, which Num
    // reads as 0.
    const QStringList f = Text(Item(mChRows, ch)).split(kTab);
    const float tj = float(Num(f.value(1)));
    VBArray thetas = VBArray::Variants(1, 3), acc = VBArray::Variants(1, 3), diffs = VBArray::Variants(1, 3);
    thetas.set(1, Variant(float(Num(f.value(5)))));
    thetas.set(2, AuxItem(mAuxThetas, ch, 1));
    thetas.set(3, AuxItem(mAuxThetas, ch, 2));
    diffs.set(1, Variant(float(tj - float(Num(f.value(3))))));
    for (int pair = 1; pair <= 2; ++pair) {
        // No reading (an empty text, or nothing the engine sent) is no 0 degC:
        // that difference and its accuracy stay blank.
        const QString t = Text(AuxItem(mAuxTemps, ch, pair)).trimmed();
        if (!VB::IsNumeric(Variant(t))) diffs.set(pair + 1, Variant(QString()));
        else diffs.set(pair + 1, Variant(float(tj - float(Num(t)))));
    }
    // A calibration slope that cannot be read stays 0, and the accuracies worked out from it are
    // then 0 as well.
    double slope = 0.0;
    try {
        slope = VB::CDbl(Item2(mCalArray, ch, 1));
    } catch (...) {
    }
    // The estimate is this product divided by the temperature difference, so it shrinks as the
    // difference grows. A slope of 500 gives k = 1, and a difference of 50 degrees then gives
    // 0.02.
    const float k = float(slope * 0.002);
    for (int i = 1; i <= 3; ++i) {
        const double d = Num(Text(diffs.get(i)));
        // A blank difference also reads as 0 here, so one test both keeps out a division by zero
        // and leaves a missing reading blank.
        if (d == 0) acc.set(i, Variant(QString()));
        else acc.set(i, Variant(std::fabs(double(k) / d)));
    }
    VBArray out = VBArray::Variants(1, 2);
    out.set(1, Variant(thetas));
    out.set(2, Variant(acc));
    result = Variant(out);
}

// ---------------------------------------------------------------- other pages

Form* frmResistTestRun::GraphPage() const { return modResistPages::Page(QStringLiteral("frmResistTestGraphT")); }
// The dialog is looked up by name and the result can be null, so callers check it.
Form* frmResistTestRun::AccuracyDialog() const {
    return modResistPages::Page(QStringLiteral("frmResistTestAccuracyEstimate"));
}
// A null form is never the active one, so the result of a page lookup can be passed straight in.
bool frmResistTestRun::IsActiveForm(Form* f) const { return f && FormRuntime::Instance().ActiveForm() == f; }

// Tells the graph page that a test boundary has passed, but only while that page is in front. The
// slot is called by its name as text, so renaming it on the other page would still compile and the
// call would no longer arrive.
void frmResistTestRun::NotifyGraphTestCompleted() {
    Form* gr = GraphPage();
    if (IsActiveForm(gr)) QMetaObject::invokeMethod(gr, "TestCompleted", Qt::DirectConnection);
}

// Closes a stop question that is still open when the engine moves on, since the test it asks about
// has started anew or ended in the meantime.
void frmResistTestRun::ScuttleQuery() {
    if (mQueryOpen) frmResistTestEndQuery::Instance().ScuttleEndQuery();
}

void frmResistTestRun::Graphs_Click() {
    // mActiveChs becomes an array with the first StartTst, so there is nothing to plot before
    // that.
    if (mGraphsOpen || !mActiveChs.isArray()) return;
    Form* gr = GraphPage();
    if (!gr) return;
    // Cleared again by Form_Activate when the operator returns to this page.
    mGraphsOpen = true;
    const auto& setup = G().gSetupData;
    const int sel = SelectedChannel() > 8 ? 0 : SelectedChannel();
    // The data goes over before the page is shown. While that page was not in front, the progress
    // handlers only stored new data and did not pass it on.
    QMetaObject::invokeMethod(gr, "UpdateData", Qt::DirectConnection, Q_ARG(int, sel), Q_ARG(Variant, GraphData));
    QMetaObject::invokeMethod(gr, "UpdatePwrData", Qt::DirectConnection, Q_ARG(Variant, PwrGraphData));
    const bool full = Flag(modSetupPage::Field(setup, kSRFullDataFile));
    // With a full data file the picture name comes from that file; otherwise it is the setup's
    // file name with "_Eqx.txt" added.
    gr->setProperty("SaveBmpName", full ? modSetupPage::FieldText(setup, kSRDataFileName)
                                        : modSetupPage::FieldText(setup, kSFileName) + QStringLiteral("_Eqx.txt"));
    gr->setProperty("SetupFName", modSetupPage::FieldText(setup, kSFileName));
    gr->setProperty("FormBanner", QStringLiteral("Thermal Resistance Test - Graphs"));
    modPageStack::GoToPage(this, gr);
}

void frmResistTestRun::AccuracyEstimate_Click() {
    if (mAccuracyOpen || !cmdAccuracyEstimate->isEnabled()) return;
    Form* d = AccuracyDialog();
    if (!d) return;
    mAccuracyOpen = true;
    // With no channel selected the dialog opens on the first active one.
    int ch = SelectedChannel();
    // Runs downwards without stopping at a hit, so ch ends on the lowest active channel.
    if (ch > 8)
        for (int c = 8; c >= 1; --c)
            if (Flag(Item(mActiveChs, c))) ch = c;
    // Reached only when no channel is active either; the dialog then opens on channel 1.
    if (ch > 8) ch = 1;
    QMetaObject::invokeMethod(d, "Setup", Qt::DirectConnection, Q_ARG(int, mCurrTest), Q_ARG(Variant, mActiveChs),
                              Q_ARG(int, ch), Q_ARG(bool, mRunning));
    d->Show(vbModal);
}

// The button stays disabled from PrepareDisplays until the run has ended, so the file is not
// opened while the engine is still running the test.
void frmResistTestRun::EditDatafile_Click() {
    if (!SonicClickEditDatafileBtn->isEnabled()) return;
    const auto& g = G();
    // The editor resolves the folder table's spelling ("Resist\\").
    const QString path = g.gDataDir + Text(Item(g.gTestDirs, kDirResist)) + modSetupPage::FieldText(g.gSetupData, kSFileName) +
                         QStringLiteral("/") + modSetupPage::FieldText(g.gSetupData, kSRDataFileName);
    modPageFrame::EditTextFile(path);
}

// ---------------------------------------------------------------- stopping

bool frmResistTestRun::QueryStopTest() {
    frmResistTestEndQuery& q = frmResistTestEndQuery::Instance();
    int16_t count = 1;
    bool all = false;
    q.SetQueryMess(count, all);
    // Cleared before the question is shown, so a dialog that closes without an answer counts as a
    // no.
    mQueryAnswer = false;
    // Show blocks, yet engine events still arrive meanwhile; this flag lets ScuttleQuery close the
    // dialog from one of them.
    mQueryOpen = true;
    q.Show(vbModal);
    mQueryOpen = false;
    if (!mQueryAnswer) return false;
    try {
        // Ends only the present test and leaves the rest of the run in place.
        if (mTestResist) mTestResist->GoToNextTest();
    } catch (...) {
    }
    return true;
}

// Asks whether to stop the whole run and carries it out. True means that the operator agreed, not
// that the engine has stopped: after a timeout mStopping is set, and LeavePage checks it once
// more.
bool frmResistTestRun::QueryStopAll() {
    mQueryAnswer = false;
    frmResistTestEndQuery& q = frmResistTestEndQuery::Instance();
    int16_t count = int16_t(mNumTests);
    bool all = true;
    q.SetQueryMess(count, all);
    mQueryOpen = true;
    q.Show(vbModal);
    mQueryOpen = false;
    if (!mQueryAnswer) return false;
    // Set before the abort, because the end-of-test event may arrive during the wait below and has
    // to find it, or it would start the next test of the list.
    mStopAllRequested = true;
    if (mRepeatWaiting) {
        // Between life-test passes no test runs on the server: the wait ends
        // and the run finishes at once.
        return true;
    }
    try {
        if (mTestResist) mTestResist->Abort_Run();
    } catch (...) {
    }
    // The wait ends when the Completed or Abort handler clears mRunning, or after
    // kStopWaitSeconds.
    if (!modJcnCalibPages::WaitUntil([this] { return !mRunning; }, kStopWaitSeconds)) {
        mRunning = false;
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."), this);
        // Until the engine confirms its end the page stays stopping.
        mStopping = true;
    }
    return true;
}

// Writes the setup to file once a stop has been agreed. A failure to write is ignored and does not
// hold up the stop or the way out.
void frmResistTestRun::SaveSetupFile() {
    try {
        TestTypes type = kTestResist;
        Variant copy = G().gSetupData;
        if (G().gTestMgr) G().gTestMgr->System()->WriteSetupFile(type, copy);
    } catch (...) {
    }
}

void frmResistTestRun::StopTest_Click() {
    if (!mRunning || !SonicClickStopTestBtn->isEnabled()) return;
    if (QueryStopTest()) SaveSetupFile();
}

void frmResistTestRun::StopAllTests_Click() {
    // Once a stop of everything has been asked for, further clicks are ignored until
    // PrepareDisplays clears the flag for a new run.
    if (!mRunning || mStopAllRequested || !SonicClickStopAllTestsBtn->isEnabled()) return;
    if (QueryStopAll()) SaveSetupFile();
}

// Returns true, with a message in the status bar, while an abort that timed out has not been
// confirmed. Callers must then stay on the page.
bool frmResistTestRun::RefuseWhileStopping() {
    if (!mStopping) return false;
    modPageLayout::SetStatusText(QStringLiteral("Abort timed out. Waiting for the test to stop."), this);
    return true;
}

// Called by the Completed and Abort handlers, which put their own status text up afterwards. It
// does nothing if no stop had timed out.
void frmResistTestRun::EndStopping() {
    if (!mStopping) return;
    mStopping = false;
    modPageLayout::SetStatusText(QStringLiteral("Test stopped."), this);
}

// The common way out for Home and Back. A running test must first be stopped with the operator's
// consent, and a refusal leaves the page as it was.
void frmResistTestRun::LeavePage(bool home) {
    if (mLeaving || RefuseWhileStopping()) return;
    if (mRunning) {
        if (!QueryStopAll()) return;
        SaveSetupFile();
        // QueryStopAll may just have timed out and set mStopping, so the state is checked a second
        // time.
        if (RefuseWhileStopping()) return;
    }
    mLeaving = true;
    if (Form* gr = GraphPage()) {
        gr->setProperty("GrSaved", true);
        QMetaObject::invokeMethod(gr, "RestoreQuadMode", Qt::DirectConnection, Q_ARG(bool, false));
    }
    for (auto& ch : mMeasRows) ch.fill(QString());
    // Makes the next activation of this page start a new run.
    mStartPending = true;
    try {
        bool off = false;
        if (mTestResist) mTestResist->SetHcAfterRtStatus(off);
    } catch (...) {
    }
    // Home also resets the range-shift and range-lock choices of the recalibration page, while
    // Back keeps them and unloads this page.
    if (home) {
        if (frmResistTestRecalibration::Exists()) {
            frmResistTestRecalibration::Instance().ResetDisableRangeShiftingFlag();
            frmResistTestRecalibration::Instance().ResetTjHiRangeLock();
        }
        modPageStack::GoHome();
    } else {
        modPageStack::GoBack();
        Unload();
    }
    mLeaving = false;
}

void frmResistTestRun::Home_Click() { LeavePage(true); }
void frmResistTestRun::Back_Click() { LeavePage(false); }

// ---------------------------------------------------------------- keys

void frmResistTestRun::Form_KeyDown(int& KeyCode, int Shift) {
    // Key 112 is F1. Setting KeyCode to 0 drops the key, so plain F1 does not bring up help during
    // a run; a message and a beep take its place.
    if (KeyCode == 112 && Shift == 0 && mRunning) {
        KeyCode = 0;
        SetForeColor(LabelMsg, kRed);
        LabelMsg->setText(QStringLiteral("Help is disabled during a test."));
        modSound::AlertBeep();
    }
}

void frmResistTestRun::Form_KeyUp(int& KeyCode, int Shift) {
    const bool alt = (Shift & vbAltMask) != 0, ctrl = (Shift & vbCtrlMask) != 0;
    // The delay spin is enabled only in modes above operator, so this also decides whether the
    // gain shortcuts work.
    const bool tuning = UpDownMeasureDelay->isEnabled();
    // Codes 112 to 119 are F1 to F8, 33 is Page Up and 36 is Home. The 38 and 40 passed to
    // UpDownArrowKey are the up and down arrows, so Ctrl+F3 and Ctrl+F4 step the delay, and
    // Ctrl+F7 and Ctrl+F8 the gain.
    switch (KeyCode) {
    case 112:
        if (alt) StopTest_Click();
        break;
    case 113:
        // Alt+F2 stops the test just as Alt+F1 does, while plain F2 leaves the page.
        if (alt) StopTest_Click();
        else Back_Click();
        break;
    case 114:
        if (ctrl) {
            if (tuning) modEntryFields::UpDownArrowKey(UpDownMeasureDelay, 38);
        } else if (mActiveCount != 1) {
            NextChannel();
        }
        break;
    case 115:
        if (ctrl) {
            if (tuning) modEntryFields::UpDownArrowKey(UpDownMeasureDelay, 40);
        } else {
            Graphs_Click();
        }
        break;
    case 118:
        if (ctrl && tuning) modEntryFields::UpDownArrowKey(UpDownServoGain, 38);
        break;
    case 119:
        if (ctrl && tuning) modEntryFields::UpDownArrowKey(UpDownServoGain, 40);
        break;
    case 33:
        if (cmdAccuracyEstimate->isEnabled()) AccuracyEstimate_Click();
        break;
    case 36:
        if (Form* keys = modResistPages::Page(QStringLiteral("frmResistTestKeyMap"))) keys->Show(vbModal);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- events

int frmResistTestRun::MatrixRowOfTest(int test) const {
    // Finds the matrix row that a test number belongs to by counting tests row by row. If row 1
    // has three marks, row 2 none and row 3 two, then tests 1 to 3 are row 1, test 4 is row 2, and
    // tests 5 and 6 are row 3.
    const Variant rows = Item(modSetupPage::Field(G().gSetupData, kSRMatrixSetup), kRMSetupTestRows);
    int k = 0;
    for (int r = 1; r <= 6; ++r) {
        const Variant marks = Item2(rows, r, 2);
        // A row without a power text holds no tests, even if it has marks.
        if (Text(Item2(rows, r, 1)).trimmed().isEmpty()) continue;
        int n = 0;
        for (int c = 1; c <= 11; ++c)
            if (Flag(Item(marks, c))) ++n;
        // A row with a power but no airflow marks still runs once.
        k += std::max(n, 1);
        if (k >= test) return r;
    }
    // No row holds a test of this number; MatrixTargetTj turns that into a target of 0.
    return 0;
}

// The target is read from the matrix page, so it is 0 if that page does not exist.
float frmResistTestRun::MatrixTargetTj(int test) const {
    const int row = MatrixRowOfTest(test);
    if (row == 0 || !frmResistTestCondMatrix::Exists()) return 0.0f;
    return float(frmResistTestCondMatrix::Instance().TargetTj(int16_t(row)));
}

// Lists the power of each test, so that the item with a test's number is its power. It must count
// tests the same way as MatrixRowOfTest: a row of 1.5 with two marks followed by a row of 3 with
// none gives 1.5, 1.5, 3.
void frmResistTestRun::BuildPowerTable() {
    // At least one item, so the array's bounds stay valid when the number of tests is 0.
    VBArray table = VBArray::Variants(1, std::max(1, mNumTests));
    int k = 0;
    for (int r = 1; r <= 6 && k < mNumTests; ++r) {
        const QString powerText = Text(Item2(mTestRows, r, 1));
        if (powerText.trimmed().isEmpty()) continue;
        const float power = float(Num(powerText));
        // The row's marks are its eleven air-flow columns.
        const Variant marks = Item2(mTestRows, r, 2);
        bool any = false;
        for (int c = 1; c <= 11 && k < mNumTests; ++c)
            if (Flag(Item(marks, c))) {
                any = true;
                table.set(++k, Variant(power));
            }
        // A row without marks gets a single test; the check on k keeps the table from running past
        // its end.
        if (!any && k < mNumTests) table.set(++k, Variant(power));
    }
    mPowerTable = Variant(table);
}

// Takes over the data of a test that is about to run and resets the page for it. It comes once for
// each test, so whatever depends on the test number is set here.
void frmResistTestRun::mTestResist_StartTst(Variant& startData, bool& bCancel) {
    if (bCancel) return;
    Log(QStringLiteral("StartTst"));
    // A stop question left open would refer to the test before this one.
    ScuttleQuery();
    mAllEquil = false;
    mCurrTest = int(Num(Text(Item(startData, kResistStartCurrTest))));
    mNumTests = int(Num(Text(Item(startData, kResistStartNumTests))));
    mChEquil = Item(startData, kResistStartArrChEq);
    mAuxThetas = Item(startData, kResistStartAuxRData);
    mAuxTemps = Item(startData, kResistStartAuxTData);
    MultiActive = Flag(Item(startData, kResistStartMultiActive));
    GraphData = Item(startData, kResistStartGrData);
    // Must be stored before ClearRunDisplay is called, which enables and selects channels from it.
    mActiveChs = Item(startData, kResistStartActiveChs);
    mActiveCount = 0;
    for (int c = 1; c <= 8; ++c)
        if (Flag(Item(mActiveChs, c))) ++mActiveCount;
    const QString airKey = Text(Item(startData, kResistStartAirFlowKey));
    const QString airCmd = Text(Item(startData, kResistStartAirFlowCmd));
    const QString tempKey = Text(Item(startData, kResistStartTempKey));
    const QString tempCmd = Text(Item(startData, kResistStartTempCmd));
    ClearRunDisplay();
    LabelCurrTestFld->setText(QString::number(mCurrTest) + QStringLiteral(" of ") + QString::number(mNumTests));

    if (UpDownPwr->isEnabled()) {
        // The table is built with the first test and then reused; the second condition covers a
        // page that has no table yet.
        if (mCurrTest == 1 || !mPowerTable.isArray()) BuildPowerTable();
        SetPowerSpinValue(float(Num(Text(Item(mPowerTable, mCurrTest)))));
    } else if (mListRun) {
        const Variant lines = Item(modSetupPage::Field(G().gSetupData, kSRListSetup), kRLTestParams);
        // Each line of the list is a comma-separated text. kRListParamPower counts fields from 1,
        // and the split list counts from 0.
        const QStringList fields = Text(Item(lines, mCurrTest)).split(QLatin1Char(','));
        // The power is passed as text, so that it is shown as it stands in the list and is not
        // read from the disabled spin.
        UpdatePwrTxtBox(VB::SingleText(float(Num(fields.value(kRListParamPower - 1)))));
    } else {
        TextPwr->SetText(Fmt(double(MatrixTargetTj(mCurrTest)), "#"));
    }

    // An airflow key of "-1" means there is no airflow to show.
    if (airKey == QLatin1String("-1")) {
        LabelLookupAirFlow->hide();
        LabelLookupAirflowUnits->hide();
        LabelLookupAirflowFld->hide();
    } else {
        LabelLookupAirFlow->show();
        LabelLookupAirflowUnits->show();
        LabelLookupAirflowFld->show();
        // Stays in feet if the condition page that holds the choice of unit does not exist.
        bool feet = true;
        if (mListRun) {
            if (frmResistTestCondList::Exists()) feet = frmResistTestCondList::Instance().OptBtnAirFlowUnits(0)->Value();
        } else if (frmResistTestCondMatrix::Exists()) {
            feet = frmResistTestCondMatrix::Instance().OptionAirFlow(0)->Value();
        }
        LabelLookupAirflowUnits->setText(feet ? QStringLiteral("ft/min") : QStringLiteral("m/s"));
        // Without a look-up file the same field shows the plain airflow value, and only the
        // caption changes.
        const bool lookup = !(airCmd == QLatin1String("No file") || airCmd.isEmpty());
        LabelLookupAirFlow->setText(lookup ? QStringLiteral("Airflow Lookup: ") : QStringLiteral("Airflow Value: "));
        LabelLookupAirflowFld->setText(airKey);
    }
    if (tempCmd == QLatin1String("No file") || tempCmd.isEmpty()) {
        LabelLookupTemp->hide();
        LabelLookupTempUnits->hide();
        LabelLookupTempFld->hide();
        LabelLookupTempFld->clear();
    } else {
        LabelLookupTemp->show();
        LabelLookupTempUnits->show();
        LabelLookupTempFld->show();
        LabelLookupTempFld->setText(tempKey);
    }
    // isHidden looks at each label's own setting. isVisible would be false for both as long as the
    // frame itself is hidden, and the frame would then never be shown again.
    FrameLookup->setVisible(!LabelLookupAirflowFld->isHidden() || !LabelLookupTempFld->isHidden());

    ToggleEnabled(SonicClickStopTestBtn, true);
    ToggleEnabled(SonicClickGraphsBtn, true);
    const int sel = SelectedChannel() > 8 ? 0 : SelectedChannel();
    if (Form* gr = GraphPage())
        QMetaObject::invokeMethod(gr, "UpdateData", Qt::DirectConnection, Q_ARG(int, sel), Q_ARG(Variant, GraphData));
    ToggleEnabled(SonicClickStopAllTestsBtn, false);
    cmdAccuracyEstimate->setEnabled(false);
    // Stopping everything is offered only if something can follow this test: a repeating list, or
    // a later test. In a run of three without repeats it is enabled for tests 1 and 2 and disabled
    // for test 3.
    if ((mListRun && mRepeatList) || (mNumTests > 1 && mCurrTest < mNumTests)) ToggleEnabled(SonicClickStopAllTestsBtn, true);
    modPageLayout::SetStatusText(QStringLiteral("New test started!"), this);
    NotifyGraphTestCompleted();
    if (Form* d = AccuracyDialog(); IsActiveForm(d)) d->setProperty("currTest", mCurrTest);
}

// Takes in one sample for all channels, stores it, and refreshes the grid, the summary and
// whichever related page is in front.
void frmResistTestRun::mTestResist_Progress(Variant& updateInfo, bool& bCancel) {
    (void)bCancel;
    Log(QStringLiteral("Progress"));
    mChRows = Item(updateInfo, 1);
    mChEquil = Item(updateInfo, 2);
    mAuxTemps = Item(updateInfo, 3);
    mAuxThetas = Item(updateInfo, 4);
    mAllEquil = Flag(Item(updateInfo, 5));
    GraphData = Item(updateInfo, 6);
    G().gLedOutputPower = Num(Text(Item(updateInfo, 7)));
    int r;
    // When the store is full, the rows move down by one and the new sample takes the last place:
    // sample 201 drops row 1 and is written to row 200.
    if (mSampleCount >= kMaxRows) {
        for (int ch = 1; ch <= 8; ++ch)
            for (int i = 1; i < kMaxRows; ++i) mMeasRows[size_t(ch)][size_t(i)] = mMeasRows[size_t(ch)][size_t(i + 1)];
        r = kMaxRows;
    } else {
        r = mSampleCount + 1;
    }
    for (int ch = 1; ch <= 8; ++ch) mMeasRows[size_t(ch)][size_t(r)] = Text(Item(mChRows, ch));
    // Has to come before the display calls below, because they show nothing while the count is 0.
    ++mSampleCount;
    const int sel = SelectedChannel();
    FillMeasureGrid(sel);
    for (int ch = 1; ch <= 8; ++ch) {
        if (!Flag(Item(mActiveChs, ch))) continue;
        // The junction temperature is the row's second field.
        const QStringList f = Text(Item(mChRows, ch)).split(kTab);
        LabelChSummaryFld(ch - 1)->setText(Fmt(Num(f.value(1).trimmed()), "0"));
        LabelChSummaryFld(ch - 1)->setEnabled(true);
    }
    modPageLayout::SetStatusText(QStringLiteral("Sample ") + QString::number(mSampleCount) + QStringLiteral(" taken"), this);
    LabelCurrSampleValue->setText(QString::number(mSampleCount));
    ShowAuxReadings(sel);
    LoadEquilLabel(sel, LabelEquilibrium);
    Form* gr = GraphPage();
    Form* acc = AccuracyDialog();
    // Only the page in front gets the new data; the graph page is given the stored data when
    // Graphs_Click opens it.
    if (IsActiveForm(gr))
        QMetaObject::invokeMethod(gr, "UpdateData", Qt::DirectConnection, Q_ARG(int, sel > 8 ? 0 : sel), Q_ARG(Variant, GraphData));
    else if (IsActiveForm(acc))
        QMetaObject::invokeMethod(acc, "UpdateData", Qt::DirectConnection);
    LoadOpParams();
    cmdAccuracyEstimate->setEnabled(true);
    // The power arrives in watts and is shown in milliwatts: 0.25 becomes "250 mW".
    if (G().gLedMode)
        LabelRadiantLEDpwr->setText(QStringLiteral("LED Output: ") + Fmt(G().gLedOutputPower * 1000.0, "#") + QStringLiteral(" mW"));
}

// Keeps the power data even when the graph page is not in front, because Graphs_Click hands it
// over on opening.
void frmResistTestRun::mTestResist_ProgressPwr(Variant& updateInfo, bool& bCancel) {
    (void)bCancel;
    Log(QStringLiteral("ProgressPwr"));
    PwrGraphData = updateInfo;
    Form* gr = GraphPage();
    if (IsActiveForm(gr)) QMetaObject::invokeMethod(gr, "UpdatePwrData", Qt::DirectConnection, Q_ARG(Variant, PwrGraphData));
}

// The colour is set each time, as the same text can come first as a notice and then as an error;
// the text is written only if it differs.
void frmResistTestRun::mTestResist_UserMsg(const QString& msg, bool bErr) {
    SetForeColor(LabelMsg, bErr ? kRed : kGreen);
    if (LabelMsg->text() != msg) LabelMsg->setText(msg);
}

// The common last step of a completed and an aborted run. It enables the data file and help
// buttons that PrepareDisplays had disabled, and the graphs stay available.
void frmResistTestRun::ShowRunEnded() {
    ToggleEnabled(SonicClickStopTestBtn, false);
    ToggleEnabled(SonicClickStopAllTestsBtn, false);
    ToggleEnabled(SonicClickEditDatafileBtn, true);
    ToggleEnabled(SonicClickGraphsBtn, true);
    ToggleEnabled(Banner.SonicClickHelpBtn, true);
    NotifyGraphTestCompleted();
}

void frmResistTestRun::mTestResist_Completed(bool bCanceled) {
    (void)bCanceled;
    Log(QStringLiteral("Completed"));
    // Also ends the wait in QueryStopAll, if a stop of the whole run is under way.
    mRunning = false;
    ScuttleQuery();
    EndStopping();
    SetForeColor(LabelEquilibrium, kRed);
    LabelEquilibrium->setText(QStringLiteral("Test ended!"));
    modPageLayout::SetStatusText(QStringLiteral("Test ended!"), this);
    ShowRunEnded();
}

// Like the Completed handler, but the engine's message goes into both the status bar and the
// equilibrium label.
void frmResistTestRun::mTestResist_Abort(Variant& errmsg) {
    Log(QStringLiteral("Abort"));
    ScuttleQuery();
    mRunning = false;
    EndStopping();
    const QString text = Text(errmsg);
    modPageLayout::SetStatusText(text, this);
    SetForeColor(LabelEquilibrium, kRed);
    LabelEquilibrium->setText(text);
    ShowRunEnded();
}

// Ends a list run on the engine's side. Clearing mRepeatList keeps a later end-of-test event from
// starting the countdown again.
void frmResistTestRun::FinishRun() {
    mRepeatList = false;
    try {
        if (mTestResist) mTestResist->CleanupTests();
    } catch (...) {
    }
}

// Decides what follows a test of a list: the next test, the countdown to another pass, or the end.
// The checks go in that order, with a requested stop ahead of them all.
void frmResistTestRun::mTestResist_EndTst(bool bMoreTests) {
    Log(bMoreTests ? QStringLiteral("EndTst+") : QStringLiteral("EndTst"));
    NotifyGraphTestCompleted();
    ScuttleQuery();
    // A matrix was started as a whole by a single Run call, so the page has no next test to start
    // here.
    if (!mListRun) return;
    if (mStopAllRequested) {
        FinishRun();
        return;
    }
    if (bMoreTests) {
        if (!StartListTest()) FinishRun();
        return;
    }
    // With mRepeatCnt at 2 the list runs three times: mRepeatsDone is 0 and then 1 at the first
    // two ends, and at 2 the run finishes.
    if (!(mRepeatList && mRepeatsDone < mRepeatCnt)) {
        FinishRun();
        return;
    }
    // The life-test repeat: a countdown, then the whole list again.
    int t = mRepeatInterval - 1;
    modPageLayout::SetStatusText(QStringLiteral("Time Left to Repeat: ") + QString::number(t), this);
    const double end = Clock::Timer() + mRepeatInterval;
    // Tells QueryStopAll that no test is running, so it only sets the stop flag and does not abort
    // or wait.
    mRepeatWaiting = true;
    ToggleEnabled(SonicClickStopAllTestsBtn, true);
    // The handler stays in this loop for the whole interval. Waiting in short slices that process
    // events keeps the page responsive, and it lets a click on Stop All Tests set the flag that
    // ends the loop.
    while (!mStopAllRequested) {
        const double left = Clock::TimeLeft(end);
        if (left <= 0) break;
        // Rewrites the text only when another whole second has gone by, not on each slice of up to
        // a quarter of a second.
        if (left < t) {
            modPageLayout::SetStatusText(QStringLiteral("Time Left to Repeat: ") + QString::number(t), this);
            --t;
        }
        Clock::Wait(std::min(0.25, left), QEventLoop::AllEvents);
    }
    mRepeatWaiting = false;
    if (mStopAllRequested) {
        FinishRun();
        return;
    }
    QString errmsg;
    try {
        // Sets the engine up again for the next pass, with the recalibration choices that
        // PrepareDisplays kept at the start of the run.
        VBArray in = VBArray::Variants(1, 4);
        in.set(1, Variant(int16_t(kResistSetup3)));
        in.set(2, Variant(mRunExtDcCheck));
        in.set(3, Variant(mRunNoRangeShift));
        in.set(4, Variant(mRunTjHiRangeLock));
        if (mTestResist) mTestResist->SetUp(Variant(in), errmsg);
    } catch (const std::exception& e) {
        errmsg = QString::fromLocal8Bit(e.what());
    }
    // An empty message means that the setup worked. Otherwise the run ends here and the pass is
    // not counted.
    if (!errmsg.isEmpty()) {
        SetForeColor(LabelMsg, kRed);
        LabelMsg->setText(errmsg);
        FinishRun();
        return;
    }
    ++mRepeatsDone;
    // After the first repeat has been set up, with mRepeatCnt at 2, this reads "2 of 3".
    LabelLifeTestFld->setText(QString::number(mRepeatsDone + 1) + QStringLiteral(" of ") + QString::number(mRepeatCnt + 1));
    if (!StartListTest()) FinishRun();
}

// Hands over to a heating test in the middle of a resistance run. It saves the setup, fills in the
// heating fields from PassData and goes to the heating page; ResumeAfterHc undoes this on the way
// back.
void frmResistTestRun::mTestResist_StartHCafterRT(Variant& PassData) {
    Log(QStringLiteral("StartHCafterRT"));
    auto& g = G();
    ScuttleQuery();
    mRunning = false;
    // Must be saved before the writes below, since ResumeAfterHc restores the resistance setup
    // from this copy.
    mSavedSetup = g.gSetupData;
    // Delay and comment are read out before any heating field is written, because both sets of
    // fields go through the same gSetupData.
    const float delay = float(Num(modSetupPage::FieldText(g.gSetupData, kSRMeasureDelay)));
    const QString comment = modSetupPage::FieldText(g.gSetupData, kSRDataFileComment);
    // PassData holds the sense channel at 1, the data file name at 2 and the power at 3.
    modSetupPage::SetField(g.gSetupData, kSHActiveSenseCh, Item(PassData, 1));
    modSetupPage::SetField(g.gSetupData, kSHMeasureDelay, Variant(delay));
    modSetupPage::SetField(g.gSetupData, kSHDesiredPower, Item(PassData, 3));
    modSetupPage::SetField(g.gSetupData, kSHDataFileName, Item(PassData, 2));
    modSetupPage::SetField(g.gSetupData, kSHDataFileComment, Variant(comment));
    modSetupPage::SetField(g.gSetupData, kSHDataFileAvail, Variant(true));
    // Set before changing pages: a value other than 0 makes Form_Activate take the resume path
    // when this page comes back.
    g.gHcFromResistState = 1;
    g.gCurrTestType = kTestHeatingChar;
    if (Form* hc = modResistPages::Page(QStringLiteral("frmHeatingCharTestRun"))) {
        modPageStack::GoToPage(this, hc);
    } else {
        // No heating run page in this program: the run goes on at once.
        ResumeAfterHc();
        // No return to this page will trigger a start in this case, so any tests that remain are
        // started here.
        if (mStartPending) StartUp();
    }
}

// Restores the resistance setup after a heating test and asks the engine whether tests remain. It
// does not start them: the answer goes into mStartPending, and the caller goes on to StartUp if
// that is set.
void frmResistTestRun::ResumeAfterHc() {
    auto& g = G();
    LabelLifeTest->hide();
    LabelLifeTestFld->hide();
    LabelRadiantLEDpwr->hide();
    // Cleared first, so that a further activation of the page does not resume a second time.
    g.gHcFromResistState = 0;
    g.gSetupData = mSavedSetup;
    bool more = false;
    try {
        // If the call throws, more stays false and no further test is started.
        if (mTestResist) more = mTestResist->ResumeAfterHc();
    } catch (...) {
    }
    mStartPending = more;
    mGraphsOpen = false;
}
