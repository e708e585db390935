/*
 * Shows the graphs of a heating characterization in four charts, or in one enlarged chart, and
 * saves them as pictures and data. The run page hands over records through the Update methods,
 * which store them and redraw what is on view; DrawChart plots from the stored records by graph
 * type. mMode (heating, cooling, analysis), mFullMode and mFullType together decide what is drawn,
 * which buttons are offered and which keys work. Unloading discards the records. When a power
 * cycling or resistance state asks for it, activation saves the analysis graphs and leaves the
 * page by itself.
 */
#include "ui/pages/heating/frmHeatingCharTestGraphT.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphDataFiles.h"
#include "ui/graphing/GraphVariant.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/ChartPicture.h"
#include "ui/graphing/frmGrSimpleSaveOptions.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/graphing/modGraphics.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/pages/common/modGraphPage.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/heating/frmHeatingCharTestGrKeyMap.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"
#include "ui/shell/modWaitUtils.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>

#include <cmath>

using namespace modGraphics;

namespace {

// Returns a reference to the shared pointer, so that Instance can fill it and the destructor can
// clear it through the same function.
frmHeatingCharTestGraphT*& Slot() {
    static frmHeatingCharTestGraphT* page = nullptr;
    return page;
}

constexpr short kHeatingHelpTopic = 10;

// Graph type by chart index in the four-chart heating view. UpdateData and UpdatePwrData use the
// same pairs as literals (charts 0 and 3 for types 1 and 5, charts 1 and 2 for types 3 and 4), so
// a change here must be made there too.
constexpr int kHeatingQuad[4] = {1, 3, 4, 5};
constexpr int kAnalysisQuad[4] = {43, 38, 44, 40};

// The analysis graphs offered by the save dialog, in its order.
struct SaveEntry {
    const char* label;
    int graphType;
};
// The order must match the dialog's boxes, since SaveClick finds an entry by box number: box 2 is
// entry 1, type 38.
constexpr SaveEntry kSaveList[5] = {{"Z and Z Model", 43},
                                    {"Heating Curve", 38},
                                    {"Cumulative Struct. Fcn", 44},
                                    {"Differential Struct. Fcn", 40},
                                    {"Time Constant Spectrum", 35}};

using GraphVariant::ArgOf;
using GraphVariant::Elem;
using GraphVariant::GrOf;
using GraphVariant::IsArrayWithUBound;
// A number of the graph data, Empty when it is none.
const auto Num = GraphVariant::Cell;

// Copies a one-dimensional array into a vector that starts at 0, whatever the array's lower bound
// is. Anything else gives an empty vector, so callers can pass an empty cell straight in.
QVector<double> Doubles(const Variant& v) {
    QVector<double> out;
    if (!v.isArray() || v.array().dims() != 1) return out;
    const VBArray& a = v.array();
    for (int i = a.LBound(); i <= a.UBound(); ++i) out << Num(a.get(i));
    return out;
}

}  // namespace

frmHeatingCharTestGraphT& frmHeatingCharTestGraphT::Instance() {
    if (!Slot()) Slot() = new frmHeatingCharTestGraphT();
    return *Slot();
}

bool frmHeatingCharTestGraphT::Exists() { return Slot() != nullptr; }

void frmHeatingCharTestGraphT::Register() {
    // Just the factory is handed over here; the page itself is made when the factory is first
    // called.
    modHeatingPages::SetGraphPageFactory([]() -> modHeatingPages::GraphPageLink* { return &Instance(); });
}

frmHeatingCharTestGraphT::frmHeatingCharTestGraphT(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmHeatingCharTestGraphT"));
    resize(1024, 768);
    const auto banner = modGraphPage::AddBanner(this, QStringLiteral("Heating Characterization Test - Graphs"));
    ShapeBannerBar = banner.ShapeBannerBar;
    LabelBanner = banner.LabelBanner;
    SonicClickHelpBtn = banner.HelpBtn;
    SonicClickBackArrowBtn = banner.BackBtn;
    lblEquilibrium = new QLabel(ShapeBannerBar);
    lblEquilibrium->setObjectName(QStringLiteral("lblEquilibrium"));
    lblEquilibrium->setAlignment(Qt::AlignCenter);
    lblEquilibrium->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    const char* captions[5] = {"Heating", "Cooling", "Analysis", "Next", "Save"};
    // The buttons start hidden at x = 0. ShowGraphButtons decides which are offered and
    // LayoutGraphButtons then gives them their places.
    for (int i = 0; i < 5; ++i) {
        auto* b = SonicClickGraphCmdBtn.Add(
            i, new SonicClickButton(QStringLiteral("SonicClickGraphCmdBtn"), QString::fromUtf8(captions[i]), ShapeBannerBar));
        b->resize(i == 2 ? 84 : 64, 36);
        b->move(0, 6);
        b->setVisible(false);
        connect(b, &SonicClickButton::Click, this, [this, i] { GraphCmdClick(i); });
    }
    SonicClickGraphCmdBtn(3)->setToolTip(QStringLiteral("Show Next Graph Page"));
    SonicClickGraphCmdBtn(4)->setToolTip(QStringLiteral("Save Graph"));
    for (int i = 0; i < kCharts; ++i) {
        auto* c = TChart1.Add(i, new ChartControl(this));
        connect(c, &ChartControl::AfterDraw, this, FormHandlers::Guarded([c] { DrawDateStamp(*c); }));
        connect(c, &ChartControl::DblClick, this, FormHandlers::Guarded([this, i] { ChartDblClick(i); }));
        connect(c, &ChartControl::ClickLegend, this,
                FormHandlers::Guarded([this, i](int, int, int, int) { LegendClick(i); }));
        connect(c, &ChartControl::MouseMove, this,
                FormHandlers::Guarded([this, i](int, int x, int y) { ChartMouseMove(i, x, y); }));
        connect(c, &ChartControl::MarkTipGetText, this,
                FormHandlers::Guarded([this, i](int tool, QString& text) { MarkTipText(i, tool, text); }));
    }
    Status = modGraphPage::AddStatusBar(this);
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHeatingHelpTopic); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back(); });
}

