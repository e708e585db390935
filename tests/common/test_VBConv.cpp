// Conversions of the VB runtime: number texts, rounding, range errors, Val.
#include "common/VBConv.h"
#include "common/NumberChars.h"
#include "common/VBError.h"

#include "TestPrint.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace VB;

namespace {

// Gives the number of the VBError that f raises, or 0 if it raises none, so a missing error shows
// as a mismatch with 0. Other exceptions are not caught.
int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const VBError& e) {
        return e.Number();
    }
    return 0;
}

// One value with its two texts: Str keeps a blank where a minus would stand and drops the zero
// before the point, CStr does neither.
struct DoubleCase { double v; const char* cstr; const char* str; };

TEST(VBConv, CStrAndStrOfDouble) {
    // The cases sit on both sides of the change of form. Texts have at most 15 digits; 0.0001 is
    // still written out while 0.00001 becomes 1E-05, and 1e14 is written out while 1e15 becomes
    // 1E+15. Rounding comes before the choice of form: 999999999999999.9 rounds at 15 digits to
    // 1000000000000000, which has 16 digits and so shows as 1E+15. Negative zero loses its sign.
    const DoubleCase cases[] = {
        {0.0, "0", " 0"},
        {-0.0, "0", " 0"},
        {1.0, "1", " 1"},
        {-1.0, "-1", "-1"},
        {0.1, "0.1", " .1"},
        {0.5, "0.5", " .5"},
        {-0.25, "-0.25", "-.25"},
        {0.1 + 0.2, "0.3", " .3"},
        {1.0 / 3.0, "0.333333333333333", " .333333333333333"},
        {2.0 / 3.0, "0.666666666666667", " .666666666666667"},
        {123.456, "123.456", " 123.456"},
        {0.0001, "0.0001", " .0001"},
        {0.00001, "1E-05", " 1E-05"},
        {1.5e-05, "1.5E-05", " 1.5E-05"},
        {-1.5e-05, "-1.5E-05", "-1.5E-05"},
        {123456789012345.0, "123456789012345", " 123456789012345"},
        {1e15, "1E+15", " 1E+15"},
        {1e16, "1E+16", " 1E+16"},
        {1234567890123456.0, "1.23456789012346E+15", " 1.23456789012346E+15"},
        {999999999999999.9, "1E+15", " 1E+15"},
        {1e100, "1E+100", " 1E+100"},
        {1.7976931348623157e308, "1.79769313486232E+308", " 1.79769313486232E+308"},
        {4.9e-324, "4.94065645841247E-324", " 4.94065645841247E-324"},
        {100.0, "100", " 100"},
        {1e14, "100000000000000", " 100000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CStr(Variant(c.v)), QString::fromLatin1(c.cstr)) << c.v;
        EXPECT_EQ(Str(Variant(c.v)), QString::fromLatin1(c.str)) << c.v;
    }
}

TEST(VBConv, CStrOfSingleUsesSevenDigits) {
    // The same rules with seven digits: 1234567 just fits, while 12345678 needs eight and is
    // rounded to 1.234568E+07.
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1"}, {1.1f, "1.1"}, {-2.5f, "-2.5"}, {1234567.0f, "1234567"},
        {12345678.0f, "1.234568E+07"}, {1e7f, "1E+07"}, {3.14159265f, "3.141593"},
        {0.00001f, "1E-05"}, {0.0001f, "0.0001"}, {0.0f, "0"}, {1.0f / 3.0f, "0.3333333"},
        {25.4f, "25.4"}, {3.4028235e38f, "3.402823E+38"},
    };
    for (const auto& [v, s] : cases) EXPECT_EQ(CStr(Variant(v)), QString::fromLatin1(s)) << v;
    // Widened to Double the Single shows its binary value.
    EXPECT_EQ(CStr(Variant(double(0.1f))), QStringLiteral("0.100000001490116"));
}

