// Junction calibration module: read-back of the tabular calibration.
#pragma once

#include "common/Variant.h"

#include <QString>

namespace modTestCalib {

// Loads the point table of the current setup into TjCalTable (0..200 degC in
// 5 degC steps, extrapolated at both ends) and marks the channels found in
// chFlags (Boolean 1..8). Empty text on success, else the reason.
QString LoadCalTabData(Variant& chFlags);

} // namespace modTestCalib
