// Text, file-name and number-column routines shared by the data-file writers.
#include "NumericFixture.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/Enums.h"
#include "server/io/numeric/modFormat.h"

#include <QDir>
#include <QFile>

using namespace modNumeric;

namespace {

// Runs tables of inputs through the name, date and number routines and compares the exact text,
// blanks included, since column alignment depends on them. The sense-current routines differ from
// the rest in working on shared state: they read setup values, system parameters and the title,
// and parsing the title also writes setup value 11, so the order of statements in those tests
// matters. The date code follows the virtual clock, and the file checks use the temporary folder
// of the fixture.
class FormatTest : public NumericTest {};

TEST_F(FormatTest, DataFileSuffixByTestType) {
    // Outer blanks and a .txt ending go first, then the suffix of the test type is put on in its
    // own spelling, so Run1_res becomes Run1_Res.txt. A name that already has both suffix and .txt
    // keeps its letter case. Other text after a dot counts as an extension and stops the change,
    // even in "Run 1.5A", but a bare final dot does not. _Eqx replaces the suffix for resistance
    // tests only, and types without a suffix just lose .txt.
    const struct {
        int type;
        const char* in;
        const char* out;
    } cases[] = {
        {kTestResist, "Run1", "Run1_Res.txt"},
        {kTestResist, "Run1_res", "Run1_Res.txt"},
        {kTestResist, "Run1.txt", "Run1_Res.txt"},
        {kTestResist, "Run1_Res.TXT", "Run1_Res.TXT"},
        {kTestResist, "Run1_Eqx", "Run1_Eqx.txt"},
        {kTestResist, "  Run1_eqx.TXT ", "Run1_eqx.TXT"},
        {kTestResist, "Run1.dat", "Run1.dat"},
        {kTestResist, "Run 1.5A", "Run 1.5A"},
        {kTestResist, " Run1 ", "Run1_Res.txt"},
        {kTestResist, "Run1.", "Run1._Res.txt"},
        {kTestResist, "   ", ""},
        {kTestPulse, "P1", "P1_Pul.txt"},
        {kTestPulse, "P1_Eqx", "P1_Eqx_Pul.txt"},
        {kTestHeatingChar, "H_htgchar", "H_HtgChar.txt"},
        {kTestPowerCycle, "C.TXT", "C_PCyc.txt"},
        {kTestSurge, "Run1.txt", "Run1"},
        {kTestSurge, "Run1", "Run1"},
        {kTestCalib, "Cal.txt", "Cal"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddDataFileSuffix(c.type, c.in), QString(c.out)) << c.type << " " << c.in;
}

TEST_F(FormatTest, NamePieces) {
    QString stem = "old";
    // Blanks around the name and letter case are ignored, and the text before the suffix comes
    // back through stem.
    EXPECT_TRUE(EndsWithSuffix("  abc.TXT ", ".txt", stem));
    EXPECT_EQ(stem, "abc");
    EXPECT_TRUE(EndsWithSuffix(".txt", ".TXT", stem));
    EXPECT_EQ(stem, "");
    // An empty suffix matches nothing, yet the old stem must still be cleared.
    stem = "old";
    EXPECT_FALSE(EndsWithSuffix("abc", "", stem));
    EXPECT_EQ(stem, "");
    EXPECT_FALSE(EndsWithSuffix("a.txt.bak", ".txt", stem));
    EXPECT_FALSE(EndsWithSuffix("   ", ".txt", stem));

    // The cut is at the last match, so a.txt.b.txt keeps its first .txt. The text is trimmed
    // before the search, which leaves no blank to find in "  Run  ".
    const struct {
        const char* text;
        const char* find;
        const char* out;
    } strip[] = {{"Run_Res.TXT", ".txt", "Run_Res"}, {"a.txt.b.txt", ".txt", "a.txt.b"},
                 {"Run", ".txt", "Run"},           {"  Run  ", " ", "Run"},
                 {"", ".txt", ""}};
    for (const auto& c : strip) EXPECT_EQ(StripAfterLast(c.text, c.find), QString(c.out)) << c.text;

    EXPECT_EQ(GetFileNamePart("Resist\\Dev1\\Run_Res.txt"), "Run_Res.txt");
    EXPECT_EQ(GetFileNamePart("Run_Res.txt"), "Run_Res.txt");
    EXPECT_EQ(GetFileNamePart("Resist\\"), "");
    EXPECT_EQ(GetFileNamePart("  "), "");
    // Here the first dot counts, not the last, so both extensions are returned.
    EXPECT_EQ(GetTextAfterDot(" name.ext.bak "), "ext.bak");
    EXPECT_EQ(GetTextAfterDot("name"), "");
}

TEST_F(FormatTest, DateCodeKeepsLeadingZeros) {
    // The code is the year less 1900, then month and day with two digits each: 127, 05, 03.
    Clock::SetVirtualNow(QDateTime(QDate(2027, 5, 3), QTime(23, 59, 0)));
    EXPECT_EQ(GetDateCode(), "1270503");
    Clock::SetVirtualNow(QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)));
    EXPECT_EQ(GetDateCode(), "1261214");
}

