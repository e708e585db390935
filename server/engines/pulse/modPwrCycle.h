// The power-cycling module: power settings of the cycled devices.
#pragma once

namespace modPwrCycle {

// Sets the supply voltage of the power-cycle setup from the system
// parameters of the power device in use.
void SelectSupplyVoltage();

} // namespace modPwrCycle
