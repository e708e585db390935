// Thermal networks with known truth for the analysis tests and benchmark:
// Cauer ladders, their exact Foster form by eigen decomposition, and the
// heating curve and cooling captures an instrument would record from them.
#pragma once

#include "server/analysis/Aux_Math.h"

#include <cstdint>
#include <vector>

namespace LadderFixture {

using Aux_Math::DArray;

// Cauer ladder from the junction outward: C[i] to the reference, R[i] from
// node i to node i + 1, the last R to the reference.
struct Ladder {
    std::vector<double> R, C;
    double TotalR() const;
};

// Foster network: time constants ascending, resistances.
struct FosterNet {
    std::vector<double> tau, R;
    double TotalR() const;
    double Heating(double t) const;   // sum R (1 - exp(-t / tau)), K/W for 1 W
    double Cooling(double t) const;   // sum R exp(-t / tau)
};

// Exact Foster form of a ladder (eigen decomposition in extended precision).
FosterNet ToFoster(const Ladder& ladder);

// A ladder of n stages whose stage time constants R C run log-spaced from
// tauFirst to tauLast, resistances varying around total / n.
Ladder MakeLadder(int n, double tauFirst, double tauLast, double total);

// The captures of one measurement: a heating curve and the short, mid and
// final cooling captures, each evenly spaced from its own first sample.
struct Captures {
    DArray t1, y1, t2, y2, t3, y3, t4, y4;
    int TotalPoints() const;
};
struct CaptureSettings {
    int nHeat = 2000;
    double heatEnd = 2000;      // s
    int nShort = 10000;
    double shortEnd = 0.01;     // s
    int nMid = 10000;
    double midEnd = 10;         // s
    int nFinal = 2000;
    double finalEnd = 2000;     // s
};
// noise: standard deviation relative to the total resistance (0.001 = 0.1 %).
Captures MakeCaptures(const FosterNet& net, const CaptureSettings& settings, double noise = 0.0, uint32_t seed = 1);

// The three cooling captures as the heating characterization stores them (no
// heating curve): 100000 samples at 1 us, 150000 at 0.2 ms up to 30 s, then
// one reading a second from 31 s for finalReadings seconds; sample k of a
// capture lies at (k + 1) times its period.
Captures EngineCaptures(const FosterNet& net, int finalReadings, double noise = 0.0, uint32_t seed = 1);

// What an engineer reads off a cumulative structure function (cumulative
// capacitance over cumulative resistance from the junction): the step between
// plateau i and plateau i + 1, as the cumulative resistance at which the
// cumulative capacitance crosses the logarithmic middle of the two levels, and
// each plateau, as the cumulative capacitance at the middle (in resistance) of
// the ladder's own plateau. Plateau 0, the junction's, lies before the first
// step, where the function begins with the fastest term the measurement
// resolves; the others lie between two steps.
struct StructureReading {
    std::vector<double> steps;      // K/W, one per pair of neighbouring plateaus
    std::vector<double> plateaus;   // J/K, one per stage
};
// The ladder's own staircase: step i at R0 + ... + Ri, plateau i at C0 + ... + Ci.
StructureReading TrueReading(const Ladder& ladder);
// The measured function (ro ascending, c) read at the ladder's levels and
// plateau middles; a level the function never crosses reads as NaN.
StructureReading ReadStructure(const DArray& ro, const DArray& c, const Ladder& ladder);
// Relative deviation (measured - true) / true, element by element.
std::vector<double> RelativeErrors(const std::vector<double>& measured, const std::vector<double>& truth);
// Largest absolute value of the deviations from element `from` on (infinite
// for NaN).
double Worst(const std::vector<double>& relErrors, size_t from = 0);

}  // namespace LadderFixture
