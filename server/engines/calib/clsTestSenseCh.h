// The sense-channel monitor.
#pragma once

#include "interface/generated/clsTestSenseCh.h"

class clsTestSenseCh : public _clsTestSenseCh {
public:
    clsTestSenseCh();
    ~clsTestSenseCh() override;
};
