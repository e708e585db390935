/*
 * Runs a transient heating test on one sense channel: it heats the device until the junction
 * settles, takes cooling captures on the way, then cuts the power and follows a final cooling.
 * SetUp fills the members and the shared State() for one of several phases, Run arms a ticker, and
 * a single tick carries the whole test in RunTest. That loop polls deadlines; RecordStep finds
 * equilibrium and sets mAtEquil, and AdvanceState turns the flag into the next state at the
 * following record. A stop forced by the system restores the changed setup value, puts the
 * hardware in its safe state and raises an abort. AnalyzeTData is a separate call that builds and
 * writes the model.
 */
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
#include "server/core/config/modDataHdrs.h"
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
#include "server/io/ops/modOpsTj.h"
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
// Reads the shared table of port readings without starting a new measurement. The checks below use
// index 3 as the reference temperature Tr.
float PortRead(int i) { return State().Instr.PortReads.at<float>(i); }

// The elements of a one-dimensional array of numbers, in order.
std::vector<double> DoubleVector(const Variant& v) {
    std::vector<double> out;
    // Anything that is not an array gives an empty vector rather than an error, so a caller sees
    // missing data as zero points.
    if (!v.isArray()) return out;
    const VBArray& a = v.array();
    // The count is clamped before the cast, because a negative int turned into size_t would ask
    // for an enormous reservation. The loop below runs from LBound to UBound inclusive, so arrays
    // based at 0 and at 1 both work.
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
    // The tick is delivered with the ticker itself as context object, so the connection ends with
    // the ticker. The lambda holds a bare pointer to this engine, which is why the destructor
    // stops the ticker before it releases anything.
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
    mRecal->setRelayDir(QStringLiteral("Heating\\List\\"));
    // The heating header's lines come from this engine's state: after a
    // resistance test the power that test handed over, the recalibration in
    // use, and whether a stored data file is being reviewed.
    modDataHdrs::HeatingHdrHook() = [] {
        // The hook captures nothing of this object and reads the shared state at the time it is
        // called. It therefore reflects later changes of that state and does not depend on the
        // engine still existing.
        const ServerState& st = State();
        modDataHdrs::HeatingHdrInfo h;
        h.hcAfterRt = st.Heating.HcAfterRtActive;
        h.rtPower = st.Resist.HcPower;
        h.recal = st.NumericTj.HcRecalOffset;
        h.reviewMode = st.Heating.ReviewMode ? 1 : 0;
        return h;
    };
}

// A run that is armed but not finished has EngineRunning set by Run. It has to be cleared here, or
// setup writes would stay refused after the engine is gone. The ticker is stopped first so that no
// tick reaches the helper objects while they are being released.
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
// The mode is held twice and both copies must change together: the member decides whether InitTest
// and the tick go the review way, and the shared flag feeds the heating header.
void clsTestHeatingChar::let_ReviewMode(HeatingReviewTypes value) {
    mReviewMode = value;
    State().Heating.ReviewMode = value == kHC_Review;
}
bool clsTestHeatingChar::UseWindTable() { return mDevices->UseWindTable(); }
bool clsTestHeatingChar::UseTempTable() { return mDevices->UseTempTable(); }

// Powers everything down and keeps any failure from reaching the caller. The error is logged first
// and then sent to the client, so its text is in the log even if the sending fails, which is
// swallowed.
void clsTestHeatingChar::Cleanup() {
    try {
        modOps::PowerDownAll();
    } catch (...) {
        const QString text = ErrorText::ToVBError(std::current_exception()).Description();
        modUtils::LogTest(text);
        try {
            SendUserMsg(text, true, true);
        } catch (...) {
        }
    }
}

// Completed is raised whether or not the power is left on, so a caller waiting for the event gets
// it in both cases.
void clsTestHeatingChar::CleanupTests(bool& bLeavePwrOn) {
    if (!bLeavePwrOn) Cleanup();
    RaiseCompleted(false);
}

// Sets a flag and nothing else. RunTest looks at it at the start of a pass and again after the
// start steps, so the run ends at the next of these points and not in the middle of a reading. Run
// clears the flag for a new test.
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
    // The calibration graph data of the channels the caller selects in
    // grData (Booleans 1..8), else of the present calibration's channels;
    // grPwrData receives the channel with the highest voltage.
    Variant sel = grData.isArray() && grData.array().dims() == 1 ? grData : modTestCalib::CalChannelSelection();
    grData = modTestCalib::BuildCalGrData(sel, grPwrData);
}

void clsTestHeatingChar::GetRecals(const Variant& sRelayCode, Variant& vRecals) {
    mRecal->GetRecals(VB::CStr(sRelayCode), false, vRecals);
}

void clsTestHeatingChar::SendCommCmds(float& targetTemp, float& targetWind, QString& commTempCmd,
                                      QString& commWindCmd, QString& RetMsg) {
    RetMsg = SetCommCmds(targetTemp, targetWind, commTempCmd, commWindCmd);
}

// Sends the wanted air flow and temperature to the serial devices and gives back the command
// texts. An air flow of 0 is a real target and is sent, while a negative one means none; a
// temperature needs at least 0.1, so 0 means no target. With air flow 0 and temperature 0 the wind
// command is filled and the temperature command stays empty. The result is empty on success, else
// the error text.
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

// Builds the model from the collected data, then writes its heating curve. The return value alone
// tells success: a true result can come with a non-empty errmsg, when the curve was written but
// the final cooling had not settled.
bool clsTestHeatingChar::AnalyzeTData(Variant& grData, QString& errmsg) {
    try {
        modHeatingChar::SetHcFileName(mBaseName);
        if (!modHeatingChar::AnalyzeTData(grData, *mMETS, *mTData, errmsg)) {
            errmsg = QStringLiteral("METS Analysis failed to load. ") + errmsg;
            return false;
        }
        if (!WriteModelHeatingCurve(grData, errmsg)) return false;
        // The model is made, but its far end follows a cooling that had not
        // settled: the message says so.
        double fall = 0.0, allowed = 0.0;
        if (!modHeatingChar::FinalCoolingSettled(*mTData, GetEquilCriterion().toDouble(), fall, allowed)) {
            errmsg = QStringLiteral("The final cooling had not settled: ") +
                     modHeatingChar::UnsettledCoolingText(fall, allowed) +
                     QStringLiteral(", so the model's slowest stages are not reliable.");
            modUtils::LogTest(errmsg);
        }
        modUtils::Wait(0.3f);
        return true;
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("AnalyzeTData"));
        return false;
    }
}

