// Fonts and metrics, text output, links, cells with word wrap and the
// watermark.
#include "PdfTestSupport.h"

#include "common/VBError.h"
#include "ui/pdf/PDFPrinter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QString FixtureAfmDir() { return qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/pdf/afm"; }

class TextTest : public PdfTest {
protected:
    // A one-page document in points on A4; `draw` fills the page.
    QByteArray Document(const QString& name, const std::function<void(PDFPrinter&)>& draw,
                        const QString& fonts = QString()) {
        file = Path(name);
        PDFPrinter pdf;
        pdf.PDFfileName(file);
        pdf.PDFLoadAfm(fonts.isEmpty() ? FontDir() : fonts);
        pdf.PDFSetUnit(0);
        pdf.PDFBeginDoc();
        draw(pdf);
        pdf.PDFEndPage();
        pdf.PDFEndDoc();
        const QByteArray bytes = ReadBytes(file);
        EXPECT_TRUE(PassesQpdfCheck(file));
        return bytes;
    }
    // A document in points on Letter pages with the watermark DRAFT, begun.
    static void BeginDraft(PDFPrinter& pdf, const QString& path) {
        pdf.PDFfileName(path);
        pdf.PDFLoadAfm(FontDir());
        pdf.PDFFiligran("DRAFT");
        pdf.PDFFormatPage(3);
        pdf.PDFSetUnit(0);
        pdf.PDFBeginDoc();
    }
    QString file;
};

// The base font of every "/Fn size Tf" line of a content stream, in order.
QList<QByteArray> FontsUsed(const QByteArray& pdf) {
    QList<QByteArray> out;
    static const QRegularExpression re(QStringLiteral("/F(\\d+) ([0-9.]+) Tf"));
    auto it = re.globalMatch(QString::fromLatin1(PageContent(pdf, 1)));
    while (it.hasNext()) {
        const auto m = it.next();
        out.append(BaseFontOf(pdf, m.captured(1).toInt()) + " " + m.captured(2).toLatin1());
    }
    return out;
}

// The lines of the content between two marker lines (first occurrence from `from`).
QList<QByteArray> Between(const QByteArray& content, const QByteArray& begin, const QByteArray& end,
                          qsizetype from = 0) {
    const qsizetype s = content.indexOf(begin + "\r\n", from);
    const qsizetype e = content.indexOf(end + "\r\n", s);
    if (s < 0 || e < 0) return {};
    return Lines(content.mid(s + begin.size() + 2, e - s - begin.size() - 2));
}

QList<QByteArray> Matching(const QList<QByteArray>& lines, const char* suffix) {
    QList<QByteArray> out;
    for (const QByteArray& l : lines)
        if (l.endsWith(suffix)) out.append(l);
    return out;
}

} // namespace

TEST_F(TextTest, WidthsComeFromTheAfmMetrics) {
    PDFPrinter pdf;
    pdf.PDFLoadAfm(FontDir());
    // Helvetica: H 722, e 556, l 222, l 222, o 556 = 2278 per 1000 points.
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("Hello", "Helvetica", 12), 12 * 2278 / 1000.0);
    // Times-Roman: H 722, e 444, l 278, l 278, o 500 = 2222.
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("Hello", "Times-Roman", 10), 22.22);
    // Courier: every character 600.
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("abc", "Courier", 10), 18.0);
    // "(" 333, ")" 333, "\" 278: measured as given, not escaped.
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("(\\)", "Helvetica", 10), 9.44);
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("Hello", "Helvetica", 0), 0.0);
    // Above 127 the metric files number glyphs in their own encoding; the
    // widths are those of the WinAnsiEncoding glyphs: degree 400, eacute 556,
    // mu 556, Euro 556, quotesingle 191 (not Oslash 778 at code 233).
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth(QString::fromUtf8("°"), "Helvetica", 10), 4.0);
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth(QString::fromUtf8("éµ€"), "Helvetica", 10), 16.68);
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("'", "Helvetica", 10), 1.91);
    pdf.PDFSetFont(1, 9);
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("ab"), 0.0);  // size left out
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("ab", QString(), 9), 10.8);  // current font Courier
}

TEST_F(TextTest, MetricReadingFollowsTheCharacterMetricLines) {
    PDFPrinter pdf;
    pdf.PDFLoadAfm(FixtureAfmDir());
    // space 278, A 667: 10 × (667 + 278 + 667) / 1000.
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("A A", "Tiny", 10), 16.12);
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("B", "Tiny", 10), 6.12);     // whole part of 612.9
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("ZZ", "Tiny", 10), 10.0);
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("a", "Tiny", 10), 0.0);      // after the first "-1 ;" line
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("!", "Tiny", 10), 0.0);      // below the first code
    EXPECT_THROW(pdf.PDFGetStringWidth("A", "NoSuchFont", 10), VBError);
    EXPECT_THROW(pdf.PDFGetStringWidth("A", QString(), 10), VBError);   // no current font
    EXPECT_THROW(pdf.PDFGetStringWidth(QString("A") + QChar(0), "Tiny", 10), VBError);
}

