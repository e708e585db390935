/*
 * Turns the keys of a relay file into relay codes and keeps, for each code, the sense channels
 * wired through it and their temperature offsets. The wiring is entered first through
 * SetRelayActiveChs, SetRelayActiveCh or SetCalOffsets, since a measured recalibration skips
 * channels that are not flagged. Recalibrate then picks the table entry of a key, switches the
 * relays, reads the offsets and stores them as the fresh set. UpdateRecals puts that set in force
 * by copying it to the current set, which GetRecals, GetRelayRecals and Get1ChanRecal read. Much
 * of the traffic with the instrument runs through the shared ServerState.
 */
#include "server/engines/resist/clsRecal.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "server/core/ServerState.h"
#include "server/core/SysValues.h"
#include "server/core/config/modFiles.h"
#include "server/core/config/modSetupFile.h"
#include "server/core/modMessages.h"
#include "server/core/modSounds.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"
#include "server/io/ops/modOpsReads.h"
#include "server/io/ops/modOpsTemps.h"
#include "server/io/serial/modComm.h"

#include <QFileInfo>

#include <cmath>

namespace {

const QString kSource = QStringLiteral("clsRecal");

// VB's CInt of a number: nearest, halves to even, error 6 outside 16 bits.
int16_t ToInt16(double x) {
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range test is negated
    // so that a NaN, which fails both comparisons, raises the error as well.
    const double r = VB::RoundHalfEven(x);
    if (!(r >= -32768.0 && r <= 32767.0)) throw VBError::Overflow(kSource);
    return int16_t(r);
}

bool IsSerialText(const QString& code) { return code.trimmed().startsWith(QLatin1String("232=")); }

// The relay number of a serial code "232=" & n & "<0>" & command.
int16_t SerialNumber(const QString& code) {
    // When IsSerialRelayCode does not recognise the text, the digits after "232=" are taken:
    // "232=5<0>ON" gives 5.
    QString c = code;
    int16_t unit = 0;
    if (modComm::IsSerialRelayCode(c, unit)) return unit;
    const QString t = code.trimmed().mid(4);
    return ToInt16(VB::Val(t));
}

bool PrintableCommand(const QString& cmd) {
    // An empty command passes; the limits are on length and on characters outside the range from
    // space to tilde.
    if (cmd.size() > clsRecal::kMaxSerialCmdLength) return false;
    for (QChar ch : cmd)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E) return false;
    return true;
}

float SetupOffset(int i, bool* empty) {
    // A blank text counts as empty just like an Empty value. The flag lets the caller tell a
    // missing offset from a real offset of 0, since both return 0.
    const Variant v = State().Setup.CalOffsetTemps.get(i);
    const bool e = v.isEmpty() || (v.isString() && v.toString().trimmed().isEmpty());
    if (empty) *empty = e;
    if (e) return 0.0f;
    return float(v.isString() ? VB::Val(v.toString()) : v.toDouble());
}

} // namespace

clsRecal::clsRecal() { Reinit(); }

VBArray clsRecal::Recals18() { return VBArray::Singles(1, 8); }

// The relay folder is kept, so a relay file can be set again right after this call without naming
// its folder anew.
void clsRecal::Reinit() {
    mRecalType = 0;
    mRelayLookup = false;
    mRelayFile.clear();
    mRelayCode = 0;
    mRelayKey.clear();
    mCurrRecals.fill(0.0f);
    ClearRecalData();
    mSelRelayCodes = Variant();
    mLookup.reset();
}

void clsRecal::ClearSelRelayCodes() { mSelRelayCodes = Variant(); }

void clsRecal::ClearCurrentRecals() { mCurrRecals.fill(0.0f); }

// Resetting whole entries drops the wiring flags along with both sets of offsets, so the channels
// have to be assigned again before the next recalibration.
void clsRecal::ClearRecalData() { mTable.fill(Entry{}); }

