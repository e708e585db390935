/*
 * Runs a junction calibration from the prompt to the final slope and offset table. SetUpPage reads
 * the setup from the engine and opens the reminder; its TimeIsUp leads to StartCalibration, after
 * which the engine's events fill the page. Three flags carry the state: mStarting while Run is
 * answering, mRunning during the run, and mStopping when an abort was not confirmed in time. The
 * event handlers, the stop button and the ways out of the page test these flags, so their order of
 * change matters. When the run ends, the channel rows are enabled for editing files and graphing.
 */
#include "common/VariantAccess.h"
#include "ui/forms/FormHandlers.h"
#include "ui/pages/heating/frmJunctionCalibRun.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "interface/generated/clsSystem.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/pages/heating/frmJunctionCalibBathMsg.h"
#include "ui/pages/heating/frmJunctionCalibGraphT.h"
#include "ui/pages/heating/frmJunctionCalibSetup.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QGroupBox>
#include <QLabel>
#include <QTimer>

using modGlobals::G;
using namespace modJcnCalibPages;

namespace {

constexpr int kHelpTopic = 10;
// Colours are written blue, green, red from the high byte down: 0x000080 is a dark red and
// 0xC0FFFF a light yellow.
constexpr int kGrey = 0xC0C0C0;
constexpr int kLightYellow = 0xC0FFFF;
constexpr int kDarkGreen = 0x008000;
constexpr int kDarkRed = 0x000080;
// Longest time StopCalibration waits for the engine to confirm an abort before the page goes into
// its stopping state.
constexpr double kStopWaitSeconds = 5.0;

using VariantAccess::ElementOf;

// A fit text of a channel: the engine sends (channel, column); the other order
// is read as well.
Variant FitText(const Variant& calc, int ch, int col) {
    if (!calc.isArray()) return Variant();
    const VBArray& a = calc.array();
    if (a.dims() != 2) return Variant();
    // Upper bounds of 8 and 4 mean (channel, column); bounds of 4 and 8 fail this test and are
    // read as (column, channel). An index outside either layout gives Empty, which leaves a blank
    // cell in the table.
    if (a.UBound(1) >= 8 && a.UBound(2) <= 6) {
        if (ch < a.LBound(1) || ch > a.UBound(1) || col < a.LBound(2) || col > a.UBound(2)) return Variant();
        return a.get(ch, col);
    }
    if (col < a.LBound(1) || col > a.UBound(1) || ch < a.LBound(2) || ch > a.UBound(2)) return Variant();
    return a.get(col, ch);
}

}  // namespace

frmJunctionCalibRun& frmJunctionCalibRun::Instance() {
    static frmJunctionCalibRun* page = new frmJunctionCalibRun();
    return *page;
}

frmJunctionCalibRun::frmJunctionCalibRun(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmJunctionCalibRun"));
    resize(800, 600);
    BuildControls();
}

frmJunctionCalibRun::~frmJunctionCalibRun() = default;

