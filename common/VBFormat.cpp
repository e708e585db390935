// VB's Format function.
#include "common/VBFormat.h"
#include "common/NumberChars.h"
#include "common/VBConv.h"
#include "common/VBError.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace VB {

namespace {

// ---- decimal digits of a value ---------------------------------------------

// |value| = 0.g x 10^p, g without leading or trailing zeros (empty for zero).
struct Decimal {
    // ASCII digits, most significant first. 1234.5 is held as g "12345" with p 4, and 0.05 as g
    // "5" with p -1.
    QByteArray g;
    int p = 0;
    bool zero() const { return g.isEmpty(); }
};

// Digits come from the scientific text of |v|, so the sign is lost here and callers must add it
// themselves. 1234.5 gives a mantissa reading 1.2345 and the exponent 3, which become g "12345"
// and p 4.
Decimal DecimalOf(double v, int sig) {
    Decimal d;
    v = std::fabs(v);
    if (v == 0 || !std::isfinite(v)) return d;
    // One byte more than the longest text, for the terminator that the scan below and atoi rely
    // on.
    char buf[kNumberCharsMax + 1];
    *ScientificChars(buf, v, std::clamp(sig - 1, 0, 30)) = '\0';
    const char* s = buf;
    while (*s && *s != 'e') {
        if (*s != '.') d.g += *s;
        ++s;
    }
    // The text has one digit before its point while Decimal has none, hence the + 1 on the
    // exponent.
    d.p = std::atoi(s + 1) + 1;
    while (d.g.endsWith('0')) d.g.chop(1);
    return d;
}

// Integers skip the floating-point route, so large values keep all their digits instead of the 15
// that sig would allow. 1200 becomes g "12" with p 4.
Decimal DecimalOfInt(int64_t v) {
    Decimal d;
    if (v == 0) return d;
    d.g = QByteArray::number(qulonglong(v < 0 ? -v : v));
    // p must be taken before the trailing zeros go, because it counts them as integer places.
    d.p = int(d.g.size());
    while (d.g.endsWith('0')) d.g.chop(1);
    return d;
}

// Keeps `keep` digits of g, rounding the rest half away from zero.
void RoundDigits(Decimal& d, int keep) {
    // With nothing to cut, the value stays exact; DigitAt supplies any zeros that are still
    // wanted.
    if (keep >= int(d.g.size())) return;
    // A negative count means that the first digit lies beyond the place after the last one kept,
    // so the value rounds to zero. 0.004 to one decimal has p -2 and keep -1.
    if (keep < 0) { d.g.clear(); d.p = 0; return; }
    // keep may be 0 here, and then the first digit alone decides. 0.5 to no decimals becomes 1,
    // and 0.4 becomes zero.
    const bool up = d.g[keep] >= '5';
    d.g.truncate(keep);
    if (up) {
        int i = keep - 1;
        // The carry runs left through nines. When it leaves the front, a new 1 is put before the
        // digits and p grows: 9.99 kept to two digits turns "99" into "100" with p 2, which is 10.
        while (i >= 0 && d.g[i] == '9') { d.g[i] = '0'; --i; }
        if (i >= 0) d.g[i] = char(d.g[i] + 1);
        else { d.g.prepend('1'); d.p += 1; }
    }
    while (d.g.endsWith('0')) d.g.chop(1);
    // Restores the form of zero, which is no digits and p 0, so that zero() and later uses of p
    // agree.
    if (d.g.isEmpty()) d.p = 0;
}

// An index outside g on either side reads as '0'. The layout code can then ask for places before
// the first digit, as for 0.05 where the first decimal has index -1, or after the last.
char DigitAt(const Decimal& d, int idx) {
    return (idx >= 0 && idx < int(d.g.size())) ? d.g[idx] : '0';
}

// ---- the value to format -----------------------------------------------------

struct Num {
    // Chooses which of the two values counts: i when true, v when false.
    bool isInt = false;
    int64_t i = 0;
    double v = 0;
    // Significant digits taken from v; NumOf lowers it to 7 for a float.
    int sig = 15;
    bool negative() const { return isInt ? i < 0 : v < 0; }
    bool isZero() const { return isInt ? i == 0 : v == 0; }
    Decimal decimal() const { return isInt ? DecimalOfInt(i) : DecimalOf(v, sig); }
};

// ---- sections ------------------------------------------------------------------

QStringList SplitSections(const QString& pattern) {
    // Quotes and backslashes stay in the pieces because the section formatters interpret them
    // later. The list has at least one entry, so callers may read index 0 without a check, and a
    // ";" at the end adds an empty section.
    QStringList out;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (quoted) {
            cur += c;
            if (c == QLatin1Char('"')) quoted = false;
        } else if (c == QLatin1Char('"')) {
            cur += c;
            quoted = true;
        } else if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            cur += c;
            // The escaped character is copied along with its backslash, so "\;" does not split and
            // "\"" does not open a quote.
            cur += pattern[++i];
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// ---- number patterns -----------------------------------------------------------

enum class TK { Zero, Hash, Point, Comma, Percent, Exp, Lit };
// One element of a number pattern; placeholders carry no text because only their kind and position
// matter.
struct Tok {
    TK k;
    QString text;       // literal text; for Exp the letter
    bool expPlus = false;
};

// Turns one section into tokens. The point and exponent flags give a character its special meaning
// only where it can have one: a second "." or a "," after the point falls through to the last
// branch and is plain text.
std::vector<Tok> TokenizeNumber(const QString& s) {
    std::vector<Tok> t;
    bool point = false, exp = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('"')) {
            const int j = s.indexOf(QLatin1Char('"'), i + 1);
            // A quote without a partner runs to the end of the section.
            const int end = j < 0 ? int(s.size()) : j;
            t.push_back({TK::Lit, s.mid(i + 1, end - i - 1)});
            i = end;
        } else if (c == QLatin1Char('\\')) {
            // A backslash as the last character has nothing to escape and is dropped.
            if (i + 1 < s.size()) t.push_back({TK::Lit, QString(s[++i])});
        } else if (c == QLatin1Char('0')) {
            t.push_back({TK::Zero, QString()});
        } else if (c == QLatin1Char('#')) {
            t.push_back({TK::Hash, QString()});
        } else if (c == QLatin1Char('.') && !point && !exp) {
            point = true;
            t.push_back({TK::Point, QString()});
        } else if (c == QLatin1Char(',') && !point && !exp) {
            t.push_back({TK::Comma, QString()});
        } else if (c == QLatin1Char('%')) {
            t.push_back({TK::Percent, QString()});
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !exp && i + 1 < s.size() &&
                   (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'))) {
            exp = true;
            Tok k{TK::Exp, QString(c)};
            k.expPlus = s[i + 1] == QLatin1Char('+');
            t.push_back(k);
            // The sign belongs to the exponent token, so it is skipped here and not read as a
            // literal. An E without a sign after it is ordinary text.
            ++i;
        } else {
            // Neighbouring plain characters are joined into one literal token.
            if (!t.empty() && t.back().k == TK::Lit) t.back().text += c;
            else t.push_back({TK::Lit, QString(c)});
        }
    }
    return t;
}

QString FormatNumberSection(const Num& n, const QString& section, bool withSign) {
    const std::vector<Tok> toks = TokenizeNumber(section);
    const int nt = int(toks.size());

    int pointAt = -1, expAt = -1;
    for (int i = 0; i < nt; ++i) {
        if (toks[i].k == TK::Point && pointAt < 0) pointAt = i;
        if (toks[i].k == TK::Exp && expAt < 0) expAt = i;
    }
    // The integer part ends at the point, or at the exponent when there is no point, or at the end
    // of the section.
    const int intEnd = pointAt >= 0 ? pointAt : (expAt >= 0 ? expAt : nt);
    const int fracEnd = expAt >= 0 ? expAt : nt;

    // Placeholders of each part.
    std::vector<int> intPh, fracPh;
    // Only the 0 placeholders after the exponent are counted, as they set its least width.
    int expZeros = 0, percents = 0;
    for (int i = 0; i < nt; ++i) {
        const bool ph = toks[i].k == TK::Zero || toks[i].k == TK::Hash;
        if (toks[i].k == TK::Percent) ++percents;
        if (!ph) continue;
        if (i < intEnd) intPh.push_back(i);
        else if (i < fracEnd) fracPh.push_back(i);
        else if (toks[i].k == TK::Zero) ++expZeros;
    }

    // Commas of the integer part: grouping between placeholders, scaling after the last.
    bool grouping = false;
    int scale = 0;
    std::vector<bool> commaLiteral(size_t(nt), false);
    for (int i = 0; i < intEnd; ++i) {
        if (toks[i].k != TK::Comma) continue;
        const bool before = !intPh.empty() && intPh.front() < i;
        const bool after = !intPh.empty() && intPh.back() > i;
        // A single comma between two placeholders turns on grouping for the whole integer part,
        // wherever it stands. One after the last placeholder divides by 1000, and one before the
        // first is printed as text.
        if (before && after) grouping = true;
        else if (before) ++scale;
        else commaLiteral[size_t(i)] = true;
    }

    const int I = int(intPh.size());
    const int F = int(fracPh.size());
    Decimal d = n.decimal();
    // Scaling moves only the decimal point, so no precision is lost, and it has to come before
    // rounding. 0.256 under "0%" goes from p 0 to p 2 and rounds to 26. Zero must keep p 0.
    if (!d.zero()) d.p += 2 * percents - 3 * scale;

    QByteArray intDigits;   // the integer digits to show (no leading zeros)
    QByteArray fracDigits;  // exactly F digits
    int exponent = 0;
    if (expAt >= 0) {
        if (!d.zero()) {
            RoundDigits(d, std::max(1, I + F));
            // Read after rounding, since a carry can raise p. 9.996 under "0.00E+00" rounds to g
            // "1" with p 2, so the exponent is 1 and the text "1.00E+01".
            exponent = d.p - I;
            for (int k = 0; k < I; ++k) intDigits += DigitAt(d, k);
            for (int k = 0; k < F; ++k) fracDigits += DigitAt(d, I + k);
            while (intDigits.startsWith('0')) intDigits.remove(0, 1);
        } else {
            // Zero still needs F digits, because the fraction code below indexes every position.
            fracDigits = QByteArray(F, '0');
        }
    } else {
        // p digits stand before the point and F after it, so their sum is what to keep. 1234.567
        // with two decimals keeps 4 + 2 digits.
        RoundDigits(d, d.p + F);
        if (!d.zero() && d.p > 0)
            for (int k = 0; k < d.p; ++k) intDigits += DigitAt(d, k);
        // The first decimal has index p, which is negative for values below 0.1; DigitAt turns
        // those places into zeros.
        for (int k = 0; k < F; ++k) fracDigits += DigitAt(d, d.p + k);
    }

    // Text of every integer placeholder, digits aligned to the right; more digits
    // than placeholders all go to the first one.
    std::vector<QByteArray> intText(static_cast<size_t>(I));
    {
        // From the first 0 onwards every placeholder shows something, even a #. 5 under "0##"
        // gives "005", while under "##0" it gives "5".
        int firstZero = I;
        for (int k = 0; k < I; ++k)
            if (toks[size_t(intPh[size_t(k)])].k == TK::Zero) { firstZero = k; break; }
        const int L = int(intDigits.size());
        for (int k = 0; k < I; ++k) {
            const int fromRight = I - 1 - k;
            if (k == 0 && L > I) {
                // The first placeholder takes all digits that the others cannot hold: 1234 under
                // "00" puts "123" in the first and "4" in the second.
                intText[0] = intDigits.left(L - I + 1);
            } else if (fromRight < L) {
                intText[size_t(k)] = QByteArray(1, intDigits[L - 1 - fromRight]);
            } else if (k >= firstZero) {
                intText[size_t(k)] = "0";
            }
        }
    }
    // Padding zeros count too, so grouping commas are placed by what is written and not by the
    // size of the value.
    int intLen = 0;
    for (const auto& t : intText) intLen += int(t.size());

    // Fraction: trailing zeros in # positions after the last 0 placeholder are dropped.
    int lastShown = -1;
    // A # position is shown when a later 0 or a non-zero digit needs it. Under "0.0##", 1.5 stays
    // "1.5" and 1.05 shows two decimals.
    for (int k = 0; k < F; ++k) {
        if (toks[size_t(fracPh[size_t(k)])].k == TK::Zero) lastShown = k;
        if (fracDigits[k] != '0') lastShown = std::max(lastShown, k);
    }

    QString out;
    if (withSign) out += QLatin1Char('-');
    int intEmitted = 0, intK = 0, fracK = 0;
    // With no integer placeholder the integer digits wait for the point or the exponent, whichever
    // comes first, and the flag keeps them from being written twice.
    bool looseDigitsDone = (I > 0);
    auto emitLoose = [&]() {
        // Digits with no integer placeholder to hold them (".00" with 17).
        if (!looseDigitsDone) {
            out += QString::fromLatin1(intDigits);
            looseDigitsDone = true;
        }
    };
    for (int i = 0; i < nt; ++i) {
        const Tok& t = toks[size_t(i)];
        if (i < intEnd && (t.k == TK::Zero || t.k == TK::Hash)) {
            for (char ch : intText[size_t(intK)]) {
                out += QLatin1Char(ch);
                ++intEmitted;
                const int remaining = intLen - intEmitted;
                // Counts the digits still to come, so literals between placeholders do not upset
                // the groups. Of seven digits, commas follow the first (6 left) and the fourth (3
                // left).
                if (grouping && remaining > 0 && remaining % 3 == 0) out += QLatin1Char(',');
            }
            ++intK;
        } else if (i >= intEnd && i < fracEnd && (t.k == TK::Zero || t.k == TK::Hash)) {
            if (fracK <= lastShown) out += QLatin1Char(fracDigits[fracK]);
            // Advances even when nothing is written, to stay in step with the placeholders.
            ++fracK;
        } else if (t.k == TK::Point) {
            if (F > 0 || expAt >= 0) emitLoose();
            // The point is written even if no decimal follows: 5 under "#.##" gives "5.".
            out += QLatin1Char('.');
        } else if (t.k == TK::Exp) {
            emitLoose();
            out += t.text;
            // A negative exponent shows its "-" under both E- and E+; the two differ only in the
            // "+" for the others.
            if (exponent < 0) out += QLatin1Char('-');
            else if (t.expPlus) out += QLatin1Char('+');
            out += QString::number(std::abs(exponent)).rightJustified(std::max(1, expZeros), QLatin1Char('0'));
        } else if (i > expAt && expAt >= 0 && (t.k == TK::Zero || t.k == TK::Hash)) {
            // exponent placeholders: written with the exponent
        } else if (t.k == TK::Comma) {
            // Commas used for grouping or scaling have done their work above and print nothing
            // here.
            if (commaLiteral[size_t(i)]) out += QLatin1Char(',');
        } else if (t.k == TK::Percent) {
            out += QLatin1Char('%');
        } else if (t.k == TK::Lit) {
            out += t.text;
        }
    }
    return out;
}

// ---- date patterns -------------------------------------------------------------

const char* const kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                               "August", "September", "October", "November", "December"};
// Starts with Sunday. Qt numbers Monday 1 to Sunday 7, so dayOfWeek() % 7 is the index.
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                             "Saturday"};

QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// mid() stops at the end of the string, so a tail shorter than the word simply fails to match.
bool MatchAt(const QString& s, int i, const char* what) {
    const QString w = QString::fromLatin1(what);
    return s.mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// Needed before formatting starts, because an hour usually precedes its marker ("h:nn AM/PM") and
// must already know which clock to use. Quoted and escaped text does not count.
bool HasAmPm(const QString& s) {
    bool quoted = false;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('"')) quoted = !quoted;
        else if (quoted) continue;
        else if (s[i] == QLatin1Char('\\')) ++i;
        else if (MatchAt(s, i, "am/pm") || MatchAt(s, i, "a/p") || MatchAt(s, i, "ampm")) return true;
    }
    return false;
}

QString GeneralDate(double oa) { return CStr(Variant::Date(oa)); }

// Reads the section from left to right, taking a run of the same letter as one token. The AM/PM
// markers are tested before the letters; otherwise the m in "am/pm" would be read as a month.
QString FormatDateSection(double oa, const QString& s) {
    const DateParts p = SplitDate(oa);
    const bool twelve = HasAmPm(s);
    QString out;
    // Makes m or mm right after an hour mean minutes. Separators leave it alone, so 13:05 under
    // "hh:mm" gives "13:05", while another letter token in between makes m the month again.
    bool lastWasHour = false;
    const int n = int(s.size());
    for (int i = 0; i < n;) {
        const QChar c = s[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"')) {
            const int j = s.indexOf(QLatin1Char('"'), i + 1);
            const int end = j < 0 ? n : j;
            out += s.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 < n) out += s[i + 1];
            i += 2;
            continue;
        }
        if (MatchAt(s, i, "am/pm")) {
            // The case of the marker's first letter sets the case of the output; "ampm" below
            // gives capitals either way.
            const bool upper = c.isUpper();
            out += p.hour < 12 ? (upper ? QStringLiteral("AM") : QStringLiteral("am"))
                               : (upper ? QStringLiteral("PM") : QStringLiteral("pm"));
            i += 5;
            continue;
        }
        if (MatchAt(s, i, "a/p")) {
            const bool upper = c.isUpper();
            out += p.hour < 12 ? (upper ? QStringLiteral("A") : QStringLiteral("a"))
                               : (upper ? QStringLiteral("P") : QStringLiteral("p"));
            i += 3;
            continue;
        }
        if (MatchAt(s, i, "ampm")) {
            out += p.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 4;
            continue;
        }
        // Any letter admitted here needs a case in the switch, since the run is consumed even when
        // nothing is written.
        if (QStringLiteral("dmyhnswqct").contains(lc)) {
            int run = 1;
            while (i + run < n && s[i + run].toLower() == lc) ++run;
            bool hour = false;
            switch (lc.unicode()) {
            case 'd':
                if (run == 1) out += QString::number(p.date.day());
                else if (run == 2) out += Two(p.date.day());
                else if (run == 3) out += QString::fromLatin1(kDays[p.date.dayOfWeek() % 7]).left(3);
                else if (run == 4) out += QString::fromLatin1(kDays[p.date.dayOfWeek() % 7]);
                else if (run == 5) out += FormatDateSection(oa, QStringLiteral("m/d/yyyy"));
                else out += FormatDateSection(oa, QStringLiteral("dddd, mmmm d, yyyy"));
                break;
            case 'm':
                // mmm and longer stay month names even after an hour.
                if (lastWasHour && run <= 2) {
                    out += run == 1 ? QString::number(p.minute) : Two(p.minute);
                } else if (run == 1) out += QString::number(p.date.month());
                else if (run == 2) out += Two(p.date.month());
                else if (run == 3) out += QString::fromLatin1(kMonths[p.date.month() - 1]).left(3);
                else out += QString::fromLatin1(kMonths[p.date.month() - 1]);
                break;
            case 'y': {
                const int doy = p.date.dayOfYear();
                int r = run;
                // Splits the run into pieces of four, two and one: yyyy is the full year, yy its
                // last two digits and y the day of the year.
                while (r > 0) {
                    if (r >= 4) { out += QString::number(p.date.year()).rightJustified(4, QLatin1Char('0')); r -= 4; }
                    else if (r >= 2) { out += Two(p.date.year() % 100); r -= 2; }
                    else { out += QString::number(doy); r -= 1; }
                }
                break;
            }
            case 'h': {
                int h = p.hour;
                // Midnight and noon both give 0 after the remainder and are shown as 12; 13
                // becomes 1.
                if (twelve) { h %= 12; if (h == 0) h = 12; }
                out += run == 1 ? QString::number(h) : Two(h);
                hour = true;
                break;
            }
            case 'n': out += run == 1 ? QString::number(p.minute) : Two(p.minute); break;
            case 's': out += run == 1 ? QString::number(p.second) : Two(p.second); break;
            case 'w':
                if (run == 1) out += QString::number(p.date.dayOfWeek() % 7 + 1);
                else {
                    // Week of the year, weeks starting on Sunday, the week of January 1 first.
                    const QDate jan1(p.date.year(), 1, 1);
                    // Days between the Sunday on or before January 1 and January 1 itself. In 2024
                    // that day is a Monday, so the offset is 1: January 6 gives (5 + 1) / 7 + 1 =
                    // 1 and Sunday the 7th gives 2.
                    const int offset = jan1.dayOfWeek() % 7;
                    out += QString::number((p.date.dayOfYear() - 1 + offset) / 7 + 1);
                }
                break;
            case 'q': out += QString::number((p.date.month() - 1) / 3 + 1); break;
            case 'c': out += GeneralDate(oa); break;
            case 't':
                // Only a run of exactly five is the time; other runs of t are copied as text.
                if (run == 5) out += FormatDateSection(oa, QStringLiteral("h:nn:ss AM/PM"));
                else out += s.mid(i, run);
                break;
            }
            // Only the length of the run a token uses is consumed (d and y runs are whole).
            if (lc == QLatin1Char('d') && run > 6) run = 6;
            // The letters left over are read as a new token in the next round, so hhh is hh
            // followed by h.
            if ((lc == QLatin1Char('h') || lc == QLatin1Char('n') || lc == QLatin1Char('s')) && run > 2) run = 2;
            if (lc == QLatin1Char('m') && run > 4) run = 4;
            if (lc == QLatin1Char('q') || lc == QLatin1Char('c')) run = 1;
            if (lc == QLatin1Char('w') && run > 2) run = 2;
            // Set after the switch because the m case has to see the value from the token before
            // it.
            lastWasHour = hour;
            i += run;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// A pattern is a date pattern when its first format character is a date one.
bool IsDatePattern(const QString& s) {
    // Decides between the number and date formatters by the first character that means something
    // to either. Quoted and escaped text and other characters are passed over, and a pattern
    // without any such character counts as a number pattern.
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"')) {
            const int j = s.indexOf(QLatin1Char('"'), i + 1);
            if (j < 0) return false;
            i = j;
        } else if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') ||
                   c == QLatin1Char('%') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            return false;
        } else if (QStringLiteral("dmyhnswqc").contains(lc)) {
            return true;
        } else if (MatchAt(s, i, "am/pm") || MatchAt(s, i, "a/p") || MatchAt(s, i, "ttttt")) {
            return true;
        }
    }
    return false;
}

