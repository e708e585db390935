// The simulated cycler units, driven as the server drives them: the command
// byte clocked into the relay register, the strobe as the sense source coming
// on, the aging current through the power stage.
#include "tests/sim/SimFixture.h"

#include "sim/CyclerUnits.h"

#include <cmath>

namespace {

class CyclerUnits : public SimBoard {
protected:
    void SetUp() override {
        SimBoard::SetUp();
        settings.cycler.units = 2;
        for (int p = 1; p <= 16; ++p) {
            settings.cycler.port[size_t(p)].present = true;
            settings.cycler.port[size_t(p)].device = Sim::DefaultCyclerDevice();
        }
    }
    Sim::Kestrel7& K7() { return *Sim::Analyzer(); }
    const Sim::CyclerUnits& Units() { return *K7().Cycler(); }
    // A port device's true junction-to-plate resistance: die and package.
    static double TrueRth(const Sim::DeviceTruth& d) { return Sim::TrueNetwork(d).TotalR(); }

    static std::vector<int> Bits(int value, int n) {
        std::vector<int> b;
        for (int i = n - 1; i >= 0; --i) b.push_back((value >> i) & 1);
        return b;
    }
    // As the server writes it: the relay drivers take the inverted bits.
    void Byte(int value) { ClockRegister(4, Bits(255 - value, 8)); }
    // Sense register: off (bit 3 set) then on: one strobe.
    void Strobe() {
        ClockRegister(2, {1, 0, 0, 0});
        ClockRegister(2, {0, 0, 0, 0});
        ClockRegister(2, {1, 0, 0, 0});
    }
    void Command(int value) {
        Byte(value);
        Strobe();
    }
    void AgingCurrent(double amps) {
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(10.0 - 2.0 * amps), &counts);
        ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, counts), NOERRORS);
        ASSERT_EQ(cbDOut(0, FIRSTPORTCL, 0x04), NOERRORS);   // supplies on
    }
    // n aging cycles of on and off seconds.
    void Cycle(int n, double on, double off) {
        for (int i = 0; i < n; ++i) {
            StageOn(true);
            Clock::Advance(on);
            StageOn(false);
            Clock::Advance(off);
        }
        K7().Sync();
    }
};

} // namespace

// The command byte and its strobe: what each command leaves on the units.
TEST_F(CyclerUnits, CommandBytesTakeEffectOnTheStrobe) {
    Install();
    ConfigureOutputs();
    struct Case {
        int byte;
        int dut, selected;
        bool engaged;
    };
    const Case cases[] = {
        {2 + 128, 3, 0, false},          // set DUT 3, cycling released
        {11 + 32 + 128, 3, 12, false},   // select port 12: the DUT stays
        {11 + 64 + 128, 0, 12, false},   // reset DUTs
        {15, 16, 12, true},              // set DUT 16 with bit 7 low: engaged
        {19 + 128, 0, 12, false},        // set DUT 20: no third unit, nothing connected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        Byte(c.byte);
        EXPECT_EQ(Units().Engaged(), c.engaged) << "the engage bit is a level, taken with the byte";
        Strobe();
        EXPECT_EQ(Units().DutPort(), c.dut);
        EXPECT_EQ(Units().SelectedPort(), c.selected);
    }
    // A byte without a strobe changes nothing but the engage level.
    const long sets = Units().CommandCount(0);
    Byte(4 + 128);
    EXPECT_EQ(Units().DutPort(), 0);
    EXPECT_EQ(Units().CommandCount(0), sets);
}

