/*
 * Converts Variants into the numeric arrays and array-or-number arguments of the plots, passing
 * each value through one cell conversion.
 */
#include "common/VariantAccess.h"
#include "ui/graphing/GraphVariant.h"

#include "common/VBConv.h"

namespace GraphVariant {

Variant Elem(const Variant& v, int i) { return VariantAccess::ElementOf(v, i); }

bool IsArrayWithUBound(const Variant& v, int ub) {
    // The tests run in this order so that the bound is read only from a one-dimensional array.
    return v.isArray() && v.array().dims() == 1 && v.array().UBound() == ub;
}

double Cell(const Variant& v) {
    // Missing values become the empty marker, not 0, so a reader can tell a gap from a real zero.
    if (v.isEmpty() || v.isNull() || v.isArray()) return GrArray::Empty();
    try {
        return VB::CDbl(v);
    } catch (const std::exception&) {
        return GrArray::Empty();
    }
}

GrArray GrOf(const Variant& v) {
    if (!v.isArray()) return GrArray();
    const VBArray& a = v.array();
    if (a.dims() == 1) {
        if (a.UBound() < a.LBound()) return GrArray();
        // The source's bounds are kept: 0 To 8 gives g(0) to g(8), so callers' indexes still fit.
        GrArray g = GrArray::Make1(a.LBound(), a.UBound());
        for (int i = a.LBound(); i <= a.UBound(); ++i) g(i) = Cell(a.get(i));
        return g;
    }
    if (a.dims() == 2) {
        if (a.UBound(1) < a.LBound(1) || a.UBound(2) < a.LBound(2)) return GrArray();
        GrArray g = GrArray::Make2(a.LBound(1), a.UBound(1), a.LBound(2), a.UBound(2));
        for (int i = a.LBound(1); i <= a.UBound(1); ++i)
            for (int j = a.LBound(2); j <= a.UBound(2); ++j) g(i, j) = Cell(a.get(i, j));
        return g;
    }
    // Other dimension counts yield the same default array as a non-array.
    return GrArray();
}

modGraphics::GrArg ArgOf(const Variant& v) {
    if (v.isArray()) return modGraphics::GrArg(GrOf(v));
    return modGraphics::GrArg(Cell(v));
}

}  // namespace GraphVariant
