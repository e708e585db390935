// The graph data as the test server hands them to the graph pages (Variant
// arrays of numbers, 1-based records) read into the chart framework's
// arrays and arguments.
#pragma once

#include "common/Variant.h"
#include "ui/graphing/GrArray.h"
#include "ui/graphing/modGraphicsPlots.h"

namespace GraphVariant {

// Element i of a one-dimensional array, Empty for anything else or outside
// its bounds.
Variant Elem(const Variant& v, int i);
// A one-dimensional array whose upper bound is ub.
bool IsArrayWithUBound(const Variant& v, int ub);
// A number as a cell of the chart framework: Empty, Null, an array or a value
// that is no number give an empty cell.
double Cell(const Variant& v);
// A numeric array of one or two dimensions, bounds kept and cells read as
// Cell does; not an array for anything else, an empty array included.
GrArray GrOf(const Variant& v);
// An array as GrOf, anything else as one number.
modGraphics::GrArg ArgOf(const Variant& v);

}  // namespace GraphVariant
