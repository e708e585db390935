// The thermal resistance test engine: one steady-state test per condition of
// a list or of a power x air-flow matrix, each heating the device until every
// active sense channel is at equilibrium. SetUp in phases loads the
// conditions and prepares the run; Run arms the one-shot Ticker, whose tick
// runs the whole sequence (read rounds every 15 s, power checks, progress,
// equilibrium detection, data files) and reports through the events.
#pragma once

#include "interface/generated/clsTestResist.h"
#include "platform/clock/Ticker.h"
#include "server/engines/resist/clsRecal.h"
#include "server/io/serial/clsCommDevices.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class clsTestResist : public _clsTestResist {
public:
    clsTestResist();
    ~clsTestResist() override;

    bool RUNNING() override;
    int16_t TestMode() override;
    QString RelayFile() override;
    void let_RelayFile(const QString& value) override;
    bool RelayLookup() override;
    int16_t RecalType() override;
    void let_RecalType(int16_t value) override;
    Variant SelRelayKeys() override;
    Variant WindKeys() override;
    int16_t WindUnits() override;
    Variant TempKeys() override;
    Variant RelayKeys() override;
    int16_t ConditionsType() override;
    bool RepeatList() override;
    void let_RepeatList(bool value) override;
    int16_t RepeatListInterval() override;
    int16_t RepeatListCnt() override;
    bool TempLookup() override;
    void let_TempLookup(bool value) override;
    void let_TSServoGain(int16_t& value) override;
    bool WindLookup() override;
    void let_WindLookup(bool value) override;
    int16_t CommType() override;
    int32_t CommFlags() override;
    bool UseWindTable() override;
    bool UseTempTable() override;
    void let_TestPwr(float value) override;
    QString GetTempLookupFilePath() override;
    QString GetWindLookupFilePath() override;
    void Recalibrate(const QString& sRelayCode, const Variant& RecalType, Variant& indata, Variant& retData,
                     Variant& RetMsg) override;
    void Abort_Run() override;
    void GoToNextTest() override;
    void Run(bool bListTest) override;
    bool ResumeAfterHc() override;
    void GetActiveChannels(const QString& sRelayCode, VBArray& arrChan) override;
    bool CheckComm(QString& RetMsg) override;
    void SetUp(const Variant& indata, QString& errmsg) override;
    void CleanupTests() override;
    void Cleanup() override;
    void SetRepeatList(int16_t nRepeats, int16_t nInterval) override;
    bool PrevRecal(const QString& sRelayCode) override;
    QString GetTaskInfo(int16_t& RecalType) override;
    void SendCommCmds(float& targetTemp, float& targetWind, QString& commTempCmd, QString& commWindCmd,
                      QString& RetMsg) override;
    void GetTestGrData(int16_t testNum, Variant& grData, Variant& grPwrData) override;
    void GetRecals(const Variant& sRelayCode, Variant& vRecals) override;
    Variant RecalAll(const Variant& RecalType, int16_t tcCode, QString& RetMsg) override;
    Variant TestActiveChs() override;
    bool IsTestMultiActive(int16_t& testNum) override;
    void SetHcAfterRtStatus(bool& bStatus) override;

    // The most tests the graph store keeps.
    static constexpr int16_t kGrMaxResistTests = 10;
    // The largest power (W) the automatic junction-temperature controller may
    // set, whatever its arithmetic asks for.
    static float AutoTjPowerCap();

    // For tests: the per-channel equilibrium state and the table sizes.
    bool IsChAtEquil(int16_t ch) const;
    bool IsAllAtEquil() const;
    int16_t ReadCount() const { return mReadCount; }
    QString EqxName() const { return mEqxName; }
    float DevicePower() const { return mDevicePower; }
    const VBArray& RthSmoothHistory() const { return mRthSmooth; }

