#pragma once
// The graph window of the analysis tools: four charts laid out as tiles, the
// first shown enlarged over the chart area and drawn by graph type. Pages hand
// in one graph's data (heating curves, simulations, resistance comparisons,
// stored comparison curves), navigate here, and the window draws on
// activation, saves pictures and goes back. One window for the program.
#include "ui/forms/Form.h"
#include "ui/graphing/modGraphicsPlots.h"

#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class ChartControl;
class QFrame;
class QLabel;
class SonicClickButton;
class StatusBar;
class clsGrInfo;

// A heating-curve record (HeatingGrFlds): 7 elements without a model, 11
// with one; a record of another Length is ignored.
struct HeatCurveRecord {
  int Length = 7;
  bool MvFlag = false;
  short HtChan = 1;
  GrArray ImpedData;  // (1 time / 2 impedance, point)
  int MinPt = 1;
  int MaxPt = 0;
  float MaxImped = 0;
  bool ModelFlg = false;
  GrArray TauData;
  short MOrder = 0;
  GrArray ModelData;  // model y by point
  QStringList ModelText;
};
// One item of a curve set: the curve's source path and its record.
struct HeatCurveItem {
  bool Empty = true;
  QString Path;
  HeatCurveRecord Record;
};
// Item i of a curve set is element i; element 0 is not used.
using HeatCurveSet = std::vector<HeatCurveItem>;

// Simulation records: arbitrary waveform (graph type 13, Length 4) or square
// wave (14, 15, 28, 29; Length 6, or 9 with the single-pulse curve).
struct SimulationRecord {
  int Length = 4;
  bool MvFlag = false;
  short Chan = 1;
  GrArray Curve;                   // waveform: (1 cycles / 2 rise, column)
  int LastPt = 0;                  // waveform: element 4; square wave: element 5
  std::vector<GrArray> SimCurves;  // square wave: curve k is element k (0 unused)
  int FirstPt = 1;
  std::vector<float> DutyCycles;   // element k (0 unused)
  GrArray PulseCurve;
  GrArray ModelData;
  QStringList ModelText;
};

// Resistance comparison data of graph types 20 to 22 (Length exactly 4).
struct ResistCompareData {
  int Length = 4;
  GrArray Values;
  int NumCurves = 0;
  GrArray Counts;
  std::optional<QStringList> Names;
};

// What the window asks of the JEDEC junction-to-case page.
struct JedecRjcPage {
  std::function<float()> JEDEC_Rjc;
  std::function<void(float)> OverRideRjc;
};

class frmTestGraphTiles : public Form, public modGraphics::LogPlotsWindow {
  Q_OBJECT
public:
  static frmTestGraphTiles& Instance();
  explicit frmTestGraphTiles(QWidget* parent = nullptr);
  ~frmTestGraphTiles() override;

  static void SetJedecPage(const JedecRjcPage& page);

  void SaveFileName(const QString& name) { mSaveName = name; }
  void SetupFileName(const QString& name) { mSetupName = name; }
  void GraphTitleName(const QString& name) { mTitleName = name; }
  void ClearCurveDataArrays();
  void ShowInfoDisplay(bool show);
  bool OkMaxMinXvalues(float& xSettle, float& xStart, float fraction, float& yStart, int firstPoint,
                       int lastPoint) override;
  void AdjustWaveFormXlow(float& lowerX, int& firstPoint, int referencePoint, bool fine) override;
  void SetWindPowerCurves(int graphType, const QString& title, const QString& fileBaseName,
                          const ResistCompareData& data);
  void SetHeatCurves(int graphType, int mode, const HeatCurveSet& curves, const QString& title, short normalize);
  void UpdateSimulData(int graphType, const SimulationRecord& record, short normalize);
  void UpdateInfo(const QStringList& values);
  void UpdateData(int graphType, int mode, const std::optional<HeatCurveRecord>& record, bool show, short normalize);
  void RestoreFullMode(int chartIndex, bool redraw);
  void RestoreQuadMode(bool redraw);
  void GatherJedecRjcCSFdata(const QStringList& paths, std::array<QVector<double>, 3>& xs,
                             std::array<QVector<double>, 3>& ys, QString& errorText);
  void LoadRTauPairs(const QVector<double>& r, const QVector<double>& tau, int graphType, const QString& title,
                     const QString& name, QString& errorText);
  void LoadCompareList(int graphType, const QStringList& paths, int& count, const QString& title,
                       QString& errorText, bool& result);
  bool GrSaved() const { return mSaved; }
  void SetGrSaved(bool saved) { mSaved = saved; }

