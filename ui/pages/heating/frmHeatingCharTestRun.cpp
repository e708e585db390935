/*
 * Runs one heating characterization test on screen, from the moment the page is activated until it
 * is left again. Form_Activate decides whether an activation starts a run. StartHeatingRun then
 * starts the engine, whose events fill the record grid, the state lights and the messages.
 * Stopping and leaving both go through LeaveRunPage, which asks the user, aborts the engine, waits
 * for its confirmation and cleans up. Two global hand-over states let the power cycling and
 * resistance pages borrow this page for a run and get control back. The flags mRunning, mStopping,
 * mFirstTime, mEntryFresh and mGraphOpen tie these paths together, and the engine's events can
 * change them while another method is waiting.
 */
#include "ui/pages/heating/frmHeatingCharTestRun.h"

#include "ui/pages/common/modPageFrame.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/clock/Clock.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/heating/frmHeatingCharTestEndQuery.h"
#include "ui/pages/heating/frmSystemMETSParams.h"
#include "ui/pages/heating/modHeatingPages.h"
#include "ui/pages/heating/modJcnCalibPages.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

#include <cmath>

using modGlobals::G;
using modJcnCalibPages::SetBackColor;
using modJcnCalibPages::SetForeColor;

namespace {
// Set by Instance and reset by the destructor, so Exists can be asked without creating the page.
frmHeatingCharTestRun* gInstance = nullptr;
// Colours hold red in the low byte and blue in the high byte, the reverse of the #rrggbb order
// used in style sheets: 0xFF is red and 0xC00000 a dark blue.
constexpr int kRed = 0xFF;
constexpr int kDarkGreen = 0x8000;
constexpr int kGreen = 0xFF00;
constexpr int kYellow = 0xFFFF;
constexpr int kBlue = 0xC00000;
constexpr int kLightBlue = 0xFF8080;
const QChar kTab(9);

// Reads one element without throwing for a wrong shape: a non-array, an array with more than one
// dimension or an index outside the bounds gives an empty Variant. The event handlers rely on
// this, since they test isEmpty to see whether a report carries a given item.
Variant Item(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}
// Empty, Null, array and unconvertible values all become an empty string, so a caller cannot tell
// them apart from a real empty text.
QString Text(const Variant& v) {
    if (v.isEmpty() || v.isNull() || v.isArray()) return QString();
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}
// A text that makes VB::Val throw counts as 0, so the display code needs no error handling of its
// own.
double Num(const QString& t) {
    try {
        return VB::Val(t);
    } catch (...) {
        return 0.0;
    }
}
// The order of the tests matters: CBool is reached only for a value that is neither empty, Null
// nor an array. Whatever still fails to convert counts as false.
bool Flag(const Variant& v) {
    try {
        return !v.isEmpty() && !v.isNull() && !v.isArray() && VB::CBool(v);
    } catch (...) {
        return false;
    }
}
// The global parameter array is read again at each call, so a changed setting takes effect at the
// next use and nothing has to be refreshed here.
double SysParam(int item) { return Num(Text(Item(G().gSysParams, item))); }
bool OnePass() { return Flag(Item(G().gSysParams, kSp_OnePassHC)); }
}  // namespace

frmHeatingCharTestRun& frmHeatingCharTestRun::Instance() {
    if (!gInstance) gInstance = new frmHeatingCharTestRun();
    return *gInstance;
}
bool frmHeatingCharTestRun::Exists() { return gInstance != nullptr; }

frmHeatingCharTestRun::frmHeatingCharTestRun(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmHeatingCharTestRun"));
    BuildControls();
}

frmHeatingCharTestRun::~frmHeatingCharTestRun() {
    // Only the shared instance clears the pointer. Destroying some other page object must not make
    // Exists report false while the shared one is still alive.
    if (gInstance == this) gInstance = nullptr;
}

void frmHeatingCharTestRun::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void frmHeatingCharTestRun::Log(const QString& e) {
    // Progress arrives with each sample, so a repeat directly after an equal entry is dropped to
    // keep the log short. The sequence Progress, Progress, UserMsg, Progress is stored as
    // Progress, UserMsg, Progress.
    if (e.startsWith(QLatin1String("Progress")) && !mEventLog.isEmpty() && mEventLog.back() == e) return;
    mEventLog << e;
}

