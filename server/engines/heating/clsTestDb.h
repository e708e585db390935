// The reader of stored result files.
#pragma once

#include "interface/generated/clsTestDb.h"

class clsTestDb : public _clsTestDb {
public:
    clsTestDb();
    ~clsTestDb() override;
};
