// State of the Tarn cycler-unit driver: the port index of the last set-DUT or
// select-port command (the resets reuse it), the last command value and
// whether cycling is engaged.
#pragma once

#include <cstdint>

struct PCycTarnState {
    int16_t LastPortIndex = 0;
    int16_t CmdValue = 0;
    bool Engaged = false;
};
