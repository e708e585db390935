// The reader of stored thermal-resistance result files: the file's test
// blocks with their header values and channel rows, its lines with a detail
// marker, or its lines with one data record per channel row; directly
// (GetRecords) or as a task whose answer comes with Completed.
#pragma once

#include "interface/generated/clsTestDb.h"
#include "platform/clock/Ticker.h"

#include <QStringList>

class clsTestDb : public _clsTestDb {
public:
    clsTestDb();
    ~clsTestDb() override;

    bool GetRecords(const QString& fname, int16_t rectype, Variant& recData) override;
    bool ParseDetail(Variant& currLine, Variant& detailRec) override;
    void Run(int16_t taskType, const Variant& indata) override;

    // The records of the lines of a file (as GetRecords reads them from the
    // resistance folder); false on a read fault. For tests and fuzzing.
    static bool RecordsOfLines(const QStringList& lines, int16_t rectype, Variant& recData);

private:
    void mwTicker_Tick();

    Ticker mwTicker;
    int16_t mTaskType = 0;
    Variant mRequest;
    bool mRunning = false;
};
