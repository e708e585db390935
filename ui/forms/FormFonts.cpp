/*
 * Maps the faces that pages name to Liberation faces through Qt's font substitution table, and
 * builds fonts that rely on it.
 */
#include "ui/forms/FormFonts.h"

#include "ui/graphing/ChartFonts.h"

namespace FormFonts {

void Install() {
    // The initialiser runs on the first call only; calling Font from inside it would re-enter
    // Install.
    static const bool done = [] {
        ChartFonts::Install();
        const QString sans = QStringLiteral("Liberation Sans");
        for (const char* face : {"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Verdana", "Small Fonts"})
            QFont::insertSubstitution(QString::fromLatin1(face), sans);
        QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
        QFont::insertSubstitution(QStringLiteral("MS Serif"), QStringLiteral("Liberation Serif"));
        return true;
    }();
    (void)done;
}

QFont PageFont() { return Font(QStringLiteral("MS Sans Serif"), 8); }

QFont Font(const QString& face, double points, bool bold) {
    // Lets a font be requested before any form exists.
    Install();
    QFont f(face);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace FormFonts
