// Lines, shapes, line styles, painting modes and colours.
#include "PdfTestSupport.h"

#include "ui/pdf/PDFPrinter.h"

namespace {

class GraphicsTest : public PdfTest {
protected:
    // A one-page A4 document in centimetres (the default unit).
    QByteArray Content(const QString& name, const std::function<void(PDFPrinter&)>& draw) {
        // Kept in the member so that a test can extract text from the same document or render it
        // after this returns.
        file = Path(name);
        PDFPrinter pdf;
        pdf.PDFfileName(file);
        pdf.PDFLoadAfm(FontDir());
        pdf.PDFBeginDoc();
        // Runs with page 1 open; the callback must leave it open, as the page is ended here.
        draw(pdf);
        pdf.PDFEndPage();
        pdf.PDFEndDoc();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(PassesQpdfCheck(file));
        return PageContent(ReadBytes(file), 1);
    }
    // Path of the last document built by Content; empty until then.
    QString file;
};

} // namespace

TEST_F(GraphicsTest, RectangleSetsItsWidthBeforeItIsPaintedAndLeavesTextColourAlone) {
    const QByteArray content = Content("rect.pdf", [](PDFPrinter& pdf) {
        pdf.PDFDrawRectangle(2, 3, 3, 1);
        // The position moves down to the lower edge, 3 + 1 = 4, while x stays at the left edge.
        EXPECT_EQ(pdf.PDFGetY(), 4);
        EXPECT_EQ(pdf.PDFGetX(), 2);
        EXPECT_EQ(pdf.PDFGetTextColor(), "0 g");  // later text stays black
        pdf.PDFSetFont(0, 12);
        pdf.PDFTextOut("After the box", 2, 6);
    });
    // The height is negative because PDF counts y upwards: the box starts at its top, 756.85, and
    // extends 28.35 down. 16.07 w is the line width in force when none has been set.
    EXPECT_TRUE(content.startsWith(
        "%DEBUT_RECT/%\r\n0 G\r\n\r\n16.07 w\r\n56.69 756.85 85.04 -28.35 re s\r\n%FIN_RECT/%\r\n"));
    EXPECT_TRUE(content.contains("q 0 g \r\n%DEBUT_TEXT/%"));
    EXPECT_TRUE(PdfText(file).contains("After the box"));
}

// Mode 1 fills (f) and sets no stroke colour, mode 0 strokes (s), and the unknown mode 5 is
// reported once and then does both (B).
TEST_F(GraphicsTest, PaintingModesChooseColoursAndOperators) {
    const QByteArray content = Content("modes.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetDrawColor(QVariantList{255, 255, 0});
        pdf.PDFSetDrawMode(1);
        pdf.PDFDrawRectangle(1, 1, 2, 1);
        pdf.PDFSetDrawMode(5);
        pdf.PDFDrawRectangle(1, 3, 2, 1);
        pdf.PDFSetDrawMode(0);
        pdf.PDFDrawRectangle(1, 5, 2, 1);
    });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, "Incorrect trace code : 5.\r\nThe type of tracing used will be edge and filled.");
    EXPECT_EQ(messages[0].title, "Rectangle Object - Quillmark 4.0");
    const QList<QByteArray> lines = Lines(content);
    EXPECT_EQ(lines.mid(0, 5), (QList<QByteArray>{"%DEBUT_RECT/%", "1.000 1.000 0.000 rg", "", "16.07 w",
                                                  "28.35 813.54 56.69 -28.35 re f"}));
    EXPECT_EQ(lines.mid(6, 6), (QList<QByteArray>{"%DEBUT_RECT/%", "1.000 1.000 0.000 rg", "0 G", "", "16.07 w",
                                                  "28.35 756.85 56.69 -28.35 re B"}));
    EXPECT_TRUE(content.contains("28.35 700.16 56.69 -28.35 re s"));
}

// The document is in centimetres, yet the dash lengths must come out unscaled: 16 stays 16 and
// does not become 453.
TEST_F(GraphicsTest, LineStylesAreInPointsWhateverTheUnit) {
    const QByteArray content = Content("dash.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetLineStyle(1);
        pdf.PDFDrawLine(1, 1, 10, 1);
        pdf.PDFSetLineStyle(2);
        pdf.PDFDrawLine(1, 2, 10, 2);
        pdf.PDFSetLineStyle(3);
        pdf.PDFDrawLine(1, 3, 10, 3);
        pdf.PDFSetLineStyle(4);
        pdf.PDFDrawLine(1, 4, 10, 4);
        pdf.PDFSetLineStyle(0);
        pdf.PDFDrawLine(1, 5, 10, 5);
    });
    const QList<QByteArray> lines = Lines(content);
    QList<QByteArray> dashes;
    // The dash pattern is the line directly behind the start marker. The bound i + 1 keeps the
    // look-ahead inside the list.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "%DEBUT_LN/%") dashes.append(lines[i + 1]);
    // The last two are both solid: style 4 is unknown and falls back with one message, style 0 is
    // solid by itself.
    EXPECT_EQ(dashes, (QList<QByteArray>{"[16 8 ] 0 d", "[8 7 2 7 ] 0 d", "[8 4 2 4 2 4 ] 0 d", "[] 0 d", "[] 0 d"}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, "Line style code is incorrect : 4.\r\nThe Line style used is solid.");
    EXPECT_EQ(messages[0].title, "Line Style - Quillmark 4.0");
}

