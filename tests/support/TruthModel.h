// What the simulator's settings make true, worked out in the test process
// from the same Simulator.ini the server's simulator reads: the device on a
// channel as the simulator builds it (its thermal network, its junction, its
// electrical behaviour), the line through which the analyzer's input shows
// its junction, and, for devices whose fast response the system's junction
// read cannot follow, what that read makes of the true curve.
//
// The read (a sense-channel burst after the heating current stops): samples
// at a fixed period from the instant of switch-off, smoothed by the fourth-
// order low-pass run backwards in time from the last samples, then a
// straight line in the square root of the sample number fitted from the
// measurement delay on and taken back to sample 0. The computation here is
// the test's own, written from that description, so that a fault of the
// engine's code is not repeated in the truth it is judged against.
#pragma once

#include "sim/Device.h"
#include "sim/SimSettings.h"

#include <QString>

#include <functional>
#include <vector>

namespace Truth {

// The settings a Simulator.ini gives (the defaults when the file is absent);
// throws Sim::SettingsError as the simulator does.
Sim::Settings SettingsOf(const QString& simulatorIni);

// The device on a channel (1..8) as the simulator builds it.
Sim::Device DeviceOn(const Sim::Settings& s, int channel);

// Its whole thermal resistance, junction to sink (K/W), and its junction
// rise after a 1 W step at t = 0 (K/W).
double TotalRth(const Sim::Settings& s, int channel);
double StepResponse(const Sim::Settings& s, int channel, double t);
// The junction rise of a device at rest after a rectangular power pulse of
// `seconds`, t after the pulse ended (K per W of the pulse).
double PulseResponse(const Sim::Settings& s, int channel, double seconds, double t);

// The junction line Tj = k x Vj + b that the channel's input shows of its
// device at a sense current: the device's diode law through the input's own
// gain and offset error, as a junction calibration on that channel finds it.
struct JunctionLine {
    double k = 0.0;   // degC per V
    double b = 0.0;   // degC
};
JunctionLine ChannelLine(const Sim::Settings& s, int channel, double senseAmps);
// The line a junction calibration finds on the channel: the input's line
// against the temperature the reference thermocouple (Tr) reads of its
// device at rest, with that input's own gain and offset error.
JunctionLine CalibratedLine(const Sim::Settings& s, int channel, double senseAmps);

// The power (W) the device dissipates at a heating current and junction
// temperature.
double HeatingPower(const Sim::Settings& s, int channel, double amps, double tj);

// The error the switching transient adds to the junction temperature the
// channel reads, t after the heating current stopped (degC).
double SwitchingError(const Sim::Settings& s, int channel, double t);

// The system's junction read of a curve (degC or K/W, sampled from t = 0).
struct Read {
    double periodUs = 1.0;    // sample period
    int samples = 750;        // samples taken
    double delayUs = 100.0;   // measurement delay
    int filterSetting = 2;    // the TjFilterFreq system parameter
    bool filter = true;
};
// The samples of the curve as the read keeps them (smoothed when asked).
std::vector<double> ReadSamples(const std::function<double(double)>& curve, const Read& r);
// The read's square-root line through the samples from the measurement
// delay on: value(i) = intercept + slope x sqrt(i) at sample number i (the
// intercept is the value at the switching instant).
struct ReadLine {
    double intercept = 0.0;
    double slope = 0.0;
    double At(double sample) const;
};
ReadLine ReadFit(const std::function<double(double)>& curve, const Read& r);
// The value the read gives: the square-root line at sample 0.
double ReadValue(const std::function<double(double)>& curve, const Read& r);

// The cooling of a device from steady state, per watt (K/W): total - Z(t),
// with the switching transient of a heating power `watts` added (per watt).
std::function<double(double)> SteadyCooling(const Sim::Settings& s, int channel, double watts);

// The junction rise of a device at rest after a rectangular pulse of
// `watts` for `seconds`, from the end of the pulse on, with the switching
// transient added (degC).
std::function<double(double)> PulseCooling(const Sim::Settings& s, int channel, double watts, double seconds);

// The thermal resistance a steady-state junction read (a resistance test's
// read round, a heating characterization's record) finds at `watts`: the
// device's total where the read follows its network, and what the read
// makes of its cooling where it cannot (K/W).
double SteadyReadRth(const Sim::Settings& s, int channel, double watts, const Read& r);

} // namespace Truth
