// The number texts of common/ under a decimal-comma number format: every
// conversion writes and reads the point whatever the C library's locale says
// (set in this process with setlocale, LC_NUMERIC alone and LC_ALL, as the
// application object sets it from the environment) and whatever QLocale's
// default is.
#include "common/NumberChars.h"
#include "common/NumberLocale.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"

#include "DecimalCommaLocale.h"
#include "TestPrint.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

using namespace VB;
using kestrel::test::ScopedCLocale;

namespace {

// A number as an exact text, so that every row compares texts.
QString Exact(double v) { return QString::number(v, 'g', 17); }

// Turns a raised VBError into a text, so a row that expects an error compares like any other.
// Other exceptions pass through and fail the test.
QString ErrorOf(const std::function<QString()>& f) {
    try {
        return f();
    } catch (const VBError& e) {
        return QStringLiteral("error %1").arg(e.Number());
    }
}

// The writer returns the position after its last character, and that distance gives the length; no
// terminating zero is needed. The four extra characters leave room for the blanks PrintDoubleChars
// puts around a number.
QString Chars(const std::function<char*(char*)>& write) {
    char buf[kNumberCharsMax + 4];
    return QString::fromLatin1(buf, write(buf) - buf);
}

// Input # of the items of a file's text, each read as a Double.
QString InputNumbers(const QByteArray& text, int items) {
    // Declared before the file objects, so it is destroyed after them and the folder goes once
    // they are closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return QStringLiteral("<not written>");
    // Closing flushes what QFile still buffers, so that the reader below sees the whole text.
    f.close();
    TextFile in(path, OpenMode::Input);
    QStringList out;
    for (int i = 0; i < items; ++i) out << Exact(in.InputNumber());
    return out.join(QLatin1Char('|'));
}

// The bytes Print # and Write # put into a file.
QString PrintedFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    TextFile out(path, OpenMode::Output);
    // Each number brings its own trailing blank, and a positive one a leading blank too, so
    // -1234.25 and 2.5 end up two blanks apart.
    out.Print({Variant(0.5), PrintSemicolon, Variant(-1234.25), PrintSemicolon, Variant(2.5f)});
    // The last item stays a Single and so shows .1; widened to Double it would show the binary
    // remainder of 0.1f.
    out.Write({Variant(0.5), Variant(1.5e-7), Variant(float(0.1f))});
    // An Output file takes its place under its name on Close, so the bytes can be read back from
    // here on.
    out.Close();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<missing>");
}

// The result is a function and not a finished text: each pass over the table converts afresh,
// under the locale then in force.
struct Row {
    const char* what;
    std::function<QString()> result;
    const char* expected;
};

// The table is shared by all locale passes and holds one expected text per row, so a conversion
// has to give the same characters in each. Some rows also fix a rounding: the Double nearest to
// 2.675 lies just below it, and the expected 2.68 needs a rounding on its decimal digits, since
// the exact binary value would give 2.67. The 1e400 rows differ on purpose: DecimalValue gives an
// infinity, where CDbl raises error 6.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"CStr of a Double", [] { return CStr(Variant(0.5)); }, "0.5"},
        {"CStr of a Double with decimals", [] { return CStr(Variant(1234.5678)); }, "1234.5678"},
        {"CStr of a small Double", [] { return CStr(Variant(-1.5e-7)); }, "-1.5E-07"},
        {"CStr of a large Double", [] { return CStr(Variant(1e16)); }, "1E+16"},
        {"CStr of a Single", [] { return CStr(Variant(0.1f)); }, "0.1"},
        {"Str of a Double", [] { return Str(Variant(0.5)); }, " .5"},
        {"Str of a negative Double", [] { return Str(Variant(-2.25)); }, "-2.25"},
        {"Val of a decimal text", [] { return Exact(Val(QStringLiteral("0.5"))); }, "0.5"},
        {"Val with blanks and an exponent", [] { return Exact(Val(QStringLiteral(" 1.5 E3"))); }, "1500"},
        {"Val stops at a comma", [] { return Exact(Val(QStringLiteral("2,5"))); }, "2"},
        {"Val of many digits", [] { return Exact(Val(QStringLiteral("0.1000000000000000055511151231257827"))); }, "0.10000000000000001"},
        {"CDbl with a thousands separator", [] { return Exact(CDbl(Variant(QStringLiteral("1,234.5")))); }, "1234.5"},
        {"CDbl of a negative text", [] { return Exact(CDbl(Variant(QStringLiteral("(0.25)")))); }, "-0.25"},
        {"CDbl beyond the Double range", [] { return ErrorOf([] { return Exact(CDbl(Variant(QStringLiteral("1e400")))); }); }, "error 6"},
        {"CDbl below the Double range", [] { return Exact(CDbl(Variant(QStringLiteral("1e-400")))); }, "0"},
        {"CSng of a text", [] { return Exact(CSng(Variant(QStringLiteral("2.5")))); }, "2.5"},
        {"CInt of a half", [] { return QString::number(CInt(Variant(QStringLiteral("2.5")))); }, "2"},
        {"CLng of a half", [] { return QString::number(CLng(Variant(QStringLiteral("3.5")))); }, "4"},
        {"IsNumeric of a decimal text", [] { return QString::number(IsNumeric(Variant(QStringLiteral("0.5")))); }, "1"},
        {"IsNumeric of two points", [] { return QString::number(IsNumeric(Variant(QStringLiteral("1.2.3")))); }, "0"},
        {"Format with two decimals", [] { return Format(Variant(2.675), QStringLiteral("0.00")); }, "2.68"},
        {"Format with grouping", [] { return Format(Variant(1234.5), QStringLiteral("#,##0.00")); }, "1,234.50"},
        {"Format scientific", [] { return Format(Variant(0.000123), QStringLiteral("0.00E+00")); }, "1.23E-04"},
        {"Format percent", [] { return Format(Variant(0.255), QStringLiteral("0.0%")); }, "25.5%"},
        {"Format of a Single", [] { return Format(Variant(1.1f), QStringLiteral("0.000000")); }, "1.100000"},
        {"Format without a pattern", [] { return Format(Variant(0.5)); }, "0.5"},
        {"NumberChars", [] { return Chars([](char* b) { return NumberChars(b, 0.1 + 0.2, 15); }); }, "0.3"},
        {"PrintDoubleChars", [] { return Chars([](char* b) { return PrintDoubleChars(b, 1.5); }); }, " 1.5 "},
        {"ScientificChars", [] { return Chars([](char* b) { return ScientificChars(b, -0.5, 2); }); }, "-5.00e-01"},
        {"DecimalValue", [] { return Exact(DecimalValue("+2.5e-1", "+2.5e-1" + 7)); }, "0.25"},
        {"DecimalValue beyond the range", [] { return Exact(DecimalValue("-1e400", "-1e400" + 6)); }, "-inf"},
        {"PrintText of a Double", [] { return PrintText(Variant(0.5)); }, " .5 "},
        {"WriteText of a Double", [] { return WriteText(Variant(-0.5)); }, "-.5"},
        {"Print # and Write # into a file", [] { return PrintedFile(); }, " .5 -1234.25  2.5 \r\n.5,1.5E-07,.1\r\n"},
        {"Input # of numbers", [] { return InputNumbers("1.5, -2.25e1\r\n3\r\n", 3); }, "1.5|-22.5|3"},
    };
    return rows;
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run shows every conversion that fails;
// the message names the row and the locale.
void ExpectEveryRow(const char* underWhat) {
    for (const Row& r : Rows())
        EXPECT_EQ(r.result(), QString::fromLatin1(r.expected)) << r.what << " under " << underWhat;
}

