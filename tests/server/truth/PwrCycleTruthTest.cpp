// Power cycling of a cycler unit's eight ports across the real RPC, each port
// a device of the seeded cycler table, three of them ageing at rates of their
// own. Each evaluation, after a minute's ageing (thirty cycles of a second on,
// a second off), pulses every port in turn for a second from rest: a port's
// network settles within a fraction of that second and cools in the off
// time, so its impedance Z = ΔTj / P at the pulse's end is its thermal
// resistance as far as the second reaches. ΔTj is read as a power pulse's
// is: the junction at the instant the current ended, the read's square-root
// line taken back to the first sample after switch-off, less the junction
// before the pulse. Zrel is Z over the port's initial impedance, the running
// mean of its first three evaluations. The truth of both is the aged
// network's: the package ladder's resistances grown by the port's rate times
// the cycles it has been through, the die's unchanged.
#include "tests/server/truth/DeviceTable.h"
#include "tests/support/SetupRecords.h"
#include "tests/server/truth/TruthRows.h"

#include "common/VBConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::PwrCycleDriver;
using kestrel::test::ServerBench;

constexpr int kPorts = 8;
constexpr int kEvals = 5;
constexpr int kDelayUs = 100;
constexpr int kCyclerSamples = 1200;
// A second on at 50 % duty: thirty cycles in each minute's interval.
constexpr int kCyclesPerEval = 30;
constexpr float kPulseSeconds = 1.0f;
constexpr double kEvalAmps = 5.0, kAgingAmps = 4.0;
// The rise an evaluation pulse gives a port, as its heated voltage is chosen.
constexpr double kEvalRiseK = 30.0;
// The rates the ports' package ladders age at, per thousand cycles.
constexpr std::array<double, kPorts + 1> kRisePerKCycle = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 2.0, 0.0, 0.6};

class PwrCycleTruthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ports_ = Truth::SeededCyclerTable(kPorts);
        QByteArray ini = "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=4242\r\n[Cycler]\r\nUnits=1\r\n";
        for (int p = 1; p <= kPorts; ++p) {
            Truth::TableDevice& d = ports_[size_t(p - 1)];
            d.heatVolts = std::clamp(kEvalRiseK / (kEvalAmps * d.total), 0.8, 10.0);
            ini += "[CyclerPort" + QByteArray::number(p) + "]\r\n" + d.Keys() +
                   "RthRisePerKCycle=" + QByteArray::number(kRisePerKCycle[size_t(p)], 'g', 10) + "\r\n";
        }
        BenchConfig config;
        config.simulatorIni = ini;
        config.sysparams = {{"PwrCycTarnUnitCount", "1"}, {"PowerAccessoryType", "2"}, {"PwrCyclerV", "12"}};
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        // The settings the server reads are the table's.
        ASSERT_EQ(bench.Truth().cycler.units, 1);
        for (int p = 1; p <= kPorts; ++p)
            ASSERT_NEAR(Truth::TotalRth(Port(p, 0), 1), ports_[size_t(p - 1)].total, 1e-6 * ports_[size_t(p - 1)].total);
    }

    // The settings with port p's device after `cycles` cycles on channel 1,
    // the sense channel the cycler switches its ports to.
    Sim::Settings Port(int p, long cycles) const {
        Sim::Settings s = bench.Truth();
        Sim::DeviceTruth d = s.cycler.port[size_t(p)].device;
        const double f = 1.0 + s.cycler.port[size_t(p)].rthRisePerKCycle * double(cycles) / 1000.0;
        for (double& r : d.cauerR) r *= f;
        s.channel[1] = d;
        return s;
    }

    Variant WriteSetup() {
        bench.WriteSetup(kTestPowerCycle, [&](VBArray& a) {
            kestrel::test::SetDeviceFields(a, Port(1, 0), 1, "PC1", "cycler table");
            a.set(kSPSetupType, Variant(int32_t(0)));
            a.set(kSPMeasureDelay, Variant(int16_t(kDelayUs)));
            a.set(kSPDur, Variant(kPulseSeconds));
            a.set(kSPMagnitude, Variant(float(kEvalAmps)));
            a.set(kSPDataFileName, Variant("Truth1"));
            a.set(kSPDataFileComment, Variant("cycler table"));
            a.set(kSPDataFileAvail, Variant(true));
            FillLifeTestProgram(a, kPorts, float(kAgingAmps));
        });
        Variant setup = bench.SetupData(kTestPowerCycle);
        setup.array().set(kSFileName, Variant("PC1"));
        EXPECT_TRUE(bench.ReadSetup(kTestPowerCycle, setup));
        return setup;
    }

    ServerBench bench;
    std::vector<Truth::TableDevice> ports_;
};

