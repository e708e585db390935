// The JPEG reader of the PDF writer on any bytes: the picture's size is read
// or the file is refused (size 0, with the writer's message), never a crash
// and never a size out of the JPEG range.
#include "FuzzTarget.h"

#include "common/VBError.h"
#include "ui/pdf/PDFPrinter.h"

#include <cmath>

namespace {

void Init() {}

void FuzzOne(const uint8_t* data, size_t size) {
    const QString path = kestrel::fuzz::WriteInput(QStringLiteral("picture.jpg"), data, size);
    try {
        PDFPrinter pdf;
        const double w = pdf.PDFImageWidth(path);
        const double h = pdf.PDFImageHeight(path);
        kestrel::fuzz::FuzzCheck(w >= 0 && w <= 65535 && h >= 0 && h <= 65535, "a picture size out of range");
    } catch (const VBError&) {
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_jpeg, Init, FuzzOne)
