// Quorvane's own settings files (the settings module): Quorvane.ini [General],
// HandlerDelays.ini, $$HiSenseSource.dat and tips.txt, the two general INI
// accessors, and the sense current of a sense-current selection in mA.
#pragma once

#include <QString>

namespace modIniFiles {

// Reads Quorvane.ini [General] of gBaseDir into the settings of modGlobals;
// a value that cannot be converted ends the reading with the error box.
void ReadQuorvaneIni();
// Writes the settings; ShowSurgeTest only when gSysParams holds values.
void WriteQuorvaneIni();
void WriteIniValue(const QString& file, const QString& section, const QString& key, const QString& value);
// The value (at most 99 characters) or "".
QString ReadIniValue(const QString& file, const QString& section, const QString& key);
// Line LastTip of gProgramDir + "tips.txt" (LastTip back to 1 past the end).
void ReadLineFile(QString& tip);
QString GetRemoteStore(int index);
void SetRemoteStore(int index, const QString& folder);
// Fills gHandlerDelays from gBaseDir + "HandlerDelays.ini".
void ReadHandlerDelays();
// Fills gHiSenseRanges from gBaseDir + "$$HiSenseSource.dat".
void ReadHiSenseSources();
// The sense current of selection 0, 1 or the adjustable one, in mA.
QString SenseCurrentMaText(int selection);

// Conversions of the ini reader (exposed for the dialogs that share them).
// Leading number of a text (blanks skipped; sign, digits, point, exponent);
// 0 when the text has none.
double LeadingNumber(const QString& text);
// "True"/"False" (any case) or a number; false with ok=false otherwise.
bool ParseIniBool(const QString& text, bool& ok);

} // namespace modIniFiles
