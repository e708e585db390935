// "Heating Characterization Test - Graphs": the curves of a heating
// characterization. Four charts in a two-by-two view, any one enlarged on a
// double click; heating mode (live heating curve, current, voltage, Tj),
// cooling mode (the cooling data) and analysis mode (Z and model, model
// heating impedance, cumulative and differential structure functions, and
// the time-constant spectrum on a second page). The run page fills it
// through modHeatingPages::GraphPageLink.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/heating/modHeatingPages.h"

#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class ChartControl;
class QFrame;
class QLabel;
class SonicClickButton;
class StatusBar;
class clsGrInfo;

class frmHeatingCharTestGraphT : public Form, public modHeatingPages::GraphPageLink {
    Q_OBJECT
public:
    static frmHeatingCharTestGraphT& Instance();
    static bool Exists();
    // Makes the page the run page's graph page.
    static void Register();
    explicit frmHeatingCharTestGraphT(QWidget* parent = nullptr);
    ~frmHeatingCharTestGraphT() override;

    static constexpr int kCharts = 4;
    enum Mode { kModeHeating = 0, kModeCooling = 1, kModeAnalysis = 2 };

    // ---- GraphPageLink
    Form* Page() override { return this; }
    void SetGrSaved(bool saved) override { mGrSaved = saved; }
    void RestoreQuadMode(bool bRedraw) override;
    void UpdateData(int chIdx, const Variant& grData) override;
    void UpdatePwrData(const Variant& pwrData) override;
    void SetSaveFName(const QString& name) override;
    void SetSetupFName(const QString& name) override { mSetupName = name; }
    void UpdateMETSData(const Variant& analyzedData, const Variant& metsParams) override;
    void SetMETSData() override;
    void SetNeedCoolingData(bool need) override { mNeedCoolingData = need; }
    void TestCompleted() override;

    void RestoreFullMode(int index, bool bRedraw);
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    // ---- the operator's actions
    void GraphCmdClick(int index);
    void ChartDblClick(int index);
    void LegendClick(int chart);
    void MarkTipText(int chart, int tool, QString& text);
    void Back();

    // ---- drawing and saving
    void DrawChart(int chart, int graphType);
    static QString GraphTitleText(int graphType, const QString& setupName);
    static QString GraphTitle(int graphType);
    // Draws the chart with the graph type and writes it as a picture
    // (image type 0 BMP, 1 JPEG); false when no file was written.
    bool SaveGraphPicture(int chartIndex, int graphType, int imageType, const QString& baseName, bool white);
    // The graph data file of an analysis graph (35, 40, 44); false when
    // nothing was written.
    bool SaveGraphData(int graphType);
    void AutoSaveAnalysisGraphs();

    // ---- state, for tests
    int PageMode() const { return mMode; }
    bool FullMode() const { return mFullMode; }
    int FullChart() const { return mFullChart; }
    int FullType() const { return mFullType; }
    bool GrSaved() const { return mGrSaved; }
    QString SaveBase() const { return mSaveBase; }
    const Variant& AnalyzedData() const { return mAnalyzed; }
    // The files written by the last save, in order, and the ones that failed.
    const QStringList& SavedFiles() const { return mSavedFiles; }
    const QStringList& FailedFiles() const { return mFailedFiles; }

    ControlArray<ChartControl> TChart1{QStringLiteral("TChart1")};
    ControlArray<SonicClickButton> SonicClickGraphCmdBtn{QStringLiteral("SonicClickGraphCmdBtn")};
    QLabel* LabelBanner = nullptr;
    QLabel* lblEquilibrium = nullptr;
    QFrame* ShapeBannerBar = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    StatusBar* Status = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    bool RunIsRunning() const;
    bool HeatingTestIdle() const;
    void ToggleFullSize(int index, bool bRedraw);
    void DrawQuadCharts();
    void ShowGraphButtons();
    void LayoutGraphButtons();
    void UpdateChartTips();
    void ChartMouseMove(int chart, int x, int y);
    bool FetchCoolingData(QString& errMsg);
    void SaveClick();
    void ReportFailures();
    QString GraphFilePath(int graphType, const QString& baseName, const QString& extension) const;
    QVector<double> AnalyzedX(int set) const;
    QVector<double> AnalyzedY(int set) const;
    Variant AnalyzedCell(int set, int part) const;
    void ResetData();

    int mMode = kModeHeating;
    int mFullType = 1;
    bool mFullMode = false;
    int mFullChart = -1;
    std::array<int, 4> mSavedGeom{};
    int mLegendPos = 3;
    int mDeltaV = 0;
    int mChannel = 0;
    Variant mCurveRec, mTjRec, mPwrRec;
    std::array<float, 11> mChTable{};
    Variant mCoolingData, mAnalyzed, mMetsParams;
    int mSFCutoff = 0;
    QString mSaveBase, mSetupName;
    std::unique_ptr<clsGrInfo> mGrInfo;
    int mColorScheme = 4;
    bool mGrSaved = false;
    bool mNeedCoolingData = false;
    bool mLoaded = false;
    bool mActivated = false;
    bool mInToggle = false;
    bool mInDraw = false;
    bool mLeaving = false;  // saving after a hand-over and going back
    int mY0 = 0;
    QStringList mSavedFiles, mFailedFiles;
};
