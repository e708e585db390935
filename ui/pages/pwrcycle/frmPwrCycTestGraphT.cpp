/*
 * Draws the four result charts of a power-cycling test and lets the user enlarge one, step through
 * the ports and save pictures. A data block enters through UpdateData, handed in by a caller or
 * fetched from the engine by FetchPortGraphData, and is split into member variants that
 * PlotPwrCycGraph reads again at each redraw. The layout state is shared: mbFullScreen,
 * miFullChart and mlFullGraphType decide whether one enlarged chart or all four are drawn. Port
 * changes go through SelectPort, which moves miPortPos and fetches; layout changes go through
 * SwitchGraphLayout, which redraws and rearranges the buttons.
 */
#include "ui/pages/pwrcycle/frmPwrCycTestGraphT.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/ChartPicture.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphVariant.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/graphing/modGraphics.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/pages/common/modGraphPage.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/pwrcycle/frmPwrCycTestRun.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QFrame>
#include <QLabel>

#include <cmath>

using namespace modGraphics;

namespace {

// Returns the pointer by reference, so Instance can fill it and the destructor can clear it.
frmPwrCycTestGraphT*& Slot() {
    static frmPwrCycTestGraphT* page = nullptr;
    return page;
}

constexpr int kTestTypePulse = 3;
constexpr int kGrDataItems = 8;

using GraphVariant::ArgOf;
using GraphVariant::Cell;
using GraphVariant::Elem;
using GraphVariant::GrOf;

// A cell that reads as NaN counts as 0. Halves round to the even neighbour in the default rounding
// mode, so 2.5 gives 2 and 3.5 gives 4.
int ElemInt(const Variant& v, int i) {
    const double d = Cell(Elem(v, i));
    return std::isnan(d) ? 0 : int(std::nearbyint(d));
}

// The -1 for anything but an array makes the size checks in PlotPwrCycGraph fail without a
// separate test for the type.
int UBoundOf(const Variant& v) { return v.isArray() ? v.array().UBound(1) : -1; }

QString TypeCaption(int type) {
    switch (type) {
    case 1: return QString::fromUtf8("Delta Junction Temp. (\u00BAC)");
    case 3: return QStringLiteral("Pulse Current (A)");
    case 51: return QStringLiteral("Heating Power (W)");
    case 50: return QStringLiteral("Z-Rel History");
    default: return QString();
    }
}

// Gives the graph a chart shows when it is first enlarged, for example 51 for chart 2. The order
// must match DrawQuad, or a chart would change its content on a double click.
int ChartGraphType(int index) {
    constexpr int kTypes[4] = {1, 3, 51, 50};
    return index >= 0 && index < 4 ? kTypes[index] : 0;
}

// Turns a position in the run page's port list into a port number. Without a run page the result
// is 0, which SelectPort treats as no port.
int16_t RunPortNum(int i) { return frmPwrCycTestRun::Exists() ? frmPwrCycTestRun::Instance().PortNum(i) : int16_t(0); }

}  // namespace

frmPwrCycTestGraphT& frmPwrCycTestGraphT::Instance() {
    if (!Slot()) Slot() = new frmPwrCycTestGraphT();
    return *Slot();
}
bool frmPwrCycTestGraphT::Exists() { return Slot() != nullptr; }

frmPwrCycTestGraphT::frmPwrCycTestGraphT(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPwrCycTestGraphT"));
    resize(1024, 768);
    const auto banner = modGraphPage::AddBanner(this, QStringLiteral("Power Pulse Test - Graphs"));
    ShapeBannerBar = banner.ShapeBannerBar;
    LabelBanner = banner.LabelBanner;
    SonicClickHelpBtn = banner.HelpBtn;
    SonicClickBackArrowBtn = banner.BackBtn;
    const char* captions[3] = {"Save", "\u25BA", "\u25C4"};
    // Index 3 saves, 4 steps to the next port and 5 to the previous one. The buttons start hidden
    // at x = 0; UpdateSaveButton places them later, and it and UpdatePortButtons decide which of
    // them show.
    for (int i = 3; i <= 5; ++i) {
        auto* b = SonicClickGraphCmdBtn.Add(
            i, new SonicClickButton(QStringLiteral("SonicClickGraphCmdBtn"), QString::fromUtf8(captions[i - 3]), ShapeBannerBar));
        b->resize(i == 3 ? 56 : 40, 36);
        b->move(0, 6);
        b->setVisible(false);
        // The index is captured by value because the loop variable is gone when the click arrives.
        connect(b, &SonicClickButton::Click, this, [this, i] { GraphCmdClick(i); });
    }
    for (int i = 0; i < kCharts; ++i) {
        auto* c = TChart1.Add(i, new ChartControl(this));
        connect(c, &ChartControl::AfterDraw, this, FormHandlers::Guarded([c] { DrawDateStamp(*c); }));
        connect(c, &ChartControl::DblClick, this, FormHandlers::Guarded([this, i] { ChartDblClick(i); }));
        connect(c, &ChartControl::ClickLegend, this,
                FormHandlers::Guarded([this, i](int, int, int, int) { AdvanceLegend(*TChart1(i), miLegendPos); }));
        connect(c, &ChartControl::MouseMove, this,
                FormHandlers::Guarded([this, i](int, int x, int y) { ChartMouseMove(i, x, y); }));
    }
    Status = modGraphPage::AddStatusBar(this);
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPwrCycPages::kHelpTopic); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back_Click(); });
}

