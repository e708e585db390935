/*
 * Shows four charts on one page, enlarges one of them to fill it, and saves that chart as a
 * picture. Data setters store the graph type and curves in members; DrawTileGraph then picks the
 * drawing routine from the type, and LogPlotsCall plots whatever curve the members hold at that
 * moment. Routines that draw several curves therefore load each one into the same members before
 * plotting it. Data should be in place before activation, which draws the enlarged chart and, in
 * the JEDEC and wave simulation flows, also saves and leaves the page. Busy flags stop drawing and
 * resizing from re-entering themselves.
 */
#include "ui/graphing/frmTestGraphTiles.h"

#include "ui/graphing/GraphBanner.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "platform/desktop/Desktop.h"
#include "platform/sound/Sound.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/ChartPicture.h"
#include "ui/graphing/GraphDataFiles.h"
#include "ui/graphing/GraphError.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modWaitUtils.h"

#include <QFrame>
#include <QLabel>
#include <QToolTip>

#include <cmath>

using namespace modGraphics;

namespace {

JedecRjcPage gJedec;

// The drawing settings a white-background export changes, put back whatever
// happens to the export.
class ExportLook {
public:
  ExportLook(ChartControl& chart, int& scheme, bool active, const std::function<void()>& redraw)
      : mChart(chart), mScheme(scheme), mActive(active), mRedraw(redraw) {
    if (!mActive) return;
    mChart.SetAutoRepaint(false);
    mScheme = 5;
    mRedraw();
  }
  ~ExportLook() {
    if (!mActive) return;
    mChart.SetAutoRepaint(true);
    mScheme = 4;
    // An exception leaving a destructor would end the program, so a failed redraw is swallowed.
    try {
      mRedraw();
    } catch (...) {
    }
  }

private:
  ChartControl& mChart;
  int& mScheme;
  bool mActive;
  std::function<void()> mRedraw;
};

// Strips thousands separators before Val, which stops at the first character it cannot read:
// "1,250" gives 1250 rather than 1.
double TipNumber(const QString& text) {
  QString t = text;
  t.remove(QLatin1Char(','));
  return VB::Val(t);
}

}  // namespace

frmTestGraphTiles& frmTestGraphTiles::Instance() {
  static frmTestGraphTiles* form = new frmTestGraphTiles();
  return *form;
}

void frmTestGraphTiles::SetJedecPage(const JedecRjcPage& page) {
  gJedec = page;
  PlotSources s;
  s.JedecRjc = page.JEDEC_Rjc;
  SetPlotSources(s);
}

frmTestGraphTiles::frmTestGraphTiles(QWidget* parent) : Form(parent) {
  setObjectName(QStringLiteral("frmTestGraphTiles"));
  resize(1024, 740);
  const GraphBanner banner = AddGraphBanner(this);
  mShapeBannerBar = banner.ShapeBannerBar;
  mLabelBanner = banner.LabelBanner;
  mHelpBtn = banner.HelpBtn;
  mBackBtn = banner.BackBtn;
  mSaveBtn = banner.SaveBtn;
  mBackBtn->setToolTip(QStringLiteral("Return to Previous Screen"));
  mSaveBtn->setToolTip(QStringLiteral("Save Graph"));
  for (SonicClickButton* b : {mHelpBtn, mBackBtn, mSaveBtn}) b->resize(80, 36);
  // The handlers below capture the tile index or the chart pointer by value, since the loop
  // variables are gone when the signals fire.
  for (int i = 0; i < 4; ++i) {
    auto* c = new ChartControl(this);
    c->setObjectName(QStringLiteral("TChart1_") + QString::number(i));
    mCharts.push_back(c);
    connect(c, &ChartControl::AfterDraw, this, [c] { DrawDateStamp(*c); });
    connect(c, &ChartControl::ClickLegend, this, [this, i](int, int, int, int) { OnClickLegend(i); });
    connect(c, &ChartControl::MouseMove, this, [this, i](int, int x, int y) { OnMouseMove(i, x, y); });
    connect(c, &ChartControl::MarkTipGetText, this, [this, i](int tool, QString& text) { OnMarkTip(i, tool, text); });
    connect(c, &ChartControl::ClickSeries, this,
            [this, i](int s, int v, int, int, int, int) { OnClickSeries(i, s, v); });
  }
  for (int i = 0; i < 6; ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("lblTestInfo_") + QString::number(i));
    auto* f = new QLabel(this);
    f->setObjectName(QStringLiteral("lblTestInfoFld_") + QString::number(i));
    mInfoLabels.push_back(l);
    mInfoFields.push_back(f);
  }
  mStatusBar = new StatusBar(this);
  connect(mHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(10); });
  connect(mBackBtn, &SonicClickButton::Click, this, [this] { Back(); });
  connect(mSaveBtn, &SonicClickButton::Click, this, [this] { Save(false); });
}

frmTestGraphTiles::~frmTestGraphTiles() = default;

QString frmTestGraphTiles::BannerText() const { return mLabelBanner->text(); }

// ------------------------------------------------------------- life cycle