// Creates the widgets once, from the constructor, and connects both the buttons and the engine
// events. No engine is attached yet at this point; Form_Load does that, so the handlers are in
// place before a run can report anything.
void frmHeatingCharTestRun::BuildControls() {
    using namespace modPageFrame;
    Banner = BuildPage(this, QStringLiteral("Heating Characterization Test"));
    LabelDataFile = new QLabel(Banner.ShapeBannerBar);
    LabelDataFile->setObjectName(QStringLiteral("LabelDataFile"));
    LabelDataFile->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    LabelDataFile->setAlignment(Qt::AlignCenter);
    FrameMain = AddFrame(this, QStringLiteral("FrameMain"), QString(), 120, 700, 11600, 9600);
    FrameMain->setFlat(true);

    FrameTestStatus = AddFrame(FrameMain, QStringLiteral("FrameTestStatus"), QStringLiteral("Test Status"), 120, 60, 11360,
                               2500);
    LabelHeatingLED = AddLabel(FrameTestStatus, QStringLiteral("LabelHeatingLED"), QStringLiteral("Heating:"), 240, 400, 1500,
                               300);
    LabelShortCooling = AddLabel(FrameTestStatus, QStringLiteral("LabelShortCooling"), QStringLiteral("Short-Cooling:"), 240,
                                 860, 1500, 300);
    LabelMidCooling = AddLabel(FrameTestStatus, QStringLiteral("LabelMidCooling"), QStringLiteral("Mid-Cooling:"), 240, 1320,
                               1500, 300);
    LabelFinalCooling = AddLabel(FrameTestStatus, QStringLiteral("LabelFinalCooling"), QStringLiteral("Final Cooling:"), 240,
                                 1780, 1500, 300);
    // Positions of the six state lights in twips: light 0 sits in the heating row, lights 1 to 3
    // side by side in the short-cooling row, 4 in mid-cooling and 5 in final cooling.
    // ShowStateLights and the one-pass setting depend on this numbering.
    const int lx[6] = {1800, 1800, 2300, 2800, 1800, 1800};
    const int ly[6] = {380, 840, 840, 840, 1300, 1760};
    for (int i = 0; i < 6; ++i) {
        QLabel* l = StateLite.Add(i, new QLabel(FrameTestStatus));
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        Twips::Move(l, lx[i], ly[i], 400, 340);
        SetBackColor(l, kRed);
    }
    LabelCurrSample = AddLabel(FrameTestStatus, QStringLiteral("LabelCurrSample"), QStringLiteral("Current Sample:"), 3800, 400,
                               1700, 300);
    LabelCurrSampleValue = AddLabel(FrameTestStatus, QStringLiteral("LabelCurrSampleValue"), QStringLiteral("0"), 5500, 380,
                                    1100, 340);
    LabelCurrSampleValue->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LabelMeasureDelay = AddLabel(FrameTestStatus, QStringLiteral("LabelMeasureDelay"), QStringLiteral("Measurement Delay:"),
                                 3800, 860, 1700, 300);
    TextMeasureDelay = new TextBox(QStringLiteral("TextMeasureDelay"), FrameTestStatus);
    Twips::Move(TextMeasureDelay, 5500, 820, 900, 360);
    LabelMeasureDelayUnits = AddLabel(FrameTestStatus, QStringLiteral("LabelMeasureDelayUnits"), QString::fromUtf8("µS"), 6500,
                                      860, 500, 300);
    LabelServoGain = AddLabel(FrameTestStatus, QStringLiteral("LabelServoGain"), QStringLiteral("Servo Gain:"), 3800, 1320,
                              1700, 300);
    TextServoGain = new TextBox(QStringLiteral("TextServoGain"), FrameTestStatus);
    Twips::Move(TextServoGain, 5500, 1280, 900, 360);
    LabelBooster = AddLabel(FrameTestStatus, QStringLiteral("LabelBooster"), QStringLiteral("Booster 1000A:"), 3800, 1780, 1700,
                            300);
    LabelBoosterStatus = AddLabel(FrameTestStatus, QStringLiteral("LabelBoosterStatus"), QStringLiteral("ON"), 5500, 1780, 600,
                                  300);
    FrameLookup = AddFrame(FrameTestStatus, QStringLiteral("FrameLookup"), QString(), 7300, 300, 3900, 1300);
    LabelLookupAirFlow = AddLabel(FrameLookup, QStringLiteral("LabelLookupAirFlow"), QStringLiteral("Airflow Lookup:"), 120, 300,
                                  1600, 300);
    LabelLookupAirflowFld = AddLabel(FrameLookup, QStringLiteral("LabelLookupAirflowFld"), QString(), 1800, 280, 1000, 340);
    LabelLookupAirflowUnits = AddLabel(FrameLookup, QStringLiteral("LabelLookupAirflowUnits"), QStringLiteral("ft/min"), 2900,
                                       300, 900, 300);
    LabelLookupTemp = AddLabel(FrameLookup, QStringLiteral("LabelLookupTemp"), QStringLiteral("Temp. Lookup:"), 120, 760, 1600,
                               300);
    LabelLookupTempFld = AddLabel(FrameLookup, QStringLiteral("LabelLookupTempFld"), QString(), 1800, 740, 1000, 340);
    LabelLookupTempUnits = AddLabel(FrameLookup, QStringLiteral("LabelLookupTempUnits"), QString::fromUtf8("°C"), 2900, 760,
                                    900, 300);
    // The two boxes show the server's operating parameters; nothing typed
    // into them would reach the test, so they take no typing.
    for (TextBox* t : {TextServoGain, TextMeasureDelay}) {
        t->SetLocked(true);
        // The lambda copies the pointer t, because the loop variable is gone by the time the box
        // gets the focus.
        FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
    }

    LabelEquilibrium = AddLabel(FrameMain, QStringLiteral("LabelEquilibrium"), QString(), 120, 2660, 11360, 420);
    QFont ef = LabelEquilibrium->font();
    ef.setPointSize(ef.pointSize() + 4);
    ef.setBold(true);
    LabelEquilibrium->setFont(ef);
    LabelEquilibrium->setAlignment(Qt::AlignCenter);
    LabelRadiantLEDpwr = AddLabel(FrameMain, QStringLiteral("LabelRadiantLEDpwr"), QStringLiteral("LED Output: 0000 mW"), 120,
                                  3120, 4000, 340);
    LabelMsg = AddLabel(FrameMain, QStringLiteral("LabelMsg"), QString(), 120, 3480, 11360, 700);
    LabelMsg->setWordWrap(true);
    LabelMsg->setAlignment(Qt::AlignCenter);

    GridMeasure = new SSDBGrid(QStringLiteral("GridMeasure"), FrameMain);
    Twips::Move(GridMeasure, 120, 4260, 11360, 4400);
    // Records are tab-separated lines that go into the grid unsplit, so the order of their fields
    // must match the columns below. Field 6, counted from 0, is the State column, which
    // AddRecordLine and the review handler also read.
    GridMeasure->SetFieldSeparator(QString(kTab));
    GridMeasure->SetCols(7);
    GridMeasure->SetCaption(QStringLiteral("Measurements ( No Active Channels )"));
    const char* cols[7] = {"P (W)", "Tj (°C)", "Vj (V)", "Tr (°C)", "Inst Øjr (°C/W)", "Ave Øjr (°C/W)", "State"};
    for (int c = 0; c < 7; ++c) {
        GridMeasure->Columns(c).SetCaption(QString::fromUtf8(cols[c]));
        // Six columns of 1650 and one of 1000 make 10900 twips, which fits inside the grid's width
        // of 11360.
        GridMeasure->Columns(c).SetWidth(c == 6 ? 1000 : 1650);
        GridMeasure->Columns(c).SetLocked(true);
    }

    SonicClickGraphsBtn = AddButton(FrameMain, QStringLiteral("SonicClickGraphsBtn"), QStringLiteral("Graphs"), 120, 8860, 1800,
                                    560);
    SonicClickStopTestBtn = AddButton(FrameMain, QStringLiteral("SonicClickStopTestBtn"), QStringLiteral("Stop Test"), 9580,
                                      8860, 1900, 560);
    connect(SonicClickGraphsBtn, &SonicClickButton::Click, this, [this] { Graphs_Click(); });
    connect(SonicClickStopTestBtn, &SonicClickButton::Click, this, [this] { StopTest_Click(); });
    connect(Banner.SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { Home_Click(); });
    connect(Banner.SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
    connect(Banner.SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(10); });

    // Each lambda forwards to a member function and captures this, so the page has to outlive any
    // event the engine still sends through this holder.
    auto& ev = mTestHeatingChar.events();
    ev.onStartTst = [this](Variant& d, bool& c) { mTestHeatingChar_StartTst(d, c); };
    ev.onProgress = [this](Variant& u, bool& c) { mTestHeatingChar_Progress(u, c); };
    ev.onProgressPwr = [this](Variant& u, bool& c) { mTestHeatingChar_ProgressPwr(u, c); };
    ev.onProgressState = [this](HtCharState& s, int16_t& k) { mTestHeatingChar_ProgressState(int32_t(s), k); };
    ev.onProgressReview = [this](VBArray& u) { mTestHeatingChar_ProgressReview(u); };
    ev.onUserMsg = [this](const QString& m, bool e, bool& p) { mTestHeatingChar_UserMsg(m, e, p); };
    ev.onEndTst = [this] { mTestHeatingChar_EndTst(); };
    ev.onCompleted = [this](bool c) { mTestHeatingChar_Completed(c); };
    ev.onAbort = [this](Variant& m) { mTestHeatingChar_Abort(m); };
    ev.onTestDataNowSaved = [this] { mTestHeatingChar_TestDataNowSaved(); };
}

