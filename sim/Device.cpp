/*
 * Turns the settings of one simulated device into a thermal network, terminal voltages and a
 * junction line. The constructor copies the truth and builds the network from it once. The voltage
 * methods are const and depend on that copy and their arguments alone, so they can be called in
 * any order.
 */
#include "sim/Device.h"

#include <algorithm>
#include <cmath>

namespace Sim {

namespace {

constexpr double kBoltzmannOverCharge = 8.617333262e-5;   // V/K
constexpr double kKelvinAtZeroCelsius = 273.15;
// A conducting silicon junction and a MOSFET's or IGBT's gate drive.
constexpr double kBaseEmitterVolts = 0.7;
constexpr double kGateDriveVolts = 5.0;

} // namespace

ThermalNetwork TrueNetwork(const DeviceTruth& truth) {
    // Copies, because PrependDie rewrites both ladders in place and the truth must stay as given.
    std::vector<double> R = truth.cauerR, C = truth.cauerC;
    PrependDie(truth.die, R, C);
    return ThermalNetwork(R, C);
}

Device::Device(const DeviceTruth& truth) : truth_(truth), net_(TrueNetwork(truth)) {}

bool Device::TwoTerminal(int devType) {
    switch (devType) {
    case 1: case 2: case 8: case 9: case 11: case 12: return true;
    default: return false;
    }
}

double Device::ControlVolts(double mainVolts) const {
    if (truth_.gateVolts) return *truth_.gateVolts;
    switch (truth_.devType) {
    case 3: return kBaseEmitterVolts;
    case 4: return std::max(0.0, mainVolts - kBaseEmitterVolts);
    case 5: return std::max(0.0, mainVolts - 2.0 * kBaseEmitterVolts);
    case 7: return std::max(0.0, mainVolts - kGateDriveVolts);
    default: return kGateDriveVolts;
    }
}

double Device::HeatingVolts(double amps, double tj) const {
    const double v = truth_.heatVolts + truth_.seriesOhms * amps + truth_.tempCoVolts * (tj - 25.0);
    return v > 0.0 ? v : 0.0;
}

void Device::JunctionLine(double senseAmps, double* a, double* b) const {
    // At the reference current the logarithm is 0 and the slope is 1/K. At ten times that current
    // and ideality 1 it adds 8.617e-5 x 2.3026 = 0.000198 V/K.
    const double perKelvin = truth_.ideality * kBoltzmannOverCharge * std::log(senseAmps / truth_.senseRefAmps);
    *b = 1.0 / truth_.kFactor + perKelvin;
    *a = truth_.vj25 - 25.0 / truth_.kFactor + perKelvin * kKelvinAtZeroCelsius;
}

} // namespace Sim
