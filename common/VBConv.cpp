// Conversion functions of the VB runtime.
#include "common/VBConv.h"
#include "common/NumberChars.h"
#include "common/VBError.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace VB {

// ---- number text ---------------------------------------------------------

char* ScientificChars(char* out, double v, int decimals) {
    // The longest text, with 30 decimals, is a sign, a digit, the point, 30 digits and an exponent
    // such as e+308: 38 characters, which fits the 40 allowed. The result's error code is not
    // looked at, so the caller must keep to that range.
    return std::to_chars(out, out + kNumberCharsMax, v, std::chars_format::scientific, decimals).ptr;
}

double DecimalValue(const char* first, const char* last) {
    const char* p = first;
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    if (p < last && *p == '+') ++p;
    double d = 0;
    const auto [end, ec] = std::from_chars(p, last, d, std::chars_format::general);
    // On an out-of-range result from_chars leaves d untouched and does not tell which end was
    // passed, so that case goes on to the scan below.
    if (ec != std::errc::result_out_of_range) return ec == std::errc() ? d : 0.0;
    // Out of range: an overflow or an underflow, told apart by the decimal
    // order of the first significant digit.
    const bool neg = p < last && *p == '-';
    if (neg) ++p;
    // The power of ten of the first significant digit, before the exponent is added: 2 for 123, -3
    // for 0.001.
    long order = 0;
    bool significant = false, point = false;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!significant && *p == '0') {
            if (point) --order;
        } else if (!significant) {
            significant = true;
            if (point) --order;
        } else if (!point) {
            ++order;
        }
    }
    long exponent = 0;
    if (p < last) {
        ++p;
        const bool expNeg = p < last && *p == '-';
        if (p < last && (*p == '-' || *p == '+')) ++p;
        // Stopping at 100000000 keeps the value at nine digits at most, which fits even a 32-bit
        // long; an exponent that large has settled the outcome already.
        for (; p < last && exponent < 100000000L; ++p) exponent = exponent * 10 + (*p - '0');
        if (expNeg) exponent = -exponent;
    }
    // The value is known to be out of range, so the sign of the sum is enough: 123e400 gives 402
    // and an infinity, 0.001e-330 gives -333 and zero.
    const double r = order + exponent >= 0 ? HUGE_VAL : 0.0;
    return neg ? -r : r;
}

// Writes v with at most the given number of significant digits, trailing zeros dropped, in fixed
// or exponent form. NumberChars builds the same text without the string objects, so a change to
// the format has to be made in both.
QString NumberText(double v, int digits, bool withLeadingZero) {
    // NaN and the infinities leave first, because the digit parsing below expects a finite
    // number's text.
    if (std::isnan(v)) return QStringLiteral("-1.#IND");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("1.#INF") : QStringLiteral("-1.#INF");
    if (v == 0) return withLeadingZero ? QStringLiteral("0") : QStringLiteral("0");
    // Round to the significant digits first, so the exponent is the one of the
    // rounded value (999999999999999.9 becomes 1E+15).
    char buf[kNumberCharsMax + 1];
    *ScientificChars(buf, v, std::clamp(digits - 1, 0, 30)) = '\0';
    // buf: [-]d.ddddde[+-]xx
    const char* p = buf;
    bool neg = false;
    if (*p == '-') { neg = true; ++p; }
    QByteArray mant;
    while (*p && *p != 'e') {
        if (*p != '.') mant += *p;
        ++p;
    }
    // p stands on the 'e', so atoi reads the signed exponent behind it.
    const int exp = std::atoi(p + 1);
    while (mant.size() > 1 && mant.endsWith('0')) mant.chop(1);

    QByteArray out;
    if (neg) out += '-';
    // With 15 digits, 0.0001 (exponent -4) stays in fixed form while 0.00001 becomes 1E-05; at the
    // upper end 100000000000000 is written out and ten times that becomes 1E+15.
    if (exp < -4 || exp >= digits) {
        out += mant[0];
        if (mant.size() > 1) { out += '.'; out += mant.mid(1); }
        out += 'E';
        out += exp < 0 ? '-' : '+';
        const int a = std::abs(exp);
        if (a < 10) out += '0';
        out += QByteArray::number(a);
    } else if (exp < 0) {
        if (withLeadingZero) out += '0';
        out += '.';
        // The zeros between the point and the first digit: 0.00123 has exponent -3 and digits 123,
        // so two zeros go in.
        out += QByteArray(-exp - 1, '0');
        out += mant;
    } else {
        // The number of digits before the point. 1500 has digits 15 and exponent 3, so two zeros
        // are appended; 12.5 has digits 125 and exponent 1, so the point goes after the second
        // digit.
        const int intDigits = exp + 1;
        if (mant.size() <= intDigits) {
            out += mant;
            out += QByteArray(intDigits - mant.size(), '0');
        } else {
            out += mant.left(intDigits);
            out += '.';
            out += mant.mid(intDigits);
        }
    }
    return QString::fromLatin1(out);
}