TEST_F(TextTest, WidthsBeyondAnyGlyphAreNoWidths) {
    // Widths that are no number of font units (they once overflowed the
    // width table's int): such a line gives no width, the others stay.
    const QString fonts = Path("wide");
    QDir().mkpath(fonts);
    WriteBytes(fonts + "/Wide.afm", "StartFontMetrics 2.0\nStartCharMetrics 5\n"
                                    "C 65 ; WX 1e30 ; N A ;\nC 66 ; WX nan ; N B ;\nC 67 ; WX inf ; N C ;\n"
                                    "C 68 ; WX -1000000 ; N D ;\nC 69 ; WX 500 ; N E ;\nEndCharMetrics\nEndFontMetrics\n");
    PDFPrinter pdf;
    pdf.PDFLoadAfm(fonts);
    for (const char* text : {"A", "B", "C", "D"}) EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth(text, "Wide", 10), 0.0) << text;
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("EAE", "Wide", 10), 10.0);
}

TEST_F(TextTest, DamagedMetricFilesAreRefusedLikeMissingOnes) {
    // An empty file, one that is no metric file, metrics cut short (the
    // fixture Unended has no end line) and metrics without a character.
    const QString fonts = Path("damaged");
    QDir().mkpath(fonts);
    WriteBytes(fonts + "/Empty.afm", "");
    WriteBytes(fonts + "/Garbage.afm", "\x89PNG\r\n\x1a\n this is not a metric file");
    WriteBytes(fonts + "/NoChars.afm", "StartFontMetrics 2.0\nStartCharMetrics 0\nEndCharMetrics\nEndFontMetrics\n");
    ASSERT_TRUE(QFile::copy(FixtureAfmDir() + "/Unended.afm", fonts + "/Unended.afm"));
    PDFPrinter pdf;
    pdf.PDFLoadAfm(fonts);
    for (const char* name : {"Empty", "Garbage", "NoChars", "Unended"}) {
        SCOPED_TRACE(name);
        try {
            pdf.PDFGetStringWidth("A", name, 10);
            ADD_FAILURE() << "measured with a damaged metric file";
        } catch (const VBError& e) {
            EXPECT_TRUE(e.Description().contains("damaged")) << e.Description().toStdString();
            EXPECT_TRUE(e.Description().contains(QString(name) + ".afm")) << e.Description().toStdString();
        }
    }
}

TEST_F(TextTest, FontListIsTheAfmFilesOfOneFolder) {
    const QString other = Path("nofonts");
    QDir().mkpath(other);
    WriteBytes(other + "/notes.txt", "x");
    const QByteArray bytes = Document("list.pdf", [&](PDFPrinter& pdf) {
        pdf.PDFLoadAfm(other);  // no .afm there: the list stays
    }, FixtureAfmDir());
    EXPECT_EQ(bytes.count("/Type /Font"), 2);
    EXPECT_EQ(BaseFontOf(bytes, 1), "Tiny");
    EXPECT_EQ(BaseFontOf(bytes, 2), "Unended");
    EXPECT_TRUE(ReadBytes(file).contains("/Font << \r\n/F1 4 0 R \r\n/F2 5 0 R \r\n>>"));
    PDFPrinter pdf;
    EXPECT_THROW(pdf.PDFLoadAfm(Path("missing")), VBError);
}

TEST_F(TextTest, FontCodesAndStylesSelectTheStandardFaces) {
    const QByteArray bytes = Document("fonts.pdf", [](PDFPrinter& pdf) {
        struct Case { long font; int size; long style; };
        const Case cases[] = {{0, 12, 0}, {0, 12, 2}, {1, 10, 12}, {2, 16, 0}, {2, 8, 21},
                              {2, 8, 1}, {0, 9, 1}, {1, 11, 2}, {9, 10, 2}};
        double y = 50;
        for (const Case& c : cases) {
            pdf.PDFSetFont(c.font, c.size, c.style);
            pdf.PDFTextOut("Sample", 50, y += 20);
        }
    });
    EXPECT_EQ(FontsUsed(bytes),
              (QList<QByteArray>{"Helvetica 12.00", "Helvetica-Bold 12.00", "Courier-BoldOblique 10.00",
                                 "Times-Roman 16.00", "Times-BoldItalic 8.00", "Times-Italic 8.00",
                                 "Helvetica-Oblique 9.00", "Courier-Bold 11.00", "Times-Roman 10.00"}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt,
              "Font name is incorrect : 9.\r\nThe font used is New Times Roman, non-bold, non-italic.");
    EXPECT_EQ(messages[0].title, "Font Name - Quillmark 4.0");
    // The PDF names the standard faces, whatever the metric files call themselves.
    EXPECT_TRUE(bytes.contains("/BaseFont /Helvetica\r\n"));
    EXPECT_FALSE(bytes.contains("Nimbus"));
}

TEST_F(TextTest, TextLinesInCentimetresAtTheCurrentPosition) {
    const QString path = Path("textcm.pdf");
    PDFPrinter pdf;
    pdf.PDFfileName(path);
    pdf.PDFLoadAfm(FontDir());
    pdf.PDFBeginDoc();
    pdf.PDFSetFont(0, 12);
    pdf.PDFTextOut("Hello");
    pdf.PDFEndPage();
    pdf.PDFEndDoc();
    EXPECT_EQ(PageContent(ReadBytes(path), 1),
              "q 0 g \r\n%DEBUT_TEXT/%\r\nBT\r\n56.69 813.54 Td\r\n/F5 12.00 Tf\r\n(Hello) Tj\r\nET\r\nQ\r\n"
              "%FIN_TEXT/%\r\n");
    EXPECT_TRUE(PassesQpdfCheck(path));
}

TEST_F(TextTest, TextWithParenthesesAndBackslashIsEscaped) {
    const QString text = "Rth (j-c) = 1.5 K/W \\ note) (";
    const QByteArray bytes = Document("escape.pdf", [&](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 12);
        pdf.PDFTextOut(text, 50, 100);
        pdf.PDFSetFont(1, 10);
        pdf.PDFCell("a(b)c\\d", 50, 200, 100, 12);
    });
    const QByteArray content = PageContent(bytes, 1);
    EXPECT_TRUE(content.contains("(Rth \\(j-c\\) = 1.5 K/W \\\\ note\\) \\() Tj\r\n"));
    EXPECT_TRUE(content.contains("(a\\(b\\)c\\\\d) Tj\r\n"));
    const QString back = PdfText(file);
    EXPECT_TRUE(back.contains(text)) << back.toStdString();
    EXPECT_TRUE(back.contains("a(b)c\\d")) << back.toStdString();
}

