// The pages of the program, registered by name as the program starts: the
// shell's, and those of every test area and analysis tool. The program and
// the tests that walk every page share this one list.
#pragma once

#include <QStringList>

class Form;

namespace modProgramPages {

void RegisterPages();
// The program's name, the application's name from its start: the title of
// message boxes that bring none of their own.
inline constexpr const char* kProgramName = "Quorvane";
void NameApplication();
// The names of the registered pages in every registry (the main page's, the
// test areas', the calibration pages'), sorted and without repeats.
QStringList PageNames();
// The registered page of that name, from whichever registry holds it (made
// on first use), or null.
Form* Page(const QString& pageName);

}  // namespace modProgramPages
