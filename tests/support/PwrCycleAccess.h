// Reaches the power cycling engine's judgement of its port recalibrations,
// so that a test can hand it a result it cannot read.
#pragma once

#include "server/engines/pulse/clsTestPwrCycle.h"

struct PwrCycleAccess {
    static QString OffsetRecal(clsTestPwrCycle& e, const VBArray& result) { return e.OffsetRecal(result); }
    static void SetPortActive(clsTestPwrCycle& e, int port, bool active) { e.mPortRecals.at(size_t(port)).active = active; }
};