TEST_F(TextTest, NonAsciiTextIsWrittenInTheWinAnsiSet) {
    const QString text = QString::fromUtf8("25 °C ± 0.5 µA, 3 € — ½");
    const QByteArray bytes = Document("ansi.pdf", [&](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 12);
        pdf.PDFTextOut(text, 50, 100);
    });
    EXPECT_TRUE(PageContent(bytes, 1).contains("(25 \xb0" "C \xb1 0.5 \xb5" "A, 3 \x80 \x97 \xbd) Tj"));
    EXPECT_TRUE(PdfText(file).contains(text));
}

TEST_F(TextTest, CharactersOutsideWindows1252AreRefusedAndNothingIsWritten) {
    const QString omega = QString::fromUtf8("5 k\u03a9");
    const QString emoji = QString::fromUtf8("ok \U0001F600");
    auto expectRefused = [](const std::function<void()>& f, const QString& shown, const char* code) {
        try {
            f();
            ADD_FAILURE() << "the text was taken";
        } catch (const VBError& e) {
            EXPECT_TRUE(e.Description().contains(shown)) << e.Description().toStdString();
            EXPECT_TRUE(e.Description().contains(code)) << e.Description().toStdString();
            EXPECT_TRUE(e.Source().startsWith("PDFPrinter.")) << e.Source().toStdString();
        }
    };
    const QByteArray bytes = Document("nonansi.pdf", [&](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 12);
        const QString om = QString::fromUtf8("\u03a9");
        expectRefused([&] { pdf.PDFTextOut(omega, 50, 100); }, om, "U+03A9");
        expectRefused([&] { pdf.PDFTextOut(emoji, 50, 100); }, QString::fromUtf8("\U0001F600"), "U+1F600");
        expectRefused([&] { pdf.PDFCell(omega, 50, 120, 100, 12); }, om, "U+03A9");
        expectRefused([&] { pdf.PDFLink(50, 140, omega); }, om, "U+03A9");
        expectRefused([&] { pdf.PDFLink(50, 140, "Site", QString::fromUtf8("http://example.com/\u03a9")); }, om,
                      "U+03A9");
        expectRefused([&] { pdf.PDFGetStringWidth(omega, QString(), 12); }, om, "U+03A9");
        expectRefused([&] { pdf.PDFSetBookmark(omega, 0, 100); }, om, "U+03A9");
        expectRefused([&] { pdf.PDFTitle(omega); }, om, "U+03A9");
        expectRefused([&] { pdf.PDFDrawRectangle(50, 200, 50, 20, QString::fromUtf8("http://\u03a9")); }, om,
                      "U+03A9");
        EXPECT_EQ(pdf.PDFGetX(), 1);  // the position is untouched
        pdf.PDFTextOut(QString::fromUtf8("5 kOhm, 25 \u00b0C"), 50, 160);
    });
    const QByteArray content = PageContent(bytes, 1);
    EXPECT_EQ(content.count("%DEBUT_TEXT/%"), 1);
    EXPECT_FALSE(content.contains("%DEBUT_CELL/%"));
    EXPECT_FALSE(content.contains("%DEBUT_LINK/%"));
    EXPECT_FALSE(content.contains("%DEBUT_RECT/%"));
    EXPECT_FALSE(content.contains('?'));
    EXPECT_FALSE(bytes.contains("/Annots"));
    EXPECT_FALSE(bytes.contains("/Outlines"));
    EXPECT_TRUE(PdfText(file).contains(QString::fromUtf8("5 kOhm, 25 \u00b0C")));
}

TEST_F(TextTest, SymbolAndDingbatsAreWrittenInTheirOwnEncodingAndShowTheirGlyphs) {
    PDFPrinter widths;
    widths.PDFLoadAfm(FontDir());
    // Codes are the fonts' own: alpha 631, beta 549, gamma 411; code 197
    // (circleplus 768) is no WinAnsi glyph of Symbol's.
    EXPECT_DOUBLE_EQ(widths.PDFGetStringWidth("abg", "Symbol", 10), 15.91);
    EXPECT_DOUBLE_EQ(widths.PDFGetStringWidth(QString(QChar(0xC5)), "Symbol", 10), 7.68);
    EXPECT_DOUBLE_EQ(widths.PDFGetStringWidth("3", "ZapfDingbats", 10), 7.55);  // a19, the check mark
    const QByteArray bytes = Document("symbol.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(3, 36);
        pdf.PDFTextOut("abg", 100, 100);
        pdf.PDFSetFont(4, 36);
        pdf.PDFTextOut("33", 100, 200);
        pdf.PDFSetFont(0, 36);
        pdf.PDFTextOut("abg", 100, 300);
    });
    EXPECT_TRUE(bytes.contains("/BaseFont /Symbol\r\n>>"));
    EXPECT_TRUE(bytes.contains("/BaseFont /ZapfDingbats\r\n>>"));
    EXPECT_TRUE(bytes.contains("/BaseFont /Helvetica\r\n/Encoding /WinAnsiEncoding\r\n>>"));
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u03b1\u03b2\u03b3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u2713"))) << text.toStdString();
    // The glyphs are drawn: ink above each baseline (text starts at x 101).
    const QImage page = RenderPage(file);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(DarkPixels(page, QRect(101, 100 - 30, 60, 38)), 100);
    EXPECT_GT(DarkPixels(page, QRect(101, 200 - 30, 60, 32)), 100);
    EXPECT_GT(DarkPixels(page, QRect(101, 300 - 30, 60, 38)), 100);
}

