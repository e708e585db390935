/*
 * Carries a test setup between the client's Variant array, the setup state and the setup files. On
 * the way in, WriteSetupFile wraps the array in a Fields reader, converts and range-checks the
 * fields into a Pending copy of the state, moves that copy into State() once the whole unpack has
 * passed, then refreshes what depends on it and writes the file. On the way out, GetSetupData
 * fills a new array for the test type through the Pack functions, also after a file read. The
 * element numbers in the Pack functions and the field constants in the Unpack functions describe
 * one array layout and must change together.
 */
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

#include <cmath>
#include <limits>

namespace modSetup {

namespace {

QString Txt(const Variant& v) { return VB::CStr(v); }

// Raises when an engine is running. Callers run this before they touch the state or a file, so a
// refused call leaves both as they were.
void RefuseWhileRunning(const QString& member) {
    if (State().Setup.EngineRunning)
        throw VBError(VB::vbObjectError + 1, QStringLiteral("clsSystem.") + member,
                      ErrorText::ErrorIn(member, QStringLiteral("the setup cannot be changed while a test is running")));
}

// Raises when modFiles::StaysInside rejects a name that came from the client. It has to run before
// the name becomes part of a path.
void RequireInside(const QString& member, const QString& name) {
    if (!modFiles::StaysInside(name))
        throw VBError(VB::vbObjectError + 1, QStringLiteral("clsSystem.") + member,
                      modFiles::OutsideRootText(member, name));
}

const VBArray& Arr(const Variant& v) { return v.array(); }

// ---- conversion and range checks of the client's fields ----------------------
//
// Every field is converted and checked before anything is stored, so a value
// that does not fit its field is refused with a text naming the field, and
// the setup, its file and the operating parameters keep what they held.

constexpr double kInf = std::numeric_limits<double>::infinity();

// Where a value comes from: the clsSystem member that takes it (the error's
// source and the name in its text) and the field, "field 9 (measurement delay)".
struct Where {
    QString member;
    QString what;
    // Narrows the place step by step without changing the outer one: "field 9 (measurement delay)"
    // can serve several elements, each adding its own channel, port or criterion to a copy.
    Where operator+(const QString& more) const { return {member, what + more}; }
};

// The numbers passed in are VB run-time errors, used alike throughout: 13 for a value of the wrong
// kind, 380 for one outside its limits, 6 for one its type cannot hold, 9 for a missing field.
// Being noreturn, it lets the checking functions end in a refusal without a return value.
[[noreturn]] void Refuse(int32_t number, const Where& at, const QString& why) {
    throw VBError(number, QStringLiteral("clsSystem.") + at.member,
                  ErrorText::ErrorIn(at.member, at.what + QLatin1Char(' ') + why));
}

QString NumText(double x) { return VB::CStr(Variant(x)); }

// The value as the error text quotes it.
QString Shown(const Variant& v) {
    // Only a text is quoted back. For other types the result is empty and Why then leaves the
    // value out of the message.
    if (v.isString()) return QLatin1Char('"') + v.get<QString>() + QLatin1Char('"');
    return QString();
}

QString Why(const Variant& v, const QString& text) {
    const QString shown = Shown(v);
    return shown.isEmpty() ? text : shown + QLatin1Char(' ') + text;
}

// Boolean is left out on purpose of the types kept as they are: ToNumber accepts it by a separate
// test, and CheckedNumber then stores the converted Double instead of the Boolean.
bool IsPlainNumber(const Variant& v) {
    if (v.isArray()) return false;
    switch (v.type()) {
    case VarType::Integer: case VarType::Long: case VarType::Single: case VarType::Double:
    case VarType::Currency: case VarType::Byte:
        return true;
    default:
        return false;
    }
}

// A number from the client: Empty counts as 0, a text must be a number from
// end to end ("." as decimal point), and the result must be finite.
double ToNumber(const Variant& v, const Where& what) {
    if (v.isEmpty()) return 0.0;
    double x = 0.0;
    if (v.isString()) {
        const auto n = VB::ParseNumber(v.get<QString>());
        if (!n) Refuse(13, what, Why(v, QStringLiteral("is not a number")));
        x = *n;
    } else if (IsPlainNumber(v) || (!v.isArray() && v.type() == VarType::Boolean)) {
        x = VB::CDbl(v);
    } else {
        Refuse(13, what, QStringLiteral("is not a number"));
    }
    // Stops infinities and NaN here, so the range checks that follow compare finite numbers only.
    // A NaN would fail both comparisons in CheckRange and be reported as outside a range it cannot
    // be compared with.
    if (!std::isfinite(x)) Refuse(380, what, QStringLiteral("is not a finite number"));
    return x;
}

// A number of the client as it wrote it: a Single with its own digits.
QString NumText(const Variant& v, double x) {
    // A Single widened to Double shows digits the client never wrote: 0.1 would read 0.10000000149
    // or so. The text is therefore made from the Single itself, and x is used for the other types.
    return (!v.isArray() && v.type() == VarType::Single) ? VB::CStr(v) : NumText(x);
}

void CheckRange(double x, const QString& shown, const Where& what, double lo, double hi,
                const QString& unit = QString()) {
    // Both limits are inclusive. A delay of 200000 in field 9 gives "field 9 (measurement delay)
    // 200000 lies outside 0 to 100000 µs".
    if (x >= lo && x <= hi) return;
    const QString u = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
    // With no upper limit, only the lower one can have failed, since x is finite, so the text
    // names that one alone and never prints an infinity as a limit.
    if (hi == kInf) Refuse(380, what, shown + QStringLiteral(" lies below ") + NumText(lo) + u);
    Refuse(380, what, shown + QStringLiteral(" lies outside ") + NumText(lo) + QStringLiteral(" to ") +
                          NumText(hi) + u);
}

// A numeric item kept in its client's type (a text becomes a Double, Empty
// the Integer 0); whole: it indexes a table or names a member of a set.
Variant CheckedNumber(const Variant& v, const Where& what, double lo = -kInf, double hi = kInf,
                      bool whole = false, const QString& unit = QString()) {
    const double x = ToNumber(v, what);
    // Refuses a fraction instead of rounding it, unlike Whole: 2.5 as a device type is an error
    // here, while an Integer field would take it as 2.
    if (whole && x != std::floor(x)) Refuse(380, what, NumText(v, x) + QStringLiteral(" is not a whole number"));
    CheckRange(x, NumText(v, x), what, lo, hi, unit);
    if (v.isEmpty()) return Variant(int16_t(0));
    // Returns the client's own Variant, so an Integer stays an Integer in the setup and goes back
    // to the client as one.
    if (IsPlainNumber(v)) return v;
    return Variant(x);
}

// As Integer or as Long: to the nearest whole number, halves to even.
double Whole(const Variant& v, const Where& what, double lo, double hi, double min, double max,
             const char* type, const QString& unit = QString()) {
    const double x = ToNumber(v, what);
    const double r = VB::RoundHalfEven(x);
    // The limits apply to the rounded value, while the text quotes the value as sent. With limits
    // 0 to 100, 100.4 becomes 100 and passes; 100.6 becomes 101 and is refused as "100.6 lies
    // outside 0 to 100".
    CheckRange(r, NumText(v, x), what, lo, hi, unit);
    // Must come before the caller's cast, because converting a double that the integer type cannot
    // hold is undefined in C++. It matters for fields whose own limits are wider than the type or
    // absent.
    if (r < min || r > max) Refuse(6, what, NumText(v, x) + QStringLiteral(" does not fit ") + QLatin1String(type));
    return r;
}

int16_t CheckedInteger(const Variant& v, const Where& what, double lo = -kInf, double hi = kInf,
                       const QString& unit = QString()) {
    return int16_t(Whole(v, what, lo, hi, -32768, 32767, "an Integer", unit));
}

int32_t CheckedLong(const Variant& v, const Where& what, double lo = -kInf, double hi = kInf,
                    const QString& unit = QString()) {
    return int32_t(Whole(v, what, lo, hi, -2147483648.0, 2147483647.0, "a Long", unit));
}

float CheckedSingle(const Variant& v, const Where& what, double lo = -kInf, double hi = kInf,
                    const QString& unit = QString()) {
    const double x = ToNumber(v, what);
    CheckRange(x, NumText(v, x), what, lo, hi, unit);
    // Checked before the cast for the same reason as in Whole: a double beyond the largest float
    // has no defined conversion.
    if (std::fabs(x) > double(std::numeric_limits<float>::max()))
        Refuse(6, what, NumText(v, x) + QStringLiteral(" does not fit a Single"));
    return float(x);
}

bool CheckedBoolean(const Variant& v, const Where& what) {
    // These kinds are refused before the conversion is tried. Other failures of CBool are caught
    // below and raised again with the field's name, so the client sees one kind of error for a bad
    // flag.
    if (v.isArray() || v.isNull() || v.isRecord()) Refuse(13, what, QStringLiteral("is not True or False"));
    try {
        return VB::CBool(v);
    } catch (...) {
        Refuse(13, what, Why(v, QStringLiteral("is not True or False")));
    }
}

QString CheckedText(const Variant& v, const Where& what) {
    if (v.isArray() || v.isNull() || v.isRecord()) Refuse(13, what, QStringLiteral("is not a text"));
    try {
        return VB::CStr(v);
    } catch (...) {
        Refuse(13, what, QStringLiteral("is not a text"));
    }
}

// ---- the range of every field, per test type ------------------------------------
//
// What each numeric field of a client's setup array may hold. A limit is a
// number or one of the instrument's limits at the time of the call (its
// current range, the power it can deliver, the junction temperature limit).
// A value outside its range is refused with the field, the limits and the
// unit, except where the setup clamps it (the pulse current to the current
// range, a pulse duration below 5 ms to 5 ms).

enum class Lim { Value, CurrLo, CurrHi, HeatWatts, JcnTemp };

// value counts only for Lim::Value. The other kinds carry 0.0 as a filler and are looked up in the
// instrument data when Value is called.
struct Limit {
    Lim kind;
    double value;
};
constexpr Limit Fix(double v) { return {Lim::Value, v}; }
constexpr Limit kCurrLo{Lim::CurrLo, 0.0};
constexpr Limit kCurrHi{Lim::CurrHi, 0.0};
constexpr Limit kHeatWatts{Lim::HeatWatts, 0.0};
constexpr Limit kJcnTemp{Lim::JcnTemp, 0.0};

// One row of a range table. Only RangedNumber honours whole and refuses fractions; the Integer and
// Long readers round instead, whatever the flag says. The unit goes through QString::fromUtf8, so
// literals such as "°C" and "µs" must be stored as UTF-8.
struct FieldRange {
    int field;
    const char* name;
    Limit lo, hi;
    const char* unit;
    bool whole = false;   // a member of a set, an index or a count
};

// An instrument item as a number, with 0 for one that is Empty or cannot be converted. Known turns
// that 0 into "no upper limit", so missing instrument data does not block a setup.
double SysInfoNumber(int item) {
    const Variant v = State().Sys.SysInfo.get(item);
    try {
        return v.isEmpty() ? 0.0 : VB::CDbl(v);
    } catch (...) {
        return 0.0;
    }
}

// An instrument limit that is not known yet (no parameter file read) limits nothing.
double Known(double x) { return x > 0.0 ? x : kInf; }

double Value(const Limit& l) {
    switch (l.kind) {
    case Lim::Value: return l.value;
    // Not passed through Known: a missing lower current stays 0, which still works as a lower
    // limit, whereas infinity would refuse every current.
    case Lim::CurrLo: return SysInfoNumber(kSysInfoCurrLo);
    case Lim::CurrHi: return Known(SysInfoNumber(kSysInfoCurrHi));
    // The most the analyzer delivers: its highest current at its highest heating voltage.
    case Lim::HeatWatts: return Known(SysInfoNumber(kSysInfoCurrHi)) * Known(SysInfoNumber(kSysInfoHtgVoltMax));
    case Lim::JcnTemp: {
        // A rise above the junction temperature limit ends any test; an
        // unset limit leaves a rise of 500 K.
        const Variant v = State().Sys.SysParams.get(kSP_JcnTempLimit);
        double t = 0.0;
        // A limit that cannot be converted leaves t at 0 and so ends in the same 500 K default as
        // an unset one.
        try { t = v.isEmpty() ? 0.0 : VB::CDbl(v); } catch (...) {}
        return t > 0.0 ? t : 500.0;
    }
    }
    return 0.0;
}

// Fields 1 to 8 of every test type.
const FieldRange kCommonRanges[] = {
    {kSDevType, "device type", Fix(0), Fix(12), "", true},
    {kSJTCompType, "junction-temperature computation", Fix(0), Fix(1), "", true},
    {kSSenseI, "sense current", Fix(0), Fix(2), "", true},
    // The sense sources give milliamperes; the high-current source a few amperes.
    {kSSenseICalVal, "calibration sense current", Fix(0), Fix(100000), "mA"},
    {kSHiSenseAmps, "high-current sense source", Fix(-100), Fix(100), "A"},   // 0 or less: none
};
// The junction calibration of a channel, Tj = slope x Vj + offset: a slope of
// 10 uV/K is flatter than any sense channel resolves, and the offset follows
// from it over the sense channel's range of a few volts.
const FieldRange kCalSlope = {kSCalibArray, "slope", Fix(-100000), Fix(100000), "°C/V"};
// The bound is the steepest slope over 10 V: 100000 °C/V x 10 V = 1000000 °C.
const FieldRange kCalOffset = {kSCalibArray, "offset", Fix(-1000000), Fix(1000000), "°C"};
// The measurement delay; a setup file keeps 10 to 2000 of it.
constexpr FieldRange Delay(int field) { return {field, "measurement delay", Fix(0), Fix(100000), "µs"}; }

const FieldRange kResistRanges[] = {
    Delay(kSRMeasureDelay),
    {kSRConditions, "condition source", Fix(kResistCondMatrix), Fix(kResistCondList), "", true},
};

// The pulse-duration counter holds 65535 steps of 100 us.
const FieldRange kPulseRanges[] = {
    {kSPSetupType, "pulse setup type", Fix(kPPSetupTypeDieAttach), Fix(kPPSetupTypeMETSAnalysis), "", true},
    Delay(kSPMeasureDelay),
    {kSPDur, "pulse duration", Fix(0.005), Fix(6.5535), "s"},   // below: 5 ms
    {kSPMagnitude, "pulse current", kCurrLo, kCurrHi, "A"},     // outside: the nearer limit
};
// Element of the die-attach array: the criteria (a rise in K, an impedance in
// K/W or a fall of the junction voltage in mV), their relay codes, the sense.
const FieldRange kDieAttachRanges[] = {
    {1, "lower limit", Fix(-1000000), Fix(1000000), ""},
    {2, "relay", Fix(0), Fix(255), "", true},
    {kDASenseType, "sense type", Fix(kPulseSenseTypeDeltaTj), Fix(kPulseSenseTypeDeltaVj), "", true},
    {kDASenseCh, "sense channel", Fix(0), Fix(8), "", true},
    {kDAUseCrit, "use", Fix(-32768), Fix(32767), "", true},
};

// A surge is a pulse of the same counter, in ms.
const FieldRange kSurgeRanges[] = {
    {kSSDuration, "surge duration", Fix(0), Fix(6553), "ms", true},
    {kSSMagnitude, "surge current", Fix(0), kCurrHi, "A"},
    {kSSNumSurges, "number of surges", Fix(0), Fix(10000), "", true},
    {kSSIntervalBetween, "interval between surges", Fix(0), Fix(3600), "s", true},
    {kSSSteadyCurrBetween, "steady current between surges", Fix(0), kCurrHi, "A"},
};

// A heating characterization lasts minutes to hours.
const FieldRange kHeatingRanges[] = {
    {kSHActiveSenseCh, "active sense channel", Fix(0), Fix(8), "", true},
    Delay(kSHMeasureDelay),
    {kSHPkDeltaTemp, "peak temperature rise", Fix(0), kJcnTemp, "K"},
    {kSHMaxCurrent, "highest heating current", Fix(0), kCurrHi, "A"},
    {kSHMinHeatDuration, "shortest heating time", Fix(0), Fix(86400), "s"},
    {kSHMaxHeatDuration, "longest heating time", Fix(0), Fix(86400), "s"},
    {kSHDesiredPower, "heating power", Fix(0), kHeatWatts, "W"},
};

// The supplies of the cycler and the booster are set within 0 to 50 V, a
// device heats at up to 10 V (its condition file keeps no more).
const FieldRange kPwrCycRanges[] = {
    {kSPC_PowerI, "heating current", Fix(0), kCurrHi, "A"},
    {kSPC_PowerSuppV, "supply voltage", Fix(0), Fix(50), "V"},
    {kSPC_DevHeatV, "device heating voltage", Fix(0), Fix(10), "V"},
    {kSPC_Ton, "power-on time", Fix(0), Fix(3600), "s"},
    {kSPC_DC, "duty cycle", Fix(0), Fix(100), "%", true},
    {kSPC_ZmaxRel, "end-of-life impedance", Fix(0), Fix(1000), "%", true},
    {kSPC_HcThreshold, "Hc threshold", Fix(0), Fix(1000), "%", true},
    {kSPC_EvalInt, "evaluation interval", Fix(0), Fix(10080), "min", true},
    {kSPC_PortStatus, "port states", Fix(kPortInActive), Fix(kPortOverTemp), "", true},
    {kSPC_PortNextHcZrel, "next Hc impedance levels", Fix(-10000), Fix(10000), "%"},
    {kSPC_SetPt, "chiller set point", Fix(-100), Fix(200), "°C", true},
    {kSPC_ActivePortCount, "active port count", Fix(0), Fix(32), "", true},
};

// A value checked by a range.
Variant RangedNumber(const Variant& v, const Where& what, const FieldRange& r) {
    // The limits are resolved on each call, so a change of the instrument's data takes effect at
    // the next field checked without rebuilding any table.
    return CheckedNumber(v, what, Value(r.lo), Value(r.hi), r.whole, QString::fromUtf8(r.unit));
}
int16_t RangedInteger(const Variant& v, const Where& what, const FieldRange& r) {
    return CheckedInteger(v, what, Value(r.lo), Value(r.hi), QString::fromUtf8(r.unit));
}
int32_t RangedLong(const Variant& v, const Where& what, const FieldRange& r) {
    return CheckedLong(v, what, Value(r.lo), Value(r.hi), QString::fromUtf8(r.unit));
}
float RangedSingle(const Variant& v, const Where& what, const FieldRange& r) {
    return CheckedSingle(v, what, Value(r.lo), Value(r.hi), QString::fromUtf8(r.unit));
}

template <size_t N>
const FieldRange& RangeOf(const FieldRange (&table)[N], int field) {
    // The result refers to an element of a static table and stays valid after the call. A field
    // without a row raises error 51 instead of passing unchecked, so a new field needs its row
    // before an unpack function can ask for it.
    for (const FieldRange& r : table)
        if (r.field == field) return r;
    throw VBError(51, QString(), QStringLiteral("no range for setup field %1").arg(field));   // a table out of step
}

// One field of the client's array, named for the error texts.
class Fields {
public:
    Fields(const VBArray& in, const QString& member) : mIn(in), mMember(member) {}
    Variant Get(int f, const char* name) const {
        // Checked before the read, so an array that is too short, or has two dimensions, gives an
        // error naming the field it lacks.
        if (mIn.dims() != 1 || f < mIn.LBound() || f > mIn.UBound())
            Refuse(9, What(f, name), QStringLiteral("is missing from the setup array"));
        return mIn.get(f);
    }
    Where What(int f, const char* name) const {
        return {mMember, QStringLiteral("field %1 (%2)").arg(f).arg(QLatin1String(name))};
    }
    Variant Number(int f, const char* name, double lo = -kInf, double hi = kInf, bool whole = false) const {
        return CheckedNumber(Get(f, name), What(f, name), lo, hi, whole);
    }
    int16_t Integer(int f, const char* name, double lo = -kInf, double hi = kInf) const {
        return CheckedInteger(Get(f, name), What(f, name), lo, hi);
    }
    int32_t Long(int f, const char* name, double lo = -kInf, double hi = kInf) const {
        return CheckedLong(Get(f, name), What(f, name), lo, hi);
    }
    float Single(int f, const char* name, double lo = -kInf, double hi = kInf) const {
        return CheckedSingle(Get(f, name), What(f, name), lo, hi);
    }
    // A field by its range: the value in its client's type, or converted.
    Variant Number(const FieldRange& r) const { return RangedNumber(Get(r.field, r.name), What(r.field, r.name), r); }
    int16_t Integer(const FieldRange& r) const { return RangedInteger(Get(r.field, r.name), What(r.field, r.name), r); }
    int32_t Long(const FieldRange& r) const { return RangedLong(Get(r.field, r.name), What(r.field, r.name), r); }
    float Single(const FieldRange& r) const { return RangedSingle(Get(r.field, r.name), What(r.field, r.name), r); }
    bool Boolean(int f, const char* name) const { return CheckedBoolean(Get(f, name), What(f, name)); }
    QString Text(int f, const char* name) const { return CheckedText(Get(f, name), What(f, name)); }

private:
    // A reference, not a copy: the client's Variant must outlive the reader and must not be
    // replaced while fields are still being read. ReadWritePCyc4OnGoing therefore takes its fields
    // first and lets GetSetupData overwrite info last.
    const VBArray& mIn;
    QString mMember;
};

// A two-dimensional table holding rows lo1..hi1 and columns lo2..hi2.
bool HoldsTable(const Variant& v, int lo1, int hi1, int lo2, int hi2) {
    if (!v.isArray()) return false;
    const VBArray& a = v.array();
    // Larger tables pass as well. The criteria table built by DieAttachDataPack runs 0 to 8 by 0
    // to 2 and satisfies a request for 1 to 8 by 1 to 2, so what was packed can be sent back.
    return a.dims() == 2 && a.LBound(1) <= lo1 && a.UBound(1) >= hi1 && a.LBound(2) <= lo2 && a.UBound(2) >= hi2;
}

// Ports 1..32 of a power-cycling array field, in a fresh table of that shape.
VBArray PortTable(const Variant& v, const Where& what, VarType type, const char* typeName, double lo, double hi) {
    // The element type must match exactly: an Integer array is refused where Long is wanted, even
    // if its values would fit. The array may extend beyond 1 to 32, but only those ports are
    // copied.
    if (!v.isArray() || v.array().dims() != 1 || v.array().elemType() != type || v.array().LBound() > 1 ||
        v.array().UBound() < 32)
        Refuse(13, what, QStringLiteral("is not an array of ") + QLatin1String(typeName) + QStringLiteral(" 1 to 32"));
    const VBArray& a = v.array();
    VBArray out(type, 1, 32);
    for (int i = 1; i <= 32; ++i) {
        // Names the port in the error, so a single bad element among the 32 can be found. The
        // first bad one ends the whole unpack.
        const Where port = what + QStringLiteral(" port %1,").arg(i);
        if (type == VarType::Long) out.set(i, Variant(CheckedLong(a.get(i), port, lo, hi)));
        else out.set(i, Variant(CheckedSingle(a.get(i), port, lo, hi)));
    }
    return out;
}

// The client's setup array, for member.
Fields Setup(const Variant& info, const QString& member) {
    if (!info.isArray()) Refuse(13, Where{member, QStringLiteral("the setup")}, QStringLiteral("is not an array"));
    return Fields(info.array(), member);
}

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

// Fields 1 to 8.
void UnpackCommon(Pending& p, const Fields& in, Variant& oldDevType) {
    auto& st = p.st;
    st.SetupTitle = in.Text(kSFileComment, "setup title");
    // Kept before it is overwritten, so that WriteSetupFile can tell whether the device type
    // changed. ResetSetupInto leaves slot 1 alone, so this is the previous type even when the
    // setup has just been reset. SetupVals has its own numbering, apart from that of the client's
    // array: the pulse duration is slot 9 there and element 11 in the array.
    oldDevType = st.SetupVals.get(1);
    st.SetupVals.set(1, in.Number(RangeOf(kCommonRanges, kSDevType)));
    const Variant cal = in.Get(kSCalibArray, "junction calibration");
    const Where calWhat = in.What(kSCalibArray, "junction calibration");
    if (!HoldsTable(cal, 1, 8, 1, 2)) Refuse(13, calWhat, QStringLiteral("is not a table of 8 channels by 2"));
    for (int ch = 1; ch <= st.ChCalData.UBound(1); ++ch) {
        for (int k = 1; k <= 2; ++k) {
            const Variant v = cal.array().get(ch, k);
            const FieldRange& r = k == 1 ? kCalSlope : kCalOffset;
            const Where what = calWhat + QStringLiteral(" channel %1, ").arg(ch) + QLatin1String(r.name);
            // An uncalibrated channel stays Empty.
            st.ChCalData.set(ch, k, v.isEmpty() ? Variant() : RangedNumber(v, what, r));
        }
    }
    st.SetupVals.set(3, in.Number(RangeOf(kCommonRanges, kSJTCompType)));
    st.SetupVals.set(4, in.Number(RangeOf(kCommonRanges, kSSenseI)));
    st.SetupVals.set(7, in.Number(RangeOf(kCommonRanges, kSSenseICalVal)));
    st.SetupVals.set(11, in.Number(RangeOf(kCommonRanges, kSHiSenseAmps)));
}

void UnpackResist(Pending& p, const Fields& in) {
    auto& st = p.st;
    st.SetupVals.set(6, in.Number(RangeOf(kResistRanges, kSRMeasureDelay)));
    st.DataFileName = modNumeric::AddDataFileSuffix(kTestResist, in.Text(kSRDataFileName, "data file name"));
    st.DataFileComment = in.Text(kSRDataFileComment, "data file comment");
    st.DataFileAvailable = in.Boolean(kSRFullDataFile, "write the data file");
    st.ResistCondType = in.Long(RangeOf(kResistRanges, kSRConditions));
    // A refused matrix or list keeps the present one.
    const Variant m = in.Get(kSRMatrixSetup, "condition matrix"), l = in.Get(kSRListSetup, "condition list");
    // Works on a further copy, because RMSetupUnpackInto may leave its target partly changed when
    // it raises. The copy replaces st only after a complete unpack. The empty catch is what keeps
    // the present matrix, and the rest of the setup is still accepted.
    if (modLists::RMShapeOk(m)) {
        SetupState t = st;
        try { modLists::RMSetupUnpackInto(t, m); st = std::move(t); } catch (...) {}
    }
    // Starts from st after the matrix step, so an accepted matrix survives a refused list, and the
    // other way round.
    if (modLists::RLShapeOk(l)) {
        SetupState t = st;
        try { modLists::RLSetupUnpackInto(t, l); st = std::move(t); } catch (...) {}
    }
}

void DieAttachUnpack(SetupState& st, const Variant& data, const Where& what) {
    // An array of another outer shape is passed over without an error and the present criteria
    // stay. Once the outer shape fits, a bad criteria table or element raises and refuses the
    // whole setup.
    if (!data.isArray() || Arr(data).dims() != 1 || Arr(data).UBound() != 4) return;
    const VBArray& d = Arr(data);
    const Variant critV = d.get(1);
    if (!HoldsTable(critV, 1, 8, 1, 2)) Refuse(13, what, QStringLiteral("criteria are not a table of 8 by 2"));
    const VBArray& crit = Arr(critV);
    // An element of the array, named after the field and checked by its range.
    auto element = [&](const Where& at, int which) {
        const FieldRange& r = RangeOf(kDieAttachRanges, which);
        return std::pair<Where, const FieldRange&>{at + (QStringLiteral(" ") + QLatin1String(r.name)), r};
    };
    // Filled for 1 to 8, with element 0 unused to match DACriteria. Nothing reaches st until all
    // values have been converted.
    SetupCriterion c[9];
    for (int i = 1; i <= 8; ++i) {
        const Where bin = what + QStringLiteral(" criterion %1,").arg(i);
        const auto [lowAt, low] = element(bin, 1);
        c[i].lowLimit = RangedSingle(crit.get(i, 1), lowAt, low);
        const auto [relayAt, relay] = element(bin, 2);
        c[i].relay = RangedInteger(crit.get(i, 2), relayAt, relay);
    }
    const auto [typeAt, typeRange] = element(what, kDASenseType);
    const auto [chAt, chRange] = element(what, kDASenseCh);
    const auto [useAt, useRange] = element(what, kDAUseCrit);
    const int16_t type = RangedInteger(d.get(kDASenseType), typeAt, typeRange);
    const int16_t ch = RangedInteger(d.get(kDASenseCh), chAt, chRange);
    const int16_t use = RangedInteger(d.get(kDAUseCrit), useAt, useRange);
    for (int i = 1; i <= 8; ++i) st.DACriteria[i] = c[i];
    st.DASenseType = type;
    st.DAUseCrit = use;
    st.DASenseCh = ch;
}

void UnpackPulse(Pending& p, const Fields& in, int32_t testType) {
    auto& st = p.st;
    const auto& info = State().Sys.SysInfo;
    st.PulseSetupType = in.Long(RangeOf(kPulseRanges, kSPSetupType));
    st.SetupVals.set(6, in.Number(RangeOf(kPulseRanges, kSPMeasureDelay)));
    // Below 5 ms the pulse takes 5 ms; above what its counter holds it is refused.
    const FieldRange& dur = RangeOf(kPulseRanges, kSPDur);
    const Where durAt = in.What(dur.field, dur.name);
    const Variant d = in.Get(dur.field, dur.name);
    // The short case must be tested first, because RangedNumber would refuse it: 0.002 s becomes
    // 0.005, 1 s is kept in its own type, and 7 s goes on to RangedNumber and is refused above
    // 6.5535.
    if (ToNumber(d, durAt) < Value(dur.lo)) st.SetupVals.set(9, Variant(0.005f));
    else st.SetupVals.set(9, RangedNumber(d, durAt, dur));
    // The pulse current takes the nearest current of the instrument's range.
    Variant mag = in.Number(kSPMagnitude, RangeOf(kPulseRanges, kSPMagnitude).name);
    // mag was read without limits, taking just the name from its table row, so a current outside
    // the instrument's range gets as far as the clamp below instead of being refused.
    const double m = VB::CDbl(mag);
    if (m < VB::CDbl(info.get(kSysInfoCurrLo))) { mag = info.get(kSysInfoCurrLo); p.clampMagnitude = true; }
    else if (m > VB::CDbl(info.get(kSysInfoCurrHi))) { mag = info.get(kSysInfoCurrHi); p.clampMagnitude = true; }
    // Kept for WriteSetupFile, which puts it into the client's array when a clamp took place, so
    // the client sees the current actually set.
    p.clampedMagnitude = mag;
    // The second test catches an Empty slot, which converts to 0 and would otherwise look
    // unchanged when the new current is 0. An equal value is not stored again and does not trigger
    // UpdatePulseMagnitude.
    if (VB::CDbl(st.SetupVals.get(10)) != VB::CDbl(mag) || st.SetupVals.get(10).isEmpty()) {
        st.SetupVals.set(10, mag);
        p.magnitudeChanged = true;
    }
    st.DataFileName = modNumeric::AddDataFileSuffix(testType, in.Text(kSPDataFileName, "data file name"));
    st.DataFileComment = in.Text(kSPDataFileComment, "data file comment");
    st.DataFileAvailable = in.Boolean(kSPDataFileAvail, "write the data file");
    // A power cycling test also comes through here, but its die-attach criteria are neither read
    // nor changed.
    if (testType == kTestPulse)
        DieAttachUnpack(st, in.Get(kSPDieAttachData, "die-attach criteria"), in.What(kSPDieAttachData, "die-attach criteria"));
}

void UnpackSurge(Pending& p, const Fields& in) {
    auto& st = p.st;
    st.SurgeDuration = in.Integer(RangeOf(kSurgeRanges, kSSDuration));
    st.SurgeMagnitude = in.Single(RangeOf(kSurgeRanges, kSSMagnitude));
    st.SurgeCount = in.Integer(RangeOf(kSurgeRanges, kSSNumSurges));
    st.SurgeInterval = in.Integer(RangeOf(kSurgeRanges, kSSIntervalBetween));
    st.SurgeSteadyCurrent = in.Single(RangeOf(kSurgeRanges, kSSSteadyCurrBetween));
}

void UnpackHeating(Pending& p, const Fields& in, int32_t testType) {
    auto& st = p.st;
    st.HeatActiveSenseCh = in.Integer(RangeOf(kHeatingRanges, kSHActiveSenseCh));
    st.SetupVals.set(6, in.Number(RangeOf(kHeatingRanges, kSHMeasureDelay)));
    // Relies on the five field constants from kSHPkDeltaTemp on being consecutive and in slot
    // order. They fill slots 13 to 17, and PackHeating returns the same slots as elements 11 to
    // 15.
    for (int i = 0; i < 5; ++i) st.SetupVals.set(13 + i, in.Number(RangeOf(kHeatingRanges, kSHPkDeltaTemp + i)));
    st.DataFileName = modNumeric::AddDataFileSuffix(testType, in.Text(kSHDataFileName, "data file name"));
    st.DataFileComment = in.Text(kSHDataFileComment, "data file comment");
    st.DataFileAvailable = in.Boolean(kSHDataFileAvail, "write the data file");
}

void UnpackPwrCyc(Pending& p, const Fields& in) {
    auto& pc = p.st.PCycSetup;
    // Starts from a new item set and replaces the old one as a whole, so an item not read below
    // falls back to its initial value instead of keeping the earlier one.
    PCycSetupItems n;
    auto range = [](int field) -> const FieldRange& { return RangeOf(kPwrCycRanges, field); };
    n.PowerI = in.Single(range(kSPC_PowerI));
    n.PowerSuppV = in.Single(range(kSPC_PowerSuppV));
    n.DevHeatV = in.Single(range(kSPC_DevHeatV));
    n.Ton = in.Single(range(kSPC_Ton));
    n.DC = in.Integer(range(kSPC_DC));
    n.ZmaxRel = in.Integer(range(kSPC_ZmaxRel));
    n.HcThreshold = in.Integer(range(kSPC_HcThreshold));
    n.EvalInt = in.Integer(range(kSPC_EvalInt));
    const FieldRange& states = range(kSPC_PortStatus);
    const FieldRange& levels = range(kSPC_PortNextHcZrel);
    p.portStatus = PortTable(in.Get(states.field, states.name), in.What(states.field, states.name), VarType::Long,
                             "Long", Value(states.lo), Value(states.hi));
    p.portNextHc = PortTable(in.Get(levels.field, levels.name), in.What(levels.field, levels.name),
                             VarType::Single, "Single", Value(levels.lo), Value(levels.hi));
    p.portsSet = true;
    n.SetPt = in.Integer(range(kSPC_SetPt));
    n.ActivePortCount = in.Integer(range(kSPC_ActivePortCount));
    // Clears the message left by an earlier operation. ReadWritePCyc4OnGoing treats a non-empty
    // ErrMess as a failure.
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
    // A pack that returns false is not treated as an error; its element then holds whatever m or l
    // contains at that point.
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
    // Slot 17 is shared between test types: UnpackHeating fills it with the last of its five
    // values, and PackHeating returns it as element 15.
    info.set(18, st.SetupVals.get(17));
    info.set(14, Variant(st.DataFileName));
    info.set(15, Variant(st.DataFileComment));
    info.set(16, Variant(st.DataFileAvailable));
    // DieAttachDataPack reads the current state and not st. The two agree only because
    // GetSetupData passes the current setup; a caller packing some other SetupState would get
    // mixed data.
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
    // Takes no SetupState, since the port tables are outside it: items and tables both come from
    // the current state. It writes elements 19 to 31 and leaves the others, so it can follow
    // PackPulse on the same array or refresh a client's array in place.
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

// Resets only what is listed here. The setup name, the device type, the measurement delay and the
// data file fields keep their values, so callers that need them cleared must do it themselves, as
// DeleteSetupFile does with the name.
void ResetSetupInto(SetupState& st) {
    const auto& s = State();
    st.SetupTitle.clear();
    st.PulseSetupType = 0;
    st.SetupVals.set(9, Variant(0.005f));
    // The pulse current goes to the instrument's lowest current, the same value to which
    // UnpackPulse raises a current that is too small.
    st.SetupVals.set(10, s.Sys.SysInfo.get(kSysInfoCurrLo));
    st.HeatActiveSenseCh = 0;
    st.SetupVals.set(17, Variant(int16_t(0)));
    st.SurgeDuration = st.SurgeCount = st.SurgeInterval = 0;
    st.SurgeMagnitude = st.SurgeSteadyCurrent = 0.0f;
    // A new table has Empty elements, which is how UnpackCommon marks an uncalibrated channel;
    // zeros would read as a calibration with slope 0.
    st.ChCalData = VBArray(VarType::Variant, 1, 8, 1, 2);
    st.CalOffsetTemps = VBArray::Variants(1, 8);
    st.ResistCondType = 0;
    modLists::ResetListsAndMatrix(st);
    st.DAUseCrit = st.DASenseType = st.DASenseCh = 0;
    for (auto& c : st.DACriteria) c = SetupCriterion{};
}

void ResetSetupData() {
    ResetSetupInto(State().Setup);
    // The power control mode belongs to the instrument state, so ResetSetupInto cannot reach it.
    // WriteSetupFile repeats this line after applying a setup that it reset as a copy.
    State().Instr.PwrCtrlMode = 0;
}

Variant DieAttachDataPack() {
    const auto& st = State().Setup;
    VBArray a = VBArray::Variants(0, 4);
    // Index 0 is left unused in both directions, so criterion numbers and columns count from 1
    // here as they do in DieAttachUnpack.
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
    const Fields in = Setup(info, QStringLiteral("WriteSetupFile"));
    Pending p;
    // From here to the apply step, every change goes into this copy. An exception from any field
    // leaves the state, the port tables and the setup file untouched.
    p.st = s.Setup;
    auto& st = p.st;
    st.CurSetupName = VB::Trim(in.Text(kSFileName, "setup file name"));
    RequireInside(QStringLiteral("WriteSetupFile"), st.CurSetupName);
    // A blank name means a setup without a file: the client's fields are laid over reset values
    // instead of the present ones, and the write at the end is skipped. The reset must precede the
    // unpacking, or it would wipe the new fields.
    const bool reset = st.CurSetupName.isEmpty();
    if (reset) ResetSetupInto(st);
    Variant oldDevType;
    UnpackCommon(p, in, oldDevType);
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

    // Every field converted and checked: apply.
    const bool devChanged = VB::CDbl(st.SetupVals.get(1)) != VB::CDbl(oldDevType) ||
                            st.SetupVals.get(1).isEmpty() != oldDevType.isEmpty();
    // st is moved from here on, so later steps must read s.Setup. This is also why devChanged was
    // worked out first; its second comparison tells an Empty device type from 0, which convert to
    // the same number.
    s.Setup = std::move(st);
    if (reset) s.Instr.PwrCtrlMode = 0;
    // Only a power cycling setup brings port tables. Without this test, the other test types would
    // replace the tables with the default ones in p.
    if (p.portsSet) {
        s.Tables.PortStatusTable = p.portStatus;
        s.Tables.PortNextHcZrelTable = p.portNextHc;
    }
    // Element 12 is the pulse current, the one PackPulse fills from slot 10. The client's own
    // array is changed, so it shows the clamped value after the call.
    if (p.clampMagnitude) info.array().set(12, p.clampedMagnitude);
    // This call and the two after it are given no setup, so they have to come after the new one is
    // in State().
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
    // Sized for the longest layout, power cycling, which ends at element 31. Elements that a test
    // type does not use stay Empty, as does element 0.
    VBArray a = VBArray::Variants(0, 31);
    // More than a read: this makes the requested type the current one, also when called through
    // ReadSetupFile or ReadWritePCyc4OnGoing.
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
        // Runs before PackPulse, so that what the read stores in the setup is already part of the
        // array returned. The power cycling case packs without this read.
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
    bOK = modSetupFile::ReadWriteSetupFile(name, rd, Variant(), int32_t(testType));
    // On failure info is not replaced and still holds the array the client sent; bOK is the only
    // sign of it.
    if (bOK) GetSetupData(testType, info);
}

void DeleteSetupFile() {
    auto& s = State();
    // With no setup name there is nothing to delete, and the call returns quietly even while a
    // test is running.
    if (VB::Trim(s.Setup.CurSetupName).isEmpty()) return;
    RefuseWhileRunning(QStringLiteral("DeleteSetupFile"));
    modFiles::DeleteDataFile(s.Setup.CurSetupName);
    // Cleared here because ResetSetupData leaves the name alone, and only after DeleteDataFile has
    // used it.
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
        // cleanPath resolves ".." parts before the comparison. The added slash keeps a sibling
        // folder from matching by its first letters: with the root /data, /data2/x is rejected.
        const QString clean = QDir::cleanPath(full);
        if (!clean.startsWith(QDir::cleanPath(root) + QLatin1Char('/'))) return;
    }
    const QString dat = PCycDatFileName(full);
    const QString txt = dat.left(dat.lastIndexOf(QLatin1String("_PCyc.dat"))) + QStringLiteral("_PCyc.txt");
    // Both files of the pair must exist, for example run1_PCyc.dat and run1_PCyc.txt; one alone
    // counts as no existing test.
    bExisting = modFiles::FileExists(dat) && modFiles::FileExists(txt);
}

void LoadOpParamsFromSetup(VBArray& opParams) {
    auto& s = State();
    // Slots 2, 8 and 6 hold the servo gain, the preload and the measurement delay. The first two
    // are set in the state as well as in opParams, so that both hold the same values afterwards.
    s.Instr.ServoGain = VB::CInt(s.Setup.SetupVals.get(2));
    s.Sys.Preload = VB::CSng(s.Setup.SetupVals.get(8));
    opParams.set(kOpPGain, Variant(s.Instr.ServoGain));
    opParams.set(kOpPPreload, Variant(s.Sys.Preload));
    opParams.set(kOpPMeasDelay, s.Setup.SetupVals.get(6));
}

void ReadWritePCyc4OnGoing(Variant& info, bool& bRead, VBArray& opParams) {
    auto& s = State();
    const Fields in = Setup(info, QStringLiteral("ReadWritePCyc4OnGoing"));
    // All four fields are converted and both names checked before any file is touched, so a bad
    // field raises while the setup is still unchanged.
    const QString folder = in.Text(kSFileName, "setup file name");
    const QString file = in.Text(kSPDataFileName, "data file name");
    const QString comment = in.Text(kSPDataFileComment, "data file comment");
    const bool avail = in.Boolean(kSPDataFileAvail, "write the data file");
    RequireInside(QStringLiteral("ReadWritePCyc4OnGoing"), folder);
    RequireInside(QStringLiteral("ReadWritePCyc4OnGoing"), file);
    const QString path = modFiles::DataPath(s.Core.DataDirs.get(kDirPwrCycle).toString() + folder +
                                            QStringLiteral("\\") + file);
    QString p = path;
    modCondFiles::ReadWritePCycTestCondDat(p, bRead);
    // A message set during the file step ends the call here: the data file fields, opParams and
    // info then stay as they were, and the client has to look at ErrMess.
    if (!s.Setup.PCycSetup.ErrMess.isEmpty()) return;
    s.Setup.DataFileName = file;
    s.Setup.DataFileComment = comment;
    s.Setup.DataFileAvailable = avail;
    // bRead is passed by reference to the file step, so this tests its value after that call.
    // GetSetupData comes last because it replaces info, to which in still refers.
    if (bRead) {
        LoadOpParamsFromSetup(opParams);
        TestTypes t = kTestPowerCycle;
        GetSetupData(t, info);
    }
}

void NewTestSupplyVset(Variant& info) {
    auto& s = State();
    const Fields in = Setup(info, QStringLiteral("NewTestSupplyVset"));
    const QString file = in.Text(kSPDataFileName, "data file name");
    const QString comment = in.Text(kSPDataFileComment, "data file comment");
    const bool avail = in.Boolean(kSPDataFileAvail, "write the data file");
    // Runs after the fields have been converted and before the packing: a bad field raises before
    // any voltage is selected, and PackPwrCyc then returns the power cycling items as they stand
    // after the selection.
    modPwrCycle::SelectSupplyVoltage();
    s.Setup.DataFileName = file;
    s.Setup.DataFileComment = comment;
    s.Setup.DataFileAvailable = avail;
    PackPwrCyc(info.array());
}

} // namespace modSetup
