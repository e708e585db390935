// "Thermal Resistance Test - Graphs": the live and after-test graphs of a
// thermal resistance run. Four charts at once (Delta-Tj, heating current,
// heating voltage, Tj of one channel); a double click enlarges one, where
// more graph kinds, channel stepping, the measurement-delay pick on the Tj
// curve and the saving of pictures are offered. After the run the stored
// graph data of up to ten tests are stepped through.
//
// The run page hands it data with UpdateData / UpdatePwrData, the picture
// names with SaveBmpName / SetupFName, and calls TestCompleted at each test
// start and end while this page is active; it reaches the page by name
// ("frmResistTestGraphT") through modResistPages::Page and GoToPage, and may
// call these members by name (invokable methods and properties).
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
class _clsTestResist;
class clsGrInfo;

class frmResistTestGraphT : public Form {
    Q_OBJECT
    Q_PROPERTY(QString SetupFName READ SetupName WRITE SetupFName)
    Q_PROPERTY(QString SaveBmpName READ SaveBase WRITE SaveBmpName)
    Q_PROPERTY(QString FormBanner READ FormBanner WRITE SetFormBanner)
    Q_PROPERTY(bool GrSaved READ GrSaved WRITE SetGrSaved)
public:
    static frmResistTestGraphT& Instance();
    static bool Exists();
    explicit frmResistTestGraphT(QWidget* parent = nullptr);
    ~frmResistTestGraphT() override;

    static constexpr int kCharts = 4;

    // ---- what the run page calls (also by name, through the meta-object)
    Q_INVOKABLE void UpdatePwrData(const Variant& pwrData);
    Q_INVOKABLE void UpdateData(int ch, const Variant& grData);
    Q_INVOKABLE void RestoreFullMode(int index, bool bRedraw);
    Q_INVOKABLE void RestoreQuadMode(bool bRedraw);
    Q_INVOKABLE void TestCompleted();
    void SetupFName(const QString& name) { mSetupName = name; }
    void SaveBmpName(const QString& name);
    QString FormBanner() const;
    void SetFormBanner(const QString& text);
    bool GrSaved() const { return mGrSaved; }
    void SetGrSaved(bool saved) { mGrSaved = saved; }
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    // ---- the operator's actions
    void GraphCmdClick(int index);
    void ToggleGraphSize(int index, bool bRedraw);
    void LegendClick(int chart);
    // The measurement-delay pick: a click on point `valueIndex` of series 0
    // of the enlarged Tj chart.
    void SeriesClick(int chart, int seriesIndex, int valueIndex);
    void MarkTipText(int chart, QString& text);
    void Back();

    // ---- state, for the run page and tests
    bool FullMode() const { return mFullMode; }
    int FullChart() const { return mFullChart; }
    int FullType() const { return mFullType; }
    int QuadType() const { return mQuadType; }
    int Channel() const { return mChannel; }
    int ShownTest() const { return mShownTest; }
    int TestCount() const { return mTestCount; }
    int LegendPos() const { return mLegendPos; }
    QString SaveBase() const { return mSaveBase; }
    QString SetupName() const { return mSetupName; }
    int MeasureDelay() const;   // element 7 of the Tj set
    // The pictures written by the last Save, in order.
    const QStringList& SavedPictures() const { return mSavedPictures; }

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
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    bool RunIsRunning() const;
    bool RunMultiActive() const;
    void DrawGraph(int chart, int type);
    QString GraphTitleText(int type) const;
    void DrawFourUp();
    void ShowStoredTest();
    void UpdateBrowseButtons();
    void SetupButtons();
    void PlaceButtons();
    void SetChartHints();
    QString HintOf(int chart) const;
    int NextActiveChannel(int current) const;
    bool StepChannel();
    void ChartMouseMove(int chart, int x, int y);
    // Picture saving.
    void SaveClick();
    void GetSaveChoices(QStringList& captions, QList<int>& types) const;
    bool SaveGraphImage(int chart, int graphType, int imgType, const QString& base, bool white, QString& failed);
    QString BuildGraphFileName(int graphType, const QString& base, const QString& ext) const;

    bool mFullMode = false;
    int mFullChart = -1;
    int mFullType = 1;
    int mQuadType = 1;
    int mLegendPos = 3;
    std::array<int, 4> mSavedGeom{};
    int mDeltaV = 0;
    int mDataChannel = 0;
    Variant mDeltaTjSet, mPwrSet, mTjSet;
    Variant mChLevels;
    int mChannel = 0;
    QString mSaveBase, mSetupName;
    int mShownTest = 0;
    int mTestCount = 0;
    std::shared_ptr<_clsTestResist> mTestResist;
    std::unique_ptr<clsGrInfo> mGrInfo;
    int mColorScheme = 4;
    bool mActivated = false;
    bool mGrSaved = false;
    bool mInDraw = false;
    bool mInToggle = false;
    int mY0 = 0;
    QStringList mSavedPictures;
};
