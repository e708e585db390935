// The system checkout task: single service operations on the instrument for
// the checkout page and service tools (relay, channel and servo-gain scans,
// charge-dump configuration, compliance, one D/A channel or digital line, the
// servo-offset nulling, one analog read sequence, the pulse timing and the
// cycler-unit exercise). Run stores the request and arms the Ticker; the first
// tick runs the operation to its end and reports through the events. One
// operation at a time reaches the analyzer: a request that comes while an
// operation runs is refused with an error, except the nulling's restore, which
// runs as soon as the running operation has ended.
#pragma once

#include "interface/generated/clsTestBasic.h"
#include "platform/clock/Ticker.h"

#include <cstdint>

class clsTestBasic : public _clsTestBasic {
public:
    clsTestBasic();
    ~clsTestBasic() override;

    void Run(int16_t& testType, Variant& indata) override;
    Variant RUNNING() override;

private:
    void mwTicker_Tick();
    void RunOperation(int16_t code, const Variant& indata);
    void RunTrapped(int16_t code, const Variant& indata);
    static bool IsNullRestore(int16_t code, const Variant& indata);

    void ExecSeqReadsTest(const Variant& indata);
    void SetupPulsePwrTest(const Variant& indata);
    void WriteDATest(const Variant& indata);
    void WriteDigLineTest(const Variant& indata);
    void WriteDigLinesTest(const Variant& indata);
    void ScanRelaysTest();
    void ScanChannelsTest();
    void SetChargeDumpTest(const Variant& indata);
    void SetChannelComplianceTest(const Variant& indata);
    void NullServoOffsetTest(const Variant& indata);
    void ScanServoGainTest();
    void SetCounterTest(const Variant& indata);
    void ExecuteTarnTestsTest();

    void Completed(int16_t code, Variant outData);
    void Progress(int16_t code, QString msg);

    int16_t mTestType = 0;
    Variant mIndata;
    bool mRunning = false;
    // An operation is executing (inside the tick; its waits yield to the
    // message loop, so client calls arrive meanwhile).
    bool mExecuting = false;
    // The servo nulling's restore asked for while another operation ran (or
    // was armed): it runs once that operation has ended.
    bool mRestoreQueued = false;
    Ticker mwTicker;
    int16_t SetupPulsePwrCount = 0;
};
