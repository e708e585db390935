/*
 * Reads and checks the bath's settings, then steps the bath and its devices in closed form, so the
 * step length adds no integration error. Relay() queues switchings, Heating() and NextChange()
 * read that queue with the heater lag applied, and Advance() moves the temperatures. Advance()
 * holds one heat state throughout, so a stretch must end no later than NextChange() for its result
 * to be exact.
 */
#include "sim/Bath.h"

#include <cmath>
#include <limits>

namespace Sim {

BathTruth ReadBathSettings(SimIni& ini, double sinkTemp) {
    BathTruth b;
    b.startTemp = sinkTemp;
    b.roomTemp = sinkTemp;
    const QString sec = QStringLiteral("Bath");
    if (ini.HasSection(sec)) {
        b.present = true;
        ini.Bool(sec, QStringLiteral("Present"), b.present);
        ini.Num(sec, QStringLiteral("StartTemp"), b.startTemp);
        ini.Num(sec, QStringLiteral("RoomTemp"), b.roomTemp);
        ini.Num(sec, QStringLiteral("HeatRate"), b.heatRate);
        ini.Num(sec, QStringLiteral("LossTime"), b.lossTime);
        ini.Num(sec, QStringLiteral("HeaterLag"), b.heaterLag);
    }
    // Channel keys are read even without a [Bath] section; element 0 of the arrays stays unused.
    for (int ch = 1; ch <= 8; ++ch) {
        const QString d = QStringLiteral("Channel") + QString::number(ch);
        if (!ini.HasSection(d)) continue;
        ini.Num(d, QStringLiteral("BathLag"), b.deviceLag[size_t(ch)]);
        ini.Num(d, QStringLiteral("VjCurvature"), b.curvature[size_t(ch)]);
    }
    return b;
}

std::vector<SettingProblem> CheckBath(const BathTruth& b) {
    std::vector<SettingProblem> out;
    const QString sec = QStringLiteral("Bath");
    auto need = [&](bool ok, const QString& s, const char* key, const char* text) {
        if (!ok) out.push_back({s, QString::fromLatin1(key), QString::fromLatin1(text)});
    };
    auto temp = [](double v) { return std::isfinite(v) && v > -273.15; };
    need(temp(b.startTemp), sec, "StartTemp", "must be a temperature above -273.15 degC");
    need(temp(b.roomTemp), sec, "RoomTemp", "must be a temperature above -273.15 degC");
    need(std::isfinite(b.heatRate) && b.heatRate > 0.0, sec, "HeatRate", "must be a positive number");
    need(std::isfinite(b.lossTime) && b.lossTime > 0.0, sec, "LossTime", "must be a positive number");
    need(std::isfinite(b.heaterLag) && b.heaterLag >= 0.0, sec, "HeaterLag", "must not be negative");
    for (int ch = 1; ch <= 8; ++ch) {
        const QString d = QStringLiteral("Channel") + QString::number(ch);
        const double lag = b.deviceLag[size_t(ch)];
        need(std::isfinite(lag) && lag >= 0.0, d, "BathLag", "must not be negative");
        need(std::isfinite(b.curvature[size_t(ch)]), d, "VjCurvature", "must be a finite number");
    }
    return out;
}

// Without a positive tau the course is constant at steady + amp, which also avoids dividing by
// zero.
double Decay::At(double t) const { return tau > 0.0 ? steady + amp * std::exp(-t / tau) : steady + amp; }

double FollowDecay(double y0, double lag, const Decay& d, double dt) {
    if (lag <= 0.0) return d.At(dt);
    if (dt <= 0.0) return y0;
    // y' = (steady + amp e^{-t/tau} - y) / lag
    const double el = std::exp(-dt / lag);
    // A constant drive leaves a single exponential towards the target.
    if (d.amp == 0.0 || d.tau <= 0.0) {
        const double target = d.steady + d.amp;
        return target + (y0 - target) * el;
    }
    if (std::fabs(d.tau - lag) < 1e-9 * d.tau) {
        // Equal time constants: the forced term grows as t e^{-t/tau}.
        return d.steady + ((y0 - d.steady) + d.amp * dt / lag) * el;
    }
    // The general formula divides by tau - lag, hence the separate case above. With steady 0, amp
    // 10, tau 100 and lag 50, a is 20; the last term takes up the difference from y0, so dt = 0
    // would give y0 again.
    const double a = d.amp * d.tau / (d.tau - lag);
    return d.steady + a * std::exp(-dt / d.tau) + (y0 - d.steady - a) * el;
}

Bath::Bath(const BathTruth& truth) : truth_(truth), temp_(truth.startTemp) { dev_.fill(truth.startTemp); }

double Bath::DeviceTemp(int channel) const {
    return channel >= 1 && channel <= 8 ? dev_[size_t(channel)] : temp_;
}

void Bath::Relay(double t, bool on) {
    const bool last = relay_.empty() ? false : relay_.back().on;
    // Repeating the present state adds no entry; an empty queue counts as off.
    if (on != last) relay_.push_back({t, on});
    // Only the last switching that has reached the bath still counts.
    size_t reached = 0;
    while (reached + 1 < relay_.size() && relay_[reached + 1].t + truth_.heaterLag <= t) ++reached;
    // The last switching that arrived must stay, because Heating() takes the present state from
    // it. With a lag of 30 s, on at 0 and off at 40, a call at 75 drops only the "on".
    relay_.erase(relay_.begin(), relay_.begin() + long(reached));
}

bool Bath::Heating(double t) const {
    bool on = false;
    for (const Switch& s : relay_)
        if (s.t + truth_.heaterLag <= t) on = s.on;
    return on;
}

// Strictly later than t, matching the <= in Heating(): a change due exactly at t is already in
// force and is not returned again.
double Bath::NextChange(double t) const {
    for (const Switch& s : relay_)
        if (s.t + truth_.heaterLag > t) return s.t + truth_.heaterLag;
    return std::numeric_limits<double>::infinity();
}

Decay Bath::Course(bool heating) const {
    Decay d;
    d.tau = truth_.lossTime;
    // HeatRate is per minute, lossTime in seconds: the defaults give 10 / 60 * 3600 = 600 K above
    // the room.
    d.steady = truth_.roomTemp + (heating ? truth_.heatRate / 60.0 * truth_.lossTime : 0.0);
    d.amp = temp_ - d.steady;
    return d;
}

Decay Bath::Advance(double dt, bool heating) {
    // Taken before temp_ moves, since its amp comes from the temperature at the start; the devices
    // and the caller's thermocouples all follow this same course.
    const Decay d = Course(heating);
    if (dt <= 0.0) return d;
    for (int ch = 1; ch <= 8; ++ch) dev_[size_t(ch)] = FollowDecay(dev_[size_t(ch)], truth_.deviceLag[size_t(ch)], d, dt);
    temp_ = d.At(dt);
    return d;
}

} // namespace Sim
