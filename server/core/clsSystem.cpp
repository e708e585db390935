/*
 * Serves as the client's entry point to system-wide data: parameters, serial numbers, operating
 * parameters, setup files and analyzer checks. Nearly all of it lives in the shared State, and
 * many methods only hand on to modSetup, modLists, modIo, modInstCal or DaqLink; the object itself
 * keeps mOpParams and mInitialised. Init has to succeed first, since it fills SysInfo from the
 * loaded parameters and lets the destructor switch the analyzer off. The parameter setters check
 * or compare a new value against the current set before they store it. Many failures reach the
 * client as an error event, others as a message argument or an exception.
 */
#include "server/core/clsSystem.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modLists.h"
#include "server/core/config/modSetup.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "platform/clock/Clock.h"
#include "platform/folders/Folders.h"
#include "server/core/CoreEnums.h"
#include "server/core/DaqLink.h"
#include "server/core/ServerState.h"
#include "server/core/modGlobals.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"
#include "server/engines/calib/modInstCal.h"
#include "server/engines/calib/modTestCalib.h"
#include "server/engines/pulse/modPowerPulse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

constexpr int32_t kAppError = int32_t(0x80040001u);

// A serial number names a parameter set inside the application-data folder;
// anything that could reach another folder is refused.
bool IsPlainSerialText(const QString& s) {
    // Separators, the drive colon and the double dot are refused anywhere in the text, since it
    // becomes part of a file name: "..\12" fails on both the backslash and the dots.
    if (s.contains(QLatin1Char('/')) || s.contains(QLatin1Char('\\')) || s.contains(QLatin1Char(':')) ||
        s.contains(QStringLiteral("..")) || s.contains(QChar(0)))
        return false;
    for (QChar c : s)
        if (c.unicode() < 0x20) return false;
    return true;
}

// The lines of an information text of the program's Doc folder, each ended by
// CR LF; empty (and logged) when the file cannot be read.
QString ReadInfoText(const QString& fileName) {
    QString text, errmsg;
    modFiles::RtfFileReader(fileName, text, errmsg);
    return text;
}

// Maps the 1-based item number to the 0-based vector, so item 26 is element 25. The result is a
// reference into the shared set: assigning to it changes the live parameter at once. i must lie
// within 1 to kSP_NumItems.
Variant& SP(int i) { return State().Sys.SysParams.vec<Variant>()[size_t(i - 1)]; }

} // namespace

// Switches the analyzer off, but only after a successful Init. An exception must not leave a
// destructor, so each failure is swallowed and after the third try the object goes without a
// report.
clsSystem::~clsSystem() {
    if (!mInitialised) return;
    constexpr int kTries = 3;
    for (int t = 0; t < kTries; ++t) {
        try {
            DaqLink::SetAnalyzerPower(false);
            return;
        } catch (...) {
            // tried again, a bounded number of times
        }
    }
}

// The way LoadNewSysParams, let_SysParams and ReadTCs report trouble: as an event, so the client's
// call itself returns normally.
void clsSystem::ErrMsg(const QString& text) {
    QString msg = text;
    RaiseEmberlineErrMsg(msg);
}

// mInitialised is raised only at the very end. After a failure the reason is in errmsg and in the
// log, and the destructor leaves the analyzer's power alone.
void clsSystem::Init(QString& errmsg) {
    mInitialised = false;
    if (!modGlobals::InitSystem(errmsg)) {
        modUtils::LogTest(errmsg);
        return;
    }
    mOpParams = VBArray::Variants(0, 5);
    // Fresh tables, so a repeated Init does not carry over port data from an earlier run.
    State().Tables.PortStatusTable = VBArray(VarType::Long, 1, 32);
    State().Tables.PortNextHcZrelTable = VBArray(VarType::Single, 1, 32);
    InitSysInfo();
    mInitialised = true;
}

