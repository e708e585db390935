// The simulator's defaults are the analyzer the shipped system parameters
// describe: no Simulator.ini, and every key a Simulator.ini leaves out, give
// the scale items, thermocouple slopes and offsets, amplifier offset and
// current command of data/share/Sysparam.dft, sense sources of its currents,
// an external supply every device type runs on, and channel errors no larger
// than a calibrated analyzer keeps.
#include "sim/Device.h"
#include "sim/SimSettings.h"

#include "common/VBConv.h"
#include "platform/profile/Profile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString ShippedSysparam() { return qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/data/share/Sysparam.dft"; }

double Item(const QString& section, const QString& key) {
    const QString text = Profile::GetPrivateProfileString(section, key, "", ShippedSysparam());
    // A scale item reads "<value> : <name>".
    return VB::Val(text.section(':', 0, 0).trimmed());
}

Sim::Settings FromFile(const QByteArray& text) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Simulator.ini";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(text);
    f.close();
    return Sim::LoadSettings(path);
}

struct ScaleItem {
    int index;
    double Sim::Settings::*field;
    const char* name;
};
// Scale2 and Scale6 are the ports' current items of the high range.
const ScaleItem kScaleItems[] = {
    {0, &Sim::Settings::slopeTs, "SlopeTs"},         {1, &Sim::Settings::vportVSense, "VPortVSense"},
    {2, &Sim::Settings::vportIHi, "VPortISense"},    {3, &Sim::Settings::slopeTr, "SlopeTr"},
    {4, &Sim::Settings::slopeTt, "SlopeTt"},         {5, &Sim::Settings::iportVSense, "IPortVSense"},
    {6, &Sim::Settings::iportIHi, "IPortISense"},    {8, &Sim::Settings::vportILo, "VPortILo"},
    {9, &Sim::Settings::vportIHi, "VPortIHi"},       {12, &Sim::Settings::iportILo, "IPortILo"},
    {13, &Sim::Settings::iportIHi, "IPortIHi"},      {16, &Sim::Settings::icmdOffset, "ICmdOffsetLo"},
    {17, &Sim::Settings::icmdOffset, "ICmdOffsetHi"}, {18, &Sim::Settings::icmdSlope, "ICmdSlope"},
    {21, &Sim::Settings::offsetTs, "TsOffset"},      {22, &Sim::Settings::offsetTr, "TrOffset"},
    {23, &Sim::Settings::offsetTt, "TtOffset"},      {24, &Sim::Settings::opAmpOffset, "OpAmpOffset"},
};

// The defaults with no file, and those of a file that holds only a channel.
class Defaults : public ::testing::TestWithParam<bool> {
protected:
    Sim::Settings Settings() const {
        return GetParam() ? FromFile("[Channel2]\r\nDevType=1\r\nKFactor=-480\r\n") : Sim::DefaultSettings();
    }
};

TEST_P(Defaults, AreTheAnalyzerOfTheShippedSystemParameters) {
    ASSERT_TRUE(QFile::exists(ShippedSysparam())) << ShippedSysparam().toStdString();
    const Sim::Settings s = Settings();
    for (const ScaleItem& item : kScaleItems) {
        SCOPED_TRACE(item.name);
        const QString key = "Scale" + QString::number(item.index);
        ASSERT_FALSE(Profile::GetPrivateProfileString("ScaleData", key, "", ShippedSysparam()).isEmpty());
        EXPECT_DOUBLE_EQ(s.*item.field, Item("ScaleData", key));
    }
    EXPECT_DOUBLE_EQ(s.currLimit, Item("General", "CurrentLimit"));
    EXPECT_EQ(s.model, Profile::GetPrivateProfileString("General", "AnalyzerModel", "", ShippedSysparam()));
    // The sense sources, in units of 10 uA.
    EXPECT_NEAR(s.senseAmps1, Item("General", "FixedSenseCurrent1In10MicroAmpUnits") * 1e-5, 1e-12);
    EXPECT_NEAR(s.senseAmps2, Item("General", "FixedSenseCurrent2In10MicroAmpUnits") * 1e-5, 1e-12);
    EXPECT_NEAR(s.senseAmpsAdj, Item("General", "AdjSenseCurrentIn10MicroAmpUnits") * 1e-5, 1e-12);
}

