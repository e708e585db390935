// Settings of the writer: units, page formats, orientation, margins, layout,
// and the number texts every coordinate goes through.
#include "PdfTestSupport.h"

#include "DecimalCommaLocale.h"
#include "platform/clock/Clock.h"
#include "ui/pdf/PDFPrinter.h"

#include <QDateTime>

#include <clocale>
#include <cstdio>

namespace {
// Checks what PDFPrinter makes of its settings without writing a file: a test sets a value, reads
// it back through the getter and looks in messages for what a wrong code shows. A wrong code for a
// setting gives a message and a default, not an exception. The later tests check PdfNumber, on
// single values and through a whole document written under several C locales, and the splitting of
// a colour number, which does throw when the number is out of range.
class SettingsTest : public PdfTest {};
}

TEST_F(SettingsTest, CreationDefaults) {
    PDFPrinter pdf;
    EXPECT_EQ(pdf.PDFGetUnit(), "cm");
    EXPECT_EQ(pdf.PDFNbPage(), -1);
    EXPECT_EQ(pdf.PDFPageNumber(), 0);
    // The page size is in points even though the unit is centimetres.
    EXPECT_DOUBLE_EQ(pdf.PDFGetPageWidth(), 595.28);
    EXPECT_DOUBLE_EQ(pdf.PDFGetPageHeight(), 841.89);
    EXPECT_EQ(pdf.PDFGetLeftMargin(), 1);
    EXPECT_EQ(pdf.PDFGetTopMargin(), 1);
    EXPECT_EQ(pdf.PDFGetRightMargin(), 1);
    EXPECT_EQ(pdf.PDFGetBottomMargin(), 1);
    EXPECT_EQ(pdf.PDFGetCellMargin(), 3);
    EXPECT_EQ(pdf.PDFGetX(), 1);
    EXPECT_EQ(pdf.PDFGetY(), 1);
    EXPECT_FALSE(pdf.PDFGetZoomMode().isValid());
    // Invalid means that no mode was set, which is not the same as layout 0, the one a wrong code
    // falls back to.
    EXPECT_FALSE(pdf.PDFGetLayoutMode().isValid());
    EXPECT_EQ(pdf.PDFGetAlignement(), "Left");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsTest, UnitsAndTheWrongUnitMessage) {
    PDFPrinter pdf;
    pdf.PDFSetUnit(0);
    EXPECT_EQ(pdf.PDFGetUnit(), "pt");
    pdf.PDFSetUnit(1);
    EXPECT_EQ(pdf.PDFGetUnit(), "mm");
    // The unit is millimetres at this point, so the centimetres read back come from the fallback
    // and not from an earlier setting.
    pdf.PDFSetUnit(7);
    EXPECT_EQ(pdf.PDFGetUnit(), "cm");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, "Incorrect unit of measure : 7.\r\nThe measuring units will be centimeters.");
    EXPECT_EQ(messages[0].title, QString::fromUtf8("Code Unité de Mesure - Quillmark 4.0"));
    EXPECT_EQ(messages[0].buttons, 16);
}

TEST_F(SettingsTest, PageFormats) {
    // The format is a code, a pair of sizes in points or, as a wrong value, a text; w and h are
    // the page size expected in points.
    struct Case { QVariant format; double w, h; bool message; };
    const std::vector<Case> cases = {
        {QVariant(0), 595.28, 841.89, false},
        {QVariant(1), 841.89, 1190.55, false},
        {QVariant(2), 420.94, 595.28, false},
        {QVariant(3), 612, 792, false},
        {QVariant(4), 612, 1008, false},
        {QVariant(QVariantList{100.5, 200.25}), 100.5, 200.25, false},
        {QVariant(QString("A4")), 595.28, 841.89, true},
        {QVariant(9), 595.28, 841.89, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toString().toStdString());
        messages.clear();
        PDFPrinter pdf;
        pdf.PDFFormatPage(QVariant(1));  // start from another format
        pdf.PDFFormatPage(c.format);
        EXPECT_DOUBLE_EQ(pdf.PDFGetPageWidth(), c.w);
        EXPECT_DOUBLE_EQ(pdf.PDFGetPageHeight(), c.h);
        EXPECT_EQ(messages.size(), c.message ? 1 : 0);
    }
    PDFPrinter pdf;
    messages.clear();
    // The text A4 is refused although A4 is the format the page then gets: formats go by code or
    // by a pair of sizes.
    pdf.PDFFormatPage(QString("A4"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, "Format of page is incorrect : A4.\r\nThe page will be formatted in A4 format.");
    EXPECT_EQ(messages[0].title, "Page Format - Quillmark 4.0");
}

TEST_F(SettingsTest, OrientationSwapsAndRoundsTheSizes) {
    PDFPrinter pdf;
    pdf.PDFOrientation(0);
    EXPECT_EQ(pdf.PDFGetPageWidth(), 842);
    EXPECT_EQ(pdf.PDFGetPageHeight(), 595);
    // Code 0 swaps the sizes on each call, so a second call turns the page upright again. The
    // rounding stays: 595.28 × 841.89 becomes 842 × 595, then 595 × 842.
    pdf.PDFOrientation(0);
    EXPECT_EQ(pdf.PDFGetPageWidth(), 595);
    EXPECT_EQ(pdf.PDFGetPageHeight(), 842);
    PDFPrinter portrait;
    // Code 1 rounds to whole points as well, but swaps nothing.
    portrait.PDFOrientation(1);
    EXPECT_EQ(portrait.PDFGetPageWidth(), 595);
    EXPECT_EQ(portrait.PDFGetPageHeight(), 842);
    EXPECT_TRUE(messages.isEmpty());
    portrait.PDFOrientation(5);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt,
              "Code orientation for page is incorrect : 5.\r\nThe orientation of the page will be portrait mode.");
    EXPECT_EQ(messages[0].title, "Page Orientation Type - Quillmark 4.0");
    EXPECT_EQ(portrait.PDFGetPageWidth(), 595);
}