frmHeatingCharTestGraphT::~frmHeatingCharTestGraphT() {
    // A page made directly through the constructor is not in the slot, and its end must not clear
    // the shared one.
    if (Slot() == this) Slot() = nullptr;
}

void frmHeatingCharTestGraphT::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void frmHeatingCharTestGraphT::SetSaveFName(const QString& name) {
    // The base name is kept without ".txt", because the picture and data savers put their own
    // extensions on it.
    mSaveBase = modDataNames::StripSuffix(name, QStringLiteral(".txt"));
}

bool frmHeatingCharTestGraphT::RunIsRunning() const {
    return frmHeatingCharTestRun::Exists() && frmHeatingCharTestRun::Instance().IsRunning();
}

bool frmHeatingCharTestGraphT::HeatingTestIdle() const {
    // Idle needs both the heating test type and a run that is not running. With another test type
    // it is false even when nothing runs, and the graph buttons then stay hidden.
    return modGlobals::G().gCurrTestType == kTestHeatingChar && !RunIsRunning();
}

void frmHeatingCharTestGraphT::ResetData() {
    // Clears the measured and analysed records and goes back to the heating view. The set-up name
    // and the save name are not touched.
    mMode = kModeHeating;
    mFullType = 1;
    mDeltaV = 0;
    mChannel = 0;
    mCurveRec = mTjRec = mPwrRec = Variant();
    mChTable.fill(0.f);
    mCoolingData = mAnalyzed = mMetsParams = Variant();
    mSFCutoff = 0;
    mNeedCoolingData = false;
}

// ------------------------------------------------------------ life cycle

void frmHeatingCharTestGraphT::Form_Load() {
    SetKeyPreview(true);
    QList<QWidget*> order{nullptr, SonicClickHelpBtn, SonicClickBackArrowBtn};
    for (int i = 0; i <= 4; ++i) order << SonicClickGraphCmdBtn(i);
    // LayoutPage returns the top edge that ToggleFullSize later gives to EnlargeChart.
    mY0 = modGraphPage::LayoutPage(this, ShapeBannerBar, Status, order, TChart1);
    mFullType = 1;
    mFullMode = false;
    mFullChart = -1;
    mColorScheme = 4;
    mLoaded = true;
}

void frmHeatingCharTestGraphT::Form_Unload(int&) {
    // Leaving the page discards what it holds; the run page's next calls
    // fill it afresh.
    if (mFullMode) {
        // The chart gets its saved place back while mFullChart still names it. Otherwise the next
        // load would start in the four-chart state with one chart still enlarged.
        modGraphPage::RestoreChart(TChart1(mFullChart), mSavedGeom);
        mFullMode = false;
        mFullChart = -1;
    }
    ResetData();
    mLoaded = false;
    mActivated = false;
}

void frmHeatingCharTestGraphT::Form_Activate() {
    // An activation while the page saves and leaves after a hand-over (the
    // wait turns the message loop) does nothing.
    if (mLeaving) return;
    Status->setVisible(false);
    ShowGraphButtons();
    UpdateChartTips();
    mColorScheme = 4;
    // Position 3 is set on the first activation after a load or after Back. Coming back from
    // another window keeps the legend position reached since.
    if (!mActivated) {
        mLegendPos = 3;
        mActivated = true;
    }
    if (mFullMode) DrawChart(mFullChart, mFullType);
    else DrawQuadCharts();
    auto& g = modGlobals::G();
    // The automatic save runs once, on the analysis the run page handed
    // over; a late activation of the unloaded page saves nothing again.
    if ((g.gHcFromPwrCycState == 2 || g.gHcFromResistState == 3) && mAnalyzed.isArray()) {
        // The flag goes up before anything is saved and comes down after Unload, so that the whole
        // stretch, with its message loop, is covered. Form_Unload empties mAnalyzed through
        // ResetData, which makes the condition above false afterwards.
        mLeaving = true;
        AutoSaveAnalysisGraphs();
        mActivated = false;
        modPageStack::GoBack();
        modWaitUtils::Wait(0.6);
        Unload();
        mLeaving = false;
    }
}

void frmHeatingCharTestGraphT::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Just the window's own close command asks whether to quit; an Unload from the code passes
    // without a question.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmHeatingCharTestGraphT::Back() {
    mActivated = false;
    modPageStack::GoBack();
    Unload();
}

void frmHeatingCharTestGraphT::TestCompleted() {
    // An enlarged chart is shrunk and redrawn before the page goes back. mFullChart is passed
    // because the saved geometry belongs to that chart.
    if (mFullMode) ToggleFullSize(mFullChart, true);
    modPageStack::GoBack();
    modWaitUtils::Wait(0.6);
    Unload();
}

// ------------------------------------------------------------ data

