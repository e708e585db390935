// Checks of the computer at start-up: process priority, foreground test,
// regional settings, PDF reader, display height, and the move of the board
// configuration file.
#pragma once

#include <QString>

#include <functional>

namespace modEnvChecks {

// Raises the program's scheduling priority as far as the system allows
// (the program normally may not raise it: then it stays); always True.
bool RaisePriority();
// True when the program's active window is in front (one of ours is active).
bool IsAppForeground();
// True when the decimal separator of the user's currency format (LC_ALL, else
// LC_MONETARY, else LANG) is exactly "."; a locale without a currency format
// (C, POSIX) counts as ".". The number format (LC_NUMERIC) plays no part.
bool DecimalSeparatorIsPoint();
// Same check, the name the start-up uses.
bool CheckRegionalSettings();
// True when a default application/pdf handler is installed.
bool PdfReaderInstalled();
// True when the primary screen is at least 768 pixels high.
bool CheckDisplaySettings();
// Moves gBaseDir + "CB.cfg" into <common app data>/Measurement Computing/DAQ.
// On failure shows "Error in CopyCalibrationFiles: " + description and ends
// the program (modStartup::EndProgram), then returns False.
bool MoveDaqConfig();

// Replaces the screen-height and decimal-separator readings (tests); an empty
// function restores the real reading.
void SetScreenHeightSource(std::function<int()> source);
void SetMonetaryDecimalSource(std::function<QString()> source);

} // namespace modEnvChecks
