// The device's electrical behaviour, the heat sink with its mass and its
// resistance to the air, the air flow the simulated wind tunnel sets, the
// chamber's lag and where Tr sits: each against the truth of its settings.
#include "tests/sim/OwnDataRoot.h"
#include "tests/sim/SimFixture.h"

#include "sim/BoosterCoupling.h"
#include "platform/daq/DaqBoard.h"
#include "sim/Environment.h"
#include "sim/radiometer/ILT950.h"
#include "sim/serial/SimAccessory.h"
#include "sim/serial/SimChamber.h"

#include <QFile>
#include <QThread>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {

class SimBench : public SimBoard {
protected:
    void SetUp() override {
        SimBoard::SetUp();
        ASSERT_TRUE(root.isValid());
        // The bench file lives in the data root of the test.
        qputenv("KESTREL_ROOT", root.path().toUtf8());
        Sim::Bench().Reset();
    }
    void TearDown() override {
        SimBoard::TearDown();
        SimTest::RestoreProcessDataRoot();
    }
    // Sends one frame to a simulated serial device and waits until it was handled.
    static void Send(Sim::PtyDevice& dev, const QByteArray& frame) {
        QFile f(dev.LinkPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        ASSERT_EQ(f.write(frame), frame.size());
        f.close();
        for (int i = 0; i < 200 && !dev.Received().endsWith(frame); ++i) QThread::msleep(5);
        ASSERT_TRUE(dev.Received().endsWith(frame));
    }
    double TrDegC() { return Mean(Scan(3, BIP10VOLTS, 100, 10000)) * settings.slopeTr; }
    double TsDegC() { return Mean(Scan(0, BIP10VOLTS, 100, 10000)) * settings.slopeTs; }
    QTemporaryDir root;
};

// The device's true junction-to-sink resistance: its die and its package.
double SumR(const Sim::DeviceTruth& d) { return Sim::TrueNetwork(d).TotalR(); }

// V = HeatVolts + SeriesOhms x I + TempCoVolts x (Tj - 25), so at a fixed
// current the power settles where P = I V(Tj) and Tj = Tsink + Rth P meet.
TEST_F(SimBench, DeviceVoltageFollowsCurrentAndJunctionTemperature) {
    Sim::DeviceTruth& d = settings.channel[1];
    d.heatVolts = 1.2;
    d.seriesOhms = 0.1;
    d.tempCoVolts = -0.004;
    Install();
    const double amps = 2.0;
    PowerChannel1(amps);
    StageOn(true);
    Clock::Advance(120.0);   // every stage of the ladder settled
    const double rth = SumR(d);
    // Fixed point: P = I (1.4 - 0.004 Rth P) gives P = 1.4 I / (1 + 0.004 I Rth).
    const double p = 1.4 * amps / (1.0 + 0.004 * amps * rth);
    EXPECT_NEAR(Sim::Analyzer()->DevicePower(1), p, 0.005 * p);
    EXPECT_NEAR(Sim::Analyzer()->JunctionTemp(1), 25.0 + rth * p, 0.05);
    // The Iport voltage input reads the device voltage of a 2-terminal device.
    const double v = Mean(Scan(5, BIP10VOLTS, 100, 10000)) * settings.iportVSense;
    EXPECT_NEAR(v, p / amps, 0.002);
    // A warmer junction lowers the power the same current gives.
    EXPECT_LT(Sim::Analyzer()->DevicePower(1), 1.4 * amps);
}

// The sink: Rsa(v) = SinkToAir / (1 + v / SinkFlowRef), v set through the
// wind tunnel's output byte (volts = byte / 255 x 10, FtPerMinPerVolt each).
TEST_F(SimBench, WindTunnelFlowLowersTheSinkToAirResistance) {
    settings.sinkToAir = 2.0;
    settings.sinkFlowRef = 200.0;
    settings.sinkMass = 20.0;
    settings.windFtPerMinPerVolt = 100.0;
    settings.trPlace = QStringLiteral("Air");
    Install();
    Sim::SimAccessory tunnel(Sim::SimAccessory::Kind::WindTunnel);
    ASSERT_TRUE(tunnel.Start());
    PowerChannel1(3.0);
    StageOn(true);
    const double p = 3.0 * settings.channel[1].heatVolts;
    Clock::Advance(400.0);   // ten sink time constants in still air (2 K/W x 20 J/K)
    EXPECT_NEAR(Sim::Analyzer()->SinkToAir(), 2.0, 1e-9);
    EXPECT_NEAR(TsDegC() - 25.0, 2.0 * p, 0.05);
    EXPECT_NEAR(TrDegC(), 25.0, 0.05);   // Tr in the air reads the air
    Send(tunnel, "#DO:D153\r");            // 6 V: 600 ft/min
    Sim::Analyzer()->Sync();
    EXPECT_NEAR(Sim::Analyzer()->AirFlow(), 153.0 / 255.0 * 10.0 * 100.0, 1e-6);
    const double rsa = 2.0 / (1.0 + 600.0 / 200.0);
    EXPECT_NEAR(Sim::Analyzer()->SinkToAir(), rsa, 1e-9);
    Clock::Advance(200.0);
    EXPECT_NEAR(TsDegC() - 25.0, rsa * p, 0.05);
    EXPECT_NEAR(Sim::Analyzer()->JunctionTemp(1), 25.0 + p * (SumR(settings.channel[1]) + rsa), 0.05);
}

// The air or plate follows the chamber's set point through ChamberLag; Tr on
// the sink follows it, as Ts does.
TEST_F(SimBench, ChamberSetPointReachesTheSinkThroughItsLag) {
    settings.chamberLag = 30.0;
    Install();
    Sim::SimChamber chamber;
    ASSERT_TRUE(chamber.Start());
    Send(chamber, "TEMP 60\r");
    Sim::Analyzer()->Sync();
    const double t0 = Clock::Monotonic();
    EXPECT_NEAR(TsDegC(), 25.0, 0.1);
    Clock::Advance(t0 + 30.0 - Clock::Monotonic());
    EXPECT_NEAR(TsDegC(), 25.0 + 35.0 * (1.0 - std::exp(-1.0)), 0.1);
    EXPECT_NEAR(TrDegC(), 25.0 + 35.0 * (1.0 - std::exp(-1.0)), 0.1);
    Clock::Advance(600.0);
    EXPECT_NEAR(TsDegC(), 60.0, 0.05);
}

// With an efficiency the spectroradiometer sees the LED's light follow the
// electrical power the analyzer puts into it.
TEST_F(SimBench, RadiantPowerFollowsTheDevicesElectricalPower) {
    settings.channel[1].devType = 12;
    Install();
    Sim::RadiometerSettings rs;
    rs.efficiency = 0.25;
    auto meter = Sim::InstallRadiometer(rs);
    QByteArray serial;
    ASSERT_EQ(meter->Open(serial, 32), 0);
    auto radiantMw = [&]() {
        Sim::Analyzer()->Sync();
        EXPECT_EQ(meter->SingleScan(), 0);
        const int n = RadiometerLib::kCurveLength;
        std::vector<double> v(static_cast<size_t>(n)), w(static_cast<size_t>(n));
        EXPECT_EQ(meter->GetAbsoluteData(0, v.data(), w.data(), n, n), 0);
        double sum = 0.0;
        for (int i = 0; i + 1 < n; ++i) sum += (w[size_t(i) + 1] - w[size_t(i)]) * v[size_t(i)];
        return sum / 1000.0;
    };
    PowerChannel1(1.5);
    StageOn(true);
    Clock::Advance(1.0);
    const double p = Sim::Analyzer()->DevicePower(1);
    ASSERT_GT(p, 1.0);
    EXPECT_NEAR(radiantMw(), 0.25 * p * 1000.0, 0.001 * 0.25 * p * 1000.0);
    StageOn(false);
    EXPECT_NEAR(radiantMw(), 0.0, 1e-9);
    Sim::UninstallRadiometer();
}

TEST_F(SimBench, SettingsOfTheBenchAreCheckedAndRefused) {
    struct Case {
        const char* ini;
        const char* key;
    };
    const Case cases[] = {
        {"[Thermal]\r\nTrPlace=Roof\r\n", "TrPlace"},
        {"[Thermal]\r\nSinkMass=-1\r\n", "SinkMass"},
        {"[Thermal]\r\nSinkFlowRef=0\r\n", "SinkFlowRef"},
        {"[WindTunnel]\r\nFtPerMinPerVolt=0\r\n", "FtPerMinPerVolt"},
        {"[Channel1]\r\nSeriesOhms=-0.5\r\n", "SeriesOhms"},
        {"[Booster]\r\nRdsOn=0\r\n", "RdsOn"},
        {"[Booster]\r\nFullScaleAmps=-400\r\n", "FullScaleAmps"},
        {"[Booster]\r\nShunt=400\r\n", "Shunt"},
    };
    for (const Case& c : cases) {
        try {
            Sim::LoadSettings(WriteIni(c.ini));
            ADD_FAILURE() << c.ini << " was accepted";
        } catch (const Sim::SettingsError& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(QLatin1String(c.key))) << e.what();
        }
    }
    const Sim::Settings s = Sim::LoadSettings(
        WriteIni("[Thermal]\r\nSinkToAir=1.5\r\nSinkMass=40\r\nChamberLag=12\r\nTrPlace=air\r\n"
                 "[WindTunnel]\r\nFtPerMinPerVolt=150\r\n[Channel1]\r\nSeriesOhms=0.05\r\nTempCoVolts=-0.002\r\n"));
    EXPECT_EQ(s.sinkToAir, 1.5);
    EXPECT_EQ(s.sinkMass, 40.0);
    EXPECT_EQ(s.chamberLag, 12.0);
    EXPECT_EQ(s.windFtPerMinPerVolt, 150.0);
    EXPECT_EQ(s.channel[1].seriesOhms, 0.05);
    EXPECT_EQ(s.channel[1].tempCoVolts, -0.002);
    EXPECT_FALSE(s.booster.coupled);
    const Sim::Settings b = Sim::LoadSettings(WriteIni("[Booster]\r\nFullScaleAmps=800\r\nRdsOn=0.001\r\n"));
    EXPECT_TRUE(b.booster.coupled);
    EXPECT_EQ(b.booster.fullScaleAmps, 800.0);
    EXPECT_EQ(b.booster.rdsOn, 0.001);
}

