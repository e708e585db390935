/*
 * Both readers answer a value of the wrong shape with an empty result: ElementOf tests before it
 * reads, TextOf also catches what CStr raises.
 */
#include "common/VariantAccess.h"

#include "common/VBConv.h"

namespace VariantAccess {

Variant ElementOf(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

QString TextOf(const Variant& v) {
    if (v.isEmpty() || v.isNull()) return QString();
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}

}  // namespace VariantAccess
