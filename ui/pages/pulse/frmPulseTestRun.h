// "Power Pulse Test": runs die-attach pulse tests on the server's pulse
// engine with the conditions the single-test or multiple-test page built.
// Activation from a conditions page sets the engine up and starts the
// supply; Begin Test and Verify each start one test, whose Progress fills
// the 200-row result table per sub-test, the grid, the per-sub-test labels
// and the bin, and whose Completed returns the page to idle. Shift+Verify
// removes the last test again (from the data file too). Between tests the
// operator adjusts duration, magnitude, preload, measurement delay and servo
// gain, also by key. Begin Test with the repeat box ticked runs many tests:
// a repeat run (the same device at an interval, only every tenth test
// saved), a batch run (the items of a batch list) or a part-handler run (the
// handler feeds devices, each sorted into its bin); CmdKillerTest runs an
// endurance loop. Graphs opens the graph page on the tests of the run.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/Records.h"
#include "interface/generated/clsTestPulse.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <array>
#include <memory>

class CheckBox;
class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QTimer;
class SSDBGrid;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsCommPartHandler;

class frmPulseTestRun : public Form {
    Q_OBJECT
public:
    explicit frmPulseTestRun(QWidget* parent = nullptr);
    ~frmPulseTestRun() override;
    static frmPulseTestRun& Instance();
    static bool Exists();

    // Switches the supply off and leaves the page ready for its next entry.
    void Cleanup();
    // The impedance and nominal accuracy of the newest result of a sub-test:
    // result stays as it is without a result, else (Z, accuracy) with the
    // accuracy an empty text when the result's delta Tj is 0.
    void GetAccuracyEstimate(int16_t subTest, int16_t channel, Variant& result);
    void UpdateMeasureDelay(int32_t delay, bool bUpdateControls);
    bool KeysEnabled() const { return bKeysEnabled; }

    // The operator's commands.
    void BeginTest_Click();
    void Verify_Click(bool shiftHeld);
    void Stop_Click();
    void Home_Click();
    void Back_Click();
    void EditDatafile_Click();
    void Graphs_Click();
    void AccuracyEstimate_Click();
    void ShowKeyMap();
    void StepPulseCurrent(bool bUp, bool bMoveStepControl);
    void RepTest_Click();
    void TestSelect_Click();
    void KillerTest_Click();
    // Clears the outcome flags of the last test (before each new test).
    void ClearTestOutcome();

    // What the page shows and holds (tests read these).
    QString MessageText() const;
    bool MessageRed() const { return mMsgRed; }
    bool TestRunning() const { return bTestRunning; }
    bool PowerOn() const { return bPowerOn; }
    Variant TestInfo() const { return mTestInfo; }
    QString ResultRow(int subTest, int row) const;
    int RowCount() const { return mRowCount; }
    int CurrentRow() const { return mCurrentRow; }
    int NumTested() const { return mNumTested; }
    bool OutcomeFlag(const char* name) const;
    int16_t SenseMode() const { return mSenseMode; }
    bool ShowBins() const { return bShowBins; }
    bool AbortPending() const { return bAbortPending; }
    bool LoopActive() const { return bLoopActive; }
    int RepeatIndex() const { return mRepeatIndex; }
    int RepeatCount() const { return mRepeatCount; }
    // Whether the test of a grid row (from 1) was written to the data file.
    bool RowWritten(int row) const;
    // The part-handler commands of the last run, each as "<seconds> <command>
    // <data>" with the seconds of the monotonic clock since the run began.
    QStringList HandlerLog() const { return mHandlerLog; }
    // The engine's events, as the sink delivers them.
    void OnProgress(Variant& updateInfo, bool& bCancel);
    void OnUserMsg(QString& msg, bool& bErr);
    void OnCompleted(Variant& testState, bool bCanceled);

