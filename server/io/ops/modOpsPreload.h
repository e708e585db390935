// Servo preload adjustment over the first pulses of a pulse sequence.
#pragma once

#include "common/Variant.h"

#include <cstdint>

namespace modOps {

// Computes a new Preload from one pulse's servo and current readings
// (PortReads(4) the average servo output, PortReads(2)/(6) the average
// current). first True on the first pulse of a sequence resets the pass
// counter and the log. Result: 0 done, 1 no current flow, 2 current not
// responding to preload changes. A pass beyond the log's room raises VBError.
int32_t AdjPreload(float pulseI, float pulseDur, float maxServoV, float initI, float ssServoV, bool first);

// The 21 preload-log lines (0..20) of the current sequence.
VBArray& PreloadLog();

} // namespace modOps