void frmJunctionCalibRun::BuildControls() {
    mFrame = AddPageFrame(this, QStringLiteral("Junction Calibration - Data Collection"), 780, 500);
    SonicClickHomeBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickHomeBtn"), QStringLiteral("Home"), 80,
                                        QStringLiteral("Return to Home Screen"));
    SonicClickHelpBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 40,
                                        QStringLiteral("Show Quorvane Help Topic"));
    SonicClickBackArrowBtn = AddBannerButton(mFrame, QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("<<"),
                                             60, QStringLiteral("Return to Previous Screen"));
    QFrame* main = mFrame.FrameMain;

    Frame1 = new QGroupBox(QStringLiteral("Calibration Status"), main);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(0, 0, 380, 150);
    // Builds one status line of caption, sunken value field and units, and returns only the value
    // field, since that is what changes during a run.
    auto row = [this](int y, const QString& name, const QString& caption, const QString& field, const QString& units,
                      const QString& unitsName) {
        AddLabel(Frame1, name, caption, 10, y, 150, 24);
        QLabel* f = AddLabel(Frame1, field, QString(), 165, y, 140, 24);
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        AddLabel(Frame1, unitsName, units, 312, y, 40, 24);
        return f;
    };
    const QString degC = QStringLiteral("\u00B0C");
    LabelBathTempField = row(22, QStringLiteral("LabelBathTemp"), QStringLiteral("Bath Temperature:"),
                             QStringLiteral("LabelBathTempField"), degC, QStringLiteral("LabelBathTempUnits"));
    // Looked up by name because row does not return the caption; SetUpPage needs it to switch
    // between bath and oven.
    LabelBathTemp = Frame1->findChild<QLabel*>(QStringLiteral("LabelBathTemp"));
    LabelNextDataTakenAtField = row(52, QStringLiteral("LabelNextDataTakenAt"), QStringLiteral("Next Data Taken At:"),
                                    QStringLiteral("LabelNextDataTakenAtField"), degC, QStringLiteral("Label9"));
    LabelDataPtsField = row(82, QStringLiteral("LabelDataPts"), QStringLiteral("Data Points Taken:"),
                            QStringLiteral("LabelDataPtsField"), QString(), QString());
    LabelCalTempRange = row(112, QStringLiteral("LabelBathTurnOffTemp"), QStringLiteral("Calibration Range:"),
                            QStringLiteral("LabelCalTempRange"), degC, QStringLiteral("LabelBathTurnOffTempUnits"));
    // The next-point field is left out here, as its colour shows whether a target is known: grey
    // for "--", yellow for a temperature.
    for (QLabel* f : {LabelBathTempField, LabelDataPtsField, LabelCalTempRange}) SetBackColor(f, kLightYellow);

    FrameSenseChannels1 = new QGroupBox(QStringLiteral("Sense Channel Voltages (Volts)"), main);
    FrameSenseChannels1->setObjectName(QStringLiteral("FrameSenseChannels1"));
    FrameSenseChannels1->setGeometry(0, 158, 380, 150);
    for (int i = 0; i < 8; ++i) {
        // Two columns of four: index 5, channel 6, lands at x 195 and y 54.
        const int x = 10 + (i / 4) * 185, y = 24 + (i % 4) * 30;
        LabelCh.Add(i, new QLabel(QStringLiteral("Ch%1:").arg(i + 1), FrameSenseChannels1))->setGeometry(x, y, 40, 24);
        QLabel* v = LabelChVoltage.Add(i, new QLabel(FrameSenseChannels1));
        v->setGeometry(x + 42, y, 120, 24);
        v->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SetBackColor(v, kLightYellow);
    }

    SSDBGrid1 = new SSDBGrid(QStringLiteral("SSDBGrid1"), main);
    SSDBGrid1->setGeometry(390, 0, 390, 230);
    // Rows are added as one comma-separated string, so this separator must match the texts built
    // in SetUpPage and OnProgress.
    SSDBGrid1->SetFieldSeparator(QStringLiteral(","));
    SSDBGrid1->SetCols(5);
    const char* heads[5] = {"Channel", "Slope (\u00B0C/V)", "Offset (\u00B0C)", "Mean Err (\u00B0C)", "Max Err (\u00B0C)"};
    const int widths[5] = {750, 1150, 1050, 1200, 1150};
    for (int c = 0; c < 5; ++c) {
        SSDBGrid1->Columns(c).SetCaption(QString::fromUtf8(heads[c]));
        SSDBGrid1->Columns(c).SetWidth(widths[c]);
        SSDBGrid1->Columns(c).SetLocked(true);
    }
    SSDBGrid1->SetCaption(QStringLiteral("Calibrated Slope/Offset"));
    SSDBGrid1->AddStyleSet(QStringLiteral("defStyle")).ForeColor = 0x000000;
    SSDBGrid1->AddStyleSet(QStringLiteral("errStyle")).ForeColor = 0x0000FF;
    connect(SSDBGrid1, &SSDBGrid::RowLoaded, this, [this](int bookmark) { GridRowLoaded(bookmark); });

    FrameCalibGraphs = new QFrame(main);
    FrameCalibGraphs->setObjectName(QStringLiteral("FrameCalibGraphs"));
    FrameCalibGraphs->setFrameStyle(QFrame::Box | QFrame::Plain);
    FrameCalibGraphs->setGeometry(390, 238, 240, 40);
    for (int i = 0; i < 8; ++i) {
        // Rows are 510 twips apart; LayoutChannelRows uses the same step for the frame height, so
        // the two must change together.
        const int y = Twips::ToPixels(40 + i * 510);
        auto* chk = CheckGraph.Add(i, new CheckBox(QString(), QStringLiteral("Graph Pos. %1").arg(i + 1), FrameCalibGraphs));
        chk->setGeometry(8, y + 4, 120, 24);
        auto* edit = SonicClickEditBtn.Add(i, new SonicClickButton(QString(), QStringLiteral("Edit"), FrameCalibGraphs));
        edit->setGeometry(140, y + 2, 90, 28);
        chk->hide();
        edit->hide();
    }
    // The Graph button follows the boxes: it is enabled while at least one is checked.
    CheckGraph.On(&CheckBox::Click, [this](int) {
        bool any = false;
        for (int i = 0; i < 8; ++i) any = any || CheckGraph(i)->Value() == vbChecked;
        ToggleEnabled(SonicClickGraphBtn, any);
    });
    SonicClickEditBtn.On(&SonicClickButton::Click, [this](int i) { EditClick(i); });

    SonicClickGraphBtn = new SonicClickButton(QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), main);
    SonicClickGraphBtn->setGeometry(650, 240, 120, 44);
    SonicClickStopBtn = new SonicClickButton(QStringLiteral("SonicClickStopBtn"), QStringLiteral("Stop"), main);
    SonicClickStopBtn->SetFaceColor(QColor(0x80, 0x10, 0x10));
    SonicClickStopBtn->setGeometry(650, 294, 120, 44);

    LabelErrorMessage = AddLabel(main, QStringLiteral("LabelErrorMessage"), QString(), 0, 316, 380, 120);
    LabelErrorMessage->setWordWrap(true);
    LabelErrorMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelErrorMessage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SetBackColor(LabelErrorMessage, kLightYellow);
    LabelCalibProgress = AddLabel(main, QStringLiteral("LabelCalibProgress"), QStringLiteral("Calibration in Progress"),
                                  0, 446, 640, 34);
    QFont pf = LabelCalibProgress->font();
    pf.setPointSize(14);
    pf.setBold(true);
    LabelCalibProgress->setFont(pf);

    connect(SonicClickStopBtn, &SonicClickButton::Click, this, [this] { StopClick(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { GraphClick(); });
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [this] { LeaveRunPage(true); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { LeaveRunPage(false); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { ShowHelp(kHelpTopic); });

    // The handlers are set once for the life of the page, while the server behind mTestCalib is
    // attached in Form_Load and released in Form_Unload.
    auto& ev = mTestCalib.events();
    ev.onProgress = [this](Variant& u, bool& c, bool& done) { OnProgress(u, c, done); };
    ev.onCompleted = [this](bool c) { OnCompleted(c); };
    ev.onAbort = [this](QString& m) { OnAbort(m); };
    ev.onInfoBox = [this](QString& m) { OnInfoBox(m); };
    // Started from the event loop, once the prompt is done with its timer or button.
    connect(&frmJunctionCalibBathMsg::Instance(), &frmJunctionCalibBathMsg::TimeIsUp, this,
            FormHandlers::Guarded([this] { StartCalibration(); }),
            Qt::QueuedConnection);
}

void frmJunctionCalibRun::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void frmJunctionCalibRun::Form_Load() {
    LayoutPage(this, mFrame, {SonicClickHelpBtn, SonicClickHomeBtn, SonicClickBackArrowBtn});
    // Without a test manager nothing is attached; the methods that use mTestCalib test it first,
    // and a start then ends with "No test server."
    if (G().gTestMgr) mTestCalib.Set(G().gTestMgr->TestCalib());
    mInitOnActivate = true;
    mRunning = false;
    mStopping = false;
}

void frmJunctionCalibRun::Form_Unload(int&) {
    mTestCalib.Reset();
    mRunning = false;
    mStopping = false;
}

QString frmJunctionCalibRun::StatusText() const { return mFrame.Status->Panels(1)->Text(); }

void frmJunctionCalibRun::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmJunctionCalibRun::Form_Activate() {
    // The page is also activated when a dialog over it closes. The flag keeps such a return from
    // clearing a run's results; only loading or leaving the page sets it again.
    if (mInitOnActivate) {
        try {
            SetUpPage();
        } catch (const std::exception&) {
            // Cleared on failure too, so the same error is not reported again at the next
            // activation.
            mInitOnActivate = false;
            modFileUtils::ErrorMsg(0, QStringLiteral("frmJunctionCalibRun.Form_Activate"));
        }
    }
    SSDBGrid1->setFocus();
}

// Maps a position in the setup, 1 to 8, to the sense channel chosen there, or 0 if there is none.
// The two numbers differ: position 1 may hold channel 3. Check boxes, Edit buttons and setup names
// go by position; voltages, fit texts and graph data go by channel.
int frmJunctionCalibRun::ActiveChannel(int position) const {
    const Variant sel = ElementOf(mSetupParams, kSCSelActiveChs);
    const Variant v = ElementOf(sel, position);
    return v.isEmpty() ? 0 : VB::CInt(v);
}

// Name of the calibration file at a position. An empty text means the position is unused, which
// hides its row.
QString frmJunctionCalibRun::ChSetup(int position) const {
    const Variant v = ElementOf(mChSetups, position);
    return v.isEmpty() || v.isNull() ? QString() : VB::CStr(v);
}

void frmJunctionCalibRun::SetUpPage() {
    auto& g = G();
    frmJunctionCalibGraphT::Instance().SetGrSaved(true);
    ToggleEnabled(SonicClickHelpBtn, false);
    ToggleEnabled(SonicClickStopBtn, false);
    // Read before anything below calls ActiveChannel, which looks the channels up in these
    // parameters.
    mSetupParams = mTestCalib ? mTestCalib->SetupParams() : Variant();
    mIsBath = frmJunctionCalibSetup::Instance().BathSelected();
    LabelNextDataTakenAtField->setText(QStringLiteral("--"));
    SetBackColor(LabelNextDataTakenAtField, kGrey);
    LabelBathTempField->clear();
    LabelCalTempRange->clear();
    LabelDataPtsField->clear();
    FrameSenseChannels1->setTitle(QStringLiteral("Sense Channel Voltages (Volts)"));
    LabelBathTemp->setText(mIsBath ? QStringLiteral("Bath Temperature:") : QStringLiteral("Oven Temperature:"));
    mChSetups = mTestCalib ? mTestCalib->ChSetups() : Variant();
    LabelErrorMessage->setText(QStringLiteral("Tj and Vj stability testing is now in progress for 1 minute ..."));
    modPageLayout::SetStatusText(QString(), this);
    SSDBGrid1->RemoveAll();
    SSDBGrid1->SetCaption(QStringLiteral("Calibrated Slope/Offset"));
    ShowCalRange(g.gSysParams);
    for (int i = 0; i < 8; ++i) {
        LabelCh(i)->hide();
        LabelChVoltage(i)->clear();
        LabelChVoltage(i)->hide();
    }
    // Needs mChSetups, loaded above, to know which rows to show. The rows stay disabled until the
    // run has ended.
    LayoutChannelRows(false);
    for (int i = 0; i < 8; ++i) CheckGraph(i)->SetValue(vbUnchecked);
    ToggleEnabled(SonicClickGraphBtn, false);
    for (int p = 1; p <= 8; ++p) {
        const int ch = ActiveChannel(p);
        if (ch < 1 || ch > 8) continue;
        LabelCh(ch - 1)->show();
        LabelChVoltage(ch - 1)->show();
        // The four commas leave the result columns blank: channel 3 gives "3,,,,", to be replaced
        // at the first new data point.
        SSDBGrid1->AddItem(QString::number(ch) + QStringLiteral(",,,,"));
    }
    LabelDataPtsField->setText(QStringLiteral("0"));
    mPointCount = 0;
    mStopping = false;
    LabelCalibProgress->clear();
    // Cleared before the prompt: closing it activates this page again. The
    // prompt opens once this page is the active one, so that it comes back
    // here when it closes.
    mInitOnActivate = false;
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !mRunning) frmJunctionCalibBathMsg::Instance().Show(vbModal);
    });
}

