// The document writer: object numbering, cross-reference table, trailer,
// catalog settings, outline tree, page protocol and the finished file.
#include "PdfTestSupport.h"

#include "common/VBError.h"
#include "platform/clock/Clock.h"
#include "ui/pdf/PDFPrinter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Objects, offsets and the trailer read back from the file itself.
struct XrefCheck {
    // Entry count from the table's subsection header. It counts entry 0, so it is one more than
    // the number of objects.
    int size = 0;
    // Byte position of the word xref, counted from the start of the file.
    qint64 startxref = -1;
    QList<qint64> offsets;  // entry n at index n
};

// Works backwards the way a PDF reader does: the last startxref gives the position of the table,
// and the table gives the objects. It does no checking of its own, so the input must hold a
// startxref line and a table with one subsection starting at object 0.
XrefCheck ReadXref(const QByteArray& pdf) {
    XrefCheck x;
    const qsizetype sx = pdf.lastIndexOf("startxref\r\n");
    // 11 is the length of "startxref" with its CR LF, so the number begins at sx + 11 and runs up
    // to the next CR.
    x.startxref = pdf.mid(sx + 11, pdf.indexOf('\r', sx + 11) - sx - 11).toLongLong();
    const QList<QByteArray> lines = Lines(pdf.mid(x.startxref));
    x.size = lines[1].split(' ')[1].toInt();
    // The first ten characters of an entry are the zero-padded offset; the generation number and
    // the n or f flag behind them are not read.
    for (int i = 0; i < x.size; ++i) x.offsets.append(lines[2 + i].left(10).toLongLong());
    return x;
}

// Tests that need centimetres, a file without a name or a different font folder build their
// PDFPrinter themselves instead of calling NewWriter.
class DocumentTest : public PdfTest {
protected:
    // A writer set up as the certificate maker sets one up, in points.
    std::unique_ptr<PDFPrinter> NewWriter(const QString& file) {
        // No document is begun here, so a test can still add its own settings before PDFBeginDoc.
        // Unit 0 is points: a y of 50 ends up 50 points below the top edge, at 841.89 - 50 =
        // 791.89 on an A4 page.
        auto pdf = std::make_unique<PDFPrinter>();
        pdf->PDFfileName(file);
        pdf->PDFLoadAfm(FontDir());
        pdf->PDFSetUnit(0);
        return pdf;
    }
};

} // namespace

