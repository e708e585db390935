/*
 * Turns numbers into fixed text shapes through the VB conversion functions, copies VB arrays held
 * in Variants, and reads the slopes of a calibration table. FormatSigFigs chooses a number of
 * decimals and lets FormatDecimals do the rounding; the other functions stand alone. Arrays are
 * read from index 1.
 */
#include "ui/shell/modNumFormat.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "ui/shell/modFileUtils.h"

#include <cmath>

namespace modNumFormat {

QString FormatReading(float value) {
    return VB::Format(Variant(value), value <= 1.0f ? QStringLiteral("0.000") : QStringLiteral("###0.0"));
}

QString FormatToDigits(const Variant& value, int16_t digits) {
    // Zero has no digits worth filling, so it comes back unpadded.
    if (VB::CDbl(value) == 0) return VB::CStr(value);
    QString s = VB::CStr(value);
    int count = int(s.size());
    if (s.contains(QLatin1Char('-'))) --count;
    if (s.contains(QLatin1Char('.'))) --count;
    // 12.5 to 5 digits has 3 and becomes "12.500"; 1.23456 to 4 digits has 6 and is cut, not
    // rounded, to "1.234".
    if (count < digits) {
        if (!s.contains(QLatin1Char('.'))) s += QLatin1Char('.');
        s += QString(digits - count, QLatin1Char('0'));
    } else if (count > digits) {
        s.chop(count - digits);
    }
    return s;
}

QString FormatDecimals(const Variant& value, int16_t decimals) {
    const double v = VB::CDbl(value);
    const int d = decimals < 0 ? 0 : decimals;
    const double p = std::pow(10.0, d);
    const double y = std::fabs(v) * p;
    double f = std::floor(y);
    // 0.125 with two decimals gives y = 12.5, which goes up to 13 and ends as " 0.13".
    if (y - f >= 0.5) f += 1;
    QString s = VB::Trim(VB::CStr(Variant(f)));
    if (f < p) {
        // The rounded value is below 1, so zeros are put in front of the digits: 0.05 with two
        // decimals has f = 5, padded to "05".
        s = QStringLiteral("0.") + VB::Right(QString(d, QLatin1Char('0')) + s, d);
    } else {
        s = s.left(s.size() - d) + QLatin1Char('.') + VB::Right(s, d);
    }
    s = (v < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + s;
    // Without decimals both branches end in a bare point, "7." for 7, which is taken off here.
    if (d == 0) s.chop(1);
    return s;
}

QString FormatSigFigs(const Variant& value, int16_t digits) {
    const double x = VB::CDbl(value);
    const int n = x < 1 ? digits + 1 : digits;
    // Negative values end here as well, so the logarithm below sees only positive ones.
    if (x < 0.0001) return QStringLiteral("  0   ");
    // ln 10 in single precision, so exact powers of ten get one decimal more.
    int d = (n - 1) - int(std::floor(std::log(x) / 2.3025851249694824));
    // 0.5 with 3 digits has n = 4 and d = 4, held to 3, giving " 0.500"; 12.34 has n = 3 and d =
    // 1, giving "  12.3".
    if (d > n - 1) d = n - 1;
    if (x > 31000) return VB::CStr(Variant(x));
    // The fraction is dropped, not rounded, and the blanks stand on the right: 1234.7 gives "1234
    // ".
    if (x > 1000) return (VB::CStr(Variant(std::floor(x))) + QStringLiteral("   ")).left(6);
    if (d < 0) d = 0;
    const QString s = FormatDecimals(Variant(x), int16_t(d));
    return VB::Right(QString(6, QLatin1Char(' ')) + s, 6);
}

void TransferArray(const Variant& source, Variant& destination) {
    try {
        if (!source.isArray()) return;
        const VBArray& src = source.array();
        VBArray dst = VBArray::Variants(src.LBound(), src.UBound());
        // The destination is replaced before the copying, so an error on the way leaves it partly
        // filled.
        destination = Variant(dst);
        VBArray& out = destination.array();
        for (int i = 1; i <= src.UBound(); ++i) out.set(i, src.get(i));
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("modUtils.TransferArray"), QString());
    }
}

void Transfer2DArray(const Variant& source, Variant& destination) {
    try {
        if (!source.isArray()) return;
        const VBArray& src = source.array();
        VBArray dst(VarType::Variant, src.LBound(1), src.UBound(1), src.LBound(2), src.UBound(2));
        destination = Variant(dst);
        VBArray& out = destination.array();
        for (int i = 1; i <= src.UBound(1); ++i)
            for (int j = 1; j <= src.UBound(2); ++j) out.set(i, j, src.get(i, j));
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("modUtils.Transfer2DArray"), QString());
    }
}

bool GetCalibratedChannels(const Variant& cal, std::array<bool, 9>& flags) {
    // Cleared first, so that each early return leaves no flag of an earlier setup.
    flags.fill(false);
    bool any = false;
    if (!cal.isArray() || cal.array().dims() != 2) return false;
    const VBArray& a = cal.array();
    for (int ch = 1; ch <= 8; ++ch) {
        // A table with fewer rows simply has no calibration for the others.
        if (ch < a.LBound(1) || ch > a.UBound(1) || 1 < a.LBound(2) || 1 > a.UBound(2)) continue;
        const Variant slope = a.get(ch, 1);
        if (!VB::IsNumeric(slope)) continue;
        double v = 0;
        try {
            v = VB::CDbl(slope);
        } catch (...) {
            // A slope that passes IsNumeric but cannot be converted counts as not calibrated.
            continue;
        }
        if (v != 0) {
            flags[size_t(ch)] = true;
            any = true;
        }
    }
    return any;
}

}  // namespace modNumFormat
