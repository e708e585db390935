/*
 * Checks the message builders of modMessages, the memory report file and the tone sweeps of
 * modSounds against exact texts and numbers. The builders take much of their input from the shared
 * server state, so a test first sets warning codes, flags and port readings there and then
 * compares the text that comes back. One long table covers most texts, with the state reset before
 * each row. The sound tests read the recorded tones and the virtual clock, so they need no audio
 * device and can check blocking times to a microsecond.
 */
#include "CoreTestSupport.h"

#include "server/core/CoreEnums.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace {

// The helpers are public because the table's lambdas call them through a MessagesTest reference; a
// test class derived from this one could not reach protected members that way.
class MessagesTest : public CoreTest {
public:
    // Fills readings 1, 2, 5 and 6 and leaves the others alone. In the excess-supply rows v6 is
    // the divisor, so the last row passes 0 for it to pin the answer as 0V instead of an infinite
    // value.
    void Reads(float v1, float v2, float v5, float v6) {
        auto& p = State().Instr.PortReads;
        p.at<float>(1) = v1;
        p.at<float>(2) = v2;
        p.at<float>(5) = v5;
        p.at<float>(6) = v6;
    }
    // The flags steer the wording: with bit 1 of PortCurrentFlags set, flags 0, 0 give a text
    // about Vport and flags 1, 1 one about Iport.
    void Flags(int f3, int f6) {
        State().Instr.DevTypeFlags.at<int16_t>(3) = int16_t(f3);
        State().Instr.DevTypeFlags.at<int16_t>(6) = int16_t(f6);
    }
};