void frmJunctionCalibRun::StartCalibration() {
    ToggleEnabled(SonicClickHelpBtn, false);
    QString errmsg;
    // The engine's first events may come while Run is still answering: they
    // belong to the run that is starting.
    mStarting = true;
    // Set by OnCompleted or OnAbort if the run ends before Run returns.
    mEndedWhileStarting = false;
    // Together with the empty shown target, this makes the first progress event reload the
    // calibration range.
    mRangeStale = true;
    mShownTarget = Variant();
    try {
        if (mTestCalib) mTestCalib->Run(errmsg);
        else errmsg = QStringLiteral("No test server.");
    } catch (const std::exception& e) {
        errmsg = QString::fromUtf8(e.what());
    }
    mStarting = false;
    // Any text from Run, or from the exception, means that no run began. The page then stays idle,
    // with Stop disabled.
    if (!errmsg.isEmpty()) {
        LabelCalibProgress->setText(errmsg);
        HeaterOff();   // the engine leaves the heater as it was when it does not start
        return;
    }
    // Setting mRunning after the end event has come would leave the page waiting for an end that
    // is already past.
    if (mEndedWhileStarting) return;   // its Completed or Abort came already
    mRunning = true;
    LabelCalibProgress->setText(QStringLiteral("Calibration in progress..."));
    SetForeColor(LabelCalibProgress, kDarkGreen);
    ToggleEnabled(SonicClickStopBtn, true);
}

