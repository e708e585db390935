// The system parameter file in memory: parameters, system information, scale
// items, thermocouple-offset flags and the limits derived from them.
#pragma once

#include "common/Variant.h"

#include <cstdint>

struct SysParamsState {
    VBArray SysParams = VBArray::Variants(1, 26);
    VBArray SysInfo = VBArray::Variants(1, 15);
    VBArray ScaleFactors = VBArray::Singles(0, 24);
    bool TcOffsetPresent[4] = {false, false, false, false};   // by TcTypes 1..3

    float Preload = 0.0f;
    float BasalPreload = 0.0f;
    int16_t CurrHi = 0;
    float CurrLo = 0.0f;
    int16_t StagePowerLimit = 0;
    bool IsBModel = false;
    int16_t TarnUnitCount = 0;
};
