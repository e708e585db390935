// The graph data of the server's model and simulation tasks (GetGraphData of
// clsRCModel and clsSimul) turned into the records the graph window draws.
#pragma once

#include "common/Variant.h"
#include "ui/graphing/frmTestGraphTiles.h"

#include <QStringList>

#include <optional>

namespace modModelGraphData {

// A numeric array of one or two dimensions, bounds kept; not an array for
// anything else.
GrArray ToGrArray(const Variant& v);
// A String array as a list (element order), empty for anything else.
QStringList ToStringList(const Variant& v);

// The eleven-element array of clsRCModel.GetGraphData as a heating-curve
// record; nothing when it is not such an array.
std::optional<HeatCurveRecord> HeatCurveFromModelData(const Variant& graphData);
// True when the model data holds a curve of at least one point.
bool ModelDataHasCurve(const Variant& graphData);

// The array of clsSimul.GetGraphData (4 elements for the arbitrary waveform,
// 6 or 9 for square waves) as a simulation record; nothing otherwise.
std::optional<SimulationRecord> SimulationFromGraphData(const Variant& graphData);

}  // namespace modModelGraphData
