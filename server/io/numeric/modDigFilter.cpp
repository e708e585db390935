#include "server/io/numeric/modDigFilter.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"

#include <cmath>

namespace modNumeric {

namespace {

constexpr double kPi = 3.14159;

// Coefficients of the two sections (index 0 and 1); c is the negated first
// feedback coefficient.
struct FilterCoefs {
    float b0[2] = {0, 0};
    float b1[2] = {0, 0};
    float a2[2] = {0, 0};
    float c[2] = {0, 0};
};

float Div(double a, double b) {
    if (b == 0.0) throw VBError::DivisionByZero();
    return float(a / b);
}

// Section design for the prewarped frequency w and damping factor k.
FilterCoefs DesignSections(float w, float k) {
    FilterCoefs f;
    const float d[2] = {float(-0.57405 * double(k)), float(-1.38585 * double(k))};
    const double w2 = double(w) * double(w);
    for (int s = 0; s < 2; ++s) {
        const float den = float(w2 + 1.0 - 2.0 * double(w) * double(d[s]));
        f.b0[s] = Div(w2, den);
        f.b1[s] = float(2.0 * double(f.b0[s]));
        f.a2[s] = Div(double(den) + 4.0 * double(w) * double(d[s]), den);
        f.c[s] = Div(2.0 * (1.0 - w2), den);
    }
    return f;
}

// The backward pass over samples n..1 of row r, both sections starting in the
// steady state of x0. With keepLow a sample whose raw value is not above
// 0.001 keeps its raw value (the state still advances with it).
void BackwardPass(VBArray& samples, int r, float x0, int32_t n, const FilterCoefs& f, bool keepLow) {
    float u[2], v[2];
    for (int s = 0; s < 2; ++s) {
        u[s] = float((1.0 - double(f.b0[s])) * double(x0));
        v[s] = float((double(f.b0[s]) - double(f.a2[s])) * double(x0));
    }
    // The coefficients as doubles, held apart from the samples (which the
    // compiler could not otherwise tell from them): the same arithmetic.
    const double b00 = f.b0[0], b01 = f.b0[1], b10 = f.b1[0], b11 = f.b1[1];
    const double a20 = f.a2[0], a21 = f.a2[1], c0 = f.c[0], c1 = f.c[1];
    auto step = [&](float x) {
        const float y1 = float(b00 * x + u[0]);
        const float y2 = float(b01 * y1 + u[1]);
        u[1] = float(b11 * y1 + v[1] + c1 * y2);
        v[1] = float(b01 * y1 - a21 * y2);
        u[0] = float(b10 * x + v[0] + c0 * y1);
        v[0] = float(b00 * x - a20 * y1);
        return keepLow && double(x) <= 0.001 ? x : y2;
    };
    if (samples.elemType() == VarType::Single) {
        // The sample tables are Single arrays: the same pass without a
        // Variant per sample (the busy read loops filter every read). When
        // the whole column range is there it is walked through the storage
        // (a 30-million-sample capture is filtered in one pass); otherwise
        // element by element, failing where the table ends.
        if (samples.dims() == 2 && n >= 1 && r >= samples.LBound(1) && r <= samples.UBound(1) &&
            samples.LBound(2) <= 1 && samples.UBound(2) >= n) {
            const size_t stride = size_t(samples.count(1));
            float* const col = &samples.at<float>(r, 1);
            for (size_t i = size_t(n); i >= 1; --i) {
                float& x = col[(i - 1) * stride];
                x = step(x);
            }
            return;
        }
        for (int32_t i = n; i >= 1; --i) {
            float& x = samples.at<float>(r, i);
            x = step(x);
        }
        return;
    }
    for (int32_t i = n; i >= 1; --i) samples.set(r, i, Variant(step(samples.get(r, i).toSingle())));
}

// Coefficients of DigFilter for the sample period T in microseconds.
FilterCoefs DigFilterCoefs(float t) {
    const float fq = float(Div(0.5, double(t) * 1e-6) / 4.0);
    int16_t maxFreq = 0;
    try {
        maxFreq = VB::CInt(State().Sys.SysParams.get(kSP_TjFilterMaxFreq));
    } catch (const VBError&) {
        maxFreq = 0;
    }
    const float fmax = maxFreq == 1 ? 12000.0f : (maxFreq == 3 ? 27000.0f : 18000.0f);
    const float fc = fq <= fmax ? fq : fmax;
    float k = float(-1.1 + (1.0 - (double(fc) - 12000.0) / (double(fmax) - 12000.0 + 10.0)) * (-1.5 - (-1.1)));
    if (k < -1.5f) k = -1.5f;
    k = std::fabs(k);
    const float w = float(std::tan(double(fc) * kPi * double(t) * 1e-6));
    return DesignSections(w, k);
}

// Coefficients of DigFilterCurrent and DigFilterPower for the interval t in
// seconds; the cut-off follows the current test type.
FilterCoefs CalcFilterCoefs(double t, bool secondStage) {
    const float fn = Div(0.5, t);
    float fc;
    switch (State().Core.CurTestType) {
    case kTestPulse:
    case kTestSurge: fc = fn; break;
    case kTestPowerCycle: fc = float(double(fn) / 1.2); break;
    default: fc = secondStage ? float(double(fn) / 10.0) : float(double(fn) / 1.1); break;
    }
    if (fc > 5000.0f) fc = 5000.0f;
    const float w = float(std::tan(t * double(fc) * kPi));
    return DesignSections(w, 1.5f);
}

void LogError(const char* routine, const QString& description) {
    modUtils::LogTest(QStringLiteral("Error in ") + QLatin1String(routine) + QStringLiteral(": ") + description);
}

QString Describe(const std::exception& e) {
    if (const auto* vb = dynamic_cast<const VBError*>(&e)) return vb->Description();
    return QString::fromLocal8Bit(e.what());
}

}  // namespace

void DigFilter(VBArray& samples, int16_t channel, float samplePeriod, int32_t count) {
    try {
        const float t = samplePeriod < 1.0f ? float(double(samplePeriod) * 1e6) : samplePeriod;
        const FilterCoefs f = DigFilterCoefs(t);
        const float x0 = float((double(samples.get(channel, count).toSingle()) +
                                double(samples.get(channel, count - 1).toSingle()) +
                                double(samples.get(channel, count - 2).toSingle())) / 3.0);
        bool keepLow = false;
        try {
            keepLow = VB::CInt(State().Setup.SetupVals.get(3)) == 1;
        } catch (const VBError&) {
            keepLow = false;
        }
        BackwardPass(samples, channel, x0, count, f, keepLow);
    } catch (const std::exception& e) {
        LogError("DigFilter", Describe(e));
    }
}

void DigFilterCurrent(VBArray& samples, const VBArray& initial, const Variant& interval, int32_t count) {
    try {
        const double t = VB::CDbl(interval);
        // A coefficient failure (a zero interval) leaves the samples as read.
        const FilterCoefs f = CalcFilterCoefs(t, false);
        const int src[5] = {0, 1, 2, 5, 6};
        for (int r = 1; r <= 4; ++r) BackwardPass(samples, r, initial.get(src[r]).toSingle(), count, f, false);
        const auto& s = State();
        const bool twoTerminal = s.Instr.DevTypeFlags.get(3).toInteger() == 1;
        if (twoTerminal && VB::CDbl(s.Sys.SysParams.get(kSP_BoosterCurr)) > 0.0) {
            const FilterCoefs f2 = CalcFilterCoefs(t, true);
            BackwardPass(samples, 1, initial.get(1).toSingle(), count, f2, false);
            BackwardPass(samples, 3, initial.get(5).toSingle(), count, f2, false);
        }
    } catch (const std::exception& e) {
        LogError("DigFilterCurrent", Describe(e));
    }
}

void DigFilterPower(VBArray& samples, int16_t row, const Variant& interval, int32_t count) {
    try {
        const FilterCoefs f = CalcFilterCoefs(VB::CDbl(interval), false);
        const int ub = samples.UBound(2);
        double sum = 0.0;
        for (int i = ub; i >= ub - 19; --i) sum = float(sum + double(samples.get(row, i).toSingle()));
        const float x0 = float(sum / 20.0);
        BackwardPass(samples, row, x0, count, f, false);
    } catch (const std::exception& e) {
        LogError("DigFilterPower", Describe(e));
    }
}

}  // namespace modNumeric