// Asks the engine to open the heater relay. It is called after a failed start, an abort, a stop
// and on leaving the page, so it must be harmless to repeat and must not let an exception break
// off those steps.
void frmJunctionCalibRun::HeaterOff() {
    try {
        if (mTestCalib) mTestCalib->let_DuvirRelayState(false);
    } catch (const std::exception&) {
        // A server that is gone has no heater to switch; the shell reports it.
    }
}

// Shows the turn-off and end temperatures in whole degrees; 150 and 25 give "150 - 25".
void frmJunctionCalibRun::ShowCalRange(const Variant& params) {
    LabelCalTempRange->setText(VB::Format(ElementOf(params, kSP_BathTurnOffTemp), QStringLiteral("#")) +
                               QStringLiteral(" - ") +
                               VB::Format(ElementOf(params, kSp_TjCalEndTemp), QStringLiteral("#")));
}

void frmJunctionCalibRun::OnProgress(Variant& updateInfo, bool& bCancel, bool& bComplete) {
    // An event with no run behind it is answered with a cancel. This happens after a stop that
    // timed out, when mRunning is already false but the engine is still sending progress.
    if (!mRunning && !mStarting) {
        bCancel = true;
        // The engine ends without an event after a cancel: the stop is over.
        if (mStopping) EndStopping();
        return;
    }
    // The engine moves the end temperature as the run goes (to 25 degC when
    // the start was not steady, with its message; later when the bath cools
    // slowly, as it takes the next target): the range shown is the one it
    // works to now.
    const Variant target = ElementOf(updateInfo, kTCalDTypeNextTemp);
    // The parameters are fetched from the system only when the target has changed or the range was
    // marked stale, not at every progress event.
    if (mRangeStale || !(target == mShownTarget)) {
        mRangeStale = false;
        mShownTarget = target;
        try {
            if (auto system = modGlobals::TheSystem()) ShowCalRange(system->SysParams());
        } catch (...) {
        }
    }
    LabelBathTempField->setText(VB::Format(ElementOf(updateInfo, kTCalDTypeBathTemp), QStringLiteral("##0.0")));
    const Variant pt = ElementOf(updateInfo, kTCalDTypeCurrDataPt);
    mPointCount = pt.isEmpty() ? 0 : int(VB::CLng(pt));
    // Until the first data point is reached there is no target to show, so the field keeps its
    // dashes and turns grey.
    const QString next = mPointCount >= 1 ? VB::Format(ElementOf(updateInfo, kTCalDTypeNextTemp), QStringLiteral("##0.0"))
                                          : QStringLiteral("--");
    LabelNextDataTakenAtField->setText(next);
    SetBackColor(LabelNextDataTakenAtField, next != QStringLiteral("--") ? kLightYellow : kGrey);
    const Variant isNew = ElementOf(updateInfo, kTCalDTypeIsNewPt);
    const bool newPt = !isNew.isEmpty() && VB::CBool(isNew);
    if (newPt) {
        // The current point counts as taken only in the event that delivers it. For point 5, that
        // event shows 5, while the updates before it show 4.
        LabelDataPtsField->setText(QString::number(mPointCount));
        // A new point brings new fit results, so the table is emptied here and filled again in the
        // loop below. Other events leave its rows alone.
        SSDBGrid1->RemoveAll();
    } else {
        LabelDataPtsField->setText(QString::number(mPointCount - 1));
    }
    const Variant volts = ElementOf(updateInfo, kTCalDTypeChVolt);
    const Variant calc = ElementOf(updateInfo, kTCalDTypeCalc);
    bool excessive = false;
    for (int p = 1; p <= 8; ++p) {
        const int ch = ActiveChannel(p);
        if (ch < 1 || ch > 8) break;
        // Four decimals are formatted and then cut to six characters: 0.65123 shows as 0.6512, and
        // 12.34567 is first rounded to 12.3457 and then cut to 12.345.
        LabelChVoltage(ch - 1)->setText(VB::Format(ElementOf(volts, ch), QStringLiteral("##0.0000")).left(6));
        if (!newPt) continue;
        // Column 4 is the largest error. This limit of 2.0 decides the closing message; the grid
        // marks a cell from above 1.0, so an error of 1.5 is marked without a message.
        if (VB::Val(VB::CStr(FitText(calc, ch, 4))) > 2.0) excessive = true;
        QString row = QString::number(ch);
        for (int col = 1; col <= 4; ++col) row += QStringLiteral(",") + VB::CStr(FitText(calc, ch, col));
        SSDBGrid1->AddItem(row);
    }
    // The errors are examined only at a new point, so the message needs an event that both brings
    // one and completes the run.
    if (bComplete && excessive) AppendStatusLine(QStringLiteral("Excessive Calibration Max Error"));
}

