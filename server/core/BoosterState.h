// Accessory files in memory: the booster definition and the wind-tunnel
// calibration.
#pragma once

#include "common/Variant.h"

struct BoosterState {
    VBArray BoosterParams = VBArray::Variants(1, 13);
    float AirFlowSlope = 0.01f;
    float AirFlowOffset = 0.05f;
    // The last read of sysparam.dat could not take its booster file: the
    // analyzer runs without the booster and the file keeps its setting.
    bool FileRefused = false;
};