void frmHeatingCharTestGraphT::UpdatePwrData(const Variant& pwrData) {
    // Expects delta flag, channel and power record in elements 1 to 3; other data are ignored
    // without touching the page.
    if (!IsArrayWithUBound(pwrData, 3)) return;
    mMode = kModeHeating;
    mDeltaV = int16_t(Num(Elem(pwrData, 1)));
    mChannel = int16_t(Num(Elem(pwrData, 2)));
    mPwrRec = Elem(pwrData, 3);
    mGrSaved = false;
    if (mFullMode) {
        // The record is stored in either view, but an enlarged chart is redrawn only if it shows
        // one of the two power graphs. Another enlarged graph is thus not disturbed by incoming
        // power readings.
        if (mFullType == 3 || mFullType == 4) DrawChart(mFullChart, mFullType);
    } else {
        DrawChart(1, 3);
        DrawChart(2, 4);
    }
}

void frmHeatingCharTestGraphT::UpdateData(int chIdx, const Variant& grData) {
    if (!IsArrayWithUBound(grData, 4)) return;
    mMode = kModeHeating;
    mDeltaV = int16_t(Num(Elem(grData, 1)));
    mChannel = chIdx;
    // An empty element means no news for that record, so the earlier one stays and is drawn again.
    if (!Elem(grData, 3).isEmpty()) mCurveRec = Elem(grData, 3);
    if (!Elem(grData, 4).isEmpty()) {
        mTjRec = Elem(grData, 4);
        // The table is cleared first, so it holds a reading for the current channel alone. For
        // channel 2 element 4 goes to entry 2; a channel outside 0 to 10 stores nothing, and
        // DrawChart then uses 0.
        mChTable.fill(0.f);
        if (chIdx >= 0 && chIdx <= 10) mChTable[size_t(chIdx)] = float(Num(Elem(mTjRec, 4)));
    }
    if (mFullMode) {
        // The counterpart of UpdatePwrData: types 3 and 4 are left to that method, and the other
        // types are redrawn here.
        if (mFullType != 3 && mFullType != 4) DrawChart(mFullChart, mFullType);
    } else {
        DrawChart(0, 1);
        DrawChart(3, 5);
    }
    mGrSaved = false;
    if (RunIsRunning()) {
        frmHeatingCharTestRun::Instance().LoadEquilLabel(lblEquilibrium);
        lblEquilibrium->raise();
    } else {
        // Once the run has stopped, the heating curve alone is shown in chart 0. RestoreFullMode
        // does nothing if a chart is enlarged already.
        mFullType = 1;
        RestoreFullMode(0, false);
    }
}

void frmHeatingCharTestGraphT::SetMETSData() {
    mMode = kModeAnalysis;
    // The type matters in the four-chart view as well: a remaining 35 would make DrawQuadCharts
    // show the spectrum in place of the four analysis graphs.
    mFullType = 43;
    mGrSaved = false;
    RestoreQuadMode(false);
}

void frmHeatingCharTestGraphT::UpdateMETSData(const Variant& analyzedData, const Variant& metsParams) {
    if (!analyzedData.isArray()) return;
    // Loading must come first, because Form_Load sets mFullType to 1 and would undo the 43 set
    // below.
    if (!IsLoaded()) Load();
    mMode = kModeAnalysis;
    mAnalyzed = analyzedData;
    mFullType = 43;
    mMetsParams = metsParams;
    mSFCutoff = int16_t(Num(Elem(metsParams, modGraphics::kPT_SFYCutoffLog)));
    mGrSaved = false;
    RestoreQuadMode(false);
}

// The analysed data hold, for curve set k, its X values and its Y values;
// the engine sends them as (k, 0) and (k, 1), a (0 / 1, k) table is read too.
Variant frmHeatingCharTestGraphT::AnalyzedCell(int set, int part) const {
    if (!mAnalyzed.isArray() || mAnalyzed.array().dims() != 2) return Variant();
    const VBArray& a = mAnalyzed.array();
    // A second dimension of exactly two entries is taken as the X/Y part. Bounds (0..8, 0..1) are
    // read as (set, part), and (0..1, 0..8) as (part, set). A two by two table counts as (set,
    // part). An index outside the bounds gives an empty cell and so an empty curve.
    const bool bySet = a.UBound(2) - a.LBound(2) == 1;
    const int i = bySet ? set : part, j = bySet ? part : set;
    if (i < a.LBound(1) || i > a.UBound(1) || j < a.LBound(2) || j > a.UBound(2)) return Variant();
    return a.get(i, j);
}

QVector<double> frmHeatingCharTestGraphT::AnalyzedX(int set) const { return Doubles(AnalyzedCell(set, 0)); }
QVector<double> frmHeatingCharTestGraphT::AnalyzedY(int set) const { return Doubles(AnalyzedCell(set, 1)); }

bool frmHeatingCharTestGraphT::FetchCoolingData(QString& errMsg) {
    errMsg.clear();
    if (!IsLoaded()) Load();
    // Without a run page the result is false with an empty message, and no run page is created for
    // the question. After a failed fetch mNeedCoolingData stays as it was, so a later drawing can
    // try again.
    if (!frmHeatingCharTestRun::Exists()) return false;
    const bool ok = frmHeatingCharTestRun::Instance().GetCoolingData(mCoolingData, errMsg);
    if (!ok) return false;
    mGrSaved = false;
    mNeedCoolingData = false;
    return true;
}

// ------------------------------------------------------------ views

void frmHeatingCharTestGraphT::RestoreFullMode(int index, bool bRedraw) {
    // Acts in the four-chart view only. ToggleFullSize flips the state, so without this test a
    // second call would shrink the chart again.
    if (!mFullMode && index >= 0 && index < kCharts) ToggleFullSize(index, bRedraw);
}