// Gets its digits from to_chars and lays them out by NumberText's rules, straight into out. For 15
// digits it first tries the shorter and quicker shortest-digits form, and falls back to exact
// rounding where that form can't decide.
char* NumberChars(char* out, double v, int digits, bool withLeadingZero) {
    // Captures out by reference, so the caller's write position moves along and the returned
    // pointer is the new end.
    auto put = [&](const char* s) {
        while (*s) *out++ = *s++;
        return out;
    };
    if (std::isnan(v)) return put("-1.#IND");
    if (std::isinf(v)) return put(v > 0 ? "1.#INF" : "-1.#INF");
    // Digit counts outside 1 to 17 go through NumberText, which clamps them; the paths below can
    // then rely on mant having room. Negative zero also compares equal to 0 and gives a plain "0".
    if (v == 0 || digits < 1 || digits > 17) {
        if (v == 0) return put("0");
        const QByteArray t = NumberText(v, digits, withLeadingZero).toLatin1();
        return put(t.constData());
    }
    // The digits and decimal exponent of buf, a to_chars scientific text.
    char buf[48];
    char mant[24];
    int m = 0, exp = 0;
    bool neg = false;
    // Takes the end pointer because to_chars does not terminate its text. It overwrites neg, mant,
    // m and exp completely, so the exact path can call it again after the quick one.
    auto split = [&](const char* end) {
        const char* p = buf;
        neg = *p == '-';
        if (neg) ++p;
        m = 0;
        for (; p < end && *p != 'e'; ++p)
            if (*p != '.') mant[m++] = *p;
        ++p;   // 'e', then the sign and at least two digits
        const bool expNeg = *p == '-';
        ++p;
        exp = 0;
        for (; p < end; ++p) exp = exp * 10 + (*p - '0');
        if (expNeg) exp = -exp;
    };
    bool done = false;
    if (digits == 15 && std::isnormal(v)) {
        // The shortest digits that read back as v. Up to 15 of them are v
        // rounded to 15 digits (a normal double carries more than 15 digits,
        // a subnormal one may carry fewer); 16 or 17 round to the same 15 digits as v
        // does, except a 16th digit of exactly 5, which may stand for a value
        // on either side of the half (those take the exact path below).
        split(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr);
        // For example, 0.1 + 0.2 has the shortest form 0.30000000000000004, 17 digits; its 16th
        // digit is 0, so it is cut to 15 digits and ends as 0.3.
        if (m <= 15) {
            done = true;
        } else if (!(m == 16 && mant[15] == '5')) {
            // A 5 here can only come with a 17th digit, and the shortest form has no trailing
            // zero, so the value lies above the half and rounding up is right.
            bool up = mant[15] >= '5';
            m = 15;
            // Carries the rounding leftwards: a 9 turns into 0 and passes the carry on, any other
            // digit takes it and ends the loop.
            for (int k = 14; up && k >= 0; --k) {
                if (mant[k] == '9') {
                    mant[k] = '0';
                } else {
                    ++mant[k];
                    up = false;
                }
            }
            // The carry ran off the front, so all 15 digits are now 0. 999999999999999.9 had
            // exponent 14; it becomes digit 1 with exponent 15, which the test below then writes
            // as 1E+15.
            if (up) {   // 9.99..9 became 10.00..0
                mant[0] = '1';
                ++exp;
            }
            done = true;
        }
    }
    if (!done) {
        // to_chars with a precision rounds as printf's %.*e does: the same
        // digits as NumberText's, without the formatting machinery.
        split(ScientificChars(buf, v, digits - 1));
    }
    while (m > 1 && mant[m - 1] == '0') --m;

    if (neg) *out++ = '-';
    if (exp < -4 || exp >= digits) {
        *out++ = mant[0];
        if (m > 1) {
            *out++ = '.';
            for (int k = 1; k < m; ++k) *out++ = mant[k];
        }
        *out++ = 'E';
        *out++ = exp < 0 ? '-' : '+';
        const int a = exp < 0 ? -exp : exp;
        // The exponent has at least two digits and a third when needed: 1E-05, 1E+20, 1E-300.
        if (a >= 100) *out++ = char('0' + a / 100);
        *out++ = char('0' + a / 10 % 10);
        *out++ = char('0' + a % 10);
    } else if (exp < 0) {
        if (withLeadingZero) *out++ = '0';
        *out++ = '.';
        for (int k = 0; k < -exp - 1; ++k) *out++ = '0';
        for (int k = 0; k < m; ++k) *out++ = mant[k];
    } else {
        const int intDigits = exp + 1;
        if (m <= intDigits) {
            for (int k = 0; k < m; ++k) *out++ = mant[k];
            for (int k = m; k < intDigits; ++k) *out++ = '0';
        } else {
            for (int k = 0; k < intDigits; ++k) *out++ = mant[k];
            *out++ = '.';
            for (int k = intDigits; k < m; ++k) *out++ = mant[k];
        }
    }
    return out;
}