TEST(VBConv, CStrOfOtherKinds) {
    EXPECT_EQ(CStr(Variant()), QString());
    EXPECT_EQ(CStr(Variant(true)), QStringLiteral("True"));
    EXPECT_EQ(CStr(Variant(false)), QStringLiteral("False"));
    EXPECT_EQ(CStr(Variant(int16_t(-32768))), QStringLiteral("-32768"));
    EXPECT_EQ(CStr(Variant(2147483647)), QStringLiteral("2147483647"));
    EXPECT_EQ(CStr(Variant(uint8_t(255))), QStringLiteral("255"));
    // Null raises 94, invalid use of Null, whereas an Empty value gives an empty text; an array
    // has no text at all and raises 13, type mismatch.
    EXPECT_EQ(ErrorNumber([] { CStr(Variant::Null()); }), 94);
    EXPECT_EQ(ErrorNumber([] { CStr(Variant(VBArray::Doubles(0, 2))); }), 13);
    EXPECT_EQ(Str(Variant(7)), QStringLiteral(" 7"));
    EXPECT_EQ(Str(Variant(-7)), QStringLiteral("-7"));
}

// A midnight shows the date alone, and day 0 shows the time alone. The rounding to seconds can
// carry into the date: 86399.6 seconds become 86400, a full day, so the last day of 2026 turns
// into 1/1/2027 at midnight.
TEST(VBConv, CStrOfDateUsesTheUsGeneralDateForm) {
    EXPECT_EQ(CStr(Variant::Date(DateSerial(2026, 12, 5))), QStringLiteral("12/5/2026"));
    EXPECT_EQ(CStr(Variant::Date(DateSerial(2026, 12, 5) + TimeSerial(15, 4, 5))),
              QStringLiteral("12/5/2026 3:04:05 PM"));
    EXPECT_EQ(CStr(Variant::Date(DateSerial(2027, 1, 9) + TimeSerial(0, 30, 0))),
              QStringLiteral("1/9/2027 12:30:00 AM"));
    EXPECT_EQ(CStr(Variant::Date(TimeSerial(12, 0, 1))), QStringLiteral("12:00:01 PM"));
    // Day 0 at midnight would lose both parts under these two rules; the time is what remains.
    EXPECT_EQ(CStr(Variant::Date(0.0)), QStringLiteral("12:00:00 AM"));
    // the time shows rounded to the second
    EXPECT_EQ(CStr(Variant::Date(DateSerial(2026, 12, 31) + 86399.6 / 86400.0)), QStringLiteral("1/1/2027"));
    // Dates before 1899-12-30 are negative, and their fraction still counts forward from midnight
    // by its size: -0.25 means 6 AM of the same day, not 6 PM of the day before.
    EXPECT_EQ(CStr(Variant::Date(DateSerial(1850, 1, 2) - 0.25)), QStringLiteral("1/2/1850 6:00:00 AM"));
    EXPECT_EQ(ErrorNumber([] { CStr(Variant::Date(1e10)); }), 6);
}

struct RoundCase { double v; int cint; };

