#include "server/engines/pulse/clsTestSurge.h"

clsTestSurge::clsTestSurge() = default;
clsTestSurge::~clsTestSurge() = default;
