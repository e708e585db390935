// JPEG pictures: checks of the file, the frame header scan, placing and the
// image objects.
#include "PdfTestSupport.h"

#include "ui/pdf/PDFPrinter.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>

namespace {

// Feeds JPEG files to PDFPrinter, to place or to measure them, and checks the PDF as bytes,
// through pdfimages and as a rendered page. Begin or BeginInPoints opens a document and keeps its
// path in file; End closes it, reads it back into bytes and runs the qpdf check, so checks on
// bytes come after End. Damaged pictures are made by editing a good JPEG at offsets that SegmentAt
// finds. A refused picture is told by its entry in messages, whose prompt ends with the text
// below.
const QString kCannot = "Impossible d'inclure l'image dans le fichier PDF.";

// Index of the first marker FF <code> at or after `from` in the segment
// chain (not inside the compressed data).
qsizetype SegmentAt(const QByteArray& jpeg, unsigned char code) {
    // Offset 2 skips the start marker FF D8. p stands on the FF of a segment; its code follows,
    // then a big-endian length that counts its own two bytes but not the marker. A segment at 2
    // with length 16 puts the next one at 2 + 2 + 16 = 20.
    qsizetype p = 2;
    while (p + 3 < jpeg.size()) {
        const auto m = static_cast<unsigned char>(jpeg[p + 1]);
        if (m == code) return p;
        // Start of scan: compressed data follows, where no lengths lead from one marker to the
        // next.
        if (m == 0xDA) return -1;
        // Without the unsigned casts a length byte from 0x80 up would count as negative where char
        // is signed.
        p += 2 + 256 * static_cast<unsigned char>(jpeg[p + 2]) + static_cast<unsigned char>(jpeg[p + 3]);
    }
    return -1;
}

class ImageTest : public PdfTest {
protected:
    // The bytes go to disk as given, so a test can pair good data with a wrong extension and
    // damaged data with a right one.
    QString Jpeg(const QString& name, const QByteArray& bytes) {
        const QString path = Path(name);
        WriteBytes(path, bytes);
        return path;
    }
    // Starts a document in centimetres.
    void Begin(PDFPrinter& pdf, const QString& name) {
        file = Path(name);
        pdf.PDFfileName(file);
        pdf.PDFLoadAfm(FontDir());
        pdf.PDFBeginDoc();
    }
    // Starts a document in points.
    void BeginInPoints(PDFPrinter& pdf, const QString& name) {
        file = Path(name);
        pdf.PDFfileName(file);
        pdf.PDFLoadAfm(FontDir());
        pdf.PDFSetUnit(0);
        pdf.PDFBeginDoc();
    }
    void End(PDFPrinter& pdf) {
        pdf.PDFEndPage();
        pdf.PDFEndDoc();
        bytes = ReadBytes(file);
        EXPECT_TRUE(PassesQpdfCheck(file));
    }
    QString file;
    QByteArray bytes;
};

} // namespace

TEST_F(ImageTest, PictureAtOnePixelPerPointWhateverTheUnit) {
    const QByteArray data = MakeJpeg(640, 480);
    const QString logo = Jpeg("logo.jpg", data);
    PDFPrinter pdf;
    Begin(pdf, "img.pdf");
    const QSizeF size = pdf.PDFImage(logo, 1, 2);
    // Without a size, a pixel is one point, and a centimetre is 72 / 2.54 = 28.3465 points: 640
    // and 480 points are 22.58 and 16.93 cm.
    EXPECT_NEAR(size.width(), 22.58, 0.005);
    EXPECT_NEAR(size.height(), 16.93, 0.005);
    End(pdf);
    // PDF counts y from the bottom of the page to the lower edge of the picture: 841.89 - 56.69 (2
    // cm) - 480 = 305.20.
    EXPECT_TRUE(PageContent(bytes, 1).startsWith("q\r\n640.00 0 0 480.00 28.35 305.20 cm /ImgJPEG1 Do Q\r\n"));
    // One page, 14 fonts: resources 19, the image 20.
    EXPECT_TRUE(ObjectText(bytes, 19).contains("/XObject << \r\n/ImgJPEG1 20 0 R\r\n>>"));
    // DCTDecode reads JPEG data as it stands, so the length is that of the file and the stream is
    // its bytes unchanged.
    const QByteArray header = "20 0 obj\r\n<</Type /XObject\r\n/Subtype /Image\r\n/Filter [/DCTDecode ]\r\n/Width 640\r\n"
                              "/Height 480\r\n/ColorSpace /DeviceRGB\r\n/BitsPerComponent 8\r\n/Length " +
                              QByteArray::number(data.size()) + "\r\n/Name /ImgJPEG1>>\r\nstream\r\n";
    EXPECT_TRUE(bytes.contains(header));
    EXPECT_TRUE(bytes.contains(header + data + "\r\nendstream\r\nendobj\r\n%FIN_OBJ/%\r\n"));
    QString out;
    EXPECT_EQ(RunTool("pdfimages", {"-list", file}, &out), 0);
    EXPECT_TRUE(out.contains(QRegularExpression("\\b640\\s+480\\s+rgb\\b"))) << out.toStdString();
}

