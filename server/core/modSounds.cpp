#include "server/core/modSounds.h"

#include "platform/clock/Clock.h"
#include "platform/sound/Sound.h"
#include "server/core/ServerState.h"

#include <cmath>

namespace modSounds {

void PlayBeep(float freq, float ticks) {
    if (!State().Core.IsNTFamily) return;
    Sound::PlayBeep(freq, ticks);
}

namespace {
void Sweep(int from, int to, int step, double d) {
    if (step > 0)
        for (int f = from; f <= to; f += step) PlayBeep(float(f), float(std::log(double(f)) / d));
    else
        for (int f = from; f >= to; f += step) PlayBeep(float(f), float(std::log(double(f)) / d));
}
} // namespace

void AlarmTone() {
    for (int g = 0; g < 2; ++g) {
        for (int s = 0; s < 5; ++s) Sweep(3000, 150, -150, 50.0);
        Clock::Wait(0.5);
    }
}

void FailTone() {
    Sweep(3000, 120, -60, 20.0);
    PlayBeep(40.0f, 15.0f);
}

void RiseTone() { Sweep(100, 2950, 150, 20.0); }

void DoubleRiseTone() {
    RiseTone();
    RiseTone();
}

} // namespace modSounds
