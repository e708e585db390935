// The simulator's defaults judged by the engines, across the real RPC: a
// fresh data root with only what scripts/run.sh installs and no
// Simulator.ini, and one whose Simulator.ini holds nothing but channel
// sections. On each, a resistance test, a heating characterization, a power
// pulse and a junction calibration of a channel's device read what the
// simulator's settings make true. The truth is worked out from the settings
// the server's simulator reads (tests/support/TruthModel), never from
// numbers written here, so a default that changes moves the truth with it.
#include "tests/server/truth/TruthRows.h"
#include "tests/support/ServerModes.h"
#include "tests/support/TruthModel.h"

#include "common/VBConv.h"
#include "sim/Environment.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::CalibDriver;
using kestrel::test::HeatingDriver;
using kestrel::test::PulseDriver;
using kestrel::test::ResistDriver;
using kestrel::test::ServerBench;

// Two devices of their own and nothing else: a diode and a 3-terminal
// device (an NPN transistor, on the external supply), every other key the
// simulator's default.
const char* kChannelSections =
    "[Channel1]\r\nDevType=1\r\nKFactor=-470\r\nVj25=0.62\r\nCauerR=0.4,1.2,2.4\r\nCauerC=0.05,0.25,2.5\r\n"
    "[Channel2]\r\nDevType=3\r\nKFactor=-520\r\nVj25=0.68\r\nCauerR=0.3,1.5,3.2\r\nCauerC=0.03,0.2,2\r\n";

struct Case {
    const char* name;
    const char* simulatorIni;   // nullptr: no Simulator.ini
    int channel;
};
const Case kCases[] = {
    {"NoSimulatorIni", nullptr, 1},
    {"ChannelSectionsDiode", kChannelSections, 1},
    {"ChannelSectionsTransistor", kChannelSections, 2},
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr double kWatts = 5.0;
constexpr int kDelayUs = 100;
// The junction reads of a resistance test's round and a heating record, and
// of a power pulse (samples at the read period).
constexpr int kSteadySamples = 750, kPulseSamples = 1200;
constexpr double kPulseSeconds = 0.1, kPulseWatts = 8.0;

class DefaultsTruthTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        BenchConfig config;
        if (GetParam().simulatorIni) config.simulatorIni = QByteArray(GetParam().simulatorIni);
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
        ch = GetParam().channel;
        ASSERT_TRUE(S().channel[size_t(ch)].present);
    }
    const Sim::Settings& S() const { return bench.Truth(); }
    void Device(VBArray& a, const char* name) const {
        kestrel::test::SetDeviceFields(a, S(), ch, name, "simulator defaults");
    }
    Truth::Read ReadOf(int samples) const { return bench.JunctionRead(samples, kDelayUs); }
    double AmpsFor(double watts) const { return kestrel::test::AmpsFor(S(), ch, watts); }

    ServerBench bench;
    int ch = 1;
};

// Rth of a steady state: the smoothed resistance of the test's last round
// within 2 % of the device's true total, and within 0.5 % of what the
// system's read makes of the device's cooling.
TEST_P(DefaultsTruthTest, AResistanceTestReadsTheTrueTotal) {
    ResistDriver rt(bench);
    QString flags;
    for (int c = 1; c <= 8; ++c) flags += c == ch ? "1," : "0,";
    rt.WriteListSetup({QString("1,%1,,,").arg(kWatts) + flags}, kPwrCtrlAutoWatt, [&](VBArray& a) {
        Device(a, "RT1.stp");
        a.set(kSRMeasureDelay, Variant(int16_t(kDelayUs)));
        a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
        a.set(kSRFullDataFile, Variant(false));
    });
    ASSERT_EQ(rt.Prepare(kPwrCtrlAutoWatt).toStdString(), "");
    ASSERT_TRUE(rt.Run(120000)) << rt.milestones.join(",").toStdString();
    ASSERT_TRUE(rt.milestones.contains("Completed"))
        << rt.milestones.join(",").toStdString() << " " << rt.abortText.toStdString() << " "
        << rt.userMsgs.join(" | ").toStdString();
    ASSERT_EQ(rt.readings.size(), 1u);
    const double watts = rt.Field(0, ch, 0), rth = rt.Field(0, ch, 5);
    EXPECT_NEAR(watts, kWatts, 0.02 * kWatts);
    const double total = Truth::TotalRth(S(), ch);
    const double chain = Truth::SteadyReadRth(S(), ch, watts, ReadOf(kSteadySamples));
    EXPECT_NEAR(rth, total, 0.02 * total) << "chain " << chain;
    EXPECT_NEAR(rth, chain, 0.005 * chain) << "total " << total;
}