private:
    struct TjCtrlRec {
        float lastPowerCheck = 0.0f;
        float tj0 = 0.0f, tr0 = 0.0f;
        int16_t riseRead = 0;
        float integral = 0.0f;
        float gainI = 0.0f, gainP = 0.0f;
        int16_t adjLog[3] = {0, 0, 0};
        float errHist[6] = {0, 0, 0, 0, 0, 0};
    };
    struct MatrixTest {
        float pwr = 0.0f, flow = 0.0f;
    };
    struct ListTest {
        float pwr = 0.0f, flow = 0.0f, temp = 0.0f;
        bool ch[9] = {};
        QString relayCode;
    };

    void mwTicker_Tick();
    // Run loop (the body of the tick).
    void RunTestLoop();
    bool StartNextTest();
    // False when the power check stops the test; reason then holds its text.
    bool CheckTestPower(bool readWarning, QString& reason);
    bool EndCurrentTest(bool& errorFlag, bool force);
    void FinishTest(int32_t code, bool& moreTests, QString& message, bool save);
    void SaveTestResults(int32_t code, QString& message);
    void CleanupAbort();
    bool IsTestDone();
    void SetNextProgressTime();
    bool IsProgressDue() const;
    bool IsReadDue() const;
    void IdleUntilDue();
    // The safe state at an end of the run; what it could not switch is told
    // to the client. True when every step was switched.
    bool EndInSafeState();
    QString mSafeStateFailure;   // what the last failed safe state of this tick could not switch
    // Reads and control.
    void TakeTjTestReads(VBArray& readings, QString& errText);
    void AutoTjController(QString& errText);
    void Compute(float e, float target, float P);
    Variant GetChEquilFlags() const;
    void GetAuxChData(Variant& temps, Variant& resists);
    void GetAuxChValue(int kind, int16_t ch, QString& temp, QString& resist);
    // Device commands.
    QString SetCommCmds(float& targetTemp, float& targetWind, QString& tempCmd, QString& windCmd);
    void SendFlow(float flow, int16_t units);
    // Hand-over to a heating characterization.
    void BeginHcAfterRt();
    QString GetHtgCharFileName();
    // Set-up.
    QString SetupMatrixTests();
    QString SetupListTests();
    void SetSelChannels(const bool* selChs, int n);
    void ParseTestList(const VBArray& lines);
    // The first line of the condition list that cannot make a test, as a
    // message naming the line, the field and what it must hold; empty when
    // every line can.
    QString CheckTestList(const VBArray& lines) const;
    void FillSwArrayList();
    void FillRelayCodeList();
    bool ListHasTemp() const;
    QString CheckLookups();
    void PrepareTestRun(QString& errmsg);
    void SetupTest(bool checkSupply, int16_t& testNum, int16_t& numTests, int32_t& errCode, QString& errmsg);
    void NewTestTables();
    // Equilibrium, files, graph data.
    void NewTables(VBArray& readings);
    Variant WriteRTData(bool bFinal, bool bTjAbort, QString& errmsg);
    void WriteBlockHeader(class VBLineWriter& w);
    Variant PackGraphData(QString& errmsg);
    void StoreTestGrData(int16_t testNum, const Variant& grData, const Variant& grPwrData);
    void ReadTestGrData(int16_t testNum, Variant& grData, Variant& grPwrData);
    bool IsList() const { return mCondKind == 1; }
    float TestFlowOf(int16_t t) const;
    int16_t ListAirFlowUnits() const;

    Ticker mwTicker;
    std::unique_ptr<clsRecal> mRecal;
    std::unique_ptr<clsCommDevices> mDevices;

    bool mRunning = false;
    bool mAbort = false;
    bool mNextTest = false;
    bool mListRun = false;
    int16_t mReqServoGain = 0;
    bool mGainRequested = false;
    bool mRepeat = false;
    int16_t mRepeatInterval = 0, mRepeatCount = 0, mPass = 1;
    bool mCheckSupply = false;
    bool mResuming = false;
    // The compliance phase 3 of the set-up applied (element 4), applied again
    // when the sequence resumes after a heating characterization.
    int16_t mCompliance = 0;
    bool mRunFinished = false;
    bool mHcRequested = false;
    int16_t mCondKind = 1;
    int16_t mCurTest = 0, mNumTests = 0;
    std::vector<float> mTestPowers{0.0f};
    std::vector<ListTest> mListTests{ListTest{}};
    std::vector<MatrixTest> mMatrixTests{MatrixTest{}};
    VBArray mActiveChs = VBArray(VarType::Boolean, 1, 8);
    int16_t mNumActiveChs = 0;
    float mTestFlow = -1.0f, mTestTemp = 0.0f;
    bool mTjLimitHit = false;
    // What the junction that passed the limit says of its device (a junction
    // at a rail), "" when nothing.
    QString mTjLimitCause;
    // Read cycles in a row at which an active junction read below Tr beyond
    // the reference's tolerance, and the warning then due ("" none).
    int mBelowRefReads = 0;
    QString mBelowRefWarning;
    // The Parts' text of a test ended at the junction-temperature limit, with
    // that cause after it.
    QString TjLimitText() const;
    float mTrAtStart = 0.0f;
    int16_t mReadCount = 0;
    // Read rounds in a row without port current.
    int16_t mNoCurrentRounds = 0;
    static constexpr int16_t kNoCurrentRoundsToStop = 4;
    float mNextReadTime = 0.0f, mNextProgressTime = 0.0f;
    float mDevicePower = 0.0f;
    QString mPowerText;
    float mLastTestPower = 0.0f;
    TjCtrlRec mTjCtrl;
    bool mCallerSendsCmds = false;
    bool mEquilToneDone = false;
    // Read-round data.
    VBArray mTjReads = VBArray::Singles(0, 10);
    VBArray mVjReads = VBArray::Singles(0, 8);
    VBArray mLastReads = VBArray::Singles(0, 8);
    VBArray mMaxRise = VBArray::Singles(1, 8), mMinRise = VBArray::Singles(1, 8);
    int16_t mTjTableState = 0;
    bool mTjCtrlSettling = false;
    int16_t mTjCtrlSettleCount = 0;
    float mTjCtrlPower = 0.0f;
    // Equilibrium.
    VBArray mRthHist = VBArray(VarType::Single, 1, 8, 0, 21);
    VBArray mRthSmooth = VBArray(VarType::Single, 1, 8, 0, 21);
    VBArray mEquilFlags = VBArray(VarType::Integer, 0, 8);
    int16_t mCountModeStart = 0;
    // Test preparation and files.
    QString mEqxName;
    int16_t mPowerSampleCount = 150;
    float mPowerSampleInterval = 0.0001f;
    QString mTestTitle;
    QStringList mHeaderLines;
    bool mStartNewFile = false;
    bool mFreshFullFile = true;
    // Graph store (kind 1..2, test 1..10).
    Variant mGrStore[3][kGrMaxResistTests + 1];
};
