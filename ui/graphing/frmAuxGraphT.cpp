/*
 * Shows one graph at a time on a page that is filled by a Set operation and drawn on activation.
 * Each Set operation stores its data and a graph type; DrawAuxGraph later uses that type to pick
 * the plot routine, while the GraphKinds table supplies banner, help context and save texts.
 * Saving goes through a modal dialog to ExportPicture, which for a white background redraws the
 * same chart in another scheme, writes it and draws the screen look again. Data must therefore
 * stay held after the first drawing, because activations and exports both plot from it.
 */
#include "ui/graphing/frmAuxGraphT.h"

#include "ui/graphing/GraphBanner.h"

#include "common/VBConv.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/WaitCursor.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/ChartPicture.h"
#include "ui/graphing/clsGrInfo.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QFrame>
#include <QLabel>

using namespace modGraphics;

namespace {
// Shared by the whole file and set through a static operation, so a sink can be installed before
// the page exists.
std::function<void(const QString&)> gSoaErrorLabel;
}

const std::vector<frmAuxGraphT::GraphKind>& frmAuxGraphT::GraphKinds() {
  static const std::vector<GraphKind> kinds{
      {17, "Power Derating Graph", 113, "\u00D8ja Power Derating Plot", "AmbDerating", false},
      {18, "Power Derating Graph", 113, "\u00D8jc Power Derating Plot", "CaseDerating", false},
      {23, "Thermocouple Logging Graph", 119, "TC Logging vs. Time", "", false},
      {24, "Thermocouple Logging Graph", 119, "TC Logging vs. Time", "", false},
      {25, "Thermocouple Logging Graph", 119, "TC Logging vs. Time", "", false},
      {47, "SOA Plot", 113, "SOA Plot", "SOA_Plot", false},
      {52, "Power-Cycle Junction Temperature Simulation", 113, "Power Cycle Simulation Plot", "", true},
  };
  return kinds;
}

// Gives null for a type not in the table, and callers must test for that. The pointer refers to
// the static table and stays valid.
const frmAuxGraphT::GraphKind* frmAuxGraphT::KindOf(int graphType) {
  for (const GraphKind& k : GraphKinds())
    if (k.GraphType == graphType) return &k;
  return nullptr;
}

frmAuxGraphT& frmAuxGraphT::Instance() {
  // Created on first use and kept behind a pointer, so no destructor runs for it when statics are
  // torn down, at a time when the Qt application may already be gone.
  static frmAuxGraphT* form = new frmAuxGraphT();
  return *form;
}

void frmAuxGraphT::SetSOAErrorLabel(std::function<void(const QString&)> sink) { gSoaErrorLabel = std::move(sink); }

frmAuxGraphT::frmAuxGraphT(QWidget* parent) : Form(parent) {
  setObjectName(QStringLiteral("frmAuxGraphT"));
  resize(1024, 740);
  const GraphBanner banner = AddGraphBanner(this);
  mShapeBannerBar = banner.ShapeBannerBar;
  mLabelBanner = banner.LabelBanner;
  mHelpBtn = banner.HelpBtn;
  mBackBtn = banner.BackBtn;
  mSaveBtn = banner.SaveBtn;
  for (SonicClickButton* b : {mHelpBtn, mBackBtn, mSaveBtn}) b->resize(80, 36);
  mChart = new ChartControl(this);
  mChart->setObjectName(QStringLiteral("TChart1"));
  mStatusBar = new StatusBar(this);
  connect(mChart, &ChartControl::AfterDraw, this, [this] { DrawDateStamp(*mChart); });
  // Legend clicks matter only for the logging types 23 to 25. DrawAuxGraph passes the same
  // mLegendPos to PlaceLegend, so a redraw or an export uses the position held here.
  connect(mChart, &ChartControl::ClickLegend, this, [this](int, int, int, int) {
    if (mGraphType >= 23 && mGraphType <= 25) AdvanceLegend(*mChart, mLegendPos);
  });
  connect(mHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(10); });
  connect(mBackBtn, &SonicClickButton::Click, this, [this] { Back(); });
  connect(mSaveBtn, &SonicClickButton::Click, this, [this] { SaveClick(); });
}

// Defaulted here and not in the header, because the unique_ptr member needs the complete clsGrInfo
// to delete it.
frmAuxGraphT::~frmAuxGraphT() = default;

QString frmAuxGraphT::BannerText() const { return mLabelBanner->text(); }

void frmAuxGraphT::SetTcLogData(int graphType, const TcLogDataList& data) {
  mGraphType = graphType;
  mTcLog = data;
  mTitle = data.Title;
  if (graphType >= 23 && graphType <= 25 && data.UBound >= 2 && data.Temps.IsArray()) mTcLog.Temps = data.Temps;
  mSaved = false;
}