// The heating characterization: the record's Rth at equilibrium and the
// stored steady total within 2 % of the true total; the stored cooling Z(t)
// from twice the measurement delay on within 0.5 % (of the total) of what
// the system's read makes of the device's true cooling, and within 2 % of
// that true cooling itself wherever the read can follow it.
TEST_P(DefaultsTruthTest, AHeatingCharacterizationReadsTheTrueCooling) {
    HeatingDriver hc(bench);
    bench.WriteSetup(kTestHeatingChar, [&](VBArray& a) {
        Device(a, "HC1.stp");
        a.set(kSHActiveSenseCh, Variant(int16_t(ch)));
        a.set(kSHMeasureDelay, Variant(int16_t(kDelayUs)));
        a.set(kSHDesiredPower, Variant(float(kWatts)));
        a.set(kSHDataFileName, Variant("Dev1"));
        a.set(kSHDataFileComment, Variant("simulator defaults"));
        a.set(kSHDataFileAvail, Variant(true));
    });
    ASSERT_TRUE(hc.Run(150000)) << hc.events.join(",").toStdString();
    ASSERT_TRUE(hc.events.contains("TestDataNowSaved"))
        << hc.events.join(",").toStdString() << " | " << hc.errors.join(" / ").toStdString() << " | "
        << hc.aborts.join(" / ").toStdString();
    const double total = Truth::TotalRth(S(), ch);

    const QStringList equil = hc.EquilibriumRecord();
    ASSERT_FALSE(equil.isEmpty()) << hc.records.join("\n").toStdString();
    const double watts = VB::Val(equil[0]), rth = VB::Val(equil[5]);
    EXPECT_NEAR(watts, kWatts, 0.02 * kWatts);
    const double chainRth = Truth::SteadyReadRth(S(), ch, watts, ReadOf(kSteadySamples));
    EXPECT_NEAR(rth, total, 0.02 * total) << equil.join(" | ").toStdString();
    EXPECT_NEAR(rth, chainRth, 0.005 * chainRth) << equil.join(" | ").toStdString();

    // The stored cooling, per watt of the heating (1 short, 2 mid, 3 final).
    const Sim::Device dev = Truth::DeviceOn(S(), ch);
    const auto trueZ = [&](double at) { return total - dev.Network().StepResponse(at); };
    std::vector<double> t, z;
    QString err;
    ASSERT_TRUE(hc.StoredCurve(1, t, z, &err)) << err.toStdString();
    // The steady total where the curve starts.
    EXPECT_NEAR(z.front(), total, 0.02 * total) << "at t = " << t.front();
    // The short curve sample by sample: the read's smoothed samples of the
    // true cooling (of the first 20 ms, beyond which the smoothing no longer
    // matters) against what was stored; where they follow the truth within
    // 0.5 %, the truth itself.
    const Truth::Read read = ReadOf(20000);
    const std::vector<double> chain = Truth::ReadSamples(Truth::SteadyCooling(S(), ch, watts), read);
    int followed = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] < 2e-6 * kDelayUs) continue;
        const size_t k = size_t(std::llround(t[i] / (read.periodUs * 1e-6)));
        if (k >= chain.size()) break;
        ASSERT_NEAR(z[i], chain[k], 0.005 * chain[k]) << "at t = " << t[i] << ", true " << trueZ(t[i]);
        if (std::fabs(chain[k] - trueZ(t[i])) > 0.005 * trueZ(t[i])) continue;
        ++followed;
        ASSERT_NEAR(z[i], trueZ(t[i]), 0.02 * trueZ(t[i])) << "at t = " << t[i];
    }
    EXPECT_GT(followed, 0);
    // The mid and final curves fall to nothing: within 2 % of the total.
    for (int set : {2, 3}) {
        SCOPED_TRACE(set);
        ASSERT_TRUE(hc.StoredCurve(set, t, z, &err)) << err.toStdString();
        for (size_t i = 0; i < t.size(); i += std::max<size_t>(1, t.size() / 3000)) {
            if (t[i] < 2e-6 * kDelayUs) continue;
            ASSERT_NEAR(z[i], trueZ(t[i]), 0.02 * total) << "at t = " << t[i];
        }
    }
}

