// State of the power pulse module shared by the pulse and surge engines: the
// run state of one pulse test (one instance in the server).
#pragma once

#include "common/Variant.h"
#include "interface/generated/Records.h"
#include "server/io/ops/PulseData.h"

#include <QString>

#include <array>
#include <cstdint>

struct PowerPulseState {
    float OperatorPreload = 0.0f;
    // A stored pulse-parameter column matched the last lookup.
    bool ParamsFound = false;
    // The working pulse current and the trial-pulse countdown of the pulse in
    // hand (kept equal to CurPulse.iamps and CurPulse.firstPulse).
    float CurPulseIamps = 0.0f;
    int16_t CurPulseFirstPulse = 0;
    int16_t CurPulseNumFirstPulses = 5;
    // Relay driver of the bin the last evaluated device was sorted into (0 none).
    int16_t BinRelay = 0;

    // --- the run ---
    int32_t TestType = 0;                  // PPTestTypes
    int32_t SenseType = 0;                 // PulseSenseTypes
    std::array<PulseTestParams, 9> TestParams{};   // 1..8
    std::array<PulseCriterion, 9> Criteria{};      // 1..8
    int16_t CritCount = 0;
    int16_t NumSubTests = 0;
    int16_t CurSubTest = 1;
    int16_t Repeats = 0;                   // negative when a part handler feeds the devices
    int32_t RepeatCount = 0;
    bool BatchActive = false, BatchExecute = false;
    int32_t NumTested = 0;
    int16_t NumNewTested = 0;
    QString DevId, NextDevId;
    QString RowDevId;                      // the ID the rows of the device in hand carry
    bool VerifyRun = false;
    bool OutputData = false;
    PulseData CurPulse;
    bool FlagLowPwr = false, FlagLowRise = false, FlagOscil = false, FlagRedo = false;
    bool LowRiseAdvisory = false;
    int16_t Bin = 0;
    float BinLimit = 0.0f;
    bool Passed = false;
    float TjMax = 0.0f, TjMin = 0.0f, DeltaTj = 0.0f;
    float SavedPreload = 0.0f;
    bool TrialDone = false;
    bool PulseAbort = false;
    // The last pulse failed because its device failed (open or shorted).
    bool DeviceFailed = false;
    // A failure switched the analyzer off (PulseSafeStop): the next device
    // cannot run until it is switched on again.
    bool OffAfterFailure = false;
    int16_t RepeatTries = 0;
    int16_t PulseStage = 0;
    int16_t LastCode = 0;
    PulseTestResults Results;
    std::array<PulseTestData, 9> SubTestData{};    // 1..8
    std::array<QString, 9> RowBuffer;              // 1..8
    Variant FileInfoCache;
    bool DeltaVjMode = false;
    bool HandlerQuiet = false;
    // The description of the error trapped while measuring (code 8).
    QString HandlerError;
    int16_t ActiveSenseChannel = 1;
    // Power-on samples of the last pulse (Vport V, Vport I, Iport V, Iport I).
    VBArray PowerOnSamples = VBArray(VarType::Single, 1, 4, 1, 200);
};
