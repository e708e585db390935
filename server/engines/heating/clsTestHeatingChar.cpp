#include "server/engines/heating/clsTestHeatingChar.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "server/analysis/clsMETS.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modFiles.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/engines/calib/modTestCalib.h"
#include "server/engines/heating/modHeatingIo.h"
#include "server/engines/pulse/modPCycTarn.h"
#include "server/engines/pulse/modPwrCycle.h"
#include "server/engines/resist/clsRecal.h"
#include "server/engines/resist/modProgress.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/ops/modOps.h"
#include "server/io/ops/modOpsPulse.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/ops/modOpsSafety.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/ops/modOpsTiming.h"
#include "server/io/serial/clsCommDevices.h"
#include "server/io/serial/modCommBooster.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

double SP(int i) { return SysValues::SysParam(i); }
float PortRead(int i) { return State().Instr.PortReads.at<float>(i); }

// The elements of a one-dimensional array of numbers, in order.
std::vector<double> DoubleVector(const Variant& v) {
    std::vector<double> out;
    if (!v.isArray()) return out;
    const VBArray& a = v.array();
    out.reserve(size_t(std::max(0, a.count())));
    for (int i = a.LBound(); i <= a.UBound(); ++i) out.push_back(VB::CDbl(a.get(i)));
    return out;
}

}  // namespace

// ---------------------------------------------------------------- object --

clsTestHeatingChar::clsTestHeatingChar()
    : mRecal(std::make_unique<clsRecal>()),
      mDevices(std::make_unique<clsCommDevices>()),
      mTData(std::make_unique<clsTData>()),
      mMETS(std::make_shared<clsMETS>()) {
    mRecal->setRelayDir(QStringLiteral("Heating\\List\\"));
}

clsTestHeatingChar::~clsTestHeatingChar() {
    mwTicker.setEnabled(false);
    if (mRunning) State().Setup.EngineRunning = false;
    mRecal.reset();
    mDevices.reset();
    mTData.reset();
    mMETS.reset();
}

// ------------------------------------------------------------ interface --

QString clsTestHeatingChar::TestDataFName() { return State().Setup.DataFileName; }
bool clsTestHeatingChar::RUNNING() { return mRunning; }
Variant clsTestHeatingChar::RelayKeys() { return State().Resist.RelayKeys; }
QString clsTestHeatingChar::RelayFile() { return mRecal->RelayFile(); }
void clsTestHeatingChar::let_RelayFile(const QString& value) { mRecal->setRelayFile(value); }
Variant clsTestHeatingChar::SelRelayKeys() { return mRecal->SelRelayCodes(); }
bool clsTestHeatingChar::RelayLookup() { return mRecal->RelayLookup(); }
int16_t clsTestHeatingChar::RecalType() { return int16_t(mRecal->RecalType()); }
void clsTestHeatingChar::let_RecalType(int16_t value) { mRecal->setRecalType(value); }
int16_t clsTestHeatingChar::CommType() { return mDevices->CommType(); }
int32_t clsTestHeatingChar::CommFlags() { return mDevices->CommFlags(); }
HeatingTestConditions clsTestHeatingChar::TestConditions() { return kHTCondSingle; }
HeatingReviewTypes clsTestHeatingChar::ReviewMode() { return mReviewMode; }
void clsTestHeatingChar::let_ReviewMode(HeatingReviewTypes value) {
    mReviewMode = value;
    State().Heating.ReviewMode = value == kHC_Review;
}
bool clsTestHeatingChar::UseWindTable() { return mDevices->UseWindTable(); }
bool clsTestHeatingChar::UseTempTable() { return mDevices->UseTempTable(); }

void clsTestHeatingChar::Cleanup() {
    try {
        modOps::PowerDownAll();
    } catch (...) {
        PowerStageOff();
    }
}

void clsTestHeatingChar::CleanupTests(bool& bLeavePwrOn) {
    if (!bLeavePwrOn) Cleanup();
    RaiseCompleted(false);
}

void clsTestHeatingChar::Abort_Run() { mAbort = true; }

void clsTestHeatingChar::GetActiveChannels(const QString& sRelayCode, VBArray& arrChan) {
    mRecal->GetActiveChannels(sRelayCode, arrChan);
}

void clsTestHeatingChar::Recalibrate(const QString& sRelayCode, const Variant& RecalType, Variant& indata,
                                     Variant& retData, Variant& RetMsg) {
    mRecal->DoRecal(VB::CLng(RecalType), sRelayCode, indata, retData, RetMsg);
}

Variant clsTestHeatingChar::RecalAll(const Variant& RecalType, int16_t tcCode, QString& RetMsg) {
    return mRecal->RecalAll(RecalType, tcCode, false, RetMsg);
}

