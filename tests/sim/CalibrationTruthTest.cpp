// What calibration must find, checked on the simulated analyzer: every port
// and sense input reads its true quantity with its own gain and offset
// error; the analyzer calibrator presents its sources by the relay code; the
// thermocouple calibrator drives the port its cable is on with the type-T
// voltage of its set point; the wind tunnel's flow follows its curve and the
// reference sensor reads it.
#include "tests/sim/OwnDataRoot.h"
#include "tests/sim/SimFixture.h"

#include "sim/AirFlowSensor.h"
#include "sim/Environment.h"
#include "sim/PortCalibrator.h"
#include "sim/ThermocoupleTable.h"
#include "sim/serial/SimAccessory.h"
#include "sim/serial/SimTcCalibrator.h"

#include <QThread>

#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// Thermocouple tables against the published reference values (mV).
// ---------------------------------------------------------------------------

struct TcPoint {
    Sim::TcKind kind;
    double degC, mv;
};

const TcPoint kTcPoints[] = {
    {Sim::TcKind::T, 0.0, 0.0},      {Sim::TcKind::T, 25.0, 0.992},  {Sim::TcKind::T, 100.0, 4.279},
    {Sim::TcKind::T, 200.0, 9.288},  {Sim::TcKind::T, 300.0, 14.862}, {Sim::TcKind::T, -100.0, -3.379},
    {Sim::TcKind::T, -200.0, -5.603}, {Sim::TcKind::K, 0.0, 0.0},    {Sim::TcKind::K, 100.0, 4.096},
    {Sim::TcKind::K, 500.0, 20.644}, {Sim::TcKind::K, 1000.0, 41.276},
};

TEST(ThermocoupleTable, MatchesTheReferenceValuesAndInvertsExactly) {
    for (const TcPoint& p : kTcPoints) {
        // Within the table's rounding (0.1 K at 300 degC).
        EXPECT_NEAR(Sim::TcMillivolts(p.kind, p.degC), p.mv, p.degC > 250.0 ? 0.004 : 0.0015) << p.degC;
        EXPECT_NEAR(Sim::TcDegrees(p.kind, Sim::TcMillivolts(p.kind, p.degC)), p.degC, 1e-6) << p.degC;
    }
    // Outside their ranges there is no voltage.
    EXPECT_TRUE(std::isnan(Sim::TcMillivolts(Sim::TcKind::T, 301.0)));
    EXPECT_TRUE(std::isnan(Sim::TcMillivolts(Sim::TcKind::K, -1.0)));
    EXPECT_TRUE(std::isnan(Sim::TcDegrees(Sim::TcKind::T, 25.0)));
}

// ---------------------------------------------------------------------------
// The analyzer with the calibrator cabled
// ---------------------------------------------------------------------------

class SimCalibration : public SimBoard {
protected:
    void SetUp() override {
        SimBoard::SetUp();
        ASSERT_TRUE(root.isValid());
        qputenv("KESTREL_ROOT", root.path().toUtf8());
        Sim::Bench().Reset();
        settings.calibrator.present = true;
        settings.calibrator.volts = 10.0;
        settings.calibrator.amps = 4.0;
        settings.channel[1].present = false;
    }
    void TearDown() override {
        SimBoard::TearDown();
        SimTest::RestoreProcessDataRoot();
    }
    // The relay register as the server writes it raw (the register receives
    // the complement, bit r-1 driving relay r).
    void RelayCode(int raw) {
        std::vector<int> bits;
        for (int i = 7; i >= 0; --i) bits.push_back(1 - ((raw >> i) & 1));
        ClockRegister(4, bits);
    }
    void SuppliesAndStage(double amps) {
        ConfigureOutputs();
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(10.0 - 2.0 * amps), &counts);
        ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, counts), NOERRORS);
        ASSERT_EQ(cbDOut(0, FIRSTPORTCL, 0x04), NOERRORS);   // supplies on
        StageOn(true);
    }
    double Read(int chan) { return Mean(Scan(chan, BIP10VOLTS, 200, 10000)); }
    QTemporaryDir root;
};

struct PortCase {
    const char* name;
    int relayCode;      // raw, as the calibration writes it
    int chan;           // A/D input
    bool loRange;       // the input's low current range (line 8 V port, 9 I port)
    double amps;        // current the analyzer commands
    double volts, dial; // the calibrator's voltage and current settings
    double truth;       // what the calibrator presents (its display)
};