TEST_F(ImageTest, AMissingSizeKeepsTheAspectRatio) {
    const QString logo = Jpeg("logo.jpg", MakeJpeg(640, 480));
    PDFPrinter pdf;
    Begin(pdf, "ratio.pdf");
    // A size of 0 is worked out from the other one: 10 × 480 / 640 = 7.5 high here, 3 × 640 / 480
    // = 4 wide below.
    const QSizeF a = pdf.PDFImage(logo, 1, 1, 10, 0);
    EXPECT_DOUBLE_EQ(a.height(), 7.5);
    const QSizeF b = pdf.PDFImage(logo, 1, 12, 0, 3);
    EXPECT_DOUBLE_EQ(b.width(), 4);
    EXPECT_EQ(pdf.PDFGetX(), 5);  // the position follows the picture, in user units
    EXPECT_EQ(pdf.PDFGetY(), 15);
    End(pdf);
    // The same file twice gives two objects with the same data.
    EXPECT_TRUE(bytes.contains("/Name /ImgJPEG1>>"));
    EXPECT_TRUE(bytes.contains("/Name /ImgJPEG2>>"));
}

TEST_F(ImageTest, GreyPictureAndMeasuringWithoutPlacing) {
    const QString grey = Jpeg("grey.jpeg", MakeJpeg(120, 90, true));
    const QString colour = Jpeg("colour.jpg", MakeJpeg(64, 48));
    PDFPrinter pdf;
    Begin(pdf, "grey.pdf");
    // Measuring answers in pixels although the document is in centimetres, and takes no image
    // number.
    EXPECT_EQ(pdf.PDFImageWidth(colour), 64);
    EXPECT_EQ(pdf.PDFImageHeight(colour), 48);
    pdf.PDFImage(grey, 2, 2, 4, 3);  // still image 1
    End(pdf);
    EXPECT_TRUE(bytes.contains("/Width 120\r\n/Height 90\r\n/ColorSpace /DeviceGray\r\n"));
    EXPECT_TRUE(bytes.contains("/Name /ImgJPEG1>>"));
    EXPECT_FALSE(bytes.contains("/ImgJPEG2"));
}

