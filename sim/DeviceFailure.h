// A device that breaks under test: set in its channel section to fail at its
// n-th power pulse (FailAtPulse: every closing of the power path that drives
// current through it counts one, and the n-th fails as it starts) or as soon
// as its current exceeds FailAboveAmps, either open (no current flows, the
// sense channel rises to its compliance) or short (the terminals carry the
// current at the device's series resistance only, the junction reads 0 V) or
// with its power leads shorted ahead of it (LeadShort: a pinched power cable
// or a bridge on the fixture; the pulse current flows through the short at the
// device's series resistance, the device takes none of it, and its sense
// channel, wired apart, reads its junction unheated).
// A failed device stays failed until another device is put on the channel,
// unless FailPulses bounds the failure: an intermittent contact that fails
// for that many power pulses (the one it failed in counts) and then conducts
// again for good.
#pragma once

#include "sim/SimIni.h"

#include <QString>

#include <vector>

namespace Sim {

struct FailureTruth {
    int atPulse = 0;          // 0: never
    double aboveAmps = 0.0;   // 0: never
    bool shorts = false;      // FailMode Short; else Open
    bool leadShort = false;   // FailMode LeadShort
    int pulses = 0;           // FailPulses: pulses the failure lasts; 0: for good
};

// Reads FailAtPulse, FailAboveAmps, FailMode and FailPulses of a channel section.
void ReadFailureSettings(SimIni& ini, const QString& section, FailureTruth& f);
std::vector<SettingProblem> CheckFailure(const FailureTruth& f, const QString& section);

class DeviceFailure {
public:
    DeviceFailure() = default;
    explicit DeviceFailure(const FailureTruth& truth) : truth_(truth) {}

    const FailureTruth& Truth() const { return truth_; }
    // A pulse starts through the device; true when it fails with it, or
    // conducts again with it after a bounded failure.
    bool PulseStarts();
    // Whether a current would break it.
    bool Breaks(double amps) const { return !failed_ && truth_.aboveAmps > 0.0 && amps > truth_.aboveAmps; }
    void Fail() {
        failed_ = true;
        failedPulses_ = 1;
    }
    bool Failed() const { return failed_; }
    bool Open() const { return failed_ && !truth_.shorts && !truth_.leadShort; }
    bool Shorted() const { return failed_ && truth_.shorts; }
    bool LeadShorted() const { return failed_ && truth_.leadShort; }
    int Pulses() const { return pulses_; }

private:
    FailureTruth truth_;
    int pulses_ = 0;
    int failedPulses_ = 0;
    bool failed_ = false;
};

} // namespace Sim
