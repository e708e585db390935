// Reading the Variants the test server hands the pages: one element of a
// one-dimensional array, and a value's text, each without raising for a
// value of another shape.
#pragma once

#include "common/Variant.h"

#include <QString>

namespace VariantAccess {

// Element i of a one-dimensional array; Empty for anything else or outside
// its bounds.
Variant ElementOf(const Variant& v, int i);
// The text of a value; Empty, Null and a value that has no text (an array,
// an object) give the empty text.
QString TextOf(const Variant& v);

}  // namespace VariantAccess
