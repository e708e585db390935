// The data-acquisition board layer: board detection, port set-up, buffers,
// background operations, the analyzer power check, the cycler's temperature
// module; the digital-line image and its writers; analog output, the A/D
// scans and their collection.
//
// Error convention: routines that raise throw VBError with number
// kDasErrNumber; each routine on the way appends "." + its name to the source
// (which starts as "modMCcalls"). The Boolean routines with an error text
// (InitDAS, InitializeMCDIO, CheckAnalyzerPowered, the read routines) stop
// errors and report them through their results.
#pragma once

#include "common/Variant.h"
#include "server/io/daq/ExecSeqSetupInfo.h"
#include "server/io/daq/modDasState.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace modMCcalls {

constexpr int32_t kDasErrNumber = -2147221503;   // 80040001 hex
constexpr int kDoutMemWords = 289;
constexpr int kAInMemDefault = 60000;
constexpr int kPretrigMemDefault = 2000;

DasState& Das();

// ---- board layer ----
bool InitDAS(QString& errMsg);
bool BoardDetected(int16_t& kind);
bool InitializeMCDIO(QString& errMsg);
void DoutInitSetup();
[[noreturn]] void RaiseDasError(const QString& text);
void ReleaseDasMemory(HGLOBAL& handle);
bool BackgroundOpClear(int16_t opType, bool& stopNow);
bool CheckAnalyzerPowered(int16_t& resultCode, QString& initMsg);
float ReadUsbTempCh(int16_t& channel, QString& errMsg);
QString CheckTrVsUsbTemp(float& tr);
// The library's message for a return code; also stores it as LastDasErrText.
QString DasErrMsg(int code);

// ---- digital lines ----
void InitDoutTables();
void SetDoutLine(int16_t& bank, int16_t& bit, bool& on);
void SetDoutBank(int16_t& bank, int32_t value);
void SetDoutStack(std::vector<int16_t>& words);
void SetDigLine(int16_t& line, int16_t& value);
void SetDigBank(int16_t bank, int16_t value, bool& force);
bool GetDoutImageBit(int16_t& bank, int16_t& bit);
// The bank's last write failed and no whole-bank write has succeeded since:
// the image of that bank is not trusted and no write to it is skipped.
bool DoutBankUnknown(int16_t bank);
int16_t BankByte(int16_t& bank, const std::array<std::array<bool, 8>, 3>& image);
int16_t Bank1Word();
// Drops each word equal to the one before it.
std::vector<int16_t> RemoveRepeatedWords(const std::vector<int16_t>& words);
// Convenience forms for literal arguments.
inline void SetDigLineTo(int line, int value) {
    int16_t l = int16_t(line), v = int16_t(value);
    SetDigLine(l, v);
}

// ---- analog output, scans ----
void AinOutInitSetup();
void SetAInMemory(int32_t samples, bool reset);
void SetADCSettlingTime(float seconds);
void WriteAnalogLine(int16_t channel, float volts);
bool ExecSeqReads(ExecSeqSetupInfo& info, VBArray& readData, int16_t hwChannel, QString& errMsg);
bool SetupSeqReads(ExecSeqSetupInfo& info, bool silent);
bool WaitSampling(float timeout, QString& errMsg);
bool GetExecSeqData(VBArray& readData, int32_t gain, QString& errMsg);
// The samples of the junction-voltage input (A/D 7) of the finished scan, as
// junction volts behind the sense amplifier, into readData's one channel row.
bool GetSenseSamples(VBArray& readData, int32_t gain, QString& errMsg);
void SenseChToVj(VBArray& readData, int16_t hwChannel);
bool okBackGroundReads(ExecSeqSetupInfo& info, VBArray& readData, QString& errMsg, bool start);
bool PPTjReads(ExecSeqSetupInfo& info, VBArray& readData, QString& errMsg, float& delay);
void PollAInStatus();
void PrepPPpowerReads(float& pulseAmps, float& period, int32_t& count, bool& pretrigger);
bool SetupQueuedReads(float& period, int32_t& count, bool& vportFirst);
void PrepPreTrigPwrReads(float& level, float& period, int32_t& count, bool& vportFirst);
void LoadUnloadQueue(bool vportFirst, bool load);
void CollectPreTrigPwrData(int32_t& count, VBArray& readData);
void UnloadBackgroundQueue();

} // namespace modMCcalls