// The booster passes the commanded current while its supply has headroom,
// at most the supply's limit, nothing with the output off, and what the
// supply's voltage allows once the pass stage is fully on; the heat sink
// takes (Vsupply - Vport) x I.
TEST(BoosterCoupling, OperatingPointFollowsTheSupply) {
    Sim::BoosterTruth t;
    t.coupled = true;
    t.rdsOn = 0.002;
    const Sim::BoosterCoupling b(t);
    // A device of 1.2 V plus 5 mOhm.
    const auto dev = [](double i) { return 1.2 + 0.005 * i; };
    struct Case {
        const char* what;
        Sim::BoosterSupply supply;
        double command, current;
        bool saturated;
    };
    const Case cases[] = {
        {"headroom", {3.0, 200.0, true}, 100.0, 100.0, false},
        {"current limit", {3.0, 60.0, true}, 100.0, 60.0, false},
        {"output off", {3.0, 200.0, false}, 100.0, 0.0, false},
        // 2.0 V = 1.2 + (0.005 + 0.002) I: 114.29 A.
        {"supply too low", {2.0, 200.0, true}, 150.0, 0.8 / 0.007, true},
        {"supply below the device", {1.0, 200.0, true}, 100.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sim::BoosterOperating op = b.Operate(c.command, c.supply, dev);
        EXPECT_NEAR(op.current, c.current, 1e-6);
        EXPECT_EQ(op.saturated, c.saturated);
        EXPECT_NEAR(op.portVolts, op.current > 0 ? dev(op.current) : 0.0, 1e-9);
        EXPECT_NEAR(op.sinkPower, (c.supply.volts - op.portVolts) * op.current, 1e-9);
    }
    // The command at full scale is the booster's full-scale current.
    EXPECT_NEAR(b.CommandAmps(10.0, 10.0), 400.0, 1e-9);
    EXPECT_NEAR(b.CommandAmps(2.5, 10.0), 100.0, 1e-9);
}

} // namespace