// The allocation-free writer gives NumberText's text for every value: the
// edge cases of each form, exact ties at the last kept digit, and a spread of
// bit patterns over the whole range.
TEST(VBConv, NumberCharsGivesNumberTextsText) {
    // Negative zero, NaN and infinities of both signs and the smallest denormal are listed by
    // hand, so that they are met whatever the generated values below contain.
    std::vector<double> values = {
        0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0.1, 0.0001, 0.00001, -0.00009999999999999999, 0.000099999999999999995,
        1e-5, 1.5e-5, 123.456, 1.0 / 3.0, -2.0 / 3.0, 999999999999999.0, 999999999999999.4, 999999999999999.5,
        1e15, 1e16, -1e16, 123456789012345.0, 1234567890123456.0, 100000000000000.5, 100000000000001.5,
        0.30000000000000004, 2.675, 9.9999999999999995, 99999.95, 9999999.5, 0.25, 0.125, 2.5, 3.5,
        1e100, -1e-100, 1e300, 1.7976931348623157e308, 4.9406564584124654e-324, 2.2250738585072014e-308,
        std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 1e-4, 9.99999999999999e-5, 0.2, 3e-6, 0.0002,
        29.999999999999996, 30.0002, 1234.5, 12345.5, 1234567.5, 8.5, 0.95, 0.995};
    // Doubles from their bits, so every exponent and mantissa shape shows up.
    uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < 20000; ++k) {
        // One xorshift step: a state that is not zero never becomes zero, and the fixed seed gives
        // the same values on every run, so a failure can be repeated.
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double d;
        // Copying the bytes reads the bits as a Double without breaking the aliasing rules.
        // Denormals, infinities and NaNs may come out and are wanted.
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);
        // Through float and back the low mantissa bits are cleared, which is the shape of a Single
        // widened to Double.
        values.push_back(double(float(d)));
        values.push_back(double(bits % 2000000) * 1e-6 - 1.0);   // a sample's range
    }
    // Values nearest to 16-digit decimals, ending in 5 (a half at the 15th
    // digit) and in 4 and 6 beside it, and nearest to 17-digit ones, across
    // the exponents; and runs of nines that round up to the next power of ten.
    for (int k = 0; k < 20000; ++k) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        // The sum lies between 100000000000000 and 999999999999999, so it has exactly 15 digits
        // and the tail always starts at the 16th.
        const uint64_t digits15 = 100000000000000ull + bits % 900000000000000ull;
        // The top 14 bits modulo 60 give 0 to 59, so the exponent runs from -30 to 29.
        const int e = int((bits >> 50) % 60) - 30;
        // After the 15 kept digits, 5 is a decimal tie, 50000001 and 51 lie just above it,
        // 49999999 and 49 just below. A writer that looks at too few digits or rounds twice goes
        // wrong here.
        for (const char* tail : {"5", "4", "6", "50000001", "49999999", "51", "49"}) {
            const std::string text = std::to_string(digits15) + tail + "e" + std::to_string(e);
            // The text is an integer with an exponent and has no decimal point, so strtod reads it
            // the same under any locale.
            values.push_back(std::strtod(text.c_str(), nullptr));
        }
    }
    // Rounding up a run of nines raises the exponent as well as the digits: 9.999999999999999e22
    // at 7 digits becomes 1E+23.
    for (const char* text : {"9.999999999999995", "9.9999999999999949", "9.99999999999999951", "99999999999999.95",
                             "0.00009999999999999995", "9.999999999999999e22", "1.0000000000000005",
                             "1.0000000000000015", "0.30000000000000004", "2.0000000000000004"})
        values.push_back(std::strtod(text, nullptr));
    // Each value is written in eight ways. 15 and 7 are the digits of a Double and a Single, 1
    // forces the largest rounding, and 17 is enough to tell any two Doubles apart.
    for (const double v : values)
        for (const int digits : {15, 7, 1, 17})
            for (const bool lead : {true, false}) {
                // The buffer has no spare room, so the loop also tests that kNumberCharsMax is
                // large enough.
                char buf[kNumberCharsMax];
                const char* end = NumberChars(buf, v, digits, lead);
                // ASSERT stops at the first difference; with some 200,000 values in eight ways, a
                // single fault could otherwise print more than a million failures.
                ASSERT_LE(end - buf, kNumberCharsMax);
                // NumberText is the measure here, so an error common to both would not show. The
                // hexfloat in the message gives the exact value to try again.
                ASSERT_EQ(QString::fromLatin1(buf, int(end - buf)), NumberText(v, digits, lead))
                    << std::hexfloat << v << " digits " << digits << " lead " << lead;
            }
}

TEST(VBConv, CIntAndCLngRoundHalvesToEven) {
    // The range is judged after rounding: -32768.5 lies below the Integer range but goes to the
    // even -32768 and passes. All values here fit an Integer, so CInt and CLng share the expected
    // result.
    const RoundCase cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {32767.4, 32767}, {-32768.5, -32768}, {0.0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CInt(Variant(c.v)), c.cint) << c.v;
        EXPECT_EQ(CLng(Variant(c.v)), c.cint) << c.v;
    }
    EXPECT_EQ(CLng(Variant(2147483646.5)), 2147483646);
    EXPECT_EQ(CInt(Variant(QStringLiteral(" 12.5 "))), 12);
    // True is -1 in VB, all bits set.
    EXPECT_EQ(CInt(Variant(true)), -1);
    EXPECT_EQ(CInt(Variant()), 0);
}