void clsTestHeatingChar::GetGraphData(Variant& grData, Variant& grPwrData) {
    modTestCalib::BuildCalGrData(grData, grPwrData);
}

void clsTestHeatingChar::GetRecals(const Variant& sRelayCode, Variant& vRecals) {
    mRecal->GetRecals(VB::CStr(sRelayCode), false, vRecals);
}

void clsTestHeatingChar::SendCommCmds(float& targetTemp, float& targetWind, QString& commTempCmd,
                                      QString& commWindCmd, QString& RetMsg) {
    RetMsg = SetCommCmds(targetTemp, targetWind, commTempCmd, commWindCmd);
}

QString clsTestHeatingChar::SetCommCmds(float& targetTemp, float& targetWind, QString& commTempCmd,
                                        QString& commWindCmd) {
    try {
        targetTemp = 0.0f;
        targetWind = 0.0f;
        commTempCmd.clear();
        commWindCmd.clear();
        targetWind = mTargetAirFlow;
        targetTemp = mTargetTemp;
        mDevices->ClearCmds(QStringLiteral("No file"));
        if (mTargetAirFlow >= 0.0f) {
            mDevices->SetWindSpeed(mTargetAirFlow);
            commWindCmd = mDevices->WindSpeedCmd();
        }
        if (mTargetTemp >= 0.1f) {
            mDevices->SetTemp(mTargetTemp);
            commTempCmd = mDevices->tempCmd();
        }
        return QString();
    } catch (...) {
        return ErrorText::ErrorInCurrent(QStringLiteral("SetCommCmds"));
    }
}

bool clsTestHeatingChar::AnalyzeTData(Variant& grData, QString& errmsg) {
    try {
        modHeatingChar::SetHcFileName(mBaseName);
        if (!modHeatingChar::AnalyzeTData(grData, *mMETS, *mTData, errmsg)) {
            errmsg = QStringLiteral("METS Analysis failed to load. ") + errmsg;
            return false;
        }
        const VBArray& g = grData.array();
        std::vector<double> t = DoubleVector(g.get(kADataHtgModel, 0));
        std::vector<double> z = DoubleVector(g.get(kADataHtgModel, 1));
        if (!modHeatingChar::FrameTZDecades(t, z, Variant(mMETS->ExpsPerDecade()))) return false;
        if (modHeatingIo::WriteHTSimFile(mDataFolder, mBaseName, t, z, errmsg)) {
            modUtils::Wait(0.3f);
            return true;
        }
        errmsg = QStringLiteral("Error in AnalyzeTData: ") + errmsg;
        return false;
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("AnalyzeTData"));
        return false;
    }
}

void clsTestHeatingChar::PackTData(Variant& grData, QString& errmsg) { mTData->PackTData(grData, errmsg); }

void clsTestHeatingChar::EraseMETSparams() {
    try {
        QFile::remove(clsMETS::DefaultParamFile());
    } catch (...) {
    }
}

void clsTestHeatingChar::GetHeatCurves(Variant& pathlist, Variant& outData, bool bNormalize) {
    modHeatingIo::PackHeatCurves(pathlist.array(), outData, bNormalize);
}

VBArray clsTestHeatingChar::METSDefaultParams() { return mMETS->DefaultMETSParams(); }
VBArray clsTestHeatingChar::METSParams() { return mMETS->METSParams(); }
void clsTestHeatingChar::let_METSParams(VBArray& value) {
    VBArray copy = value;
    mMETS->let_METSParams(copy);
}

// --------------------------------------------------------------- set-up --

void clsTestHeatingChar::SetUp(const Variant& indata, QString& errmsg) {
    errmsg.clear();
    try {
        ServerState& st = State();
        st.Core.CurTestType = kTestHeatingChar;
        const VBArray& in = indata.array();
        const int16_t phase = VB::CInt(in.get(1));
        switch (phase) {
        case kHtCharSetup:
            mRecal->ClearRecalData();
            PrepareHcSetup();
            modOps::Regs().HardwarePrepared = false;
            mCheckSupply = true;
            break;
        case kHtCharSetupRecal: {
            int16_t test = 0;
            if (modOps::CheckActiveChannels(test, errmsg)) modOps::PrepTestHardware(errmsg);
            break;
        }
        case kHtCharSetupRun:
            mCheckSupply = VB::CBool(in.get(2));
            if (in.UBound() >= 4) {
                InitPwrCycHCTest(errmsg, in);
            } else if (modOps::Regs().HardwarePrepared || modOps::PrepTestHardware(errmsg)) {
                InitTest(errmsg);
                if (errmsg.isEmpty() && mCheckSupply) {
                    bool stage = true;
                    errmsg = modOps::CheckExtSupply(stage);
                }
            }
            break;
        case kHtCharAfterRtSetupRun:
            InitTestAfterRT();
            break;
        default:
            break;
        }
    } catch (...) {
        errmsg = ErrorText::ToVBError(std::current_exception()).Description();
    }
}

