#pragma once
// The system values of a simulated Kestrel 7 as a fresh server holds them
// after start-up: sense currents, current range, scale factors, preload,
// servo gain and an empty set-up table. Shared by the server tests and the
// fuzz targets that run server parsers.
#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"

#include <QString>

inline void SetSimulatedSystemValues(ServerState& s) {
    auto& sp = s.Sys.SysParams;
    sp.set(kSP_AdjSense, Variant(1250.0));
    sp.set(kSP_FixedSense1, Variant(100.0));
    sp.set(kSP_FixedSense2, Variant(500.0));
    sp.set(kSp_OutputXLSdata, Variant(true));
    sp.set(kSp_PwrAccType, Variant(0.0));
    sp.set(kSp_AnalyzerModel, Variant("K7"));
    sp.set(kSP_AnalyzerMode, Variant(0.0));
    sp.set(kSP_PwrCyclerV, Variant(18.0));
    sp.set(kSP_3TermDevBoosterV, Variant(12.0));
    s.Sys.SysInfo.set(kSysInfoCurrLo, Variant(0.2f));
    s.Sys.SysInfo.set(kSysInfoCurrHi, Variant(int16_t(50)));
    s.Sys.SysInfo.set(kSysInfoSerialNum, Variant(int32_t(7001)));
    s.Sys.CurrHi = 50;
    s.Sys.CurrLo = 0.2f;
    s.Sys.BasalPreload = 0.5f;
    s.Sys.ScaleFactors.set(11, Variant(0.5f));  // the basal preload of the device types
    s.Sys.ScaleFactors.set(15, Variant(0.5f));
    s.Sys.Preload = 1.25f;
    s.Instr.ServoGain = 20;
    s.Core.QuorvaneVersionNum = "2.4.1";
    s.Core.SeparatorLine = QString(77, '-');
    for (int i = 1; i <= 40; ++i) s.Setup.SetupVals.set(i, Variant(int16_t(0)));
}
