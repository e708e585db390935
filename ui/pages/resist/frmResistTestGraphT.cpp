/*
 * Shows the curves of a thermal resistance test as four small charts or one enlarged chart. Data
 * come in through UpdateData and UpdatePwrData, during a run or from ShowStoredTest, and are kept
 * in members from which DrawGraph plots the requested graph kind. Buttons, keys and chart clicks
 * change the shared state (channel, kind, size, test number) and then redraw. In four-chart mode
 * the first chart switches between kinds 1 and 2, while the others keep kinds 3, 4 and 5.
 */
#include "ui/pages/resist/frmResistTestGraphT.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/ChartPicture.h"
#include "ui/graphing/GraphVariant.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/frmGrResistSaveOptions.h"
#include "ui/graphing/modGraphics.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/pages/common/modGraphPage.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSound.h"

#include <QFrame>
#include <QLabel>

#include <cmath>

using namespace modGraphics;

namespace {

// Returning a reference lets Instance set the page pointer and the destructor clear it through the
// same function.
frmResistTestGraphT*& Slot() {
    static frmResistTestGraphT* page = nullptr;
    return page;
}

constexpr int kTestTypeResist = 2;
constexpr int kTestTypeHeating = 6;

// Titles of the graph kinds 1..5.
const char* const kTitles[6] = {"", "Delta Junction Temp. (\u00BAC)", "Multi Delta Junction Temp. (\u00BAC)",
                                "Heating Current (A)", "Heating Voltage (V)", "Junction Temp. (\u00BAC)"};
// Graph kind of the buttons 0..4.
constexpr int kButtonType[5] = {1, 5, 3, 4, 2};

using GraphVariant::ArgOf;
using GraphVariant::Cell;
using GraphVariant::Elem;
using GraphVariant::GrOf;
using GraphVariant::IsArrayWithUBound;

}  // namespace

frmResistTestGraphT& frmResistTestGraphT::Instance() {
    if (!Slot()) Slot() = new frmResistTestGraphT();
    return *Slot();
}

bool frmResistTestGraphT::Exists() { return Slot() != nullptr; }

frmResistTestGraphT::frmResistTestGraphT(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestGraphT"));
    resize(1024, 768);
    const auto banner = modGraphPage::AddBanner(this, QStringLiteral("Thermal Resistance Test - Graphs"));
    ShapeBannerBar = banner.ShapeBannerBar;
    LabelBanner = banner.LabelBanner;
    SonicClickHelpBtn = banner.HelpBtn;
    SonicClickBackArrowBtn = banner.BackBtn;
    lblEquilibrium = new QLabel(ShapeBannerBar);
    lblEquilibrium->setObjectName(QStringLiteral("lblEquilibrium"));
    lblEquilibrium->setAlignment(Qt::AlignCenter);
    lblEquilibrium->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    // The position in this list is the command number that GraphCmdClick receives: 0 to 4 choose a
    // graph kind, 6 saves, 7 steps to the next stored test and 8 to the previous one. Number 5 has
    // no caption and GraphCmdClick ignores it.
    const char* captions[9] = {"DelTj", "Tj", "I", "V", "Multi DelTj", "", "Save", "\u25BA", "\u25C4"};
    for (int i = 0; i < 9; ++i) {
        auto* b = SonicClickGraphCmdBtn.Add(
            i, new SonicClickButton(QStringLiteral("SonicClickGraphCmdBtn"), QString::fromUtf8(captions[i]), ShapeBannerBar));
        b->resize(i == 4 ? 84 : (i >= 7 ? 40 : 50), 36);
        // The x position is provisional because PlaceButtons assigns it later; the y position of 6
        // is final, since PlaceButtons keeps it.
        b->move(0, 6);
        b->setVisible(false);
        connect(b, &SonicClickButton::Click, this, [this, i] { GraphCmdClick(i); });
    }
    for (int i = 0; i < kCharts; ++i) {
        auto* c = TChart1.Add(i, new ChartControl(this));
        c->Header().Text = QStringList{QStringLiteral("Resistance Plot")};
        connect(c, &ChartControl::AfterDraw, this, FormHandlers::Guarded([c] { DrawDateStamp(*c); }));
        connect(c, &ChartControl::DblClick, this, FormHandlers::Guarded([this, i] { ToggleGraphSize(i, true); }));
        connect(c, &ChartControl::ClickLegend, this,
                FormHandlers::Guarded([this, i](int, int, int, int) { LegendClick(i); }));
        connect(c, &ChartControl::ClickSeries, this,
                FormHandlers::Guarded([this, i](int s, int v, int, int, int, int) { SeriesClick(i, s, v); }));
        connect(c, &ChartControl::MouseMove, this,
                FormHandlers::Guarded([this, i](int, int x, int y) { ChartMouseMove(i, x, y); }));
        connect(c, &ChartControl::MarkTipGetText, this,
                FormHandlers::Guarded([this, i](int, QString& text) { MarkTipText(i, text); }));
    }
    Status = modGraphPage::AddStatusBar(this);
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back(); });
}