// A power pulse from rest. Its rise is the junction temperature at the
// instant the pulse current ended (the read's square-root line through the
// samples after the measurement delay, taken back to the first sample after
// switch-off) less the junction's before the pulse. It is within 0.5 % of
// what that read makes of the device's true cooling after the pulse, and
// within 2 % of the true rise at that instant, P x Z(pulse), wherever the
// read can come that near: a device whose fast stage is lumped and quick
// cools from the instant on faster than a square root, and the line taken
// back overshoots its rise.
TEST_P(DefaultsTruthTest, APowerPulseReadsTheTrueRise) {
    const double amps = AmpsFor(kPulseWatts);
    bench.WriteSetup(kTestPulse, [&](VBArray& a) {
        Device(a, "PP1.stp");
        a.set(kSPSetupType, Variant(int32_t(kPPSetupTypeDieAttach)));
        a.set(kSPMeasureDelay, Variant(int16_t(kDelayUs)));
        a.set(kSPDur, Variant(float(kPulseSeconds)));
        a.set(kSPMagnitude, Variant(float(amps)));
        a.set(kSPDataFileName, Variant("Lot1_Pul.txt"));
        a.set(kSPDataFileComment, Variant("simulator defaults"));
        a.set(kSPDataFileAvail, Variant(true));
    });
    PulseDriver pp(bench);
    ASSERT_EQ(pp.SetUp(PulseDriver::SetupInput({{ch, ch}}, false)).toStdString(), "");
    ASSERT_TRUE(pp.Engine().PowerStart()) << pp.userMsgs.join(" | ").toStdString();
    ASSERT_TRUE(pp.RunDevice("1", 60000)) << pp.userMsgs.join(" | ").toStdString();
    EXPECT_FALSE(pp.canceled) << pp.userMsgs.join(" | ").toStdString();
    ASSERT_EQ(pp.progress.size(), 1u) << pp.userMsgs.join(" | ").toStdString();
    const VBArray& u = pp.progress[0].array();
    EXPECT_EQ(VB::CInt(u.get(kPPProgTestCode)), kErrPPOK) << u.get(kPPProgTestMsg).toString().toStdString();
    const Variant data = u.get(kPPProgTestData);
    ASSERT_TRUE(data.isArray());
    const double watts = VB::Val(data.array().get(kPDataPwr).toString());
    const double shown = VB::Val(data.array().get(kPDataDeltaTj).toString());
    const double z = VB::Val(data.array().get(kPDataZ).toString());
    EXPECT_NEAR(watts, Truth::HeatingPower(S(), ch, amps, 25.0), 0.01 * watts);
    // The rise to the impedance's three decimals (the rise is shown to one).
    const double rise = z * watts;
    EXPECT_NEAR(shown, rise, 0.05 + 0.001 * watts);
    const double truth = watts * Truth::StepResponse(S(), ch, kPulseSeconds);
    const double chain = Truth::ReadValue(Truth::PulseCooling(S(), ch, watts, kPulseSeconds), ReadOf(kPulseSamples));
    EXPECT_NEAR(rise, chain, 0.005 * chain) << "true rise " << truth;
    if (std::fabs(chain - truth) <= 0.015 * truth) {
        EXPECT_NEAR(rise, truth, 0.02 * truth) << "read " << chain;
    }
    pp.Engine().PowerFinish();
}

// The junction calibration of the device in its oven, the heater off, as the
// chamber cools in steps to just below each of the engine's target
// temperatures from 90 degC to the end at 50 degC: the K-factor stored in the
// device's set-up within 0.5 % of the line its input shows of it against the
// reference thermocouple, and the line's temperature at the device's 25 degC
// voltage within 0.5 degC of that line's.
TEST_P(DefaultsTruthTest, AJunctionCalibrationFindsTheTrueLine) {
    CalibDriver cal(bench);
    const bool ended = cal.RunInOven(CalibDriver::Setup({"Cal1.stp"}, {ch}, 2), 90, 120000);
    ASSERT_TRUE(ended) << cal.events.join(" | ").toStdString() << " " << cal.setupError.toStdString();
    ASSERT_EQ(cal.setupError.toStdString(), "");
    ASSERT_FALSE(cal.events.filter("Completed:0").isEmpty()) << cal.events.join(" | ").toStdString();
    Truth::ExpectCalibratedLine(bench.AppDir() + "Data/Cal1.stp", S(), ch, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Benches, DefaultsTruthTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
