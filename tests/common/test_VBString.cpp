// String functions: positions, bounds, compare modes and the Windows-1252 code page.
#include "common/VBError.h"
#include "common/VBString.h"
#include "TestPrint.h"

#include <gtest/gtest.h>

using namespace VB;

namespace {

// Runs f and returns the number of the VBError it throws, or 0 if it returns normally. A call that
// wrongly succeeds thus shows up as 0 against the expected 5. Exceptions of other types pass
// through and fail the test.
int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const VBError& e) {
        return e.Number();
    }
    return 0;
}

// Positions count from 1, and 0 means not found. Without a compare mode, case matters.
TEST(VBString, InStrPositionsAndCompareModes) {
    EXPECT_EQ(InStr(QStringLiteral("Channel 3"), QStringLiteral("3")), 9);
    EXPECT_EQ(InStr(QStringLiteral("abcabc"), QStringLiteral("c")), 3);
    // The start moves the search but not the count: the second c is reported as 6, its place in
    // the whole string.
    EXPECT_EQ(InStr(4, QStringLiteral("abcabc"), QStringLiteral("c")), 6);
    EXPECT_EQ(InStr(7, QStringLiteral("abcabc"), QStringLiteral("c")), 0);
    EXPECT_EQ(InStr(QStringLiteral("_HtgChar"), QStringLiteral("_htgchar")), 0);
    EXPECT_EQ(InStr(1, QStringLiteral("x_HtgChar.txt"), QStringLiteral("_htgchar"), vbTextCompare), 2);
    EXPECT_EQ(InStr(QString(), QStringLiteral("a")), 0);
    EXPECT_EQ(InStr(QStringLiteral("abc"), QString()), 1);
    // An empty search text is found at the start position itself, provided that lies inside the
    // string: 3 works for "abc", 4 gives 0.
    EXPECT_EQ(InStr(3, QStringLiteral("abc"), QString()), 3);
    EXPECT_EQ(InStr(4, QStringLiteral("abc"), QString()), 0);
    EXPECT_EQ(ErrorNumber([] { InStr(0, QStringLiteral("abc"), QStringLiteral("a")); }), 5);
    EXPECT_EQ(InStrRev(QStringLiteral("a\\b\\c.txt"), QStringLiteral("\\")), 4);
    // The whole match must lie within the first four characters, "abca", so the "bc" at 5 is
    // passed over for the one at 2. A start of -1, as in the next check, searches from the end.
    EXPECT_EQ(InStrRev(QStringLiteral("abcabc"), QStringLiteral("bc"), 4), 2);
    EXPECT_EQ(InStrRev(QStringLiteral("abcabc"), QStringLiteral("BC"), -1, vbTextCompare), 5);
    EXPECT_EQ(InStrRev(QStringLiteral("abc"), QStringLiteral("x")), 0);
}