// Every conducting port carries the commanded current while the stage is on
// and cycling is engaged; each start is one cycle; the plate warms with the
// power of its ports and the USB-TEMP module reads it.
TEST_F(CyclerUnits, AgingCurrentHeatsEveryPortAndItsPlate) {
    settings.cycler.unit[1].plateMass = 50.0;
    settings.cycler.unit[1].plateToCoolant = 0.05;
    settings.cycler.unit[1].coolant = 30.0;
    settings.cycler.port[5].openAtCycle = 4;
    Install();
    ConfigureOutputs();
    AgingCurrent(4.0);
    Byte(0);   // engaged
    Cycle(10, 1.0, 1.0);
    for (int p : {1, 2, 9, 16}) EXPECT_EQ(Units().Cycles(p), 10) << "port " << p;
    EXPECT_EQ(Units().Cycles(5), 4) << "an open bond takes no more cycles";
    EXPECT_TRUE(Units().Open(5));

    // Held on: junction = plate + P x Rth; plate = coolant + 7 P x Rpc
    // (unit 1 has one open port).
    StageOn(true);
    Clock::Advance(60.0);
    K7().Sync();
    // The command is a 16-bit D/A value: the current within a count of 4 A.
    EXPECT_NEAR(Units().AgingCurrent(), 4.0, 1e-3);
    const double P = Units().AgingCurrent() * 1.2;
    EXPECT_NEAR(Units().AgingPower(1), P, 1e-9);
    EXPECT_EQ(Units().AgingPower(5), 0.0);
    const double plate = 30.0 + 7 * P * 0.05;
    EXPECT_NEAR(Units().PlateTemp(1), plate, 0.01);
    EXPECT_NEAR(Units().JunctionTemp(1), plate + P * TrueRth(settings.cycler.port[1].device), 0.02);
    EXPECT_NEAR(Units().PlateTemp(2), 25.0, 1e-9) << "unit 2's plate has no mass: it is its coolant";
    float t = 0.0f;
    ASSERT_EQ(cbTIn(Sim::kCyclerTempBoardNum, 0, CELSIUS, &t, 0), NOERRORS);
    EXPECT_NEAR(t, plate, 0.01);
    ASSERT_EQ(cbTIn(Sim::kCyclerTempBoardNum, 5, CELSIUS, &t, 0), NOERRORS);
    EXPECT_NEAR(t, 25.0, 1e-6) << "a channel without a plate reads its fixed value";

    // Released (bit 7 high): the stage on no longer ages the ports.
    StageOn(false);
    Byte(128);
    Cycle(3, 1.0, 1.0);
    EXPECT_EQ(Units().Cycles(1), 11);
}

// Ageing as set per port, at the cycles set.
TEST_F(CyclerUnits, PortsAgeAsTheirSettingsSay) {
    settings.cycler.port[1].rthRisePerKCycle = 0.5;
    settings.cycler.port[2].voltRisePerKCycle = 0.2;
    settings.cycler.port[3].shortAtCycle = 6;
    settings.cycler.port[4].noHeatAtCycle = 6;
    Install();
    ConfigureOutputs();
    AgingCurrent(2.0);
    Byte(0);
    Cycle(10, 0.2, 0.2);
    // The package ladder ages, the die does not.
    Sim::DeviceTruth aged = settings.cycler.port[1].device;
    for (double& r : aged.cauerR) r *= 1 + 0.5 * 10 / 1000.0;
    EXPECT_NEAR(Units().PortDevice(1)->Network().TotalR(), TrueRth(aged), 1e-9);
    EXPECT_NEAR(Units().PortDevice(6)->Network().TotalR(), TrueRth(settings.cycler.port[6].device), 1e-12);
    EXPECT_NEAR(Units().PortVolts(2, 2.0), 1.2 + 0.2 * 10 / 1000.0, 1e-9);
    EXPECT_TRUE(Units().Shorted(3));
    EXPECT_NEAR(Units().PortVolts(3, 2.0), 0.02, 1e-12);
    EXPECT_FALSE(Units().Heats(4));
    EXPECT_TRUE(Units().Heats(5));
    // Held on: the lifted die no longer warms, the shorted port barely.
    StageOn(true);
    Clock::Advance(5.0);
    K7().Sync();
    EXPECT_NEAR(Units().JunctionTemp(4), 25.0, 1e-6);
    EXPECT_NEAR(Units().JunctionTemp(3), 25.0 + 2.0 * 0.02 * TrueRth(settings.cycler.port[3].device), 1e-3);
    EXPECT_NEAR(Units().JunctionTemp(5), 25.0 + 2.0 * 1.2 * TrueRth(settings.cycler.port[5].device), 1e-3);
}