TEST_F(SettingsTest, MarginsRoundHalvesToEvenAndTakeDefaults) {
    PDFPrinter pdf;
    // -1 stands for a margin not given: the right one takes the 2 of the left, the bottom one the
    // 3 of the top.
    pdf.PDFSetMargins(2, 3, -1, -1);
    EXPECT_EQ(pdf.PDFGetLeftMargin(), 2);
    EXPECT_EQ(pdf.PDFGetTopMargin(), 3);
    EXPECT_EQ(pdf.PDFGetRightMargin(), 2);
    EXPECT_EQ(pdf.PDFGetBottomMargin(), 3);
    pdf.PDFSetMargins(2, 3, 4, 5);
    EXPECT_EQ(pdf.PDFGetRightMargin(), 4);
    EXPECT_EQ(pdf.PDFGetBottomMargin(), 5);
    // 2.5 going to 2 rules out rounding halves up, and 3.5 going to 4 rules out cutting off the
    // decimals. Only halves going to the even number fit both.
    pdf.PDFSetLeftMargin(2.5);
    EXPECT_EQ(pdf.PDFGetLeftMargin(), 2);
    pdf.PDFSetLeftMargin(3.5);
    EXPECT_EQ(pdf.PDFGetLeftMargin(), 4);
    pdf.PDFSetCellMargin(4.5);
    EXPECT_EQ(pdf.PDFGetCellMargin(), 4);
}

TEST_F(SettingsTest, LayoutZoomAndAlignmentCodes) {
    PDFPrinter pdf;
    pdf.PDFSetLayoutMode(3);
    EXPECT_EQ(pdf.PDFGetLayoutMode().toInt(), 3);
    pdf.PDFSetLayoutMode(8);
    EXPECT_EQ(pdf.PDFGetLayoutMode().toInt(), 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, "Layout incorrect : 8.\r\nThe Layout used will be the simple Layout.");
    EXPECT_EQ(messages[0].title, "Layout Mode - Quillmark 4.0");
    pdf.PDFSetZoomMode(-40);  // every zoom is taken
    EXPECT_EQ(pdf.PDFGetZoomMode().toInt(), -40);
    EXPECT_EQ(messages.size(), 1);

    pdf.PDFSetAlignement(0);
    EXPECT_EQ(pdf.PDFGetAlignement(), "Center");
    pdf.PDFSetAlignement(2);
    EXPECT_EQ(pdf.PDFGetAlignement(), "Right");
    // Code 3, which justifies cells, is accepted without a message but reads back as Left.
    pdf.PDFSetAlignement(3);
    EXPECT_EQ(pdf.PDFGetAlignement(), "Left");
    // Center is set first so that the Left read back can only come from the wrong code 6.
    pdf.PDFSetAlignement(0);
    pdf.PDFSetAlignement(6);
    EXPECT_EQ(pdf.PDFGetAlignement(), "Left");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].prompt, "Code alignment is incorrect : 6.\r\nThe alignment used will be left justification.");
    EXPECT_EQ(messages[1].title, "Code Alignment - Quillmark 4.0");
}

