// Junction temperatures from sampled junction voltages: the per-sample Tj
// table of one channel, the in-place conversion of the heating samples of
// the active channel, and the eight-channel shape the resistance test needs.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modOps {

// Converts samples 1..nReads of row ch of vData (volts) into row ch of tjData
// through the channel's linear or tabular calibration: the rise over tInit,
// the absolute temperature (resistance and heating with a table), or, in
// delta-Vj pulse sensing, the fall of Vj in mV. readPeriod in microseconds;
// bDigFilter filters the voltages first. False with errMsg on a failure.
bool ComputeTjDat(int16_t ch, float readPeriod, int32_t nReads, float& calOffset, float tInit, VBArray& vData,
                  VBArray& tjData, bool bDigFilter, QString& errMsg);
// Filters and converts samples 1..nReads of row HeatActiveSenseCh of data in
// place, adding the heating recalibration offset; readPeriod in seconds.
bool ConvertVjToTj(VBArray& data, float readPeriod, int32_t& nReads, QString& errMsg);
// In a resistance test, gives a sample array that does not run over channels
// 1..8 that shape, row ch kept and the other rows 0.
void RebuildVdataArray(const Variant& ch, VBArray& vData, QString& errMsg);

// A junction voltage at a rail of its sense circuit: at most 0.01 V (no diode
// drop left: the device is shorted) or within 0.05 V of the top the channel
// reads, the sense source's compliance level (no sense current flows through
// it: the device is open).
enum class JunctionRail { None, Shorted, Open };
JunctionRail RailOf(double volts);
// What a junction at a rail says of the device: "Junction voltage at the
// rail" + when + " (0.000 V): the device is shorted." (or open); "" for None.
QString JunctionRailText(JunctionRail rail, double volts, const QString& when = QString());
// The text for one junction voltage read: "" when it is at no rail.
inline QString JunctionRailText(double volts) { return JunctionRailText(RailOf(volts), volts); }

}  // namespace modOps
