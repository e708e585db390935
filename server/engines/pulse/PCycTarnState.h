// State of the Tarn cycler-unit driver: the port index of the last set-DUT or
// select-port command (the resets reuse it), the last command value, whether
// cycling is engaged, and the commands that arrived while another one was on
// the register (they run, in order, when it is done).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

struct PCycTarnState {
    int16_t LastPortIndex = 0;
    int16_t CmdValue = 0;
    bool Engaged = false;
    bool Busy = false;
    std::deque<std::function<void()>> Pending;
};