frmPwrCycTestGraphT::~frmPwrCycTestGraphT() {
    // The comparison keeps a page that was constructed directly, not through Instance, from
    // clearing the pointer to the shared one.
    if (Slot() == this) Slot() = nullptr;
}

void frmPwrCycTestGraphT::SetSaveBmpName(const QString& name) {
    msSaveBmpName = modDataNames::StripSuffix(name, QStringLiteral(".txt"));
}

// ------------------------------------------------------------ life cycle

void frmPwrCycTestGraphT::Form_Load() {
    SetKeyPreview(true);
    mY0 = modGraphPage::LayoutPage(this, ShapeBannerBar, Status, {nullptr, SonicClickHelpBtn, SonicClickBackArrowBtn}, TChart1);
    mTestPwrCyc.reset();
    // Without a test manager the pointer stays empty, and FetchPortGraphData then asks for
    // nothing.
    if (modGlobals::G().gTestMgr) mTestPwrCyc = modGlobals::G().gTestMgr->TestPwrCyc();
    miColorScheme = 4;
    mbFullScreen = false;
    // No chart is enlarged. This value and mbFullScreen = false belong together, and
    // ToggleOneGraph changes both at once.
    miFullChart = -1;
    mlHistoryGraphType = 0;
    mbLoaded = true;
}

void frmPwrCycTestGraphT::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestPwrCyc.reset();
    // Makes the next UpdateData load the page again before it stores anything.
    mbLoaded = false;
}

void frmPwrCycTestGraphT::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only a close through the window's own control asks for confirmation; unloading for other
    // reasons goes ahead.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmPwrCycTestGraphT::Form_Activate() {
    Status->setVisible(false);
    // Step 0 keeps the current port if it is still active and otherwise moves on to the next
    // active one. If there is none, the page is left undrawn.
    if (!SelectPort(0)) return;
    TChart1(0)->Panel().Gradient.Visible = false;
    miColorScheme = 4;
    // The legend gets its starting position once per visit. Later activations keep the place the
    // user clicked it to, until Back_Click clears the flag.
    if (!mbLegendInit) miLegendPos = 3;
    mbLegendInit = true;
    if (mbFullScreen) PlotPwrCycGraph(miFullChart, mlFullGraphType);
    else DrawQuad(50);
    UpdateSaveButton();
    UpdatePortButtons();
}

void frmPwrCycTestGraphT::Back_Click() {
    mbLegendInit = false;
    modPageStack::GoBack();
}

// ------------------------------------------------------------ data

