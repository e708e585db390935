// Fixed shapes of numbers on the pages and in axis labels (a reading, a fixed
// count of digits, a six-character label of significant digits, a number with
// a sign column), copies of the arrays the server sends, and the calibrated
// sense channels of a setup.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <array>
#include <cstdint>

namespace modNumFormat {

// "0.000" for 1 or less, "###0.0" above 1.
QString FormatReading(float value);
// The shortest text padded with zeros (a point added when needed) or cut on
// the right to n digits; sign and point not counted.
QString FormatToDigits(const Variant& value, int16_t digits);
// A right-aligned label of at most 6 characters for values up to 31000.
QString FormatSigFigs(const Variant& value, int16_t digits);
// d decimals, halves up in magnitude, "-" or " " in front; no point for d = 0.
QString FormatDecimals(const Variant& value, int16_t decimals);

// Copies elements 1..UBound of a one-dimensional array into a new array with
// the source's bounds (element 0 stays Empty). A source that is no array
// leaves the destination as it is. Errors go to the error box.
void TransferArray(const Variant& source, Variant& destination);
// The same for two dimensions: elements (1..UBound1, 1..UBound2).
void Transfer2DArray(const Variant& source, Variant& destination);

// flags(1..8) = the channel's slope (cal(channel, 1)) is a number other than
// 0; True when any is set. Entry 0 is not used.
bool GetCalibratedChannels(const Variant& cal, std::array<bool, 9>& flags);

}  // namespace modNumFormat