TEST_F(FormatTest, FloorVal) {
    const struct {
        // Rounds towards minus infinity, so -0.4 gives -1. The pair 2.5 and 3.5 tells this from
        // rounding half to even, which would turn 3.5 into 4.
        double in, out;
    } cases[] = {{2.5, 2}, {3.5, 3}, {2.7, 2}, {-2.5, -3}, {-2.0, -2}, {0.4, 0}, {-0.4, -1}, {7, 7}};
    for (const auto& c : cases) EXPECT_EQ(VB::CDbl(FloorVal(Variant(c.in))), c.out) << c.in;
}

TEST_F(FormatTest, LogSpacedValuesAreCutToTwoDigits) {
    VBArray v;
    // Eleven points per decade count both ends, so the step is 10^0.1, and each value is rounded
    // to two digits: 1.259 becomes 1.3. The series ends at 40 because the next step, 10^1.7 =
    // 50.12, is above 50 before rounding.
    MakeLogSpacedArray(v, 1, 50, 11);
    const double want[] = {1, 1.3, 1.6, 2, 2.5, 3.2, 4, 5, 6.3, 7.9, 10, 13, 16, 20, 25, 32, 40};
    ASSERT_EQ(v.LBound(), 0);
    ASSERT_EQ(v.UBound(), 16);
    for (int i = 0; i <= 16; ++i) EXPECT_NEAR(v.at<double>(i), want[i], 1e-9 * want[i]) << i;

    MakeLogSpacedArray(v, 1e-6, 1e6, 15);
    // Fifteen points make 14 steps per decade, and 12 decades give 12 * 14 + 1 = 169 values with
    // the end value included. Index 14 is therefore one decade above the start.
    EXPECT_EQ(v.UBound() + 1, 169);
    EXPECT_NEAR(v.at<double>(14), 1e-5, 1e-18);
    EXPECT_NEAR(v.at<double>(168), 1e6, 1e-6);

    // No series: the caller gets the argument error, the array is kept.
    VBArray kept = VBArray::Doubles(0, 2);
    // One point per decade leaves no step, a start of 0 has no logarithm, and an end below the
    // start gives no values.
    EXPECT_THROW(MakeLogSpacedArray(kept, 1, 50, 1), VBError);
    EXPECT_THROW(MakeLogSpacedArray(kept, 0, 50, 11), VBError);
    EXPECT_THROW(MakeLogSpacedArray(kept, 50, 1, 11), VBError);
    EXPECT_EQ(kept.UBound(), 2);
}