// Copies values out of the state and the parameters, so it has to run after InitSystem. The copies
// do not follow later changes to their sources by themselves.
void clsSystem::InitSysInfo() {
    auto& s = State();
    auto& info = s.Sys.SysInfo;
    info.set(kSysInfoDataDir, Variant(s.Core.DataRoot));
    info.set(kSysInfoTestDirs, Variant(s.Core.DataDirs));
    info.set(kSysInfoLookupDir, Variant(s.Core.LookupDir));
    info.set(kSysInfoCurrLo, Variant(s.Sys.CurrLo));
    // A booster current above 0 replaces the analyzer's own current limit as the upper current and
    // also decides where the heating voltage limit comes from.
    if (VB::CDbl(SP(kSP_BoosterCurr)) > 0) {
        info.set(kSysInfoCurrHi, SP(kSP_BoosterCurr));
        // With a booster, flag 3 at 0 takes the voltage from the three-terminal booster parameter;
        // any other flag value gives a fixed 8.
        info.set(kSysInfoHtgVoltMax, s.Instr.DevTypeFlags.at<int16_t>(3) == 0 ? SP(kSP_3TermDevBoosterV)
                                                                               : Variant(int16_t(8)));
    } else {
        info.set(kSysInfoCurrHi, SP(kSP_CurrLimit));
        info.set(kSysInfoHtgVoltMax, SP(kSp_VoltLimit));
    }
    info.set(kSysInfoAirFlowCalOk, Variant(s.Core.AirFlowCalOk));
    info.set(kSysTarnUnitCountAvailable, SP(kSp_PwrCycTarnUnitCount));
}

Variant clsSystem::SysInfo() { return Variant(State().Sys.SysInfo); }

// Rebuilds the items from the live state at each read, so gain, basal preload and maximum that a
// client wrote through let_OpParams are replaced here.
Variant clsSystem::OpParams() {
    auto& s = State();
    mOpParams.set(kOpPGain, Variant(s.Instr.ServoGain));
    // Reading can change the state: with a basal preload of 0.5, a stored preload of 0.2 is raised
    // to 0.5 for everyone.
    if (s.Sys.Preload < s.Sys.BasalPreload) s.Sys.Preload = s.Sys.BasalPreload;
    mOpParams.set(kOpPPreload, Variant(s.Sys.Preload));
    mOpParams.set(kOpPMeasDelay, s.Setup.SetupVals.get(6));
    mOpParams.set(kOpPBasalPreload, Variant(s.Sys.BasalPreload));
    mOpParams.set(kOpPMaxPreload, Variant(5.0));
    return Variant(mOpParams);
}

// Only the measuring delay and the preload are passed on to the shared state; the other items stay
// in mOpParams until the next read of OpParams.
void clsSystem::let_OpParams(Variant& value) {
    auto& s = State();
    const VBArray& in = value.array();
    // Wider arrays pass and their extra items are ignored, so the array with items 0 to 5 that
    // OpParams returns can be handed straight back.
    if (in.dims() != 1 || in.LBound() > kOpPGain || in.UBound() < kOpPMaxPreload)
        throw VBError(9, QStringLiteral("clsSystem.OpParams"),
                      QStringLiteral("Error in OpParams: the array must hold items 1 to 5"));
    // Copied into bounds 0 to 5 whatever the caller's were, since the other methods rely on that
    // shape.
    VBArray a = VBArray::Variants(0, 5);
    for (int i = 1; i <= 5; ++i) a.set(i, in.get(i));
    mOpParams = a;
    s.Setup.SetupVals.set(6, mOpParams.get(kOpPMeasDelay));
    float pre = VB::CSng(mOpParams.get(kOpPPreload));
    if (pre != s.Sys.Preload) {
        // The preload is held between the basal value and 5: with a basal preload of 0.5, 0.2
        // becomes 0.5 and 7 becomes 5. The result goes back into mOpParams too, so the pulse limit
        // set below uses the corrected value.
        if (pre < s.Sys.BasalPreload) pre = s.Sys.BasalPreload;
        if (pre > 5.0f) pre = 5.0f;
        mOpParams.set(kOpPPreload, Variant(pre));
        s.Sys.Preload = pre;
    }
    if (s.Core.CurTestType == kTestPulse) modPowerPulse::SetPreloadLimit(mOpParams.get(kOpPPreload));
}

