// The instrument calibration engine.
#pragma once

#include "interface/generated/clsInstrCalib.h"

class clsInstrCalib : public _clsInstrCalib {
public:
    clsInstrCalib();
    ~clsInstrCalib() override;
};
