// The junction (K-factor) calibration engine. SetUp or SetupParams stores the
// calibration set-up; Run prepares the run and arms the Ticker; the first
// tick runs the whole calibration (heating, then a point at each 5 degC step
// as the oven or bath cools), yielding to the event loop between steps and
// reporting through the events.
#pragma once

#include "interface/generated/clsTestCalib.h"
#include "platform/clock/Ticker.h"

class clsTestCalib : public _clsTestCalib {
public:
    clsTestCalib();
    ~clsTestCalib() override;

    void SetUp(Variant& info, Variant& errmsg) override;
    void Run(QString& errmsg) override;
    void AbortRun() override;
    bool RUNNING() override;
    Variant SetupParams() override;
    void let_SetupParams(const Variant& value) override;
    bool DuvirRelayState() override;
    void let_DuvirRelayState(bool value) override;
    Variant UniqueSetups() override;
    Variant ChSetups() override;
    Variant GetGrData(Variant& selChs, Variant& nMaxPlot) override;
    Variant GetFileData(const QString& calFName, Variant& fileInfo, Variant& selChs, Variant& nMaxPlot) override;

private:
    void mwTicker_Tick();
    void RunLoop();
    void EndRun();

    bool mAbort = false;
    bool mRunning = false;
    Variant mSetup;
    Ticker mwTicker;
};
