/*
 * Forwards the server core's calls to the board layer (modMCcalls) and the instrument operations
 * (modOps), keeping no state of its own and passing on errors they raise.
 */
#include "server/core/DaqLink.h"

#include "common/VBError.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOps.h"

namespace DaqLink {

bool InitDAS(QString& errMsg) { return modMCcalls::InitDAS(errMsg); }

void EnableFuseChecks(bool a, bool b) {
    // The flags follow Visual Basic, where True is -1 (all bits set), not 1.
    int16_t enable = a ? -1 : 0, store = b ? -1 : 0;
    modOps::EnableFuseChecks(enable, store);
}

void SetAnalyzerPower(bool on) { modOps::SetAnalyzerPower(on ? -1 : 0); }

void SetPowerStage(bool on) { modOps::SetPowerStage(on ? -1 : 0); }

bool CheckAnalyzerPowered(int16_t& resultCode, QString& initMsg) {
    return modMCcalls::CheckAnalyzerPowered(resultCode, initMsg);
}

void RunDoutSpeedTest() { modOps::RunDoutSpeedTest(); }

bool ReadTC(int32_t eTc, bool bBeep, float& retTemp, QString& retMsg) {
    return modOps::ReadTC(eTc, bBeep, retTemp, retMsg);
}

// If the read raises an error, the local array is dropped and the caller gets no partial result.
VBArray ReadAllTcs() {
    VBArray results;
    modOps::ReadAllTcs(results);
    return results;
}

} // namespace DaqLink
