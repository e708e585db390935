// The set-up records the engines' tests fill on the simulated diode of
// channel 1 (the setup file as clsSystem.GetSetupData hands it out, then
// SetDiodeSetup), and the test and run records the pulse and power-cycling
// engines take. One filling each, so a test states only what it changes.
#pragma once

#include "tests/support/DiodeSetup.h"

#include "common/Variant.h"
#include "interface/generated/Enums.h"

#include <QString>
#include <QStringList>

// A resistance setup's condition list of the given rows ("row,watts,..."
// in the list's text form) in a power mode, all channels in one test, the
// chamber's temperatures looked up when asked.
inline void FillResistConditions(VBArray& a, const QStringList& rows, int16_t powerMode, bool tempLookup = false) {
    a.set(kSRConditions, Variant(int32_t(kResistCondList)));
    VBArray lines = VBArray::Strings(1, int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) lines.set(i + 1, Variant(rows[i]));
    VBArray list = VBArray::Variants(1, kRLNumDataFlds);
    list.set(kRLAirFlowUnits, Variant(int16_t(0)));
    list.set(kRLTestParams, Variant(lines));
    list.set(kRLTestMode, Variant(int16_t(kTestModeMultiCh)));
    list.set(kRLLookupWind, Variant(false));
    list.set(kRLLookupTemp, Variant(tempLookup));
    list.set(kRLLookupRelay, Variant(false));
    list.set(kRLRelayFName, Variant(""));
    list.set(kRLPowerMode, Variant(powerMode));
    a.set(kSRListSetup, Variant(list));
}

// A resistance list in watts mode of the given rows, 100 us measurement
// delay, data file Run1_Eqx.txt.
inline void FillResistList(VBArray& a, const QStringList& rows, bool tempLookup = false) {
    SetDiodeSetup(a, "RT1.stp", "simulated diode");
    a.set(kSRMeasureDelay, Variant(int16_t(100)));
    a.set(kSRDataFileName, Variant("Run1_Eqx.txt"));
    a.set(kSRFullDataFile, Variant(false));
    FillResistConditions(a, rows, int16_t(kPwrCtrlAutoWatt), tempLookup);
}

// A heating characterization of channel 1 at watts, 100 us measurement
// delay, with its data file.
inline void FillHeatingSetup(VBArray& a, float watts, const QString& dataFile, const QString& comment) {
    SetDiodeSetup(a, "HC1.stp", "simulated diode");
    a.set(kSHActiveSenseCh, Variant(int16_t(1)));
    a.set(kSHMeasureDelay, Variant(int16_t(100)));
    a.set(kSHDesiredPower, Variant(watts));
    a.set(kSHDataFileName, Variant(dataFile));
    a.set(kSHDataFileComment, Variant(comment));
    a.set(kSHDataFileAvail, Variant(true));
}

// Die-attach pulses of amps for seconds, 100 us measurement delay, data file
// Lot7_Pul.txt.
inline void FillDieAttachPulse(VBArray& a, const QString& comment, float seconds, float amps,
                               const char* describe = "simulated diode") {
    SetDiodeSetup(a, "PP1.stp", describe);
    a.set(kSPSetupType, Variant(int32_t(kPPSetupTypeDieAttach)));
    a.set(kSPMeasureDelay, Variant(int16_t(100)));
    a.set(kSPDur, Variant(seconds));
    a.set(kSPMagnitude, Variant(amps));
    a.set(kSPDataFileName, Variant("Lot7_Pul.txt"));
    a.set(kSPDataFileComment, Variant(comment));
    a.set(kSPDataFileAvail, Variant(true));
}

// The aging program of a power-cycling setup: agingAmps from the 12-V
// cycler supply, 1 s ON at 50 % duty, Zmax 150 % of Zinit, an evaluation
// every minute, no heating characterizations, a 25 degC set point, ports 1
// to ports active.
inline void FillLifeTestProgram(VBArray& a, int ports, float agingAmps) {
    a.set(kSPC_PowerI, Variant(agingAmps));
    a.set(kSPC_PowerSuppV, Variant(12.0f));
    a.set(kSPC_DevHeatV, Variant(0.0f));
    a.set(kSPC_Ton, Variant(1.0f));
    a.set(kSPC_DC, Variant(int16_t(50)));
    a.set(kSPC_ZmaxRel, Variant(int16_t(150)));
    a.set(kSPC_HcThreshold, Variant(int16_t(0)));
    a.set(kSPC_EvalInt, Variant(int16_t(1)));
    VBArray st(VarType::Long, 1, 32), nx(VarType::Single, 1, 32);
    for (int p = 1; p <= ports; ++p) st.at<int32_t>(p) = kPortActive;
    a.set(kSPC_PortStatus, Variant(st));
    a.set(kSPC_PortNextHcZrel, Variant(nx));
    a.set(kSPC_SetPt, Variant(int16_t(25)));
    a.set(kSPC_ErrMess, Variant(""));
    a.set(kSPC_ActivePortCount, Variant(int16_t(ports)));
}