// Takes the model's two columns, 0 as t and 1 as z, fits them to whole decades at the METS density
// of points and writes the simulation file. grData must already hold an array, since that is not
// checked here. When framing fails no file is written, and the reason is both logged and returned.
bool clsTestHeatingChar::WriteModelHeatingCurve(const Variant& grData, QString& errmsg) {
    errmsg.clear();
    const VBArray& g = grData.array();
    std::vector<double> t = DoubleVector(g.get(kADataHtgModel, 0));
    std::vector<double> z = DoubleVector(g.get(kADataHtgModel, 1));
    QString why;
    if (!modHeatingChar::FrameTZDecades(t, z, Variant(mMETS->ExpsPerDecade()), why)) {
        errmsg = QStringLiteral("Error in AnalyzeTData: ") +
                 QStringLiteral("the model's heating curve cannot be framed to whole decades: ") + why + QStringLiteral(".");
        modUtils::LogTest(errmsg);
        return false;
    }
    if (modHeatingIo::WriteHTSimFile(mDataFolder, mBaseName, t, z, errmsg)) return true;
    errmsg = QStringLiteral("Error in AnalyzeTData: ") + errmsg;
    return false;
}

void clsTestHeatingChar::PackTData(Variant& grData, QString& errmsg) { mTData->PackTData(grData, errmsg); }

// Deleting a file that does not exist is no error for QFile::remove, and its result is ignored, so
// the call may be repeated.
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
    // Element 1 of indata names the phase and the rest of the array depends on it: the run phase
    // takes the supply check flag in element 2, and a power cycler run adds the base name, the
    // port and an optional comment in elements 3 to 5. Failures, thrown ones included, come back
    // as text in errmsg.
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
            // Clearing the mark makes the later run phase call PrepTestHardware, unless the
            // hardware has been marked as prepared in the meantime.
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
            // The length of the array decides which kind of run is meant. An upper bound of 4 or
            // more carries a cycler port, so InitPwrCycHCTest takes over and the general hardware
            // preparation and the supply check here are skipped.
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

// Puts the shared state and the members at the start values of a heating test: automatic wattage
// control, the active channel for the graph, and the set power from entry 17 of the setup values.
// InitPwrCycHCTest uses it too, after it has set the active channel to 1, because the channel is
// read here.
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

// Prepares an ordinary test, or a review of a stored one. Names, counters and recalibration are
// set for both; a review then returns before any hardware is touched. A test goes on to check the
// reference, select the channel, take a first reading and set up the serial devices.
void clsTestHeatingChar::InitTest(QString& errmsg) {
    errmsg.clear();
    try {
        ServerState& st = State();
        mDataFolder = HeatingFolder();
        mDataFileName = st.Setup.DataFileName;
        QString stem;
        // The base name is the file name without its ending, so "Part7_HtgChar.txt" gives "Part7".
        // A name without that ending is used whole. The other result files are named from this
        // stem.
        if (modNumeric::EndsWithSuffix(mDataFileName, QStringLiteral("_HtgChar.txt"), stem)) mBaseName = stem;
        else mBaseName = mDataFileName;
        ClearTestState();
        mRecal->setRelayCode(0);
        mRecal->SetTheActiveCh(st.Setup.HeatActiveSenseCh);
        mRecal->ClearCurrentRecals();
        mRecal->UpdateRecals();
        // A review leaves here, so HcAfterRtActive keeps its value and the heating header can
        // still describe the kind of run it belonged to.
        if (mReviewMode == kHC_Review) return;
        st.Heating.HcAfterRtActive = false;
        modOps::InitDeviceSetup();
        QString readErr;
        modOps::GetResistPower(10, Variant(mPwrSampleInterval), false, readErr);
        const float tr = PortRead(3);
        // A reference below 0 or above 200 is taken as a fault, while 0 and 200 themselves pass.
        // The set-up stops here, before the sense channel is selected and the first junction
        // reading is taken.
        if (tr > 200.0f || tr < 0.0f) {
            errmsg = modOps::TrFaultAbort();
            return;
        }
        modOps::SelectSenseChannel(st.Setup.HeatActiveSenseCh);
        modOps::AutoCompliance(st.Setup.HeatActiveSenseCh);
        InitPrimeHcParams(errmsg);
        mDevices->SetUp(1);
        // ClearTestState has set this flag to false, so it has to be worked out after that call.
        // StartTest clears the device commands when it is false.
        mSerialDevicesInUse = mDevices->CommFlags() != 0 && mDevices->CommType() != 0;
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("InitTest"));
    }
}

// Takes over from a resistance test: file base, channel, power and recalibration come from what
// that test left in the shared state, not from the setup. StartTest reaches it through SetUp when
// HcAfterRtEnabled is set. Errors are logged and not returned, as there is no message parameter.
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
        // The text is dropped because InitPrimeHcParams logs a failed first reading itself.
        QString discard;
        InitPrimeHcParams(discard);
        st.Ops.HcForPwrCycle = false;
        mSerialDevicesInUse = false;
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("InitTest")));
    }
}

// Prepares a heating test on a device of the power cycler. The device is followed on sense channel
// 1, whatever channel the setup had, and the cycler port chooses the recalibration value and the
// device that SetDUTCmd addresses.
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
        // The port's own recalibration value is stored here, and StartTest skips Get1ChanRecal for
        // cycler runs so that it is not replaced. A port outside the bounds of the table gets an
        // offset of 0 instead of an index error.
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
        // This has to follow ClearTestState, which resets the flag to false. Set earlier it would
        // be lost, and StartTest would fetch the ordinary channel recalibration.
        st.Ops.HcForPwrCycle = true;
        mSerialDevicesInUse = false;
        modPCycTarn::SetDUTCmd(port);
        modOps::Regs().CyclerDut = port;
    } catch (...) {
        errmsg = ErrorText::ErrorInCurrent(QStringLiteral("InitPwrCycHCTest"));
    }
}

// Brings the run's counters, histories and flags back to the first heating, with state H1. All
// three set-up routes call it before they set their own values, so a value set before the call may
// be overwritten: the cycler flag and mSerialDevicesInUse are two such.
void clsTestHeatingChar::ClearTestState() {
    ServerState& st = State();
    // The channel serves as lower and upper bound of the tables' first dimension, so they have one
    // row. An unset channel of 0 is raised to 1.
    const int16_t ch = std::max<int16_t>(1, st.Setup.HeatActiveSenseCh);
    mFirstFinal = true;
    mCurrState = kHCStateRampUp1;
    mStateTag = QStringLiteral("H1");
    mBelowRefReads = 0;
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
    // In tabular mode a junction temperature counts as not yet valid until a table lookup has
    // worked. The first good lookup in TakeHcTjTestReads clears the flag and restarts the
    // impedance histories.
    if (VB::CInt(st.Setup.SetupVals.get(3)) == kJTCompTabular) mTabularTj = true;
    mPwrSampleCount = 200;
    mPwrSampleInterval = 0.0001f;
}

