// State of the calibration modules: the junction calibration's run state
// (points, targets, heater, start check, set-up table, fit texts), the shared
// sense-read table, the high-current sense source flag and the instrument
// calibration's status table.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <array>
#include <cstdint>

// One distinct device set-up of a junction calibration run.
struct CalSetupEntry {
    std::array<bool, 9> ChFlags{};   // by channel 0..8
    QString SetupName;               // the set-up file name without its extension
    QString SetupFile;               // the set-up file name as the client passed it
    QString CalTxtName;              // SetupName + "_Cal.txt"
    QString CalTableName;            // SetupName + "_Cal.~"
    bool Used = false;
};

// The start check: per list position 1..8 its reading count (from -2), sums,
// first-ten means and overall means (1..8 temperature, 9..16 voltage).
struct StartCheckRec {
    std::array<int16_t, 9> count{};
    std::array<float, 17> sum{};
    std::array<float, 17> first10{};
    std::array<float, 17> overall{};
    int16_t highest = 0;
    bool above35 = false;
    bool steady = true;
};

constexpr int kMaxCalPoints = 50;   // CalPointTemps 0..50

struct CalibState {
    // The heater relay as last switched (HeaterOn; DuvirRelayState).
    int16_t HeaterRelayState = 0;
    int16_t CalStatus[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    // Junction voltages per channel and point (or monitor pass).
    VBArray SenseReadTable = VBArray(VarType::Single, 1, 8, 0, 510);
    // The active-channel list's length (entries 1..NumActiveCh of ActiveChIndex).
    int16_t NumActiveCh = 0;
    // The high-current sense source's link is open.
    bool HiSenseOn = false;

    // Junction calibration run.
    int16_t TargetTemp = 0;
    int16_t PtIndex = 0;
    std::array<float, kMaxCalPoints + 1> CalPointTemps{};
    float StartTemp = 0.0f;
    // Monotonic seconds when the run started with the heater on (0: off), so
    // the heater limits hold across midnight.
    double HeaterOnTime = 0.0;
    // When the engine switched the heater off at the turn-off temperature
    // (automation date; 0 otherwise).
    double HeaterOffDate = 0.0;
    bool IsBath = false;
    bool FinalPt = false;
    float NextRunTime = 0.0f;
    int16_t StartCheckState = 0;
    StartCheckRec StartCheckData;
    std::array<CalSetupEntry, 9> CalSetupTable{};   // 1..8
    VBArray CalResultText = VBArray(VarType::String, 0, 30, 0, 6);
    // Per channel 1..8: its last fit stands (it moved by 5 mV or more), and a
    // channel that did not move has been reported.
    std::array<bool, 9> ChFitted{};
    std::array<bool, 9> ChStillReported{};
};