// Loads the lookup at once, so the relay folder must already be set. A file that cannot be read
// leaves no lookup; a file without keys or with a duplicate key raises an error out of this
// setter.
void clsRecal::setRelayFile(const QString& name) {
    mRelayFile = name;
    GetRelayLookups();
}

// Splits the file into two parallel lists, one entry per line with a colon. A False result comes
// with both lists empty; a readable file without such lines returns True, also with empty lists.
bool clsRecal::ReadRelayFile(QStringList& keys, QStringList& codes) {
    keys.clear();
    codes.clear();
    try {
        const QString rel = mRelayDir + mRelayFile + QStringLiteral(".relay");
        // The name comes from the client: it must stay below the data root.
        if (mRelayFile.trimmed().isEmpty() || !modFiles::StaysInside(rel)) {
            // A blank name just means that no relay file is chosen and is not logged.
            if (!mRelayFile.trimmed().isEmpty())
                modUtils::LogTest(modFiles::OutsideRootText(QStringLiteral("ReadRelayFile"), rel));
            return false;
        }
        const QString path = modFiles::OpenPath(modFiles::DataPath(rel));
        if (!QFileInfo::exists(path)) return false;
        const QStringList lines = VB::ReadAllLines(path);
        int n = 0;
        for (const QString& line : lines) {
            const int colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0) continue;
            // Counts the lines with a colon, not the lines of the file, so blank lines and remarks
            // without a colon do not shift the numbers given to serial codes.
            ++n;
            const QString key = line.left(colon).trimmed();
            // The split is at the first colon, so a command may contain further colons but a key
            // may not.
            QString code = line.mid(colon + 1);
            if (IsSerialText(code)) {
                // Any number already in front of "<0>" is cut off, and without "<0>" the whole
                // text after "232=" is the command.
                QString cmd = code.trimmed().mid(4);
                const int zero = cmd.indexOf(QLatin1String("<0>"));
                if (zero >= 0) cmd = cmd.mid(zero + 3);
                // A command goes to the serial port as it stands: refuse one
                // that is too long or holds control or non-ASCII characters.
                if (!PrintableCommand(cmd)) {
                    modUtils::LogTest(QStringLiteral("Error in ReadRelayFile: the serial relay command of key ") + key +
                                      QStringLiteral(" is longer than ") + QString::number(kMaxSerialCmdLength) +
                                      QStringLiteral(" characters or holds characters that are not printable"));
                    // One refused command rejects the whole file, so no partial key list reaches
                    // the lookup.
                    keys.clear();
                    codes.clear();
                    return false;
                }
                // The line's position becomes the relay number, which gives each serial command
                // its own entry in the recal table. If the third key line holds "232=1<0>ON", its
                // code becomes "232=3<0>ON".
                code = QStringLiteral("232=") + QString::number(n) + QStringLiteral("<0>") + cmd;
            }
            keys << key;
            codes << code;
        }
        return true;
    } catch (...) {
        keys.clear();
        codes.clear();
        return false;
    }
}

bool clsRecal::GetRelayLookups() {
    // The old lookup goes first, so a failure further down leaves none rather than the keys of the
    // previous file.
    mLookup.reset();
    QStringList keys, codes;
    if (!ReadRelayFile(keys, codes)) return false;
    VBArray k = VBArray::Strings(1, int(keys.size()));
    for (int i = 0; i < keys.size(); ++i) k.set(i + 1, Variant(keys[i]));
    // The key list is published before the checks below, so a file without keys sets it to Empty
    // and then raises the error.
    State().Resist.RelayKeys = keys.isEmpty() ? Variant() : Variant(k);
    if (keys.isEmpty()) throw VBError::SubscriptOutOfRange(kSource);
    // Built apart and moved into place at the end: a duplicate raises error 457 while mLookup is
    // still without a value. Keys are compared in lower case, so "A1" and "a1" are duplicates.
    QHash<QString, QString> lookup;
    for (int i = 0; i < keys.size(); ++i) {
        const QString lk = keys[i].toLower();
        if (lookup.contains(lk))
            throw VBError(457, kSource, QStringLiteral("This key is already associated with an element of this collection"));
        lookup.insert(lk, codes[i]);
    }
    mLookup = std::move(lookup);
    return true;
}

