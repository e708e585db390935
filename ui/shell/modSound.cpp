/*
 * Passes each sound on to the platform layer only when the NT flag in modGlobals is set; otherwise
 * the call returns silently.
 */
#include "ui/shell/modSound.h"

#include "platform/sound/Sound.h"
#include "ui/shell/modGlobals.h"

namespace modSound {

namespace {
bool CanSound() { return modGlobals::G().gOSInfo.IsNT; }
} // namespace

void PlayTone(float frequency, float ticks) {
    if (!CanSound()) return;
    // A tone that fails is ignored, so it cannot interrupt the caller.
    try {
        Sound::PlayBeep(frequency, ticks);
    } catch (...) {
    }
}

void AlertBeep() {
    if (CanSound()) Sound::AlertBeep();
}
void CompletionSound() {
    if (CanSound()) Sound::CompletionSound();
}
void ErrorSound() {
    if (CanSound()) Sound::ErrorSound();
}
void WarningSound() {
    if (CanSound()) Sound::WarningSound();
}

} // namespace modSound
