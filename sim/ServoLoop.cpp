/*
 * Solves the regulator's two lag equations in closed form, so the current at a time is computed
 * directly rather than stepped up to. Set carries the old solution's current and drive to the
 * moment of a change, and Plan turns them into the coefficients and times that Linear evaluates.
 * Current, MeanCurrent and Drive lay the limit over that result, Current and Drive also the
 * ripple, while MaxStep and FirstAbove use the planned times to pace or search it. The queries
 * change no state; until the first Set they describe a stage that is off.
 */
#include "sim/ServoLoop.h"

#include <algorithm>
#include <cmath>

namespace Sim {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// A transient below this (amperes, of current and drive) has died out: far
// below one count of any current input.
constexpr double kSettled = 1e-6;

} // namespace

// An empty [Servo] section is enough to turn the dynamics on, with the defaults of ServoTruth: a
// reader leaves its field alone when the key is absent or its value is refused.
ServoTruth ReadServoSettings(SimIni& ini) {
    ServoTruth s;
    const QString sec = QStringLiteral("Servo");
    if (!ini.HasSection(sec)) return s;
    s.present = true;
    ini.Num(sec, QStringLiteral("LoopGain"), s.loopGain);
    ini.Num(sec, QStringLiteral("ServoLag"), s.servoLag);
    ini.Num(sec, QStringLiteral("StageLag"), s.stageLag);
    ini.Int(sec, QStringLiteral("OscGain"), s.oscGain);
    ini.Num(sec, QStringLiteral("OscDepth"), s.oscDepth);
    ini.Num(sec, QStringLiteral("OscFreq"), s.oscFreq);
    ini.Num(sec, QStringLiteral("ComplianceVolts"), s.complianceVolts);
    return s;
}

// Judges values only and knows no line numbers; SimIni::Add can find those from the section and
// key. The lags must be above zero because Plan divides by them.
std::vector<SettingProblem> CheckServo(const ServoTruth& s) {
    std::vector<SettingProblem> out;
    const QString sec = QStringLiteral("Servo");
    auto need = [&](bool ok, const char* key, const char* text) {
        if (!ok) out.push_back({sec, QString::fromLatin1(key), QString::fromLatin1(text)});
    };
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    need(positive(s.loopGain), "LoopGain", "must be a positive number");
    need(positive(s.servoLag), "ServoLag", "must be a positive number");
    need(positive(s.stageLag), "StageLag", "must be a positive number");
    need(s.oscGain >= 1 && s.oscGain <= 31, "OscGain", "must be a servo gain from 1 to 31 (31: the loop never oscillates)");
    need(std::isfinite(s.oscDepth) && s.oscDepth >= 0.0 && s.oscDepth <= 1.0, "OscDepth", "must be from 0 to 1");
    need(positive(s.oscFreq), "OscFreq", "must be a positive number");
    need(positive(s.complianceVolts), "ComplianceVolts", "must be a positive number");
    return out;
}

double ServoLoop::NaturalFrequency(int gain) const {
    const double K = truth_.loopGain * double(std::max(gain, 1));
    return std::sqrt((1.0 + K) / (truth_.servoLag * truth_.stageLag));
}

// With the default settings gain 1 gives a damping near 3.1, gain 10 gives 0.99 and gain 30 gives
// 0.57, so Plan changes from the overdamped to the underdamped solution between gains 9 and 10.
double ServoLoop::Damping(int gain) const {
    const double K = truth_.loopGain * double(std::max(gain, 1));
    return (truth_.servoLag + truth_.stageLag) / (2.0 * std::sqrt(truth_.servoLag * truth_.stageLag * (1.0 + K)));
}

void ServoLoop::Set(double t, const Inputs& in) {
    const bool wasOn = in_.on;
    double i = 0.0, u = in.bias;
    if (wasOn && in.on) {
        // Has to run before in_ and the plan are replaced, since Linear evaluates the old
        // solution. The state carried over is the linear one, without limit or ripple.
        Linear(t, &i, &u);
    } else if (in.on) {
        tOn_ = t;   // the preload presets the servo: the drive starts at its bias
    }
    in_ = in;
    t0_ = t;
    i0_ = std::max(i, 0.0);   // the stage cannot sink current
    u0_ = u;
    Plan();
}

