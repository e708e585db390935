// Number texts of the data-file columns that need no server state, so the
// model mathematics can use them on its own.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <cstdint>

namespace modNumeric {

// The number text right-aligned in width characters with one trailing blank;
// a longer text of a value below 1 is cut from its decimal point on, a longer
// text of a larger value gives up decimals. Negative numbers keep their sign,
// and no value loses its leading digits. Width blanks on an error.
QString AlignNumText(const QString& text, int16_t width);
// Four significant digits (decimals for a zero value), aligned to width when
// width is 1..127 and the text is shorter.
QString FormatSigFig(const Variant& value, int16_t& decimals, int16_t& width);

} // namespace modNumeric
