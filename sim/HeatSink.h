// The heat sink or cold plate the devices sit on. Its temperature is set by
// the chamber, bath or plate controller; it holds the temperature it is set
// to (the sink is taken as large enough that the devices' power does not
// warm it).
#pragma once

namespace Sim {

class HeatSink {
public:
    explicit HeatSink(double temp = 25.0) : temp_(temp) {}
    double Temp() const { return temp_; }
    // A step of the chamber, bath or plate to a new temperature, degC.
    void SetTemp(double temp) { temp_ = temp; }

private:
    double temp_;
};

} // namespace Sim
