/*
 * Holds the sink as an ambient plus a rise above it; Advance relaxes each by its own exponential,
 * so a new set point leaves the rise untouched.
 */
#include "sim/HeatSink.h"

#include <cmath>

namespace Sim {

HeatSink::HeatSink(const SinkTruth& t) : truth_(t), target_(t.ambient), ambient_(t.ambient) {}

void HeatSink::SetTemp(double temp) {
    target_ = temp;
    if (truth_.lag <= 0.0) ambient_ = temp;
}

double HeatSink::ToAir(double flow) const {
    if (truth_.toAir <= 0.0) return 0.0;
    const double v = flow > 0.0 ? flow : 0.0;
    return truth_.toAir / (1.0 + v / truth_.flowRef);
}

// Mass without resistance does not count, since Advance then pins the rise to zero.
bool HeatSink::Dynamic() const { return truth_.lag > 0.0 || (truth_.mass > 0.0 && truth_.toAir > 0.0); }

void HeatSink::Advance(double dt, double power, double flow) {
    if (dt <= 0.0) return;
    if (truth_.lag > 0.0) ambient_ = target_ + (ambient_ - target_) * std::exp(-dt / truth_.lag);
    else ambient_ = target_;
    const double r = ToAir(flow);
    if (r <= 0.0) {
        rise_ = 0.0;
    } else if (truth_.mass <= 0.0) {
        rise_ = r * power;
    } else {
        const double steady = r * power;
        // Both factors are positive here; r = 0.5 and mass = 100 give a 50 s time constant.
        rise_ = steady + (rise_ - steady) * std::exp(-dt / (r * truth_.mass));
    }
}

void HeatSink::Settle(double power, double flow) {
    ambient_ = target_;
    rise_ = ToAir(flow) * power;
}

} // namespace Sim