void frmHeatingCharTestGraphT::RestoreQuadMode(bool bRedraw) {
    if (mFullMode) ToggleFullSize(mFullChart, bRedraw);
}

void frmHeatingCharTestGraphT::ToggleFullSize(int index, bool bRedraw) {
    // The busy flag stops a toggle that arrives while one is under way. When shrinking, index must
    // be the enlarged chart, since mSavedGeom holds the place of that chart alone.
    if (mInToggle || index < 0 || index >= kCharts) return;
    const modGraphPage::BusyScope busy(mInToggle);
    if (mFullMode) {
        modGraphPage::RestoreChart(TChart1(index), mSavedGeom);
        mLegendPos = 3;
        mFullChart = -1;
        mFullMode = false;
    } else {
        modGraphPage::EnlargeChart(this, TChart1(index), mY0, mSavedGeom);
        mFullChart = index;
        mFullMode = true;
    }
    if (mFullMode) {
        // Enlarging picks the graph that belongs to the chart: in analysis, chart 2 gives type 44.
        // From the spectrum page type 35 is kept for whichever chart is chosen. Shrinking leaves
        // mFullType alone, so a shrunk spectrum returns to the spectrum page.
        if (mMode == kModeHeating) mFullType = kHeatingQuad[index];
        else if (mMode == kModeAnalysis) mFullType = mFullType == 35 ? 35 : kAnalysisQuad[index];
        else mFullType = 37;
    }
    if (bRedraw) {
        if (mFullMode) DrawChart(mFullChart, mFullType);
        else DrawQuadCharts();
        ShowGraphButtons();
        UpdateChartTips();
    }
}

void frmHeatingCharTestGraphT::DrawQuadCharts() {
    // The analysis has two pages, and type 35 stands for the second: the spectrum in chart 0. The
    // other charts get type 0, for which DrawChart sets the chart up and plots nothing.
    if (mFullType == 35) {
        DrawChart(0, 35);
        for (int i = 1; i < kCharts; ++i) DrawChart(i, 0);
        return;
    }
    const int* types = mMode == kModeHeating ? kHeatingQuad : kAnalysisQuad;
    for (int i = 0; i < kCharts; ++i) DrawChart(i, types[i]);
}

void frmHeatingCharTestGraphT::GraphCmdClick(int index) {
    if (index < 0 || index > 4) return;
    int chosen = mFullType;
    switch (index) {
        case 0:
            if (mMode == kModeHeating) return;
            mMode = kModeHeating;
            chosen = 1;
            break;
        case 1:
            if (mMode == kModeCooling) return;
            mMode = kModeCooling;
            chosen = 37;
            break;
        case 2:
            if (mMode == kModeAnalysis) return;
            mMode = kModeAnalysis;
            chosen = 43;
            break;
        case 3:
            chosen = 0;
            break;
        case 4:
            if (!mFullMode) return;
            SaveClick();
            // Saving draws the chosen graphs on the enlarged chart one after the other. Keeping
            // the present type here lets the DrawChart below put the graph back that was on view
            // before.
            chosen = mFullType;
            break;
    }
    if (mFullMode) {
        // Choosing Analysis with a chart enlarged leads back to the four charts. The type is set
        // to 43 first, so that the redraw does not take the spectrum page.
        if (index != 4 && mMode == kModeAnalysis) {
            mFullType = 43;
            RestoreQuadMode(true);
        } else {
            mFullType = chosen;
            DrawChart(mFullChart, mFullType);
        }
    } else if (mMode == kModeHeating) {
        // A running test shows its four live graphs; a finished one shows the heating curve alone
        // in chart 0.
        if (RunIsRunning()) {
            for (int i = 0; i < kCharts; ++i) DrawChart(i, kHeatingQuad[i]);
        } else {
            mFullType = 1;
            RestoreFullMode(0, true);
        }
    } else if (mMode == kModeCooling) {
        mFullType = chosen;
        RestoreFullMode(0, true);
    } else {
        // Next switches between the two analysis pages: from 43 to 35, and from 35 back to 43. The
        // Analysis button starts on 43.
        mFullType = index == 3 && mFullType != 35 ? 35 : 43;
        DrawQuadCharts();
    }
    ShowGraphButtons();
    UpdateChartTips();
}

void frmHeatingCharTestGraphT::ShowGraphButtons() {
    for (int i = 0; i < 5; ++i) SonicClickGraphCmdBtn(i)->setVisible(false);
    const bool idle = HeatingTestIdle();
    // Heating and Cooling are never offered: the cooling data are reached
    // through the keys.
    SonicClickGraphCmdBtn(2)->setVisible(mMode != kModeAnalysis && idle);
    SonicClickGraphCmdBtn(3)->setVisible(mMode == kModeAnalysis && !mFullMode && idle);
    SonicClickGraphCmdBtn(4)->setVisible(mFullMode && idle);
    ToggleEnabled(SonicClickHelpBtn, idle);
    // The layout skips hidden buttons, so it must follow the visibility settings above.
    LayoutGraphButtons();
    lblEquilibrium->setVisible(!idle);
}