frmResistTestGraphT::~frmResistTestGraphT() {
    if (Slot() == this) Slot() = nullptr;
}

void frmResistTestGraphT::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

void frmResistTestGraphT::SaveBmpName(const QString& name) {
    mSaveBase = modDataNames::StripSuffix(name, QStringLiteral(".txt"));
}

QString frmResistTestGraphT::FormBanner() const { return LabelBanner->text(); }
void frmResistTestGraphT::SetFormBanner(const QString& text) { LabelBanner->setText(text); }

// Reads the delay from element 7 of the junction temperature set, the same element SeriesClick
// writes, and gives 0 while that element is empty.
int frmResistTestGraphT::MeasureDelay() const {
    const Variant d = Elem(mTjSet, 7);
    return d.isEmpty() ? 0 : int(Cell(d));
}

// Without a run page there is no run, so a null link counts as not running.
bool frmResistTestGraphT::RunIsRunning() const {
    const modResistPages::RunPageLink* run = modResistPages::RunPage();
    return run && run->IsRunning();
}

bool frmResistTestGraphT::RunMultiActive() const {
    const modResistPages::RunPageLink* run = modResistPages::RunPage();
    return run && run->MultiActive();
}

// ------------------------------------------------------------ life cycle

void frmResistTestGraphT::Form_Load() {
    SetKeyPreview(true);
    QList<QWidget*> order{nullptr, SonicClickHelpBtn, SonicClickBackArrowBtn};
    for (int i = 0; i <= 6; ++i) order << SonicClickGraphCmdBtn(i);
    mY0 = modGraphPage::LayoutPage(this, ShapeBannerBar, Status, order, TChart1);
    mFullMode = false;
    mFullType = 1;
    mQuadType = 1;
    mFullChart = -1;
    mTestResist.reset();
    // An engine that cannot be reached leaves mTestResist null and the page still loads;
    // ShowStoredTest tries to get it again.
    try {
        if (modGlobals::G().gTestMgr) mTestResist = modGlobals::G().gTestMgr->TestResist();
    } catch (const std::exception&) {
        mTestResist.reset();
    }
    mColorScheme = 4;
}

void frmResistTestGraphT::Form_Activate() {
    Status->setVisible(false);
    SetupButtons();
    SetChartHints();
    mColorScheme = 4;
    // Position 3 is preset on the first activation alone, so a legend position in use survives
    // when the operator leaves the window and comes back.
    if (!mActivated) mLegendPos = 3;
    const bool running = RunIsRunning();
    if (mFullMode) DrawGraph(mFullChart, mFullType);
    else if (running && modGlobals::G().gCurrTestType == kTestTypeResist) DrawFourUp();
    // Stored tests are loaded on the first activation only. A later one keeps the test the
    // operator has browsed to instead of jumping back to test 1.
    if (!running && !mActivated) {
        mShownTest = 1;
        const modResistPages::RunPageLink* run = modResistPages::RunPage();
        const int n = run ? run->NumTests() : 0;
        // At most 10 tests can be browsed: 3 stored tests give 3, while 14 give 10.
        mTestCount = n < 11 ? n : 10;
        ShowStoredTest();
        UpdateBrowseButtons();
    }
    // Set last, because the checks above use the old value to recognise the first activation.
    mActivated = true;
}

void frmResistTestGraphT::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The operator is asked only when the window is closed from its control menu; an Unload called
    // by the program goes through without a question.
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmResistTestGraphT::Back() {
    // Resetting the flag makes the next activation start over with test 1 and the default legend
    // position.
    mActivated = false;
    modPageStack::GoBack();
    Unload();
}

void frmResistTestGraphT::TestCompleted() {
    // The enlarged chart goes back to its place among the four before the page is left, so the
    // page is not unloaded in full mode.
    RestoreQuadMode(true);
    modPageStack::GoBack();
    Unload();
}

// ------------------------------------------------------------ drawing

QString frmResistTestGraphT::GraphTitleText(int type) const {
    // Keeps the index inside kTitles, whose entry 0 is an empty filler so that kinds can count
    // from 1. With three tests and test 2 shown, kind 3 gives "Test 2 - Heating Current (A)"; with
    // a single test the prefix is dropped.
    if (type < 1 || type > 5) return QString();
    const QString prefix = mTestCount > 1 ? QStringLiteral("Test ") + QString::number(mShownTest) + QStringLiteral(" - ")
                                          : QString();
    return prefix + QString::fromUtf8(kTitles[type]);
}