void ServoLoop::Plan() {
    const double ts = truth_.servoLag, tp = truth_.stageLag;
    K_ = truth_.loopGain * double(std::max(in_.gain, 1));
    uTarget_ = in_.bias + K_ * in_.command;
    // Both derivatives vanish here, with u = i. K = 500, a command of 2 A and no bias give 1000 /
    // 501 = 1.996 A.
    iss_ = uTarget_ / (1.0 + K_);
    never_ = false;
    tLin_ = t0_;
    tSettled_ = t0_;
    if (!in_.on) return;
    if (!truth_.present) {   // ideal: the command at once
        iss_ = in_.command;
        i0_ = u0_ = iss_;
        return;
    }
    double iL = i0_, uL = u0_;
    if (i0_ <= 0.0 && u0_ <= 0.0) {
        // Cut off: the drive relaxes towards b + K I with no current flowing.
        if (uTarget_ <= 0.0) {
            // The target is not positive, so the current stays zero and only the drive moves;
            // after 20 lags about 2e-9 of its distance is left.
            never_ = true;
            tSettled_ = t0_ + 20.0 * ts;
            return;
        }
        // Solves the exponential approach for u = 0. From u0 = -1 towards 499 with a lag of 2.2 s
        // this takes 2.2 x ln(500 / 499), about 4.4 ms; the linear phase then starts with current
        // and drive both at zero.
        tLin_ = t0_ + ts * std::log((uTarget_ - u0_) / uTarget_);
        iL = 0.0;
        uL = 0.0;
    }
    x0_ = iL - iss_;
    const double y0 = uL - iss_;
    // The stage equation i' = (u - i) / StageLag, with the rest value cancelling out of the
    // difference.
    v0_ = (y0 - x0_) / tp;
    const double a = 1.0 / tp + 1.0 / ts;
    const double c = (1.0 + K_) / (tp * ts);
    const double D = a * a - 4.0 * c;
    sigma_ = a / 2.0;
    double M = 0.0, rate = sigma_;
    // The narrow band around D = 0 goes to the critical form, because the other two divide by
    // omega_ or by l1_ - l2_, which vanish there.
    if (D < -1e-12 * a * a) {
        kind_ = 0;
        omega_ = std::sqrt(-D) / 2.0;
        const double A = std::hypot(x0_, (v0_ + sigma_ * x0_) / omega_);
        // M bounds the deviation of current and drive alike: the drive adds StageLag times the
        // slope, and the slope is at most A times this hypot.
        M = A * (1.0 + tp * std::hypot(sigma_, omega_));
    } else if (D > 1e-12 * a * a) {
        kind_ = 1;
        const double r = std::sqrt(D);
        l1_ = (-a + r) / 2.0;   // the slow mode
        l2_ = (-a - r) / 2.0;
        const double A = (v0_ - l2_ * x0_) / (l1_ - l2_);
        const double B = x0_ - A;
        M = (std::fabs(A) + std::fabs(B)) * (1.0 + tp * std::fabs(l2_));
        rate = -l1_;
    } else {
        kind_ = 2;
        M = (std::fabs(x0_) + std::fabs(v0_ + sigma_ * x0_) / sigma_) * (1.0 + tp * sigma_);
        // The critical solution has a term growing with s; taking half the decay rate leaves room
        // for it.
        rate = sigma_ / 2.0;
    }
    // Time for the bound to decay to kSettled: M = 2 A needs ln(2e6), about 14.5 time constants of
    // the slowest decay.
    tSettled_ = M > kSettled ? tLin_ + std::log(M / kSettled) / rate : tLin_;
}

// Evaluates the phase that t falls in: off, ideal, cut off or linear. Limit and ripple are left to
// the callers, so Set can continue from this state. The drive follows from the stage equation as u
// = i + StageLag i'.
void ServoLoop::Linear(double t, double* i, double* u) const {
    if (!in_.on) {
        *i = 0.0;
        *u = in_.bias;
        return;
    }
    if (!truth_.present) {
        *i = *u = iss_;
        return;
    }
    if (never_ || t < tLin_) {
        *i = 0.0;
        *u = uTarget_ + (u0_ - uTarget_) * std::exp(-(t - t0_) / truth_.servoLag);
        return;
    }
    const double s = t - tLin_;
    double x = 0.0, dx = 0.0;
    switch (kind_) {
    case 0: {
        const double e = std::exp(-sigma_ * s);
        const double B = (v0_ + sigma_ * x0_) / omega_;
        const double cw = std::cos(omega_ * s), sw = std::sin(omega_ * s);
        x = e * (x0_ * cw + B * sw);
        dx = e * ((B * omega_ - sigma_ * x0_) * cw - (x0_ * omega_ + sigma_ * B) * sw);
        break;
    }
    case 1: {
        const double A = (v0_ - l2_ * x0_) / (l1_ - l2_);
        const double B = x0_ - A;
        const double e1 = std::exp(l1_ * s), e2 = std::exp(l2_ * s);
        x = A * e1 + B * e2;
        dx = A * l1_ * e1 + B * l2_ * e2;
        break;
    }
    default: {
        const double e = std::exp(-sigma_ * s);
        const double B = v0_ + sigma_ * x0_;
        x = (x0_ + B * s) * e;
        dx = (B - sigma_ * (x0_ + B * s)) * e;
        break;
    }
    }
    *i = iss_ + x;
    *u = *i + truth_.stageLag * dx;
}

