// Conversion members of Variant: the rules of CBool, CInt, CLng, CSng, CDbl,
// CStr and CDate (common/VBConv), plus TypeName and IsNumeric.
#include "common/Variant.h"
#include "common/VBConv.h"
#include "common/VBError.h"

bool Variant::isNumeric() const { return VB::IsNumeric(*this); }

// Serves scalars and arrays alike: TypeName appends the parentheses itself, so an array of Integer
// elements comes out as "Integer()".
static QString ElemTypeName(VarType t) {
    switch (t) {
    case VarType::Empty: return QStringLiteral("Empty");
    case VarType::Null: return QStringLiteral("Null");
    case VarType::Integer: return QStringLiteral("Integer");
    case VarType::Long: return QStringLiteral("Long");
    case VarType::Single: return QStringLiteral("Single");
    case VarType::Double: return QStringLiteral("Double");
    case VarType::Currency: return QStringLiteral("Currency");
    case VarType::Date: return QStringLiteral("Date");
    case VarType::String: return QStringLiteral("String");
    case VarType::Object: return QStringLiteral("Object");
    case VarType::Error: return QStringLiteral("Error");
    case VarType::Boolean: return QStringLiteral("Boolean");
    case VarType::Byte: return QStringLiteral("Byte");
    // A type without a case of its own reads as Variant, and an array of such elements as
    // "Variant()".
    default: return QStringLiteral("Variant");
    }
}

QString Variant::TypeName() const {
    // Records are answered first because their name is stored in the record; ElemTypeName has no
    // case for them and would say "Variant".
    if (isRecord()) return record().typeName;
    if (isArray()) {
        const VBArray& a = array();
        if (a.elemType() == VarType::Record) {
            // The element record's type name, taken from the first filled element.
            for (const Variant& e : a.vec<Variant>())
                if (e.isRecord()) return e.record().typeName + QStringLiteral("()");
            // Reached when the array has no elements or none of them holds a record yet, so there
            // is no name to take.
            return QStringLiteral("Variant()");
        }
        return ElemTypeName(a.elemType()) + QStringLiteral("()");
    }
    return ElemTypeName(type());
}

// These conversions add no handling of their own: an error raised in VB reaches the caller
// unchanged.
bool Variant::toBool() const { return VB::CBool(*this); }
int16_t Variant::toInteger() const { return VB::CInt(*this); }
int32_t Variant::toLong() const { return VB::CLng(*this); }
float Variant::toSingle() const { return VB::CSng(*this); }
double Variant::toDouble() const { return VB::CDbl(*this); }
double Variant::toDateNumber() const { return VB::CDateNumber(*this); }
// Goes through the date number, so a value that CDateNumber rejects fails before OAToDate runs.
QDateTime Variant::toDateTime() const { return OAToDate(toDateNumber()); }
QString Variant::toString() const { return VB::CStr(*this); }
