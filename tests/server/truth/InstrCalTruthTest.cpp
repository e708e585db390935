// Instrument calibrations across the real RPC on analyzers whose inputs carry
// errors drawn from a seed: the port channels' gains, the current command's
// slope and offset, the sense amplifier's offset, the thermocouple inputs'
// gains and offsets and the thermocouple calibrator's own error. The
// analyzer calibrator is cabled, the thermocouple calibrator's cable is
// moved from port to port and its set points dialled as the operator does.
// An adjust-mode calibration of every item must store factors that remove
// each error, as the settings make it, within 0.1 %.
#include "tests/support/ServerModes.h"

#include "common/VBConv.h"
#include "platform/profile/Profile.h"
#include "sim/Environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::InstrCalibDriver;
using kestrel::test::ServerBench;
using kestrel::test::WaitUntil;

QByteArray Num(double v) { return QByteArray::number(v, 'g', 10); }

// An analyzer whose errors are drawn from a seed: gains of 0.1 to 0.5 %
// either way on the ports and the thermocouple inputs, 0.15 to 0.5 degC of
// thermocouple offset, a current command off by up to 0.6 % and by 10 to
// 30 mA, the sense amplifier's offset within 25 mV of its design value.
QByteArray AnalyzerIni(uint64_t seed) {
    std::mt19937_64 g(seed);
    auto u = [&](double a, double b) { return a + (b - a) * double(g() >> 11) * 0x1.0p-53; };
    auto either = [&](double a, double b) { return Num(((g() & 1) ? 1.0 : -1.0) * u(a, b)); };
    auto gain = [&] { return either(0.1, 0.5); };
    QByteArray ini = "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=" + QByteArray::number(qulonglong(seed)) +
                     "\r\nOpAmpOffset=" + Num(u(-2.50, -2.45)) + "\r\nICmdSlope=" + Num(u(0.994, 1.006)) +
                     "\r\nICmdOffset=" + either(0.01, 0.03) +
                     "\r\nServoBase=1.25\r\nServoPerAmp=0.5\r\nExtSupplyVolts=5\r\n"
                     "[Channel1]\r\nPresent=False\r\n"
                     "[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n"
                     "[TcCalibrator]\r\nType=T\r\nError=" + Num(u(-0.05, 0.05)) + "\r\n[ChannelErrors]\r\n";
    for (const char* in : {"VportV", "VportIHi", "VportILo", "IportV", "IportIHi", "IportILo"})
        ini += QByteArray(in) + "Gain=" + gain() + "\r\n";
    for (int ch = 1; ch <= 8; ++ch) ini += "Sense" + QByteArray::number(ch) + "Gain=" + Num(u(-0.3, 0.3)) + "\r\n";
    for (const char* in : {"Ts", "Tr", "Tt"})
        ini += QByteArray(in) + "Gain=" + gain() + "\r\n" + in + "Offset=" + either(0.15, 0.5) + "\r\n";
    return ini;
}

class InstrCalTruthTest : public ::testing::TestWithParam<uint64_t> {
protected:
    void SetUp() override {
        BenchConfig config;
        config.simulatorIni = AnalyzerIni(GetParam());
        // No serial instrument: the calibrators are the operator's.
        for (int n = 1; n <= 16; ++n) config.serialPorts[n] = QString("/nonexistent/tty%1").arg(n);
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
    }
    const Sim::Settings& S() const { return bench.Truth(); }
    double Scale(int i) const {
        return VB::Val(Profile::GetPrivateProfileString("ScaleData", "Scale" + QString::number(i), "",
                                                        bench.AppDir() + "sysparam.dat"));
    }
    ServerBench bench;
};

