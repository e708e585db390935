// Server-wide values of the pulse timing: the pulse-abort flag and the
// result of the last measurement-delay check. The last loaded pulse count and
// the reference noise are kept with the register cache.
#pragma once

#include <cstdint>

struct OpsTimingState {
    // Set by an operator's abort; the pulse routines end a pulse while it is set.
    bool PulseAbortFlag = false;
    // 0 normal, 1 the measurement delay may be too high, 2 noisy junction
    // reads, 6 the delay may be too low.
    int16_t MeasDelayStatus = 0;
};
