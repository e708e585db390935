#pragma once
// Font faces named by the graphs ("Arial", "Courier New") are drawn with the
// metric-compatible Liberation faces, so a chart lays out the same everywhere.
#include <QString>

namespace ChartFonts {
// Registers the substitutions once per process; cheap to call again.
void Install();
// The face the chart layer actually asks for when a graph names `face`.
QString Resolve(const QString& face);
}
