// The heating characterization engine: a transient thermal-impedance test of
// one device on one sense channel. The device is heated at constant power to
// equilibrium, cooled three times for a short capture (re-heated after each),
// once for a mid capture, then followed through its final cooling at 1 s
// intervals. SetUp in phases prepares the test; Run arms the one-shot Ticker,
// whose tick runs the whole test (or the review of a stored one) and reports
// through the events. The curves go to the transient data store, whose
// analysis this object also drives.
//
// The routines are spread over several files by concern:
//   clsTestHeatingChar.cpp         interface, set-up phases, run loop and states
//   clsTestHeatingCharCool.cpp     cooling captures and their processing
//   clsTestHeatingCharRecords.cpp  records, data file, progress packets, review
//   clsTestHeatingCharZ.cpp        impedance history and equilibrium test
#pragma once

#include "interface/generated/clsTestHeatingChar.h"
#include "platform/clock/Ticker.h"
#include "server/engines/heating/clsTData.h"
#include "server/engines/heating/modHeatingChar.h"

#include <array>
#include <cstdint>
#include <memory>

class clsRecal;
class clsCommDevices;
class clsMETS;

class clsTestHeatingChar : public _clsTestHeatingChar {
public:
    clsTestHeatingChar();
    ~clsTestHeatingChar() override;

    // _clsTestHeatingChar
    QString TestDataFName() override;
    bool RUNNING() override;
    Variant RelayKeys() override;
    QString RelayFile() override;
    void let_RelayFile(const QString& value) override;
    Variant SelRelayKeys() override;
    bool RelayLookup() override;
    int16_t RecalType() override;
    void let_RecalType(int16_t value) override;
    int16_t CommType() override;
    int32_t CommFlags() override;
    HeatingTestConditions TestConditions() override;
    HeatingReviewTypes ReviewMode() override;
    void let_ReviewMode(HeatingReviewTypes value) override;
    bool UseWindTable() override;
    bool UseTempTable() override;
    void Run(Variant& runInfo) override;
    void Cleanup() override;
    void CleanupTests(bool& bLeavePwrOn) override;
    void Abort_Run() override;
    void GetActiveChannels(const QString& sRelayCode, VBArray& arrChan) override;
    void Recalibrate(const QString& sRelayCode, const Variant& RecalType, Variant& indata, Variant& retData,
                     Variant& RetMsg) override;
    Variant RecalAll(const Variant& RecalType, int16_t tcCode, QString& RetMsg) override;
    void GetGraphData(Variant& grData, Variant& grPwrData) override;
    void GetRecals(const Variant& sRelayCode, Variant& vRecals) override;
    void SetUp(const Variant& indata, QString& errmsg) override;
    void SendCommCmds(float& targetTemp, float& targetWind, QString& commTempCmd, QString& commWindCmd,
                      QString& RetMsg) override;
    bool AnalyzeTData(Variant& grData, QString& errmsg) override;
    void PackTData(Variant& grData, QString& errmsg) override;
    void EraseMETSparams() override;
    void GetHeatCurves(Variant& pathlist, Variant& outData, bool bNormalize) override;
    VBArray METSDefaultParams() override;
    VBArray METSParams() override;
    void let_METSParams(VBArray& value) override;

    // Read-only views for tests and benchmarks.
    HtCharState CurrState() const { return mCurrState; }
    int16_t CollectCount() const { return mCurrCollect; }
    int16_t EquilCount() const { return mEquilCount; }
    int32_t RecordCount() const { return mRecordCount; }
    int32_t FinalCoolCount() const { return mFinalCoolCount; }
    float AvgRunningPower() const { return mAvgRunningPower; }
    float SetPower() const { return mSetPower; }
    float FirstEquilDeltaT() const { return mFirstEquilDeltaT; }
    QString DataFolder() const { return mDataFolder; }
    QString DataFileName() const { return mDataFileName; }
    QString BaseName() const { return mBaseName; }
    const clsTData& TData() const { return *mTData; }

