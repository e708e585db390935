// Heating characterizations of the table's devices across the real RPC, and
// the analysis of what they stored. The readings: the resistance of the
// record at equilibrium; the stored cooling Z(t) (per watt of the heating)
// of the short, mid and final curves; its start Z(0), where the samples
// within the measurement delay are the read's square-root line; and the
// total of the RC model the analysis writes. The truth is the device's
// network: Z(t) = Rth - Zheat(t).
#include "tests/server/truth/TruthRows.h"

#include "common/VBConv.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using kestrel::test::HeatingDriver;
using Truth::ExpectReading;

constexpr int kDelayUs = 100;
constexpr int kSteadySamples = 750;
constexpr double kRiseK = 50.0;

class HeatingTruthTest : public Truth::DeviceRowTest {};

TEST_P(HeatingTruthTest, TheStoredCoolingItsStartAndTheModelReadTheNetwork) {
    const double total = Total(), watts = WattsForRise(kRiseK, total);
    const std::string row = Row().name.toStdString();
    bench.WriteSetup(kTestHeatingChar, [&](VBArray& a) {
        Device(a, "HC1.stp");
        a.set(kSHActiveSenseCh, Variant(int16_t(1)));
        a.set(kSHMeasureDelay, Variant(int16_t(kDelayUs)));
        a.set(kSHDesiredPower, Variant(float(watts)));
        a.set(kSHDataFileName, Variant("Dev1"));
        a.set(kSHDataFileComment, Variant(Row().name));
        a.set(kSHDataFileAvail, Variant(true));
    });
    HeatingDriver hc(bench);
    ASSERT_TRUE(hc.Run(25000)) << hc.events.join(",").toStdString();
    ASSERT_TRUE(hc.events.contains("TestDataNowSaved"))
        << hc.events.join(",").toStdString() << " | " << hc.errors.join(" / ").toStdString() << " | "
        << hc.aborts.join(" / ").toStdString();

    // The last powered record at equilibrium: its power and Zavg.
    const QStringList equil = hc.EquilibriumRecord();
    ASSERT_FALSE(equil.isEmpty()) << hc.records.join("\n").toStdString();
    const double measuredWatts = VB::Val(equil[0]);
    EXPECT_NEAR(measuredWatts, watts, 0.02 * watts);
    ExpectReading(row + " record Rth", VB::Val(equil[5]), total,
                  Truth::SteadyReadRth(S(), 1, measuredWatts, bench.JunctionRead(kSteadySamples, kDelayUs)));

    // The true cooling, and what the read makes of it: the samples smoothed
    // as the engine smooths them (the first 20 ms of them; later the
    // smoothing no longer matters) and its square-root line.
    const Sim::Device dev = Truth::DeviceOn(S(), 1);
    const auto trueZ = [&](double at) { return total - dev.Network().StepResponse(at); };
    const Truth::Read read = bench.JunctionRead(20000, kDelayUs);
    const auto cooling = Truth::SteadyCooling(S(), 1, measuredWatts);
    const std::vector<double> chain = Truth::ReadSamples(cooling, read);
    const Truth::ReadLine line = Truth::ReadFit(cooling, read);

    std::vector<double> t, z;
    QString err;
    ASSERT_TRUE(hc.StoredCurve(1, t, z, &err)) << err.toStdString();
    // Z(0): the first stored point, the square-root line at the first sample.
    ExpectReading(row + " Z(0)", z.front(), total, line.At(1.0));
    const double z0Chain = line.At(1.0);

    // Z(t) from twice the measurement delay on: within 2 % of the cooling
    // while it is above half the total and of the heating curve Rth - Z(t)
    // below (within 2 % of the larger of the two); on the short curve also
    // sample by sample within 0.5 % of the read's smoothed samples, which
    // stand in for the truth where the smoothing moves the curve.
    for (int set : {1, 2, 3}) {
        SCOPED_TRACE(set);
        ASSERT_TRUE(hc.StoredCurve(set, t, z, &err)) << err.toStdString();
        const size_t step = std::max<size_t>(1, t.size() / 4000);
        int checked = 0, againstTruth = 0;
        for (size_t i = 0; i < t.size(); i += step) {
            if (t[i] < 2e-6 * kDelayUs) continue;
            ++checked;
            const double truth = trueZ(t[i]);
            double near = truth;
            if (set == 1) {
                const size_t k = size_t(std::llround(t[i] / (read.periodUs * 1e-6)));
                if (k < chain.size()) {
                    ASSERT_NEAR(z[i], chain[k], 0.005 * std::max(chain[k], total - chain[k]))
                        << row << " at t = " << t[i] << ", true " << truth;
                    near = chain[k];
                }
            }
            if (std::fabs(near - truth) > 0.015 * std::max(truth, total - truth)) continue;
            ASSERT_NEAR(z[i], truth, 0.02 * std::max(truth, total - truth)) << row << " at t = " << t[i];
            ++againstTruth;
        }
        // Most of every curve is held to the truth itself.
        EXPECT_GT(againstTruth, checked / 2) << row << ": " << againstTruth << " of " << checked;
    }

    // The analysis: the RC model's total is the device's (or, where the read
    // cannot follow the device, the total its data start from).
    Variant curves;
    err.clear();
    ASSERT_TRUE(hc.Engine().AnalyzeTData(curves, err)) << err.toStdString();
    const QString model = bench.DataDir("Heating") + "HC1.stp/Dev1_RCModel.txt";
    ASSERT_TRUE(QFile::exists(model)) << model.toStdString();
    const double rc = HeatingDriver::ModelCauerTotal(model);
    if (std::fabs(z0Chain - total) <= 0.015 * total) {
        EXPECT_NEAR(rc, total, 0.02 * total) << row;
    } else {
        std::printf("%s RC model total %.5g against the data's start %.5g (truth %.5g)\n", row.c_str(), rc, z0Chain, total);
        EXPECT_NEAR(rc, z0Chain, 0.02 * z0Chain) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeatingTruthTest, ::testing::ValuesIn(Truth::SeededTable()), Truth::RowNamer());
INSTANTIATE_TEST_SUITE_P(MethodLimits, HeatingTruthTest, ::testing::ValuesIn(Truth::MethodLimitDevices()),
                         Truth::RowNamer());

} // namespace
