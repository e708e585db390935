// Small file, folder and document routines every page uses, the program's
// standard error box (ErrorMsg) and the check that the analyzer answers.
// Paths may be given in the system's spelling (backslashes) or with "/".
#pragma once

#include <QString>

#include <exception>

class VBError;

namespace modFileUtils {

// True when the path is a folder; raises VBError 53 "File not found" when the
// path does not exist.
bool IsDirectory(const QString& path);
// False for an empty path; True when a folder or a file matches the path
// (wildcards "*" and "?" allowed in the last element); errors give False.
bool DirExists(const QString& path);
// False for an empty path; True when a normal file matches the path
// (wildcards "*" and "?" allowed in the last element); errors give False.
bool FileExists(const QString& path);
// Opens the file (or folder) with the desktop's default program. When no
// program takes it, says "No program is set up to open " + path + "." and
// returns False.
bool OpenDocument(const QString& path);
// The same with the desktop's default program for the MIME type ("text/plain"
// for the text editor), whatever the file's name and contents would choose.
bool OpenDocumentAs(const QString& path, const QString& mimeType);
// Opens the wiring diagram of a device type from gProgramDir + "Test Appendix/".
void ShowWiringDiagram(const QString& deviceTypeName);
// Deletes the file; on failure sets failed and shows the error box.
void RemoveFile(const QString& path, bool& failed);
// Moves a file over any file of that name at dest (copy, then delete the
// source); raises VBError 70 or 75 with the given source routine.
void MoveFileOver(const QString& src, const QString& dest, const char* routine);

// The standard error box. Kind 0: alert tone, critical box "Error in " + proc
// + " - Error #" + number + ".   " + description + CR + text, where number and
// description are those of the error being handled (the exception of the
// enclosing catch block: a VBError gives its number, another exception 0 and
// its what()). Kind 1: exclamation box with the text alone. Other kinds: nothing.
void ErrorMsg(int kind, const QString& procName, const QString& text = QString());
// The same with the error given explicitly.
void ErrorMsg(int kind, const QString& procName, const QString& text, const VBError& err);
void ErrorMsg(int kind, const QString& procName, const QString& text, int errNumber,
              const QString& errDescription);

// The text after the last "\" or "/" (the whole path when none); "" for a blank path.
QString FileNameFromPath(const QString& path);
// base = text before the last ".", ext = text after it; without ".": base = name.
void SplitFileName(const QString& name, QString& base, QString& ext);
// The text after the first "." of the trimmed name; "" when none.
QString GetExtension(const QString& name);
// Trims the name and cuts it before its first "_".
void CutAtUnderscore(QString& name);
// Trims the name and cuts it before its first ".".
void CutAtDot(QString& name);
// gDataDir up to and including its first ":"; "" when it has none.
QString GetDataDrive(const QString& ignored = QString());
// base + ending, or base + "_" + n + ending for the first free n = 1, 2, ...
QString UniqueFileName(const QString& base, const QString& ending);

// Asks the server whether the analyzer hardware answers; shows the hardware
// warning on a fault and ends the program when the operator quits. False after
// any fault other than type 4 (even when a retry succeeded).
bool CheckAnalyzerOn();

} // namespace modFileUtils
