// "Thermal Resistance Test": the page on which a steady-state thermal
// resistance run takes place. Its first activation reads the setup back from
// the server and starts the run (a matrix in one call, a list test by test,
// with the wind-tunnel and chamber commands and their waits); from then on the
// engine's eight events drive it: test starts, samples, power readings,
// messages, the end of each test (list continuation and the life-test
// repeat), the end or abort of the run and the hand-over to a heating
// characterization. The operator can change the measurement delay, the servo
// gain and, in current- or power-controlled matrix runs, the power; stop the
// current test or all tests; and open the graph page, the accuracy estimate
// and the key-code window, which are found by name.
//
// A Stop All whose end the engine has not confirmed within 5 s shows "Abort
// timed out." and keeps the page stopping (no Home, Back or new start) until
// the engine's Completed or Abort arrives.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestResist.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <QStringList>

#include <array>
#include <memory>

class CheckBox;
class OptionButton;
class QPushButton;
class QGroupBox;
class QLabel;
class SSDBGrid;
class SonicClickButton;
class TextBox;
class UpDown;

class frmResistTestRun : public Form {
    Q_OBJECT
    Q_PROPERTY(bool IsRunning READ IsRunning)
    Q_PROPERTY(int NumTests READ NumTests)
    Q_PROPERTY(bool MultiActive MEMBER MultiActive)
public:
    explicit frmResistTestRun(QWidget* parent = nullptr);
    ~frmResistTestRun() override;
    static frmResistTestRun& Instance();
    static bool Exists();

    // Public members the other resistance pages use.
    bool IsRunning() const { return mRunning; }
    int NumTests() const { return mNumTests; }
    Q_INVOKABLE Variant TargetTemp() const { return Variant(mTargetTemp); }
    Q_INVOKABLE void SendQueryResponse(bool bResponse) { mQueryAnswer = bResponse; }
    Q_INVOKABLE void UpdateMeasureDelay(int delay, bool bSetSpin);
    Q_INVOKABLE void LoadEquilLabel(int ch, QLabel* lbl);
    Q_INVOKABLE void GetAccuracyEstimate(int ch, Variant& result);
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;
    Q_INVOKABLE void KillTest();

    Variant GraphData;
    Variant PwrGraphData;
    bool MultiActive = false;

    // Controls.
    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameChannelSummary = nullptr;
    ControlArray<OptionButton> OptionSelectedChannel{QStringLiteral("OptionSelectedChannel")};
    ControlArray<QLabel> LabelChSummaryFld{QStringLiteral("LabelChSummaryFld")};
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* cmdAccuracyEstimate = nullptr;
    QGroupBox* FrameAuxTCouples = nullptr;
    ControlArray<QLabel> LabelTCouple{QStringLiteral("LabelTCouple")};
    ControlArray<QLabel> LabelAuxTCouple{QStringLiteral("LabelAuxTCouple")};
    QGroupBox* FrameLookup = nullptr;
    QLabel* LabelLookupAirFlow = nullptr;
    QLabel* LabelLookupAirflowFld = nullptr;
    QLabel* LabelLookupAirflowUnits = nullptr;
    QLabel* LabelLookupTemp = nullptr;
    QLabel* LabelLookupTempFld = nullptr;
    QLabel* LabelLookupTempUnits = nullptr;
    QGroupBox* FrameTestStatus = nullptr;
    QLabel* LabelCurrTestFld = nullptr;
    QLabel* LabelCurrSampleValue = nullptr;
    QLabel* LabelMeasureDelay = nullptr;
    TextBox* TextMeasureDelay = nullptr;
    UpDown* UpDownMeasureDelay = nullptr;
    QLabel* LabelMeasureDelayUnits = nullptr;
    QLabel* LabelServoGain = nullptr;
    TextBox* TextServoGain = nullptr;
    UpDown* UpDownServoGain = nullptr;
    QLabel* LabelPwr = nullptr;
    TextBox* TextPwr = nullptr;
    UpDown* UpDownPwr = nullptr;
    QLabel* LabelPwrType = nullptr;
    QLabel* LabelLifeTest = nullptr;
    QLabel* LabelLifeTestFld = nullptr;
    QLabel* LabelEquilibrium = nullptr;
    QLabel* LabelMsg = nullptr;
    QLabel* LabelBooster = nullptr;
    QLabel* LabelBoosterStatus = nullptr;
    QLabel* LabelRadiantLEDpwr = nullptr;
    SSDBGrid* GridMeasure = nullptr;
    SonicClickButton* SonicClickGraphsBtn = nullptr;
    SonicClickButton* SonicClickStopTestBtn = nullptr;
    SonicClickButton* SonicClickStopAllTestsBtn = nullptr;
    SonicClickButton* SonicClickEditDatafileBtn = nullptr;