double ServoLoop::Current(double t) const {
    if (!in_.on) return 0.0;
    double i, u;
    Linear(t, &i, &u);
    // Applied before the clamp, so the limit cuts the crests. The phase runs from tOn_, which Set
    // keeps while the stage stays on, so a change of command does not restart the ripple.
    if (Oscillating()) i *= 1.0 + truth_.oscDepth * std::sin(kTwoPi * truth_.oscFreq * (t - tOn_));
    return std::clamp(i, 0.0, in_.limit);
}

double ServoLoop::MeanCurrent(double t) const {
    if (!in_.on) return 0.0;
    double i, u;
    Linear(t, &i, &u);
    return std::clamp(i, 0.0, in_.limit);
}

double ServoLoop::Drive(double t) const {
    if (!in_.on) return in_.bias;
    double i, u;
    Linear(t, &i, &u);
    // Held at the compliance, the current lags the loop: the drive winds up
    // by the error it cannot correct.
    if (i > in_.limit) u += (truth_.present ? K_ : 1e4) * (i - in_.limit);
    if (Oscillating()) u += truth_.oscDepth * std::max(i, 0.0) * std::cos(kTwoPi * truth_.oscFreq * (t - tOn_));
    return u;
}

double ServoLoop::SteadyCurrent() const {
    if (!in_.on || never_) return 0.0;
    return std::clamp(iss_, 0.0, in_.limit);
}

bool ServoLoop::Settling(double t) const { return in_.on && t < tSettled_; }

// The cut-off phase is passed in one step, as its current is constant at zero. After it the step
// is an eighth of the fastest time constant until a fifth of the transient's age exceeds that, and
// it never runs past tSettled_.
double ServoLoop::MaxStep(double t) const {
    if (!Settling(t)) return 1e300;
    if (never_) return tSettled_ - t;
    if (t < tLin_) return tLin_ - t;
    const double fast = kind_ == 1 ? -l2_ : std::hypot(sigma_, omega_);
    // Short steps at the start of the transient, growing with its age.
    const double step = std::max(0.125 / fast, 0.2 * (t - tLin_));
    return std::min(step, tSettled_ - t);
}

double ServoLoop::RippleHeatFactor() const {
    // The mean of (1 + d sin)^2 is 1 + d^2 / 2: a depth of 0.3 gives 1.045 for a ripple the limit
    // does not cut.
    return Oscillating() ? 1.0 + truth_.oscDepth * truth_.oscDepth / 2.0 : 1.0;
}

double ServoLoop::FirstAbove(double amps, double t0, double t1) const {
    if (!in_.on || t1 <= t0) return -1.0;
    // After the transient the current is constant, or periodic while the loop
    // oscillates: two ripple periods beyond it cover every value it takes.
    double tEnd = std::max(tSettled_, t0);
    if (Oscillating()) tEnd += 2.0 / truth_.oscFreq;
    tEnd = std::min(tEnd, t1);
    // Once settled without ripple, tEnd equals t0 and this test alone decides the answer.
    if (Current(t0) > amps) return t0;
    const int n = 4000;
    double prev = t0;
    for (int k = 1; k <= n; ++k) {
        const double t = t0 + (tEnd - t0) * double(k) / n;
        if (Current(t) > amps) {
            // Halving keeps the current at lo not above amps and at hi above it, so the returned
            // hi is a time at which the limit is really exceeded.
            double lo = prev, hi = t;
            for (int j = 0; j < 40; ++j) {
                const double mid = 0.5 * (lo + hi);
                (Current(mid) > amps ? hi : lo) = mid;
            }
            return hi;
        }
        prev = t;
    }
    return -1.0;
}

} // namespace Sim
