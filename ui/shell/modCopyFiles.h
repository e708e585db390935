// Copying everything of one test setup to another location (a remote data
// store or a folder of the operator's choice): below destination + setup name,
// the setup's data of each test type, with spreadsheet companions and graph
// pictures when asked for.
//
// A file at the destination that is newer than the one being copied is not
// replaced without asking: the operator answers Yes (replace), No (keep it)
// or Cancel (stop copying).
#pragma once

#include <QString>

#include <array>

namespace modCopyFiles {

// Entry 1 "Include XLS Data", entry 2 "Include Graphics Files" (entry 0 unused).
using CopyOptions = std::array<bool, 3>;

// True when it ran to its end; else False with the reason in `error`.
bool CopySetupFiles(const QString& setupName, const QString& destination, const CopyOptions& options,
                    QString& error);

} // namespace modCopyFiles
