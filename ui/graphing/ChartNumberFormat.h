#pragma once
// Number formats of chart labels and values ("#,##0.###", "0.##E-0",
// "###0.00" ...): digit placeholders 0 and #, a decimal point, a thousands
// comma in the integer part, and an exponent part E- / E+ / e- / e+.
// Trailing optional decimals are dropped together with the point.
#include <QString>

namespace ChartNumberFormat {
QString Format(double value, const QString& pattern);
}