void frmAuxGraphT::SetPwrCycWizData(const PwrCycSimResults& data, const std::vector<Variant>& parameters,
                                    const QString& name) {
  mGraphType = 52;
  mSim = data;
  mTitle = name;
  // A position beyond the end of the list reads as an Empty Variant, so a short parameter list is
  // no out-of-range access.
  auto p = [&](size_t i) { return i < parameters.size() ? parameters[i] : Variant(); };
  // Element 0 is filler that keeps the list one-based: wizard parameters 1, 4, 5 and 6 become
  // entries 1 to 4. Parameter 3 goes to mSimName, which SaveClick proposes as the file name.
  mSimParams = {Variant(), p(1), p(4), p(5), p(6)};
  mSimName = VB::CStr(p(3));
}

void frmAuxGraphT::SetPwrDeratingCurves(bool caseFlag, float thermalResistance, const GrArray& data,
                                        const QString& name) {
  mGraphType = caseFlag ? 18 : 17;
  // mSecond is shared with SetSOAplotting. Whichever ran last owns the contents, and mGraphType
  // tells DrawAuxGraph how to read them, so the two must be set together.
  mSecond = data;
  mTitle = name;
  mSaved = false;
  mThermalResistance = thermalResistance;
}

void frmAuxGraphT::SetSOAplotting(const GrArray& soaData, const GrArray& soaParams, const QString& name) {
  mGraphType = 47;
  mSecond = soaData;
  mTitle = name;
  mSaved = false;
  mSoaParams = soaParams;
}

void frmAuxGraphT::Form_Load() {
  // With key preview on, the form receives keys while a child control has the focus; Form_KeyUp
  // relies on this.
  SetKeyPreview(true);
  // Fitting comes first because the banner and chart below are sized from the resulting width and
  // height. On a page 740 high with a banner of 60, the chart gets 680.
  modPageLayout::FitPageToScreen(this);
  modPageStack::SetPageCaption(this);
  mShapeBannerBar->setGeometry(0, 0, width(), mShapeBannerBar->height());
  modPageLayout::RightAlignButtons(mShapeBannerBar, {nullptr, mHelpBtn, mBackBtn, mSaveBtn});
  const int top = mShapeBannerBar->height();
  mChart->setGeometry(0, top, width(), height() - top);
  mScheme = 4;
}

void frmAuxGraphT::Form_Activate() {
  mStatusBar->setVisible(false);
  mScheme = 4;
  // Tells the first activation of a visit from later ones, such as a return from another window.
  // Only the first puts the legend back to position 0, so a position chosen by clicking survives
  // until the page is left; the redraw below happens either way.
  if (!mActivated) {
    if (mGraphType >= 23 && mGraphType <= 25) {
      mLegendPos = 0;
      mChart->setToolTip(QStringLiteral("Click legend to move."));
    } else {
      mChart->setToolTip(QString());
    }
    mActivated = true;
  }
  DrawAuxGraph();
  // A plot error closes the page again. The text goes to the sink if one is set, and mActivated is
  // cleared so that the next visit counts as a first activation.
  if (!PlotErrorText().isEmpty()) {
    if (gSoaErrorLabel) gSoaErrorLabel(PlotErrorText());
    mActivated = false;
    modPageStack::GoBack();
    Unload();
  }
}

void frmAuxGraphT::Form_QueryUnload(int& Cancel, int UnloadMode) {
  // Only closing by the window's own control asks for confirmation. Unloads that come from Back or
  // from a failed plot pass straight through.
  if (UnloadMode == vbFormControlMenu && !modPageStack::ConfirmQuit()) Cancel = 1;
}

void frmAuxGraphT::Form_KeyUp(int& KeyCode, int) {
  if (KeyCode == 113) Back();
}

void frmAuxGraphT::Back() {
  mActivated = false;
  modPageStack::GoBack();
  Unload();
}

