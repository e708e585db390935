// The setup file: every section of one setup, read into or written from the
// setup state.
#pragma once

#include "common/Variant.h"

#include <QString>

namespace modSetupFile {

// bRead True: reads DataRoot + name into the setup state (and makes it the
// current setup); a read that fails leaves the setup state as it was.
// bRead False: writes the setup state, with calData as the [Calibration]
// table, into DataRoot + name; a write that fails leaves the file as it was.
// Failures are logged in the per-test log of the current test type.
bool ReadWriteSetupFile(const QString& name, bool& bRead, const Variant& calData = Variant());

} // namespace modSetupFile
