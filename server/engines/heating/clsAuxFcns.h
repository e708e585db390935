// The auxiliary tasks: the thermocouple logger (a task: Run arms the Ticker,
// the tick runs the whole log), the review of a log file, the resistances of
// the network equivalent to a thermal superposition matrix, and the
// pass-through of the client's radiometer commands.
#pragma once

#include "interface/generated/clsAuxFcns.h"
#include "platform/clock/Ticker.h"

#include <QString>

class clsAuxFcns : public _clsAuxFcns {
public:
    clsAuxFcns();
    ~clsAuxFcns() override;

    void GetResistMatrix(Variant& indata, Variant& outData, Variant& errmsg) override;
    void Run(Variant& runInfo) override;
    void AbortRun() override;
    bool RUNNING() override;
    void Review(const QString& sFName, Variant& outData) override;
    // Hands one command to the server's radiometer window.
    void RunSpectriLightTestForm(VBArray& retCode) override;

    // The log file text as ParseTcLogData reads it (data as Review returns
    // it, errText empty on success); for tests and fuzzing.
    static void ParseTcLogText(const QString& name, const QStringList& lines, Variant& data, QString& errText);
    // The network resistances of a superposition matrix; empty text on success.
    static QString GetNetworkResistances(const Variant& indata, Variant& outData);

private:
    void mwTicker_Tick();
    void RunLogger();

    Ticker mwTicker;
    Variant mRequest;
    bool mAbort = false;
    bool mRunning = false;
};
