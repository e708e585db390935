/*
 * Moves a thermocouple's reading towards the place's temperature plus a fixed offset, in closed
 * form for a held place and through FollowDecay for a changing one.
 */
#include "sim/Thermocouple.h"

#include <cmath>

namespace Sim {

Thermocouple::Thermocouple(double delta, double lag, double placeTemp)
    : delta_(delta), lag_(lag), temp_(placeTemp + delta) {}

void Thermocouple::Advance(double dt, double placeTemp) {
    const double target = Target(placeTemp);
    // Without lag the reading jumps to its target even when dt is zero.
    if (lag_ <= 0.0) {
        temp_ = target;
        return;
    }
    if (dt <= 0.0) return;
    temp_ = target + (temp_ - target) * std::exp(-dt / lag_);
}

void Thermocouple::Follow(double dt, const Decay& place) {
    Decay shifted = place;
    shifted.steady += delta_;
    temp_ = FollowDecay(temp_, lag_, shifted, dt);
}

} // namespace Sim
