// The simulated boards seen through the data-acquisition library.
#include "SimFixture.h"

#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

TEST_F(SimBoard, MissingBoardFailsAsTheLibraryDoes) {
    Install();
    Sim::SetAnalyzerMissing(true);
    char name[BOARDNAMELEN] = {0};
    EXPECT_EQ(cbGetBoardName(0, name), BADBOARD);
    uint16_t v;
    EXPECT_EQ(cbAIn(0, 3, BIP10VOLTS, &v), BADBOARD);
    char msg[ERRSTRLEN] = {0};
    EXPECT_EQ(cbGetErrMsg(BADBOARD, msg), NOERRORS);
    EXPECT_STREQ(msg, "Invalid board number.");
    Sim::SetAnalyzerMissing(false);
    EXPECT_EQ(cbGetBoardName(0, name), NOERRORS);
    EXPECT_NE(QString::fromLatin1(name).indexOf("2527"), -1);
}

TEST_F(SimBoard, WritesToUnconfiguredPortsAndFailingWritesAreRefused) {
    Install();
    EXPECT_EQ(cbDOut(0, FIRSTPORTA, 1), NOTDIGITALCONF);
    ConfigureOutputs();
    EXPECT_EQ(cbDOut(0, FIRSTPORTA, 1), NOERRORS);
    Sim::Analyzer()->Fault().digitalWriteFails = true;
    EXPECT_NE(cbDBitOut(0, FIRSTPORTA, 8, 1), NOERRORS);
    EXPECT_FALSE(Sim::Analyzer()->Line(8));
}

TEST_F(SimBoard, ScanCompletesAfterCountOverRateOnTheClock) {
    Install();
    const HGLOBAL mem = cbWinBufAlloc(4000);
    long rate = 1000;   // per channel; 2 channels -> 2000 samples take 1 s
    ASSERT_EQ(cbAInScan(0, 0, 1, 2000, &rate, BIP10VOLTS, mem, BACKGROUND), NOERRORS);
    short status;
    long count, index;
    Clock::Advance(0.5);
    ASSERT_EQ(cbGetIOStatus(0, &status, &count, &index, AIFUNCTION), NOERRORS);
    EXPECT_EQ(status, RUNNING);
    EXPECT_NEAR(double(count), 1000.0, 10.0);
    Clock::Advance(0.51);
    ASSERT_EQ(cbGetIOStatus(0, &status, &count, &index, AIFUNCTION), NOERRORS);
    EXPECT_EQ(status, IDLE);
    EXPECT_EQ(count, 2000);
    // Channel 0 is Ts at the sink temperature through its amplifier.
    uint16_t raw[2];
    cbWinBufToArray(mem, raw, 0, 2);
    EXPECT_NEAR(Volts(raw[0], BIP10VOLTS), settings.sinkTemp / settings.slopeTs, 0.001);
    cbWinBufFree(mem);
}

TEST_F(SimBoard, ScanThatNeverEndsStaysRunningAfterAStop) {
    Install();
    Sim::Analyzer()->Fault().scanNeverEnds = true;
    const HGLOBAL mem = cbWinBufAlloc(100);
    long rate = 1000;
    ASSERT_EQ(cbAInScan(0, 3, 3, 100, &rate, BIP10VOLTS, mem, BACKGROUND), NOERRORS);
    Clock::Advance(10.0);
    EXPECT_EQ(cbStopIOBackground(0, AIFUNCTION), NOERRORS);
    short status;
    long count, index;
    cbGetIOStatus(0, &status, &count, &index, AIFUNCTION);
    EXPECT_EQ(status, RUNNING);
}

