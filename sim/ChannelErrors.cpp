/*
 * Supplies two preset tables of input errors, overlays the settings on whichever table the caller
 * passes, and checks the result. Reading and checking both walk the inputs through ForEachInput,
 * so an input added there gets its keys and its checks together.
 */
#include "sim/ChannelErrors.h"

#include <cmath>

namespace Sim {

namespace {

const QString kSection = QStringLiteral("ChannelErrors");

// Each input by its key name.
template <typename F>
void ForEachInput(ChannelErrors& e, F f) {
    f(QStringLiteral("VportV"), e.vportV);
    f(QStringLiteral("VportIHi"), e.vportIHi);
    f(QStringLiteral("VportILo"), e.vportILo);
    f(QStringLiteral("IportV"), e.iportV);
    f(QStringLiteral("IportIHi"), e.iportIHi);
    f(QStringLiteral("IportILo"), e.iportILo);
    // The channel number is the index, so element 0 of the array has no key and is never visited.
    for (int ch = 1; ch <= 8; ++ch) f(QStringLiteral("Sense") + QString::number(ch), e.sense[size_t(ch)]);
    f(QStringLiteral("Ts"), e.ts);
    f(QStringLiteral("Tr"), e.tr);
    f(QStringLiteral("Tt"), e.tt);
}

} // namespace

ChannelErrors UncalibratedChannelErrors() {
    ChannelErrors e;
    e.vportV.gain = 0.003;
    e.vportIHi.gain = -0.0025;
    e.vportILo.gain = 0.002;
    e.iportV.gain = -0.003;
    e.iportIHi.gain = 0.0035;
    e.iportILo.gain = -0.002;
    // The leading 0 fills the unused slot, letting sense[ch] be indexed by channel number.
    const double sense[9] = {0, 0.001, -0.0015, 0.002, -0.001, 0.0005, -0.002, 0.0015, -0.0005};
    for (int ch = 1; ch <= 8; ++ch) e.sense[size_t(ch)].gain = sense[ch];
    e.ts.gain = 0.003;
    e.tr.gain = -0.002;
    e.tt.gain = 0.0025;
    return e;
}

// Each gain keeps the sign it has in the uncalibrated table but is much smaller; the sense
// channels keep exactly a fifth, such as 0.001 down to 0.0002.
ChannelErrors FactoryChannelErrors() {
    ChannelErrors e;
    e.vportV.gain = 0.0004;
    e.vportIHi.gain = -0.0003;
    e.vportILo.gain = 0.0003;
    e.iportV.gain = -0.0004;
    e.iportIHi.gain = 0.0005;
    e.iportILo.gain = -0.0003;
    const double sense[9] = {0, 0.0002, -0.0003, 0.0004, -0.0002, 0.0001, -0.0004, 0.0003, -0.0001};
    for (int ch = 1; ch <= 8; ++ch) e.sense[size_t(ch)].gain = sense[ch];
    e.ts.gain = 0.0005;
    e.tr.gain = -0.0003;
    e.tt.gain = 0.0004;
    return e;
}

void ReadChannelErrors(SimIni& ini, ChannelErrors& errs) {
    ForEachInput(errs, [&](const QString& name, ChannelError& e) {
        double pct = e.gain * 100.0;
        // The setting is in percent and the field a fraction: 0.3 is stored as 0.003. Converting
        // back only when the key was read leaves an absent key's gain free of rounding.
        if (ini.Num(kSection, name + QStringLiteral("Gain"), pct)) e.gain = pct / 100.0;
        ini.Num(kSection, name + QStringLiteral("Offset"), e.offset);
    });
}

std::vector<SettingProblem> CheckChannelErrors(const ChannelErrors& errs) {
    std::vector<SettingProblem> out;
    // ForEachInput hands out mutable references, so the check walks a copy of the const argument.
    ChannelErrors copy = errs;
    ForEachInput(copy, [&](const QString& name, ChannelError& e) {
        // An input stage that loses more than half its signal is broken, not
        // out of calibration.
        if (!(std::isfinite(e.gain) && std::fabs(e.gain) < 0.5))
            out.push_back({kSection, name + QStringLiteral("Gain"),
                           QStringLiteral("must be a percentage between -50 and 50")});
        if (!std::isfinite(e.offset))
            out.push_back({kSection, name + QStringLiteral("Offset"), QStringLiteral("must be a finite number")});
    });
    return out;
}

} // namespace Sim
