// "Heating Characterization Test": runs one heating characterization on the
// heating engine, or replays a stored one, shows its records (the newest 400),
// state lights, equilibrium and messages, and hands the curves and the
// analysis to the graph page. Entered from the recalibration page (a new
// test), from the set-up page (a review), and from the resistance or power
// cycling run pages (hand-over states in the program-wide state).
//
// Sound behaviour kept where the page would otherwise misbehave:
//  - a run starts only on a fresh entry (from the set-up or recalibration
//    page, or a hand-over); after a stop, a failed start or an ended test, a
//    closing dialog or any other activation starts nothing by itself;
//  - after "Abort timed out." the page stays stopping (no Home, Back or new
//    start) until the engine's Abort or Completed arrives;
//  - messages are suppressed and merged by the monotonic clock, so midnight
//    drops nothing.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <QStringList>

#include <array>

class QGroupBox;
class QLabel;
class SSDBGrid;
class SonicClickButton;
class TextBox;

class frmHeatingCharTestRun : public Form {
    Q_OBJECT
    Q_PROPERTY(bool IsRunning READ IsRunning)
public:
    explicit frmHeatingCharTestRun(QWidget* parent = nullptr);
    ~frmHeatingCharTestRun() override;
    static frmHeatingCharTestRun& Instance();
    static bool Exists();

    static constexpr int kMaxRecords = 400;

    Q_INVOKABLE Variant TargetTemp() const { return Variant(mTargetTemp); }
    bool IsRunning() const { return mRunning; }
    Q_INVOKABLE Variant grData() const { return mGrData; }
    Q_INVOKABLE Variant grPwrData() const { return mGrPwrData; }
    Q_INVOKABLE void LoadEquilLabel(QLabel* lbl);
    Q_INVOKABLE bool GetCoolingData(Variant& grData, QString& errmsg);
    void SendHCQueryResponse(bool& bResp) { mQueryAnswer = bResp; }
    Q_INVOKABLE void ResetFirstTime() { mFirstTime = true; mEntryFresh = true; }
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    modPageFrame::Banner Banner;
    QLabel* LabelDataFile = nullptr;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameTestStatus = nullptr;
    QGroupBox* FrameLookup = nullptr;
    QLabel* LabelLookupAirFlow = nullptr;
    QLabel* LabelLookupTemp = nullptr;
    QLabel* LabelLookupAirflowFld = nullptr;
    QLabel* LabelLookupTempFld = nullptr;
    QLabel* LabelLookupAirflowUnits = nullptr;
    QLabel* LabelLookupTempUnits = nullptr;
    QLabel* LabelHeatingLED = nullptr;
    QLabel* LabelShortCooling = nullptr;
    QLabel* LabelMidCooling = nullptr;
    QLabel* LabelFinalCooling = nullptr;
    ControlArray<QLabel> StateLite{QStringLiteral("StateLite")};
    QLabel* LabelCurrSample = nullptr;
    QLabel* LabelCurrSampleValue = nullptr;
    QLabel* LabelServoGain = nullptr;
    TextBox* TextServoGain = nullptr;
    QLabel* LabelMeasureDelay = nullptr;
    TextBox* TextMeasureDelay = nullptr;
    QLabel* LabelMeasureDelayUnits = nullptr;
    QLabel* LabelBooster = nullptr;
    QLabel* LabelBoosterStatus = nullptr;
    QLabel* LabelEquilibrium = nullptr;
    QLabel* LabelMsg = nullptr;
    QLabel* LabelRadiantLEDpwr = nullptr;
    SSDBGrid* GridMeasure = nullptr;
    SonicClickButton* SonicClickStopTestBtn = nullptr;
    SonicClickButton* SonicClickGraphsBtn = nullptr;

    // Buttons (the keys call them too, also while greyed).
    void StopTest_Click();
    void Back_Click();
    void Home_Click();
    void Graphs_Click();
    void ShowMETSParamsDialog();

    // The display routines.
    void AddRecordLine(const QString& line);
    void RefreshMeasureGrid();
    void ClearTestDisplay();
    void ShowStateLights(bool bAllRed);
    void ShowUserMsg(const QString& msg, bool bErr, bool bPriority);

    // The engine's events (the sink calls these; tests may too).
    void mTestHeatingChar_StartTst(Variant& startData, bool& bCancel);
    void mTestHeatingChar_Progress(Variant& updateInfo, bool& bCancel);
    void mTestHeatingChar_ProgressPwr(Variant& updateInfo, bool& bCancel);
    void mTestHeatingChar_ProgressState(int32_t currState, int16_t currCollect);
    void mTestHeatingChar_ProgressReview(const VBArray& updateInfo);
    void mTestHeatingChar_UserMsg(const QString& msg, bool bErr, bool bPriority);
    void mTestHeatingChar_EndTst();
    void mTestHeatingChar_Completed(bool bCanceled);
    void mTestHeatingChar_Abort(Variant& errmsg);
    void mTestHeatingChar_TestDataNowSaved();

    // State the tests look at.
    int RecordCount() const { return mRecordCount; }
    QString RecordLine(int i) const { return i >= 1 && i <= kMaxRecords ? mRecords[size_t(i)] : QString(); }
    int32_t CurrentState() const { return mState; }
    int16_t CollectCount() const { return mCollect; }
    bool IsStopping() const { return mStopping; }
    bool DataComplete() const { return mDataComplete; }
    bool NeedsAnalysis() const { return mNeedsAnalysis; }
    Variant AnalysisData() const { return mAnalysisData; }
    int AnalysisCount() const { return mAnalysisCount; }
    int LightColor(int i) const;
    const QStringList& EventLog() const { return mEventLog; }
    // The state tags of the records of the run, a repeat shown once.
    const QStringList& TagsSeen() const { return mTagsSeen; }
    void ClearEventLog() { mEventLog.clear(); }
    // Seconds the stop protocol waits for the engine.
    void SetStopWait(double seconds) { mStopWait = seconds; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    bool StartHeatingRun();
    bool QueryStopTest();
    bool LeaveRunPage();
    void CleanupHeatingTest();
    void LoadOpParams();
    void InitStatusFields();
    void NotifyGraphTestCompleted();
    void ScuttleQuery();
    Form* GraphPage() const;
    bool GraphPageActive() const;
    void Navigate(bool home);
    void Log(const QString& e);

    Rpc::WithEvents<_clsTestHeatingChar> mTestHeatingChar;
    bool mFirstTime = true;
    bool mEntryFresh = true;
    bool mRunning = false;
    bool mStopping = false;
    bool mLeaving = false;
    bool mGraphOpen = false;
    bool mDataComplete = false;
    bool mCoolingData = false;
    bool mCoolingDelivered = false;
    bool mNeedsAnalysis = false;
    int mReviewMode = 0;
    int32_t mState = 0;
    int16_t mCollect = 0;
    bool mAtEquil = false;
    int mChannel = 0;
    QString mDataBaseName;
    float mTargetTemp = 0;
    float mTargetWind = 0;
    QString mTempCmd, mWindCmd;
    double mRunStart = 0;
    QString mLastRecord;
    bool mQueryAnswer = false;
    bool mQueryPending = false;
    std::array<QString, kMaxRecords + 1> mRecords{};
    int mRecordCount = 0;
    Variant mOpParams;
    double mLastMsgTime = -1e9;
    QString mLastMsg;
    bool mMerged = false;
    Variant mGrData, mGrPwrData, mAnalysisData;
    int mAnalysisCount = 0;
    double mStopWait = 5.0;
    QStringList mEventLog;
    QStringList mTagsSeen;
};