// The supply: a 3-terminal device's main terminals on the system's supply
// for 3-terminal devices; a 2-terminal device's below the 20 V it may see,
// leaving the power stage (the supply less the device, times the current)
// within its 85 W at the analyzer's full current. And the input errors of a
// calibrated analyzer: within 0.05 % of gain, no offset.
TEST_P(Defaults, GiveASupplyEveryDeviceRunsOnAndCalibratedInputs) {
    const Sim::Settings s = Settings();
    EXPECT_FALSE(s.extSupplyVolts.has_value());
    for (int type = 0; type <= 12; ++type) {
        SCOPED_TRACE(type);
        const double supply = Sim::SupplyVolts(s, type);
        EXPECT_LT(supply, Item("General", "VoltageLimit"));
        if (!Sim::Device::TwoTerminal(type)) {
            EXPECT_EQ(supply, Item("General", "3TermDevBoosterV"));
            continue;
        }
        EXPECT_LT(supply, 20.0);
        const Sim::Device dev(Sim::DeviceTruth{});
        const double amps = s.currLimit;
        EXPECT_LE((supply - dev.HeatingVolts(amps, 25.0)) * amps, 85.0);
    }
    const Sim::ChannelErrors& e = s.errors;
    std::vector<std::pair<std::string, Sim::ChannelError>> inputs = {
        {"VportV", e.vportV}, {"VportIHi", e.vportIHi}, {"VportILo", e.vportILo}, {"IportV", e.iportV},
        {"IportIHi", e.iportIHi}, {"IportILo", e.iportILo}, {"Ts", e.ts}, {"Tr", e.tr}, {"Tt", e.tt}};
    for (int ch = 1; ch <= 8; ++ch) inputs.push_back({"Sense" + std::to_string(ch), e.sense[size_t(ch)]});
    for (const auto& [name, err] : inputs) {
        EXPECT_LE(std::fabs(err.gain), 0.0005) << name;
        EXPECT_EQ(err.offset, 0.0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(NoFileAndAChannelSection, Defaults, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ChannelSectionOnly" : "NoFile"; });

// A device's voltages on the supply: a 3-terminal device's main terminals
// stand on the supply unless its section gives HeatVolts, its control
// terminal at its drive unless it gives GateVolts; a 2-terminal device keeps
// its own voltage.
TEST(DefaultDevice, TakesTheSupplyAcrossItsMainTerminalsAndItsControlTerminalAtItsDrive) {
    struct Case {
        const char* section;
        double heatVolts;   // < 0: the supply
        double controlVolts;
    };
    const double dflt = Sim::DeviceTruth{}.heatVolts;
    const Case cases[] = {
        {"DevType=1", dflt, 0.0},
        {"DevType=3", -1.0, 0.7},                   // NPN: base one junction above the emitter
        {"DevType=3\r\nHeatVolts=4", 4.0, 0.7},
        {"DevType=3\r\nGateVolts=1.1", -1.0, 1.1},
        {"DevType=4", -1.0, -0.7},                  // PNP: one junction below the emitter
        {"DevType=5", -1.0, -1.4},                  // P-Darlington: two
        {"DevType=6", -1.0, 5.0},                   // N-channel MOSFET: the gate drive
        {"DevType=7", -1.0, -5.0},                  // P-channel MOSFET: 5 V below the source
    };
    for (const char* supply : {"", "[Analyzer]\r\nExtSupplyVolts=15\r\n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(supply) + c.section);
            const Sim::Settings s = FromFile(QByteArray(supply) + "[Channel1]\r\n" + c.section + "\r\n");
            const Sim::Device dev(s.channel[1]);
            const double main = c.heatVolts < 0.0 ? Sim::SupplyVolts(s, s.channel[1].devType) : c.heatVolts;
            EXPECT_DOUBLE_EQ(dev.HeatVolts(), main);
            if (dev.TwoTerminal()) continue;
            // Negative: below the main voltage.
            EXPECT_NEAR(dev.ControlVolts(main), c.controlVolts < 0.0 ? main + c.controlVolts : c.controlVolts, 1e-12);
        }
    }
}

} // namespace