const PortCase kPortCases[] = {
    {"VportV", 253, 1, false, 0.0, 10.0, 4.0, 10.0},
    {"IportV", 252, 5, false, 0.0, 7.5, 4.0, 7.5},
    {"VportIHi", 255, 2, false, 0.0, 10.0, 4.0, 4.0},
    {"VportILo", 251, 2, true, 0.0, 10.0, 0.4, 0.4},
    {"IportIHi", 254, 6, false, 3.0, 10.0, 0.0, 3.0},   // the load passes what the analyzer regulates
    {"IportILo", 250, 6, true, 3.0, 10.0, 0.5, 0.5},    // up to its current setting
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class CalibratorPorts : public SimCalibration, public ::testing::WithParamInterface<PortCase> {};

// Each input reads (truth x (1 + gain) + offset) / scale: the error belongs
// to the input (and range) alone.
TEST_P(CalibratorPorts, EachInputReadsTheCalibratorWithItsOwnError) {
    const PortCase& c = GetParam();
    settings.errors = Sim::UncalibratedChannelErrors();
    settings.errors.vportILo.offset = 0.002;
    settings.errors.iportV.offset = -0.01;
    Install();
    Sim::Bench().SetCalibrator(c.volts, c.dial);
    SuppliesAndStage(c.amps);
    RelayCode(c.relayCode);
    // The range lines: 8 (V port) and 9 (I port) select the low ranges.
    ASSERT_EQ(cbDOut(0, FIRSTPORTB, uint8_t(0x70 | (c.loRange ? (c.chan == 2 ? 0x01 : 0x02) : 0))), NOERRORS);
    const Sim::ChannelErrors& e = settings.errors;
    const Sim::ChannelError* err = nullptr;
    double scale = 0.0;
    switch (c.chan) {
    case 1: err = &e.vportV; scale = settings.vportVSense; break;
    case 5: err = &e.iportV; scale = settings.iportVSense; break;
    case 2: err = c.loRange ? &e.vportILo : &e.vportIHi; scale = c.loRange ? settings.vportILo : settings.vportIHi; break;
    default: err = c.loRange ? &e.iportILo : &e.iportIHi; scale = c.loRange ? settings.iportILo : settings.iportIHi; break;
    }
    const double want = err->Apply(c.truth) / scale;
    EXPECT_NEAR(Read(c.chan), want, 0.0008) << c.name;
    // The error is the input's own: a reading without it is off by the gain.
    EXPECT_GT(std::fabs(c.truth / scale - want), 0.0015 * c.truth / scale) << c.name;
}

INSTANTIATE_TEST_SUITE_P(AllPorts, CalibratorPorts, ::testing::ValuesIn(kPortCases));

// With the power stage off the I-port load passes nothing.
TEST_F(SimCalibration, IportLoadPassesNoCurrentWithTheStageOff) {
    settings.errors = Sim::NoChannelErrors();
    settings.calibrator.amps = 0.0;   // no limit
    Install();
    SuppliesAndStage(3.0);
    RelayCode(254);
    EXPECT_NEAR(Read(6) * settings.iportIHi, 3.0, 0.002);
    StageOn(false);
    EXPECT_NEAR(Read(6), 0.0, 0.0005);
}

// The I-port regulator into the calibrator's load with no current command:
// nothing below the preload's null point, (preload - null) x A/V above it.
TEST_F(SimCalibration, PreloadAloneDrivesTheRegulatorPastItsNullPoint) {
    settings.errors = Sim::NoChannelErrors();
    settings.calibrator.amps = 0.0;
    settings.servoBase = 1.2;     // the preload's null
    settings.servoPerAmp = 0.4;   // 2.5 A per volt past it
    Install();
    SuppliesAndStage(0.0);
    RelayCode(254);
    for (double preload : {0.6, 1.1, 1.3, 1.6}) {
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(-preload), &counts);   // D/A 1 takes the negative value
        ASSERT_EQ(cbAOut(0, 1, BIP10VOLTS, counts), NOERRORS);
        const double want = std::max(0.0, (preload - 1.2) * 2.5);
        EXPECT_NEAR(Read(6) * settings.iportIHi, want, 0.003) << preload;
    }
}

