// Power pulses on the table's devices across the real RPC, one pulse from
// rest per device. The reading is the pulse's rise ΔTj: the junction
// temperature at the instant the (junction-sampled) pulse's current ended,
// less the junction's before the first pulse. The system takes that
// instant's temperature as its square-root line through the samples after
// the measurement delay, taken back to the first sample after switch-off.
// A pulse shorter than 55 ms is given twice: the first records the power,
// the second, started 0.9 s (and the power record's and the strobe's few
// milliseconds) after the first ended, is the one sampled, so its rise
// carries what is left of the first's. The truth is the rise the device's
// network gives the measured power at that instant: P x Z(pulse), plus
// P x (Z(2 pulse + gap) - Z(pulse + gap)) for the short pulse's first.
#include "tests/server/truth/TruthRows.h"

#include "common/VBConv.h"

#include <cmath>

namespace {

using kestrel::test::PulseDriver;
using Truth::ExpectReading;

constexpr int kDelayUs = 100;
constexpr int kPulseSamples = 1200;
constexpr double kRiseK = 40.0;
// A pulse shorter than this is given twice, the second one sampled; the
// first ends this long before the second starts: the 0.9 s pause, the power
// record's 3 ms beyond the pulse and the strobe's 20 ms.
constexpr double kShortPulse = 0.055;
constexpr double kShortPulseGap = 0.9 + 0.003 + 0.02;

class PulseTruthTest : public Truth::DeviceRowTest {
protected:
    // Die-attach pulses from 50 ms to 1 s, one per row in turn.
    double PulseSeconds() const {
        constexpr double kDurations[] = {0.05, 0.1, 0.2, 0.5, 1.0};
        return kDurations[size_t(Row().noiseSeed) % std::size(kDurations)];
    }
};

TEST_P(PulseTruthTest, ThePulsesRiseIsTheNetworksAtTheInstantThePulseEnded) {
    const double seconds = PulseSeconds();
    const double amps = WattsForRise(kRiseK, Truth::StepResponse(S(), 1, seconds)) / Row().heatVolts;
    bench.WriteSetup(kTestPulse, [&](VBArray& a) {
        Device(a, "PP1.stp");
        a.set(kSPSetupType, Variant(int32_t(kPPSetupTypeDieAttach)));
        a.set(kSPMeasureDelay, Variant(int16_t(kDelayUs)));
        a.set(kSPDur, Variant(float(seconds)));
        a.set(kSPMagnitude, Variant(float(amps)));
        a.set(kSPDataFileName, Variant("Lot1_Pul.txt"));
        a.set(kSPDataFileComment, Variant(Row().name));
        a.set(kSPDataFileAvail, Variant(true));
    });
    PulseDriver pp(bench);
    ASSERT_EQ(pp.SetUp(PulseDriver::SetupInput({{1, 1}}, false)).toStdString(), "");
    ASSERT_TRUE(pp.Engine().PowerStart()) << pp.userMsgs.join(" | ").toStdString();
    ASSERT_TRUE(pp.RunDevice("1", 20000)) << pp.userMsgs.join(" | ").toStdString();
    pp.Engine().PowerFinish();
    EXPECT_FALSE(pp.canceled) << pp.userMsgs.join(" | ").toStdString();
    ASSERT_EQ(pp.progress.size(), 1u) << pp.userMsgs.join(" | ").toStdString();
    const VBArray& u = pp.progress[0].array();
    ASSERT_EQ(VB::CInt(u.get(kPPProgTestCode)), kErrPPOK) << u.get(kPPProgTestMsg).toString().toStdString();
    const Variant data = u.get(kPPProgTestData);
    ASSERT_TRUE(data.isArray());
    const double watts = VB::Val(data.array().get(kPDataPwr).toString());
    const double z = VB::Val(data.array().get(kPDataZ).toString());
    EXPECT_NEAR(watts, amps * Row().heatVolts, 0.01 * watts);
    // The rise itself, unrounded, is the graph's expected-impedance entry at
    // the channel; the shown rise and impedance are it rounded.
    Variant g;
    pp.Engine().GetGraphData(1, false, g);
    ASSERT_TRUE(g.isArray());
    const VBArray delta = g.array().get(kPGrDeltaData).array();
    const double rise = VB::CDbl(delta.get(7).array().get(1));
    EXPECT_NEAR(VB::Val(data.array().get(kPDataDeltaTj).toString()), rise, 0.051);
    EXPECT_NEAR(z, rise / watts, 0.006 * z);
    // What is left of a short pulse's first pulse t after the sampled one ended.
    const bool twice = seconds < kShortPulse;
    const auto firstPulse = [&](double t) {
        return twice ? watts * Truth::PulseResponse(S(), 1, seconds, t + seconds + kShortPulseGap) : 0.0;
    };
    const double truth = watts * Truth::StepResponse(S(), 1, seconds) + firstPulse(0.0);
    const auto cooling = Truth::PulseCooling(S(), 1, watts, seconds);
    const double chain = Truth::ReadValue([&](double t) { return cooling(t) + firstPulse(t); },
                                          bench.JunctionRead(kPulseSamples, kDelayUs));
    ExpectReading(Row().name.toStdString() + " rise of a " + std::to_string(seconds) + " s pulse", rise, truth, chain);
}

INSTANTIATE_TEST_SUITE_P(Table, PulseTruthTest, ::testing::ValuesIn(Truth::SeededTable()), Truth::RowNamer());
INSTANTIATE_TEST_SUITE_P(MethodLimits, PulseTruthTest, ::testing::ValuesIn(Truth::MethodLimitDevices()),
                         Truth::RowNamer());

} // namespace
