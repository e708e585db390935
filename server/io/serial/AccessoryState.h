// State of the accessory links on the shared serial port: the thermocouple
// calibrator found last, the high-current sense source, the part handler and
// the switch box of the pulse batches.
#pragma once

#include <cstdint>

struct AccessoryState {
    int32_t TcCalType = 0;              // calibrator model (0 Unical .. 3 Additel 221A, 4 manual)
    int16_t TcCalPort = 0;              // COM port the calibrator answered on; 0 after a failed search
    bool HighSenseSourceActive = false; // the high-current sense source answered and is switched in
    bool PartHandlerInUse = false;      // the last part-handler command succeeded
    bool SwitchBoxReady = false;        // the batch path has searched for the switch box
    int16_t SwitchBoxPort = 0;          // COM port the switch box answered on, 0 for none
    int16_t SwitchBoxAnswered = 0;      // COM port the switch box last answered a command on, 0 for none
};