// The sense cable on the calibrator's loads: each channel reads the divider
// of the source's rail, drop and series resistor with its own error, through
// the sense amplifier (zero - gain x V).
TEST_F(SimCalibration, SenseChannelsReadTheDividerWithTheirOwnErrors) {
    settings.errors = Sim::UncalibratedChannelErrors();
    settings.errors.sense[3].offset = 0.004;
    settings.opAmpOffset = -2.48;
    Install();
    ConfigureOutputs();
    struct Source { std::vector<int> bits; double amps; } sources[] = {
        {{0, 0, 0, 0}, settings.senseAmps1},   // first source, Hi compliance
        {{0, 1, 1, 0}, settings.senseAmps2},   // second source, 5 mA
        {{0, 1, 0, 0}, settings.senseAmpsAdj}, // second source, adjustable
    };
    for (const Source& src : sources) {
        ClockRegister(2, src.bits);
        for (int ch : {1, 3, 8}) {
            SelectSenseChannel(ch);
            const double v = settings.errors.sense[size_t(ch)].Apply(Sim::SenseDividerVolts(src.amps, 102.5));
            EXPECT_NEAR(Read(7), -2.0 * settings.opAmpOffset - 2.0 * v, 0.0008) << ch << " " << src.amps;
        }
    }
    // The divider at 1 mA on 102.5 ohms: (56 - 0.673) x 102.5 / 55002.5.
    EXPECT_NEAR(Sim::SenseDividerVolts(0.001, 102.5), 55.327 * 102.5 / 55002.5, 1e-9);
    EXPECT_NEAR(Sim::SenseSourceDrop(0.010), 0.784, 1e-12);
}

// The thermocouple calibrator's set point reaches the port its cable is on
// as the type-T voltage of the set point plus the calibrator's error, read
// through the port's own amplifier error; the unplugged ports read
// open-circuit (up-scale).
TEST_F(SimCalibration, TcCalibratorDrivesThePortItsCableIsOn) {
    settings.errors = Sim::UncalibratedChannelErrors();
    settings.errors.tr.offset = 0.3;
    settings.tcCalibrator.errorDegC = 0.1;
    settings.slopeTs = settings.slopeTr = settings.slopeTt = 40.0;
    Install();
    Sim::SimTcCalibrator cal(Sim::SimTcCalibrator::Model::Martel8010);
    ASSERT_TRUE(cal.Start());
    Sim::Bench().CableTcCalibrator(1);   // Tr
    QFile f(cal.LinkPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    f.write("OUT 80CEL\r");
    f.close();
    for (int i = 0; i < 400 && Sim::Bench().tcCalSet.load() == 0; ++i) QThread::msleep(5);
    ASSERT_GT(Sim::Bench().tcCalSet.load(), 0u);
    Sim::Analyzer()->Sync();
    const double tr = Read(3) * 40.0;
    EXPECT_NEAR(tr, settings.errors.tr.Apply(80.1), 0.03);
    EXPECT_GT(std::fabs(tr - 80.0), 0.2);
    EXPECT_GT(Read(0), 9.9);   // Ts unplugged
    EXPECT_GT(Read(4), 9.9);   // Tt unplugged

    // A calibrator set to the wrong table puts a type-K voltage on a
    // type-T input: 100 degC reads as the T temperature of 4.096 mV.
    Sim::Uninstall();
    settings.tcCalibrator.kind = Sim::TcKind::K;
    settings.tcCalibrator.errorDegC = 0.0;
    settings.errors = Sim::NoChannelErrors();
    Install();
    Sim::Bench().DialTcCalibrator(100.0);
    Sim::Analyzer()->Sync();
    EXPECT_NEAR(Read(3) * 40.0, Sim::TcDegrees(Sim::TcKind::T, 4.096), 0.05);
    EXPECT_LT(Read(3) * 40.0, 96.5);

    // The thermocouples plugged back: Tr reads the sink again.
    Sim::Bench().CableTcCalibrator(0);
    Sim::Analyzer()->Sync();
    EXPECT_NEAR(Read(3) * 40.0, settings.sinkTemp, 0.03);
}

// The fan's curve and the reference sensor.
TEST_F(SimCalibration, AirFlowSensorFollowsTheTunnelsCurve) {
    settings.windFtPerMinPerVolt = 102.0;
    settings.windFlowOffset = -6.0;
    settings.windFlowCurvature = 0.5;
    settings.windSensorGain = 0.004;
    Install();
    Sim::SimAccessory tunnel(Sim::SimAccessory::Kind::WindTunnel);
    ASSERT_TRUE(tunnel.Start());
    const Sim::WindTunnelTruth w = settings.Wind();
    for (int level : {26, 128, 230}) {
        QFile f(tunnel.LinkPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        f.write(QByteArray("#DO:D") + QByteArray::number(level).rightJustified(3, '0') + "\r");
        f.close();
        for (int i = 0; i < 400 && Sim::Bench().windLevel.load() != level; ++i) QThread::msleep(5);
        ASSERT_EQ(Sim::Bench().windLevel.load(), level);
        const double v = level / 255.0 * 10.0;
        const double flow = 102.0 * v - 6.0 + 0.5 * v * v;
        Sim::Analyzer()->Sync();
        EXPECT_NEAR(Sim::Analyzer()->AirFlow(), flow, 1e-9);
        EXPECT_NEAR(Sim::AirFlowSensorReading(w, Sim::Bench()), flow * 1.004, 1e-9);
    }
}

} // namespace