namespace {

// A stall armed through the bench is served by the next output write, of
// whatever kind, once; a reading leaves it armed.
TEST_F(SimBench, AnArmedStallIsServedByTheNextOutputWriteOnly) {
    Install();
    ConfigureOutputs();
    using Write = std::function<int()>;
    const struct {
        const char* name;
        Write write;
    } writes[] = {
        {"digital port", [] { return cbDOut(0, FIRSTPORTA, 1); }},
        {"digital bit", [] { return cbDBitOut(0, FIRSTPORTA, 3, 1); }},
        {"D/A", [] { return cbAOut(0, 0, BIP10VOLTS, 40000); }},
    };
    for (const auto& w : writes) {
        const uint64_t served = Sim::Bench().outputStalls.load();
        Sim::Bench().StallNextOutput(20);
        uint16_t v = 0;
        ASSERT_EQ(cbAIn(0, 6, BIP10VOLTS, &v), NOERRORS);
        EXPECT_EQ(Sim::Bench().outputStallMs.load(), 20) << w.name << ": a reading took the stall";
        EXPECT_EQ(Sim::Bench().outputStalls.load(), served) << w.name;
        ASSERT_EQ(w.write(), NOERRORS) << w.name;
        EXPECT_EQ(Sim::Bench().outputStalls.load(), served + 1) << w.name;
        EXPECT_EQ(Sim::Bench().outputStallMs.load(), 0) << w.name;
        ASSERT_EQ(w.write(), NOERRORS) << w.name;
        EXPECT_EQ(Sim::Bench().outputStalls.load(), served + 1) << w.name << ": the stall was served twice";
    }
}

// A hung board outlasting a transfer's deadline: the write that meets the
// hang is given up at its deadline with the library's time-out and has not
// reached the outputs; the next write waits for the rest of the hang and is
// taken; the hang is served once.
TEST_F(SimBench, AHungBoardGivesAWriteUpAtItsDeadlineAndTheNextWaitsForTheRest) {
    Install();
    ConfigureOutputs();
    auto counts = [](double volts) {
        uint16_t c = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(volts), &c);
        return c;
    };
    ASSERT_EQ(cbAOut(0, 1, BIP10VOLTS, counts(0.0)), NOERRORS);
    const uint64_t served = Sim::Bench().outputStalls.load();
    Sim::Bench().HangBoard(Daq::kTransferTimeoutMs + 300);
    EXPECT_EQ(cbAOut(0, 1, BIP10VOLTS, counts(-2.0)), TIMEOUTERROR);
    EXPECT_NEAR(Sim::Bench().daVolts[1].load(), 0.0, 0.01) << "a given-up write reached the output";
    EXPECT_EQ(Sim::Bench().outputStalls.load(), served);
    EXPECT_EQ(cbAOut(0, 1, BIP10VOLTS, counts(-2.0)), NOERRORS);
    EXPECT_NEAR(Sim::Bench().daVolts[1].load(), -2.0, 0.01);
    EXPECT_EQ(Sim::Bench().outputStalls.load(), served + 1);
    EXPECT_EQ(cbDOut(0, FIRSTPORTA, 1), NOERRORS);
    EXPECT_EQ(Sim::Bench().outputStalls.load(), served + 1) << "the hang was served twice";
}

