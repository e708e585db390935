// The instrument calibration's enumerations: set-up array, modes, commands,
// status items, progress layouts, alignment codes, wind-tunnel types, reset
// values, certify operations, certificate kinds and calibrator modes. The
// values are fixed, gaps and repeated counts included. The reset types are
// with the server's core enumerations (server/core/CoreEnums.h).
#pragma once

#include <cstdint>

// Gives the client and the calibration engine one set of integers for array subscripts, commands,
// modes and progress tags. Set-up, progress and reset-value subscripts start at 1, so slot 0 of
// such an array stays unused. Renumbering a value still compiles but moves data to another slot.
enum ICalSetupParams : int32_t { kICSetupP_CalMode = 1, kICSetupP_CalCmd = 2, kICSetupP_SerNum = 3, kICSetupP_CertNum = 4, kICSetupP_TCSerNum = 5, kICSetupP_TCCertNum = 6, kICSetupP_EnableDCCheck = 7, kICSetupP_EnableRangeShift = 8, kICSetupP_NumParams = 8 };

enum InstrCalModes : int32_t { kICalModeVerify = 0, kICalModeAdjust = 1 };

enum InstrCalRunModes : int32_t { kICalRunCmd = 0, kICalRunCal = 1, kICalRunRead = 2 };

// The engine switches on these when it runs, compares and saves. A value without a case of its own
// takes the default there: RunCalCmd succeeds without doing anything and SaveSetting goes to
// ICalSave.
enum InstrCalCmds : int32_t { kICalNoCmd = -1, kICalVportV = 0, kICalVportCurr = 1, kICalIportV = 2, kICalIportCurr = 3, kICalBoosterCurr = 4, kICalAutoCurrAlign = 5, kICalSenseCh = 6, kICalTcTemp = 7, kICalBoosterACAlign = 8, kICalKs7BVportV = 9, kICalKs7BIportV = 10, kICalKs7BCurr = 11, kICalKs7B_ACAlign = 12, kICalCal = 13, kICalResetScale = 14, kICalWindTunnel = 15 };

// Items 0 to 8 are subscripts of the nine flags that GetStatus copies, so the order matters.
enum InstrCalStatTypes : int32_t { kICalStatUnused = -1, kICalStatVportV = 0, kICalStatVportIHi = 1, kICalStatVportILo = 2, kICalStatAutoI = 3, kICalStatIportV = 4, kICalStatIportIHi = 5, kICalStatIportILo = 6, kICalStatSenseChBoostI = 7, kICalStatTc = 8, kICalStatNumTypes = 9 };

enum InstrCalProgTypes : int32_t { kProgTypeCalRead = 0, kProgTypePreload = 1, kProgTypeAcAlignRead = 2, kProgTypeSenseCh = 3, kProgTypeTcTemp = 4, kProgTypePreloadDone = 5 };

// What kCalUpdInfoRetValue holds depends on the progress type: a text for readings, a pair of
// grids for sense channels.
enum CalUpdateInfo : int32_t { kCalUpdInfoStatusMsg = 1, kCalUpdInfoRetValue = 2, kCalUpdInfoMsg = 3, kCalUpdInfoErrFlag = 4, kCalUpdInfoExtraValue = 5, kCalUpdInfoNumItems = 5 };

// Travels in the kCalUpdInfoExtraValue slot of alignment messages.
enum InstrCalAcAlignUpdateTypes : int32_t { kAcAlignUpdateData = 0, kAcAlignUpdateBtn = 1, kAcAlignUpdateEnd = 2, kAcAlignUpdateAbortUser = 3, kAcAlignUpdateAbortError = 4, kAcAlignUpdateAbortErrSave = 5 };

enum ICalWindSpeedTypes : int32_t { kICWindSpeedLow = 0, kICWindSpeedHigh = 1, kICWindSpeedReset = 2 };

enum ICalResetValTypes : int32_t { kICResetValWriteFlag = 1, kICResetValAnalyzerAmps = 2, kICResetValBoosterAmps = 3, kICResetValVoltLimit = 4, kICResetNumValTypes = 4 };

enum InstrCalCertOps : int32_t { kCertInit = 0, kCertCheckPwd = 1, kCertGetDoc = 2, kCertPrint = 3, kCertGetDeviation = 4, kCertTerm = 5, kCertSetMode = 6 };

enum InstrCalTypes : int32_t { kCalTypeAnalyzer = 0, kCalTypeCalibrator = 1 };

enum InstrCalCalModes : int32_t { kICalCalModeCurrHi = 0, kICalCalModeVoltage = 1, kICalCalModeCurrLo = 2 };
