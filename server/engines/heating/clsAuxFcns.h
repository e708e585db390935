// The auxiliary tasks: thermocouple logger and resistance-matrix task.
#pragma once

#include "interface/generated/clsAuxFcns.h"

class clsAuxFcns : public _clsAuxFcns {
public:
    clsAuxFcns();
    ~clsAuxFcns() override;
};