TEST_F(SimBoard, PretriggeredScanStartsAtItsTriggerLevel) {
    Install();
    PowerChannel1(5.0);
    const short chans[5] = {6, 4, 1, 2, 5}, ranges[5] = {1, 1, 1, 1, 1};
    ASSERT_EQ(cbALoadQueue(0, chans, ranges, 5), NOERRORS);
    // Trigger at half the current on the Iport current channel (A/D volts).
    uint16_t level = 0;
    cbFromEngUnits(0, BIP10VOLTS, float(2.5 / settings.iportIHi), &level);
    ASSERT_EQ(cbSetTrigger(0, TRIGABOVE, 0, level), NOERRORS);
    const HGLOBAL mem = cbWinBufAlloc(2000);
    long pre = 50, total = 1000, rate = 10000;
    ASSERT_EQ(cbAPretrig(0, 0, 1, &pre, &total, &rate, BIP10VOLTS, mem, BACKGROUND | CONVERTDATA), NOERRORS);
    Clock::Advance(0.05);   // waiting, no current yet
    short status;
    long count, index;
    cbGetIOStatus(0, &status, &count, &index, AIFUNCTION);
    EXPECT_EQ(status, RUNNING);
    EXPECT_EQ(count, 0);
    StageOn(true);
    Clock::Advance(0.2);
    cbGetIOStatus(0, &status, &count, &index, AIFUNCTION);
    EXPECT_EQ(status, IDLE);
    std::vector<uint16_t> raw(1000);
    cbWinBufToArray(mem, raw.data(), 0, 1000);
    // Before the trigger no current flows, after it the full current.
    const double iBefore = Volts(raw[45], BIP10VOLTS) * settings.iportIHi;
    const double iAfter = Volts(raw[50], BIP10VOLTS) * settings.iportIHi;
    EXPECT_NEAR(iBefore, 0.0, 0.01);
    EXPECT_NEAR(iAfter, 5.0, 0.01);
    cbWinBufFree(mem);
}

TEST_F(SimBoard, NoiseHasTheSettledRmsAndZeroMean) {
    settings.noise = 0.002;
    Install();
    std::vector<uint16_t> raw(20000);
    Sim::Analyzer()->GenerateChannel(3, BIP10VOLTS, 10000.0, raw.data(), long(raw.size()));
    double sum = 0, sq = 0;
    for (uint16_t c : raw) {
        const double v = Volts(c, BIP10VOLTS);
        sum += v;
        sq += v * v;
    }
    const double mean = sum / raw.size();
    const double sd = std::sqrt(sq / raw.size() - mean * mean);
    EXPECT_NEAR(mean, (settings.sinkTemp + settings.trDelta) / settings.slopeTr, 0.0002);
    EXPECT_NEAR(sd, 0.002, 0.0004);
}

TEST_F(SimBoard, NoiseIsGaussianAndUncorrelated) {
    settings.noise = 0.01;   // 33 counts of the +-10 V range
    Install();
    const long n = 200000;
    std::vector<uint16_t> raw(static_cast<size_t>(n));
    Sim::Analyzer()->GenerateChannel(0, BIP10VOLTS, 100000.0, raw.data(), n);
    std::vector<double> z;
    double mean = 0.0;
    for (uint16_t c : raw) mean += Volts(c, BIP10VOLTS) / double(n);
    for (uint16_t c : raw) z.push_back((Volts(c, BIP10VOLTS) - mean) / 0.01);
    double m2 = 0, m4 = 0, lag1 = 0, beyond2 = 0;
    for (size_t i = 0; i < z.size(); ++i) {
        m2 += z[i] * z[i];
        m4 += std::pow(z[i], 4);
        if (i > 0) lag1 += z[i] * z[i - 1];
        if (std::fabs(z[i]) > 2.0) ++beyond2;
    }
    m2 /= double(n);
    EXPECT_NEAR(m2, 1.0, 0.02);
    EXPECT_NEAR(m4 / double(n) / (m2 * m2), 3.0, 0.1);     // kurtosis of a normal law
    EXPECT_NEAR(lag1 / double(n), 0.0, 0.012);             // neighbours independent
    EXPECT_NEAR(beyond2 / double(n), 0.0455, 0.003);       // two-sided tail beyond 2 sigma
}