void frmHeatingCharTestGraphT::LayoutGraphButtons() {
    // Packs the offered buttons leftwards from the back arrow without gaps: with the arrow at x =
    // 900, Analysis (84 wide) goes to 816 and Save (64 wide) to 752.
    int x = SonicClickBackArrowBtn->x();
    auto place = [&x, this](int i) {
        SonicClickButton* b = SonicClickGraphCmdBtn(i);
        // isHidden tells whether the button itself was hidden. isVisible would also be false while
        // the page is not yet shown, and the buttons would then get no place.
        if (b->isHidden()) return;
        b->move(x - b->width(), b->y());
        x = b->x();
    };
    for (int i = 0; i <= 3; ++i) place(i);
    if (!RunIsRunning()) place(4);
    const int left = LabelBanner->x() + LabelBanner->width();
    // The equilibrium label takes what is left between banner text and buttons. The width is held
    // at 0 or more in case a long title reaches the buttons.
    lblEquilibrium->setGeometry(left, LabelBanner->y(), std::max(0, x - left), LabelBanner->height());
}

void frmHeatingCharTestGraphT::UpdateChartTips() {
    // The hint is left out in the finished heating view and the cooling view, in step with
    // ChartDblClick, which does not shrink the enlarged chart there.
    const bool hintsOff = (mMode == kModeHeating && !RunIsRunning()) || mMode == kModeCooling;
    for (int i = 0; i < kCharts; ++i) {
        if (mFullMode) {
            if (i == mFullChart)
                TChart1(i)->setToolTip(hintsOff ? QString() : QStringLiteral("Double click to shrink graph."));
        } else {
            TChart1(i)->setToolTip(hintsOff ? QString() : QStringLiteral("Double click to expand graph."));
        }
    }
}

void frmHeatingCharTestGraphT::ChartDblClick(int index) {
    if (mMode == kModeCooling) return;
    if (mMode == kModeHeating && mFullMode && !RunIsRunning()) return;
    ToggleFullSize(index, true);
}

void frmHeatingCharTestGraphT::ChartMouseMove(int chart, int x, int y) {
    ChartControl* c = TChart1(chart);
    // The legend is tested before the curves, so its hint wins where both lie under the mouse. The
    // hint for resizing appears only over the rest of the chart.
    if (c->LegendClicked(x, y) >= 0) {
        c->setToolTip(QStringLiteral("Click legend to move."));
    } else if (c->SeriesClicked(x, y, nullptr) >= 0) {
        c->setToolTip(QString());
    } else if ((mMode == kModeHeating && RunIsRunning()) || mMode == kModeAnalysis) {
        c->setToolTip(mFullMode ? QStringLiteral("Double click to shrink graph.")
                                : QStringLiteral("Double click to expand graph."));
    } else {
        c->setToolTip(QString());
    }
}

void frmHeatingCharTestGraphT::LegendClick(int chart) {
    // mLegendPos is shared by the four charts, and DrawChart places the legend by it on the next
    // drawing.
    AdvanceLegend(*TChart1(chart), mLegendPos);
}

void frmHeatingCharTestGraphT::MarkTipText(int chart, int tool, QString& text) {
    if (chart != 0 || tool < 0) return;
    TChart1(0)->setToolTip(QString());
    // A tip for chart 0 such as "12.5 43.21" is split at the blanks into a time and a temperature.
    // With fewer than two parts the text stays unchanged.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) return;
    try {
        text = VB::Format(Variant(VB::Val(parts[0])), QStringLiteral("#0.0# sec")) + QStringLiteral(", ") +
               VB::Format(Variant(VB::Val(parts[1])), QStringLiteral("#0.0 \u00BAC"));
    } catch (const std::exception&) {
        // A tip text that holds no numbers stays as the chart gave it.
    }
}

// ------------------------------------------------------------ keys

void frmHeatingCharTestGraphT::Form_KeyDown(int& KeyCode, int Shift) {
    // Key 112 is F1. During a run it is swallowed with a beep, in line with the help button, which
    // is disabled then.
    if (KeyCode == 112 && Shift == 0 && RunIsRunning()) {
        KeyCode = 0;
        modSound::AlertBeep();
    }
}

void frmHeatingCharTestGraphT::Form_KeyUp(int& KeyCode, int Shift) {
    const bool alt = (Shift & vbAltMask) != 0;
    const bool idle = HeatingTestIdle();
    auto toMode = [this](int mode, int type) {
        mMode = mode;
        mFullType = type;
        // The chart is enlarged before drawing because mFullChart is -1 in the four-chart view and
        // DrawChart would refuse it. ToggleFullSize sets the type by mode, which for chart 0 gives
        // the same type: 1 for heating, 37 for cooling. No redraw is asked for there, as the next
        // line draws.
        if (!mFullMode) RestoreFullMode(0, false);
        DrawChart(mFullChart, mFullType);
        ShowGraphButtons();
    };
    switch (KeyCode) {
        case 36: {
            frmHeatingCharTestGrKeyMap& map = frmHeatingCharTestGrKeyMap::Instance();
            map.Show(vbModal);
            return;
        }
        case 112:
            if (alt && idle && mMode != kModeHeating) toMode(kModeHeating, 1);
            return;
        case 113:
            // F2 alone leaves the page, also during a run; with Alt it opens the cooling data, and
            // only when the test is idle.
            if (!alt) Back();
            else if (idle && mMode != kModeCooling) toMode(kModeCooling, 37);
            return;
        case 114: case 115: case 116: case 117: {
            // Keys 114 to 117 are F3 to F6. The heating types run clockwise from the upper left,
            // so the last two are swapped against kHeatingQuad: F5 (116) takes entry 2, type 5.
            constexpr int kHeatType[4] = {1, 3, 5, 4};
            constexpr int kAnalysisType[4] = {43, 40, 38, 44};
            if (!mFullMode) return;
            const bool heating = mMode == kModeHeating;
            // In heating the keys work while the test is not idle, in analysis once it is. The
            // cooling view has a single graph and ignores them.
            if (!((heating && !idle) || (mMode == kModeAnalysis && idle))) return;
            mFullType = heating ? kHeatType[KeyCode - 114] : kAnalysisType[KeyCode - 114];
            DrawChart(mFullChart, mFullType);
            return;
        }
        default:
            return;
    }
}

