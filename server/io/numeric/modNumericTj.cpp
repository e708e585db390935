/*
 * Extrapolates junction samples back to sample 0 and converts temperatures to junction voltages.
 * ExtrapolateMeasDelay fits a line in i^n over the window from FitWindowEnd, searching for the
 * exponent when allowed, and leaves exponent, slope and intercept in the server's NumericTj state.
 * CalcTj only reads that state, so its answer belongs to the last fit, whichever channel that was.
 * CalcVj stands apart and uses the channel's calibration, linear or tabular.
 */
#include "server/io/numeric/modNumeric.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/ops/modOpsTemps.h"

#include <algorithm>
#include <cmath>

namespace modNumeric {

namespace {

void LogTjError(const QString& procedure, const QString& description) {
    modUtils::LogTest(QStringLiteral("Error in ") + procedure + QStringLiteral(": ") + description);
}

}  // namespace

// Start 10 gives 150, start 50 gives 250 and start 200 gives 600. From start 600 on the window
// holds fewer than two samples, which FitWithExponent refuses.
int32_t FitWindowEnd(int32_t start) { return std::min(std::max(5 * start, int32_t(150)), int32_t(600)); }

int32_t GetMeasDelaySamples(float period) {
    try {
        const float p = period < 1.0f ? float(double(period) * 1e6) : period;
        if (p == 0.0f) return 1;
        // The leading :: picks the server-wide State(); inside this namespace the bare name would
        // find modNumeric::State(), which has no Setup. A delay of 50 us at a period of 0.00001
        // (10 us) gives 5 samples.
        const double delay = VB::CDbl(::State().Setup.SetupVals.get(6));
        const int32_t n = VB::CLng(Variant(delay / double(p)));
        return n > 0 ? n : 1;
    } catch (...) {
        return 1;
    }
}

namespace {

// One sample of a channel-by-sample Single table.
float Sample(const VBArray& samples, int ch, int i) { return samples.get(ch, i).toSingle(); }

// i^n as the curve uses it; a negative sample number has no real power.
double PowerOf(int32_t i, float n) {
    if (i < 0 && n != std::floor(n)) throw VBError::InvalidProcedureCall();
    return std::pow(double(i), double(n));
}

// Least-squares fit of y = slope x i^n + intercept over samples start..end of
// the channel; the result goes to ExtrapCoefs. Rising samples give slope 0.
void FitWithExponent(const VBArray& samples, int ch, int32_t start, int32_t end, float n) {
    const float count = float(end - start + 1);
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    for (int32_t i = start; i <= end; ++i) {
        const float x = float(PowerOf(i, n));
        const float y = Sample(samples, ch, i);
        // The sums are rounded back to Single at every step; keeping them in double would shift
        // the fitted values slightly.
        s1 = float(double(s1) + double(x));
        s2 = float(double(s2) + double(y));
        s3 = float(double(s3) + double(x) * double(y));
        s4 = float(double(s4) + double(x) * double(x));
    }
    // Zero when all x agree. For x = 1, 2, 3 and y = 5, 4, 3 it is 3 x 14 - 36 = 6, the slope is
    // (66 - 72) / 6 = -1 and the intercept 4 + 2 = 6.
    const double den = double(count) * double(s4) - double(s1) * double(s1);
    if (end - start + 1 < 2 || den == 0.0)
        throw VBError(11, QString(),
                      QStringLiteral("the fit window from sample %1 to %2 holds too few samples").arg(start).arg(end));
    float slope = float((double(count) * double(s3) - double(s1) * double(s2)) / den);
    // Clamped before the intercept is worked out, so a rising record gets its plain mean as
    // intercept.
    if (slope > 0.0f) slope = 0.0f;
    const float intercept = float(double(s2) / double(count) - double(slope) * double(s1) / double(count));
    auto& st = ::State().NumericTj;
    st.ExtrapCoefs[0] = slope;
    st.ExtrapCoefs[1] = intercept;
}

// The voltage of a temperature through the channel's calibration table. A
// failed reverse lookup leaves the shared lookup-failed flag as it was.
float TabularVoltage(int16_t ch, float tj, float offset) {
    bool& failed = ::State().Regs.TabLookupFailed;
    const bool saved = failed;
    float vj = 0.0f;
    bool toTemp = false;
    modOps::GetTabTempWRecal(ch, vj, tj, offset, toTemp);
    failed = saved;
    return vj;
}

// CalcTj without its error trap, for the exponent search.
float CurveValue(int32_t i) {
    const auto& st = ::State().NumericTj;
    return float(double(st.ExtrapCoefs[0]) * PowerOf(i, st.MeasDelayExtrap) + double(st.ExtrapCoefs[1]));
}

}  // namespace

void ExtrapolateMeasDelay(const VBArray& samples, int16_t channel, int32_t start, bool keepExponent) {
    try {
        auto& st = ::State().NumericTj;
        const int32_t end = FitWindowEnd(start);
        // An exponent of 0 counts as not set yet, which matters when keepExponent skips the
        // search.
        if (st.MeasDelayExtrap == 0.0f) st.MeasDelayExtrap = 0.6f;
        if (!keepExponent) {
            if (VB::CBool(::State().Sys.SysParams.get(kSp_MDextrapSqrt))) {
                st.MeasDelayExtrap = 0.5f;
            } else {
                // Two passes around 0.6: steps of 0.05, then 0.013 around the
                // best of the first pass; exponents outside 0.5..0.7 are skipped
                // (with a little room for the rounding of Singles).
                float best = 1e12f;
                float centre = 0.6f;
                const float steps[2] = {0.05f, 0.013f};
                for (int pass = 0; pass < 2; ++pass) {
                    const float step = steps[pass];
                    int bestK = 0;
                    for (int k = -2; k <= 2; ++k) {
                        // The first pass has already scored the centre. From 0.65 the second pass
                        // tries 0.624, 0.637, 0.663 and 0.676.
                        if (pass == 1 && k == 0) continue;
                        const float n = centre + float(k) * step;
                        if (n < 0.5f - 1e-6f || n > 0.7f + 1e-6f) continue;
                        // CurveValue takes the exponent from the state, so it must match the
                        // coefficients of this fit before the residuals are summed.
                        st.MeasDelayExtrap = n;
                        FitWithExponent(samples, channel, start, end, n);
                        float r = 0.0f;
                        for (int32_t i = start; i <= end; ++i) {
                            const float d = Sample(samples, channel, i) - CurveValue(i);
                            r = float(double(r) + double(d) * double(d));
                        }
                        // The best error carries over into the second pass, so the centre moves
                        // again only for a smaller one; on a tie the earlier exponent stays.
                        if (r < best) {
                            best = r;
                            bestK = k;
                        }
                    }
                    centre = centre + float(bestK) * step;
                }
                st.MeasDelayExtrap = centre;
            }
        }
        // Needed even after a search, because ExtrapCoefs then belongs to the last exponent tried,
        // not to the chosen one.
        FitWithExponent(samples, channel, start, end, st.MeasDelayExtrap);
    } catch (const VBError& e) {
        LogTjError(QStringLiteral("ExtrapolateMeasDelay"), e.Description());
    } catch (const std::exception& e) {
        LogTjError(QStringLiteral("ExtrapolateMeasDelay"), QString::fromLocal8Bit(e.what()));
    }
}

float CalcTj(int32_t i) {
    try {
        return CurveValue(i);
    } catch (const VBError& e) {
        LogTjError(QStringLiteral("CalcTj"), e.Description());
        return 0.0f;
    }
}

float CalcVj(const Variant& channel, float tj, float offset) {
    try {
        const auto& setup = ::State().Setup;
        const int16_t ch = VB::CInt(channel);
        if (VB::CInt(setup.SetupVals.get(3)) == kJTCompLinear) {
            const double slope = VB::CDbl(setup.ChCalData.get(ch, 1));
            const double calOffset = VB::CDbl(setup.ChCalData.get(ch, 2));
            if (slope == 0.0)
                throw VBError(11, QString(), QStringLiteral("the calibration slope of channel %1 is 0").arg(ch));
            // Solves tj = slope x vj + calOffset + offset for vj: slope -500, calOffset 400,
            // offset 0 and tj 150 give -250 / -500 = 0.5.
            return float((double(tj) - calOffset - double(offset)) / slope);
        }
        return TabularVoltage(ch, tj, offset);
    } catch (const VBError& e) {
        LogTjError(QStringLiteral("CalcVj"), e.Description());
        return 0.0f;
    } catch (const std::exception& e) {
        LogTjError(QStringLiteral("CalcVj"), QString::fromLocal8Bit(e.what()));
        return 0.0f;
    }
}

}  // namespace modNumeric