// A set DUT is the device on the analyzer's channel 1: its junction, its
// current when the stage pulses it, its ripple on the port current.
TEST_F(CyclerUnits, TheDutIsTheDeviceOnChannelOne) {
    settings.cycler.port[7].rippleFraction = 0.3;
    settings.cycler.port[7].rippleHz = 100.0;
    Install();
    ConfigureOutputs();
    AgingCurrent(3.0);
    Byte(0);
    Cycle(2, 5.0, 0.0);   // warm all ports, then measure port 7 while it cools
    Command(6 + 128);
    ASSERT_EQ(Units().DutPort(), 7);
    EXPECT_NEAR(K7().JunctionTemp(1), Units().JunctionTemp(7), 1e-12);
    EXPECT_GT(Units().JunctionTemp(7), 30.0);
    SelectSenseChannel(1);
    StageOn(true);
    K7().Sync();
    EXPECT_NEAR(K7().HeatingCurrent(), 3.0, 1e-3) << "the DUT carries the analyzer's current";
    EXPECT_NEAR(Units().AgingCurrent(), 0.0, 1e-12) << "released: no port ages";
    // The Iport current (channel 6) swings around its mean at 100 Hz.
    const std::vector<double> v = Scan(6, BIP10VOLTS, 1000, 10000);
    double lo = 1e9, hi = -1e9;
    for (double x : v) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    const double mean = Mean(v);
    EXPECT_NEAR(mean, 3.0 / settings.iportIHi, 0.02 * mean);
    EXPECT_NEAR(hi - mean, 0.3 * mean, 0.05 * mean);
    EXPECT_NEAR(mean - lo, 0.3 * mean, 0.05 * mean);
    // An open port takes no current.
    Command(6 + 64 + 128);
    EXPECT_EQ(Units().DutPort(), 0);
    K7().Sync();
    EXPECT_EQ(K7().HeatingCurrent(), 0.0) << "no DUT on the line";
}

// The settings file: keys of the units and ports, and what it refuses.
TEST_F(CyclerUnits, SettingsFileKeys) {
    const QString ok = WriteIni(
        "[Cycler]\nUnits=2\n[CyclerUnit1]\nPlateMass=40\nPlateToCoolant=0.02\nCoolant=20\n"
        "[CyclerPort9]\nKFactor=-450\nCauerR=0.5,1.5\nCauerC=0.01,0.05\nRthRisePerKCycle=0.7\nOpenAtCycle=120\n"
        "RippleFraction=0.2\n[CyclerPort10]\nPresent=false\n");
    const Sim::Settings s = Sim::LoadSettings(ok);
    EXPECT_EQ(s.cycler.units, 2);
    EXPECT_EQ(s.cycler.unit[1].plateMass, 40.0);
    EXPECT_EQ(s.cycler.unit[1].coolant, 20.0);
    EXPECT_TRUE(s.cycler.port[16].present);
    EXPECT_FALSE(s.cycler.port[17].present);
    EXPECT_FALSE(s.cycler.port[10].present);
    EXPECT_EQ(s.cycler.port[9].device.kFactor, -450.0);
    EXPECT_EQ(s.cycler.port[9].device.cauerR.size(), 2u);
    EXPECT_EQ(s.cycler.port[9].rthRisePerKCycle, 0.7);
    EXPECT_EQ(s.cycler.port[9].openAtCycle, 120);
    EXPECT_EQ(s.cycler.port[9].rippleFraction, 0.2);

    struct Bad {
        const char* text;
        const char* needle;
    };
    const Bad bad[] = {
        {"[Cycler]\nUnits=5\n", "Units"},
        {"[Cycler]\nUnits=1\n[CyclerPort9]\nKFactor=-400\n", "CyclerPort9"},
        {"[Cycler]\nUnits=1\n[CyclerPort2]\nRippleFraction=1.5\n", "RippleFraction"},
        {"[Cycler]\nUnits=1\n[CyclerPort2]\nOpenAtCycle=-1\n", "OpenAtCycle"},
        {"[Cycler]\nUnits=1\n[CyclerUnit1]\nPlateMass=-3\n", "PlateMass"},
        {"[Cycler]\nUnits=1\n[CyclerPort2]\nAgeing=3\n", "Ageing"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            Sim::LoadSettings(WriteIni(b.text));
            ADD_FAILURE() << "accepted";
        } catch (const Sim::SettingsError& e) {
            EXPECT_TRUE(e.Messages().join('\n').contains(QLatin1String(b.needle))) << e.Messages().join('\n').toStdString();
        }
    }
}
