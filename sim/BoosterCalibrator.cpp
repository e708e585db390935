/*
 * Loads and checks the calibrator's settings, then turns servo state, command and preload voltage
 * into the current asked of the booster. Without its section the settings keep their defaults and
 * present is not set.
 */
#include "sim/BoosterCalibrator.h"

#include <algorithm>
#include <cmath>

namespace Sim {

namespace {
const QString kSection = QStringLiteral("BoosterCalibrator");
}

void ReadBoosterCalibratorSettings(SimIni& ini, BoosterCalibratorTruth& b) {
    if (!ini.HasSection(kSection)) return;
    b.present = true;
    ini.Num(kSection, QStringLiteral("ShuntOhms"), b.shuntOhms);
    ini.Num(kSection, QStringLiteral("PreloadNull"), b.preloadNull);
    ini.Num(kSection, QStringLiteral("PreloadAmpsPerVolt"), b.preloadAmpsPerVolt);
}

std::vector<SettingProblem> CheckBoosterCalibrator(const BoosterCalibratorTruth& b) {
    std::vector<SettingProblem> out;
    auto need = [&](bool ok, const char* key, const char* text) {
        if (!ok) out.push_back({kSection, QString::fromLatin1(key), QString::fromLatin1(text)});
    };
    need(std::isfinite(b.shuntOhms) && b.shuntOhms > 0.0, "ShuntOhms", "must be a positive number");
    need(std::isfinite(b.preloadNull) && b.preloadNull >= 0.0, "PreloadNull", "must be a number of 0 or more");
    need(std::isfinite(b.preloadAmpsPerVolt) && b.preloadAmpsPerVolt > 0.0, "PreloadAmpsPerVolt",
         "must be a positive number");
    return out;
}

// The preload acts as a floor under the servo's command. With the defaults, 0.8 V of preload gives
// (0.8 - 0.6) x 100 = 20 A, so a command of 15 A still yields 20 A while one of 50 A yields 50 A.
double BoosterCalibratorDrive(const BoosterCalibratorTruth& b, bool servoRuns, double commandAmps, double preload) {
    const double byPreload = std::max(0.0, (preload - b.preloadNull) * b.preloadAmpsPerVolt);
    return servoRuns ? std::max(commandAmps, byPreload) : byPreload;
}

} // namespace Sim
