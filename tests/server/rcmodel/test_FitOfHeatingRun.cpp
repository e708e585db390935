// The compact fit of the curve the heating characterization itself writes:
// the real emberline runs a heating characterization of a simulated device
// of a known Cauer ladder (virtual clock, simulated analyzer), analyses it
// into its "_HtgSim.txt" file, and the compact-model task fits that file
// across the real RPC. The truth is the device the server's simulator builds
// from the Simulator.ini the test writes.
#include "RecoveryTable.h"
#include "tests/support/ServerModes.h"
#include "tests/support/TruthModel.h"

#include "interface/Rpc.h"
#include "interface/generated/clsRCModel.h"

#include <gtest/gtest.h>

#include <QFile>

#include <numeric>
#include <vector>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::HeatingDriver;
using kestrel::test::ServerBench;

// The heating run of the device on channel 1 at `watts`, analysed, and its
// "_HtgSim.txt" fitted with the automatic stage choice.
struct HeatingFit {
    QString failure;              // empty when every step succeeded
    std::vector<double> t, z;     // the rows of the "_HtgSim.txt" curve
    std::vector<double> R, tau;   // the fitted Foster stages (sorted by tau)
    int packetStages = 0;         // the stage count of the fit's graph packet

    double Total() const { return std::accumulate(R.begin(), R.end(), 0.0); }
    double Model(double at) const {
        double m = 0.0;
        for (size_t j = 0; j < R.size(); ++j) m += R[j] * -std::expm1(-at / tau[j]);
        return m;
    }
};

HeatingFit RunAndFit(ServerBench& bench, double watts) {
    HeatingFit out;
    const Sim::Settings& S = bench.Truth();
    HeatingDriver hc(bench);
    bench.WriteSetup(kTestHeatingChar, [&](VBArray& a) {
        a.set(kSFileName, Variant("HC1.stp"));
        a.set(kSFileComment, Variant("known device"));
        a.set(kSDevType, Variant(int16_t(S.channel[1].devType)));
        kestrel::test::SetTrueCalibration(a, S, S.senseAmps1);
        a.set(kSHActiveSenseCh, Variant(int16_t(1)));
        a.set(kSHMeasureDelay, Variant(int16_t(100)));
        a.set(kSHDesiredPower, Variant(float(watts)));
        a.set(kSHDataFileName, Variant("Dev"));
        a.set(kSHDataFileComment, Variant("known device"));
        a.set(kSHDataFileAvail, Variant(true));
    });
    if (!hc.Run(40000) || !hc.events.contains("TestDataNowSaved")) {
        out.failure = "heating run: " + hc.events.join(",") + " | " + hc.errors.join(" / ");
        return out;
    }
    Variant curves;
    QString err;
    if (!hc.Engine().AnalyzeTData(curves, err)) {
        out.failure = "analysis: " + err;
        return out;
    }
    const QString sim = bench.DataDir("Heating") + "HC1.stp/Dev_HtgSim.txt";
    if (!QFile::exists(sim)) {
        out.failure = "no " + sim;
        return out;
    }
    // The curve's rows: point | time | Z | %.
    for (const QString& line : VB::ReadAllText(sim).split(QStringLiteral("\r\n"))) {
        const QStringList f = line.split(QLatin1Char('|'));
        bool okT = false, okZ = false;
        const double t = f.size() >= 4 ? f[1].trimmed().toDouble(&okT) : 0.0;
        const double z = f.size() >= 4 ? f[2].trimmed().toDouble(&okZ) : 0.0;
        if (okT && okZ) {
            out.t.push_back(t);
            out.z.push_back(z);
        }
    }

    Rpc::WithEvents<_clsRCModel> rc;
    bool done = false, success = false;
    QStringList msgs;
    rc.events().onUserMsg = [&](QString& m) { msgs << m; };
    rc.events().onCompleted = [&](Variant&, bool ok) {
        done = true;
        success = ok;
    };
    rc.Set(bench.Mgr().TaskRCModel());
    QString path = sim, msg;
    if (!rc->SetUp(path, msg)) {
        out.failure = "SetUp: " + msg;
        return out;
    }
    Variant n(int16_t(0));
    rc->Run(n);
    if (!done || !success) {
        out.failure = "fit: " + msgs.join(" / ");
        return out;
    }
    Variant flag(VBArray::Variants(1, 1));
    flag.array().set(1, Variant(false));
    Variant packet;
    rc->GetGraphData(flag, packet);
    out.packetStages = packet.array().get(kHGrFld_MOrder).toInteger();
    if (!recovery::ReadFoster(bench.DataDir("Heating") + "HC1.stp/Dev_C_RCModel.txt", out.R, out.tau))
        out.failure = "no Foster network in the RC model file";
    rc.Reset();
    return out;
}