TEST_F(ImageTest, RefusedFilesShowTheirMessageAndAddNothing) {
    const QByteArray good = MakeJpeg(64, 48);
    QByteArray png;
    {
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::red);
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        png += QByteArray(300, 'x');  // long enough to be looked at
    }
    const qsizetype sof = SegmentAt(good, 0xC0);
    ASSERT_GT(sof, 0);
    QByteArray twoComponents = good;
    // Marker, length, precision, height and width take 2 + 2 + 1 + 2 + 2 = 9 bytes of a frame
    // header, so the number of components is at offset 9.
    twoComponents[sof + 9] = 2;
    QByteArray noFrame = good;
    noFrame.remove(sof, 2 + 256 * static_cast<unsigned char>(good[sof + 2]) + static_cast<unsigned char>(good[sof + 3]));
    QByteArray density = good;
    const qsizetype app0 = SegmentAt(good, 0xE0);
    ASSERT_GT(app0, 0);
    // Marker 2, length 2, "JFIF" with its zero 5 and version 2 put the density unit at offset 11.
    density[app0 + 11] = 3;
    // A header segment whose length runs past the end of the file.
    QByteArray cutHeaders = good.left(sof + 6) + QByteArray(300, '\0') + QByteArray("\xFF\xD9", 2);
    // A high byte of 0x7F makes the length at least 32512, while the file ends 308 bytes after
    // sof. The zeros keep the file long enough to be looked at and FF D9 satisfies the end marker
    // check, so it is the length that gets refused.
    cutHeaders[sof + 2] = char(0x7F);

    struct Case { const char* name; QByteArray data; QString prompt; };
    // The first two cases hold good data and are refused for their names: no extension, then one
    // in capitals. The others have an accepted extension and fail on their content.
    const std::vector<Case> cases = {
        {"logo", good, "Le fichier image " + Path("logo") + " ne possède pas d'extension.\r\n" + kCannot},
        {"logo.JPG", good, "Format d'image non supportée.\r\nSeule les images de types JPG sont supportées.\r\n" + kCannot},
        {"small.jpg", good.left(200), "Fichier image non JPEG.\r\n" + kCannot},
        {"trailing.jpg", good + "garbage", "Marqueur de début JPEG ou marqueur de fin JPEG non valide.\r\n" + kCannot},
        {"truncated.jpg", good.left(good.size() * 2 / 3), "Marqueur de début JPEG ou marqueur de fin JPEG non valide.\r\n" + kCannot},
        {"renamed-png.jpg", png, "Marqueur de début JPEG ou marqueur de fin JPEG non valide.\r\n" + kCannot},
        {"density.jpg", density, "Erreur de résolution d'image , l'Opcode est 3Les Opcodes valides sont  0, 1, 2.\r\n" + kCannot},
        {"noframe.jpg", noFrame, QString::fromUtf8("Aucun en-tête de trame JPEG trouvé.\r\n") + kCannot},
        {"twocomp.jpg", twoComponents, QString::fromUtf8("Nombre de composantes de couleur non supporté : 2.\r\n") + kCannot},
        {"cutheaders.jpg", cutHeaders, QString::fromUtf8("Fichier image JPEG endommagé.\r\n") + kCannot},
    };
    PDFPrinter pdf;
    Begin(pdf, "refused.pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Jpeg(c.name, c.data);
        messages.clear();
        EXPECT_FALSE(pdf.PDFImage(path, 1, 1).isValid());
        EXPECT_EQ(pdf.PDFImageWidth(path), 0);
        // PDFImage and PDFImageWidth show one message each. The list is cleared for each case to
        // keep this count.
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].prompt, c.prompt);
        EXPECT_EQ(messages[0].title, "Fichier Image - Quillmark 4.0");
        EXPECT_EQ(messages[0].buttons, 16);
    }
    messages.clear();
    EXPECT_FALSE(pdf.PDFImage(Path("missing.jpg"), 1, 1).isValid());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].prompt, "Fichier image non JPEG.\r\n" + kCannot);
    End(pdf);
    // The refused files all went to one document, so a trace of any of them would show on its page
    // or among its objects.
    EXPECT_EQ(PageContent(bytes, 1), QByteArray());
    EXPECT_FALSE(bytes.contains("/Subtype /Image"));
}