void clsTestHeatingChar::PrepareHcSetup() {
    ServerState& st = State();
    st.Instr.PwrCtrlMode = kPwrCtrlAutoWatt;
    mGraphChannel = st.Setup.HeatActiveSenseCh;
    mSetPower = st.Setup.SetupVals.get(17).toSingle();
    modHeatingChar::UnpoweredEquiNew(0.0f, true);
    mFirstEquilDeltaT = 0.0f;
    st.Tables.TestChannelTable = VBArray(VarType::Integer, 1, 8, 0, 9);
    if (SP(kSp_PwrAccType) == 2.0) modOps::SelectRelay(st.Setup.HeatActiveSenseCh, 0, 0);
    mRecal->SetRelayActiveCh(1, st.Setup.HeatActiveSenseCh, 0);
}

namespace {

QString HeatingFolder() {
    const ServerState& st = State();
    return st.Core.DataRoot + st.Core.DataDirs.get(kDirHeating).toString() + st.Setup.CurSetupName +
           QStringLiteral("\\");
}

}  // namespace

void clsTestHeatingChar::InitTest(QString& errmsg) {
    errmsg.clear();
    try {
        ServerState& st = State();
        mDataFolder = HeatingFolder();
        mDataFileName = st.Setup.DataFileName;
        QString stem;
        if (modNumeric::EndsWithSuffix(mDataFileName, QStringLiteral("_HtgChar.txt"), stem)) mBaseName = stem;
        else mBaseName = mDataFileName;
        ClearTestState();
        mRecal->setRelayCode(0);
        mRecal->SetTheActiveCh(st.Setup.HeatActiveSenseCh);
        mRecal->ClearCurrentRecals();
        mRecal->UpdateRecals();
        if (mReviewMode == kHC_Review) return;
        st.Heating.HcAfterRtActive = false;
        modOps::InitDeviceSetup();
        QString readErr;
        modOps::GetResistPower(10, Variant(mPwrSampleInterval), false, readErr);
        const float tr = PortRead(3);
        if (tr > 200.0f || tr < 0.0f) {
            errmsg = modOps::TrFaultAbort();
            return;
        }
        modOps::SelectSenseChannel(st.Setup.HeatActiveSenseCh);
        modOps::AutoCompliance(st.Setup.HeatActiveSenseCh);
        InitPrimeHcParams(errmsg);
        mDevices->SetUp(1);
        mSerialDevicesInUse = mDevices->CommFlags() != 0 && mDevices->CommType() != 0;
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("InitTest"));
    }
}

void clsTestHeatingChar::InitTestAfterRT() {
    try {
        ServerState& st = State();
        mDataFolder = HeatingFolder();
        mBaseName = st.Resist.HcFileBase;
        mDataFileName = mBaseName + QStringLiteral("_HtgChar.txt");
        st.Setup.DataFileAvailable = true;
        ClearTestState();
        mTestServoGain = st.Instr.ServoGain;
        st.Instr.PwrCtrlMode = kPwrCtrlAutoWatt;
        // The channel the resistance test handed over is the one to follow.
        if (st.Resist.HcChannel != 0) st.Setup.HeatActiveSenseCh = st.Resist.HcChannel;
        mGraphChannel = st.Setup.HeatActiveSenseCh;
        mSetPower = st.Resist.HcPower;
        modHeatingChar::UnpoweredEquiNew(0.0f, true);
        mFirstEquilDeltaT = 0.0f;
        st.NumericTj.HcRecalOffset = st.Resist.HcRecal;
        st.Heating.HcAfterRtActive = true;
        modOps::SelectSenseChannel(st.Setup.HeatActiveSenseCh);
        QString discard;
        InitPrimeHcParams(discard);
        st.Ops.HcForPwrCycle = false;
        mSerialDevicesInUse = false;
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("InitTest")));
    }
}

