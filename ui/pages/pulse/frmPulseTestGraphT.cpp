#include "ui/pages/pulse/frmPulseTestGraphT.h"

#include "common/VBConv.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPulse.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/GraphVariant.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/ChartPicture.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/graphing/modGraphics.h"
#include "ui/graphing/modGraphicsPlots.h"
#include "ui/pages/common/modGraphPage.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/pulse/frmPulseTestRun.h"
#include "ui/pages/pulse/modPulsePages.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QFrame>
#include <QLabel>

#include <cmath>

using namespace modGraphics;
using modPulsePages::Elem;

namespace {

frmPulseTestGraphT*& Slot() {
    static frmPulseTestGraphT* page = nullptr;
    return page;
}

constexpr int kTestTypePulse = 3;

QString TitleOf(int type) {
    switch (type) {
        case 1: return QString::fromUtf8("Delta Junction Temp. (\u00BAC)");
        case 2: return QString::fromUtf8("Multi Delta Junction Temp. (\u00BAC)");
        case 3: return QStringLiteral("Heating Current (A)");
        case 4: return QStringLiteral("Heating Voltage (V)");
        case 7: return QStringLiteral("Histogram - Delta Temperature");
        case 8: return QStringLiteral("Histogram - Impedance");
        default: return QString();
    }
}

using GraphVariant::ArgOf;
using GraphVariant::Cell;
using GraphVariant::GrOf;

// Curve or port data that hold values: an array whose element 1 is not Empty.
bool HoldsValues(const Variant& d) { return d.isArray() && !Elem(d, 1).isEmpty(); }

}  // namespace

frmPulseTestGraphT& frmPulseTestGraphT::Instance() {
    if (!Slot()) Slot() = new frmPulseTestGraphT();
    return *Slot();
}
bool frmPulseTestGraphT::Exists() { return Slot() != nullptr; }

frmPulseTestGraphT::frmPulseTestGraphT(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPulseTestGraphT"));
    resize(1024, 768);
    const auto banner = modGraphPage::AddBanner(this, QStringLiteral("Power Pulse Test - Graphs"));
    ShapeBannerBar = banner.ShapeBannerBar;
    LabelBanner = banner.LabelBanner;
    SonicClickHelpBtn = banner.HelpBtn;
    SonicClickBackArrowBtn = banner.BackBtn;
    const char* captions[9] = {"I", "V", "delTj", "Histo delTj", "Histo Z", "Histo delVj", "Save", "\u25BA", "\u25C4"};
    for (int i = 0; i < 9; ++i) {
        auto* b = SonicClickGraphCmdBtn.Add(
            i, new SonicClickButton(QStringLiteral("SonicClickGraphCmdBtn"), QString::fromUtf8(captions[i]), ShapeBannerBar));
        b->resize(i >= 3 && i <= 5 ? 90 : (i >= 7 ? 40 : 56), 36);
        b->move(0, 6);
        b->setVisible(false);
        connect(b, &SonicClickButton::Click, this, [this, i] { GraphCmdClick(i); });
    }
    for (int i = 0; i < kCharts; ++i) {
        auto* c = TChart1.Add(i, new ChartControl(this));
        connect(c, &ChartControl::AfterDraw, this, FormHandlers::Guarded([c] { DrawDateStamp(*c); }));
        connect(c, &ChartControl::DblClick, this, FormHandlers::Guarded([this, i] { ToggleChart(i); }));
        connect(c, &ChartControl::ClickLegend, this,
                FormHandlers::Guarded([this, i](int, int, int, int) { LegendClick(i); }));
        connect(c, &ChartControl::ClickSeries, this,
                FormHandlers::Guarded([this, i](int s, int v, int, int, int, int) { SeriesClick(i, s, v); }));
        connect(c, &ChartControl::MouseMove, this,
                FormHandlers::Guarded([this, i](int, int x, int y) { ChartMouseMove(i, x, y); }));
    }
    Status = modGraphPage::AddStatusBar(this);
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPulsePages::kHelpTopic); });
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { Back(); });
}

frmPulseTestGraphT::~frmPulseTestGraphT() {
    if (Slot() == this) Slot() = nullptr;
}

