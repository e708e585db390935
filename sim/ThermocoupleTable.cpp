/*
 * Converts between temperature and thermocouple voltage for types T and K, and works out what a
 * type-T input shows for a calibrator's output. TcMillivolts evaluates the polynomials, and
 * TcDegrees inverts it numerically by calling it repeatedly. Anything outside a type's range
 * becomes NaN, which passes through both directions, so callers must be ready for it.
 */
#include "sim/ThermocoupleTable.h"

#include <cmath>
#include <limits>

namespace Sim {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Type T, -270 to 0 degC and 0 to 400 degC.
constexpr double kTNeg[] = {0.0, 3.8748106364e-02, 4.4194434347e-05, 1.1844323105e-07, 2.0032973554e-08,
                            9.0138019559e-10, 2.2651156593e-11, 3.6071154205e-13, 3.8493939883e-15,
                            2.8213521925e-17, 1.4251594779e-19, 4.8768662286e-22, 1.0795539270e-24,
                            1.3945027062e-27, 7.9795153927e-31};
constexpr double kTPos[] = {0.0, 3.8748106364e-02, 3.3292227880e-05, 2.0618243404e-07, -2.1882256846e-09,
                            1.0998203528e-11, -3.0815758772e-14, 4.5479135290e-17, -2.7512901673e-20};
// Type K, 0 to 1372 degC, with its exponential term.
constexpr double kKPos[] = {-1.7600413686e-02, 3.8921204975e-02, 1.8558770032e-05, -9.9457592874e-08,
                            3.1840945719e-10, -5.6072844889e-13, 5.6075059059e-16, -3.2020720003e-19,
                            9.7151147152e-23, -1.2104721275e-26};
constexpr double kKA0 = 1.185976e-01, kKA1 = -1.183432e-04, kKA2 = 126.9686;

template <size_t N>
double Poly(const double (&c)[N], double t) {
    double s = 0.0;
    // Horner's scheme from the highest coefficient down; the unsigned index is tested before it is
    // decremented, so the loop ends after c[0].
    for (size_t i = N; i-- > 0;) s = s * t + c[i];
    return s;
}

void Range(TcKind kind, double* lo, double* hi) {
    if (kind == TcKind::T) {
        *lo = -270.0;
        *hi = 300.0;
    } else {
        *lo = 0.0;
        *hi = 1372.0;
    }
}

} // namespace

double TcMillivolts(TcKind kind, double t) {
    double lo, hi;
    Range(kind, &lo, &hi);
    // Written as a negated range test so that a NaN temperature is refused too.
    if (!(t >= lo && t <= hi)) return kNaN;
    if (kind == TcKind::T) return t < 0.0 ? Poly(kTNeg, t) : Poly(kTPos, t);
    // At 0 degC the exponential term is about 0.0176 mV and cancels the polynomial's constant, so
    // the EMF there is practically zero.
    return Poly(kKPos, t) + kKA0 * std::exp(kKA1 * (t - kKA2) * (t - kKA2));
}

double TcDegrees(TcKind kind, double mv) {
    double lo, hi;
    Range(kind, &lo, &hi);
    const double eLo = TcMillivolts(kind, lo), eHi = TcMillivolts(kind, hi);
    if (!(mv >= eLo && mv <= eHi)) return kNaN;
    // The functions rise monotonically: bisection brackets, Newton refines.
    double a = lo, b = hi, t = mv / 0.04;
    // The first guess assumes 0.04 mV per degree: 4 mV starts at 100 degC. For type T, 14 mV would
    // give 350, beyond the 300 limit, so the search starts at the midpoint, 15.
    if (t < a || t > b) t = 0.5 * (a + b);
    for (int i = 0; i < 100; ++i) {
        const double e = TcMillivolts(kind, t) - mv;
        if (std::fabs(e) < 1e-12) break;
        // The curve rises, so the sign of the error tells which end of the bracket t can replace.
        if (e > 0.0) b = t;
        else a = t;
        const double h = 1e-4;
        // The slope is a difference quotient whose points are clipped to the range; a point
        // outside would make it NaN.
        const double d = (TcMillivolts(kind, std::min(t + h, hi)) - TcMillivolts(kind, std::max(t - h, lo))) /
                         (std::min(t + h, hi) - std::max(t - h, lo));
        double next = d > 0.0 ? t - e / d : 0.5 * (a + b);
        // A Newton step that leaves the bracket, or is NaN, is replaced by bisection.
        if (!(next > a && next < b)) next = 0.5 * (a + b);
        t = next;
    }
    return t;
}

void ReadTcCalibratorSettings(SimIni& ini, TcCalibratorTruth& t) {
    const QString sec = QStringLiteral("TcCalibrator");
    QString type;
    if (ini.Text(sec, QStringLiteral("Type"), type)) {
        // An unknown type is reported and leaves t.kind as it was.
        if (type.trimmed().compare(QLatin1String("K"), Qt::CaseInsensitive) == 0) t.kind = TcKind::K;
        else if (type.trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0) t.kind = TcKind::T;
        else ini.Add({sec, QStringLiteral("Type"), QStringLiteral("must be T or K")});
    }
    ini.Num(sec, QStringLiteral("Error"), t.errorDegC);
}

std::vector<SettingProblem> CheckTcCalibrator(const TcCalibratorTruth& t) {
    std::vector<SettingProblem> out;
    if (!(std::isfinite(t.errorDegC) && std::fabs(t.errorDegC) <= 50.0))
        out.push_back({QStringLiteral("TcCalibrator"), QStringLiteral("Error"),
                       QStringLiteral("must be a number of degC between -50 and 50")});
    return out;
}

// With no error, a type-K calibrator set to 100 degC puts out about 4.096 mV, which the type-T
// port shows as about 96 degC.
double TcCalibratorPortDegrees(const TcCalibratorTruth& t, double setPoint) {
    return TcDegrees(TcKind::T, TcMillivolts(t.kind, setPoint + t.errorDegC));
}

} // namespace Sim
