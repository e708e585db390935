// String functions of the VB runtime and the Windows-1252 code page.
#include "common/VBString.h"
#include "common/VBConv.h"
#include "common/VBError.h"

#include <QStringDecoder>

#include <utility>

namespace VB {

namespace {

// Unicode of the bytes 0x80..0x9F of Windows-1252 (0 = not assigned).
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Returns the Windows-1252 byte of a character, or -1 when it has none. ASCII and 0xA0..0xFF map
// to themselves; the rest are searched in the table, so U+20AC at index 0 gives 0x80 and U+2122 at
// index 25 gives 0x99.
int ByteOf(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == u) return 0x80 + i;
    // The five unassigned bytes travel as the C1 controls of the same value.
    if (u >= 0x80 && u <= 0x9F && kCp1252High[u - 0x80] == 0) return u;
    return -1;
}

Qt::CaseSensitivity Cs(CompareMethod c) { return c == vbTextCompare ? Qt::CaseInsensitive : Qt::CaseSensitive; }

// Left, Right, Space and String call this first because Qt accepts negative lengths silently:
// QString::left(-1), for one, returns the whole text instead of failing.
void CheckNonNegative(int n) {
    if (n < 0) throw VBError::InvalidProcedureCall();
}

}  // namespace

int InStr(int start, const QString& s1, const QString& s2, CompareMethod compare) {
    if (start < 1) throw VBError::InvalidProcedureCall();
    // This test precedes the one for an empty s2, so searching an empty s1 gives 0 even for an
    // empty s2.
    if (start > s1.size()) return 0;
    if (s2.isEmpty()) return start;
    const qsizetype k = s1.indexOf(s2, start - 1, Cs(compare));
    return k < 0 ? 0 : int(k) + 1;
}

int InStrRev(const QString& s1, const QString& s2, int start, CompareMethod compare) {
    if (start == 0 || start < -1) throw VBError::InvalidProcedureCall();
    if (s1.isEmpty()) return 0;
    if (start == -1) start = int(s1.size());
    if (s2.isEmpty()) return start > s1.size() ? 0 : start;
    if (start > s1.size()) return 0;
    // The match must end at or before start.
    const qsizetype from = qsizetype(start) - s2.size();
    // Qt counts a negative start index from the end of the text, so without this exit lastIndexOf
    // could report a match beyond start.
    if (from < 0) return 0;
    const qsizetype k = s1.lastIndexOf(s2, from, Cs(compare));
    return k < 0 ? 0 : int(k) + 1;
}

QString Mid(const QString& s, int start, int length) {
    if (start < 1) throw VBError::InvalidProcedureCall();
    if (length < -1) throw VBError::InvalidProcedureCall();
    if (start > s.size()) return QString();
    return s.mid(start - 1, length);
}

void MidAssign(QString& target, int start, int length, const QString& replacement) {
    if (start < 1 || start > target.size() || length < -1) throw VBError::InvalidProcedureCall();
    qsizetype n = replacement.size();
    if (length >= 0) n = std::min<qsizetype>(n, length);
    // The copy stops at the end of target. With target "abcdef", start 5 and replacement "XYZ",
    // only 6 - 4 = 2 characters fit and the result is "abcdXY".
    n = std::min<qsizetype>(n, target.size() - (start - 1));
    for (qsizetype i = 0; i < n; ++i) target[start - 1 + i] = replacement[i];
}

QString Left(const QString& s, int length) {
    CheckNonNegative(length);
    return s.left(length);
}

QString Right(const QString& s, int length) {
    CheckNonNegative(length);
    return s.right(length);
}

QString LTrim(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' ')) ++i;
    return s.mid(i);
}

QString RTrim(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
    return s.left(n);
}

QString Trim(const QString& s) { return LTrim(RTrim(s)); }

QStringList SplitList(const QString& s, const QString& delimiter, int limit, CompareMethod compare) {
    if (limit < -1) throw VBError::InvalidProcedureCall();
    QStringList out;
    if (s.isEmpty() || limit == 0) return out;
    if (delimiter.isEmpty() || limit == 1) {
        out << s;
        return out;
    }
    qsizetype pos = 0;
    for (;;) {
        // Once limit - 1 elements are out, the rest goes into the last one unsplit: "a,b,c" with
        // limit 2 gives "a" and "b,c". With limit -1 this branch is not taken.
        if (limit > 0 && out.size() == limit - 1) {
            out << s.mid(pos);
            break;
        }
        const qsizetype k = s.indexOf(delimiter, pos, Cs(compare));
        if (k < 0) {
            // The remainder is added even when it is empty, so a text that ends with the delimiter
            // yields a final empty element: "a," gives "a" and "".
            out << s.mid(pos);
            break;
        }
        out << s.mid(pos, k - pos);
        pos = k + delimiter.size();
    }
    return out;
}

VBArray Split(const QString& s, const QString& delimiter, int limit, CompareMethod compare) {
    const QStringList parts = SplitList(s, delimiter, limit, compare);
    // An empty list makes the bounds 0..-1, which VBArray turns into zero elements with UBound -1.
    VBArray a = VBArray::Strings(0, int(parts.size()) - 1);
    for (int i = 0; i < parts.size(); ++i) a.vec<QString>()[size_t(i)] = parts[i];
    return a;
}

QString Join(const VBArray& a, const QString& delimiter) {
    if (a.dims() != 1) throw VBError::InvalidProcedureCall();
    QString out;
    // Walks the storage by linear index, so the lower bound of the array doesn't matter.
    for (size_t k = 0; k < a.size(); ++k) {
        if (k) out += delimiter;
        out += CStr(a.getLinear(k));
    }
    return out;
}

QString Join(const QStringList& a, const QString& delimiter) { return a.join(delimiter); }

