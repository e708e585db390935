// Optimiser of compact Foster RC models: fits the unit-step response of a
// k-stage Foster network to a measured impedance curve.
#pragma once

#include <cstdint>
#include <vector>

namespace FosterRcOpt {

// A stage carries something of its own only with at least this share of the
// total resistance, and only when its time constant lies at least this
// factor away from its neighbours'.
constexpr double kMinStageShare = 0.01;
constexpr double kMinTauRatio = 1.5;

// One pass of a Levenberg-Marquardt fit (Eigen's, of MINPACK) of the k-stage
// Foster step response Z(t) = sum_j R(j) (1 - exp(-t / (R(j) C(j)))) to the P
// points (t, z) of a measured curve. R and C (k values each, contiguous) are
// read as the starting point and replaced by the improved network; calling it
// again goes on from there. A pass keeps its result only when it lowers the
// error, so the error never grows from one pass to the next, and a pass that
// finds nothing better returns the same network and the same error.
//
// Every stage stays within the span of the data: each R in [0, total], total
// being the largest value of the curve, and each time constant from a tenth of
// the first time to ten times the last (the fit works on bounded transforms
// of the two). Starting values whose time constants are all equal carry no
// information on where the stages lie: that first pass fits from time
// constants spread log-evenly over the time span of the curve and, at three
// offsets, over the span in which it rises, the curve's end value shared out
// among them, and keeps the best.
//
// Returns the fit error: the sum over the points of the squared deviation of
// the model from the curve in percent of total. No early point, where the
// curve is small and its noise large in proportion, weighs more than a late
// one. Error / P is the mean squared deviation in percent of the final value
// (1: 1 % rms). Points whose time or value is not finite are left out. A curve
// of more than kMaxFitPoints points is fitted on that many means of
// neighbouring points (the same curve, its noise averaged down), and the error
// is still that of every point.
//
// aux receives the redundancy of the network: below 1 when every stage
// carries at least kMinStageShare of the total and every two neighbouring
// time constants lie more than kMinTauRatio apart, 1 or more when some stage
// adds nothing a neighbour does not (a stage that a network of fewer stages
// would describe as well). A one-stage network of any size gives its share
// test only.
double optimize_foster(int32_t k, double* R, double* C, int32_t P, const double* t, const double* z,
                       double* aux);

// A curve of more points than this is fitted on means of neighbouring points.
constexpr int32_t kMaxFitPoints = 2000;

// The noise of a curve: the variance of its points about the smooth curve
// they sample, in the unit of the fit error per point (squared percent of the
// curve's largest value). Estimated from the sixth divided differences of
// seven neighbouring points over the logarithm of their times: a smooth curve
// sampled densely (a few points per decade or more) all but cancels in them,
// however unevenly the times lie, while independent noise adds up with the
// squared weights. The largest 2 % are left out, so that a corner of the
// curve does not count as noise. 0 for fewer than 20 points.
double NoiseVariance(int32_t P, const double* t, const double* z);

// The largest mean squared deviation that the rounding of the values to the
// significant digits they were written with (the most digits any value of
// the curve needs) leaves between a curve and the curve it stands for, in
// the unit of NoiseVariance: half a unit of the last digit per point. Where
// a curve read from a file of four significant digits is flat, its rounding
// is the same from point to point and no difference of neighbours shows it.
// 0 for values of 10 digits or more.
double RoundingVariance(int32_t P, const double* z);

// The value that the F distribution with d1 and d2 degrees of freedom exceeds
// with probability alpha (NaN for arguments outside its domain).
double FCritical(double d1, double d2, double alpha);

// The redundancy figure of a network (as aux above) with total resistance
// total: stage resistances R and time constants tau, in any order.
double Redundancy(const std::vector<double>& R, const std::vector<double>& tau, double total);

}  // namespace FosterRcOpt