// Charts 1 to 3 have fixed kinds, which must agree with kTypeOf in ToggleGraphSize; otherwise
// enlarging a chart would change what it shows.
void frmResistTestGraphT::DrawFourUp() {
    DrawGraph(0, mQuadType);
    DrawGraph(1, 3);
    DrawGraph(2, 4);
    DrawGraph(3, 5);
}

void frmResistTestGraphT::DrawGraph(int chartIndex, int type) {
    // A request that arrives while a drawing is in progress is dropped, not queued. The scope
    // object below holds the flag, so the early returns and the catch need no reset of their own.
    if (mInDraw) return;
    ChartControl* chart = TChart1(chartIndex);
    if (!chart) return;
    const modGraphPage::BusyScope busy(mInDraw);
    try {
        const QString title = GraphTitleText(type);
        if (!mGrInfo) mGrInfo = std::make_unique<clsGrInfo>();
        mGrInfo->SetColorScheme(mColorScheme, *chart);
        bool resetTools = true;
        // Kinds 3 and 4 keep the chart's tools when it already has exactly two; in every other
        // case SetupGraph is told to reset them.
        if ((type == 3 || type == 4) && chart->ToolCount() == 2) resetTools = false;
        // The axis captions follow the test kind of the graph state.
        GraphTestType(kTestTypeResist);
        SetupGraph(*chart, type, title, mGrInfo->ClrScheme(), mFullMode, std::nullopt, std::nullopt, resetTools);
        GraphTestType(kTestTypeResist);
        GraphDeltaV(mDeltaV != 0);
        // The plot routines read test kind, delta flag and channel from shared graph state, so
        // these are set right before plotting. The channel of the data is the default here; kinds
        // 1, 2 and 5 replace it with the displayed channel.
        GraphChannel(short(mDataChannel));
        if (type == 1 || type == 2) {
            if (!mDeltaTjSet.isArray()) return;
            GraphChannel(short(mChannel));
            PlotTestCurves(*chart, GrOf(Elem(mDeltaTjSet, 1)), ArgOf(Elem(mDeltaTjSet, 2)), ArgOf(Elem(mDeltaTjSet, 3)),
                           ArgOf(Elem(mDeltaTjSet, 4)), VB::CInt(Elem(mDeltaTjSet, 5)), VB::CInt(Elem(mDeltaTjSet, 6)));
        } else if (type == 3 || type == 4) {
            GrArray a, b;
            int c = 0;
            float d = 0;
            // A missing or too short power set does not stop the drawing: the readings are plotted
            // from empty arrays and zeros. Kinds 1, 2 and 5 differ, as they return when their set
            // is missing.
            if (mPwrSet.isArray() && mPwrSet.array().dims() == 1 && mPwrSet.array().UBound() >= 4) {
                a = GrOf(Elem(mPwrSet, 1));
                b = GrOf(Elem(mPwrSet, 2));
                c = VB::CInt(Elem(mPwrSet, 3));
                d = VB::CSng(Elem(mPwrSet, 4));
            }
            PlotPortReadings(*chart, a, b, c, d);
        } else if (type == 5) {
            if (!mTjSet.isArray()) return;
            GraphChannel(short(mChannel));
            const Variant e2 = Elem(mTjSet, 2), e3 = Elem(mTjSet, 3);
            // Elements 2 and 3 come either as arrays indexed by channel or as single values, and
            // the form of element 2 decides how both are read.
            const float x = float(Cell(e2.isArray() ? Elem(e2, mChannel) : e2));
            const float y = float(Cell(e2.isArray() ? Elem(e3, mChannel) : e3));
            const float level = float(Cell(Elem(mChLevels, mChannel)));
            PlotChannelCurves(*chart, GrOf(Elem(mTjSet, 1)), x, y, level, float(VB::CInt(Elem(mTjSet, 5))),
                              VB::CInt(Elem(mTjSet, 6)), VB::CSng(Elem(mTjSet, 7)));
        } else {
            return;
        }
        if (type == 1 || type == 2) FinishSeries(*chart);
        PlaceLegend(*chart, mLegendPos);
    } catch (const std::exception&) {
        // A drawing that fails leaves the chart as far as it got.
    }
}

// ------------------------------------------------------------ data

