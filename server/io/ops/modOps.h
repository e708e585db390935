// Instrument operations (modOps): D/A outputs and the current-command
// conversion and correction, device-type flags and device power, the pulse
// power switch; with the preload adjustment, the safety checks and the
// temperature reads in their own headers, included here so callers include
// one header. The register half of modOps is in server/io/daq/modOpsRegisters.h.
#pragma once

#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOpsPreload.h"
#include "server/io/ops/modOpsSafety.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/ops/modOpsPulse.h"

#include "interface/generated/Enums.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace modOps {

enum DAChannels { kDAChCurrentCmd = 0, kDAChPreload = 1, kDACh2 = 2, kDANumChannels = 3 };
// The power-control modes of the type library.
using ::PwrCtrlModes;
using ::kPwrCtrlPanelPot;
using ::kPwrCtrlAutoCurr;
using ::kPwrCtrlAutoWatt;
using ::kPwrCtrlAutoTj;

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

// One step of the current-command correction towards target (amperes in
// auto-current mode, watts otherwise); daVolts is updated and written. A
// failure is logged and puts the hardware in the safe state (LogOpError);
// its text is the result ("" when the step succeeded), so that the running
// test ends rather than commanding the current again.
QString CorrectDA(float target, float& daVolts, float& measuredPower);
// Device power in watts from PortReads by the device type.
void CalcDevicePower(float& power);
// The default servo gain of the device type (forced, or when none is set).
void SetDefaultServoGain(bool& force);
// Hi compliance when the channel's junction voltage can exceed 1.9 V.
void AutoCompliance(int16_t channel);
// Logs "Error in " + procName + ": " + description and puts the hardware in
// the safe state; the result is the logged text.
QString LogOpError(const QString& description, const QString& procName);

// Pulse current on (current command, power stage, preload) or off.
void SwitchPulsePower(bool& bOn, float iCmdVolts, bool& bForceZero);
// SwitchPulsePower off, not forced.
void SwitchPulsePowerOff();

} // namespace modOps