// Fills the parameters that the later readings share and takes one junction reading, so that mTj,
// mVj and the measured power hold values before the loop starts. A failure is logged and also left
// in errmsg, which InitTest and the cycler set-up pass on.
void clsTestHeatingChar::InitPrimeHcParams(QString& errmsg) {
    ServerState& st = State();
    const int16_t ch = std::max<int16_t>(1, st.Setup.HeatActiveSenseCh);
    mReadsPerReading = kReadsPerReading;
    st.Tables.TjSampleTable = VBArray(VarType::Single, ch, ch, 1, kReadsPerReading);
    // The period is scaled by a million for the collection parameters: a value of 100 becomes
    // 0.0001, the same period that PowerOffStep sets for the final cooling.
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

bool clsTestHeatingChar::EndInSafeState() {
    // A failure already told is not told again by the next end step.
    const bool told = !mSafeStateFailure.isEmpty();
    // The lambda gets the failure text as it arises, while the returned text tells whether there
    // was a failure at all. RunTest, FinishTest and the tick may call this several times in one
    // run; mSafeStateFailure remembers that the operator has been told, and RunTest clears it at
    // the start.
    const QString failure = modOps::SafeStateOrTell(0, [this, told](const QString& text) {
        if (!told) SendUserMsg(text, true, true);
    });
    if (failure.isEmpty()) return true;
    if (!told) mSafeStateFailure = failure;
    return false;
}

// Marks that an abort has been raised, so that the system abort in RunTest does not raise a second
// one for the same run.
void clsTestHeatingChar::SendAbort(const QString& text) {
    mAbortRaised = true;
    Variant msg(text);
    RaiseAbort(msg);
}

// Arms the ticker and returns at once; the test itself runs in the tick about 55 ms later. A call
// during a run is ignored, and the abort flag and run information of that run stay as they are.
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

// ----------------------------------------------------------------- run --

namespace {

// Sets the setup module's running flag while the tick runs, so no setup
// write from the client lands during the test; every way out clears it.
class EngineRunningGuard {
public:
    // The guard sets the flag again although Run has already done so. Its real use is the
    // destructor, which clears the flag on the normal way out as well as when an exception passes.
    EngineRunningGuard() { State().Setup.EngineRunning = true; }
    ~EngineRunningGuard() { State().Setup.EngineRunning = false; }
};

// The time of day in seconds, which starts again from 0 at midnight. As a float it moves in steps
// of about 0.008 s late in the day, fine enough for deadlines of a second and more.
float Now() { return float(Clock::Timer()); }
int16_t DevTypeFlag(int i) { return State().Instr.DevTypeFlags.at<int16_t>(i); }

const QString kDriftWarning =
    QStringLiteral("WARNING: Reference thermocouple is attached to device case which will yield significant transient ") +
    QStringLiteral("data errors. Use JEDEC 51-14 method for accurate transient junction-to-case data.");

}  // namespace

// Carries one complete run inside a single tick. The ticker is switched off first, because RunTest
// processes events and a further tick would otherwise start a second run inside the first.
// mRunning is cleared last, so Run refuses new starts until the hardware has been put in its safe
// state.
void clsTestHeatingChar::mwTicker_Tick() {
    mwTicker.setEnabled(false);
    EngineRunningGuard running;
    State().Core.CurTestType = kTestHeatingChar;
    if (mReviewMode == kHC_Review) {
        try {
            ReviewTest();
        } catch (...) {
            modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("ReviewTest")));
        }
    } else {
        try {
            RunTest();
        } catch (...) {
            // RunTest traps its own errors; this is the last line of defence.
            const QString text = ErrorText::ErrorInCurrent(QStringLiteral("RunTest"));
            modUtils::LogTest(text);
            try {
                SendAbort(QStringLiteral("Test aborted by system! ") + text);
            } catch (...) {
            }
        }
        // Whatever ended the run, the analyzer is safe now.
        EndInSafeState();
    }
    mRunning = false;
}

