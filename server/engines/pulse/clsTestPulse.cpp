#include "server/engines/pulse/clsTestPulse.h"

clsTestPulse::clsTestPulse() = default;
clsTestPulse::~clsTestPulse() = default;
