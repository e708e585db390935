/*
 * Checks sounds by the list of tones that Sound records, each a frequency in Hz and a length in
 * ms. That list is shared by the whole process and keeps growing, so it is cleared before each
 * test and again wherever a test compares a second sound. Tests that measure duration switch Clock
 * to virtual time before taking the start time and back to real time afterwards.
 */
#include "platform/sound/Sound.h"

#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

using Sound::Tone;

namespace {

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { Sound::ClearRecorded(); }
};

TEST_F(SoundTest, TicksBecomeMilliseconds)
{
    // A tick is about 54.9 ms and the result is rounded: 4 ticks give 220, 15 give 824 and 1 gives
    // 55.
    Sound::PlayBeep(450, 4);
    Sound::PlayBeep(40, 15);
    Sound::PlayBeep(1000.5f, 1);   // 1000.5 Hz: half to even
    Sound::AlertBeep();
    EXPECT_EQ(Sound::Recorded(), (QList<Tone>{{450, 220}, {40, 824}, {1000, 55}, {450, 220}}));
}

TEST_F(SoundTest, RiseToneIsOneRisingSweep)
{
    Sound::RiseTone();
    const QList<Tone> t = Sound::Recorded();
    // Twenty tones 150 Hz apart run from 100 to 2950 Hz: 100 + 19 * 150 = 2950.
    ASSERT_EQ(t.size(), 20);
    EXPECT_EQ(t.front(), (Tone{100, 13}));
    EXPECT_EQ(t[1], (Tone{250, 15}));
    EXPECT_EQ(t.back(), (Tone{2950, 22}));
    Sound::ClearRecorded();
    Sound::DoubleRiseTone();
    // The double tone is the same sweep twice, with nothing recorded in between.
    EXPECT_EQ(Sound::Recorded(), t + t);
}

TEST_F(SoundTest, FailToneEndsWithALowTone)
{
    Sound::FailTone();
    const QList<Tone> t = Sound::Recorded();
    ASSERT_EQ(t.size(), 50);
    EXPECT_EQ(t.front(), (Tone{3000, 22}));
    // The sweep takes the first 49 entries; the closing tone equals PlayBeep(40, 15).
    EXPECT_EQ(t[48], (Tone{120, 13}));
    EXPECT_EQ(t.back(), (Tone{40, 824}));
}

int TotalMs(const QList<Tone>& tones)
{
    int ms = 0;
    for (const Tone& t : tones)
        ms += t.ms;
    return ms;
}

TEST_F(SoundTest, AlarmToneIsTenFastSweepsWithTwoPauses)
{
    Clock::UseVirtual(true);
    const double t0 = Clock::Monotonic();
    Sound::AlarmTone();
    const double took = Clock::Monotonic() - t0;
    Clock::UseVirtual(false);
    const QList<Tone> t = Sound::Recorded();
    // Ten sweeps of 20 tones, so index 19 ends the first sweep and index 20 starts the second at
    // the top again.
    ASSERT_EQ(t.size(), 200);
    EXPECT_EQ(t.front(), (Tone{3000, 9}));
    EXPECT_EQ(t[19], (Tone{150, 6}));
    EXPECT_EQ(t[20], (Tone{3000, 9}));
    // Without a device every tone is waited out, then the two half seconds.
    EXPECT_NEAR(took, TotalMs(t) / 1000.0 + 1.0, 1e-6);
    Sound::ClearRecorded();
    Sound::WarningSound();
    EXPECT_EQ(Sound::Recorded(), t);
}

// Without an audio device (here: silent) a tone still holds its caller for the
// tone's length, as the speaker did; on the virtual clock that costs no time.
TEST_F(SoundTest, SilentTonesLastTheirDuration)
{
    Clock::UseVirtual(true);
    struct Case {
        const char* name;
        void (*play)();
    };
    const Case cases[] = {
        {"RiseTone", [] { Sound::RiseTone(); }},
        {"FailTone", [] { Sound::FailTone(); }},
        {"DoubleRiseTone", [] { Sound::DoubleRiseTone(); }},
        {"AlertBeep", [] { Sound::AlertBeep(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sum below must cover this sound alone, not those of earlier cases.
        Sound::ClearRecorded();
        const double t0 = Clock::Monotonic();
        c.play();
        const double took = Clock::Monotonic() - t0;
        // With nothing recorded, a duration of zero would match a sum of zero and the case would
        // pass without testing anything.
        ASSERT_FALSE(Sound::Recorded().isEmpty());
        EXPECT_NEAR(took, TotalMs(Sound::Recorded()) / 1000.0, 1e-6);
    }
    Clock::UseVirtual(false);
}

} // namespace