TEST_F(MessagesTest, BuildersTable) {
    // Setup and build are stored as functions because both must run after the loop's reset; a text
    // built while the table is being filled would not see its row's state.
    const struct {
        const char* name;
        std::function<void(MessagesTest&)> setup;
        std::function<QString()> build;
        const char* text;
    } cases[] = {
        {"no pulse, no current", [](MessagesTest&) {}, [] { return modMessages::NoPulseMsg(); },
         "No Power Pulse Generated."},
        {"no surge pulse, I port limited",
         [](MessagesTest& t) {
             // The surge type turns "No Power Pulse" into "No Surge Pulse"; the flags and readings
             // below bring in the second sentence.
             State().Core.CurTestType = kTestSurge;
             State().Sys.CurrLo = 0.03f;
             t.Flags(1, 1);
             t.Reads(5.5f, 0, 5.0f, 2.0f);
         },
         [] { return modMessages::NoPulseMsg(); },
         "No Surge Pulse Generated. I port voltage is limited by external supply. "},
        {"no pulse, V-to-I difference limited",
         [](MessagesTest& t) {
             // The same CurrLo as in the row above, but with both flags 0 the text speaks of the
             // difference between the ports: reading 1 less reading 5 is 2.5 here.
             State().Sys.CurrLo = 0.03f;
             t.Flags(0, 0);
             t.Reads(3.0f, 1.0f, 0.5f, 0);
         },
         [] { return modMessages::NoPulseMsg(); },
         "No Power Pulse Generated. V port-to-I port voltage difference limited by external supply. "},
        {"span text with TC value and Tj value",
         [](MessagesTest&) {
             // Code 3 makes TestWarningMsg return the span text, whose details come from the
             // separate flag word below.
             State().Msg.TestWarningCode = 3;
             // 10 is 8 + 2, and these two bits name the TC value and the Tj value. The sentences
             // do not follow bit order: the next row sets all four bits, and there these two come
             // first.
             State().Msg.TjSpanErrorFlags = 10;
         },
         [] { return modMessages::TestWarningMsg(); },
         "Error: Tj lookup-table has insufficient span for recalibration - TC value out of range. "
         "Tj value out of range. "},
        {"span text, all four bits", [](MessagesTest&) { State().Msg.TjSpanErrorFlags = 15; },
         [] { return modMessages::TjTableSpanMsg(); },
         "Error: Tj lookup-table has insufficient span for recalibration - TC value out of range. "
         "Tj value out of range. Vj value out of range. TC delta out of range. "},
        {"Tj limit rounded", [](MessagesTest&) {}, [] { return modMessages::TjLimitExceededMsg(150.6f); },
         "Test aborted: junction temperature limit exceeded. Junction temperature measured at 151 \xC2\xB0" "C"},
        {"warning code 1", [](MessagesTest&) { State().Msg.TestWarningCode = 1; },
         [] { return modMessages::TestWarningCodeMsg(); },
         "Tj measurement delay may be too high.  Check Tj plot and correct measurement delay if necessary. "},
        {"warning code 6", [](MessagesTest&) { State().Msg.TestWarningCode = 6; },
         [] { return modMessages::TestWarningCodeMsg(); },
         "Tj measurement delay may be too low.  Check Tj plot and correct measurement delay if necessary. "},
        {"warning code 2", [](MessagesTest&) { State().Msg.TestWarningCode = 2; },
         [] { return modMessages::TestWarningCodeMsg(); },
         "Tj reading may have excessive noise or too-low measurement delay.  Check Tj plot, determine "
         "cause, and correct problem if necessary. "},
        {"warning code 4", [](MessagesTest&) { State().Msg.TestWarningCode = 4; },
         [] { return modMessages::TestWarningCodeMsg(); },
         "Delta Tj (Tj - Tr) is low - increase power to improve data accuracy."},
        {"warning code 5", [](MessagesTest&) { State().Msg.TestWarningCode = 5; },
         [] { return modMessages::TestWarningCodeMsg(); }, "Warning: delta Tj is low on some channels."},
        {"warning code 9", [](MessagesTest&) { State().Msg.TestWarningCode = 9; },
         [] { return modMessages::TestWarningCodeMsg(); }, ""},
        {"corrupt channel", [](MessagesTest&) {}, [] { return modMessages::TjChannelCorruptMsg(); },
         "Tj sense channel data is corrupt (Tj < -10 \xC2\xB0" "C). Check Tj channel connections.  "
         "Tj sense current level may be insufficient. "},
        {"no V port current and low I port voltage",
         [](MessagesTest& t) {
             // 3 sets bits 1 and 2, so both sentences are expected, joined in this order. The two
             // blanks after the first one are part of the text.
             t.Flags(0, 0);
             State().Msg.PortCurrentFlags = 3;
         },
         [] { return modMessages::TestWarningMsg(); },
         "No Vport current. Check connection to test device and external power supply.  "
         "I port voltage is close to zero. Increase the external power supply voltage and/or current limits. "},
        {"no I port current",
         [](MessagesTest& t) {
             // Bit 1 alone, now with flags 1, 1: the same sentence as above but for Iport, and
             // nothing about a low voltage.
             t.Flags(1, 1);
             State().Msg.PortCurrentFlags = 1;
         },
         [] { return modMessages::NoPortCurrentMsg(); },
         "No Iport current. Check connection to test device and external power supply.  "},
        {"oscillation outside pulse tests", [](MessagesTest&) { State().Core.CurTestType = kTestResist; },
         [] { return modMessages::OscillationMsg(false); },
         "Power oscillations detected at lowest servo gain level. Check device connection and powered operation. "},
        {"oscillation in a pulse test", [](MessagesTest&) { State().Core.CurTestType = kTestPulse; },
         [] { return modMessages::OscillationMsg(false); },
         "Power oscillations detected! Check power-on graphs; retest to modify servo gain or terminate tests. "},
        {"oscillation detail", [](MessagesTest&) { State().Instr.ServoGain = 12; },
         [] { return modMessages::OscillationDetailMsg(0.25f, 3.456f); },
         "Power oscillations have been detected at 0.25 seconds with a current of  3.46 amps and a gain of 12. "},
        {"Tr out of range", [](MessagesTest&) {}, [] { return modMessages::TrOutOfRangeMsg(); },
         "Primary reference thermocouple (Tr) reading is out of range (0 - 200 C).  Tr is required for this procedure. "},
        {"gain not set", [](MessagesTest&) {}, [] { return modMessages::GainNotSetMsg(); },
         "Gain has not been set. Please do Resistance test first. "},
        {"excess supply, plain device",
         [](MessagesTest& t) {
             // 76.5 is 90 % of this limit of 85. Divided by reading 6 it gives 15.3, and with 12 -
             // 2 = 10 added the sum is 25.3, which the text shows as 25V.
             State().Sys.StagePowerLimit = 85;
             t.Flags(0, 0);
             t.Reads(12.0f, 0, 2.0f, 5.0f);   // 10 + 76.5 / 5
         },
         [] { return modMessages::ExcessSupplyVoltageMsg(); },
         "External supply voltage is excessive when over 25V for this power level. "
         "Reduce power supply voltage and restart test. "},
        {"excess supply, thermal test die capped by the voltage limit",
         [](MessagesTest& t) {
             // CurrHi enters the product that comes to 103; the voltage limit set on the next line
             // then caps the result at 50.
             State().Sys.CurrHi = 10;
             State().Sys.SysParams.set(kSp_VoltLimit, Variant(50.0));
             State().Setup.SetupVals.set(1, Variant(int16_t(11)));
             t.Flags(1, 1);
             t.Reads(12.0f, 0, 2.0f, 1.0f);   // 10 * 10 / 1 + 3 = 103 -> 50
         },
         [] { return modMessages::ExcessSupplyVoltageMsg(); },
         "External supply voltage is excessive when over 50V for this power level. "
         "Reduce power supply voltage and restart test. "},
        {"excess supply, other configured device",
         [](MessagesTest& t) {
             // Again 90 % of the limit counts, 27 of 30. Here reading 5 is added as it is, without
             // a difference: 13.5 + 1.5 = 15.
             State().Sys.StagePowerLimit = 30;
             State().Setup.SetupVals.set(1, Variant(int16_t(3)));
             t.Flags(0, 1);
             t.Reads(0, 0, 1.5f, 2.0f);   // 27 / 2 + 1.5 = 15
         },
         [] { return modMessages::ExcessSupplyVoltageMsg(); },
         "External supply voltage is excessive when over 15V for this power level. "
         "Reduce power supply voltage and restart test. "},
        {"excess supply with zero current", [](MessagesTest& t) { t.Reads(1, 0, 0, 0); },
         [] { return modMessages::ExcessSupplyVoltageMsg(); },
         "External supply voltage is excessive when over 0V for this power level. "
         "Reduce power supply voltage and restart test. "},
    };
    // The reset keeps one row's codes and flags from leaking into the next, so rows can be added
    // or moved freely. A row must therefore set everything its text depends on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetServerState();
        c.setup(*this);
        // toStdString gives UTF-8, which is why the table spells the degree sign as the bytes C2
        // B0. Those literals are split before the C, which would otherwise be read as a further
        // hex digit of the escape.
        EXPECT_EQ(c.build().toStdString(), c.text);
    }
}