void frmPulseTestGraphT::SaveBmpName(const QString& name) {
    mSaveBase = modDataNames::StripSuffix(name, QStringLiteral(".txt"));
}

int frmPulseTestGraphT::MeasureDelay() const {
    const Variant d = Elem(mDeltaData, 8);
    return d.isEmpty() ? 0 : int(Cell(d));
}

// ------------------------------------------------------------ life cycle

void frmPulseTestGraphT::Form_Load() {
    SetKeyPreview(true);
    mY0 = modGraphPage::LayoutPage(this, ShapeBannerBar, Status, {nullptr, SonicClickHelpBtn, SonicClickBackArrowBtn}, TChart1);
    mFullMode = false;
    mFullChart = -1;
    mHistoType = 0;
    mColorScheme = 4;
    mTestPulse.reset();
    if (modGlobals::G().gTestMgr) mTestPulse = modGlobals::G().gTestMgr->TestPulse();
    mLoaded = true;
    mActivated = false;
}

void frmPulseTestGraphT::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestPulse.reset();
    mLoaded = false;
    mActivated = false;
    mDeltaData = mPwrData = mHistoData = Variant();
}

void frmPulseTestGraphT::Form_Activate() {
    Status->setVisible(false);
    if (!mActivated) mLegendPos = 3;
    mActivated = true;
    mColorScheme = 4;
    if (mFullMode) DrawChart(mFullChart, mFullType);
    else DrawAll();
    ShowGraphButtons();
    SetTestNavButtons();
}

void frmPulseTestGraphT::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmPulseTestGraphT::Back() {
    modPageStack::GoBack();
    Unload();
}

// ------------------------------------------------------------ data

void frmPulseTestGraphT::UpdateData(Variant& grData, bool& bHisto, bool& bRedraw) {
    if (!grData.isArray() || grData.array().dims() != 1 || grData.array().UBound() != kPGrDataItems) return;
    if (!mLoaded) Load();
    mMvFlag = Cell(Elem(grData, kPGrMvFlag)) != 0;
    mPlotCh = modPulsePages::ElemInt(grData, kPGrPlotCh, 0);
    mSenseType = modPulsePages::ElemInt(grData, kPGrSenseType, 0);
    mCurTest = modPulsePages::ElemInt(grData, kPGrCurrSubTest, 1);
    mNumTests = modPulsePages::ElemInt(grData, kPGrNumSubTests, 1);
    mDeltaData = Elem(grData, kPGrDeltaData);
    mPwrData = Elem(grData, kPGrPwrData);
    mHistoRequested = bHisto;
    mHistoOnly = false;
    mGrSaved = false;
    if (bHisto) {
        mHistoData = Elem(grData, kPGrHistoData);
        mHistoValid = modPulsePages::ElemBool(mHistoData, 3);
        mHistoType = mSenseType == kPulseSenseTypeImped ? 8 : 7;
        if (!HoldsValues(mDeltaData) && !HoldsValues(mPwrData)) {
            if (!mFullMode) ToggleFullSize(3);
            mHistoOnly = true;
            mFullType = mHistoType;
        }
    } else {
        if (mFullMode && mFullType == mHistoType) ToggleFullSize(mFullChart);
        mHistoType = 0;
        mHistoValid = false;
    }
    if (bRedraw) {
        if (mFullMode) DrawChart(mFullChart, mFullType);
        else DrawAll();
    }
    // On the page in view the buttons follow the new data at once.
    if (isVisible()) {
        ShowGraphButtons();
        SetTestNavButtons();
    }
}

void frmPulseTestGraphT::LoadTestGraph() {
    Variant result;
    if (mTestPulse) {
        try {
            mTestPulse->GetGraphData(int16_t(mCurTest), mHistoRequested, result);
        } catch (const std::exception&) {
            result = Variant();
        }
    }
    if (result.isEmpty()) return;
    bool histo = mHistoRequested, redraw = true;
    UpdateData(result, histo, redraw);
}

// ------------------------------------------------------------ drawing