void clsTestHeatingChar::InitPwrCycHCTest(QString& errmsg, const VBArray& indata) {
    errmsg.clear();
    try {
        ServerState& st = State();
        mDataFolder = HeatingFolder();
        mBaseName = VB::CStr(indata.get(3));
        mDataFileName = mBaseName + QStringLiteral("_HtgChar.txt");
        st.Setup.DataFileComment = indata.UBound() >= 5 ? VB::CStr(indata.get(5)) : QString();
        st.Setup.DataFileAvailable = true;
        st.Setup.HeatActiveSenseCh = 1;
        int16_t port = VB::CInt(indata.get(4));
        if (port < 1 || port > 32) {
            errmsg = QStringLiteral("Error in InitPwrCycHCTest: ") + QStringLiteral("cycler port ") +
                     QString::number(port) + QStringLiteral(" lies outside 1 to 32.");
            return;
        }
        const VBArray& recals = st.PwrCyc.PortRecalVals;
        st.NumericTj.HcRecalOffset =
            (port >= recals.LBound() && port <= recals.UBound()) ? VB::CSng(recals.get(port)) : 0.0f;
        ClearTestState();
        modPwrCycle::SetPCycPwrMode(false);
        mTestServoGain = st.Instr.ServoGain;
        PrepareHcSetup();
        modOps::SelectSenseChannel(1);
        st.Heating.HcAfterRtActive = false;
        st.Heating.HcFileName = mBaseName;
        InitPrimeHcParams(errmsg);
        st.Ops.HcForPwrCycle = true;
        mSerialDevicesInUse = false;
        modPCycTarn::SetDUTCmd(port);
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("InitPwrCycHCTest"));
    }
}

void clsTestHeatingChar::ClearTestState() {
    ServerState& st = State();
    const int16_t ch = std::max<int16_t>(1, st.Setup.HeatActiveSenseCh);
    mFirstFinal = true;
    mCurrState = kHCStateRampUp1;
    mStateTag = QStringLiteral("H1");
    mFinalCool = VBArray(VarType::Single, ch, ch, 1, 600);
    mRptTable = VBArray(VarType::Single, 1, 1, 1, kRptTableSize);
    mZinst = VBArray::Singles(0, kZHistoryMax);
    mZavg = VBArray::Singles(0, kZHistoryMax);
    mMidCool = VBArray(VarType::Single, ch, ch, 1, 0);
    mShortCool = VBArray(VarType::Single, ch, ch, 1, 0);
    mShortCoolAccum = VBArray::Singles(1, 0);
    st.Ops.HcForPwrCycle = false;
    mAvgRunningPower = 0.0f;
    mDeltaT = 0.0f;
    mRptMax = mRptMin = 0.0f;
    mTj = mVj = mTref = 0.0f;
    mMaxZavg = 0.0f;
    mLastWrittenRecord = 0;
    mCurrCollect = 0;
    mAtEquil = false;
    mClonePending = false;
    mEquilCount = 0;
    mFinalCoolCount = 0;
    mRecordCount = 0;
    mPowerText.clear();
    mLastUserMsg.clear();
    mSerialDevicesInUse = false;
    st.OpsPulse.DemoStep = 0;
    if (VB::CInt(st.Setup.SetupVals.get(3)) == kJTCompTabular) mTabularTj = true;
    mPwrSampleCount = 200;
    mPwrSampleInterval = 0.0001f;
}

void clsTestHeatingChar::InitPrimeHcParams(QString& errmsg) {
    ServerState& st = State();
    const int16_t ch = std::max<int16_t>(1, st.Setup.HeatActiveSenseCh);
    mReadsPerReading = kReadsPerReading;
    st.Tables.TjSampleTable = VBArray(VarType::Single, ch, ch, 1, kReadsPerReading);
    mReadPeriod = modOps::GetTjReadPeriod() / 1e6f;
    mCollectParams.numReads = kReadsPerReading;
    mCollectParams.readPeriod = mReadPeriod;
    mCollectParams.Gain = mTestServoGain;
    mCollectParams.bServoToggle = false;
    mCollectParams.bUseDigFilter = true;
    mCollectParams.bResumePwr = true;
    if (!modHeatingChar::CollectTData(mCollectParams, st.Tables.TjSampleTable, mTj, mVj, mMeasuredPower, errmsg))
        modUtils::LogTest(QStringLiteral("CollectTData failed at InitPrimeHcParams: ") + errmsg);
}

void clsTestHeatingChar::PowerStageOff() {
    try {
        modOps::SetPowerStage(0, true);
    } catch (...) {
    }
}

void clsTestHeatingChar::SendAbort(const QString& text) {
    mAbortRaised = true;
    Variant msg(text);
    RaiseAbort(msg);
}

void clsTestHeatingChar::Run(Variant& runInfo) {
    if (mRunning) return;
    mAbort = false;
    mRunInfo = runInfo;
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    // From here until the tick has finished, setup writes are refused.
    State().Setup.EngineRunning = true;
    mRunning = true;
}
