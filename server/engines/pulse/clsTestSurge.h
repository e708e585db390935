// The surge test engine: a series of current surges into one device, each
// followed by a steady current until the next, one data row per surge. One
// surge per tick of the one-shot Ticker, which re-arms itself for the next.
#pragma once

#include "interface/generated/clsTestSurge.h"
#include "platform/clock/Ticker.h"

#include <cstdint>

class clsTestSurge : public _clsTestSurge {
public:
    clsTestSurge();
    ~clsTestSurge() override;

    bool RUNNING() override;
    void AbortRun() override;
    void CheckPulseParams(QString& msg, float& PulseMagnitude) override;
    void InitSurge() override;
    void Run(QString& DevID) override;
    bool AbortFlag() override;
    bool PowerStart() override;
    void PowerFinish() override;

    // The surge data file of the series (full path), for tests.
    QString DataFilePath() const;

private:
    enum class Ending { None, Completed, Stopped, Aborted };
    void mwTicker_Tick();
    // A write to the analyzer that failed in this surge or steady phase:
    // told (unless told already holds it), the analyzer safe; true then.
    bool EndsOnWriteFailure(const QString& told);
    // The steady current until the next surge; false when aborted.
    bool SteadyPhase();
    bool ReportProgress(float amps, float watts);
    void GetSurgeSSpower(float& amps, float& watts);
    void WriteSurgeData(float power);
    void WriteHeader(QString& msg);
    void End(Ending how, Variant& testInfo);

    bool mAbort = false;
    bool mRunning = false;
    QString mDevId;
    int32_t mSeries = 0;
    QString mFolder;          // the system's spelling, ends in "\"
    int16_t mCount = 0;       // surges done in this series
    int16_t mFailedSurges = 0;   // surges in a row that did not fire or took no power
    static constexpr int16_t kMaxFailedSurges = 3;
    int16_t mNumSurges = 0, mInterval = 0;
    float mSteadyAmps = 0.0f;
    int16_t mTimeLeft = 0;
    QString mPowerText, mSteadyText;
    Ticker mwTicker;
};