struct Ladder {
    const char* name;
    const char* cauerR;   // Simulator.ini values, K/W
    const char* cauerC;   // J/K
};

void PrintTo(const Ladder& l, std::ostream* os) { *os << l.name; }

class FitOfHeatingRun : public ::testing::TestWithParam<Ladder> {
protected:
    void SetUp() override {
        // A device without a die (DieR=0): its network is the ladder alone,
        // whose stages a compact fit can count; a die is a distributed layer
        // with no stage count of its own.
        BenchConfig config;
        config.simulatorIni = QByteArray("[Analyzer]\r\nNoise=0.0001\r\n"
                                         "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
                                         "DieR=0\r\nCauerR=") +
                              GetParam().cauerR + "\r\nCauerC=" + GetParam().cauerC + "\r\n";
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
    }
    const Sim::Settings& S() const { return bench.Truth(); }
    ServerBench bench;
};

TEST_P(FitOfHeatingRun, FindsTheLaddersStageCountAndTotal) {
    const HeatingFit fit = RunAndFit(bench, 4.0);
    ASSERT_EQ(fit.failure.toStdString(), "");
    const Sim::Device device = Truth::DeviceOn(S(), 1);
    EXPECT_EQ(fit.packetStages, int(device.Network().Terms()));
    EXPECT_EQ(int(fit.R.size()), fit.packetStages);
    // The total: the heating curve's end value stands within a few percent
    // of the device's (it is extrapolated over the first microseconds and
    // ends at the equilibrium criterion), the fit within 0.5 % of the curve.
    const double total = Truth::TotalRth(S(), 1);
    EXPECT_NEAR(fit.Total(), total, 0.05 * total);
}

// Three-stage ladders: the cases that gave four stages before, and two more
// whose stages lie further apart.
INSTANTIATE_TEST_SUITE_P(ThreeStages, FitOfHeatingRun,
                         ::testing::Values(Ladder{"Default", "0.2,0.8,2", "0.002,0.05,1.5"},
                                           Ladder{"NarrowFirst", "0.58,0.59,1.97", "0.00351,0.0295,0.26"},
                                           Ladder{"SlowLast", "0.57,1.17,1.42", "0.00452,0.0394,0.966"},
                                           Ladder{"Engine", "0.5,1.5,3", "0.01,0.1,0.5"},
                                           Ladder{"Cycler", "0.3,0.7,1", "0.01,0.03,0.06"}));

// A device as it is: a silicon die (DieR, DieC, 1 to 4 ms) in front of a
// package of 3 to 6 stages, and what the compact fit of its own heating
// curve reaches. The curve the fit reads is the analysis's model curve, whose
// spectrum the die broadens, so the fit finds fewer stages than the package
// holds and follows the device's true step response only as far as that
// curve does; the figures are the README's (simulated instrument, method
// limits), and the test keeps them, as the method-limit test keeps the read's.
struct Device {
    const char* name;
    const char* dieR;     // K/W
    const char* dieC;     // J/K
    const char* cauerR;   // K/W
    const char* cauerC;   // J/K
    // What the method reaches:
    int stages;           // the fit's stage count
    double total;         // the fit's total over the true total, less 1 (%)
    double curve;         // the largest departure of the curve from the true step response (% of the total)
    double model;         // the same of the fitted model (% of the total)
    double rms;           // the fitted model's rms departure from the curve (% of its final value)
};

