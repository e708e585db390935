// Operating-system facts, the shell's special folders and the move of
// certificate files found in the base folder.
#pragma once

#include <QString>

namespace modOsFacts {

// Name, version text ("Version: " major.minor.build) and NT-family flag of the
// running system (always the NT-like family here: the family with network
// shares and tones).
void GetOSVersion(QString& name, QString& version, bool& isNT);
// The system name of a platform identifier and version (table of names).
QString OSName(int32_t platformId, int32_t major, int32_t minor);
// The folder of a shell folder number (26 user app data, 35 common app data,
// 5 documents), without a trailing separator; raises VBError 513 (source
// "SpecialFolder", "The folder path could not be detected") when none.
QString SpecialFolder(int32_t& csidl);
// Moves the files KS7CAL*.txt of gBaseDir into gBaseDir + "Data/CalCerts" (the
// server's certificate folder).
// On failure shows "Error in CopyCalibrationFiles: " + description, ends the
// program (modStartup::EndProgram) and returns False.
bool CopyCalibrationFiles();

} // namespace modOsFacts
