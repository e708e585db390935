// Server start-up: tables, folders, the system parameter file, defaults and
// the data-acquisition board.
#pragma once

#include <QString>

namespace modGlobals {

bool InitSystem(QString& errmsg);
bool DefineDisk(QString& errmsg);
// Takes this server's claim on the analyzer (a lock in the all-users data
// folder); false, with the reason in errmsg, when another program holds it
// or the lock cannot be taken.
bool ClaimAnalyzer(QString& errmsg);
// The text of a start-up refused because another server owns the analyzer.
inline const QString kAnalyzerInUseMsg =
    QStringLiteral("The analyzer is in use by another program. Quorvane is terminating.");
void InitGlobals();
// True on the platforms the beeps are made for (always here).
bool GetOSVersion();

} // namespace modGlobals
