// Compact RC models: the fit of a compact Foster model to a measured heating
// curve, model curves of a given RC model, the power-cycling estimate and the
// Foster-to-Cauer conversion for the client. Every method computes inside the
// call; the fit raises its progress events from there and serves AbortRun at
// every progress poll.
#pragma once

#include "interface/generated/clsRCModel.h"
#include "server/analysis/modModel.h"

class clsRCModel : public _clsRCModel {
public:
    clsRCModel();
    ~clsRCModel() override;

    void AbortRun() override;
    bool RUNNING() override;
    bool SetUp(QString& DFpathname, QString& RetMsg) override;
    void Run(Variant& indata) override;
    QString TaskInfo() override;
    void GenerateRCModelData(Variant& indata, Variant& retData) override;
    void RunPwrCycWizard(Variant& indata, Variant& retData) override;
    void GetGraphData(Variant& indata, Variant& retData) override;
    void GetCauerForm(Variant& indata, Variant& retData) override;

    // Callbacks of the model engine while this object is its model task.
    bool GetAbortFlag() const { return mAbort; }
    bool RaiseUserMsgCb(const QString& msg);
    bool RaiseProgressDataCb(const Variant& updateInfo);

private:
    modModel::TaskLink Link();
    void Register();

    bool mAbort = false;
    bool mRunning = false;
    int16_t mStages = 0;
};
