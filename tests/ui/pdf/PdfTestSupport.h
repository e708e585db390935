// Shared helpers of the PDF writer tests: a temporary data root, scripted
// message boxes and document opener, the external checkers (qpdf, pdftotext,
// pdftoppm) and a small reader of the writer's uncompressed output.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct ShownMessage {
    QString prompt;
    int buttons = 0;
    QString title;
};

class PdfTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Path of a file in the test's temporary folder.
    QString Path(const QString& name) const;
    // The font folder of the program folder (the copied AFM files).
    static QString FontDir();

    QList<ShownMessage> messages;
    QStringList opened;
    QTemporaryDir tmp;
};

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// Runs a program; returns its exit code (−1 when it could not start) and
// collects its standard output and error.
int RunTool(const QString& program, const QStringList& args, QString* output = nullptr);
// qpdf --check must pass without warnings.
::testing::AssertionResult PassesQpdfCheck(const QString& pdf);
// The text pdftotext gives back; raw: in the order of the content stream.
QString PdfText(const QString& pdf, bool raw = false);

// Page k (1-based) rendered by pdftoppm at `dpi` (72: one pixel per point).
QImage RenderPage(const QString& pdf, int k = 1, int dpi = 72);
// Dark pixels (grey below 128) in a rectangle of an image.
int DarkPixels(const QImage& img, const QRect& area);
// Where a content stream breaks the path grammar: any operator between the
// start of a path (m, re) and its painting operator other than the path
// construction operators. Empty when the stream keeps it.
QStringList PathGrammarErrors(const QByteArray& content);

// The content stream of page k (1-based) of a document written by the writer.
QByteArray PageContent(const QByteArray& pdf, int k);
// The lines (CR LF split) of a text.
QList<QByteArray> Lines(const QByteArray& text);
// The text of object n ("n 0 obj" up to "endobj").
QByteArray ObjectText(const QByteArray& pdf, int n);
// The BaseFont of resource /F<n>.
QByteArray BaseFontOf(const QByteArray& pdf, int n);
// Number of the font named in the first "/F<n> ... Tf" line of the text.
int FirstFontNumber(const QByteArray& content);

// A JPEG made with Qt's writer: w × h pixels, colour or grey.
QByteArray MakeJpeg(int w, int h, bool grey = false);