// NoPortCurrentMsg remembers between calls that it gave a message, so the order and number of
// calls here matter. An extra call would use up the single blank.
TEST_F(MessagesTest, PortMessageIsReplacedOnceByABlank) {
    State().Msg.PortCurrentFlags = 1;
    EXPECT_FALSE(modMessages::NoPortCurrentMsg().isEmpty());
    State().Msg.PortCurrentFlags = 0;
    // The first call after the flag clears gives one blank, which differs from the old text and
    // from "nothing to say"; the second call gives the empty string.
    EXPECT_EQ(modMessages::NoPortCurrentMsg(), " ");
    EXPECT_EQ(modMessages::NoPortCurrentMsg(), "");
}

// Units step by 1024: 1023 stays in bytes and 1536 / 1024 shows as 1.5 KB. Whole results carry no
// decimals, and 1024 to the fourth power, beyond the GB range, gives an empty text.
TEST(FormatBytesTest, Table) {
    EXPECT_EQ(modMessages::FormatBytes(1023), "1023 bytes");
    EXPECT_EQ(modMessages::FormatBytes(1536), "1.5 KB");
    EXPECT_EQ(modMessages::FormatBytes(1048576), "1 MB");
    EXPECT_EQ(modMessages::FormatBytes(1073741824ull), "1 GB");
    // The ull suffix keeps the product of 3221225472 from being computed in a 32-bit signed int,
    // which it would overflow.
    EXPECT_EQ(modMessages::FormatBytes(3ull * 1073741824ull / 2), "1.5 GB");
    EXPECT_EQ(modMessages::FormatBytes(1099511627776ull), "");
}

TEST_F(MessagesTest, MemoryReportIsWrittenAnewThenAppended) {
    modMessages::LogMemoryStatus(false);
    modMessages::LogMemoryStatus(true);
    const QStringList lines = QString::fromLatin1(ReadBytes(AppDir() + "TestLogs/MemoryInfo.txt")).split("\r\n");
    // One report has ten line ends: heading, rule, seven value lines and a blank line. Two reports
    // thus split into 21 pieces, and the second heading stands at index 10.
    ASSERT_GE(lines.size(), 20);
    EXPECT_EQ(lines[0], "Initialized DAS Memory Status:");
    EXPECT_EQ(lines[1], QString(33, '-'));
    EXPECT_TRUE(lines[2].startsWith("Total physical memory:  "));
    EXPECT_TRUE(lines[2].endsWith("% Free)"));
    EXPECT_TRUE(lines[8].startsWith("Memory Load:            "));
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "Memory Status during RC Optimization:");
    // A further call without append must drop both earlier reports, so the phrase that each
    // heading holds once is found just once.
    modMessages::LogMemoryStatus(false);
    EXPECT_EQ(QString::fromLatin1(ReadBytes(AppDir() + "TestLogs/MemoryInfo.txt")).count("Memory Status"), 1);
}

