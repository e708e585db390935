// The power-progress array both test engines raise with their power
// progress events and store with each test's graph data, and the signed
// fixed-width numbers of the resistance columns.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modProgress {

// 1 the delta-Vj sense flag, 2 the active sense channel, 3 (1 a copy of
// portReads, 2 a copy of samples, 3 the sample count, 4 the interval in s).
// On an error: Empty, with the error's description in errmsg.
Variant PackProgressData(const Variant& portReads, const Variant& samples, int16_t count, float interval,
                         QString& errmsg);
// The six-column text of |x| with the minus sign in place of a leading blank.
QString FormatSignedValue(float x);

} // namespace modProgress