    // Commands, as the buttons and keys run them.
    void StopTest_Click();
    void StopAllTests_Click();
    void Home_Click();
    void Back_Click();
    void Graphs_Click();
    void AccuracyEstimate_Click();
    void EditDatafile_Click();
    int SelectedChannel() const;
    // The start-up's preparation of the page before the run starts: the setup
    // read back, the displays, buttons, tuning and power controls reset.
    void PrepareDisplays();

    // State the tests look at.
    bool IsStopping() const { return mStopping; }
    bool StartPending() const { return mStartPending; }
    int CurrTest() const { return mCurrTest; }
    int SampleCount() const { return mSampleCount; }
    int RepeatsDone() const { return mRepeatsDone; }
    QString MeasRow(int ch, int row) const;
    Variant PowerTable() const { return mPowerTable; }
    int PwrScale() const { return mPwrScale; }
    int PwrStep() const { return mPwrStep; }
    // The events as the page handled them, in order (one entry per kind and
    // run of Progress).
    const QStringList& EventLog() const { return mEventLog; }
    void ClearEventLog() { mEventLog.clear(); }

    // The engine's events (the sink calls these; tests may too).
    void mTestResist_StartTst(Variant& startData, bool& bCancel);
    void mTestResist_Progress(Variant& updateInfo, bool& bCancel);
    void mTestResist_ProgressPwr(Variant& updateInfo, bool& bCancel);
    void mTestResist_UserMsg(const QString& msg, bool bErr);
    void mTestResist_Completed(bool bCanceled);
    void mTestResist_Abort(Variant& errmsg);
    void mTestResist_EndTst(bool bMoreTests);
    void mTestResist_StartHCafterRT(Variant& PassData);

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void StartUp();
    bool StartListTest();
    void ResumeAfterHc();
    void LoadOpParams();
    void EnableTuningControls();
    void PreparePowerControls();
    void ScalePowerSpin();
    void InitPowerSpin(float power);
    void SetPowerSpinValue(float power);
    void UpdatePwrTxtBox(const QString& text);
    void PwrSpin_Change();
    void TextPwr_Change();
    void TextMeasureDelay_Change();
    void TextServoGain_Change();
    void ClearRunDisplay();
    void FillMeasureGrid(int ch);
    void ShowAuxReadings(int ch);
    void ChannelOption_Click(int index);
    void NextChannel();
    bool QueryStopTest();
    bool QueryStopAll();
    void SaveSetupFile();
    void LeavePage(bool home);
    bool RefuseWhileStopping();
    void EndStopping();
    void ShowRunEnded();
    void FinishRun();
    void BuildPowerTable();
    int MatrixRowOfTest(int test) const;
    void ScuttleQuery();
    void NotifyGraphTestCompleted();
    Form* GraphPage() const;
    Form* AccuracyDialog() const;
    bool IsActiveForm(Form* f) const;
    bool ShowWaitDialog(const QString& name, Form* owner);
    void Log(const QString& e);
    float MatrixTargetTj(int test) const;

    Rpc::WithEvents<_clsTestResist> mTestResist;
    bool mStartPending = true;
    bool mRunning = false;
    bool mStopping = false;
    bool mPageLive = false;
    bool mListRun = false;
    bool mRepeatList = false;
    int mRepeatCnt = 0;
    int mRepeatInterval = 0;
    int mRepeatsDone = 0;
    bool mStopAllRequested = false;
    bool mQueryOpen = false;
    bool mQueryAnswer = false;
    bool mGraphsOpen = false;
    bool mAccuracyOpen = false;
    int mCurrTest = 0;
    int mNumTests = 0;
    int mSampleCount = 0;
    Variant mActiveChs;
    int mActiveCount = 0;
    bool mAllEquil = false;
    Variant mChRows;
    Variant mChEquil;
    Variant mAuxTemps;
    Variant mAuxThetas;
    std::array<std::array<QString, 201>, 9> mMeasRows{};
    Variant mCalArray;
    Variant mSysInfo;
    Variant mOpParams;
    int mPwrMode = 0;
    Variant mTestRows;
    int mPwrScale = 1;
    int mPwrSpinMax = 0;
    int mPwrSpinMin = 0;
    int mPwrStep = 1;
    qint64 mPwrPressTick = 0;
    bool mPwrSpinQuiet = false;
    float mTargetTemp = -1.0f;
    QString mTempCmd;
    float mTargetWind = 0.0f;
    QString mWindCmd;
    Variant mSavedSetup;
    Variant mPowerTable;
    bool mDelayBusy = false;
    bool mPwrTextBusy = false;
    bool mLeaving = false;
    // The start-up is under way (its waits show modal dialogs, whose closing
    // activates the page again).
    bool mStarting = false;
    // The life-test repeat wait between two passes is under way.
    bool mRepeatWaiting = false;
    // The run options of the first start, handed again to each life-test pass.
    bool mRunExtDcCheck = false;
    bool mRunNoRangeShift = false;
    bool mRunTjHiRangeLock = false;
    QStringList mEventLog;
};
