// Arbitrary-waveform files and the custom duty-factor file on any bytes: a
// wave of 1 to 500 finite steps with a positive step duration, or refused
// with "Wavefile <name> error: <reason>"; duty factors between 0 and 1 or
// the defaults. The wave's vector is sized by the count only after the count
// is checked.
#include "FuzzTarget.h"

#include "server/analysis/modModel.h"

#include <QDir>

#include <cmath>

using namespace modModel;

namespace {

void Init() {
    auto& e = Engine();
    e.services.AppDataDir = kestrel::fuzz::Root() + "/";
    e.services.DataRoot = kestrel::fuzz::Root() + "/";
    QDir().mkpath(kestrel::fuzz::Root() + "/" + e.services.WaveformDir);
}

void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1) {
        kestrel::fuzz::WriteInput(Engine().services.WaveformDir + "wave.txt", bytes);
        std::vector<float> powers;
        int steps = 0;
        float dt = 0;
        QString msg;
        if (ReadWaveFile(powers, steps, dt, "wave.txt", msg)) {
            kestrel::fuzz::FuzzCheck(steps >= 1 && steps <= 500 && size_t(steps) == powers.size(),
                                     "a wave with a step count out of 1 to 500");
            kestrel::fuzz::FuzzCheck(dt > 0 && std::isfinite(dt), "a wave with a bad step duration");
            for (float p : powers) kestrel::fuzz::FuzzCheck(std::isfinite(p), "a wave with a power not finite");
        } else {
            kestrel::fuzz::FuzzCheck(msg.startsWith("Wavefile wave.txt error: ") && msg.size() > 25,
                                     "a refused wave without its reason");
        }
    } else {
        kestrel::fuzz::WriteInput("$$CustomDutyFactors.dat", bytes);
        QString err;
        int count = 0;
        okCustomDutyFactors(err, count);
        kestrel::fuzz::FuzzCheck(count >= 0 && count <= 10, "a count of duty factors out of 0 to 10");
        for (float d : Engine().dutyFactors)
            kestrel::fuzz::FuzzCheck(d >= 0.0001f && d <= 0.9999f, "a duty factor out of 0.0001 to 0.9999");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_wave_file, Init, FuzzOne)
