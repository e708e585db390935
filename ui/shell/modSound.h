// The operator program's tone patterns (alert beep, completion fanfare, error
// and warning sounds), built from single tones in ticks of the PC timer
// (54.945 ms). They sound only where the program-wide system description says
// the system has the tone function (its NT-family flag); each pattern blocks
// until its last tone has ended. The tones themselves are platform/sound's.
#pragma once

namespace modSound {

// One tone: frequency rounded to whole hertz, ticks x 54.945 ms rounded to
// whole milliseconds (halves to even).
void PlayTone(float frequency, float ticks);
void AlertBeep();
void CompletionSound();
void ErrorSound();
void WarningSound();

} // namespace modSound
