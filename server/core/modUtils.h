// The test log, the server's wait and small number and file-name routines.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modUtils {

// Appends msg & " at " & date & " " & time to TestLogs/TestLog.txt in the
// application-data folder. With bNew the numbered copies TestLog1..20 are
// rotated first. Silent while the hidden server form is not set, for a blank
// message, and on any file error.
void LogTest(const QString& msg, bool bNew = false);
// A text as a log line writes it: control characters (except tab and the CR
// LF pair of a multi-line message), DEL, the C1 range and 0xFF, as device
// replies carry them, become their code in hex between angle brackets
// ("<0D>"), so a reply can neither break nor garble the log's lines.
QString LogLineText(const QString& text);
// The folder of the test log ("<AppDataDir>TestLogs/").
QString TestLogDir();

// Pauses while the event loop keeps running; survives midnight.
void Wait(float seconds);
// Whole seconds from now to a target timer value, across midnight.
int32_t SecondsLeft(float target);

void FileSize(const QString& path, int32_t& size, Variant& errMsg);
void FixedDecStr(const Variant& value, int16_t decimals, QString& text);
float LimitDigits(const Variant& value, int16_t digits);
QString TempFileName(const QString& name);
QString XlsFileName(const QString& name);
void SplitFileExt(const QString& name, QString& base, QString& ext);

// Text of the current local date and time as the log writes it.
QString LogDateTime();

} // namespace modUtils
