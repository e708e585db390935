// Header blocks of the text data files and their spreadsheet companions.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace modDataHdrs {

// What the heating characterization hands the header (its own state).
struct HeatingHdrInfo {
    bool hcAfterRt = false;   // run after a thermal resistance test
    float rtPower = 0.0f;     // the power that test handed over, W
    float recal = 0.0f;       // recal value of the active channel, degC
    int reviewMode = 0;       // 1 = review of a stored heating data file
};
// Supplied by the heating engine; without it the defaults above.
std::function<HeatingHdrInfo()>& HeatingHdrHook();
// Supplied by the accessory layer: the high-current sense source is in use.
std::function<bool()>& HighSenseSourceActiveHook();

// Writes the header of the current test type to path (appended, or a new
// file with bNewFile). Nothing is written when any line fails.
bool WriteDataHdrs(QString& path, bool bNewFile, bool& fileOpened, QString& errmsg);
// The header lines of the current test type, with the lines that go to the
// companion (split at "|"); false with errmsg for an unknown test type.
bool BuildDataHdrs(const QString& path, QStringList& lines, QList<QStringList>& companion, QString& errmsg);
// The three heating lines of the stored heating data file of a review file.
bool ReadHtgDataHdr(QString& fileName, QStringList& lines);
// The sense current of the current setup in mA, as text.
QString SenseCurrentMAStr();

} // namespace modDataHdrs
