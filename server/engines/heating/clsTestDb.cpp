#include "server/engines/heating/clsTestDb.h"

clsTestDb::clsTestDb() = default;
clsTestDb::~clsTestDb() = default;