// Runs the test in two parts. The loop starts the hardware, polls the deadlines and moves through
// the states until the final cooling is complete or something stops it. The part after the loop
// sorts out why it ended, then processes, stores and reports the curves. Flags and texts left by
// the helpers (mTrFault, mLoopError, mPowerFault, pending) carry the cause from one part to the
// other.
void clsTestHeatingChar::RunTest() {
    ServerState& st = State();
    const Variant savedDelay = st.Setup.SetupVals.get(6);
    mSavedMeasDelay = savedDelay.toSingle();
    mAbortRaised = false;
    mTrFault = false;
    mTrFaultText.clear();
    mSafeStateFailure.clear();
    mLoopError.clear();
    bool started = false;
    bool trDrift = false;       // the last pass found Tr drifting or unreadable
    bool boosterFailed = false; // the booster voltage could not be held
    QString pending;

    // PowerOffStep sets entry 6 of the setup values to 0 for the final cooling. The value saved at
    // the start is put back on the abort routes and after the loop, so the user's setup is not
    // changed by a test. An error here is swallowed so that an abort can still go on to the safe
    // state.
    auto restoreDelay = [&]() {
        try {
            st.Setup.SetupVals.set(6, savedDelay);
        } catch (...) {
        }
    };
    // The end of a run the system stopped: logged, power off, one Abort.
    auto systemAbort = [&]() {
        // A failed StartTest reaches this with pending still empty. The message then has no cause
        // after its first sentence, and the reason is found in the message or log entry StartTest
        // made itself.
        const QString message = QStringLiteral("Test aborted by system! ") + pending;
        modUtils::LogTest(message);
        restoreDelay();
        EndInSafeState();
        if (!mAbortRaised) SendAbort(message);
    };
    auto unexpected = [&](const QString& description) {
        // State 0 is printed as nothing, other states as their number, so the text ends in
        // "mCurrState=3" for state 3.
        pending = QStringLiteral("Error in clsTestHeatingChar.RunTest ") + description + QStringLiteral(" mCurrState=") +
                  (mCurrState == 0 ? QString() : QString::number(int(mCurrState)));
    };

    try {
        for (;;) {
            if (mAbort) break;
            // The loop holds the thread for the whole test, so events have to be handled here.
            // This is how a call such as Abort_Run can arrive while the test runs.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!started) {
                if (!StartTest()) {
                    systemAbort();
                    return;
                }
                QString ignored;
                mTData->InitTData(mDataFolder, mBaseName, false, true, ignored);
                started = true;
                if (st.Resist.HcAfterRtEnabled) {
                    mCurrState = kHCStateRampUp1;
                } else {
                    modUtils::Wait(0.15f);
                    if (!CheckTestPower(false) || !CheckTestPower(false)) {
                        pending = mPowerFault;
                        systemAbort();
                        return;
                    }
                }
            }
            // The start event and the power checks may have taken some time, and StartTest hands
            // the abort flag to the start event, so it is looked at again before the first
            // measurement.
            if (mAbort) break;
            if (IsTestFinished()) break;
            trDrift = CheckTrefDrift();
            if (mTrFault) {
                // As a failed reading: the test is closed and the run ends.
                SendUserMsg(mTrFaultText.isEmpty() ? modMessages::TrOutOfRangeMsg() : mTrFaultText, true, false);
                EndCurrentTest();
                break;
            }

            bool endLoop = false;
            switch (mCurrState) {
            case kHCStateEquil1:
            case kHCStateEquil2: {
                QString e;
                if (!TakeTjCoolingSamples(e)) {
                    SendUserMsg(e, true, false);
                    EndCurrentTest();
                    mLoopError = e;
                    endLoop = true;
                }
                break;
            }
            case kHCStateEquil3:
                PowerOffStep();
                break;
            case kHCStateRampDown: {
                bool due = false;
                // During the final cooling one junction reading is due each second, and
                // mFinalCoolCount rises with each successful one. IsTestFinished compares that
                // count with its limits, so it also measures the length of the cooling in seconds.
                IntervalElapsed(mNextFinalCoolTime, 1.0f, due);
                if (due) {
                    QString e;
                    if (!TakeHcTjTestReads(e)) {
                        EndCurrentTest();
                        SendUserMsg(e, true, false);
                        mLoopError = e;
                        endLoop = true;
                    } else {
                        ++mFinalCoolCount;
                        ErrCalcZParams();
                    }
                }
                break;
            }
            default:
                break;
            }
            if (endLoop) break;

            bool due = false;
            IntervalElapsed(mNextRecordTime, 15.0f, due);
            if (due && !RecordStep()) break;
            // With the power off there is nothing for the power checks to watch, so the rest of
            // the pass is left out.
            if (mCurrState == kHCStateRampDown || mCurrState == kHCStateDone) {
                IdleUntilDue();
                continue;
            }

            IntervalElapsed(mNextPowerCheckTime, 1.0f, due);
            if (due) {
                if (!CheckTestPower(false)) {
                    pending = mPowerFault;
                    systemAbort();
                    return;
                }
                // This deadline is looked at inside the one-second power check, so the booster
                // adjustment and the power graph come at about every third check and just after a
                // check that passed.
                IntervalElapsed(mNextPowerProgTime, 3.0f, due);
                if (due) {
                    if (DevTypeFlag(3) != 0 && st.Comm.BoosterSetUp) {
                        QString m;
                        const bool ok = modComm::AdjustBoosterV(m);
                        if (!m.isEmpty()) {
                            pending = m;
                            // A message with a good result is passed on as information and the
                            // test continues. The same call with a bad result marks it as an error
                            // and leaves the loop.
                            SendUserMsg(m, !ok, ok);
                        }
                        if (!ok) {
                            boosterFailed = true;
                            break;
                        }
                    }
                    QString perr;
                    Variant pwr = modProgress::PackProgressData(Variant(st.Instr.PortReads),
                                                                Variant(st.Tables.PowerReadTable),
                                                                int16_t(mPwrSampleCount), mPwrSampleInterval, perr);
                    if (!perr.isEmpty()) pending = perr;
                    bool cancel = false;
                    RaiseProgressPwr(pwr, cancel);
                }
            }
            IdleUntilDue();
        }

        restoreDelay();
        // The order of these tests decides what is reported. A user abort goes before a reference
        // fault, and the reference fault goes before mLoopError, since a failed Tr reading sets
        // both and the reference is the actual cause.
        if (mTrFault && !mAbort) {
            // Nothing the open or out-of-range reference gave is kept as a
            // result: the hardware goes safe and the run ends as an error.
            pending = mTrFaultText.isEmpty() ? modOps::TrFaultAbort() : mTrFaultText;
            systemAbort();
            return;
        }
        if (mAbort || boosterFailed) {
            CleanupAbort();
            SendAbort(mAbort ? QStringLiteral("Test aborted by user!") : QStringLiteral("Test aborted by systesm"));
            return;
        }
        // A loop that a failed reading or capture ended has no complete set
        // of curves: the run ends with that failure, not with a later one of
        // processing what is missing.
        if (!mLoopError.isEmpty()) {
            pending = mLoopError;
            systemAbort();
            return;
        }
        // A Tr that drifted (or could not be read) at the last pass does not
        // throw the captured curves away: they are stored and the operator
        // is warned that the reference may not be the coolant.
        QString e;
        if (!okProcessCool(e)) {
            unexpected(e);
            systemAbort();
            return;
        }
        float zadj = 0.0f;
        // The offset that brings the curves to zero at the final cooling is worked out when the
        // first equilibrium rise was more than 0.01 either way. Without such a rise the curves are
        // stored unshifted.
        if (std::fabs(mFirstEquilDeltaT) > 0.01f) zadj = modHeatingChar::GetZAdjust();
        std::array<bool, clsTData::kNumSets> saved{};
        QString werr;
        const bool ok = WriteTData(saved, werr, zadj);
        modUtils::Wait(2.5f);
        // These two exits tell the user without raising an abort. The hardware is still taken care
        // of, because the tick calls EndInSafeState after RunTest returns.
        if (!ok) {
            bool priority = false;
            RaiseUserMsg(werr, true, priority);
            return;
        }
        const bool anySaved = std::any_of(saved.begin(), saved.end(), [](bool b) { return b; });
        // This check also protects the divisions below, which use mAvgRunningPower as divisor.
        if (!anySaved || mAvgRunningPower == 0.0f) {
            // Nothing reached the store (no power was measured during the
            // first heating): say so rather than report the data as saved.
            QString text = QStringLiteral("Error in clsTestHeatingChar.RunTest: the transient data were not saved. ");
            text += werr.isEmpty() ? QStringLiteral("No cooling curve could be stored.") : werr;
            modUtils::LogTest(text);
            bool priority = false;
            RaiseUserMsg(text, true, priority);
            return;
        }
        RaiseTestDataNowSaved();
        QString nerr;
        // The shift is a temperature and is written as an impedance: a shift of 1.5 °C at 10 W is
        // reported as 0.150 °C/W.
        modHeatingIo::WriteHTData(mDataFolder + mDataFileName,
                                  QStringLiteral("\r\n") + QStringLiteral("This test data has been adjusted by ") +
                                      VB::Format(Variant(double(zadj / mAvgRunningPower)), QStringLiteral("0.000")) +
                                      QStringLiteral("°C/W") +
                                      QStringLiteral(" to reach zero delta T at final cooling."),
                                  nerr);
        if (!nerr.isEmpty()) {
            pending = nerr;
            systemAbort();
            return;
        }
        if (trDrift) SendUserMsg(kDriftWarning, false, true);
        // A final cooling that ended while the device still cooled leaves
        // the curves shifted by what had not yet fallen.
        double fall = 0.0, allowed = 0.0;
        // The test compares the remaining fall with the equilibrium criterion. The fall is an
        // impedance here, so the message multiplies it by the heating power: 0.02 °C/W at 50 W is
        // shown as 1.000 °C. The curves have been stored by now, so this is a warning and not a
        // failed run.
        if (!modHeatingChar::FinalCoolingSettled(*mTData, GetEquilCriterion().toDouble(), fall, allowed)) {
            const QString text = QStringLiteral("The final cooling ended before the device had settled: ") +
                                 modHeatingChar::UnsettledCoolingText(fall, allowed) +
                                 QStringLiteral(" (") + VB::Format(Variant(fall * double(mAvgRunningPower)),
                                                                   QStringLiteral("0.000")) +
                                 QStringLiteral("°C at the heating power). The curves were shifted by ") +
                                 VB::Format(Variant(double(zadj / mAvgRunningPower)), QStringLiteral("0.000")) +
                                 QStringLiteral("°C/W to reach zero delta T at its end, so the model's slowest "
                                                "stages are not reliable.");
            modUtils::LogTest(text);
            SendUserMsg(text, false, true);
        }
    } catch (...) {
        unexpected(ErrorText::ToVBError(std::current_exception()).Description());
        systemAbort();
    }
}

