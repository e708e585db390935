// The analyzer's own measurement errors: every port-voltage and port-current
// input (each current range apart), every sense channel and every
// thermocouple amplifier reads its true quantity with a gain and an offset
// error of its own, as real input stages do. The instrument calibration
// exists to find them: an adjusted scale factor divides the gain error out.
//
// Simulator.ini [ChannelErrors]: <Input>Gain in percent and <Input>Offset in
// the input's unit (V, A, degC), for the inputs VportV, VportIHi, VportILo,
// IportV, IportIHi, IportILo, Sense1 .. Sense8, Ts, Tr, Tt.
#pragma once

#include "sim/SimIni.h"

#include <array>
#include <vector>

namespace Sim {

struct ChannelError {
    double gain = 0.0;     // fraction (0.003 = 0.3 %)
    double offset = 0.0;   // in the input's unit
    // What the input reads of a true value.
    double Apply(double v) const { return v * (1.0 + gain) + offset; }
};

struct ChannelErrors {
    ChannelError vportV, vportIHi, vportILo, iportV, iportIHi, iportILo;
    std::array<ChannelError, 9> sense{};   // 1..8
    ChannelError ts, tr, tt;
};

// The errors of the input stages before any calibration: a few tenths of a
// per cent of gain on every input, no offset. What an instrument calibration
// must find and divide out.
ChannelErrors UncalibratedChannelErrors();
// What the factory's calibration leaves of them in an analyzer as shipped,
// whose system parameters hold the nominal scale items: at most 0.05 % of
// gain on any input, no offset (the simulator's default).
ChannelErrors FactoryChannelErrors();
// No errors at all.
inline ChannelErrors NoChannelErrors() { return ChannelErrors{}; }

// Reads [ChannelErrors] over errs (keys absent stay as they are).
void ReadChannelErrors(SimIni& ini, ChannelErrors& errs);
std::vector<SettingProblem> CheckChannelErrors(const ChannelErrors& errs);

} // namespace Sim
