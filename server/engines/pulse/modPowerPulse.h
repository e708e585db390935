// The power pulse module shared by the pulse and surge engines.
#pragma once

#include "common/Variant.h"

#include <QString>

namespace modPowerPulse {

// Stores the operator's preload as the pulse engine's preload limit.
void SetPreloadLimit(const Variant& preload);

// Looks the stored pulse-parameter table up for a column near amps and, on a
// match, takes its preload and servo gain (all of them with bUpdate, else
// only where the present ones are unusable). "" when found, else the reason.
QString PPParamDataStatus(float amps, bool& bUpdate);
// Empties the stored pulse-parameter table unless a match is held and force
// is clear; returns the found flag.
bool ResetPPParamTable(bool& force);
// Takes the setup's pulse current as the working current and re-arms the
// trial pulses.
void UpdatePulseMagnitude();

// Appends lines 0.. up to the first empty one (at most line 20) of the
// preload adjustment to PPpre.txt in the current setup's pulse folder, which
// starts anew once it is over 50,000 bytes; then empties the lines. Nothing
// is written when line 0 is empty. errMsg is set on failure, and the lines
// are then kept.
void WritePPPreloadLog(VBArray& lines, QString& errMsg);
// The relay driver of the bin the last device was sorted into, as a plain
// integer ("0" when none).
QString GetSortBinText();

} // namespace modPowerPulse