void frmPwrCycTestGraphT::UpdateData(const Variant& data, bool bHisto, bool bRedraw) {
    // Accepts only a one-dimensional block whose last index is 8; anything else is ignored and the
    // previous data stays. Elements 2 to 5 are numbers, 6 holds the curves, 7 the power data and 8
    // the history, which is read only when bHisto is set.
    if (!data.isArray() || data.array().dims() != 1 || data.array().UBound() != kGrDataItems) return;
    // Loading has to come first, since Form_Load resets the layout and mlHistoryGraphType and
    // would undo what is set below.
    if (!mbLoaded) Load();
    miPortNum = ElemInt(data, 2);
    miSenseType = ElemInt(data, 3);
    miPortPos = ElemInt(data, 4);
    miPortCount = ElemInt(data, 5);
    mCurveData = Elem(data, 6);
    mPowerData = Elem(data, 7);
    mbWithHistory = bHisto;
    mbHistoryOnly = false;
    mbGrSaved = false;
    if (bHisto) {
        mHistoryData = Elem(data, 8);
        const Variant avail = Elem(mHistoryData, 3);
        // A missing flag, or an array in its place, means no history. Both are ruled out before
        // the conversion to a truth value.
        mbHistoryAvail = !avail.isEmpty() && !avail.isArray() && VB::CBool(avail);
        mlHistoryGraphType = 50;
        // With neither curves nor power data the history is the only graph, so its chart is
        // enlarged. ToggleOneGraph would shrink a chart that is already large, hence the check of
        // mbFullScreen.
        if (Elem(mCurveData, 1).isEmpty() && Elem(mPowerData, 1).isEmpty()) {
            if (!mbFullScreen) ToggleOneGraph(3);
            mbHistoryOnly = true;
            mlFullGraphType = 50;
        }
    } else {
        // Type 0 has no caption and no plot, so the fourth chart stays empty.
        mlHistoryGraphType = 0;
        mbHistoryAvail = false;
    }
    if (bRedraw) {
        if (mbFullScreen) PlotPwrCycGraph(miFullChart, mlFullGraphType);
        else DrawQuad(mlHistoryGraphType);
    }
}

bool frmPwrCycTestGraphT::SelectPort(int step) {
    // With fewer than two ports there is nothing to choose, and the data on hand is kept without a
    // fetch.
    if (miPortCount < 2) return true;
    const Variant& setup = modGlobals::G().gSetupData;
    auto active = [&setup](int pos) {
        const int port = RunPortNum(pos);
        return port > 0 && int(modPwrCycPages::PortValue(setup, kSPC_PortStatus, port, 0)) == kPortActive;
    };
    if (step == 0) {
        if (active(miPortPos)) return true;
        step = 1;
    }
    bool found = false;
    // Tries each position at most once and wraps at both ends: with 4 ports, step 1 leads from 4
    // to 1 and step -1 from 1 to 4. The current position comes last, so a sole active port finds
    // itself again. If none is active, the search ends where it began.
    for (int k = 0; k < miPortCount; ++k) {
        miPortPos += step;
        if (miPortPos < 1) miPortPos = miPortCount;
        if (miPortPos > miPortCount) miPortPos = 1;
        if (active(miPortPos)) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    ToggleEnabled(SonicClickGraphCmdBtn(5), true);
    // The fetch also redraws, and UpdateData takes the port number and position from the engine's
    // answer.
    FetchPortGraphData();
    return true;
}

void frmPwrCycTestGraphT::FetchPortGraphData() {
    Variant ret;
    if (mTestPwrCyc) {
        try {
            mTestPwrCyc->GetGraphData(RunPortNum(miPortPos), mbWithHistory, ret);
        } catch (const std::exception&) {
            // Drops whatever the failed call may have put in the result, so that the empty check
            // below skips the update.
            ret = Variant();
        }
    }
    if (!ret.isEmpty()) UpdateData(ret, mbWithHistory, true);
}

// ------------------------------------------------------------ drawing

QString frmPwrCycTestGraphT::GraphTitleText(int type) const {
    QString t;
    // The port is named only when there are several, as in "Port 3 Pulse Current (A)".
    if (miPortCount >= 2) {
        const int port = RunPortNum(miPortPos);
        t = QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" ");
    }
    return t + TypeCaption(type);
}

// The engine sends the history as two tables of (port row, evaluation):
// the impedances in element 1 of the history block, the hours in element 2.
// The plot takes them as one table whose third index is 1 for Z, 2 for hours.
GrArray frmPwrCycTestGraphT::HistoryTable(const Variant& history) {
    const GrArray z = GrOf(Elem(history, 1)), h = GrOf(Elem(history, 2));
    if (z.Dims() != 2 || h.Dims() != 2) return GrArray();
    // The bounds are those of the impedance table, so its indices can be used unchanged in the
    // combined one.
    GrArray t = GrArray::Make3(z.LBound(1), z.UBound(1), z.LBound(2), z.UBound(2), 1, 2);
    for (int i = z.LBound(1); i <= z.UBound(1); ++i)
        for (int j = z.LBound(2); j <= z.UBound(2); ++j) {
            t(i, j, 1) = z(i, j);
            // The hours table may be smaller. If Z has evaluations 1 to 5 and the hours only 1 to
            // 4, the hour of evaluation 5 becomes an empty cell instead of a read outside the
            // table.
            const bool inH = i >= h.LBound(1) && i <= h.UBound(1) && j >= h.LBound(2) && j <= h.UBound(2);
            t(i, j, 2) = inH ? h(i, j) : GrArray::Empty();
        }
    return t;
}

