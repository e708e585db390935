// One power pulse or surge: what the pulse engine asks for and what the pulse
// routines give back. A record of the server's type library, used only inside
// the server.
#pragma once

#include <cstdint>

struct PulseData {
    int32_t numReads = 0;        // power-scan reads (five channels each)
    float PerOnReads = 0.0f;     // seconds per A/D sample of the power scan
    int32_t Nreads = 0;          // junction samples after the pulse
    float dt = 0.0f;             // junction sample period, microseconds
    float Power = 0.0f;          // device power, W
    float iamps = 0.0f;          // pulse current, A
    float pDur = 0.0f;           // pulse duration, s
    int16_t noPulse = 0;         // in: below 0 asks for the supply check; out: 1 no pulse, 0 pulsed
    float tcInit = 0.0f;         // degC
    int16_t firstPulse = 0;      // remaining first pulses of a sequence, counting down to 0
    float tjInit = 0.0f;         // degC, junction temperature before the pulse
    int16_t numFirstPulses = 0;
    bool bNoDeltaTrAdjust = false;
    bool bNoTjSampling = false;
    bool bNoDigFilter = false;
};
