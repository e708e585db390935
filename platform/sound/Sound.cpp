#include "platform/sound/Sound.h"

#include "platform/clock/Clock.h"

#include <QtGlobal>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#ifdef KESTREL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace Sound {

namespace {

std::mutex gMutex;
QList<Tone> gRecorded;

bool Silent()
{
    const QByteArray v = qgetenv("KESTREL_SILENT").trimmed();
    return !v.isEmpty() && v != "0";
}

#ifdef KESTREL_HAVE_ALSA

constexpr unsigned kRate = 44100;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The one playback stream, opened at the first tone and kept, so the steps of
// a sweep follow each other without gaps.
struct Player {
    snd_pcm_t* pcm = nullptr;
    bool failed = false;
    double phase = 0;

    bool Open()
    {
        if (pcm)
            return true;
        if (failed)
            return false;
        snd_lib_error_set_handler(QuietAlsa);
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 ||
            snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate,
                               1, 60000) < 0) {
            Drop();
            return false;
        }
        return true;
    }

    void Drop()
    {
        if (pcm)
            snd_pcm_close(pcm);
        pcm = nullptr;
        failed = true;   // no second try: every later tone is silent
    }

    // True when the device took the whole tone.
    bool Play(int freq, int ms)
    {
        if (!Open())
            return false;
        const int frames = int(qint64(kRate) * ms / 1000);
        std::vector<qint16> buf(static_cast<size_t>(frames));
        const double step = 2 * M_PI * freq / kRate;
        for (int i = 0; i < frames; ++i) {
            buf[size_t(i)] = qint16(std::sin(phase) * 9000);
            phase = std::fmod(phase + step, 2 * M_PI);
        }
        // Allowed time: the tone itself and a grace period for the device.
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::milliseconds(ms + 250);
        int done = 0;
        while (done < frames) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, buf.data() + done, snd_pcm_uframes_t(frames - done));
            if (n == -EAGAIN) {
                if (clock::now() >= deadline) {
                    Drop();
                    return false;
                }
                snd_pcm_wait(pcm, 20);
                continue;
            }
            if (n < 0) {
                if (snd_pcm_recover(pcm, int(n), 1) < 0) {
                    Drop();
                    return false;
                }
                continue;
            }
            done += int(n);
        }
        return true;
    }
};

Player gPlayer;

#endif

// A tone that no device plays still takes its time: the caller is held for
// it without running the event loop, as the speaker held it. The virtual
// clock (on the main thread) just moves on by that time.
void HoldFor(int ms)
{
    if (Clock::IsVirtual() && Clock::OnMainThread())
        Clock::Advance(ms / 1000.0);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Sweep(int from, int to, int step, double d, bool sounding)
{
    if (!sounding)
        return;
    for (int f = from; step > 0 ? f <= to : f >= to; f += step)
        PlayBeep(float(f), float(std::log(double(f)) / d));
}

} // namespace

void Beep(int freqHz, int ms)
{
    if (ms <= 0) {
        std::lock_guard<std::mutex> lock(gMutex);
        gRecorded.push_back({freqHz, ms});
        return;
    }
    bool played = false;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gRecorded.push_back({freqHz, ms});
        // Under the virtual clock a run must not sit through real tones.
#ifdef KESTREL_HAVE_ALSA
        if (freqHz > 0 && !Silent() && !Clock::IsVirtual())
            played = gPlayer.Play(freqHz, ms);
#endif
    }
    if (!played)
        HoldFor(ms);
}

QList<Tone> Recorded()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gRecorded;
}

void ClearRecorded()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gRecorded.clear();
}

void PlayBeep(float freq, float ticks)
{
    const int f = int(std::nearbyint(double(freq)));
    const int ms = int(std::nearbyint(double(ticks) * 54.945));
    Beep(f, ms);
}

void AlarmTone(bool sounding)
{
    for (int group = 0; group < 2; ++group) {
        for (int sweep = 0; sweep < 5; ++sweep)
            Sweep(3000, 150, -150, 50, sounding);
        Clock::Wait(0.5);
    }
}

void FailTone(bool sounding)
{
    Sweep(3000, 120, -60, 20, sounding);
    if (sounding)
        PlayBeep(40, 15);
}

void RiseTone(bool sounding)
{
    Sweep(100, 3000, 150, 20, sounding);
}

void DoubleRiseTone(bool sounding)
{
    RiseTone(sounding);
    RiseTone(sounding);
}

void AlertBeep()
{
    PlayBeep(450, 4);
}

void CompletionSound()
{
    DoubleRiseTone();
}

void ErrorSound()
{
    FailTone();
}

void WarningSound()
{
    for (int sweep = 0; sweep < 10; ++sweep)
        Sweep(3000, 150, -150, 50, true);
}

} // namespace Sound