TEST(VBConv, RangeAndTypeErrors) {
    // The tie goes to the even 32768, one past the Integer range; 32767.4 in the test above still
    // fits.
    EXPECT_EQ(ErrorNumber([] { CInt(Variant(32767.5)); }), 6);
    EXPECT_EQ(ErrorNumber([] { CInt(Variant(-32769.0)); }), 6);
    EXPECT_EQ(ErrorNumber([] { CInt(Variant(40000)); }), 6);
    EXPECT_EQ(ErrorNumber([] { CLng(Variant(2147483647.5)); }), 6);
    EXPECT_EQ(ErrorNumber([] { CLng(Variant(-2147483649.0)); }), 6);
    // NaN fails every comparison, so a range check has to ask whether the value lies inside the
    // limits; asking whether it lies outside would let NaN through.
    EXPECT_EQ(ErrorNumber([] { CLng(Variant(std::nan(""))); }), 6);
    EXPECT_EQ(ErrorNumber([] { CSng(Variant(1e39)); }), 6);
    EXPECT_EQ(ErrorNumber([] { CByte(Variant(-1)); }), 6);
    EXPECT_EQ(ErrorNumber([] { CByte(Variant(255.5)); }), 6);   // rounds to 256
    EXPECT_EQ(ErrorNumber([] { CInt(Variant::Null()); }), 94);
    EXPECT_EQ(ErrorNumber([] { CDbl(Variant::Null()); }), 94);
    EXPECT_EQ(ErrorNumber([] { CBool(Variant::Null()); }), 94);
    EXPECT_EQ(ErrorNumber([] { CDbl(Variant(QStringLiteral("abc"))); }), 13);
    // An empty text is a type mismatch, although an Empty value counts as 0.
    EXPECT_EQ(ErrorNumber([] { CDbl(Variant(QString())); }), 13);
    EXPECT_EQ(ErrorNumber([] { CInt(Variant(QStringLiteral("1.2.3"))); }), 13);
    EXPECT_EQ(ErrorNumber([] { CBool(Variant(QStringLiteral("yes"))); }), 13);
    EXPECT_EQ(ErrorNumber([] { CDbl(Variant(VBArray::Doubles(1, 3))); }), 13);
}

