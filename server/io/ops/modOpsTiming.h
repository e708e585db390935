// Pulse timing: the power-read scan around a pulse or surge, the analyzer's
// pulse-duration counter and its start strobe, the pulse-abort flag, the
// junction-read period after power-off and the measurement-delay check.
#pragma once

#include "common/Variant.h"
#include "server/io/ops/PulseData.h"

#include <cstdint>

namespace modOps {

// Power-scan timing of a pulse of pulseDur seconds (used up to 0.1 s):
// period (s per sample), numReads (five-channel reads) and totalSamples, for
// PretrigSampleCount pre-trigger samples; shortPulse for pulses under 0.055 s.
void CalcPulseTiming(float pulseDur, float& period, int32_t& numReads, int32_t& totalSamples,
                     bool& shortPulse);
// Power-scan timing of a surge; sets data.numReads.
void CalcSurgeTiming(float surgeDur, float& period, PulseData& data, int32_t& totalSamples);

// Loads the pulse-duration counter (100 us units) unless it already holds
// that count; each load writes 0 first. Raises VBError -2147221503 with
// source "modOps.WritePdurErr".
void WritePdurErr(float pulseDur);
// The pulse start strobe: line 20 low, 0.01 s, high, 0.01 s.
void StrobeLine20();

// PulseAbortFlag := value (the pulse routines end a pulse while it is set).
void SetPulseAbort(bool value);
bool GetPulseAbort();

// Sample period (microseconds) of the junction reads after power-off.
float GetTjReadPeriod();

// Largest and smallest samples(channel, first..last); 0 and 1000 when the
// channel lies outside the array's first dimension.
void GetMaxMinInRange(VBArray& samples, int16_t channel, int32_t first, int32_t last, float& maxVal,
                      float& minVal);

// Checks the measurement delay against the settling of the junction samples
// of one channel (sample period in s or us); sets MeasDelayStatus and, with
// automatic adjustment on and mode 1 or 2, adjusts the setup's delay. noise
// receives the residual noise from the delay on.
void CheckMeasDelay(VBArray& samples, int16_t channel, float& noise, float& period, int32_t mode);

} // namespace modOps
