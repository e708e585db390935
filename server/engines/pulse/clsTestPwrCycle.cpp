#include "server/engines/pulse/clsTestPwrCycle.h"

clsTestPwrCycle::clsTestPwrCycle() = default;
clsTestPwrCycle::~clsTestPwrCycle() = default;
