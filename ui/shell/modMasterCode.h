// The master code of the options password: a four-digit code of the
// installation that opens the system options whatever the system password.
// It is kept only as a salted PBKDF2-SHA256 hash in MasterCode.dat of the
// program folder, never in the clear, and is never logged or shown.
//
// Wrong entries on the password page are counted: three are allowed, then
// each further entry must wait 30 s, doubling after every further failure up
// to one hour. A correct entry resets the count.
#pragma once

#include <QString>

namespace modMasterCode {

// The hash file's path (gProgramDir + "MasterCode.dat").
QString FilePath();
// True when `entry` is the installation's master code (exactly four digits).
bool Matches(const QString& entry);
// Writes the hash of a four-digit code (the installation's step); False for
// anything but four digits or a file that cannot be written.
bool Store(const QString& code, const QString& path = QString());

// Entry throttle.
// Seconds the next entry must still wait (0 when it may be tried now).
int SecondsToWait();
void RecordFailure();
void RecordSuccess();
// Back to no failures (tests).
void ResetThrottle();

} // namespace modMasterCode
