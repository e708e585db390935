/*
 * Moves three setup definitions, the resist matrix, the resist list and the heating list, between
 * the shared setup state, sections of definition files and the Variant arrays exchanged with
 * clients. The functions ending in "Into" fill a SetupState given by the caller. The wrappers hand
 * them a copy and move it back into the shared state only after complete success, so a damaged
 * file or a malformed array changes nothing. Exports share one path that checks name, folder and
 * the final write; imports and unpacks are refused while a test is running. Both lists keep their
 * test mode in the same setup value 5.
 */
#include "server/core/config/modLists.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "common/VBString.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modIo.h"
#include "server/core/modUtils.h"

#include <QFileInfo>

#include <functional>

namespace modLists {

namespace {

const QString kMatrixSec = QStringLiteral("ResistMatrixSetup");
const QString kListSec = QStringLiteral("ResistListSetup");
const QString kHeatSec = QStringLiteral("HeatingListSetup");
const QString kResistListDir = QStringLiteral("Resist\\List\\");
const QString kHeatListDir = QStringLiteral("Heating\\List\\");
const QString kMatrixDir = QStringLiteral("Resist\\Matrix\\");

QString Key(const QString& path, const QString& sec, const QString& key) {
    return modIo::ReadIniKey(path, sec, key);
}
void Put(const QString& path, const QString& sec, const QString& key, const QString& value) {
    modIo::WriteIniKey(path, sec, key, value);
}
double Lead(const QString& t) { return VB::Val(t); }
int16_t NearestInt(double d) { return VB::CInt(Variant(d)); }
bool BoolRule(const QString& t) { return modIo::BoolRule(t, false); }
QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
// Two spellings are in use: options are stored as True or False, channel and cell flags as -1 or
// 0. The matrix reader takes only the exact text "-1" as set, so the two must not be swapped.
QString FlagText(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }

// The next comma field of rest; when the commas run out the last field repeats.
QString NextField(QString& rest) {
    // For "-1,0" the calls give "-1", then "0", then "0" again. A flag list that is too short
    // therefore fills the remaining flags with its last one.
    const int p = rest.indexOf(QLatin1Char(','));
    if (p < 0) return rest;
    const QString f = rest.left(p);
    rest = rest.mid(p + 1);
    return f;
}

// Checks the number of dimensions and the upper bound only; the lower bound is not looked at.
bool IsArrayOfUBound(const Variant& v, int ub) {
    return !v.isEmpty() && v.isArray() && v.array().dims() == 1 && v.array().UBound() == ub;
}

// Rows 1..n of a client's array as a new array of variants (0 To n), or Empty.
Variant CopyRows(const Variant& src) {
    if (src.isEmpty()) return Variant();
    const VBArray& a = src.array();
    const int n = a.UBound();
    // An array without rows becomes Empty as well, so that "no rows" has a single form in the
    // state.
    if (n <= 0) return Variant();
    VBArray out = VBArray::Variants(0, n);
    // Each row is turned into text, so the state does not depend on the types the client sent.
    // Element 0 stays unused because rows count from 1.
    for (int i = 1; i <= n; ++i) out.set(i, Variant(VB::CStr(a.get(i))));
    return Variant(out);
}

// Rows are numbered from 1, so the upper bound is the count. This holds both for the arrays of
// CopyRows, which start at 0, and for those of ReadRows, which start at 1. Empty counts as 0.
int RowCount(const Variant& rows) { return rows.isArray() ? std::max(0, rows.array().UBound()) : 0; }

QString DefPath(const QString& folder, const QString& name) { return modFiles::DataPath(folder + name); }

// The folder of a definition file exists (the profile writes never create one).
bool FolderExists(const QString& systemPath) {
    // Cuts after the last separator of either kind and looks up what is left, so the definition
    // file itself need not exist yet.
    const int k = std::max(systemPath.lastIndexOf(QLatin1Char('\\')), systemPath.lastIndexOf(QLatin1Char('/')));
    const QString p = Folders::FindExisting(Folders::FromSystem(systemPath.left(k + 1)));
    return !p.isEmpty() && QFileInfo(p).isDir();
}

// Runs an export: name inside the root, folder present, file written.
bool Export(const QString& routine, const QString& folder, const QString& name,
            const std::function<void(const QString&)>& write) {
    // A blank name is refused here too, because it would leave just the folder as the path. Each
    // refusal goes to the test log under the name of the calling routine, as the caller only gets
    // false.
    if (!modFiles::StaysInside(name) || VB::Trim(name).isEmpty()) {
        modUtils::LogTest(modFiles::OutsideRootText(routine, name));
        return false;
    }
    const QString path = DefPath(folder, name);
    if (!FolderExists(path)) {
        modUtils::LogTest(ErrorText::ErrorIn(routine, QStringLiteral("Path not found: ") + State().Core.DataRoot + folder));
        return false;
    }
    // The writers open a batch of their own on the same path inside this one. Flush is called by
    // hand here because its result decides whether the export is reported as done.
    Profile::Batch batch(path);
    write(path);
    if (!batch.Flush()) {
        modUtils::LogTest(ErrorText::ErrorIn(routine, QStringLiteral("Could not write ") + path));
        return false;
    }
    return true;
}

// True means that no test is running and the change may go ahead. Otherwise the refusal is logged
// and the caller has to stop.
bool CheckRunning(const QString& routine) {
    if (!State().Setup.EngineRunning) return true;
    modUtils::LogTest(ErrorText::ErrorIn(routine, QStringLiteral("the setup cannot be changed while a test is running")));
    return false;
}

} // namespace

QString MatrixSection() { return kMatrixSec; }
QString ListSection() { return kListSec; }

// ---- packs and unpacks ---------------------------------------------------------

bool HLSetupPack(const SetupState& st, Variant& data) {
    try {
        // Elements 1 to 4 are used and 0 stays empty. The numbering and the upper bound are shared
        // with HLSetupUnpackInto and HLShapeOk, so a new field has to be added in all three. data
        // is assigned only at the end and keeps its old value after an error.
        VBArray a = VBArray::Variants(0, 4);
        a.set(1, st.HLTests);
        a.set(2, st.SetupVals.get(5));
        a.set(3, Variant(st.HLRelayLookup));
        a.set(4, Variant(st.HLRelayFile));
        data = Variant(a);
        return true;
    } catch (...) {
        return false;
    }
}

// Element 4 is the wind lookup and 5 the temperature lookup; RLSetupUnpackInto reads by the same
// numbers. RLShapeOk requires the upper bound of 8 used here.
bool RLSetupPack(const SetupState& st, Variant& data) {
    try {
        VBArray a = VBArray::Variants(0, 8);
        a.set(1, Variant(st.RLAirFlowUnits));
        a.set(2, st.RLTests);
        a.set(3, st.SetupVals.get(5));
        a.set(4, Variant(st.RLWindLookup));
        a.set(5, Variant(st.RLTempLookup));
        a.set(6, Variant(st.RLRelayLookup));
        a.set(7, Variant(st.RLRelayFile));
        a.set(8, Variant(st.RLPowerMode));
        data = Variant(a);
        return true;
    } catch (...) {
        return false;
    }
}

// Some elements are arrays themselves: 1 holds the eight channel flags, 4 the test rows and 5 the
// eleven air-flow headings. Clients get these by position, so the order and bounds are part of the
// exchange format that RMShapeOk checks.
bool RMSetupPack(const SetupState& st, Variant& data) {
    try {
        VBArray a = VBArray::Variants(0, 6);
        VBArray chs(VarType::Boolean, 1, 8);
        for (int i = 1; i <= 8; ++i) chs.set(i, Variant(st.RMActiveChs[i]));
        a.set(1, Variant(chs));
        a.set(2, Variant(st.RMPwrCtrl));
        a.set(3, Variant(st.RMAirFlowCtrl));
        // Row 0 and column 0 are left empty so that the indexes count from 1. Column 1 holds the
        // value of the row, column 2 another array with its cell flags.
        VBArray rows(VarType::Variant, 0, 6, 0, 2);
        for (int r = 1; r <= 6; ++r) {
            rows.set(r, 1, Variant(st.RMTestRows[r].Value));
            VBArray cells(VarType::Boolean, 0, 11);
            // Cell 0 is packed along, although the file format and RMSetupUnpackInto use cells 1
            // to 11 only.
            for (int c = 0; c <= 11; ++c) cells.set(c, Variant(st.RMTestRows[r].Cells[c]));
            rows.set(r, 2, Variant(cells));
        }
        a.set(4, Variant(rows));
        VBArray hdrs = VBArray::Strings(1, 11);
        for (int c = 1; c <= 11; ++c) hdrs.set(c, Variant(st.RMAirFlowHdrs[c]));
        a.set(5, Variant(hdrs));
        a.set(6, Variant(st.RMLookupWind));
        data = Variant(a);
        return true;
    } catch (...) {
        return false;
    }
}

// The shape check covers the outer array only. Elements of a wrong type show up during the
// conversion, where Unpack catches the error.
bool HLShapeOk(const Variant& data) { return IsArrayOfUBound(data, 4); }
bool RLShapeOk(const Variant& data) { return IsArrayOfUBound(data, 8); }

bool RMShapeOk(const Variant& data) {
    try {
        if (!IsArrayOfUBound(data, 6)) return false;
        const VBArray& a = data.array();
        // Tests the nested arrays by their upper bounds. The cell arrays within element 4 are not
        // looked at here; RMSetupUnpackInto checks their indexes while it copies. An error during
        // these tests counts as a wrong shape.
        const Variant d1 = a.get(1), d4 = a.get(4), d5 = a.get(5);
        return d1.isArray() && d1.array().UBound() == 8 && d4.isArray() && d4.array().dims() == 2 &&
               d4.array().UBound(1) == 6 && d5.isArray() && d5.array().UBound() == 11;
    } catch (...) {
        return false;
    }
}

// Expects a shape that has already been checked. A conversion error can leave st half filled, so
// callers pass a copy of the setup and drop it after an exception.
void HLSetupUnpackInto(SetupState& st, const Variant& data) {
    const VBArray& a = data.array();
    st.HLTests = CopyRows(a.get(1));
    st.SetupVals.set(5, a.get(2));
    st.HLRelayLookup = VB::CBool(a.get(3));
    st.HLRelayFile = VB::CStr(a.get(4));
}

// The same rules as for the heating list: shape checked beforehand and st a copy. The test rows
// are copied as text, and the test mode goes to setup value 5.
void RLSetupUnpackInto(SetupState& st, const Variant& data) {
    const VBArray& a = data.array();
    st.RLAirFlowUnits = VB::CInt(a.get(1));
    st.RLTests = CopyRows(a.get(2));
    st.SetupVals.set(5, a.get(3));
    st.RLTempLookup = VB::CBool(a.get(5));
    st.RLWindLookup = VB::CBool(a.get(4));
    st.RLRelayLookup = VB::CBool(a.get(6));
    st.RLRelayFile = VB::CStr(a.get(7));
    st.RLPowerMode = VB::CInt(a.get(8));
}

void RMSetupUnpackInto(SetupState& st, const Variant& data) {
    const VBArray& a = data.array();
    const Variant d1 = a.get(1);
    for (int i = 1; i <= 8; ++i) st.RMActiveChs[i] = VB::CBool(d1.array().get(i));
    // Goes through text and takes the number at its start, so a client may send these fields as
    // numbers or as strings.
    st.RMPwrCtrl = NearestInt(Lead(VB::CStr(a.get(2))));
    st.RMAirFlowCtrl = NearestInt(Lead(VB::CStr(a.get(3))));
    const Variant d4 = a.get(4);
    for (int r = 1; r <= 6; ++r) {
        st.RMTestRows[r].Value = float(Lead(VB::CStr(d4.array().get(r, 1))));
        const Variant cells = d4.array().get(r, 2);
        const VBArray& c = cells.array();
        // Starts at 1 even when the array begins at 0, so both kinds of array work. An array from
        // 0 to 5 sets cells 1 to 5 and leaves 6 to 11 as they were in st. An index above 11 raises
        // an error, which makes the whole unpack fail.
        for (int k = c.LBound() < 1 ? 1 : c.LBound(); k <= c.UBound(); ++k) {
            if (k > 11) throw VBError::SubscriptOutOfRange();
            st.RMTestRows[r].Cells[k] = VB::CBool(c.get(k));
        }
    }
    const Variant d5 = a.get(5);
    for (int c = 1; c <= 11; ++c) st.RMAirFlowHdrs[c] = VB::CStr(d5.array().get(c));
    st.RMLookupWind = VB::CBool(a.get(6));
}

// ---- sections --------------------------------------------------------------------

bool ReadResistMatrixInto(SetupState& st, const QString& path, const QString& label) {
    const modIo::FileKeys file(path, label);
    using modIo::NumKind;
    try {
        QString rest = file.Text(kMatrixSec, QStringLiteral("ActiveChannels"));
        // The comparison is exact: "-1" sets the channel, while "0", "1" or an empty text clears
        // it.
        for (int i = 1; i <= 8; ++i) st.RMActiveChs[i] = NextField(rest) == QLatin1String("-1");
        st.RMPwrCtrl = NearestInt(file.Number(kMatrixSec, QStringLiteral("PwrCtrlUnits"), NumKind::Integer));
        st.RMAirFlowCtrl = NearestInt(file.Number(kMatrixSec, QStringLiteral("AirFlowUnits"), NumKind::Integer));
        for (int r = 1; r <= 6; ++r) {
            const QString key = QStringLiteral("TestRow") + QString::number(r);
            QString row = file.Text(kMatrixSec, key);
            const int p = row.indexOf(QLatin1Char(','));
            // A row is a value followed by its flags, so "25,-1,0" gives 25 with cell 1 set and
            // the others clear. A row without a comma, and so also an empty one, makes the read
            // fail.
            if (p < 0) return false;
            st.RMTestRows[r].Value = float(modIo::KeyNumber(row.left(p), NumKind::Single, file.Label(), kMatrixSec, key));
            row = row.mid(p + 1);
            for (int c = 1; c <= 11; ++c) st.RMTestRows[r].Cells[c] = NextField(row) == QLatin1String("-1");
        }
        QString hdrs = file.Text(kMatrixSec, QStringLiteral("AirFlowValues"));
        // A blank entry keeps the headings already in st. Since the wrappers start from a copy of
        // the current setup, those are the current headings.
        if (!VB::Trim(hdrs).isEmpty()) {
            for (int c = 1; c <= 11; ++c) st.RMAirFlowHdrs[c] = NextField(hdrs);
        }
        st.RMLookupWind = BoolRule(file.Text(kMatrixSec, QStringLiteral("WindLookup")));
        return true;
    } catch (const modIo::FileDamaged&) {
        // Passed on so that ReadLogged can log the description of the damage. Any other error ends
        // in a plain false.
        throw;
    } catch (...) {
        return false;
    }
}

// Counterpart of ReadResistMatrixInto, with which it has to agree on key names, field order and
// the -1/0 flags. The section is cleared first and then written in full within one batch.
void WriteResistMatrix(const SetupState& st, const QString& path) {
    Profile::Batch batch(path);
    modIo::ClearIniSection(path, kMatrixSec);
    QStringList chs;
    for (int i = 1; i <= 8; ++i) chs << FlagText(st.RMActiveChs[i]);
    Put(path, kMatrixSec, QStringLiteral("ActiveChannels"), chs.join(QLatin1Char(',')));
    Put(path, kMatrixSec, QStringLiteral("PwrCtrlUnits"), VB::CStr(Variant(st.RMPwrCtrl)));
    Put(path, kMatrixSec, QStringLiteral("AirFlowUnits"), VB::CStr(Variant(st.RMAirFlowCtrl)));
    for (int r = 1; r <= 6; ++r) {
        // The value comes first and the eleven flags follow, for example "2.5,-1,0,0" and so on,
        // which is the order in which the reader takes the row apart.
        QString row = VB::CStr(Variant(st.RMTestRows[r].Value));
        for (int c = 1; c <= 11; ++c) row += QLatin1Char(',') + FlagText(st.RMTestRows[r].Cells[c]);
        Put(path, kMatrixSec, QStringLiteral("TestRow") + QString::number(r), row);
    }
    QStringList hdrs;
    for (int c = 1; c <= 11; ++c) hdrs << st.RMAirFlowHdrs[c];
    Put(path, kMatrixSec, QStringLiteral("AirFlowValues"), hdrs.join(QLatin1Char(',')));
    Put(path, kMatrixSec, QStringLiteral("WindLookup"), BoolText(st.RMLookupWind));
}

namespace {
// Rows Test1..Testn; a missing row key means a cut-off file.
Variant ReadRows(const QString& path, const QString& sec, int n) {
    // The key names are fetched so that a missing row can be told from an empty one. With NumTests
    // 3 and only Test1 and Test2 present, error 62 is raised and the list reader returns Failed;
    // an empty Test3 would be accepted.
    const QStringList keys = Profile::KeyNames(sec, modFiles::OpenPath(path));
    VBArray rows = VBArray::Variants(1, n);
    for (int i = 1; i <= n; ++i) {
        const QString key = QStringLiteral("Test") + QString::number(i);
        bool present = false;
        for (const QString& k : keys) present = present || k.compare(key, Qt::CaseInsensitive) == 0;
        if (!present) throw VBError(62, QString(), QStringLiteral("Input past end of file"));
        rows.set(i, Variant(Key(path, sec, key)));
    }
    return Variant(rows);
}
void WriteRows(const QString& path, const QString& sec, const Variant& rows) {
    // The count is derived from the rows themselves, so NumTests and the Test keys agree. Empty
    // rows give NumTests 0 and no Test keys.
    const int n = RowCount(rows);
    Put(path, sec, QStringLiteral("NumTests"), QString::number(n));
    for (int i = 1; i <= n; ++i)
        Put(path, sec, QStringLiteral("Test") + QString::number(i), VB::CStr(rows.array().get(i)));
}
} // namespace

// NoRows differs from Failed: the options have been read and only the rows are missing. The
// wrappers in this module accept Ok alone, so for them a list without rows is a failed read.
ListRead ReadResistListInto(SetupState& st, const QString& path, const QString& label) {
    const modIo::FileKeys file(path, label);
    using modIo::NumKind;
    try {
        st.RLAirFlowUnits = NearestInt(file.Number(kListSec, QStringLiteral("AirFlowUnits"), NumKind::Integer));
        st.SetupVals.set(5, Variant(file.Number(kListSec, QStringLiteral("TestMode"), NumKind::Integer)));
        st.RLPowerMode = NearestInt(file.Number(kListSec, QStringLiteral("PowerControlMode"), NumKind::Integer));
        st.RLTempLookup = BoolRule(file.Text(kListSec, QStringLiteral("TempLookup")));
        st.RLWindLookup = BoolRule(file.Text(kListSec, QStringLiteral("WindLookup")));
        st.RLRelayLookup = BoolRule(file.Text(kListSec, QStringLiteral("RelayLookup")));
        st.RLRelayFile = VB::Trim(file.Text(kListSec, QStringLiteral("RelayFile")));
        // st usually starts as a copy of the current setup, so the old rows are removed before the
        // count is known. Otherwise NoRows would come back with the rows of the previous list.
        st.RLTests = Variant();
        const double n = VB::Int(file.Number(kListSec, QStringLiteral("NumTests"), NumKind::Integer));
        if (n <= 0) return ListRead::NoRows;
        st.RLTests = ReadRows(path, kListSec, int(n));
        return ListRead::Ok;
    } catch (const modIo::FileDamaged&) {
        throw;
    } catch (...) {
        return ListRead::Failed;
    }
}

void WriteResistList(const SetupState& st, const QString& path) {
    Profile::Batch batch(path);
    // Clearing matters when a list gets shorter: after going from ten rows to four, Test5 to
    // Test10 would otherwise stay in the file.
    modIo::ClearIniSection(path, kListSec);
    Put(path, kListSec, QStringLiteral("AirFlowUnits"), VB::CStr(Variant(st.RLAirFlowUnits)));
    Put(path, kListSec, QStringLiteral("TestMode"), VB::Format(st.SetupVals.get(5), QStringLiteral("0")));
    Put(path, kListSec, QStringLiteral("PowerControlMode"), VB::Format(Variant(st.RLPowerMode), QStringLiteral("0")));
    Put(path, kListSec, QStringLiteral("TempLookup"), BoolText(st.RLTempLookup));
    Put(path, kListSec, QStringLiteral("WindLookup"), BoolText(st.RLWindLookup));
    Put(path, kListSec, QStringLiteral("RelayLookup"), BoolText(st.RLRelayLookup));
    Put(path, kListSec, QStringLiteral("RelayFile"), st.RLRelayFile);
    WriteRows(path, kListSec, st.RLTests);
}

ListRead ReadHeatingListInto(SetupState& st, const QString& path, const QString& label) {
    const modIo::FileKeys file(path, label);
    using modIo::NumKind;
    try {
        // This is the same setup value that the resist list uses for its test mode, so whichever
        // list is read last sets it for both.
        st.SetupVals.set(5, Variant(file.Number(kHeatSec, QStringLiteral("TestMode"), NumKind::Integer)));
        st.HLRelayLookup = BoolRule(file.Text(kHeatSec, QStringLiteral("RelayLookup")));
        st.HLRelayFile = VB::Trim(file.Text(kHeatSec, QStringLiteral("RelayFile")));
        st.HLTests = Variant();
        const QString num = file.Text(kHeatSec, QStringLiteral("NumTests"));
        // The text is looked at before the number is asked for, so an absent or empty count is
        // treated as a list without rows and not handled as a number.
        if (num.isEmpty()) return ListRead::NoRows;
        const int n = NearestInt(file.Number(kHeatSec, QStringLiteral("NumTests"), NumKind::Integer));
        if (n <= 0) return ListRead::NoRows;
        st.HLTests = ReadRows(path, kHeatSec, n);
        return ListRead::Ok;
    } catch (const modIo::FileDamaged&) {
        throw;
    } catch (...) {
        return ListRead::Failed;
    }
}

// Uses the key names that ReadHeatingListInto expects. The relay file name is written as it
// stands; the reader trims it.
void WriteHeatingList(const SetupState& st, const QString& path) {
    Profile::Batch batch(path);
    modIo::ClearIniSection(path, kHeatSec);
    Put(path, kHeatSec, QStringLiteral("TestMode"), VB::CStr(st.SetupVals.get(5)));
    Put(path, kHeatSec, QStringLiteral("RelayLookup"), BoolText(st.HLRelayLookup));
    Put(path, kHeatSec, QStringLiteral("RelayFile"), st.HLRelayFile);
    WriteRows(path, kHeatSec, st.HLTests);
}

namespace {
// A read of a definition's section into a copy of the state: a damaged file
// is reported in the test log and changes nothing.
template <typename Read>
bool ReadLogged(const QString& routine, SetupState& st, Read read) {
    try {
        // The result of the reader is handed on unchanged. Only damage to the file is caught here,
        // because the readers already turn other errors of their key reads into a failed result.
        return read(st);
    } catch (const modIo::FileDamaged& e) {
        modUtils::LogTest(ErrorText::ErrorIn(routine, e.Description()));
        return false;
    }
}
} // namespace

// With bRead true the file is read into a copy, which replaces the current setup only after
// success. With false the current setup is written, and an error while writing gives false.
bool ReadWriteResistMatrix(bool& bRead, const QString& path) {
    auto& cur = State().Setup;
    if (!bRead) {
        try { WriteResistMatrix(cur, path); return true; } catch (...) { return false; }
    }
    SetupState st = cur;
    if (!ReadLogged(QStringLiteral("ReadWriteResistMatrix"), st,
                    [&](SetupState& t) { return ReadResistMatrixInto(t, path); }))
        return false;
    cur = std::move(st);
    return true;
}

bool ReadWriteResistList(bool& bRead, const QString& path) {
    auto& cur = State().Setup;
    if (!bRead) {
        try { WriteResistList(cur, path); return true; } catch (...) { return false; }
    }
    SetupState st = cur;
    // Only Ok is accepted, so a file without test rows leaves the current setup as it was,
    // including the options that were read into the copy.
    if (!ReadLogged(QStringLiteral("ReadWriteResistList"), st,
                    [&](SetupState& t) { return ReadResistListInto(t, path) == ListRead::Ok; }))
        return false;
    cur = std::move(st);
    return true;
}

// Reads into a copy like the resist list does, and likewise treats a list without rows as a
// failure.
bool ReadHeatingListFile(const QString& path) {
    auto& cur = State().Setup;
    SetupState st = cur;
    if (!ReadLogged(QStringLiteral("ReadHeatingListFile"), st,
                    [&](SetupState& t) { return ReadHeatingListInto(t, path) == ListRead::Ok; }))
        return false;
    cur = std::move(st);
    return true;
}

// Takes a complete path and does no check of name or folder; ExportHLSetupData is the entry that
// does.
bool WriteHeatingListFile(const QString& path) {
    try { WriteHeatingList(State().Setup, path); return true; } catch (...) { return false; }
}

// ---- clsSystem members ----------------------------------------------------------

bool HLSetupPack(Variant& data) { return HLSetupPack(State().Setup, data); }
bool RLSetupPack(Variant& data) { return RLSetupPack(State().Setup, data); }
bool RMSetupPack(Variant& data) { return RMSetupPack(State().Setup, data); }

namespace {
bool Unpack(const QString& routine, const Variant& data, bool (*shapeOk)(const Variant&),
            void (*into)(SetupState&, const Variant&)) {
    // The shape is tested first, so a malformed array is refused without a log entry, while a
    // refusal because of a running test is logged by CheckRunning.
    if (!shapeOk(data) || !CheckRunning(routine)) return false;
    SetupState st = State().Setup;
    try {
        into(st, data);
    } catch (...) {
        return false;
    }
    // Reached only when every field has been converted. Until then the work is done on the copy,
    // so an error halfway leaves the shared setup complete.
    State().Setup = std::move(st);
    return true;
}
} // namespace

bool HLSetupUnpack(Variant& data) { return Unpack(QStringLiteral("HLSetupUnpack"), data, HLShapeOk, HLSetupUnpackInto); }
bool RLSetupUnpack(Variant& data) { return Unpack(QStringLiteral("RLSetupUnpack"), data, RLShapeOk, RLSetupUnpackInto); }
bool RMSetupUnpack(Variant& data) { return Unpack(QStringLiteral("RMSetupUnpack"), data, RMShapeOk, RMSetupUnpackInto); }

// Unlike the other two exports, this one first takes the client's data into the current setup and
// then writes that setup. It is therefore refused while a test is running, and the setup stays
// changed even if the file cannot be written.
bool ExportHLSetupData(const QString& sFName, const Variant& inHLData) {
    Variant d = inHLData;
    if (!HLSetupUnpack(d)) return false;
    return Export(QStringLiteral("ExportHLSetupData"), kHeatListDir, sFName,
                  [](const QString& p) { WriteHeatingList(State().Setup, p); });
}

// Writes the current setup as it is. Nothing in the state changes, so no check for a running test
// is made.
bool ExportRLSetupData(const QString& sFName) {
    return Export(QStringLiteral("ExportRLSetupData"), kResistListDir, sFName,
                  [](const QString& p) { WriteResistList(State().Setup, p); });
}

bool ExportRMSetupData(const QString& sFName) {
    return Export(QStringLiteral("ExportRMSetupData"), kMatrixDir, sFName,
                  [](const QString& p) { WriteResistMatrix(State().Setup, p); });
}

namespace {
// The name is judged before the test state, and both refusals are logged under the routine of the
// caller. An import needs the second check because it replaces the current setup.
bool ImportChecks(const QString& routine, const QString& name) {
    if (!modFiles::StaysInside(name)) {
        modUtils::LogTest(modFiles::OutsideRootText(routine, name));
        return false;
    }
    return CheckRunning(routine);
}
} // namespace

bool ImportHLSetupData(const QString& sFName, Variant& outHLData) {
    // Emptied before any check, so a failed import cannot be mistaken for one that returned the
    // data passed in.
    outHLData = Variant();
    if (!ImportChecks(QStringLiteral("ImportHLSetupData"), sFName)) return false;
    SetupState st = State().Setup;
    if (!ReadLogged(QStringLiteral("ImportHLSetupData"), st, [&](SetupState& t) {
            return ReadHeatingListInto(t, DefPath(kHeatListDir, sFName)) == ListRead::Ok;
        }))
        return false;
    Variant packed;
    // Packed from the copy before the shared setup is replaced. If packing fails, neither the
    // setup nor the client's data has changed.
    if (!HLSetupPack(st, packed)) return false;
    State().Setup = std::move(st);
    outHLData = packed;
    return true;
}

bool ImportRLSetupData(const QString& sFName, Variant& newRLData) {
    newRLData = Variant();
    if (!ImportChecks(QStringLiteral("ImportRLSetupData"), sFName)) return false;
    SetupState st = State().Setup;
    if (!ReadLogged(QStringLiteral("ImportRLSetupData"), st, [&](SetupState& t) {
            return ReadResistListInto(t, DefPath(kResistListDir, sFName)) == ListRead::Ok;
        }))
        return false;
    Variant packed;
    if (!RLSetupPack(st, packed)) return false;
    State().Setup = std::move(st);
    State().Instr.PwrCtrlMode = State().Setup.RMPwrCtrl;
    newRLData = packed;
    return true;
}

// Follows the order of the list imports: checks, read into a copy, pack, then replace the setup
// and hand out the data.
bool ImportRMSetupData(const QString& sFName, Variant& newRMData) {
    newRMData = Variant();
    if (!ImportChecks(QStringLiteral("ImportRMSetupData"), sFName)) return false;
    SetupState st = State().Setup;
    if (!ReadLogged(QStringLiteral("ImportRMSetupData"), st,
                    [&](SetupState& t) { return ReadResistMatrixInto(t, DefPath(kMatrixDir, sFName)); }))
        return false;
    Variant packed;
    if (!RMSetupPack(st, packed)) return false;
    State().Setup = std::move(st);
    // The instrument state keeps its own copy of the power-control setting, which has to follow
    // the imported matrix. It is read from the shared setup, so this must come after the move.
    State().Instr.PwrCtrlMode = State().Setup.RMPwrCtrl;
    newRMData = packed;
    return true;
}

// Works on the SetupState it is given, so it serves for a copy as well as for the current setup.
// Empty rows are the "no rows" form, for which RowCount gives 0.
void ResetListsAndMatrix(SetupState& st) {
    st.HLTests = Variant();
    st.SetupVals.set(5, Variant(int16_t(0)));
    st.HLRelayLookup = false;
    st.HLRelayFile.clear();
    st.RMAirFlowCtrl = 0;
    for (int i = 1; i <= 8; ++i) st.RMActiveChs[i] = false;
    for (int r = 1; r <= 6; ++r) {
        st.RMTestRows[r].Value = 0.0f;
        // Runs over the whole array, cell 0 included, which the loops from 1 to 11 elsewhere leave
        // out.
        for (bool& c : st.RMTestRows[r].Cells) c = false;
    }
    // The default headings go up in steps of 100: column 1 gets "0", column 2 "100" and column 11
    // "1000".
    for (int c = 1; c <= 11; ++c) st.RMAirFlowHdrs[c] = QString::number((c - 1) * 100);
    st.RMLookupWind = false;
    st.RLAirFlowUnits = 0;
    st.RLTests = Variant();
    st.RLTempLookup = st.RLWindLookup = st.RLRelayLookup = false;
    st.RLRelayFile.clear();
}

} // namespace modLists