  // The Save button (also the automatic save of the activation).
  void Save(bool automatic = false);

  // State for the callers and tests.
  ChartControl* TChart1(int index) const { return mCharts[size_t(index)]; }
  int GrType() const { return mGrType; }
  bool FullMode() const { return mFullMode; }
  int FullIndex() const { return mFullIndex; }
  int LegendPos() const { return mLegendPos; }
  bool DataReady() const { return mDataReady; }
  int SchemeNo() const { return mSchemeNo; }
  int SfCutoff() const { return mSfCutoff; }
  const modGraphics::GrCurveSet& SfCurves() const { return mSfCurves; }
  const QStringList& SfNames() const { return mSfNames; }
  int RefIndex() const { return mRefIndex; }
  QString BannerText() const;
  short HelpContext() const { return mHelpContext; }
  int MostPtsIdx() const { return mMostPtsIdx; }
  int MaxImpedIdx() const { return mMaxImpedIdx; }
  // Runs the activation steps (tests: as a new activation of the window).
  void Form_ActivateForTest() { Form_Activate(); }
  // The last picture paths written by a save.
  const QStringList& SavedPictures() const { return mSavedPictures; }

protected:
  void Form_Load() override;
  void Form_Activate() override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;
  void Form_KeyDown(int& KeyCode, int Shift) override;
  void Form_KeyUp(int& KeyCode, int Shift) override;

private:
  void SetTileButtons();
  void ToggleTileSize(int index, bool redraw);
  void DrawTileGraph(ChartControl& chart, int graphType);
  void DrawModelCurves(ChartControl& chart);
  void DrawSimulation(ChartControl& chart);
  void DrawSqWaveSim(ChartControl& chart);
  void DrawResistVsCondition(ChartControl& chart);
  void DrawHcComparison(ChartControl& chart);
  void DrawSFCurves(ChartControl& chart, QString& errorText);
  void DrawTZCurves(ChartControl& chart, QString& errorText);
  void FindCurveExtremes();
  void UpdateDataLocal(int graphType, int mode, const HeatCurveRecord& record);
  bool SaveTilePicture(int chartIndex, int graphType, int imageType, bool whiteBackground);
  void Back();
  void OnMarkTip(int chartIndex, int toolIndex, QString& text);
  void OnClickSeries(int chartIndex, int seriesIndex, int valueIndex);
  void OnClickLegend(int chartIndex);
  void OnMouseMove(int chartIndex, int x, int y);
  int LogPlotsCall(ChartControl& chart, int mode, bool keep, const QString& title, int colour, int pointer,
                   float duty, int textBlock, bool normalized, const char* errorHead);

  std::vector<ChartControl*> mCharts;
  QLabel* mLabelBanner = nullptr;
  QFrame* mShapeBannerBar = nullptr;
  SonicClickButton* mHelpBtn = nullptr;
  SonicClickButton* mBackBtn = nullptr;
  SonicClickButton* mSaveBtn = nullptr;
  std::vector<QLabel*> mInfoLabels, mInfoFields;
  StatusBar* mStatusBar = nullptr;

  int mGrType = 0;
  QString mTitleName, mSaveName, mSetupName;
  HeatCurveSet mCurveSet;
  bool mCurveSetIsArray = false;
  std::optional<ResistCompareData> mResist;
  int mDisplayMode = 0;
  short mNormalize = 0;
  bool mDataReady = false;
  bool mSaved = false;
  bool mFullMode = false;
  int mFullIndex = -1;
  QRect mTileRect;
  int mSchemeNo = 4;
  std::unique_ptr<clsGrInfo> mGrInfo;
  int mLegendPos = 0;
  bool mLegendSet = false;
  bool mLoaded = false;
  bool mCurveDeltaV = false;
  short mCurveChannel = 1;
  GrArray mImpedData;
  int mMinPt = 1, mMaxPt = 0;
  bool mModelFlg = false;
  short mMOrder = 0;
  GrArray mModelData;
  QStringList mModelText;
  int mMostPtsIdx = 0, mMaxImpedIdx = 0, mMostPtsModelIdx = 0, mMaxImpedModelIdx = 0;
  int mRefIndex = 0;
  std::vector<GrArray> mSimCurves;
  std::vector<float> mDutyCycles;
  GrArray mPulseCurve;
  modGraphics::GrCurveSet mSfCurves;
  QStringList mSfNames;
  int mSfCutoff = 0;
  bool mDrawBusy = false;
  bool mToggleBusy = false;
  short mHelpContext = 230;
  QStringList mSavedPictures;
};
