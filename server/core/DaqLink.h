// The calls the server core makes into the data-acquisition layer and the
// instrument operations.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace DaqLink {

// Detects the board and initialises all analyzer I/O; false with a text.
bool InitDAS(QString& errMsg);
void EnableFuseChecks(bool a, bool b);
// These raise VBError as the board layer does when the board is missing.
void SetAnalyzerPower(bool on);
void SetPowerStage(bool on);
// The board-layer health check behind CheckDasOperation.
bool CheckAnalyzerPowered(int16_t& resultCode, QString& initMsg);
// The fixed digital-output sequence timed by CheckDasOperation.
void RunDoutSpeedTest();
// Single and all-thermocouple reads (modOps::ReadTC, modOps::ReadAllTcs;
// ReadAllTcs raises VBError with source "modOps.ReadAllTcs").
bool ReadTC(int32_t eTc, bool bBeep, float& retTemp, QString& retMsg);
VBArray ReadAllTcs();

} // namespace DaqLink
