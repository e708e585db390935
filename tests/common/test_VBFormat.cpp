// VB's Format: every number pattern the programs use, with zero, negatives,
// halves, large and tiny values; date and time patterns; named formats.
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

using VB::Format;

namespace {

// One table row: the value given to Format, the pattern and the exact text expected. It stays a
// plain aggregate so that rows can be written as brace lists. The C++ type of the literal picks
// the Variant kind: 5 is a Long, 5.0 a Double.
struct Case {
    Variant value;
    // Pattern and expected text are read as UTF-8, which keeps signs such as º in "#0.0 ºC"
    // intact.
    const char* pattern;
    const char* expected;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
void CheckAll(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const QString got = Format(c.value, QString::fromUtf8(c.pattern));
        // A failure is reported at this line for every table, so the message carries the value and
        // the pattern to identify the row. It is built only when the comparison fails, so CStr
        // does not run for rows that pass.
        EXPECT_EQ(got, QString::fromUtf8(c.expected))
            << "Format(" << VB::CStr(c.value).toStdString() << ", \"" << c.pattern << "\")";
    }
}

TEST(VBFormat, WholeNumberPatterns) {
    // Placeholders set a minimum width and never cut integer digits: 1234 with "000" stays 1234,
    // and 1e20 is written out with all its zeros. The blank at the end of "#,##0 " is literal text
    // and must come back in the result.
    CheckAll({
        {0.0, "#", ""},          {0.4, "#", ""},          {0.5, "#", "1"},
        {1.5, "#", "2"},         {2.5, "#", "3"},         {-2.5, "#", "-3"},
        {-0.4, "#", "-"},        {123456.7, "#", "123457"}, {1e20, "#", "100000000000000000000"},
        {1e-20, "#", ""},        {7, "#", "7"},           {-32768, "#", "-32768"},
        {0.0, "0", "0"},         {0.5, "0", "1"},         {-0.5, "0", "-1"},
        {2.5, "0", "3"},         {5, "00", "05"},         {123, "00", "123"},
        {5, "000", "005"},       {255, "000", "255"},     {1234, "000", "1234"},
        {0.0, "#0", "0"},        {17.5, "#0", "18"},      {0.0, "###0", "0"},
        {12345, "###0", "12345"}, {1234, "#,##0 ", "1,234 "}, {0.0, "#,##0 ", "0 "},
        {-1234567, "#,##0 ", "-1,234,567 "},
    });
}

// Rounding must work on the decimal digits of the value, not on its binary form: the double
// nearest to 0.15 lies slightly below it, yet 0.2 is expected. The minus sign survives rounding to
// zero, so -0.04 gives -0.0.
TEST(VBFormat, OneDecimalPatterns) {
    // A carry may add an integer digit: 9.96 becomes 10.0, 999.95 outgrows the three places of
    // "##0.0", and 0.96 with "#.0" gets a leading 1 where 0.5 shows no integer digit at all.
    CheckAll({
        {0.0, "0.0", "0.0"},       {0.05, "0.0", "0.1"},      {0.25, "0.0", "0.3"},
        {-0.25, "0.0", "-0.3"},    {0.15, "0.0", "0.2"},      {2.45, "0.0", "2.5"},
        {1234.56, "0.0", "1234.6"}, {-0.04, "0.0", "-0.0"},   {1e-10, "0.0", "0.0"},
        {1e15, "0.0", "1000000000000000.0"}, {9.96, "0.0", "10.0"},
        {0.0, "#.0", ".0"},        {0.03, "#.0", ".0"},       {0.5, "#.0", ".5"},
        {10, "#.0", "10.0"},       {-0.5, "#.0", "-.5"},      {0.96, "#.0", "1.0"},
        {0.0, "###0.0", "0.0"},    {12345.67, "###0.0", "12345.7"}, {-7.25, "###0.0", "-7.3"},
        {0.0, "##0.0", "0.0"},     {999.95, "##0.0", "1000.0"}, {0.0, "#0.0", "0.0"},
        {85.25, "#0.0 ºC", "85.3 ºC"}, {-5, "#0.0 ºC", "-5.0 ºC"},
    });
}

// The doubles for 1.005 and 2.675 lie just below the written numbers, so rounding the binary
// value, as printf does, would give 1.00 and 2.67 instead of 1.01 and 2.68.
TEST(VBFormat, FixedDecimalPatterns) {
    // 123456789.125 is exact in binary, so its row pins the direction of a true half: up to .13,
    // not to the even .12.
    CheckAll({
        {0.0, "0.00", "0.00"},     {0.005, "0.00", "0.01"},   {2.675, "0.00", "2.68"},
        {1.005, "0.00", "1.01"},   {-1.005, "0.00", "-1.01"}, {-0.001, "0.00", "-0.00"},
        {1e-300, "0.00", "0.00"},  {123456789.125, "0.00", "123456789.13"},
        {0.0, "#0.00", "0.00"},    {12.345, "#0.00", "12.35"}, {-0.5, "#0.00", "-0.50"},
        {0.0, "##0.00", "0.00"},   {1000, "##0.00", "1000.00"},
        {0.0, "0.000", "0.000"},   {1.0005, "0.000", "1.001"}, {-1.5, "0.000", "-1.500"},
        {0.0004, "0.000", "0.000"}, {0.0005, "0.000", "0.001"}, {1e10, "0.000", "10000000000.000"},
        {0.0, "0.0000", "0.0000"}, {0.00005, "0.0000", "0.0001"}, {-0.00004, "0.0000", "-0.0000"},
        {0.0, "#.00", ".00"},      {0.05, "#.00", ".05"},     {1, "#.00", "1.00"},
        {0.17, "#.00", ".17"},     {0.0, "#.000", ".000"},    {1.2345, "#.000", "1.235"},
        {0.0, "###0.000", "0.000"}, {0.0, "###0.00", "0.00"},
        {0.5734, "#0.00 ", "0.57 "}, {87.21, "#0.00 ", "87.21 "},
    });
}

// Both 0 and # after the point count towards the digits kept, but only # places drop a trailing
// zero: with "##0.00#", 1.2345 gives 1.235 and 1.5 gives 1.50. The point itself stays even when no
// digit follows, so 1 with "#0.###" gives "1." and zero with "#.##" gives a lone point.
TEST(VBFormat, OptionalDecimalPatterns) {
    // Rounding comes before zeros are dropped and groups are set. 0.0995 with "#.##" first becomes
    // 0.10 and then .1; 999.9995 with "#,##0.0##" first becomes 1000.000 and then 1,000.0.
    CheckAll({
        {0.0, "##0.00#", "0.00"},  {1.5, "##0.00#", "1.50"},  {1.2345, "##0.00#", "1.235"},
        {1234.5, "##0.00#", "1234.50"}, {0.0001, "##0.00#", "0.00"}, {-2.0005, "##0.00#", "-2.001"},
        {0.0, "#0.0#", "0.0"},     {1.5, "#0.0#", "1.5"},     {1.25, "#0.0#", "1.25"},
        {1.255, "#0.0#", "1.26"},  {-0.004, "#0.0#", "-0.0"},
        {2.5, "#0.0# sec", "2.5 sec"}, {3.25, "#0.0# min", "3.25 min"}, {0.0, "#0.0# min", "0.0 min"},
        {0.0, "#0.0###", "0.0"},   {1.23456, "#0.0###", "1.2346"},
        {1, "#0.###", "1."},       {0.0005, "#0.###", "0.001"}, {2.5, "#0.###", "2.5"},
        {0.0, "#0.###", "0."},     {0.1, "##0.0##", "0.1"},   {1.0625, "##0.0##", "1.063"},
        {0.0, "###.##", "."},      {12.345, "###.##", "12.35"}, {0.0049, "###.##", "."},
        {0.0, "#.##", "."},        {0.0995, "#.##", ".1"},    {-1.57, "#.##", "-1.57"},
        {5.3, "0.", "5."},          {0.0, "0.", "0."},         {25.04, "#.#", "25."},
        {25.06, "#.#", "25.1"},     {0.5, ".0#", ".5"},        {0.01, ".0#", ".01"},
        {12.5, ".0#", "12.5"},      {0.5, "#.00000000", ".50000000"}, {-1.5, "#.00000000", "-1.50000000"},
        {0.12345678, "##0.0000", "0.1235"}, {-0.0005, "#0.000", "-0.001"},
        {0.0, "#,##0.0##", "0.0"}, {1234567.5, "#,##0.0##", "1,234,567.5"},
        {999.9995, "#,##0.0##", "1,000.0"}, {-1234.5678, "#,##0.0##", "-1,234.568"},
        {1000, "#,##0.###", "1,000."}, {0.25, "#,##0.###", "0.25"},
    });
}

// E+ prints the exponent's sign in both directions, E- only when it is negative. The zeros after
// it are a minimum width, so 1e100 with "E+00" gives E+100. The case of the letter e is taken from
// the pattern.
TEST(VBFormat, ScientificPatterns) {
    // When rounding overflows the mantissa the exponent has to follow: 9.999 becomes 10.00 and is
    // shown as 1.00E+01. In the last row the percent sign first multiplies by 100, giving
    // 3.0401e-11, and five integer places then make that 30401.e-15.
    CheckAll({
        {0.0, "0.00E+00", "0.00E+00"},  {1, "0.00E+00", "1.00E+00"},
        {12345, "0.00E+00", "1.23E+04"}, {0.000123456, "0.00E+00", "1.23E-04"},
        {-5, "0.00E+00", "-5.00E+00"},  {9.999, "0.00E+00", "1.00E+01"},
        {1e100, "0.00E+00", "1.00E+100"}, {1.5e-300, "0.00E+00", "1.50E-300"},
        {0.0, "0.##E-0", "0.E0"},       {12345, "0.##E-0", "1.23E4"},
        {1, "0.##E-0", "1.E0"},         {0.001, "0.##E-0", "1.E-3"},
        {1.5e-5, "0.##E-0", "1.5E-5"},  {-250, "0.##E-0", "-2.5E2"},
        {1500, "0.0E-0", "1.5E3"},      {0.0, "0.0E-0", "0.0E0"},  {0.00095, "0.0E-0", "9.5E-4"},
        {0.0, "Scientific", "0.00E+00"}, {123.456, "Scientific", "1.23E+02"},
        // placeholder counts set the mantissa's integer digits
        {1.73245, "0.0000E+000", "1.7325E+000"}, {86.936849, "#0.000000000000e-000", "86.936849000000e000"},
        {47.11, ".0000E+0", ".4711E+2"},  {1e-15, "##00.0000e-0", "1000.0000e-18"},
        {1.7, "0.0000e-1", "1.7000e01"},  {3.0401e-13, "#####.####e-0%", "30401.e-15%"},
    });
}

// General Number changes to exponent form at 1e16. The Boolean names test for nonzero, so 2 is Yes
// and -1 is On. Currency shows a negative amount in parentheses without a minus sign.
TEST(VBFormat, NamedNumberFormats) {
    CheckAll({
        {100.0, "General Number", "100"}, {0.5, "General Number", "0.5"},
        {Variant(0.1f), "General Number", "0.1"}, {1e16, "General Number", "1E+16"},
        {-0.25, "General Number", "-0.25"}, {0.0, "General Number", "0"},
        {0.0, "Fixed", "0.00"},  {0.5, "Fixed", "0.50"},  {5, "Fixed", "5.00"},
        {-1.005, "Fixed", "-1.01"}, {1234567.891, "Fixed", "1234567.89"},
        {1234.5, "Standard", "1,234.50"}, {-0.5, "Standard", "-0.50"},
        {0.5, "Percent", "50.00%"}, {0.0, "Percent", "0.00%"},
        {1234.5, "Currency", "$1,234.50"}, {-1234.5, "Currency", "($1,234.50)"},
        {2, "Yes/No", "Yes"}, {0, "True/False", "False"}, {-1, "On/Off", "On"},
    });
}

// Sections stand for positive, negative, zero and Null. A negative section replaces the minus
// sign, so -5 with "0;(0)" gives (5); an empty one falls back to the first section and keeps the
// sign. Zero uses the first section when there is no third, and Null gives an empty text without a
// fourth.
TEST(VBFormat, ValueKindsAndSections) {
    // A comma behind the last digit place divides by 1000: 1234567 with "#," is 1234.567 and
    // rounds to 1235. Digits other than 0 in a pattern are literal, so 17 with "#3.33" prints 17
    // followed by 3.33.
    CheckAll({
        // Singles round on their own 7 digits
        {Variant(0.15f), "0.0", "0.2"}, {Variant(2.675f), "0.00", "2.68"},
        {Variant(int16_t(-32768)), "#,##0", "-32,768"}, {Variant(true), "0", "-1"},
        {Variant(QStringLiteral("1.5")), "0.00", "1.50"}, {Variant(QStringLiteral("abc")), "0.00", "abc"},
        {Variant(), "0.0", ""}, {Variant(), "", ""}, {Variant(), "mm-dd-yyyy", ""}, {Variant::Null(), "0.0", ""},
        {Variant::Null(), "0;-0;z;\"none\"", "none"},
        {5, "0;(0)", "5"}, {-5, "0;(0)", "(5)"}, {0, "0.0;(0.0);\"zero\"", "zero"},
        {-1, "\"pos\";\"neg\"", "neg"}, {0, "\"pos\";\"neg\"", "pos"}, {-3, "0;;\"z\"", "-3"},
        {1, "00\\c\\o\\p\\y", "01copy"}, {17, "#3.33", "173.33"}, {1, "#00##00#0", "00000001"},
        {1, "1#####0000", "10001"}, {1, "##abcdefghijklmnopqrstuvwxyz", "1abcdefghijklmnopqrstuvwxyz"}, {100000, "#,###,###,###", "100,000"},
        {1, "0,000,000,000", "0,000,000,001"}, {123456789, "#,#.#", "123,456,789."},
        {1234567, "#,", "1235"}, {0.5, "0%", "50%"}, {0.125, "0.0%", "12.5%"},
        {2.5, "", "2.5"}, {Variant(1e16), "", "1E+16"}, {Variant(true), "", "True"},
    });
}

// A date is a day count whose fraction is the time of day, which is why the two parts can be
// added. Day 2 is 1 January 1900, and 0.525 of a day is 12.6 hours, or 12:36.
TEST(VBFormat, DatePatterns) {
    // Month 12 and minute 4 differ, so a mix-up of the two meanings of "mm" shows. Hour 15 tells
    // the 24-hour clock from the 12-hour one.
    const double d = VB::DateSerial(2026, 12, 5) + VB::TimeSerial(15, 4, 5);
    // Hour 0 must read 00 on the 24-hour clock but 12 with am/pm.
    const double morning = VB::DateSerial(2027, 1, 9) + VB::TimeSerial(0, 7, 9);
    // In the row for 31 December, 86399.6 seconds round to 86400, a full day. The date fields must
    // therefore be taken after rounding, or the old date would stand beside 00:00:00.
    CheckAll({
        {Variant::Date(d), "mm-dd-yyyy", "12-05-2026"},   {Variant::Date(morning), "mm-dd-yyyy", "01-09-2027"},
        {Variant::Date(d), "hh:mm:ss", "15:04:05"},       {Variant::Date(morning), "hh:mm:ss", "00:07:09"},
        {Variant::Date(d), "hh:mm", "15:04"},             {Variant::Date(d), "h:nn", "15:04"},
        {Variant::Date(d), "mmm d, yyyy", "Dec 5, 2026"}, {Variant::Date(morning), "mmmm d, yyyy", "January 9, 2027"},
        {Variant::Date(d), "m/d/yy", "12/5/26"},          {Variant::Date(d), "yyyymmdd", "20261205"},
        {Variant::Date(d), "dddd", "Saturday"},           {Variant::Date(d), "ddd", "Sat"},
        {Variant::Date(d), "h:mm AM/PM", "3:04 PM"},      {Variant::Date(morning), "hh:mm am/pm", "12:07 am"},
        {Variant::Date(d), "hh:nn:ss A/P", "03:04:05 P"}, {Variant::Date(d), "q", "4"},
        {Variant::Date(d), "y", "339"},                   {Variant::Date(d), "w", "7"},
        {Variant::Date(d), "Short Date", "12/5/2026"},    {Variant::Date(d), "Long Date", "Saturday, December 5, 2026"},
        {Variant::Date(d), "Medium Date", "05-Dec-26"},   {Variant::Date(d), "Long Time", "3:04:05 PM"},
        {Variant::Date(d), "Medium Time", "03:04 PM"},    {Variant::Date(d), "Short Time", "15:04"},
        {Variant::Date(d), "General Date", "12/5/2026 3:04:05 PM"}, {Variant::Date(d), "c", "12/5/2026 3:04:05 PM"},
        {Variant::Date(d), "ddddd ttttt", "12/5/2026 3:04:05 PM"},
        {Variant::Date(d), "\"Date: \"mm/dd", "Date: 12/05"}, {Variant::Date(d), "\\h\\h hh", "hh 15"},
        // month after the hour is the minute; elsewhere the month
        {Variant::Date(2.525), "dd mm yyyy hh:mm:ss", "01 01 1900 12:36:00"},
        {Variant::Date(2.525), "hh:mm :ss:mm", "12:36 :00:01"}, {Variant::Date(2.525), "hh:dd :mm:mm", "12:01 :01:01"},
        {Variant::Date(2.525), "mm :mm:ss", "01 :01:00"},
        // half a second rounds to the next second, across midnight too
        {Variant::Date(VB::DateSerial(2026, 12, 31) + (86399.6 / 86400.0)), "mm-dd-yyyy hh:mm:ss", "01-01-2027 00:00:00"},
        // numbers and date texts take date patterns
        {Variant(46361.5), "mm-dd-yyyy hh:mm", "12-05-2026 12:00"},
        {Variant(QStringLiteral("12/5/2026")), "mmm d, yyyy", "Dec 5, 2026"},
    });
}

TEST(VBFormat, MonthAndWeekdayNames) {
    EXPECT_EQ(VB::MonthName(12, true), QStringLiteral("Dec"));
    EXPECT_EQ(VB::WeekdayName(1), QStringLiteral("Sunday"));
    // Month 13 is an error and does not wrap round to January.
    EXPECT_THROW(VB::MonthName(13), VBError);
}

}  // namespace
