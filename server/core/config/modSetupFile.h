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
// testType (read only): the test type the setup is read for; a file without
// [General], [Calibration] or that type's own section, an empty or binary
// file, or a DevType outside 0..12 is refused as damaged. With kTestNone only
// [General] is required.
// Failures are logged in the per-test log of the current test type, or in
// the test log when that cannot be written.
bool ReadWriteSetupFile(const QString& name, bool& bRead, const Variant& calData = Variant(),
                        int32_t testType = 0);

} // namespace modSetupFile