// Returns -1 for an index outside 0 to 5, a value that none of the light colours has.
int frmHeatingCharTestRun::LightColor(int i) const {
    return i >= 0 && i < 6 ? modJcnCalibPages::BackColorOf(StateLite(i)) : -1;
}

// ---------------------------------------------------------------- life cycle

void frmHeatingCharTestRun::Form_Load() {
    // Key preview gives the form the keys before the focused control, which the function keys in
    // Form_KeyDown and Form_KeyUp need.
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    // Without a test manager the holder stays unattached. The page still opens, but
    // StartHeatingRun then returns false.
    if (G().gTestMgr) mTestHeatingChar.Set(G().gTestMgr->TestHeatingChar());
    // Both flags must be set for Form_Activate to start a run: mFirstTime is cleared by a
    // successful start, mEntryFresh by the attempt itself.
    mFirstTime = true;
    mEntryFresh = true;
}

void frmHeatingCharTestRun::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestHeatingChar.Reset();
}

void frmHeatingCharTestRun::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only closing through the window's own close control asks for confirmation. Other kinds of
    // unload pass without a question, and Cancel = 1 keeps the page open.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

Form* frmHeatingCharTestRun::GraphPage() const {
    modHeatingPages::GraphPageLink* g = modHeatingPages::GraphPage();
    return g ? g->Page() : nullptr;
}

// Live data is sent to the graph page only while it is the active form. When it is opened later,
// Graphs_Click hands over the latest stored data instead.
bool frmHeatingCharTestRun::GraphPageActive() const {
    Form* g = GraphPage();
    return g && FormRuntime::Instance().ActiveForm() == g;
}

