#include "tests/support/TruthModel.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace Truth {

Sim::Settings SettingsOf(const QString& simulatorIni) {
    if (!QFile::exists(simulatorIni)) return Sim::DefaultSettings();
    return Sim::LoadSettings(simulatorIni);
}

Sim::Device DeviceOn(const Sim::Settings& s, int channel) {
    return Sim::Device(s.channel[size_t(std::clamp(channel, 1, 8))]);
}

double TotalRth(const Sim::Settings& s, int channel) { return DeviceOn(s, channel).Network().TotalR(); }

double StepResponse(const Sim::Settings& s, int channel, double t) {
    return DeviceOn(s, channel).Network().StepResponse(t);
}

double PulseResponse(const Sim::Settings& s, int channel, double seconds, double t) {
    const Sim::Device dev = DeviceOn(s, channel);
    return dev.Network().StepResponse(seconds + t) - dev.Network().StepResponse(t);
}

JunctionLine ChannelLine(const Sim::Settings& s, int channel, double senseAmps) {
    // The device's junction: Vj = a + b Tj; the input reads Vj (1 + g) + o.
    double a = 0.0, b = 0.0;
    DeviceOn(s, channel).JunctionLine(senseAmps, &a, &b);
    const Sim::ChannelError& e = s.errors.sense[size_t(std::clamp(channel, 1, 8))];
    const double slope = b * (1.0 + e.gain), zero = a * (1.0 + e.gain) + e.offset;
    return {1.0 / slope, -zero / slope};
}

JunctionLine CalibratedLine(const Sim::Settings& s, int channel, double senseAmps) {
    // Tr reads T (1 + g) + o of the device's temperature T = k V + b.
    const JunctionLine line = ChannelLine(s, channel, senseAmps);
    const Sim::ChannelError& tr = s.errors.tr;
    return {line.k * (1.0 + tr.gain), line.b * (1.0 + tr.gain) + tr.offset};
}

double HeatingPower(const Sim::Settings& s, int channel, double amps, double tj) {
    return amps * DeviceOn(s, channel).HeatingVolts(amps, tj);
}

double SwitchingError(const Sim::Settings& s, int channel, double t) {
    // The junction-voltage error through the device's own slope (the line of
    // a calibration on the channel takes the input's gain out again).
    double a = 0.0, b = 0.0;
    DeviceOn(s, channel).JunctionLine(s.senseAmps1, &a, &b);
    return s.switching.amplitude * std::exp(-t / s.switching.timeConstant) / b;
}

namespace {

// One second-order section of the smoothing filter.
struct Section {
    double b0, b1, a2, c;
};

// The sections for a sample period (us): the cut-off is an eighth of the
// sample rate, at most the setting's ceiling, with the damping that falls
// from 1.5 towards 1.1 as the cut-off nears the ceiling; bilinear design
// with the prewarped frequency.
std::vector<Section> Sections(double periodUs, int setting) {
    const double pi = 3.14159;
    const double fq = 0.5 / (periodUs * 1e-6) / 4.0;
    const double fmax = setting == 1 ? 12000.0 : setting == 3 ? 27000.0 : 18000.0;
    const double fc = std::min(fq, fmax);
    double k = -1.1 + (1.0 - (fc - 12000.0) / (fmax - 12000.0 + 10.0)) * (-1.5 + 1.1);
    k = std::fabs(std::max(k, -1.5));
    const double w = std::tan(fc * pi * periodUs * 1e-6);
    std::vector<Section> out;
    for (double d : {-0.57405 * k, -1.38585 * k}) {
        const double den = w * w + 1.0 - 2.0 * w * d;
        const double b0 = w * w / den;
        out.push_back({b0, 2.0 * b0, (den + 4.0 * w * d) / den, 2.0 * (1.0 - w * w) / den});
    }
    return out;
}

// Runs the two sections backwards over the samples, each starting at rest
// at the mean of the last three samples.
void FilterBackwards(std::vector<double>& x, double periodUs, int setting) {
    const size_t n = x.size();
    if (n < 3) return;
    const std::vector<Section> f = Sections(periodUs, setting);
    const double x0 = (x[n - 1] + x[n - 2] + x[n - 3]) / 3.0;
    double u[2], v[2];
    for (int s = 0; s < 2; ++s) {
        u[s] = (1.0 - f[size_t(s)].b0) * x0;
        v[s] = (f[size_t(s)].b0 - f[size_t(s)].a2) * x0;
    }
    for (size_t i = n; i-- > 0;) {
        const double in = x[i];
        const double y1 = f[0].b0 * in + u[0];
        const double y2 = f[1].b0 * y1 + u[1];
        u[1] = f[1].b1 * y1 + v[1] + f[1].c * y2;
        v[1] = f[1].b0 * y1 - f[1].a2 * y2;
        u[0] = f[0].b1 * in + v[0] + f[0].c * y1;
        v[0] = f[0].b0 * in - f[0].a2 * y1;
        x[i] = y2;
    }
}

} // namespace

