// The oven or oil bath: relay driver 1 heats it at the set rate after the
// heater's lag, it loses heat to the room, the devices and the thermocouples
// follow it with their own lags, and a junction may bend away from its
// straight line.
#include "SimFixture.h"

#include <cmath>

namespace {

class BathBoard : public SimBoard {
protected:
    double TrDegC() { return Mean(Scan(3, BIP10VOLTS, 100, 10000)) * settings.slopeTr; }
    // The junction voltage of the selected channel at the first sense source.
    double Vj() {
        return (-2.0 * settings.opAmpOffset - Mean(Scan(7, BIP10VOLTS, 200, 10000))) / 2.0;
    }
    void Heater(bool on) { ClockRegister(4, {0, 0, 0, 0, 0, 0, 0, on ? 1 : 0}); }
    void Run(double seconds) { Clock::Advance(seconds); }
};

TEST_F(BathBoard, RelayDriverOneHeatsTheBathAtItsRateAgainstTheLossToTheRoom) {
    settings = Sim::LoadSettings(WriteIni("[Analyzer]\r\nNoise=0\r\n[Thermal]\r\nSinkTemp=25\r\n"
                                          "[Bath]\r\nRoomTemp=25\r\nHeatRate=6\r\nLossTime=3600\r\n"));
    Install();
    ConfigureOutputs();
    EXPECT_NEAR(TrDegC(), 25.0, 0.02);
    Run(600.0);   // heater off: nothing moves
    EXPECT_NEAR(TrDegC(), 25.0, 0.02);
    Heater(true);
    const double t0 = Clock::Monotonic();
    Run(600.0);
    // dT/dt = 0.1 K/s - (T - 25) / 3600 from 25 degC: T = 25 + 360 (1 - e^{-t/3600}).
    const double t = Clock::Monotonic() - t0 + 0.005;   // the scan's middle
    EXPECT_NEAR(TrDegC(), 25.0 + 360.0 * (1.0 - std::exp(-t / 3600.0)), 0.05);
    EXPECT_NEAR(Sim::Analyzer()->OvenBath().Temp(), 25.0 + 360.0 * (1.0 - std::exp(-(t - 0.005) / 3600.0)), 0.05);
    // Another relay driver does not heat.
    ClockRegister(4, {0, 0, 0, 0, 0, 0, 1, 0});
    const double held = Sim::Analyzer()->OvenBath().Temp();
    Run(60.0);
    EXPECT_LT(Sim::Analyzer()->OvenBath().Temp(), held);
}

// The heat reaches the bath HeaterLag after the relay closes, at full rate,
// and keeps coming for HeaterLag after it opens; the bath follows its
// exponential exactly in between, whatever the stretches the board takes.
TEST_F(BathBoard, TheHeaterReachesFullRateAfterItsLag) {
    settings = Sim::LoadSettings(WriteIni("[Analyzer]\r\nNoise=0\r\n[Thermal]\r\nSinkTemp=25\r\n"
                                          "[Bath]\r\nRoomTemp=25\r\nHeatRate=6\r\nLossTime=3600\r\nHeaterLag=90.25\r\n"));
    Install();
    ConfigureOutputs();
    Sim::Kestrel7& k = *Sim::Analyzer();
    Heater(true);
    const double on = Clock::Monotonic();
    // Heating from 25 degC at 0.1 K/s against the loss: 25 + 360 (1 - e^{-t/3600}).
    auto heated = [](double t) { return t > 0.0 ? 25.0 + 360.0 * (1.0 - std::exp(-t / 3600.0)) : 25.0; };
    Run(90.0);
    EXPECT_EQ(k.OvenBath().Temp(), 25.0) << "no heat before the lag";
    Run(0.5);
    EXPECT_NEAR(k.OvenBath().Temp(), heated(Clock::Monotonic() - on - 90.25), 1e-9);
    Run(600.0);
    const double atOff = heated(Clock::Monotonic() - on - 90.25);
    EXPECT_NEAR(k.OvenBath().Temp(), atOff, 1e-6);
    Heater(false);
    const double off = Clock::Monotonic();
    Run(60.0);
    EXPECT_NEAR(k.OvenBath().Temp(), heated(Clock::Monotonic() - on - 90.25), 1e-6) << "the heat still comes";
    Run(100.0);
    // From the lag's end on it cools: 25 + (T1 - 25) e^{-t/3600}.
    const double t1 = heated(off + 90.25 - on - 90.25);
    EXPECT_NEAR(k.OvenBath().Temp(), 25.0 + (t1 - 25.0) * std::exp(-(Clock::Monotonic() - off - 90.25) / 3600.0), 1e-6);
    EXPECT_GT(t1, atOff);
}

TEST_F(BathBoard, TheBathCoolsToTheRoomAndTheDeviceFollowsWithItsLag) {
    settings = Sim::LoadSettings(WriteIni("[Analyzer]\r\nNoise=0\r\n[Thermal]\r\nTrLag=30\r\n"
                                          "[Bath]\r\nStartTemp=125\r\nRoomTemp=20\r\nLossTime=1800\r\n"
                                          "[Channel1]\r\nKFactor=-500\r\nVj25=0.65\r\nBathLag=120\r\n"));
    Install();
    ConfigureOutputs();
    SelectSenseChannel(1);
    ClockRegister(2, {0, 0, 0, 0});
    const double t0 = Clock::Monotonic();
    Run(1800.0);
    const double t = Clock::Monotonic() - t0;
    // Bath: 20 + 105 e^{-t/1800}. A lag tau_d behind it: 20 + A e^{-t/1800} + (105 - A) e^{-t/tau_d}
    // with A = 105 x 1800 / (1800 - tau_d).
    auto lagged = [&](double tauD) {
        const double a = 105.0 * 1800.0 / (1800.0 - tauD);
        return 20.0 + a * std::exp(-t / 1800.0) + (105.0 - a) * std::exp(-t / tauD);
    };
    EXPECT_NEAR(Sim::Analyzer()->OvenBath().Temp(), 20.0 + 105.0 * std::exp(-t / 1800.0), 0.01);
    EXPECT_NEAR(TrDegC(), lagged(30.0), 0.05);
    const double tj = 25.0 - 500.0 * (Vj() - 0.65);
    EXPECT_NEAR(tj, lagged(120.0), 0.1);
    EXPECT_GT(tj, Sim::Analyzer()->OvenBath().Temp() + 0.5);   // the device is still warmer
}

TEST_F(BathBoard, AJunctionWithCurvatureBendsAwayFromItsLine) {
    settings = Sim::LoadSettings(WriteIni("[Analyzer]\r\nNoise=0\r\n"
                                          "[Bath]\r\nStartTemp=125\r\nRoomTemp=125\r\n"
                                          "[Channel1]\r\nKFactor=-500\r\nVj25=0.65\r\nVjCurvature=-2e-6\r\n"
                                          "[Channel2]\r\nKFactor=-400\r\nVj25=0.6\r\n"));
    Install();
    ConfigureOutputs();
    ClockRegister(2, {0, 0, 0, 0});
    SelectSenseChannel(1);
    EXPECT_NEAR(Vj(), 0.65 + 100.0 / -500.0 - 2e-6 * 100.0 * 100.0, 0.0002);
    SelectSenseChannel(2);
    EXPECT_NEAR(Vj(), 0.6 + 100.0 / -400.0, 0.0002);
}

struct BadBath {
    const char* text;
    const char* where;
};

const BadBath kBadBaths[] = {
    {"[Bath]\r\nHeatRate=0\r\n", "[Bath] HeatRate"},
    {"[Bath]\r\nLossTime=-5\r\n", "[Bath] LossTime"},
    {"[Bath]\r\nRoomTemp=-300\r\n", "[Bath] RoomTemp"},
    {"[Bath]\r\nHeater=2\r\n", "[Bath] Heater"},
    {"[Bath]\r\nHeaterLag=-1\r\n", "[Bath] HeaterLag"},
    {"[Bath]\r\nHeaterLag=inf\r\n", "[Bath] HeaterLag"},
    {"[Channel1]\r\nBathLag=-1\r\n", "[Channel1] BathLag"},
    {"[Channel1]\r\nVjCurvature=nan\r\n", "[Channel1] VjCurvature"},
};

void PrintTo(const BadBath& b, std::ostream* os) { *os << b.where; }

class BathSettingsErrors : public SimBoard, public ::testing::WithParamInterface<BadBath> {};

TEST_P(BathSettingsErrors, AreRefused) {
    try {
        Sim::LoadSettings(WriteIni(GetParam().text));
        ADD_FAILURE() << "accepted: " << GetParam().text;
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(GetParam().where)) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BathSettingsErrors, ::testing::ValuesIn(kBadBaths));

} // namespace