// Activation happens on entry, on return from the graph page and whenever the window becomes
// active, so this method must sort out which case it has. The resistance hand-over counts 1
// requested, 2 running, 3 data saved, 4 stopped by the user; the power cycling one counts 1
// requested and running, 2 data saved, 3 stopped. Zero in both means an ordinary run.
void frmHeatingCharTestRun::Form_Activate() {
    auto& g = G();
    Form* prev = modPageStack::GetPreviousPage();
    const QString prevName = prev ? prev->objectName() : QString();
    // Arriving from the setup or recalibration page means an ordinary run. Hand-over states left
    // from an earlier test would otherwise send this run back to the wrong page.
    if (prevName == QLatin1String("frmHeatingCharTestSetup") || prevName == QLatin1String("frmHeatingCharTestRecal")) {
        g.gHcFromResistState = 0;
        g.gHcFromPwrCycState = 0;
    }
    // The handed-over test has saved its data and its graphs have been shown, so this activation
    // only cleans up and returns to the page that asked for the test.
    if (g.gHcFromResistState == 3 || g.gHcFromPwrCycState == 2) {
        LeaveRunPage();
        return;
    }
    // A new resistance request overrides whatever the previous run left in the flags, so it starts
    // even if the page was last left with mGraphOpen or mRunning set.
    if (g.gHcFromResistState == 1) {
        mFirstTime = true;
        mEntryFresh = true;
        mRunning = false;
        mGraphOpen = false;
        mRecordCount = 0;
    } else {
        // The test went on while another page was in front. Only the sample counter is brought up
        // to date, and the later setup code must not run because it would clear the records.
        if (mRunning) {
            mGraphOpen = false;
            LabelCurrSampleValue->setText(QString::number(mRecordCount));
            return;
        }
        // Back from the graphs of an ended test: the results stay on the page. This return comes
        // before the start conditions, which Graphs_Click has partly re-armed by setting
        // mEntryFresh.
        if (mGraphOpen) {
            mGraphOpen = false;
            return;
        }
    }
    if (!mFirstTime || !mEntryFresh || mStopping) return;
    // This entry is spent: whatever happens next, only a new entry starts
    // another run.
    mEntryFresh = false;
    mEventLog.clear();
    mTagsSeen.clear();
    // Moving from 1 to 2 before the start matters: a second activation during the run would
    // otherwise enter the state 1 branch above and reset mRunning. In this case the setup already
    // in the globals is used as it is; other runs fetch theirs.
    if (g.gHcFromResistState == 1) {
        g.gHcFromResistState = 2;
    } else {
        g.gSetupData = modSetupPage::FetchSetup(kTestHeatingChar);
    }
    // A one-pass test has no short-cooling steps to show, so their label is greyed and lights 1 to
    // 3 are hidden.
    const bool onePass = OnePass();
    LabelShortCooling->setEnabled(!onePass);
    for (int i = 1; i <= 3; ++i) StateLite(i)->setVisible(!onePass);
    if (modHeatingPages::GraphPageLink* gr = modHeatingPages::GraphPage()) gr->SetGrSaved(true);
    LoadOpParams();
    const double booster = SysParam(kSP_BoosterCurr);
    LabelBooster->setVisible(booster > 0);
    LabelBoosterStatus->setVisible(booster > 0);
    if (booster > 0)
        LabelBooster->setText(QStringLiteral("Booster ") + Text(Item(g.gSysParams, kSP_BoosterCurr)) + QStringLiteral("A:"));
    LabelRadiantLEDpwr->setVisible(g.gLedMode);
    if (g.gLedMode) LabelRadiantLEDpwr->setText(QStringLiteral("LED Output: 0000 mW"));
    // A power cycling hand-over passes the file name as a dynamic property of the page that was
    // shown before. With no such page, or no such property, the name stays empty.
    if (g.gHcFromPwrCycState == 1) {
        Form* pc = modPageStack::GetPreviousPage();
        mDataBaseName = pc ? pc->property("HcFromPwrCycFname").toString() : QString();
    } else {
        mDataBaseName = modDataNames::StripSuffix(modSetupPage::FieldText(g.gSetupData, kSHDataFileName),
                                                  QStringLiteral("_Htgchar.txt"));
    }
    // Under the default rounding mode nearbyint rounds halves to the even number, as VB's CInt
    // does: 2.5 becomes 2 and 3.5 becomes 4.
    mChannel = int(std::nearbyint(Num(modSetupPage::FieldText(g.gSetupData, kSHActiveSenseCh))));
    GridMeasure->SetCaption(QStringLiteral("Measurements ( Channel ") + QString::number(mChannel) + QStringLiteral(" )"));
    // The data file's name between the banner's title and its buttons.
    const int left = Banner.LabelBanner->geometry().right();
    const int right = Banner.SonicClickBackArrowBtn->geometry().left();
    // The lower limit of 0 keeps the label's width from going negative when the banner is too
    // narrow for title and buttons.
    LabelDataFile->setGeometry(left, Banner.LabelBanner->y(), std::max(0, right - left), Banner.LabelBanner->height());
    LabelDataFile->setText(mDataBaseName);
    mState = kHCStateRampUp1;
    mCollect = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelLookupTemp, LabelLookupTempFld, LabelLookupAirFlow,
                                                      LabelLookupAirflowFld, FrameLookup})
        w->hide();
    // Stop Test and Graphs stay disabled until StartTst reports that the engine is really running;
    // Help returns with Completed or Abort.
    for (SonicClickButton* b : {Banner.SonicClickHelpBtn, SonicClickStopTestBtn, SonicClickGraphsBtn}) ToggleEnabled(b, false);
    SetForeColor(LabelMsg, kDarkGreen);
    LabelMsg->setText(QStringLiteral("... test started ..."));
    InitStatusFields();
    ClearTestDisplay();
    modPageLayout::SetStatusText(QString(), this);
    try {
        // A handed-over test must record new data, so Create mode is forced on the engine. An
        // ordinary run keeps the mode the engine already has, which may be a review. mReviewMode
        // is assigned before the engine call, so it holds even if that call throws.
        if (g.gHcFromPwrCycState == 1 || g.gHcFromResistState == 2) {
            mReviewMode = kHC_Create;
            if (mTestHeatingChar) mTestHeatingChar->let_ReviewMode(kHC_Create);
        } else {
            mReviewMode = mTestHeatingChar ? int(mTestHeatingChar->ReviewMode()) : kHC_Create;
        }
    } catch (...) {
    }
    // The parameters are read again because the start can change them. After a failed start
    // mFirstTime stays true but mEntryFresh is already false, so the same entry does not try
    // again.
    if (StartHeatingRun()) {
        LoadOpParams();
        // The engine's events are served while the parameters load: a short
        // run (a review) may already have completed, and stays ended.
        if (mRunning) modPageLayout::SetStatusText(QStringLiteral("Test suite started."), this);
        mFirstTime = false;
    }
}