// The report replaces the file whole, appended or anew: a reader that opened
// the file before keeps reading the file as it was, and the new file holds
// the earlier reports (when appended) and the whole new one.
TEST_F(MessagesTest, MemoryReportReplacesTheFileWhole) {
    const QString path = AppDir() + "TestLogs/MemoryInfo.txt";
    const QByteArray old = "Initialized DAS Memory Status:\r\nearlier report\r\n\r\n";
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "appended" : "anew");
        // WriteBytes creates no folders, so the log folder has to exist before the old report is
        // planted.
        ASSERT_TRUE(QDir().mkpath(AppDir() + "TestLogs"));
        WriteBytes(path, old);
        QFile reader(path);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        modMessages::LogMemoryStatus(append);
        // The reader was opened before the report was written. Had the file been truncated and
        // rewritten in place, this handle would see the new content instead of the old bytes.
        EXPECT_EQ(reader.readAll(), old);
        const QByteArray now = ReadBytes(path);
        // Both the old text and a new report start with the same heading, but the old one goes on
        // with "earlier report", so the whole of it is found only after an append.
        EXPECT_EQ(now.startsWith(old), append);
        const QByteArray report = append ? now.mid(old.size()) : now;
        EXPECT_TRUE(report.startsWith(append ? "Memory Status during RC Optimization:\r\n"
                                             : "Initialized DAS Memory Status:\r\n"))
            << report.constData();
        EXPECT_EQ(report.count("\r\n"), 10);
        EXPECT_TRUE(report.endsWith("%\r\n\r\n")) << report.constData();
    }
}

TEST_F(MessagesTest, TonesAreTheSweeps) {
    State().Core.IsNTFamily = true;
    const double t0 = Clock::Monotonic();
    modSounds::RiseTone();
    const double took = Clock::Monotonic() - t0;
    auto tones = Sound::Recorded();
    // An assertion, not an expectation: first() and last() below must not be called on an empty
    // list.
    ASSERT_EQ(tones.size(), 20);
    // The sweep blocks for its duration also without an audio device.
    int ms = 0;
    for (const Sound::Tone& t : tones) ms += t.ms;
    // The virtual clock advances by the tones' own lengths, so the sum in milliseconds and the
    // elapsed time agree almost exactly.
    EXPECT_NEAR(took, ms / 1000.0, 1e-6);
    EXPECT_EQ(tones.first().freqHz, 100);
    // 4.605 / 20 = 0.2303 ticks, times 54.945 is 12.65 ms, rounded to 13.
    EXPECT_EQ(tones.first().ms, 13);   // ln(100) / 20 ticks of 54.945 ms
    EXPECT_EQ(tones.last().freqHz, 2950);
    // Recorded tones pile up until cleared; without this the next count would be 70 instead of 50.
    Sound::ClearRecorded();
    modSounds::FailTone();
    tones = Sound::Recorded();
    ASSERT_EQ(tones.size(), 50);
    EXPECT_EQ(tones.last(), (Sound::Tone{40, 824}));
    Sound::ClearRecorded();
    modSounds::AlarmTone();
    EXPECT_EQ(Sound::Recorded().size(), 200);
    Sound::ClearRecorded();
    modSounds::DoubleRiseTone();
    // Two rises of 20 tones each.
    EXPECT_EQ(Sound::Recorded().size(), 40);
}

// Without the NT family flag no tone may be recorded, yet the alarm still lets its pauses pass on
// the clock, while FailTone adds no time at all.
TEST_F(MessagesTest, TonesAreSilentOutsideTheirPlatform) {
    State().Core.IsNTFamily = false;
    const double t0 = Clock::Monotonic();
    modSounds::AlarmTone();
    modSounds::FailTone();
    EXPECT_TRUE(Sound::Recorded().isEmpty());
    EXPECT_NEAR(Clock::Monotonic() - t0, 1.0, 1e-6);   // only the alarm's two pauses
}

} // namespace
