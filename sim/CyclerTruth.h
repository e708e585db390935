// The truth of the simulated power-cycler units (sim/CyclerUnits): how many
// units, their cold plates and the device and ageing of each port. Part of
// the simulator's settings; SimSettings.h includes it after DeviceTruth.
#pragma once

#include <array>

namespace Sim {

constexpr int kCyclerMaxUnits = 4;
constexpr int kCyclerPortsPerUnit = 8;
constexpr int kCyclerMaxPorts = kCyclerMaxUnits * kCyclerPortsPerUnit;

struct CyclerPortTruth {
    bool present = false;
    DeviceTruth device;
    double rthRisePerKCycle = 0.0;
    double voltRisePerKCycle = 0.0;
    long openAtCycle = 0;       // 0: never
    long shortAtCycle = 0;
    long noHeatAtCycle = 0;
    double shortVolts = 0.02;
    double rippleFraction = 0.0;
    double rippleHz = 50.0;
};

struct CyclerUnitTruth {
    double coolant = 25.0;       // degC
    double plateMass = 0.0;      // J/K (0: the plate is the coolant)
    double plateToCoolant = 0.0; // K/W
};

struct CyclerTruth {
    int units = 0;   // 0: no cycler; the relay register drives relays
    std::array<CyclerUnitTruth, kCyclerMaxUnits + 1> unit{};   // 1..4
    std::array<CyclerPortTruth, kCyclerMaxPorts + 1> port{};   // 1..32
};

} // namespace Sim
