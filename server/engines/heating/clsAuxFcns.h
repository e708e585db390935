// The auxiliary tasks: thermocouple logger, resistance-matrix task and the
// spectroradiometer test commands. The logger and the matrix task are not
// part of this server yet: their members raise a "not available" error.
#pragma once

#include "interface/generated/clsAuxFcns.h"

class clsAuxFcns : public _clsAuxFcns {
public:
    clsAuxFcns();
    ~clsAuxFcns() override;

    void GetResistMatrix(Variant& indata, Variant& outData, Variant& errmsg) override;
    void Run(Variant& runInfo) override;
    void AbortRun() override;
    bool RUNNING() override;
    void Review(const QString& sFName, Variant& outData) override;
    // Carries one command of the client's spectroradiometer test window out.
    void RunSpectriLightTestForm(VBArray& retCode) override;
};