void frmPwrCycTestGraphT::DrawPwrCycHistoryPlot(ChartControl& chart) {
    if (Elem(mHistoryData, 1).isEmpty()) return;
    PlotPwrCycHistory(chart, HistoryTable(mHistoryData), miPortPos);
    PlaceLegend(chart, miLegendPos);
}

// The first three charts have fixed types. The fourth is passed in because a data set without
// history needs type 0 there.
void frmPwrCycTestGraphT::DrawQuad(int chart3Type) {
    PlotPwrCycGraph(0, 1);
    PlotPwrCycGraph(1, 3);
    PlotPwrCycGraph(2, 51);
    PlotPwrCycGraph(3, chart3Type);
}

void frmPwrCycTestGraphT::PlotPwrCycGraph(int chartIndex, int type) {
    // A call that arrives while a chart is being drawn is dropped. The scope object below holds
    // the flag for the whole drawing, including the early returns in the cases.
    if (mbDrawing) return;
    ChartControl* chart = TChart1(chartIndex);
    if (!chart) return;
    const modGraphPage::BusyScope busy(mbDrawing);
    try {
        const QString title = GraphTitleText(type);
        if (!mGrInfo) mGrInfo = std::make_unique<clsGrInfo>();
        mGrInfo->SetColorScheme(miColorScheme, *chart);
        // These values are not arguments of SetupGraph or the plot calls, so they are handed to
        // modGraphics beforehand.
        GraphDeltaV(false);
        GraphTestType(kTestTypePulse);
        GraphTestNum(short(miPortPos));
        GraphChannel(short(miPortNum));
        SetupGraph(*chart, type, title, mGrInfo->ClrScheme(), mbFullScreen);
        const Variant& c = mCurveData;
        const Variant& p = mPowerData;
        switch (type) {
        case 1:
            // Element 8 is read below, hence the minimum size. Returning here leaves the chart set
            // up with its title but without curves or a newly placed legend.
            if (UBoundOf(c) < 8 || Elem(c, 1).isEmpty()) return;
            PlotTestCurves(*chart, GrOf(Elem(c, 1)), ArgOf(Elem(c, 2)), ArgOf(Elem(c, 3)), ArgOf(Elem(c, 4)),
                           VB::CInt(Elem(c, 5)), VB::CInt(Elem(c, 6)), float(Cell(Elem(c, 8))), GrOf(Elem(c, 7)));
            break;
        case 3: {
            if (UBoundOf(p) < 4 || Elem(p, 1).isEmpty()) return;
            GrArray x = GrOf(Elem(p, 1)), y = GrOf(Elem(p, 2));
            PlotPortReadings(*chart, x, y, VB::CInt(Elem(p, 3)), VB::CSng(Elem(p, 4)));
            break;
        }
        case 51: {
            // The heating power uses the times in element 1 but its own readings in element 5 and
            // its own interval in element 6.
            if (UBoundOf(p) < 6 || Elem(p, 5).isEmpty()) return;
            GrArray x = GrOf(Elem(p, 1)), y = GrOf(Elem(p, 5));
            try {
                if (x.IsArray() && y.IsArray() && y.Dims() == 2) {
                    x(x.LBound()) = y(y.LBound(1), y.LBound(2));
                } else if (y.IsArray() && y.Dims() == 1 && y.UBound() >= 1) {
                    // The engine's trace is one table: its mean at index 0,
                    // the samples after it. They are plotted as the first
                    // row of readings, the mean labels the curve.
                    GrArray rows = GrArray::Make2(1, 1, 1, y.UBound());
                    // For a trace indexed 0 to 100, samples 1 to 100 fill row 1 and y(0) goes to
                    // the first slot of x. The mean must be read before y is replaced by the new
                    // table.
                    for (int i = 1; i <= y.UBound(); ++i) rows(1, i) = y(i);
                    if (x.IsArray()) x(x.LBound()) = y(0);
                    y = rows;
                }
            } catch (const std::exception&) {
                // Readings without their first time keep the times as sent.
            }
            // Element 6 holds twice the engine's sample interval; the plot
            // builder spaces the samples by 4000 x its step in ms, so the
            // samples lie one sample interval apart.
            const float step = float(Cell(Elem(p, 6)) / 8.0);
            // If element 6 is 0.004, the sample interval is 0.002 and the step 0.0005; 4000 times
            // that is 2, a thousand times the interval. The upper bound of the second index serves
            // as the number of samples.
            PlotPortReadings(*chart, x, y, y.IsArray() ? y.UBound(2) : 0, step);
            break;
        }
        case 50: DrawPwrCycHistoryPlot(*chart); break;
        default: break;
        }
        PlaceLegend(*chart, miLegendPos);
    } catch (const std::exception&) {
        // A drawing that fails leaves the chart as far as it got.
    }
}