TEST_F(TextTest, FontProblemsAreCaughtBeforeTheTextReachesThePage) {
    const QString fonts = Path("onlyhelv");
    QDir().mkpath(fonts);
    ASSERT_TRUE(QFile::copy(FontDir() + "/Helvetica.afm", fonts + "/Helvetica.afm"));
    const QByteArray bytes = Document("caught.pdf", [](PDFPrinter& pdf) {
        EXPECT_THROW(pdf.PDFTextOut("no font chosen", 50, 50), VBError);
        pdf.PDFSetFont(1, 10);  // Courier: no metric file here
        EXPECT_THROW(pdf.PDFTextOut("missing metrics", 50, 50), VBError);
        EXPECT_THROW(pdf.PDFCell("missing metrics", 50, 50, 100, 12), VBError);
        EXPECT_THROW(pdf.PDFLink(50, 50, "missing metrics"), VBError);
        pdf.PDFSetFont(0, 10);
        EXPECT_THROW(pdf.PDFTextOut(QString("nul") + QChar(0), 50, 50), VBError);
        EXPECT_EQ(pdf.PDFGetX(), 1);  // the position is untouched (the left margin)
        pdf.PDFTextOut("This one is written", 50, 80);
    }, fonts);
    const QByteArray content = PageContent(bytes, 1);
    EXPECT_EQ(content.count("%DEBUT_TEXT/%"), 1);
    EXPECT_FALSE(content.contains("%DEBUT_CELL/%"));
    EXPECT_FALSE(content.contains("%DEBUT_LINK/%"));
    EXPECT_TRUE(PdfText(file).contains("This one is written"));
}

TEST_F(TextTest, RotationAppliesToTheNextTextOnly) {
    const QByteArray bytes = Document("rot.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 12);
        pdf.PDFSetRotation(90);
        pdf.PDFTextOut("Turned", 100, 200);
        pdf.PDFTextOut("Upright", 100, 300);
    });
    const QList<QByteArray> lines = Lines(PageContent(bytes, 1));
    EXPECT_TRUE(lines.contains("0.00000 1.00000 -1.00000 0.00000 100.00 641.89 Tm"));
    EXPECT_EQ(Matching(lines, " Td"), QList<QByteArray>{"101.00 541.89 Td"});  // left margin 1
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains("Turned"));
    EXPECT_TRUE(text.contains("Upright"));
}

TEST_F(TextTest, UnderlineFollowsTheTextAndIsUsedOnce) {
    const QByteArray bytes = Document("under.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10, 3);
        pdf.PDFSetFont(0, 10, 0);  // the underline stays pending
        pdf.PDFTextOut("Hi", 100, 100);
        pdf.PDFTextOut("Plain", 100, 120);
    });
    const QList<QByteArray> text = Between(PageContent(bytes, 1), "%DEBUT_TEXT/%", "%FIN_TEXT/%");
    // "up" 11.12 points taken as 11; "Hi" 9.44 wide, −0.002 times that thick.
    EXPECT_EQ(text.mid(text.indexOf("ET")), (QList<QByteArray>{"ET", "101.00 740.00 9.44 -0.02 re f", "Q"}));
    EXPECT_EQ(PageContent(bytes, 1).count(" re f"), 1);
}

TEST_F(TextTest, UnderlineSpansItsTextAndNoMore) {
    const QByteArray bytes = Document("underspan.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetMargins(0, 0);
        pdf.PDFSetFont(0, 10, 3);
        // a 556, blank 278, b 556, blank 278, c 500: 21.68 points, blanks included.
        pdf.PDFTextOut("a b c", 100.4, 100);
    });
    const QList<QByteArray> text = Between(PageContent(bytes, 1), "%DEBUT_TEXT/%", "%FIN_TEXT/%");
    EXPECT_TRUE(text.contains("100.40 741.89 Td"));
    EXPECT_TRUE(text.contains("100.40 740.00 21.68 -0.04 re f"));
}

