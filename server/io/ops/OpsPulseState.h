// Server-wide values of the steady-state reads and the pulse routines.
#pragma once

#include <cstdint>

struct OpsPulseState {
    // Step of the demonstration heating curve; the engines reset it, the
    // junction reads advance it.
    int16_t DemoStep = 0;
    // Reference thermocouple temperature for a recalibration read, degC.
    float RecalRefTemp = 0.0f;
    // Pre-trigger A/D samples of the power scan (0 until the first pulse).
    float PretrigSampleCount = 0.0f;
    // The reads of the last pulse's power record (in PowerReadTable) from the
    // end of the current's rise to the record's last filled read; 0 while the
    // table holds no pulse record.
    int32_t SettledFirstRead = 0;
    int32_t SettledLastRead = 0;
    // What the pre-pulse reads of the device being measured found: Unknown
    // until its first, Device once one read as a device, NotADevice while
    // every one read open or shorted.
    enum class PrePulse : int8_t { Unknown, Device, NotADevice };
    PrePulse PrePulseRead = PrePulse::Unknown;
    // The previous pulse was good, so this one may store its parameters.
    bool PPParamSaveFlag = false;
    // Measurement-delay checks since the first pulses ended.
    int16_t MdCheckCount = 0;
    // Consecutive booster over-current readings of the power check.
    int16_t BoosterOverCount = 0;
    // Consecutive power checks that found no power in the device while power
    // was commanded.
    int16_t NoPowerChecks = 0;
    // COM port of the serial wind tunnel found last (0 none).
    int16_t WindTunnelPort = 0;
};