// Tells whether a deadline has passed and, if so, moves it on by one interval. The step is added
// to the old deadline and not to the present time, so late polls do not shift the rhythm: a 15 s
// deadline of 100 seen at 100.6 becomes 115. A deadline left far behind therefore fires on
// successive passes until it has caught up.
bool clsTestHeatingChar::IntervalElapsed(float& deadline, float interval, bool& elapsed) {
    if (modUtils::SecondsLeft(deadline) < 0) {
        deadline += interval;
        elapsed = true;
    } else {
        elapsed = false;
    }
    return elapsed;
}

void clsTestHeatingChar::IdleUntilDue() {
    if (!Clock::IsVirtual()) {
        Clock::Wait(0.001);
        return;
    }
    // On the virtual clock a pass that found nothing due moves time on to the
    // next due point, as the busy poll would on hardware. A deadline fires
    // once the whole-second rounding of the time left is below zero.
    const float now = Now();
    float target = mNextRecordTime;
    // Only deadlines that the present state looks at may limit the jump. One that is not being
    // served stays in the past and would hold the clock to its smallest step.
    if (mCurrState == kHCStateRampDown) {
        target = std::min(target, mNextFinalCoolTime);
    } else if (mCurrState == kHCStateRampUp1 || mCurrState == kHCStateRampUp2 || mCurrState == kHCStateRampUp3) {
        target = std::min({target, mNextPowerCheckTime, mNextPowerProgTime});
    } else {
        return;
    }
    // The half second matches the rounding and the small extra carries the time just beyond it. At
    // 5 s after midnight a deadline of 86410 gives about 86405.5, which the next line brings to
    // 5.5. The result is then held between the poll step, so that time moves on, and one second.
    double dt = double(target) + 0.5 - double(now) + 0.0006;
    if (dt > 43200.0) dt -= 86400.0;   // the deadline lies past midnight
    if (dt < Clock::PollStepSeconds) dt = Clock::PollStepSeconds;
    if (dt > 1.0) dt = 1.0;
    Clock::Advance(dt);
}

// The work of one 15-second record: move the state on, take a reading where the state calls for
// one, judge equilibrium, then warn, report and store. It returns false when the reading failed;
// the test has been closed by then and mLoopError holds the reason.
bool clsTestHeatingChar::RecordStep() {
    // The state moves before the reading, so equilibrium found at one record takes effect at the
    // next, 15 s later. The record that found it is still reported under the heating state.
    AdvanceState();
    switch (mCurrState) {
    case kHCStateRampDown:
        ++mRecordCount;
        break;
    // No reading is taken here in the two capture states, because TakeTjCoolingSamples does the
    // measuring for them on the loop's own passes.
    case kHCStateEquil1:
    case kHCStateEquil2:
        break;
    default: {
        QString e;
        if (!TakeHcTjTestReads(e)) {
            EndCurrentTest();
            SendUserMsg(e, true, false);
            mLoopError = e;
            return false;
        }
        ++mRecordCount;
        float tref = mTref;
        int32_t index = mRecordCount;
        bool check = false;
        oKUpdateTrefHistory(tref, index, check);
        CalcRData();
        break;
    }
    }
    if (mCurrState != kHCStateRampDown) {
        const HtCharState s = mCurrState;
        // Traced for a repeated heating: one record finds RampUp1 with an equilibrium already
        // counted and sets both flags. At the next, AdvanceState moves to Equil1 and clears
        // mAtEquil, and this branch clones the data and clears the pending mark. The very first
        // equilibrium goes through IsAtEquil below and leaves no clone pending in RampUp1.
        if (mEquilCount > 0 && mClonePending) {
            CloneRData();
            mClonePending = false;
        } else if (mEquilCount > 0 && s == kHCStateRampUp1) {
            // After the first equilibrium, re-heating after a capture counts
            // as reaching equilibrium again at once.
            mAtEquil = true;
            mClonePending = true;
        } else if (mEquilCount == 1 && s == kHCStateRampUp2 && mCurrCollect == 0) {
            mAtEquil = true;
            mClonePending = true;
        } else if (IsAtEquil()) {
            if (!mAtEquil) {
                mAtEquil = true;
                ++mEquilCount;
                mClonePending = s != kHCStateRampUp1;
            }
        }
    }
    if (mCurrState != kHCStateEquil3) {
        CalcZRptParams();
        if (mBelowRefReads >= modMessages::kBelowReferenceReads) {
            // Raised at every record while it holds, with priority: a warning
            // said once can be lost among the run's first messages.
            const QString warning = modMessages::JunctionBelowReferenceMsg(mDeltaT, State().Setup.HeatActiveSenseCh);
            mLastUserMsg = warning;
            bool priority = true;
            RaiseUserMsg(warning, false, priority);
        } else if (mCurrState < kHCStateEquil3) {
            SendUserMsg(modMessages::TestWarningMsg(), false, false);
        }
    }
    // GetNewTableData decides whether there is a row to report. The progress event gets fields 2
    // to 8 joined by tabs, while the data file gets the whole array, so the first field is missing
    // from the event.
    VBArray fields = VBArray::Strings(1, 8);
    if (GetNewTableData(fields)) {
        QStringList parts;
        for (int i = 2; i <= 8; ++i) parts << fields.get(i).toString();
        VBArray info = VBArray::Variants(0, kHtCharProgDataMax);
        info.set(kHtCharProgDataNew, Variant(parts.join(QLatin1Char('\t'))));
        info.set(kHtCharProgDataAtEqui, Variant(mAtEquil));
        QString gerr;
        info.set(kHtCharProgDataGr, PackGraphData(false, gerr));
        info.set(kHtCharProgDataState, Variant(int32_t(mCurrState)));
        info.set(kHtCharProgDataCollectCnt, Variant(mCurrCollect));
        info.set(kHtCharLEDRadiantPower, Variant(State().Ops.LedRadiantPower));
        Variant data(info);
        bool cancel = false;
        RaiseProgress(data, cancel);
        QString werr;
        bool ok = false;
        WriteDataRecord(fields, werr, false, ok);
    }
    return true;
}