void frmResistTestGraphT::UpdateData(int ch, const Variant& grData) {
    // Data of another shape are ignored, and the sets from the previous call stay in place.
    if (!IsArrayWithUBound(grData, 4)) return;
    const bool running = RunIsRunning();
    // New readings during a run make pictures saved earlier out of date.
    if (running) mGrSaved = false;
    // NaN compares unequal to 0 and would count as true, so it is excluded by name: 2.5 gives 1,
    // while 0 and NaN give 0.
    mDeltaV = int(Cell(Elem(grData, 1)) != 0 && !std::isnan(Cell(Elem(grData, 1))));
    mDataChannel = ch;
    // While the operator works on this page the displayed channel is his.
    if (FormRuntime::Instance().ActiveForm() != this) mChannel = ch;
    // Each part replaces its stored set only when it is present, so a call may update one set and
    // leave the other.
    const Variant e3 = Elem(grData, 3), e4 = Elem(grData, 4);
    if (!e3.isEmpty()) mDeltaTjSet = e3;
    if (!e4.isEmpty()) {
        mTjSet = e4;
        const Variant levels = Elem(e4, 4);
        if (levels.isArray()) {
            mChLevels = levels;
        } else {
            // A single level is turned into an array by channel, because NextActiveChannel and
            // DrawGraph look levels up by channel number. For channel 3 with level 25, index 3
            // holds 25 and the rest hold 0, which NextActiveChannel treats as inactive.
            VBArray one = VBArray::Singles(0, 10);
            if (ch >= 0 && ch <= 10) one.set(ch, Variant(float(Cell(levels))));
            mChLevels = Variant(one);
        }
    }
    // Data handed over before the page is shown is drawn by its activation.
    if (!isVisible()) {
    } else if (mFullMode) {
        // Kinds 3 and 4 are left out because their data arrive through UpdatePwrData, which
        // redraws them itself.
        if (mFullType != 3 && mFullType != 4) DrawGraph(mFullChart, mFullType);
    } else {
        if (mQuadType == 1 || mQuadType == 2) DrawGraph(0, mQuadType);
        DrawGraph(3, 5);
    }
    if (running) {
        // The label follows the displayed channel, which can differ from the channel of the data
        // just received.
        if (modResistPages::RunPageLink* run = modResistPages::RunPage()) run->LoadEquilLabel(mChannel, lblEquilibrium);
        lblEquilibrium->raise();
    }
}

void frmResistTestGraphT::UpdatePwrData(const Variant& pwrData) {
    if (!IsArrayWithUBound(pwrData, 3)) return;
    if (RunIsRunning()) mGrSaved = false;
    const double dv = Cell(Elem(pwrData, 1));
    mDeltaV = int(!std::isnan(dv) && dv != 0);
    const double ch = Cell(Elem(pwrData, 2));
    // A channel number that is NaN cannot be converted to an integer, so it becomes 0.
    mDataChannel = std::isnan(ch) ? 0 : RoundEven(ch);
    // Unlike the sets in UpdateData, this one is replaced even by an empty value, and DrawGraph
    // then plots empty readings.
    mPwrSet = Elem(pwrData, 3);
    if (!isVisible()) {
    } else if (mFullMode) {
        if (mFullType == 3 || mFullType == 4) DrawGraph(mFullChart, mFullType);
    } else {
        DrawGraph(1, 3);
        DrawGraph(2, 4);
    }
}

void frmResistTestGraphT::ShowStoredTest() {
    Variant grData, pwrData;
    try {
        if (!mTestResist && modGlobals::G().gTestMgr) mTestResist = modGlobals::G().gTestMgr->TestResist();
        if (mTestResist) mTestResist->GetTestGrData(int16_t(mShownTest), grData, pwrData);
    } catch (const std::exception&) {
        // A fetch that throws may have filled one of the two values, so both are emptied and the
        // updates below reject them.
        grData = Variant();
        pwrData = Variant();
    }
    // A stored test shown without a channel chosen on the run page shows its
    // first channel with data, not an empty chart.
    if (mChannel < 1 && IsArrayWithUBound(grData, 4)) {
        const Variant levels = Elem(Elem(grData, 4), 4);
        if (levels.isArray())
            for (int i = std::max(1, levels.array().LBound()); i <= levels.array().UBound(); ++i)
                if (Cell(levels.array().get(i)) != 0 && !std::isnan(Cell(levels.array().get(i)))) {
                    mChannel = i;
                    break;
                }
    }
    // Passing mChannel as the data channel keeps the displayed channel unchanged, whichever form
    // is active. The power data go second, so that a channel number they carry is the one left in
    // mDataChannel.
    UpdateData(mChannel, grData);
    UpdatePwrData(pwrData);
    lblEquilibrium->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    lblEquilibrium->clear();
}

// ------------------------------------------------------------ buttons

