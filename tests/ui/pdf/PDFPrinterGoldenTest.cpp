// A whole document, laid out as the calibrator certificate lays out its
// pages, compared byte for byte with the stored file. After a deliberate
// change of the output, KESTREL_WRITE_GOLDEN=1 rewrites the stored file.
#include "PdfTestSupport.h"

#include "platform/clock/Clock.h"
#include "ui/pdf/PDFPrinter.h"

#include <QDir>

namespace {

// If the variable is not set, the path begins at the root folder and the check for the logo stops
// the test.
QString FixtureDir() { return qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/pdf"; }

class GoldenTest : public PdfTest {};

// Sets its own fonts and text colour and does not restore them, so the caller chooses a font again
// before its body text. It is called for the first page alone; page 2 goes without a header.
void PageHeader(PDFPrinter& pdf, const QString& logo, const QString& subtitle) {
    pdf.PDFImage(logo, 70, 40, 320, 70, "");
    pdf.PDFDrawLine(70, 117, 550, 117);
    pdf.PDFSetFont(0, 16, 2);
    pdf.PDFSetTextColor(0);
    pdf.PDFTextOut("Certificate of Calibration", 210, 135);
    pdf.PDFSetFont(0, 12, 2);
    pdf.PDFTextOut(subtitle, 235, 150);
}

// Must be the last drawing call on a page, because it ends the page. It resets line style, line
// width and text colour but not the line colour, so the rule on page 1 follows the colour set for
// the rectangle.
void PageFooter(PDFPrinter& pdf) {
    pdf.PDFSetLineStyle(0);
    pdf.PDFSetLineWidth(1.0);
    pdf.PDFDrawLine(70, 730, 550, 730);
    pdf.PDFSetFont(0, 8, 1);
    pdf.PDFSetTextColor(0);
    // The number is read while the page is still open.
    pdf.PDFTextOut("Page " + QString::number(pdf.PDFPageNumber()), 300, 740);
    pdf.PDFEndPage();
}

} // namespace

TEST_F(GoldenTest, CertificateLikeDocumentIsStable) {
    const QString logo = FixtureDir() + "/logo.jpg";
    ASSERT_TRUE(QFile::exists(logo));
    // The creation date is part of the file, so a byte comparison needs a fixed clock.
    Clock::SetVirtualNow(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const QString file = Path("golden.pdf");
    {
        PDFPrinter pdf;
        // All settings that concern the whole document come before PDFBeginDoc, as the information
        // object is written first.
        pdf.PDFTitle("ED Calib. Certificate");
        pdf.PDFfileName(file);
        pdf.PDFLoadAfm(FontDir());
        pdf.PDFConfirm(false);
        pdf.PDFView(false);
        pdf.PDFFiligran("");
        pdf.PDFSetViewerPreferences(21);
        pdf.PDFFormatPage(3);
        pdf.PDFOrientation(1);
        pdf.PDFSetUnit(0);
        pdf.PDFSetZoomMode(1);
        pdf.PDFSetLayoutMode(3);
        pdf.PDFUseOutlines(true);
        pdf.PDFUseThumbs(false);
        pdf.PDFBeginDoc();
        pdf.PDFSetLineStyle(0);
        pdf.PDFSetLineWidth(1.0);

        PageHeader(pdf, logo, "Certificate No. :  K7-0042");
        pdf.PDFSetBookmark("Description", 0, 167);
        pdf.PDFSetFont(0, 12, 2);
        pdf.PDFTextOut("Description (as found)", 70, 181);
        pdf.PDFSetFont(0, 12, 0);
        // The backslash has to be escaped in the stream and come back single in the extracted
        // text, which is checked at the end.
        pdf.PDFTextOut("Thermocouple calibrator, type K \\ J", 100, 195);
        pdf.PDFDrawLine(70, 200, 550, 200);
        pdf.PDFSetFont(1, 10, 0);
        // 16777215 has all three colour bytes at 255, which is white.
        pdf.PDFSetDrawColor(16777215);
        pdf.PDFSetAlignement(1);
        pdf.PDFSetBorder(1);
        pdf.PDFSetFill(true);
        pdf.PDFCell("Reference standards traceable to national standards, checked at 0, 100 and 200 degrees.",
                    70, 220, 480, 14);
        // Level 1 directly after a level 0 bookmark makes this entry its child.
        pdf.PDFSetBookmark("Standards", 1, 220);
        pdf.PDFSetLineColor("#336699");
        // Mode 0 strokes the outline and fills nothing, so the rectangle does not cover the page
        // behind it.
        pdf.PDFSetDrawMode(0);
        pdf.PDFDrawRectangle(70, 300, 480, 60);
        pdf.PDFSetFont(0, 10, 0);
        // The parentheses in the target must be escaped, since the target is written as a PDF
        // string.
        pdf.PDFLink(80, 330, "Service", "http://service.example/cal?id=(42)");
        pdf.PDFSetFont(1, 10, 0);
        pdf.PDFTextOut(".... data continued on next page ...", 190, 713);
        PageFooter(pdf);
        // The footer has already ended page 1, so this just opens the next one.
        pdf.PDFNewPage();
        pdf.PDFSetTextColor(0);
        pdf.PDFSetBookmark("Measurements", 0, 55);
        pdf.PDFSetFont(1, 10, 0);
        pdf.PDFTextOut("Step 1   0.000 C   -0.012 C   pass", 100, 55);
        pdf.PDFTextOut(">>>>> End of Data <<<<<", 210, 80);
        PageFooter(pdf);
        pdf.PDFEndDoc();
    }
    Clock::UseVirtual(false);
    ASSERT_TRUE(PassesQpdfCheck(file));
    const QByteArray bytes = ReadBytes(file);
    const QString golden = FixtureDir() + "/golden.pdf";
    // It is enough that the variable exists, whatever its value. In such a run the comparison
    // below is between equal bytes and proves nothing; a second run without the variable does the
    // real check.
    if (qEnvironmentVariableIsSet("KESTREL_WRITE_GOLDEN")) WriteBytes(golden, bytes);
    const QByteArray expected = ReadBytes(golden);
    ASSERT_FALSE(expected.isEmpty()) << golden.toStdString();
    EXPECT_EQ(bytes.size(), expected.size());
    if (bytes != expected) {
        // Stops at the first unequal byte, or at the end of the shorter file if one is the
        // beginning of the other. The excerpts start 80 bytes earlier, but not before byte 0.
        qsizetype i = 0;
        while (i < bytes.size() && i < expected.size() && bytes[i] == expected[i]) ++i;
        ADD_FAILURE() << "first difference at byte " << i << ":\n"
                      << bytes.mid(std::max<qsizetype>(0, i - 80), 160).toStdString() << "\n--- stored:\n"
                      << expected.mid(std::max<qsizetype>(0, i - 80), 160).toStdString();
    }
    // These last checks do not use the stored file, so they still guard the content in a run that
    // rewrites it.
    for (int page = 1; page <= 2; ++page) EXPECT_EQ(PathGrammarErrors(PageContent(bytes, page)), QStringList());
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains("Certificate of Calibration"));
    EXPECT_TRUE(text.contains("Thermocouple calibrator, type K \\ J"));
    EXPECT_TRUE(text.contains("End of Data"));
}
