#include "tests/server/truth/DeviceTable.h"

#include "sim/Device.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace Truth {

namespace {

// Silicon: thermal conductivity W/(m K) and volumetric heat capacity J/(m^3 K).
constexpr double kSiliconK = 148.0;
constexpr double kSiliconCv = 1.66e6;
constexpr uint64_t kTableSeed = 0x4b37'7472'7574'6800ULL;

// Uniform in [a, b) from the generator's bits (the same numbers on every
// standard library).
class Draw {
public:
    explicit Draw(uint64_t seed) : g_(seed) {}
    double U(double a, double b) { return a + (b - a) * double(g_() >> 11) * 0x1.0p-53; }
    double LogU(double a, double b) { return std::exp(U(std::log(a), std::log(b))); }
    uint64_t Bits() { return g_(); }

private:
    std::mt19937_64 g_;
};

QByteArray Num(double v) { return QByteArray::number(v, 'g', 10); }

QByteArray List(const std::vector<double>& v) {
    QByteArray out;
    for (double x : v) out += (out.isEmpty() ? "" : ",") + Num(x);
    return out;
}

// A die of silicon whose time constant is tau and whose resistance is the
// share f of the total; its side is kept between 0.5 and 15 mm.
void SetDie(TableDevice& d, double tau, double share) {
    const double thickness = std::sqrt(tau * kSiliconK / kSiliconCv);
    double area = thickness / (kSiliconK * share * d.total);
    const double side = std::clamp(std::sqrt(area), 0.5e-3, 15e-3);
    area = side * side;
    d.dieR = thickness / (kSiliconK * area);
    d.dieC = kSiliconCv * area * thickness;
}

// The slowest time constant of the device's network, die and package (its
// longest Foster term).
double Slowest(const TableDevice& d, const std::vector<double>& r, const std::vector<double>& c) {
    Sim::DeviceTruth t;
    t.die.r = d.dieR;
    t.die.c = d.dieC;
    t.cauerR = r;
    t.cauerC = c;
    const Sim::ThermalNetwork net = Sim::TrueNetwork(t);
    return *std::max_element(net.FosterTau().begin(), net.FosterTau().end());
}

// The package behind the die: stage resistances that share what the die
// leaves of the total; stage time constants rising geometrically from tau1,
// the heat capacities of the later stages then lowered by a factor that
// grows towards the last stage, until the ladder's slowest time constant is
// tauSlow (a long ladder's slowest term lies far beyond its largest stage
// product).
void SetPackage(TableDevice& d, Draw& draw, int stages, double tau1, double tauSlow) {
    std::vector<double> w(static_cast<size_t>(stages));
    for (double& x : w) x = draw.U(0.4, 1.6);
    const double sum = std::accumulate(w.begin(), w.end(), 0.0);
    std::vector<double> r, base;
    for (int i = 0; i < stages; ++i) {
        const double f = double(i) / double(stages - 1);
        r.push_back((d.total - d.dieR) * w[size_t(i)] / sum);
        base.push_back(tau1 * std::pow(tauSlow / tau1, f) / r.back());
    }
    auto ladder = [&](double lnScale) {
        std::vector<double> c = base;
        for (int i = 0; i < stages; ++i) c[size_t(i)] *= std::exp(lnScale * double(i) / double(stages - 1));
        return c;
    };
    double lo = std::log(1e-6), hi = 0.0;
    for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (lo + hi);
        (Slowest(d, r, ladder(mid)) > tauSlow ? hi : lo) = mid;
    }
    d.cauerR = r;
    d.cauerC = ladder(0.5 * (lo + hi));
}

// Stage counts 3..24 spread over n rows in an order of their own.
std::vector<int> StageCounts(Draw& draw, int rows) {
    std::vector<int> n(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) n[size_t(i)] = 3 + int(std::lround(21.0 * i / std::max(1, rows - 1)));
    for (int i = rows - 1; i > 0; --i) std::swap(n[size_t(i)], n[size_t(draw.Bits() % uint64_t(i + 1))]);
    return n;
}

} // namespace

QByteArray TableDevice::Keys() const {
    QByteArray k = "DevType=" + QByteArray::number(devType) + "\r\nKFactor=" + Num(kFactor) + "\r\nVj25=" + Num(vj25) +
                   "\r\nHeatVolts=" + Num(heatVolts) + "\r\nDieR=" + Num(dieR) + "\r\n";
    if (dieR > 0.0) k += "DieC=" + Num(dieC) + "\r\n";
    return k + "CauerR=" + List(cauerR) + "\r\nCauerC=" + List(cauerC) + "\r\n";
}

