#include "server/core/config/modSetup.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBString.h"
#include "platform/folders/Folders.h"
#include "server/core/ServerState.h"
#include "server/core/config/modCondFiles.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modLists.h"
#include "server/core/config/modSetupFile.h"
#include "server/core/modUtils.h"
#include "server/engines/pulse/modPowerPulse.h"
#include "server/engines/pulse/modPwrCycle.h"
#include "server/io/numeric/modFormat.h"
#include "server/io/ops/modOps.h"

#include <QDir>
#include <QFileInfo>

namespace modSetup {

namespace {

QString Txt(const Variant& v) { return VB::CStr(v); }

void RefuseWhileRunning(const QString& member) {
    if (State().Setup.EngineRunning)
        throw VBError(VB::vbObjectError + 1, QStringLiteral("clsSystem.") + member,
                      ErrorText::ErrorIn(member, QStringLiteral("the setup cannot be changed while a test is running")));
}

void RequireInside(const QString& member, const QString& name) {
    if (!modFiles::StaysInside(name))
        throw VBError(VB::vbObjectError + 1, QStringLiteral("clsSystem.") + member,
                      modFiles::OutsideRootText(member, name));
}

const VBArray& Arr(const Variant& v) { return v.array(); }

// ---- transfers into a copy of the state -------------------------------------

struct Pending {
    SetupState st;
    VBArray portStatus;
    VBArray portNextHc;
    bool portsSet = false;
    bool magnitudeChanged = false;
    bool clampMagnitude = false;
    Variant clampedMagnitude;
};

void UnpackResist(Pending& p, const VBArray& in) {
    auto& st = p.st;
    st.SetupVals.set(6, in.get(9));
    st.DataFileName = modNumeric::AddDataFileSuffix(kTestResist, Txt(in.get(10)));
    st.DataFileComment = Txt(in.get(11));
    st.DataFileAvailable = VB::CBool(in.get(12));
    st.ResistCondType = VB::CLng(in.get(13));
    // A refused matrix or list keeps the present one.
    const Variant m = in.get(14), l = in.get(15);
    if (modLists::RMShapeOk(m)) {
        SetupState t = st;
        try { modLists::RMSetupUnpackInto(t, m); st = std::move(t); } catch (...) {}
    }
    if (modLists::RLShapeOk(l)) {
        SetupState t = st;
        try { modLists::RLSetupUnpackInto(t, l); st = std::move(t); } catch (...) {}
    }
}

void DieAttachUnpack(SetupState& st, const Variant& data) {
    if (!data.isArray() || Arr(data).UBound() != 4) return;
    const VBArray& d = Arr(data);
    const VBArray& crit = Arr(d.get(1));
    SetupCriterion c[9];
    for (int i = 1; i <= 8; ++i) {
        c[i].lowLimit = VB::CSng(crit.get(i, 1));
        c[i].relay = VB::CInt(crit.get(i, 2));
    }
    const int16_t type = VB::CInt(d.get(2)), use = VB::CInt(d.get(4)), ch = VB::CInt(d.get(3));
    for (int i = 1; i <= 8; ++i) st.DACriteria[i] = c[i];
    st.DASenseType = type;
    st.DAUseCrit = use;
    st.DASenseCh = ch;
}

void UnpackPulse(Pending& p, const VBArray& in, int32_t testType) {
    auto& st = p.st;
    const auto& info = State().Sys.SysInfo;
    st.PulseSetupType = VB::CLng(in.get(9));
    st.SetupVals.set(6, in.get(10));
    st.SetupVals.set(9, in.get(11));
    if (VB::CDbl(st.SetupVals.get(9)) < 0.005) st.SetupVals.set(9, Variant(0.005f));
    Variant mag = in.get(12);
    const double m = VB::CDbl(mag);
    if (m < VB::CDbl(info.get(kSysInfoCurrLo))) { mag = info.get(kSysInfoCurrLo); p.clampMagnitude = true; }
    else if (m > VB::CDbl(info.get(kSysInfoCurrHi))) { mag = info.get(kSysInfoCurrHi); p.clampMagnitude = true; }
    p.clampedMagnitude = mag;
    if (VB::CDbl(st.SetupVals.get(10)) != VB::CDbl(mag) || st.SetupVals.get(10).isEmpty()) {
        st.SetupVals.set(10, mag);
        p.magnitudeChanged = true;
    }
    st.DataFileName = modNumeric::AddDataFileSuffix(testType, Txt(in.get(14)));
    st.DataFileComment = Txt(in.get(15));
    st.DataFileAvailable = VB::CBool(in.get(16));
    if (testType == kTestPulse) DieAttachUnpack(st, in.get(17));
}

void UnpackSurge(Pending& p, const VBArray& in) {
    auto& st = p.st;
    st.SurgeDuration = VB::CInt(in.get(9));
    st.SurgeMagnitude = VB::CSng(in.get(10));
    st.SurgeCount = VB::CInt(in.get(11));
    st.SurgeInterval = VB::CInt(in.get(12));
    st.SurgeSteadyCurrent = VB::CSng(in.get(13));
}

void UnpackHeating(Pending& p, const VBArray& in, int32_t testType) {
    auto& st = p.st;
    st.HeatActiveSenseCh = VB::CInt(in.get(9));
    st.SetupVals.set(6, in.get(10));
    for (int i = 0; i < 5; ++i) st.SetupVals.set(13 + i, in.get(11 + i));
    st.DataFileName = modNumeric::AddDataFileSuffix(testType, Txt(in.get(16)));
    st.DataFileComment = Txt(in.get(17));
    st.DataFileAvailable = VB::CBool(in.get(18));
}

void UnpackPwrCyc(Pending& p, const VBArray& in) {
    auto& pc = p.st.PCycSetup;
    PCycSetupItems n;
    n.PowerI = VB::CSng(in.get(19));
    n.PowerSuppV = VB::CSng(in.get(20));
    n.DevHeatV = VB::CSng(in.get(21));
    n.Ton = VB::CSng(in.get(22));
    n.DC = VB::CInt(in.get(23));
    n.ZmaxRel = VB::CInt(in.get(24));
    n.HcThreshold = VB::CInt(in.get(25));
    n.EvalInt = VB::CInt(in.get(26));
    const Variant ps = in.get(27), pn = in.get(28);
    if (!ps.isArray() || Arr(ps).elemType() != VarType::Long) throw VBError::TypeMismatch();
    if (!pn.isArray() || Arr(pn).elemType() != VarType::Single) throw VBError::TypeMismatch();
    p.portStatus = Arr(ps);
    p.portNextHc = Arr(pn);
    p.portsSet = true;
    n.SetPt = VB::CInt(in.get(29));
    n.ActivePortCount = VB::CInt(in.get(31));
    n.ErrMess.clear();
    pc = n;
}

// ---- packs ---------------------------------------------------------------------

void PackResist(const SetupState& st, VBArray& info) {
    info.set(9, st.SetupVals.get(6));
    info.set(10, Variant(st.DataFileName));
    info.set(11, Variant(st.DataFileComment));
    info.set(12, Variant(st.DataFileAvailable));
    info.set(13, Variant(int32_t(st.ResistCondType)));
    Variant m, l;
    modLists::RMSetupPack(st, m);
    modLists::RLSetupPack(st, l);
    info.set(14, m);
    info.set(15, l);
}

void PackPulse(const SetupState& st, VBArray& info, int32_t testType) {
    info.set(9, Variant(int32_t(st.PulseSetupType)));
    info.set(10, st.SetupVals.get(6));
    info.set(11, st.SetupVals.get(9));
    info.set(12, st.SetupVals.get(10));
    info.set(13, Variant(5.0));
    info.set(18, st.SetupVals.get(17));
    info.set(14, Variant(st.DataFileName));
    info.set(15, Variant(st.DataFileComment));
    info.set(16, Variant(st.DataFileAvailable));
    if (testType == kTestPulse) info.set(17, DieAttachDataPack());
}

void PackSurge(const SetupState& st, VBArray& info) {
    info.set(9, Variant(st.SurgeDuration));
    info.set(10, Variant(st.SurgeMagnitude));
    info.set(11, Variant(st.SurgeCount));
    info.set(12, Variant(st.SurgeInterval));
    info.set(13, Variant(st.SurgeSteadyCurrent));
}

void PackHeating(const SetupState& st, VBArray& info) {
    info.set(9, Variant(st.HeatActiveSenseCh));
    info.set(10, st.SetupVals.get(6));
    for (int i = 0; i < 5; ++i) info.set(11 + i, st.SetupVals.get(13 + i));
    info.set(16, Variant(st.DataFileName));
    info.set(17, Variant(st.DataFileComment));
    info.set(18, Variant(st.DataFileAvailable));
}

void PackPwrCyc(VBArray& info) {
    const auto& s = State();
    const auto& pc = s.Setup.PCycSetup;
    info.set(19, Variant(pc.PowerI));
    info.set(20, Variant(pc.PowerSuppV));
    info.set(21, Variant(pc.DevHeatV));
    info.set(22, Variant(pc.Ton));
    info.set(23, Variant(pc.DC));
    info.set(24, Variant(pc.ZmaxRel));
    info.set(25, Variant(pc.HcThreshold));
    info.set(26, Variant(pc.EvalInt));
    info.set(27, Variant(VBArray(s.Tables.PortStatusTable)));
    info.set(28, Variant(VBArray(s.Tables.PortNextHcZrelTable)));
    info.set(29, Variant(pc.SetPt));
    info.set(30, Variant(pc.ErrMess));
    info.set(31, Variant(pc.ActivePortCount));
}

} // namespace

QString PCycDatFileName(const QString& name) { return modCondFiles::PCycDatFileName(name); }

void ResetSetupInto(SetupState& st) {
    const auto& s = State();
    st.SetupTitle.clear();
    st.PulseSetupType = 0;
    st.SetupVals.set(9, Variant(0.005f));
    st.SetupVals.set(10, s.Sys.SysInfo.get(kSysInfoCurrLo));
    st.HeatActiveSenseCh = 0;
    st.SetupVals.set(17, Variant(int16_t(0)));
    st.SurgeDuration = st.SurgeCount = st.SurgeInterval = 0;
    st.SurgeMagnitude = st.SurgeSteadyCurrent = 0.0f;
    st.ChCalData = VBArray(VarType::Variant, 1, 8, 1, 2);
    st.CalOffsetTemps = VBArray::Variants(1, 8);
    st.ResistCondType = 0;
    modLists::ResetListsAndMatrix(st);
    st.DAUseCrit = st.DASenseType = st.DASenseCh = 0;
    for (auto& c : st.DACriteria) c = SetupCriterion{};
}

void ResetSetupData() {
    ResetSetupInto(State().Setup);
    State().Instr.PwrCtrlMode = 0;
}

Variant DieAttachDataPack() {
    const auto& st = State().Setup;
    VBArray a = VBArray::Variants(0, 4);
    VBArray crit(VarType::Variant, 0, 8, 0, 2);
    for (int i = 1; i <= 8; ++i) {
        crit.set(i, 1, Variant(st.DACriteria[i].lowLimit));
        crit.set(i, 2, Variant(st.DACriteria[i].relay));
    }
    a.set(1, Variant(crit));
    a.set(2, Variant(st.DASenseType));
    a.set(3, Variant(st.DASenseCh));
    a.set(4, Variant(st.DAUseCrit));
    return Variant(a);
}

void WriteSetupFile(TestTypes testType, Variant& info) {
    RefuseWhileRunning(QStringLiteral("WriteSetupFile"));
    auto& s = State();
    const VBArray& in = info.array();
    Pending p;
    p.st = s.Setup;
    auto& st = p.st;
    st.CurSetupName = VB::Trim(Txt(in.get(1)));
    RequireInside(QStringLiteral("WriteSetupFile"), st.CurSetupName);
    const bool reset = st.CurSetupName.isEmpty();
    if (reset) ResetSetupInto(st);
    st.SetupTitle = Txt(in.get(2));
    const Variant oldDevType = st.SetupVals.get(1);
    st.SetupVals.set(1, in.get(3));
    const Variant calV = in.get(4);
    const VBArray& cal = calV.array();
    for (int ch = 1; ch <= st.ChCalData.UBound(1); ++ch) {
        st.ChCalData.set(ch, 1, cal.get(ch, 1));
        st.ChCalData.set(ch, 2, cal.get(ch, 2));
    }
    st.SetupVals.set(3, in.get(5));
    st.SetupVals.set(4, in.get(6));
    st.SetupVals.set(7, in.get(7));
    st.SetupVals.set(11, in.get(8));
    switch (testType) {
    case kTestResist: UnpackResist(p, in); break;
    case kTestPulse: UnpackPulse(p, in, testType); break;
    case kTestSurge: UnpackSurge(p, in); break;
    case kTestHeatingChar: UnpackHeating(p, in, testType); break;
    case kTestPowerCycle:
        UnpackPulse(p, in, testType);
        UnpackPwrCyc(p, in);
        break;
    default: break;
    }

    // Every field converted: apply.
    const bool devChanged = VB::CDbl(st.SetupVals.get(1)) != VB::CDbl(oldDevType) ||
                            st.SetupVals.get(1).isEmpty() != oldDevType.isEmpty();
    s.Setup = std::move(st);
    if (reset) s.Instr.PwrCtrlMode = 0;
    if (p.portsSet) {
        s.Tables.PortStatusTable = p.portStatus;
        s.Tables.PortNextHcZrelTable = p.portNextHc;
    }
    if (p.clampMagnitude) info.array().set(12, p.clampedMagnitude);
    if (p.magnitudeChanged) modPowerPulse::UpdatePulseMagnitude();
    modOps::LoadDevTypeFlags();
    bool forceGain = devChanged;
    modOps::SetDefaultServoGain(forceGain);
    if (!s.Setup.CurSetupName.isEmpty()) {
        bool rd = false;
        modSetupFile::ReadWriteSetupFile(s.Setup.CurSetupName, rd, Variant(s.Setup.ChCalData));
    }
}

void GetSetupData(TestTypes& testType, Variant& info) {
    auto& s = State();
    VBArray a = VBArray::Variants(0, 31);
    s.Core.CurTestType = int16_t(testType);
    const auto& st = s.Setup;
    a.set(1, Variant(st.CurSetupName));
    a.set(2, Variant(st.SetupTitle));
    a.set(3, st.SetupVals.get(1));
    a.set(4, Variant(VBArray(st.ChCalData)));
    a.set(5, st.SetupVals.get(3));
    a.set(6, st.SetupVals.get(4));
    a.set(7, st.SetupVals.get(7));
    a.set(8, st.SetupVals.get(11));
    switch (testType) {
    case kTestResist: PackResist(st, a); break;
    case kTestPulse: {
        bool rd = true;
        float zero = 0.0f;
        modFiles::ReadWritePPPrmFile(rd, zero);
        PackPulse(s.Setup, a, testType);
        s.Sys.Preload = VB::CSng(s.Setup.SetupVals.get(8));
        break;
    }
    case kTestSurge: PackSurge(st, a); break;
    case kTestHeatingChar: PackHeating(st, a); break;
    case kTestPowerCycle:
        PackPulse(st, a, testType);
        PackPwrCyc(a);
        break;
    default: break;
    }
    info = Variant(a);
}

void ReadSetupFile(TestTypes testType, Variant& info, bool& bOK) {
    RefuseWhileRunning(QStringLiteral("ReadSetupFile"));
    modUtils::LogTest(QStringLiteral("ReadingInSetupFile, TestType:") +
                      QString::number(int(testType)));
    const QString name = Txt(info.array().get(1));
    bool rd = true;
    bOK = modSetupFile::ReadWriteSetupFile(name, rd);
    if (bOK) GetSetupData(testType, info);
}

void DeleteSetupFile() {
    auto& s = State();
    if (VB::Trim(s.Setup.CurSetupName).isEmpty()) return;
    RefuseWhileRunning(QStringLiteral("DeleteSetupFile"));
    modFiles::DeleteDataFile(s.Setup.CurSetupName);
    s.Setup.CurSetupName.clear();
    ResetSetupData();
}

void Check4ExistingPCycFile(QString& fname, bool& bExisting) {
    bExisting = false;
    // The name must lie inside the data root (a full path or one relative to it).
    QString full = Folders::FromSystem(fname);
    const QString root = Folders::FromSystem(State().Core.DataRoot);
    if (!QFileInfo(full).isAbsolute()) {
        if (!modFiles::StaysInside(fname)) return;
        full = Folders::Join(root, full);
    } else {
        const QString clean = QDir::cleanPath(full);
        if (!clean.startsWith(QDir::cleanPath(root) + QLatin1Char('/'))) return;
    }
    const QString dat = PCycDatFileName(full);
    const QString txt = dat.left(dat.lastIndexOf(QLatin1String("_PCyc.dat"))) + QStringLiteral("_PCyc.txt");
    bExisting = modFiles::FileExists(dat) && modFiles::FileExists(txt);
}

void LoadOpParamsFromSetup(VBArray& opParams) {
    auto& s = State();
    s.Instr.ServoGain = VB::CInt(s.Setup.SetupVals.get(2));
    s.Sys.Preload = VB::CSng(s.Setup.SetupVals.get(8));
    opParams.set(kOpPGain, Variant(s.Instr.ServoGain));
    opParams.set(kOpPPreload, Variant(s.Sys.Preload));
    opParams.set(kOpPMeasDelay, s.Setup.SetupVals.get(6));
}

void ReadWritePCyc4OnGoing(Variant& info, bool& bRead, VBArray& opParams) {
    auto& s = State();
    const VBArray& in = info.array();
    const QString folder = Txt(in.get(1)), file = Txt(in.get(14));
    RequireInside(QStringLiteral("ReadWritePCyc4OnGoing"), folder);
    RequireInside(QStringLiteral("ReadWritePCyc4OnGoing"), file);
    const QString path = modFiles::DataPath(s.Core.DataDirs.get(kDirPwrCycle).toString() + folder +
                                            QStringLiteral("\\") + file);
    QString p = path;
    modCondFiles::ReadWritePCycTestCondDat(p, bRead);
    if (!s.Setup.PCycSetup.ErrMess.isEmpty()) return;
    s.Setup.DataFileName = file;
    s.Setup.DataFileComment = Txt(in.get(15));
    s.Setup.DataFileAvailable = VB::CBool(in.get(16));
    if (bRead) {
        LoadOpParamsFromSetup(opParams);
        TestTypes t = kTestPowerCycle;
        GetSetupData(t, info);
    }
}

void NewTestSupplyVset(Variant& info) {
    auto& s = State();
    modPwrCycle::SelectSupplyVoltage();
    VBArray& a = info.array();
    s.Setup.DataFileName = Txt(a.get(14));
    s.Setup.DataFileComment = Txt(a.get(15));
    s.Setup.DataFileAvailable = VB::CBool(a.get(16));
    PackPwrCyc(a);
}

} // namespace modSetup
