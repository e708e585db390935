// The surge test engine.
#pragma once

#include "interface/generated/clsTestSurge.h"

class clsTestSurge : public _clsTestSurge {
public:
    clsTestSurge();
    ~clsTestSurge() override;
};