// Makes the change from the third equilibrium to the final cooling. mFirstFinal lets it act once
// in a run; it moves the state to RampDown itself, without waiting for the next record.
void clsTestHeatingChar::PowerOffStep() {
    if (!mFirstFinal) return;
    // The deadline set at the start of the test has long passed by now. Left as it was, it would
    // be moved on by one second per pass and a reading would fire on pass after pass until it
    // caught up.
    mNextFinalCoolTime = Now() + 1.0f;
    if (modOps::Regs().PowerStageOn == 0) modOps::SetPowerStage(0);
    mReadPeriod = 0.0001f;
    State().Setup.SetupVals.set(6, Variant(int16_t(0)));
    mFinalCoolCount = 0;
    QString perr;
    // Empty tables and a count of 0 are packed, so the client's power graph no longer shows the
    // heating trace.
    Variant pwr = modProgress::PackProgressData(Variant(), Variant(), 0, 0.0f, perr);
    bool cancel = false;
    RaiseProgressPwr(pwr, cancel);
    mCurrState = kHCStateRampDown;
    mFirstFinal = false;
    modHeatingChar::UnpoweredEquiNew(0.0f, true);
}

// Moves a heating state to its equilibrium state once mAtEquil is set, and clears the flag so that
// the next heating has to earn it again. In other states the flag stays, which matters in the
// final cooling, where IsTestFinished needs it. The state event is raised in these cases too.
void clsTestHeatingChar::AdvanceState() {
    if (!mAtEquil) return;
    switch (mCurrState) {
    case kHCStateRampUp1:
        mCurrState = kHCStateEquil1;
        mAtEquil = false;
        break;
    case kHCStateRampUp2:
        mCurrState = kHCStateEquil2;
        mAtEquil = false;
        break;
    case kHCStateRampUp3:
        mCurrState = kHCStateEquil3;
        mAtEquil = false;
        break;
    default:
        break;
    }
    HtCharState s = mCurrState;
    int16_t k = mCurrCollect;
    RaiseProgressState(s, k);
}

// Ends the final cooling when the number of readings reaches the maximum, or earlier when
// equilibrium is flagged and more than the minimum have been taken. The minimum itself is not
// enough: the count must go beyond it. Closing the test is part of the answer, so a true result
// means EndCurrentTest has been tried.
bool clsTestHeatingChar::IsTestFinished() {
    if (mCurrState != kHCStateRampDown) return false;
    try {
        const bool finished = mFinalCoolCount >= kMaxFinalCoolCount ||
                              (mAtEquil && mFinalCoolCount > kMinFinalCoolAtEquil);
        if (!finished) return false;
        EndCurrentTest();
        mCurrState = kHCStateDone;
        HtCharState s = kHCStateDone;
        int16_t zero = 0;
        RaiseProgressState(s, zero);
        return true;
    } catch (...) {
        modUtils::LogTest(QStringLiteral("Error in IsTestFinished: ") +
                          ErrorText::ToVBError(std::current_exception()).Description() +
                          QStringLiteral(", at sample: ") + QString::number(mFinalCoolCount));
        // An error while closing also counts as finished, since going on would try to close the
        // same test again at the next pass.
        return true;
    }
}

// Brings the hardware into the heating state and sets the first deadlines. After a resistance test
// the values are taken over through SetUp, and the servo, supply and output steps are skipped. A
// false result sends RunTest to its system abort, which undoes whatever was switched on before the
// failing step.
bool clsTestHeatingChar::StartTest() {
    ServerState& st = State();
    try {
        st.Msg.PortCurrentFlags = 0;
        st.Msg.TestWarningCode = 0;
        st.Resist.BoosterInUse = DevTypeFlag(3) == 1 && SP(kSP_BoosterCurr) > 0.0;
        if (!mSerialDevicesInUse) mDevices->ClearCmds(QString());
        mTempLimitHit = false;
        QString msg;
        // The average taken here is the reference for the whole run: CheckTrefDrift compares later
        // readings with it, so the test does not start without it.
        if (!modOps::GetAvgTempRead(3, 3, mTrefAtStart, msg)) {
            SendUserMsg(msg, !msg.isEmpty(), true);
            return false;
        }
        if (st.Resist.HcAfterRtEnabled) {
            // An array with the phase alone is enough, because the phase for a test after a
            // resistance test reads no further elements.
            VBArray phase = VBArray::Variants(1, 1);
            phase.set(1, Variant(int16_t(kHtCharAfterRtSetupRun)));
            QString err;
            SetUp(Variant(phase), err);
        } else {
            st.Heating.HcAfterRtActive = false;
            mRecal->SetTheActiveCh(st.Setup.HeatActiveSenseCh);
            if (!st.Ops.HcForPwrCycle) mRecal->Get1ChanRecal();
            mCollectParams.Recal = st.NumericTj.HcRecalOffset;
            modOps::SetPowerEnableLine(1);
            st.Instr.HoldHiRange = 1;
            // A gain of 0 means that none has been set. The start stops here, before the power
            // stage is switched on.
            if (st.Instr.ServoGain == 0) {
                SendUserMsg(modMessages::GainNotSetMsg(), true, true);
                return false;
            }
            int16_t atLeast = -1;
            modOps::SetServoGain(atLeast);
            modOps::SetPowerStage(-1);
            if (mCheckSupply) {
                bool stage = false;
                const QString m = modOps::CheckExtSupply(stage);
                SendUserMsg(m, !m.isEmpty(), !m.isEmpty());
                if (!m.isEmpty()) return false;
            }
            PresetDAOutputs();
        }
        const float t = Now();
        // The deadlines are staggered so that the first power check comes at 1.5 s, the first
        // power graph after 3.5 s and the first record after 15 s. IntervalElapsed then keeps each
        // at its own interval.
        mNextRecordTime = t + 15.0f;
        mNextFinalCoolTime = t + 1.0f;
        mNextPowerCheckTime = t + 1.5f;
        mNextPowerProgTime = t + 3.5f;
        mHeaderPending = true;
        VBArray sd = VBArray::Variants(0, kHtCharStartDataItems);
        sd.set(kHtCharStartActiveCh, Variant(st.Setup.HeatActiveSenseCh));
        QString gerr;
        sd.set(kHtCharStartGrData, PackGraphData(false, gerr));
        sd.set(kHtCharStartAirFlowKey, Variant(VB::SingleText(mTargetAirFlow)));
        sd.set(kHtCharStartAirFlowCmd, Variant(mDevices->WindSpeedCmd()));
        sd.set(kHtCharStartTempKey, Variant(VB::SingleText(mTargetTemp)));
        sd.set(kHtCharStartTempCmd, Variant(mDevices->tempCmd()));
        Variant data(sd);
        RaiseStartTst(data, mAbort);
        return true;
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("StartTest")));
        return false;
    }
}