void frmResistTestGraphT::UpdateBrowseButtons() {
    // Browsing applies to stored resistance tests in four-chart mode only. With three tests and
    // test 3 shown, both arrows are visible, the back arrow is enabled and the forward arrow is
    // disabled.
    if (mFullMode || modGlobals::G().gCurrTestType != kTestTypeResist || RunIsRunning()) return;
    SonicClickGraphCmdBtn(8)->setVisible(mTestCount >= 2);
    SonicClickGraphCmdBtn(7)->setVisible(mTestCount >= 2);
    ToggleEnabled(SonicClickGraphCmdBtn(8), mShownTest >= 2);
    ToggleEnabled(SonicClickGraphCmdBtn(7), mShownTest < mTestCount);
}

void frmResistTestGraphT::SetupButtons() {
    // Everything is hidden first and then shown again by mode. This also hides the browse arrows 7
    // and 8, which is why ToggleGraphSize calls UpdateBrowseButtons after this method.
    for (int i = 0; i < 9; ++i) SonicClickGraphCmdBtn(i)->setVisible(false);
    PlaceButtons();
    const bool running = RunIsRunning(), multi = RunMultiActive();
    if (mFullMode) {
        SonicClickGraphCmdBtn(6)->setVisible(!running);
        for (int i = 0; i <= 3; ++i) SonicClickGraphCmdBtn(i)->setVisible(true);
        SonicClickGraphCmdBtn(4)->setVisible(multi);
    } else {
        SonicClickGraphCmdBtn(0)->setVisible(multi);
        SonicClickGraphCmdBtn(4)->setVisible(multi);
    }
    ToggleEnabled(SonicClickHelpBtn, !running);
}

// Lines the buttons up from right to left, starting at the left edge of the back arrow. With that
// edge at 900, button 0 (50 wide) goes to 850 and button 4 (84 wide) to 766. The conditions must
// match those in SetupButtons and UpdateBrowseButtons, or gaps and overlaps appear.
void frmResistTestGraphT::PlaceButtons() {
    const bool running = RunIsRunning(), multi = RunMultiActive();
    int x = SonicClickBackArrowBtn->x();
    auto place = [&x, this](int i) {
        SonicClickButton* b = SonicClickGraphCmdBtn(i);
        b->move(x - b->width(), b->y());
        x = b->x();
    };
    if (mFullMode) {
        place(0);
        if (multi) place(4);
        place(1);
        place(2);
        place(3);
        if (!running) place(6);
    } else {
        if (multi) {
            place(0);
            place(4);
        }
        if (!running) {
            // Button 7 is placed first and so ends up to the right of button 8, with the arrows
            // pointing outwards.
            place(7);
            place(8);
        }
    }
    const int left = LabelBanner->x() + LabelBanner->width();
    // The equilibrium label takes the space left between the banner text and the leftmost button;
    // the lower bound of 0 prevents a negative width when nothing is left.
    lblEquilibrium->setGeometry(left, LabelBanner->y(), std::max(0, x - left), LabelBanner->height());
}

QString frmResistTestGraphT::HintOf(int chart) const {
    if (mFullMode) {
        if (chart != mFullChart) return QString();
        QString tip = QStringLiteral("Double click to shrink graph.");
        if (mFullType == 5) tip += QStringLiteral(" Click point to change Measurement Delay.");
        return tip;
    }
    return QStringLiteral("Double click to expand graph.");
}

void frmResistTestGraphT::SetChartHints() {
    for (int i = 0; i < kCharts; ++i)
        if (!mFullMode || i == mFullChart) TChart1(i)->setToolTip(HintOf(i));
}

void frmResistTestGraphT::ChartMouseMove(int chart, int x, int y) {
    ChartControl* c = TChart1(chart);
    // The legend is tested first, so its hint wins where it covers a curve. Over a curve the tip
    // is cleared, and elsewhere the double-click hint returns.
    if (c->LegendClicked(x, y) >= 0) c->setToolTip(QStringLiteral("Click legend to move."));
    else if (c->SeriesClicked(x, y, nullptr) >= 0) c->setToolTip(QString());
    else c->setToolTip(HintOf(chart));
}

void frmResistTestGraphT::MarkTipText(int chart, QString& text) {
    if (chart != 0) return;
    TChart1(0)->setToolTip(QString());
    // The chart's text is expected as two numbers separated by a space, first minutes and then
    // degrees. Time is shown with one or two decimals and temperature with one; text with fewer
    // than two parts is left alone.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) return;
    try {
        text = VB::Format(Variant(VB::Val(parts[0])), QStringLiteral("#0.0# min")) + QStringLiteral(", ") +
               VB::Format(Variant(VB::Val(parts[1])), QStringLiteral("#0.0 \u00BAC"));
    } catch (const std::exception&) {
        // A tip text that holds no numbers stays as the chart gave it.
    }
}

