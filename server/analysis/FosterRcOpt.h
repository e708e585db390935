// Optimiser of compact Foster RC models: fits the unit-step response of a
// k-stage Foster network to a measured impedance curve.
#pragma once

#include <cstdint>

namespace FosterRcOpt {

// One pass of a damped Levenberg-Marquardt fit of the k-stage Foster step
// response Z(t) = sum_j R(j) (1 - exp(-t / (R(j) C(j)))) to the P points
// (t, z) of a measured curve. The unknowns are ln R and ln tau of every stage,
// so resistances and time constants stay positive; R and C (k values each,
// contiguous) are read as the starting point and replaced by the improved
// network. A pass is a few damped steps, each accepted only when it lowers
// the error, so calling it again goes on from where the last call stopped.
//
// Starting values whose time constants are all equal carry no information on
// where the stages lie; they are first spread log-evenly over the time span of
// the curve, with the end value of the curve shared out among the stages.
//
// Returns the fit error: the sum over the P points of the squared percentage
// deviation 100 (Z(t_i) - z_i) / z_i (points with z_i <= 0 are left out). It
// never grows from one pass to the next; error / P is the mean squared
// percentage deviation.
//
// aux receives ten times the largest ratio of neighbouring time constants
// (smaller over larger, after sorting): aux below 1 means every two stages
// are at least a decade apart. A one-stage network gives 0.
double optimize_foster(int32_t k, double* R, double* C, int32_t P, const double* t, const double* z,
                       double* aux);

}  // namespace FosterRcOpt