// Converts three times the low current value into a command voltage, then sets the preload and
// that command. The voltage stays in the shared ICmdVolts, where MonitorPower takes it up at the
// first power check.
void clsTestHeatingChar::PresetDAOutputs() {
    ServerState& st = State();
    float amps = 3.0f * st.Sys.CurrLo;
    bool toAmps = false;
    modOps::ConvertICmd(st.Comm.ICmdVolts, amps, toAmps);
    bool noForce = false;
    modOps::SetDA(st.Sys.BasalPreload, modOps::kDAChPreload, noForce);
    modOps::SetDA(st.Comm.ICmdVolts, modOps::kDAChCurrentCmd, noForce);
}

// Checks the heating power and sorts the result: codes that end the test, codes that bring a
// message and let it go on, and no fault. False means that the caller must abort, with the reason
// in mPowerFault. A reference fault is different: it sets mTrFault and still returns true, and the
// loop ends the test.
bool clsTestHeatingChar::CheckTestPower(bool quiet) {
    ServerState& st = State();
    mPowerFault.clear();
    try {
        // A junction reading sets the last read time. Within a short while of it the check is left
        // out and counted as passed.
        if (modUtils::SecondsLeft(modOps::GetLastReadTime() + 0.6f) > 0) return true;
        int32_t code = 0;
        QString msg;
        float setPoint = 0.0f;
        modOps::MonitorPower(int16_t(mPwrSampleCount), mCheckSupply, mSetPower, mMeasuredPower, setPoint,
                             st.Comm.ICmdVolts, code, msg);
        auto abort = [&]() {
            // The text is given one blank at its end if it has none, since a sentence is added
            // after it: "Fuse open." becomes "Fuse open. Test aborted!". An empty text stays
            // empty.
            mPowerFault = msg.isEmpty() || msg.back().isSpace() ? msg : msg + QLatin1Char(' ');
            SendUserMsg(mPowerFault + QStringLiteral("Test aborted!"), true, false);
            return false;
        };
        switch (code) {
        case kRTErrOscilEnd:
        case kRTErrExcessBooster:
        case kRTErrPwrCycFlowFailed:
        // A check that failed (a power read, a write to the analyzer, an open
        // interlock) leaves the power unchecked or off: the test ends, as a
        // resistance test does.
        case kRTErrRanConFailed: {
            // The check's own text is kept; the closing step's (the booster's
            // limit) stands where the check gave none.
            QString finishMsg;
            FinishTest(code, finishMsg);
            if (msg.isEmpty()) msg = finishMsg;
            return abort();
        }
        // These faults skip FinishTest. The safe state is reached through the system abort that
        // RunTest performs on a false result.
        case kRTErrExtSupply:
        case kRTErrOverWatt:
        case kRTErrBlownFuse:
            return abort();
        case kRTErrNone:
            if (!quiet && st.Msg.PortCurrentFlags != 0) SendUserMsg(modMessages::NoPortCurrentMsg(), false, false);
            break;
        default:
            SendUserMsg(msg, true, false);
            break;
        }
        const float tr = PortRead(3);
        if (tr > 200.0f || tr < 0.0f) mTrFault = true;   // the run loop ends the test
        if (mCurrState == kHCStateRampUp1 && mCurrCollect == 0) {
            // A running mean over the first heating, before any capture. Zero means no value yet,
            // so the first reading is taken whole; after that an average of 10 W and a reading of
            // 12 W give 10.4 W. This mean later turns temperature shifts into impedances.
            mAvgRunningPower =
                mAvgRunningPower == 0.0f ? mMeasuredPower : 0.8f * mAvgRunningPower + 0.2f * mMeasuredPower;
        }
        return true;
    } catch (...) {
        mPowerFault = QStringLiteral("Error: ") + ErrorText::ToVBError(std::current_exception()).Description() +
                      QStringLiteral(". ");
        SendUserMsg(QStringLiteral(" ") + mPowerFault + QStringLiteral("Test aborted!"), true, false);
        return false;
    }
}

// Reads the reference anew on each pass of the loop and compares it with the value at the start. A
// difference of exactly 5 still passes: from 25 to 30 is no drift, to 30.1 is. RunTest keeps the
// answer of the last pass and repeats the warning after the curves are stored.
bool clsTestHeatingChar::CheckTrefDrift() {
    QString msg;
    if (!modOps::GetAvgTempRead(3, 3, mTref, msg)) {
        // A reference that cannot be read is no drift to warn of: it ends
        // the run (the loop looks at the fault). A scan that brought no
        // reading back is said as such, not as a reference out of range.
        modUtils::LogTest(msg);
        mTrFault = true;
        if (msg.endsWith(QLatin1String("readings failed."))) mTrFaultText = msg;
        return true;
    }
    if (std::fabs(mTrefAtStart - mTref) <= 5.0f) return false;
    SendUserMsg(kDriftWarning, false, true);
    return true;
}