QString Replace(const QString& s, const QString& find, const QString& repl, int start, int count,
                CompareMethod compare) {
    if (start < 1 || count < -1) throw VBError::InvalidProcedureCall();
    if (start > s.size()) return QString();
    const QString src = s.mid(start - 1);
    // An empty find would match at every position without advancing pos, so this exit also keeps
    // the loop below finite.
    if (find.isEmpty() || count == 0) return src;
    QString out;
    qsizetype pos = 0;
    int done = 0;
    while (count < 0 || done < count) {
        // The search runs over src and not over out, so inserted text is not searched again:
        // replacing "a" by "aa" in "aaa" gives six letters and ends.
        const qsizetype k = src.indexOf(find, pos, Cs(compare));
        if (k < 0) break;
        out += src.mid(pos, k - pos);
        out += repl;
        pos = k + find.size();
        ++done;
    }
    out += src.mid(pos);
    return out;
}

QString Space(int n) {
    CheckNonNegative(n);
    return QString(n, QLatin1Char(' '));
}

QString String(int n, QChar ch) {
    CheckNonNegative(n);
    return QString(n, ch);
}

// Wraps the code into 0..255, the range Chr accepts. The added 256 is needed because % keeps the
// sign in C++: -1 becomes 255, and 300 becomes 44.
QString String(int n, int charCode) { return String(n, Chr(((charCode % 256) + 256) % 256)[0]); }

QString String(int n, const QString& first) {
    if (first.isEmpty()) throw VBError::InvalidProcedureCall();
    return String(n, first[0]);
}

int StrComp(const QString& a, const QString& b, CompareMethod compare) {
    // Qt promises only the sign of the result, so it is reduced to exactly -1, 0 or 1.
    const int c = a.compare(b, Cs(compare));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Case changes work character by character (the length never changes) and
// keep a character whose other case lies outside the code page (µ stays µ),
// so a text that was representable stays representable.
static QString MapCase(const QString& s, bool upper) {
    QString r = s;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const QChar c = r[i];
        // Half of a surrogate pair has no case of its own, so both halves stay as they are.
        if (c.isSurrogate()) continue;
        const QChar m = upper ? c.toUpper() : c.toLower();
        // A character already outside the code page may change freely; one inside changes only if
        // its counterpart has a byte too. UCase turns ÿ into Ÿ (byte 0x9F) but keeps ƒ, whose
        // capital U+0191 has none.
        if (m != c && (ByteOf(c.unicode()) < 0 || ByteOf(m.unicode()) >= 0)) r[i] = m;
    }
    return r;
}

QString LCase(const QString& s) { return MapCase(s, false); }
QString UCase(const QString& s) { return MapCase(s, true); }

int Asc(const QString& s) {
    if (s.isEmpty()) throw VBError::InvalidProcedureCall();
    const int b = ByteOf(s[0].unicode());
    return b < 0 ? '?' : b;
}

int AscW(const QString& s) {
    if (s.isEmpty()) throw VBError::InvalidProcedureCall();
    // The 16-bit code is returned signed, so characters from U+8000 up give negative numbers:
    // U+FFFD gives -3.
    return int(int16_t(s[0].unicode()));
}

QString Chr(int code) {
    if (code < 0 || code > 255) throw VBError::InvalidProcedureCall();
    if (code >= 0x80 && code <= 0x9F && kCp1252High[code - 0x80] != 0)
        return QString(QChar(kCp1252High[code - 0x80]));
    return QString(QChar(char16_t(code)));
}

QString ChrW(int code) {
    // Accepts both the signed codes that AscW returns and the unsigned ones; the cast to 16 bits
    // makes -3 and 65533 the same character.
    if (code < -32768 || code > 65535) throw VBError::InvalidProcedureCall();
    return QString(QChar(char16_t(uint16_t(code))));
}

QString StrReverse(const QString& s) {
    QString r = s;
    std::reverse(r.begin(), r.end());
    return r;
}

QByteArray ToCp1252(const QString& s) {
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        int b = ByteOf(u);
        if (b < 0) {
            b = '?';
            // A character outside the basic plane is one "?", not two.
            if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        }
        out += char(b);
    }
    return out;
}

// Unassigned bytes such as 0x81 become the control character of the same value, which ByteOf maps
// back, so all 256 byte values survive a round trip through ToCp1252.
QString FromCp1252(const QByteArray& b) {
    QString out;
    out.reserve(b.size());
    for (char c : b) {
        const uint8_t u = uint8_t(c);
        if (u >= 0x80 && u <= 0x9F && kCp1252High[u - 0x80] != 0) out += QChar(kCp1252High[u - 0x80]);
        else out += QChar(char16_t(u));
    }
    return out;
}

QString DecodeText(const QByteArray& b) {
    // Stateless makes a multi-byte sequence cut off at the end of the data count as an error
    // instead of being held for a next call, so such bytes reach the fallback.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Qt decodes when the result is converted to a QString, so hasError() is meaningful only after
    // this assignment; keep the type spelled out.
    QString s = dec.decode(b);
    if (!dec.hasError()) {
        if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);   // a byte-order mark is not text
        return s;
    }
    return FromCp1252(b);
}

void SplitAtLastDot(const QString& name, QString& base, QString& ext) {
    const qsizetype k = name.lastIndexOf(QLatin1Char('.'));
    // Both parts are built in locals before either output is written, so a caller may pass the
    // same string as name and as base or ext. "a.tar.gz" gives "a.tar" and "gz".
    QString b = k >= 0 ? name.left(k) : name;
    QString e = k >= 0 ? name.mid(k + 1) : QString();
    base = std::move(b);
    ext = std::move(e);
}

}  // namespace VB
