// State of the power pulse module shared by the pulse and surge engines.
#pragma once

#include <cstdint>

struct PowerPulseState {
    float OperatorPreload = 0.0f;
    // A stored pulse-parameter column matched the last lookup.
    bool ParamsFound = false;
    // The working pulse current and the trial-pulse countdown of the pulse in hand.
    float CurPulseIamps = 0.0f;
    int16_t CurPulseFirstPulse = 0;
    int16_t CurPulseNumFirstPulses = 5;
    // Relay driver of the bin the last evaluated device was sorted into (0 none).
    int16_t BinRelay = 0;
};