// Failing outputs refuse every digital write, a scan of register loads
// included, with the library's communication error, and leave reads and the
// D/A alone; a word that only holds another build's value leaves them on.
TEST_F(SimBench, FailingOutputsRefuseDigitalWritesOnly) {
    Install();
    ConfigureOutputs();
    Sim::Bench().FailOutputs(true);
    EXPECT_EQ(cbDOut(0, FIRSTPORTA, 1), USBCOMMERR);
    EXPECT_EQ(cbDBitOut(0, FIRSTPORTA, 3, 1), USBCOMMERR);
    std::vector<uint16_t> words(8, 0x10);
    const HGLOBAL mem = cbWinBufAlloc(long(words.size()));
    ASSERT_TRUE(mem);
    ASSERT_EQ(cbWinArrayToBuf(words.data(), mem, 0, long(words.size())), NOERRORS);
    long rate = 100000;
    EXPECT_EQ(cbDOutScan(0, FIRSTPORTA, long(words.size()), &rate, mem, BACKGROUND | WORDXFER), USBCOMMERR);
    uint16_t v = 0;
    EXPECT_EQ(cbAIn(0, 6, BIP10VOLTS, &v), NOERRORS);
    EXPECT_EQ(cbAOut(0, 0, BIP10VOLTS, 40000), NOERRORS);
    Sim::Bench().FailOutputs(false);
    EXPECT_EQ(cbDOut(0, FIRSTPORTA, 1), NOERRORS);
    Sim::Bench().outputsFail.store(1);
    EXPECT_EQ(cbDOut(0, FIRSTPORTA, 2), NOERRORS);
    cbWinBufFree(mem);
}
}  // namespace