TEST_F(GraphicsTest, LinesAndTheirPositions) {
    const QByteArray content = Content("lines.pdf", [](PDFPrinter& pdf) {
        pdf.PDFDrawLine(5, 2, 1, 3);
        // The line runs from right to left. Afterwards x is 5, from its start, and y is 3, from
        // its end: in each case the larger of the two.
        EXPECT_EQ(pdf.PDFGetX(), 5);
        EXPECT_EQ(pdf.PDFGetY(), 3);
        pdf.PDFDrawLineHor(1, 4, 3);
        EXPECT_EQ(pdf.PDFGetDrawColor(), "0 g");
        // A horizontal line moves x by its length, 1 + 3 = 4; the vertical one below moves y in
        // the same way, 5 + 2 = 7.
        EXPECT_EQ(pdf.PDFGetX(), 4);
        pdf.PDFSetLineColor("#FF0000");
        pdf.PDFSetLineWidth(0.1);
        pdf.PDFDrawLineVer(1, 5, 2);
        // The line colour also shows up as the drawing colour by now, in its fill form with rg
        // instead of RG.
        EXPECT_EQ(pdf.PDFGetDrawColor(), "1.000 0.000 0.000 rg");
        EXPECT_EQ(pdf.PDFGetY(), 7);
    });
    // Colour and width come before the path: nothing may stand between a
    // path and its painting operator.
    EXPECT_TRUE(content.startsWith("%DEBUT_LN/%\r\n\r\n0 G\r\n16.07 w\r\n141.73 785.20 m\r\n28.35 756.85 l\r\nS\r\n"
                                   "%FIN_LN/%\r\n%DEBUT_LNH/%\r\n"));
    // A width of 0.1 cm gives 2.83 points: line widths follow the unit, unlike the dash lengths.
    EXPECT_TRUE(content.contains("%DEBUT_LNV/%\r\n\r\n1.000 0.000 0.000 RG\r\n2.83 w\r\n28.35 700.16 m\r\n"
                                 "28.35 643.46 l\r\nS\r\n%FIN_LNV/%"));
    EXPECT_EQ(PathGrammarErrors(content), QStringList());
}

// Puts every kind of shape into one stream, since an operator that is harmless in one shape may
// break the path of the one after it. The rendered page adds what the grammar cannot show: that
// the stroke is visible.
TEST_F(GraphicsTest, EveryShapeKeepsThePathGrammarAndRendersItsStroke) {
    const QByteArray content = Content("grammar.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetLineColor("#000000");
        pdf.PDFSetLineWidth(0.1);
        pdf.PDFDrawLine(2, 2, 12, 2);
        pdf.PDFDrawLineHor(2, 4, 10);
        pdf.PDFDrawLineVer(2, 6, 5);
        pdf.PDFDrawRectangle(5, 6, 4, 3);
        pdf.PDFDrawEllipse(11, 6, 4, 2);
        pdf.PDFSetDrawMode(2);
        pdf.PDFDrawPolygon({5, 12, 9, 12, 7, 15});
        pdf.PDFSetFont(0, 10, 3);
        pdf.PDFSetBorder(1);
        pdf.PDFCell("A bordered and underlined cell", 2, 16, 10, 1);
    });
    EXPECT_EQ(PathGrammarErrors(content), QStringList());
    // The horizontal line is drawn: at 72 dpi, 4 cm down is 113.4 pixels.
    const QImage page = RenderPage(file);
    ASSERT_FALSE(page.isNull());
    // The line runs from 56.7 to 340.2 pixels and is 2.83 thick. The 260 columns looked at lie
    // wholly within it and the five rows leave room for rounding, so 200 dark pixels is a low bar
    // for a drawn line and out of reach for an empty area.
    EXPECT_GT(DarkPixels(page, QRect(60, 111, 260, 5)), 200);
}

TEST_F(GraphicsTest, EllipseIsFourCurvesFromItsLeftEnd) {
    const QByteArray content = Content("ellipse.pdf", [](PDFPrinter& pdf) {
        pdf.PDFDrawEllipse(2, 3, 4, 2);
        // The position ends at the height of the centre, 3 + 2 / 2 = 4.
        EXPECT_EQ(pdf.PDFGetY(), 4);
        EXPECT_EQ(pdf.PDFGetTextColor(), "0 g");
        // A height of 0 means that the width serves for both directions.
        pdf.PDFDrawEllipse(10, 10, 4, 0);  // a circle
    });
    const QList<QByteArray> lines = Lines(content);
    ASSERT_GE(lines.size(), 9);
    // The path starts at the left end, x = 56.69, at the height of the centre. The first curve
    // rises to the top at (113.39, 756.85). Its control points lie 0.55 of the half-axis along the
    // tangents: 728.50 + 0.55 * 28.35 = 744.09.
    EXPECT_EQ(lines.mid(0, 5), (QList<QByteArray>{"0 G", "", "16.07 w", "56.69 728.50 m",
                                                  "56.69 744.09 82.20 756.85 113.39 756.85 c"}));
    EXPECT_TRUE(lines[7].endsWith(" 56.69 728.50 c"));
    EXPECT_EQ(lines[8], "s");
    // The circle: 4 cm across both ways, so its top is 2 cm above its left end.
    EXPECT_TRUE(lines[13].endsWith("308.98 558.43 340.16 558.43 c")) << lines[13].constData();
}

