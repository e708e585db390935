// Thermal simulations of an RC model: square-wave peak impedances by cycle
// period or pulse duration, and the cycle-by-cycle peaks of an arbitrary
// power waveform. GenerateWaveSimulation runs the simulation inside the call,
// raising ProgressData from there and serving AbortRun at every progress poll.
#pragma once

#include "interface/generated/clsSimul.h"

class clsSimul : public _clsSimul {
public:
    clsSimul();
    ~clsSimul() override;

    void AbortRun() override;
    bool RUNNING() override;
    void GenerateWaveSimulation(Variant& indata, Variant& retData) override;
    QString GetTaskInfo(int16_t& simType) override;
    void GetGraphData(Variant& indata, Variant& retData) override;

    // Callbacks of the model engine while this object is its simulation task.
    bool GetAbortFlag() const { return mAbort; }
    bool RaiseUserMsgCb(const QString& msg);
    bool RaiseProgressDataCb(const Variant& updateInfo);

private:
    bool mAbort = false;
    bool mRunning = false;
};
