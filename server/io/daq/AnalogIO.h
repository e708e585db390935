// Discovery of a board's analog channels.
#pragma once

#include <QString>
#include <cstdint>

namespace AnalogIO {

// kind 1 A/D, 2 D/A: the number of channels (0 with errText on a failed
// query); resolution and a valid range code of the kind.
int16_t FindAnalogChannels(int32_t board, int16_t kind, int16_t& resolution, int16_t& range,
                           int16_t& defaultChannel, int16_t& trigType, QString& errText);
QString AnalogIOErrText(int code);

} // namespace AnalogIO