// Running past the end is harmless and gives a shorter or empty text, whereas a start below 1 or a
// negative length raises error 5.
TEST(VBString, MidLeftRightBounds) {
    EXPECT_EQ(Mid(QStringLiteral("Kestrel"), 3), QStringLiteral("strel"));
    EXPECT_EQ(Mid(QStringLiteral("Kestrel"), 3, 2), QStringLiteral("st"));
    EXPECT_EQ(Mid(QStringLiteral("Kestrel"), 6, 10), QStringLiteral("el"));
    // QString compares a null and an empty string as equal, so QString() here accepts either.
    EXPECT_EQ(Mid(QStringLiteral("Kestrel"), 8), QString());
    EXPECT_EQ(Mid(QStringLiteral("Kestrel"), 20, 1), QString());
    EXPECT_EQ(Mid(QStringLiteral("Kestrel"), 1, 0), QString());
    EXPECT_EQ(ErrorNumber([] { Mid(QStringLiteral("abc"), 0); }), 5);
    EXPECT_EQ(ErrorNumber([] { Mid(QStringLiteral("abc"), 1, -2); }), 5);
    EXPECT_EQ(Left(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(Right(QStringLiteral("abc"), 2), QStringLiteral("bc"));
    EXPECT_EQ(Right(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(ErrorNumber([] { Left(QStringLiteral("abc"), -1); }), 5);

    // The checks on t build on each other; each starts from the text the previous assignment left.
    QString t = QStringLiteral("Hello world");
    MidAssign(t, 7, QStringLiteral("W"));
    EXPECT_EQ(t, QStringLiteral("Hello World"));
    // Only positions 10 and 11 exist, so just "xy" of the six characters is written.
    MidAssign(t, 10, QStringLiteral("xyz123"));   // never grows the target
    EXPECT_EQ(t, QStringLiteral("Hello Worxy"));
    MidAssign(t, 1, 2, QStringLiteral("JJJJ"));
    EXPECT_EQ(t, QStringLiteral("JJllo Worxy"));
    // The text has 11 characters. Assigning at 12 is an error, although Mid may read from beyond
    // the end.
    EXPECT_EQ(ErrorNumber([&] { MidAssign(t, 12, QStringLiteral("a")); }), 5);
}

// Only the space character is removed. QString::trimmed would also strip the tabs and cannot stand
// in for Trim.
TEST(VBString, TrimRemovesBlanksOnly) {
    EXPECT_EQ(Trim(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(Trim(QStringLiteral("\ta\t")), QStringLiteral("\ta\t"));
    EXPECT_EQ(LTrim(QStringLiteral("  a ")), QStringLiteral("a "));
    EXPECT_EQ(RTrim(QStringLiteral("  a ")), QStringLiteral("  a"));
    EXPECT_EQ(Trim(QStringLiteral("   ")), QString());
}

TEST(VBString, SplitAndJoin) {
    // Splitting an empty text gives an array without elements, bounds 0 to -1, so a loop from
    // LBound to UBound does not run.
    VBArray e = Split(QString(), QStringLiteral(","));
    EXPECT_EQ(e.LBound(), 0);
    EXPECT_EQ(e.UBound(), -1);
    // The limit is the largest number of parts, with the rest left unsplit in the last one: "1 2 3
    // 4" with limit 2 gives "1" and "2 3 4". Adjacent, leading and trailing delimiters yield empty
    // parts, and an empty delimiter returns the text whole.
    const struct { const char* s; const char* d; int limit; std::vector<const char*> parts; } cases[] = {
        {"a,b,,c", ",", -1, {"a", "b", "", "c"}},
        {",", ",", -1, {"", ""}},
        {"a b", "", -1, {"a b"}},
        {"1 2 3 4", " ", 2, {"1", "2 3 4"}},
        {"1 2", " ", 1, {"1 2"}},
        {"aXbxc", "x", -1, {"aXb", "c"}},
        {"p1|p2|", "|", -1, {"p1", "p2", ""}},
    };
    for (const auto& c : cases) {
        const QStringList got = SplitList(QString::fromLatin1(c.s), QString::fromLatin1(c.d), c.limit);
        QStringList want;
        for (const char* p : c.parts) want << QString::fromLatin1(p);
        EXPECT_EQ(got, want) << c.s;
    }
    EXPECT_EQ(SplitList(QStringLiteral("aXbxc"), QStringLiteral("x"), -1, vbTextCompare),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    VBArray parts = Split(QStringLiteral("3.5 min"));
    EXPECT_EQ(parts.UBound(), 1);
    EXPECT_EQ(parts.at<QString>(1), QStringLiteral("min"));
    EXPECT_EQ(Join(parts, QStringLiteral("|")), QStringLiteral("3.5|min"));
    EXPECT_EQ(Join(VBArray::Strings(0, -1)), QString());
    // Elements are turned into text the VB way, so the Double 2 joins as "2" without decimals. The
    // default separator is a blank.
    EXPECT_EQ(Join(VBArray::From<double>(VarType::Double, 1, {0.5, 2})), QStringLiteral("0.5 2"));
}

TEST(VBString, ReplaceStartCountCompare) {
    EXPECT_EQ(Replace(QStringLiteral("a\\b\\c"), QStringLiteral("\\"), QStringLiteral("/")), QStringLiteral("a/b/c"));
    EXPECT_EQ(Replace(QStringLiteral("aaaa"), QStringLiteral("a"), QStringLiteral("b"), 1, 2), QStringLiteral("bbaa"));
    // The result begins at the start position: the first two characters are dropped, and "cabc"
    // becomes "cxbc". A start beyond the end therefore gives an empty text, as checked below.
    EXPECT_EQ(Replace(QStringLiteral("abcabc"), QStringLiteral("a"), QStringLiteral("x"), 3), QStringLiteral("cxbc"));
    EXPECT_EQ(Replace(QStringLiteral("ABab"), QStringLiteral("ab"), QStringLiteral("-"), 1, -1, vbTextCompare), QStringLiteral("--"));
    EXPECT_EQ(Replace(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
    EXPECT_EQ(Replace(QStringLiteral("abc"), QStringLiteral("b"), QString()), QStringLiteral("ac"));
    EXPECT_EQ(Replace(QStringLiteral("abc"), QStringLiteral("b"), QStringLiteral("x"), 4), QString());
    // Replaced text is not searched again; otherwise this call would never finish.
    EXPECT_EQ(Replace(QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("aa")), QStringLiteral("aaaa"));
}

TEST(VBString, SpaceStringStrCompCase) {
    EXPECT_EQ(Space(3), QStringLiteral("   "));
    EXPECT_EQ(Space(0), QString());
    EXPECT_EQ(ErrorNumber([] { Space(-1); }), 5);
    EXPECT_EQ(String(77, QLatin1Char('-')).size(), 77);
    EXPECT_EQ(String(3, 65), QStringLiteral("AAA"));
    // Only the first character of the given text is repeated.
    EXPECT_EQ(String(2, QStringLiteral("xyz")), QStringLiteral("xx"));
    // The default compare goes by character code, where a (97) comes after B (66). Text compare
    // ignores case and reverses the result.
    EXPECT_EQ(StrComp(QStringLiteral("a"), QStringLiteral("B")), 1);
    EXPECT_EQ(StrComp(QStringLiteral("a"), QStringLiteral("B"), vbTextCompare), -1);
    EXPECT_EQ(StrComp(QStringLiteral("abc"), QStringLiteral("ABC"), vbTextCompare), 0);
    // ß stays as it is, where QString::toUpper would write SS and lengthen the text. µ also stays,
    // since its Unicode capital is a Greek letter outside Windows-1252.
    EXPECT_EQ(UCase(QStringLiteral("µsec ÿ ß")), QStringLiteral("µSEC Ÿ ß"));
    EXPECT_EQ(LCase(QStringLiteral("AbC")), QStringLiteral("abc"));
    EXPECT_EQ(Len(QStringLiteral("°C")), 2);
}

TEST(VBString, AscChrUseWindows1252) {
    EXPECT_EQ(Asc(QStringLiteral("A")), 65);
    EXPECT_EQ(Asc(QStringLiteral("°")), 0xB0);
    EXPECT_EQ(Asc(QStringLiteral("€")), 0x80);
    // A character outside the code page becomes a question mark, code 63.
    EXPECT_EQ(Asc(QStringLiteral("Ω")), 63);
    EXPECT_EQ(ErrorNumber([] { Asc(QString()); }), 5);
    EXPECT_EQ(Chr(0xB0), QStringLiteral("°"));
    EXPECT_EQ(Chr(0x96), QStringLiteral("–"));
    EXPECT_EQ(Chr(13) + Chr(10), QStringLiteral("\r\n"));
    EXPECT_EQ(ErrorNumber([] { Chr(256); }), 5);
    // The emoji takes two UTF-16 units but must yield a single question mark. The byte literals
    // are split before C because a hex escape would otherwise take the C as another digit.
    EXPECT_EQ(ToCp1252(QStringLiteral("25 °C ± 0.5 µs – ºC Ω 😀")),
              QByteArray("25 \xB0" "C \xB1 0.5 \xB5s \x96 \xBA" "C ? ?"));
    // Byte 0x81 has no character in Windows-1252 and maps to U+0081. Without that the round trip
    // over all 256 bytes below would lose it.
    EXPECT_EQ(FromCp1252(QByteArray("\xB0\x80\x81")), QStringLiteral("°€\u0081"));
    for (int b = 0; b < 256; ++b) EXPECT_EQ(ToCp1252(Chr(b)), QByteArray(1, char(b))) << b;
    EXPECT_EQ(DecodeText(QByteArray("\xC2\xB0" "C")), QStringLiteral("°C"));
    // A lone 0xB0 is not valid UTF-8, so the bytes are read as Windows-1252 instead. The check
    // above has the same sign as valid UTF-8.
    EXPECT_EQ(DecodeText(QByteArray("\xB0" "C")), QStringLiteral("°C"));
    EXPECT_EQ(DecodeText(QByteArray("\xEF\xBB\xBFok")), QStringLiteral("ok"));
}

}  // namespace