TEST_F(ImageTest, MarkersInsideTheCompressedDataAreNotReadAsHeaders) {
    const QByteArray good = MakeJpeg(64, 48);
    // Bytes after the start of scan that look like a frame header of 1 × 1
    // pixels and a bad density segment; the real header comes first.
    QByteArray spurious = good;
    // The length 37 is needed because the bytes contain zeros: without it the array would end
    // after FF C0.
    const QByteArray fake("\xFF\xC0\x00\x11\x08\x00\x01\x00\x01\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                          "\xFF\xE0\x00\x10JFIF\x00\x01\x01\x07\x00\x01\x00\x01\x00\x00", 37);
    // Inserting two bytes before the end keeps FF D9 last; otherwise the end marker check would
    // refuse the file.
    spurious.insert(spurious.size() - 2, fake);
    // Fill bytes before the frame header do not hide it.
    QByteArray filled = good;
    // The position is looked up in the untouched picture, as SegmentAt does not step over fill
    // bytes.
    filled.insert(SegmentAt(good, 0xC0), QByteArray(5, '\xFF'));

    PDFPrinter pdf;
    Begin(pdf, "spurious.pdf");
    EXPECT_EQ(pdf.PDFImageWidth(Jpeg("spurious.jpg", spurious)), 64);
    EXPECT_EQ(pdf.PDFImageHeight(Path("spurious.jpg")), 48);
    EXPECT_EQ(pdf.PDFImageWidth(Jpeg("filled.jpg", filled)), 64);
    EXPECT_TRUE(messages.isEmpty());
    pdf.PDFImage(Path("filled.jpg"), 2, 2, 4, 3);
    End(pdf);
    EXPECT_TRUE(bytes.contains("/Width 64\r\n/Height 48\r\n"));
}

TEST_F(ImageTest, PictureLinkCoversThePicture) {
    const QString logo = Jpeg("logo.jpg", MakeJpeg(200, 100));
    PDFPrinter pdf;
    BeginInPoints(pdf, "imglink.pdf");
    // A linked picture also writes text, as the check on the page content shows, and text needs a
    // current font.
    pdf.PDFSetFont(0, 10);
    pdf.PDFImage(logo, 50, 60, 0, 0, "http://example.com/logo");
    EXPECT_EQ(pdf.PDFGetTextColor(), "0 g");
    End(pdf);
    EXPECT_TRUE(PageContent(bytes, 1).contains("q 0.000 0.000 1.000 rg \r\n%DEBUT_TEXT/%"));
    // The picture takes 200 × 100 points downwards from (50, 60). Counted from the bottom of the
    // page, that is from 841.89 - 60 = 781.89 to 681.89.
    EXPECT_TRUE(bytes.contains("/Rect [50.00 781.89 250.00 681.89] /Border [0 0 0] "
                               "/A <</S /URI /URI (http://example.com/logo)>>>>"));
}

TEST_F(ImageTest, AdobeCmykPictureIsDecodedInvertedAndShowsItsOwnColours) {
    // 64 x 32 pixels, stored as Adobe's programs store CMYK: inverted samples
    // and an APP14 "Adobe" segment; left half red ink, right half blue ink.
    const QString cmyk = qEnvironmentVariable("KESTREL_SOURCE_DIR") + "/tests/fixtures/pdf/cmyk-adobe.jpg";
    ASSERT_TRUE(QFile::exists(cmyk));
    const QString rgb = Jpeg("rgb.jpg", MakeJpeg(64, 48));
    PDFPrinter pdf;
    BeginInPoints(pdf, "cmyk.pdf");
    pdf.PDFImage(cmyk, 100, 100, 256, 128);
    pdf.PDFImage(rgb, 100, 300, 64, 48);
    End(pdf);
    // Each pair 1 0 reverses one of the four inks, so a stored 0 prints as full ink.
    EXPECT_TRUE(bytes.contains("/ColorSpace /DeviceCMYK\r\n/BitsPerComponent 8\r\n/Decode [1 0 1 0 1 0 1 0]\r\n"));
    EXPECT_EQ(bytes.count("/Decode"), 1);  // the RGB picture has none
    const QImage page = RenderPage(file);
    ASSERT_FALSE(page.isNull());
    // The picture covers 256 × 128 pixels from (100, 100), so these points are the middles of its
    // left and right halves, away from blurred edges.
    const QRgb red = page.pixel(100 + 64, 100 + 64), blue = page.pixel(100 + 192, 100 + 64);
    // Read as a negative both halves would come out near black.
    EXPECT_GT(qRed(red), 150) << std::hex << red;
    EXPECT_GT(qRed(red), qGreen(red) + 80) << std::hex << red;
    EXPECT_GT(qRed(red), qBlue(red) + 80) << std::hex << red;
    EXPECT_GT(qBlue(blue), 100) << std::hex << blue;
    EXPECT_GT(qBlue(blue), qRed(blue) + 60) << std::hex << blue;
    EXPECT_GT(qBlue(blue), qGreen(blue) + 60) << std::hex << blue;
}