void clsSystem::DeleteSetupFile() { modSetup::DeleteSetupFile(); }

// Switches to another analyzer's parameter set. The present set is put away first, then the new
// one is read, and only a successful read is written to the regular parameter file.
void clsSystem::LoadNewSysParams(const QString& newSerialNum) {
    if (!IsPlainSerialText(newSerialNum)) {
        const QString msg = QStringLiteral("Error in LoadNewSysParams: \"") + newSerialNum +
                            QStringLiteral("\" is not a serial number; parameter sets are kept only in the application-data folder.");
        modUtils::LogTest(msg);
        ErrMsg(msg);
        return;
    }
    try {
        // Compared as numbers, so "0123" counts as the serial number 123 and nothing is reloaded.
        if (VB::Val(newSerialNum) == double(SerialNum())) return;
        const QString cur = QStringLiteral("SysParam") + QString::number(SerialNum()) + QStringLiteral(".bak");
        // Stops here when the backup fails; going on would replace the present set without a copy
        // of it.
        if (!modIo::ReadWriteSysParamFile(cur, false)) return;
        if (modIo::ReadWriteSysParamFile(QStringLiteral("SysParam") + newSerialNum + QStringLiteral(".bak"), true))
            modIo::WriteSysParamFile();
    } catch (const VBError& e) {
        modUtils::LogTest(e.Description());
        ErrMsg(e.Description());
    } catch (const std::exception& e) {
        ErrMsg(QString::fromLocal8Bit(e.what()));
    }
}

void clsSystem::WriteSetupFile(TestTypes testType, Variant& info) { modSetup::WriteSetupFile(testType, info); }
void clsSystem::Check4ExistingPCycFile(QString& fname, bool& bExisting) { modSetup::Check4ExistingPCycFile(fname, bExisting); }
// Hands over mOpParams as last stored, without the refresh from the state that OpParams makes.
void clsSystem::ReadWritePCyc4OnGoing(Variant& info, bool& bRead) { modSetup::ReadWritePCyc4OnGoing(info, bRead, mOpParams); }
void clsSystem::NewTestSupplyVset(Variant& info) { modSetup::NewTestSupplyVset(info); }
void clsSystem::ReadSetupFile(TestTypes testType, Variant& info, bool& bOK) { modSetup::ReadSetupFile(testType, info, bOK); }
void clsSystem::GetSetupData(TestTypes& testType, Variant& info) { modSetup::GetSetupData(testType, info); }
bool clsSystem::HLSetupUnpack(Variant& data) { return modLists::HLSetupUnpack(data); }
bool clsSystem::RLSetupUnpack(Variant& data) { return modLists::RLSetupUnpack(data); }
bool clsSystem::HLSetupPack(Variant& data) { return modLists::HLSetupPack(data); }
bool clsSystem::RLSetupPack(Variant& data) { return modLists::RLSetupPack(data); }

