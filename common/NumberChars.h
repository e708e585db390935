// Number texts of the VB runtime written straight into a caller's buffer,
// for writers of many numbers (a samples file of hundreds of thousands of
// lines): the same characters as NumberText and PrintText, with no text
// object made per number.
#pragma once

namespace VB {

// Room a number's text needs at most.
inline constexpr int kNumberCharsMax = 40;

// NumberText(v, digits, withLeadingZero) written to out; returns the end.
char* NumberChars(char* out, double v, int digits, bool withLeadingZero = true);

// PrintText of a Double (" 1.5 ", "-2 ") written to out, which has room for
// kNumberCharsMax + 2 characters; returns the end.
char* PrintDoubleChars(char* out, double v);

}  // namespace VB