namespace {

// The D/A counts of a voltage.
uint16_t CountsOf(double volts) {
    uint16_t c = 0;
    cbFromEngUnits(0, BIP10VOLTS, float(volts), &c);
    return c;
}

// The current-off stall waits through every other write, D/A included, and
// is served by the write that takes the current command from some current to
// none, judged by the amps it asks for: 10 V on the inverted command input of
// a K7, 0 V on a K7.1.
TEST_F(SimBench, ACurrentOffStallIsServedOnlyWhenTheCurrentCommandGoesToNoCurrent) {
    const struct {
        const char* model;
        double offVolts, twoAmps, oneAmp;
    } models[] = {{"K7", 10.0, 6.0, 8.0}, {"K7.1", 0.0, 1.0, 0.5}};
    for (const auto& m : models) {
        settings.model = QString::fromLatin1(m.model);
        Install();
        ConfigureOutputs();
        const struct {
            const char* name;
            int chan;
            double volts;
            bool served;
        } writes[] = {
            {"no current while at none", 0, m.offVolts, false},
            {"command to 2 A", 0, m.twoAmps, false},
            {"preload to 0 V", 1, 0.0, false},
            {"command down to 1 A", 0, m.oneAmp, false},
            {"command to no current", 0, m.offVolts, true},
            {"no current again", 0, m.offVolts, false},
        };
        ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(m.offVolts)), NOERRORS);
        Sim::Bench().StallCurrentOff(20);
        ASSERT_EQ(cbDOut(0, FIRSTPORTA, 1), NOERRORS);
        uint64_t served = Sim::Bench().outputStalls.load();
        bool taken = false;
        for (const auto& w : writes) {
            ASSERT_EQ(cbAOut(0, w.chan, BIP10VOLTS, CountsOf(w.volts)), NOERRORS) << m.model << ": " << w.name;
            if (w.served) ++served;
            taken = taken || w.served;
            EXPECT_EQ(Sim::Bench().outputStalls.load(), served) << m.model << ": " << w.name;
            EXPECT_EQ(Sim::Bench().currentOffStallMs.load(), taken ? 0 : 20) << m.model << ": " << w.name;
        }
        Sim::Uninstall();
    }
}

