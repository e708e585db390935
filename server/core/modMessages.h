// Fixed message texts built from the current measurement state, and the
// memory report.
#pragma once

#include <QString>
#include <cstdint>

namespace modMessages {

QString NoPulseMsg();
QString TjTableSpanMsg();
QString TjLimitExceededMsg(float tj);
QString TestWarningCodeMsg();
QString TjChannelCorruptMsg();
QString DeltaTjLowChannelsMsg();
QString DeltaTjLowMsg();
QString NoPortCurrentMsg();
QString OscillationMsg(bool bLowestGain);
QString OscillationDetailMsg(float t, float i);
QString TrOutOfRangeMsg();
QString ExcessSupplyVoltageMsg();
QString TestWarningMsg();
QString GainNotSetMsg();

// Writes the memory report to TestLogs/MemoryInfo.txt: anew after the board
// start-up (bAppend false), appended during RC-model optimisation; the file
// is written whole through a temporary name either way.
void LogMemoryStatus(bool bAppend);
QString FormatBytes(uint64_t bytes);

} // namespace modMessages
