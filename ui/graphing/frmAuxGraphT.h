#pragma once
// The single-chart page on which the power derating, thermocouple logging and
// SOA pages and the power-cycling estimation wizard show their graph full
// size. A page hands its data over with one of the Set operations and goes
// here; every activation redraws from the data held.
#include "ui/forms/Form.h"
#include "ui/graphing/modGraphicsPlots.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChartControl;
class QFrame;
class QLabel;
class SonicClickButton;
class StatusBar;
class clsGrInfo;

// The logging data list of the thermocouple-logging page (elements 1 to 5).
struct TcLogDataList {
  int UBound = 5;
  float Interval = 0;                   // 1: sample interval
  GrArray Temps;                        // 2: (curve, point)
  QString Title;                        // 3
  std::optional<QStringList> Labels;    // 4: by curve - 1
  int LogType = 0;                      // 5: 0 linear, 1 logarithmic
};

class frmAuxGraphT : public Form {
  Q_OBJECT
public:
  // A graph type the window shows: its banner, the help context of the
  // window, and what the Save dialog offers for it (the check-box caption and
  // the base name it proposes: empty keeps the name set, SimulationName the
  // power-cycle simulation's name).
  struct GraphKind {
    int GraphType;
    const char* Banner;
    short HelpContext;
    const char* SaveCaption;
    const char* SaveBaseName;
    bool SimulationName;
  };
  // Every graph type the window shows, in graph-type order.
  static const std::vector<GraphKind>& GraphKinds();
  static const GraphKind* KindOf(int graphType);

  static frmAuxGraphT& Instance();
  explicit frmAuxGraphT(QWidget* parent = nullptr);
  ~frmAuxGraphT() override;

  // Where a failed SOA plot's text goes (the SOA page's LabelErrMsg).
  static void SetSOAErrorLabel(std::function<void(const QString&)> sink);

  void SaveBmpName(const QString& name) { mBaseName = name; }
  void SetTcLogData(int graphType, const TcLogDataList& data);
  // parameters 1..6 of the wizard (element 0 unused).
  void SetPwrCycWizData(const modGraphics::PwrCycSimResults& data, const std::vector<Variant>& parameters,
                        const QString& name);
  void SetPwrDeratingCurves(bool caseFlag, float thermalResistance, const GrArray& data, const QString& name);
  void SetSOAplotting(const GrArray& soaData, const GrArray& soaParams, const QString& name);
  bool GrSaved() const { return mSaved; }
  void SetGrSaved(bool saved) { mSaved = saved; }

  void SaveClick();
  ChartControl* TChart1() const { return mChart; }
  int GraphType() const { return mGraphType; }
  int LegendPos() const { return mLegendPos; }
  int SchemeNo() const { return mScheme; }
  QString BaseName() const { return mBaseName; }
  QString BannerText() const;
  const QStringList& SavedPictures() const { return mSavedPictures; }

protected:
  void Form_Load() override;
  void Form_Activate() override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;
  void Form_KeyUp(int& KeyCode, int Shift) override;

private:
  void DrawAuxGraph();
  bool ExportPicture(int imageType, bool white);
  void Back();

  ChartControl* mChart = nullptr;
  QLabel* mLabelBanner = nullptr;
  QFrame* mShapeBannerBar = nullptr;
  SonicClickButton* mHelpBtn = nullptr;
  SonicClickButton* mBackBtn = nullptr;
  SonicClickButton* mSaveBtn = nullptr;
  StatusBar* mStatusBar = nullptr;
  QString mBaseName;
  int mGraphType = 0;
  TcLogDataList mTcLog;
  modGraphics::PwrCycSimResults mSim;
  std::unique_ptr<clsGrInfo> mGrInfo;
  std::vector<Variant> mSimParams;
  float mThermalResistance = 0;
  QString mTitle;
  GrArray mSecond;
  GrArray mSoaParams;
  int mScheme = 4;
  int mLegendPos = 0;
  bool mActivated = false;
  bool mSaved = false;
  QString mSimName;
  short mHelpContext = 113;
  QStringList mSavedPictures;
};
