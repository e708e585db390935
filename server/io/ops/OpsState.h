// State of the instrument operations: the fuse-suspicion count of the running
// test, the port-warning mute, the preload adjustment's pass state and log,
// and the heating engine's power-cycling flag read by the temperature reads.
#pragma once

#include "common/Variant.h"

#include <cstdint>

struct OpsState {
    // Suspicious, non-oscillating fuse readings since the last test started
    // (reset by ResetFuseSuspicion when a test starts power).
    int16_t FuseSuspectCount = 0;
    // While set no port warning is attached to a connection check (the
    // resistance engine sets it during its first readings).
    bool PortWarnMute = false;
    // A heating characterization runs for the power-cycling engine.
    bool HcForPwrCycle = false;
    // Optical power of an LED-Compensated device, watts (0 otherwise); set by
    // the junction reads and the heating engine, read by the power arithmetic.
    double LedRadiantPower = 0.0;

    // Preload adjustment: pass counter, previous average current and preload,
    // and the log of the passes (lines 0..20).
    int16_t PreloadPass = 0;
    float PreloadPrevI = 0.0f;
    float PreloadPrevPreload = 0.0f;
    VBArray PreloadLog = VBArray::Strings(0, 20);
};
