// Tones in place of the PC speaker: a sine tone of a frequency and length,
// played through ALSA's "default" device when the build has ALSA and a device
// opens, silent otherwise. KESTREL_SILENT=1 disables playback, and so does the
// virtual clock (a fast simulated run must not sit through tones). Every tone is
// recorded (also when silent) so tests can check what would have sounded.
//
// Beep blocks its caller for the tone's length, as the speaker did: while the
// device plays it, or, without a device (or silent), by holding the caller for
// that time (no event loop runs; on the virtual clock time simply moves on).
// A device that stops taking samples is given up after a short grace time.
//
// The tone tables of both programs live here, once; the server's alarm tones
// (modSounds) play these same sequences.
#pragma once

#include <QList>

namespace Sound {

struct Tone {
    int freqHz;
    int ms;
    bool operator==(const Tone& o) const { return freqHz == o.freqHz && ms == o.ms; }
};

void Beep(int freqHz, int ms);

// Tones sounded so far (in order), and a fresh start for tests.
QList<Tone> Recorded();
void ClearRecorded();

// Tone lengths in ticks of the PC's 18.2 Hz timer (54.945 ms a tick).
// Frequency rounded to whole hertz, length ticks x 54.945 ms rounded to whole
// milliseconds, halves to even in both.
void PlayBeep(float freq, float ticks);

// The server's alarm tones. ln(f) / d ticks per sweep step. With sounding
// False no tone is sounded or recorded and the routine returns at once, except
// that AlarmTone still makes its two pauses.
void AlarmTone(bool sounding = true);        // 2 x (5 falling sweeps 3000..150 step 150, d 50), Wait(0.5) after each group
void FailTone(bool sounding = true);         // falling sweep 3000..120 step 60 (d 20), then 40 Hz for 15 ticks
void RiseTone(bool sounding = true);         // rising sweep 100..2950 step 150 (d 20)
void DoubleRiseTone(bool sounding = true);   // RiseTone twice

// The operator program's sounds (same sweeps, its own names; no pauses).
void AlertBeep();        // 450 Hz for 4 ticks
void CompletionSound();  // RiseTone twice
void ErrorSound();       // FailTone
void WarningSound();     // 10 falling sweeps 3000..150 step 150 (d 50)

} // namespace Sound
