#include "server/core/modIo.h"

#include "common/ErrorText.h"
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

namespace modIo {

namespace {

constexpr int32_t kAppError = int32_t(0x80040001u);
// A parameter file that cannot be written (VB's "Path/File access error").
constexpr int32_t kNotWritten = 75;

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
    if (!bytes.isEmpty()) throw refused(bytes);
    if (!HasIniSection(path, kGeneral) && !HasIniSection(path, kCalibration) && !HasIniSection(path, kScaleData))
        throw damaged(QStringLiteral("it has no [General], [Calibration] or [ScaleData] section"));
    // The sections are written in the order [General], [Calibration],
    // [ScaleData]: a file with the first but not the last was cut short.
    if (!HasIniSection(path, kScaleData)) {
        if (HasIniSection(path, kGeneral)) throw damaged(QStringLiteral("it ends before its [ScaleData] section"));
        return;
    }
    QStringList scale;
    for (int i = 0; i <= 24; ++i) scale << QStringLiteral("Scale%1").arg(i);
    const QString missing = FirstMissingKey(path, kScaleData, scale);
    if (!missing.isEmpty()) throw damaged(QStringLiteral("its [ScaleData] section ends before ") + missing);
}

Variant& SP(int i) { return State().Sys.SysParams.vec<Variant>()[size_t(i - 1)]; }

} // namespace

// ---- INI access -------------------------------------------------------------

QString ReadIniKey(const QString& file, const QString& section, const QString& key) {
    return Profile::GetPrivateProfileString(section, key, QString(), file, 100);
}

void WriteIniKey(const QString& file, const QString& section, const QString& key,
                 const QString& value) {
    Profile::WritePrivateProfileString(section, key, value.isNull() ? QStringLiteral("") : value,
                                       file);
}

void DeleteIniKey(const QString& file, const QString& section, const QString& key) {
    Profile::WritePrivateProfileString(section, key, QString(), file);
}

void ClearIniSection(const QString& file, const QString& section) {
    Profile::WritePrivateProfileSection(section, QStringList(), file);
}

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

QString FirstMissingKey(const QString& file, const QString& section, const QStringList& keys) {
    const QStringList have = Profile::KeyNames(section, file);
    for (const QString& k : keys)
        if (!have.contains(k, Qt::CaseInsensitive)) return k;
    return QString();
}

// ---- value rules --------------------------------------------------------------

QString ScaleLabel(int i) {
    return (i >= 0 && i <= 24) ? QString::fromLatin1(kScaleLabels[i]) : QString();
}

double NumberOf(const QString& text) { return VB::Val(text); }

bool BoolRule(const QString& text, bool def) {
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) return false;
    return def;
}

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

float ClampVoltage(const Variant& v) {
    float x = VB::CSng(Variant(VB::Val(VB::CStr(v))));
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 50.0f) x = 50.0f;
    return x;
}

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

bool IsBoolItem(int item) {
    return item == kSp_OutputXLSdata || item == kSP_AutoAdjMeasurementDelay ||
           item == kSP_ShowSurgeTest || item == kSp_MDextrapSqrt;
}
bool BoolDefault(int item) { return item != kSP_AutoAdjMeasurementDelay; }

void ReadGeneral(const QString& path) {
    auto& s = State().Sys;
    for (const Key& k : kGeneralKeys) {
        const QString text = ReadIniKey(path, QString::fromLatin1(k.section), QString::fromLatin1(k.key));
        const int item = k.item;
        switch (item) {
        case kSP_SystemPassword:
            SP(item) = text;
            break;
        case kSp_AnalyzerModel:
            SP(item) = text;
            s.SysInfo.set(kSysInfoKs7Model, Variant(text));
            s.IsBModel = text.contains(QLatin1Char('B'), Qt::CaseSensitive);
            break;
        case kSp_OnePassHC:
            SP(item) = true;
            break;
        default:
            if (IsBoolItem(item)) {
                const bool b = BoolRule(text, BoolDefault(item));
                SP(item) = b;
                if (item == kSp_MDextrapSqrt && b) SP(kSP_AutoAdjMeasurementDelay) = false;
                break;
            }
            double x = NumberOf(text);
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
            if (item == kSp_PwrCycTarnUnitCount) s.TarnUnitCount = VB::CInt(Variant(x));
            break;
        }
    }
}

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

