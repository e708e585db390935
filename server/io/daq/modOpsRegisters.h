// The analyzer's registers and hardware states (the register half of modOps):
// sequences of bank-0 states played as one digital scan, the serial register
// protocol, the servo-gain counter, range lines, power stage, analyzer
// supplies, the safe state and the preparation of a test.
//
// The writers have no error handler of their own: errors of the digital
// layer reach their callers unchanged.
#pragma once

#include "server/io/daq/modRegistersState.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

namespace modOps {

// A sequence of up to 33 bank-0 states (lines 0..7).
using DoutStack = std::array<std::array<bool, 8>, 33>;

RegistersState& Regs();

// The booster and radiometer steps of PrepTestHardware, supplied by
// the serial-device layer. Without a booster step there is no booster to set
// up; without a radiometer step an LED-Compensated device cannot be
// prepared.
struct TestHardwareHooks {
    std::function<bool(QString& errMsg)> setupBooster;             // Setup488Booster
    std::function<bool()> radiometerOpen;                             // already open?
    std::function<bool(QString& serial, QString& errMsg)> prepRadiometer;   // PrepSpectriLightErr
};
TestHardwareHooks& Hooks();

// ---- sequences ----
void WriteBoolArr(DoutStack& stack, int16_t& stepCount, int16_t& line, int16_t& value);
void SendDoutStack(DoutStack& stack, int16_t& stepCount);
// One data bit and one clock pulse (three steps).
void ClockBit(DoutStack& stack, int16_t& stepCount, int16_t bit);

// ---- registers ----
void SetServoGain(int16_t& highMin);
void SelectRelay(int16_t relay, int16_t asPattern, int16_t asRawByte);
void WriteRelayRegister(int16_t value);
int16_t SelectSenseChannel(int16_t channel);
void SetSenseRegister(bool& force);
void SetDeviceConfig(int16_t mode, bool& force);
void SetCompliance(int16_t hi, int16_t& store);
void EnableFuseChecks(int16_t& enable, int16_t& store);
void SetForceRewrite(int16_t& value);

// ---- static lines and states ----
void SetAnalyzerPower(int16_t on);
void SetPowerStage(int16_t enable);
// With force, bank 1 is written even when its image already holds the state
// (the power-off paths that must not depend on the image).
void SetPowerStage(int16_t enable, bool force);
void SetServoLine(int16_t hold, int16_t& keep2Term);
void SetTermModeLine(int16_t& force);
void SetPulseModeLine(int16_t& forceOff);
void SetPowerEnableLine(int16_t value);
void SetPwrCtrlModeLine(int16_t value);
void SetBoosterLine();
void RangeShift(int16_t& channel, bool& hi);
void ShiftToHiRange(int16_t channel);
void ShiftToLoRange(int16_t channel);
void ResetDoutBanks();

// The steps of a switch-off: each step is tried whatever the steps before it
// did, and what could not be switched is named in one error at the end.
class SafeSteps {
public:
    // Runs one step; a failure is noted under what (once per name).
    void Step(const char* what, const std::function<void()>& step);
    bool Failed() const { return !mFailed.isEmpty(); }
    // "The analyzer could not be put in its safe state: <names> not switched
    // (<first failure>)".
    QString Text() const;
    // Raises Text() with the layer's error number and source when a step failed.
    void RaiseIfFailed(const QString& source) const;

private:
    QStringList mFailed;
    QString mFirst;
};

// The safe state: the current command to no current first (written even when
// the output cache holds it), the preload, the power stage, the supply lines,
// the relay driver and the current ranges, then (mode 1) the sense, servo,
// device-configuration and sense-channel registers. Every step is tried
// whatever fails; one error names what could not be switched, and the safe
// state stays pending until one completes.
void SetSafeState(int16_t mode);
// SetSafeState's steps, adding to steps.
void SafeStateSteps(int16_t mode, SafeSteps& steps);
// A safe state that could not be completed stays pending; every write to the
// board's outputs first calls this, which completes it (raising, so that the
// write is not made, while it still cannot be).
void CompletePendingSafeState();
// The first write to the outputs that failed in the present test (the
// library's text), cleared as it is taken; "" when none did. A run that a
// write failed in ends with it, also when a safe state covered the failure.
QString TakeWriteFailure();
// The safe state for the end of a run: never raises. When a step could not be
// switched the error is logged and handed to tell (the engine's message to
// its client; a failing tell is ignored); the result is its text, or "".
QString SafeStateOrTell(int16_t mode, const std::function<void(const QString&)>& tell);
// The power off at an end of a run that keeps the rest of the set-up: the
// current command to no current and the power stage off, each written
// whatever the caches hold. When either fails, the whole safe state follows
// (SafeStateOrTell with tell); the result is its error, or "".
QString PowerOffOrSafeState(const std::function<void(const QString&)>& tell);
void InitDeviceSetup();
bool PrepTestHardware(QString& errMsg);
void SetLastReadTime();
float GetLastReadTime();

} // namespace modOps
