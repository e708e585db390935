// A Cauer RC ladder from a junction to a heat sink held at a fixed
// temperature, integrated exactly through its Foster equivalent.
//
// The ladder: node 1 (the junction, where the power enters) with C1, R1 to
// node 2 with C2, ..., Rn from node n to the sink. Its response to a power
// P(t) is a sum of first-order terms r_i, tau_i (the Foster form), found once
// from the eigenvalues of the ladder. With P constant over a step the update
// of each term is exact: x_i <- r_i P + (x_i - r_i P) exp(-dt / tau_i).
#pragma once

#include <vector>

namespace Sim {

class ThermalNetwork {
public:
    ThermalNetwork() = default;
    // R in K/W, C in J/K, the same number of each (at least one). Throws
    // std::invalid_argument for an empty or non-positive network.
    ThermalNetwork(const std::vector<double>& cauerR, const std::vector<double>& cauerC);

    size_t Terms() const { return r_.size(); }
    const std::vector<double>& FosterR() const { return r_; }
    const std::vector<double>& FosterTau() const { return tau_; }
    double TotalR() const { return totalR_; }

    // Junction rise above the sink for a power step of 1 W applied at t = 0
    // to a network at rest (the analytic step response Zth(t)).
    double StepResponse(double t) const;

    // State: the rise of each Foster term (K), and their sum (kept until the
    // state changes).
    void Reset();
    double Rise() const;
    const std::vector<double>& State() const { return x_; }
    std::vector<double>& State() {
        riseKnown_ = false;
        return x_;
    }
    // Advances the state by dt seconds with power P held constant.
    void Advance(double dt, double power);

private:
    std::vector<double> r_, tau_, x_;
    double totalR_ = 0.0;
    mutable double rise_ = 0.0;
    mutable bool riseKnown_ = false;
    // exp(-dt / tau_i) of the steps dt last taken, for the terms not settled
    // in one (the busy polls take steps of a few dozen lengths, which differ
    // in their last bits only).
    struct Decays {
        double dt = -1.0;
        std::vector<double> factor;
    };
    std::vector<Decays> decays_;
    const std::vector<double>& DecaysOver(double dt);
};

} // namespace Sim
