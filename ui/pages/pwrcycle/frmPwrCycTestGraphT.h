// The power cycling graph page: four charts of one port (the junction
// temperature rise curves, the pulse current, the heating power and the
// Z-Rel history). The run page hands the first data set over; stepping
// from port to port fetches each port's set from the engine, skipping
// ports that have failed. A double click enlarges one chart, where F keys
// switch the graph type and pictures are saved.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/graphing/GrArray.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"

#include <QStringList>

#include <array>
#include <memory>

class ChartControl;
class QFrame;
class QLabel;
class SonicClickButton;
class StatusBar;
class _clsTestPwrCycle;
class clsGrInfo;

class frmPwrCycTestGraphT : public Form, public modPwrCycPages::GraphPageLink {
    Q_OBJECT
public:
    static frmPwrCycTestGraphT& Instance();
    static bool Exists();
    explicit frmPwrCycTestGraphT(QWidget* parent = nullptr);
    ~frmPwrCycTestGraphT() override;

    static constexpr int kCharts = 4;

    // What the run page calls.
    void SetSaveBmpName(const QString& name) override;
    void SetSetupFName(const QString& name) override { msSetupFName = name; }
    bool isFullScreenMode() const override { return mbFullScreen; }
    void DrawPwrCycHistoryPlot(ChartControl& chart);
    // The history block's impedance and hours tables as the plot's one
    // table (port row, evaluation, 1 = Z / 2 = hours); not an array when
    // either is missing.
    static GrArray HistoryTable(const Variant& history);
    void ErasePPPwrDataArray() override { mPowerData = Variant(); }
    void UpdateData(const Variant& data, bool bHisto, bool bRedraw) override;
    void RestoreQuadMode() override;
    bool GrSaved() const { return mbGrSaved; }
    void SetGrSaved(bool saved) override { mbGrSaved = saved; }

    // The operator's actions.
    void GraphCmdClick(int index);
    void SwitchGraphLayout(int index);
    void ChartDblClick(int index);
    bool SelectPort(int step);
    void Back_Click();

    // State, for tests.
    int FullChart() const { return miFullChart; }
    int FullGraphType() const { return mlFullGraphType; }
    int HistoryGraphType() const { return mlHistoryGraphType; }
    int PortNum() const { return miPortNum; }
    int PortPos() const { return miPortPos; }
    int PortCount() const { return miPortCount; }
    bool HistoryOnly() const { return mbHistoryOnly; }
    QString SaveBmpName() const { return msSaveBmpName; }
    Variant PowerDataForTest() const { return mPowerData; }
    QString GraphTitleText(int type) const;
    // The save dialog's captions and their graph types, in order.
    void BuildSaveList(QStringList& captions, QList<int>& types) const;
    // Where the picture of a graph type goes ("" for none).
    QString GraphFilePath(int type, const QString& name, const QString& ext) const;
    const QStringList& SavedPictures() const { return mSavedPictures; }
    void PlotPwrCycGraph(int chart, int type);

    ControlArray<ChartControl> TChart1{QStringLiteral("TChart1")};
    ControlArray<SonicClickButton> SonicClickGraphCmdBtn{QStringLiteral("SonicClickGraphCmdBtn")};
    QLabel* LabelBanner = nullptr;
    QFrame* ShapeBannerBar = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    StatusBar* Status = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void FetchPortGraphData();
    void ToggleOneGraph(int index);
    void DrawQuad(int chart3Type);
    void UpdatePortButtons();
    void UpdateSaveButton();
    void SaveClick();
    bool SaveChartPicture(int chart, int type, int format, const QString& name, bool bWhite);
    void ChartMouseMove(int chart, int x, int y);

    std::shared_ptr<_clsTestPwrCycle> mTestPwrCyc;
    QString msSaveBmpName, msSetupFName;
    int miPortNum = 0, miSenseType = 0, miPortPos = 1, miPortCount = 0;
    Variant mCurveData, mPowerData, mHistoryData;
    bool mbWithHistory = false, mbHistoryAvail = false, mbHistoryOnly = false;
    int mlHistoryGraphType = 0;
    bool mbFullScreen = false;
    int miFullChart = -1;
    int mlFullGraphType = 1;
    std::array<int, 4> mSavedFrame{};
    std::unique_ptr<clsGrInfo> mGrInfo;
    int miColorScheme = 4;
    int miLegendPos = 3;
    bool mbLegendInit = false;
    bool mbGrSaved = false;
    bool mbLoaded = false;
    bool mbDrawing = false;
    int mY0 = 0;
    QStringList mSavedPictures;
};
