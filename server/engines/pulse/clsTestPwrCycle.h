// The power cycling engine: life tests on the ports of the cycler units.
// Between evaluations the devices age, the power stage switched on and off
// with the set duty cycle and on-time; at the end of each evaluation interval
// every active port is measured with a pulse, its rows go to the data file
// and the engine reports, then aging starts again. A trial run evaluates once
// and does not age. Its clock is the timer of the hidden server form, not a
// task Ticker: each tick counts, toggles the power stage or evaluates.
#pragma once

#include "interface/generated/clsTestPwrCycle.h"
#include "platform/clock/Ticker.h"

#include <QMetaObject>
#include <array>
#include <cstdint>

class clsTestPwrCycle : public _clsTestPwrCycle {
public:
    clsTestPwrCycle();
    ~clsTestPwrCycle() override;

    Variant pulseCurrent() override;
    int16_t NumSubTests() override;
    void ResetTarnShorts() override;
    void ResetDUTs() override;
    void SetDUT(int16_t& DUTNum) override;
    void EngageTarnCycling(bool bEnable) override;
    void EditPwrCycDatFile(Variant& arrTemp) override;
    void SavePwrCycDat(Variant& info) override;
    void SetPCPwrParams(QString& msg, float current, bool bPPul) override;
    bool PowerStart() override;
    void PowerFinish() override;
    void Run(Variant& runInfo, bool bContinueRun) override;
    void SetUp(Variant& data, Variant& setupInfo) override;
    void GetGraphData(int16_t SelectedPortNum, bool bGetHisto, Variant& retData) override;
    void AbortRun() override;
    RecalTypes RecalTypeTarn() override;
    void let_RecalTypeTarn(RecalTypes value) override;
    void InitTarnRecals() override;
    void CleanupTarn() override;
    void SetTarnActivePorts(VBArray& bPortStatus, QString& errmsg) override;
    Variant RecalAllTarn(const Variant& RecalType, int16_t tcCode, QString& RetMsg, int16_t TarnUnitCnt) override;

    // --- for tests ---
    // The aging clock as Run computed it.
    int32_t TickInterval() const { return mInterval; }
    int16_t OnTicks() const { return mOnTicks; }
    int16_t OffTicks() const { return mOffTicks; }
    int32_t TicksPerEval() const { return mTicksPerEval; }
    bool Evaluating() const { return mEvaluating; }
    // The ON/OFF tick counts of a duty cycle, and the tick interval (ms) of
    // an on-time and duty cycle, as the aging clock takes them.
    static void DutyTicks(int16_t dc, int16_t& onTicks, int16_t& offTicks);
    static int32_t AgingInterval(float ton, int16_t dc);

private:
    friend struct PwrCycleAccess;
    void PcycTimer_Timer();
    void Evaluate();
    void Completion(bool bCanceled);
    void ShowPowerState();
    void EndRun();
    void RecalTarnPorts(VBArray& result, int16_t tcCode, QString& RetMsg);
    QString OffsetRecal(const VBArray& result);
    Ticker* Timer() const;

    Variant mRunInfo;
    bool mAbort = false;
    bool mTrial = false;
    bool mRunning = false;
    bool mEvaluating = false;
    int32_t mTickCount = 0;
    int32_t mTicksPerEval = 0;
    int32_t mInterval = 0;
    int16_t mOnTicks = 0, mOffTicks = 0;
    int32_t mNextToggle = 0;
    float mAgingDA = 0.0f;
    std::array<bool, 33> mPortUsed{};
    int32_t mRecalType = 0;
    struct PortRecal {
        float recal = 0.0f;   // tenths of a degree
        bool active = false;
    };
    std::array<PortRecal, 33> mPortRecals{};
    QMetaObject::Connection mTick;
    Ticker* mTimer = nullptr;
    Ticker mOwnTimer;   // without the hidden form (an engine made on its own)
};
