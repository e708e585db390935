// Small shared text routines of the test server: the sense-current text of
// the data-file headers, the data-file suffix rule, name and path pieces,
// number texts for data-file columns, a logarithmically spaced value list,
// the special-folder lookup, the file-exists test and the DMA-failure text.
#pragma once

#include "server/io/numeric/modNumText.h"

#include "common/Variant.h"

#include <QString>
#include <cstdint>

namespace modNumeric {

// The selected sense current with its unit ("2.500 mA", "500 uA", "1.25A").
QString SenseCurrentText();
// What follows "@:" in text (empty when there is none); SetupVals 11 := its
// leading number. A text ending in "@:" raises error 5.
QString ParseAdjSenseCurrent(QString& text);
// The data-file name with the suffix of its test type ("_Res.txt" for
// resistance, "_Pul.txt", "_HtgChar.txt", "_PCyc.txt"; none for the others).
QString AddDataFileSuffix(int32_t testType, const QString& name);
// True when the trimmed text ends with suffix (case ignored); stem gets the
// text before it. An empty suffix never matches.
bool EndsWithSuffix(const QString& text, const QString& suffix, QString& stem);
// The text before the last occurrence of find (case ignored); the text
// unchanged when find does not occur, the trimmed text when either is blank.
QString StripAfterLast(const QString& text, const QString& find);
// The text after the last backslash.
QString GetFileNamePart(const QString& path);
// The text after the first "." of the trimmed text.
QString GetTextAfterDot(const QString& text);
// "1" + yy + mm + dd of today.
QString GetDateCode();
// The largest whole number not above value (a Double).
Variant FloorVal(const Variant& value);
// values(0 .. count): first, first x q, ... up to last, q = 10^(1 / (perDecade
// - 1)), each cut to two significant digits. Raises error 5 for values that
// give no series (first or last not above 0, perDecade 1).
void MakeLogSpacedArray(VBArray& values, double first, double last, double perDecade);
// Six-character column text of a number with the given significant digits
// ("  0   " for magnitudes below 0.0001). A text that would be longer gives
// up decimals; negative numbers keep their sign.
QString FormatFixedWidth(const Variant& value, int16_t digits);
// The path of a shell folder number; raises error 513 (source "SpecialFolder")
// when there is none.
QString SpecialFolder(int32_t& folderId);
// True when path names an existing file (letter case ignored).
bool FileExists(const QString& path);
// Switches the analyzer supplies off, logs the DMA-failure text and returns it.
QString DmaFailureMsg();

}  // namespace modNumeric