namespace {

class PdfNumberTest : public PdfTest {
protected:
    struct Case { double v; int d; const char* text; };
    static const std::vector<Case>& Cases() {
        // Several values sit on a rounding edge. The double for 2.675 is slightly below it, so
        // printf would give 2.67, but 2.68 is wanted; 0.995 and 99.995 are alike and also carry
        // into the whole part. A negative number that rounds to zero, such as -0.004, loses its
        // sign.
        static const std::vector<Case> cases = {
            {595.28, 2, "595.28"}, {842, 2, "842.00"}, {-1.5, 2, "-1.50"}, {0.004, 2, "0.00"},
            {0.5, 3, "0.500"}, {1, 5, "1.00000"}, {1234.5, 2, "1234.50"}, {28.3465, 2, "28.35"},
            {700.1577, 2, "700.16"}, {2.675, 2, "2.68"}, {-0.004, 2, "0.00"}, {0.995, 2, "1.00"},
            {99.995, 2, "100.00"}, {128.0 / 255, 3, "0.502"}, {300.0 / 255, 3, "1.176"}, {1e-20, 2, "0.00"},
            {123456789.125, 2, "123456789.13"}, {0.70710, 5, "0.70710"}, {5, 0, "5"},
        };
        return cases;
    }
    static void ExpectEveryCase(const char* under) {
        for (const Case& c : Cases())
            EXPECT_EQ(PDFPrinter::PdfNumber(c.v, c.d).toStdString(), c.text) << c.v << " " << c.d << " under " << under;
    }
    // A page of every kind of number the writer puts into a file: fractional
    // coordinates and line widths, font sizes, grey and colour components,
    // a cell, a link and a bookmark, in millimetres.
    QByteArray Document(const QString& name) {
        const QString file = Path(name);
        {
            PDFPrinter pdf;
            pdf.PDFTitle("Numbers");
            pdf.PDFfileName(file);
            pdf.PDFLoadAfm(FontDir());
            pdf.PDFConfirm(false);
            pdf.PDFView(false);
            pdf.PDFSetUnit(1);
            pdf.PDFUseOutlines(true);
            pdf.PDFBeginDoc();
            // 0.35 mm is 0.35 × 72 / 25.4 = 0.99 points, the width the locale test looks for on
            // the page.
            pdf.PDFSetLineWidth(0.35);
            pdf.PDFDrawLine(10.25, 20.5, 190.75, 20.5);
            pdf.PDFSetFont(0, 11, 2);
            pdf.PDFSetTextColor(0x336699);
            pdf.PDFTextOut("Rth 1.234 K/W", 12.7, 30.48);
            pdf.PDFSetLineColor("#808080");
            pdf.PDFDrawRectangle(15.5, 40.25, 100.125, 12.6);
            pdf.PDFSetFont(1, 9, 0);
            pdf.PDFSetBorder(1);
            pdf.PDFCell("0.5 A at 25.0 degC, 1,234.5 s", 15.5, 60.2, 80.3, 6.35);
            pdf.PDFSetBookmark("Readings", 0, 60.2);
            pdf.PDFLink(15.5, 75.75, "Service", "http://service.example/cal?id=1.5");
            pdf.PDFEndPage();
            pdf.PDFEndDoc();
        }
        return ReadBytes(file);
    }
};

} // namespace

TEST_F(PdfNumberTest, ExactlyTheDecimalsAskedWithAPoint) { ExpectEveryCase("the C locale"); }

// The number texts and a whole document are the same, byte for byte, with
// the C library's number locale (and all of its locale) a decimal comma.
TEST_F(PdfNumberTest, DecimalCommaLocaleStillWritesAPoint) {
    // The result is an error text, empty on success. Without a decimal comma locale the comparison
    // would prove nothing, so the test stops.
    const QString error = kestrel::test::UseDecimalCommaLocale();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Documents written one after another are compared byte for byte, so the time has to stand
    // still between them.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    QByteArray inC;
    {
        kestrel::test::ScopedCLocale c(LC_ALL, "C");
        inC = Document("c.pdf");
    }
    ASSERT_TRUE(PassesQpdfCheck(Path("c.pdf")));
    // Its numbers have decimals: the 0.35 mm line's width among them.
    ASSERT_TRUE(PageContent(inC, 1).contains("0.99 w")) << PageContent(inC, 1).toStdString();
    const std::pair<int, const char*> locales[] = {{LC_NUMERIC, "LC_NUMERIC"}, {LC_ALL, "LC_ALL"}};
    for (const auto& [category, name] : locales) {
        SCOPED_TRACE(name);
        kestrel::test::ScopedCLocale comma(category, kestrel::test::kDecimalCommaLocale);
        ASSERT_TRUE(comma.ok());
        char buf[16];
        // This uses the C library itself: if the locale had not taken effect, the checks that
        // follow would pass without testing anything.
        std::snprintf(buf, sizeof buf, "%.2f", 0.25);
        ASSERT_STREQ(buf, "0,25");   // the C library writes the comma now
        ExpectEveryCase(name);
        // The two documents have different file names, so equal bytes also mean that the name is
        // not written into the file.
        EXPECT_EQ(Document(QStringLiteral("comma.pdf")), inC);
    }
    Clock::UseVirtual(false);
}

TEST(ColorByteTest, SplitsAColourNumber) {
    // The lowest byte comes first: 16711680 is 0xFF0000, whose 255 is the highest byte and so ends
    // up last.
    EXPECT_EQ(PDFPrinter::ColorByte(16711680), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(PDFPrinter::ColorByte(255), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(PDFPrinter::ColorByte(0x123456), (std::array<int, 3>{0x56, 0x34, 0x12}));
    // 0xFFFFFF = 16777215 is the largest number of three bytes. This one and -1 lie just outside
    // the range on either side.
    EXPECT_ANY_THROW(PDFPrinter::ColorByte(16777216));
    EXPECT_ANY_THROW(PDFPrinter::ColorByte(-1));
}
