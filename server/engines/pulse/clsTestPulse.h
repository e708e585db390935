// The power pulse test engine.
#pragma once

#include "interface/generated/clsTestPulse.h"

class clsTestPulse : public _clsTestPulse {
public:
    clsTestPulse();
    ~clsTestPulse() override;
};