void frmTestGraphTiles::Form_Load() {
  SetKeyPreview(true);
  modPageLayout::FitPageToScreen(this);
  modPageStack::SetPageCaption(this);
  mShapeBannerBar->setGeometry(0, 0, width(), mShapeBannerBar->height());
  modPageLayout::RightAlignButtons(mShapeBannerBar, {nullptr, mHelpBtn, mBackBtn, mSaveBtn});
  // The four tiles share the area below the banner in two rows of two. At a width of 1024, a
  // height of 740 and a banner 40 high, each is 512 by 350.
  const int w = width() / 2, b = mShapeBannerBar->height(), h = (height() - b) / 2;
  mCharts[0]->setGeometry(0, b, w, h);
  mCharts[1]->setGeometry(w, b, w, h);
  mCharts[2]->setGeometry(0, b + h, w, h);
  mCharts[3]->setGeometry(w, b + h, w, h);
  mSchemeNo = 4;
  mFullMode = false;
  mFullIndex = -1;
  for (size_t i = 0; i < mInfoLabels.size(); ++i) {
    mInfoLabels[i]->setGeometry(10, b + 10 + 22 * int(i), 120, 20);
    mInfoFields[i]->setGeometry(135, b + 10 + 22 * int(i), 200, 20);
    mInfoLabels[i]->setVisible(false);
    mInfoFields[i]->setVisible(false);
  }
  mLoaded = true;
}

// Runs on each showing and again after a changed JEDEC value. The legend returns to position 0
// only on the first run or after Back has cleared mLegendSet, so other activations keep the
// current position.
void frmTestGraphTiles::Form_Activate() {
  mStatusBar->setVisible(false);
  mSchemeNo = 4;
  if (!mLegendSet) {
    mLegendPos = 0;
    mLegendSet = true;
  }
  if (!mFullMode) RestoreFullMode(0, false);
  if (mFullMode) DrawTileGraph(*mCharts[size_t(mFullIndex)], mGrType);
  SetTileButtons();
  modGlobals::QuorvaneState& g = modGlobals::G();
  // In these two flows the page waits briefly, saves with default settings and goes back without
  // asking.
  if (g.gJedecRjcFlag || g.gWaveSimFlag) {
    modWaitUtils::Wait(0.8);
    Save(true);
  }
}