TEST_F(TextTest, LinksBecomeAnnotationsOfTheirPages) {
    const QString path = Path("links.pdf");
    PDFPrinter pdf;
    pdf.PDFfileName(path);
    pdf.PDFLoadAfm(FontDir());
    pdf.PDFSetUnit(0);
    pdf.PDFBeginDoc();
    pdf.PDFSetFont(0, 12);
    pdf.PDFLink(100, 200, "Kestrel site", "http://example.com/a(b)\\c");
    pdf.PDFLink(100, 240, "http://example.com/plain");
    pdf.PDFEndPage();
    pdf.PDFNewPage();
    pdf.PDFLink(100, 100, "", "");  // an area without a target
    pdf.PDFEndPage();
    pdf.PDFEndDoc();
    const QByteArray bytes = ReadBytes(path);
    ASSERT_TRUE(PassesQpdfCheck(path));
    // Two pages: page objects 22 and 23.
    const QByteArray page1 = ObjectText(bytes, 22), page2 = ObjectText(bytes, 23);
    const QByteArray content1 = PageContent(bytes, 1);
    // "Kestrel site" is 4946 / 1000 × 12 = 59.35 points wide: the area is 59 × 12,
    // around the text as drawn: from the left margin on, from 0.8 of the size
    // above its baseline (641.89) to 0.2 below.
    EXPECT_TRUE(page1.contains("/Annots [<</Type /Annot /Subtype /Link /Rect [101.00 651.49 160.00 639.49] "
                               "/Border [0 0 0] /A <</S /URI /URI (http://example.com/a\\(b\\)\\\\c)>>>>\r\n"
                               "<</Type /Annot"));
    EXPECT_TRUE(content1.contains("101.00 641.89 Td"));
    EXPECT_TRUE(page1.contains("/URI (http://example.com/plain)>>>>\r\n]\r\n"));
    EXPECT_EQ(page1.count("/Subtype /Link"), 2);
    EXPECT_TRUE(page2.contains("/Annots [<</Type /Annot /Subtype /Link /Rect [101.00 751.49 101.00 739.49] "
                               "/Border [0 0 0] >>\r\n]\r\n"));
    const QByteArray& content = content1;
    EXPECT_EQ(content.count("%DEBUT_LINK/%"), 2);
    EXPECT_EQ(content.count(" re f"), 2);  // each link text underlined
    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains("Kestrel site"));
    EXPECT_TRUE(text.contains("http://example.com/plain"));
}

TEST_F(TextTest, CellWrapsAtTheLastBlankThatFits) {
    const QByteArray bytes = Document("wrap.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFCell("The quick brown fox jumps over the lazy dog", 50, 100, 100, 12);
        EXPECT_EQ(pdf.PDFGetX(), 147);  // the last line's x (less the cell margin) plus W
        EXPECT_EQ(pdf.PDFGetY(), 136);
        pdf.PDFCell("Incomprehensibilities", 50, 300, 60, 12);
        pdf.PDFSetFont(0, 12);
        pdf.PDFCell("The quick brown fox jumps over the lazy dog", 50, 400, 100, 12);
    });
    const QByteArray content = PageContent(bytes, 1);
    // Free width 100 − 2 × 3 points. Lines broken at a blank and the last line
    // start at x − 3, text 2 × 3 further in; a word cut without a blank at x.
    EXPECT_EQ(Matching(Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%"), " Tj"),
              (QList<QByteArray>{"(The quick brown fox) Tj", "(jumps over the lazy) Tj", "(dog) Tj"}));
    EXPECT_EQ(Matching(Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%"), " Td"),
              (QList<QByteArray>{"53.00 732.89 Td", "53.00 720.89 Td", "53.00 708.89 Td"}));
    const qsizetype second = content.indexOf("%FIN_CELL/%");
    const QList<QByteArray> cut = Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%", second);
    EXPECT_EQ(Matching(cut, " Tj"), (QList<QByteArray>{"(Incompreh) Tj", "(ensibilities) Tj"}));
    EXPECT_EQ(Matching(cut, " Td"), (QList<QByteArray>{"56.00 532.89 Td", "53.00 520.89 Td"}));
    // At 12 points the lines are measured against the same free width.
    const QList<QByteArray> big =
        Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%", content.indexOf("%FIN_CELL/%", second + 1));
    EXPECT_EQ(Matching(big, " Tj"),
              (QList<QByteArray>{"(The quick brown) Tj", "(fox jumps over) Tj", "(the lazy dog) Tj"}));
    EXPECT_TRUE(big.contains("/F5 12 Tf"));
    EXPECT_TRUE(PdfText(file).contains("The quick brown fox"));
}

TEST_F(TextTest, CellBordersByLine) {
    const QByteArray bytes = Document("borders.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFSetBorder(1);
        pdf.PDFCell("The quick brown fox jumps over the lazy dog", 50, 100, 100, 12);
        pdf.PDFCell("No border now", 50, 200, 100, 12);
        pdf.PDFSetBorder(45);
        pdf.PDFCell("The quick brown fox jumps", 50, 300, 100, 12);
    });
    const QByteArray content = PageContent(bytes, 1);
    // The segment block of each line: one line, each segment ended by CR.
    QList<QByteArray> blocks;
    for (const QByteArray& l : Lines(content))
        if (l.contains(" l S")) blocks.append(l);
    ASSERT_EQ(blocks.size(), 5);
    auto sides = [](const QByteArray& block) {
        QList<QByteArray> s = block.split('\r');
        s.removeAll(QByteArray());
        return s;
    };
    EXPECT_EQ(sides(blocks[0]), (QList<QByteArray>{"47.00 741.89 m 47.00 729.89 l S",
                                                   "47.00 741.89 m 147.00 741.89 l S ",
                                                   "147.00 741.89 m 147.00 729.89 l S "}));
    EXPECT_EQ(sides(blocks[1]).size(), 2);  // left and right
    EXPECT_EQ(sides(blocks[2]), (QList<QByteArray>{"47.00 717.89 m 47.00 705.89 l S",
                                                   "147.00 717.89 m 147.00 705.89 l S ",
                                                   "47.00 705.89 m 147.00 705.89 l S "}));
    EXPECT_EQ(sides(blocks[3]).size(), 2);
    EXPECT_EQ(sides(blocks[4]).size(), 2);
    EXPECT_FALSE(blocks[3].contains("541.89 m 147.00 541.89"));  // no top line with code 45
    const QList<QByteArray> plain = Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%", content.indexOf("%FIN_CELL/%"));
    for (const QByteArray& l : plain) EXPECT_FALSE(l.contains(" m ")) << l.constData();
}

