// Instrument values shared by the start-up, the message texts and the
// instrument operations: latest port reads, device-type flags, servo gain,
// power-control mode and the sense-source flag.
#pragma once

#include "common/Variant.h"

#include <cstdint>

struct InstrumentState {
    VBArray PortReads = VBArray::Singles(0, 7);
    VBArray DevTypeFlags = VBArray(VarType::Integer, 1, 6);
    int16_t ServoGain = 0;
    int32_t PwrCtrlMode = 0;
    bool SenseOn = false;
    int16_t HoldHiRange = 0;
};