// ------------------------------------------------------------ drawing

QString frmHeatingCharTestGraphT::GraphTitleText(int graphType, const QString& setupName) {
    // The four heating graphs have texts of their own; the other types carry the set-up name.
    // DrawChart gives this text to the chart, while GraphTitle supplies the banner.
    switch (graphType) {
        case 1: return QStringLiteral("Delta Junction Temp. (\u00BAC)");
        case 3: return QStringLiteral("Heating Current (A)");
        case 4: return QStringLiteral("Heating Voltage (V)");
        case 5: return QStringLiteral("Junction Temp. (\u00BAC)");
        default: return setupName;
    }
}

QString frmHeatingCharTestGraphT::GraphTitle(int graphType) {
    switch (graphType) {
        case 1: return QStringLiteral("Heating Curve");
        case 3: return QStringLiteral("Power Current Graph");
        case 4: return QStringLiteral("Power Voltage Graph");
        // The junction-temperature graph takes its axis title in the banner.
        case 5: return QStringLiteral("Junction Temperature Graph");
        case 35: return QStringLiteral("Time Constant Spectrum (METS) Graph");
        case 37: return QStringLiteral("Cooling Data Graph");
        case 38: return QStringLiteral("Model Heating Impedance Graph");
        case 40: return QStringLiteral("Differential Structure Function Graph");
        case 43: return QStringLiteral("Z and Z Model Graph");
        case 44: return QStringLiteral("Cumulative Structure Function Graph");
        default: return QString();
    }
}

