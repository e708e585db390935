// Enumerations of the type library used by the server core.
#pragma once

#include <cstdint>

#if __has_include("interface/generated/Enums.h")
#include "interface/generated/Enums.h"
#else
// The enums from here on are compiled only when the generated header is absent; their numbers
// index stored tables, so both sources must agree.
enum TestTypes {
    kTestNone = 0, kTestCalib = 1, kTestResist = 2, kTestPulse = 3, kTestInstCalib = 4,
    kTestSurge = 5, kTestHeatingChar = 6, kTestPowerCycle = 7, kTestDb = 8, kTestBasic = 9,
    kTestSenseCh = 10, kTestRCModel = 11
};

// Zero-based indices into CoreState::DataDirs (0 to 10). kNumDataDirs is the count, 11, one past
// the last valid index.
enum TestDataDirs {
    kDirCalib = 0, kDirResist = 1, kDirPulse = 2, kDirHeating = 3, kDirSurge = 4,
    kDirWaveform = 5, kDirCalCerts = 6, kDirTcLogging = 7, kDirPPBatch = 8, kDirAnalysis = 9,
    kDirPwrCycle = 10, kNumDataDirs = 11
};

// One-based indices into SysParamsState::SysParams. Here kSP_NumItems equals the last index, 26,
// so a new item needs 27, a raised kSP_NumItems and a longer array.
enum SysParamConst {
    kSP_EquilCrit = 1, kSP_AdjSense = 2, kSP_JcnTempLimit = 3, kSp_PwrAccType = 4,
    kSP_CurrLimit = 5, kSP_BathTurnOffTemp = 6, kSP_AnalyzerMode = 7, kSP_BoosterCurr = 8,
    kSP_SystemPassword = 9, kSp_OutputXLSdata = 10, kSp_VoltLimit = 11,
    kSP_3TermDevBoosterV = 12, kSP_AutoAdjMeasurementDelay = 13, kSP_TjFilterMaxFreq = 14,
    kSP_FixedSense1 = 15, kSP_FixedSense2 = 16, kSp_RdsOnTjFets = 17, kSP_ShowSurgeTest = 18,
    kSp_AnalyzerModel = 19, kSP_PwrCyclerV = 20, kSp_PwrCycTarnUnitCount = 21,
    kSP_LastBoosterUsed = 22, kSp_TcCalibratorType = 23, kSp_TjCalEndTemp = 24,
    kSp_MDextrapSqrt = 25, kSp_OnePassHC = 26, kSP_NumItems = 26
};

// One-based like the parameters: kNumSysInfo, 15, is itself the last valid index of SysInfo.
enum SysInfoConst {
    kSysInfoKs7Model = 1, kSysInfoCalData = 2, kSysInfoSerialNum = 3, kSysInfoDataDir = 4,
    kSysInfoTestDirs = 5, kSysInfoIRSerial = 6, kSysInfoCurrLo = 7, kSysInfoCurrHi = 8,
    kSysTarnUnitCountAvailable = 9, kSysInfoTcCalOk = 10, kSysInfoLookupDir = 11,
    kSysInfoAirFlowCalOk = 12, kSysInfoHtgVoltMax = 13, kSysInfoBoosterSerNum = 14,
    kSysInfoBoosterCalDate = 15, kNumSysInfo = 15
};

enum SysOpParamConst {
    kOpPGain = 1, kOpPPreload = 2, kOpPMeasDelay = 3, kOpPBasalPreload = 4,
    kOpPMaxPreload = 5, kNumOpParams = 5
};

enum PwrAccessoryType { kNoPwrAccessory = 0, kPwrBoosterActive = 1, kPwrCyclerActive = 2 };

// SysValues::DemoMode counts only 1 and 2 as demo; zero and the negative operator modes are not.
enum SysModes { kSM_TempOperator = -2, kSM_Operator = -1, kSM_Normal = 0, kSM_Demo = 1, kSM_ForcedDemo = 2 };

// Indexes TcOffsetPresent, whose four elements leave slot 0 without a type.
enum TcTypes { kTcTr = 1, kTcTs = 2, kTcTt = 3 };

// One-based indices into BoosterState::BoosterParams, which runs from 1 to 13.
enum BoosterFileParams {
    kBFP_CommType = 1, kBFP_AdaptType = 2, kBFP_NumSupplies = 3, kBFP_MaxVoltage = 4,
    kBFP_ShuntSize = 5, kBFP_MaxPwrHeatSink = 6, kBFP_NetRdsON = 7, kBFP_PwrIPortISense = 8,
    kBFP_NullServoBias = 9, kBFP_PwrICmdOffset = 10, kBFP_PwrICmdSlope = 11,
    kBFP_SerialNum = 12, kBFP_CalDate = 13, kBFP_NumItems = 13
};

enum TaskTypes {
    kTaskTypeHeatingCompare = 1, kTaskTypePowerDerating = 2, kTaskTypeRCModelSim = 3,
    kTaskTypeHtgCharCompare = 4, kTaskTypeSOAPlot = 5, kTaskTypeJEDECRjcDetermination = 6,
    kTaskTypeGaNWizard = 7
};

// The fixed int32_t base keeps the type at 32 bits whatever its values.
enum ICalResetTypes : int32_t { kICResetAll = 0, kICResetAnalyzer = 1, kICResetBooster = 2, kICResetVolt = 3 };
#endif
