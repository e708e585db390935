// Digital low-pass filters for sampled analyzer signals: one fourth-order IIR
// filter (two second-order sections, bilinear transform with prewarping) run
// backwards in time from the last sample to the first, both sections starting
// in the steady state of a starting value. The samples are filtered in place.
//
// Sample arrays are two-dimensional Single arrays: first index the channel or
// signal row, second the sample number from 1.
#pragma once

#include "common/Variant.h"

#include <cstdint>

namespace modNumeric {

// Samples 1..count of one channel; samplePeriod in microseconds (below 1
// taken as seconds). The cut-off follows the period and the system parameter
// kSP_TjFilterMaxFreq; the start is the mean of the last three samples.
void DigFilter(VBArray& samples, int16_t channel, float samplePeriod, int32_t count);
// Rows 1..4 (Vport V, Vport A, Iport V, Iport A) starting from the averaged
// port reads initial(1), (2), (5), (6); interval in seconds. The two voltage
// rows get a second pass for a two-terminal device on a booster.
void DigFilterCurrent(VBArray& samples, const VBArray& initial, const Variant& interval, int32_t count);
// Samples 1..count of one row, starting from the mean of the row's last 20
// samples of the array; interval in seconds.
void DigFilterPower(VBArray& samples, int16_t row, const Variant& interval, int32_t count);

}  // namespace modNumeric