bool ReadWriteSysParamFile(const QString& fileName, bool bRead) {
    try {
        const QString path = ExistingAppFile(fileName);
        if (path.isEmpty()) return false;
        auto& s = State().Sys;
        auto& sf = s.ScaleFactors;
        if (bRead) {
            CheckNotDamaged(path, fileName);
            s.SysParams = VBArray::Variants(1, 26);
            ReadGeneral(path);
            const QString serial = ReadIniKey(path, kCalibration, QStringLiteral("Serial#"));
            s.SysInfo.set(kSysInfoSerialNum, Variant(VB::CLng(Variant(NumberOf(serial)))));
            s.SysInfo.set(kSysInfoCalData, Variant(ReadIniKey(path, kCalibration, QStringLiteral("CalibrationDate"))));
            for (int i = 0; i <= 24; ++i) {
                QString text = ReadIniKey(path, kScaleData, QStringLiteral("Scale%1").arg(i));
                LabelScaleValue(int16_t(i), text, false);
                if (i == 21) s.TcOffsetPresent[kTcTs] = !text.isEmpty();
                if (i == 22) s.TcOffsetPresent[kTcTr] = !text.isEmpty();
                if (i == 23) {
                    if (std::fabs(NumberOf(text)) > 1.8) text.clear();
                    s.TcOffsetPresent[kTcTt] = !text.isEmpty();
                }
                sf.at<float>(i) = text.isEmpty() ? 0.0f : VB::CSng(Variant(NumberOf(text)));
            }
            if (s.IsBModel) sf.at<float>(11) = sf.at<float>(15);
            const float op = sf.at<float>(24);
            if (!(op >= -2.52f && op <= -2.44f)) sf.at<float>(24) = -2.475f;
            DeriveSysLimits();
            State().Booster.RefusedAmps = 0.0;
            if (s.IsBModel || VB::CDbl(SP(kSp_PwrAccType)) != 0) UpdateFromBoosterFile();
        } else {
            CheckTcCalParams();
            DeriveSysLimits();
            Profile::Batch batch(path);
            WriteGeneral(path);
            WriteIniKey(path, kCalibration, QStringLiteral("Serial#"), ValueText(s.SysInfo.get(kSysInfoSerialNum)));
            WriteIniKey(path, kCalibration, QStringLiteral("CalibrationDate"), ValueText(s.SysInfo.get(kSysInfoCalData)));
            if (s.IsBModel) sf.at<float>(11) = sf.at<float>(15);
            for (int i = 0; i <= 24; ++i) {
                QString text = VB::SingleText(sf.at<float>(i));
                if ((i == 21 && !s.TcOffsetPresent[kTcTs]) || (i == 22 && !s.TcOffsetPresent[kTcTr]) ||
                    (i == 23 && !s.TcOffsetPresent[kTcTt]))
                    text.clear();
                LabelScaleValue(int16_t(i), text, true);
                WriteIniKey(path, kScaleData, QStringLiteral("Scale%1").arg(i), text);
            }
            if (!batch.Flush())
                throw VBError(kNotWritten, QStringLiteral("modIo"),
                              QStringLiteral("File ") + fileName + QStringLiteral(" cannot be written."));
        }
        return true;
    } catch (VBError& e) {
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
    const double a = VB::CDbl(SP(kSP_BoosterCurr));
    if (a < 150) return 0.006f;
    if (a == 200 || a == 400) return 0.002f;
    if (a == 800 || a == 1000) return 0.001f;
    return 0.0f;
}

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

void WriteBoosterKeys(const QString& path) {
    auto& bp = State().Booster.BoosterParams;
    const QString G = kGeneral, S = QStringLiteral("ScaleFactors"), C = kCalibration;
    Profile::Batch batch(path);
    WriteIniKey(path, G, QStringLiteral("CommType"), CommTypeText(bp.get(kBFP_CommType)));
    WriteIniKey(path, G, QStringLiteral("AdapterType"), AdapterTypeText(bp.get(kBFP_AdaptType)));
    const double n = VB::CDbl(bp.get(kBFP_NumSupplies));
    WriteIniKey(path, G, QStringLiteral("NumberOfSupplies"), n < 1 ? QStringLiteral("1") : ValueText(bp.get(kBFP_NumSupplies)));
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
            bp = VBArray::Variants(1, 13);
            bp.set(kBFP_CommType, CommTypeFromText(ReadIniKey(path, G, QStringLiteral("CommType"))));
            bp.set(kBFP_AdaptType, AdapterTypeFromText(ReadIniKey(path, G, QStringLiteral("AdapterType"))));
            double n = NumberOf(ReadIniKey(path, G, QStringLiteral("NumberOfSupplies")));
            bp.set(kBFP_NumSupplies, Variant(n == 0 ? 1.0 : n));
            const float mv = ClampVoltage(Variant(NumberOf(ReadIniKey(path, G, QStringLiteral("MaxVoltage")))));
            bp.set(kBFP_MaxVoltage, Variant(mv));
            if (State().Sys.IsBModel) SP(kSp_VoltLimit) = mv;
            modUtils::LogTest(QStringLiteral("File: MaxVoltage=") + VB::Format(Variant(mv), QStringLiteral("#")));
            double shunt = NumberOf(ReadIniKey(path, G, QStringLiteral("ShuntSize")));
            if (shunt == 0) {
                bp.set(kBFP_ShuntSize, SP(kSP_BoosterCurr));
                WriteIniKey(path, G, QStringLiteral("ShuntSize"), ValueText(SP(kSP_BoosterCurr)));
            } else {
                bp.set(kBFP_ShuntSize, Variant(shunt));
            }
            const double heat = NumberOf(ReadIniKey(path, G, QStringLiteral("MaxPwrHeatSink")));
            bp.set(kBFP_MaxPwrHeatSink, Variant(heat));
            modUtils::LogTest(QStringLiteral("File: MaxPwrHeatSink=") + VB::Format(Variant(heat), QStringLiteral("#")));
            const double rds = NumberOf(ReadIniKey(path, G, QStringLiteral("BoosterNetRdsON")));
            bp.set(kBFP_NetRdsON, Variant(rds));
            modUtils::LogTest(QStringLiteral("File: BoosterNetRdsON=") + VB::Format(Variant(rds), QStringLiteral("0.0000")));
            bp.set(kBFP_SerialNum, Variant(VB::CLng(Variant(NumberOf(ReadIniKey(path, C, QStringLiteral("Serial#")))))));
            bp.set(kBFP_CalDate, Variant(ReadIniKey(path, C, QStringLiteral("CalibrationDate"))));
            bp.set(kBFP_PwrIPortISense, Variant(NumberOf(ReadIniKey(path, S, QStringLiteral("PwrIPortISense")))));
            bp.set(kBFP_NullServoBias, Variant(NumberOf(ReadIniKey(path, S, QStringLiteral("NullServoBias")))));
            bp.set(kBFP_PwrICmdOffset, Variant(NumberOf(ReadIniKey(path, S, QStringLiteral("PwrICmdOffset")))));
            const double slope = NumberOf(ReadIniKey(path, S, QStringLiteral("PwrICmdSlope")));
            bp.set(kBFP_PwrICmdSlope, Variant(slope < 0.1 ? 1.0 : slope));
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
    } catch (...) {
        problem = QStringLiteral("Booster file ") + BoosterFileLabel(path, amps) + QStringLiteral(" cannot be ") +
                  (bRead ? QStringLiteral("read: ") : QStringLiteral("written: ")) +
                  ErrorText::ToVBError(std::current_exception()).Description();
        return false;
    }
}

} // namespace

