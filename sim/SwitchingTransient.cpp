/*
 * Models the decaying error and noise a sense channel shows after the heating current stops.
 * CheckSwitching insists on a positive time constant because the decay formulas divide by it.
 * SwitchOff records one instant and one channel mask, and Active, ErrorAt and AddNoise work from
 * that instant; a negative one means no switch-off yet. Only Active looks at the mask, so callers
 * must choose the channels for ErrorAt and AddNoise themselves.
 */
#include "sim/SwitchingTransient.h"

#include <algorithm>
#include <cmath>

namespace Sim {

namespace {

// Past this many time constants the error is far below one converter step.
constexpr double kSpan = 30.0;

} // namespace

SwitchingTruth ReadSwitchingSettings(SimIni& ini) {
    SwitchingTruth t;
    const QString sec = QStringLiteral("Transient");
    ini.Num(sec, QStringLiteral("Amplitude"), t.amplitude);
    ini.Num(sec, QStringLiteral("TimeConstant"), t.timeConstant);
    ini.Num(sec, QStringLiteral("Noise"), t.noise);
    ini.Num(sec, QStringLiteral("SenseSelfHeating"), t.senseSelfHeating);
    return t;
}

std::vector<SettingProblem> CheckSwitching(const SwitchingTruth& t) {
    std::vector<SettingProblem> out;
    const QString sec = QStringLiteral("Transient");
    // Collects every failing key instead of stopping at the first.
    auto need = [&](bool ok, const char* key, const char* text) {
        if (!ok) out.push_back({sec, QString::fromLatin1(key), QString::fromLatin1(text)});
    };
    need(std::isfinite(t.amplitude) && std::fabs(t.amplitude) <= 5.0, "Amplitude",
         "must be a number of volts from -5 to 5");
    need(std::isfinite(t.timeConstant) && t.timeConstant > 0.0 && t.timeConstant <= 0.01, "TimeConstant",
         "must be a positive number of seconds up to 0.01");
    need(std::isfinite(t.noise) && t.noise >= 0.0, "Noise", "must not be negative");
    need(std::isfinite(t.senseSelfHeating) && t.senseSelfHeating >= 0.0 && t.senseSelfHeating <= 1000.0,
         "SenseSelfHeating", "must be a number from 0 to 1000");
    return out;
}

SwitchingTransient::SwitchingTransient(const SwitchingTruth& truth, uint64_t seed)
    : truth_(truth), noise_(seed ^ 0x5a17c4e2d3b1f009ull) {}

// Replaces the previous switch-off, mask included: a channel missing from the new mask stops being
// active at once.
void SwitchingTransient::SwitchOff(double t, int channels) {
    tOff_ = t;
    channels_ = channels;
}

bool SwitchingTransient::Active(int channel, double t) const {
    // Bit 0 is unused, so a mask of 6 means channels 1 and 2. With a 20 us time constant the
    // window closes 600 us after the switch-off.
    return channel >= 1 && channel <= 8 && ((channels_ >> channel) & 1) && tOff_ >= 0.0 && t >= tOff_ &&
           (truth_.amplitude != 0.0 || truth_.noise != 0.0) && t - tOff_ < kSpan * truth_.timeConstant;
}

double SwitchingTransient::ErrorAt(double t) const {
    if (tOff_ < 0.0 || t < tOff_) return 0.0;
    return truth_.amplitude * std::exp(-(t - tOff_) / truth_.timeConstant);
}

void SwitchingTransient::AddNoise(uint16_t* out, long stride, long n, double tFirst, double dt,
                                  double countsPerDeviceVolt) {
    if (truth_.noise == 0.0 || tOff_ < 0.0 || n <= 0) return;
    const double end = tOff_ + kSpan * truth_.timeConstant;
    if (tFirst >= end) return;
    // Samples from end onwards stay untouched: starting at the switch-off with dt = 1 us and a 20
    // us time constant, about 600 get noise.
    long m = dt > 0.0 ? std::min<long>(n, long(std::ceil((end - tFirst) / dt))) : n;
    if (m <= 0) return;
    std::vector<float> nz(static_cast<size_t>(m));
    noise_.Fill(nz.data(), m);
    const double s0 = truth_.noise * countsPerDeviceVolt;
    for (long j = 0; j < m; ++j) {
        const double t = tFirst + double(j) * dt;
        if (t < tOff_) continue;
        const double add = s0 * std::exp(-(t - tOff_) / truth_.timeConstant) * double(nz[size_t(j)]);
        const double c = double(out[j * stride]) + add;
        // Rounds to the nearest count and saturates at the 16-bit limits, where a bare cast would
        // wrap.
        out[j * stride] = uint16_t(std::clamp(std::lround(c), 0L, 65535L));
    }
}

double SwitchingTransient::SelfHeatPower(double senseAmps, double vj) const {
    if (truth_.senseSelfHeating == 0.0 || senseAmps <= 0.0 || vj <= 0.0) return 0.0;
    return truth_.senseSelfHeating * senseAmps * vj;
}

} // namespace Sim
