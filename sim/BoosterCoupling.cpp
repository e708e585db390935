/*
 * Loads and checks the booster's settings, scales a command voltage to amps and finds the current
 * the supply can drive through the device. CommandAmps supplies the wish, and Operate then cuts it
 * to the supply's limits without changing any state.
 */
#include "sim/BoosterCoupling.h"

#include <algorithm>
#include <cmath>

namespace Sim {

BoosterTruth ReadBoosterSettings(SimIni& ini) {
    BoosterTruth b;
    const QString sec = QStringLiteral("Booster");
    if (!ini.HasSection(sec)) return b;
    b.coupled = true;
    ini.Bool(sec, QStringLiteral("Coupled"), b.coupled);
    ini.Num(sec, QStringLiteral("FullScaleAmps"), b.fullScaleAmps);
    ini.Num(sec, QStringLiteral("ICmdSlope"), b.icmdSlope);
    ini.Num(sec, QStringLiteral("ICmdOffset"), b.icmdOffset);
    ini.Num(sec, QStringLiteral("RdsOn"), b.rdsOn);
    return b;
}

std::vector<SettingProblem> CheckBooster(const BoosterTruth& b) {
    std::vector<SettingProblem> out;
    const QString sec = QStringLiteral("Booster");
    auto need = [&](bool ok, const char* key, const char* text) {
        if (!ok) out.push_back({sec, QString::fromLatin1(key), QString::fromLatin1(text)});
    };
    need(std::isfinite(b.fullScaleAmps) && b.fullScaleAmps > 0.0, "FullScaleAmps", "must be a positive number");
    need(std::isfinite(b.icmdSlope) && b.icmdSlope > 0.0, "ICmdSlope", "must be a positive number");
    need(std::isfinite(b.icmdOffset), "ICmdOffset", "must be a finite number");
    need(std::isfinite(b.rdsOn) && b.rdsOn > 0.0, "RdsOn", "must be a positive number");
    return out;
}

double BoosterCoupling::CommandAmps(double value, double scale) const {
    // A command this small counts as zero; otherwise a negative ICmdOffset would turn a zero input
    // into a current.
    if (value < 0.0005) return 0.0;
    // At a scale of 10 V and 400 A full scale, k is 0.025 V/A, so 5 V asks for 200 A with unit
    // slope and no offset.
    const double k = scale / truth_.fullScaleAmps;
    const double amps = (value / k - truth_.icmdOffset) / truth_.icmdSlope;
    return std::clamp(amps, 0.0, truth_.fullScaleAmps);
}

BoosterOperating BoosterCoupling::Operate(double commandAmps, const BoosterSupply& s,
                                          const std::function<double(double)>& deviceVolts) const {
    BoosterOperating op;
    double want = commandAmps;
    if (!s.output || s.volts <= 0.0) want = 0.0;
    want = std::min(want, std::max(0.0, s.ampsLimit));
    const double rds = truth_.rdsOn;
    auto spare = [&](double i) { return s.volts - deviceVolts(i) - rds * i; };
    double i = want;
    // With 1 V of supply, a device at a steady 0.8 V and 0.002 ohm, a wish of 150 A leaves -0.1 V
    // to spare, and the search settles near 100 A.
    if (want > 0.0 && spare(want) < 0.0) {
        // The stage is fully on: the current where the supply's voltage is
        // used up (spare falls as the current rises).
        op.saturated = true;
        double lo = 0.0, hi = want;
        // The device takes the whole supply voltage before any current flows, so the current is 0
        // though the stage still counts as saturated.
        if (spare(0.0) <= 0.0) {
            hi = 0.0;
        } else {
            for (int k = 0; k < 60 && hi - lo > 1e-9 * want; ++k) {
                const double mid = 0.5 * (lo + hi);
                (spare(mid) >= 0.0 ? lo : hi) = mid;
            }
        }
        // The lower bound is the side where spare was found not negative, so the result never asks
        // for more voltage than the supply has.
        i = lo;
    }
    op.current = i;
    op.portVolts = i > 0.0 ? deviceVolts(i) : 0.0;
    op.sinkPower = i > 0.0 ? (s.volts - op.portVolts) * i : 0.0;
    return op;
}

} // namespace Sim