TEST_P(InstrCalTruthTest, AdjustStoresFactorsThatRemoveEveryInputsError) {
    InstrCalibDriver cal(bench);
    cal.Engine().SetUp();
    const Sim::Settings& s = S();
    const Sim::ChannelErrors& e = s.errors;

    // The ports, one point each with the calibrator's value entered: the
    // I-port load passes at most its current setting, 5 A of the 10 A, then
    // 5 mA (the analyzer drops to its low range) and 0.5 A.
    struct PortStep {
        const char* input;
        int32_t cmd;
        double volts, amps, entered, preAmps;
        int scaleIndex;
        double nominal, gain;
    };
    const PortStep steps[] = {
        {"Vport volts", kICalVportV, 10.0, 4.0, 10.0, -1.0, 1, s.vportVSense, e.vportV.gain},
        {"Vport current high", kICalVportCurr, 10.0, 4.0, 4.0, -1.0, 9, s.vportIHi, e.vportIHi.gain},
        {"Vport current low", kICalVportCurr, 10.0, 0.4, 0.4, 0.02, 8, s.vportILo, e.vportILo.gain},
        {"Iport volts", kICalIportV, 10.0, 4.0, 10.0, -1.0, 5, s.iportVSense, e.iportV.gain},
        {"Iport current high", kICalIportCurr, 10.0, 5.0, 5.0, -1.0, 13, s.iportIHi, e.iportIHi.gain},
        {"Iport current low", kICalIportCurr, 10.0, 0.5, 0.5, 0.005, 12, s.iportILo, e.iportILo.gain},
    };
    for (const PortStep& p : steps) {
        Sim::Bench().SetCalibrator(p.volts, p.preAmps >= 0.0 ? p.preAmps : p.amps);
        cal.Command(kICalModeAdjust, p.cmd);
        ASSERT_TRUE(cal.RunForReadings(4, 60000)) << p.input;
        if (p.preAmps >= 0.0) {
            Sim::Bench().SetCalibrator(p.volts, p.amps);
            cal.reads = 0;
            ASSERT_TRUE(WaitUntil([&] { return cal.reads >= 4; }, 60000)) << p.input;
        }
        const auto [correction, error] = cal.Enter(p.entered);
        EXPECT_EQ(error.toStdString(), "") << p.input;
        EXPECT_EQ(cal.Save().second, 0) << p.input;
        ASSERT_TRUE(cal.Exit(60000)) << p.input;
        // The input reads its signal (1 + gain): the factor takes it out.
        EXPECT_NEAR(Scale(p.scaleIndex) * (1.0 + p.gain) / p.nominal, 1.0, 0.001) << p.input;
    }

    // The current command: the alignment's ladder finds its slope and offset.
    Sim::Bench().SetCalibrator(10.0, 0.0);   // the load passes whatever is regulated
    cal.Command(kICalModeAdjust, kICalAutoCurrAlign);
    ASSERT_TRUE(cal.RunToEnd(Variant(), 240000));
    ASSERT_EQ(cal.completed.last().toStdString(), "done") << cal.progressMsgs.join("\n").toStdString();
    EXPECT_EQ(cal.Save().second, 0);
    EXPECT_NEAR(Scale(18) / s.icmdSlope, 1.0, 0.001);
    // Its offset (A), both ranges', within 0.1 % of the full current.
    EXPECT_NEAR(Scale(16), s.icmdOffset, 0.001 * s.currLimit);
    EXPECT_NEAR(Scale(17), s.icmdOffset, 0.001 * s.currLimit);

    // The sense amplifier's offset, within 0.1 % of a junction's half volt.
    cal.Command(kICalModeAdjust, kICalSenseCh);
    ASSERT_TRUE(cal.RunToEnd(Variant(), 60000));
    EXPECT_FALSE(cal.senseFailed) << cal.senseMsg.toStdString();
    EXPECT_NEAR(Scale(24), s.opAmpOffset, 0.0005);

    // The thermocouple inputs, one after the other against the calibrator.
    cal.Command(kICalModeAdjust, kICalTcTemp);
    cal.Engine().StartTcCal();
    cal.tcPortsDone = 0;
    for (int port : {kTcTr, kTcTs, kTcTt}) {
        Sim::Bench().CableTcCalibrator(port);
        Sim::Bench().DialTcCalibrator(30.0);
        ASSERT_TRUE(cal.RunToEnd(kestrel::test::Items({Variant("30"), Variant("100")}), 240000)) << port;
        ASSERT_EQ(cal.completed.last().toStdString(), "done") << port << " " << cal.userMsgs.join("\n").toStdString();
    }
    Sim::Bench().CableTcCalibrator(0);
    EXPECT_EQ(cal.tcPortsDone, 3);
    EXPECT_EQ(cal.Save().second, 0);
    struct TcInput {
        const char* input;
        int slopeIndex, offsetIndex;
        double nominal;
        Sim::ChannelError error;
    };
    const TcInput tcs[] = {{"Ts", 0, 21, s.slopeTs, e.ts}, {"Tr", 3, 22, s.slopeTr, e.tr}, {"Tt", 4, 23, s.slopeTt, e.tt}};
    const double calError = s.tcCalibrator.errorDegC;
    for (const TcInput& t : tcs) {
        // The input reads (T + calibrator's error)(1 + gain) + offset of a
        // set point T: the fit takes both out, the offset to 0.05 degC.
        EXPECT_NEAR(Scale(t.slopeIndex) * (1.0 + t.error.gain) / t.nominal, 1.0, 0.001) << t.input;
        EXPECT_NEAR(Scale(t.offsetIndex), -(t.error.offset + calError * (1.0 + t.error.gain)) / (1.0 + t.error.gain), 0.05)
            << t.input;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeded, InstrCalTruthTest, ::testing::Values(uint64_t(71), uint64_t(72), uint64_t(73)),
                         [](const ::testing::TestParamInfo<uint64_t>& i) { return "Seed" + std::to_string(i.param); });

} // namespace