void frmResistTestGraphT::LegendClick(int chart) {
    // One legend position serves all four charts, and DrawGraph places the legend by it.
    AdvanceLegend(*TChart1(chart), mLegendPos);
}

int frmResistTestGraphT::NextActiveChannel(int current) const {
    try {
        if (!mChLevels.isArray()) return current;
        const VBArray& a = mChLevels.array();
        // A channel is active when its level is neither 0 nor NaN. The bounds are checked here
        // because the second loop starts at 1 and ends below the current channel, whatever the
        // limits of the array.
        auto active = [&](int i) { return i >= a.LBound() && i <= a.UBound() && Cell(a.get(i)) != 0 && !std::isnan(Cell(a.get(i))); };
        // Searches upwards first and then wraps round to channel 1. With channels 2 and 5 active,
        // 2 leads to 5 and 5 leads back to 2; if 2 is the only one, it is returned unchanged,
        // which StepChannel reports as false.
        for (int i = current + 1; i <= a.UBound(); ++i)
            if (active(i)) return i;
        for (int i = 1; i <= current - 1; ++i)
            if (active(i)) return i;
    } catch (const std::exception&) {
    }
    return current;
}

bool frmResistTestGraphT::StepChannel() {
    const int next = NextActiveChannel(mChannel);
    if (next == mChannel) return false;
    mChannel = next;
    return true;
}

void frmResistTestGraphT::GraphCmdClick(int index) {
    if (index == 6) {
        if (!mFullMode) return;
        SaveClick();
        // Saving draws other kinds and channels into the enlarged chart, so the graph the operator
        // was looking at has to be drawn again.
        DrawGraph(mFullChart, mFullType);
        return;
    }
    if (index == 8 || index == 7) {
        if (index == 8) {
            // The number is stepped first and corrected afterwards: from test 1 it drops to 0 and
            // is set back to 1. From test 2 of 3 it becomes 1, which disables this arrow and
            // enables the other.
            --mShownTest;
            if (mShownTest > 1) {
                ToggleEnabled(SonicClickGraphCmdBtn(8), true);
            } else {
                mShownTest = 1;
                ToggleEnabled(SonicClickGraphCmdBtn(8), false);
            }
            if (mShownTest < mTestCount) ToggleEnabled(SonicClickGraphCmdBtn(7), true);
        } else {
            ++mShownTest;
            if (mShownTest < mTestCount) {
                ToggleEnabled(SonicClickGraphCmdBtn(7), true);
            } else {
                mShownTest = mTestCount;
                ToggleEnabled(SonicClickGraphCmdBtn(7), false);
            }
            if (mShownTest > 1) ToggleEnabled(SonicClickGraphCmdBtn(8), true);
        }
        if (modGlobals::G().gCurrTestType == kTestTypeResist) ShowStoredTest();
        return;
    }
    if (index < 0 || index > 4) return;
    // Button and kind numbers differ: button 1 stands for kind 5 and button 4 for kind 2.
    const int t = kButtonType[index];
    if (mFullMode) {
        // Pressing the button of the kind already shown moves on to the next active channel, and
        // without another channel nothing is redrawn. A press that changes the kind keeps the
        // channel.
        if ((t == 1 || t == 5) && t == mFullType && !StepChannel()) return;
        mFullType = t;
        DrawGraph(mFullChart, t);
        SetChartHints();
    } else {
        // Only the first chart can change its kind in four-chart mode, and only between 1 and 2.
        if (t != 1 && t != 2) return;
        if (t == 1 && mQuadType == 1 && !StepChannel()) return;
        mQuadType = t;
        DrawGraph(0, t);
        // A channel step also affects the junction temperature chart, so both are redrawn to show
        // the same channel.
        if (t == 1) DrawGraph(3, 5);
    }
}

// The mode check turns the toggle into a one-way switch, so calling this on a page that already
// has an enlarged chart changes nothing; RestoreQuadMode does the same for the opposite direction.
void frmResistTestGraphT::RestoreFullMode(int index, bool bRedraw) {
    if (!mFullMode && index >= 0 && index < kCharts) ToggleGraphSize(index, bRedraw);
}

void frmResistTestGraphT::RestoreQuadMode(bool bRedraw) {
    if (mFullMode) ToggleGraphSize(mFullChart, bRedraw);
}

