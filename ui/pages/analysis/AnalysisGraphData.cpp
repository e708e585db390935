/*
 * Unpacks the server's nested Variant arrays into heating curve records. An entry holds a path
 * (element 1) and a packet (element 2) read by field position; Element gives Empty for a missing
 * field, so a bad entry costs its own curve and not the set.
 */
#include "ui/pages/analysis/AnalysisGraphData.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"

namespace AnalysisGraphData {

namespace {
Variant Element(const Variant& v, int i) {
    if (!v.isArray()) return Variant();
    const VBArray& a = v.array();
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

GrArray ToGrArray(const Variant& v) {
    if (!v.isArray() || v.array().dims() != 2) return GrArray();
    const VBArray& a = v.array();
    GrArray g = GrArray::Make2(a.LBound(1), a.UBound(1), a.LBound(2), a.UBound(2));
    for (int i = a.LBound(1); i <= a.UBound(1); ++i)
        for (int j = a.LBound(2); j <= a.UBound(2); ++j) g(i, j) = VB::CDbl(a.get(i, j));
    return g;
}
}  // namespace

HeatCurveSet HeatCurvesFromVariant(const Variant& outData, int& curves) {
    curves = 0;
    HeatCurveSet set;
    if (!outData.isArray() || outData.array().dims() != 1) return set;
    const VBArray& a = outData.array();
    // One more than the upper bound keeps index k the same as in the server's array: bounds 1 to 3
    // give four elements.
    set.resize(size_t(std::max(0, a.UBound())) + 1);
    for (int k = std::max(1, a.LBound()); k <= a.UBound(); ++k) {
        const Variant entry = a.get(k);
        const Variant packet = Element(entry, 2);
        if (!packet.isArray()) continue;
        HeatCurveItem& item = set[size_t(k)];
        try {
            item.Path = VB::CStr(Element(entry, 1));
            HeatCurveRecord& r = item.Record;
            r.Length = 7;
            r.MvFlag = VB::CBool(Element(packet, kHGrFld_MvFlag));
            r.HtChan = VB::CInt(Element(packet, kHGrFld_HtChan));
            r.ImpedData = ToGrArray(Element(packet, kHGrFld_ImpedData));
            r.MinPt = VB::CLng(Element(packet, kHGrFld_MinPt));
            r.MaxPt = VB::CLng(Element(packet, kHGrFld_MaxPt));
            r.MaxImped = VB::CSng(Element(packet, kHGrFld_MaxImped));
            r.ModelFlg = VB::CBool(Element(packet, kHGrFld_ModelFlg));
            // Without a two-dimensional impedance array the item's Empty flag is not cleared and
            // the curve is not counted.
            if (!r.ImpedData.IsArray()) continue;
            item.Empty = false;
            ++curves;
        } catch (...) {
            // A conversion that throws can leave a half-filled record; it is reset and the loop
            // goes on.
            item = HeatCurveItem();
        }
    }
    return set;
}

}  // namespace AnalysisGraphData
