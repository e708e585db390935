// The booster between the analyzer's power port and a high-current device.
// The booster's own supply (set through the booster commands on its bus, see
// BoosterBus) feeds the device through the booster's pass stage; the
// analyzer's current command, scaled to the booster's full scale, sets the
// current the pass stage lets through, as far as the supply allows:
//   while Vs >= Vdev(I) + Rds I   (the stage has headroom):  I = min(Icmd, Ilim)
//   otherwise the stage is fully on and I solves  Vs = Vdev(I) + Rds I
// where Vs and Ilim are the supply's voltage and current limit, Rds the pass
// stage's on-resistance and Vdev(I) the device's voltage at the current (its
// junction as it stands). No current flows with the supply's output off. The
// port reads the device voltage Vport = Vdev(I); the booster's heat sink
// (pass stage and shunt) dissipates P = (Vs - Vport) I.
//
// Simulator.ini [Booster]: Coupled (the power port goes through the
// booster), FullScaleAmps, ICmdSlope, ICmdOffset (the current command through
// the booster), RdsOn.
#pragma once

#include "sim/SimIni.h"

#include <functional>
#include <vector>

namespace Sim {

struct BoosterTruth {
    bool coupled = false;
    double fullScaleAmps = 400.0;   // A at the full current command
    double icmdSlope = 1.0;
    double icmdOffset = 0.0;
    double rdsOn = 0.002;           // ohm, pass stage fully on
};

BoosterTruth ReadBoosterSettings(SimIni& ini);
std::vector<SettingProblem> CheckBooster(const BoosterTruth& b);

// What the booster's supply was set to over its bus.
struct BoosterSupply {
    double volts = 0.0;
    double ampsLimit = 0.0;
    bool output = false;
    bool operator==(const BoosterSupply&) const = default;
};

struct BoosterOperating {
    double current = 0.0;      // A through the device
    double portVolts = 0.0;    // the device's voltage at the port
    double sinkPower = 0.0;    // W on the booster's heat sink
    bool saturated = false;    // the supply's voltage, not the command, sets the current
};

class BoosterCoupling {
public:
    BoosterCoupling() = default;
    explicit BoosterCoupling(const BoosterTruth& t) : truth_(t) {}
    bool Coupled() const { return truth_.coupled; }
    const BoosterTruth& Truth() const { return truth_; }
    // The current the command asks of the booster (value: the command input,
    // 0..10 V on the analyzer's scale of `scale` volts per full scale).
    double CommandAmps(double value, double scale) const;
    // The operating point for a commanded current; deviceVolts(I) is the
    // device's voltage at I (rising with I).
    BoosterOperating Operate(double commandAmps, const BoosterSupply& supply,
                             const std::function<double(double)>& deviceVolts) const;

private:
    BoosterTruth truth_;
};

} // namespace Sim