Variant clsSystem::SysParamFileNames() {
    QDir d(State().Core.AppDataDir);
    const QStringList files = d.entryList({QStringLiteral("SysParam*.bak")}, QDir::Files, QDir::Unsorted);
    // Without any file the array still reaches item 1, which is left unset, so its upper bound
    // alone does not tell none from one.
    if (files.isEmpty()) return Variant(VBArray::Variants(0, 1));
    VBArray a = VBArray::Variants(0, int(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        const QString& f = files[i];
        // Drops the 8 characters of "SysParam" and the 4 of ".bak": SysParam1234.bak has 16
        // characters, and the 4 from position 8 are "1234". Names start at item 1; item 0 stays
        // unused.
        a.set(i + 1, Variant(f.mid(8, f.size() - 8 - 4)));
    }
    return Variant(a);
}

void clsSystem::let_PwrAccType(Variant& value) {
    // Starts as true so that a value that cannot be compared counts as a change. The comparison
    // must precede the store below, which overwrites the old type.
    bool changed = true;
    try {
        changed = VB::CDbl(value) != VB::CDbl(SP(kSp_PwrAccType));
    } catch (...) {
    }
    if (changed) State().Booster.RefusedAmps = 0.0;
    SP(kSp_PwrAccType) = value;
}

Variant clsSystem::SysParams() { return Variant(State().Sys.SysParams); }

// Replaces the whole parameter set in stages: check the shape, convert every item into v, rescale
// the calibration if a limit changed, update the booster data, then store v and write the file. A
// refusal in the first two stages leaves the current set untouched. VBError and standard
// exceptions become an error event, so the client sees no exception from them.
void clsSystem::let_SysParams(const Variant& value) {
    try {
        // The upper bound must match exactly, but a lower bound of 0 is accepted; item 0 is then
        // ignored.
        if (!value.isArray() || value.array().dims() != 1 || value.array().UBound() != kSP_NumItems ||
            value.array().LBound() > 1) {
            QString got = QStringLiteral("not an array");
            if (value.isArray()) {
                const VBArray& a = value.array();
                got = a.dims() == 1 ? QStringLiteral("items %1 to %2").arg(a.LBound()).arg(a.UBound())
                                    : QStringLiteral("an array of two dimensions");
            }
            ErrMsg(QStringLiteral("System parameters not changed: the array must hold items 1 to 26, not ") +
                   got + QStringLiteral("."));
            return;
        }
        // Every item is converted and checked before anything is stored.
        const VBArray& in = value.array();
        VBArray v = VBArray::Variants(1, kSP_NumItems);
        for (int i = 1; i <= kSP_NumItems; ++i) {
            Variant out;
            QString why;
            if (!modIo::CoerceSysParam(i, in.get(i), out, why)) {
                ErrMsg(QStringLiteral("System parameters not changed: ") + why + QStringLiteral("."));
                return;
            }
            v.set(i, out);
        }
        // The two settings exclude each other: when both are asked for, the square-root
        // extrapolation stays and the automatic delay is turned off.
        if (VB::CBool(v.get(kSp_MDextrapSqrt))) v.set(kSP_AutoAdjMeasurementDelay, Variant(false));

        // A new current limit resets the whole calibration scale. The new voltage limit travels in
        // the same request, so the voltage branch is needed only when the current limit is
        // unchanged.
        if (VB::CDbl(v.get(kSP_CurrLimit)) != VB::CDbl(SP(kSP_CurrLimit))) {
            VBArray reset = VBArray::Variants(1, 4);
            reset.set(1, Variant(false));
            reset.set(2, v.get(kSP_CurrLimit));
            reset.set(3, v.get(kSP_BoosterCurr));
            reset.set(4, v.get(kSp_VoltLimit));
            modInstCal::ResetCalScale(kICResetAll, Variant(reset));
            // Read back from the shared set, so the final copy keeps what the reset left there
            // instead of writing the client's figures over it.
            v.set(kSP_CurrLimit, SP(kSP_CurrLimit));
            v.set(kSP_BoosterCurr, SP(kSP_BoosterCurr));
            v.set(kSp_VoltLimit, SP(kSp_VoltLimit));
        } else if (VB::CDbl(v.get(kSp_VoltLimit)) != VB::CDbl(SP(kSp_VoltLimit))) {
            // Only the voltage limit differs, so just the voltage scale is reset; the request has
            // the same four-item layout as above.
            VBArray reset = VBArray::Variants(1, 4);
            reset.set(1, Variant(false));
            reset.set(2, v.get(kSP_CurrLimit));
            reset.set(3, v.get(kSP_BoosterCurr));
            reset.set(4, v.get(kSp_VoltLimit));
            modInstCal::ResetCalScale(kICResetVolt, Variant(reset));
            v.set(kSp_VoltLimit, SP(kSp_VoltLimit));
        }
        // Booster settings the client changes replace one whose file was refused.
        if (VB::CDbl(v.get(kSP_BoosterCurr)) != VB::CDbl(SP(kSP_BoosterCurr)) ||
            VB::CDbl(v.get(kSp_PwrAccType)) != VB::CDbl(SP(kSp_PwrAccType)))
            State().Booster.RefusedAmps = 0.0;
        for (int i : {kSP_BoosterCurr, kSp_PwrAccType, kSP_LastBoosterUsed, kSP_3TermDevBoosterV, kSP_PwrCyclerV})
            SP(i) = Variant(VB::CDbl(v.get(i)));
        // UpdateFromBoosterFile is given no arguments, so the booster items had to be in the
        // shared set before this call.
        if (VB::CDbl(SP(kSp_PwrAccType)) == double(kPwrBoosterActive)) modIo::UpdateFromBoosterFile();
        // The client cannot change the analyzer model this way: its item is overwritten with the
        // current one before the copy.
        v.set(kSp_AnalyzerModel, SP(kSp_AnalyzerModel));
        for (int i = 1; i <= kSP_NumItems; ++i) SP(i) = v.get(i);
        // The client must learn when the new set did not reach the file.
        if (!modIo::WriteSysParamFile())
            ErrMsg(QStringLiteral("System parameters could not be written to sysparam.dat."));
    } catch (const VBError& e) {
        ErrMsg(e.Description());
    } catch (const std::exception& e) {
        ErrMsg(QString::fromLocal8Bit(e.what()));
    }
}

void clsSystem::SubstituteScaleFactors() {
    // Wider than the test in let_SysParams: a B model or any non-zero accessory type is enough,
    // not just an active booster.
    if (State().Sys.IsBModel || VB::CDbl(SP(kSp_PwrAccType)) != 0) modIo::UpdateFromBoosterFile();
}

QString clsSystem::GetTaskInfo(int16_t& taskType) {
    static const char* const files[8] = {nullptr,
                                         "HeatingCharacterizationComparisonInfo.rtf",
                                         "PowerDeratingInfo.rtf",
                                         "RCModelSimInfo.rtf",
                                         "StructureFunctionComparisonInfo.rtf",
                                         "SOAPlotInfo.rtf",
                                         "JEDECRjcDeterminationInfo.rtf",
                                         "GaNWizard.rtf"};
    // Also keeps the null entry at index 0 from being used; a type outside 1 to 7 gives an empty
    // text.
    if (taskType < 1 || taskType > 7) return QString();
    return ReadInfoText(QString::fromLatin1(files[taskType]));
}

int32_t clsSystem::SerialNum() { return VB::CLng(State().Sys.SysInfo.get(kSysInfoSerialNum)); }

// The number and the model text go into SysInfo before SaveSerialNum, which takes no arguments.
void clsSystem::let_SerialNum(int32_t value) {
    auto& info = State().Sys.SysInfo;
    info.set(kSysInfoSerialNum, Variant(value));
    info.set(kSysInfoKs7Model, Variant(QStringLiteral("K7")));
    modInstCal::SaveSerialNum();
}

QString clsSystem::QuorvaneVersionNum() { return State().Core.QuorvaneVersionNum; }
void clsSystem::let_QuorvaneVersionNum(const QString& value) { State().Core.QuorvaneVersionNum = value; }

void clsSystem::let_RemoteStoreLocations(const Variant& value) { State().Core.RemoteStoreLocations = value; }
Variant clsSystem::RemoteStoreLocations() { return State().Core.RemoteStoreLocations; }

int32_t clsSystem::BoosterSerialNum() { return VB::CLng(State().Sys.SysInfo.get(kSysInfoBoosterSerNum)); }

void clsSystem::let_BoosterSerialNum(int32_t value) {
    State().Sys.SysInfo.set(kSysInfoBoosterSerNum, Variant(value));
    modIo::WriteBoosterSerialNum();
}

// iType comes back as the result code: a value other than 0 from the power check ends the method
// at once, and 4 reports a slow port. The speed is measured only when the power check found
// nothing.
bool clsSystem::CheckDasOperation(int16_t& iType, QString& initMsg) {
    const bool result = DaqLink::CheckAnalyzerPowered(iType, initMsg);
    if (iType != 0) return result;
    const double t0 = Clock::Timer();
    DaqLink::RunDoutSpeedTest();
    DaqLink::RunDoutSpeedTest();
    double d = Clock::Timer() - t0;
    // The timer starts again at midnight: a start at 86399.5 and an end at 0.5 give -86399, which
    // this turns into 1 second.
    if (d < 0) d += 86400.0;
    const float dt = float(d);
    // The limit applies to both runs together, not to a single one.
    if (dt <= kDoutBenchmarkSeconds) return result;
    iType = 4;
    // The shortfall in percent: a run that takes twice the benchmark time gives 50. It is above 0
    // here, because dt exceeds the benchmark.
    const double p = (1.0 - double(kDoutBenchmarkSeconds) / double(dt)) * 100.0;
    initMsg = QStringLiteral("USB Port-Speed is ") + VB::Format(Variant(p), QStringLiteral("#")) +
              QStringLiteral("% below the necessary benchmark.  ") +
              QStringLiteral("This condition will degrade Power Pulse and Surge testing.");
    return false;
}

QString clsSystem::LoadCalTabData(Variant& retData) {
    Variant table;
    const QString msg = modTestCalib::LoadCalTabData(table);
    // A blank message means success. Otherwise the client gets an empty value, never a partly
    // filled table.
    retData = msg.trimmed().isEmpty() ? table : Variant();
    return msg;
}

bool clsSystem::ReadTC(TcTypes eTc, bool bBeep, float& retTemp, QString& RetMsg) {
    return DaqLink::ReadTC(int32_t(eTc), bBeep, retTemp, RetMsg);
}

void clsSystem::ReadTCs(Variant& ArrData) {
    try {
        // If the read throws, the assignment does not happen and ArrData keeps what the caller
        // passed in.
        ArrData = Variant(DaqLink::ReadAllTcs());
    } catch (const VBError& e) {
        ErrMsg(e.Description());
    }
}

bool clsSystem::ExportHLSetupData(const QString& sFName, const Variant& inHLData) { return modLists::ExportHLSetupData(sFName, inHLData); }
bool clsSystem::ExportRLSetupData(const QString& sFName) { return modLists::ExportRLSetupData(sFName); }
bool clsSystem::ImportHLSetupData(const QString& sFName, Variant& outHLData) { return modLists::ImportHLSetupData(sFName, outHLData); }
bool clsSystem::ImportRLSetupData(const QString& sFName, Variant& newRLData) { return modLists::ImportRLSetupData(sFName, newRLData); }
bool clsSystem::ExportRMSetupData(const QString& sFName) { return modLists::ExportRMSetupData(sFName); }
bool clsSystem::ImportRMSetupData(const QString& sFName, Variant& newRMData) { return modLists::ImportRMSetupData(sFName, newRMData); }

// Flag 3 at 1 means two terminals; every other value counts as three.
int16_t clsSystem::NumDevTerminals() { return State().Instr.DevTypeFlags.at<int16_t>(3) == 1 ? 2 : 3; }

Variant clsSystem::BoosterFParams() { return Variant(State().Booster.BoosterParams); }

// Reads the file for the given current into the shared booster parameters, so a successful call
// also changes what BoosterFParams returns. A current of 0 or a failed read gives an empty value.
Variant clsSystem::GetBoosterFParams(float boosterAmps) {
    if (boosterAmps != 0.0f && modIo::ReadWriteBoosterFile(true, boosterAmps))
        return Variant(State().Booster.BoosterParams);
    return Variant();
}
