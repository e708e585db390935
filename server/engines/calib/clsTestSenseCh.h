// The sense-channel monitor: while the junction calibration is prepared it
// detects which sense channels carry a device, reads their junction voltages
// and the reference thermocouple about every 0.7 s and reports them through
// Progress until stopped. It also selects the sense current and switches the
// external high-current sense source.
#pragma once

#include "interface/generated/clsTestSenseCh.h"
#include "platform/clock/Ticker.h"

#include <cstdint>

class clsTestSenseCh : public _clsTestSenseCh {
public:
    clsTestSenseCh();
    ~clsTestSenseCh() override;

    void SetUp() override;
    void SetSenseParams(int16_t& senseCurrent, QString& sReturnMsg) override;
    void Run() override;
    void AbortRun() override;
    void StopRun() override;
    bool RUNNING() override;

private:
    void mwTicker_Tick();
    void Monitor();

    bool mAbort = false;
    bool mStop = false;
    bool mRunning = false;
    Ticker mwTicker;
};

namespace modTestSenseCh {

// One detection pass: re-dimensions the read table, reads every channel and
// lists those that carry a device (unless a calibration set-up is in force).
void DetectSenseChannels(int16_t& status, QString& msg);
// A detection pass and the voltage texts of the listed channels (0..8).
void ReadSenseMonitor(VBArray& texts);

} // namespace modTestSenseCh
