// The junction (K-factor) calibration engine.
#pragma once

#include "interface/generated/clsTestCalib.h"

class clsTestCalib : public _clsTestCalib {
public:
    clsTestCalib();
    ~clsTestCalib() override;
};