TEST_F(PwrCycleTruthTest, EachPortsImpedanceAndItsRiseAreTheAgedNetworks) {
    Variant setup = WriteSetup();
    PwrCycleDriver pc(bench);
    ASSERT_EQ(pc.SetUp(PwrCycleDriver::TestInfo(kPorts)).toStdString(), "");
    // The unrounded rise of every port, read as the run's graph shows it
    // after each evaluation.
    std::map<std::pair<int, int>, double> rise;
    pc.evaluated = [&](int eval) {
        for (int p = 1; p <= kPorts; ++p) {
            Variant g;
            pc.Engine().GetGraphData(int16_t(p), false, g);
            if (!g.isArray()) continue;
            const VBArray delta = g.array().get(kPGrDeltaData).array();
            rise[{eval, p}] = VB::CDbl(delta.get(4).array().get(p));
        }
    };
    ASSERT_TRUE(pc.Run(setup, kEvals, 60000)) << pc.rows.size() << " rows; " << pc.texts.join(" | ").toStdString();
    ASSERT_EQ(pc.rows.size(), size_t(kPorts * kEvals)) << pc.texts.join(" | ").toStdString();

    const Truth::Read read = bench.JunctionRead(kCyclerSamples, kDelayUs);
    std::array<double, kPorts + 1> zinit{};
    for (const PwrCycleDriver::Row& r : pc.rows) {
        const int p = r.subTest;   // the list's position is the port here
        ASSERT_GE(p, 1);
        ASSERT_LE(p, kPorts);
        const std::string what = "port " + std::to_string(p) + " evaluation " + std::to_string(r.eval);
        ASSERT_EQ(rise.count({r.eval, p}), 1u) << what;
        const double watts = VB::Val(r.pwr);
        EXPECT_NEAR(watts, kEvalAmps * ports_[size_t(p - 1)].heatVolts, 0.01 * watts) << what;
        const double z = rise[{r.eval, p}] / watts;
        EXPECT_NEAR(VB::Val(r.z), z, 0.006 * z) << what << ": the shown impedance is the rise's, rounded";

        const Sim::Settings aged = Port(p, long(r.eval) * kCyclesPerEval);
        const double truth = Truth::StepResponse(aged, 1, kPulseSeconds);
        const double chain = Truth::ReadValue(Truth::PulseCooling(aged, 1, watts, kPulseSeconds), read) / watts;
        Truth::ExpectReading(what + " impedance", z, truth, chain);

        // The initial impedance, the mean of the first three evaluations.
        if (r.eval <= 3) zinit[size_t(p)] += (truth - zinit[size_t(p)]) / r.eval;
        EXPECT_NEAR(VB::Val(r.zrel), truth / zinit[size_t(p)], 0.01) << what;
    }
    // The ageing shows: the fastest-ageing port's last Zrel is its network's.
    const Sim::Settings last = Port(6, kEvals * kCyclesPerEval), first = Port(6, kCyclesPerEval);
    EXPECT_GT(Truth::StepResponse(last, 1, kPulseSeconds) / Truth::StepResponse(first, 1, kPulseSeconds), 1.15);
}

} // namespace
