// What the settings make true, checked against the simulated analyzer as the
// server sees it: the file's errors are refused, the sampled junction follows
// the analytic response of its network, the thermocouples follow their place,
// the junction voltage follows the sense current the registers select, and
// the noise is drawn from a seeded generator.
#include "OwnDataRoot.h"
#include "SimFixture.h"

#include "platform/folders/Folders.h"

#include <QDir>

#include <cmath>
#include <unordered_set>

namespace {

// ---------------------------------------------------------------------------
// Settings file errors
// ---------------------------------------------------------------------------

struct BadIni {
    const char* text;
    const char* section;   // as the message names it
    const char* key;
};

const BadIni kBadInis[] = {
    {"[Channel1]\r\nCauerR=0.1,0.2\r\nCauerC=0.01\r\n", "[Channel1]", "CauerC"},
    {"[Channel1]\r\nCauerR=0.1,-0.2\r\nCauerC=0.01,0.1\r\n", "[Channel1]", "CauerR"},
    {"[Channel1]\r\nCauerR=1,1\r\nCauerC=0.01,0\r\n", "[Channel1]", "CauerC"},
    {"[Thermal]\r\nSinkTemp=25,5\r\n", "[Thermal]", "SinkTemp"},
    {"[Channel2]\r\nKFactor=0\r\n", "[Channel2]", "KFactor"},
    {"[Channel2]\r\nKFactor=450\r\n", "[Channel2]", "KFactor"},
    {"[Analyzer]\r\nNoise=-0.001\r\n", "[Analyzer]", "Noise"},
    {"[Thermal]\r\nSinkTemp=nan\r\n", "[Thermal]", "SinkTemp"},
    {"[Thermal]\r\nSinkTemp=inf\r\n", "[Thermal]", "SinkTemp"},
    {"[Channel3]\r\nDevType=13\r\n", "[Channel3]", "DevType"},
    {"[Channel3]\r\nDevType=diode\r\n", "[Channel3]", "DevType"},
    {"[Channel1]\r\nVj25=abc\r\n", "[Channel1]", "Vj25"},
    {"[Channel1]\r\nKFacter=-450\r\n", "[Channel1]", "KFacter"},
    {"[Channel9]\r\nKFactor=-450\r\n", "[Channel9]", ""},
    {"[Thermal]\r\nSinkTemp=40\r\nSinkTemp=50\r\n", "[Thermal]", "SinkTemp"},
    {"[Analyzer]\r\nCurrentLimit=0\r\n", "[Analyzer]", "CurrentLimit"},
    {"[Scale]\r\nVPortIHi=0\r\n", "[Scale]", "VPortIHi"},
    {"[Channel1]\r\nPresent=maybe\r\n", "[Channel1]", "Present"},
    {"[Analyzer]\r\nOutputPorts=2.5\r\n", "[Analyzer]", "OutputPorts"},
    {"[Radiometer]\r\nRadiantPower=bright\r\n", "[Radiometer]", "RadiantPower"},
    {"[ChannelErrors]\r\nVportVGain=60\r\n", "[ChannelErrors]", "VportVGain"},
    {"[ChannelErrors]\r\nSense9Gain=0.1\r\n", "[ChannelErrors]", "Sense9Gain"},
    {"[Calibrator]\r\nLoadOhms=0\r\n", "[Calibrator]", "LoadOhms"},
    {"[TcCalibrator]\r\nType=J\r\n", "[TcCalibrator]", "Type"},
    {"[WindTunnel]\r\nSensorGain=fast\r\n", "[WindTunnel]", "SensorGain"},
    {"[Transient]\r\nTimeConstant=0\r\n", "[Transient]", "TimeConstant"},
    {"[Transient]\r\nNoise=-0.001\r\n", "[Transient]", "Noise"},
    {"[Transient]\r\nAmplitude=9\r\n", "[Transient]", "Amplitude"},
    {"[Transient]\r\nSenseSelfHeating=-1\r\n", "[Transient]", "SenseSelfHeating"},
    {"[Transient]\r\nDelay=1\r\n", "[Transient]", "Delay"},
};

void PrintTo(const BadIni& b, std::ostream* os) { *os << b.section << " " << b.key; }

class SettingsFileErrors : public SimBoard, public ::testing::WithParamInterface<BadIni> {};

TEST_P(SettingsFileErrors, AreRefusedNamingFileSectionAndKey) {
    const BadIni& bad = GetParam();
    const QString path = WriteIni(bad.text);
    try {
        Sim::LoadSettings(path);
        ADD_FAILURE() << "accepted: " << bad.text;
    } catch (const std::exception& e) {
        const QString msg = QString::fromUtf8(e.what());
        EXPECT_TRUE(msg.contains(path)) << msg.toStdString();
        const QString where = *bad.key ? QString::fromLatin1(bad.section) + " " + bad.key : QString::fromLatin1(bad.section);
        EXPECT_TRUE(msg.contains(where)) << msg.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFileErrors, ::testing::ValuesIn(kBadInis));

TEST_F(SimBoard, ARefusedSettingsFileStartsNoSimulatorAndSaysSoOnStandardError) {
    qputenv("KESTREL_ROOT", dir.path().toLocal8Bit());
    const QString path = Sim::SettingsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Channel1]\r\nKFactor=0\r\n");
    f.close();
    Sim::Uninstall();
    testing::internal::CaptureStderr();
    EXPECT_ANY_THROW(Sim::EnsureInstalled());
    const std::string err = testing::internal::GetCapturedStderr();
    SimTest::RestoreProcessDataRoot();
    EXPECT_EQ(Sim::Analyzer(), nullptr);
    char name[BOARDNAMELEN] = {0};
    EXPECT_EQ(cbGetBoardName(0, name), BADBOARD);
    EXPECT_NE(err.find(path.toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find("[Channel1] KFactor"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------
// Cauer ladders of many stages
// ---------------------------------------------------------------------------

// Junction rise of a uniform ladder (n stages of R and C, the last R to the
// sink) for a 1 W step: its modes are cos((j - 1/2) theta_k) with
// cos((n + 1/2) theta_k) = 0, so theta_k = (2k - 1) pi / (2n + 1) and
// lambda_k = (2 - 2 cos theta_k) / (R C).
double UniformLadderStep(int n, double R, double C, double t) {
    double z = 0.0;
    for (int k = 1; k <= n; ++k) {
        const double th = (2.0 * k - 1.0) * M_PI / (2.0 * n + 1.0);
        const double lambda = (2.0 - 2.0 * std::cos(th)) / (R * C);
        double norm = 0.0;
        for (int j = 1; j <= n; ++j) norm += std::pow(std::cos((j - 0.5) * th), 2);
        const double v1 = std::cos(0.5 * th);
        z += v1 * v1 / norm / (C * lambda) * (1.0 - std::exp(-lambda * t));
    }
    return z;
}

class ManyStages : public SimBoard, public ::testing::WithParamInterface<int> {};

TEST_P(ManyStages, SamplesAndStateFollowTheAnalyticStepResponse) {
    const int n = GetParam();
    const double R = 0.5, C = 0.0002;
    settings.channel[1].cauerR.assign(size_t(n), R);
    settings.channel[1].cauerC.assign(size_t(n), C);
    settings.channel[1].die.r = 0.0;      // the ladder alone, from the junction
    settings.switching.amplitude = 0.0;   // the ladder's response is the truth here
    settings.switching.noise = 0.0;
    Install();
    auto k7 = Sim::Analyzer();
    for (double t : {1e-5, 1e-4, 1e-3, 0.01, 0.1, 1.0})
        EXPECT_NEAR(k7->Network(1).StepResponse(t), UniformLadderStep(n, R, C, t),
                    1e-9 + 1e-7 * UniformLadderStep(n, R, C, t)) << "t=" << t;

    PowerChannel1(10.0);
    StageOn(true);
    const double tOn = k7->StageOnTime();
    const double P = k7->DevicePower(1);
    ASSERT_NEAR(P, 12.0, 1e-6);
    // While the current flows the sense channel reads the device's voltage,
    // so the junction is sampled as it cools: a scan armed on the external
    // trigger starts when the stage switches off.
    Clock::Advance(0.004);
    const long count = 2000;
    const long rate = 100000;
    double tOff = 0.0;
    const std::vector<uint16_t> raw = CoolingCounts(count, rate, &tOff);
    const Sim::DeviceTruth& d = settings.channel[1];
    const double zero = -2.0 * settings.opAmpOffset;
    auto z = [&](double t) { return UniformLadderStep(n, R, C, t); };
    for (long i = 0; i < count; i += 7) {
        const double vj = (zero - Volts(raw[size_t(i)], BIP5VOLTS)) / 2.0;
        const double rise = (vj - d.vj25) * d.kFactor;
        const double t = tOff + double(i) / rate;
        const double expected = P * (z(t - tOn) - z(t - tOff));
        // Half a count of the +-5 V range is 0.019 K of rise.
        ASSERT_NEAR(rise, expected, 0.03 + 0.002 * expected) << "sample " << i;
    }
    const double tEnd = Clock::Monotonic();
    const double rest = P * (z(tEnd - tOn) - z(tEnd - tOff));
    EXPECT_NEAR(k7->JunctionTemp(1) - settings.sinkTemp, rest, 1e-6 * P * z(tEnd - tOn));
}

INSTANTIATE_TEST_SUITE_P(Ladders, ManyStages, ::testing::Values(24, 64));

// ---------------------------------------------------------------------------
// Thermocouples on their place
// ---------------------------------------------------------------------------

TEST_F(SimBoard, ReferenceAndExtraThermocouplesFollowTheSinkWithTheirOffsetAndLag) {
    settings = Sim::LoadSettings(WriteIni("[Analyzer]\r\nNoise=0\r\n[Thermal]\r\nSinkTemp=25\r\n"
                                          "TrDelta=-1.5\r\nTrLag=20\r\nTtDelta=2\r\n"));
    Install();
    auto degC = [&](int ch, double slope) { return Mean(Scan(ch, BIP10VOLTS, 100, 10000)) * slope; };
    // One count of the +-10 V range is 0.03 degC at 100 degC per volt.
    EXPECT_NEAR(degC(3, settings.slopeTr), 23.5, 0.02);
    EXPECT_NEAR(degC(4, settings.slopeTt), 27.0, 0.02);
    Sim::Analyzer()->SetSinkTemp(100.0);   // a chamber or bath step
    const double tStep = Clock::Monotonic();
    EXPECT_NEAR(degC(0, settings.slopeTs), 100.0, 0.02);
    EXPECT_NEAR(degC(3, settings.slopeTr), 23.5, 0.1);     // Tr lags
    EXPECT_NEAR(degC(4, settings.slopeTt), 102.0, 0.02);   // Tt has no lag
    // The 10 ms scan reads the lagging Tr about its middle.
    Clock::Advance(tStep + 20.0 - Clock::Monotonic());
    EXPECT_NEAR(degC(3, settings.slopeTr), 23.5 + 75.0 * (1.0 - std::exp(-20.005 / 20.0)), 0.02);
    Clock::Advance(400.0);
    EXPECT_NEAR(degC(3, settings.slopeTr), 98.5, 0.02);
}

// ---------------------------------------------------------------------------
// Junction voltage at the selected sense current
// ---------------------------------------------------------------------------

struct SenseCase {
    const char* name;
    std::vector<int> senseBits;   // as clocked: sense off, source 2, 5 mA, Lo compliance
    int channel;                  // sense channel selected
    bool powerModule;             // supplies and power enable (line 12) on
    double amps;                  // sense current through a present device, 0 none
    double openVolts;             // else the level the channel reads
};

const SenseCase kSenseCases[] = {
    {"FirstSource", {0, 0, 0, 0}, 1, false, 0.001, 0},
    {"FiveMilliamp", {0, 1, 1, 0}, 1, false, 0.005, 0},
    {"AdjustableSource", {0, 1, 0, 0}, 1, false, 0.0002, 0},
    {"FiveMilliampBitAlone", {0, 0, 1, 0}, 1, false, 0.001, 0},
    {"LoCompliance", {0, 1, 1, 1}, 1, false, 0.005, 0},
    {"SenseOff", {1, 0, 0, 0}, 1, false, 0, 2.2},
    {"SenseOffLo", {1, 1, 1, 1}, 1, false, 0, 2.2},
    {"SenseOffPowerModule", {1, 1, 1, 0}, 1, true, 0.005, 0},
    {"OpenChannelHi", {0, 0, 0, 0}, 2, false, 0, 5.6},
    {"OpenChannelLo", {0, 0, 0, 1}, 2, false, 0, 2.6},
};

void PrintTo(const SenseCase& c, std::ostream* os) { *os << c.name; }

class SenseCurrent : public SimBoard, public ::testing::WithParamInterface<SenseCase> {};

TEST_P(SenseCurrent, JunctionVoltageFollowsTheDiodeLaw) {
    const SenseCase& c = GetParam();
    settings = Sim::LoadSettings(WriteIni(
        "[Analyzer]\r\nNoise=0\r\nSenseAmps1=0.001\r\nSenseAmps2=0.005\r\nSenseAmpsAdj=0.0002\r\n"
        "SenseOpenVolts=2.2\r\n[Thermal]\r\nSinkTemp=60\r\n"
        "[Channel1]\r\nKFactor=-500\r\nVj25=0.65\r\nIdeality=1.6\r\nSenseRefAmps=0.001\r\n"));
    Install();
    ConfigureOutputs();
    SelectSenseChannel(c.channel);
    ClockRegister(2, c.senseBits);
    if (c.powerModule) {
        ASSERT_EQ(cbDOut(0, FIRSTPORTCL, 0x04), NOERRORS);   // supplies on
        ASSERT_EQ(cbDOut(0, FIRSTPORTB, 0x10), NOERRORS);    // power enable, stage off
    }
    const double g = c.senseBits[3] ? 5.0 : 2.0;
    const double vj = (-2.0 * settings.opAmpOffset - Mean(Scan(7, BIP10VOLTS, 200, 10000))) / g;
    double expected = c.openVolts;
    if (c.amps > 0.0)
        expected = 0.65 + (60.0 - 25.0) / -500.0 +
                   1.6 * kThermalVoltsPerKelvin * (60.0 + 273.15) * std::log(c.amps / 0.001);
    EXPECT_NEAR(vj, expected, 0.0002);
}

INSTANTIATE_TEST_SUITE_P(Table, SenseCurrent, ::testing::ValuesIn(kSenseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Noise
// ---------------------------------------------------------------------------

std::vector<uint16_t> RawScan(int chan, long n) {
    const HGLOBAL mem = cbWinBufAlloc(n);
    long rate = 100000;
    std::vector<uint16_t> raw(static_cast<size_t>(n));
    EXPECT_EQ(cbAInScan(0, chan, chan, n, &rate, BIP10VOLTS, mem, 0), NOERRORS);
    cbWinBufToArray(mem, raw.data(), 0, n);
    cbWinBufFree(mem);
    return raw;
}

TEST_F(SimBoard, NoiseOfALongCaptureNeverRepeatsItself) {
    settings.noise = 0.3;   // about a thousand counts: runs of 8 samples are unique
    Install();
    const std::vector<uint16_t> raw = RawScan(3, 1 << 20);
    std::unordered_set<uint64_t> seen;
    long repeats = 0;
    for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
        uint64_t h = 1469598103934665603ull;
        for (size_t j = i; j < i + 8; ++j) h = (h ^ raw[j]) * 1099511628211ull;
        if (!seen.insert(h).second) ++repeats;
    }
    EXPECT_EQ(repeats, 0);
}

TEST_F(SimBoard, NoiseSeedMakesCapturesRepeatable) {
    auto capture = [&](const char* seed) {
        settings = Sim::LoadSettings(WriteIni(QByteArray("[Analyzer]\r\nNoise=0.01\r\nNoiseSeed=") + seed + "\r\n"));
        Install();
        return RawScan(3, 4096);
    };
    const std::vector<uint16_t> a = capture("7"), b = capture("7"), c = capture("8");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(SimBoard, AveragedCapturesShrinkTheNoiseAsIndependentCapturesDo) {
    settings.noise = 0.01;
    Install();
    const int captures = 16;
    const long n = 4096;
    std::vector<double> sum(size_t(n), 0.0);
    for (int k = 0; k < captures; ++k) {
        const std::vector<double> v = Scan(3, BIP10VOLTS, n, 10000);
        for (long i = 0; i < n; ++i) sum[size_t(i)] += v[size_t(i)] / captures;
    }
    const double mean = Mean(sum);
    double sq = 0.0;
    for (double x : sum) sq += (x - mean) * (x - mean);
    EXPECT_NEAR(std::sqrt(sq / double(n)), 0.01 / std::sqrt(double(captures)), 0.0001);
}

} // namespace
