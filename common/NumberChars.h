// Number texts of the programs at the level of characters. Every number the
// programs write or read as text goes through the two primitives below, which
// always use the C locale's form (the point, no thousands separator), so the
// C library's number locale (LC_NUMERIC, LC_ALL) never changes a number.
//
// On top of them, for writers of many numbers (a samples file of hundreds of
// thousands of lines): the texts of NumberText and PrintText written straight
// into a caller's buffer, with no text object made per number.
#pragma once

namespace VB {

// Room a number's text needs at most.
inline constexpr int kNumberCharsMax = 40;

// printf's "%.*e" in the C locale, [-]d.ddde[+-]dd: v (finite) rounded to
// `decimals` digits after the point (0 to 30), written to out, which has
// room for kNumberCharsMax characters; returns the end (nothing is
// terminated).
char* ScientificChars(char* out, double v, int decimals);

// The value of the decimal number text [first, last) as strtod reads it in
// the C locale: an optional sign, digits with at most one ".", an optional
// exponent (e or E, an optional sign, digits). Beyond the range of a Double
// it is an infinity of its sign, below the smallest one a zero of its sign.
// The caller hands over exactly such a text; anything else reads as 0.
double DecimalValue(const char* first, const char* last);

// NumberText(v, digits, withLeadingZero) written to out; returns the end.
char* NumberChars(char* out, double v, int digits, bool withLeadingZero = true);

// PrintText of a Double (" 1.5 ", "-2 ") written to out, which has room for
// kNumberCharsMax + 2 characters; returns the end.
char* PrintDoubleChars(char* out, double v);

}  // namespace VB
