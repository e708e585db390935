// Shared numeric routines of the test server: the measurement-delay
// extrapolation back to the power-off instant, the junction voltage of a
// temperature, the least-squares polynomial fit and its evaluation, and the
// matrix product, determinant and inverse the fit rests on. Matrices have
// bounds starting at 1 in both dimensions.
#pragma once

#include "common/Variant.h"
#include "server/io/numeric/NumericMatrix.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace modNumeric {

// c := a x b. Empty text on success, else the error text; c is not filled
// when the shapes do not match.
QString GetMatrixProduct(const Matrix& a, const Matrix& b, Matrix& c);
// m := its inverse. Empty text on success; on failure m is unchanged.
QString GetMatrixInverse(Matrix& m);
// Determinant of a square matrix (LU with partial pivoting); fails with
// VBError 5 for a matrix that is not square.
double GetMatrixDeterminant(const Matrix& m);

// Least-squares polynomial of the given order through the points first..last
// of x and y (indices into the vectors). On success coefs holds the new
// coefficients and errText is empty; a matrix failure leaves its text in
// errText; a run-time failure (an index outside x or y) is written to the test
// log as "Error in PolynomialFit: " + description and leaves errText as it was.
void PolynomialFit(PolyCoefTable& coefs, const std::vector<float>& x, const std::vector<float>& y,
                   int32_t first, int32_t last, int32_t order, QString& errText);
// Value (and, unless noDerivative, slope) of the polynomial at x.
void CalcPolyVal(const PolyCoefTable& coefs, float x, float& y, float& dy, QString& errText,
                 bool noDerivative);

// The same two routines on the module's own coefficient table (PolyCoefs),
// as the engines call them.
void PolynomialFit(const std::vector<float>& x, const std::vector<float>& y, int32_t first,
                   int32_t last, int32_t order, QString& errText);
void CalcPolyVal(float x, float& y, float& dy, QString& errText, bool noDerivative);

// The routines below read the server state and are built into the server
// library only.

// Last sample of the extrapolation fit window: min(max(5 x start, 150), 600).
int32_t FitWindowEnd(int32_t start);
// Samples spanned by the setup's measurement delay (SetupVals 6, us) at the
// given period (us; below 1 taken as seconds); at least 1.
int32_t GetMeasDelaySamples(float period);
// Fits Tj(i) = slope x i^n + intercept to samples(channel, start ..
// FitWindowEnd(start)) and sets MeasDelayExtrap (n) and ExtrapCoefs. Searches
// n in 0.5..0.7 unless keepExponent (or square-root extrapolation is set).
// A run-time error is logged as "Error in ExtrapolateMeasDelay: ...".
void ExtrapolateMeasDelay(const VBArray& samples, int16_t channel, int32_t start, bool keepExponent);
// slope x i^n + intercept of the last fit; CalcTj(0) is the junction
// temperature at the power-off instant.
float CalcTj(int32_t i);
// The junction voltage that the channel's calibration maps to tj (offset in
// degC added to the calibration); 0, logged, on an error.
float CalcVj(const Variant& channel, float tj, float offset);

// State of the fit: the last coefficient table, and where run-time errors
// of the fit are logged (the server wires the test log in; nothing is written
// while it is empty). The extrapolation's values are in NumericTjState.
struct NumericState {
    PolyCoefTable PolyCoefs;
    std::function<void(const QString&)> LogTest;
};
NumericState& State();

}  // namespace modNumeric
