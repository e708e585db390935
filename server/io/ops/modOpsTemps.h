// Temperature reads: A/D scaling, thermocouples, the junction-calibration and
// pre-pulse reads, and the junction lookup table.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modOps {

// A/D volts to engineering units.
float ScaleChannelRead(int16_t channel, float volts);
// The junction voltage at which the sense channel reads its top: the sense
// source's compliance level (5.6 V at Hi, 2.6 V at Lo compliance), or the end
// of the +-5 V span of the sense scans behind the sense amplifier when that
// comes first (Vj = (-2 offset + 5) / gain, gain 2 at Hi, 5 at Lo).
float SenseTopVolts();
// One averaged read of a thermocouple channel (0 Ts, 3 Tr, 4 Tt) in degC.
bool GetTempRead(int16_t channel, float& temp, QString& msg, bool& fast);
bool GetAvgTempRead(int16_t channel, int16_t count, float& temp, QString& msg);
// A/D channel and name of a thermocouple (TcTypes 1 Tr, 2 Ts, 3 Tt).
int16_t GetTcChannel(int16_t& tc);
QString TcName(int16_t tc);
bool ReadTC(int32_t eTc, bool bBeep, float& retTemp, QString& retMsg);
// results(1..3) by TcTypes: the temperature formatted "#.0", empty when out
// of range. Raises VBError (source "modOps.ReadAllTcs").
void ReadAllTcs(VBArray& results);
// Junction-calibration read: vj of the sense channel and, with readTr, Tr.
void GetCalRead(float& trTemp, float& vj, bool& readTr, int16_t& failed, QString& msg);
// Pre-pulse junction read of the active sense channel; it also notes whether
// the channel read as a device (OpsPulse.PrePulseRead).
void GetInitReads(float& tcInit, float& tjInit, int16_t& failed, QString& msg);
// After a failed pulse, with the pulse current off: what the sense channel
// says of the device. Open (the sense source stands at its compliance, no
// current flows), shorted (the junction reads no voltage), or empty when it
// reads as a device, cannot be read, or never read as a device before the
// pulses of this device (then no device failed under them).
QString FailedDeviceCheck();
// Tabular junction calibration: toTemp True tj from vj, False vj from tj.
// A failure leaves the output unchanged and TabLookupFailed True.
void GetTabTemp(int16_t channel, float& vj, float& tj, bool toTemp);
// The same with a recalibration offset in degC; a failure sets the output to
// 0 and a TjSpanErrorFlags bit (1 to temperature, 2 to voltage).
void GetTabTempWRecal(int16_t channel, float& vj, float& tj, float recal, bool& toTemp);

} // namespace modOps