void frmHeatingCharTestGraphT::DrawChart(int chartIndex, int graphType) {
    // The busy flag drops a drawing request that comes in during a drawing. A chart index of -1,
    // as mFullChart holds in the four-chart view, is refused as well.
    if (mInDraw || chartIndex < 0 || chartIndex >= kCharts) return;
    const modGraphPage::BusyScope busy(mInDraw);
    ChartControl& chart = *TChart1(chartIndex);
    QString message;
    try {
        const QString text = GraphTitleText(graphType, mSetupName);
        if (!mGrInfo) mGrInfo = std::make_unique<clsGrInfo>();
        mGrInfo->SetColorScheme(mColorScheme, chart);
        bool clear = true;
        // The power graphs are redrawn with each power update. A chart that already holds its two
        // tools is set up again without being cleared.
        if (graphType == 3 || graphType == 4) clear = chart.ToolCount() != 2;
        SetupGraph(chart, graphType, text, mGrInfo->ClrScheme(), mFullMode, std::nullopt, std::nullopt, clear);
        GraphTestType(modGlobals::G().gCurrTestType);
        GraphDeltaV(mDeltaV != 0);
        GraphChannel(short(mChannel));
        const bool analysed = mAnalyzed.isArray();
        // The impedance curves (cooling data, Z and Z model), their legend at
        // the lower left.
        auto plotImpedances = [&](const GrCurveSet& curves, const QStringList& names) {
            WaitCursor wait;
            TZPlots(chart, curves, names, message);
            FinishSeries(chart);
            mLegendPos = 1;
            PlaceLegend(chart, mLegendPos);
            FinishSeries(chart);
        };
        switch (graphType) {
            case 1: {
                // With no record the method ends here: the chart has been set up but stays without
                // curves, and banner and legend keep their state.
                if (mCurveRec.isEmpty()) return;
                GraphChannel(short(mChannel));
                const Variant& r = mCurveRec;
                PlotTestCurves(chart, GrOf(Elem(r, 1)), ArgOf(Elem(r, 2)), ArgOf(Elem(r, 3)), ArgOf(Elem(r, 4)),
                               int16_t(Num(Elem(r, 5))), int16_t(Num(Elem(r, 6))));
                break;
            }
            case 3:
            case 4: {
                GrArray a, b;
                int n = 0;
                float s = 0;
                // A missing or short record still plots, with empty arrays and a count of 0.
                if (mPwrRec.isArray() && mPwrRec.array().dims() == 1 && mPwrRec.array().UBound() >= 4) {
                    a = GrOf(Elem(mPwrRec, 1));
                    b = GrOf(Elem(mPwrRec, 2));
                    n = int16_t(Num(Elem(mPwrRec, 3)));
                    s = float(Num(Elem(mPwrRec, 4)));
                }
                PlotPortReadings(chart, a, b, n, s);
                break;
            }
            case 5: {
                if (mTjRec.isEmpty()) return;
                const Variant& t = mTjRec;
                const int16_t p5 = int16_t(Num(Elem(t, 5))), p6 = int16_t(Num(Elem(t, 6)));
                float low, high;
                // The limits come either as tables by channel or as one value each. With tables,
                // channel 2 takes element 2 of both.
                if (Elem(t, 2).isArray()) {
                    low = float(Num(Elem(Elem(t, 2), mChannel)));
                    high = float(Num(Elem(Elem(t, 3), mChannel)));
                } else {
                    low = float(Num(Elem(t, 2)));
                    high = float(Num(Elem(t, 3)));
                }
                const float v = mChannel >= 0 && mChannel <= 10 ? mChTable[size_t(mChannel)] : 0.f;
                PlotChannelCurves(chart, GrOf(Elem(t, 1)), low, high, v, float(p5), p6, float(Num(Elem(t, 7))));
                break;
            }
            case 35:
                if (!analysed) return;
                PlotSpectrum(chart, AnalyzedX(kADataMETS), AnalyzedY(kADataMETS), 15, 4, false, message);
                break;
            case 37: {
                // Cooling data are fetched when first drawn, if they were marked as needed. A
                // failed fetch leaves the chart set up but without curves.
                if (mCoolingData.isEmpty() && mNeedCoolingData) {
                    QString err;
                    if (!FetchCoolingData(err)) return;
                }
                const QStringList names{QStringLiteral("Heating"),         QStringLiteral("Short Cooling (5)"),
                                        QStringLiteral("Mid Cooling (3)"), QStringLiteral("Final Cooling"),
                                        QStringLiteral("Heuristic Filtered"), QStringLiteral("Low Pass Filtered")};
                GrCurveSet curves;
                if (mCoolingData.isArray() && mCoolingData.array().dims() == 2) {
                    const VBArray& a = mCoolingData.array();
                    for (int c = a.LBound(1); c <= a.UBound(1); ++c) {
                        // Each row is one curve, with X in the first column and Y in the last. A
                        // row with empty cells is still added, marked as not present, so that the
                        // curves keep step with the names above.
                        const Variant x = a.get(c, a.LBound(2)), y = a.get(c, a.UBound(2));
                        GrCurve g;
                        g.Present = !x.isEmpty();
                        g.YPresent = !y.isEmpty();
                        g.X = Doubles(x);
                        g.Y = Doubles(y);
                        curves.push_back(std::move(g));
                    }
                }
                plotImpedances(curves, names);
                break;
            }
            case 38: {
                if (!analysed) return;
                const QVector<double> measured = AnalyzedX(kADataHeuristicF);
                std::optional<Variant> extra;
                // The last X value of the filtered measurement goes along as an extra argument;
                // without measured points none is passed.
                if (!measured.isEmpty()) extra = Variant(measured.back());
                PlotSpectrum(chart, AnalyzedX(kADataHtgModel), AnalyzedY(kADataHtgModel), 15, 4, false, message, extra);
                break;
            }
            case 40:
                if (!analysed) return;
                PlotStructFcn(chart, AnalyzedX(kADataStructFcn), AnalyzedY(kADataStructFcn), 15, 4, false, message);
                break;
            case 43: {
                if (!analysed) return;
                const QStringList names{QStringLiteral("Original Z"), QStringLiteral("Model Z")};
                GrCurveSet curves{GrCurve::Of(AnalyzedX(kADataHeuristicF), AnalyzedY(kADataHeuristicF)),
                                  GrCurve::Of(AnalyzedX(kADataModel), AnalyzedY(kADataModel))};
                plotImpedances(curves, names);
                break;
            }
            case 44:
                if (!analysed) return;
                PlotStructFcn(chart, AnalyzedX(kADataCumStructFcn), AnalyzedY(kADataCumStructFcn), 15, 4, false, message);
                break;
            default:
                break;
        }
        // Types 37 and 43 are left out because plotImpedances has already finished their series.
        if (graphType == 1 || graphType == 35 || graphType == 38 || graphType == 40 || graphType == 44)
            FinishSeries(chart);
        PlaceLegend(chart, mLegendPos);
        const QString title = GraphTitle(graphType);
        LabelBanner->setText(mFullMode ? title : QStringLiteral("Heating Characterization Graphs"));
        // The label follows its text with 8 pixels to spare, but is at least 200 wide: a hint of
        // 180 gives 200, one of 250 gives 258. LayoutGraphButtons measures from this width.
        LabelBanner->resize(std::max(LabelBanner->sizeHint().width() + 8, 200), LabelBanner->height());
        SonicClickHelpBtn->setToolTip(title + QStringLiteral(" Help"));
    } catch (const std::exception&) {
        // A drawing that fails leaves the chart as far as it got.
    }
}

// ------------------------------------------------------------ saving

QString frmHeatingCharTestGraphT::GraphFilePath(int graphType, const QString& baseName, const QString& extension) const {
    return modDataFolders::SaveGraphFiles(graphType, baseName, QString(), extension, 1, mSetupName);
}

bool frmHeatingCharTestGraphT::SaveGraphPicture(int chartIndex, int graphType, int imageType, const QString& baseName,
                                                bool white) {
    if (chartIndex < 0 || chartIndex >= kCharts) return false;
    ChartControl* chart = TChart1(chartIndex);
    const QString ext = ChartPicture::Extension(imageType);
    const QString path = GraphFilePath(graphType, baseName, ext);
    // The saver gets a callback that draws this graph type on the chart, so the picture can show
    // another graph than the one on view. The chart may therefore hold a different graph
    // afterwards.
    const bool ok = ChartPicture::Save(*chart, mColorScheme, white, imageType, path,
                                       [&] { DrawChart(chartIndex, graphType); });
    if (ok) mSavedFiles << path;
    else mFailedFiles << (path.isEmpty() ? baseName + ext : path);
    return ok;
}