void frmJunctionCalibRun::GridRowLoaded(int bookmark) {
    // Grid columns count from 0, so 4 is the fifth, "Max Err".
    SSDBColumn maxErr = SSDBGrid1->Columns(4);
    const QString text = SSDBGrid1->CellText(bookmark, 4);
    // The limit itself still passes: exactly 1.0 keeps the normal style.
    maxErr.SetCellStyleSet(VB::Val(text) > 1.0 ? QStringLiteral("errStyle") : QStringLiteral("defStyle"), bookmark);
}

void frmJunctionCalibRun::OnCompleted(bool) {
    // The late end of a timed-out stop only releases the page. mRunning is false by then, so the
    // next line returns and the stopped display stays as it is.
    if (mStopping) EndStopping();
    if (!mRunning && !mStarting) return;
    // Taken before the flags change: it is true only when the event came from inside Run, and
    // tells StartCalibration not to mark the run as active.
    mEndedWhileStarting = mStarting;
    mRunning = false;
    LabelNextDataTakenAtField->setText(QStringLiteral("--"));
    SetBackColor(LabelNextDataTakenAtField, kGrey);
    ShowCalibrationCompleted();
    // Comes last because the graph boxes are enabled according to the number of points shown on
    // the page.
    LayoutChannelRows(true);
}

