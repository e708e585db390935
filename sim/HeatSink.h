// The heat sink or cold plate the devices sit on, and the air or coolant
// around it.
//
// The ambient (the air of the wind tunnel, the chamber, or the coolant of a
// cold plate) follows its set point through a first-order lag (ChamberLag).
// The sink is a thermal mass Cs behind a resistance to the ambient that the
// air flow lowers:
//   Rsa(v) = R0 / (1 + v / vRef)          (v in ft/min)
//   Cs dTs/dt = P - (Ts - Tamb) / Rsa
// With no resistance (R0 = 0) the sink is the ambient itself (an ideal cold
// plate); with no mass it follows Tamb + Rsa P at once. With the power and the
// flow held over a step the update is exact.
#pragma once

namespace Sim {

struct SinkTruth {
    double ambient = 25.0;   // set point of the air, chamber or coolant, degC
    double lag = 0.0;        // s, first-order lag of the ambient to its set point
    double mass = 0.0;       // J/K of the sink (0: none)
    double toAir = 0.0;      // K/W from the sink to the ambient in still air (0: ideal)
    double flowRef = 200.0;  // ft/min at which the flow halves that resistance
};

class HeatSink {
public:
    HeatSink() = default;
    explicit HeatSink(const SinkTruth& t);

    // Where the sink stands now, degC.
    double Temp() const { return ambient_ + rise_; }
    // The air or coolant around it now, degC.
    double Ambient() const { return ambient_; }
    double SetPoint() const { return target_; }
    // A new set point of the chamber, bath or plate; without lag it is
    // reached at once.
    void SetTemp(double temp);
    // The resistance to the ambient at an air flow (ft/min; negative: none).
    double ToAir(double flowFtPerMin) const;
    // Steady rise of the sink over the ambient at a power and flow.
    double SteadyRise(double power, double flowFtPerMin) const { return power * ToAir(flowFtPerMin); }
    // Whether the sink changes by itself over time (mass or lag).
    bool Dynamic() const;
    // dt seconds with the devices' total power and the air flow held.
    void Advance(double dt, double power, double flowFtPerMin);
    // The sink at once where it settles for this power and flow.
    void Settle(double power, double flowFtPerMin);

private:
    SinkTruth truth_;
    double target_ = 25.0;
    double ambient_ = 25.0;
    double rise_ = 0.0;
};

} // namespace Sim
