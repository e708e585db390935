// The faces the pages name ("MS Sans Serif" 8 pt and the like) are drawn with
// the metric-compatible Liberation faces. The chart faces come from ChartFonts.
#pragma once

#include <QFont>

namespace FormFonts {
// Registers the substitutions once per process (also the chart faces).
void Install();
// The pages' default font: "MS Sans Serif" 8 pt.
QFont PageFont();
// A font of a face and point size as the pages name it (bold optional).
QFont Font(const QString& face, double points, bool bold = false);
}