TEST_F(TextTest, FilledCellWithoutBorderAndAnEmptyCell) {
    const QByteArray bytes = Document("fill.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFSetDrawColor("#E0E0E0");
        pdf.PDFSetBorder(0);
        pdf.PDFSetFill(true);
        pdf.PDFCell("Shaded", 50, 100, 100, 12);
        pdf.PDFSetFill(false);
        pdf.PDFCell("", 50, 150, 100, 12);
    });
    const QByteArray content = PageContent(bytes, 1);
    const QList<QByteArray> shaded = Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%");
    EXPECT_EQ(shaded.mid(0, 4), (QList<QByteArray>{"0 G", "0.878 0.878 0.878 rg", "0.57 w",
                                                   "47.00 741.89 100.00 -12.00 re f\r"}));
    const QList<QByteArray> empty = Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%", content.indexOf("%FIN_CELL/%"));
    EXPECT_EQ(Matching(empty, " Tj"), QList<QByteArray>{"() Tj"});
}

TEST_F(TextTest, JustifiedCellFillsEveryLineButTheLastFromMarginToMargin) {
    // 300 points wide at x = 50: the lines run from 53 to 347 (the cell less
    // its 3-point margin on either side).
    const QString text = QStringLiteral(
        "Each line of a fully justified cell runs from the left margin of the cell to its right margin, "
        "while the last line keeps the spacing of its words.");
    const QByteArray bytes = Document("just.pdf", [&](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFSetAlignement(3);
        EXPECT_EQ(pdf.PDFGetAlignement(), "Left");
        pdf.PDFCell(text, 50, 100, 300, 14);
    });
    const QList<QByteArray> cell = Between(PageContent(bytes, 1), "%DEBUT_CELL/%", "%FIN_CELL/%");
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_EQ(cell.last(), "0 Tw");
    struct Line { double spacing = 0, x = 0; QString text; };
    QList<Line> lines;
    for (const QByteArray& l : cell) {
        if (l.endsWith(" Tw") && l != "0 Tw") lines.append(Line{l.split(' ')[0].toDouble(), 0, QString()});
        else if (l.endsWith(" Td") && !lines.isEmpty()) lines.last().x = l.split(' ')[0].toDouble();
        else if (l.endsWith(") Tj") && !lines.isEmpty()) lines.last().text = QString::fromLatin1(l.mid(1, l.size() - 5));
    }
    ASSERT_EQ(lines.size(), 3);
    PDFPrinter metrics;
    metrics.PDFLoadAfm(FontDir());
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text.toStdString());
        const double words = metrics.PDFGetStringWidth(lines[i].text, "Helvetica", 10);
        const int blanks = int(lines[i].text.count(' '));
        EXPECT_NEAR(lines[i].x, 53, 0.01);
        if (i + 1 < lines.size()) {
            EXPECT_GT(lines[i].spacing, 0);  // the words never close up
            EXPECT_NEAR(lines[i].x + words + blanks * lines[i].spacing, 347, 0.02);
        } else {
            EXPECT_EQ(lines[i].spacing, 0);
            EXPECT_LT(lines[i].x + words, 300);
        }
    }
    // On the rendered page (2 pixels a point) the ink of the full lines ends
    // at the right margin, that of the last line well before it.
    const QImage page = RenderPage(file, 1, 144);
    ASSERT_FALSE(page.isNull());
    for (int i = 0; i < lines.size(); ++i) {
        int right = -1;
        for (int y = 2 * (100 + 14 * i); y < 2 * (114 + 14 * i); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 128) right = std::max(right, x);
        ASSERT_GT(right, 0) << "line " << i + 1;
        if (i + 1 < lines.size()) EXPECT_NEAR(right / 2.0, 347, 1.5) << "line " << i + 1;
        else EXPECT_LT(right / 2.0, 300) << "line " << i + 1;
    }
    EXPECT_TRUE(PdfText(file).simplified().contains("the last line keeps the spacing of its words."));
}

TEST_F(TextTest, RightAlignedCellMeasuresTheTextBeforeEscaping) {
    const QByteArray bytes = Document("right.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFSetAlignement(2);
        pdf.PDFCell("a(b)c\\d", 50, 100, 100, 12);
        pdf.PDFSetAlignement(0);
        pdf.PDFCell("a(b)c\\d", 50, 200, 100, 12);
    });
    // 31.12 points taken as 31: right 100 − 3 − 31 = 66, centred (100 − 31) / 2 = 34.5 → 34.
    EXPECT_EQ(Matching(Lines(PageContent(bytes, 1)), " Td"),
              (QList<QByteArray>{"113.00 732.89 Td", "81.00 632.89 Td"}));
}

