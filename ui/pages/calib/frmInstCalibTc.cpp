/*
 * Runs the thermocouple calibration page: it builds the controls, starts an engine run and turns
 * the engine's events into grid rows, messages and button states. CalibrateClick sets mRunning and
 * calls Run. TcProgress events then fill mDevData and mAvgDev, and Completed clears mRunning and
 * has MarkPortResults judge the three ports. mRunning gates nearly every handler, so engine events
 * that arrive outside a run are ignored. The first run after a reset builds the table row by row,
 * and later runs update it in place. Stopping goes through StopCalibration, and leaving goes
 * through LeavePage, which has the engine clean up before navigating.
 */
#include "common/VariantAccess.h"
#include "ui/pages/calib/frmInstCalibTc.h"

#include "common/ErrorText.h"
#include "common/VBError.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/frmTcCalType.h"
#include "ui/pages/calib/frmTcCalWait.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

#include <cmath>

using modGlobals::G;
using namespace modCalibPages;
using modPageFrame::AddButton;
using modPageFrame::AddLabel;

namespace {

// The first page constructed registers itself here, whether or not it came from Instance(). Its
// destructor clears the pointer, so Exists() turns false and the next Instance() call builds a new
// page.
frmInstCalibTc* gInstance = nullptr;
constexpr double kStopWaitSeconds = 3.0;
constexpr int kF1 = 112, kF2 = 113, kF3 = 114;
// In steps of 10 degrees this range gives (180 - 20) / 10 + 1 = 17 points. CalibrateClick computes
// that count and also sends both limits to the engine.
constexpr int kFirstTemp = 20, kLastTemp = 180;
constexpr double kPassLimit = 2.0;   // degC of a port's average deviation

using VariantAccess::TextOf;

// Reads a number leniently: Empty, Null and failed conversions all give 0. Strings go through Val
// instead of CDbl, so text that does not start with a number also gives 0 and raises no error.
double Num(const Variant& v) {
    if (v.isEmpty() || v.isNull()) return 0.0;
    try {
        if (v.isString()) return VB::Val(v.toString());
        return VB::CDbl(v);
    } catch (...) {
        return 0.0;
    }
}

// Same leniency as Num: Empty, Null or anything that cannot be converted counts as False.
bool Flag(const Variant& v) {
    if (v.isEmpty() || v.isNull()) return false;
    try {
        return VB::CBool(v);
    } catch (...) {
        return false;
    }
}

// Element (i, j) of a two-dimensional array, Empty outside it.
Variant Cell(const Variant& v, int i, int j) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    // The bounds are checked against the array's own limits because the engine's tables may start
    // at 0 or at 1. A point or port that is not there reads as Empty, which Num turns into 0.
    if (a.dims() != 2 || i < a.LBound(1) || i > a.UBound(1) || j < a.LBound(2) || j > a.UBound(2)) return Variant();
    return a.get(i, j);
}

}  // namespace

frmInstCalibTc& frmInstCalibTc::Instance() {
    if (!gInstance) gInstance = new frmInstCalibTc();
    return *gInstance;
}

bool frmInstCalibTc::Exists() { return gInstance != nullptr; }

// The handlers are attached here, but the engine object is bound only in Form_Load and released in
// Form_Unload. The controls must be built before any event can arrive, since the handlers use them
// unchecked.
frmInstCalibTc::frmInstCalibTc(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibTc"));
    if (!gInstance) gInstance = this;
    BuildControls();
    auto& ev = mInstrCalib.events();
    ev.onTcProgress = [this](Variant& u) { mInstrCalib_TcProgress(u); };
    ev.onCompleted = [this](bool c) { mInstrCalib_Completed(c); };
    ev.onUserMsg = [this](QString& m) { mInstrCalib_UserMsg(m); };
    ev.onGetCalType = [this](int16_t& t, bool& c) { mInstrCalib_GetCalType(t, c); };
    ev.onTcCalWait = [this](bool& c) { mInstrCalib_TcCalWait(c); };
    ev.onTcCalManWait = [this](int16_t& p, bool& c) { mInstrCalib_TcCalManWait(p, c); };
    ev.onSetManTemp = [this](int16_t& t, bool& c) { mInstrCalib_SetManTemp(t, c); };
}

