// The font-metric (AFM) reader of the PDF writer on any bytes: the font is
// taken or refused, and every width it gives is a finite number of points,
// below 10^6 font units for each character.
#include "FuzzTarget.h"

#include "common/VBError.h"
#include "ui/pdf/PDFPrinter.h"

#include <QDir>

#include <cmath>

namespace {

QString gFonts;

void Init() {
    gFonts = kestrel::fuzz::Root() + "/Fonts";
    QDir().mkpath(gFonts);
}

void FuzzOne(const uint8_t* data, size_t size) {
    kestrel::fuzz::WriteInput(QStringLiteral("Fonts/Helvetica.afm"), data, size);
    try {
        PDFPrinter pdf;
        pdf.PDFLoadAfm(gFonts);
        const QString text = QStringLiteral("Tj 25.5 \u00B0C W/K");
        const double w = pdf.PDFGetStringWidth(text, QStringLiteral("Helvetica"), 10);
        kestrel::fuzz::FuzzCheck(std::isfinite(w) && std::fabs(w) < 1e6 * 10 / 1000 * text.size(),
                                 "a text width out of all proportion");
    } catch (const VBError&) {
    }
}

} // namespace

KESTREL_FUZZ_TARGET(fuzz_afm, Init, FuzzOne)