// A comment of several lines, as typed into a multi-line box (CR LF), or
// with LF or CR alone, and a tab: each line of the text starts a new line of
// the cell, the tab is a blank, and no control character reaches the page.
TEST_F(TextTest, CellTextLineBreaksStartNewLinesAndTabsAreBlanks) {
    const QString text = QStringLiteral(
        "Device:\tD1\r\nTested after a long soak in the chamber at the reference temperature\nthird\rfourth\r\n\r\n"
        "after a blank line");
    const QByteArray bytes = Document("breaks.pdf", [&](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFSetBorder(1);
        pdf.PDFCell(text, 50, 100, 200, 14);
        EXPECT_EQ(pdf.PDFGetY(), 100 + 7 * 14);
        // Justified: the line the text breaks is set at its words' spacing.
        pdf.PDFSetAlignement(3);
        pdf.PDFCell(QStringLiteral("A first paragraph that runs over the width of its cell\r\nand a second"), 50, 300,
                    200, 14);
    });
    const QByteArray content = PageContent(bytes, 1);
    const QList<QByteArray> cell = Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%");
    EXPECT_EQ(Matching(cell, " Tj"),
              (QList<QByteArray>{"(Device: D1) Tj", "(Tested after a long soak in the chamber) Tj",
                                 "(at the reference temperature) Tj", "(third) Tj", "(fourth) Tj", "() Tj",
                                 "(after a blank line) Tj"}));
    // One line below the other, 14 points apart.
    const QList<QByteArray> at = Matching(cell, " Td");
    ASSERT_EQ(at.size(), 7);
    for (int i = 0; i < at.size(); ++i)
        EXPECT_NEAR(at[i].split(' ')[1].toDouble(), 841.89 - (100 + 14 * i + 7) - 3, 0.006) << at[i].constData();
    for (const QByteArray& l : Matching(cell, " Tj")) {
        EXPECT_FALSE(l.contains('\r') || l.contains('\n') || l.contains('\t')) << l.constData();
    }
    // The border closes at the bottom of the last line only.
    EXPECT_EQ(content.count(" l S"), 3 + 2 * 5 + 3);
    const QList<QByteArray> justified = Between(content, "%DEBUT_CELL/%", "%FIN_CELL/%", content.indexOf("%FIN_CELL/%"));
    QList<QByteArray> spacing = Matching(justified, " Tw");
    EXPECT_EQ(Matching(justified, " Tj"), (QList<QByteArray>{"(A first paragraph that runs over the width) Tj",
                                                             "(of its cell) Tj", "(and a second) Tj"}));
    ASSERT_EQ(spacing.size(), 4);
    EXPECT_GT(spacing[0].split(' ')[0].toDouble(), 0);
    EXPECT_EQ(spacing.mid(1), (QList<QByteArray>{"0.000 Tw", "0.000 Tw", "0 Tw"}));
    // What a reader makes of it: the lines in order, the tab a blank.
    const QStringList read = PdfText(file, true).split('\n', Qt::SkipEmptyParts);
    const QStringList wanted{"Device: D1", "Tested after a long soak in the chamber", "at the reference temperature",
                             "third", "fourth", "after a blank line", "A first paragraph that runs over the width",
                             "of its cell", "and a second"};
    QStringList found;
    for (const QString& r : read)
        if (!r.trimmed().isEmpty()) found << r.simplified();
    EXPECT_EQ(found, wanted);
    // On the rendered page (2 pixels a point) every line but the empty one
    // carries ink in its own band, and nothing runs below the cell.
    const QImage page = RenderPage(file, 1, 144);
    ASSERT_FALSE(page.isNull());
    for (int i = 0; i < 7; ++i) {
        const int ink = DarkPixels(page, QRect(2 * 56, 2 * (100 + 14 * i) + 4, 2 * 190, 2 * 14 - 8));
        if (i == 5) EXPECT_EQ(ink, 0) << "line " << i + 1;
        else EXPECT_GT(ink, 20) << "line " << i + 1;
    }
    EXPECT_EQ(DarkPixels(page, QRect(2 * 56, 2 * (100 + 14 * 7) + 4, 2 * 190, 2 * 60)), 0);
}

// A cell whose lines would end below the bottom margin is refused whole, with
// an error that names it; the page keeps what was drawn before, and a cell
// that ends at the margin is set.
TEST_F(TextTest, CellLongerThanThePageIsRefusedByName) {
    QString caught;
    const QByteArray bytes = Document("long.pdf", [&](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFSetBorder(1);
        pdf.PDFCell(QStringLiteral("Before the long one"), 50, 100, 200, 14);
        QString comment;
        for (int i = 1; i <= 60; ++i) comment += QStringLiteral("Remark line %1\r\n").arg(i);
        try {
            pdf.PDFCell(comment, 50, 120, 200, 14);
            ADD_FAILURE() << "the cell was set";
        } catch (const VBError& e) {
            caught = e.Description();
            EXPECT_EQ(e.Source(), "PDFPrinter.PDFCell");
        }
        EXPECT_EQ(pdf.PDFGetY(), 114);   // where the cell before it ended
        // 841.89 less the margin of 1 point: 52 lines of 14 from 112.89 end there.
        pdf.PDFCell(comment.section(QStringLiteral("\r\n"), 0, 51), 300, 112.89, 200, 14);
    });
    EXPECT_TRUE(caught.contains("\"Remark line 1 Remark line 2 Remark line...\" at 50, 120")) << caught.toStdString();
    EXPECT_TRUE(caught.contains("runs past the bottom margin of the page: its 61 lines of 14 end at 974"))
        << caught.toStdString();
    EXPECT_TRUE(caught.contains("the margin is at 840.89.")) << caught.toStdString();
    const QByteArray content = PageContent(bytes, 1);
    EXPECT_EQ(content.count("%DEBUT_CELL/%"), 2);
    EXPECT_EQ(content.count("%FIN_CELL/%"), 2);
    EXPECT_EQ(content.count("(Remark line 1) Tj"), 1);   // only in the cell set at x 300
    EXPECT_TRUE(content.contains("(Remark line 52) Tj"));
    EXPECT_FALSE(content.contains("(Remark line 53) Tj"));
    const QString read = PdfText(file);
    EXPECT_TRUE(read.contains("Before the long one"));
    EXPECT_TRUE(read.contains("Remark line 52"));
    // The set cell's last line sits on the page, above the margin.
    const QImage page = RenderPage(file, 1, 72);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(DarkPixels(page, QRect(303, 826, 150, 13)), 0);
    EXPECT_EQ(DarkPixels(page, QRect(50, 130, 200, 700)), 0);   // nothing of the refused cell
}

