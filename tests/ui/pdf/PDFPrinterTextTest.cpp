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
    EXPECT_DOUBLE_EQ(pdf.PDFGetStringWidth("A", "Unended", 10), 0.0);   // no end of the metrics
    EXPECT_THROW(pdf.PDFGetStringWidth("A", "NoSuchFont", 10), VBError);
    EXPECT_THROW(pdf.PDFGetStringWidth("A", QString(), 10), VBError);   // no current font
    EXPECT_THROW(pdf.PDFGetStringWidth(QString("A") + QChar(0), "Tiny", 10), VBError);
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
    // "Kestrel site" is 4946 / 1000 × 12 = 59.35 points wide: the area is 59 × 12.
    EXPECT_TRUE(page1.contains("/Annots [<</Type /Annot /Subtype /Link /Rect [100.00 641.89 159.00 629.89] "
                               "/Border [0 0 0] /A <</S /URI /URI (http://example.com/a\\(b\\)\\\\c)>>>>\r\n"
                               "<</Type /Annot"));
    EXPECT_TRUE(page1.contains("/URI (http://example.com/plain)>>>>\r\n]\r\n"));
    EXPECT_EQ(page1.count("/Subtype /Link"), 2);
    EXPECT_TRUE(page2.contains("/Annots [<</Type /Annot /Subtype /Link /Rect [100.00 741.89 100.00 729.89] "
                               "/Border [0 0 0] >>\r\n]\r\n"));
    const QByteArray content = PageContent(bytes, 1);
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

TEST_F(TextTest, JustifiedCellSpacesEveryLine) {
    const QByteArray bytes = Document("just.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetFont(0, 10);
        pdf.PDFSetAlignement(3);
        EXPECT_EQ(pdf.PDFGetAlignement(), "Left");
        pdf.PDFCell("The quick brown fox jumps over the lazy dog", 50, 100, 100, 12);
    });
    const QList<QByteArray> cell = Between(PageContent(bytes, 1), "%DEBUT_CELL/%", "%FIN_CELL/%");
    const QList<QByteArray> tw = Matching(cell, " Tw");
    ASSERT_EQ(tw.size(), 4);
    EXPECT_EQ(tw.last(), "0 Tw");
    EXPECT_EQ(cell.last(), "0 Tw");
    // "dog": no blank, spacing = 100 − 3 − 16.68 points.
    EXPECT_EQ(tw[2], "80.320 Tw");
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
    pdf.PDFfileName(path);
    pdf.PDFLoadAfm(FontDir());
    pdf.PDFFiligran("DRAFT");
    pdf.PDFFormatPage(3);
    pdf.PDFSetUnit(0);
    pdf.PDFBeginDoc();
    pdf.PDFEndPage();
    pdf.PDFEndDoc();
    const QByteArray content = PageContent(ReadBytes(path), 1);
    // "DRAFT" in Helvetica-Bold at 50 points is 169.4 wide.
    EXPECT_TRUE(content.contains("q 1.000 0.753 0.796 rg \r\n%DEBUT_TEXT/%\r\nBT\r\n"
                                 "0.70711 0.70711 -0.70711 0.70711 190.19 356.58 Tm\r\n/F6 50.00 Tf\r\n(DRAFT) Tj"));
    EXPECT_EQ(content.count("(DRAFT) Tj"), 2);  // when the page ends and at the document end
    EXPECT_TRUE(PassesQpdfCheck(path));
    // Turned letters come back one a line in the order they were written.
    EXPECT_TRUE(PdfText(path, true).remove(QRegularExpression("\\s")).contains("DRAFTDRAFT"));
}
