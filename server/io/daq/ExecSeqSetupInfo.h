// One sequential A/D scan: channels, samples, period, trigger and the power
// switching around it. A record of the server's type library, used only
// inside the server.
#pragma once

#include <cstdint>

struct ExecSeqSetupInfo {
    int16_t Gain = 0;            // library range code; set by the scan routines
    int16_t startCh = 0;
    int16_t EndCh = 0;
    int32_t nSamples = 0;        // samples per channel
    float readPeriod = 0.0f;     // seconds between conversions; on return the board's
    bool bExtTrig = false;
    bool bPreReadPwrON = false;
    bool bPostReadPwrON = false;
};