QString clsRecal::SerialRelayCmd(const QString& key) const {
    // A missing lookup and an unknown key raise the same error, so callers need not tell them
    // apart.
    if (!mLookup || !mLookup->contains(key.toLower())) throw VBError::InvalidProcedureCall(kSource);
    return mLookup->value(key.toLower());
}

// An empty key or "0" means no relay and gives 0 without needing a lookup. With ignoreErrors, a
// code too large for 16 bits also becomes 0, not just an unknown key.
int16_t clsRecal::CodeOf(const QString& key, bool ignoreErrors) const {
    const QString k = key.trimmed();
    if (k.isEmpty() || k == QLatin1String("0")) return 0;
    try {
        const QString code = SerialRelayCmd(key);
        if (IsSerialText(code)) return SerialNumber(code);
        return ToInt16(VB::Val(code));
    } catch (...) {
        if (ignoreErrors) return 0;
        throw;
    }
}

int16_t clsRecal::GetRelayCode(const QString& key) const {
    const int16_t c = CodeOf(key, false);
    return c < 0 || c > 255 ? int16_t(0) : c;
}

// Code 0 leaves the relays alone. A serial code is sent as text over the serial port, any other
// goes to the relay driver. The answer is written for serial codes alone, so the caller must pass
// in an empty string to recognise a failure.
void clsRecal::SwitchRelays(int16_t code, bool lookupFlag, QString* answer) {
    if (code == 0) return;
    QString text;
    try {
        // The code text of the current key when it is a serial code.
        if (!mRelayKey.isEmpty() && mLookup) {
            // The number must match as well as the key, because setRelayCode changes the code
            // without changing mRelayKey; an outdated key would otherwise send the wrong command.
            const QString c = mLookup->value(mRelayKey.toLower());
            if (IsSerialText(c) && SerialNumber(c) == code) text = c;
        }
    } catch (...) {
    }
    if (!text.isEmpty()) {
        int16_t mode = 1;
        const QString a = modComm::RelaySerialComm(text, mode);
        if (answer) *answer = a;
    } else {
        modOps::SelectRelay(code, lookupFlag ? -1 : 0, 0);
    }
}

// Returns a record of four: the key, the wired channels, the offsets and the thermocouple
// temperature, the last filled for type 2 alone. The meaning of indata depends on the type: a
// thermocouple number for type 2, an array of offsets for type 3.
void clsRecal::DoRecal(int32_t type, const QString& key, const Variant& indata, Variant& retData, Variant& retMsg) {
    mRecalType = type;
    VBArray out = VBArray::Variants(1, 4);
    out.set(1, Variant(key));
    VBArray chans = VBArray(VarType::Boolean, 1, 8);
    GetActiveChannels(key, chans);
    out.set(2, Variant(chans));
    VBArray recals = Recals18();
    float tcTemp = 0.0f;
    QString msg;
    switch (type) {
    case 2: {   // kRecalTypeTc
        const int32_t tc = VB::CLng(indata);
        Recalibrate(key, recals, tc, tcTemp, msg);
        out.set(4, Variant(tcTemp));
        out.set(3, Variant(recals));
        break;
    }
    case 3: {   // kRecalTypeManual
        // An offset beyond what a recal holds (tenths of a degree in 16 bits)
        // is refused whole: no channel's value changes.
        if (!ManualRecalsStorable(indata)) {
            // The record carries the offsets still held from the last recalibration, in degrees: a
            // stored 253 comes back as 25.3.
            const Entry& e = mTable[size_t(std::clamp<int>(CodeOf(key, true), 0, 255))];
            for (int i = 1; i <= 8; ++i) recals.at<float>(i) = e.fresh[size_t(i)] / 10.0f;
            out.set(3, Variant(recals));
            retData = Variant(out);
            retMsg = Variant(QStringLiteral("Error: The offset must lie between -3276.7 and 3276.7 \u00B0C."));
            return;
        }
        SetManualRecals(key, indata);
        out.set(3, indata);
        retData = Variant(out);
        retMsg = Variant(QString());
        return;
    }
    default:
        Recalibrate(key, recals, 0, tcTemp, msg);
        out.set(3, Variant(recals));
        break;
    }
    retData = Variant(out);
    retMsg = Variant(msg);
}

