// Steady-state reads of the analyzer: the port values and thermocouples of
// one averaged scan (GetResistPower), and the junction temperature of every
// active sense channel (GetResistReads). Both demonstration modes of the
// analyzer are served without touching the board.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modOps {

// Averages numReads scans of A/D channels 0..6, readPeriod seconds apart
// (raised to 0.00001 s), into PortReads; with bPerRead also fills rows 1..4
// of PowerReadTable and runs the current filter. False with errMsg set (and
// logged) on failure.
bool GetResistPower(int32_t numReads, const Variant& readPeriod, bool bPerRead, QString& errMsg);

// Junction reads of the active channels (activeCh(ch) <> 0, ch 1..8). Normal
// mode fills tj, vj and noise from the measurement-delay extrapolation (with
// calOffset read); recal mode (bRecal) fills vj with the mean junction voltage
// and tj with the channel's new calibration offset. errMsg is written only by
// a failing channel (or the radiometer); the other channels are still
// read. The arrays are Single arrays indexed 1..8 (activeCh Integer).
void GetResistReads(VBArray& tj, VBArray& vj, VBArray& calOffset, VBArray& noise, int16_t mdMode,
                    VBArray& activeCh, QString& errMsg, bool& bRecal, bool& bInvertPostPower);

// RMS deviation (degC) of samples(ch, i) from the measurement-delay fit that
// starts at startIdx, over its fit window.
float StdDev(VBArray& samples, int16_t& ch, int32_t& startIdx);

} // namespace modOps
