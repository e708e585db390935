#include "server/core/modSounds.h"

#include "platform/sound/Sound.h"
#include "server/core/ServerState.h"

// The tones themselves (their sweeps, lengths and pauses) are the ones of
// platform/sound; the server only decides whether they sound: outside the
// NT family every tone is silent and only the alarm's pauses remain.
namespace modSounds {

namespace {
bool Sounding() { return State().Core.IsNTFamily; }
} // namespace

void PlayBeep(float freq, float ticks) {
    if (!Sounding()) return;
    Sound::PlayBeep(freq, ticks);
}

void AlarmTone() { Sound::AlarmTone(Sounding()); }

void FailTone() { Sound::FailTone(Sounding()); }

void RiseTone() { Sound::RiseTone(Sounding()); }

void DoubleRiseTone() { Sound::DoubleRiseTone(Sounding()); }

} // namespace modSounds
