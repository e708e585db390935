// The hidden server form: never shown, it owns the controls the whole server
// shares: the timer the power-cycling engine ages by and the one serial-port
// control of all serial devices; its two labels are plain state.
#pragma once

#include "platform/clock/Ticker.h"

#include "platform/serial/MSComm.h"
#include <QString>

class frmTestMgr {
public:
    frmTestMgr();
    ~frmTestMgr();

    // Load: sets the labels; the form stays invisible.
    void Load();
    void Unload();
    bool Loaded() const { return mLoaded; }

    const QString Caption = QStringLiteral("Thermal Test Manager");
    Ticker Timer1;
    MSComm MSComm1;
    QString lblAIData;
    QString lblErrMsg;

private:
    bool mLoaded = false;
};
