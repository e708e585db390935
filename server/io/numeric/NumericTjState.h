// Server-wide values of the measurement-delay extrapolation, and the two
// engine values the junction-temperature conversion reads.
#pragma once

struct NumericTjState {
    // Exponent n of the extrapolation curve Tj(i) = slope x i^n + intercept;
    // 0 until an exponent has been chosen (reset before every test).
    float MeasDelayExtrap = 0.0f;
    // Slope (index 0) and intercept (index 1) of the last extrapolation fit.
    float ExtrapCoefs[2] = {0.0f, 0.0f};

    // Written by the heating characterization engine: its recalibration
    // offset (degC), added to every converted junction sample.
    float HcRecalOffset = 0.0f;
    // Written by the pulse engine: the pulse sense type is delta-Vj, so the
    // conversion stores the fall of the junction voltage in mV.
    bool PulseSenseDeltaVj = false;
};