// Works on the entry of the key's code and changes its fresh offsets; the ones in force stay until
// UpdateRecals. The type comes from mRecalType, which DoRecal and RecalAll set before calling.
void clsRecal::Recalibrate(const QString& key, VBArray& recals, int32_t thermocouple, float& tcTemp, QString& message) {
    message.clear();
    // An array that cannot hold channels 1 to 8 is replaced, so the loops below can index it
    // freely.
    if (recals.dims() != 1 || recals.LBound() > 1 || recals.UBound() < 8) recals = Recals18();
    try {
        const int16_t code = CodeOf(key, true);
        if (!(key.trimmed().isEmpty() || key.trimmed() == QLatin1String("0")) && code >= 0 && code <= 255) {
            mRelayCode = code;
            mRelayKey = key;
        } else if (key.trimmed().isEmpty() || key.trimmed() == QLatin1String("0")) {
            // mRelayKey may keep an older key here; that has no effect, as SwitchRelays returns at
            // once for code 0.
            mRelayCode = 0;
        }
        Entry& e = mTable[size_t(mRelayCode)];
        if (mRecalType == 2) {
            ServerState& st = State();
            bool ok;
            // The two sources report success differently: the first by an empty message, ReadTC by
            // its return value.
            if (st.Core.CurTestType == 7 && SysValues::SysParam(kSp_PwrAccType) == 2.0) {
                message = modMCcalls::CheckTrVsUsbTemp(tcTemp);
                ok = message.isEmpty();
            } else {
                ok = modOps::ReadTC(thermocouple, true, tcTemp, message);
            }
            st.OpsPulse.RecalRefTemp = tcTemp;
            if (!ok) return;
            VBArray active(VarType::Boolean, 1, 8);
            int16_t count = 0;
            // Rebuilds the shared channel index from the entry chosen above, so it has to come
            // after mRelayCode is set.
            SetActiveChannels(active, count);
            st.Tables.TjSampleTable = VBArray(VarType::Single, 1, 8, 1, 750);
            VBArray tcs;
            modOps::ReadAllTcs(tcs);
            // The relays must connect the channels of this code before the junctions are read.
            // Text in the serial answer counts as a failure and ends the call before any fresh
            // offset changes.
            if (mRelayCode != 0) {
                QString answer;
                SwitchRelays(mRelayCode, mRelayLookup, &answer);
                if (!answer.isEmpty()) {
                    message = answer;
                    return;
                }
            }
            st.OpsPulse.DemoStep = 1;
            VBArray offsets = Recals18(), vj = Recals18(), zero = Recals18(), noise = Recals18();
            VBArray activeInt(VarType::Integer, 1, 8);
            // The read routine gets the flags as integers in VB style, with -1 for True.
            for (int i = 1; i <= 8; ++i) activeInt.at<int16_t>(i) = active.get(i).toBool() ? int16_t(-1) : int16_t(0);
            QString err;
            bool recal = true, invert = false;
            // Of the four result arrays just the offsets are used afterwards; OffsetRecal stores
            // them and checks their size.
            modOps::GetResistReads(offsets, vj, zero, noise, 0, activeInt, err, recal, invert);
            st.Resist.JunctionRecalFlag = true;
            OffsetRecal(offsets, tcTemp, message);
        }
        const bool tabular = VB::CInt(State().Setup.SetupVals.get(3)) == 1;
        for (int i = 1; i <= 8; ++i) {
            switch (mRecalType) {
            // Type 0 clears the offsets of all eight channels, wired or not.
            case 0:
                e.fresh[size_t(i)] = 0.0f;
                recals.at<float>(i) = 0.0f;
                break;
            // Type 1 takes over the setup's offsets. A channel without one, or not wired, gets 0.
            // The caller receives the offset as entered while the table holds tenths: 1.26 is
            // returned as 1.26 but stored as 13.
            case 1: {
                bool empty = false;
                const float off = SetupOffset(i, &empty);
                if (empty || e.active[size_t(i)] == 0) {
                    e.fresh[size_t(i)] = 0.0f;
                    recals.at<float>(i) = 0.0f;
                } else {
                    e.fresh[size_t(i)] = ToInt16(double(off) * 10.0);
                    recals.at<float>(i) = off;
                }
                break;
            }
            case 2:
                // After a failed table lookup the caller sees 0, although the fresh set still
                // holds what OffsetRecal stored.
                recals.at<float>(i) =
                    (tabular && State().Regs.TabLookupFailed) ? 0.0f : e.fresh[size_t(i)] / 10.0f;
                break;
            default: break;
            }
        }
    } catch (...) {
        // Errors end the recalibration without a message.
    }
}

