// The simulated analyzer driven through the data-acquisition library, as the
// server drives it: registers clocked in with port writes, the current
// command on D/A 0, scans read back in volts.
#pragma once

#include "platform/clock/Clock.h"
#include "platform/daq/DaqBoard.h"
#include "platform/daq/cbw.h"
#include "sim/SimInstall.h"
#include "tests/support/SimulatorIni.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

inline double Volts(uint16_t c, int range) {
    double lo, hi;
    Daq::RangeSpan(range, &lo, &hi);
    return Daq::CountsToVolts(c, lo, hi);
}

// Boltzmann constant over the electron charge, volts per kelvin.
constexpr double kThermalVoltsPerKelvin = 8.617333262e-5;

class SimBoard : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::UseVirtual(true);
        settings = Sim::DefaultSettings();
        settings.noise = 0.0;
        // The input stages' own errors are the calibration tests' truth;
        // the other physics is judged on an instrument without them.
        settings.errors = Sim::NoChannelErrors();
    }
    void TearDown() override { Sim::Uninstall(); }

    void Install() { Sim::Install(settings); }
    // Writes text as a settings file in a fresh folder and returns its path.
    // Without a [ChannelErrors] section of its own the inputs have no errors.
    QString WriteIni(const QByteArray& text) {
        const QString path = dir.filePath("Simulator.ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        if (!text.contains("[ChannelErrors]")) f.write(QByteArray("\r\n") + kNoChannelErrorsIni);
        f.close();
        return path;
    }

    void ConfigureOutputs() {
        for (int p = FIRSTPORTA; p <= FIRSTPORTCL; ++p) ASSERT_EQ(cbDConfigPort(0, p, DIGITALOUT), NOERRORS);
    }
    // Clocks bits into the register of a select line with single port writes.
    void ClockRegister(int selectLine, const std::vector<int>& bits) {
        uint8_t b0 = 0;
        auto put = [&](uint8_t v) { ASSERT_EQ(cbDOut(0, FIRSTPORTA, v), NOERRORS); b0 = v; };
        put(uint8_t(1 << selectLine));
        for (int bit : bits) {
            const uint8_t d = uint8_t((b0 & ~2) | (bit ? 2 : 0));
            put(d);
            put(uint8_t(d | 1));
            put(d);
        }
        put(0);
    }
    void SelectSenseChannel(int ch) {
        std::vector<int> bits;
        for (int c = 8; c >= 1; --c) bits.push_back(c == ch ? 1 : 0);
        ClockRegister(5, bits);
    }
    void PowerChannel1(double amps) {
        ConfigureOutputs();
        SelectSenseChannel(1);
        ClockRegister(4, {0, 0, 0, 0, 0, 0, 0, 1});   // relay 1 (the driver bit as received)
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(10.0 - 2.0 * amps), &counts);
        ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, counts), NOERRORS);
        ASSERT_EQ(cbDOut(0, FIRSTPORTCL, 0x04), NOERRORS);   // supplies on
    }
    // Power enable (line 12) with the power stage (lines 13 and 14) on or off.
    void StageOn(bool on) { ASSERT_EQ(cbDOut(0, FIRSTPORTB, on ? 0x70 : 0x10), NOERRORS); }

    // A scan of the sense channel (+-5 V) armed on the external trigger,
    // which starts as the power stage is switched off here: n counts at
    // rate, the scan's start in tOff.
    std::vector<uint16_t> CoolingCounts(long n, long rate, double* tOff) {
        std::vector<uint16_t> raw(static_cast<size_t>(n));
        const HGLOBAL mem = cbWinBufAlloc(n);
        EXPECT_EQ(cbSetTrigger(0, TRIG_NEG_EDGE, 0, 0), NOERRORS);
        EXPECT_EQ(cbAInScan(0, 7, 7, n, &rate, BIP5VOLTS, mem, BACKGROUND | EXTTRIGGER), NOERRORS);
        StageOn(false);
        *tOff = Sim::Analyzer()->LastAiScanStart();
        Clock::Advance(double(n) / double(rate) + 0.001);
        short status = RUNNING;
        long got = 0, index = 0;
        cbGetIOStatus(0, &status, &got, &index, AIFUNCTION);
        EXPECT_EQ(status, IDLE);
        cbWinBufToArray(mem, raw.data(), 0, n);
        cbWinBufFree(mem);
        return raw;
    }
    // A foreground scan of one channel: n samples at rate, in volts.
    std::vector<double> Scan(int chan, int range, long n, long rate) {
        const HGLOBAL mem = cbWinBufAlloc(n);
        std::vector<double> out;
        if (cbAInScan(0, chan, chan, n, &rate, range, mem, 0) != NOERRORS) {
            ADD_FAILURE() << "scan of channel " << chan << " did not start";
            cbWinBufFree(mem);
            return out;
        }
        std::vector<uint16_t> raw(static_cast<size_t>(n));
        cbWinBufToArray(mem, raw.data(), 0, n);
        cbWinBufFree(mem);
        for (uint16_t c : raw) out.push_back(Volts(c, range));
        return out;
    }
    static double Mean(const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v) s += x;
        return v.empty() ? 0.0 : s / double(v.size());
    }

    QTemporaryDir dir;
    Sim::Settings settings;
};