// Draws from the held data in the current mScheme, for the screen as well as for exports. Colours
// and general setup come first, then the plot for the graph type, then the banner, which is set
// even when the plot failed.
void frmAuxGraphT::DrawAuxGraph() {
  if (!mGrInfo) mGrInfo = std::make_unique<clsGrInfo>();
  // This call and SetupGraph stand outside the try below, so their exceptions reach the caller;
  // ExportPicture catches them for that reason.
  mGrInfo->SetColorScheme(mScheme, *mChart);
  SetupGraph(*mChart, mGraphType, mTitle, mGrInfo->ClrScheme(), true);
  const GraphKind* kind = KindOf(mGraphType);
  const QString banner = kind ? QString::fromUtf8(kind->Banner) : QString();
  // A type not in the table leaves the help context as it was and gets an empty banner.
  if (kind) mHelpContext = kind->HelpContext;
  // A plot that fails ends with a message; what it drew stays on the chart.
  try {
    switch (mGraphType) {
      case 17: case 18:
        if (mSecond.IsArray()) PlotPowerDerating(*mChart, mThermalResistance, mSecond);
        break;
      case 23: case 24: case 25:
        if (mTcLog.LogType != 0) PlotTcLogLog(*mChart, mTcLog.Temps, mTcLog.Interval, mTcLog.Labels);
        else PlotTcLogLinear(*mChart, mTcLog.Temps, mTcLog.Interval, mTcLog.Labels);
        PlaceLegend(*mChart, mLegendPos);
        break;
      case 47:
        // Cleared before plotting so that Form_Activate does not take the message of an earlier
        // SOA plot for this one's.
        ClearPlotError();
        if (mSecond.IsArray()) SOAPlot(*mChart, mSecond, mSoaParams);
        break;
      case 52:
        PlotPwrCycSim(*mChart, mSim, mSimParams);
        break;
      default: break;
    }
  } catch (const std::exception& e) {
    Desktop::MsgBox(QStringLiteral("Error in frmAuxGraphT.DrawAuxGraph: ") + QString::fromStdString(e.what()),
                    Desktop::vbExclamation);
  }
  mLabelBanner->setText(banner);
  mHelpBtn->setToolTip(banner + QStringLiteral(" Help"));
}

void frmAuxGraphT::SaveClick() {
  // The bare type number is the caption for a type that has no table entry.
  QString caption = QString::number(mGraphType);
  if (const GraphKind* kind = KindOf(mGraphType)) {
    caption = QString::fromUtf8(kind->SaveCaption);
    // Type 47 proposes "SOA_Plot" each time, type 52 the simulation's name; types 23 to 25 have an
    // empty entry and keep the name already held.
    if (kind->SimulationName) mBaseName = mSimName;
    else if (*kind->SaveBaseName) mBaseName = QString::fromUtf8(kind->SaveBaseName);
  }
  frmSystemSaveOptions& dlg = frmSystemSaveOptions::Instance();
  dlg.SetCheckBoxLabels(QStringList{caption});
  dlg.SetFileName(mBaseName);
  dlg.Show(vbModal);
  if (dlg.Canceled()) return;
  mBaseName = dlg.FileName();
  const std::vector<bool> selects = dlg.GraphSelects();
  bool wrote = false;
  // Emptied only after the dialog was accepted, so the list describes the latest accepted save and
  // a cancelled one leaves it alone.
  mSavedPictures.clear();
  {
    WaitCursor wait;
    // Element 0 is unused. ExportPicture stands left of the || so that it still runs after an
    // earlier success; the other order would skip it.
    for (size_t i = 1; i < selects.size(); ++i)
      if (selects[i]) wrote = ExportPicture(dlg.ImgType(), dlg.UseNegImage()) || wrote;
  }
  // A save that wrote no picture does not count as saved.
  if (wrote) mSaved = true;
}

bool frmAuxGraphT::ExportPicture(int imageType, bool white) {
  const QString ext = ChartPicture::Extension(imageType);
  const QString path = modDataFolders::SaveGraphFiles(mGraphType, mBaseName, QString(), ext, 1, QString());
  // Without a path the chart is not recoloured, and nothing is added to mSavedPictures; the result
  // is whatever Write reports.
  if (path.isEmpty()) return ChartPicture::Write(*mChart, imageType, path, mBaseName + ext);
  if (white) {
    // Repainting is held off while the chart carries the export colours of scheme 5, whose
    // background is 0xFFFFFF.
    mChart->SetAutoRepaint(false);
    mScheme = 5;
    // An exception here must not skip the restoring steps below. Failures inside the plot routines
    // are already reported by DrawAuxGraph, and the picture is still written with what was drawn.
    try {
      DrawAuxGraph();
    } catch (const std::exception&) {
    }
  }
  const bool ok = ChartPicture::Write(*mChart, imageType, path, mBaseName + ext);
  if (white) {
    // The screen look comes back whatever happened to the export.
    mChart->SetAutoRepaint(true);
    // Scheme 4 is the one Form_Load and Form_Activate set, so the redraw matches the normal page.
    mScheme = 4;
    try {
      DrawAuxGraph();
    } catch (const std::exception&) {
    }
  }
  if (ok) mSavedPictures << path;
  return ok;
}
