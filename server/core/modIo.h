// INI access, the system parameter file sysparam.dat and the accessory files
// (booster definition, wind-tunnel calibration, IEEE-488 delay).
#pragma once

#include "common/VBError.h"
#include "common/Variant.h"

#include <QString>
#include <QStringList>

namespace modIo {

// The value of (section, key) cut to 99 characters, or "" when absent.
QString ReadIniKey(const QString& file, const QString& section, const QString& key);
void WriteIniKey(const QString& file, const QString& section, const QString& key,
                 const QString& value);
void DeleteIniKey(const QString& file, const QString& section, const QString& key);
// Empties a section; its header stays.
void ClearIniSection(const QString& file, const QString& section);

// Checks of a stored INI-style file before it is read, so that a damaged one
// is refused instead of read as zeros. What keeps its bytes from being such a
// file, as the rest of "File <name> ...": "cannot be read (<reason>)", "is
// damaged: it is empty", "is damaged: it is not a text file"; "" when nothing.
QString TextFileDamage(const QString& file);
// Whether the file has the section (names compared without regard to case).
bool HasIniSection(const QString& file, const QString& section);
// The first of keys that the section lacks, or "" when it has them all.
QString FirstMissingKey(const QString& file, const QString& section, const QStringList& keys);

// ---- numbers of stored files
//
// A key that is present but holds no number fit for its item is damage, in
// every file the server reads: the file is refused with a FileDamaged error
// ("File <name> is damaged: key <key> in [<section>] ..."), and the reader
// leaves its live values and the file as they were.
//
// A number is a decimal number in the C locale from end to end: an optional
// sign, digits with at most one point, an optional exponent (E or D), blanks
// around it. An empty text is 0 (the text of a zero written with the format
// "#") unless the key is required.

// What the number must fit: the item it is stored in or converted to.
enum class NumKind { Double, Single, Integer, Long };

// The refusal of a damaged stored file (error 321, "Invalid file format").
class FileDamaged : public VBError {
public:
    explicit FileDamaged(const QString& description) : VBError(321, QString(), description) {}
};

// The number of a key's text, or FileDamaged naming file (the name shown),
// section and key.
double KeyNumber(const QString& text, NumKind kind, const QString& file, const QString& section,
                 const QString& key, bool required = false);

// The keys of one stored file, read by ReadIniKey, with the name its
// messages show (the file name of path unless given).
class FileKeys {
public:
    explicit FileKeys(QString path, QString label = QString());
    const QString& Path() const { return mPath; }
    const QString& Label() const { return mLabel; }
    QString Text(const QString& section, const QString& key) const;
    double Number(const QString& section, const QString& key, NumKind kind = NumKind::Single,
                  bool required = false) const;
    // Refuses the file with "File <label> is damaged: " + why.
    [[noreturn]] void Damaged(const QString& why) const;

private:
    QString mPath;
    QString mLabel;
};

// Reads or writes a parameter file in the application-data folder. False when
// the file does not exist (a write never creates it). Raises VBError with the
// source ending ".ReadWriteSysParamFile" on any other failure, among them a
// damaged file and the TC-calibration guard.
bool ReadWriteSysParamFile(const QString& fileName, bool bRead);
bool ReadRewriteSysParamFile();
bool WriteSysParamFile();
void DeriveSysLimits();
void LabelScaleValue(int16_t index, QString& text, bool bAppend);
bool CheckTcCalParams();

// The label of scale item i (0..24) and the read-side rules of the file.
QString ScaleLabel(int i);
bool BoolRule(const QString& text, bool def);
// The text a value is written as: CStr, with full precision when the
// 15-digit text would not read back as the same number.
QString ValueText(const Variant& v);
// The key of a SysParams item in [General] (empty for item 24, which has none).
QString SysParamKey(int item);
// Converts a client's value of SysParams item 1..26 by the rules the file read
// applies; false with the reason when it cannot be such a value.
bool CoerceSysParam(int item, const Variant& value, Variant& out, QString& why);
// Clamp of 3TermDevBoosterV and MaxVoltage: a Single in 0..50.
float ClampVoltage(const Variant& v);

// Accessory files.
bool ReadWriteBoosterFile(bool bRead, float amps);
void UpdateFromBoosterFile();
bool WriteBoosterSerialNum();
float DefaultBoosterRdsOn();
Variant CommTypeFromText(const QString& text);
Variant AdapterTypeFromText(const QString& text);
QString CommTypeText(const Variant& v);
QString AdapterTypeText(const Variant& v);
bool ReadWindTunnelCal();
bool WriteWindTunnelCal();
float GetPostIEEECmdDelay();

} // namespace modIo
