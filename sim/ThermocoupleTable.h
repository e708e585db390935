// Thermocouple voltages of types T and K (the reference functions of
// ITS-90, cold junction at 0 degC), and their inverse. The simulated
// thermocouple calibrator puts the voltage of its set point on a port; the
// analyzer's thermocouple inputs linearise a type-T voltage back into degC.
#pragma once

#include "sim/SimIni.h"

#include <vector>

namespace Sim {

enum class TcKind { T, K };

// The simulated thermocouple calibrator (sim/serial/SimTcCalibrator) as it
// reaches the analyzer: the thermocouple type of its output table and its
// own error. Simulator.ini [TcCalibrator]: Type (T or K), Error (degC).
struct TcCalibratorTruth {
    TcKind kind = TcKind::T;
    double errorDegC = 0.05;   // its output is the voltage of set point + error
};
void ReadTcCalibratorSettings(SimIni& ini, TcCalibratorTruth& t);
std::vector<SettingProblem> CheckTcCalibrator(const TcCalibratorTruth& t);
// What a port reads, in degC, while the calibrator set to setPoint is on it:
// the port's inputs linearise a type-T voltage.
double TcCalibratorPortDegrees(const TcCalibratorTruth& t, double setPoint);

// EMF in millivolts at t degC, within 0.1 K of the reference tables; NaN
// outside the range this model covers (T: -270 to 300, K: 0 to 1372).
double TcMillivolts(TcKind kind, double t);
// The temperature whose EMF is mv (Newton on the reference function); NaN
// when mv is outside the type's range.
double TcDegrees(TcKind kind, double mv);

} // namespace Sim
