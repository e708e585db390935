// Conversion rules of Variant (CBool, CInt, CLng, CSng, CDbl, CStr, CDate).
// Provisional: replaced by the full VB conversion module.
#include "common/Variant.h"
#include "common/VBError.h"
#include <cmath>

bool Variant::isNumeric() const {
    switch (type()) {
    case VarType::Boolean: case VarType::Integer: case VarType::Long: case VarType::Single:
    case VarType::Double: case VarType::Byte: case VarType::Empty: return !isArray();
    case VarType::String: { bool ok = false; get<QString>().trimmed().toDouble(&ok); return ok; }
    default: return false;
    }
}
QString Variant::TypeName() const { return QString(); }
double Variant::toDouble() const {
    switch (v_.index()) {
    case 0: return 0;
    case 1: throw VBError::InvalidUseOfNull();
    case 2: return std::get<bool>(v_) ? -1 : 0;
    case 3: return std::get<int16_t>(v_);
    case 4: return std::get<int32_t>(v_);
    case 5: return std::get<float>(v_);
    case 6: return std::get<double>(v_);
    case 7: return std::get<DateValue>(v_).oa;
    case 8: { bool ok = false; double d = std::get<QString>(v_).trimmed().toDouble(&ok); if (!ok) throw VBError::TypeMismatch(); return d; }
    case 9: return std::get<uint8_t>(v_);
    default: throw VBError::TypeMismatch();
    }
}
bool Variant::toBool() const { return toDouble() != 0; }
int16_t Variant::toInteger() const { double d = std::nearbyint(toDouble()); if (d < -32768 || d > 32767) throw VBError::Overflow(); return int16_t(d); }
int32_t Variant::toLong() const { double d = std::nearbyint(toDouble()); if (d < -2147483648.0 || d > 2147483647.0) throw VBError::Overflow(); return int32_t(d); }
float Variant::toSingle() const { return float(toDouble()); }
double Variant::toDateNumber() const { return toDouble(); }
QDateTime Variant::toDateTime() const { return OAToDate(toDateNumber()); }
QString Variant::toString() const {
    switch (v_.index()) {
    case 0: return QString();
    case 2: return std::get<bool>(v_) ? QStringLiteral("True") : QStringLiteral("False");
    case 8: return std::get<QString>(v_);
    default: return QString::number(toDouble(), 'g', 15);
    }
}
