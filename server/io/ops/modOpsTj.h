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

}  // namespace modOps
