// The thermocouple port correction: a straight line through a port's
// deviations from the calibrator gives its new slope and offset.
#pragma once

#include "common/Variant.h"

#include <QString>

#include <cstdint>

namespace modTcCal {

// One point of the table: the commanded temperature, then the raw and the
// corrected deviation of Tr, Ts and Tt (measured minus commanded).
struct TcCalPoint {
    float cmdTemp = 0.0f;
    float raw[4] = {0, 0, 0, 0};        // by TcTypes 1..3
    float corrected[4] = {0, 0, 0, 0};
};

// Port (TcTypes 1 Tr, 2 Ts, 3 Tt) on A/D channel ch over points 1..n of
// table (index 0 unused). Fills the port's corrected column and meanAfter;
// with store, writes the new slope and offset into the scale table. text is
// empty on success.
void ProcessTcCalData(int16_t port, int16_t ch, int16_t n, TcCalPoint* table, float& meanAfter, bool store,
                      QString& text);

} // namespace modTcCal
