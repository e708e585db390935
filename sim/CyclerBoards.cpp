/*
 * Stands in for data-acquisition boards: the digital board keeps port directions and output values
 * in memory, and the temperature board answers from stored or live values converted to the asked
 * scale.
 */
#include "sim/CyclerBoards.h"

namespace Sim {

int CyclerDioBoard::DConfigPort(int port, int direction) {
    const int i = port - FIRSTPORTA;
    if (i < 0 || i > 3) return BADPORTNUM;
    if (failConfig) return USBCOMMERR;
    // The stored output survives a change of direction, so a port turned to input and back shows
    // its earlier value.
    dir_[size_t(i)] = direction;
    return NOERRORS;
}

int CyclerDioBoard::DOut(int port, uint16_t value) {
    const int i = port - FIRSTPORTA;
    if (i < 0 || i > 3) return BADPORTNUM;
    if (dir_[size_t(i)] != DIGITALOUT) return NOTDIGITALCONF;
    // The first two ports have eight lines and the last two four, 24 in all; 0xFF written to a
    // four-line port is kept as 0x0F.
    out_[size_t(i)] = uint16_t(value & (i >= 2 ? 0x0F : 0xFF));
    return NOERRORS;
}

int CyclerDioBoard::DIn(int port, uint16_t* value) {
    const int i = port - FIRSTPORTA;
    if (i < 0 || i > 3) return BADPORTNUM;
    *value = dir_[size_t(i)] == DIGITALIN ? 0 : out_[size_t(i)];
    return NOERRORS;
}

int CyclerDioBoard::Direction(int port) const {
    const int i = port - FIRSTPORTA;
    return i < 0 || i > 3 ? 0 : dir_[size_t(i)];
}

uint16_t CyclerDioBoard::Output(int port) const {
    const int i = port - FIRSTPORTA;
    return i < 0 || i > 3 ? 0 : out_[size_t(i)];
}

int CyclerTempBoard::TIn(int chan, int scale, float* value, int) {
    if (chan < 0 || chan > 7) return BADTEMPCHAN;
    if (fail) {
        *value = -9999.0f;
        return OPENTHERMOCOUPLE;
    }
    double t = temps[size_t(chan)];
    // The stored temperature stays in t unless the callback overwrites it.
    if (live) live(chan, &t);
    if (scale == FAHRENHEIT) t = t * 9.0 / 5.0 + 32.0;
    else if (scale == KELVIN) t += 273.15;
    *value = float(t);
    return NOERRORS;
}

} // namespace Sim