void frmTestGraphTiles::Form_QueryUnload(int& Cancel, int UnloadMode) {
  if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmTestGraphTiles::Form_KeyDown(int& KeyCode, int Shift) {
  // Without data this key is swallowed with a beep, matching the disabled help button; with Shift
  // held it passes through.
  if (KeyCode == 112 && (Shift & vbShiftMask) == 0 && !mDataReady) {
    KeyCode = 0;
    Sound::AlertBeep();
  }
}

void frmTestGraphTiles::Form_KeyUp(int& KeyCode, int) {
  if (KeyCode == 113) Back();
}

void frmTestGraphTiles::Back() {
  mLegendSet = false;
  modPageStack::GoBack();
  Unload();
}

void frmTestGraphTiles::SetTileButtons() {
  mSaveBtn->setVisible(mFullMode && mDataReady);
  ToggleEnabled(mHelpBtn, mDataReady);
}

// ------------------------------------------------------ data hand-over

void frmTestGraphTiles::ClearCurveDataArrays() {
  // Drops the comparison data only; the current curve in mImpedData and the simulation curves
  // stay, which DrawSqWaveSim relies on when it calls this inside its loop.
  mCurveSet.clear();
  mCurveSetIsArray = false;
  mResist.reset();
}

void frmTestGraphTiles::ShowInfoDisplay(bool show) {
  if (!mLoaded) Load();
  for (QLabel* l : mInfoLabels) l->setVisible(show);
  for (QLabel* l : mInfoFields) l->setVisible(show);
}

void frmTestGraphTiles::SetWindPowerCurves(int graphType, const QString& title, const QString& fileBaseName,
                                           const ResistCompareData& data) {
  if (graphType < 20 || graphType > 22) return;
  mGrType = graphType;
  mTitleName = title;
  mResist = data;
  mSaveName = fileBaseName;
  mDataReady = true;
}

// Entry 0 of the curve set is not used by the code that reads it. FindCurveExtremes runs here
// because DrawHcComparison takes its reference curve and its last point from the indexes found.
void frmTestGraphTiles::SetHeatCurves(int graphType, int mode, const HeatCurveSet& curves, const QString& title,
                                      short normalize) {
  mGrType = graphType;
  mDisplayMode = mode;
  mCurveSet = curves;
  mCurveSetIsArray = true;
  mTitleName = title;
  mNormalize = normalize;
  mDataReady = true;
  FindCurveExtremes();
}

// Length tells which kind of record arrived: 4 for a waveform, 6 or 9 for square wave curves. A
// record whose Length does not fit the graph type returns before any curve member changes, and the
// pulse curve and model are taken only from Length 9 with types 28 and 29.
void frmTestGraphTiles::UpdateSimulData(int graphType, const SimulationRecord& record, short normalize) {
  if (!mLoaded) Load();
  mGrType = graphType;
  mTitleName = mSetupName;
  mNormalize = normalize;
  mDataReady = true;
  if (graphType == 13) {
    if (record.Length != 4) return;
    mCurveDeltaV = record.MvFlag;
    mCurveChannel = record.Chan;
    mImpedData = record.Curve;
    mMaxPt = record.LastPt;
  } else if (graphType == 14 || graphType == 15 || graphType == 28 || graphType == 29) {
    if (record.Length != 6 && record.Length != 9) return;
    mCurveDeltaV = record.MvFlag;
    mCurveChannel = record.Chan;
    mSimCurves = record.SimCurves;
    mMinPt = record.FirstPt;
    mMaxPt = record.LastPt;
    mDutyCycles = record.DutyCycles;
    if (record.Length == 9 && (graphType == 28 || graphType == 29)) {
      mPulseCurve = record.PulseCurve;
      mModelData = record.ModelData;
      mModelText = record.ModelText;
    }
  }
}

void frmTestGraphTiles::UpdateInfo(const QStringList& values) {
  for (size_t i = 0; i < mInfoFields.size() && int(i) < values.size(); ++i)
    mInfoFields[i]->setText(values[int(i)].trimmed());
}

// Takes over one new curve and marks the page as unsaved. Here show also becomes mDataReady, so
// false hides the save button and disables help. An empty record changes the settings but keeps
// the current curve, and the setup name fills in only when no title has been set.
void frmTestGraphTiles::UpdateData(int graphType, int mode, const std::optional<HeatCurveRecord>& record, bool show,
                                   short normalize) {
  if (!mLoaded) Load();
  if (mTitleName.isEmpty()) mTitleName = mSetupName;
  mNormalize = normalize;
  mDataReady = show;
  mSaved = false;
  SetTileButtons();
  mGrType = graphType;
  mDisplayMode = mode;
  if (record) UpdateDataLocal(graphType, mode, *record);
  if (mFullMode && !show) DrawTileGraph(*mCharts[size_t(mFullIndex)], mGrType);
}

// Makes one record the current curve, which LogPlotsCall and the axis routines read. A Length
// other than 7 or 11 leaves the previous curve current.
void frmTestGraphTiles::UpdateDataLocal(int graphType, int mode, const HeatCurveRecord& r) {
  mGrType = graphType;
  mDisplayMode = mode;
  if (r.Length != 7 && r.Length != 11) return;
  try {
    mCurveDeltaV = r.MvFlag;
    mCurveChannel = r.HtChan;
    mImpedData = r.ImpedData;
    mMinPt = r.MinPt;
    mMaxPt = r.MaxPt;
    mModelFlg = r.ModelFlg;
    // Without a model the old order and model data stay in place, so readers must test mModelFlg
    // before using them.
    if (mModelFlg) {
      mMOrder = r.MOrder;
      mModelData = r.ModelData;
      mModelText = r.ModelText;
    }
  } catch (const std::exception& e) {
    modFileUtils::ErrorMsg(0, QStringLiteral("frmTestGraphTiles.UpdateDataLocal"), QString::fromStdString(e.what()));
  }
}

// Finds the curves with the most points and the highest MaxImped, once over all and once over
// those with a model. Index 0 means none was found. The strict comparisons let the first of equals
// win: MaxPt values 50, 80 and 80 at indexes 1 to 3 give index 2.
void frmTestGraphTiles::FindCurveExtremes() {
  mMostPtsIdx = mMaxImpedIdx = mMostPtsModelIdx = mMaxImpedModelIdx = 0;
  int mostPts = 0, mostModelPts = 0;
  float maxImped = 0, maxModelImped = 0;
  for (size_t i = 1; i < mCurveSet.size(); ++i) {
    const HeatCurveItem& it = mCurveSet[i];
    if (it.Empty) continue;
    const HeatCurveRecord& r = it.Record;
    if (r.MaxPt > mostPts) mostPts = r.MaxPt, mMostPtsIdx = int(i);
    if (r.MaxImped > maxImped) maxImped = r.MaxImped, mMaxImpedIdx = int(i);
    if (r.ModelFlg) {
      if (r.MaxPt > mostModelPts) mostModelPts = r.MaxPt, mMostPtsModelIdx = int(i);
      if (r.MaxImped > maxModelImped) maxModelImped = r.MaxImped, mMaxImpedModelIdx = int(i);
    }
  }
}

void frmTestGraphTiles::RestoreFullMode(int chartIndex, bool redraw) {
  if (!mFullMode && chartIndex >= 0 && chartIndex < int(mCharts.size())) ToggleTileSize(chartIndex, redraw);
}

void frmTestGraphTiles::RestoreQuadMode(bool redraw) {
  if (mFullMode) ToggleTileSize(mFullIndex, redraw);
}

// Switches between the tile layout and one enlarged chart. The busy flag ignores a nested call,
// which would otherwise overwrite mTileRect or flip the mode halfway.
void frmTestGraphTiles::ToggleTileSize(int index, bool redraw) {
  if (mToggleBusy) return;
  mToggleBusy = true;
  ChartControl* c = mCharts[size_t(index)];
  const int b = mShapeBannerBar->height();
  if (!mFullMode) {
    // Must be read before the chart is resized, because the way back restores this rectangle.
    mTileRect = c->geometry();
    c->setGeometry(0, b, width(), height() - b);
    c->raise();
    mFullIndex = index;
    mFullMode = true;
    if (redraw) DrawTileGraph(*c, mGrType);
  } else {
    c->setGeometry(mTileRect);
    mLegendPos = 3;
    mFullIndex = -1;
    mFullMode = false;
  }
  SetTileButtons();
  mToggleBusy = false;
}

// ---------------------------------------------------------------- drawing

void frmTestGraphTiles::DrawTileGraph(ChartControl& chart, int graphType) {
  // A nested request is dropped, not queued, so the outer drawing finishes with its own settings.
  if (mDrawBusy) return;
  mDrawBusy = true;
  SetLogPlotsWindow(this);
  QString banner;
  try {
    if (!mGrInfo) mGrInfo = std::make_unique<clsGrInfo>();
    mGrInfo->SetColorScheme(mSchemeNo, chart);
    SetupGraph(chart, graphType, mTitleName, mGrInfo->ClrScheme(), mFullMode);
    QString err;
    switch (graphType) {
      case 9: case 10: banner = "Transient Compact Model"; mHelpContext = 56; break;
      case 11: case 12: banner = "Compact Model Heating Curve"; mHelpContext = 230; break;
      case 13: case 14: case 15: case 28: case 29:
        banner = "Simulation Graph";
        mHelpContext = mGrType == 14 ? 59 : 60;
        break;
      case 20: case 21: case 22: banner = "Thermal Resistance Comparison Plot"; mHelpContext = 115; break;
      case 26: case 27: banner = "Heating Curve Comparison Plot"; mHelpContext = 111; break;
      case 31: case 32: banner = "RC Model Simulation"; mHelpContext = 220; break;
      case 39: banner = "Heating Curve Comparison"; break;
      case 41: banner = "Cumulative Structure Function Comparison"; break;
      case 42: banner = QStringLiteral("Differential") + " Structure Function Comparison"; break;
      case 46: banner = QStringLiteral("Cumulative") + " Structure Function Comparison"; break;
      case 48: banner = "JEDEC Transient Rjc HC Comparison Plot"; break;
      case 49: banner = "JEDEC Transient Rjc CSF Comparison"; break;
      default: banner.clear(); mHelpContext = 230; break;
    }
    mLabelBanner->setText(banner);
    mHelpBtn->setToolTip(banner + QStringLiteral(" Help"));
    switch (graphType) {
      case 13: case 14: case 15: case 28: case 29: DrawSimulation(chart); break;
      case 20: case 21: case 22: DrawResistVsCondition(chart); break;
      case 26: case 27: case 48: DrawHcComparison(chart); break;
      case 39: case 41: DrawTZCurves(chart, err); break;
      case 42: case 46: case 49: DrawSFCurves(chart, err); break;
      default: DrawModelCurves(chart); break;
    }
  } catch (const std::exception&) {
    // An error ends the drawing without a message.
  }
  // Repeated for the error path: a failure before the banner was chosen leaves it empty, and this
  // clears the old text.
  mLabelBanner->setText(banner);
  mDrawBusy = false;
}

// Plots the current curve and model members, so the caller must load them first. A null errorHead
// suppresses the message box, and the result is 1 when LogPlots reported an error text, otherwise
// 0.
int frmTestGraphTiles::LogPlotsCall(ChartControl& chart, int mode, bool keep, const QString& title, int colour,
                                    int pointer, float duty, int textBlock, bool normalized, const char* errorHead) {
  QString err;
  LogPlots(chart, mode, keep, mImpedData, mMinPt, mMaxPt, mModelData, mModelText, title, colour, pointer, duty,
           textBlock, normalized, err);
  if (!err.isEmpty() && errorHead)
    Desktop::MsgBox(QString::fromLatin1(errorHead) + err, Desktop::vbExclamation);
  return err.isEmpty() ? 0 : 1;
}

void frmTestGraphTiles::DrawModelCurves(ChartControl& chart) {
  GraphDeltaV(mCurveDeltaV);
  GraphChannel(mCurveChannel);
  const bool norm = mNormalize != 0;
  // Modes 0 and 2 move the legend to position 3 for this drawing only; mLegendPos keeps its value.
  int legend = mLegendPos;
  switch (mDisplayMode) {
    case 0:
      LogPlotsCall(chart, 0, false, mSaveName, 15, PointerStyle(1), 0, 0, norm, nullptr);
      LogPlotsCall(chart, 3, false, QStringLiteral("Compact Model"), 12, 0, 0, 1, norm, nullptr);
      legend = 3;
      break;
    case 1:
      LogPlotsCall(chart, 0, false, mSaveName, 15, PointerStyle(1), 0, 0, norm, nullptr);
      break;
    case 2:
      LogPlotsCall(chart, 1, false, QStringLiteral("Compact Model: ") + mSaveName, 12, 0, 0, 1, norm, nullptr);
      legend = 3;
      break;
    default:
      LogPlotsCall(chart, 1, false, mSaveName, 15, PointerStyle(1), 0, 0, norm, nullptr);
      break;
  }
  FinishSeries(chart);
  PlaceLegend(chart, legend);
}

void frmTestGraphTiles::DrawSimulation(ChartControl& chart) {
  GraphDeltaV(mCurveDeltaV);
  GraphChannel(mCurveChannel);
  if (mGrType == 13) {
    PlotWaveformSim(chart, mImpedData, mMaxPt);
    FinishSeries(chart);
    PlaceLegend(chart, mLegendPos);
  } else if (mGrType == 14 || mGrType == 15 || mGrType == 28 || mGrType == 29) {
    DrawSqWaveSim(chart);
  }
}

void frmTestGraphTiles::DrawSqWaveSim(ChartControl& chart) {
  try {
    // Types 14 and 28 draw seven curves; the others take the count from the duty cycle list, whose
    // entry 0 is unused. Ten entries give n = 9, and both lists must then reach index 9 or nothing
    // is drawn.
    const int n = (mGrType == 14 || mGrType == 28) ? 7 : int(mDutyCycles.size()) - 1;
    if (n > int(mSimCurves.size()) - 1 || n < 1 || n > int(mDutyCycles.size()) - 1) return;
    // Curves are drawn from the last to the first. The first call starts the plot with mode 0 and
    // keep false, and the later ones add to it with mode 2 and keep true.
    for (int k = n; k >= 1; --k) {
      ClearCurveDataArrays();
      mImpedData = mSimCurves[size_t(k)];
      LogPlotsCall(chart, k == n ? 0 : 2, k != n, QString(), 15, PointerStyle(1), mDutyCycles[size_t(k)], 0,
                   mNormalize != 0, "Error from LogPlots: ");
    }
    if (mGrType == 28 || mGrType == 29) {
      // The pulse curve replaces the last square wave curve as the current data, and its own
      // length becomes the last point. It comes after the loop, which has to run with the mMaxPt
      // of the record.
      mMaxPt = mPulseCurve.UBound(2);
      mImpedData = mPulseCurve;
      LogPlotsCall(chart, 3, true, QStringLiteral("Single Pulse Curve"), 12, PointerStyle(1), 0, 0, false,
                   "Error from LogPlots for single pulse: ");
    }
    FinishSeries(chart);
    PlaceLegend(chart, mLegendPos);
  } catch (const std::exception& e) {
    Desktop::MsgBox(QStringLiteral("Error in DrawSqWaveSim: ") + QString::fromStdString(e.what()),
                    Desktop::vbExclamation);
  }
}

void frmTestGraphTiles::DrawResistVsCondition(ChartControl& chart) {
  if (!mResist || mResist->Length != 4) return;
  // The page hands its points indexed (curve, axis, point); the plot builder
  // reads them indexed (point, axis, curve).
  const GrArray& v = mResist->Values;
  GrArray byPoint;
  if (v.IsArray() && v.Dims() == 3) {
    // Three curves of ten points arrive as (1 to 3, 1 to 2, 1 to 10) and leave as (1 to 10, 1 to
    // 2, 1 to 3), so the value at (2, 1, 7) moves to (7, 1, 2).
    byPoint = GrArray::Make3(v.LBound(3), v.UBound(3), 1, 2, v.LBound(1), v.UBound(1));
    for (int c = v.LBound(1); c <= v.UBound(1); ++c)
      for (int k = 1; k <= 2; ++k)
        for (int i = v.LBound(3); i <= v.UBound(3); ++i) byPoint(i, k, c) = v(c, k, i);
  }
  PlotResistVsCondition(chart, byPoint, mResist->NumCurves, mResist->Counts, mResist->Names);
  FinishSeries(chart);
  PlaceLegend(chart, mLegendPos);
}

// Draws the reference curve, the one with the highest MaxImped, and then adds the others. In
// display mode 2 only curves with a model count, both for the choice and for the drawing. Each
// curve passes through UpdateDataLocal into the members that LogPlotsCall reads. It needs the
// indexes from FindCurveExtremes and returns without drawing when none was found.
void frmTestGraphTiles::DrawHcComparison(ChartControl& chart) {
  if (!mCurveSetIsArray || mCurveSet.size() < 2) return;
  GraphTestType(6);
  GraphDeltaV(mCurveDeltaV);
  GraphChannel(mCurveChannel);
  const bool modelMode = mDisplayMode == 2;
  const int longest = modelMode ? mMostPtsModelIdx : mMostPtsIdx;
  // Kept in a member because OkMaxMinXvalues reloads this curve when it has finished.
  mRefIndex = modelMode ? mMaxImpedModelIdx : mMaxImpedIdx;
  if (longest == 0 || mRefIndex == 0) return;
  const int last = mCurveSet[size_t(longest)].Record.MaxPt;
  const bool norm = mNormalize != 0;
  auto name = [&](int i) { return modFileUtils::FileNameFromPath(mCurveSet[size_t(i)].Path); };
  auto hasModel = [&] { return mModelFlg && mMOrder > 1; };
  UpdateDataLocal(mGrType, mDisplayMode, mCurveSet[size_t(mRefIndex)].Record);
  // UpdateDataLocal has just set the record's own last point; the longest curve's takes its place
  // so that all curves share one range.
  mMaxPt = last;
  bool modelDrawn = false;
  if (mDisplayMode == 0 || mDisplayMode == 1) {
    LogPlotsCall(chart, 0, false, name(mRefIndex), 15, PointerStyle(1), 0, 0, norm, nullptr);
    if (mDisplayMode == 0 && hasModel())
      LogPlotsCall(chart, 3, false, name(mRefIndex), 2, PointerStyle(1), 0, 0, norm, nullptr);
  } else if (modelMode && hasModel()) {
    LogPlotsCall(chart, 1, false, name(mRefIndex), 2, PointerStyle(1), 0, 0, norm, nullptr);
    modelDrawn = true;
  }
  // With c = 1 and k = 9, the first added curve gets pointer 2 and, because 10 is skipped, colour
  // 11. Colours go on to 15, then 0 to 9, and at k = 26 the skip gives 11 again.
  int c = 1, k = 9;
  for (size_t j = 1; j < mCurveSet.size(); ++j) {
    if (int(j) == mRefIndex || mCurveSet[j].Empty) continue;
    UpdateDataLocal(mGrType, mDisplayMode, mCurveSet[j].Record);
    mMaxPt = last;
    if (modelMode && !hasModel()) continue;
    ++c;
    ++k;
    if (k % 16 == 10) ++k;  // colour 10 is never used
    const int colour = k % 16, ptr = PointerStyle(short(c));
    if (mDisplayMode == 0 || mDisplayMode == 1) {
      LogPlotsCall(chart, 2, true, name(int(j)), colour, ptr, 0, 0, norm, nullptr);
      if (mDisplayMode == 0 && hasModel()) LogPlotsCall(chart, 3, true, name(int(j)), 2, ptr, 0, 0, norm, nullptr);
    } else if (modelMode) {
      // If the reference had no usable model, nothing has been plotted yet, so the first curve
      // that has one starts the plot with mode 1.
      LogPlotsCall(chart, modelDrawn ? 3 : 1, true, name(int(j)), 2, ptr, 0, 0, norm, nullptr);
      modelDrawn = true;
    }
  }
  FinishSeries(chart);
  PlaceLegend(chart, mLegendPos);
}

void frmTestGraphTiles::DrawSFCurves(ChartControl& chart, QString& errorText) {
  WaitCursor wait;
  try {
    RKPlots(chart, mSfCurves, mSfNames, mSfCutoff, errorText);
    FinishSeries(chart);
    PlaceLegend(chart, mLegendPos);
    FinishSeries(chart);
  } catch (const std::exception& e) {
    errorText = QStringLiteral("Error in DrawSFCurves: ") + QString::fromStdString(e.what());
  }
}

void frmTestGraphTiles::DrawTZCurves(ChartControl& chart, QString& errorText) {
  WaitCursor wait;
  try {
    TZPlots(chart, mSfCurves, mSfNames, errorText);
    FinishSeries(chart);
    // Set on each drawing, so a position chosen by clicking the legend lasts only until the next
    // redraw.
    mLegendPos = 1;
    PlaceLegend(chart, mLegendPos);
    FinishSeries(chart);
  } catch (const std::exception& e) {
    errorText = QStringLiteral("Error in DrawTZCurves: ") + QString::fromStdString(e.what());
  }
}

// ------------------------------------------------- comparison curves

void frmTestGraphTiles::LoadCompareList(int graphType, const QStringList& paths, int& count, const QString& title,
                                        QString& errorText, bool& result) {
  // Replaces the stored curves with those read from the files. A graph type outside the list
  // returns at once with result false and count untouched. Result true means only that the loop
  // ran to its end, so callers must look at count to learn how many files were read.
  result = false;
  static const int kTypes[] = {39, 40, 42, 44, 46, 49};
  if (std::find(std::begin(kTypes), std::end(kTypes), graphType) == std::end(kTypes)) return;
  try {
    if (!mLoaded) Load();
    mModelFlg = false;
    mSfCurves.clear();
    mSfNames.clear();
    mDataReady = true;
    mTitleName = title;
    mGrType = graphType;
    count = 0;
    mSfCutoff = 0;
    GrCurveSet curves;
    for (const QString& path : paths) {
      QVector<double> x, y;
      std::vector<Variant> mets;
      QString err;
      if (!ReadGraphData(path, x, y, mets, err)) continue;  // unreadable files are skipped
      const int cutoff = mets.empty() ? 0 : VB::CInt(mets[0]);
      // Curve, name and count grow together, after a successful read, so entry i of mSfCurves and
      // of mSfNames belong to the same file.
      curves.push_back(GrCurve::Of(x, y));
      mSfNames << modDataNames::StripSuffix(modFileUtils::FileNameFromPath(path),
                                            graphType == 44 ? QStringLiteral("_CSF") : QStringLiteral("_DSF"));
      mSfCutoff = std::max(mSfCutoff, cutoff);
      ++count;
    }
    mSfCurves = curves;
    RestoreFullMode(0, false);
    result = true;
  } catch (const std::exception& e) {
    errorText = QStringLiteral("Error in LoadCompareList: ") + QString::fromStdString(e.what());
  }
}

// Builds one cumulative curve from resistance and time constant pairs. X is the running sum of r
// and Y the running sum of tau / r. With r = 1, 2 and tau = 2, 8 the points are (1, 2) and (3, 6).
void frmTestGraphTiles::LoadRTauPairs(const QVector<double>& r, const QVector<double>& tau, int graphType,
                                      const QString& title, const QString& name, QString& errorText) {
  try {
    if (!mLoaded) Load();
    mModelFlg = false;
    mSfCurves.clear();
    mSfNames.clear();
    mDataReady = true;
    mTitleName = title;
    mGrType = graphType;
    mSfCutoff = 0;
    const int n = int(r.size()) - 1;
    // At least two pairs are needed, and the loop below reads tau at each index of r.
    if (n < 1 || tau.size() < r.size()) throw GraphError(QStringLiteral("Subscript out of range"));
    QVector<double> s(n + 1), c(n + 1);
    for (int i = 0; i <= n; ++i) {
      if (r[i] == 0) throw GraphError(QStringLiteral("Division by zero"));
      s[i] = r[i] + (i > 0 ? s[i - 1] : 0);
      c[i] = tau[i] / r[i] + (i > 0 ? c[i - 1] : 0);
    }
    // The cutoff never falls below 5: a sum of 1000 has the logarithm 3 and is raised to 5, while
    // 10000000 gives 7.
    mSfCutoff = std::max(5, RoundEven(Log10OrZero(float(c[n - 1]))));
    mSfNames << modDataNames::StripSuffix(name, graphType == 44 ? QStringLiteral("_CSF") : QStringLiteral("_DSF"));
    mSfCurves.push_back(GrCurve::Of(s, c));
    RestoreFullMode(0, false);
  } catch (const std::exception& e) {
    errorText = QStringLiteral("Error in LoadRTauPairs: ") + QString::fromStdString(e.what());
  }
}

// Reads exactly two curves through LoadCompareList and so also replaces this page's own curves,
// type and title. The outputs are filled from index 1, while mSfCurves starts at 0; element 0 is
// left as it was, and with any other count xs and ys stay untouched.
void frmTestGraphTiles::GatherJedecRjcCSFdata(const QStringList& paths, std::array<QVector<double>, 3>& xs,
                                              std::array<QVector<double>, 3>& ys, QString& errorText) {
  errorText.clear();
  int count = 0;
  bool ok = false;
  QString err;
  LoadCompareList(49, paths, count, QString(), err, ok);
  if (count != 2) {
    errorText = !err.isEmpty() ? err : (!ok ? QStringLiteral("Error in LoadCompareList") : QString());
    if (errorText.isEmpty()) errorText = QStringLiteral("Error in LoadCompareList: ") + QString::number(count) +
                                         QStringLiteral(" curves loaded, 2 needed");
    return;
  }
  for (int i = 0; i < 2; ++i) {
    xs[size_t(i) + 1] = mSfCurves[size_t(i)].X;
    ys[size_t(i) + 1] = mSfCurves[size_t(i)].Y;
  }
  if (!ok) errorText = QStringLiteral("Error in LoadCompareList");
}

// ------------------------------------------------------ axis services

bool frmTestGraphTiles::OkMaxMinXvalues(float& xSettle, float& xStart, float fraction, float& yStart, int firstPoint,
                                        int) {
  // Searches the curve set for an x range. xSettle becomes the largest x at which a curve is still
  // below 99.5 percent of its peak; xStart and yStart become the smallest values at which a curve
  // first exceeds the given fraction of its peak, and may come from different curves. The large
  // starting values remain if no curve gets there.
  xSettle = 0;
  xStart = 1e7f;
  yStart = 1e6f;
  if (!mCurveSetIsArray || mCurveSet.size() < 2) return false;
  try {
    for (size_t i = 1; i < mCurveSet.size(); ++i) {
      if (mCurveSet[i].Empty) continue;
      UpdateDataLocal(mGrType, mDisplayMode, mCurveSet[i].Record);
      const GrArray& d = mImpedData;
      const int n = d.UBound(2);
      double ymax = 0;
      for (int p = 1; p <= n; ++p) ymax = std::max(ymax, d(2, p));
      // For y values 1, 5, 9.9 and 10 the backward search stops at 9.9, since 0.99 is below 0.995,
      // so the third x counts as the settling point. The forward search below, with a fraction of
      // 0.4 and first point 1, stops at 5.
      for (int p = n; p >= 1; --p)
        if (d(2, p) / ymax < 0.995) {
          xSettle = std::max(xSettle, float(d(1, p)));
          break;
        }
      for (int p = firstPoint; p <= n; ++p)
        if (d(2, p) / ymax > fraction) {
          xStart = std::min(xStart, float(d(1, p)));
          yStart = std::min(yStart, float(d(2, p)));
          break;
        }
    }
    // The loop has replaced the current curve, so the reference curve is loaded again before
    // returning; without a valid reference, entry 1 is used.
    const size_t ref = mRefIndex >= 1 && size_t(mRefIndex) < mCurveSet.size() ? size_t(mRefIndex) : 1;
    UpdateDataLocal(mGrType, mDisplayMode, mCurveSet[ref].Record);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Moves the lower x limit up over a flat start. Each block of 15 points whose change, relative to
// the reference value, is under the tolerance counts as one decade, and the first block that
// changes more ends the search. With two flat blocks lowerX is multiplied by 100, and a first
// point of 1 becomes 30.
void frmTestGraphTiles::AdjustWaveFormXlow(float& lowerX, int& firstPoint, int referencePoint, bool fine) {
  const double tol = fine ? 0.00005 : 0.005;
  const GrArray& d = mImpedData;
  const double ref = d(2, referencePoint);
  if (ref == 0) throw GraphError(QStringLiteral("Division by zero"));
  const int n = d.UBound(2);
  int k = 0;
  // Ending at n - 20 keeps j + 15 inside the array.
  for (int j = firstPoint; j <= n - 20;) {
    if (std::fabs(d(2, j + 15) - d(2, j)) / ref < tol) {
      ++k;
      j += 15;
    } else {
      break;
    }
  }
  lowerX = float(lowerX * std::pow(10.0, k));
  if (k >= 1) firstPoint = firstPoint - 1 + 15 * k;
}

// --------------------------------------------------------------- saving

void frmTestGraphTiles::Save(bool automatic) {
  // The automatic path shows no dialog and writes type 1 with a white background; the manual path
  // takes name, format and background from the dialog. Cancelling writes nothing but still reaches
  // the redraw at the end.
  if (!mFullMode) return;
  QString display, base;
  GraphTypeNames(mGrType, display, base);
  frmSystemSaveOptions& dlg = frmSystemSaveOptions::Instance();
  // The dialog is shared, so enables left by another caller are dropped before it is used.
  dlg.SetCheckBoxEnables(std::nullopt);
  dlg.SetCheckBoxLabels(QStringList{display});
  dlg.SetFileName(base.isEmpty() ? mSaveName : base);
  std::vector<bool> selects{false, true};
  int imageType = 1;
  bool white = true;
  bool go = true;
  if (!automatic) {
    dlg.Show(vbModal);
    if (dlg.Canceled()) {
      go = false;
    } else {
      mSaveName = dlg.FileName();
      selects = dlg.GraphSelects();
      imageType = dlg.ImgType();
      white = dlg.UseNegImage();
    }
  } else {
    mSaveName = dlg.FileName();
  }
  if (go) {
    mSavedPictures.clear();
    bool wrote = false;
    {
      WaitCursor wait;
      // The save call stands before the || so that it runs even after an earlier success; wrote
      // stays true once one picture is written.
      for (size_t i = 1; i < selects.size(); ++i)
        if (automatic || selects[i]) wrote = SaveTilePicture(mFullIndex, mGrType, imageType, white) || wrote;
    }
    // Saved only when a picture was written.
    if (wrote) mSaved = true;
  }
  if (mFullMode) DrawTileGraph(*mCharts[size_t(mFullIndex)], mGrType);
  // Comes last because Back unloads the form.
  if (automatic) Back();
}

// Writes one picture and adds its path to mSavedPictures only on success. An empty path from
// SaveGraphFiles goes straight to Write, without a redraw or an entry in the list.
bool frmTestGraphTiles::SaveTilePicture(int chartIndex, int graphType, int imageType, bool whiteBackground) {
  ChartControl& chart = *mCharts[size_t(chartIndex)];
  const QString ext = ChartPicture::Extension(imageType);
  const QString path = modDataFolders::SaveGraphFiles(graphType, mSaveName, QString(), ext, 1, mSetupName);
  if (path.isEmpty()) return ChartPicture::Write(chart, imageType, path, mSaveName + ext);
  bool ok = false;
  try {
    // The constructor redraws in the export colours, and the destructor restores the normal look
    // when the block ends, after Write has finished or has thrown.
    ExportLook look(chart, mSchemeNo, whiteBackground, [&] { DrawTileGraph(chart, graphType); });
    if (!whiteBackground) DrawTileGraph(chart, graphType);
    ok = ChartPicture::Write(chart, imageType, path, mSaveName + ext);
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) mSavedPictures << path;
  return ok;
}

// ---------------------------------------------------------- interaction

void frmTestGraphTiles::OnClickLegend(int chartIndex) {
  // Only the enlarged chart's legend moves; the new position is kept in mLegendPos for later
  // drawings.
  if (chartIndex != mFullIndex) return;
  AdvanceLegend(*mCharts[size_t(chartIndex)], mLegendPos);
}

void frmTestGraphTiles::OnMouseMove(int chartIndex, int x, int y) {
  ChartControl* c = mCharts[size_t(chartIndex)];
  c->setToolTip(c->LegendClicked(x, y) >= 0 ? QStringLiteral("Click to move legend.") : QString());
}

void frmTestGraphTiles::OnMarkTip(int chartIndex, int toolIndex, QString& text) {
  if (toolIndex < 0) return;
  // The text holds x and y separated by spaces; value() gives an empty string when a part is
  // missing.
  const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString x = parts.value(0), y = parts.value(1);
  mCharts[size_t(chartIndex)]->setToolTip(QString());
  const QString deg = QStringLiteral("\u00BA");
  auto f = [](const QString& v, const char* pattern) {
    return VB::Format(Variant(TipNumber(v)), QString::fromLatin1(pattern));
  };
  QString xs, ys;
  switch (mGrType) {
    case 13: xs = f(x, "#,##0 ") + " cycles"; ys = f(y, "#0.0#") + " " + deg + "C"; break;
    case 20: xs = f(x, "#0.0#") + " watts"; ys = f(y, "#0.###") + " " + deg + "C/W"; break;
    case 21: xs = f(x, "#0.0#") + " ft/min"; ys = f(y, "#0.###") + " " + deg + "C/W"; break;
    case 22: xs = f(x, "#0.0#") + " m/sec"; ys = f(y, "#0.###") + " " + deg + "C/W"; break;
    case 40: case 42:
      xs = x + " (" + deg + "C/W)";
      ys = y + " (W\u00B2Sec/" + deg + "C\u00B2)";
      break;
    case 44: case 46: case 49:
      xs = x + " (" + deg + "C/W)";
      ys = y + " (Sec W/" + deg + "C)";
      break;
    default: {
      // Times are shown in the unit that fits: 0.00025 becomes 250 µS, 0.05 becomes 50 mS and 2.5
      // stays 2.5 S.
      const double t = TipNumber(x);
      if (t < 0.001) xs = VB::Format(Variant(t * 1000000), "#0") + " " + QChar(0xB5) + "S";
      else if (t < 1) xs = VB::Format(Variant(t * 1000), "#0") + " mS";
      else xs = f(x, "#0.0###") + " S";
      ys = f(y, "#0.###") + " " + deg + "C/W";
      break;
    }
  }
  // A tip without a second part shows its first part alone.
  text = y.isEmpty() ? xs : xs + QStringLiteral(", ") + ys;
}

// Lets a click on a JEDEC comparison curve replace the Rjc value. Type 48 takes it from the y axis
// and type 49 from the x axis. Without a reading callback the old value appears as 0.000, and only
// a Yes passes the new one on and redraws the page.
void frmTestGraphTiles::OnClickSeries(int chartIndex, int seriesIndex, int valueIndex) {
  if (!mFullMode || chartIndex != mFullIndex || (mGrType != 48 && mGrType != 49)) return;
  try {
    // The value of the curve that was clicked.
    const ChartSeries& s = std::as_const(*mCharts[size_t(chartIndex)]).Series(seriesIndex);
    const float newValue = float(mGrType == 48 ? s.YValue(valueIndex) : s.XValue(valueIndex));
    const float oldValue = gJedec.JEDEC_Rjc ? gJedec.JEDEC_Rjc() : 0.0f;
    const QString prompt = QStringLiteral("Do you want to modify the JEDEC Rjc from ") +
                           VB::Format(Variant(double(oldValue)), "0.000") + QStringLiteral(" to ") +
                           VB::Format(Variant(double(newValue)), "0.000") + QStringLiteral(" ") +
                           QStringLiteral("\u00BA") + QStringLiteral("C") + QStringLiteral("/W ?");
    if (Desktop::MsgBox(prompt, Desktop::vbYesNo, QStringLiteral("JEDEC Rjc Manual Adjustment")) != Desktop::vbYes)
      return;
    if (gJedec.OverRideRjc) gJedec.OverRideRjc(newValue);
    Form_Activate();
  } catch (const std::exception&) {
  }
}