// Stores the offsets of the wired channels and warns about large ones. The warning does not undo
// the storing, so the caller decides whether UpdateRecals puts the values in force.
void clsRecal::OffsetRecal(const VBArray& offsets, float, QString& message) {
    try {
        Entry& e = mTable[size_t(mRelayCode)];
        int cond = 0;   // 1 not at temperature, 2 no current, 3 no voltage
        for (int i = 1; i <= 8; ++i) {
            if (e.active[size_t(i)] == 0) continue;
            const float off = offsets.at<float>(i);
            // Kept in tenths, so 25.34 becomes 253. A value outside 16 bits raises an error that
            // ends the loop and is logged; channels not yet reached keep their earlier offset.
            e.fresh[size_t(i)] = ToInt16(double(off) * 10.0);
            // Up to 20 degrees either way is accepted. Beyond that, 25 gives condition 1, 200
            // gives 2 and -160 gives 3. With several channels out of range, the highest-numbered
            // one determines the text.
            if (std::fabs(off) > 20.0f) {
                if (off > 150.0f) cond = 2;
                else if (off >= -150.0f) cond = 1;
                else cond = 3;
            }
        }
        if (cond != 0) {
            message = QStringLiteral("One or more channels have excessive correction! ");
            if (cond == 1)
                message += QStringLiteral("Check to be sure that device is at the recalibration thermocouple temperature. ");
            else if (cond == 2)
                message += QStringLiteral("This condition indicates that no sense current is flowing, "
                                          "possibly due to the absence of a valid sense diode connection. "
                                          "Check the sensing ribbon cable and sense diode connections. ");
            else
                message += QStringLiteral("This condition indicates that no sense voltage is detected, "
                                          "possibly due to a shorted sense diode connection. "
                                          "Check the sense diode connections. ");
        }
    } catch (...) {
        modUtils::LogTest(ErrorText::ErrorInCurrent(QStringLiteral("OffsetRecal")));
    }
}

// Narrows the shared index to one channel at position 1. If the channel is out of range or not
// wired through the current code, the index is left all zero.
void clsRecal::SetTheActiveCh(int16_t channel) {
    try {
        VBArray& idx = State().Tables.ActiveChIndex;
        idx = VBArray(VarType::Integer, 1, 30);
        if (channel >= 1 && channel <= 8 && mTable[size_t(mRelayCode)].active[size_t(channel)] != 0)
            idx.at<int16_t>(channel) = 1;
    } catch (...) {
    }
}

