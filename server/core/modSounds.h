// The server's alarm tones (sweeps of short beeps).
#pragma once

namespace modSounds {
void AlarmTone();
void FailTone();
void RiseTone();
void DoubleRiseTone();
void PlayBeep(float freq, float ticks);
} // namespace modSounds
