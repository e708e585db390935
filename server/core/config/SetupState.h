// The current setup: its values, channel calibration, names, the items of
// every test type, the condition lists and matrix, the die-attach criteria,
// the power-cycling items and the stored pulse-parameter table.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

// One die-attach bin.
struct SetupCriterion {
    float lowLimit = 0.0f;
    int16_t relay = 0;
};

// One row of the condition matrix: its power command and the air-flow
// columns 1..11 selected with it (element 0 not used).
struct SetupMatrixRow {
    float Value = 0.0f;
    bool Cells[12] = {};
};

// The power-cycling items of setup-array fields 19..31 (the port tables live
// in TablesState).
struct PCycSetupItems {
    float PowerI = 0.0f;
    float PowerSuppV = 0.0f;
    float DevHeatV = 0.0f;
    float Ton = 0.0f;
    int16_t DC = 0;
    int16_t ZmaxRel = 0;
    int16_t HcThreshold = 0;
    int16_t EvalInt = 0;
    int16_t SetPt = 0;
    QString ErrMess;
    int16_t ActivePortCount = 0;
};

// The last section written to the pulse-parameter file.
struct PPPrmWriteRecord {
    QString setupName;
    float preload = 0.0f;
    int32_t amps = 0;
    float sectionAmps = 0.0f;   // the current as the section holds it
    int16_t gain = 0;
    bool valid = false;
};

// Why the last pulse of a power pulse test stored no pulse parameters, for
// the set-up pages that ask for them; no reason once a pulse of that setup
// and current has stored them.
struct PPPrmMissRecord {
    QString setupName;
    float amps = 0.0f;
    QString reason;
};

struct SetupState {
    VBArray SetupVals = VBArray::Variants(1, 40);
    VBArray ChCalData = VBArray(VarType::Variant, 1, 8, 1, 2);
    QString CurSetupName;
    QString DataFileName;
    QString DataFileComment;
    bool DataFileAvailable = false;
    int16_t HeatActiveSenseCh = 0;
    VBArray PPParamTable = VBArray(VarType::Single, 1, 3, 0, 0);

    QString SetupTitle;
    VBArray CalOffsetTemps = VBArray::Variants(1, 8);
    int32_t ResistCondType = 0;
    int32_t PulseSetupType = 0;

    int16_t SurgeDuration = 0;
    int16_t SurgeCount = 0;
    int16_t SurgeInterval = 0;
    float SurgeMagnitude = 0.0f;
    float SurgeSteadyCurrent = 0.0f;

    SetupCriterion DACriteria[9];   // 1..8
    int16_t DASenseType = 0;
    int16_t DASenseCh = 0;
    int16_t DAUseCrit = 0;

    PCycSetupItems PCycSetup;

    // Heating list.
    Variant HLTests;
    bool HLRelayLookup = false;
    QString HLRelayFile;
    // Resistance list.
    int16_t RLAirFlowUnits = 0;
    Variant RLTests;
    bool RLTempLookup = false;
    bool RLWindLookup = false;
    bool RLRelayLookup = false;
    QString RLRelayFile;
    int16_t RLPowerMode = 0;
    // Condition matrix.
    bool RMActiveChs[9] = {};   // 1..8
    int16_t RMPwrCtrl = 0;
    int16_t RMAirFlowCtrl = 0;
    SetupMatrixRow RMTestRows[7];   // 1..6
    QString RMAirFlowHdrs[12];      // 1..11
    bool RMLookupWind = false;

    PPPrmWriteRecord PPPrmLastWrite;
    PPPrmMissRecord PPPrmLastMiss;

    // The loaded pulse batch: one switch-box setting line per test (1..50).
    VBArray PPBatchSpecs = VBArray::Strings(1, 50);

    // Set by an engine while its task runs; setup writes are refused then.
    bool EngineRunning = false;
};