// 15 and 7 are the digits a Double and a Single hold reliably. Widening 0.1f gives
// 0.100000001490116..., which at 7 digits is 0.1 again.
QString DoubleText(double v) { return NumberText(v, 15); }
QString SingleText(float v) { return NumberText(double(v), 7); }

static QString TwoDigits(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// Splits a day number counted from 30 December 1899 into date and time. The range test is written
// negated so that NaN, for which each comparison is false, also raises Overflow.
DateParts SplitDate(double oa) {
    // Dates run from 1 January 100 to 31 December 9999.
    if (!(oa >= -657434.0 && oa < 2958466.0)) throw VBError::Overflow();
    DateParts p;
    double days = std::trunc(oa);
    // The fraction counts forward within its day even when the number is negative: -1.25 is day
    // -1, 29 December 1899, at 0.25 of a day or 6:00. Rounding to whole seconds absorbs the
    // inexact binary fraction.
    int64_t secs = std::llround(std::fabs(oa - days) * 86400.0);
    if (secs >= 86400) { secs -= 86400; days += oa >= 0 ? 1 : -1; }
    p.date = QDate(1899, 12, 30).addDays(int64_t(days));
    p.hour = int(secs / 3600);
    p.minute = int(secs / 60 % 60);
    p.second = int(secs % 60);
    return p;
}

// The general date form of the English (United States) settings: the date
// alone when the time is midnight, the time alone on day 0.
static QString DateText(double oa) {
    const DateParts p = SplitDate(oa);
    const QDate& d = p.date;
    const bool hasDate = d != QDate(1899, 12, 30);
    // Day 0 without a time still needs some text, so 0 is shown as 12:00:00 AM.
    const bool hasTime = p.hour != 0 || p.minute != 0 || p.second != 0 || !hasDate;
    QString s;
    if (hasDate) s = QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
    if (hasTime) {
        // The 12-hour clock has no hour 0: both midnight and noon show as 12, told apart by AM and
        // PM.
        int h = p.hour % 12;
        if (h == 0) h = 12;
        if (!s.isEmpty()) s += QLatin1Char(' ');
        s += QString::number(h) + QLatin1Char(':') + TwoDigits(p.minute) + QLatin1Char(':') +
             TwoDigits(p.second) + (p.hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
    }
    return s;
}

// Chooses by the position of the type in the Variant's storage: 0 empty, 1 Null, 2 Boolean, 3 and
// 4 the integers, 5 Single, 6 Double, 7 date, 8 string, 9 byte. The other switches in these
// conversions use the same numbers, so reordering the storage types would break them all without a
// compile error.
QString CStr(const Variant& v) {
    const auto& s = v.storage();
    switch (s.index()) {
    case 0: return QString();
    case 1: throw VBError::InvalidUseOfNull();
    case 2: return std::get<bool>(s) ? QStringLiteral("True") : QStringLiteral("False");
    case 3: return QString::number(std::get<int16_t>(s));
    case 4: return QString::number(std::get<int32_t>(s));
    case 5: return SingleText(std::get<float>(s));
    case 6: return DoubleText(std::get<double>(s));
    case 7: return DateText(std::get<DateValue>(s).oa);
    case 8: return std::get<QString>(s);
    case 9: return QString::number(std::get<uint8_t>(s));
    default: throw VBError::TypeMismatch();
    }
}

// Unlike CStr, it keeps a place for the sign and drops the zero before the point: 0.5 gives " .5"
// and -0.5 gives "-.5". Booleans and dates come back as CStr writes them, with no blank in front.
QString Str(const Variant& v) {
    const auto& s = v.storage();
    QString t;
    switch (s.index()) {
    case 1: throw VBError::InvalidUseOfNull();
    case 2: return CStr(v);
    case 5: t = NumberText(double(std::get<float>(s)), 7, false); break;
    case 6: t = NumberText(std::get<double>(s), 15, false); break;
    case 7: return CStr(v);
    // A string is converted to a number first, so text that is not numeric raises TypeMismatch
    // instead of being returned.
    case 8: t = NumberText(CDbl(v), 15, false); break;
    default: t = CStr(Variant(CDbl(v))); break;
    }
    if (!t.startsWith(QLatin1Char('-'))) t.prepend(QLatin1Char(' '));
    return t;
}

// ---- numeric conversions --------------------------------------------------

double RoundHalfEven(double x) {
    // nearbyint follows the current rounding mode; the default mode rounds
    // halves to even, and nothing in this program changes it.
    return std::nearbyint(x);
}

// The value of c as a digit of base 8 or 16 ("&O" and "&H" literals), -1 when
// it is none.
static int RadixDigit(char16_t c, int base) {
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    // Turns away 8 and 9 in base 8, which the first test let through.
    return d < base ? d : -1;
}

// The common ground of the numeric conversions: the value as a Double, before any rounding or
// range check. True counts as -1, empty as 0, and Null raises an error; text has to be a complete
// number.
static double NumberOf(const Variant& v) {
    const auto& s = v.storage();
    switch (s.index()) {
    case 0: return 0;
    case 1: throw VBError::InvalidUseOfNull();
    case 2: return std::get<bool>(s) ? -1 : 0;
    case 3: return std::get<int16_t>(s);
    case 4: return std::get<int32_t>(s);
    case 5: return std::get<float>(s);
    case 6: return std::get<double>(s);
    case 7: return std::get<DateValue>(s).oa;
    case 8: {
        auto d = ParseNumber(std::get<QString>(s));
        if (!d) throw VBError::TypeMismatch();
        return *d;
    }
    case 9: return std::get<uint8_t>(s);
    default: throw VBError::TypeMismatch();
    }
}

double CDbl(const Variant& v) { return NumberOf(v); }

int16_t CInt(const Variant& v) {
    // Rounding comes before the range test: 32767.4 becomes 32767 and fits, while 32767.5 becomes
    // 32768 and overflows. Halves go to the even neighbour, so 2.5 gives 2. NaN fails the negated
    // test and overflows too.
    const double d = RoundHalfEven(NumberOf(v));
    if (!(d >= -32768.0 && d <= 32767.0)) throw VBError::Overflow();
    return int16_t(d);
}

int32_t CLng(const Variant& v) {
    const double d = RoundHalfEven(NumberOf(v));
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) throw VBError::Overflow();
    return int32_t(d);
}

uint8_t CByte(const Variant& v) {
    const double d = RoundHalfEven(NumberOf(v));
    // -0.5 rounds to zero and is accepted; 255.5 rounds to 256 and is not.
    if (!(d >= 0.0 && d <= 255.0)) throw VBError::Overflow();
    return uint8_t(d);
}

float CSng(const Variant& v) {
    const double d = NumberOf(v);
    // NaN is passed on as a Single NaN, whereas the integer conversions raise Overflow for it.
    if (std::isnan(d)) return float(d);
    if (std::fabs(d) > double(FLT_MAX)) {
        // Values that round to FLT_MAX still fit.
        if (std::fabs(d) >= double(FLT_MAX) * (1.0 + 0.5 * FLT_EPSILON) || std::isinf(d))
            throw VBError::Overflow();
        return d > 0 ? FLT_MAX : -FLT_MAX;
    }
    return float(d);
}

bool CBool(const Variant& v) {
    const auto& s = v.storage();
    if (s.index() == 2) return std::get<bool>(s);
    if (s.index() == 8) {
        // The words are accepted in any case and with blanks around them; other text must be a
        // number, so "0" is False and "abc" raises TypeMismatch.
        const QString t = std::get<QString>(s).trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    }
    return NumberOf(v) != 0;
}

double CDateNumber(const Variant& v) {
    const auto& s = v.storage();
    switch (s.index()) {
    case 7: return std::get<DateValue>(s).oa;
    case 8: {
        const QString& t = std::get<QString>(s);
        // Text is tried as a date first and as a plain day number second. "45000" has too many
        // digits for a date part, so it falls through and is read as day 45000.
        if (auto d = ParseDate(t)) return *d;
        if (auto n = ParseNumber(t)) return *n;
        throw VBError::TypeMismatch();
    }
    default: return NumberOf(v);
    }
}

QDateTime CDate(const Variant& v) { return OAToDate(CDateNumber(v)); }

double Round(double x, int digits) {
    if (digits < 0) throw VBError::InvalidProcedureCall();
    if (digits == 0) return RoundHalfEven(x);
    // Scales, rounds halves to even and scales back: 0.125 to 2 digits becomes 12.5, then 12, then
    // 0.12.
    const double f = std::pow(10.0, digits);
    const double scaled = x * f;
    // A value so large that scaling overflows has no digits after the point to round.
    if (std::isinf(scaled)) return x;
    return RoundHalfEven(scaled) / f;
}

// The two differ below zero: Int(-2.5) is -3, Fix(-2.5) is -2.
double Int(double x) { return std::floor(x); }
double Fix(double x) { return std::trunc(x); }

// ---- Val -------------------------------------------------------------------

double Val(const QString& in) {
    // Blanks, tabs and line feeds are stripped wherever they stand.
    QString s;
    // Val reads as much of the front as forms a number and ignores the rest: "12abc" gives 12, "1
    // 234" gives 1234 and "abc" gives 0. ParseNumber, by contrast, rejects text with anything left
    // over.
    s.reserve(in.size());
    for (QChar c : in)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n')) s += c;
    int i = 0;
    const int n = int(s.size());
    // Gives a zero character past the end, so the tests below can look ahead without checking the
    // length.
    auto at = [&](int k) { return k < n ? s[k].unicode() : char16_t(0); };

    if (at(0) == u'&') {
        const char16_t r = at(1);
        // An ampersand followed directly by an octal digit is octal too; the scan then starts at
        // that digit, so "&17" gives 15.
        int base = 0;
        i = 2;
        if (r == u'H' || r == u'h') base = 16;
        else if (r == u'O' || r == u'o') base = 8;
        else if (r >= u'0' && r <= u'7') { base = 8; i = 1; }
        if (base == 0) return 0;
        uint64_t x = 0;
        int nd = 0;
        for (; i < n; ++i) {
            const char16_t c = at(i);
            const int d = RadixDigit(c, base);
            if (d < 0) break;
            x = x * uint64_t(base) + uint64_t(d);
            // Tested after each digit, so x is at most 32 bits wide when it is multiplied and the
            // 64-bit product cannot wrap. By the sign rule below, &HFFFF gives -1 and &H10000
            // gives 65536.
            if (x > 0xFFFFFFFFull) throw VBError::Overflow();
            ++nd;
        }
        if (nd == 0) return 0;
        // Radix numbers are Integer when they fit 16 bits, else Long (two's complement).
        if (x <= 0xFFFF) return double(int16_t(uint16_t(x)));
        return double(int32_t(uint32_t(x)));
    }

    QByteArray num;
    if (at(i) == u'+' || at(i) == u'-') { if (at(i) == u'-') num += '-'; ++i; }
    // One digit on either side of the point is enough: ".5" and "5." are numbers, a lone "." gives
    // 0.
    bool any = false;
    while (at(i) >= u'0' && at(i) <= u'9') { num += char(at(i)); ++i; any = true; }
    if (at(i) == u'.') {
        num += '.';
        ++i;
        while (at(i) >= u'0' && at(i) <= u'9') { num += char(at(i)); ++i; any = true; }
    }
    if (!any) return 0;
    const char16_t e = at(i);
    if (e == u'E' || e == u'e' || e == u'D' || e == u'd') {
        int j = i + 1;
        // The exponent is collected apart and added only if it has a digit, so "3E+" reads as 3. A
        // D marker is turned into the e that DecimalValue understands.
        QByteArray ex = "e";
        if (at(j) == u'+' || at(j) == u'-') { ex += char(at(j)); ++j; }
        bool ed = false;
        while (at(j) >= u'0' && at(j) <= u'9') { ex += char(at(j)); ++j; ed = true; }
        if (ed) num += ex;
    }
    const double d = DecimalValue(num.constData(), num.constData() + num.size());
    if (std::isinf(d)) throw VBError::Overflow();
    return d;
}

QString Hex(int64_t v) {
    // Negative values show as 32-bit two's complement: -1 gives FFFFFFFF.
    if (v < 0) return QString::number(uint32_t(int32_t(v)), 16).toUpper();
    return QString::number(uint64_t(v), 16).toUpper();
}
QString Oct(int64_t v) {
    if (v < 0) return QString::number(uint32_t(int32_t(v)), 8);
    return QString::number(uint64_t(v), 8);
}

// ---- numeric text ----------------------------------------------------------

static bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// Accepts the text only if all of it is one number, apart from white space at the ends. Text that
// is no number gives an empty result, but a decimal number beyond a Double's range raises
// Overflow; IsNumeric depends on that difference.
std::optional<double> ParseNumber(const QString& str) {
    const int n = int(str.size());
    int i = 0, end = n;
    auto at = [&](int k) { return k < end ? str[k].unicode() : char16_t(0); };
    while (i < end && IsWhite(str[i].unicode())) ++i;
    while (end > i && IsWhite(str[end - 1].unicode())) --end;
    if (i >= end) return std::nullopt;

    bool neg = false, signSeen = false, parens = false, currency = false;
    // Leading sign, parenthesis and currency sign in any order, blanks between.
    for (;;) {
        const char16_t c = at(i);
        // A sign and a parenthesis exclude each other, so "(-5)" is rejected, while "-$5" and
        // "$-5" both pass.
        if ((c == u'+' || c == u'-') && !signSeen && !parens) { signSeen = true; neg = (c == u'-'); ++i; }
        else if (c == u'(' && !signSeen && !parens) { parens = true; ++i; }
        else if (c == u'$' && !currency) { currency = true; ++i; }
        else break;
        while (i < end && IsWhite(str[i].unicode())) ++i;
    }

    if (at(i) == u'&') {
        const char16_t r = at(i + 1);
        int base = (r == u'H' || r == u'h') ? 16 : (r == u'O' || r == u'o') ? 8 : 0;
        // Radix numbers take no sign, parenthesis or currency mark, and here the H or O is
        // required, unlike in Val.
        if (base == 0 || signSeen || parens || currency) return std::nullopt;
        i += 2;
        uint64_t x = 0;
        int nd = 0;
        for (; i < end; ++i) {
            const char16_t c = at(i);
            const int d = RadixDigit(c, base);
            if (d < 0) return std::nullopt;
            x = x * uint64_t(base) + uint64_t(d);
            // A radix number too large for 32 bits counts as not numeric here; Val raises Overflow
            // for it.
            if (x > 0xFFFFFFFFull) return std::nullopt;
            ++nd;
        }
        if (nd == 0) return std::nullopt;
        if (x <= 0xFFFF) return double(int16_t(uint16_t(x)));
        return double(int32_t(uint32_t(x)));
    }

    QByteArray num;
    bool intDigits = false, fracDigits = false;
    // Commas are skipped once a digit has been seen, with no check of the grouping: "1,234" and
    // "12,34" both read as 1234, but ",5" fails.
    while (i < end) {
        const char16_t c = at(i);
        if (c >= u'0' && c <= u'9') { num += char(c); intDigits = true; ++i; }
        else if (c == u',' && intDigits) ++i;   // thousands separator
        else break;
    }
    if (at(i) == u'.') {
        num += '.';
        ++i;
        while (at(i) >= u'0' && at(i) <= u'9') { num += char(at(i)); fracDigits = true; ++i; }
    }
    if (!intDigits && !fracDigits) return std::nullopt;
    const char16_t e = at(i);
    if (e == u'E' || e == u'e' || e == u'D' || e == u'd') {
        ++i;
        num += 'e';
        if (at(i) == u'+' || at(i) == u'-') { num += char(at(i)); ++i; }
        bool ed = false;
        while (at(i) >= u'0' && at(i) <= u'9') { num += char(at(i)); ++i; ed = true; }
        // An exponent marker without digits spoils the whole text, where Val would ignore it.
        if (!ed) return std::nullopt;
    }
    while (i < end && IsWhite(str[i].unicode())) ++i;
    // Trailing sign or closing parenthesis.
    if (i < end && (at(i) == u'+' || at(i) == u'-') && !signSeen && !parens) {
        signSeen = true;
        neg = (at(i) == u'-');
        ++i;
    }
    // Parentheses mean a negative amount: "(5)" gives -5. A missing closing one rejects the text.
    if (parens) {
        if (at(i) != u')') return std::nullopt;
        ++i;
        neg = true;
    }
    if (i != end) return std::nullopt;
    const double d = DecimalValue(num.constData(), num.constData() + num.size());
    if (std::isinf(d)) throw VBError::Overflow();
    // num holds no sign; it was kept apart in neg because it may also come from a trailing minus
    // ("5-") or from parentheses.
    return neg ? -d : d;
}

bool IsNumeric(const Variant& v) {
    switch (v.storage().index()) {
    // An empty value counts as numeric; Null and dates reach the default and do not.
    case 0: case 2: case 3: case 4: case 5: case 6: case 9: return true;
    case 8:
        try {
            return ParseNumber(v.get<QString>()).has_value();
        } catch (const VBError&) {
            return true;   // a number too large is still numeric text
        }
    default: return false;
    }
}

// ---- dates -----------------------------------------------------------------

QDateTime DateFromNumber(double oa) { return OAToDate(oa); }

double DateSerial(int year, int month, int day) {
    // Months and days out of range roll over as VB's DateSerial does.
    if (year >= 0 && year < 30) year += 2000;
    else if (year >= 30 && year < 100) year += 1900;
    int m0 = month - 1;
    // Divides rounding down for negative months as well: month 0 gives m0 = -1 and takes one year
    // off, and the next line turns -1 into 11, December. Month 13 gives m0 = 12, January of the
    // next year.
    year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    const QDate first(year, m0 + 1, 1);
    // Days are counted from the first of the month, so day 0 is the last day of the month before:
    // 2024, 3, 0 gives 29 February 2024.
    return double(QDate(1899, 12, 30).daysTo(first.addDays(day - 1)));
}

double TimeSerial(int hour, int minute, int second) {
    // A fraction of a day, 6:00 being 0.25. Nothing is checked or wrapped, so 24 hours give 1.
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

static int MonthFromName(const QString& w) {
    static const char* names[] = {"january", "february", "march", "april", "may", "june", "july",
                                  "august", "september", "october", "november", "december"};
    const QString l = w.toLower();
    // Three letters are the least that tell the months apart ("mar" and "may", "jun" and "jul").
    // Longer beginnings such as "sept" match as well.
    if (l.size() < 3) return 0;
    for (int m = 0; m < 12; ++m) {
        const QString full = QString::fromLatin1(names[m]);
        if (full.startsWith(l)) return m + 1;
    }
    return 0;
}

// Works in three passes: cut the text into tokens, take the time out of them, then read what is
// left as a date. Whatever does not fit gives an empty result, not an error.
std::optional<double> ParseDate(const QString& in) {
    // Tokens: numbers, words, and the separators / - : , . and blanks.
    struct Tok { enum K { Num, Word, Sep } k; QString t; };
    std::vector<Tok> toks;
    const QString s = in.trimmed();
    if (s.isEmpty()) return std::nullopt;
    for (int i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c.isDigit()) {
            int j = i;
            while (j < s.size() && s[j].isDigit()) ++j;
            // No part of a date or time has more digits than a year; a longer
            // run would not even fit an int (and would read as 0).
            if (j - i > 4) return std::nullopt;
            toks.push_back({Tok::Num, s.mid(i, j - i)});
            i = j;
        } else if (c.isLetter()) {
            int j = i;
            while (j < s.size() && s[j].isLetter()) ++j;
            toks.push_back({Tok::Word, s.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            ++i;
        } else if (QStringLiteral("/-:,.").contains(c)) {
            toks.push_back({Tok::Sep, QString(c)});
            ++i;
        } else {
            return std::nullopt;
        }
    }

    // Split off the time: numbers joined by ':' and an optional AM/PM.
    int hour = -1, minute = 0, second = 0;
    size_t k = 0;
    std::vector<Tok> dateToks;
    while (k < toks.size()) {
        if (toks[k].k == Tok::Num && k + 2 < toks.size() && toks[k + 1].t == QLatin1String(":") &&
            toks[k + 2].k == Tok::Num) {
            // A second time in the same text makes it invalid.
            if (hour >= 0) return std::nullopt;
            hour = toks[k].t.toInt();
            minute = toks[k + 2].t.toInt();
            k += 3;
            if (k + 1 < toks.size() && toks[k].t == QLatin1String(":") && toks[k + 1].k == Tok::Num) {
                second = toks[k + 1].t.toInt();
                k += 2;
            }
            // A word after the time that is neither AM nor PM stays in place for the date pass, so
            // "10:30 December 5, 2026" works.
            if (k < toks.size() && toks[k].k == Tok::Word) {
                const QString w = toks[k].t.toUpper();
                if (w == QLatin1String("AM") || w == QLatin1String("A")) {
                    if (hour < 1 || hour > 12) return std::nullopt;
                    // 12 AM is hour 0, and 12 PM below stays 12.
                    if (hour == 12) hour = 0;
                    ++k;
                } else if (w == QLatin1String("PM") || w == QLatin1String("P")) {
                    if (hour < 1 || hour > 12) return std::nullopt;
                    if (hour != 12) hour += 12;
                    ++k;
                }
            }
            if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
            continue;
        }
        dateToks.push_back(toks[k]);
        ++k;
    }

    double datePart = 0;
    std::vector<int> nums;
    int month = 0;
    bool monthFirst = false;
    // Separators are passed over here, so 12/5/2026 and 12-5-2026 read alike; what counts is the
    // order of the numbers.
    for (size_t j = 0; j < dateToks.size(); ++j) {
        const Tok& t = dateToks[j];
        if (t.k == Tok::Num) nums.push_back(t.t.toInt());
        else if (t.k == Tok::Word) {
            const int m = MonthFromName(t.t);
            // An unknown word or a second month name rejects the text.
            if (m == 0 || month != 0) return std::nullopt;
            month = m;
            monthFirst = nums.empty();
        }
    }
    if (dateToks.empty()) {
        // A time alone is valid and belongs to day 0.
        if (hour < 0) return std::nullopt;
    } else {
        int y = 0, m = 0, d = 0;
        if (month != 0) {
            if (nums.size() != 2) return std::nullopt;
            m = month;
            if (monthFirst) { d = nums[0]; y = nums[1]; }       // Dec 5, 2026
            else { d = nums[0]; y = nums[1]; }                  // 5 December 2026
        } else if (nums.size() == 3) {
            if (dateToks[0].t.size() >= 3) { y = nums[0]; m = nums[1]; d = nums[2]; }   // yyyy-mm-dd
            else { m = nums[0]; d = nums[1]; y = nums[2]; }                           // m/d/yyyy
        } else if (nums.size() == 2) {
            // Without a year the current one is taken, so the same text gives another result next
            // year.
            m = nums[0]; d = nums[1]; y = QDate::currentDate().year();
        } else {
            return std::nullopt;
        }
        // Two-digit years split at 30: 29 is 2029 and 30 is 1930.
        if (y >= 0 && y < 30) y += 2000;
        else if (y >= 30 && y < 100) y += 1900;
        if (y < 100 || y > 9999) return std::nullopt;   // the range of a date
        const QDate date(y, m, d);
        if (!date.isValid()) return std::nullopt;
        datePart = double(QDate(1899, 12, 30).daysTo(date));
    }
    double timePart = hour >= 0 ? TimeSerial(hour, minute, second) : 0.0;
    // Before day 0 the time is subtracted, which is the form SplitDate takes apart: 29 December
    // 1899 at 6:00 is -1 - 0.25 = -1.25.
    return datePart >= 0 ? datePart + timePart : datePart - timePart;
}

bool IsDate(const Variant& v) {
    // Plain numbers are not dates here, nor is text such as "45000", although CDateNumber converts
    // both.
    if (v.type() == VarType::Date && !v.isArray()) return true;
    if (v.isString()) return ParseDate(v.get<QString>()).has_value();
    return false;
}

}  // namespace VB
