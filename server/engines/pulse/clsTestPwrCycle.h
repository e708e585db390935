// The power cycling engine.
#pragma once

#include "interface/generated/clsTestPwrCycle.h"

class clsTestPwrCycle : public _clsTestPwrCycle {
public:
    clsTestPwrCycle();
    ~clsTestPwrCycle() override;
};