// Pins the number of every object in the smallest document: 1 information, 2 page stream, 3 its
// length, 4 to 17 the fonts, 18 page tree, 19 resources, 20 page, 21 catalog. The other tests look
// objects up by numbers that follow from this order, so an object added to the file moves those as
// well.
TEST_F(DocumentTest, OnePageDocumentNumbersItsObjectsInWritingOrder) {
    const QString file = Path("one.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFBeginDoc();
    pdf->PDFSetFont(0, 12);
    pdf->PDFTextOut("Hello", 100, 100);
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    const QByteArray bytes = ReadBytes(file);
    ASSERT_TRUE(PassesQpdfCheck(file));

    // A font added to or taken from the folder shifts each object after the fonts. The literal
    // numbers in the expected strings, such as 18 0 R and 20 0 R, are worked out for 14 and do not
    // follow this constant.
    const int f = 14;  // the AFM files of the font folder
    EXPECT_TRUE(bytes.startsWith("%PDF-1.3\r\n%DEBUT_OBJ/%\r\n1 0 obj\r\n<<\r\n/Producer ()"));
    // The length is a reference to object 3, which stands behind the stream.
    EXPECT_TRUE(ObjectText(bytes, 2).contains("<< /Length 3 0 R\r\n >>\r\nstream\r\n"));
    EXPECT_TRUE(ObjectText(bytes, 4).contains("/Type /Font"));
    // The fonts fill objects 4 to 3 + f, so the last one is object 17 and carries the name F14.
    EXPECT_TRUE(ObjectText(bytes, 3 + f).contains("/Name /F14\r\n"));
    EXPECT_TRUE(ObjectText(bytes, 4 + f).contains("/Type /Pages\r\n/Kids [\r\n20 0 R\r\n]\r\n/Count 1"));
    EXPECT_TRUE(ObjectText(bytes, 5 + f).contains("<< /ProcSet [ /PDF /Text /ImageC]\r\n/XObject << \r\n>>\r\n/Font << \r\n/F1 4 0 R \r\n"));
    EXPECT_TRUE(ObjectText(bytes, 6 + f).contains("<< /Type /Page\r\n/Parent 18 0 R\r\n/MediaBox [ 0 0 595.28 841.89]\r\n/Resources 19 0 R\r\n/Contents 2 0 R\r\n>>"));
    EXPECT_TRUE(ObjectText(bytes, 7 + f).contains("/Type /Catalog\r\n/Pages 18 0 R\r\n/OpenAction [20 0 R /Fit]\r\n/PageLayout /SinglePage\r\n>>"));
    // Size 22 is the highest object number, 21, plus one for entry 0.
    EXPECT_TRUE(bytes.contains("trailer\r\n<< /Size 22\r\n/Root 21 0 R\r\n/Info 1 0 R\r\n>>\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n%%EOF\r\n"));
    // Every block is framed by the marker comments and followed by an empty line.
    EXPECT_EQ(bytes.count("%DEBUT_OBJ/%\r\n"), 7 + f);
    EXPECT_EQ(bytes.count("%FIN_OBJ/%\r\n\r\n"), 7 + f);

    const XrefCheck x = ReadXref(bytes);
    EXPECT_EQ(x.size, 8 + f);
    EXPECT_EQ(bytes.mid(x.startxref, 6), QByteArray("xref\r\n"));
    // Starts at 1 because entry 0 heads the list of free entries and points at no object. Reading
    // the header at each offset catches an offset that is wrong by a single byte.
    for (int n = 1; n < x.size; ++n) {
        const QByteArray head = QByteArray::number(n) + " 0 obj\r\n";
        EXPECT_EQ(bytes.mid(x.offsets[n], head.size()), head) << "object " << n;
    }
    // Each cross-reference line is 20 bytes with its CR LF.
    const QByteArray table = bytes.mid(x.startxref, bytes.indexOf("trailer", x.startxref) - x.startxref);
    // Splitting at LF takes the LF away but leaves the CR, hence the + 1 in the size check. Rows 0
    // and 1 are the word xref and the subsection header. The fixed width matters because readers
    // compute the position of an entry instead of searching for it.
    const QList<QByteArray> rows = table.split('\n');
    for (int i = 2; i < 2 + x.size; ++i) EXPECT_EQ(rows[i].size() + 1, 20) << rows[i].constData();
    EXPECT_TRUE(PdfText(file).contains("Hello"));
}

// Each page adds a stream and a length object ahead of the fonts. With two pages the streams are 2
// and 4, the fonts 6 to 19, the page tree 20, the resources 21 and the pages 22 and 23.
TEST_F(DocumentTest, SecondPageStreamFollowsTheFirstAndTheTreeListsBoth) {
    const QString file = Path("two.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFBeginDoc();
    // PDFBeginDoc opens the first page itself; PDFNewPage is needed from the second page on.
    EXPECT_EQ(pdf->PDFNbPage(), 1);
    pdf->PDFSetFont(2, 14);
    pdf->PDFTextOut("First page", 72, 72);
    pdf->PDFEndPage();
    pdf->PDFNewPage();
    EXPECT_EQ(pdf->PDFPageNumber(), 2);
    // No font is set on this page. The text must still come out, so the font chosen on page 1 has
    // to carry over to the new page's stream.
    pdf->PDFTextOut("Second page", 72, 72);
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    EXPECT_EQ(pdf->PDFNbPage(), 2);
    const QByteArray bytes = ReadBytes(file);
    ASSERT_TRUE(PassesQpdfCheck(file));
    EXPECT_TRUE(ObjectText(bytes, 4).contains("<< /Length 5 0 R"));
    // P = 2p + f + 2 = 20; the kids are P+1+m+k with no images.
    EXPECT_TRUE(ObjectText(bytes, 20).contains("/Kids [\r\n22 0 R\r\n23 0 R\r\n]\r\n/Count 2"));
    EXPECT_TRUE(ObjectText(bytes, 23).contains("/Contents 4 0 R"));
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains("First page"));
    EXPECT_TRUE(text.contains("Second page"));
    // The extracted text comes in page order, so this fails if the kids or their contents are
    // swapped.
    EXPECT_LT(text.indexOf("First page"), text.indexOf("Second page"));
}

// With nothing drawn, the stream has no bytes at all, not even a line end, and the length object
// must hold a plain 0.
TEST_F(DocumentTest, EmptyPageHasALengthOfZero) {
    const QString file = Path("empty.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFBeginDoc();
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    const QByteArray bytes = ReadBytes(file);
    EXPECT_EQ(ObjectText(bytes, 3), QByteArray("3 0 obj\r\n0\r\nendobj"));
    EXPECT_TRUE(PassesQpdfCheck(file));
}

// A length that is off by a few bytes is repaired silently by many viewers, so the number in
// object 3 is compared with the bytes of the stream. The count includes the CR LF of the last
// content line.
TEST_F(DocumentTest, StreamLengthCountsTheContentLinesExactly) {
    const QString file = Path("len.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFBeginDoc();
    pdf->PDFDrawLine(10, 10, 100, 100);
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    const QByteArray bytes = ReadBytes(file);
    const QByteArray content = PageContent(bytes, 1);
    EXPECT_EQ(ObjectText(bytes, 3), "3 0 obj\r\n" + QByteArray::number(content.size()) + "\r\nendobj");
    EXPECT_TRUE(content.endsWith("%FIN_LN/%\r\n"));
    EXPECT_TRUE(PassesQpdfCheck(file));
}

// One setting and its trace in the catalog of an otherwise empty one-page document.
struct CatalogCase {
    // Also used as the file name, so it must be unique and valid in a path.
    const char* name;
    // Applied before PDFBeginDoc.
    std::function<void(PDFPrinter&)> set;
    // Each is matched together with the CR LF behind it, so it must reach to the end of its line;
    // its beginning may be left out.
    std::vector<const char*> expected;  // lines in this order
    // Matched anywhere in the catalog, without a line end.
    std::vector<const char*> absent;
};

TEST_F(DocumentTest, CatalogFollowsZoomLayoutPageModeAndViewerSettings) {
    // Zoom 1 and 2 are codes of their own, while 3 and 150 are percentages: 3 gives 0.03 and 150
    // gives 1.50. Layout 3 writes no /PageLayout at all. In the viewer settings 21 gives two
    // entries and 123456 gives six, so the digits count one by one; the entries come out in the
    // catalog's order, not in that of the digits. Outline mode without a bookmark sets the page
    // mode but must not refer to an outline tree.
    const std::vector<CatalogCase> cases = {
        {"zoom150", [](PDFPrinter& p) { p.PDFSetZoomMode(150); }, {"/OpenAction [20 0 R /XYZ null null 1.50]"}, {}},
        {"zoom3", [](PDFPrinter& p) { p.PDFSetZoomMode(3); }, {"/OpenAction [20 0 R /XYZ null null 0.03]"}, {}},
        {"zoom1", [](PDFPrinter& p) { p.PDFSetZoomMode(1); }, {"/OpenAction [20 0 R /FitH null]"}, {}},
        {"zoom2", [](PDFPrinter& p) { p.PDFSetZoomMode(2); }, {"/OpenAction [20 0 R /XYZ null null 1]"}, {}},
        {"layout1", [](PDFPrinter& p) { p.PDFSetLayoutMode(1); }, {"/PageLayout /OneColumn"}, {}},
        {"layout2", [](PDFPrinter& p) { p.PDFSetLayoutMode(2); }, {"/PageLayout /TwoColumnLeft"}, {}},
        {"layout3", [](PDFPrinter& p) { p.PDFSetLayoutMode(3); }, {"/OpenAction [20 0 R /Fit]"}, {"/PageLayout"}},
        {"prefs21", [](PDFPrinter& p) { p.PDFSetViewerPreferences(21); },
         {"/ViewerPreferences<<", "/HideMenubar true", "/HideToolbar true", ">>"}, {"/FitWindow"}},
        {"prefsAll", [](PDFPrinter& p) { p.PDFSetViewerPreferences(123456); },
         {"/ViewerPreferences<<", "/HideMenubar true", "/HideToolbar true", "/HideWindowUI true",
          "/DisplayDocTitle true", "/CenterWindow true", "/FitWindow true", ">>"}, {}},
        {"outlinesWithoutBookmarks", [](PDFPrinter& p) { p.PDFUseOutlines(true); }, {"/PageMode /UseOutlines"},
         {"/Outlines "}},
        {"thumbs", [](PDFPrinter& p) { p.PDFUseThumbs(true); }, {"/PageMode /UseThumbs"}, {"/UseOutlines"}},
    };
    for (const CatalogCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(QString::fromLatin1(c.name) + ".pdf");
        auto pdf = NewWriter(file);
        c.set(*pdf);
        pdf->PDFBeginDoc();
        pdf->PDFEndPage();
        pdf->PDFEndDoc();
        const QByteArray bytes = ReadBytes(file);
        EXPECT_TRUE(PassesQpdfCheck(file));
        // The catalog is object 21 as long as the document has one page, 14 fonts, no images and
        // no bookmarks. A case that adds one of these would need another number here and in its
        // /OpenAction.
        const QByteArray catalog = ObjectText(bytes, 21);
        qsizetype at = 0;
        for (const char* line : c.expected) {
            // The search resumes at the previous match, which is what checks the order of the
            // lines.
            const qsizetype i = catalog.indexOf(QByteArray(line) + "\r\n", at);
            EXPECT_GE(i, 0) << line << "\n" << catalog.constData();
            // After a miss the old position is kept, so the remaining lines are still checked and
            // reported.
            if (i >= 0) at = i;
        }
        for (const char* line : c.absent) EXPECT_FALSE(catalog.contains(line)) << line;
    }
}

// In a PDF string an unbalanced parenthesis or a lone backslash changes where the string ends or
// what it contains. The texts have one of each kind on purpose. In the file C:\Data\Lab) must read
// C:\\Data\\Lab\), and the C++ literals double each backslash once more.
TEST_F(DocumentTest, DocumentInformationTextsAreEscaped) {
    const QString file = Path("info.pdf");
    auto pdf = NewWriter(file);
    // The information dictionary is object 1, the first thing in the file, so its texts are set
    // before PDFBeginDoc.
    pdf->PDFTitle("Report (draft");
    pdf->PDFAuthor("C:\\Data\\Lab)");
    pdf->PDFSubject("Plain subject");
    pdf->PDFBeginDoc();
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    const QByteArray bytes = ReadBytes(file);
    EXPECT_TRUE(bytes.contains("/Title (Report \\(draft)\r\n"));
    EXPECT_TRUE(bytes.contains("/Author (C:\\\\Data\\\\Lab\\))\r\n"));
    EXPECT_TRUE(bytes.contains("/Subject (Plain subject)\r\n"));
    EXPECT_TRUE(PassesQpdfCheck(file));
    QString out;
    // An independent reader undoes the escapes; getting the original texts back shows that they
    // are valid and not merely present.
    RunTool("pdfinfo", {file}, &out);
    EXPECT_TRUE(out.contains("Report (draft")) << out.toStdString();
    EXPECT_TRUE(out.contains("C:\\Data\\Lab)")) << out.toStdString();
}

TEST_F(DocumentTest, CreationDateIsTheClockTimeAsFourteenDigits) {
    Clock::SetVirtualNow(QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9)));
    const QString file = Path("date.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFBeginDoc();
    // The virtual clock is switched off straight after PDFBeginDoc. The expected date therefore
    // also shows that the time is taken by then, not when the document is finished.
    Clock::UseVirtual(false);
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    // Month, day and seconds are padded to two digits: 4 March 2026, 17:05:09 becomes
    // 20260304170509, with no time zone behind it.
    EXPECT_TRUE(ReadBytes(file).contains("/CreationDate (D:20260304170509)\r\n/Creator ()"));
    EXPECT_TRUE(PassesQpdfCheck(file));
}

// Two chapters, the first with two sections, are enough to give an entry with children, a first
// and a last sibling, and a link that jumps over children.
TEST_F(DocumentTest, OutlineTreeLinksSiblingsParentsAndChildren) {
    const QString file = Path("outline.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFUseOutlines(true);
    pdf->PDFBeginDoc();
    pdf->PDFSetFont(0, 12);
    // A bookmark belongs to the page that is open when it is set, and its level places it under
    // the latest entry one level up. The order of the calls is thus the order of the tree.
    EXPECT_TRUE(pdf->PDFSetBookmark("Chapter (1)", 0, 50));
    EXPECT_TRUE(pdf->PDFSetBookmark("Section 1.1", 1, 100));
    EXPECT_TRUE(pdf->PDFSetBookmark("Section 1.2", 1, 150));
    pdf->PDFTextOut("Chapter one", 72, 50);
    pdf->PDFEndPage();
    pdf->PDFNewPage();
    EXPECT_TRUE(pdf->PDFSetBookmark("Chapter 2", 0, 72));
    pdf->PDFTextOut("Chapter two", 72, 72);
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    const QByteArray bytes = ReadBytes(file);
    ASSERT_TRUE(PassesQpdfCheck(file));
    // Two pages, 14 fonts: P = 20, pages 22 and 23, bookmarks from B = 24, root 28.
    const QByteArray b0 = ObjectText(bytes, 24), b1 = ObjectText(bytes, 25), b2 = ObjectText(bytes, 26),
                     b3 = ObjectText(bytes, 27), root = ObjectText(bytes, 28);
    // /Next goes to object 27, the next entry on the same level, past the two sections that /First
    // and /Last enclose. A first sibling has no /Prev and a last one no /Next. The destination is
    // measured from the bottom of the page: 841.89 - 50 = 791.89.
    EXPECT_EQ(b0, "24 0 obj\r\n<</Title (Chapter \\(1\\))\r\n/Parent 28 0 R\r\n/Next 27 0 R\r\n/First 25 0 R\r\n"
                  "/Last 26 0 R\r\n/Dest [22 0 R /XYZ 0 791.89 null]\r\n/Count 0>>\r\nendobj");
    EXPECT_EQ(b1, "25 0 obj\r\n<</Title (Section 1.1)\r\n/Parent 24 0 R\r\n/Next 26 0 R\r\n"
                  "/Dest [22 0 R /XYZ 0 741.89 null]\r\n/Count 0>>\r\nendobj");
    EXPECT_EQ(b2, "26 0 obj\r\n<</Title (Section 1.2)\r\n/Parent 24 0 R\r\n/Prev 25 0 R\r\n"
                  "/Dest [22 0 R /XYZ 0 691.89 null]\r\n/Count 0>>\r\nendobj");
    // This bookmark was set on page 2, so its destination is page object 23; y is 841.89 - 72 =
    // 769.89.
    EXPECT_EQ(b3, "27 0 obj\r\n<</Title (Chapter 2)\r\n/Parent 28 0 R\r\n/Prev 24 0 R\r\n"
                  "/Dest [23 0 R /XYZ 0 769.89 null]\r\n/Count 0>>\r\nendobj");
    // The root links just the top level, so /Last is Chapter 2 in object 27.
    EXPECT_EQ(root, "28 0 obj\r\n<</Type /Outlines /First 24 0 R\r\n/Last 27 0 R>>\r\nendobj");
    // The four bookmarks and their root come before the catalog, which moves to object 29.
    EXPECT_TRUE(ObjectText(bytes, 29).contains("/Outlines 28 0 R\r\n/PageMode /UseOutlines\r\n"));
    QString out;
    // qpdf walks the links from the catalog down, so finding Section 1.2 shows that the tree can
    // be followed to a second child.
    RunTool("qpdf", {"--json", "--json-key=outlines", file}, &out);
    EXPECT_TRUE(out.contains("Chapter (1)")) << out.toStdString();
    EXPECT_TRUE(out.contains("Section 1.2"));
}

TEST_F(DocumentTest, BookmarkAtTheCurrentPositionInCentimetres) {
    const QString file = Path("bmcm.pdf");
    PDFPrinter pdf;
    pdf.PDFfileName(file);
    pdf.PDFLoadAfm(FontDir());
    pdf.PDFBeginDoc();
    pdf.PDFDrawLine(2, 1, 2, 5);  // leaves the position at y = 5 cm
    EXPECT_TRUE(pdf.PDFSetBookmark("Here", 0, -1));
    pdf.PDFEndPage();
    pdf.PDFEndDoc();
    EXPECT_TRUE(ReadBytes(file).contains("/XYZ 0 700.16 null]"));
    EXPECT_TRUE(PassesQpdfCheck(file));
}

// The first bookmark must have level 0, and a later one may go at most one level deeper than the
// one before. A refused bookmark returns false, shows one message and leaves no trace in the tree,
// so the next valid one is accepted.
TEST_F(DocumentTest, BookmarkWithAWrongLevelIsRefusedAndTheDocumentCompletes) {
    const QString file = Path("badlevel.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFUseOutlines(true);
    pdf->PDFBeginDoc();
    EXPECT_FALSE(pdf->PDFSetBookmark("Too deep first", 1, 10));
    EXPECT_TRUE(pdf->PDFSetBookmark("Top", 0, 10));
    // Level 2 directly after level 0 would have no parent on level 1.
    EXPECT_FALSE(pdf->PDFSetBookmark("Skips a level", 2, 20));
    EXPECT_FALSE(pdf->PDFSetBookmark("Negative", -1, 20));
    // Three refusals give three messages; the accepted bookmark adds none. ASSERT is used because
    // the next lines index the list.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].prompt, "Bookmark level is incorrect : 1.\r\nThe bookmark will not be added.");
    EXPECT_EQ(messages[0].title, "Bookmark - Quillmark 4.0");
    EXPECT_EQ(messages[0].buttons, 16);
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    const QByteArray bytes = ReadBytes(file);
    EXPECT_TRUE(PassesQpdfCheck(file));
    EXPECT_TRUE(bytes.contains("<</Title (Top)"));
    EXPECT_FALSE(bytes.contains("Skips a level"));
}

// PDFNewPage and PDFEndDoc each have to close a page that is still open. Otherwise the first
// stream would run into the second page, or the last would have no end and no length.
TEST_F(DocumentTest, PagesNotEndedStillGiveACompleteDocument) {
    const QString file = Path("notended.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFFormatPage(3);
    pdf->PDFBeginDoc();
    pdf->PDFSetFont(0, 12);
    pdf->PDFTextOut("Page one", 72, 72);
    pdf->PDFNewPage();  // without PDFEndPage
    pdf->PDFTextOut("Page two", 72, 72);
    pdf->PDFEndDoc();   // nor here
    const QByteArray bytes = ReadBytes(file);
    ASSERT_TRUE(PassesQpdfCheck(file));
    // Format 3 is 612 by 792 points. It is set once and must hold for both pages.
    EXPECT_EQ(bytes.count("/MediaBox [ 0 0 612.00 792.00]"), 2);
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains("Page one"));
    EXPECT_TRUE(text.contains("Page two"));
}

TEST_F(DocumentTest, NothingReplacesTheFileUntilTheDocumentIsComplete) {
    const QString file = Path("keep.pdf");
    WriteBytes(file, "old contents");
    {
        // The scope makes the writer's destructor run before the next checks, with a document
        // begun and never ended.
        auto pdf = NewWriter(file);
        pdf->PDFBeginDoc();
        pdf->PDFSetFont(0, 12);
        pdf->PDFTextOut("Never finished", 72, 72);
        EXPECT_EQ(ReadBytes(file), QByteArray("old contents"));
    }  // dropped without PDFEndDoc
    EXPECT_EQ(ReadBytes(file), QByteArray("old contents"));
    // One file means that the abandoned document has left no partial file beside the old one.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 1);

    // A document that fails at its end (watermark font missing) leaves no file.
    const QString fonts = Path("fonts");
    // A folder with a single AFM file is enough to load fonts and begin a document. The font of
    // the watermark is first missed in PDFEndDoc, so the failure comes after pages have been
    // written.
    QDir().mkpath(fonts);
    QFile::copy(FontDir() + "/Helvetica.afm", fonts + "/Helvetica.afm");
    const QString file2 = Path("failed.pdf");
    PDFPrinter pdf;
    pdf.PDFfileName(file2);
    pdf.PDFLoadAfm(fonts);
    pdf.PDFBeginDoc();
    pdf.PDFFiligran("DRAFT");
    EXPECT_THROW(pdf.PDFEndDoc(), VBError);
    EXPECT_FALSE(QFile::exists(file2));
}

// Each case uses a fresh writer, so no state of one failed call reaches the next: no file name, a
// folder that does not exist, and an end without a beginning.
TEST_F(DocumentTest, BeginWithoutAnOutputFileRaisesAnError) {
    PDFPrinter noName;
    EXPECT_THROW(noName.PDFBeginDoc(), VBError);
    PDFPrinter noFolder;
    noFolder.PDFfileName(Path("missing/folder/x.pdf"));
    EXPECT_THROW(noFolder.PDFBeginDoc(), VBError);
    PDFPrinter notBegun;
    EXPECT_THROW(notBegun.PDFEndDoc(), VBError);
}

// Four causes that all prevent writing must be told apart by their messages, each with the path
// that was asked for. Two of them rest on permission bits, which do not hold back root, so the
// test expects to run as an ordinary user.
TEST_F(DocumentTest, AnOutputFileThatCannotBeWrittenKeepsItsReason) {
    const QString readOnly = Path("readonly.pdf");
    WriteBytes(readOnly, "kept");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QString lockedDir = Path("locked");
    QDir().mkpath(lockedDir);
    // Read and enter stay allowed, so the folder can be looked into and the missing write
    // permission is the one obstacle.
    ASSERT_TRUE(QFile::setPermissions(lockedDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString folder = Path("report.pdf");
    // A folder takes the place of the output file, under a name that looks like a PDF.
    QDir().mkpath(folder);
    struct Case { QString file; const char* reason; };
    const std::vector<Case> cases = {
        {Path("missing/folder/x.pdf"), "Path not found"},
        {readOnly, "read-only"},
        {lockedDir + "/x.pdf", "folder cannot be written"},
        {folder, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        PDFPrinter pdf;
        pdf.PDFfileName(c.file);
        try {
            pdf.PDFBeginDoc();
            // Reached if PDFBeginDoc did not throw; without it such a case would pass unnoticed.
            ADD_FAILURE() << "the document was begun";
        } catch (const VBError& e) {
            EXPECT_TRUE(e.Description().contains(c.reason)) << e.Description().toStdString();
            EXPECT_TRUE(e.Description().contains(c.file)) << e.Description().toStdString();
            for (const Case& other : cases) {  // each cause is named, and only its own
                // Compares pointers, not texts. That is enough here, as both sides come from the
                // same table and the literals differ from each other.
                if (other.reason != c.reason) {
                    EXPECT_FALSE(e.Description().contains(other.reason)) << e.Description().toStdString();
                }
            }
        }
    }
    // The failed attempts must leave nothing behind, neither a partial file in the folders nor a
    // change to the read-only one.
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_EQ(ReadBytes(readOnly), QByteArray("kept"));
    EXPECT_TRUE(QDir(lockedDir).isEmpty());
    // Permissions outlast the test body, so write access is given back before the temporary folder
    // is cleared.
    QFile::setPermissions(lockedDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(DocumentTest, AWriteTheSystemRefusesGivesTheSystemsReason) {
    // The system stops taking bytes once the file reaches 8 KB, as a full
    // disk does: the first write is taken in part, the next refused.
    const QString file = Path("full.pdf");
    WriteBytes(file, "old contents");
    auto pdf = NewWriter(file);
    pdf->PDFBeginDoc();
    pdf->PDFSetFont(0, 10);
    // The texts alone make 9890 characters, so the document is sure to pass the limit of 8192
    // bytes whatever operators surround them. The last line is at y = 471, still on the page.
    for (int i = 0; i < 400; ++i) pdf->PDFTextOut(QStringLiteral("Line %1 of a long report").arg(i), 72, 72 + i);
    pdf->PDFEndPage();
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with EFBIG instead and the writer gets an error it can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit is lowered; an ordinary process may raise it again up to the hard limit,
    // but could not restore a lowered hard limit.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept outside the try block so that the checks can wait until the limit is lifted.
    QString reason;
    try {
        pdf->PDFEndDoc();
    } catch (const VBError& e) {
        reason = e.Description();
    }
    // The limit and the signal setting hold for the whole process, so both are put back before any
    // check that may write output and before other tests run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The expected text is asked from the system, so the test does not depend on the wording of
    // one platform or language.
    EXPECT_TRUE(reason.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << reason.toStdString();
    EXPECT_FALSE(reason.contains("Unknown error")) << reason.toStdString();
    // Nothing of the unfinished document is left, and the old file stays.
    EXPECT_EQ(ReadBytes(file), QByteArray("old contents"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"full.pdf"});
}

// Both switches act at the end of the document: PDFEndDoc gives one message and opens the file
// once, under the path it was given.
TEST_F(DocumentTest, ConfirmsAndOpensTheFinishedDocument) {
    const QString file = Path("view.pdf");
    auto pdf = NewWriter(file);
    pdf->PDFConfirm(true);
    pdf->PDFView(true);
    pdf->PDFBeginDoc();
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, QString::fromUtf8("Fichier PDF généré."));
    EXPECT_EQ(messages[0].title, QString::fromUtf8("Génération du Fichier PDF - Quillmark 4.0"));
    EXPECT_EQ(messages[0].buttons, 0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], file);
    EXPECT_TRUE(PassesQpdfCheck(opened[0]));
}

// On POSIX systems a backslash is an ordinary character in a file name. Without translation the
// result would be one oddly named file instead of cert.pdf inside Certs.
TEST_F(DocumentTest, SystemSpelledPathIsWrittenAtItsPlace) {
    QDir().mkpath(Path("Certs"));
    const QString file = tmp.path() + "\\Certs\\cert.pdf";
    auto pdf = NewWriter(file);
    // The name is handed back in the caller's spelling; the translation shows just in where the
    // file lands.
    EXPECT_EQ(pdf->PDFGetFileName(), file);
    pdf->PDFBeginDoc();
    pdf->PDFEndPage();
    pdf->PDFEndDoc();
    EXPECT_TRUE(PassesQpdfCheck(Path("Certs/cert.pdf")));
}