TEST(VBConv, CDblOfTextFollowsTheNumericTextRules) {
    // A sign may also be a trailing minus or a pair of parentheses, and D works as an exponent
    // letter like E. Hex texts of up to four digits are read as a 16-bit Integer, so &HFFFF is -1,
    // while &H10000 needs a Long and is 65536.
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5}, {"  -2.25  ", -2.25}, {"+3", 3}, {".5", 0.5}, {"5.", 5},
        {"1E3", 1000}, {"1e-3", 0.001}, {"2D2", 200}, {"1,234.5", 1234.5}, {"$12", 12},
        {"(4)", -4}, {"7-", -7}, {"&H10", 16}, {"&HFFFF", -1}, {"&H10000", 65536},
        {"&O17", 15}, {"\t42\r\n", 42},
    };
    for (const auto& [s, d] : cases) EXPECT_DOUBLE_EQ(CDbl(Variant(QString::fromLatin1(s))), d) << s;
    // The whole text has to be a number: a blank inside, an exponent without digits or an open
    // parenthesis makes it none. ParseNumber reports this with an empty result and raises no
    // error.
    for (const char* bad : {"", " ", "1 2", "1e", "e5", "-", "1.2.3", "12abc", "--1", "(1", "&H", "&HG"})
        EXPECT_FALSE(ParseNumber(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(VBConv, CBoolAcceptsTrueFalseAndNumbers) {
    EXPECT_TRUE(CBool(Variant(QStringLiteral("True"))));
    EXPECT_TRUE(CBool(Variant(QStringLiteral("tRUE"))));
    EXPECT_FALSE(CBool(Variant(QStringLiteral("FALSE"))));
    EXPECT_TRUE(CBool(Variant(QStringLiteral("-1"))));
    // The text is compared with zero as a Double; rounded to a whole number first, 0.1 would be
    // False.
    EXPECT_TRUE(CBool(Variant(QStringLiteral("0.1"))));
    EXPECT_FALSE(CBool(Variant(QStringLiteral("0"))));
    EXPECT_FALSE(CBool(Variant()));
    EXPECT_TRUE(CBool(Variant(2.0)));
    EXPECT_FALSE(CBool(Variant(0.0f)));
}

TEST(VBConv, CSngRoundsToSingle) {
    EXPECT_EQ(CSng(Variant(0.1)), 0.1f);
    EXPECT_EQ(CSng(Variant(QStringLiteral("3.5"))), 3.5f);
    // This Double lies slightly beyond the largest Single but rounds to it, so the overflow has to
    // be judged after the rounding.
    EXPECT_EQ(CSng(Variant(-3.4028235e38)), -3.4028235e38f);
}

TEST(VBConv, RoundIntFix) {
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(3.5), 4);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_DOUBLE_EQ(Round(1.2345, 2), 1.23);
    // 0.125 and 0.375 are exact in binary and so true ties at two decimals: the even digit wins,
    // giving 0.12 and 0.38.
    EXPECT_DOUBLE_EQ(Round(0.125, 2), 0.12);
    EXPECT_DOUBLE_EQ(Round(0.375, 2), 0.38);
    EXPECT_DOUBLE_EQ(Round(-1.005, 1), -1.0);
    EXPECT_EQ(ErrorNumber([] { Round(1.0, -1); }), 5);
    // Int goes down to the next lower whole number, Fix cuts toward zero; they differ for negative
    // fractions alone.
    EXPECT_EQ(Int(-2.5), -3);
    EXPECT_EQ(Fix(-2.5), -2);
    EXPECT_EQ(Int(2.9), 2);
    EXPECT_EQ(Fix(2.9), 2);
    EXPECT_EQ(Int(-0.1), -1);
}

TEST(VBConv, ValReadsTheLeadingNumber) {
    // Val skips blanks, tabs and line feeds even inside the number, so 1615 198 becomes 1615198,
    // but a carriage return ends it. It stops at the first character that does not fit, a comma or
    // a second point included, and takes an unfinished exponent as absent: 1e+ is 1. Text with no
    // number in front gives 0 and no error, unlike CDbl.
    const std::pair<const char*, double> cases[] = {
        {"", 0}, {"abc", 0}, {"12abc", 12}, {"  1615 198th Street", 1615198}, {"-3.5V", -3.5},
        {"+.25", 0.25}, {"1.2.3", 1.2}, {"1e3", 1000}, {"1E-2x", 0.01}, {"2d1", 20},
        {"1e", 1}, {"1e+", 1}, {"&HFF", 255}, {"&HFFFF", -1}, {"&H1FFFF", 131071},
        {"&O10", 8}, {"&H", 0}, {"1,000", 1}, {"$5", 0}, {"- 4", -4}, {"\t7\n8", 78},
        {"3\r4", 3}, {"--2", 0}, {".", 0}, {"0.000123", 0.000123},
    };
    for (const auto& [s, d] : cases) EXPECT_DOUBLE_EQ(Val(QString::fromLatin1(s)), d) << s;
    // Too large a number is still an error, though unreadable text is not.
    EXPECT_EQ(ErrorNumber([] { Val(QStringLiteral("1e999")); }), 6);
}

TEST(VBConv, HexAndOct) {
    EXPECT_EQ(Hex(255), QStringLiteral("FF"));
    EXPECT_EQ(Hex(0), QStringLiteral("0"));
    // A negative value is shown by its 32-bit two's complement pattern.
    EXPECT_EQ(Hex(-1), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(Oct(8), QStringLiteral("10"));
}

TEST(VBConv, IsNumericAndIsDate) {
    EXPECT_TRUE(IsNumeric(Variant()));
    EXPECT_TRUE(IsNumeric(Variant(true)));
    EXPECT_TRUE(IsNumeric(Variant(QStringLiteral(" 1.5e3 "))));
    EXPECT_TRUE(IsNumeric(Variant(QStringLiteral("1,000"))));
    EXPECT_FALSE(IsNumeric(Variant(QStringLiteral(""))));
    EXPECT_FALSE(IsNumeric(Variant(QStringLiteral("1.5 V"))));
    EXPECT_FALSE(IsNumeric(Variant::Null()));
    // A date is stored as a number but does not count as numeric.
    EXPECT_FALSE(IsNumeric(Variant::Date(1.0)));
    EXPECT_TRUE(IsDate(Variant(QStringLiteral("12-14-2026"))));
    EXPECT_FALSE(IsDate(Variant(QStringLiteral("13/14/2026"))));
}

TEST(VBConv, DateTextsParse) {
    const double d = DateSerial(2026, 12, 14);
    EXPECT_EQ(*ParseDate(QStringLiteral("12/14/2026")), d);
    EXPECT_EQ(*ParseDate(QStringLiteral("12-14-2026")), d);
    EXPECT_EQ(*ParseDate(QStringLiteral("2026-12-14")), d);
    EXPECT_EQ(*ParseDate(QStringLiteral("Dec 14, 2026")), d);
    EXPECT_EQ(*ParseDate(QStringLiteral("14 December 2026")), d);
    // The time is a fraction of a day and seldom exact in binary, hence the comparison with a
    // small tolerance here and in the two lines below.
    EXPECT_DOUBLE_EQ(*ParseDate(QStringLiteral("12/14/2026 3:04:05 PM")), d + TimeSerial(15, 4, 5));
    EXPECT_DOUBLE_EQ(*ParseDate(QStringLiteral("2026-12-14 23:59:59")), d + TimeSerial(23, 59, 59));
    EXPECT_DOUBLE_EQ(*ParseDate(QStringLiteral("12:00 AM")), 0.0);
    // Two-digit years turn at 30: 29 is taken as 2029 and 30 as 1930.
    EXPECT_EQ(*ParseDate(QStringLiteral("1/2/30")), DateSerial(1930, 1, 2));
    EXPECT_EQ(*ParseDate(QStringLiteral("1/2/29")), DateSerial(2029, 1, 2));
    EXPECT_FALSE(ParseDate(QStringLiteral("2/30/2026")).has_value());
    EXPECT_FALSE(ParseDate(QStringLiteral("25:00")).has_value());
    // Years beyond 9999 and digit runs no date part has are no dates (they
    // once read as far-off dates, or as 0 and so as midnight).
    for (const char* text : {"1/1/10000", "10000-01-01", "Dec 14, 99999", "4294967296:00", "00000000012:00",
                             "12/14/00002026"})
        EXPECT_FALSE(ParseDate(QString::fromLatin1(text)).has_value()) << text;
    EXPECT_EQ(*ParseDate(QStringLiteral("12/31/9999")), DateSerial(9999, 12, 31));
    // ParseDate answers a bad text with an empty result, CDateNumber with an error.
    EXPECT_THROW(CDateNumber(Variant(QStringLiteral("1/1/10000"))), VBError);
    EXPECT_EQ(CDateNumber(Variant(QStringLiteral("12/14/2026"))), d);
    // Parts outside their range carry over: month 13 is January of the next year, and day 0 of
    // March is the last day of February.
    EXPECT_EQ(DateSerial(2026, 13, 1), DateSerial(2027, 1, 1));
    EXPECT_EQ(DateSerial(2026, 3, 0), DateSerial(2026, 2, 28));
    EXPECT_EQ(DateSerial(1899, 12, 30), 0.0);
}

}  // namespace
