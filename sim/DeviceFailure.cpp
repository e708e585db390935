#include "sim/DeviceFailure.h"

#include <cmath>

namespace Sim {

void ReadFailureSettings(SimIni& ini, const QString& d, FailureTruth& f) {
    ini.Int(d, QStringLiteral("FailAtPulse"), f.atPulse);
    ini.Num(d, QStringLiteral("FailAboveAmps"), f.aboveAmps);
    QString mode;
    if (ini.Text(d, QStringLiteral("FailMode"), mode)) {
        if (mode.compare(QLatin1String("Short"), Qt::CaseInsensitive) == 0) f.shorts = true;
        else if (mode.compare(QLatin1String("Open"), Qt::CaseInsensitive) != 0)
            ini.Add({d, QStringLiteral("FailMode"), QStringLiteral("must be Open or Short")});
    }
}

std::vector<SettingProblem> CheckFailure(const FailureTruth& f, const QString& section) {
    std::vector<SettingProblem> out;
    if (f.atPulse < 0)
        out.push_back({section, QStringLiteral("FailAtPulse"), QStringLiteral("must not be negative (0: never)")});
    if (!(std::isfinite(f.aboveAmps) && f.aboveAmps >= 0.0))
        out.push_back({section, QStringLiteral("FailAboveAmps"), QStringLiteral("must not be negative (0: never)")});
    return out;
}

bool DeviceFailure::PulseStarts() {
    if (failed_) return false;
    ++pulses_;
    if (truth_.atPulse > 0 && pulses_ >= truth_.atPulse) failed_ = true;
    return failed_;
}

} // namespace Sim