frmInstCalibTc::~frmInstCalibTc() {
    if (gInstance == this) gInstance = nullptr;
}

void frmInstCalibTc::BuildControls() {
    Banner = modPageFrame::BuildPage(this, QStringLiteral("Instrument Calibration - Thermocouples"));
    LabelBanner = Banner.LabelBanner;
    SonicClickHomeBtn = Banner.SonicClickHomeBtn;
    SonicClickBackArrowBtn = Banner.SonicClickBackArrowBtn;
    SonicClickHelpBtn = Banner.SonicClickHelpBtn;
    SonicClickHomeBtn->setToolTip(QStringLiteral("Return to Home Screen"));
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));

    auto* main = modPageFrame::AddFrame(this, QStringLiteral("FrameMain"), QString(), 300, 800, 11700, 9800);
    main->setFlat(true);
    FrameMain = main;

    Label2 = AddLabel(main, QStringLiteral("Label2"), QStringLiteral("Thermocouple Calibration:   20-180 °C"), 150, 60,
                      11400, 400);
    QFont lf = Label2->font();
    lf.setBold(true);
    lf.setPointSizeF(lf.pointSizeF() * 1.2);
    Label2->setFont(lf);
    Label2->setAlignment(Qt::AlignCenter);

    RichTextBoxCalInstr = new RichTextBox(QStringLiteral("RichTextBoxCalInstr"), main);
    RichTextBoxCalInstr->SetLocked(true);
    Twips::Move(RichTextBoxCalInstr, 150, 500, 11400, 2300);

    GridTcDev = new SSDBGrid(QStringLiteral("GridTcDev"), main);
    // Tall enough for the seventeen points of a run and their average, so
    // that showing the last row scrolls none of the first under the heads.
    Twips::Move(GridTcDev, 1050, 2900, 9600, 5500);
    GridTcDev->SetCaption(QStringLiteral("Thermocouple Deviations"));
    GridTcDev->SetFieldSeparator(QStringLiteral("\t"));
    // Columns 0 and 1 hold the point and its temperature, followed by a pre/post pair for each
    // port. Port p therefore has its pre value in grid column 2p and its post value in 2p + 1, so
    // port 3 uses columns 6 and 7. The colouring and cell updates below rely on this layout.
    GridTcDev->SetCols(8);
    const char* heads[8] = {"Pt. #", "Temp. (°C)", "Tr-Pre", "Tr-Post", "Ts-Pre", "Ts-Post", "Tt-Pre", "Tt-Post"};
    for (int c = 0; c < 8; ++c) {
        GridTcDev->Columns(c).SetCaption(QString::fromUtf8(heads[c]));
        GridTcDev->Columns(c).SetWidth(c == 0 ? 800 : 1150);
        GridTcDev->Columns(c).SetLocked(true);
        GridTcDev->Columns(c).SetBackColor(kLightYellow);
    }

    LabelCalMsg = AddLabel(main, QStringLiteral("LabelCalMsg"), QString(), 600, 7700, 10500, 900);
    LabelCalMsg->setWordWrap(true);
    LabelCalMsg->setAlignment(Qt::AlignCenter);
    QFont mf = LabelCalMsg->font();
    mf.setBold(true);
    LabelCalMsg->setFont(mf);

    SonicClickCalibrateBtn =
        AddButton(main, QStringLiteral("SonicClickCalibrateBtn"), QStringLiteral("Calibrate"), 1950, 8800, 1800, 600);
    SonicClickStopBtn = AddButton(main, QStringLiteral("SonicClickStopBtn"), QStringLiteral("Stop"), 3950, 8800, 1800, 600);
    // Save and Continue share one place; one of them shows.
    SonicClickSaveBtn = AddButton(main, QStringLiteral("SonicClickSaveBtn"), QStringLiteral("Save"), 5950, 8800, 1800, 600);
    SonicClickContinueBtn =
        AddButton(main, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 5950, 8800, 1800, 600);
    SonicClickCancelBtn =
        AddButton(main, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"), 7950, 8800, 1800, 600);

    connect(SonicClickCalibrateBtn, &SonicClickButton::Click, this, [this] { CalibrateClick(); });
    connect(SonicClickStopBtn, &SonicClickButton::Click, this, [this] { StopClick(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { SaveClick(); });
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { ContinueClick(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { CancelClick(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { HomeClick(); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { BackClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
}

void frmInstCalibTc::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

QString frmInstCalibTc::StatusLine() const { return Banner.Status->Panels(1)->Text(); }

// Binds the engine's calibration object. If that fails the page still opens with mInstrCalib
// unset, which is why later calls test it first. CalibrateClick then reports that the test server
// is not connected.
void frmInstCalibTc::Form_Load() {
    SetKeyPreview(true);
    modPageFrame::LayoutPage(this, Banner, FrameMain, {});
    try {
        if (G().gTestMgr) mInstrCalib.Set(G().gTestMgr->InstrCalib());
    } catch (...) {
        mInstrCalib.Reset();
    }
}

// Drops the engine binding and the run state. Clearing mInitDone makes the next activation set the
// page up from scratch.
void frmInstCalibTc::Form_Unload(int&) {
    mInstrCalib.Reset();
    mInitDone = false;
    mRunning = false;
    mAbortPending = false;
    mStopRequested = true;   // a manual wait still open ends
}

// Activation can happen repeatedly while the page is open. Only the first one after a load or
// after LeavePage initializes, so results already in the grid survive the later ones.
void frmInstCalibTc::Form_Activate() {
    if (!mInitDone) InitPage();
}

// Brings the page to its starting state. A failing GetState leaves the state Empty, and the page
// then opens without its texts. ResetTcCalibration at the end also tells the engine to start a new
// calibration.
void frmInstCalibTc::InitPage() {
    Variant state;
    try {
        if (mInstrCalib) mInstrCalib->GetState(state);
    } catch (...) {
        state = Variant();
    }
    LabelBanner->setText(QStringLiteral("Thermocouple Adjustment"));
    RichTextBoxCalInstr->SetTextRTF(TextOf(ElementOf(state, 3)));
    // Kept for later: Completed swaps this document in for the instructions once all three ports
    // have passed.
    mDoneDoc = TextOf(ElementOf(state, 4));
    // A run whose stop timed out stays the page's until its Completed.
    if (!mAbortPending) mRunning = false;
    mManual = false;
    ToggleEnabled(SonicClickStopBtn, false);
    ToggleEnabled(SonicClickCancelBtn, false);
    ToggleEnabled(SonicClickCalibrateBtn, !mRunning);
    ShowContinueOrSave(false, false);
    ResetTcCalibration();
    ShowCalMsg(QString(), false);
    modPageLayout::SetStatusText(QString(), this);
    mInitDone = true;
}

// While a run is on, plain F1 is swallowed by zeroing KeyCode and answered with a beep. Alt+F1 is
// let through, because Form_KeyUp uses it to stop the run.
void frmInstCalibTc::Form_KeyDown(int& KeyCode, int Shift) {
    if (KeyCode == kF1 && Shift == 0 && mRunning) {
        KeyCode = 0;
        modPageLayout::SetStatusText(QStringLiteral("Help is disabled during a test."), this);
        modSound::AlertBeep();
    }
}

void frmInstCalibTc::Form_KeyUp(int& KeyCode, int Shift) {
    if (KeyCode == kF1 && (Shift & vbAltMask)) StopClick();
    else if (KeyCode == kF2) BackClick();
    else if (KeyCode == kF3) CalibrateClick();
}

void frmInstCalibTc::ShowCalMsg(const QString& msg, bool error) {
    LabelCalMsg->setText(msg);
    SetForeColor(LabelCalMsg, error ? kRed : kDarkGreen);
}

// Exactly one of the two buttons is visible after this call. With (false, false) a greyed Save
// shows, with (false, true) Save can be clicked, and with (true, false) Continue takes its place
// and receives the focus.
void frmInstCalibTc::ShowContinueOrSave(bool bShowContinue, bool bSaveEnabled) {
    SonicClickContinueBtn->setVisible(bShowContinue);
    SonicClickSaveBtn->setVisible(!bShowContinue);
    ToggleEnabled(SonicClickSaveBtn, bSaveEnabled);
    ToggleEnabled(SonicClickContinueBtn, bShowContinue);
    if (bShowContinue) SonicClickContinueBtn->setFocus();
}

void frmInstCalibTc::SetColumnColor(int col, int vbColor) {
    GridTcDev->Columns(col).SetBackColor(vbColor);
    GridTcDev->Refresh();
}

// ---------------------------------------------------------------- the run

void frmInstCalibTc::CalibrateClick() {
    // F3 arrives here without passing through the button, so the enabled state has to be tested as
    // well. This keeps F3 from starting another run after all ports have passed.
    if (mRunning || !SonicClickCalibrateBtn->isEnabled()) return;
    mRunning = true;
    ToggleEnabled(SonicClickCalibrateBtn, false);
    ShowCalMsg(QString(), false);
    modPageLayout::SetStatusText(QString(), this);
    ToggleEnabled(SonicClickStopBtn, true);
    ToggleEnabled(SonicClickCancelBtn, false);
    ToggleEnabled(SonicClickSaveBtn, false);
    mStopRequested = false;
    mNumPts = int16_t((kLastTemp - kFirstTemp) / 10 + 1);
    // Zero means no port is known yet. If the run completes before any progress report, Completed
    // marks no port as done.
    mCurTc = 0;
    // An empty table means this is the first run since the last reset. The new one has columns 0
    // to 6 (temperature and six deviations) and rows 1 to 18, the eighteenth holding the averages.
    // mNewTable makes progress reports append grid rows; for later ports the rows already exist.
    if (mDevData.isEmpty()) {
        mDevData = Variant(VBArray(VarType::Single, 0, 6, 1, mNumPts + 1));
        mNewTable = true;
    }
    mCurPt = 0;
    VBArray p = VBArray::Variants(1, 2);
    p.set(1, Variant(int16_t(kFirstTemp)));
    p.set(2, Variant(int16_t(kLastTemp)));
    Variant params(p);
    try {
        // Thrown so that a missing connection takes the same path as a failing Run: the message
        // appears in red and the buttons return to idle.
        if (!mInstrCalib) throw VBError(91, QStringLiteral("Quorvane"), QStringLiteral("The test server is not connected."));
        mInstrCalib->Run(params);
    } catch (...) {
        // The run never started, so no Completed will come to clear this flag. Left set, it would
        // keep Calibrate blocked.
        mRunning = false;
        ShowCalMsg(ErrorText::ToVBError(std::current_exception()).Description(), true);
        ToggleEnabled(SonicClickStopBtn, false);
        ToggleEnabled(SonicClickCalibrateBtn, true);
        ToggleEnabled(SonicClickCancelBtn, true);
    }
}

// Returns the deviation for column col (0 is the temperature) at point pt, or 0 where the table
// has no such cell. Callers always pass column first.
double frmInstCalibTc::Dev(int col, int pt) const {
    // The table as the engine sends it: (column 0..6, point) or (point, column 0..6).
    if (!mDevData.isArray() || mDevData.array().dims() != 2) return 0.0;
    const VBArray& a = mDevData.array();
    // The first dimension running from 0 to 6 marks the column-first layout. With col 3 and pt 5,
    // the table made in CalibrateClick is read at (3, 5), while a point-first table is read at (5,
    // 3).
    if (a.LBound(1) == 0 && a.UBound(1) == 6) return Num(Cell(mDevData, col, pt));
    return Num(Cell(mDevData, pt, col));
}

// Fetches a port's average from the first of the two phases, the one that decides pass or fail.
// Returns False and leaves value alone while no two-dimensional array of averages has arrived.
bool frmInstCalibTc::AvgBefore(int port, double& value) const {
    // (phase 0..1, port 1..3), or (port 1..3, phase 1..2) as the engine sends it.
    if (!mAvgDev.isArray() || mAvgDev.array().dims() != 2) return false;
    const VBArray& a = mAvgDev.array();
    // A first dimension starting at 0 can only be the phase, since ports count from 1. Port 2 is
    // then read at (0, 2), otherwise at (2, lower bound of the phase dimension).
    value = a.LBound(1) == 0 ? Num(Cell(mAvgDev, 0, port)) : Num(Cell(mAvgDev, port, a.LBound(2)));
    return true;
}

QString frmInstCalibTc::DevCellText(double v) {
    // Only an exact 0 is blanked. A tiny deviation such as 0.001 still shows as "0.00" with its
    // trailing blank.
    if (v == 0.0) return QStringLiteral("    ");
    return VB::Format(Variant(v), QStringLiteral("0.00")) + (v > 0.0 ? QStringLiteral(" ") : QString());
}

// Builds one tab-separated grid line, the tab being the grid's field separator. Table columns 0 to
// 6 land in grid columns 1 to 7, because grid column 0 holds the point number.
QString frmInstCalibTc::DeviationRow(int pt) {
    QString row = VB::Format(Variant(int32_t(pt)), QStringLiteral("#")) + QStringLiteral("\t") +
                  VB::Format(Variant(Dev(0, pt)), QStringLiteral("#"));
    for (int c = 1; c <= 6; ++c) row += QStringLiteral("\t") + DevCellText(Dev(c, pt));
    return row;
}

void frmInstCalibTc::AppendDeviationRow() {
    GridTcDev->AddItem(DeviationRow(mCurPt));
    // Points count from 1 and grid rows from 0, so point 1 is row 0. Selecting the row makes the
    // newest point the current one.
    const int r = GridTcDev->AddItemBookmark(mCurPt - 1);
    if (r >= 0 && r < GridTcDev->Rows()) GridTcDev->SetRow(r);
}

// Refreshes only the pre value of the running port, leaving the other ports' cells as they are.
// For port 2 at point 5 it writes row 4, grid column 4, from table column 3. The post values
// appear when the final report rebuilds the grid.
void frmInstCalibTc::UpdateDeviationCell() {
    const int r = mCurPt - 1;
    if (r < 0 || r >= GridTcDev->Rows() || mCurTc < 1 || mCurTc > 3) return;
    GridTcDev->SetRow(r);
    GridTcDev->SetCellText(r, 2 * mCurTc, DevCellText(Dev(2 * mCurTc - 1, mCurPt)));
}

// Redraws the whole grid from mDevData: one row per point, then the average row taken from the
// table row after the last point, which is row 18 for 17 points.
void frmInstCalibTc::RebuildDeviationGrid() {
    GridTcDev->RemoveAll();
    for (int pt = 1; pt <= mNumPts; ++pt) GridTcDev->AddItem(DeviationRow(pt));
    QString avg = QStringLiteral(" \tAve Dev:");
    for (int c = 1; c <= 6; ++c) avg += QStringLiteral("\t") + DevCellText(Dev(c, mNumPts + 1));
    GridTcDev->AddItem(avg);
    GridTcDev->SetRow(GridTcDev->Rows() - 1);
}

// Unpacks a progress report: 1 is the port, 2 the point, 3 the final flag, 4 the message, 5 the
// deviation table and 6 the averages. The tables are stored before the grid is touched, because
// the row and cell updates read from them.
void frmInstCalibTc::mInstrCalib_TcProgress(Variant& updateInfo) {
    if (!mRunning || !updateInfo.isArray()) return;
    try {
        mCurTc = int16_t(Num(ElementOf(updateInfo, 1)));
        mCurPt = int16_t(Num(ElementOf(updateInfo, 2)));
        const bool final = Flag(ElementOf(updateInfo, 3));
        const QString text = TextOf(ElementOf(updateInfo, 4));
        const Variant table = ElementOf(updateInfo, 5);
        // A report without a table keeps the one already held.
        if (table.isArray()) mDevData = table;
        const Variant avg = ElementOf(updateInfo, 6);
        if (avg.isArray()) mAvgDev = avg;
        if (final) {
            // From here the table holds one complete port. A later run updates its rows, and
            // cancelling that run no longer throws the table away.
            mNewTable = false;
            RebuildDeviationGrid();
        } else {
            // The first point of a run takes the result colours off all three pre columns and
            // highlights the running port's, column 4 for port 2. MarkPortResults puts the result
            // colours back when the run completes.
            if (mCurPt == 1) {
                for (int c : {2, 4, 6}) SetColumnColor(c, kLightYellow);
                if (mCurTc >= 1 && mCurTc <= 3) SetColumnColor(2 * mCurTc, kGoodCell);
            }
            if (mNewTable) AppendDeviationRow();
            else UpdateDeviationCell();
        }
        ShowCalMsg(text, false);
    } catch (...) {
        // A malformed report changes nothing more.
    }
}

// Ends the run, and by clearing mRunning also releases a stop that is waiting in WaitUntil. The
// port must be marked done before MarkPortResults runs, since that decides mAllPassed, which is
// tested right after it.
void frmInstCalibTc::mInstrCalib_Completed(bool bCanceled) {
    if (!mRunning) return;
    mRunning = false;
    mAbortPending = false;
    ToggleEnabled(SonicClickStopBtn, false);
    ToggleEnabled(SonicClickCalibrateBtn, true);
    ToggleEnabled(SonicClickCancelBtn, true);
    unsetCursor();
    if (!bCanceled) {
        // Completed does not name the port, so the one from the last progress report is used.
        if (mCurTc >= 1 && mCurTc <= 3) mTcDone[size_t(mCurTc)] = true;
    } else if (mNewTable) {
        // The cancelled run was still building its table, so no port in it is complete and
        // everything is reset. After a finished port, a cancelled run leaves the earlier results
        // standing.
        ResetTcCalibration();
    }
    MarkPortResults();
    if (mAllPassed) {
        ShowContinueOrSave(false, true);
        // Takes back the enabling done above: with all three ports passed, what remains is to save
        // or to leave.
        ToggleEnabled(SonicClickCalibrateBtn, false);
        ToggleEnabled(SonicClickStopBtn, false);
        ShowCalMsg(QString(), false);
        RichTextBoxCalInstr->SetTextRTF(mDoneDoc);
    }
    modPageLayout::SetStatusText(QStringLiteral("Done."), this);
}

void frmInstCalibTc::mInstrCalib_UserMsg(QString& msg) {
    if (mRunning) ShowCalMsg(msg, true);
}

// Judges each port and colours its pre column. mAllPassed starts True and any port that is not
// done or is out of limits turns it False, so all three have to pass in the same table.
void frmInstCalibTc::MarkPortResults() {
    mAllPassed = true;
    for (int p = 1; p <= 3; ++p) {
        if (!mTcDone[size_t(p)]) {
            mAllPassed = false;
            SetColumnColor(2 * p, kLightYellow);
            continue;
        }
        double avg = 0.0;
        if (!AvgBefore(p, avg)) continue;
        // The limit itself fails and the sign does not matter: 1.99 and -1.99 pass, while 2.0 and
        // -2.3 turn the column red.
        if (std::fabs(avg) < kPassLimit) {
            SetColumnColor(2 * p, kLightYellow);
        } else {
            mAllPassed = false;
            SetColumnColor(2 * p, kRed);
        }
    }
}

// Forgets all ports' results, empties the grid and restarts the calibration in the engine.
void frmInstCalibTc::ResetTcCalibration() {
    mTcDone.fill(false);
    // An empty mDevData is what makes the next CalibrateClick create a new table.
    mDevData = Variant();
    mAvgDev = Variant();
    GridTcDev->RemoveAll();
    for (int c = 0; c < 8; ++c) GridTcDev->Columns(c).SetBackColor(kLightYellow);
    GridTcDev->Refresh();
    mNumPts = 0;
    mCurPt = 0;
    mCurTc = 0;
    mAllPassed = false;
    try {
        if (mInstrCalib) mInstrCalib->StartTcCal();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- the engine's questions

void frmInstCalibTc::mInstrCalib_GetCalType(int16_t& caltype, bool& bCancel) {
    if (!mRunning) return;
    frmTcCalType& dlg = frmTcCalType::Instance();
    // The dialog starts from the type the engine proposes. Its answer goes back through the two
    // reference parameters, which the engine reads when this handler returns.
    dlg.SetCalType(caltype);
    dlg.Show(vbModal);
    dlg.GetCalType(caltype, bCancel);
}

void frmInstCalibTc::mInstrCalib_TcCalWait(bool& bCancel) {
    if (!mRunning) return;
    frmTcCalWait& dlg = frmTcCalWait::Instance();
    dlg.Show(vbModal);
    bCancel = dlg.IsCanceled();
}

void frmInstCalibTc::mInstrCalib_TcCalManWait(int16_t& TcType, bool& bCancel) {
    if (!mRunning) return;
    frmTcCalWaitMan& dlg = frmTcCalWaitMan::Instance();
    dlg.SetTcChan(TcType);
    dlg.Show(vbModal);
    bCancel = dlg.IsCanceled();
    // Marks the calibration as manual, which ContinueClick requires. The mark stays until the page
    // is initialized again, so it also covers the ports that follow.
    if (!bCancel) mManual = true;
}

// Asks the operator to set the calibrator and holds the engine until Continue or Stop is pressed.
// The answer goes back in bCancel.
void frmInstCalibTc::mInstrCalib_SetManTemp(int16_t& cmdTemp, bool& bCancel) {
    if (!mRunning) return;
    ShowCalMsg(QStringLiteral("Set Calibrator Temperature to ") + VB::Format(Variant(cmdTemp), QStringLiteral("#")) +
                   QStringLiteral("\u00BA") + QStringLiteral("C") + QStringLiteral("\r\n") +
                   QStringLiteral("Then hit Continue button to proceed."),
               true);
    ShowContinueOrSave(true, false);
    // Both flags are cleared before the wait, otherwise the Continue pressed for the previous
    // temperature would end this one at once.
    mContinueHit = false;
    mStopRequested = false;
    // The engine waits inside this event for the operator's answer.
    mInManWait = true;
    // Runs a nested event loop in 10 ms slices so that button clicks are still handled while the
    // flags are polled. The wait also ends when Form_Unload releases mInstrCalib.
    while (!mContinueHit && !mStopRequested && mInstrCalib) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // AwaitStoppedRun watches this flag to learn that the wait is over.
    mInManWait = false;
    bCancel = mStopRequested || !mInstrCalib;
}

// Only raises the flag that the loop in SetManTemp polls. The button is greyed at once so that one
// temperature is confirmed once.
void frmInstCalibTc::ContinueClick() {
    if (!mManual) return;
    ToggleEnabled(SonicClickContinueBtn, false);
    mContinueHit = true;
    ShowCalMsg(QString(), false);
}

// ---------------------------------------------------------------- stopping and leaving

void frmInstCalibTc::StopClick() {
    if (!mRunning) return;
    // True means the abort was accepted, not that the run has ended. The lines below therefore
    // test mRunning again before they free Calibrate or drop the table.
    if (StopCalibration()) {
        ToggleEnabled(SonicClickHelpBtn, true);
        ToggleEnabled(SonicClickCancelBtn, true);
        ToggleEnabled(SonicClickCalibrateBtn, !mRunning);
        ToggleEnabled(SonicClickContinueBtn, false);
        ToggleEnabled(SonicClickStopBtn, false);
        if (mNewTable && !mRunning) ResetTcCalibration();
        mStopRequested = true;
    }
    // If the operator answered No, mStopRequested is still False and Stop stays available.
    ToggleEnabled(SonicClickStopBtn, !mStopRequested);
}

// Returns False only when the operator declines to stop. True covers a run that has ended, an
// abort already under way and one whose confirmation timed out, so callers that need the run to be
// over must look at mRunning.
bool frmInstCalibTc::StopCalibration() {
    if (!mRunning) return true;
    // The abort went out already; its Completed is awaited.
    if (mAbortPending) return true;
    if (Desktop::MsgBox(QStringLiteral("Do you really want to stop the calibration?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return false;
    if (mManual) ShowCalMsg(QStringLiteral("Calibration aborted by user."), true);
    try {
        if (mInstrCalib) mInstrCalib->AbortRun();
    } catch (...) {
    }
    if (mInManWait) {
        // The engine waits inside SetManTemp: released first (bCancel True),
        // the run's end is awaited once that event has returned.
        mStopRequested = true;
        mAbortPending = true;
        // Posted through the event loop instead of called here: waiting at this point would hold
        // up the SetManTemp loop beneath this call, and the engine could not finish.
        QTimer::singleShot(0, this, [this] { AwaitStoppedRun(); });
        return true;
    }
    // Completed clears mRunning, which ends this wait early.
    if (!WaitUntil([this] { return !mRunning; }, kStopWaitSeconds)) {
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."), this);
        unsetCursor();
        // Still the page's run: Calibrate stays greyed until its Completed.
        mAbortPending = true;
    }
    return true;
}

void frmInstCalibTc::AwaitStoppedRun() {
    if (!mRunning) return;
    if (mInManWait) {
        // The manual wait has not unwound yet, so the check is posted again. Once mInManWait is
        // False the normal stop wait can begin.
        QTimer::singleShot(0, this, [this] { AwaitStoppedRun(); });
        return;
    }
    if (!WaitUntil([this] { return !mRunning; }, kStopWaitSeconds)) {
        modPageLayout::SetStatusText(QStringLiteral("Abort timed out."), this);
        unsetCursor();
    }
}

bool frmInstCalibTc::ConfirmDiscardResults() {
    return Desktop::MsgBox(QStringLiteral("Are you sure you want to exit without saving the results?"),
                           Desktop::vbYesNo | Desktop::vbExclamation) != Desktop::vbNo;
}

void frmInstCalibTc::LeavePage(bool home) {
    // Cleared before navigating, so the page initializes again when it is next activated.
    mInitDone = false;
    // The engine switches off what the calibration switched on, also for a
    // run whose end is still awaited.
    try {
        // Errors are ignored so that a lost connection cannot keep the operator on the page.
        if (mInstrCalib) mInstrCalib->Cleanup();
    } catch (...) {
    }
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}

// Unlike Back, this does nothing during a run. Results that passed but were not saved need a
// confirmation first.
void frmInstCalibTc::CancelClick() {
    if (mRunning) return;
    if (mAllPassed && !ConfirmDiscardResults()) return;
    LeavePage(false);
}

void frmInstCalibTc::BackClick() {
    if (mRunning && !StopCalibration()) return;
    if (mAllPassed && !ConfirmDiscardResults()) return;
    LeavePage(false);
}

// Each state has its own question before leaving: stopping the run, discarding passed results, or
// simply leaving calibration. Answering No keeps the page open in all three.
void frmInstCalibTc::HomeClick() {
    if (mRunning) {
        if (StopCalibration()) LeavePage(true);
        return;
    }
    if (mAllPassed) {
        if (ConfirmDiscardResults()) LeavePage(true);
        return;
    }
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to leave calibration?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return;
    LeavePage(true);
}

// Saves through the engine and leaves the page only on success. Save is greyed during the call,
// and an exception or an answer that is not an array enables it again for another try.
void frmInstCalibTc::SaveClick() {
    if (mRunning) return;
    ToggleEnabled(SonicClickSaveBtn, false);
    Variant out;
    try {
        if (mInstrCalib) {
            mInstrCalib->SaveSetting(out);
            G().gCalDate = Variant(mInstrCalib->CalDate());
        }
    } catch (...) {
        modPageLayout::SetStatusText(ErrorText::ToVBError(std::current_exception()).Description());
        ToggleEnabled(SonicClickSaveBtn, true);
        return;
    }
    unsetCursor();
    if (!out.isArray()) {
        modPageLayout::SetStatusText(QStringLiteral("Error: Calibration failed. Check power settings."));
        ToggleEnabled(SonicClickSaveBtn, true);
        return;
    }
    // Element 2 of the answer is an error number, with 0 for success, and element 1 is its text.
    // On an error the page stays open with that text in the status bar.
    if (Num(ElementOf(out, 2)) != 0.0) {
        modPageLayout::SetStatusText(TextOf(ElementOf(out, 1)));
        return;
    }
    // The results are stored, so the question about exiting without saving no longer applies.
    mAllPassed = false;
    LeavePage(false);
}