QString frmPulseTestGraphT::GraphTitleText(int type) const {
    const QString t = TitleOf(type);
    if (t.isEmpty()) return t;
    return mNumTests > 1 ? QStringLiteral("Test ") + QString::number(mCurTest) + QStringLiteral(" ") + t : t;
}

int frmPulseTestGraphT::ChartType(int index) const {
    constexpr int kTypes[3] = {1, 3, 4};
    return index >= 0 && index < 3 ? kTypes[index] : mHistoType;
}

void frmPulseTestGraphT::DrawAll() {
    for (int i = 0; i < kCharts; ++i) DrawChart(i, ChartType(i));
}

void frmPulseTestGraphT::DrawHistogram(ChartControl& chart, int type) {
    const Variant values = Elem(mHistoData, type == 8 ? 1 : 2);
    if (!modPulsePages::ElemBool(mHistoData, 3)) return;
    PlotPulseHistogram(chart, GrOf(values), GrOf(Elem(mHistoData, 4)), modPulsePages::ElemText(mHistoData, 5), QString());
    PlaceLegend(chart, mLegendPos);
}

void frmPulseTestGraphT::DrawChart(int chartIndex, int type) {
    if (mInDraw) return;
    ChartControl* chart = TChart1(chartIndex);
    if (!chart) return;
    const modGraphPage::BusyScope busy(mInDraw);
    try {
        const QString title = GraphTitleText(type);
        if (!mGrInfo) mGrInfo = std::make_unique<clsGrInfo>();
        mGrInfo->SetColorScheme(mColorScheme, *chart);
        GraphDeltaV(mMvFlag);
        GraphTestType(kTestTypePulse);
        GraphTestNum(short(mCurTest));
        GraphChannel(short(mPlotCh));
        SetupGraph(*chart, type, title, mGrInfo->ClrScheme(), mFullMode);
        if (type == 1 || type == 2) {
            if (!HoldsValues(mDeltaData)) return;
            const Variant& d = mDeltaData;
            PlotTestCurves(*chart, GrOf(Elem(d, 1)), ArgOf(Elem(d, 2)), ArgOf(Elem(d, 3)), ArgOf(Elem(d, 4)),
                           VB::CInt(Elem(d, 5)), VB::CInt(Elem(d, 6)), float(Cell(Elem(d, 8))), GrOf(Elem(d, 7)));
            FinishSeries(*chart);
        } else if (type == 3 || type == 4) {
            if (!HoldsValues(mPwrData)) return;
            GrArray times = GrOf(Elem(mPwrData, 1)), readings = GrOf(Elem(mPwrData, 2));
            PlotPortReadings(*chart, times, readings, VB::CInt(Elem(mPwrData, 3)), VB::CSng(Elem(mPwrData, 4)));
        } else if (type == 7 || type == 8) {
            if (!mHistoValid) return;
            DrawHistogram(*chart, type);
            return;
        }
        PlaceLegend(*chart, mLegendPos);
    } catch (const std::exception&) {
        // A drawing that fails leaves the chart as far as it got.
    }
}

// ------------------------------------------------------------ views

void frmPulseTestGraphT::ToggleFullSize(int index) {
    if (index < 0 || index >= kCharts) return;
    if (!mFullMode) {
        modGraphPage::EnlargeChart(this, TChart1(index), mY0, mSavedGeom);
        mFullMode = true;
        mFullChart = index;
    } else {
        modGraphPage::RestoreChart(TChart1(index), mSavedGeom);
        mFullChart = -1;
        mFullMode = false;
    }
}

void frmPulseTestGraphT::ToggleChart(int index) {
    if (index == 3 && (mHistoOnly || !mHistoRequested)) return;
    ToggleFullSize(index);
    if (mFullMode) {
        mFullType = ChartType(index);
        DrawChart(mFullChart, mFullType);
    } else {
        mLegendPos = 3;
        DrawAll();
    }
    ShowGraphButtons();
    SetTestNavButtons();
}

void frmPulseTestGraphT::RestoreQuadMode() {
    if (!mFullMode) return;
    // As a double click on the enlarged chart: back to the quad view, all
    // charts redrawn (the histogram-only view has nothing else to show).
    ToggleFullSize(mFullChart);
    mLegendPos = 3;
    DrawAll();
    ShowGraphButtons();
    SetTestNavButtons();
}