void frmResistTestGraphT::ToggleGraphSize(int index, bool bRedraw) {
    if (mInToggle || index < 0 || index >= kCharts) return;
    const modGraphPage::BusyScope busy(mInToggle);
    if (mFullMode) {
        // Restores the chart that was enlarged, not the one named by index, and must come before
        // mFullChart is reset to -1.
        modGraphPage::RestoreChart(TChart1(mFullChart), mSavedGeom);
        mLegendPos = 3;
        mFullChart = -1;
        mFullMode = false;
    } else {
        modGraphPage::EnlargeChart(this, TChart1(index), mY0, mSavedGeom);
        mFullChart = index;
        mFullMode = true;
        constexpr int kTypeOf[4] = {0, 3, 4, 5};
        // The first chart keeps whichever of kinds 1 and 2 it was showing; chart 2, for example,
        // opens with kind 4.
        mFullType = index == 0 ? mQuadType : kTypeOf[index];
    }
    // On the way back all four charts are redrawn, because the enlarged one may have been switched
    // to a kind that does not belong in its place.
    if (bRedraw) {
        if (mFullMode) DrawGraph(mFullChart, mFullType);
        else DrawFourUp();
    }
    SetupButtons();
    UpdateBrowseButtons();
    SetChartHints();
}

// ------------------------------------------------------------ delay pick

void frmResistTestGraphT::SeriesClick(int chart, int seriesIndex, int valueIndex) {
    // A delay can be picked only from the first series of an enlarged junction temperature graph.
    if (!mFullMode || mFullType != 5 || chart != mFullChart || seriesIndex != 0) return;
    try {
        ChartControl* c = TChart1(chart);
        const double x = c->Series(0).XValue(valueIndex);
        // The delay is rounded to a multiple of 10, so a click at 47 gives 50.
        const int delay = RoundEven(x / 10.0) * 10;
        VBArray set = mTjSet.array();
        set.set(7, Variant(int16_t(delay)));
        mTjSet = Variant(set);
        const double step = VB::CDbl(Elem(mTjSet, 5));
        // The marker goes to the nearest reading, not to the rounded delay. With a step of 5, a
        // click at 47 gives index 9 and puts the marker at 45, while the delay is 50.
        const int k = RoundEven(x / step);
        const GrArray readings = GrOf(Elem(mTjSet, 1));
        const double y = readings(mChannel, k);
        if (c->SeriesCount() > 1) {
            ChartSeries& marker = c->Series(1);
            marker.Clear();
            marker.AddXY(step * k, y);
            c->Repaint();
        }
        if (modResistPages::RunPageLink* run = modResistPages::RunPage()) run->UpdateMeasureDelay(delay, true);
    } catch (const std::exception&) {
        // A click beside the data changes nothing.
    }
}

// ------------------------------------------------------------ keys

void frmResistTestGraphT::Form_KeyDown(int& KeyCode, int Shift) {
    // F1 without Shift is swallowed with a beep while a resistance test runs, in line with the
    // Help button, which SetupButtons disables during a run.
    if (KeyCode == 112 && (Shift & vbShiftMask) == 0 && RunIsRunning() &&
        modGlobals::G().gCurrTestType == kTestTypeResist) {
        KeyCode = 0;
        modSound::AlertBeep();
    }
}

void frmResistTestGraphT::Form_KeyUp(int& KeyCode, int) {
    switch (KeyCode) {
        case 113:
            Back();
            return;
        case 114:
            // F3 steps the channel; when no other one is active, nothing needs redrawing.
            // Otherwise the graphs that depend on the displayed channel are redrawn, and the power
            // graphs are left as they are.
            if (!StepChannel()) return;
            if (mFullMode) {
                if (mFullType == 1 || mFullType == 5) DrawGraph(mFullChart, mFullType);
            } else {
                if (mQuadType == 1) DrawGraph(0, 1);
                DrawGraph(3, 5);
            }
            if (RunIsRunning())
                if (modResistPages::RunPageLink* run = modResistPages::RunPage()) run->LoadEquilLabel(mChannel, lblEquilibrium);
            return;
        case 115: case 116: case 117: case 118: {
            // F4 to F7 are codes 115 to 118 and choose kinds 2, 5, 4 and 3 in that order. With
            // four charts on the page only F4 has an effect, since the other kinds have fixed
            // places or their own button.
            constexpr int kKeyType[4] = {2, 5, 4, 3};
            const int t = kKeyType[KeyCode - 115];
            if (mFullMode) {
                mFullType = t;
                DrawGraph(mFullChart, t);
                SetChartHints();
            } else if (t == 2) {
                mQuadType = 2;
                DrawGraph(0, 2);
            }
            return;
        }
        default:
            return;
    }
}

// ------------------------------------------------------------ pictures

