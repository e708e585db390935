// Power and surge pulses, the pulse power switch, the result classification,
// the periodic power check of the steady-state engines and small power
// routines.
#pragma once

#include "server/io/ops/PulseData.h"

#include <QString>
#include <cstdint>

namespace modOps {

// One power pulse with its junction samples (TjSampleTable row
// HeatActiveSenseCh). True for a good pulse, which may still carry notes in
// errMsg. failKind 1/2/3 from the preload step, overLimit from the supply
// check, samplingNotDone when the failure was a scan time-out. A duration
// below 0.005 s, a current outside 0..CurrHi, or junction sampling without
// samples or interval is refused (noPulse 1) before anything is switched.
// Every exit, an error included, leaves the pulse power off and D/A 0 and 1
// at 0 V.
bool Pulse(PulseData& pd, int32_t& failKind, bool& overLimit, bool& samplingNotDone, QString& errMsg);
// One surge (no junction samples); the same refusals of duration and
// current, the same guarantee on every exit.
bool SurgePulse(PulseData& pd, bool& overLimit, QString& errMsg);

// Pulse current on (current command, power stage, preload) or off (power
// stage off, D/A 0 to 0 V with bForceZero as its force flag, D/A 1 to 0 V).
void SwitchPulsePower(bool& bOn, float iCmdVolts, bool& bForceZero);
// SwitchPulsePower off, not forced.
void SwitchPulsePowerOff();

// bSet: PPParamSaveFlag := value; else PPParamSaveFlag := PPParamSaveFlag And value.
void SetPPParamSave(bool& value, bool& bSet);
// After a good pulse: 0 good, 1 power tripped, 2 no pulse, 4 current
// oscillation, 5 power below 5 mW.
// (With 5, errMsg says what the device is: shorted, open, or neither.)
void ClassifyPulseResult(PulseData& pd, int16_t& code, QString& errMsg);
// What the device of a pulse of that set current that took no power is, from
// the port reads of the pulse: shorted (the current flows with no voltage
// across it), open (no current flows) or neither.
QString PowerlessDeviceText(float setAmps);
// 2 on the "K7.1" variant at a 10 A limit without booster, else 1.
int16_t GetAnalyzerType();

// One power check and correction step of a running resistance or heating
// test; status is an RTErrCodes value (0 all right).
void MonitorPower(int16_t nSamples, bool checkSupply, float target, float& power, float& tjTarget,
                  float& daVolts, int32_t& status, QString& errMsg);

// Reference-thermocouple fault: releases the relay in a calibration test,
// sounds the alarm and returns the fault text.
QString TrFaultAbort();
// Analyzer power off, radiometer closed, boosters shut down.
void PowerDownAll();
// The fixed D/A, line and scan sequence the checkout times.
void RunDoutSpeedTest();
// Sets the serial wind tunnel to a flow (units 0 ft/min, 1 m/s).
void SetSerialWindSpeed(float flow, int16_t units);

} // namespace modOps
