/*
 * Gives PDF tests a fixture plus free helpers that inspect a produced document in two ways. One
 * way runs command-line tools on a file path, with RunTool underneath the qpdf, pdftotext and
 * pdftoppm wrappers. The other searches the raw bytes, where ReadBytes supplies the array,
 * ObjectText cuts out an object and PageContent takes the stream from it for Lines,
 * FirstFontNumber or PathGrammarErrors. The byte searches match exact layout, CRLF line ends
 * included, so a change in how the PDF is written can make them return empty results.
 */
#include "PdfTestSupport.h"

#include "platform/desktop/Desktop.h"

#include <QBuffer>
#include <cstdio>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

void PdfTest::SetUp() {
    ASSERT_TRUE(tmp.isValid());
    // KESTREL_KEEP_TEST_FILES=1 keeps the documents for a look afterwards.
    if (qEnvironmentVariableIsSet("KESTREL_KEEP_TEST_FILES")) {
        tmp.setAutoRemove(false);
        std::fprintf(stderr, "test files in %s\n", qPrintable(tmp.path()));
    }
    qputenv("KESTREL_ROOT", tmp.path().toLocal8Bit());
    // Message boxes are recorded and answered with OK at once, so a test never waits for a user
    // and can check messages later.
    Desktop::SetMsgBoxHandler([this](const QString& prompt, int buttons, const QString& title) {
        messages.append({prompt, buttons, title});
        return Desktop::vbOK;
    });
    Desktop::SetOpenDocumentHandler([this](const QString& path) {
        opened.append(path);
        return true;
    });
}

// Both handlers capture this, so they must be cleared before the fixture is destroyed or a later
// call would use a dangling pointer.
void PdfTest::TearDown() {
    Desktop::SetMsgBoxHandler({});
    Desktop::SetOpenDocumentHandler({});
}

QString PdfTest::Path(const QString& name) const { return tmp.filePath(name); }

QString PdfTest::FontDir() { return qEnvironmentVariable("KESTREL_SHARE_DIR") + QStringLiteral("/Fonts"); }

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// ASSERT_ macros need a void function, and a failure returns from this helper only, so the calling
// test continues unless it checks for itself.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Returns the tool's exit code, or -1 if it could not start or crashed. Output holds stdout and
// stderr interleaved, and is left untouched when the start fails.
int RunTool(const QString& program, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted()) return -1;
    p.waitForFinished(60000);
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

::testing::AssertionResult PassesQpdfCheck(const QString& pdf) {
    QString out;
    const int rc = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &out);
    if (rc == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "qpdf --check " << pdf.toStdString() << " exited " << rc << ":\n"
                                         << out.toStdString();
}

// The text goes through a file beside the PDF. If that file cannot be read, the result is an empty
// string.
QString PdfText(const QString& pdf, bool raw) {
    QString out;
    const QString txt = pdf + QStringLiteral(".txt");
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, txt};
    if (raw) args.prepend(QStringLiteral("-raw"));
    RunTool(QStringLiteral("pdftotext"), args, &out);
    return QString::fromUtf8(ReadBytes(txt));
}

QByteArray ObjectText(const QByteArray& pdf, int n) {
    // The leading line break keeps a search for object 2 from matching inside "12 0 obj".
    const QByteArray head = "\r\n" + QByteArray::number(n) + " 0 obj\r\n";
    const qsizetype start = pdf.indexOf(head);
    if (start < 0) return QByteArray();
    const qsizetype end = pdf.indexOf("endobj", start);
    // Skips the two bytes of the leading CRLF and adds six to keep "endobj" itself.
    return pdf.mid(start + 2, end - start - 2 + 6);
}

QByteArray PageContent(const QByteArray& pdf, int k) {
    // Relies on page k having its content in object 2k, so page 3 is read from object 6.
    const QByteArray obj = ObjectText(pdf, 2 * k);
    const qsizetype s = obj.indexOf("stream\r\n");
    const qsizetype e = obj.lastIndexOf("endstream");
    if (s < 0 || e < 0) return QByteArray();
    // The 8 is the length of "stream" plus CRLF. A line break before "endstream" stays in the
    // result.
    return obj.mid(s + 8, e - s - 8);
}

QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // Text ending in a newline splits into one extra empty piece: "a\r\nb\r\n" gives a, b and an
    // empty entry, which is dropped. Blank lines elsewhere stay.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QByteArray BaseFontOf(const QByteArray& pdf, int n) {
    // The CRLF after the number stops F1 from matching F12.
    const QByteArray key = "/Name /F" + QByteArray::number(n) + "\r\n/BaseFont /";
    const qsizetype i = pdf.indexOf(key);
    if (i < 0) return QByteArray();
    const qsizetype s = i + key.size();
    return pdf.mid(s, pdf.indexOf('\r', s) - s);
}

// For "/F3 12.5 Tf" this gives 3; without a font selection it gives -1.
int FirstFontNumber(const QByteArray& content) {
    static const QRegularExpression re(QStringLiteral("/F(\\d+) [0-9.]+ Tf"));
    const auto m = re.match(QString::fromLatin1(content));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QByteArray MakeJpeg(int w, int h, bool grey) {
    QImage img(w, h, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 40, 40));
    painter.drawEllipse(QRect(w / 8, h / 8, w * 3 / 4, h * 3 / 4));
    painter.setBrush(QColor(30, 60, 200));
    painter.drawRect(QRect(w / 3, h / 3, w / 3, h / 3));
    // Painting must end before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 90);
    return bytes;
}

QImage RenderPage(const QString& pdf, int k, int dpi) {
    const QString base = pdf + QStringLiteral(".page%1").arg(k);
    QString out;
    // With -singlefile the tool adds no page number to the name, so the result is exactly base
    // plus ".png". If no image loads, a null QImage comes back.
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
             QString::number(k), QStringLiteral("-l"), QString::number(k), QStringLiteral("-singlefile"), pdf, base},
            &out);
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

int DarkPixels(const QImage& img, const QRect& area) {
    int n = 0;
    // Clipping keeps pixel() within the image; an area wholly outside counts 0. QRect's bottom and
    // right are inclusive, hence <= in the loops.
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
}

// Tokenises the content stream and tracks whether a path is open. "0 0 m 10 0 l BT" reports "BT
// inside a path", and an "l" with no earlier "m" or "re" reports "l outside a path". An empty list
// means no such error was found.
QStringList PathGrammarErrors(const QByteArray& content) {
    static const QSet<QByteArray> construction{"m", "l", "c", "v", "y", "h", "re"};
    static const QSet<QByteArray> painting{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
    QStringList errors;
    bool inPath = false;
    QByteArray token;
    int depth = 0;  // inside a (string)
    bool comment = false, escaped = false;
    auto endToken = [&] {
        if (token.isEmpty()) return;
        const char c0 = token[0];
        // The first character decides: operands such as 12 or /F1 start with a digit or slash and
        // are ignored.
        const bool isOperator = (c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z') || c0 == '\'' || c0 == '"';
        if (isOperator) {
            if (construction.contains(token)) {
                if (token == "m" || token == "re") inPath = true;
                else if (!inPath) errors << QStringLiteral("%1 outside a path").arg(QString::fromLatin1(token));
            } else if (painting.contains(token)) {
                inPath = false;
            } else if (inPath && token != "W" && token != "W*") {
                errors << QStringLiteral("%1 inside a path").arg(QString::fromLatin1(token));
            }
        }
        token.clear();
    };
    for (char ch : content) {
        if (comment) {
            if (ch == '\r' || ch == '\n') comment = false;
            continue;
        }
        // Strings are handled before the '%' test, so a percent sign in text starts no comment.
        // Nested parentheses raise depth, as in (a(b)c), and an escaped one leaves it unchanged.
        if (depth > 0) {
            if (escaped) escaped = false;
            else if (ch == '\\') escaped = true;
            else if (ch == '(') ++depth;
            else if (ch == ')') --depth;
            continue;
        }
        if (ch == '%') { endToken(); comment = true; continue; }
        if (ch == '(') { endToken(); depth = 1; continue; }
        if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t' || ch == '[' || ch == ']') { endToken(); continue; }
        token += ch;
    }
    // Handles a last operator that has no whitespace after it.
    endToken();
    return errors;
}
