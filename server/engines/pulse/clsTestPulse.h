// The power pulse (die-attach) test engine: takes a set-up, powers the
// analyzer and the supply, and runs one device per Run: each sub-test is
// pulsed, measured, evaluated, binned and recorded inside the first tick of
// the one-shot Ticker, and the page hears of it through the events.
#pragma once

#include "interface/generated/clsTestPulse.h"
#include "interface/generated/Records.h"
#include "platform/clock/Ticker.h"

#include <array>
#include <cstdint>

class clsTestPulse : public _clsTestPulse {
public:
    clsTestPulse();
    ~clsTestPulse() override;

    Variant pulseCurrent() override;
    Variant AutoRunStartCurr() override;
    ::PPTestTypes PPTestType() override;
    int16_t NumSubTests() override;
    bool RUNNING() override;
    int32_t TestRepeats() override;
    int32_t TestRepeatInterval() override;
    bool PowerStart() override;
    void PowerFinish() override;
    void Run(Variant& runInfo) override;
    void GetDataFileInfo(Variant& info) override;
    bool TrimDataFileAt(int32_t testNum) override;
    void SetUp(Variant& data, Variant& setupInfo) override;
    void GetGraphData(int16_t testId, bool bGetHisto, Variant& retData) override;
    void AbortRun() override;

private:
    void mwTicker_Tick();
    // One device: every sub-test; false when the run stopped.
    bool RunDevice(bool& stopped);

    int32_t mTestType = 0;
    int32_t mSenseMode = 0;
    Variant mRunInfo;
    int32_t mTestRepeats = 0;
    int32_t mTestRepeatInterval = 0;
    bool mHandlerActive = false, mBatchActive = false;
    QString mBatchFile;
    std::array<PulseCriterion, 9> mCriteria{};
    std::array<PulseTestParams, 9> mSubTests{};
    bool mTrialPulses = false;
    bool mAbort = false;
    bool mRunning = false;
    Variant mDataFileInfo;
    Ticker mwTicker;
};