void PrintTo(const Device& d, std::ostream* os) { *os << d.name; }

class FitOfADevicesHeatingRun : public ::testing::TestWithParam<Device> {
protected:
    void SetUp() override {
        const Device& d = GetParam();
        BenchConfig config;
        config.simulatorIni = QByteArray("[Analyzer]\r\nNoise=0.0002\r\n"
                                         "[Channel1]\r\nDevType=1\r\nKFactor=-500\r\nVj25=0.65\r\nHeatVolts=1.2\r\n"
                                         "DieR=") +
                              d.dieR + "\r\nDieC=" + d.dieC + "\r\nCauerR=" + d.cauerR + "\r\nCauerC=" + d.cauerC + "\r\n";
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
    }
    ServerBench bench;
};

TEST_P(FitOfADevicesHeatingRun, ReachesWhatTheReadmeStates) {
    const Device& d = GetParam();
    const Sim::Settings& S = bench.Truth();
    const double total = Truth::TotalRth(S, 1);
    // A rise of some 30 K, at most 8 W.
    const HeatingFit fit = RunAndFit(bench, std::min(8.0, 30.0 / total));
    ASSERT_EQ(fit.failure.toStdString(), "");
    ASSERT_FALSE(fit.t.empty());
    EXPECT_EQ(int(fit.R.size()), d.stages);
    EXPECT_EQ(fit.packetStages, d.stages);
    double curve = 0.0, model = 0.0, sq = 0.0;
    for (size_t i = 0; i < fit.t.size(); ++i) {
        const double truth = Truth::StepResponse(S, 1, fit.t[i]);
        curve = std::max(curve, std::fabs(fit.z[i] - truth) / total);
        model = std::max(model, std::fabs(fit.Model(fit.t[i]) - truth) / total);
        sq += std::pow(fit.Model(fit.t[i]) - fit.z[i], 2);
    }
    const double rms = std::sqrt(sq / double(fit.t.size())) / fit.z.back();
    EXPECT_NEAR(100.0 * (fit.Total() / total - 1.0), d.total, 0.25);
    EXPECT_NEAR(100.0 * curve, d.curve, 0.1 * d.curve);
    EXPECT_NEAR(100.0 * model, d.model, 0.1 * d.model);
    EXPECT_NEAR(100.0 * rms, d.rms, 0.1 * d.rms);
    // The fit itself stays within what it accepts of a smooth curve.
    EXPECT_LE(100.0 * rms, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    DieAndPackage, FitOfADevicesHeatingRun,
    ::testing::Values(
        Device{"ThreeStagePackage", "0.12", "0.01667", "0.5,0.9,0.8", "0.02,0.3333,10", 3, -0.89, 1.57, 2.09, 0.82},
        Device{"FourStagePackage", "0.06", "0.02", "0.15,0.4,0.6,0.3", "0.03333,0.15,1.667,66.67", 4, -0.62, 1.42,
               1.04, 0.48},
        Device{"FiveStagePackage", "0.25", "0.012", "0.3,0.5,0.7,0.5,0.8", "0.02667,0.1,0.5714,6,37.5", 4, -0.78, 2.57,
               2.72, 0.67},
        Device{"SixStagePackage", "0.1", "0.015", "0.1,0.2,0.35,0.25,0.4,0.3", "0.04,0.1,0.2857,3.2,12.5,133.3", 4,
               -0.97, 1.32, 1.59, 0.74},
        Device{"HeavyDie", "0.9", "0.002778", "0.8,1.5,2.0,0.8", "0.015,0.1,1.0,31.25", 4, -1.44, 1.27, 2.16, 0.85}),
    [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

}  // namespace