bool frmHeatingCharTestGraphT::SaveGraphData(int graphType) {
    int set;
    // Only these types have a curve set to write. Others, such as 43 and 38, return false without
    // being listed as a failure, so they are saved as pictures alone.
    switch (graphType) {
        case 35: set = kADataMETS; break;
        case 40: set = kADataStructFcn; break;
        case 44: set = kADataCumStructFcn; break;
        case 33: set = kADataHeuristicF; break;
        default: return false;
    }
    try {
        QVector<double> x = AnalyzedX(set), y = AnalyzedY(set);
        const QString path = modDataFolders::SaveGraphFiles(graphType, mSaveBase, QString(), QStringLiteral(".xml"), 0,
                                                            mSetupName);
        if (path.isEmpty()) {
            mFailedFiles << GraphDatTwinName(mSaveBase + QStringLiteral(".xml"));
            return false;
        }
        std::vector<Variant> params;
        // The parameters are copied in order into a plain list; if there is no one-dimensional
        // array the list stays empty.
        if (mMetsParams.isArray() && mMetsParams.array().dims() == 1)
            for (int i = mMetsParams.array().LBound(); i <= mMetsParams.array().UBound(); ++i)
                params.push_back(mMetsParams.array().get(i));
        QString msg;
        // The data file is tried first and the XML file is written only if that fails. The file is
        // listed as failed when neither could be written.
        if (GraphDatFile(false, graphType, path, mSetupName, x, y, params, msg)) {
            mSavedFiles << GraphDatTwinName(path);
            return true;
        }
        if (WriteGraphXml(graphType, path, mSetupName, x, y, params, msg)) {
            mSavedFiles << path;
            return true;
        }
        mFailedFiles << GraphDatTwinName(path);
        return false;
    } catch (const std::exception& e) {
        Desktop::MsgBox(QStringLiteral("Error in SaveGraphData: ") + QString::fromUtf8(e.what()), Desktop::vbOKOnly);
        return false;
    }
}

void frmHeatingCharTestGraphT::ReportFailures() {
    if (mFailedFiles.isEmpty()) return;
    Desktop::MsgBox(QStringLiteral("These files could not be written:\n") + mFailedFiles.join(QLatin1Char('\n')),
                    Desktop::vbExclamation);
}

void frmHeatingCharTestGraphT::SaveClick() {
    // Both lists start empty, so that the report and mGrSaved speak of this save alone.
    mSavedFiles.clear();
    mFailedFiles.clear();
    if (mMode != kModeAnalysis) {
        frmGrSimpleSaveOptions& dlg = frmGrSimpleSaveOptions::Instance();
        dlg.SetFileName(mSaveBase);
        dlg.Show(vbModal);
        if (dlg.Canceled()) return;
        mSaveBase = dlg.FileName();
        // The cooling data's own graph is saved in the cooling mode.
        const int type = mMode == kModeCooling ? 37 : 1;
        bool ok;
        {
            // The inner block ends the wait cursor before ReportFailures can open its message box.
            WaitCursor wait;
            ok = SaveGraphPicture(mFullChart, type, dlg.ImgType(), mSaveBase, dlg.UseNegImage());
        }
        if (!ok) {
            ReportFailures();
            return;
        }
        mGrSaved = true;
        return;
    }
    QStringList labels;
    // The dialog's enable flags run with its boxes, from 0.
    std::vector<bool> enables;
    for (const SaveEntry& e : kSaveList) {
        labels << QString::fromUtf8(e.label);
        enables.push_back(true);
    }
    frmSystemSaveOptions& dlg = frmSystemSaveOptions::Instance();
    dlg.SetFileName(mSaveBase);
    dlg.SetCheckBoxLabels(labels);
    dlg.SetCheckBoxEnables(enables);
    dlg.Show(vbModal);
    if (dlg.Canceled()) return;
    mSaveBase = dlg.FileName();
    const std::vector<bool> sel = dlg.GraphSelects();
    const int imgType = dlg.ImgType();
    const bool white = dlg.UseNegImage();
    {
        WaitCursor wait;
        // Entry 0 of the selection is not used: box i stands for kSaveList[i - 1], so sel[1] is
        // type 43 and sel[5] type 35. The upper limit keeps a longer selection within the table.
        for (size_t i = 1; i < sel.size() && i <= 5; ++i) {
            if (!sel[i]) continue;
            const int type = kSaveList[i - 1].graphType;
            SaveGraphPicture(mFullChart, type, imgType, mSaveBase, white);
            // The data are saved after the picture and by the type CurrGraphType reports at that
            // point, so the order of the two calls matters.
            SaveGraphData(CurrGraphType());
        }
    }
    // A file that could not be written is said, and the graphs do not count
    // as saved.
    if (!mFailedFiles.isEmpty()) {
        ReportFailures();
        return;
    }
    mGrSaved = true;
}

void frmHeatingCharTestGraphT::AutoSaveAnalysisGraphs() {
    mSavedFiles.clear();
    mFailedFiles.clear();
    // The run page leaves this page in the quad view; a page found enlarged
    // shrinks first so the chart's own place is kept.
    RestoreQuadMode(false);
    // The saves need the analysis mode with chart 1 enlarged, which starts it on type 38. Both
    // pictures are then drawn on that chart, and the data are written for type 44 only.
    RestoreFullMode(1, true);
    SaveGraphPicture(1, 38, 1, mSaveBase, true);
    SaveGraphPicture(1, 44, 1, mSaveBase, true);
    SaveGraphData(44);
    // The graphs count as saved only if no file failed.
    mGrSaved = mFailedFiles.isEmpty();
    RestoreQuadMode(false);
}