void frmPulseTestGraphT::ShowGraphButtons() {
    for (int i = 0; i <= 6; ++i) SonicClickGraphCmdBtn(i)->setVisible(false);
    QList<int> order;
    if (mFullMode) {
        if (!mHistoOnly) order << 0 << 1 << 2;
        if (mHistoValid) {
            if (mSenseType == kPulseSenseTypeDeltaVj) order << 5;
            else order << 4 << 3;
        }
        order << 6;
    }
    order << 7 << 8;
    int x = SonicClickBackArrowBtn->x();
    for (int i : order) {
        SonicClickButton* b = SonicClickGraphCmdBtn(i);
        if (i <= 6) b->setVisible(true);
        b->move(x - b->width(), b->y());
        x = b->x();
    }
    for (int i = 0; i < kCharts; ++i) {
        if (mFullMode && i != mFullChart) continue;
        QString tip = mFullMode ? QStringLiteral("Double click to shrink graph.") : QStringLiteral("Double click to expand graph.");
        if (mFullMode && mFullType == 1) tip += QStringLiteral(" Click point to change Measurement Delay.");
        TChart1(i)->setToolTip(tip);
    }
}

void frmPulseTestGraphT::SetTestNavButtons() {
    const bool many = mNumTests >= 2;
    SonicClickGraphCmdBtn(7)->setVisible(many);
    SonicClickGraphCmdBtn(8)->setVisible(many);
    ToggleEnabled(SonicClickGraphCmdBtn(8), mCurTest >= 2);
    ToggleEnabled(SonicClickGraphCmdBtn(7), mCurTest < mNumTests);
}

void frmPulseTestGraphT::ShowNextTest(bool wrap) {
    if (mNumTests < 2) return;
    if (++mCurTest > mNumTests) mCurTest = wrap ? 1 : mNumTests;
    SetTestNavButtons();
    LoadTestGraph();
}

void frmPulseTestGraphT::ShowPreviousTest(bool wrap) {
    if (mNumTests < 2) return;
    if (--mCurTest < 1) mCurTest = wrap ? mNumTests : 1;
    SetTestNavButtons();
    LoadTestGraph();
}

void frmPulseTestGraphT::ChartMouseMove(int chart, int x, int y) {
    ChartControl* c = TChart1(chart);
    if (c->LegendClicked(x, y) >= 0) {
        c->setToolTip(QStringLiteral("Click to move legend."));
        return;
    }
    QString tip = mFullMode ? QStringLiteral("Double click to shrink graph.") : QStringLiteral("Double click to expand graph.");
    if (mFullMode && mFullType == 1) tip += QStringLiteral(" Click point to change Measurement Delay.");
    c->setToolTip(tip);
}

void frmPulseTestGraphT::LegendClick(int chart) {
    AdvanceLegend(*TChart1(chart), mLegendPos);
}

void frmPulseTestGraphT::GraphCmdClick(int index) {
    if (index == 7) {
        ShowNextTest(false);
        return;
    }
    if (index == 8) {
        ShowPreviousTest(false);
        return;
    }
    if (!mFullMode || index < 0 || index > 6) return;
    switch (index) {
        case 0: mFullType = 3; break;
        case 1: mFullType = 4; break;
        case 2: mFullType = 1; break;
        case 3:
        case 5: mFullType = mHistoType = 7; break;
        case 4: mFullType = mHistoType = 8; break;
        case 6: SaveClick(); break;
        default: break;
    }
    DrawChart(mFullChart, mFullType);
    ShowGraphButtons();
}

// ------------------------------------------------------------ delay pick

void frmPulseTestGraphT::SeriesClick(int chart, int seriesIndex, int valueIndex) {
    if (!mFullMode || mFullType != 1 || chart != mFullChart) return;
    (void)seriesIndex;
    try {
        DelayClickAt(float(TChart1(chart)->Series(0).XValue(valueIndex)));
    } catch (const std::exception&) {
        // A click beside the curve changes nothing.
    }
}