// ------------------------------------------------------------ layouts

void frmPwrCycTestGraphT::ToggleOneGraph(int index) {
    // Changes only size and state; the caller has to redraw. One saved frame serves all charts, so
    // shrinking must name the chart that was enlarged.
    if (index < 0 || index >= kCharts) return;
    if (!mbFullScreen) {
        modGraphPage::EnlargeChart(this, TChart1(index), mY0, mSavedFrame);
        mbFullScreen = true;
        miFullChart = index;
    } else {
        modGraphPage::RestoreChart(TChart1(index), mSavedFrame);
        miFullChart = -1;
        mbFullScreen = false;
    }
}

void frmPwrCycTestGraphT::SwitchGraphLayout(int index) {
    ToggleOneGraph(index);
    if (mbFullScreen) {
        // An enlarged chart starts with its own graph. The function keys may later show another
        // type in it without changing miFullChart.
        mlFullGraphType = ChartGraphType(index);
        PlotPwrCycGraph(miFullChart, mlFullGraphType);
    } else {
        miLegendPos = 3;
        DrawQuad(mlHistoryGraphType);
    }
    UpdateSaveButton();
    UpdatePortButtons();
}

void frmPwrCycTestGraphT::ChartDblClick(int index) {
    // The history chart does not toggle when it is the only graph, as the other three would be
    // empty, or when the data came without history.
    if (index == 3 && (mbHistoryOnly || !mbWithHistory)) return;
    SwitchGraphLayout(index);
}

void frmPwrCycTestGraphT::RestoreQuadMode() {
    // Passing miFullChart by value matters, because ToggleOneGraph sets the member to -1 on the
    // way.
    if (mbFullScreen) SwitchGraphLayout(miFullChart);
}

void frmPwrCycTestGraphT::UpdatePortButtons() {
    const bool many = miPortCount >= 2;
    for (int i : {4, 5}) {
        SonicClickGraphCmdBtn(i)->setVisible(many);
        ToggleEnabled(SonicClickGraphCmdBtn(i), many);
    }
}

void frmPwrCycTestGraphT::UpdateSaveButton() {
    const bool running = frmPwrCycTestRun::Exists() && frmPwrCycTestRun::Instance().TestIsRunning();
    SonicClickGraphCmdBtn(3)->setVisible(mbFullScreen && !running);
    // Lines the buttons up leftwards from the back arrow. With the arrow at 900, Save goes to 844,
    // next to 804 and previous to 764; without an enlarged chart next starts at 860. The space for
    // Save depends on mbFullScreen alone, so a running test hides it without moving the others.
    int x = SonicClickBackArrowBtn->x();
    for (int i : {3, 4, 5}) {
        if (i == 3 && !mbFullScreen) continue;
        SonicClickButton* b = SonicClickGraphCmdBtn(i);
        b->move(x - b->width(), b->y());
        x = b->x();
    }
}

void frmPwrCycTestGraphT::ChartMouseMove(int chart, int x, int y) {
    ChartControl* c = TChart1(chart);
    if (c->LegendClicked(x, y) >= 0) c->setToolTip(QStringLiteral("Click to move legend."));
    else c->setToolTip(mbFullScreen ? QStringLiteral("Double click to shrink graph.") : QStringLiteral("Double click to expand graph."));
}

void frmPwrCycTestGraphT::GraphCmdClick(int index) {
    if (index == 4 || index == 5) {
        if (SelectPort(index == 4 ? 1 : -1) && mbFullScreen) PlotPwrCycGraph(miFullChart, mlFullGraphType);
        return;
    }
    // SaveClick draws into miFullChart, which is a valid index only while a chart is enlarged.
    if (index == 3 && mbFullScreen) SaveClick();
}

