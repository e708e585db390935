/*
 * Models the cycler's ports and cold plates, from settings through strobed commands to ageing and
 * heat flow. Strobe picks the device under test, SetAgingCurrent counts a cycle and ages the
 * conducting ports when current starts, and Advance then moves the heat of the present currents
 * into junctions and plates over a time step. The cycle count of a port decides its faults, so
 * Open, Shorted and Heats are worked out from it on demand rather than stored. The engaged level
 * is only kept and reported here; the caller must start and stop the aging current itself.
 */
#include "sim/CyclerUnits.h"

#include "sim/SimSettings.h"

#include <algorithm>
#include <cmath>

namespace Sim {

namespace {

QString UnitSection(int u) { return QStringLiteral("CyclerUnit") + QString::number(u); }
QString PortSection(int p) { return QStringLiteral("CyclerPort") + QString::number(p); }

bool ReadCycle(SimIni& ini, const QString& sec, const QString& key, long& v) {
    // The settings reader fills an int, so the long goes through a copy; an absent key hands the
    // present value back.
    int i = int(v);
    const bool had = ini.Int(sec, key, i);
    v = i;
    return had;
}

} // namespace

DeviceTruth DefaultCyclerDevice() {
    DeviceTruth d;
    d.present = true;
    d.devType = 1;
    d.kFactor = -500.0;
    d.vj25 = 0.65;
    d.heatVolts = 1.2;
    // The stages add up to 2 K/W, so a steady 10 W holds the junction 20 K above the plate.
    d.cauerR = {0.3, 0.7, 1.0};
    d.cauerC = {0.01, 0.03, 0.06};
    return d;
}

CyclerTruth ReadCyclerSettings(SimIni& ini, QStringList& known) {
    CyclerTruth c;
    ini.Int(QStringLiteral("Cycler"), QStringLiteral("Units"), c.units);
    // Only the local copy is clamped. c.units keeps the value as written, so that CheckCycler can
    // still report one out of range.
    const int units = std::clamp(c.units, 0, kCyclerMaxUnits);
    for (int u = 1; u <= kCyclerMaxUnits; ++u) {
        const QString sec = UnitSection(u);
        known << sec;
        CyclerUnitTruth& t = c.unit[size_t(u)];
        ini.Num(sec, QStringLiteral("Coolant"), t.coolant);
        ini.Num(sec, QStringLiteral("PlateMass"), t.plateMass);
        ini.Num(sec, QStringLiteral("PlateToCoolant"), t.plateToCoolant);
        if (u > units && ini.HasSection(sec))
            ini.Add({sec, QString(), QStringLiteral("names a unit beyond [Cycler] Units")});
    }
    for (int p = 1; p <= kCyclerMaxPorts; ++p) {
        const QString sec = PortSection(p);
        known << sec;
        CyclerPortTruth& t = c.port[size_t(p)];
        // A port is present by default when its unit is: Units = 2 gives ports 1 to 16 the default
        // device even without sections of their own.
        t.present = CyclerUnits::UnitOf(p) <= units;
        t.device = DefaultCyclerDevice();
        if (!ini.HasSection(sec)) continue;
        if (CyclerUnits::UnitOf(p) > units)
            ini.Add({sec, QString(), QStringLiteral("names a port of a unit beyond [Cycler] Units")});
        DeviceTruth& d = t.device;
        // This can empty a port of an existing unit. Setting it on a port beyond Units does not
        // make the port usable, since PortPresent tests the unit as well.
        ini.Bool(sec, QStringLiteral("Present"), t.present);
        ini.Int(sec, QStringLiteral("DevType"), d.devType);
        ini.Num(sec, QStringLiteral("KFactor"), d.kFactor);
        ini.Num(sec, QStringLiteral("Vj25"), d.vj25);
        ini.Num(sec, QStringLiteral("HeatVolts"), d.heatVolts);
        ini.Num(sec, QStringLiteral("SeriesOhms"), d.seriesOhms);
        ini.List(sec, QStringLiteral("CauerR"), d.cauerR);
        ini.List(sec, QStringLiteral("CauerC"), d.cauerC);
        ReadDieSettings(ini, sec, d.die);
        ini.Num(sec, QStringLiteral("RthRisePerKCycle"), t.rthRisePerKCycle);
        ini.Num(sec, QStringLiteral("VoltRisePerKCycle"), t.voltRisePerKCycle);
        ReadCycle(ini, sec, QStringLiteral("OpenAtCycle"), t.openAtCycle);
        ReadCycle(ini, sec, QStringLiteral("ShortAtCycle"), t.shortAtCycle);
        ReadCycle(ini, sec, QStringLiteral("NoHeatAtCycle"), t.noHeatAtCycle);
        ini.Num(sec, QStringLiteral("ShortVolts"), t.shortVolts);
        ini.Num(sec, QStringLiteral("RippleFraction"), t.rippleFraction);
        ini.Num(sec, QStringLiteral("RippleHz"), t.rippleHz);
    }
    return c;
}

std::vector<SettingProblem> CheckCycler(const CyclerTruth& c) {
    std::vector<SettingProblem> out;
    auto need = [&](bool ok, const QString& sec, const char* key, const char* text) {
        if (!ok) out.push_back({sec, QString::fromLatin1(key), QString::fromLatin1(text)});
    };
    const QString cy = QStringLiteral("Cycler");
    need(c.units >= 0 && c.units <= kCyclerMaxUnits, cy, "Units", "must be a number of units from 0 to 4");
    for (int u = 1; u <= kCyclerMaxUnits; ++u) {
        const CyclerUnitTruth& t = c.unit[size_t(u)];
        const QString sec = UnitSection(u);
        need(std::isfinite(t.coolant) && t.coolant > -273.15, sec, "Coolant", "must be a temperature above -273.15 degC");
        need(std::isfinite(t.plateMass) && t.plateMass >= 0.0, sec, "PlateMass", "must not be negative");
        need(std::isfinite(t.plateToCoolant) && t.plateToCoolant >= 0.0, sec, "PlateToCoolant", "must not be negative");
    }
    for (int p = 1; p <= kCyclerMaxPorts; ++p) {
        const CyclerPortTruth& t = c.port[size_t(p)];
        const QString sec = PortSection(p);
        // An absent port's settings are not checked, so leftovers in its section raise no problem
        // here.
        if (!t.present) continue;
        for (SettingProblem& pr : CheckDevice(t.device, sec)) out.push_back(std::move(pr));
        need(std::isfinite(t.rthRisePerKCycle) && t.rthRisePerKCycle >= 0.0, sec, "RthRisePerKCycle", "must not be negative");
        need(std::isfinite(t.voltRisePerKCycle), sec, "VoltRisePerKCycle", "must be a finite number");
        need(t.openAtCycle >= 0, sec, "OpenAtCycle", "must be a cycle number (0: never)");
        need(t.shortAtCycle >= 0, sec, "ShortAtCycle", "must be a cycle number (0: never)");
        need(t.noHeatAtCycle >= 0, sec, "NoHeatAtCycle", "must be a cycle number (0: never)");
        need(std::isfinite(t.shortVolts) && t.shortVolts >= 0.0, sec, "ShortVolts", "must not be negative");
        need(std::isfinite(t.rippleFraction) && t.rippleFraction >= 0.0 && t.rippleFraction < 1.0, sec,
             "RippleFraction", "must be a fraction from 0 to below 1");
        need(std::isfinite(t.rippleHz) && t.rippleHz > 0.0, sec, "RippleHz", "must be a positive number");
    }
    return out;
}

CyclerUnits::CyclerUnits(const CyclerTruth& t) : truth_(t) {
    for (int u = 1; u <= kCyclerMaxUnits; ++u) {
        const CyclerUnitTruth& ut = t.unit[size_t(u)];
        plates_[size_t(u)] = HeatSink(SinkTruth{ut.coolant, 0.0, ut.plateMass, ut.plateToCoolant, 200.0});
    }
    // Absent ports keep a default-constructed device, which is why the accessors ask PortPresent
    // before they touch dev.
    for (int p = 1; p <= kCyclerMaxPorts; ++p)
        if (t.port[size_t(p)].present) ports_[size_t(p)].dev = Device(t.port[size_t(p)].device);
}

void CyclerUnits::Strobe(int byte) {
    // Byte 0x29 has 9 in its low five bits and 1 in the next two, so it selects port 10. The masks
    // drop bit 7, which is a level and no part of the command.
    const int port = (byte & 0x1F) + 1;
    const int cmd = (byte >> 5) & 3;
    // Commands are counted even when they address a unit that is not there.
    ++cmdCount_[size_t(cmd)];
    // Only the ports of units that are there answer.
    const bool exists = UnitOf(port) <= truth_.units;
    switch (cmd) {
    // Addressing a missing unit clears the earlier choice instead of keeping it. An empty port of
    // an existing unit is accepted, but Dut() then returns nullptr.
    case 0: dut_ = exists ? port : 0; break;
    case 1: selected_ = exists ? port : 0; break;
    case 2: dut_ = 0; break;
    case 3:
        // Only the latch is cleared. A device past its ShortAtCycle stays shorted and latches
        // again at its next aging cycle.
        if (exists) ports_[size_t(port)].shortLatch = false;
        break;
    }
}

bool CyclerUnits::ShortLatched(int port) const {
    return port >= 1 && port <= kCyclerMaxPorts && ports_[size_t(port)].shortLatch;
}

bool CyclerUnits::PortPresent(int port) const {
    return port >= 1 && port <= kCyclerMaxPorts && UnitOf(port) <= truth_.units && truth_.port[size_t(port)].present;
}

const Device* CyclerUnits::PortDevice(int port) const {
    return PortPresent(port) ? &ports_[size_t(port)].dev : nullptr;
}

double CyclerUnits::PlateTemp(int unit) const {
    return unit >= 1 && unit <= kCyclerMaxUnits ? plates_[size_t(unit)].Temp() : 25.0;
}

double CyclerUnits::JunctionTemp(int port) const {
    // With no device there is no junction, so the plate's temperature stands in for it.
    if (!PortPresent(port)) return CaseTemp(port);
    return CaseTemp(port) + ports_[size_t(port)].dev.Network().Rise();
}

long CyclerUnits::Cycles(int port) const { return PortPresent(port) ? ports_[size_t(port)].cycles : 0; }

// An at of 0 means never; with 100 the fault holds from the hundredth cycle on.
static bool Reached(long cycles, long at) { return at > 0 && cycles >= at; }

bool CyclerUnits::Open(int port) const {
    return PortPresent(port) && Reached(ports_[size_t(port)].cycles, truth_.port[size_t(port)].openAtCycle);
}

bool CyclerUnits::Shorted(int port) const {
    return PortPresent(port) && Reached(ports_[size_t(port)].cycles, truth_.port[size_t(port)].shortAtCycle);
}

bool CyclerUnits::Heats(int port) const {
    return PortPresent(port) && !Reached(ports_[size_t(port)].cycles, truth_.port[size_t(port)].noHeatAtCycle);
}

double CyclerUnits::PortVolts(int port, double amps) const {
    if (!Conducts(port) || amps <= 0.0) return 0.0;
    // A short replaces the whole device model, so neither the junction temperature nor the voltage
    // rise counts any more.
    if (Shorted(port)) return truth_.port[size_t(port)].shortVolts;
    const CyclerPortTruth& t = truth_.port[size_t(port)];
    // At 0.05 V per 1000 cycles, 2000 cycles add 0.1 V whatever the current.
    const double rise = t.voltRisePerKCycle * double(ports_[size_t(port)].cycles) / 1000.0;
    return std::max(0.0, ports_[size_t(port)].dev.HeatingVolts(amps, JunctionTemp(port)) + rise);
}

double CyclerUnits::RippleFraction(int port) const {
    return PortPresent(port) ? truth_.port[size_t(port)].rippleFraction : 0.0;
}

double CyclerUnits::RippleHz(int port) const {
    return PortPresent(port) ? truth_.port[size_t(port)].rippleHz : 50.0;
}

// Counts one cycle and rebuilds the thermal network once its resistance has grown enough. The port
// must be a present one, since neither the index nor the device is checked here.
void CyclerUnits::Age(int port) {
    Port& p = ports_[size_t(port)];
    const CyclerPortTruth& t = truth_.port[size_t(port)];
    ++p.cycles;
    // The count has to go up first, so that the cycle which reaches ShortAtCycle already sets the
    // latch.
    if (Shorted(port)) p.shortLatch = true;
    if (t.rthRisePerKCycle <= 0.0) return;
    // The growth is linear in the first value: 0.2 per 1000 cycles gives 1.1 after 500.
    const double f = 1.0 + t.rthRisePerKCycle * double(p.cycles) / 1000.0;
    // A rebuild is costly, so smaller changes wait. rFactor holds the factor of the last rebuild,
    // so the waiting steps add up: at 0.02 per 1000 cycles each adds 0.00002 and about five bring
    // a rebuild.
    if (std::fabs(f - p.rFactor) < 1e-4) return;
    // The package ladder ages (the die attach and the solder fatigue), the
    // silicon does not. The new network keeps the junction's rise, shared out
    // as its steady state would hold it.
    const double rise = p.dev.Network().Rise();
    // Starts again from the unaged device, as f is the total growth; scaling the already aged
    // ladder would compound it.
    DeviceTruth d = t.device;
    for (double& r : d.cauerR) r *= f;
    // Ports with equal ladders and die that reach the same factor share one decomposition. Exact
    // comparison works because equal inputs give equal products, and the Terms() test keeps the
    // still empty cache from matching.
    const bool same = agedNet_.Terms() > 0 && d.cauerR == agedTruth_.cauerR && d.cauerC == agedTruth_.cauerC &&
                      d.die.r == agedTruth_.die.r && d.die.c == agedTruth_.die.c &&
                      d.die.segments == agedTruth_.die.segments;
    if (!same) {
        agedTruth_ = d;
        agedNet_ = TrueNetwork(d);
    }
    // The old network's state goes with the old device, which is why the rise was taken
    // beforehand.
    p.dev = Device(d, agedNet_);
    p.rFactor = f;
    ThermalNetwork& net = p.dev.Network();
    const double total = net.TotalR();
    // A rise of 20 K over terms of 0.5 and 1.5 K/W becomes 5 K and 15 K. The shares add up to the
    // old rise, so the junction temperature does not jump when the network is replaced.
    for (size_t i = 0; i < net.Terms(); ++i) net.State()[i] = total > 0.0 ? rise * net.FosterR()[i] / total : 0.0;
}

void CyclerUnits::SetAgingCurrent(double amps) {
    // Only a start from zero counts: going from 10 A to 12 A is no cycle, while 10 A, 0, 10 A is
    // one more. A port that reaches OpenAtCycle on this start counts the cycle but carries no
    // current in it.
    if (amps > 0.0 && agingAmps_ <= 0.0)
        for (int p = 1; p <= kCyclerMaxPorts; ++p)
            if (Conducts(p)) Age(p);
    agingAmps_ = std::max(0.0, amps);
}

double CyclerUnits::AgingPower(int port) const {
    if (agingAmps_ <= 0.0 || !Conducts(port)) return 0.0;
    // Every port carries the full aging current through its own regulator, so the current is not
    // divided among the ports.
    return agingAmps_ * PortVolts(port, agingAmps_);
}

double CyclerUnits::MeanAgingVolts() const {
    double sum = 0.0;
    int n = 0;
    for (int p = 1; p <= kCyclerMaxPorts; ++p)
        if (Conducts(p)) {
            // Open and empty ports are left out of both sum and count, so they do not pull the
            // mean down.
            sum += PortVolts(p, agingAmps_);
            ++n;
        }
    return n > 0 && agingAmps_ > 0.0 ? sum / n : 0.0;
}

void CyclerUnits::Advance(double dt, double dutPower) {
    // Heat is gathered per unit first, because up to eight ports warm the same plate.
    std::array<double, kCyclerMaxUnits + 1> plateP{};
    for (int p = 1; p <= kCyclerMaxPorts; ++p) {
        if (!PortPresent(p)) continue;
        // The device under test takes the measurement's power in place of its aging power, never
        // both.
        const double power = p == dut_ ? dutPower : AgingPower(p);
        // The plate gets the full power at once, without waiting for the junction's network, and
        // also from a port that no longer heats.
        plateP[size_t(UnitOf(p))] += power;
        // Zero power still has to be advanced, so that the junction of a port past NoHeatAtCycle
        // cools down.
        ports_[size_t(p)].dev.Network().Advance(dt, Heats(p) ? power : 0.0);
    }
    // Units index the plates directly, so this relies on the range of 0 to 4 that CheckCycler
    // demands.
    for (int u = 1; u <= truth_.units; ++u) plates_[size_t(u)].Advance(dt, plateP[size_t(u)], -1.0);
}

bool CyclerUnits::Dynamic() const {
    for (int u = 1; u <= truth_.units; ++u)
        if (plates_[size_t(u)].Dynamic()) return true;
    // Aging current keeps the model changing even when every plate holds a fixed temperature.
    return agingAmps_ > 0.0;
}

} // namespace Sim
