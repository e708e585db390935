// The analyzer calibrator accessory cabled to the Kestrel 7: its relay-switched
// sources on the V and I ports and its load resistors on the sense cable.
//
// The analyzer's relay register routes the calibrator. With bit r-1 of the
// register driving relay r: relay 2 selects the voltage source (else the
// current), relay 1 the I port (else the V port), relay 3 the low current
// range's shunt. So the codes the calibration writes raw (253 V-port volts,
// 252 I-port volts, 255 and 251 V-port current high and low, 254 and 250
// I-port current high and low) each connect one source:
//  - voltage: the calibrator's voltage on the selected port;
//  - V-port current: the calibrator forces its current through the V port's
//    current shunt;
//  - I-port current: the calibrator is a load on the I port that passes the
//    current the analyzer regulates, up to its current setting (0: no limit).
// The operator dials the voltage and the current (the bench's calibrator
// setting, Environment::SetCalibrator; before any, Volts and Amps of the
// settings). The values are what the calibrator's own display shows: the
// reference the operator enters.
//
// On the sense cable each channel sees LoadOhms. The sense source is a rail of
// 56 V behind a drop diode and a series resistor of 54.9 V / I for its nominal
// current I, so the load reads the divider (56 - Vd(I)) x R / (54.9 / I + R).
#pragma once

#include "sim/SimIni.h"

#include <vector>

namespace Sim {

struct CalibratorTruth {
    bool present = false;
    double volts = 10.0;          // V of the voltage source
    double amps = 4.0;            // A of the current source, the I-port load's limit
    double loadOhms = 102.5;      // ohms on every sense channel
};

struct CalibratorPorts {
    double vportV = 0.0, vportI = 0.0, iportV = 0.0;
    // The I-port current the load passes when the analyzer regulates
    // commandAmps (the lesser of the two).
    double iportLimit = 0.0;      // 0: no limit
    bool iportLoad = false;       // the load is on the I port
    bool vportVolts = false;      // the voltage cable is on the V port's voltage input
};

// What the calibrator set to volts and amps presents for a relay register value.
CalibratorPorts CalibratorOutputs(const CalibratorTruth& c, int relayByte, double volts, double amps);
// The drop of the sense source's diode at its nominal current, V.
double SenseSourceDrop(double amps);
// The voltage across a load of ohms on the sense source of nominal amps.
double SenseDividerVolts(double amps, double ohms);

void ReadCalibratorSettings(SimIni& ini, CalibratorTruth& c);
std::vector<SettingProblem> CheckCalibrator(const CalibratorTruth& c);

} // namespace Sim
