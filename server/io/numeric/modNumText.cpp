#include "server/io/numeric/modNumText.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "common/VBString.h"

#include <cmath>

namespace modNumeric {

namespace {

// The number text right-aligned in width with one trailing blank.
QString RightAligned(const QString& t, int width) { return VB::Right(VB::Space(width) + t + QStringLiteral(" "), width); }

// A number whose text and trailing blank do not fit the width, without
// losing its sign or leading digits: a negative value below 1 drops the zero
// before the point and, when still too long, is cut to width; any other value
// loses decimals from the end, and when even its whole part (or an exponent
// form) does not fit, its text is returned whole.
QString FitNumber(const QString& text, int width, double value) {
    QString t = VB::Trim(text);
    const bool belowOne = std::fabs(value) < 1.0;
    if (belowOne && t.startsWith(QLatin1String("-0."))) t = QStringLiteral("-") + t.mid(2);
    if (t.size() + 1 <= width) return RightAligned(t, width);
    if (belowOne) return VB::Left(t, width);
    const int p = VB::InStr(t, QStringLiteral("."));
    if (p > 0 && !t.contains(QLatin1Char('E'), Qt::CaseInsensitive)) {
        while (t.size() + 1 > width && t.size() > p) t.chop(1);
        if (t.size() + 1 > width && t.size() == p) t.chop(1);
    }
    if (t.size() + 1 <= width) return RightAligned(t, width);
    return t;
}

// A small number in exponent form that does not fit: rounded to fewer
// mantissa digits, the exponent kept (its digits are not a decimal fraction); the text itself when even one digit is too long.
QString FitExponent(const QString& text, int width, double value) {
    for (int d = 6; d >= 0; --d) {
        const QString pattern = (d > 0 ? QStringLiteral("0.") + QString(d, QLatin1Char('0')) : QStringLiteral("0")) +
                                QStringLiteral("E-00");
        const QString t = VB::Format(Variant(value), pattern);
        if (t.size() + 1 <= width) return RightAligned(t, width);
    }
    return text;
}

}  // namespace

QString AlignNumText(const QString& text, int16_t width) {
    const int w = std::max<int>(width, 0);
    try {
        const double value = VB::Val(text);
        if (text.size() + 1 <= w) return RightAligned(text, w);
        // Too long for the trailing blank: keep the sign and the leading digits.
        if (std::fabs(value) < 1.0 && text.contains(QLatin1Char('E'), Qt::CaseInsensitive))
            return FitExponent(text, w, value);
        if (value < 0.0 || std::fabs(value) >= 1.0) return FitNumber(text, w, value);
        if (w >= text.size()) return RightAligned(text, w);
        const int p = VB::InStr(text, QStringLiteral("."));
        if (p == 0) throw VBError::InvalidProcedureCall();
        return VB::Left(VB::Mid(text, p), w);
    } catch (const VBError&) {
        return VB::Space(w);
    }
}

QString FormatSigFig(const Variant& value, int16_t& decimals, int16_t& width) {
    try {
        const double v = VB::CDbl(value);
        const int n = v == 0.0 ? decimals : 3 - int(std::floor(std::log10(std::fabs(v))));
        const QString pattern = n < 0 ? QStringLiteral("#") : QStringLiteral("0.") + QString(n, QLatin1Char('0'));
        const QString s = VB::Format(value, pattern);
        if (width >= 1 && width <= 127 && s.size() < width) return AlignNumText(s, width);
        return s;
    } catch (const VBError&) {
        try {
            return VB::CStr(value);
        } catch (const VBError&) {
            return QString();
        }
    }
}

} // namespace modNumeric
