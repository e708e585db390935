/*
 * Turns the tunnel's output byte into volts, the volts into a flow and the flow into the sensor's
 * reading.
 */
#include "sim/AirFlowSensor.h"

#include "sim/Environment.h"

#include <algorithm>
#include <cmath>

namespace Sim {

double WindTunnelVolts(int level) { return level <= 0 ? 0.0 : double(level) / 255.0 * 10.0; }

double WindTunnelFlow(const WindTunnelTruth& w, double volts) {
    if (volts <= 0.0) return 0.0;   // the fan stands
    return std::max(0.0, w.ftPerMinPerVolt * volts + w.flowOffset + w.flowCurvature * volts * volts);
}

// With the default curve and a sensorGain of 0.02, level 51 gives 2 V, 200 ft/min and a reading of
// 204.
double AirFlowSensorReading(const WindTunnelTruth& w, const Environment& bench) {
    return WindTunnelFlow(w, WindTunnelVolts(bench.windLevel.load())) * (1.0 + w.sensorGain);
}

} // namespace Sim
