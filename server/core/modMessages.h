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
// A junction under power that reads below its reference: by more than the
// reference thermocouple's own tolerance (a class-1 thermocouple's 0.5 degC,
// far above the scatter of a junction reading) at this many readings in a
// row, it cannot be a measurement, and the junction calibration is wrong.
inline constexpr float kBelowReferenceMargin = 0.5f;
inline constexpr int kBelowReferenceReads = 2;
inline bool BelowReference(float rise) { return rise < -kBelowReferenceMargin; }
QString JunctionBelowReferenceMsg(float rise, int channel);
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