    // Rows of the report table: 10000 s of records at one per 15 s, + 1.
    static constexpr int32_t kRptTableSize = 668;
    // Entries of the impedance histories (0..21) and of the Tref history (1..10).
    static constexpr int kZHistoryMax = 21;
    static constexpr int kTrefHistorySize = 10;
    // Samples of one junction-temperature reading.
    static constexpr int32_t kReadsPerReading = 750;
    // Final-cooling readings: at most this many; at equilibrium not before
    // more than kMinFinalCoolAtEquil of them.
    static constexpr int32_t kMaxFinalCoolCount = 1800;
    static constexpr int32_t kMinFinalCoolAtEquil = 90;

private:
    // Frames the model's heating curve (row kADataHtgModel of an analysis)
    // to whole decades and writes it as the simulated heating file.
    bool WriteModelHeatingCurve(const Variant& grData, QString& errmsg);
    // Tests and fuzz targets run one step of a test (a capture, a record, the
    // equilibrium test, a review) through it.
    friend struct HeatingCharAccess;

    void mwTicker_Tick();

    // ---- set-up phases and test preparation (clsTestHeatingChar.cpp)
    void PrepareHcSetup();
    void InitTest(QString& errmsg);
    void InitTestAfterRT();
    void InitPwrCycHCTest(QString& errmsg, const VBArray& indata);
    void ClearTestState();
    void InitPrimeHcParams(QString& errmsg);
    QString SetCommCmds(float& targetTemp, float& targetWind, QString& commTempCmd, QString& commWindCmd);

    // ---- run loop and state machine (clsTestHeatingChar.cpp)
    void RunTest();
    bool StartTest();
    bool CheckTestPower(bool quiet);
    bool CheckTrefDrift();
    bool IntervalElapsed(float& deadline, float interval, bool& elapsed);
    void AdvanceState();
    bool IsTestFinished();
    bool TakeHcTjTestReads(QString& errmsg);
    void EndCurrentTest();
    void FinishTest(int32_t& code, QString& msg);
    void CleanupAbort();
    void PresetDAOutputs();
    // The record step of the run loop (every 15 s); False when a reading
    // failed and the loop is to end.
    bool RecordStep();
    // The one-time power-off step of state Equil3.
    void PowerOffStep();
    // Raises Abort with text and notes that this run has raised it, so that
    // the end of the run does not raise a second one for the same failure.
    void SendAbort(const QString& text);
    // The safe state at an end of the run; what it could not switch is told
    // to the client (once a run). True when every step was switched.
    bool EndInSafeState();
    // On the virtual clock, moves time on to the next due point of a pass
    // that found nothing due.
    void IdleUntilDue();

    // ---- cooling captures and their processing (clsTestHeatingCharCool.cpp)
    void CalcCoolSampling(int32_t& count, float& period, bool bShort, bool noExtra);
    bool TakeTjCoolingSamples(QString& errmsg);
    void ErrCalcZParams();
    // Appends its failure text to errmsg and raises nothing: the run loop
    // ends a failed processing with its one system Abort.
    bool okProcessCool(QString& errmsg);
    bool CompressMidCool(QString& errmsg);
    bool WriteTData(std::array<bool, clsTData::kNumSets>& bSaved, QString& errmsg, float& zadj);

    // ---- records, data file, progress packets, review (clsTestHeatingCharRecords.cpp)
    // fields: a String array 1..8.
    bool GetNewTableData(VBArray& fields);
    QString GetStateTag();
    void CalcZRptParams();
    Variant PackGraphData(bool noSampleGraph, QString& errmsg);
    void SendUserMsg(const QString& msg, bool bErr, bool bPriority);
    bool WriteHeader(QString& errmsg);
    void WriteDataRecord(VBArray& fields, QString& errmsg, bool final, bool& ok);
    QString FormatRecordLine(const VBArray& fields);
    void ReviewTest();
    bool ReadTestData(QString& errmsg);
    QString NextReviewTag();
    void ParseStateTag(const QString& tag);

    // ---- impedance history and equilibrium test (clsTestHeatingCharZ.cpp)
    void CalcRData();
    void CloneRData();
    bool IsAtEquil();
    Variant GetEquilCriterion();
    bool oKUpdateTrefHistory(float& value, int32_t& index, bool& check);

    // ---- owned objects, created in this order and released in the same order
    Ticker mwTicker;
    std::unique_ptr<clsRecal> mRecal;
    std::unique_ptr<clsCommDevices> mDevices;
    std::unique_ptr<clsTData> mTData;
    std::shared_ptr<clsMETS> mMETS;