// The C library of this process really reads and writes the comma now, as
// it would for the conversions if they used it.
void ExpectTheCLibraryUsesTheComma() {
    // Without this check the rows could pass merely because the comma locale never took effect.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0,5");
    // With the comma in force strtod stops at the point and returns the 0 it has read so far.
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.0);
}

class NumberLocaleTest : public ::testing::Test {
protected:
    // If the assertion fails the test body is skipped but TearDown still runs. savedDefault then
    // holds the default locale it took when the fixture was built, so setting it back changes
    // nothing.
    void SetUp() override {
        const QString error = kestrel::test::UseDecimalCommaLocale();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        savedDefault = QLocale();
        // The default is shared by the whole process. QString::number, which makes the texts
        // compared here, keeps to the C locale and is not touched by it.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Tests that run later in the same process would otherwise inherit the German default.
    void TearDown() override { QLocale::setDefault(savedDefault); }
    QLocale savedDefault;
};

TEST_F(NumberLocaleTest, EveryConversionReadsAndWritesThePointUnderADecimalComma) {
    {
        // The C locale comes first as a baseline: a row that fails here is wrong in itself,
        // whatever the decimal sign. Each block holds its own ScopedCLocale, which is gone before
        // the next one is made.
        ScopedCLocale c(LC_ALL, "C");
        ASSERT_TRUE(c.ok());
        ExpectEveryRow("the C locale");
    }
    {
        // The number category alone is changed here; the block after it changes all categories
        // together.
        ScopedCLocale numeric(LC_NUMERIC, kestrel::test::kDecimalCommaLocale);
        ASSERT_TRUE(numeric.ok());
        ExpectTheCLibraryUsesTheComma();
        ExpectEveryRow("LC_NUMERIC=de_DE.UTF-8");
    }
    {
        ScopedCLocale all(LC_ALL, kestrel::test::kDecimalCommaLocale);
        ASSERT_TRUE(all.ok());
        ExpectTheCLibraryUsesTheComma();
        ExpectEveryRow("LC_ALL=de_DE.UTF-8");
    }
}

// The programs pin the number category right after their application
// object took the user's locale; the other categories stay the user's.
TEST_F(NumberLocaleTest, PinningKeepsTheOtherCategories) {
    // LC_ALL has to be set before the pinning, since it sets the number category as well and would
    // undo a pin made earlier.
    ScopedCLocale all(LC_ALL, kestrel::test::kDecimalCommaLocale);
    ASSERT_TRUE(all.ok());
    VB::PinNumberLocale();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0.5");
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    // With a null pointer setlocale changes nothing and returns the name in force.
    EXPECT_STREQ(std::setlocale(LC_MONETARY, nullptr), kestrel::test::kDecimalCommaLocale);
    // The monetary decimal point belongs to LC_MONETARY, so it keeps the comma while snprintf and
    // strtod are back at the point.
    EXPECT_STREQ(std::localeconv()->mon_decimal_point, ",");
}

} // namespace
