/*
 * Checks the modUtils helpers that format numbers, build file names, measure time and read file
 * sizes. Most are called directly, without a fixture. The timing tests switch to the virtual clock
 * themselves, so midnight can be crossed without real waiting. Only the file size test needs the
 * data folder of CoreTest.
 */
#include "CoreTestSupport.h"

#include "common/VBError.h"
#include "server/core/modUtils.h"

namespace {

TEST(FixedDecStrTest, Table) {
    // A leading space takes the place of the minus sign. Halves round away from zero, so 2.5 gives
    // 3, but 1.005 gives 1.00 because its binary value lies just below the half.
    const struct {
        double v;
        int dec;
        const char* text;
    } cases[] = {{3.14159, 2, " 3.14"}, {-0.5, 3, "-0.500"}, {0.049, 1, " 0.0"}, {7.5, 0, " 8"},
                 {0.004, 2, " 0.00"}, {123.456, 1, " 123.5"}, {0.0001234, 7, " 0.0001234"},
                 {1.005, 2, " 1.00"}, {2.5, 0, " 3"}};
    for (const auto& c : cases) {
        QString t;
        modUtils::FixedDecStr(Variant(c.v), int16_t(c.dec), t);
        EXPECT_EQ(t.toStdString(), c.text) << c.v << " " << c.dec;
    }
}

TEST(FixedDecStrTest, NonNumericValueIsATypeMismatch) {
    QString t;
    EXPECT_THROW(modUtils::FixedDecStr(Variant("abc"), 2, t), VBError);
}

TEST(LimitDigitsTest, CutsDigitsWithoutRounding) {
    // The count covers significant digits, not decimals: four digits of 12.3456789 are 12.34.
    // Cutting goes toward zero, so -9.87654 gives -9.8.
    EXPECT_FLOAT_EQ(modUtils::LimitDigits(Variant(12.3456789), 4), 12.34f);
    EXPECT_FLOAT_EQ(modUtils::LimitDigits(Variant(0.123456), 3), 0.123f);
    EXPECT_FLOAT_EQ(modUtils::LimitDigits(Variant(-9.87654), 2), -9.8f);
    EXPECT_FLOAT_EQ(modUtils::LimitDigits(Variant(5.5), 12), 5.5f);
    EXPECT_EQ(modUtils::LimitDigits(Variant(0.0), 3), 0.0f);
}

TEST(FileNameTest, TempXlsAndSplit) {
    EXPECT_EQ(modUtils::TempFileName("Run_Res.txt"), "Run_Res.~");
    EXPECT_EQ(modUtils::XlsFileName("Run_Res.txt"), "Run_Res.xls");
    EXPECT_EQ(modUtils::TempFileName("A.TXT"), "A.~");
    EXPECT_EQ(modUtils::XlsFileName("data"), "data.xls");
    // Only the last .txt is replaced.
    EXPECT_EQ(modUtils::TempFileName("a.txt.txt"), "a.txt.~");
    EXPECT_EQ(modUtils::TempFileName("   "), "");
    QString b, e;
    modUtils::SplitFileExt("setup.v2.stp", b, e);
    EXPECT_EQ(b, "setup.v2");
    EXPECT_EQ(e, "stp");
    modUtils::SplitFileExt("noext", b, e);
    EXPECT_EQ(b, "noext");
    EXPECT_EQ(e, "");
    modUtils::SplitFileExt("trail.", b, e);
    EXPECT_EQ(b, "trail");
    EXPECT_EQ(e, "");
}

TEST(SecondsLeftTest, AcrossMidnight) {
    Clock::UseVirtual(true);
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 5), QTime(0, 0, 3)));
    // A target past 86400 lies in the next day: 86405 is 00:00:05, two seconds from now.
    EXPECT_EQ(modUtils::SecondsLeft(86405.0f), 2);
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0)));
    // Halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(modUtils::SecondsLeft(43202.5f), 2);
    EXPECT_EQ(modUtils::SecondsLeft(43203.5f), 4);
}

TEST(WaitTest, WaitCrossesMidnight) {
    Clock::UseVirtual(true);
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59, 800)));
    modUtils::Wait(0.5f);
    EXPECT_EQ(Clock::Now().date(), QDate(2026, 3, 6));
    // 0.2 seconds pass before midnight, which leaves 0.3 after it.
    EXPECT_NEAR(Clock::Timer(), 0.3, 0.01);
}

class FileSizeTest : public CoreTest {};

TEST_F(FileSizeTest, MissingFileIsZeroWithoutError) {
    // Both outputs start with wrong values, so the call has to overwrite them.
    int32_t size = 7;
    Variant err("x");
    modUtils::FileSize(AppDir() + "none.txt", size, err);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(err, Variant(QString()));
    WriteBytes(AppDir() + "five.txt", "12345");
    modUtils::FileSize(AppDir() + "five.txt", size, err);
    EXPECT_EQ(size, 5);
}

} // namespace
