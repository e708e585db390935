// String functions of the VB runtime, and the Windows-1252 code page that the
// system's text files and Asc/Chr use. Positions are 1-based as in VB; invalid
// arguments raise VBError 5 (invalid procedure call or argument).
#pragma once

#include "common/Variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace VB {

enum CompareMethod { vbBinaryCompare = 0, vbTextCompare = 1 };

// InStr([start,] s1, s2[, compare]): position of s2 in s1 from start, 0 when
// absent; an empty s2 gives start (0 when start is beyond s1).
int InStr(int start, const QString& s1, const QString& s2, CompareMethod compare = vbBinaryCompare);
inline int InStr(const QString& s1, const QString& s2, CompareMethod compare = vbBinaryCompare) {
    return InStr(1, s1, s2, compare);
}
// InStrRev(s1, s2[, start[, compare]]): last position at or before start (-1 = end).
int InStrRev(const QString& s1, const QString& s2, int start = -1, CompareMethod compare = vbBinaryCompare);

QString Mid(const QString& s, int start, int length = -1);   // length -1: to the end
// The Mid statement: Mid(target, start[, length]) = replacement; overwrites in
// place, never changing the length of target.
void MidAssign(QString& target, int start, int length, const QString& replacement);
inline void MidAssign(QString& target, int start, const QString& replacement) {
    MidAssign(target, start, -1, replacement);
}
QString Left(const QString& s, int length);
QString Right(const QString& s, int length);
// Trim, LTrim and RTrim remove blanks (character 32) only.
QString Trim(const QString& s);
QString LTrim(const QString& s);
QString RTrim(const QString& s);

// Split: a String array with lower bound 0; Split("") gives an empty array
// (UBound -1); an empty delimiter gives the whole text as one element; limit
// -1 = all, else at most limit elements (the last holds the rest).
VBArray Split(const QString& s, const QString& delimiter = QStringLiteral(" "), int limit = -1,
              CompareMethod compare = vbBinaryCompare);
QStringList SplitList(const QString& s, const QString& delimiter = QStringLiteral(" "), int limit = -1,
                      CompareMethod compare = vbBinaryCompare);
// Join of a one-dimensional array (elements converted with CStr).
QString Join(const VBArray& a, const QString& delimiter = QStringLiteral(" "));
QString Join(const QStringList& a, const QString& delimiter = QStringLiteral(" "));
// Replace(expr, find, repl[, start[, count[, compare]]]): the result begins at
// start (the text before start is dropped, as VB does); count -1 = all.
QString Replace(const QString& s, const QString& find, const QString& repl, int start = 1, int count = -1,
                CompareMethod compare = vbBinaryCompare);

QString Space(int n);
QString String(int n, QChar ch);
QString String(int n, int charCode);            // Windows-1252 code
QString String(int n, const QString& first);    // first character of the text
int StrComp(const QString& a, const QString& b, CompareMethod compare = vbBinaryCompare);
QString LCase(const QString& s);
QString UCase(const QString& s);
inline int Len(const QString& s) { return int(s.size()); }
int Asc(const QString& s);      // Windows-1252 code of the first character ("?" = 63 outside it)
int AscW(const QString& s);
QString Chr(int code);          // 0..255 in Windows-1252
QString ChrW(int code);
QString StrReverse(const QString& s);
// A file name split at its last "." (ext empty and base the whole name
// when there is none).
void SplitAtLastDot(const QString& name, QString& base, QString& ext);

// Windows-1252: characters outside the code page become "?".
QByteArray ToCp1252(const QString& s);
QString FromCp1252(const QByteArray& b);
// Bytes of a text file: UTF-8 when valid, else Windows-1252.
QString DecodeText(const QByteArray& b);

}  // namespace VB