    // ---- instance state shared by every file of the class
    bool mRunning = false;            // RUNNING: from Run until the tick has finished
    bool mAbort = false;              // set by Abort_Run, cleared by Run; bCancel of StartTst
    bool mAbortRaised = false;        // this run has raised Abort (SendAbort)
    QString mSafeStateFailure;        // what this run's safe state could not switch
    Variant mRunInfo;                 // runInfo of the last Run (kept, not read)
    HeatingReviewTypes mReviewMode = kHC_Create;
    HtCharState mCurrState = kHCStateRampUp1;
    int16_t mCurrCollect = 0;         // short captures taken (0..3)
    bool mAtEquil = false;            // equilibrium found in the present state
    int16_t mEquilCount = 0;          // equilibria found in the test
    bool mClonePending = false;       // even out the impedance history at the next record
    QString mStateTag = QStringLiteral("H1");
    int32_t mRecordCount = 0;         // records, one per 15 s
    int32_t mLastWrittenRecord = 0;   // record count at the last data-file write
    int32_t mFinalCoolCount = 0;      // 1-s readings of the final cooling
    float mSetPower = 0.0f;           // heating power of the test, W
    int16_t mGraphChannel = 0;        // channel named in the graph packet
    float mMeasuredPower = 0.0f;      // device power of the last reading, W
    float mAvgRunningPower = 0.0f;    // average power of the first heating, W
    QString mPowerText;               // Power(W) field of the last record
    float mTj = 0.0f, mVj = 0.0f, mTref = 0.0f, mDeltaT = 0.0f;
    float mTrefAtStart = 0.0f, mTrefAtMidCapture = 0.0f, mTrefAtFinalStart = 0.0f;
    float mFirstEquilDeltaT = 0.0f;   // Tj - Tref at the first equilibrium
    VBArray mZinst = VBArray::Singles(0, kZHistoryMax);   // newest in element 0
    VBArray mZavg = VBArray::Singles(0, kZHistoryMax);
    int32_t mAvgWindow = 5;           // n of the impedance average (5..8)
    float mMaxZavg = 0.0f;
    VBArray mRptTable = VBArray(VarType::Single, 1, 1, 1, kRptTableSize);
    float mRptMax = 0.0f, mRptMin = 0.0f;
    VBArray mTrefHistory = VBArray::Singles(1, kTrefHistorySize);
    VBArray mShortCoolAccum = VBArray::Singles(1, 0);      // sum of the short captures
    // Curve tables (active channel, row 1..).
    VBArray mShortCool = VBArray(VarType::Single, 1, 1, 1, 0);
    VBArray mMidCool = VBArray(VarType::Single, 1, 1, 1, 0);
    VBArray mFinalCool = VBArray(VarType::Single, 1, 1, 1, 600);
    TCollectParams mCollectParams;
    int32_t mReadsPerReading = kReadsPerReading;
    float mReadPeriod = 0.0f;         // sample period of a reading, s
    int16_t mTestServoGain = 0;
    int32_t mPwrSampleCount = 200;
    float mPwrSampleInterval = 0.0001f;
    float mSavedMeasDelay = 0.0f;     // setup's measurement delay, restored at run end
    bool mTempLimitHit = false;
    // The reference thermocouple read out of range: its readings (and every
    // impedance taken against them) are meaningless, and the run stops.
    bool mTrFault = false;
    // The text of a reference that could not be read at all (no reading came
    // back); empty when it read out of range.
    QString mTrFaultText;
    // The reason the last power check stopped the run.
    QString mPowerFault;
    // The failed reading or capture that ended the loop early: the run ends
    // with it (nothing after it can be processed).
    QString mLoopError;
    // Readings in a row, with the power on, at which Tj read below Tr beyond
    // the reference's tolerance.
    int mBelowRefReads = 0;
    bool mTabularTj = false;
    bool mFirstFinal = true;          // the power-off step of Equil3 is still to run
    bool mHeaderPending = false;      // the data-file header is still to be written
    bool mCheckSupply = false;
    bool mSerialDevicesInUse = false;
    QString mLastUserMsg;
    QString mDataFolder;              // ends with "\"
    QString mDataFileName;
    QString mBaseName;
    float mTargetAirFlow = 0.0f, mTargetTemp = 0.0f;
    // Deadlines, seconds since midnight.
    float mNextFinalCoolTime = 0.0f;  // 1-s final-cooling reading
    float mNextRecordTime = 0.0f;     // 15-s record
    float mNextPowerCheckTime = 0.0f; // 1-s power check
    float mNextPowerProgTime = 0.0f;  // 3-s power progress
    // The lines of a reviewed file (String array, element 0 empty).
    VBArray mReviewLines = VBArray::Strings(0, 0);
};
