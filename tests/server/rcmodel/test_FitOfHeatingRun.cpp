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
    // The heating characterization of the device at 4 W, analysed.
    HeatingDriver hc(bench);
    bench.WriteSetup(kTestHeatingChar, [&](VBArray& a) {
        a.set(kSFileName, Variant("HC1.stp"));
        a.set(kSFileComment, Variant("known ladder"));
        a.set(kSDevType, Variant(int16_t(S().channel[1].devType)));
        kestrel::test::SetTrueCalibration(a, S(), S().senseAmps1);
        a.set(kSHActiveSenseCh, Variant(int16_t(1)));
        a.set(kSHMeasureDelay, Variant(int16_t(100)));
        a.set(kSHDesiredPower, Variant(4.0f));
        a.set(kSHDataFileName, Variant("Dev"));
        a.set(kSHDataFileComment, Variant("known ladder"));
        a.set(kSHDataFileAvail, Variant(true));
    });
    ASSERT_TRUE(hc.Run(40000)) << hc.events.join(",").toStdString();
    ASSERT_TRUE(hc.events.contains("TestDataNowSaved"))
        << hc.events.join(",").toStdString() << " | " << hc.errors.join(" / ").toStdString();
    Variant curves;
    QString err;
    ASSERT_TRUE(hc.Engine().AnalyzeTData(curves, err)) << err.toStdString();
    const QString sim = bench.DataDir("Heating") + "HC1.stp/Dev_HtgSim.txt";
    ASSERT_TRUE(QFile::exists(sim)) << sim.toStdString();

    // Its "_HtgSim.txt" fitted with the automatic stage choice.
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
    ASSERT_TRUE(rc->SetUp(path, msg)) << msg.toStdString();
    Variant n(int16_t(0));
    rc->Run(n);
    ASSERT_TRUE(done);
    ASSERT_TRUE(success) << msgs.join(" / ").toStdString();

    Variant flag(VBArray::Variants(1, 1));
    flag.array().set(1, Variant(false));
    Variant packet;
    rc->GetGraphData(flag, packet);
    const int stages = packet.array().get(kHGrFld_MOrder).toInteger();
    const Sim::Device device = Truth::DeviceOn(S(), 1);
    EXPECT_EQ(stages, int(device.Network().Terms()));
    // The total: the heating curve's end value stands within a few percent
    // of the device's (it is extrapolated over the first microseconds and
    // ends at the equilibrium criterion), the fit within 0.5 % of the curve.
    std::vector<double> R, tau;
    ASSERT_TRUE(recovery::ReadFoster(bench.DataDir("Heating") + "HC1.stp/Dev_C_RCModel.txt", R, tau));
    EXPECT_EQ(int(R.size()), stages);
    const double total = Truth::TotalRth(S(), 1);
    EXPECT_NEAR(std::accumulate(R.begin(), R.end(), 0.0), total, 0.05 * total);
    rc.Reset();
}

// Three-stage ladders: the cases that gave four stages before, and two more
// whose stages lie further apart.
INSTANTIATE_TEST_SUITE_P(ThreeStages, FitOfHeatingRun,
                         ::testing::Values(Ladder{"Default", "0.2,0.8,2", "0.002,0.05,1.5"},
                                           Ladder{"NarrowFirst", "0.58,0.59,1.97", "0.00351,0.0295,0.26"},
                                           Ladder{"SlowLast", "0.57,1.17,1.42", "0.00452,0.0394,0.966"},
                                           Ladder{"Engine", "0.5,1.5,3", "0.01,0.1,0.5"},
                                           Ladder{"Cycler", "0.3,0.7,1", "0.01,0.03,0.06"}));

}  // namespace
