// Safety, supply and connection checks: external supply, booster interlocks,
// the 2-terminal voltage limit, port currents and ranges, servo oscillation
// and blown port fuses. Every stop leaves the power stage off (and for a
// blown fuse the analyzer power off) before its text is returned.
#pragma once

#include <QString>
#include <cstdint>

namespace modOps {

// Result codes of CheckRanCon.
enum RanConResults : int32_t {
    kRanConOk = 0, kRanConReadFailed = 1, kRanConNoSupply = 2, kRanConOscillation = 3,
    kRanConFuseBlown = 4, kRanConError = 5, kRanConInterlockOpen = 6
};

// Mode 1 power-on check, mode 0 calibration read check.
void CheckRanCon(int16_t mode, int16_t nSamples, bool checkSupply, int32_t& result, QString& msg,
                 int32_t& warnLevel, QString& warnText);
// Empty when the external supply is present; else the error text.
QString CheckExtSupply(bool& powerStage);
// True = closed. A failed read counts as open.
bool CheckInterlocks(QString& msg, bool& readFirst, bool& onePass);
QString InterlockFaultMsg();
// True = no supply, or the 2-terminal voltage limit exceeded (msg set).
bool Check2TermVoltage(QString& msg);
bool NoPortCurrent();
bool IportVoltageLow();
bool DetectCurrentOscillation(int16_t nSamples);
// True = fuse fault (msg set, hardware safe, analyzer power off).
bool CheckFuses(int16_t channel, QString& msg);
QString FuseFaultMsg(int16_t channel);
// Starts a new count of suspicious fuse readings; called when a test starts.
void ResetFuseSuspicion();
void AutoServoGain(int16_t& gaveUp, int16_t& status, QString& msg);
void StepDownServoGain(int16_t& row, bool& stepped, int16_t nSamples, int16_t& aborted);
QString OscillationAbort(bool& quiet);
bool CheckActiveChannels(int16_t& test, QString& msg);

} // namespace modOps