void frmResistTestGraphT::GetSaveChoices(QStringList& captions, QList<int>& types) const {
    // The two lists run in parallel: SaveClick looks up the kind of a ticked caption by its
    // position, so an entry must always be added to both.
    captions.clear();
    types.clear();
    if (modGlobals::G().gCurrTestType == kTestTypeHeating) return;
    captions << QStringLiteral("Power - Volts") << QStringLiteral("Power - Amps");
    types << 4 << 3;
    if (RunMultiActive()) {
        captions << QStringLiteral("Multi-Delta Tj");
        types << 2;
    }
}

QString frmResistTestGraphT::BuildGraphFileName(int graphType, const QString& base, const QString& ext) const {
    QString suffix;
    // Only kinds 1 and 5 are saved once per channel and need its number in the name. Channel 3 of
    // test 2 gives "_Ch3_Test2", while kind 4 gives "_Test2", or no suffix if there is just one
    // test.
    if (graphType == 1 || graphType == 5) suffix = QStringLiteral("_Ch") + QString::number(mChannel);
    if (mTestCount >= 2) suffix += QStringLiteral("_Test") + QString::number(mShownTest);
    return modDataFolders::SaveGraphFiles(graphType, base, suffix, ext, 1, mSetupName);
}

bool frmResistTestGraphT::SaveGraphImage(int chartIndex, int graphType, int imgType, const QString& base, bool white,
                                         QString& failed) {
    ChartControl* chart = TChart1(chartIndex);
    const QString ext = ChartPicture::Extension(imgType);
    const QString path = BuildGraphFileName(graphType, base, ext);
    // The enlarged chart may be showing something else, so Save receives a callback that draws the
    // requested kind into it.
    const bool written =
        ChartPicture::Save(*chart, mColorScheme, white, imgType, path, [&] { DrawGraph(chartIndex, graphType); });
    // A format without a picture file writes nothing and fails nothing.
    if (imgType != 0 && imgType != 1) return true;
    // On failure the caller gets a name for its message: the path, or the base name with its
    // extension if no path could be formed.
    if (written) mSavedPictures << path;
    else failed = path.isEmpty() ? base + ext : path;
    return written;
}

void frmResistTestGraphT::SaveClick() {
    QStringList captions;
    QList<int> types;
    GetSaveChoices(captions, types);
    frmGrResistSaveOptions& dlg = frmGrResistSaveOptions::Instance();
    dlg.SetFileName(mSaveBase);
    dlg.SetCheckBoxLabels(captions);
    std::vector<Variant> levels(1);
    if (mChLevels.isArray()) {
        const VBArray& a = mChLevels.array();
        // The vector is indexed by channel number, so bounds of 0 to 10 give 11 entries, with
        // entry 0 left empty.
        levels.assign(size_t(std::max(0, a.UBound())) + 1, Variant());
        for (int i = std::max(1, a.LBound()); i <= a.UBound(); ++i) levels[size_t(i)] = a.get(i);
    }
    dlg.SetTjSelects(levels);
    dlg.Show(vbModal);
    if (dlg.Canceled()) return;
    mSaveBase = dlg.FileName();
    const std::vector<bool> sel = dlg.GraphSelects(), tj = dlg.GraphTjSelects(), dtj = dlg.GraphDeltaTjSelects();
    const int imgType = dlg.ImgType();
    const bool white = dlg.UseNegImage();
    mSavedPictures.clear();
    QString failed;
    bool ok = true;
    // The loops below change mChannel because DrawGraph and the file name both read it; the
    // displayed channel is put back after the last picture, even if one failed.
    const int shown = mChannel;
    {
        // The enclosing block ends the wait cursor before a message box can open.
        WaitCursor wait;
        // Selections count from 1, so sel[1] belongs to types[0]. The first picture that fails
        // stops this loop and keeps the next two from starting.
        for (size_t i = 1; ok && i < sel.size(); ++i) {
            if (!sel[i]) continue;
            // A graph kind the page does not offer ends the saving.
            if (int(i) > types.size()) return;
            ok = SaveGraphImage(mFullChart, types[int(i) - 1], imgType, mSaveBase, white, failed);
        }
        for (size_t i = 1; ok && i < tj.size(); ++i)
            if (tj[i]) {
                mChannel = int(i);
                ok = SaveGraphImage(mFullChart, 5, imgType, mSaveBase, white, failed);
            }
        for (size_t i = 1; ok && i < dtj.size(); ++i)
            if (dtj[i]) {
                mChannel = int(i);
                ok = SaveGraphImage(mFullChart, 1, imgType, mSaveBase, white, failed);
            }
        mChannel = shown;
    }
    // A picture that could not be written is said, and the graphs do not
    // count as saved.
    if (!ok) {
        Desktop::MsgBox(QStringLiteral("The picture ") + failed + QStringLiteral(" could not be written."),
                        Desktop::vbExclamation);
        return;
    }
    mGrSaved = true;
}
