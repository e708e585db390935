// The heating curves as the server packs them (GetHeatCurves) turned into
// the graph window's curve set.
#pragma once

#include "common/Variant.h"
#include "ui/graphing/frmTestGraphTiles.h"

namespace AnalysisGraphData {

// Element k of the set is the k-th curve of the server's array (element 0
// unused); `curves` counts the elements that hold a curve. An Empty or
// malformed result gives an empty set and 0.
HeatCurveSet HeatCurvesFromVariant(const Variant& outData, int& curves);

}  // namespace AnalysisGraphData
