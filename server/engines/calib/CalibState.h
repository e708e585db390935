// State of the calibration modules: heater relay of the junction calibration
// and the instrument calibration's status table.
#pragma once

#include <cstdint>

struct CalibState {
    int16_t HeaterRelayState = 0;
    int16_t CalStatus[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};
