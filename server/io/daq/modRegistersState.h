// State of the analyzer's registers and hardware states: the cache of the
// last values written, the force-rewrite and fuse-check flags, the requested
// states of the sense source, compliance and power stage, and the state of
// the D/A outputs, device type and power trip kept with them.
#pragma once

#include <array>
#include <cstdint>

struct RegisterCacheRec {
    int16_t fuseCheckPref = 0;
    int16_t complianceOverride = 0;
    int16_t servoRange = 0;
    int16_t relay = 0;
    int16_t senseChannel = 0;
    int16_t senseSelect = 0;
    int16_t senseOn = 0;
    int16_t compliance = 0;
    int16_t devType = 0;
    // Kept with the cache by the D/A writer and the pulse timing.
    std::array<float, 4> daValue{0, 0, 0, 0};
    int32_t pdurCount = 0;
    float refNoise = 0.0f;
};

struct RegistersState {
    RegisterCacheRec RegisterCache;
    bool ForceRewrite = false;
    bool FuseCheckSuppress = false;
    int16_t Compliance = 0;
    int16_t PowerStageOn = 0;
    bool HardwarePrepared = false;
    float LastTjReadTime = 0.0f;

    // Device-type consequences.
    int16_t IportPowerWeight = 0;
    int16_t VportPowerWeight = 0;
    // Set by the supply-limit check, cleared when the power stage is switched on.
    bool PowerTripped = false;
    // A temperature-table lookup failed.
    bool TabLookupFailed = false;

    // Read by the register writers and owned by engines whose state is not
    // in the tree yet: the cycler port selected on its unit, the junction
    // calibration run flag and the resistance engine's Tj-control start flag.
    int16_t CyclerDut = 0;
    bool CalRunActive = false;
    bool TjCtrlStarting = false;
    // A booster current-limit update from SetDA is under way: the safe state a
    // failed booster command enters sets the current command to 0 and must
    // not ask the failed bus again (that recursion never ends).
    bool BoosterLimitBusy = false;
    // A safe state that could not be completed (its mode; -1 none): it is
    // completed before any other write to the board's outputs.
    int16_t SafeStatePending = -1;
    // The safe state's steps are being written (its own writes are not held).
    bool InSafeState = false;
};
