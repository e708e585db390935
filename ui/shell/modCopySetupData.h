// Copies the data of one setup (calibration files, results, graphs and
// spreadsheets) to another folder, below a folder named after the setup.
// Raw heating data sets stay behind; spreadsheets and pictures travel only
// when asked for.
#pragma once

#include <QString>

#include <array>

namespace modCopySetupData {

// Entry 1 "Include XLS Data", entry 2 "Include Graphics Files" (entry 0 unused).
using CopyOptions = std::array<bool, 3>;

// True when every folder was copied. destination ends with a separator.
bool CopySetupManifest(const QString& setupName, const QString& destination, const CopyOptions& options);
// Copies the accepted plain files of one data folder (folder kind = the
// TestDataDirs index) into the target folder, replacing files there.
bool CopySetupFolderFiles(int folderIndex, const CopyOptions& options, const QString& sourceFolder,
                          const QString& targetFolder, const QString& setupName);
// The filter of the heating-characterization folder.
bool IsCopiedHeatingFile(const QString& fileName);

}  // namespace modCopySetupData
