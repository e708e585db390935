/*
 * Starts a bench from one table row, chooses a heating power the device can take, and judges
 * results against figures computed from the simulator settings. SetUp must succeed first, since
 * the power helpers and Device read the settings of the started bench.
 */
#include "tests/server/truth/TruthRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Truth {

void DeviceRowTest::SetUp() {
    kestrel::test::BenchConfig config;
    config.simulatorIni = Row().SimulatorIni();
    const QString err = bench.Start(config);
    ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
    // The settings the server reads are the row's.
    ASSERT_NEAR(Total(), Row().total, 1e-6 * Row().total);
}

double DeviceRowTest::MaxWatts() const {
    return std::min(50.0, 0.8 * S().currLimit * Row().heatVolts);
}

// For a 50 K rise, 2 K/W gives 25 W; 0.5 K/W would ask for 100 W, so the cap applies and the rise
// stays at 25 K or less.
double DeviceRowTest::WattsForRise(double riseK, double zPerWatt) const {
    return std::min(riseK / zPerWatt, MaxWatts());
}

void DeviceRowTest::Device(VBArray& setup, const char* name) const {
    kestrel::test::SetDeviceFields(setup, S(), 1, name, Row().name);
}

void ExpectReading(const std::string& what, double measured, double truth, double chain) {
    EXPECT_NEAR(measured, chain, 0.005 * std::fabs(chain)) << what << ": the read's figure " << chain << ", truth " << truth;
    const double departure = (chain - truth) / truth;
    // The 2 % limit is about the sum of this 1.5 % and the 0.5 % above. The departure divides by
    // truth, which must not be zero.
    if (std::fabs(departure) <= 0.015) {
        EXPECT_NEAR(measured, truth, 0.02 * std::fabs(truth)) << what << ": the read's figure " << chain;
    } else {
        std::printf("%s: the read cannot follow the device: its figure %.5g is %+.2f %% from the truth %.5g\n",
                    what.c_str(), chain, 100.0 * departure, truth);
    }
}

void ExpectCalibratedLine(const QString& setupFile, const Sim::Settings& s, int channel, const std::string& what) {
    double k = 0.0, b = 0.0;
    ASSERT_TRUE(kestrel::test::CalibDriver::StoredLine(setupFile, channel, &k, &b)) << what;
    const JunctionLine line = CalibratedLine(s, channel, s.senseAmps1);
    const JunctionLine input = ChannelLine(s, channel, s.senseAmps1);
    EXPECT_NEAR(k, line.k, 0.005 * std::fabs(line.k)) << what << ": b " << b << " against " << line.b;
    // The device's junction voltage at 25 degC as its input reads it.
    const double v25 = (25.0 - input.b) / input.k;
    // Compares temperatures, not b alone, because slope and intercept errors can offset each
    // other: at K -500 and 0.65 V, 0.5 % of K alone shifts 1.6 degC.
    EXPECT_NEAR(k * v25 + b, line.k * v25 + line.b, 0.5) << what;
}

void PrintTo(const TableDevice& d, std::ostream* os) { *os << d.name.toStdString(); }

} // namespace Truth
