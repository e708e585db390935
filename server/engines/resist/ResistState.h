// Server-wide values of the thermal resistance engine: the heating
// characterization hand-over, the relay keys of the list's relay file, the
// junction-rise table of the read rounds, the measured power and the flags
// the instrument reads share with the engine.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

struct ResistState {
    // A heating characterization follows each resistance test (SetHcAfterRtStatus).
    bool HcAfterRtEnabled = false;
    // The hand-over to the heating engine and back.
    int16_t HcChannel = 0;
    QString HcFileBase;
    float HcPower = 0.0f;
    float HcRecal = 0.0f;
    int16_t HcSavedTest = 0;
    int16_t HcSavedNumTests = 0;
    int32_t HcSavedPwrMode = 0;
    // Keys of the relay file in file order (1-based text array), or Empty.
    Variant RelayKeys;
    // Tj - Tr of every read of the test, (active-channel position, read 0..max).
    VBArray TjRiseTable = VBArray(VarType::Single, 1, 1, 0, 1500);
    // Heating power of the last read round, W.
    float MeasuredPower = 0.0f;
    // The first read of a test is pending: the power check stays quiet.
    bool PowerCheckFirstRead = false;
    // A recalibration set the junction reads' recal flag; a run clears it.
    bool JunctionRecalFlag = false;
    // Instrument flags the engine sets for the power check.
    bool PowerRegulation = false;
    bool AutoTjActive = false;
    bool BoosterInUse = false;
};
