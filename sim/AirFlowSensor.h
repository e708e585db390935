// The simulated wind tunnel's air flow and the reference air-flow sensor in
// its test section.
//
// The tunnel's fan follows its output voltage V (0..10 V for the output byte
// 0..255 of its "D" command) through a curve of its own:
//   flow = FtPerMinPerVolt x V + FlowOffset + FlowCurvature x V^2 (never below 0)
// in ft/min. The sensor reads that flow with its own gain error (SensorGain, %).
// The wind-tunnel calibration is judged against this truth: after it, a
// commanded flow must come out of the tunnel as commanded.
#pragma once

namespace Sim {

struct Environment;

struct WindTunnelTruth {
    double ftPerMinPerVolt = 100.0;
    double flowOffset = 0.0;      // ft/min
    double flowCurvature = 0.0;   // ft/min per V^2
    double sensorGain = 0.0;      // fraction
};

// The tunnel's output voltage for its output byte (level < 0: never set).
double WindTunnelVolts(int level);
// The air flow at an output voltage, ft/min.
double WindTunnelFlow(const WindTunnelTruth& w, double volts);
// What the reference sensor reads now on a bench.
double AirFlowSensorReading(const WindTunnelTruth& w, const Environment& bench);

} // namespace Sim
