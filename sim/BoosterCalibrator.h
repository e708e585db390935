// The booster calibrator: a high-current shunt cabled across the booster's
// output terminals, with the meter the operator reads, in place of a device.
// The booster's pass stage follows the analyzer's I-port regulator (line 14
// enables it): while its servo runs (line 13 high) the current command,
// scaled to the booster's full scale; with the servo held (line 13 low) only
// the preload on D/A 1 drives it, past the booster's null:
//   I = (preload - PreloadNull) x PreloadAmpsPerVolt   (0 below the null)
// The supply its bus set and the pass stage then decide what flows, the
// shunt's drop I x ShuntOhms being the "device" voltage (sim/BoosterCoupling).
//
// Simulator.ini [BoosterCalibrator] (the section cables it, with the booster
// coupled): ShuntOhms, PreloadNull, PreloadAmpsPerVolt.
#pragma once

#include "sim/SimIni.h"

#include <vector>

namespace Sim {

struct BoosterCalibratorTruth {
    bool present = false;
    double shuntOhms = 0.001;          // ohm
    double preloadNull = 0.6;          // V of preload at which the stage starts to conduct
    double preloadAmpsPerVolt = 100.0; // A per V of preload past the null
};

void ReadBoosterCalibratorSettings(SimIni& ini, BoosterCalibratorTruth& b);
std::vector<SettingProblem> CheckBoosterCalibrator(const BoosterCalibratorTruth& b);

// The current the regulator asks of the booster: the command (A of the
// booster's full scale) while the servo runs, else the preload's share.
double BoosterCalibratorDrive(const BoosterCalibratorTruth& b, bool servoRuns, double commandAmps, double preload);

} // namespace Sim
