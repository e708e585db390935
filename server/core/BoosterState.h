// Accessory files in memory: the booster definition and the wind-tunnel
// calibration.
#pragma once

#include "common/Variant.h"

struct BoosterState {
    VBArray BoosterParams = VBArray::Variants(1, 13);
    float AirFlowSlope = 0.01f;
    float AirFlowOffset = 0.05f;
    // The rated current of the booster whose file the last read of
    // sysparam.dat could not take (0: none). The analyzer runs without the
    // booster, and sysparam.dat keeps this current until the client changes
    // the booster settings.
    double RefusedAmps = 0.0;
};
