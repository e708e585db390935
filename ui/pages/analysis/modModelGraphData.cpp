/*
 * Unpacks the Variant arrays of the model and simulation tasks into typed records.
 * HeatCurveFromModelData and SimulationFromGraphData first check the dimensions and bounds, since
 * the upper bound tells which layout is present, and give nothing for other shapes. Inner arrays
 * then go through ToGrArray, which yields a default GrArray for what it cannot take, so a record
 * can come back without a curve; ModelDataHasCurve tests for that.
 */
#include "ui/pages/analysis/modModelGraphData.h"

namespace modModelGraphData {

namespace {

// An index outside the bounds gives an Empty Variant instead of reaching a.get.
Variant Element(const VBArray& a, int i) {
    if (a.dims() != 1 || i < a.LBound() || i > a.UBound()) return Variant();
    return a.get(i);
}

double Cell(const Variant& v) { return (v.isEmpty() || v.isNull()) ? GrArray::Empty() : v.toDouble(); }

}  // namespace

GrArray ToGrArray(const Variant& v) {
    if (!v.isArray()) return GrArray();
    const VBArray& a = v.array();
    if (a.dims() == 1) {
        if (a.count() < 1) return GrArray();
        GrArray g = GrArray::Make1(a.LBound(), a.UBound());
        for (int i = a.LBound(); i <= a.UBound(); ++i) g(i) = Cell(a.get(i));
        return g;
    }
    if (a.dims() == 2) {
        if (a.count(1) < 1 || a.count(2) < 1) return GrArray();
        GrArray g = GrArray::Make2(a.LBound(1), a.UBound(1), a.LBound(2), a.UBound(2));
        for (int i = a.LBound(1); i <= a.UBound(1); ++i)
            for (int j = a.LBound(2); j <= a.UBound(2); ++j) g(i, j) = Cell(a.get(i, j));
        return g;
    }
    return GrArray();
}

QStringList ToStringList(const Variant& v) {
    QStringList out;
    if (!v.isArray()) return out;
    const VBArray& a = v.array();
    if (a.dims() != 1) return out;
    for (int i = a.LBound(); i <= a.UBound(); ++i) out << a.get(i).toString();
    return out;
}

std::optional<HeatCurveRecord> HeatCurveFromModelData(const Variant& graphData) {
    if (!graphData.isArray()) return std::nullopt;
    const VBArray& a = graphData.array();
    if (a.dims() != 1 || a.LBound() != 1 || (a.UBound() != 11 && a.UBound() != 7)) return std::nullopt;
    HeatCurveRecord r;
    r.Length = a.UBound();
    r.MvFlag = Element(a, 1).toBool();
    r.HtChan = Element(a, 2).toInteger();
    r.ImpedData = ToGrArray(Element(a, 3));
    r.MinPt = Element(a, 4).toLong();
    r.MaxPt = Element(a, 5).toLong();
    r.MaxImped = Element(a, 6).toSingle();
    // The 7-element form fills only the fields from elements 1 to 6; its element 7 is not read,
    // and the model fields keep their defaults.
    if (r.Length == 11) {
        r.ModelFlg = Element(a, 7).toBool();
        r.TauData = ToGrArray(Element(a, 8));
        r.MOrder = Element(a, 9).toInteger();
        r.ModelData = ToGrArray(Element(a, 10));
        r.ModelText = ToStringList(Element(a, 11));
    }
    return r;
}

bool ModelDataHasCurve(const Variant& graphData) {
    const auto r = HeatCurveFromModelData(graphData);
    // The order matters: the dimension count is checked before the bounds of dimension 2 are asked
    // for.
    return r && r->ImpedData.IsArray() && r->ImpedData.Dims() == 2 && r->MaxPt >= 1 &&
           r->ImpedData.UBound(2) >= r->ImpedData.LBound(2);
}

std::optional<SimulationRecord> SimulationFromGraphData(const Variant& graphData) {
    if (!graphData.isArray()) return std::nullopt;
    const VBArray& a = graphData.array();
    if (a.dims() != 1 || a.LBound() != 1) return std::nullopt;
    const int n = a.UBound();
    if (n != 4 && n != 6 && n != 9) return std::nullopt;
    SimulationRecord s;
    s.Length = n;
    s.MvFlag = Element(a, 1).toBool();
    s.Chan = Element(a, 2).toInteger();
    // In the short form element 4 is the last point, while in the longer forms it is the first
    // point and element 5 the last, so this case must return before the code below.
    if (n == 4) {
        s.Curve = ToGrArray(Element(a, 3));
        s.LastPt = Element(a, 4).toLong();
        return s;
    }
    const Variant& slotList = Element(a, 3);
    if (slotList.isArray()) {
        const VBArray& sl = slotList.array();
        // Slots keep their source index: bounds 1 to 3 give four entries, with entry 0 left as a
        // default GrArray. Negative indexes are dropped.
        s.SimCurves.assign(size_t(std::max(0, sl.UBound()) + 1), GrArray());
        for (int k = sl.LBound(); k <= sl.UBound(); ++k)
            if (k >= 0) s.SimCurves[size_t(k)] = ToGrArray(sl.get(k));
    }
    s.FirstPt = Element(a, 4).toLong();
    s.LastPt = Element(a, 5).toLong();
    const Variant& duty = Element(a, 6);
    // The leading 0 fills index 0, so duty cycles from an array with bounds 1 to 3 land at 1 to 3.
    s.DutyCycles.assign(1, 0.0f);
    if (duty.isArray())
        for (int k = duty.array().LBound(); k <= duty.array().UBound(); ++k)
            s.DutyCycles.push_back(duty.array().get(k).toSingle());
    if (n == 9) {
        s.PulseCurve = ToGrArray(Element(a, 7));
        s.ModelData = ToGrArray(Element(a, 8));
        const Variant& text = Element(a, 9);
        s.ModelText = text.isArray() ? ToStringList(text) : (text.toString().isEmpty() ? QStringList() : QStringList{text.toString()});
    }
    return s;
}

}  // namespace modModelGraphData
