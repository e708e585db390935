// The analyzer's current regulator: a servo amplifier that drives the power
// stage from the error between the current command and the measured output
// current, biased by the servo preload (D/A 1).
//
// In amperes of drive u and output current i (the servo output reads
// ServoBase + ServoPerAmp x u volts; the preload p volts biases the drive by
// b = (p - ServoBase) / ServoPerAmp, so at no error the servo output sits at
// the preload):
//   ServoLag  u' = b + K (I - i) - u          K = LoopGain x servo gain
//   StageLag  i' = u - i                       (i never below 0)
// a second-order loop: its natural frequency grows and its damping falls with
// the servo gain, so a higher gain rises faster and overshoots more. At rest
// it settles at i = (b + K I) / (1 + K): a preload too low or too high leaves
// an error that the loop gain divides down. While the drive is negative the
// stage is cut off (no current) and the drive only relaxes towards b + K I, so
// a preload far below the null delays the start of the current.
//
// The power stage can hold at most ComplianceVolts across the heated
// terminals: the current is limited there and the drive winds up (the servo
// output rises) as on hardware. At and above OscGain the loop breaks into a
// sustained oscillation: the current carries a ripple of OscDepth x its value
// at OscFreq, and the drive a ripple a quarter period ahead.
//
// Without a [Servo] section the regulator is ideal: the current is its
// command (within the compliance) from the moment the stage closes, whatever
// the preload and gain. The loop is integrated exactly: between changes of its inputs the solution
// is analytic, and a change carries the state (u, i) over into the new
// solution.
#pragma once

#include "sim/SimIni.h"

#include <vector>

namespace Sim {

struct ServoTruth {
    bool present = false;           // a [Servo] section: the loop's dynamics (else ideal)
    double loopGain = 500.0;        // loop gain per step of the servo gain (> 0)
    double servoLag = 2.2;          // s, the servo amplifier's dominant lag (> 0)
    double stageLag = 0.000113;     // s, the power stage and output (> 0)
    int oscGain = 31;               // servo gain from which the loop oscillates (31: never)
    double oscDepth = 0.3;          // ripple amplitude as a fraction of the current (0..1)
    // Hz (> 0). The power-on checks scan seven channels, so each port input
    // is sampled once per seven conversions (2857 per second at 50 us); a
    // ripple the checks can see lies well below that (see the README).
    double oscFreq = 150.0;
    double complianceVolts = 60.0;  // V the stage can hold across the device (> 0)
};

// Reads [Servo].
ServoTruth ReadServoSettings(SimIni& ini);
std::vector<SettingProblem> CheckServo(const ServoTruth& s);

class ServoLoop {
public:
    // What drives the loop now.
    struct Inputs {
        bool on = false;        // the stage drives a device (path closed)
        double command = 0.0;   // A the current command asks for
        double bias = 0.0;      // A of drive the preload gives
        int gain = 1;           // servo gain 1..30
        double limit = 1e300;   // A the compliance lets flow
        bool operator==(const Inputs& o) const {
            return on == o.on && command == o.command && bias == o.bias && gain == o.gain && limit == o.limit;
        }
    };

    ServoLoop() = default;
    explicit ServoLoop(const ServoTruth& truth) : truth_(truth) {}

    const ServoTruth& Truth() const { return truth_; }
    const Inputs& In() const { return in_; }
    // New inputs from time t on (t not before the last change).
    void Set(double t, const Inputs& in);

    // The output current and the drive at time t (not before the last change).
    double Current(double t) const;
    double Drive(double t) const;
    // The current without its ripple (what it heats with, with RippleHeatFactor).
    double MeanCurrent(double t) const;
    // The current at rest for the present inputs (within compliance).
    double SteadyCurrent() const;
    // The loop's natural frequency (rad/s) and damping at a servo gain.
    double NaturalFrequency(int gain) const;
    double Damping(int gain) const;
    bool Oscillating() const { return in_.on && truth_.present && in_.gain >= truth_.oscGain; }
    // True while the transient of the last change has not died out (below a
    // microampere) at t.
    bool Settling(double t) const;
    // The largest stretch from t over which the current may be taken as
    // constant (a short step while the loop settles, else unlimited).
    double MaxStep(double t) const;
    // The mean of the squared current over a ripple period divided by the
    // square of its mean (1 without oscillation), for the power it heats with.
    double RippleHeatFactor() const;
    // The earliest time from t0 to t1 at which the current exceeds amps, or
    // a negative value when it does not.
    double FirstAbove(double amps, double t0, double t1) const;

private:
    // The linear state relative to rest: x = i - iss, y = u - iss.
    void Linear(double t, double* i, double* u) const;
    void Plan();

    ServoTruth truth_;
    Inputs in_;
    double t0_ = 0.0;          // time of the last change
    double tOn_ = 0.0;         // time the current path closed (the ripple's phase)
    double u0_ = 0.0, i0_ = 0.0;
    // Cut-off phase: from t0_ to tLin_ no current flows and the drive relaxes.
    double tLin_ = 0.0;
    bool never_ = false;       // the drive never turns positive: no current
    double K_ = 0.0, iss_ = 0.0, uTarget_ = 0.0;
    double x0_ = 0.0, v0_ = 0.0;   // x and x' at tLin_
    double sigma_ = 0.0, omega_ = 0.0, l1_ = 0.0, l2_ = 0.0;
    int kind_ = 0;             // 0 under-, 1 over-, 2 critically damped
    double tSettled_ = 0.0;
};

} // namespace Sim
