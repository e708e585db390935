/*
 * Reads and checks a channel's failure settings, then counts power pulses to decide when the
 * device breaks and when it conducts again. PulseStarts() must be called once per pulse, since
 * both counters advance there.
 */
#include "sim/DeviceFailure.h"

#include <cmath>

namespace Sim {

void ReadFailureSettings(SimIni& ini, const QString& d, FailureTruth& f) {
    ini.Int(d, QStringLiteral("FailAtPulse"), f.atPulse);
    ini.Num(d, QStringLiteral("FailAboveAmps"), f.aboveAmps);
    ini.Int(d, QStringLiteral("FailPulses"), f.pulses);
    QString mode;
    // Open sets neither flag, so it is what remains when no short is asked for.
    if (ini.Text(d, QStringLiteral("FailMode"), mode)) {
        if (mode.compare(QLatin1String("Short"), Qt::CaseInsensitive) == 0) f.shorts = true;
        else if (mode.compare(QLatin1String("LeadShort"), Qt::CaseInsensitive) == 0) f.leadShort = true;
        else if (mode.compare(QLatin1String("Open"), Qt::CaseInsensitive) != 0)
            ini.Add({d, QStringLiteral("FailMode"), QStringLiteral("must be Open, Short or LeadShort")});
    }
}

std::vector<SettingProblem> CheckFailure(const FailureTruth& f, const QString& section) {
    std::vector<SettingProblem> out;
    if (f.atPulse < 0)
        out.push_back({section, QStringLiteral("FailAtPulse"), QStringLiteral("must not be negative (0: never)")});
    if (f.pulses < 0)
        out.push_back({section, QStringLiteral("FailPulses"), QStringLiteral("must not be negative (0: for good)")});
    if (!(std::isfinite(f.aboveAmps) && f.aboveAmps >= 0.0))
        out.push_back({section, QStringLiteral("FailAboveAmps"), QStringLiteral("must not be negative (0: never)")});
    return out;
}

bool DeviceFailure::PulseStarts() {
    ++pulses_;
    if (failed_) {
        // Fail() has already counted the pulse it failed in. With FailAtPulse 3 and FailPulses 2,
        // pulse 3 fails, pulse 4 raises the count to 2 and stays failed, and pulse 5 raises it to
        // 3 and conducts. A bound of 0 ends the test before the count moves.
        if (truth_.pulses <= 0 || ++failedPulses_ <= truth_.pulses) return false;
        failed_ = false;
        return true;
    }
    // Equality rather than >=, so a device that has recovered is not failed again by its pulse
    // count.
    if (truth_.atPulse > 0 && pulses_ == truth_.atPulse) {
        Fail();
        return true;
    }
    return false;
}

} // namespace Sim