// Returns true when the engine accepted the run, not that it is still running: events served
// during Run can already have ended it. Callers check mRunning for that.
bool frmHeatingCharTestRun::StartHeatingRun() {
    if (!mTestHeatingChar) return false;
    try {
        // With a communication type set, the target temperature and wind commands go out first.
        // Any message that comes back blocks the start and is shown in red, with mRunning still
        // untouched.
        if (mTestHeatingChar->CommType() != kCommTypeNone) {
            QString msg;
            mTestHeatingChar->SendCommCmds(mTargetTemp, mTargetWind, mTempCmd, mWindCmd, msg);
            if (!msg.isEmpty()) {
                SetForeColor(LabelMsg, kRed);
                LabelMsg->setText(msg);
                return false;
            }
        }
        // Start time on the monotonic clock, from which ShowUserMsg measures the quiet period at
        // the beginning of a run.
        mRunStart = Clock::Monotonic();
        Variant info(true);
        // Running before the first event: the engine may report at once.
        mRunning = true;
        mTestHeatingChar->Run(info);
        Log(QStringLiteral("Run"));
        return true;
    } catch (const std::exception& e) {
        // Takes back the flag set ahead of Run. Left true, it would make the next activation treat
        // the page as showing a live test.
        mRunning = false;
        SetForeColor(LabelMsg, kRed);
        LabelMsg->setText(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Closes the stop question when the test ends by itself while the question is open. Both checks
// are needed: without Exists, Instance could create a dialog just to dismiss it.
void frmHeatingCharTestRun::ScuttleQuery() {
    if (mQueryPending && frmHeatingCharTestEndQuery::Exists()) frmHeatingCharTestEndQuery::Instance().ScuttleEndQuery();
}

// Returns true only if the user agreed and the engine confirmed the end in time. The answer starts
// as false, so a dialog that closes without setting it, as when ScuttleQuery dismisses it, counts
// as no.
bool frmHeatingCharTestRun::QueryStopTest() {
    auto& g = G();
    mQueryAnswer = false;
    mQueryPending = true;
    frmHeatingCharTestEndQuery::Instance().Show(vbModal);
    mQueryPending = false;
    if (!mQueryAnswer) return false;
    // The state changes before the abort is sent. TestDataNowSaved looks for 1 or 2, so data saved
    // during the stop no longer opens the graphs, while LeaveRunPage still sees a value above 0
    // and goes back to the asking page.
    if (g.gHcFromPwrCycState == 1) g.gHcFromPwrCycState = 3;
    if (g.gHcFromResistState == 2) g.gHcFromResistState = 4;
    try {
        // An exception from the abort is ignored here, because success is judged by the wait
        // below: the Completed or Abort event clears mRunning.
        if (mTestHeatingChar) mTestHeatingChar->Abort_Run();
    } catch (...) {
    }
    if (!modJcnCalibPages::WaitUntil([this] { return !mRunning; }, mStopWait)) {
        mRunning = false;
        // The engine has not confirmed the stop: the page waits for its Abort
        // or Completed before anything else runs.
        mStopping = true;
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."), this);
        return false;
    }
    return true;
}

// Tells the engine to leave its output on when the test belongs to a resistance hand-over in any
// state, 1 to 4. It can run twice for one test, once from EndTst and again from LeaveRunPage.
void frmHeatingCharTestRun::CleanupHeatingTest() {
    bool leaveOn = G().gHcFromResistState > 0;
    try {
        if (mTestHeatingChar) mTestHeatingChar->CleanupTests(leaveOn);
    } catch (...) {
    }
}

// Returns false while the page has to stay: a stop is unconfirmed, another call is already
// cleaning up, or the user chose to continue. True means the cleanup is done, and for a
// handed-over test also that GoBack was called.
bool frmHeatingCharTestRun::LeaveRunPage() {
    if (mStopping) {
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out. Waiting for the test to stop."), this);
        return false;
    }
    // An activation while the page cleans up (the engine calls turn the
    // message loop) leaves nothing a second time.
    if (mLeaving) return false;
    if (mRunning && !QueryStopTest()) return false;
    mLeaving = true;
    // Its destructor resets mLeaving on each way out, including an exception. A flag left set
    // would make later attempts to leave return false at once.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{mLeaving};
    CleanupHeatingTest();
    mRunning = false;
    if (modHeatingPages::GraphPageLink* gr = modHeatingPages::GraphPage()) {
        gr->SetGrSaved(true);
        gr->RestoreQuadMode(false);
    }
    for (QString& r : mRecords) r.clear();
    mNeedsAnalysis = false;
    mCoolingDelivered = false;
    mGraphOpen = false;
    // Re-arms one half of the start condition. For an ordinary run Navigate sets the other half,
    // mEntryFresh, when the page is really left.
    mFirstTime = true;
    auto& g = G();
    // A handed-over test goes back to the page that handed it over. The next
    // entry is armed by the next hand-over, not here: a late activation of
    // this page, still on the screen below the page it went back to, starts
    // no test of its own.
    if (g.gHcFromPwrCycState > 0 || g.gHcFromResistState > 0) {
        mEntryFresh = false;
        modPageStack::GoBack();
    }
    return true;
}

void frmHeatingCharTestRun::Navigate(bool home) {
    auto& g = G();
    if (!LeaveRunPage()) return;
    // For a handed-over test LeaveRunPage has already gone back, and navigating again here would
    // leave a second page.
    if (g.gHcFromPwrCycState != 0 || g.gHcFromResistState != 0) return;
    mEntryFresh = true;
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}

void frmHeatingCharTestRun::StopTest_Click() { LeaveRunPage(); }
void frmHeatingCharTestRun::Back_Click() { Navigate(false); }
void frmHeatingCharTestRun::Home_Click() { Navigate(true); }

void frmHeatingCharTestRun::Form_KeyDown(int& KeyCode, int Shift) {
    // Key 112 is F1. Only the plain key is blocked, since Alt+F1 stops the test; setting KeyCode
    // to 0 keeps the key from being handled further.
    if (KeyCode == 112 && Shift == 0 && mRunning) {
        KeyCode = 0;
        SetForeColor(LabelMsg, kRed);
        LabelMsg->setText(QStringLiteral("Help is disabled during a test."));
        modSound::AlertBeep();
    }
}

// Bit 4 of Shift is Alt. Alt+F1 stops the test, F2 goes back, F4 opens the graphs and Alt+Home
// opens the METS parameters.
void frmHeatingCharTestRun::Form_KeyUp(int& KeyCode, int Shift) {
    const bool alt = (Shift & 4) != 0;
    switch (KeyCode) {
    case 112:
        if (alt) StopTest_Click();
        break;
    case 113: Back_Click(); break;
    case 115: Graphs_Click(); break;
    case 36:
        if (alt) ShowMETSParamsDialog();
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- graphs and METS

void frmHeatingCharTestRun::Graphs_Click() {
    if (mGraphOpen) return;
    if (!mRunning && !mDataComplete) return;
    modHeatingPages::GraphPageLink* gr = modHeatingPages::GraphPage();
    try {
        WaitCursor wait;
        LabelMsg->setText(QStringLiteral("... processing data, please wait ..."));
        if (gr) {
            gr->SetSaveFName(mDataBaseName);
            gr->SetSetupFName(modSetupPage::FieldText(G().gSetupData, kSFileName));
        }
        if (mRunning) {
            if (gr) {
                gr->UpdatePwrData(mGrPwrData);
                gr->UpdateData(mChannel, mGrData);
            }
        } else {
            // The analysis runs only after a completed test or changed METS parameters; otherwise
            // the graph page is told to use what it already has. If it fails, the flag stays set,
            // so the next click tries again.
            if (mNeedsAnalysis) {
                Variant data;
                QString err;
                const bool ok = mTestHeatingChar && mTestHeatingChar->AnalyzeTData(data, err);
                if (!ok) {
                    LabelMsg->setText(err);
                    return;
                }
                mAnalysisData = data;
                ++mAnalysisCount;
                Log(QStringLiteral("AnalyzeTData"));
                if (gr) {
                    VBArray params = mTestHeatingChar->METSParams();
                    gr->UpdateMETSData(mAnalysisData, Variant(params));
                }
                mNeedsAnalysis = false;
            } else if (gr) {
                gr->SetMETSData();
            }
            // The graph page is asked to fetch cooling data only if the run produced some and
            // GetCoolingData has not delivered it yet.
            if (gr) gr->SetNeedCoolingData(!mCoolingDelivered && mCoolingData);
        }
        LabelMsg->clear();
    } catch (...) {
        return;
    }
    // Without a graph page the analysis above has still been done, but the page stays in front and
    // mGraphOpen stays false.
    if (!gr) return;
    mEntryFresh = true;
    modPageStack::GoToPage(this, gr->Page());
    mGraphOpen = true;
}

// Packs the cooling data on request and reports failure through the return value, with a text in
// errmsg where there is one. An empty message from PackTData marks the data as delivered, so later
// openings of the graphs do not ask for it again.
bool frmHeatingCharTestRun::GetCoolingData(Variant& grData, QString& errmsg) {
    errmsg.clear();
    grData = Variant();
    try {
        if (mCoolingData) {
            if (mTestHeatingChar) mTestHeatingChar->PackTData(grData, errmsg);
            if (errmsg.isEmpty()) {
                mCoolingDelivered = true;
                return true;
            }
            return false;
        }
        errmsg = QStringLiteral("No Cooling Data");
    } catch (...) {
    }
    return false;
}

void frmHeatingCharTestRun::NotifyGraphTestCompleted() {
    if (!GraphPageActive()) return;
    if (modHeatingPages::GraphPageLink* gr = modHeatingPages::GraphPage()) gr->TestCompleted();
}

// The engine's parameters change only after OK. The analysis is then marked as outdated, so the
// next opening of the graphs after the test recalculates instead of reusing the old result.
void frmHeatingCharTestRun::ShowMETSParamsDialog() {
    if (!mTestHeatingChar) return;
    try {
        VBArray defaults = mTestHeatingChar->METSDefaultParams();
        VBArray current = mTestHeatingChar->METSParams();
        frmSystemMETSParams& dlg = frmSystemMETSParams::Instance();
        dlg.SetDefaultParams(Variant(defaults));
        dlg.SetCurrParams(Variant(current));
        activateWindow();
        dlg.Show(vbModal);
        if (dlg.OKHit()) {
            Variant p = dlg.CurrParams();
            VBArray arr = p.array();
            mTestHeatingChar->let_METSParams(arr);
            mNeedsAnalysis = true;
            Log(QStringLiteral("METSParams"));
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- display

void frmHeatingCharTestRun::AddRecordLine(const QString& line) {
    int index = 0;
    if (mRecordCount < kMaxRecords) {
        index = mRecordCount + 1;
    } else {
        index = kMaxRecords;
        for (int i = 1; i < kMaxRecords; ++i) mRecords[size_t(i)] = mRecords[size_t(i + 1)];
    }
    mRecords[size_t(index)] = line;
    ++mRecordCount;
    // Takes the State field up to the letters EQ, so S2EQ1 is noted as S2. A tag equal to the last
    // one noted is skipped, which leaves the sequence of states passed through.
    const QString tag = line.section(kTab, 6, 6).trimmed().section(QStringLiteral("EQ"), 0, 0);
    if (mTagsSeen.isEmpty() || mTagsSeen.back() != tag) mTagsSeen << tag;
    RefreshMeasureGrid();
    modPageLayout::SetStatusText(QStringLiteral("Sample ") + QString::number(mRecordCount) + QStringLiteral(" taken"), this);
    LabelCurrSampleValue->setText(QString::number(mRecordCount));
    // The global power is multiplied by 1000 for display in mW, so 0.25 shows as 250 mW. The
    // Progress handler sets it before it adds the record, otherwise the label would lag one sample
    // behind.
    if (G().gLedMode)
        LabelRadiantLEDpwr->setText(QStringLiteral("LED Output: ") +
                                    VB::Format(Variant(G().gLedOutputPower * 1000.0), QStringLiteral("#")) +
                                    QStringLiteral(" mW"));
}

// Rebuilds the whole grid from the stored lines with painting switched off to avoid flicker, then
// selects the last row so the newest sample is the current one. With no records it updates only
// the caption; emptying the grid is left to ClearTestDisplay.
void frmHeatingCharTestRun::RefreshMeasureGrid() {
    GridMeasure->SetCaption(QStringLiteral("Measurements ( Channel ") + QString::number(mChannel) + QStringLiteral(" )"));
    if (mRecordCount == 0) return;
    const int n = std::min(kMaxRecords, mRecordCount);
    GridMeasure->setUpdatesEnabled(false);
    GridMeasure->RemoveAll();
    for (int i = 1; i <= n; ++i) GridMeasure->AddItem(mRecords[size_t(i)]);
    GridMeasure->SetRow(GridMeasure->Rows() - 1);
    GridMeasure->setUpdatesEnabled(true);
}

void frmHeatingCharTestRun::ClearTestDisplay() {
    LabelEquilibrium->clear();
    for (QString& r : mRecords) r.clear();
    GridMeasure->RemoveAll();
    mRecordCount = 0;
    LabelCurrSampleValue->setText(QStringLiteral("0"));
    LabelLookupAirflowFld->clear();
    LabelLookupTempFld->clear();
}

// Lights before the current index turn green, the current one yellow and the rest red. Index 2
// gives green, green, yellow, red, red, red; index 6 makes all green, and -1 leaves all red.
void frmHeatingCharTestRun::ShowStateLights(bool bAllRed) {
    const int index = bAllRed ? -1 : modHeatingPages::StateLightIndex(mState, mCollect, OnePass());
    const QString entry = QStringLiteral("Lights ") + QString::number(index);
    // Compares with the last Lights entry even if other events were logged in between, so a light
    // change is logged once and not with each sample.
    if (mEventLog.isEmpty() || !mEventLog.filter(QStringLiteral("Lights ")).endsWith(entry)) Log(entry);
    for (int i = 0; i < 6; ++i) {
        int c = kRed;
        if (index == 6 || (index >= 0 && i < index)) c = kGreen;
        else if (i == index) c = kYellow;
        SetBackColor(StateLite(i), c);
    }
}

// The order of the checks sets the priority: no records clears the label, a review shows only its
// count, and from state 4 on Final Cooling replaces the equilibrium text while keeping its colour.
void frmHeatingCharTestRun::LoadEquilLabel(QLabel* lbl) {
    if (!lbl) return;
    if (mRecordCount == 0) {
        lbl->clear();
        return;
    }
    if (mReviewMode == kHC_Review) {
        modPageFrame::SetFittedText(lbl, QStringLiteral("Data Points reviewed: ") + QString::number(mRecordCount));
        return;
    }
    if (mAtEquil) {
        SetForeColor(lbl, kBlue);
        modPageFrame::SetFittedText(lbl, QStringLiteral("Equilibrium Reached"));
        LabelMsg->clear();
    } else {
        SetForeColor(lbl, kLightBlue);
        modPageFrame::SetFittedText(lbl, QStringLiteral("Non-Equilibrium"));
    }
    if (mState >= 4) modPageFrame::SetFittedText(lbl, QStringLiteral("Final Cooling"));
}

// Messages without priority are dropped in the first 4 seconds of a run. A message within 3
// seconds of the previous one is put above it, but only once in a row. With A at 10 s, B at 12 s
// and C at 13 s, the label shows A, then B over A, then C alone.
void frmHeatingCharTestRun::ShowUserMsg(const QString& msg, bool bErr, bool bPriority) {
    // Elapsed times on the monotonic clock: a run across midnight keeps its
    // messages.
    const double now = Clock::Monotonic();
    if (!bPriority && now - mRunStart < 4.0) return;
    QString text = msg;
    if (now - mLastMsgTime < 3.0 && !mMerged) {
        text = msg + QStringLiteral("\r\n\r\n") + mLastMsg;
        mMerged = true;
    } else {
        mMerged = false;
    }
    SetForeColor(LabelMsg, bErr ? kRed : kDarkGreen);
    if (LabelMsg->text() != text) LabelMsg->setText(text);
    mLastMsgTime = now;
    mLastMsg = text;
}

// Called again with each Progress event, so the boxes follow the engine during a run. If reading
// fails, the last values stay on display.
void frmHeatingCharTestRun::LoadOpParams() {
    try {
        mOpParams = G().gTestMgr ? G().gTestMgr->System()->OpParams() : Variant();
    } catch (...) {
        return;
    }
    // Passing the value through a number gives both boxes the same plain format, and an empty
    // value shows as 0.
    auto show = [](TextBox* box, const Variant& v) {
        const double n = Num(Text(v));
        box->SetText(VB::CStr(Variant(n)));
    };
    // A running test shows the delay it measures with: its final cooling
    // reads from the switch-off on (the server's delay then stands at 0 us,
    // which no setup holds) and leaves the field as the run set it.
    constexpr double kLeastSetupDelay = 10.0;
    const Variant delay = Item(mOpParams, kOpPMeasDelay);
    // Three conditions must hold to keep the old text: the test is running, the new delay is below
    // 10 and the box already has a value. With 50 shown and 0 reported in a run, 50 stays; once
    // the run has ended, 0 is shown.
    if (!(mRunning && Num(Text(delay)) < kLeastSetupDelay && !TextMeasureDelay->Text().isEmpty()))
        show(TextMeasureDelay, delay);
    show(TextServoGain, Item(mOpParams, kOpPGain));
}

void frmHeatingCharTestRun::InitStatusFields() {
    // An analyzer mode of -1 or lower greys out the delay and gain fields. A parameter that is not
    // set reads as 0 and leaves them enabled.
    const bool on = SysParam(kSP_AnalyzerMode) > -1;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelMeasureDelay, TextMeasureDelay, LabelMeasureDelayUnits,
                                                      LabelServoGain, TextServoGain})
        w->setEnabled(on);
    ShowStateLights(true);
}

// ---------------------------------------------------------------- engine events

void frmHeatingCharTestRun::mTestHeatingChar_StartTst(Variant& startData, bool& bCancel) {
    if (bCancel) return;
    Log(QStringLiteral("StartTst"));
    mAtEquil = false;
    try {
        mChannel = VB::CInt(Item(startData, kHtCharStartActiveCh));
    } catch (...) {
    }
    mGrData = Item(startData, kHtCharStartGrData);
    ClearTestDisplay();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelLookupTemp, LabelLookupTempFld, LabelLookupAirFlow,
                                                      LabelLookupAirflowFld, LabelLookupAirflowUnits, LabelLookupTempUnits})
        w->hide();
    LabelLookupTempFld->clear();
    // isHidden reports whether a label was hidden itself, whatever its parent's state; isVisible
    // would also be false merely because the frame is hidden. Both labels were hidden just above,
    // so the frame is hidden here too.
    FrameLookup->setVisible(!LabelLookupAirflowFld->isHidden() || !LabelLookupTempFld->isHidden());
    ToggleEnabled(SonicClickStopTestBtn, true);
    // In a review the Graphs button stays disabled until Completed finds the data complete.
    ToggleEnabled(SonicClickGraphsBtn, mReviewMode != kHC_Review);
    // Results of the previous run are withdrawn before new samples arrive, so Graphs_Click cannot
    // offer them as those of this run.
    mCoolingData = false;
    mCoolingDelivered = false;
    mDataComplete = false;
    mNeedsAnalysis = false;
    if (modHeatingPages::GraphPageLink* gr = modHeatingPages::GraphPage()) gr->UpdateData(mChannel, mGrData);
    modPageLayout::SetStatusText(QStringLiteral("New test started!"), this);
    NotifyGraphTestCompleted();
}

// Takes over one report. Record, equilibrium and state are each optional: an empty item means
// nothing new, and the display keeps what it shows.
void frmHeatingCharTestRun::mTestHeatingChar_Progress(Variant& updateInfo, bool& bCancel) {
    (void)bCancel;
    Log(QStringLiteral("Progress"));
    auto& g = G();
    try {
        const Variant led = Item(updateInfo, kHtCharLEDRadiantPower);
        g.gLedOutputPower = led.isEmpty() ? 0.0 : VB::CDbl(led);
    } catch (...) {
        g.gLedOutputPower = 0;
    }
    const Variant line = Item(updateInfo, kHtCharProgDataNew);
    if (!line.isEmpty()) {
        mLastRecord = Text(line);
        AddRecordLine(mLastRecord);
        // The first cooling records marked S4 tell an open graph page that the heating part is
        // over.
        if (mLastRecord.contains(QLatin1String("S4")) && mGraphOpen) NotifyGraphTestCompleted();
    }
    const Variant eq = Item(updateInfo, kHtCharProgDataAtEqui);
    if (!eq.isEmpty()) {
        mAtEquil = Flag(eq);
        LoadEquilLabel(LabelEquilibrium);
    }
    const Variant st = Item(updateInfo, kHtCharProgDataState);
    if (!st.isEmpty()) {
        try {
            mState = VB::CLng(st);
            mCollect = VB::CInt(Item(updateInfo, kHtCharProgDataCollectCnt));
        } catch (...) {
        }
        ShowStateLights(false);
    }
    mGrData = Item(updateInfo, kHtCharProgDataGr);
    if (GraphPageActive() && !mGrData.isEmpty())
        if (modHeatingPages::GraphPageLink* gr = modHeatingPages::GraphPage()) gr->UpdateData(mChannel, mGrData);
    LoadOpParams();
}

void frmHeatingCharTestRun::mTestHeatingChar_ProgressPwr(Variant& updateInfo, bool& bCancel) {
    (void)bCancel;
    // Stored even when the graph page is not in front, because Graphs_Click passes it on when the
    // graphs are opened during the run.
    mGrPwrData = updateInfo;
    if (GraphPageActive())
        if (modHeatingPages::GraphPageLink* gr = modHeatingPages::GraphPage()) gr->UpdatePwrData(mGrPwrData);
}

// Moves the lights on a state change that comes without a record, so they do not wait for the next
// sample.
void frmHeatingCharTestRun::mTestHeatingChar_ProgressState(int32_t currState, int16_t currCollect) {
    mState = currState;
    mCollect = currCollect;
    ShowStateLights(false);
}

// A review delivers its records in one array instead of one by one. Element 0 is not used, and at
// most kMaxRecords lines are stored, while mRecordCount takes the full number.
void frmHeatingCharTestRun::mTestHeatingChar_ProgressReview(const VBArray& updateInfo) {
    Log(QStringLiteral("ProgressReview"));
    try {
        if (updateInfo.dims() != 1 || updateInfo.UBound() < 1) return;
        for (int i = 1; i <= std::min(updateInfo.UBound(), kMaxRecords); ++i) mRecords[size_t(i)] = Text(updateInfo.get(i));
        mRecordCount = updateInfo.UBound();
        const QStringList fields = Text(updateInfo.get(mRecordCount)).split(kTab);
        double eqNum = 0;
        // A review reports no separate state, so state, collect count and equilibrium are decoded
        // from the State field of the last record. The label and the lights below depend on it.
        modHeatingPages::DecodeReviewTag(fields.value(6).trimmed(), mState, mCollect, mAtEquil, eqNum);
        RefreshMeasureGrid();
        LoadEquilLabel(LabelEquilibrium);
        ShowStateLights(false);
    } catch (...) {
    }
}

void frmHeatingCharTestRun::mTestHeatingChar_UserMsg(const QString& msg, bool bErr, bool bPriority) {
    Log(QStringLiteral("UserMsg"));
    ShowUserMsg(msg, bErr, bPriority);
}

// The measurement is over but mRunning stays set; Completed or Abort clears it. The stop question
// is closed first, since there is nothing left to stop.
void frmHeatingCharTestRun::mTestHeatingChar_EndTst() {
    Log(QStringLiteral("EndTst"));
    ScuttleQuery();
    NotifyGraphTestCompleted();
    CleanupHeatingTest();
}

void frmHeatingCharTestRun::mTestHeatingChar_Completed(bool bCanceled) {
    (void)bCanceled;
    Log(QStringLiteral("Completed"));
    ScuttleQuery();
    // Clearing mRunning ends the wait in QueryStopTest, and clearing mStopping frees a page whose
    // stop had timed out earlier.
    mRunning = false;
    mStopping = false;
    LabelMsg->clear();
    modPageFrame::SetFittedText(LabelEquilibrium, QStringLiteral("Test ended!"));
    modPageLayout::SetStatusText(QStringLiteral("Test ended!"), this);
    ToggleEnabled(SonicClickStopTestBtn, false);
    // The last state reached decides what can be shown: any state from 0 up has cooling data,
    // while the graphs need at least kHCStateEquil3. A run that ended earlier leaves the Graphs
    // button disabled.
    mCoolingData = mState >= 0;
    mCoolingDelivered = mState < 0;
    mDataComplete = mState >= kHCStateEquil3;
    mNeedsAnalysis = mDataComplete;
    ToggleEnabled(SonicClickGraphsBtn, mDataComplete);
    ToggleEnabled(Banner.SonicClickHelpBtn, true);
    NotifyGraphTestCompleted();
}

// Ends the run as Completed does, but shows the engine's text in red in place of the end message.
// Data gathered up to the abort can still be opened if the state had reached kHCStateEquil3.
void frmHeatingCharTestRun::mTestHeatingChar_Abort(Variant& errmsg) {
    Log(QStringLiteral("Abort"));
    ScuttleQuery();
    mRunning = false;
    mStopping = false;
    const QString text = Text(errmsg);
    modPageLayout::SetStatusText(text, this);
    SetForeColor(LabelEquilibrium, kRed);
    // An engine's error can be long: all of it is shown.
    modPageFrame::SetFittedText(LabelEquilibrium, text);
    ToggleEnabled(SonicClickStopTestBtn, false);
    mCoolingData = mState >= 0;
    mDataComplete = mState >= kHCStateEquil3;
    mNeedsAnalysis = mDataComplete;
    ToggleEnabled(SonicClickGraphsBtn, mDataComplete);
    ToggleEnabled(Banner.SonicClickHelpBtn, true);
}

// Matters only for handed-over tests: the state moves on to saved and the graphs open. When the
// user returns from them, Form_Activate sees that state and goes back to the asking page.
void frmHeatingCharTestRun::mTestHeatingChar_TestDataNowSaved() {
    Log(QStringLiteral("TestDataNowSaved"));
    auto& g = G();
    if (g.gHcFromPwrCycState == 1) {
        g.gHcFromPwrCycState = 2;
        Graphs_Click();
    } else if (g.gHcFromResistState == 2) {
        g.gHcFromResistState = 3;
        Graphs_Click();
    } else {
        return;
    }
    if (!modHeatingPages::GraphPage()) {
        // No graph page to save the hand-over's graphs: the run goes back to
        // the page that handed it over once this event is done.
        QTimer::singleShot(0, this, [this] {
            const auto& s = G();
            if (s.gHcFromResistState == 3 || s.gHcFromPwrCycState == 2) LeaveRunPage();
        });
    }
}