TEST_F(GraphicsTest, PolygonClosesBackToItsFirstVertex) {
    const QByteArray content = Content("poly.pdf", [](PDFPrinter& pdf) {
        pdf.PDFSetDrawMode(1);
        pdf.PDFDrawPolygon({1, 1, 5, 1, 3, 4});
        // A vertex needs two numbers. As the whole stream is compared below, this call may not
        // even leave a marker or a colour.
        pdf.PDFDrawPolygon({1});  // not a vertex: nothing drawn
    });
    // The first vertex is repeated as a line before h closes the path, so three vertices give one
    // m and three l. The colour stands ahead of the start marker here.
    EXPECT_EQ(Lines(content), (QList<QByteArray>{"0 g", "%DEBUT_POLY/%", "", "16.07 w", "28.35 813.54 m",
                                                 "141.73 813.54 l", "85.04 728.50 l", "28.35 813.54 l", "h f",
                                                 "%FIN_POLY/%"}));
}

// A number holds red in its lowest byte, so 255 is red and 16711680 is blue, while the HTML form
// puts red first. Of eight digits the last six count. A text without # or with three digits gives
// black and one message.
TEST_F(GraphicsTest, ColourForms) {
    struct Case { QVariant colour; const char* op; bool message; };
    const std::vector<Case> cases = {
        {QVariant(255), "1.000 0.000 0.000 rg", false},
        {QVariant(16711680), "0.000 0.000 1.000 rg", false},
        {QVariant(QVariantList{0, 128, 255}), "0.000 0.502 1.000 rg", false},
        // Components beyond 0..255 are clamped: a PDF colour lies in 0..1.
        {QVariant(QVariantList{300, -20, 128}), "1.000 0.000 0.502 rg", false},
        {QVariant(QString("#FF8000")), "1.000 0.502 0.000 rg", false},
        {QVariant(QString("#ff8000")), "1.000 0.502 0.000 rg", false},
        {QVariant(QString("#12FF8000")), "1.000 0.502 0.000 rg", false},
        {QVariant(QString("FF0000")), "0.000 0.000 0.000 rg", true},
        {QVariant(QString("#FFF")), "0.000 0.000 0.000 rg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.toString().toStdString());
        messages.clear();
        // A new writer for each case, so a colour left by the previous case cannot pass for the
        // result. Colours can be set and read without a document.
        PDFPrinter pdf;
        pdf.PDFSetTextColor(c.colour);
        EXPECT_EQ(pdf.PDFGetTextColor(), c.op);
        EXPECT_EQ(messages.size(), c.message ? 1 : 0);
    }
    PDFPrinter pdf;
    messages.clear();
    pdf.PDFSetDrawColor(QString("FF0000"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, "HTML color code is invalid FF0000.\r\nThe color used will be black.");
    EXPECT_EQ(messages[0].title, "HTML Color - Quillmark 4.0");
    // The same components as above, but a line colour is written with RG, the stroke operator.
    pdf.PDFSetLineColor(QVariantList{0, 128, 255});
    EXPECT_EQ(pdf.PDFGetLineColor(), "0.000 0.502 1.000 RG");
}

// Builds its own document in points, so that the corners of the area can be read off directly.
TEST_F(GraphicsTest, ShapeLinksRecordAnAreaOnThePage) {
    const QString path = Path("shapelink.pdf");
    PDFPrinter pdf;
    pdf.PDFfileName(path);
    pdf.PDFLoadAfm(FontDir());
    pdf.PDFSetUnit(0);
    pdf.PDFBeginDoc();
    // The height of the link area comes from the font size, so a font has to be set before the
    // shape.
    pdf.PDFSetFont(0, 10);
    pdf.PDFDrawRectangle(100, 100, 80, 40, "http://example.com/box");
    EXPECT_EQ(pdf.PDFGetTextColor(), "0 g");
    pdf.PDFEndPage();
    pdf.PDFEndDoc();
    const QByteArray bytes = ReadBytes(path);
    ASSERT_TRUE(PassesQpdfCheck(path));
    // The area starts 5 points in and half-way down, 80 wide and a font size high.
    EXPECT_TRUE(bytes.contains("/Rect [105.00 721.89 185.00 711.89] /Border [0 0 0] "
                               "/A <</S /URI /URI (http://example.com/box)>>>>"));
    const QByteArray content = PageContent(bytes, 1);
    // The link's own content is written inside the rectangle's block, before its end marker.
    EXPECT_LT(content.indexOf("%DEBUT_LINK/%"), content.indexOf("%FIN_RECT/%"));
}