bool ReadWriteBoosterFile(bool bRead, float amps) {
    QString problem;
    return ReadWriteBoosterFileWhy(bRead, amps, problem);
}

void UpdateFromBoosterFile() {
    try {
        if (VB::CDbl(SP(kSP_BoosterCurr)) == 0) return;
        QString problem;
        if (!ReadWriteBoosterFileWhy(true, VB::CSng(SP(kSP_BoosterCurr)), problem)) {
            // The booster calibration stays where it is (scale items and
            // sysparam.dat); the analyzer runs without the booster until its
            // file can be read.
            State().Booster.RefusedAmps = VB::CDbl(SP(kSP_BoosterCurr));
            SP(kSP_BoosterCurr) = 0.0;
            DeriveSysLimits();
            modUtils::LogTest(problem + QStringLiteral(" The booster calibration was kept as it was; the analyzer "
                                                       "runs without the booster."));
            return;
        }
        auto& sf = State().Sys.ScaleFactors;
        const auto& bp = State().Booster.BoosterParams;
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
        if (path.isEmpty()) return false;
        WriteIniKey(path, kCalibration, QStringLiteral("Serial#"),
                    ValueText(State().Sys.SysInfo.get(kSysInfoBoosterSerNum)));
        return true;
    } catch (...) {
        return false;
    }
}

bool ReadWindTunnelCal() {
    auto& b = State().Booster;
    try {
        const QString path = ExistingAppFile(QStringLiteral("$$WindTunnel.dat"));
        if (path.isEmpty()) {
            b.AirFlowSlope = 0.01f;
            b.AirFlowOffset = 0.05f;
            return false;
        }
        const QString s = ReadIniKey(path, kCalibration, QStringLiteral("AirFlowSlope")).trimmed();
        const QString o = ReadIniKey(path, kCalibration, QStringLiteral("AirFlowOffset")).trimmed();
        b.AirFlowSlope = s.isEmpty() ? 0.01f : VB::CSng(Variant(NumberOf(s)));
        b.AirFlowOffset = o.isEmpty() ? 0.05f : VB::CSng(Variant(NumberOf(o)));
        return true;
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

float GetPostIEEECmdDelay() {
    try {
        const QString path = State().Core.AppDataDir + QStringLiteral("IEEEDelay.ini");
        const QString t = ReadIniKey(path, kGeneral, QStringLiteral("Post-IEEECMD-Delay"));
        const double v = t.isEmpty() ? 8.0 : NumberOf(t);
        return float(v / 10.0);
    } catch (...) {
        return 0.0f;
    }
}

} // namespace modIo
