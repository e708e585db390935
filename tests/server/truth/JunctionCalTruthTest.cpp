// Junction calibrations of the table's devices across the real RPC, eight
// channels a run, in the oven: the chamber cools in steps to just below each
// of the engine's target temperatures from 90 degC to the end at 50 degC.
// The analyzer's inputs carry gain and offset errors of their own (the
// channels' sense inputs and the reference thermocouple's), drawn from a
// seed. The reading is the K-factor stored in each device's set-up; its
// truth is the line the channel's input shows of its device against the
// temperature the reference thermocouple reads of it at rest. The server
// opens no file without a name on the way.
#include "tests/server/truth/TruthRows.h"
#include "tests/support/StderrCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

namespace {

using kestrel::test::BenchConfig;
using kestrel::test::CalibDriver;
using kestrel::test::ServerBench;

struct Run {
    const char* name;
    std::vector<Truth::TableDevice> devices;   // on channels 1, 2, ...
    uint64_t errorSeed;
};
void PrintTo(const Run& r, std::ostream* os) { *os << r.name; }

std::vector<Run> Runs() {
    const std::vector<Truth::TableDevice> table = Truth::SeededTable();
    std::vector<Truth::TableDevice> rest(table.begin() + 8, table.end());
    for (const Truth::TableDevice& d : Truth::MethodLimitDevices()) rest.push_back(d);
    return {{"Rows01To08", {table.begin(), table.begin() + 8}, 31}, {"Rows09To12AndLimits", rest, 32}};
}

QByteArray Num(double v) { return QByteArray::number(v, 'g', 10); }

// Gains of 0.3 to 1.2 % either way and offsets of a few millivolts on the
// sense inputs, and an error of the reference thermocouple's own.
QByteArray InputErrors(uint64_t seed) {
    std::mt19937_64 g(seed);
    auto u = [&](double a, double b) { return a + (b - a) * double(g() >> 11) * 0x1.0p-53; };
    auto sign = [&] { return (g() & 1) ? 1.0 : -1.0; };
    QByteArray out = "[ChannelErrors]\r\n";
    for (int ch = 1; ch <= 8; ++ch)
        out += "Sense" + QByteArray::number(ch) + "Gain=" + Num(sign() * u(0.3, 1.2)) + "\r\nSense" +
               QByteArray::number(ch) + "Offset=" + Num(u(-0.003, 0.003)) + "\r\n";
    return out + "TrGain=" + Num(sign() * u(0.3, 0.8)) + "\r\nTrOffset=" + Num(u(-0.4, 0.4)) + "\r\n";
}

class JunctionCalTruthTest : public ::testing::TestWithParam<Run> {
protected:
    void SetUp() override {
        serverErr.emplace();   // the server inherits the stream
        ASSERT_TRUE(serverErr->Capturing());
        QByteArray ini = "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=" + QByteArray::number(qulonglong(GetParam().errorSeed)) +
                         "\r\n" + InputErrors(GetParam().errorSeed);
        for (size_t i = 0; i < GetParam().devices.size(); ++i)
            ini += "[Channel" + QByteArray::number(int(i) + 1) + "]\r\n" + GetParam().devices[i].Keys();
        BenchConfig config;
        config.simulatorIni = ini;
        const QString err = bench.Start(config);
        ASSERT_EQ(err.toStdString(), "") << bench.Log().right(1500).toStdString();
    }
    void TearDown() override {
        bench.Stop();
        const QByteArray text = serverErr ? serverErr->End() : QByteArray();
        EXPECT_FALSE(text.contains("No file name specified"))
            << "the server opened a file without a name:\n" << text.toStdString();
    }
    std::optional<kestrel::test::StderrCapture> serverErr;
    ServerBench bench;
};

TEST_P(JunctionCalTruthTest, EachChannelsKFactorIsTheLineItsInputShowsAgainstTheReference) {
    const Sim::Settings& s = bench.Truth();
    QStringList files;
    std::vector<int> channels;
    for (size_t i = 0; i < GetParam().devices.size(); ++i) {
        files << QString("Cal%1.stp").arg(i + 1);
        channels.push_back(int(i) + 1);
    }
    CalibDriver cal(bench);
    const bool ended = cal.RunInOven(CalibDriver::Setup(files, channels, 2), 90, 120000);
    ASSERT_TRUE(ended) << cal.events.join(" | ").toStdString() << " " << cal.setupError.toStdString();
    ASSERT_EQ(cal.setupError.toStdString(), "");
    ASSERT_FALSE(cal.events.filter("Completed:0").isEmpty()) << cal.events.join(" | ").toStdString();
    for (int ch : channels)
        Truth::ExpectCalibratedLine(bench.AppDir() + "Data/" + files[ch - 1], s, ch,
                                    GetParam().devices[size_t(ch - 1)].name.toStdString() + " on channel " +
                                        std::to_string(ch));
}

INSTANTIATE_TEST_SUITE_P(Table, JunctionCalTruthTest, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<Run>& i) { return std::string(i.param.name); });

} // namespace
