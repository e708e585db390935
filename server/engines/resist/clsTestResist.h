// The thermal resistance test engine.
#pragma once

#include "interface/generated/clsTestResist.h"

class clsTestResist : public _clsTestResist {
public:
    clsTestResist();
    ~clsTestResist() override;
};
