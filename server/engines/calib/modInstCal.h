// Instrument calibration module: calibration scale reset and the serial
// number save.
#pragma once

#include "common/Variant.h"

#include <cstdint>

namespace modInstCal {

// Reset type 0 all, 1 analyzer, 2 booster, 3 calibration date only; values is
// an array 1..4: write-file flag, analyzer amps, booster amps, voltage limit.
// Errors propagate to the caller.
void ResetCalScale(int32_t resetType, const Variant& values);
void ResetAnalyzerScale(float amps, float voltLimit);
void ResetBoosterScale(float amps);
// Writes Serial# and AnalyzerModel into [Calibration] of sysparam.dat when it
// exists; false when it does not or on any error.
bool SaveSerialNum();

} // namespace modInstCal