TEST_F(SimBoard, OpenInterlockAndMissingPortCurrentStopTheCurrent) {
    Install();
    PowerChannel1(4.0);
    StageOn(true);
    EXPECT_NEAR(Sim::Analyzer()->HeatingCurrent(), 4.0, 1e-3);
    Sim::Analyzer()->Fault().interlockOpen = true;
    EXPECT_EQ(Sim::Analyzer()->HeatingCurrent(), 0.0);
    Sim::Analyzer()->Fault().interlockOpen = false;
    EXPECT_NEAR(Sim::Analyzer()->HeatingCurrent(), 4.0, 1e-3);
    Sim::Analyzer()->Fault().noPortCurrent = true;
    EXPECT_EQ(Sim::Analyzer()->HeatingCurrent(), 0.0);
    uint16_t c = 0;
    ASSERT_EQ(cbAIn(0, 6, BIP10VOLTS, &c), NOERRORS);
    EXPECT_NEAR(Volts(c, BIP10VOLTS), 0.0, 0.001);
}

// The analyzer as the pulse routines drive it: the pulse-duration counter
// clocked in on lines 0 and 1 while load line 21 is high, the start strobe
// (line 20), the current command, and the stage (lines 13 and 14) closed with
// the power enable (line 12) in pulse mode (line 15).
class SimPulseTimer : public SimBoard {
protected:
    // Bank 2 with the supplies on (line 18).
    void PortC(uint8_t v) { ASSERT_EQ(cbDOut(0, FIRSTPORTCL, uint8_t(0x04 | v)), NOERRORS); }
    void LoadDuration(int counts) {
        PortC(0x20);
        for (int b = 15; b >= 0; --b) {
            const uint8_t d = uint8_t(((counts >> b) & 1) ? 2 : 0);
            for (uint8_t v : {d, uint8_t(d | 1), d}) ASSERT_EQ(cbDOut(0, FIRSTPORTA, v), NOERRORS);
        }
        PortC(0x00);
        ASSERT_EQ(Sim::Analyzer()->Regs().pdurCount, counts);
    }
    void Strobe() {
        PortC(0x00);
        PortC(0x10);
    }
    void Stage(bool on, bool pulseMode = true) {
        ASSERT_EQ(cbDOut(0, FIRSTPORTB, uint8_t((on ? 0x70 : 0x10) | (pulseMode ? 0x80 : 0))), NOERRORS);
    }
    // The K7's inverted command input: 10 V asks for no current.
    void Command(double amps) {
        uint16_t counts = 0;
        cbFromEngUnits(0, BIP10VOLTS, float(10.0 - 2.0 * amps), &counts);
        ASSERT_EQ(cbAOut(0, 0, BIP10VOLTS, counts), NOERRORS);
    }
    static double Amps() { return Sim::Analyzer()->HeatingCurrent(); }
};

// The pulse-duration counter times the pulse that follows a start strobe:
// the stage closed in pulse mode after the strobe stops by itself after the
// loaded duration; closed again without a new strobe, it carries its current
// until it is opened (the steady current between two surges); the next
// strobe times the next pulse. Out of pulse mode (the ageing current of power
// cycling) nothing is timed, and the strobe waits for the pulse-mode closing.
TEST_F(SimPulseTimer, OneStartStrobeTimesOnePulse) {
    Install();
    PowerChannel1(4.0);
    LoadDuration(100);   // 10 ms
    Strobe();
    Stage(true);
    EXPECT_NEAR(Amps(), 4.0, 1e-3);
    Clock::Advance(0.011);
    EXPECT_EQ(Amps(), 0.0) << "the strobed pulse runs out";
    Stage(false);
    Stage(true);
    Clock::Advance(0.05);
    EXPECT_NEAR(Amps(), 4.0, 1e-3) << "no strobe: not timed";
    Stage(false);
    Strobe();
    Stage(true);
    Clock::Advance(0.011);
    EXPECT_EQ(Amps(), 0.0) << "the next strobe times the next pulse";
    Stage(false);
    Strobe();
    Stage(true, false);
    Clock::Advance(0.05);
    EXPECT_NEAR(Amps(), 4.0, 1e-3) << "out of pulse mode: not timed";
    Stage(false, false);
    Stage(true);
    Clock::Advance(0.011);
    EXPECT_EQ(Amps(), 0.0) << "the strobe times the pulse-mode closing after it";
}

