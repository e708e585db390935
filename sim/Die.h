// The semiconductor die between the junction and the package. The heat of
// the junction enters the die at its top face and spreads through the
// silicon by diffusion before it reaches the die attach, where the package's
// Cauer ladder (CauerR, CauerC) begins. A die is therefore no lumped RC
// stage: a lumped stage starts to warm linearly in time and saturates as
// 1 - exp(-t / RC), while the junction on a slab warms as the square root of
// time until the heat has crossed the die,
//   dTj(t) = 2 P sqrt(t R / (pi C))        (R, C the die's totals),
// the law of a semi-infinite slab heated at its face, which holds within a
// tenth of a percent up to a fifth of the die's time constant R C (its
// thickness squared over the diffusivity).
//
// The layer is modelled by DieSegments slices in series, each a resistance
// with half its heat capacity at either face, graded geometrically from the
// junction: the first slice is so thin that its own time constant is 10 ns,
// the others thicken towards the die attach. The die's last node is the
// package ladder's first node, so the whole is one Cauer ladder that
// ThermalNetwork integrates exactly. With the default 32 slices the
// junction's response follows the square-root law within 0.7 % from 1 us to
// a fifth of the die's time constant, for time constants from 20 us to 1 s.
#pragma once

#include "sim/SimIni.h"

#include <QString>

#include <vector>

namespace Sim {

// A silicon die of 5 x 5 x 0.3 mm (a power device's): thermal conductivity
// 148 W/(m K) and volumetric heat capacity 1.66 MJ/(m^3 K) give
// 0.3 mm / (148 x 25 mm^2) = 0.081 K/W and 1.66e6 x 7.5 mm^3 = 0.0125 J/K.
struct DieTruth {
    double r = 0.08;      // K/W, junction to die attach (0: no die)
    double c = 0.012;     // J/K
    int segments = 32;    // slices that model the layer
};

constexpr int kMaxDieSegments = 128;
// The own time constant of the slice at the junction.
constexpr double kDieFirstSliceSeconds = 1e-8;

// Reads DieR, DieC and DieSegments of a channel or cycler-port section.
void ReadDieSettings(SimIni& ini, const QString& section, DieTruth& d);
std::vector<SettingProblem> CheckDie(const DieTruth& d, const QString& section);

bool HasDie(const DieTruth& d);
// The die's time constant R C, s (0 without a die).
double DieTimeConstant(const DieTruth& d);
// The square-root law of the die: the junction's rise per watt at t seconds
// after a power step, K/W.
double DieSqrtLaw(const DieTruth& d, double t);
// The relative thicknesses of the slices, junction first (they add up to 1).
std::vector<double> DieSlices(const DieTruth& d);
// The ladder from the junction to the sink: the die's slices in front of the
// package ladder R, C (junction first), whose first node becomes the die's
// back face. Unchanged without a die.
void PrependDie(const DieTruth& d, std::vector<double>& cauerR, std::vector<double>& cauerC);

} // namespace Sim
