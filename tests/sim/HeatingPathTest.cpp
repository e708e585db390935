// The heating current's path: the devices of the relay drivers that are on,
// or with none on, those the fixture wires straight to the power stage, all
// in series. Each carries the one current, dissipates it at its own voltage
// and heats its own junction; the sense channel register does not move it.
// A fixture without that wiring has a channel switch that carries the
// current with the sense lines to the selected channel's device.
#include "SimFixture.h"

#include "sim/Device.h"

#include <algorithm>
#include <cmath>

namespace {

struct PathCase {
    const char* name;
    std::vector<int> direct;   // [Analyzer] DirectChannel
    std::vector<int> relays;   // relay drivers on
    std::vector<int> path;     // the devices that carry the current
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPaths[] = {
    {"ThreeDevicesInSeries", {1, 2, 3}, {}, {1, 2, 3}},
    {"TheFixturesDirectChannel", {2}, {}, {2}},
    {"TwoDirectChannels", {1, 3}, {}, {1, 3}},
    {"ARelayDriverOverTheDirectWiring", {2}, {3}, {3}},
    {"ARelayPattern", {}, {1, 2}, {1, 2}},
};

bool Has(const std::vector<int>& v, int ch) { return std::find(v.begin(), v.end(), ch) != v.end(); }

class ThreeDevices : public SimBoard {
protected:
    void SetUp() override {
        SimBoard::SetUp();
        settings.switching.amplitude = 0.0;
        settings.switching.noise = 0.0;
        // Three devices of their own voltages and networks.
        const double volts[] = {0, 1.2, 2.0, 0.9};
        const double ohms[] = {0, 0.0, 0.05, 0.02};
        for (int ch = 1; ch <= 3; ++ch) {
            Sim::DeviceTruth& d = settings.channel[size_t(ch)];
            d.present = true;
            d.heatVolts = volts[ch];
            d.seriesOhms = ohms[ch];
            d.cauerR = {0.3 * ch, 1.0, 1.5};
            d.cauerC = {0.002, 0.05, 1.5};
        }
    }
    // The supplies on, the current commanded, the relay drivers set and the
    // sense channel selected, the power stage off.
    void Prepare(double amps, const std::vector<int>& relays, int senseChannel) {
        ConfigureOutputs();
        SelectSenseChannel(senseChannel);
        std::vector<int> bits;
        for (int r = 8; r >= 1; --r) bits.push_back(Has(relays, r) ? 1 : 0);
        ClockRegister(4, bits);
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(10.0 - 2.0 * amps), &counts);
        ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, counts), NOERRORS);
        ASSERT_EQ(cbDOut(0, FIRSTPORTCL, 0x04), NOERRORS);
    }
    double IportVolts() {
        uint16_t c = 0;
        EXPECT_EQ(cbAIn(0, 5, BIP10VOLTS, &c), NOERRORS);
        return Volts(c, BIP10VOLTS) * settings.iportVSense;
    }
};

class HeatingPath : public ThreeDevices, public ::testing::WithParamInterface<PathCase> {};

