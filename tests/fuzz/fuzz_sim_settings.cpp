// Simulator.ini on any file: the settings are read, or refused with a
// SettingsError whose every reason names the file; settings that were
// accepted pass their own checks.
#include "FuzzTarget.h"

#include "sim/SimIni.h"
#include "sim/SimSettings.h"

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    const QString path = kestrel::fuzz::WriteInput(QStringLiteral("Simulator.ini"), data, size);
    try {
        const auto settings = Sim::LoadSettings(path);
        kestrel::fuzz::FuzzCheck(Sim::Check(settings).empty(), "accepted settings fail their checks");
    } catch (const Sim::SettingsError& e) {
        kestrel::fuzz::FuzzCheck(!e.Messages().isEmpty(), "a refusal without a reason");
        for (const QString& m : e.Messages())
            kestrel::fuzz::FuzzCheck(m.contains(QLatin1String("Simulator.ini")), "a reason without the file");
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_sim_settings, Init, FuzzOne)