// Replaces a named format by its ordinary pattern, so names need no code of their own later:
// "Currency" for -5 takes the second section and gives "($5.00)". Exactly one of the two flags is
// set on return.
QString Named(const QString& pattern, bool& isNumberPattern, bool& isDatePattern) {
    static const struct { const char* name; const char* pat; bool date; } table[] = {
        {"Currency", "$#,##0.00;($#,##0.00)", false},
        {"Fixed", "0.00", false},
        {"Standard", "#,##0.00", false},
        {"Percent", "0.00%", false},
        {"Scientific", "0.00E+00", false},
        {"Long Date", "dddd, mmmm d, yyyy", true},
        {"Medium Date", "dd-mmm-yy", true},
        {"Short Date", "m/d/yyyy", true},
        {"Long Time", "h:nn:ss AM/PM", true},
        {"Medium Time", "hh:nn AM/PM", true},
        {"Short Time", "hh:nn", true},
    };
    for (const auto& e : table) {
        if (pattern.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) {
            isDatePattern = e.date;
            isNumberPattern = !e.date;
            return QString::fromLatin1(e.pat);
        }
    }
    isDatePattern = IsDatePattern(pattern);
    isNumberPattern = !isDatePattern;
    return pattern;
}

Num NumOf(const Variant& v) {
    Num n;
    const auto& s = v.storage();
    // The numbers are positions in the Variant's storage type, so a change to the order of its
    // alternatives must be made here as well.
    switch (s.index()) {
    case 0: n.isInt = true; n.i = 0; break;
    // True counts as -1, as in VB, so it is a negative number to the section choice.
    case 2: n.isInt = true; n.i = std::get<bool>(s) ? -1 : 0; break;
    case 3: n.isInt = true; n.i = std::get<int16_t>(s); break;
    case 4: n.isInt = true; n.i = std::get<int32_t>(s); break;
    // Seven digits hide the noise of widening a float: 0.1 would otherwise show as
    // 0.100000001490116.
    case 5: n.v = std::get<float>(s); n.sig = 7; break;
    case 6: n.v = std::get<double>(s); break;
    case 7: n.v = std::get<DateValue>(s).oa; break;
    case 9: n.isInt = true; n.i = std::get<uint8_t>(s); break;
    default: n.v = CDbl(v); break;
    }
    return n;
}

