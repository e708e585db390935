// Processing of the power scan of a pulse or surge into port values and
// device power, the preload adjustment of the first pulses, and the
// external-supply limits every power read ends with.
#pragma once

#include "common/Variant.h"
#include "server/io/ops/PulseData.h"

#include <QString>
#include <cstdint>

namespace modOps {

// raw: rows 1..5 (Vport V, Vport I, Iport V, Iport I, servo) by reads 1..n,
// volts as read, oldest first. failCode: 0, or 1 no current flow, 2 current
// not responding to preload, 3 preload log not written. overLimit: the supply
// check tripped. bShort: the pulse is shorter than 0.055 s.
void ProcessPowerReads(VBArray& raw, PulseData& pd, int32_t& failCode, bool& overLimit, QString& errMsg,
                       bool& bShort);
// The same for a surge record: averages the current plateau.
void ProcessSurgePowerReads(VBArray& raw, PulseData& pd, bool& overLimit, QString& errMsg);
// Empty while the external supply is within its limits (and always with a
// booster); else stops the power and returns the reason.
QString Check50VCurrentLimit();
// The voltage drop of the Iport shunt path at a current (0.04048 ohm).
float IportDropVolts(float& iportAmps);

} // namespace modOps
