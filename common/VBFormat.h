// VB's Format function for numbers, dates and times, in the C locale with the
// texts of the English (United States) settings.
//
// Number patterns: 0 and # digit placeholders, "." decimal point, "," thousands
// separator (between integer placeholders) or scaling by 1000 (right before the
// point or at the end), % (times 100), E+ E- e+ e- scientific, literal
// characters, "quoted" and \escaped literals, up to four sections separated by
// ";" (positive; negative; zero; Null). Halves round away from zero on the
// decimal digits of the value (15 significant digits of a Double, 7 of a
// Single), so Format(2.675, "0.00") = "2.68".
//
// Date patterns: d dd ddd dddd ddddd dddddd, w ww, m mm mmm mmmm (minutes after
// h or hh), q, y yy yyyy, h hh, n nn, s ss, ttttt, c, AM/PM am/pm A/P a/p AMPM,
// "/" and ":" separators.
//
// Named formats: General Number, Currency, Fixed, Standard, Percent,
// Scientific, Yes/No, True/False, On/Off, General Date, Long Date, Medium Date,
// Short Date, Long Time, Medium Time, Short Time.
#pragma once

#include "common/Variant.h"

#include <QString>

namespace VB {

// Format(value, pattern). An empty pattern gives the text of CStr (without
// Str's leading blank). Null gives the fourth section or an empty text.
QString Format(const Variant& value, const QString& pattern = QString());

// Month and weekday names of the US settings (1-based).
QString MonthName(int month, bool abbreviate = false);
QString WeekdayName(int weekday, bool abbreviate = false);   // 1 = Sunday

}  // namespace VB