void frmJunctionCalibRun::OnAbort(QString& errmsg) {
    if (mStopping) EndStopping();
    if (!mRunning && !mStarting) return;
    mEndedWhileStarting = mStarting;
    // Clearing this also ends the wait in StopCalibration when the abort was asked for there.
    mRunning = false;
    HeaterOff();
    // Replaces the earlier messages, unlike OnInfoBox, which adds a line to them.
    LabelErrorMessage->setText(errmsg);
    ShowCalibrationStopped();
    LayoutChannelRows(true);
}

void frmJunctionCalibRun::OnInfoBox(QString& errmsg) {
    // A message from the engine can go with a changed end temperature, so the next progress event
    // reloads the range even if the target is the same.
    mRangeStale = true;
    AppendStatusLine(errmsg);
}

void frmJunctionCalibRun::AppendStatusLine(const QString& msg) {
    const QString now = LabelErrorMessage->text();
    LabelErrorMessage->setText(now.isEmpty() ? msg : now + QStringLiteral("\r\n") + msg);
}

bool frmJunctionCalibRun::OKtoStopCalibrating() {
    // With enough points the results are usable and no question is asked. Below the minimum the
    // user must confirm, and only the answer No keeps the run going.
    if (mPointCount >= kMinCalPts) return true;
    return Desktop::MsgBox(QStringLiteral("Insufficient number of calibration data points taken.") +
                               QStringLiteral("\r\n") +
                               QStringLiteral("Are you sure you want to stop the calibration in progress?"),
                           Desktop::vbYesNo | Desktop::vbCritical, QStringLiteral("Quorvane")) != Desktop::vbNo;
}

void frmJunctionCalibRun::StopClick() {
    // Alt+F1 comes here without passing through the button, so the button's state has to be tested
    // to ignore the key when no run can be stopped.
    if (!SonicClickStopBtn->isEnabled()) return;
    if (OKtoStopCalibrating()) StopCalibration();
    else SSDBGrid1->setFocus();
}

