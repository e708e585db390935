// State of one power-cycling test between evaluations (modPwrCycle): the
// active-port list, the counters, the pulse record and the results of each
// port, the rows of the evaluation being written, the pulse and aging power
// settings and the background power reading; and the server-wide port recal
// table the heating characterization reads.
#pragma once

#include "common/Variant.h"
#include "server/io/ops/PulseData.h"

#include <QString>
#include <array>
#include <cstdint>

// One port's set-up: the cycler port number (relay) and the sense channel.
struct PCycPortParams {
    bool active = false;
    bool useDACrit = false;
    int16_t relay = 0;
    int16_t Ch = 0;
};

// The formatted results of the port evaluated last.
struct PCycResultTexts {
    QString deltaTj, z, pwr, deltaVj, DevID, testNum, LapsedTime, Zrel;
};

// What the graphs of one port show.
struct PCycPortResult {
    Variant Zexp, zMin, Zmax, ZData, xChs, zPow;
};

constexpr int kPCycMaxPorts = 32;
constexpr int kPCycMaxUnits = 4;

struct PwrCycleState {
    // Active-port list: PortList[1..PortCount] port numbers; PortSlot[p] the
    // list position of port p (0: not listed).
    std::array<int16_t, kPCycMaxPorts + 1> PortList{};
    std::array<int16_t, kPCycMaxPorts + 1> PortSlot{};
    int16_t PortCount = 0;
    int16_t CurPortIdx = 1;
    // Evaluation number of the data file and evaluations since InitPCyc
    // (32-bit: a long test outgrows 16 bits).
    int32_t EvalCount = 0;
    int32_t EvalsThisRun = 0;
    bool TrialMode = false;
    bool OutputData = false;
    std::array<PCycPortParams, kPCycMaxPorts + 1> PortTable{};   // by list entry
    PulseData Pulse;
    int32_t FailKind = 0;
    double RefPower = 0.0;    // W, the mean port power of the last trial
    float TjMax = 0.0f, TjMin = 0.0f, DeltaTj = 0.0f;
    PCycResultTexts Results;
    std::array<float, kPCycMaxPorts + 1> Zinit{};         // by port
    std::array<float, kPCycMaxPorts + 1> ResumeHours{};   // by port
    std::array<PCycPortResult, kPCycMaxPorts + 1> PortResults{};   // by list entry
    QString DevIdText;
    bool Abort = false;

    // Data file: the rows of this evaluation by list entry, the hour of the
    // next power line, the longest lapsed time written, a new heading.
    std::array<QString, kPCycMaxPorts + 1> RowBuffer{};
    int32_t NextPowerLineHour = 0;
    float HighestLapsed = 0.0f;
    bool NewDataFile = false;

    // Power settings; a gain of -1 has not been looked up.
    int16_t PulseGain = -1;
    float PulsePreload = 0.0f;
    int16_t AgingGain = -1;
    float AgingPreload = 0.0f;
    int16_t SavedDevFlag3 = 0;

    // Background power reading (its due time is the data-acquisition
    // layer's BgReadsDueTime).
    bool BgBusy = false;
    float BgInterval = 0.0f;
    int32_t BgSamples = 0;
    Variant PowerTrace;
    float MeanV = 0.0f, MeanI = 0.0f, MeanP = 0.0f;

    // Server-wide values of power cycling (the single DUT number is the
    // register module's CyclerDut).
    VBArray PortRecalVals = VBArray::Variants(1, kPCycMaxPorts);
    float RefTemp = 0.0f;
};
