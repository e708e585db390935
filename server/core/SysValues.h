// The system parameters and the current device type as the instrument layers
// read them: a missing or non-numeric item reads as 0.
#pragma once

namespace SysValues {

double SysParam(int item);
// Analyzer mode 1 or 2: fixed readings, the board is not touched.
bool DemoMode();
// A booster current is configured (kSP_BoosterCurr above 0).
bool Booster();
// Device type of the current setup (setup item 1).
int DevType();

} // namespace SysValues