// However the strobed pulse ends (its duration run out, or the stage opened
// at its very end or before it, as the pulse routines switch off when their
// power scan is in), it was the strobe's one pulse: the next closing without
// a strobe carries its current. Wherever the clock stands when the board
// starts (the virtual clock starts at the machine's own monotonic reading),
// the same writes at the same times give the same current. A closing without
// current after the strobe (a supply check with the stage on) is no pulse
// and leaves the strobe to the pulse that follows it.
TEST_F(SimPulseTimer, TheClosingAfterAStrobedPulseIsNotTimedWhereverTheClockStands) {
    struct End {
        const char* how;
        double openAfter;   // s after the stage closed
    };
    const End ends[] = {{"ran out", 0.021}, {"opened at its end", 0.020}, {"opened before its end", 0.0105}};
    for (const End& end : ends) {
        for (int offsetUs = 0; offsetUs < 40; ++offsetUs) {
            SCOPED_TRACE(std::string(end.how) + ", the clock moved on by " + std::to_string(offsetUs) + " us");
            Clock::Advance(0.1 + offsetUs * 1e-6);
            Install();
            PowerChannel1(2.0);
            LoadDuration(200);   // 20 ms, the surges' duration
            Strobe();
            Stage(true);
            Clock::Advance(end.openAfter);
            Stage(false);
            Command(0.5);
            Stage(true);
            Clock::Advance(0.01);
            EXPECT_NEAR(Amps(), 0.5, 1e-3);
            Clock::Advance(0.05);
            EXPECT_NEAR(Amps(), 0.5, 1e-3) << "the steady current was timed as the pulse";
            Stage(false);
            Sim::Uninstall();
            if (HasFailure()) return;
        }
    }
    Install();
    PowerChannel1(0.0);
    LoadDuration(200);
    Strobe();
    Stage(true);
    Clock::Advance(0.03);
    Stage(false);
    Command(2.0);
    Stage(true);
    EXPECT_NEAR(Amps(), 2.0, 1e-3);
    Clock::Advance(0.021);
    EXPECT_EQ(Amps(), 0.0) << "the pulse after a closing without current is the strobed one";
}

// The board's readings depend on the times of the writes, not on where the
// clock stood when it started: a background scan of the Iport current at the
// surges' 62700 samples a second, polled every millisecond across a surge and
// the steady current after it, counts the same samples of the same values
// from any start.
TEST_F(SimPulseTimer, TheSameWritesAtTheSameTimesReadTheSameFromAnyStart) {
    settings.noise = 0.0002;
    auto run = [&](int offsetUs) {
        std::vector<long> counts;
        std::vector<uint16_t> samples(1200);
        Clock::Advance(0.25 + offsetUs * 1e-6);
        Install();
        PowerChannel1(2.0);
        LoadDuration(200);
        Strobe();
        const HGLOBAL mem = cbWinBufAlloc(long(samples.size()));
        long rate = 62700;
        EXPECT_EQ(cbAInScan(0, 6, 6, long(samples.size()), &rate, BIP10VOLTS, mem, BACKGROUND), NOERRORS);
        Stage(true);
        for (int ms = 1; ms <= 20; ++ms) {
            Clock::Advance(0.001);
            short status = 0;
            long count = 0, index = 0;
            cbGetIOStatus(0, &status, &count, &index, AIFUNCTION);
            counts.push_back(count);
        }
        Stage(false);
        cbWinBufToArray(mem, samples.data(), 0, long(samples.size()));
        cbWinBufFree(mem);
        Sim::Uninstall();
        return std::make_pair(counts, samples);
    };
    const auto first = run(0);
    for (int offsetUs : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987}) {
        const auto again = run(offsetUs);
        EXPECT_EQ(again.first, first.first) << "the clock moved on by " << offsetUs << " us";
        EXPECT_EQ(again.second, first.second) << "the clock moved on by " << offsetUs << " us";
    }
}