QString FormatNumber(const Num& n, const QString& pattern) {
    const QStringList sec = SplitSections(pattern);
    const bool neg = n.negative();
    // The second section gets the value without its sign and must show any minus or brackets
    // itself. When it is empty, the first section is used with a "-" in front.
    if (neg && sec.size() >= 2 && !sec[1].isEmpty()) {
        Num a = n;
        if (a.isInt) a.i = -a.i; else a.v = -a.v;
        return FormatNumberSection(a, sec[1], false);
    }
    // Tests the value before rounding, so 0.001 under "0.00;;none" uses the first section and
    // shows "0.00".
    if (n.isZero() && sec.size() >= 3 && !sec[2].isEmpty()) return FormatNumberSection(n, sec[2], false);
    // With an empty first section there are no placeholders to fill, so the number is written in
    // its general form.
    if (sec[0].isEmpty()) {
        const QString t = n.isInt ? QString::number(n.i) : NumberText(n.v, n.sig);
        return t;
    }
    return FormatNumberSection(n, sec[0], neg);
}

}  // namespace

QString MonthName(int month, bool abbreviate) {
    // The check must come before the table access, as the month is used as an index.
    if (month < 1 || month > 12) throw VBError::InvalidProcedureCall();
    const QString m = QString::fromLatin1(kMonths[month - 1]);
    return abbreviate ? m.left(3) : m;
}