// Takes one junction reading with its reference and updates mTj, mVj, mTref and mDeltaT. False
// means the run cannot go on, and errmsg says why. The limits are tested before mDeltaT is
// calculated, so a reading that is refused does not change the rise or the warning counters.
bool clsTestHeatingChar::TakeHcTjTestReads(QString& errmsg) {
    ServerState& st = State();
    errmsg.clear();
    auto fail = [&]() {
        errmsg = QStringLiteral("Error in TakeHcTjTestReads: ") + errmsg;
        modUtils::LogTest(errmsg);
        return false;
    };
    try {
        mTj = mVj = mTref = 0.0f;
        QString trMsg;
        if (!modOps::GetAvgTempRead(3, 4, mTref, trMsg)) {
            // Tr is the reference of every impedance: without it the reading
            // is no reading, and the run stops.
            modUtils::LogTest(trMsg);
            mTrFault = true;
            errmsg = modMessages::TrOutOfRangeMsg();
            return false;
        }
        mCollectParams.numReads = kReadsPerReading;
        mCollectParams.readPeriod = mReadPeriod;
        mCollectParams.bServoToggle = false;
        mCollectParams.bUseDigFilter = true;
        // The power comes back after the reading only in states numbered below the third
        // equilibrium. This and other tests with the same comparison depend on the numeric order
        // of the states.
        mCollectParams.bResumePwr = mCurrState < kHCStateEquil3;
        QString cerr;
        // The same collection is tried a second time before it counts as failed, so one bad
        // reading does not end a long test.
        if (!modHeatingChar::CollectTData(mCollectParams, st.Tables.TjSampleTable, mTj, mVj, mMeasuredPower, cerr) &&
            !modHeatingChar::CollectTData(mCollectParams, st.Tables.TjSampleTable, mTj, mVj, mMeasuredPower, cerr)) {
            errmsg = QStringLiteral("Junction temperature readings failed. Retry test.");
            return fail();
        }
        // In the final cooling the junction value is replaced by the plain mean of the samples
        // just taken for the active channel. If the table has no samples, the value from the
        // collection stays.
        if (mCurrState == kHCStateRampDown) {
            const VBArray& t = st.Tables.TjSampleTable;
            const int16_t ch = st.Setup.HeatActiveSenseCh;
            double sum = 0.0;
            int n = 0;
            for (int r = t.LBound(2); r <= t.UBound(2); ++r, ++n) sum += t.at<float>(ch, r);
            if (n > 0) mTj = float(sum / n);
        }
        // A junction at a rail of its sense circuit names the device's fault
        // after the consequence it had.
        const QString cause = modOps::JunctionRailText(mVj);
        if (double(mTj) > SP(kSP_JcnTempLimit)) {
            // FinishTest looks at this flag, so the limit message and the alarm tone come when the
            // test is closed.
            mTempLimitHit = true;
            errmsg = QStringLiteral("Test aborted: temperature limit reached.");
            if (!cause.isEmpty()) errmsg += QStringLiteral(" ") + cause;
            return fail();
        }
        if (mTj < -10.0f) {
            modSounds::AlarmTone();
            errmsg = modMessages::TjChannelCorruptMsg() + cause;
            return fail();
        }
        mDeltaT = mTj - mTref;
        if (mCurrState == kHCStateRampDown) st.Msg.TestWarningCode = 0;
        else st.Msg.TestWarningCode = mDeltaT < 10.0f ? 4 : 0;
        const bool powered = mCurrState == kHCStateRampUp1 || mCurrState == kHCStateRampUp2;
        // Counts readings in a row that lie below the reference while the device is heated. One
        // normal reading, or a state outside the first two heatings, sets it back to 0, so a
        // single outlier does not bring the warning in RecordStep.
        mBelowRefReads = powered && modMessages::BelowReference(mDeltaT) ? mBelowRefReads + 1 : 0;
        if (VB::CInt(st.Setup.SetupVals.get(3)) == kJTCompTabular) {
            const bool lookupFlag = modOps::Regs().TabLookupFailed;
            // The first good lookup after a failed one, or after the start, throws away the
            // impedance histories and any equilibrium, because they were built on temperatures
            // without a valid table value. A failed lookup puts warning code 3 in place of the
            // small-rise code set above.
            if (mTabularTj && !lookupFlag) {
                mTabularTj = false;
                mZinst = VBArray::Singles(0, kZHistoryMax);
                mZavg = VBArray::Singles(0, kZHistoryMax);
                mAtEquil = false;
            } else if (lookupFlag) {
                mTabularTj = true;
                st.Msg.TestWarningCode = 3;
            }
        }
        // This is the time CheckTestPower looks at to leave out a power check just after a
        // reading.
        modOps::SetLastReadTime();
        return true;
    } catch (...) {
        errmsg += ErrorText::ToVBError(std::current_exception()).Description();
        return fail();
    }
}

// Closes a test with code 0, which writes the closing record. The end event is raised before the
// message, so the client learns of the end even when there is nothing to tell.
void clsTestHeatingChar::EndCurrentTest() {
    int32_t code = 0;
    QString msg;
    FinishTest(code, msg);
    RaiseEndTst();
    if (!msg.isEmpty()) SendUserMsg(msg, true, false);
}

// Puts the hardware in its safe state first, then does the closing work for the code. Oscillation,
// booster and cycler flow faults write no closing record; code 0 and other codes do. msg carries
// the operator's text back, and an exception replaces it and tries the safe state again.
void clsTestHeatingChar::FinishTest(int32_t& code, QString& msg) {
    msg.clear();
    try {
        EndInSafeState();
        auto closing = [&]() {
            if (mTempLimitHit) {
                msg = modMessages::TjLimitExceededMsg(mTj);
                modSounds::AlarmTone();
            }
            VBArray fields = VBArray::Strings(1, 8);
            GetNewTableData(fields);
            QString werr;
            bool ok = false;
            WriteDataRecord(fields, werr, true, ok);
        };
        switch (code) {
        case kRTErrOscilEnd:
            break;
        case kRTErrExcessBooster:
            modSounds::RiseTone();
            // An interlock fault comes first as the explanation. The booster's limit is named when
            // there is none.
            msg = modOps::InterlockFaultMsg();
            if (msg.isEmpty())
                msg = QStringLiteral("Power Booster is limited to ") + VB::CStr(Variant(SP(kSP_BoosterCurr))) +
                      QStringLiteral(" amps. ");
            break;
        case kRTErrPwrCycFlowFailed:
            modSounds::RiseTone();
            break;
        case 0:
            closing();
            break;
        default:
            modSounds::RiseTone();
            closing();
            break;
        }
        mDevices->Cleanup(1, msg);
        modSounds::DoubleRiseTone();
    } catch (...) {
        msg = ErrorText::ErrorInCurrent(QStringLiteral("FinishTest"));
        EndInSafeState();
    }
}

// Ends a run stopped by the user or by a booster that could not hold its voltage. The power is
// dealt with before the last record is written, outside the try block, so an error in the file or
// device steps cannot delay it. RunTest raises the abort event afterwards.
void clsTestHeatingChar::CleanupAbort() {
    EndInSafeState();
    try {
        VBArray fields = VBArray::Strings(1, 8);
        GetNewTableData(fields);
        QString werr;
        bool ok = false;
        WriteDataRecord(fields, werr, true, ok);
        QString msg;
        mDevices->Cleanup(1, msg);
        modSounds::DoubleRiseTone();
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("CleanupAbort")));
    }
}
