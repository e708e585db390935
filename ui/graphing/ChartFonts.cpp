/*
 * Holds the same two face mappings twice, in Qt's substitution table and in a direct lookup, so a
 * change to one must be made in the other.
 */
#include "ui/graphing/ChartFonts.h"

#include <QFont>

namespace ChartFonts {

void Install() {
  // The initialiser of a function-local static runs on the first call only, even when threads
  // race.
  static const bool done = [] {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    return true;
  }();
  (void)done;
}

QString Resolve(const QString& face) {
  // Case is ignored, so "ARIAL" also gives Liberation Sans.
  if (face.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Sans");
  if (face.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Mono");
  return face;
}

}  // namespace ChartFonts