QString WeekdayName(int weekday, bool abbreviate) {
    // Day 1 is Sunday, matching the order of kDays.
    if (weekday < 1 || weekday > 7) throw VBError::InvalidProcedureCall();
    const QString d = QString::fromLatin1(kDays[weekday - 1]);
    return abbreviate ? d.left(3) : d;
}

// Settles the special values and the names that have no pattern first, then hands over to the date
// or number formatter. Text that cannot be read as what the pattern needs is returned unchanged
// and raises no error.
QString Format(const Variant& value, const QString& pattern) {
    if (value.isArray() || value.isRecord()) throw VBError::TypeMismatch();

    if (value.isNull()) {
        const QStringList sec = SplitSections(pattern);
        if (sec.size() >= 4) {
            // The Null section shows its literal text only.
            QString out;
            // The number tokenizer is used here only to remove quotes and backslashes;
            // placeholders are skipped as there is no value to fill them.
            for (const Tok& t : TokenizeNumber(sec[3]))
                if (t.k == TK::Lit) out += t.text;
            return out;
        }
        return QString();
    }

    // Empty has no digits to show under any pattern.
    if (value.isEmpty()) return QString();
    if (pattern.isEmpty()) return CStr(value);

    // General Number and the Boolean names.
    if (pattern.compare(QLatin1String("General Number"), Qt::CaseInsensitive) == 0) {
        if (value.isString() && !ParseNumber(value.get<QString>())) return value.get<QString>();
        const Num n = NumOf(value);
        return n.isInt ? QString::number(n.i) : NumberText(n.v, n.sig);
    }
    if (pattern.compare(QLatin1String("General Date"), Qt::CaseInsensitive) == 0) {
        if (value.isString() && !ParseDate(value.get<QString>()) && !ParseNumber(value.get<QString>()))
            return value.get<QString>();
        return GeneralDate(CDateNumber(value));
    }
    static const char* const boolNames[][3] = {
        {"Yes/No", "Yes", "No"}, {"True/False", "True", "False"}, {"On/Off", "On", "Off"}};
    for (const auto& b : boolNames) {
        if (pattern.compare(QLatin1String(b[0]), Qt::CaseInsensitive) == 0) {
            if (value.isString() && !ParseNumber(value.get<QString>())) return value.get<QString>();
            // Any value other than zero selects the first name, so 5 under "Yes/No" gives "Yes".
            return QString::fromLatin1(NumOf(value).isZero() ? b[2] : b[1]);
        }
    }

    bool numberPattern = false, datePattern = false;
    const QString pat = Named(pattern, numberPattern, datePattern);

    if (datePattern) {
        double oa = 0;
        if (value.isString()) {
            const QString& s = value.get<QString>();
            // Reading as a date comes first; a plain number in the text is then taken as a date
            // serial.
            if (auto d = ParseDate(s)) oa = *d;
            else if (auto x = ParseNumber(s)) oa = *x;
            else return s;
        } else {
            oa = CDateNumber(value);
        }
        // Date patterns use their first section only.
        return FormatDateSection(oa, SplitSections(pat)[0]);
    }

    if (value.isString()) {
        const QString& s = value.get<QString>();
        auto x = ParseNumber(s);
        if (!x) return s;
        Num n;
        // Numeric text is formatted as a Double with 15 digits: "1234.5" under "#,##0.00" gives
        // "1,234.50".
        n.v = *x;
        return FormatNumber(n, pat);
    }
    return FormatNumber(NumOf(value), pat);
}

}  // namespace VB