void frmPulseTestGraphT::DelayClickAt(float xMs) {
    const int t = RoundEven(double(xMs) / 0.001);
    const int delay = 10 * RoundEven(t / 10.0);
    try {
        if (mDeltaData.isArray()) mDeltaData.array().set(8, Variant(int32_t(delay)));
    } catch (const std::exception&) {
    }
    try {
        const double interval = Cell(Elem(mDeltaData, 6));
        const int n = RoundEven(double(xMs) / (interval * 0.001));
        const GrArray values = GrOf(Elem(mDeltaData, 1));
        ChartControl* c = mFullChart >= 0 ? TChart1(mFullChart) : nullptr;
        if (c && c->SeriesCount() > 1) {
            ChartSeries& marker = c->Series(1);
            marker.Clear();
            marker.AddXY(interval * n * 0.001, values(1, n));
            c->Repaint();
        }
    } catch (const std::exception&) {
    }
    if (frmPulseTestRun::Exists()) frmPulseTestRun::Instance().UpdateMeasureDelay(delay, true);
}

// ------------------------------------------------------------ keys

void frmPulseTestGraphT::Form_KeyUp(int& KeyCode, int) {
    switch (KeyCode) {
        case 113: Back(); return;
        case 121: ShowNextTest(true); return;
        default: break;
    }
    if (!mFullMode) return;
    switch (KeyCode) {
        case 114: mFullType = 1; break;
        case 116: mFullType = mSenseType == kPulseSenseTypeImped ? 8 : 7; break;
        case 117: mFullType = 4; break;
        case 118: mFullType = 3; break;
        default: break;
    }
    DrawChart(mFullChart, mFullType);
}

// ------------------------------------------------------------ pictures

void frmPulseTestGraphT::BuildSaveGraphList(QStringList& labels, QList<int>& types) const {
    labels.clear();
    types.clear();
    if (!mHistoOnly) {
        labels << QStringLiteral("Power - Volts") << QStringLiteral("Power - Amps") << QStringLiteral("Delta Tj");
        types << 4 << 3 << 1;
    }
    if (mHistoValid) {
        if (mSenseType == kPulseSenseTypeDeltaVj) {
            labels << QStringLiteral("Histo - Millivolts");
            types << 7;
        } else {
            labels << QStringLiteral("Histo - Imped") << QStringLiteral("Histo - Temp");
            types << 8 << 7;
        }
    }
}

bool frmPulseTestGraphT::SaveGraphPicture(int chartIndex, int type, int format, const QString& base, bool white,
                                          QString& failed) {
    ChartControl* chart = TChart1(chartIndex);
    const QString ext = ChartPicture::Extension(format);
    const QString path = modDataFolders::SaveGraphFiles(type, base, QString(), ext, 1, mSetupName);
    const bool ok = ChartPicture::Save(*chart, mColorScheme, white, format == 1 ? 1 : 0, path,
                                       [&] { DrawChart(chartIndex, type); });
    if (ok) mSavedPictures << path;
    else failed = path.isEmpty() ? base + ext : path;
    return ok;
}

void frmPulseTestGraphT::SaveClick() {
    QStringList labels;
    QList<int> types;
    BuildSaveGraphList(labels, types);
    frmSystemSaveOptions& dlg = frmSystemSaveOptions::Instance();
    dlg.SetFileName(mSaveBase);
    dlg.SetCheckBoxLabels(labels);
    dlg.Show(vbModal);
    if (dlg.Canceled()) return;
    mSaveBase = dlg.FileName();
    const std::vector<bool> sel = dlg.GraphSelects();
    const int format = dlg.ImgType();
    const bool white = dlg.UseNegImage();
    mSavedPictures.clear();
    QString failed;
    bool ok = true;
    {
        WaitCursor wait;
        for (size_t i = 1; ok && i < sel.size() && int(i) <= types.size(); ++i)
            if (sel[i]) ok = SaveGraphPicture(mFullChart, types[int(i) - 1], format, mSaveBase, white, failed);
    }
    // A picture that could not be written is said; the graphs do not count
    // as saved.
    if (!ok) {
        Status->setVisible(true);
        modPageLayout::SetStatusText(QStringLiteral("Could not write the picture ") + failed, this);
        return;
    }
    mGrSaved = true;
}
