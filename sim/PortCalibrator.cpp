/*
 * Turns relay bits and dialled values into what the calibrator presents at the ports, and models
 * the sense cable's divider. The functions keep no state: settings are read into a
 * CalibratorTruth, checked separately, and passed in again for port outputs. PowerStage::Update
 * then combines those outputs with its own interlocks and supply state.
 */
#include "sim/PortCalibrator.h"

#include <cmath>

namespace Sim {

namespace {

const QString kSection = QStringLiteral("Calibrator");

} // namespace

CalibratorPorts CalibratorOutputs(const CalibratorTruth& c, int relayByte, double volts, double amps) {
    CalibratorPorts p;
    if (!c.present) return p;
    // Values 0 to 3 give V-port current, I-port load, V-port volts and I-port volts; higher bits
    // are ignored.
    const bool iport = (relayByte & 1) != 0;
    const bool voltage = (relayByte & 2) != 0;
    if (voltage) {
        (iport ? p.iportV : p.vportV) = volts;
        p.vportVolts = !iport;
    } else if (iport) {
        p.iportLoad = true;
        p.iportLimit = amps;
    } else {
        p.vportI = amps;
    }
    return p;
}

double SenseSourceDrop(double amps) {
    // A diode's drop rises with the log of its current; these are the drops
    // measured on the source at 1, 10, 20 and 50 mA.
    static const double mA[] = {1.0, 10.0, 20.0, 50.0};
    static const double vd[] = {0.673, 0.784, 0.815, 0.855};
    // The floor keeps the logarithm finite at zero or negative current.
    const double x = std::log(std::max(amps * 1000.0, 1e-6));
    int i = 0;
    if (x > std::log(mA[1])) i = 1;
    if (x > std::log(mA[2])) i = 2;
    const double x0 = std::log(mA[i]), x1 = std::log(mA[i + 1]);
    // Currents outside the table extend its end segments: 100 mA gives 0.815 + 0.040 x ln 5 / ln
    // 2.5, about 0.885 V.
    return vd[i] + (vd[i + 1] - vd[i]) * (x - x0) / (x1 - x0);
}

double SenseDividerVolts(double amps, double ohms) {
    if (amps <= 0.0) return 0.0;
    // At 10 mA, rs is 5490 ohms, so 102.5 ohms reads about 1.012 V.
    const double rs = 54.9 / amps;
    return (56.0 - SenseSourceDrop(amps)) * ohms / (rs + ohms);
}

void ReadCalibratorSettings(SimIni& ini, CalibratorTruth& c) {
    // A section means the calibrator is cabled, unless it says otherwise.
    if (ini.HasSection(kSection)) c.present = true;
    ini.Bool(kSection, QStringLiteral("Present"), c.present);
    ini.Num(kSection, QStringLiteral("Volts"), c.volts);
    ini.Num(kSection, QStringLiteral("Amps"), c.amps);
    ini.Num(kSection, QStringLiteral("LoadOhms"), c.loadOhms);
}

std::vector<SettingProblem> CheckCalibrator(const CalibratorTruth& c) {
    std::vector<SettingProblem> out;
    auto need = [&](bool ok, const char* key, const char* text) {
        if (!ok) out.push_back({kSection, QString::fromLatin1(key), QString::fromLatin1(text)});
    };
    need(std::isfinite(c.volts) && c.volts >= 0.0, "Volts", "must not be negative");
    // Zero passes, since a zero limit leaves the I-port load unlimited.
    need(std::isfinite(c.amps) && c.amps >= 0.0, "Amps", "must not be negative");
    need(std::isfinite(c.loadOhms) && c.loadOhms > 0.0, "LoadOhms", "must be a positive number");
    return out;
}

} // namespace Sim