TEST_F(TextTest, BorderCodesCombineTheirDigits) {
    // The border of a one-line cell shows which sides a code gives.
    struct Case { long code; int segments; };
    const Case cases[] = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {2345, 4}, {5432, 4}, {12, 1}, {6789, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QByteArray bytes = Document(QString("b%1.pdf").arg(c.code), [&](PDFPrinter& pdf) {
            pdf.PDFSetFont(0, 10);
            pdf.PDFSetBorder(c.code);
            pdf.PDFCell("One line", 50, 100, 100, 12);
        });
        EXPECT_EQ(PageContent(bytes, 1).count(" l S"), c.segments);
    }
}

TEST_F(TextTest, WatermarkIsDrawnDiagonallyInPink) {
    const QString path = Path("draft.pdf");
    PDFPrinter pdf;
    BeginDraft(pdf, path);
    pdf.PDFEndPage();
    pdf.PDFEndDoc();
    const QByteArray content = PageContent(ReadBytes(path), 1);
    // "DRAFT" in Helvetica-Bold at 50 points is 169.4 wide.
    EXPECT_TRUE(content.contains("q\r\nq 1.000 0.753 0.796 rg \r\n%DEBUT_TEXT/%\r\nBT\r\n"
                                 "0.70711 0.70711 -0.70711 0.70711 190.19 356.58 Tm\r\n/F6 50.00 Tf\r\n(DRAFT) Tj\r\n"
                                 "ET\r\nQ\r\n%FIN_TEXT/%\r\nQ\r\n"));
    EXPECT_EQ(content.count("(DRAFT) Tj"), 2);  // when the page ends and at the document end
    EXPECT_TRUE(PassesQpdfCheck(path));
    // Turned letters come back one a line in the order they were written.
    EXPECT_TRUE(PdfText(path, true).remove(QRegularExpression("\\s")).contains("DRAFTDRAFT"));
}

TEST_F(TextTest, TextAfterAPageChangeKeepsTheCallersFontColourAndPosition) {
    const QString path = Path("draft2.pdf");
    PDFPrinter pdf;
    BeginDraft(pdf, path);
    pdf.PDFSetFont(1, 10, 3);       // Courier, an underline pending
    pdf.PDFSetTextColor(32768);     // green
    pdf.PDFEndPage();
    pdf.PDFNewPage();
    EXPECT_EQ(pdf.PDFGetX(), 1);    // the new page's margins, not the watermark's end
    EXPECT_EQ(pdf.PDFGetY(), 1);
    EXPECT_EQ(pdf.PDFGetTextColor(), "0.000 0.502 0.000 rg");
    pdf.PDFTextOut("Second page", 100, 100);
    pdf.PDFEndPage();
    pdf.PDFEndDoc();
    const QByteArray bytes = ReadBytes(path);
    ASSERT_TRUE(PassesQpdfCheck(path));
    const QByteArray content = PageContent(bytes, 2);
    const qsizetype at = content.indexOf("(Second page) Tj");
    ASSERT_GT(at, 0);
    const qsizetype begin = content.lastIndexOf("%DEBUT_TEXT/%", at);
    const QList<QByteArray> text = Lines(content.mid(begin, content.indexOf("%FIN_TEXT/%", at) - begin));
    EXPECT_EQ(BaseFontOf(bytes, FirstFontNumber(text.join("\r\n"))), "Courier");
    EXPECT_EQ(Matching(text, " Tf").value(0).split(' ').value(1), "10.00");
    EXPECT_TRUE(content.mid(0, begin).endsWith("q 0.000 0.502 0.000 rg \r\n"));
    EXPECT_EQ(Matching(text, " re f").size(), 1);   // the pending underline is the caller's text's
    // Every watermark is bracketed in a graphics state of its own.
    EXPECT_EQ(content.count("q\r\nq 1.000 0.753 0.796 rg \r\n"), content.count("(DRAFT) Tj"));
    const QImage page2 = RenderPage(path, 2);
    ASSERT_FALSE(page2.isNull());
    // The caller's text is drawn in green, not in the watermark's pink.
    int green = 0;
    for (int y = 80; y < 104; ++y)
        for (int x = 101; x < 200; ++x) {
            const QRgb p = page2.pixel(x, y);
            if (qGreen(p) > qRed(p) + 40) ++green;
        }
    EXPECT_GT(green, 20);
}