TEST_F(SimBoard, UsbTempModuleReadsAndFails) {
    settings.usbTemp[0] = 31.5;
    Install();
    float t = 0;
    ASSERT_EQ(cbTIn(Sim::kCyclerTempBoardNum, 0, CELSIUS, &t, 0), NOERRORS);
    EXPECT_FLOAT_EQ(t, 31.5f);
    Sim::CyclerTemp()->fail = true;
    EXPECT_NE(cbTIn(Sim::kCyclerTempBoardNum, 0, CELSIUS, &t, 0), NOERRORS);
}

TEST_F(SimBoard, SettingsFileGivesTheTruthItNames) {
    const Sim::Settings s = Sim::LoadSettings(WriteIni(
        "; the simulated instrument\r\n[thermal]\r\nSinkTemp=40.5\r\nTrDelta=-0.5\r\n"
        "[Channel3]\r\nDevType=6\r\nkfactor=-450 ; degC per volt\r\nCauerR=0.1, 0.5\r\nCauerC=0.01,2e-1\r\n"
        "Ideality=1.3\r\n[Channel4]\r\nPresent=False\r\n[Analyzer]\r\nNoise=0\r\nNoiseSeed=18446744073709551615\r\n"
        "[Radiometer]\r\nSerial=AB12\r\n"));
    EXPECT_DOUBLE_EQ(s.sinkTemp, 40.5);
    EXPECT_DOUBLE_EQ(s.trDelta, -0.5);
    EXPECT_DOUBLE_EQ(s.noise, 0.0);
    EXPECT_EQ(s.noiseSeed, 18446744073709551615ull);
    EXPECT_TRUE(s.channel[1].present);
    ASSERT_TRUE(s.channel[3].present);
    EXPECT_EQ(s.channel[3].devType, 6);
    EXPECT_DOUBLE_EQ(s.channel[3].kFactor, -450.0);
    EXPECT_EQ(s.channel[3].cauerR, (std::vector<double>{0.1, 0.5}));
    EXPECT_EQ(s.channel[3].cauerC, (std::vector<double>{0.01, 0.2}));
    EXPECT_DOUBLE_EQ(s.channel[3].ideality, 1.3);
    EXPECT_DOUBLE_EQ(s.channel[3].vj25, Sim::DeviceTruth{}.vj25);
    EXPECT_FALSE(s.channel[4].present);
    EXPECT_FALSE(s.channel[5].present);
    // No file: the defaults, one diode on channel 1.
    EXPECT_TRUE(Sim::LoadSettings(dir.filePath("none.ini")).channel[1].present);
}

TEST_F(SimBoard, SettingsMadeInCodeAreCheckedAsTheFileIs) {
    settings.channel[2].present = true;
    settings.channel[2].kFactor = 0.0;
    EXPECT_THROW(Install(), Sim::SettingsError);
    EXPECT_EQ(Sim::Analyzer(), nullptr);
    settings.channel[2].kFactor = -450.0;
    Install();
    Sim::DeviceTruth d;
    d.present = true;
    d.cauerR = {1.0, 2.0};
    EXPECT_THROW(Sim::Analyzer()->SetDevice(3, d), Sim::SettingsError);
    EXPECT_FALSE(Sim::Analyzer()->Truth().channel[3].present);
}