// A life test of setup PC1 on ports 1 to ports: evaluation pulses of amps for
// seconds, aging at 4 A from 12 V, 1 s ON at 50 %, Zmax 150 %, an evaluation
// every minute, no heating characterizations; data file Life1.
inline void FillPowerCycleSetup(VBArray& a, const char* describe, const QString& comment, int ports, float seconds,
                                float amps) {
    SetDiodeSetup(a, "PC1", describe);
    a.set(kSPSetupType, Variant(int32_t(0)));
    a.set(kSPMeasureDelay, Variant(int16_t(100)));
    a.set(kSPDur, Variant(seconds));
    a.set(kSPMagnitude, Variant(amps));
    a.set(kSPDataFileName, Variant("Life1"));
    a.set(kSPDataFileComment, Variant(comment));
    a.set(kSPDataFileAvail, Variant(true));
    FillLifeTestProgram(a, ports, 4.0f);
}

// Surges of amps for 20 ms, five of them 1 s apart with 0.5 A between.
inline void FillSurgeSetup(VBArray& a, float amps) {
    SetDiodeSetup(a, "SG1.stp", "simulated surges");
    a.set(kSSDuration, Variant(int16_t(20)));
    a.set(kSSMagnitude, Variant(amps));
    a.set(kSSNumSurges, Variant(int16_t(5)));
    a.set(kSSIntervalBetween, Variant(int16_t(1)));
    a.set(kSSSteadyCurrBetween, Variant(0.5f));
}

// The pulse engine's set-up input: one sub-test on a channel (relay =
// channel), bin criteria (8 rows of limit and relay), deltaTj sensing, no
// trial pulses; a handler run repeats.
inline Variant PulseTestInfo(int channel, const VBArray& criteria, bool handler = false, int32_t repeats = 0) {
    VBArray sub(VarType::Variant, 1, 1, 1, 4);
    sub.set(1, 1, Variant(true));
    sub.set(1, 2, Variant(int16_t(channel)));
    sub.set(1, 3, Variant(int16_t(channel)));
    sub.set(1, 4, Variant(true));
    VBArray d = VBArray::Variants(1, kPPTestInfoFields);
    d.set(kPPTestInfoData, Variant(sub));
    d.set(kPPTestInfoSenseMode, Variant(int32_t(kPulseSenseTypeDeltaTj)));
    d.set(kPPTestInfoCriteria, Variant(criteria));
    d.set(kPPTestInfoChanMode, Variant(int16_t(kPPChannelSingle)));
    d.set(kPPTestInfoTestMode, Variant(int32_t(handler ? kPPTestTypeRepeat : kPPTestTypeSingle)));
    d.set(kPPTestInfoTrialPulses, Variant(false));
    d.set(kPPTestInfoAutoCurr, Variant(false));
    d.set(kPPTestInfoTestRepeats, Variant(repeats));
    d.set(kPPTestInfoTestRepeatInterval, Variant(int32_t(0)));
    d.set(kPPTestInfoHandlerActive, Variant(handler));
    d.set(kPPTestInfoBatchActive, Variant(false));
    d.set(kPPTestInfoBatchFileName, Variant(""));
    return Variant(d);
}

// The run input of one manual test of a device (a batch: its repeat count
// and whether the batch is executed), gain 20, the set-up's duration.
inline Variant PulseRunInfo(const QString& devId, int32_t repeat = 1, bool execute = false) {
    VBArray r = VBArray::Variants(1, kPPRunInfoItems);
    r.set(kPPRunTestType, Variant(int32_t(kTestStartManual)));
    r.set(kPPRunDevId, Variant(devId));
    r.set(kPPRunUserGain, Variant(int16_t(20)));
    r.set(kPPRunDuration, Variant(-1.0f));
    r.set(kPPRunOutputData, Variant(true));
    r.set(kPPRunRepeatCnt, Variant(repeat));
    r.set(kPPRunBatchExecute, Variant(execute));
    return Variant(r);
}

// The power-cycling engine's set-up input: ports 1 to n active.
inline Variant PwrCycTestInfo(int ports) {
    VBArray rows(VarType::Variant, 1, ports, 1, 2);
    for (int p = 1; p <= ports; ++p) {
        rows.set(p, 1, Variant(true));
        rows.set(p, 2, Variant(int16_t(p)));
    }
    VBArray d = VBArray::Variants(1, kPPTestInfoFields);
    d.set(kPPTestInfoData, Variant(rows));
    d.set(kPPTestInfoChanMode, Variant(int32_t(kPPChannelSingle)));
    return Variant(d);
}

// Its run input: devices D1 to D32, a trial (2) or a life test.
inline Variant PwrCycRunInfo(bool trial = false) {
    VBArray ids = VBArray::Strings(0, 31);
    for (int p = 1; p <= 32; ++p) ids.set(p - 1, Variant(QStringLiteral("D%1").arg(p)));
    VBArray r = VBArray::Variants(1, kPPRunInfoItems);
    r.set(kPPRunTestType, Variant(int32_t(trial ? 2 : kTestStartPwrCycle)));
    r.set(kPPRunDevId, Variant(ids));
    r.set(kPPRunOutputData, Variant(true));
    return Variant(r);
}