    modPageFrame::Banner Banner;
    QLabel* LabelBooster = nullptr;
    QLabel* LabelBoosterStatus = nullptr;
    QGroupBox* FrameMain = nullptr;
    QLabel* lblTestSelect = nullptr;
    ComboBox* cbTestSelect = nullptr;
    QLabel* lblRepTest = nullptr;
    QLabel* lblRepTestFld = nullptr;
    CheckBox* chkBoxRepTest = nullptr;
    QGroupBox* frmTestControl = nullptr;
    QLabel* LabelDuration = nullptr;
    TextBox* txtBoxPPDuration = nullptr;
    QLabel* LabelUnitsPPDuration = nullptr;
    QLabel* LabelPreload = nullptr;
    TextBox* TextPreload = nullptr;
    QLabel* LabelPreloadUnits = nullptr;
    QLabel* LabelCurrent = nullptr;
    TextBox* TextCurrent = nullptr;
    UpDown* UpDownCurrent = nullptr;
    QLabel* LabelUnitsPPMagnitude = nullptr;
    QLabel* LabelMeasureDelay = nullptr;
    TextBox* TextMeasureDelay = nullptr;
    UpDown* UpDownMeasureDelay = nullptr;
    QLabel* LabelMeasureDelayUnits = nullptr;
    QLabel* LabelServoGain = nullptr;
    TextBox* TextServoGain = nullptr;
    UpDown* UpDownServoGain = nullptr;
    QGroupBox* frmTestStatus = nullptr;
    QLabel* LabelDeviceID = nullptr;
    TextBox* TxtBoxDevId = nullptr;
    QLabel* LabelDataFile = nullptr;
    QLabel* LabelDataFileFld = nullptr;
    QLabel* LabelCurrSample = nullptr;
    QLabel* LabelCurrSampleValue = nullptr;
    QPlainTextEdit* txtBoxTestMsg = nullptr;
    QGroupBox* FrameBin = nullptr;
    QLabel* lblBinNum = nullptr;
    QLabel* lblBinNumFld = nullptr;
    SSDBGrid* GridMeasure = nullptr;
    QGroupBox* frmTestSummary = nullptr;
    ControlArray<OptionButton> optSubTest{QStringLiteral("optSubTest")};
    ControlArray<QLabel> lblTjDataFld{QStringLiteral("lblTjDataFld")};
    QLabel* lblSubTest = nullptr;
    QLabel* lblDeltaData = nullptr;
    SonicClickButton* cmdAccuracyEstimate = nullptr;
    SonicClickButton* SonicClickBeginTestBtn = nullptr;
    SonicClickButton* SonicClickStopTestBtn = nullptr;
    SonicClickButton* SonicClickVerifyBtn = nullptr;
    SonicClickButton* SonicClickEditDatafileBtn = nullptr;
    SonicClickButton* SonicClickGraphsBtn = nullptr;
    SonicClickButton* CmdKillerTest = nullptr;
    QTimer* TimerTc = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyPress(int& KeyAscii) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    bool TypingInBox() const;
    void FullInitialisation(const QString& prevName);
    void SetUpTest(bool reSetup);
    void RunOneTest();
    void StartPulseTest(int32_t startType);
    void IdleControls();
    void SetMsg(const QString& text, bool red);
    void SetMsgRed(bool red);
    // Results.
    void ResetResultsDisplay();
    void AddResultRow(int subTest, const QString& devId, const Variant& data);
    void FillMeasureGrid();
    void ShowSubTestValues();
    void ShowBin(const Variant& pf);
    void UndoLastTest();
    // Run parameters.
    void InitRunParams();
    void LoadOpParams();
    void SaveRunParams();
    void SaveMeasureDelay();
    void SetTestControlsEnabled(bool b);
    void TimerTick();
    void CurrentStep_Change();
    // Begin Test and Verify may start a test: no greying reason stands.
    bool StartAllowed() const;
    void EnableStartButtons(bool enable);
    void LeavePage(bool home);
    // Loops.
    void ShowLoopControls();
    void FillBatchItems();
    void RunRepeatLoop();
    void RunHandlerLoop();
    void EndHandlerRun(bool sound);
    bool WaitHandlerReady();
    QString SendBinAndEndOfTest();
    QString HandlerCmd(int32_t cmd, const Variant& data);
    void WaitTestDone();
    // Aborts the running test; asked = when (RealMs) the abort was asked for.
    void AbortTest(qint64 asked);
    bool ThinnedStep() const;
    // The letter of a batch item (1 = "A").
    static QString BatchLetter(int item);

    Rpc::WithEvents<_clsTestPulse> mTestPulse;
    std::shared_ptr<_clsCommPartHandler> mPartHandler;
    Variant mTestInfo, mSetupRet, mDataFileInfo, mCalibArray, mOpParams, mGraphData;
    std::array<PulseTestParams, 9> mSubTests{};
    int32_t mTestMode = 0;
    int16_t mSenseMode = 0;
    int mNumSubTests = 1;
    bool bShowBins = false;
    float mPulseMagnitude = 0;
    bool bMagnitudeOk = false;
    bool bTrRequired = false;
    bool bTestRunning = false;
    bool bPowerOn = false;
    bool bPowerRestart = false;
    bool bLoopActive = false;
    bool bStopRequested = false;
    int32_t mTestStartType = 0;
    bool bResetupPending = false;
    bool bFirstActivate = true;
    bool bSkipActivateGraph = false, bSkipActivateAccuracy = false, bSkipActivateKeyMap = false;
    bool bGraphStale = false;
    bool bFileHasData = false;
    bool bHistogram = false;
    bool bTimerAllowed = false;
    bool bAbortPending = false;
    int mNumTested = 0;
    bool bPulseError = false, bTrialPulse = false, bAbortCode = false, bCallTimed = false, bFailedMoreThan3 = false;
    int mBinNumber = 0, mNumBins = 0;
    // Results.
    std::array<std::array<QString, 201>, 9> mResultRows{};
    int mRowCount = 0;
    int mCurrentRow = 1;
    int mShownSubTest = 1;
    int mLastActiveSubTest = 1;
    // Loops.
    int32_t mRepeatCount = 0, mRepeatInterval = 0, mRepeatIndex = 1, mConsecutiveErrors = 0;
    int32_t mSaveEvery = 1;
    bool bBatch = false;
    bool bKillerRunning = false, bKillerStop = false;
    int16_t mBinToSend = 0;
    // The test in hand is written to the data file (set by StartPulseTest).
    bool bOutputThisTest = false;
    std::array<bool, 201> mRowWritten{};
    double mHandlerRunStart = 0;
    QStringList mHandlerLog;
    // Run parameters and keys.
    bool bKeysEnabled = false;
    int mLastCurrentStep = 500;
    float mRunDuration = -1.0f;
    bool bDurationFocused = false, bDevIdFocused = false;
    bool bInUpdateMeasureDelay = false, bInTick = false;
    bool mMsgRed = false;
};