std::vector<double> ReadSamples(const std::function<double(double)>& curve, const Read& r) {
    // Sample k (from 1) is taken k - 1 periods after the trigger, the
    // switch-off of the heating current.
    std::vector<double> x(size_t(std::max(r.samples, 0)));
    for (size_t k = 0; k < x.size(); ++k) x[k] = curve(double(k) * r.periodUs * 1e-6);
    if (r.filter) FilterBackwards(x, r.periodUs, r.filterSetting);
    return x;
}

double ReadLine::At(double sample) const { return intercept + slope * std::sqrt(sample); }

ReadLine ReadFit(const std::function<double(double)>& curve, const Read& r) {
    const std::vector<double> x = ReadSamples(curve, r);
    // The fit starts at the sample the measurement delay spans and runs to
    // five times that (at least 150, at most 600 samples).
    const int start = std::max(1, int(std::nearbyint(r.delayUs / r.periodUs)));
    const int end = std::min(std::min(std::max(5 * start, 150), 600), int(x.size()));
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    const int n = end - start + 1;
    for (int i = start; i <= end; ++i) {
        const double xi = std::sqrt(double(i)), yi = x[size_t(i - 1)];
        s1 += xi;
        s2 += yi;
        s3 += xi * yi;
        s4 += xi * xi;
    }
    ReadLine line;
    line.slope = (n * s3 - s1 * s2) / (n * s4 - s1 * s1);
    if (line.slope > 0.0) line.slope = 0.0;   // a curve that rises gives its mean
    line.intercept = s2 / n - line.slope * s1 / n;
    return line;
}

double ReadValue(const std::function<double(double)>& curve, const Read& r) { return ReadFit(curve, r).intercept; }

std::function<double(double)> SteadyCooling(const Sim::Settings& s, int channel, double watts) {
    const Sim::Device dev = DeviceOn(s, channel);
    const double total = dev.Network().TotalR();
    const double transientPerWatt = watts > 0.0 ? SwitchingError(s, channel, 0.0) / watts : 0.0;
    const double tau = s.switching.timeConstant;
    return [dev, total, transientPerWatt, tau](double t) {
        return total - dev.Network().StepResponse(t) + transientPerWatt * std::exp(-t / tau);
    };
}

std::function<double(double)> PulseCooling(const Sim::Settings& s, int channel, double watts, double seconds) {
    const Sim::Device dev = DeviceOn(s, channel);
    const double transient = SwitchingError(s, channel, 0.0), tau = s.switching.timeConstant;
    return [dev, watts, seconds, transient, tau](double t) {
        return watts * (dev.Network().StepResponse(seconds + t) - dev.Network().StepResponse(t)) +
               transient * std::exp(-t / tau);
    };
}

double SteadyReadRth(const Sim::Settings& s, int channel, double watts, const Read& r) {
    return ReadValue(SteadyCooling(s, channel, watts), r);
}

} // namespace Truth
