// Small file services of the server: per-test logs, folder checks, file
// deletion below the data root, information texts, the pulse-parameter file
// and the spreadsheet line writer.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modFiles {

// True when a name from a client (relative to the data root or the document
// folder) stays inside it: not absolute, no drive, no ".." part.
bool StaysInside(const QString& relName);
// The routine's error text for a name that leaves the data root.
QString OutsideRootText(const QString& routine, const QString& relName);
// DataRoot + rel in the system's spelling (what the profile routines take),
// and the same as a path to open.
QString DataPath(const QString& rel);
QString OpenPath(const QString& systemPath);
bool FileExists(const QString& systemPath);

QString TestLogDir(int32_t testType);
QString TestLogName(int32_t testType);
// True when the line was written (a type without a log, or a log folder that
// does not exist yet, loses it). Control bytes are escaped as in the test log.
bool WriteTestLog(int32_t testType, const QString& line);
void ResetLogFiles();
void KillFileIfExists(const QString& path);
bool DirCheck(const QString& path, QString& errmsg);
bool DeleteDataFile(const QString& name);
bool RtfFileReader(const QString& name, QString& text, QString& errmsg);

// Preparation of the radiometer connection: the error text that
// stops it from opening; there is nothing to prepare, so always empty.
QString SpectrILightIni();
// One operation of the client's radiometer test window on the
// radiometer connection (element 1 the code, 3 the error text, 4 the result).
void SpectriLightRequest(VBArray& retCode);

// Reads the current setup's pulse-parameter file into the table (bRead), or
// stores the operating preload and servo gain as the parameters of amps.
void ReadWritePPPrmFile(bool& bRead, float& amps);
// Notes why a pulse of a power pulse test of the current setup at amps
// stored no pulse parameters (the write's own refusals are noted by it).
void NotePPPrmMiss(float amps, const QString& reason);
// For a message that no pulse parameters exist at amps: a new line and why
// the last pulse test of the current setup at that current (within 9 %)
// stored none; empty when no such test is known.
QString PPPrmMissText(float amps);
// Appends the trimmed elements 0..n of values, TAB between them, as one line.
bool AppendTabbedLine(const QString& path, const VBArray& values, QString& errmsg);
// The same for cells already in hand.
bool AppendTabbedLine(const QString& path, const QStringList& cells, QString& errmsg);

} // namespace modFiles
