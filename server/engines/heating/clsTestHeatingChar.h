// The heating characterization engine.
#pragma once

#include "interface/generated/clsTestHeatingChar.h"

class clsTestHeatingChar : public _clsTestHeatingChar {
public:
    clsTestHeatingChar();
    ~clsTestHeatingChar() override;
};