void clsRecal::SetActiveChannels(VBArray& activeChs, int16_t& count) {
    activeChs = VBArray(VarType::Boolean, 1, 8);
    count = 0;
    VBArray& idx = State().Tables.ActiveChIndex;
    idx = VBArray(VarType::Integer, 1, 30);
    const Entry& e = mTable[size_t(mRelayCode)];
    for (int i = 1; i <= 8; ++i) {
        if (e.active[size_t(i)] == 0) continue;
        activeChs.set(i, Variant(bool(true)));
        ++count;
        // Wired channels get consecutive positions and the others stay 0: with channels 2 and 5
        // wired, entry 2 holds 1 and entry 5 holds 2.
        idx.at<int16_t>(i) = count;
    }
}

// Besides returning the offsets in force, this switches the hardware to the key's relay. An error
// while switching is ignored and the offsets are still returned.
void clsRecal::GetRecals(const QString& key, bool useSetupOffsets, Variant& recals) {
    VBArray out = VBArray::Variants(1, 8);
    const int16_t code = CodeOf(key, true);
    try {
        const QString k = key.trimmed();
        if (!(k.isEmpty() || k == QLatin1String("0")) && code > 0) {
            const QString c = SerialRelayCmd(key);
            if (IsSerialText(c)) {
                QString text = c;
                int16_t mode = 1;
                modComm::RelaySerialComm(text, mode);
            } else {
                modOps::SelectRelay(code, -1, 0);
            }
        }
    } catch (...) {
    }
    const Entry& e = mTable[size_t(std::clamp<int>(code, 0, 255))];
    for (int i = 1; i <= 8; ++i) {
        // Setup offsets are passed on as stored, so a blank stays blank; PrevRecal depends on that
        // to see that a channel has no offset.
        if (useSetupOffsets) out.set(i, State().Setup.CalOffsetTemps.get(i));
        else out.set(i, Variant(e.current[size_t(i)] / 10.0f));
    }
    recals = Variant(out);
}

// Loads the working offsets, in degrees, from the entry of the current relay code; CurrRecals and
// CurrRecal return this copy, so it must be loaded again after the code or the table changes.
void clsRecal::GetRelayRecals() {
    const Entry& e = mTable[size_t(mRelayCode)];
    for (int i = 1; i <= 8; ++i) mCurrRecals[size_t(i)] = e.current[size_t(i)] * 0.1f;
}

// Uses entry 0, the one without a relay, and replaces just the heating channel's working offset.
// The value is also handed to the heating engine through HcRecal.
void clsRecal::Get1ChanRecal() {
    const int16_t ch = State().Setup.HeatActiveSenseCh;
    if (ch < 1 || ch > 8) return;
    const float x = mTable[0].current[size_t(ch)] * 0.1f;
    State().Resist.HcRecal = x;
    mCurrRecals[size_t(ch)] = x;
}

bool clsRecal::ManualRecalsStorable(const Variant& values) {
    // Anything but a one-dimensional array passes here, since this check is about the size of
    // values; SetManualRecals deals with the shape.
    if (!values.isArray() || values.array().dims() != 1) return true;
    const VBArray& v = values.array();
    for (int i = std::max(1, v.LBound()); i <= std::min(8, v.UBound()); ++i) {
        double x = 0.0;
        try {
            x = v.get(i).toDouble();
        } catch (...) {
            return false;
        }
        // The limit follows from the storage: 3276.7 becomes 32767 tenths, the largest 16-bit
        // value, while 3276.8 would overflow.
        if (!std::isfinite(x) || std::fabs(x) > kMaxManualRecal) return false;
    }
    return true;
}

