// The number locale of the C library in the programs.
//
// QCoreApplication sets every locale category of the C library from the
// environment when it is made (LC_ALL, LC_NUMERIC, LANG). The programs' own
// number texts do not depend on it (common/NumberChars.h), but library calls
// do (printf's "%f", strtod, std::to_string, sscanf, ...): pinning the number
// category to "C" right after the application object is made keeps every
// such call on the point as the decimal mark, whatever the user's number
// format. The other categories (the currency format the start-up checks, the
// character set of file names) stay the user's.
#pragma once

namespace VB {

// Sets the C library's LC_NUMERIC to "C". Called by every program, and every
// test program, right after its QCoreApplication or QApplication is made.
void PinNumberLocale();

}  // namespace VB