void frmPwrCycTestGraphT::Form_KeyUp(int& KeyCode, int) {
    // The codes are those of the function keys: 113 is F2 and 121 is F10. These two work in both
    // layouts, the ones below only on an enlarged chart.
    switch (KeyCode) {
    case 113: Back_Click(); return;
    case 121: SelectPort(1); return;
    default: break;
    }
    if (!mbFullScreen) return;
    switch (KeyCode) {
    case 114: mlFullGraphType = 1; break;
    // The pulse pages' F5 shows their histograms; a life test has none, and
    // its fourth graph is the Z-Rel history, which F5 shows here (when the
    // data set holds one; otherwise the chart keeps its graph).
    case 116:
        if (mlHistoryGraphType == 50 && mbHistoryAvail) mlFullGraphType = 50;
        break;
    case 117: mlFullGraphType = 51; break;
    case 118: mlFullGraphType = 3; break;
    default: break;
    }
    PlotPwrCycGraph(miFullChart, mlFullGraphType);
}

// ------------------------------------------------------------ pictures

void frmPwrCycTestGraphT::BuildSaveList(QStringList& captions, QList<int>& types) const {
    // The two lists run in parallel: SaveClick finds the type of a ticked box by its position, so
    // each caption needs its type at the same place.
    captions.clear();
    types.clear();
    if (!mbHistoryOnly) {
        captions << QStringLiteral("Power - Watts") << QStringLiteral("Power - Amps") << QStringLiteral("Delta Tj");
        types << 51 << 3 << 1;
    }
    if (mbHistoryAvail) {
        captions << QStringLiteral("Z-Rel vs Time");
        types << 50;
    }
}

QString frmPwrCycTestGraphT::GraphFilePath(int type, const QString& name, const QString& ext) const {
    return modDataFolders::SaveGraphFiles(type, name, QString(), ext, 1, msSetupFName);
}

bool frmPwrCycTestGraphT::SaveChartPicture(int chartIndex, int type, int format, const QString& name, bool bWhite) {
    ChartControl* chart = TChart1(chartIndex);
    const QString ext = ChartPicture::Extension(format);
    // Works on a copy because the cut changes its argument, while the caller's name is needed
    // again for the next picture.
    QString base = name;
    modFileUtils::CutAtUnderscore(base);
    const QString file = GraphFilePath(type, base, ext);
    // The callback draws the type being saved, which may differ from the one on screen. SaveClick
    // therefore plots the displayed type again when it is done.
    const bool written =
        ChartPicture::Save(*chart, miColorScheme, bWhite, format, file, [&] { PlotPwrCycGraph(chartIndex, type); });
    // Only files actually written are listed. A picture not written counts as a failure for
    // formats 0 and 1 only.
    if (written) mSavedPictures << file;
    // A format without a picture file writes nothing and fails nothing.
    return written || (format != 0 && format != 1);
}

void frmPwrCycTestGraphT::SaveClick() {
    QStringList captions;
    QList<int> types;
    BuildSaveList(captions, types);
    frmSystemSaveOptions& dlg = frmSystemSaveOptions::Instance();
    dlg.SetFileName(msSaveBmpName);
    dlg.SetCheckBoxLabels(captions);
    dlg.Show(vbModal);
    if (dlg.Canceled()) {
        PlotPwrCycGraph(miFullChart, mlFullGraphType);
        return;
    }
    msSaveBmpName = dlg.FileName();
    const std::vector<bool> sel = dlg.GraphSelects();
    const int format = dlg.ImgType();
    const bool white = dlg.UseNegImage();
    mSavedPictures.clear();
    bool ok = true;
    {
        WaitCursor wait;
        // The selection counts from 1 and the types from 0, so with all four graphs offered box 1
        // saves type 51 and box 4 type 50. The save call stands before "&& ok" so that one failed
        // picture does not stop the remaining ones, yet the failure is kept.
        for (size_t i = 1; i < sel.size() && int(i) <= types.size(); ++i)
            if (sel[i]) ok = SaveChartPicture(miFullChart, types[int(i) - 1], format, msSaveBmpName, white) && ok;
    }
    if (!ok) {
        Status->setVisible(true);
        modPageLayout::SetStatusText(QStringLiteral("Could not write every picture."), this);
    }
    mbGrSaved = ok;
    PlotPwrCycGraph(miFullChart, mlFullGraphType);
}