// Writes the fresh set alone. DoRecal checks the values first, because an overflow in this loop
// would leave the lower channels changed and the rest not.
void clsRecal::SetManualRecals(const QString& key, const Variant& values) {
    const int16_t code = CodeOf(key, true);
    Entry& e = mTable[size_t(std::clamp<int>(code, 0, 255))];
    const VBArray& v = values.array();
    for (int i = 1; i <= 8; ++i) e.fresh[size_t(i)] = ToInt16(v.get(i).toDouble() * 10.0);
}

// Runs one recalibration per selected key, or a single one without a relay when matrix is set or
// relay lookup is off. Each result has the record layout of DoRecal.
Variant clsRecal::RecalAll(const Variant& type, int16_t thermocouple, bool matrix, QString& message) {
    const int32_t t = VB::CLng(type);
    if (t == 3) {
        message = QStringLiteral("RecalAll does not support Manual Mode.");
        return Variant();
    }
    mRecalType = t;
    auto record = [&](const QString& key) {
        VBArray rec = VBArray::Variants(1, 4);
        rec.set(1, Variant(key));
        VBArray chans(VarType::Boolean, 1, 8);
        GetActiveChannels(key, chans);
        rec.set(2, Variant(chans));
        VBArray recals = Recals18();
        float tcTemp = 0.0f;
        Recalibrate(key, recals, thermocouple, tcTemp, message);
        rec.set(3, Variant(recals));
        if (t == 2) rec.set(4, Variant(tcTemp));
        return Variant(rec);
    };
    if (matrix || !mRelayLookup) {
        VBArray out = VBArray::Variants(0, 0);
        // The empty key selects code 0, and the result is an array with the single index 0.
        out.set(0, record(QString()));
        // The table message replaces a warning from OffsetRecal, but not a message that starts
        // with "Error:".
        if (!message.startsWith(QLatin1String("Error:")) && VB::CInt(State().Setup.SetupVals.get(3)) == 1 &&
            State().Regs.TabLookupFailed) {
            message = modMessages::TjTableSpanMsg();
            modSounds::AlarmTone();
        }
        return Variant(out);
    }
    if (!mSelRelayCodes.isArray()) return Variant();
    const VBArray& keys = mSelRelayCodes.array();
    // The result takes the bounds of the key list, so a record and its key share the same index.
    VBArray out = VBArray::Variants(keys.LBound(), keys.UBound());
    for (int i = keys.LBound(); i <= keys.UBound(); ++i) out.set(i, record(keys.get(i).toString()));
    return Variant(out);
}

// Covers all 256 codes at once. Codes without a new recalibration copy what their fresh set
// already held, and the wiring flags are not touched.
void clsRecal::UpdateRecals() {
    for (Entry& e : mTable)
        for (int i = 1; i <= 8; ++i) e.current[size_t(i)] = e.fresh[size_t(i)];
}

// Carries the fresh offsets of entry 0, in degrees, into the setup, where a later type 1
// recalibration and SetCalOffsets pick them up.
void clsRecal::UpdateCalOffsets() {
    VBArray& off = State().Setup.CalOffsetTemps;
    for (int i = off.LBound(); i <= off.UBound(); ++i)
        if (i >= 1 && i <= 8) off.set(i, Variant(mTable[0].fresh[size_t(i)] / 10.0f));
    bool write = false;
    modSetupFile::ReadWriteSetupFile(State().Setup.CurSetupName, write);
}

// Enters a test's code in column 0 of its row, flags its channels and returns how many were set.
// Flags are added and not removed: if one test wires channels 1 and 2 through code 5 and another
// wires channel 3, entry 5 has all three. ClearRecalData drops them.
int16_t clsRecal::SetRelayActiveChs(int16_t test, const VBArray& activeChs, int16_t code) {
    VBArray& tct = State().Tables.TestChannelTable;
    const size_t c = size_t(std::clamp<int>(code, 0, 255));
    tct.at<int16_t>(test, 0) = code;
    int16_t n = 0;
    for (int i = std::max(1, activeChs.LBound()); i <= std::min(8, activeChs.UBound()); ++i) {
        if (!activeChs.get(i).toBool()) continue;
        tct.at<int16_t>(test, i) = -1;
        mTable[c].active[size_t(i)] = -1;
        ++n;
    }
    return n;
}

