// The oven or oil bath of a junction calibration. Relay driver 1 switches its
// heater. The bath warms at HeatRate (K per minute, measured at room
// temperature) while the heater's heat reaches it and loses heat to the room
// with the time constant LossTime, so with the heat input fixed its
// temperature relaxes exponentially:
//   dT/dt = H x on - (T - Troom) / tau   ->   T(t) = S + (T0 - S) exp(-t / tau)
// with S = Troom + H tau while heating and S = Troom while cooling. The heat
// reaches the bath HeaterLag seconds after the relay closes (the element
// warms, the oil carries its heat to the devices), at full rate from then
// on, and keeps coming for HeaterLag seconds after the relay opens. Each
// device sits in the bath behind its own first-order lag (BathLag of its
// channel section), and the thermocouples Tr and Tt follow it with their lags
// (Thermocouple). All of it is integrated exactly over a stretch with a fixed
// heater state.
//
// The junction voltage of each device may also bend away from its straight
// line: VjCurvature of its channel section adds c (Tj - 25)^2 volts.
#pragma once

#include "sim/SimIni.h"

#include <array>
#include <vector>

namespace Sim {

struct BathTruth {
    bool present = false;         // a [Bath] section puts the devices in a bath or oven
    double startTemp = 25.0;      // degC when the simulator starts (default: SinkTemp)
    double roomTemp = 25.0;       // degC the bath cools towards (default: SinkTemp)
    double heatRate = 10.0;       // K per minute with the heater on, at room temperature
    double lossTime = 3600.0;     // s, time constant of the loss to the room
    double heaterLag = 0.0;       // s from a switching of the heater relay to the bath's heat input
    std::array<double, 9> deviceLag{};   // s, per channel 1..8 (0: the device follows at once)
    std::array<double, 9> curvature{};   // V per K^2, per channel 1..8
};

// Reads [Bath] and the BathLag and VjCurvature keys of the channel sections
// (sinkTemp gives the defaults of the temperatures).
BathTruth ReadBathSettings(SimIni& ini, double sinkTemp);
std::vector<SettingProblem> CheckBath(const BathTruth& b);

// The course of a place over one stretch: steady + amp exp(-t / tau).
struct Decay {
    double steady = 0.0, amp = 0.0, tau = 0.0;
    double At(double t) const;
};

// A first-order lag (time constant lag, 0 none) at y0, driven for dt seconds
// by a place that follows d: its value at the end of the stretch.
double FollowDecay(double y0, double lag, const Decay& d, double dt);

class Bath {
public:
    Bath() = default;
    explicit Bath(const BathTruth& truth);

    bool Present() const { return truth_.present; }
    double Temp() const { return temp_; }
    // The case temperature of the device on a channel (1..8).
    double DeviceTemp(int channel) const;
    // The heater relay as it is driven from time t on (the board's clock;
    // times do not go back).
    void Relay(double t, bool on);
    // Whether the heater's heat reaches the bath at time t.
    bool Heating(double t) const;
    // The first time after t at which the heat input changes (infinity when
    // no change is on its way).
    double NextChange(double t) const;
    // What the bath follows over the next stretch with the heat on or off.
    Decay Course(bool heating) const;
    // The bath held with the heat on or off for dt seconds; returns the
    // course it took (for the thermocouples in it).
    Decay Advance(double dt, bool heating);

private:
    struct Switch {
        double t;
        bool on;
    };
    BathTruth truth_;
    double temp_ = 25.0;
    std::array<double, 9> dev_{};
    std::vector<Switch> relay_;   // the relay's switchings still to reach the bath, and the last that did
};

} // namespace Sim
