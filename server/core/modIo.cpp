/*
 * Moves the analyzer's parameters between the files of the application-data folder and the shared
 * State(), checking them on the way. A read of sysparam.dat tests the file for damage, takes its
 * keys one by one, derives the limits and then brings in the booster file, whose scale factors are
 * copied to the scale table and written back to sysparam.dat. Numbers from files pass through
 * KeyNumber, which throws FileDamaged for text that does not fit; the file routines turn that into
 * a message, and some into a fallback value. AppDataDir must be set and the tables sized before
 * the first call.
 */
#include "server/core/modIo.h"

#include "common/ErrorText.h"
#include "common/NumberChars.h"
#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFormat.h"
#include "platform/folders/Folders.h"
#include "platform/profile/Profile.h"
#include "server/core/CoreEnums.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <optional>

namespace modIo {

namespace {

constexpr int32_t kAppError = int32_t(0x80040001u);
// A parameter file that cannot be written (VB's "Path/File access error").
constexpr int32_t kNotWritten = 75;

// The index is the number in the key, so entry 11 labels Scale11. The label is appended to the
// stored value for readers of the file and cut off again on reading; the code itself works by
// index.
const char* const kScaleLabels[25] = {
    "SlopeTs",       "VPortVSense",     "VPortISense",  "SlopeTr",           "SlopeTt",
    "IPortVSense",   "IPortISense",     "OpAmpGain",    "VPortILo",          "VPortIHi",
    "DAOffset",      "NullServoBias",   "IPortILo",     "IPortIHi",          "BoosterCurrent",
    "BoosterNullServoBias", "ICmdOffsetLo", "ICmdOffsetHi", "ICmdSlope",      "BoosterICmdOffset",
    "BoosterICmdSlope", "TsOffset",     "TrOffset",     "TtOffset",          "OpAmpOffset"};

const QString kGeneral = QStringLiteral("General");
const QString kCalibration = QStringLiteral("Calibration");
const QString kScaleData = QStringLiteral("ScaleData");

// The path of a file of the application-data folder, found without regard to
// case; empty when there is no such file.
QString ExistingAppFile(const QString& fileName) {
    const QString want = State().Core.AppDataDir + fileName;
    const QString found = Folders::FindExisting(want);
    // A folder with the wanted name is treated as no file.
    if (found.isEmpty() || !QFileInfo(found).isFile()) return QString();
    return found;
}

// Refuses a parameter file that cannot be what the server wrote: not text,
// empty, without any of its sections, or with a scale section cut short.
void CheckNotDamaged(const QString& path, const QString& fileName) {
    auto refused = [&](const QString& what) {
        return VBError(kAppError, QStringLiteral("modIo.ReadWriteSysParamFile"),
                       QStringLiteral("File ") + fileName + QLatin1Char(' ') + what +
                           QStringLiteral(". The file was left as it was."));
    };
    auto damaged = [&](const QString& why) { return refused(QStringLiteral("is damaged: ") + why); };
    const QString bytes = TextFileDamage(path);
    // The phrase from TextFileDamage brings its own "is damaged:" or "cannot be read", so it goes
    // to refused; damaged would add the words a second time.
    if (!bytes.isEmpty()) throw refused(bytes);
    if (!HasIniSection(path, kGeneral) && !HasIniSection(path, kCalibration) && !HasIniSection(path, kScaleData))
        throw damaged(QStringLiteral("it has no [General], [Calibration] or [ScaleData] section"));
    // The sections are written in the order [General], [Calibration],
    // [ScaleData]: a file with the first but not the last was cut short.
    if (!HasIniSection(path, kScaleData)) {
        if (HasIniSection(path, kGeneral)) throw damaged(QStringLiteral("it ends before its [ScaleData] section"));
        // Reached with [Calibration] alone. Such a file passes here and its scale items read as 0,
        // which CheckTcCalParams refuses as soon as the file is to be written.
        return;
    }
    QStringList scale;
    for (int i = 0; i <= 24; ++i) scale << QStringLiteral("Scale%1").arg(i);
    const QString missing = FirstMissingKey(path, kScaleData, scale);
    if (!missing.isEmpty()) throw damaged(QStringLiteral("its [ScaleData] section ends before ") + missing);
}

// Items count from 1 and the vector from 0, and the index is not checked here. The reference
// points into the table, so it must not be kept across a read, which replaces the table.
Variant& SP(int i) { return State().Sys.SysParams.vec<Variant>()[size_t(i - 1)]; }

} // namespace

// ---- INI access -------------------------------------------------------------

QString ReadIniKey(const QString& file, const QString& section, const QString& key) {
    // A missing key gives the empty default, just like a key without a value. Where the difference
    // matters, FirstMissingKey is asked instead.
    return Profile::GetPrivateProfileString(section, key, QString(), file, 100);
}

void WriteIniKey(const QString& file, const QString& section, const QString& key,
                 const QString& value) {
    // A null string tells the profile call to delete the key, as DeleteIniKey does. Turning null
    // into an empty string keeps the key in the file with no value.
    Profile::WritePrivateProfileString(section, key, value.isNull() ? QStringLiteral("") : value,
                                       file);
}

void DeleteIniKey(const QString& file, const QString& section, const QString& key) {
    Profile::WritePrivateProfileString(section, key, QString(), file);
}

void ClearIniSection(const QString& file, const QString& section) {
    Profile::WritePrivateProfileSection(section, QStringList(), file);
}

// Returns the rest of a sentence that starts with the file's name, or an empty string when nothing
// was found. The test for zero bytes also refuses ordinary text saved as UTF-16, where each plain
// letter carries one.
QString TextFileDamage(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("cannot be read (") + f.errorString() + QLatin1Char(')');
    const QByteArray bytes = f.readAll();
    if (bytes.isEmpty()) return QStringLiteral("is damaged: it is empty");
    if (bytes.contains('\0')) return QStringLiteral("is damaged: it is not a text file");
    return QString();
}

bool HasIniSection(const QString& file, const QString& section) {
    for (const QString& s : Profile::SectionNames(file))
        if (s.compare(section, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The answer follows the order of keys, so a list in writing order shows where a file breaks off.
// With Scale0 to Scale11 present, the result is Scale12.
QString FirstMissingKey(const QString& file, const QString& section, const QStringList& keys) {
    const QStringList have = Profile::KeyNames(section, file);
    for (const QString& k : keys)
        if (!have.contains(k, Qt::CaseInsensitive)) return k;
    return QString();
}

// ---- numbers of stored files -----------------------------------------------------

namespace {

bool Blank(QChar c) { return c == u' ' || c == u'\t'; }

// The number of a text that is one decimal number in the C locale and
// nothing else; empty when it is not. Infinite when it is too large.
std::optional<double> PlainNumber(const QString& t) {
    // Accepted characters are copied to num one by one, so the converter sees nothing but a plain
    // decimal number. " -1.5D+3 " becomes "-1.5e+3" and gives -1500, the D being Basic's exponent
    // letter for doubles. "5." and ".5" pass, while "." has no digit and "1e" no exponent, and
    // both are refused.
    int i = 0, end = int(t.size());
    while (i < end && Blank(t[i])) ++i;
    while (end > i && Blank(t[end - 1])) --end;
    QByteArray num;
    auto digits = [&] {
        int n = 0;
        while (i < end && t[i] >= u'0' && t[i] <= u'9') { num += char(t[i].unicode()); ++i; ++n; }
        return n;
    };
    if (i < end && (t[i] == u'+' || t[i] == u'-')) { num += char(t[i].unicode()); ++i; }
    int n = digits();
    if (i < end && t[i] == u'.') { num += '.'; ++i; n += digits(); }
    if (n == 0) return std::nullopt;
    if (i < end && (t[i] == u'E' || t[i] == u'e' || t[i] == u'D' || t[i] == u'd')) {
        num += 'e';
        ++i;
        if (i < end && (t[i] == u'+' || t[i] == u'-')) { num += char(t[i].unicode()); ++i; }
        if (digits() == 0) return std::nullopt;
    }
    // Text left over after the number refuses the whole, so "12 mm" and "1,5" are not read as 12
    // and 1.
    if (i != end) return std::nullopt;
    return VB::DecimalValue(num.constData(), num.constData() + num.size());
}

QString Quoted(const QString& t) { return QLatin1Char('"') + t.trimmed() + QLatin1Char('"'); }

} // namespace

// Checks the text of one key against the range of its item and throws FileDamaged with file, key
// and section when it does not fit. The kind sets limits and nothing else: the number comes back
// unrounded, so "2.5" for an Integer returns 2.5 and the caller converts it. Blank text gives 0
// unless the key is required, so a caller for whom blank and 0 differ must look at the text
// itself.
double KeyNumber(const QString& text, NumKind kind, const QString& file, const QString& section,
                 const QString& key, bool required) {
    auto damaged = [&](const QString& why) {
        return FileDamaged(QStringLiteral("File ") + file + QStringLiteral(" is damaged: key ") + key +
                           QStringLiteral(" in [") + section + QStringLiteral("] ") + why);
    };
    if (text.trimmed().isEmpty()) {
        if (required) throw damaged(QStringLiteral("holds no number"));
        return 0.0;
    }
    const std::optional<double> x = PlainNumber(text);
    if (!x) {
        // Both cases are refused; this chooses the wording, since PlainNumber rejects "nan" and
        // "inf" as text before the test for finite numbers below can see them.
        const QString t = text.trimmed().toLower();
        if (t.contains(QLatin1String("nan")) || t.contains(QLatin1String("inf")))
            throw damaged(QStringLiteral("is ") + Quoted(text) + QStringLiteral(", not a finite number"));
        throw damaged(QStringLiteral("is ") + Quoted(text) + QStringLiteral(", not a number"));
    }
    if (!std::isfinite(*x))
        throw damaged(QStringLiteral("is ") + Quoted(text) + QStringLiteral(", not a finite number"));
    switch (kind) {
    case NumKind::Double: break;
    case NumKind::Single:
        if (std::fabs(*x) > double(std::numeric_limits<float>::max()))
            throw damaged(QStringLiteral("is ") + Quoted(text) +
                          QStringLiteral(", beyond the largest number its item holds (3.402823E+38)"));
        break;
    case NumKind::Integer:
    case NumKind::Long: {
        // The range is tested after rounding, as the later conversion rounds too. For an Integer
        // 32767.4 passes as 32767, 32767.5 becomes 32768 and is refused, and -32768.5 goes to the
        // even -32768 and passes.
        const double r = VB::RoundHalfEven(*x);
        const bool integer = kind == NumKind::Integer;
        const double lo = integer ? -32768.0 : -2147483648.0, hi = integer ? 32767.0 : 2147483647.0;
        if (r < lo || r > hi)
            throw damaged(QStringLiteral("is ") + Quoted(text) + QStringLiteral(", outside the whole numbers ") +
                          VB::DoubleText(lo) + QStringLiteral(" to ") + VB::DoubleText(hi) +
                          QStringLiteral(" its item holds"));
        break;
    }
    }
    return *x;
}

// The label is the name that messages use. Without one, the bare file name is taken, so the folder
// does not appear in them.
FileKeys::FileKeys(QString path, QString label) : mPath(std::move(path)), mLabel(std::move(label)) {
    if (mLabel.isEmpty()) mLabel = QFileInfo(Folders::FromSystem(mPath)).fileName();
}

QString FileKeys::Text(const QString& section, const QString& key) const { return ReadIniKey(mPath, section, key); }

double FileKeys::Number(const QString& section, const QString& key, NumKind kind, bool required) const {
    return KeyNumber(Text(section, key), kind, mLabel, section, key, required);
}

void FileKeys::Damaged(const QString& why) const {
    throw FileDamaged(QStringLiteral("File ") + mLabel + QStringLiteral(" is damaged: ") + why);
}

// ---- value rules --------------------------------------------------------------

QString ScaleLabel(int i) {
    return (i >= 0 && i <= 24) ? QString::fromLatin1(kScaleLabels[i]) : QString();
}

// The text must be the bare word in upper or lower case. Anything else, such as "1", "yes", an
// empty text or a word with blanks around it, gives def.
bool BoolRule(const QString& text, bool def) {
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) return false;
    return def;
}

// Makes the text of a value for the files such that a double comes back unchanged. The usual text
// is kept when it reads back as the same number, as 0.1 does. If the sum of 0.1 and 0.2 came out
// as "0.3", it would not read back equal and would be written as 0.30000000000000004, since 17
// digits are enough for a double.
QString ValueText(const Variant& v) {
    if (v.type() == VarType::Double && !v.isArray()) {
        const double d = v.get<double>();
        QString t = VB::DoubleText(d);
        if (VB::Val(t) != d) {
            t = QString::number(d, 'g', 17).toUpper();
        }
        return t;
    }
    return VB::CStr(v);
}

// Goes through text and Val, so an empty value counts as 0 and "24 V" as 24. The limits are 0 and
// 50: -3 gives 0 and 60 gives 50. The negated comparison also catches a NaN, for which x < 0 would
// be false.
float ClampVoltage(const Variant& v) {
    float x = VB::CSng(Variant(VB::Val(VB::CStr(v))));
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 50.0f) x = 50.0f;
    return x;
}

// Appending turns "0.5" with index 11 into "0.5 : NullServoBias". Stripping cuts at the first
// colon and trims, which returns "0.5", and ": NullServoBias" becomes empty. Texts shorter than
// three characters are left as they are, and index plays no part in stripping.
void LabelScaleValue(int16_t index, QString& text, bool bAppend) {
    if (bAppend) {
        text = text + QStringLiteral(" : ") + ScaleLabel(index);
        return;
    }
    if (text.size() < 3) return;
    // The profile read trims the value, so an empty item reads as ": Label".
    const int k = text.indexOf(QLatin1Char(':'));
    if (k >= 0) text = text.left(k).trimmed();
}

// Stops a write while one of the three slopes, items 0, 3 and 4, is below 35, as they are when the
// table was sized but not filled, or when their keys were blank. Failure is an exception; the
// return value is true whenever there is one.
bool CheckTcCalParams() {
    const auto& sf = State().Sys.ScaleFactors;
    for (int i : {0, 3, 4}) {
        if (sf.at<float>(i) < 35.0f)
            throw VBError(kAppError, QStringLiteral("modIo.ReadWriteSysParamFile"),
                          QStringLiteral("TC Calibration Parameter Error: ") +
                              QStringLiteral("Attempted invalid overwrite of TC calibration prevented.") +
                              QStringLiteral("\r\n") +
                              QStringLiteral("Quorvane must be closed and relaunched."));
    }
    return true;
}

// Derives the current, voltage and preload limits from the tables, and must run again after a
// change to the booster rating, the shunt or the scale items. With a booster, the shunt size sets
// the range: 400 gives 400 down to 8, or down to 4 on a B model. Without one, the current limit
// does: 10 gives 10 down to 0.03. Values set in one branch alone, such as StagePowerLimit, keep
// their former content in the other.
void DeriveSysLimits() {
    auto& s = State().Sys;
    auto& sf = s.ScaleFactors;
    const auto& bp = State().Booster.BoosterParams;
    const int16_t flag3 = State().Instr.DevTypeFlags.at<int16_t>(3);
    s.Preload = sf.at<float>(11);
    if (VB::CDbl(SP(kSP_BoosterCurr)) > 0) {
        const Variant shunt = bp.get(kBFP_ShuntSize);
        s.BasalPreload = sf.at<float>(15);
        s.CurrHi = VB::CInt(shunt);
        s.CurrLo = float((s.IsBModel ? 0.01 : 0.02) * VB::CDbl(shunt));
        s.SysInfo.set(kSysInfoCurrHi, shunt);
        s.SysInfo.set(kSysInfoHtgVoltMax, flag3 == 0 ? SP(kSP_3TermDevBoosterV) : Variant(int16_t(8)));
        s.SysInfo.set(kSysInfoBoosterSerNum, bp.get(kBFP_SerialNum));
        s.SysInfo.set(kSysInfoBoosterCalDate, bp.get(kBFP_CalDate));
    } else {
        s.BasalPreload = sf.at<float>(11);
        s.CurrHi = VB::CInt(SP(kSP_CurrLimit));
        s.CurrLo = float(0.003 * VB::CDbl(SP(kSP_CurrLimit)));
        s.StagePowerLimit = s.CurrHi < 3 ? 30 : 85;
        s.SysInfo.set(kSysInfoCurrHi, SP(kSP_CurrLimit));
        s.SysInfo.set(kSysInfoHtgVoltMax, SP(kSp_VoltLimit));
    }
    s.SysInfo.set(kSysInfoCurrLo, Variant(s.CurrLo));
    s.SysInfo.set(kSysInfoTcCalOk,
                  Variant(s.TcOffsetPresent[1] && s.TcOffsetPresent[2] && s.TcOffsetPresent[3]));
}

// ---- sysparam.dat -------------------------------------------------------------

namespace {

// One row of the table that both ReadGeneral and WriteGeneral walk. A new parameter needs a row
// here and a larger array bound; unless it is listed in one of the special cases, it is handled as
// a Single.
struct Key {
    const char* section;
    const char* key;
    int item;
};

// Keys 1..25 of [General], in file order, with their SysParams item.
const Key kGeneralKeys[25] = {
    {"General", "EquilCriterion", kSP_EquilCrit},
    {"General", "TjFilterFreq", kSP_TjFilterMaxFreq},
    {"General", "JcnTempLimit", kSP_JcnTempLimit},
    {"General", "CurrentLimit", kSP_CurrLimit},
    {"General", "VoltageLimit", kSp_VoltLimit},
    {"General", "AnalyzerMode", kSP_AnalyzerMode},
    {"General", "FixedSenseCurrent1In10MicroAmpUnits", kSP_FixedSense1},
    {"General", "FixedSenseCurrent2In10MicroAmpUnits", kSP_FixedSense2},
    {"General", "AdjSenseCurrentIn10MicroAmpUnits", kSP_AdjSense},
    {"General", "TjSenseRdsOnFets", kSp_RdsOnTjFets},
    {"General", "PowerAccessoryType", kSp_PwrAccType},
    {"General", "BoosterRatedSteadyCurrent", kSP_BoosterCurr},
    {"General", "LastBoosterUsed", kSP_LastBoosterUsed},
    {"General", "3TermDevBoosterV", kSP_3TermDevBoosterV},
    {"General", "PwrCyclerV", kSP_PwrCyclerV},
    {"General", "PwrCycTarnUnitCount", kSp_PwrCycTarnUnitCount},
    {"General", "SystemPassword", kSP_SystemPassword},
    {"General", "OutputExcelData", kSp_OutputXLSdata},
    {"General", "AutoAdjMeasurementDelay", kSP_AutoAdjMeasurementDelay},
    {"General", "ShowSurgeTest", kSP_ShowSurgeTest},
    {"General", "AnalyzerModel", kSp_AnalyzerModel},
    {"General", "TcCalibratorType", kSp_TcCalibratorType},
    {"General", "CalibBathTurnOff", kSP_BathTurnOffTemp},
    {"General", "TjMdExtrapSqrt", kSp_MDextrapSqrt},
    {"General", "SinglePassHC", kSp_OnePassHC},
};

// A true/false parameter must be listed here. Otherwise it is read as a number, and its "True"
// makes the whole file count as damaged.
bool IsBoolItem(int item) {
    return item == kSp_OutputXLSdata || item == kSP_AutoAdjMeasurementDelay ||
           item == kSP_ShowSurgeTest || item == kSp_MDextrapSqrt;
}
// Used for a missing key or an unknown word: the automatic delay adjustment is then off, the other
// three items on.
bool BoolDefault(int item) { return item != kSP_AutoAdjMeasurementDelay; }

// What a number of [General] must fit: the whole numbers the server makes of
// it, else a Single (every parameter is used as one somewhere).
NumKind GeneralKind(int item) {
    return (item == kSP_CurrLimit || item == kSp_PwrCycTarnUnitCount) ? NumKind::Integer : NumKind::Single;
}

// Fills SysParams from [General], row by row. Numbers that do not fit their type throw through
// KeyNumber, while numbers that are merely outside the useful range are replaced, so the two cases
// end differently: text in VoltageLimit refuses the file, a 0 there becomes 50.
void ReadGeneral(const FileKeys& file) {
    auto& s = State().Sys;
    for (const Key& k : kGeneralKeys) {
        const QString sec = QString::fromLatin1(k.section), key = QString::fromLatin1(k.key);
        const QString text = file.Text(sec, key);
        const int item = k.item;
        switch (item) {
        case kSP_SystemPassword:
            SP(item) = text;
            break;
        case kSp_AnalyzerModel:
            SP(item) = text;
            s.SysInfo.set(kSysInfoKs7Model, Variant(text));
            // The case counts: a model text with a small "b" is not a B model. The flag must be
            // set before the limits are derived and the booster file is chosen.
            s.IsBModel = text.contains(QLatin1Char('B'), Qt::CaseSensitive);
            break;
        case kSp_OnePassHC:
            // The text of the file is ignored; this item is on after each read.
            SP(item) = true;
            break;
        default:
            if (IsBoolItem(item)) {
                const bool b = BoolRule(text, BoolDefault(item));
                SP(item) = b;
                // Switching on the square-root item switches the automatic delay off. This holds
                // because the delay's row comes earlier in kGeneralKeys; with the rows the other
                // way round, the delay's own key would overwrite it. As the square-root item
                // defaults to true, a missing key has the same effect.
                if (item == kSp_MDextrapSqrt && b) SP(kSP_AutoAdjMeasurementDelay) = false;
                break;
            }
            double x = KeyNumber(text, GeneralKind(item), file.Label(), sec, key);
            // The replacements also supply the defaults, as a missing key arrives here as 0. A
            // filter frequency of 0 or 5 becomes 2, an analyzer mode of 3 becomes 0, and the two
            // fixed sense currents go from 0 to 100 and 500. CoerceSysParam repeats these rules
            // and must be changed along with them.
            if (item == kSP_TjFilterMaxFreq && (x < 1 || x > 3)) x = 2;
            if (item == kSp_VoltLimit && x == 0) x = 50;
            if (item == kSP_AnalyzerMode && (x > 2 || x < -1)) x = 0;
            if (item == kSP_FixedSense1 && x == 0) x = 100;
            if (item == kSP_FixedSense2 && x == 0) x = 500;
            if (item == kSP_3TermDevBoosterV) {
                SP(item) = ClampVoltage(Variant(x));
                break;
            }
            SP(item) = x;
            // CInt cannot overflow here, because GeneralKind had this item checked as an Integer.
            if (item == kSp_PwrCycTarnUnitCount) s.TarnUnitCount = VB::CInt(Variant(x));
            break;
        }
    }
}

// Writes the rows in table order. Corrections to the analyzer mode and the booster voltage are
// made in SysParams itself, so the values in memory agree with those in the file afterwards.
void WriteGeneral(const QString& path) {
    for (const Key& k : kGeneralKeys) {
        const int item = k.item;
        const QString sec = QString::fromLatin1(k.section), key = QString::fromLatin1(k.key);
        if (item == kSp_PwrCycTarnUnitCount) continue;   // never written
        if (item == kSP_AnalyzerMode) {
            if (!SP(item).isEmpty() && VB::CDbl(SP(item)) < -1) SP(item) = 0.0;
        }
        if (item == kSP_3TermDevBoosterV) SP(item) = ClampVoltage(SP(item));
        if (IsBoolItem(item)) {
            WriteIniKey(path, sec, key, VB::CBool(SP(item)) ? QStringLiteral("True") : QStringLiteral("False"));
            continue;
        }
        // A booster whose file was refused stays configured in the file.
        const double refused = State().Booster.RefusedAmps;
        // While a booster file is refused, the rating in SysParams is 0. Writing that 0 would lose
        // the setting: with 400 refused, the file gets 400 again and the next start tries the
        // booster once more.
        if (item == kSP_BoosterCurr && refused > 0 && VB::CDbl(SP(item)) == 0) {
            WriteIniKey(path, sec, key, ValueText(Variant(refused)));
            continue;
        }
        WriteIniKey(path, sec, key, ValueText(SP(item)));
    }
}

} // namespace

QString SysParamKey(int item) {
    for (const Key& k : kGeneralKeys)
        if (k.item == item) return QString::fromLatin1(k.key);
    return QString();
}

// Brings a single value from a caller into the form ReadGeneral would have stored, with the same
// replacements, so a parameter means the same whichever way it was set. Blank text and an empty
// value count as 0 and so take the defaults: VoltageLimit becomes 50. The result is false with a
// reason in why when the value cannot be used, and out is then left alone.
bool CoerceSysParam(int item, const Variant& value, Variant& out, QString& why) {
    const QString name = SysParamKey(item).isEmpty() ? QStringLiteral("item %1").arg(item)
                                                     : SysParamKey(item);
    if (value.isArray() || value.isRecord() || value.isNull()) {
        why = QStringLiteral("item %1 (%2) is not a single value").arg(item).arg(name);
        return false;
    }
    try {
        if (item == kSp_TjCalEndTemp) {   // no key in the file; kept as given
            out = value;
            return true;
        }
        if (item == kSP_SystemPassword || item == kSp_AnalyzerModel) {
            out = VB::CStr(value);
            return true;
        }
        if (item == kSp_OnePassHC) {
            out = true;
            return true;
        }
        if (IsBoolItem(item)) {
            // Starts from the item's default. A value that is neither Boolean, text nor number
            // keeps it and is not refused.
            bool b = BoolDefault(item);
            if (value.type() == VarType::Boolean) b = value.get<bool>();
            else if (value.isString()) b = BoolRule(value.get<QString>().trimmed(), b);
            else if (!value.isEmpty() && value.isNumeric()) b = VB::CBool(value);
            out = b;
            return true;
        }
        double x = 0;
        if (value.isString()) {
            const QString t = value.get<QString>().trimmed();
            if (!t.isEmpty()) {
                const auto n = VB::ParseNumber(t);
                if (!n) {
                    why = QStringLiteral("item %1 (%2) is not a number").arg(item).arg(name);
                    return false;
                }
                x = *n;
            }
        } else if (!value.isEmpty()) {
            // A date is stored as a number of days and would convert without complaint, so it is
            // turned away by its type.
            if (!value.isNumeric() || value.type() == VarType::Date) {
                why = QStringLiteral("item %1 (%2) is not a number").arg(item).arg(name);
                return false;
            }
            x = VB::CDbl(value);
        }
        if (!std::isfinite(x)) {
            why = QStringLiteral("item %1 (%2) is not a finite number").arg(item).arg(name);
            return false;
        }
        if (item == kSP_TjFilterMaxFreq && (x < 1 || x > 3)) x = 2;
        if (item == kSp_VoltLimit && x == 0) x = 50;
        if (item == kSP_AnalyzerMode && (x > 2 || x < -1)) x = 0;
        if (item == kSP_FixedSense1 && x == 0) x = 100;
        if (item == kSP_FixedSense2 && x == 0) x = 500;
        if (item == kSP_3TermDevBoosterV) {
            out = ClampVoltage(Variant(x));
            return true;
        }
        if (item == kSp_PwrCycTarnUnitCount && (x < -32768.5 || x > 32767.5)) {
            why = QStringLiteral("item %1 (%2) is out of range").arg(item).arg(name);
            return false;
        }
        out = x;
        return true;
    } catch (const VBError& e) {
        why = QStringLiteral("item %1 (%2): ").arg(item).arg(name) + e.Description();
        return false;
    }
}

// Returns false just when the file does not exist; other failures are thrown. Reading replaces the
// parameter and scale tables and may end in a write, as the booster step calls this method again
// with bRead false. Writing derives the limits first and also adjusts some of the values held in
// memory.
bool ReadWriteSysParamFile(const QString& fileName, bool bRead) {
    try {
        const QString path = ExistingAppFile(fileName);
        if (path.isEmpty()) return false;
        auto& s = State().Sys;
        auto& sf = s.ScaleFactors;
        if (bRead) {
            CheckNotDamaged(path, fileName);
            const FileKeys file(path, fileName);
            // A damaged key refuses the file with every table as it was.
            const SysParamsState before = s;
            try {
                // A fresh table, so nothing from an earlier read survives. That includes
                // kSp_TjCalEndTemp, which has no key and is empty after each read.
                s.SysParams = VBArray::Variants(1, 26);
                ReadGeneral(file);
                const double serial = file.Number(kCalibration, QStringLiteral("Serial#"), NumKind::Long);
                s.SysInfo.set(kSysInfoSerialNum, Variant(VB::CLng(Variant(serial))));
                s.SysInfo.set(kSysInfoCalData, Variant(file.Text(kCalibration, QStringLiteral("CalibrationDate"))));
                for (int i = 0; i <= 24; ++i) {
                    const QString key = QStringLiteral("Scale%1").arg(i);
                    QString text = file.Text(kScaleData, key);
                    // The label has to go before the number is checked; "0.5 : NullServoBias"
                    // would be refused as not a number.
                    LabelScaleValue(int16_t(i), text, false);
                    const double x = KeyNumber(text, NumKind::Single, fileName, kScaleData, key);
                    // An offset of 0 and a missing offset both store 0, so the flag records which
                    // it was. DeriveSysLimits reports the thermocouple calibration as good when
                    // the three flags are set.
                    if (i == 21) s.TcOffsetPresent[kTcTs] = !text.isEmpty();
                    if (i == 22) s.TcOffsetPresent[kTcTr] = !text.isEmpty();
                    if (i == 23) {
                        // An offset beyond 1.8 either way is dropped as if it were missing: 2.0
                        // gives 0 with the flag off, and the next write leaves the value blank.
                        if (std::fabs(x) > 1.8) text.clear();
                        s.TcOffsetPresent[kTcTt] = !text.isEmpty();
                    }
                    sf.at<float>(i) = text.isEmpty() ? 0.0f : VB::CSng(Variant(x));
                }
            } catch (const FileDamaged& e) {
                s = before;
                throw VBError(kAppError, QStringLiteral("modIo"),
                              e.Description() + QStringLiteral(". The file was left as it was."));
            }
            // Must come before DeriveSysLimits, which takes Preload from item 11.
            if (s.IsBModel) sf.at<float>(11) = sf.at<float>(15);
            const float op = sf.at<float>(24);
            // Outside -2.52 to -2.44 the offset is replaced by -2.475. A blank key, read as 0,
            // gets its default this way.
            if (!(op >= -2.52f && op <= -2.44f)) sf.at<float>(24) = -2.475f;
            // With a booster configured, the booster table may not be filled yet at this point.
            // The limits are derived again when the booster step below writes the file.
            DeriveSysLimits();
            // Cleared before the booster step, so that a refusal noted there belongs to this read.
            State().Booster.RefusedAmps = 0.0;
            // Has to come last: it needs the rating, the accessory type and the scale table from
            // above, and it writes this same file from them.
            if (s.IsBModel || VB::CDbl(SP(kSp_PwrAccType)) != 0) UpdateFromBoosterFile();
        } else {
            // Comes before the batch is opened, so a refused calibration reaches neither the
            // limits nor the file.
            CheckTcCalParams();
            DeriveSysLimits();
            Profile::Batch batch(path);
            WriteGeneral(path);
            WriteIniKey(path, kCalibration, QStringLiteral("Serial#"), ValueText(s.SysInfo.get(kSysInfoSerialNum)));
            WriteIniKey(path, kCalibration, QStringLiteral("CalibrationDate"), ValueText(s.SysInfo.get(kSysInfoCalData)));
            if (s.IsBModel) sf.at<float>(11) = sf.at<float>(15);
            for (int i = 0; i <= 24; ++i) {
                QString text = VB::SingleText(sf.at<float>(i));
                // A missing offset is written as its label alone. A 0 in its place would be read
                // back as an offset that is present.
                if ((i == 21 && !s.TcOffsetPresent[kTcTs]) || (i == 22 && !s.TcOffsetPresent[kTcTr]) ||
                    (i == 23 && !s.TcOffsetPresent[kTcTt]))
                    text.clear();
                LabelScaleValue(int16_t(i), text, true);
                WriteIniKey(path, kScaleData, QStringLiteral("Scale%1").arg(i), text);
            }
            // WriteIniKey reports nothing, so this is where a failed write shows. The error number
            // matters: ReadRewriteSysParamFile lets the start go on for kNotWritten and for no
            // other.
            if (!batch.Flush())
                throw VBError(kNotWritten, QStringLiteral("modIo"),
                              QStringLiteral("File ") + fileName + QStringLiteral(" cannot be written."));
        }
        return true;
    } catch (VBError& e) {
        // Adds this method to the source and passes the number on unchanged, since the callers
        // tell an unwritable file from a damaged one by it.
        throw VBError(e.Number(), e.Source() + QStringLiteral(".ReadWriteSysParamFile"), e.Description());
    } catch (const std::exception& e) {
        throw VBError(kAppError, QStringLiteral("modIo.ReadWriteSysParamFile"), QString::fromLocal8Bit(e.what()));
    }
}

namespace {
void NoteNotWritten(const VBError& e) {
    modUtils::LogTest(QStringLiteral("Error in ReadRewriteSysParamFile: ") + e.Description() +
                      QStringLiteral(" The start goes on with the values read; the file was left as it was."));
}
} // namespace

// Writes the file back right after reading it, so that defaults and corrected values stand in it
// too. With the file missing, both calls return false and none is created.
bool ReadRewriteSysParamFile() {
    // A file the server may not write (read-only, or in a read-only folder)
    // does not stop the start: the values read are used and the file stays.
    bool r = false;
    try {
        r = ReadWriteSysParamFile(QStringLiteral("sysparam.dat"), true);
    } catch (const VBError& e) {
        if (e.Number() != kNotWritten) throw;
        // Only the booster step, the last of the read, writes: the tables are filled.
        NoteNotWritten(e);
        return true;
    }
    // After a refused booster file the file keeps its booster setting.
    if (State().Booster.RefusedAmps > 0) return r;
    try {
        ReadWriteSysParamFile(QStringLiteral("sysparam.dat"), false);
    } catch (const VBError& e) {
        if (e.Number() != kNotWritten) throw;
        NoteNotWritten(e);
    }
    return r;
}

bool WriteSysParamFile() { return ReadWriteSysParamFile(QStringLiteral("sysparam.dat"), false); }

// ---- booster, wind-tunnel and IEEE-delay files ------------------------------------

float DefaultBoosterRdsOn() {
    // Gives the resistance assumed when the booster file has none: a rating of 100 gives 0.006,
    // 400 gives 0.002 and 1000 gives 0.001. Other ratings from 150 up, such as 600, give 0, which
    // still counts as missing at the next read.
    const double a = VB::CDbl(SP(kSP_BoosterCurr));
    if (a < 150) return 0.006f;
    if (a == 200 || a == 400) return 0.002f;
    if (a == 800 || a == 1000) return 0.001f;
    return 0.0f;
}

// Ignores case but not blanks, and an unknown word counts as 0, "none". The codes must match those
// in CommTypeText, which turns them back into words.
Variant CommTypeFromText(const QString& text) {
    const QString t = text.toLower();
    if (t == QStringLiteral("ieee488")) return Variant(int32_t(1));
    if (t == QStringLiteral("rs232")) return Variant(int32_t(2));
    return Variant(int32_t(0));
}

Variant AdapterTypeFromText(const QString& text) {
    const QString t = text.toLower();
    if (t == QStringLiteral("prologix")) return Variant(int32_t(2));
    if (t == QStringLiteral("tdk")) return Variant(int32_t(1));
    return Variant(int32_t(0));
}

namespace {
// Gives -1 for an empty, non-numeric or too large value. The two callers write that as "none", so
// an odd code does not stop the booster file from being written.
int32_t TypeCode(const Variant& v) {
    if (v.isEmpty() || !v.isNumeric()) return -1;
    try { return VB::CLng(v); } catch (...) { return -1; }
}
} // namespace

QString CommTypeText(const Variant& v) {
    switch (TypeCode(v)) {
    case 1: return QStringLiteral("ieee488");
    case 2: return QStringLiteral("rs232");
    default: return QStringLiteral("none");
    }
}

QString AdapterTypeText(const Variant& v) {
    switch (TypeCode(v)) {
    case 2: return QStringLiteral("prologix");
    case 1: return QStringLiteral("tdk");
    default: return QStringLiteral("none");
    }
}

namespace {

// The accessory type decides which file is meant. An active booster takes the one with its rating
// in the name, so 400 looks for "$$booster400.dat". A B model without accessory takes the first
// matching file by name and ignores amps. Otherwise the path is empty, which the caller reports as
// not found.
QString BoosterFilePath(float amps) {
    const double acc = VB::CDbl(SP(kSp_PwrAccType));
    if (acc == double(kPwrBoosterActive))
        return ExistingAppFile(QStringLiteral("$$booster") + VB::SingleText(amps) + QStringLiteral(".dat"));
    if (acc == double(kNoPwrAccessory) && State().Sys.IsBModel) {
        QDir d(State().Core.AppDataDir);
        const QStringList hits = d.entryList({QStringLiteral("$$Kestrel7B*")}, QDir::Files, QDir::Name);
        if (hits.isEmpty()) return QString();
        return d.filePath(hits.first());
    }
    return QString();
}

// What keeps a booster file from being what was written for the booster, as
// the rest of "Booster file <name> ..." (empty when nothing): not text, empty,
// without its [General] section, or cut short
// before the four scale factors the booster current is computed from. Older
// files that only lack BoosterNetRdsON or ShuntSize are accepted and completed
// on read.
QString BoosterFileDamage(const QString& path) {
    const QString bytes = TextFileDamage(path);
    if (!bytes.isEmpty()) return bytes;
    const QString S = QStringLiteral("ScaleFactors");
    if (!HasIniSection(path, kGeneral)) return QStringLiteral("is damaged: it has no [General] section");
    if (!HasIniSection(path, S)) return QStringLiteral("is damaged: it has no [ScaleFactors] section");
    const QString missing = FirstMissingKey(
        path, S, {QStringLiteral("PwrIPortISense"), QStringLiteral("NullServoBias"), QStringLiteral("PwrICmdOffset"),
                  QStringLiteral("PwrICmdSlope")});
    if (!missing.isEmpty()) return QStringLiteral("is damaged: its [ScaleFactors] section ends before ") + missing;
    return QString();
}

// The name of the booster file for the messages: the file found, or the one
// looked for.
QString BoosterFileLabel(const QString& path, float amps) {
    if (!path.isEmpty()) return QFileInfo(path).fileName();
    if (VB::CDbl(SP(kSp_PwrAccType)) == double(kNoPwrAccessory) && State().Sys.IsBModel)
        return QStringLiteral("$$Kestrel7B") + VB::SingleText(amps) + QStringLiteral(".dat");
    return QStringLiteral("$$booster") + VB::SingleText(amps) + QStringLiteral(".dat");
}

// Writes the whole booster table, so the table must be complete before the call; an item still
// empty would overwrite a good value in the file.
void WriteBoosterKeys(const QString& path) {
    auto& bp = State().Booster.BoosterParams;
    const QString G = kGeneral, S = QStringLiteral("ScaleFactors"), C = kCalibration;
    Profile::Batch batch(path);
    WriteIniKey(path, G, QStringLiteral("CommType"), CommTypeText(bp.get(kBFP_CommType)));
    WriteIniKey(path, G, QStringLiteral("AdapterType"), AdapterTypeText(bp.get(kBFP_AdaptType)));
    const double n = VB::CDbl(bp.get(kBFP_NumSupplies));
    WriteIniKey(path, G, QStringLiteral("NumberOfSupplies"), n < 1 ? QStringLiteral("1") : ValueText(bp.get(kBFP_NumSupplies)));
    // The clamped voltage is also stored in the table, so memory and file agree. The supply count
    // above is treated differently: below 1 it is written as 1 while the table keeps its value.
    bp.set(kBFP_MaxVoltage, Variant(ClampVoltage(bp.get(kBFP_MaxVoltage))));
    WriteIniKey(path, G, QStringLiteral("MaxVoltage"), ValueText(bp.get(kBFP_MaxVoltage)));
    WriteIniKey(path, G, QStringLiteral("ShuntSize"), ValueText(bp.get(kBFP_ShuntSize)));
    WriteIniKey(path, G, QStringLiteral("MaxPwrHeatSink"), ValueText(bp.get(kBFP_MaxPwrHeatSink)));
    WriteIniKey(path, G, QStringLiteral("BoosterNetRdsON"), ValueText(bp.get(kBFP_NetRdsON)));
    WriteIniKey(path, C, QStringLiteral("Serial#"), ValueText(bp.get(kBFP_SerialNum)));
    WriteIniKey(path, C, QStringLiteral("CalibrationDate"), ValueText(bp.get(kBFP_CalDate)));
    WriteIniKey(path, S, QStringLiteral("PwrIPortISense"), ValueText(bp.get(kBFP_PwrIPortISense)));
    WriteIniKey(path, S, QStringLiteral("NullServoBias"), ValueText(bp.get(kBFP_NullServoBias)));
    WriteIniKey(path, S, QStringLiteral("PwrICmdOffset"), ValueText(bp.get(kBFP_PwrICmdOffset)));
    WriteIniKey(path, S, QStringLiteral("PwrICmdSlope"), ValueText(bp.get(kBFP_PwrICmdSlope)));
}

} // namespace

namespace {

// Reads or writes the booster file; on failure problem says why, naming the
// file.
bool ReadWriteBoosterFileWhy(bool bRead, float amps, QString& problem) {
    // Declared outside the try so that the handlers can still name the file.
    QString path;
    try {
        path = BoosterFilePath(amps);
        if (path.isEmpty()) {
            problem = QStringLiteral("Booster file ") + BoosterFileLabel(path, amps) + QStringLiteral(" not found.");
            return false;
        }
        auto& bp = State().Booster.BoosterParams;
        const QString G = kGeneral, S = QStringLiteral("ScaleFactors"), C = kCalibration;
        if (bRead) {
            // A damaged file leaves the held table and the file as they are.
            const QString damage = BoosterFileDamage(path);
            if (!damage.isEmpty()) {
                problem = QStringLiteral("Booster file ") + BoosterFileLabel(path, amps) + QLatin1Char(' ') + damage +
                          QLatin1Char('.');
                return false;
            }
            // Every number first: a damaged key leaves the table and the file.
            const FileKeys file(path, BoosterFileLabel(path, amps));
            const double n = file.Number(G, QStringLiteral("NumberOfSupplies"), NumKind::Integer);
            const double maxV = file.Number(G, QStringLiteral("MaxVoltage"), NumKind::Single);
            const double shunt = file.Number(G, QStringLiteral("ShuntSize"), NumKind::Integer);
            const double heat = file.Number(G, QStringLiteral("MaxPwrHeatSink"), NumKind::Single);
            const double rds = file.Number(G, QStringLiteral("BoosterNetRdsON"), NumKind::Single);
            const double serial = file.Number(C, QStringLiteral("Serial#"), NumKind::Long);
            const double iSense = file.Number(S, QStringLiteral("PwrIPortISense"), NumKind::Single);
            const double nullBias = file.Number(S, QStringLiteral("NullServoBias"), NumKind::Single);
            const double cmdOffset = file.Number(S, QStringLiteral("PwrICmdOffset"), NumKind::Single);
            const double slope = file.Number(S, QStringLiteral("PwrICmdSlope"), NumKind::Single);
            // Starts a new table, so nothing of an earlier booster remains. Missing keys have
            // given 0 by now and are replaced as the table is filled: the supply count becomes 1,
            // a slope below 0.1 becomes 1, and the shunt and the resistance have their own rules
            // below.
            bp = VBArray::Variants(1, 13);
            bp.set(kBFP_CommType, CommTypeFromText(file.Text(G, QStringLiteral("CommType"))));
            bp.set(kBFP_AdaptType, AdapterTypeFromText(file.Text(G, QStringLiteral("AdapterType"))));
            bp.set(kBFP_NumSupplies, Variant(n == 0 ? 1.0 : n));
            const float mv = ClampVoltage(Variant(maxV));
            bp.set(kBFP_MaxVoltage, Variant(mv));
            // On a B model the booster file's voltage replaces the analyzer's own limit, and it
            // reaches sysparam.dat with the next write.
            if (State().Sys.IsBModel) SP(kSp_VoltLimit) = mv;
            modUtils::LogTest(QStringLiteral("File: MaxVoltage=") + VB::Format(Variant(mv), QStringLiteral("#")));
            // A file without a shunt size gets the rated current in its place, in the table and in
            // the file: a booster rated 400 is given a shunt of 400, which then becomes the upper
            // current limit.
            if (shunt == 0) {
                bp.set(kBFP_ShuntSize, SP(kSP_BoosterCurr));
                WriteIniKey(path, G, QStringLiteral("ShuntSize"), ValueText(SP(kSP_BoosterCurr)));
            } else {
                bp.set(kBFP_ShuntSize, Variant(shunt));
            }
            bp.set(kBFP_MaxPwrHeatSink, Variant(heat));
            modUtils::LogTest(QStringLiteral("File: MaxPwrHeatSink=") + VB::Format(Variant(heat), QStringLiteral("#")));
            bp.set(kBFP_NetRdsON, Variant(rds));
            modUtils::LogTest(QStringLiteral("File: BoosterNetRdsON=") + VB::Format(Variant(rds), QStringLiteral("0.0000")));
            bp.set(kBFP_SerialNum, Variant(VB::CLng(Variant(serial))));
            bp.set(kBFP_CalDate, Variant(file.Text(C, QStringLiteral("CalibrationDate"))));
            bp.set(kBFP_PwrIPortISense, Variant(iSense));
            bp.set(kBFP_NullServoBias, Variant(nullBias));
            bp.set(kBFP_PwrICmdOffset, Variant(cmdOffset));
            bp.set(kBFP_PwrICmdSlope, Variant(slope < 0.1 ? 1.0 : slope));
            // Stays at the end, because WriteBoosterKeys writes the complete table back and not
            // just the resistance.
            if (VB::CDbl(bp.get(kBFP_NetRdsON)) == 0) {
                bp.set(kBFP_NetRdsON, Variant(DefaultBoosterRdsOn()));
                WriteBoosterKeys(path);
            }
        } else {
            if (VB::CDbl(bp.get(kBFP_NetRdsON)) == 0) bp.set(kBFP_NetRdsON, Variant(DefaultBoosterRdsOn()));
            DeriveSysLimits();
            WriteBoosterKeys(path);
        }
        return true;
    } catch (const FileDamaged& e) {
        problem = e.Description() + QLatin1Char('.');
        return false;
    } catch (...) {
        // The exception being handled is known only inside this handler, so the conversion to its
        // text has to be done here.
        problem = QStringLiteral("Booster file ") + BoosterFileLabel(path, amps) + QStringLiteral(" cannot be ") +
                  (bRead ? QStringLiteral("read: ") : QStringLiteral("written: ")) +
                  ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

} // namespace

// Whether the log gets an entry depends on the words " is damaged: " in the message.
// TextFileDamage, BoosterFileDamage and KeyNumber use them, so a change of wording there must be
// made here as well.
bool ReadWriteBoosterFile(bool bRead, float amps) {
    QString problem;
    const bool ok = ReadWriteBoosterFileWhy(bRead, amps, problem);
    // A missing file is an answer; a damaged one is reported.
    if (!ok && problem.contains(QLatin1String(" is damaged: "))) modUtils::LogTest(problem);
    return ok;
}

// Brings the booster's calibration into the scale table and saves it in sysparam.dat. It needs the
// rating and accessory type already read. A booster file that cannot be used is no error: the
// rating is set to 0 and the limits fall back to those of the analyzer alone.
void UpdateFromBoosterFile() {
    try {
        if (VB::CDbl(SP(kSP_BoosterCurr)) == 0) return;
        QString problem;
        if (!ReadWriteBoosterFileWhy(true, VB::CSng(SP(kSP_BoosterCurr)), problem)) {
            // The booster calibration stays where it is (scale items and
            // sysparam.dat); the analyzer runs without the booster until its
            // file can be read.
            State().Booster.RefusedAmps = VB::CDbl(SP(kSP_BoosterCurr));
            // The order counts: the rating is saved in RefusedAmps before it is cleared, and the
            // limits are derived after that, so that DeriveSysLimits takes its branch without
            // booster.
            SP(kSP_BoosterCurr) = 0.0;
            DeriveSysLimits();
            modUtils::LogTest(problem + QStringLiteral(" The booster calibration was kept as it was; the analyzer "
                                                       "runs without the booster."));
            return;
        }
        auto& sf = State().Sys.ScaleFactors;
        const auto& bp = State().Booster.BoosterParams;
        // Items 14, 15, 19 and 20 are the booster's own places in the scale table. The write that
        // follows derives the limits again, now with the booster table filled.
        sf.at<float>(14) = VB::CSng(bp.get(kBFP_PwrIPortISense));
        sf.at<float>(15) = VB::CSng(bp.get(kBFP_NullServoBias));
        sf.at<float>(19) = VB::CSng(bp.get(kBFP_PwrICmdOffset));
        sf.at<float>(20) = VB::CSng(bp.get(kBFP_PwrICmdSlope));
        WriteSysParamFile();
    } catch (VBError& e) {
        // A sysparam.dat that cannot be written keeps its own number, so the
        // start can tell it from a damaged file.
        throw VBError(e.Number() == kNotWritten ? kNotWritten : kAppError,
                      QStringLiteral("modIo.UpdateFromBoosterFile"), e.Description());
    } catch (const std::exception& e) {
        throw VBError(kAppError, QStringLiteral("modIo.UpdateFromBoosterFile"), QString::fromLocal8Bit(e.what()));
    }
}

bool WriteBoosterSerialNum() {
    try {
        const QString path = ExistingAppFile(QStringLiteral("$$booster") +
                                             VB::CStr(SP(kSP_BoosterCurr)) + QStringLiteral(".dat"));
        // The serial number goes into an existing booster file; none is created for it.
        if (path.isEmpty()) return false;
        WriteIniKey(path, kCalibration, QStringLiteral("Serial#"),
                    ValueText(State().Sys.SysInfo.get(kSysInfoBoosterSerNum)));
        return true;
    } catch (...) {
        return false;
    }
}

// Returns whether the tunnel has a usable calibration. A missing file sets slope 0.01 and offset
// 0.05 and returns false, while a damaged one also returns false but leaves the earlier values.
bool ReadWindTunnelCal() {
    auto& b = State().Booster;
    try {
        const QString path = ExistingAppFile(QStringLiteral("$$WindTunnel.dat"));
        if (path.isEmpty()) {
            b.AirFlowSlope = 0.01f;
            b.AirFlowOffset = 0.05f;
            return false;
        }
        const FileKeys file(path);
        const QString s = file.Text(kCalibration, QStringLiteral("AirFlowSlope")).trimmed();
        const QString o = file.Text(kCalibration, QStringLiteral("AirFlowOffset")).trimmed();
        const double slope = KeyNumber(s, NumKind::Single, file.Label(), kCalibration, QStringLiteral("AirFlowSlope"));
        const double offset = KeyNumber(o, NumKind::Single, file.Label(), kCalibration, QStringLiteral("AirFlowOffset"));
        // Both numbers have been checked by now, so a bad offset cannot leave a new slope beside
        // an old offset. The test is on the text, not on 0: a blank key takes its default, a
        // written 0 is kept.
        b.AirFlowSlope = s.isEmpty() ? 0.01f : VB::CSng(Variant(slope));
        b.AirFlowOffset = o.isEmpty() ? 0.05f : VB::CSng(Variant(offset));
        return true;
    } catch (const FileDamaged& e) {
        // The air flow keeps the calibration it had; the tunnel counts as not calibrated.
        modUtils::LogTest(e.Description() + QStringLiteral(". The wind-tunnel calibration was kept as it was."));
        return false;
    } catch (...) {
        return false;
    }
}

bool WriteWindTunnelCal() {
    try {
        const auto& b = State().Booster;
        QString path = ExistingAppFile(QStringLiteral("$$WindTunnel.dat"));
        if (path.isEmpty()) {
            path = State().Core.AppDataDir + QStringLiteral("$$WindTunnel.dat");
            // Creates the empty file first, so a folder that cannot be written to ends the call
            // before any key is set.
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.close();
        }
        Profile::Batch batch(path);
        WriteIniKey(path, kCalibration, QStringLiteral("AirFlowSlope"), VB::SingleText(b.AirFlowSlope));
        WriteIniKey(path, kCalibration, QStringLiteral("AirFlowOffset"), VB::SingleText(b.AirFlowOffset));
        return batch.Flush();
    } catch (...) {
        return false;
    }
}

// The file holds tenths of a second: "5" gives 0.5, and a missing key counts as 8 and gives 0.8. A
// damaged value falls back to 0.8 as well, with a log entry, but another failure gives 0, which
// means no delay.
float GetPostIEEECmdDelay() {
    try {
        const FileKeys file(State().Core.AppDataDir + QStringLiteral("IEEEDelay.ini"));
        const QString t = file.Text(kGeneral, QStringLiteral("Post-IEEECMD-Delay"));
        const double v = t.isEmpty() ? 8.0 : file.Number(kGeneral, QStringLiteral("Post-IEEECMD-Delay"));
        return float(v / 10.0);
    } catch (const FileDamaged& e) {
        modUtils::LogTest(e.Description() + QStringLiteral(". The IEEE-488 commands keep the delay of 0.8 s."));
        return 0.8f;
    } catch (...) {
        return 0.0f;
    }
}

} // namespace modIo
