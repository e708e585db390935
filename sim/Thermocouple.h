// A thermocouple on a place (the heat sink or cold plate): it reads the
// place's temperature plus a fixed offset (its position, its bond), through a
// first-order lag (its own heat capacity behind the bond's resistance).
// With the place held at one temperature the lag is integrated exactly:
// T <- target + (T - target) exp(-dt / lag).
#pragma once

#include "sim/Bath.h"

namespace Sim {

class Thermocouple {
public:
    Thermocouple() = default;
    // Offset in K, lag in s (0: no lag); at rest on a place at placeTemp.
    Thermocouple(double delta, double lag, double placeTemp);

    double Temp() const { return temp_; }
    double Lag() const { return lag_; }
    // What it reads once settled on a place at placeTemp.
    double Target(double placeTemp) const { return placeTemp + delta_; }
    // The place held at placeTemp for dt seconds.
    void Advance(double dt, double placeTemp);
    // The place following a course (a bath heating or cooling) for dt seconds.
    void Follow(double dt, const Decay& place);

private:
    double delta_ = 0.0, lag_ = 0.0, temp_ = 25.0;
};

} // namespace Sim