void frmJunctionCalibRun::StopCalibration() {
    if (!mRunning) return;
    try {
        // A failed abort call does not end the stop: the heater is still switched off and the wait
        // below decides whether the engine has ended.
        if (mTestCalib) mTestCalib->AbortRun();
    } catch (const std::exception&) {
    }
    HeaterOff();
    // OnAbort or OnCompleted clears mRunning during the wait. If neither comes within 5 seconds,
    // the page gives up the run by itself and disables Home, Back and Graph until EndStopping.
    if (!WaitUntil([this] { return !mRunning; }, kStopWaitSeconds)) {
        LabelErrorMessage->setText(QStringLiteral("Abort timed out."));
        // From here on OnProgress answers further events with a cancel, which gives the engine
        // another chance to end.
        mRunning = false;
        // Until the engine confirms its end the page stays stopping.
        mStopping = true;
        ToggleEnabled(SonicClickHomeBtn, false);
        ToggleEnabled(SonicClickBackArrowBtn, false);
        ToggleEnabled(SonicClickGraphBtn, false);
    }
    ShowCalibrationStopped();
}

// Releases the page once the engine has ended after a timed-out stop, whether through Completed,
// Abort or a cancelled progress event. It makes up for what the normal end would have done: the
// heater is switched off once more and the channel rows are enabled.
void frmJunctionCalibRun::EndStopping() {
    mStopping = false;
    ToggleEnabled(SonicClickHomeBtn, true);
    ToggleEnabled(SonicClickBackArrowBtn, true);
    HeaterOff();
    LayoutChannelRows(true);
    // StopCalibration disabled the Graph button whatever was checked, so its state is worked out
    // again from the boxes.
    bool any = false;
    for (int i = 0; i < 8; ++i) any = any || CheckGraph(i)->Value() == vbChecked;
    ToggleEnabled(SonicClickGraphBtn, any);
}

// Returns true when the caller must give up its action, after telling the user why. Graphing and
// leaving the page both ask here first.
bool frmJunctionCalibRun::RefuseWhileStopping() {
    if (!mStopping) return false;
    modPageLayout::SetStatusText(QStringLiteral("The calibration is still stopping: please wait."), this);
    modSound::AlertBeep();
    return true;
}

void frmJunctionCalibRun::ShowCalibrationStopped() {
    LabelCalibProgress->setText(QStringLiteral("Calibration stopped."));
    // A run stopped with enough points counts as completed: its text and colour replace the
    // stopped ones set above. With fewer points "Calibration stopped." stays, in dark red.
    if (mPointCount >= kMinCalPts) ShowCalibrationCompleted();
    else SetForeColor(LabelCalibProgress, kDarkRed);
    ToggleEnabled(SonicClickStopBtn, false);
    ToggleEnabled(SonicClickHelpBtn, true);
}

void frmJunctionCalibRun::ShowCalibrationCompleted() {
    LabelCalibProgress->setText(QStringLiteral("Calibration completed."));
    SetForeColor(LabelCalibProgress, kDarkGreen);
    SSDBGrid1->SetCaption(QStringLiteral("Final Calibrated Slope/Offset"));
    ToggleEnabled(SonicClickStopBtn, false);
    ToggleEnabled(SonicClickHelpBtn, true);
}

// Shows an Edit button and a graph box for each position that has a setup file and hides the rest.
// The enable flag is false while a run is being prepared and true once it has ended.
void frmJunctionCalibRun::LayoutChannelRows(bool enable) {
    // Taken from the displayed count, so callers must have set or cleared that field before. Edit
    // does not depend on it, but graphing needs at least one point.
    const bool havePoints = VB::Val(LabelDataPtsField->text()) > 0;
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        if (!ChSetup(i + 1).isEmpty()) {
            ++n;
            SonicClickEditBtn(i)->show();
            ToggleEnabled(SonicClickEditBtn(i), enable);
            CheckGraph(i)->show();
            CheckGraph(i)->setEnabled(enable && havePoints);
            const int ch = ActiveChannel(i + 1);
            CheckGraph(i)->SetCaption(ch > 0 ? QStringLiteral("Graph Ch%1").arg(ch) : QStringLiteral("Graph"));
        } else {
            SonicClickEditBtn(i)->hide();
            CheckGraph(i)->hide();
        }
    }
    // Height for n rows: three give 2 * 510 + 580 = 1600 twips, and one gives 580.
    Twips::SetHeight(FrameCalibGraphs, (n - 1) * 510 + 580);
}

