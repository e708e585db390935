#include "server/core/DaqLink.h"

#include "common/VBError.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"

namespace DaqLink {

namespace {
constexpr int32_t kDasError = int32_t(0x80040001u);
VBError NoBoard(const QString& routine) {
    return VBError(kDasError, QStringLiteral("modMCcalls.") + routine, QStringLiteral("Invalid board number."));
}
} // namespace

bool InitDAS(QString& errMsg) { return modMCcalls::InitDAS(errMsg); }

void EnableFuseChecks(bool a, bool b) {
    int16_t enable = a ? -1 : 0, store = b ? -1 : 0;
    modOps::EnableFuseChecks(enable, store);
}

void SetAnalyzerPower(bool on) { modOps::SetAnalyzerPower(on ? -1 : 0); }

void SetPowerStage(bool on) { modOps::SetPowerStage(on ? -1 : 0); }

bool CheckAnalyzerPowered(int16_t& resultCode, QString& initMsg) {
    return modMCcalls::CheckAnalyzerPowered(resultCode, initMsg);
}

void RunDoutSpeedTest() { throw NoBoard(QStringLiteral("RunDoutSpeedTest")); }

bool ReadTC(int32_t, bool, float& retTemp, QString& retMsg) {
    retTemp = 0.0f;
    retMsg = QStringLiteral("Error in ReadTC: Invalid board number.");
    return false;
}

VBArray ReadAllTcs() { throw NoBoard(QStringLiteral("ReadAllTcs")); }

} // namespace DaqLink