QByteArray TableDevice::SimulatorIni() const {
    return "[Analyzer]\r\nNoise=" + Num(noise) + "\r\nNoiseSeed=" + QByteArray::number(qulonglong(noiseSeed)) +
           "\r\n[Channel1]\r\n" + Keys();
}

static std::vector<TableDevice> MakeSeededTable() {
    constexpr int kRows = 12;
    // Below 1.5 K/W power transistors (IGBTs, MOSFETs, bipolars), above it
    // diodes mostly.
    constexpr int kPowerTypes[] = {10, 6, 3}, kSmallTypes[] = {1, 3, 1, 6};
    Draw draw(kTableSeed);
    const std::vector<int> stages = StageCounts(draw, kRows);
    std::vector<TableDevice> out;
    for (int i = 0; i < kRows; ++i) {
        TableDevice d;
        d.name = QStringLiteral("Row%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        d.total = std::exp(std::log(0.2) + (i + draw.U(0.15, 0.85)) / kRows * std::log(100.0));
        d.devType = d.total < 1.5 ? kPowerTypes[size_t(i) % std::size(kPowerTypes)]
                                  : kSmallTypes[size_t(i) % std::size(kSmallTypes)];
        d.kFactor = draw.U(-650.0, -420.0);
        d.vj25 = draw.U(0.55, 0.72);
        d.heatVolts = d.devType == 1 ? draw.U(0.9, 2.5) : draw.U(6.0, 10.0);
        const double tauDie = draw.LogU(1e-3, 4e-3);
        SetDie(d, tauDie, draw.U(0.02, 0.08));
        SetPackage(d, draw, stages[size_t(i)], d.DieTimeConstant() * draw.U(1.0, 5.0), draw.LogU(5.0, 40.0));
        d.noise = draw.U(1e-4, 3e-4);
        d.noiseSeed = 1000 + uint64_t(i);
        out.push_back(d);
    }
    return out;
}

// Made once a run of the program: the table suites all register their rows
// from it whenever the program starts, once for every CTest entry.
std::vector<TableDevice> SeededTable() {
    static const std::vector<TableDevice> table = MakeSeededTable();
    return table;
}

std::vector<TableDevice> SeededCyclerTable(int ports) {
    Draw draw(kTableSeed + 1);
    const std::vector<int> stages = StageCounts(draw, ports);
    std::vector<TableDevice> out;
    for (int i = 0; i < ports; ++i) {
        TableDevice d;
        d.name = QStringLiteral("Port%1").arg(i + 1);
        d.kFactor = -520.0;
        d.vj25 = 0.66;
        d.total = std::exp(std::log(0.5) + (i + draw.U(0.15, 0.85)) / ports * std::log(40.0));
        // A die whose own capacity, seen through the whole network, stays
        // well inside the network's slowest term: its time constant over its
        // share of the total is at most 40 ms.
        SetDie(d, draw.LogU(1e-3, 2e-3), draw.U(0.05, 0.1));
        SetPackage(d, draw, stages[size_t(i)], d.DieTimeConstant() * draw.U(1.0, 3.0), draw.U(0.06, 0.15));
        out.push_back(d);
    }
    return out;
}

std::vector<TableDevice> MethodLimitDevices() {
    std::vector<TableDevice> out;
    {
        // An LED on a metal-core board: its die 1 x 1 mm on 0.15 mm of
        // silicon, then the slug, the solder, the board's dielectric and
        // its aluminium.
        TableDevice d;
        d.name = QStringLiteral("SmallLedDie");
        d.kFactor = -550.0;
        d.vj25 = 2.55;
        d.heatVolts = 3.0;
        d.dieR = 0.15e-3 / (kSiliconK * 1e-6);
        d.dieC = kSiliconCv * 1e-6 * 0.15e-3;
        d.cauerR = {1.2, 0.8, 2.0, 1.5, 1.0, 1.5};
        d.cauerC = {0.002, 0.012, 0.025, 0.2, 1.0, 4.0};
        d.total = d.dieR;
        for (double r : d.cauerR) d.total += r;
        d.noiseSeed = 2001;
        out.push_back(d);
    }
    {
        // A ladder whose first stage is a lumped one of 30 us, no die.
        TableDevice d;
        d.name = QStringLiteral("LumpedFastStage");
        d.heatVolts = 1.4;
        d.cauerR = {0.4, 1.2, 2.4};
        d.cauerC = {7.5e-5, 0.01, 2.0};
        d.total = 4.0;
        d.noiseSeed = 2002;
        out.push_back(d);
    }
    return out;
}

} // namespace Truth