void frmJunctionCalibRun::GraphClick() {
    // The button test covers a call that does not come from an enabled button; the second test
    // refuses while a stop is still unconfirmed.
    if (!SonicClickGraphBtn->isEnabled() || RefuseWhileStopping()) return;
    VBArray sel = VBArray::Variants(1, 8);
    for (int i = 1; i <= 8; ++i) sel.set(i, Variant(false));
    int nSel = 0;
    for (int i = 0; i < 8; ++i) {
        if (CheckGraph(i)->Value() != vbChecked) continue;
        const int ch = ActiveChannel(i + 1);
        if (ch < 1 || ch > 8) continue;
        // Marked by channel, not by position: if the first box stands for channel 3, entry 3 is
        // set.
        sel.set(ch, Variant(true));
        ++nSel;
    }
    Variant selChs(sel), nMaxPlot;
    Variant grData;
    try {
        // GetGrData also fills nMaxPlot with the channel to draw with its fitted line; left Empty,
        // it is taken as 0, meaning none.
        grData = mTestCalib ? mTestCalib->GetGrData(selChs, nMaxPlot) : Variant();
    } catch (const std::exception&) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmJunctionCalibRun.GraphClick"));
        return;
    }
    const int maxPlot = nMaxPlot.isEmpty() ? 0 : VB::CInt(nMaxPlot);
    frmJunctionCalibGraphT& graph = frmJunctionCalibGraphT::Instance();
    // One channel alone is titled and saved under its own setup name. Several channels, or no
    // channel for the line, use the common comparison name and no title suffix.
    if (nSel == 1 && maxPlot != 0) {
        QString name;
        // The engine answers with a channel number, while setup names are kept by position, so the
        // position is searched for first.
        for (int p = 1; p <= 8; ++p)
            if (ActiveChannel(p) == maxPlot) {
                name = ChSetup(p);
                break;
            }
        // "D12_Cal.txt" becomes "D12", whatever the case of the ending; a name without the ending
        // is used whole.
        const int cut = name.indexOf(QStringLiteral("_Cal.txt"), 0, Qt::CaseInsensitive);
        if (cut >= 0) name = name.left(cut);
        graph.SaveBmpName(name);
        graph.UpdateData(selChs, grData, maxPlot, Variant(name));
    } else {
        graph.SaveBmpName(QStringLiteral("JcnCalibCompare"));
        graph.UpdateData(selChs, grData, maxPlot);
    }
    // Goes last because the graph page draws when it is activated, from the data handed over just
    // before.
    modPageStack::GoToPage(this, &graph);
}

void frmJunctionCalibRun::EditClick(int index) {
    // Buttons count from 0 and positions from 1.
    const QString name = ChSetup(index + 1);
    if (name.isEmpty()) return;
    auto& g = G();
    const QString path = Folders::Resolve(g.gDataDir + VB::CStr(g.gTestDirs.array().get(kDirCalib)) + name);
    // The file goes to the desktop's text editor as one argument, blanks and all.
    if (!Desktop::OpenDocumentAs(path, QStringLiteral("text/plain")))
        Desktop::MsgBox(QStringLiteral("The text editor could not be started."), Desktop::vbExclamation);
}

// Common way out for Home, Back and F2. A run in progress is stopped first, after the question if
// too few points were taken; answering No keeps the page open.
void frmJunctionCalibRun::LeaveRunPage(bool home) {
    if (RefuseWhileStopping()) return;
    if (mRunning) {
        if (!OKtoStopCalibrating()) {
            SSDBGrid1->setFocus();
            return;
        }
        StopCalibration();
        // The stop timed out, so the page stays until the engine has ended; EndStopping then
        // enables the buttons for another try.
        if (mStopping) return;
    } else {
        frmJunctionCalibGraphT::Instance().SetGrSaved(true);
    }
    // Done even without a run, so the page is not left with the heater on.
    HeaterOff();
    // The page is kept for later use; this makes the next visit set it up from the start and open
    // the prompt again.
    mInitOnActivate = true;
    if (home) modPageStack::GoHome();
    else modPageStack::GoBack();
}

void frmJunctionCalibRun::Form_KeyDown(int& KeyCode, int Shift) {
    // Only plain F1 is swallowed, by clearing the key code. Alt+F1 has a non-zero Shift and passes
    // on to Form_KeyUp, where it stops the run.
    if (KeyCode == 112 && Shift == 0 && mRunning) {   // F1
        KeyCode = 0;
        LabelErrorMessage->setText(QStringLiteral("Help is disabled during a test."));
        modSound::AlertBeep();
    }
}

void frmJunctionCalibRun::Form_KeyUp(int& KeyCode, int Shift) {
    // Tested as a bit, so Alt+F1 also works with a further modifier held down.
    if (KeyCode == 112 && (Shift & vbAltMask)) StopClick();   // Alt+F1
    else if (KeyCode == 113) LeaveRunPage(false);              // F2
}
