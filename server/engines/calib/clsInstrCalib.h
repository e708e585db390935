// The instrument calibration engine: calibrates and verifies the analyzer's
// V and I port voltage and current sensing, the booster current, the
// autocurrent alignment, the sense channels, the thermocouple ports and the
// wind tunnel's air flow, writes the verification report and the calibration
// certificate, and drives the calibrator-certification outputs. Each command
// runs inside the one tick of its Ticker after Run.
#pragma once

#include "interface/generated/clsInstrCalib.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Ticker.h"
#include "server/engines/calib/modTcCal.h"

#include <array>
#include <cstdint>
#include <vector>

class clsInstrCalib : public _clsInstrCalib {
public:
    clsInstrCalib();
    ~clsInstrCalib() override;

    void Certify(int16_t& taskCode, Variant& indata, Variant& outData) override;
    void GetState(Variant& retData) override;
    void GetStatus(VBArray& retStatus) override;
    void SetUp() override;
    void CmdSetup(Variant& runMode, Variant& data) override;
    void Run(Variant& params) override;
    void AbortRun() override;
    void ExitCalRead() override;
    bool RUNNING() override;
    void StartTcCal() override;
    void SaveSetting(Variant& outData) override;
    void CalibrateSetting(Variant& outData) override;
    void UpdateSetting(Variant& indata, Variant& outData) override;
    QString CalDate() override;
    void WriteCalCert(Variant& indata, Variant& retFile, Variant& RetMsg) override;
    void Cleanup() override;
    bool GetCmdDoc(const Variant& indata, Variant& outData) override;
    // Switches the power stage, the current command and the analyzer supplies
    // off when a certification left them on (its client went away).
    void EndCertification();

private:
    void mwTicker_Tick();
    bool InitRun(QString& msg);
    bool InitCalCmd(QString& msg);
    bool RunCalCmd();
    bool CalReadLoop(bool timed, bool outputsOff, QString& msg);
    bool DoSenseChCal();
    bool DoPreload(bool commanded, QString& text);
    bool DoPreloadCalRead();
    bool DoAcAlign(QString& text);
    bool AcAlignProcess(QString& text);
    bool DoTcCal();
    bool CalibrateTcPort();
    bool AllTcPortsCalibrated() const;
    bool ReadTcAtCalTemp(int16_t ch, float cmdTemp, float& reading, float& deviation, int16_t pt, int16_t port);
    void Progress(int16_t type, VBArray& info);
    void UserMsg(const QString& text);
    bool RunParamsArray(int ub) const;

    Ticker mwTicker;
    int32_t mMode = 0;
    int32_t mCmd = -1;
    Variant mRunMode;
    Variant mParams;
    bool mAbort = false;
    bool mExitRead = false;
    bool mRunning = false;
    // After Completed the tick still shuts the hardware down; a Run arriving
    // then starts once that is done (its caller has seen the last run end).
    bool mWrappingUp = false;
    bool mRunPending = false;
    bool mPendingAbort = false;
    Variant mPendingParams;
    bool mSaveEnabled = false;
    bool mPoweredOn = false;          // this engine switched the analyzer supplies on
    bool mBoosterInUse = false;
    bool mCertOn = false;             // a certification switched the power stage on
    int32_t mCalSerial = 0, mCalCert = 0, mTcSerial = 0, mTcCert = 0;
    bool mDCCheck = false, mRangeShift = false;
    // The updateInfo array of each procedure (0..5).
    VBArray mReadInfo = VBArray::Variants(0, 5);
    VBArray mPreloadInfo = VBArray::Variants(0, 5);
    VBArray mAlignInfo = VBArray::Variants(0, 5);
    // Thermocouple calibration.
    std::vector<modTcCal::TcCalPoint> mTcPoints = std::vector<modTcCal::TcCalPoint>(3);   // records 1..2
    float mTcMeans[4][3] = {};        // [port 1..3][1 before, 2 after]
    std::array<bool, 4> mTcPortDone{};
    bool mTcTypeKnown = false;
};