TEST_F(FormatTest, FixedWidthColumnsKeepTheSign) {
    // The sign takes a column from the decimals: 0.1234 fills six columns, so -0.1234 becomes
    // -0.123. Values as small as 0.00005 show as a plain 0 without a sign. Large values lose their
    // decimals by cutting, so 1234.56 gives 1234, not 1235.
    const struct {
        double value;
        int digits;
        const char* out;
    } cases[] = {
        {0.00005, 3, "  0   "},  {-0.00005, 3, "  0   "}, {0, 3, "  0   "},
        {0.5, 3, " 0.500"},      {5, 3, "  5.00"},        {10, 3, " 10.00"},
        {100, 3, " 100.0"},      {999.94, 4, " 999.9"},   {5000, 3, "5000  "},
        {1234.56, 4, "1234  "},  {45000, 3, "45000"},     {31000, 3, "31000 "},
        {0.1234, 4, "0.1234"},   {-0.5, 3, "-0.500"},     {-5, 3, " -5.00"},
        {-10, 3, "-10.00"},      {-100, 3, "-100.0"},     {-0.1234, 4, "-0.123"},
        {-5000, 3, "-5000 "},    {-45000, 3, "-45000"},   {-12345, 4, "-12345"},
        {-999.94, 4, "-999.9"},
        // More decimals than the column holds: decimals go, digits stay.
        {0.5, 4, "0.5000"},      {0.5, 5, "0.5000"},      {0.05, 5, "0.0500"},
        {-0.5, 5, "-0.500"},     {2.5, 6, "2.5000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixedWidth(Variant(c.value), int16_t(c.digits)), QString(c.out)) << c.value;
}

TEST_F(FormatTest, AlignedNumbersKeepTheSign) {
    // Room is made by giving up the leading zero and then decimals, never the sign, whole digits
    // or exponent: -0.001234 in width 5 becomes -.001, and 1.4251026E-05 in width 8 keeps E-05 and
    // shortens the mantissa to 1.4. A number that still does not fit overruns the width, as -12345
    // does in width 4.
    const struct {
        const char* text;
        int width;
        const char* out;
    } cases[] = {
        {"1.5", 6, "  1.5 "},
        {"12.25", 8, "  12.25 "},
        {"0.001234", 5, ".0012"},
        {"0.5", 4, "0.5 "},
        {"  -  ", 8, "    -   "},
        {"-1.5", 6, " -1.5 "},
        {"-0.5", 5, "-0.5 "},
        {"-0.5", 4, "-.5 "},
        {"-0.001234", 5, "-.001"},
        {"-0.001234", 9, "-.001234 "},
        {"-12.345", 6, "-12.3 "},
        {"-12.345", 4, "-12 "},
        {"-12345", 4, "-12345"},
        {"12", 4, " 12 "},
        {"12.25", 5, "12.2 "},
        {"  1.5", 5, " 1.5 "},
        {"12345678", 8, "12345678"},
        {"1.5E+07", 6, "1.5E+07"},
        {"0.125", 5, ".125 "},
        {"1.4251026E-05", 8, "1.4E-05 "},
        {"1.4251026E-05", 10, "1.425E-05 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlignNumText(c.text, int16_t(c.width)), QString(c.out)) << c.text << " " << c.width;
    for (const auto& c : cases) {
        const QString out = AlignNumText(c.text, int16_t(c.width));
        // Checks the sign from the input alone, apart from the expected texts. A lone dash reads
        // as 0 and is not tested here.
        if (VB::Val(c.text) < 0) {
            EXPECT_TRUE(out.contains('-')) << c.text;
        }
    }
}

TEST_F(FormatTest, FourSignificantDigits) {
    // Width 0 means no padding. Whole digits are not dropped, so 12345 keeps all five, and 1234
    // keeps its point to show that four digits are used up. For 0 the count gives the decimals
    // instead. A text longer than the width is returned whole, as 2.500 is in width 4.
    const struct {
        double value;
        int decimals, width;
        const char* out;
    } cases[] = {
        {123.4, 4, 0, "123.4"},     {0.01234, 4, 0, "0.01234"}, {12345, 4, 0, "12345"},
        {1234, 4, 0, "1234."},      {0, 4, 0, "0.0000"},        {0, 2, 8, "   0.00 "},
        {123.4, 4, 8, "  123.4 "},  {-123.4, 4, 8, " -123.4 "}, {-0.01234, 4, 8, "-0.01234"}, {-0.01234, 4, 9, "-0.01234 "},
        {2.5, 4, 4, "2.500"},
    };
    for (const auto& c : cases) {
        int16_t d = int16_t(c.decimals), w = int16_t(c.width);
        EXPECT_EQ(FormatSigFig(Variant(c.value), d, w), QString(c.out)) << c.value << " " << c.width;
    }
    int16_t d = 4, w = 8;
    // Text that is not a number comes back unchanged, without padding to the width.
    EXPECT_EQ(FormatSigFig(Variant("abc"), d, w), "abc");
}

TEST_F(FormatTest, SenseCurrentText) {
    auto& sv = State().Setup.SetupVals;
    auto& sp = State().Sys.SysParams;
    sp.set(kSP_FixedSense1, Variant(100.0));
    sp.set(kSP_FixedSense2, Variant(500.0));
    sv.set(4, Variant(int16_t(kSenseMagAdj)));
    // The setting counts in steps of 10 uA: 250 is 2.5 mA and 50 is 500 uA. Whole milliamperes are
    // written without decimals.
    const struct {
        double adj;
        const char* out;
    } adj[] = {{250, "2.500 mA"}, {50, "500 uA"}, {300, "3 mA"}, {1000, "10 mA"}};
    for (const auto& c : adj) {
        sp.set(kSP_AdjSense, Variant(c.adj));
        EXPECT_EQ(SenseCurrentText(), QString(c.out)) << c.adj;
    }
    sv.set(4, Variant(int16_t(kSenseMag5mA)));
    EXPECT_EQ(SenseCurrentText(), "5 mA");
    sv.set(4, Variant(int16_t(kSenseMag1mA)));
    EXPECT_EQ(SenseCurrentText(), "1 mA");
    // A current after the @: mark replaces the 1 mA of the magnitude setting. The call also stores
    // 2.5 in setup value 11, which a later call would then read first.
    State().Setup.SetupTitle = "Device 7 @:2.5A";
    EXPECT_EQ(SenseCurrentText(), "2.5A");
    EXPECT_DOUBLE_EQ(VB::CDbl(sv.get(11)), 2.5);
    // Now the high-current source is set: its current wins.
    sv.set(11, Variant(1.25));
    EXPECT_EQ(SenseCurrentText(), "1.25A");
    // An unlisted magnitude gives an empty text, although value 11 and the title still hold a
    // current.
    sv.set(4, Variant(int16_t(7)));
    EXPECT_EQ(SenseCurrentText(), "");
}

TEST_F(FormatTest, AdjustedSenseCurrentFromTheTitle) {
    auto& sv = State().Setup.SetupVals;
    // A marker value that shows whether the parser wrote to setup value 11. Without the @: mark it
    // must stay.
    sv.set(11, Variant(9.0));
    QString t = "no marker";
    EXPECT_EQ(ParseAdjSenseCurrent(t), "");
    EXPECT_DOUBLE_EQ(VB::CDbl(sv.get(11)), 9.0);
    t = "Dev @:0.75A and more";
    EXPECT_EQ(ParseAdjSenseCurrent(t), "0.75A and more");
    EXPECT_DOUBLE_EQ(VB::CDbl(sv.get(11)), 0.75);
    // Text without a number stores 0, whereas nothing at all after the mark, as in the last case,
    // raises an error.
    t = "Dev @:A";
    EXPECT_EQ(ParseAdjSenseCurrent(t), "A");
    EXPECT_DOUBLE_EQ(VB::CDbl(sv.get(11)), 0.0);
    t = "Dev @:";
    EXPECT_THROW(ParseAdjSenseCurrent(t), VBError);
}

TEST_F(FormatTest, SpecialFolderAndFileExists) {
    int32_t id = 35;
    const QString common = SpecialFolder(id);
    EXPECT_TRUE(common.startsWith(mDir.path()));
    id = 38;
    // Caught by hand because number, source and description are all checked. The failure line
    // covers the case where nothing is thrown.
    try {
        SpecialFolder(id);
        ADD_FAILURE() << "no error raised";
    } catch (const VBError& e) {
        EXPECT_EQ(e.Number(), 513);
        EXPECT_EQ(e.Source(), "SpecialFolder");
        EXPECT_EQ(e.Description(), "The folder path could not be detected");
    }

    const QString file = mDir.path() + "/Some_Res.txt";
    EXPECT_FALSE(FileExists(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file stays empty, and an empty file still counts as existing.
    f.close();
    EXPECT_TRUE(FileExists(file));
    // Letter case must not matter, even on a file system that distinguishes it. A folder or an
    // empty name is not a file.
    EXPECT_TRUE(FileExists(mDir.path() + "/some_res.TXT"));
    EXPECT_FALSE(FileExists(mDir.path()));
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
