// Conversion functions of the VB runtime: CStr/Str, CInt/CLng/CSng/CDbl/CBool/
// CDate, Round, Int, Fix, Val, Hex, Oct, IsNumeric. Numbers are written and read
// in the C locale ("." as the decimal point), with the texts of the
// English (United States) settings the programs require for dates and times.
#pragma once

#include "common/Variant.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace VB {

// Base of the error numbers a program raises for its own errors.
inline constexpr int32_t vbObjectError = -2147221504;

// ---- number text ---------------------------------------------------------
// The general text form: up to `digits` significant digits (15 for a Double,
// 7 for a Single), no trailing zeros, exponent form (1.5E-05, 1E+16) when the
// decimal exponent is below -4 or at least `digits`. -0 gives "0".
// withLeadingZero = false drops the "0" before the point (Str and Print #).
QString NumberText(double v, int digits, bool withLeadingZero = true);
QString DoubleText(double v);   // CStr of a Double
QString SingleText(float v);    // CStr of a Single

// CStr: Empty -> "", Null -> error 94, Boolean -> "True"/"False", Date -> the
// general date form (m/d/yyyy h:nn:ss AM/PM; date or time alone when the other
// part is zero), numbers as above.
QString CStr(const Variant& v);
// Str: a number with a blank (non-negative) or "-" in front, no leading zero
// before the point (Str(0.5) = " .5"); Null gives Null in VB, here error 94.
QString Str(const Variant& v);

// Integer conversions round halves to even and raise error 6 out of range.
int16_t CInt(const Variant& v);
int32_t CLng(const Variant& v);
float CSng(const Variant& v);       // error 6 beyond the Single range
double CDbl(const Variant& v);
bool CBool(const Variant& v);       // "True"/"False" any case, or a number
uint8_t CByte(const Variant& v);
double CDateNumber(const Variant& v);  // CDate as the date number
QDateTime CDate(const Variant& v);

// Round(x, digits) with halves to even on the scaled value (Round(2.5) = 2).
double Round(double x, int digits = 0);
double Int(double x);   // largest whole number <= x
double Fix(double x);   // whole part, toward zero
// Banker's rounding to a whole number (the rounding of CInt/CLng).
double RoundHalfEven(double x);

// Val: blanks, tabs and line feeds are ignored; reads an optional sign,
// digits with one point and an exponent (E or D), or &H/&O radix numbers;
// stops at the first other character. Error 6 when the number is too large.
double Val(const QString& s);

QString Hex(int64_t v);   // upper-case hexadecimal of a Long (negative as 32 bits)
QString Oct(int64_t v);

// The numeric text rules of CDbl: surrounding white space, a sign before or
// after the number, parentheses for negative, "$", thousands separators ",",
// decimal point ".", exponent E/D, &H/&O. Empty optional when not a number.
std::optional<double> ParseNumber(const QString& s);
bool IsNumeric(const Variant& v);

// Date texts: m/d/yyyy, yyyy-mm-dd, mm-dd-yyyy, month names ("Dec 5, 2026",
// "5 December 2026"), optionally followed (or alone) by a time h:nn[:ss] with
// AM/PM. Empty optional when not a date.
std::optional<double> ParseDate(const QString& s);
bool IsDate(const Variant& v);

// Date parts of a date number, the time rounded to the nearest second as the
// date texts show it (23:59:59.6 is midnight of the next day).
struct DateParts {
    QDate date;
    int hour = 0, minute = 0, second = 0;
};
DateParts SplitDate(double oa);
QDateTime DateFromNumber(double oa);
double DateSerial(int year, int month, int day);
double TimeSerial(int hour, int minute, int second);

}  // namespace VB
