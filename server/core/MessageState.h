// Conditions the engines and reading code flag for the fixed message texts.
#pragma once

#include <cstdint>

struct MessageState {
    int16_t TestWarningCode = 0;
    int16_t PortCurrentFlags = 0;   // bit 1 no port current, bit 2 I-port voltage
    int16_t TjSpanErrorFlags = 0;   // bit 1 Vj, 2 Tj, 4 TC delta, 8 TC value
    bool PortMsgShown = false;
};
