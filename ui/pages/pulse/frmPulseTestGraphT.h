// "Power Pulse Test - Graphs": the curves of one test of the last pulse run.
// Four charts at once (delta Tj, heating current, heating voltage, the
// histogram of the pass/fail quantity); a double click enlarges one, where
// the graph kinds can be switched, pictures saved, and a click on the delta
// Tj curve makes that time the measurement delay of the setup. With more
// than one test the operator steps through them; each test's data come from
// the pulse engine.
//
// The run page hands the data with UpdateData, the picture names with
// SaveBmpName / SetupFName, and on leaving sets GrSaved and RestoreQuadMode.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

#include <QStringList>

#include <array>
#include <memory>

class ChartControl;
class QFrame;
class QLabel;
class SonicClickButton;
class StatusBar;
class _clsTestPulse;
class clsGrInfo;

class frmPulseTestGraphT : public Form {
    Q_OBJECT
public:
    static frmPulseTestGraphT& Instance();
    static bool Exists();
    explicit frmPulseTestGraphT(QWidget* parent = nullptr);
    ~frmPulseTestGraphT() override;

    static constexpr int kCharts = 4;

    // ---- what the run page calls
    void SaveBmpName(const QString& name);
    void SetupFName(const QString& name) { mSetupName = name; }
    void UpdateData(Variant& grData, bool& bHisto, bool& bRedraw);
    void RestoreQuadMode();
    bool GrSaved() const { return mGrSaved; }
    void SetGrSaved(bool saved) { mGrSaved = saved; }

    // ---- the operator's actions
    void GraphCmdClick(int index);
    void ToggleChart(int index);
    void LegendClick(int chart);
    void SeriesClick(int chart, int seriesIndex, int valueIndex);
    // The measurement-delay pick at x milliseconds on the enlarged delta Tj
    // chart (the X value of the clicked point).
    void DelayClickAt(float xMs);
    void ShowNextTest(bool wrap);
    void ShowPreviousTest(bool wrap);
    void Back();

    // ---- state, for tests
    bool FullMode() const { return mFullMode; }
    int FullChart() const { return mFullChart; }
    int FullType() const { return mFullType; }
    int HistoType() const { return mHistoType; }
    int CurrentTest() const { return mCurTest; }
    int NumTests() const { return mNumTests; }
    bool HistoOnly() const { return mHistoOnly; }
    int MeasureDelay() const;
    QString SaveBase() const { return mSaveBase; }
    QString GraphTitleText(int type) const;
    // The pictures written by the last Save, in order.
    const QStringList& SavedPictures() const { return mSavedPictures; }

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
    void DrawChart(int chart, int type);
    void DrawHistogram(ChartControl& chart, int type);
    void DrawAll();
    int ChartType(int index) const;
    void ToggleFullSize(int index);
    void ShowGraphButtons();
    void SetTestNavButtons();
    void LoadTestGraph();
    void ChartMouseMove(int chart, int x, int y);
    void SaveClick();
    void BuildSaveGraphList(QStringList& labels, QList<int>& types) const;
    bool SaveGraphPicture(int chart, int type, int format, const QString& base, bool white, QString& failed);

    bool mMvFlag = false;
    int mPlotCh = 0, mSenseType = 0, mCurTest = 1, mNumTests = 0;
    Variant mDeltaData, mPwrData, mHistoData;
    bool mHistoRequested = false, mHistoValid = false, mHistoOnly = false;
    int mHistoType = 0, mFullType = 1;
    bool mFullMode = false;
    int mFullChart = -1;
    std::array<int, 4> mSavedGeom{};
    bool mLoaded = false, mActivated = false;
    QString mSaveBase, mSetupName;
    std::unique_ptr<clsGrInfo> mGrInfo;
    int mColorScheme = 4;
    int mLegendPos = 3;
    bool mGrSaved = false;
    std::shared_ptr<_clsTestPulse> mTestPulse;
    bool mInDraw = false;
    int mY0 = 0;
    QStringList mSavedPictures;
};
