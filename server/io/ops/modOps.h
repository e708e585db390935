// Instrument operations (modOps): D/A outputs and the current-command
// conversion, device-type flags, temperature reads, and the pulse power
// switch. The register half of modOps is in server/io/daq/modOpsRegisters.h.
#pragma once

#include "server/io/daq/modOpsRegisters.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace modOps {

enum DAChannels { kDAChCurrentCmd = 0, kDAChPreload = 1, kDACh2 = 2, kDANumChannels = 3 };

// The booster's current limit for a current command, supplied by the
// serial-device layer (SetBoosterCurrentLimit, not forced); without it no
// booster limit is set.
std::function<void(float amps)>& BoosterCurrentLimitHook();

// Writes a D/A channel (0 current command, 1 preload, 2 spare) through the
// cache; raises VBError (source "modOps.SetDA").
void SetDA(float value, int16_t channel, bool& force);
// The current-command factor k (D/A volts per ampere) and the D/A range.
float GetDARange(float& maxVolts, float& minVolts);
// toAmps False: volts from amps; True: volts clamped into the D/A range, then amps.
void ConvertICmd(float& volts, float& amps, bool& toAmps);

// The six flags of the current device type, and the power weights and basal
// preload that follow from them.
void LoadDevTypeFlags();
// The row text of a device type (0..12) in the device-type table.
QString DevTypeRow(int devType);

// A/D volts to engineering units.
float ScaleChannelRead(int16_t channel, float volts);
// One averaged read of a thermocouple channel (0 Ts, 3 Tr, 4 Tt) in degC.
bool GetTempRead(int16_t channel, float& temp, QString& msg, bool& fast);

// Pulse current on (current command, power stage, preload) or off.
void SwitchPulsePower(bool& bOn, float iCmdVolts, bool& bForceZero);
// SwitchPulsePower off, not forced.
void SwitchPulsePowerOff();

} // namespace modOps