// The current-on hold is served by the write that switches the current on,
// after the command has taken effect: while the board holds it the bench
// sees the current asked for, and letting it go ends the hold at once.
TEST_F(SimBench, ACurrentOnHoldKeepsTheCurrentOnUntilItIsLetGo) {
    Install();
    ConfigureOutputs();
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(10.0)), NOERRORS);   // no current (inverted input)
    // A hold long enough that only letting it go ends it within the test.
    Sim::Bench().HoldCurrentOn(50000);
    const uint64_t served = Sim::Bench().outputStalls.load();
    // Writes that switch nothing on leave it armed.
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(10.0)), NOERRORS);
    ASSERT_EQ(cbAOut(0, 1, BIP10VOLTS, CountsOf(-1.0)), NOERRORS);
    ASSERT_EQ(cbDOut(0, FIRSTPORTA, 1), NOERRORS);
    EXPECT_EQ(Sim::Bench().currentOnHoldMs.load(), 50000);
    EXPECT_EQ(Sim::Bench().outputStalls.load(), served);
    std::atomic<bool> sawCurrentWhileHeld{false}, sawHeld{false};
    std::thread operatorHand([&] {
        for (int i = 0; i < 10000 && Sim::Bench().currentOnHeld.load() != 1; ++i) QThread::msleep(1);
        sawHeld = Sim::Bench().currentOnHeld.load() == 1;
        sawCurrentWhileHeld = std::fabs(Sim::Bench().commandAmps.load() - 2.0) < 1e-3;
        Sim::Bench().ReleaseCurrentOn();
    });
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(6.0)), NOERRORS);   // 2 A
    operatorHand.join();
    EXPECT_TRUE(sawHeld);
    EXPECT_TRUE(sawCurrentWhileHeld);
    EXPECT_EQ(Sim::Bench().currentOnHeld.load(), 0);
    EXPECT_EQ(Sim::Bench().outputStalls.load(), served + 1);
    // Served once: more current and a switch-off and -on again go straight through.
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(4.0)), NOERRORS);
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(10.0)), NOERRORS);
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(6.0)), NOERRORS);
    EXPECT_EQ(Sim::Bench().outputStalls.load(), served + 1);
    // Armed again, a short hold ends by itself.
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(10.0)), NOERRORS);
    Sim::Bench().HoldCurrentOn(20);
    ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, CountsOf(6.0)), NOERRORS);
    EXPECT_EQ(Sim::Bench().outputStalls.load(), served + 2);
    EXPECT_EQ(Sim::Bench().currentOnHeld.load(), 0);
}

}  // namespace

namespace {

// A slow thermocouple input holds every scan that samples its port, by the
// slowest port among the scan's channels, and no other scan; the readings
// stay those of the settings.
TEST_F(SimBench, SlowThermocoupleScansHoldOnlyScansOfThoseInputs) {
    Install();
    const double tr = TrDegC();
    Sim::Bench().SlowTcScans(1, 20);  // Tr, A/D channel 3
    Sim::Bench().SlowTcScans(3, 30);  // Tt, A/D channel 4
    const struct {
        const char* name;
        int low, high;
        bool held;
    } scans[] = {
        {"Tr", 3, 3, true},
        {"Ts, not slowed", 0, 0, false},
        {"Tt", 4, 4, true},
        {"a port without a thermocouple", 1, 1, false},
        {"all seven ports, held once", 0, 6, true},
    };
    for (const auto& s : scans) {
        const uint64_t before = Sim::Bench().tcScansHeld.load();
        long rate = 10000;
        const long n = 10L * (s.high - s.low + 1);
        HGLOBAL mem = cbWinBufAlloc(n);
        ASSERT_EQ(cbAInScan(0, s.low, s.high, n, &rate, BIP10VOLTS, mem, 0), NOERRORS) << s.name;
        cbWinBufFree(mem);
        EXPECT_EQ(Sim::Bench().tcScansHeld.load(), before + (s.held ? 1 : 0)) << s.name;
        EXPECT_EQ(Sim::Bench().tcScanHeld.load(), 0) << s.name << ": still marked held";
    }
    EXPECT_NEAR(TrDegC(), tr, 0.05) << "a held scan reads as any other";
    Sim::Bench().SlowTcScans(1, 0);
    Sim::Bench().SlowTcScans(3, 0);
    const uint64_t before = Sim::Bench().tcScansHeld.load();
    TrDegC();
    EXPECT_EQ(Sim::Bench().tcScansHeld.load(), before) << "set back to 0, nothing is held";
}

}  // namespace
