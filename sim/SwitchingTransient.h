// What the sense channel sees around the switching of the heating current.
//
// While heating current flows, the sense channel reads the device's voltage
// at that current (Device::HeatingVolts), not the junction voltage at the
// sense current. When the current is switched off the channel steps to the
// sense-current level, but the device's charge and the leads do not settle at
// once: the reading carries a decaying error
//   e(t) = Amplitude x exp(-(t - toff) / TimeConstant)
// with noise of its own whose rms decays the same way from Noise, so the
// first samples after turn-off are wrong as on a real device and the
// measurement delay matters. The junction's true cooling is not part of it.
//
// The sense current itself heats the junction: SenseSelfHeating x Isense x Vj
// watts while the sense current flows and no heating current does (0: none).
#pragma once

#include "sim/NoiseSource.h"
#include "sim/SimIni.h"

#include <cstdint>
#include <vector>

namespace Sim {

struct SwitchingTruth {
    double amplitude = 0.01;       // V of junction-voltage error at the switch-off instant
    double timeConstant = 20e-6;   // s
    double noise = 0.0005;         // V rms of the transient's own noise at the switch-off instant
    double senseSelfHeating = 0.0; // fraction of the sense power Isense x Vj that heats the junction
};

// Reads the [Transient] section.
SwitchingTruth ReadSwitchingSettings(SimIni& ini);
std::vector<SettingProblem> CheckSwitching(const SwitchingTruth& t);

class SwitchingTransient {
public:
    SwitchingTransient() = default;
    SwitchingTransient(const SwitchingTruth& truth, uint64_t seed);

    const SwitchingTruth& Truth() const { return truth_; }
    // The heating current of the devices on the channels stopped at time t
    // (bit c for channel c).
    void SwitchOff(double t, int channels);
    // When the current last stopped.
    double OffTime() const { return tOff_; }
    // Whether the error on channel still matters at time t.
    bool Active(int channel, double t) const;
    // The junction-voltage error at time t (V).
    double ErrorAt(double t) const;
    // Adds the transient's own noise to n counts taken dt apart from tFirst
    // (stride apart in out); countsPerDeviceVolt converts a device voltage
    // error into counts (the amplifier's sign and gain included).
    void AddNoise(uint16_t* out, long stride, long n, double tFirst, double dt, double countsPerDeviceVolt);
    // The power the sense current dissipates in the junction (W).
    double SelfHeatPower(double senseAmps, double vj) const;

private:
    SwitchingTruth truth_;
    NoiseSource noise_;
    int channels_ = 0;
    double tOff_ = -1.0;
};

} // namespace Sim