void clsRecal::SetRelayActiveCh(int16_t test, int16_t channel, int16_t code) {
    VBArray& tct = State().Tables.TestChannelTable;
    tct.at<int16_t>(test, 0) = code;
    // Column 0 already has the code at this point, so a channel out of range still assigns the
    // relay to the test.
    if (channel < 1 || channel > 8) return;
    tct.at<int16_t>(test, channel) = -1;
    mTable[size_t(std::clamp<int>(code, 0, 255))].active[size_t(channel)] = -1;
}

// Callers add keys with n counting up from 1. An n of 1 or less, or a missing list, starts a new
// list with this key as its one element.
void clsRecal::AddRelayCode(int16_t n, const QString& key) {
    if (n <= 1 || !mSelRelayCodes.isArray()) {
        VBArray a = VBArray::Strings(1, 1);
        a.set(1, Variant(key));
        mSelRelayCodes = Variant(a);
        return;
    }
    VBArray a = mSelRelayCodes.array();
    a.ReDimPreserve(1, n);
    a.set(n, Variant(key));
    mSelRelayCodes = Variant(a);
}

// A key not in the lookup resolves to code 0 and so reports the channels of entry 0; a code
// outside 0 to 255 reports none.
void clsRecal::GetActiveChannels(const QString& key, VBArray& channels) {
    channels = VBArray(VarType::Boolean, 1, 8);
    const int16_t code = CodeOf(key, true);
    if (code < 0 || code > 255) return;
    for (int i = 1; i <= 8; ++i) channels.set(i, Variant(bool(mTable[size_t(code)].active[size_t(i)] != 0)));
}

// Sets up entry 0 for measuring without relays. Unlike SetRelayActiveChs, it also removes the flag
// and offsets of channels that are switched off.
void clsRecal::SetCalOffsets(const VBArray& selected) {
    Entry& e = mTable[0];
    for (int i = std::max(1, selected.LBound()); i <= std::min(8, selected.UBound()); ++i) {
        const bool on = selected.get(i).toBool();
        e.active[size_t(i)] = on ? int16_t(-1) : int16_t(0);
        if (on) {
            const float v = float(ToInt16(double(SetupOffset(i, nullptr)) * 10.0));
            // Both sets are written, so the setup's offsets are in force at once and a later
            // UpdateRecals does not change them.
            e.fresh[size_t(i)] = v;
            e.current[size_t(i)] = v;
        } else {
            e.fresh[size_t(i)] = 0.0f;
            e.current[size_t(i)] = 0.0f;
        }
    }
}

VBArray clsRecal::CurrRecals() const {
    VBArray a = Recals18();
    for (int i = 1; i <= 8; ++i) a.at<float>(i) = mCurrRecals[size_t(i)];
    return a;
}

float clsRecal::CurrRecal(int16_t channel) const {
    return channel >= 1 && channel <= 8 ? mCurrRecals[size_t(channel)] : 0.0f;
}

// True when at least one wired channel has an offset. It calls GetRecals and therefore switches
// the relay too. Without useSetupOffsets each value is a number, so the wiring alone decides the
// result.
bool clsRecal::PrevRecal(const QString& key, bool useSetupOffsets) {
    VBArray chans(VarType::Boolean, 1, 8);
    GetActiveChannels(key, chans);
    Variant recals;
    GetRecals(key, useSetupOffsets, recals);
    const VBArray& r = recals.array();
    for (int i = 1; i <= 8; ++i) {
        const Variant v = r.get(i);
        const bool empty = v.isEmpty() || (v.isString() && v.toString().trimmed().isEmpty());
        if (chans.get(i).toBool() && !empty) return true;
    }
    return false;
}
