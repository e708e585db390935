#include "server/core/DaqLink.h"

#include "common/VBError.h"
#include "server/core/modUtils.h"

namespace DaqLink {

namespace {
constexpr int32_t kDasError = int32_t(0x80040001u);
const QString kNoBoard = QStringLiteral("Zuzedor Ararurer USB connection is not initialized.") +
                         QStringLiteral("\r\n") +
                         QStringLiteral("Check USB connection to Kestrel 7 and run InstaCal.");
VBError NoBoard(const QString& routine) {
    return VBError(kDasError, QStringLiteral("modMCcalls.") + routine, QStringLiteral("Invalid board number."));
}
} // namespace

bool InitDAS(QString& errMsg) {
    errMsg = kNoBoard;
    return false;
}

void EnableFuseChecks(bool, bool) {}

void SetAnalyzerPower(bool) { throw NoBoard(QStringLiteral("SetAnalyzerPower")); }

void SetPowerStage(bool) { throw NoBoard(QStringLiteral("SetPowerStage")); }

bool CheckAnalyzerPowered(int16_t& resultCode, QString& initMsg) {
    if (resultCode != -1) resultCode = 0;
    // Both tries of the line write fail without a board.
    resultCode = 1;
    modUtils::LogTest(QStringLiteral("Power Off: second failed try with DOUT call"));
    return false;
}

void RunDoutSpeedTest() { throw NoBoard(QStringLiteral("RunDoutSpeedTest")); }

bool ReadTC(int32_t, bool, float& retTemp, QString& retMsg) {
    retTemp = 0.0f;
    retMsg = QStringLiteral("Error in ReadTC: Invalid board number.");
    return false;
}

VBArray ReadAllTcs() { throw NoBoard(QStringLiteral("ReadAllTcs")); }

} // namespace DaqLink
