// The bench around the simulated analyzer: what the simulated wind tunnel and
// temperature chamber were last set to through their serial links, and the
// power of the device the analyzer drives (which the spectroradiometer of an
// LED device reads its light from), and what the booster's supply was set to
// over its bus (which the analyzer's power port sees through the booster).
//
// The accessories run in threads of their own behind pseudo-terminals, often
// in another process than the analyzer model (a test drives the real
// emberline, which simulates the analyzer, while the test process hosts the
// accessories). So the bench is a small file in the all-users
// application-data folder mapped shared into every process that uses it, and
// its values are lock-free atomics: a wind-tunnel command written before the
// tunnel's reply is seen by the analyzer as soon as the server has the reply.
#pragma once

#include <atomic>
#include <cstdint>

namespace Sim {

struct Environment {
    uint32_t magic;
    // Output byte of the wind tunnel's D/A (0..255); -1 before any command.
    std::atomic<int32_t> windLevel;
    // Chamber or cold-plate set point in degC, counted by generation so a
    // repeated set point is still seen; generation 0 means none was sent.
    std::atomic<double> chamberSetPoint;
    std::atomic<uint64_t> chamberGeneration;
    // Electrical power (W) of the device the analyzer drives now, and its
    // device type (0 none).
    std::atomic<double> devicePower;
    std::atomic<int32_t> deviceType;
    // The booster's supply (the first supply on the booster bus): the voltage
    // and current limit it was set to, and its output (1 on, 0 off; -1 no
    // booster bus has run).
    std::atomic<double> boosterVolts;
    std::atomic<double> boosterAmps;
    std::atomic<int32_t> boosterOutput;

    void SetChamber(double degC) {
        chamberSetPoint.store(degC);
        chamberGeneration.fetch_add(1);
    }
    void Reset();
};

// The bench of the present data root (<all-users application data>/Quorvane/
// SimBench.dat, created on first use); a process-local bench when that file
// cannot be mapped. The same root always gives the same bench.
Environment& Bench();

} // namespace Sim