TEST_P(HeatingPath, EveryDeviceOfThePathCarriesTheCurrentWhicheverChannelIsSensed) {
    const PathCase& pc = GetParam();
    settings.directChannels = pc.direct;
    Install();
    auto k7 = Sim::Analyzer();
    const double amps = 4.0;
    Prepare(amps, pc.relays, 1);
    StageOn(true);
    const double tOn = k7->StageOnTime();
    // The command's one count is 0.3 mA.
    const double i = k7->HeatingCurrent();
    EXPECT_NEAR(i, amps, 1e-3);
    auto power = [&](int ch) {
        const Sim::DeviceTruth& d = settings.channel[size_t(ch)];
        return Has(pc.path, ch) ? i * (d.heatVolts + d.seriesOhms * i) : 0.0;
    };
    double pathVolts = 0.0;
    for (int ch : pc.path) pathVolts += power(ch) / i;
    // One count of the +-10 V range is 3 mV of the Iport.
    EXPECT_NEAR(IportVolts(), pathVolts, 0.005) << "the path's devices in series";
    // The sense channel moves from device to device under power, as a
    // multi-channel read does; the current stays where it is.
    for (int sensed : {1, 2, 3, 1}) {
        SelectSenseChannel(sensed);
        Clock::Advance(0.5);
        EXPECT_EQ(k7->HeatingCurrent(), i) << "sensing channel " << sensed;
        for (int ch = 1; ch <= 3; ++ch)
            EXPECT_NEAR(k7->DevicePower(ch), power(ch), 1e-9) << "channel " << ch << ", sensing " << sensed;
    }
    // Each junction has risen by its own power through its own network; one
    // outside the path only by its sense current (under 0.01 K).
    const double t = Clock::Monotonic() - tOn;
    for (int ch = 1; ch <= 3; ++ch) {
        const double z = Sim::TrueNetwork(settings.channel[size_t(ch)]).StepResponse(t);
        EXPECT_NEAR(k7->JunctionTemp(ch) - settings.sinkTemp, power(ch) * z, 0.01) << "channel " << ch;
    }
    StageOn(false);
    EXPECT_EQ(k7->HeatingCurrent(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Wiring, HeatingPath, ::testing::ValuesIn(kPaths));

// A device missing from the string leaves it open: no current anywhere,
// whether relay drivers or the fixture's wiring make the string.
TEST_F(ThreeDevices, AMissingDeviceOpensItsString) {
    settings.channel[2].present = false;
    settings.directChannels = {2, 3};
    Install();
    auto k7 = Sim::Analyzer();
    for (const std::vector<int>& relays : {std::vector<int>{1, 2}, std::vector<int>{}}) {
        Prepare(4.0, relays, 3);
        StageOn(true);
        EXPECT_EQ(k7->HeatingCurrent(), 0.0) << relays.size() << " relay drivers";
        EXPECT_EQ(k7->DevicePower(1), 0.0);
        EXPECT_EQ(k7->DevicePower(3), 0.0);
        StageOn(false);
    }
    // Without device 2 in it the string conducts.
    Prepare(4.0, {1, 3}, 3);
    StageOn(true);
    EXPECT_NEAR(k7->HeatingCurrent(), 4.0, 1e-3);
    EXPECT_GT(k7->DevicePower(1), 0.0);
    EXPECT_GT(k7->DevicePower(3), 0.0);
}

// Without wiring of its own (DirectChannel 0) the fixture's channel switch
// carries the heating current with the sense lines: the device of the
// selected sense channel alone is heated, and selecting another moves the
// current to it.
TEST_F(ThreeDevices, AChannelSwitchHeatsTheSelectedChannelsDevice) {
    ASSERT_TRUE(settings.directChannels.empty());
    Install();
    auto k7 = Sim::Analyzer();
    Prepare(4.0, {}, 2);
    StageOn(true);
    const double i = k7->HeatingCurrent();
    EXPECT_NEAR(i, 4.0, 1e-3);
    for (int sensed : {2, 3, 1}) {
        SelectSenseChannel(sensed);
        for (int ch = 1; ch <= 3; ++ch) {
            const Sim::DeviceTruth& d = settings.channel[size_t(ch)];
            const double p = ch == sensed ? i * (d.heatVolts + d.seriesOhms * i) : 0.0;
            EXPECT_NEAR(k7->DevicePower(ch), p, 1e-9) << "channel " << ch << ", sensing " << sensed;
        }
    }
    // A relay driver still decides over the switch.
    StageOn(false);
    Prepare(4.0, {3}, 1);
    StageOn(true);
    EXPECT_EQ(k7->DevicePower(1), 0.0);
    EXPECT_GT(k7->DevicePower(3), 0.0);
}

struct DirectText {
    const char* text;   // the key's value
    std::vector<int> channels;
};

TEST_F(SimBoard, DirectChannelIsAListOfChannelsOrZero) {
    const DirectText good[] = {{"0", {}}, {"2", {2}}, {"1, 3", {1, 3}}, {"8,1", {8, 1}}};
    for (const DirectText& g : good) {
        const Sim::Settings s =
            Sim::LoadSettings(WriteIni(QByteArray("[Analyzer]\r\nDirectChannel=") + g.text + "\r\n"));
        EXPECT_EQ(s.directChannels, g.channels) << g.text;
    }
    for (const char* bad : {"9", "2.5", "-1", "0,1", "1,1", "1,x"}) {
        const QString path = WriteIni(QByteArray("[Analyzer]\r\nDirectChannel=") + bad + "\r\n");
        try {
            Sim::LoadSettings(path);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path + ", line 2: [Analyzer] DirectChannel")) << e.what();
        }
    }
}

} // namespace
