// The computer's print and file shares while Quorvane runs: counted for the
// share reminder, deleted at the first activation of the main page when the
// settings say so, and created again when the program ends.
//
// Before any share is deleted, the deleted shares are written to
// DeletedShares.ini in the base folder (readable by the user only), so a
// program that dies before its end loses none: the next start creates them
// again from that record (RestoreRecordedShares) and removes it.
#pragma once

#include "platform/shares/Shares.h"

#include <QList>
#include <QString>

namespace modNet {

// Lists the shares again; nPrint and nFile are the print and disk shares;
// the result counts every accepted share (names "PRINTER$" and empty ones
// are not counted).
short CountShares(short& nPrint, short& nFile);
void DeleteShares(bool killPrint, bool killFile);
void RestoreShares(bool killPrint, bool killFile);
// At start-up: creates the shares a record of an earlier run still holds.
void RestoreRecordedShares();

// The record's path.
QString RecordPath();
// The share table of the last listing (tests).
QList<Shares::Share> ShareTable();
// Forgets the table (tests).
void ResetForTests();

} // namespace modNet
