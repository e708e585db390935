// Server start-up: tables, folders, the system parameter file, defaults and
// the data-acquisition board.
#pragma once

#include <QString>

namespace modGlobals {

bool InitSystem(QString& errmsg);
bool DefineDisk(QString& errmsg);
void InitGlobals();
// True on the platforms the beeps are made for (always here).
bool GetOSVersion();

} // namespace modGlobals
