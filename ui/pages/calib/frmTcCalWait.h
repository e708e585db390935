// The warm-up dialogs of a thermocouple calibration: "Starting Tc
// Calibration" holds the engine's run (which waits inside its event) for the
// 3-minute settling of the thermocouple amplifiers, on the program's clock.
// frmTcCalWait counts down at once (automatic calibrator); frmTcCalWaitMan
// first gives the manual connection steps and counts down after Continue.
// Abort, and the window's close box, end the wait with the cancel flag set.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

#include <QString>

class QLabel;

namespace modTcCalWait {
// Seconds of the warm-up.
constexpr int kWarmUpSeconds = 180;
// "Warm-up Left:   " + minutes ("#": nothing for 0) + ":" + seconds ("00").
QString CountdownText(int secondsLeft);
// The port letter of a thermocouple port: 1 "r", 2 "s", 3 "t".
QString PortLetter(int tcChan);
}  // namespace modTcCalWait

class frmTcCalWait : public Form {
    Q_OBJECT
public:
    static frmTcCalWait& Instance();
    static bool Exists();
    explicit frmTcCalWait(QWidget* parent = nullptr);
    ~frmTcCalWait() override;

    bool IsCanceled() const { return mCanceled; }
    bool IsWaiting() const { return mWaiting; }
    void AbortClick() { mWaiting = false; }

    QLabel* Label1 = nullptr;
    QLabel* lblTimeLeft = nullptr;
    QLabel* lblSaveOrNot = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;

protected:
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    void RunCountdown();

    int32_t mEndTime = 0;
    bool mWaiting = false;
    bool mCanceled = true;
    bool mFinishing = false;
};

class frmTcCalWaitMan : public Form {
    Q_OBJECT
public:
    static frmTcCalWaitMan& Instance();
    static bool Exists();
    explicit frmTcCalWaitMan(QWidget* parent = nullptr);
    ~frmTcCalWaitMan() override;

    void SetTcChan(int16_t tcChan) { mTcChan = tcChan; }
    bool IsCanceled() const { return mCanceled; }
    bool IsWaiting() const { return mWaiting; }
    bool Started() const { return mStarted; }
    void ContinueClick();
    void AbortClick() { mWaiting = false; }

    QLabel* Label1 = nullptr;
    QLabel* lblTimeLeft = nullptr;
    ControlArray<QLabel> LabInstr{QStringLiteral("LabInstr")};
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClick1Abort = nullptr;

protected:
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    void RunManualWait();

    int16_t mTcChan = 1;
    bool mStarted = false;
    int32_t mEndTime = 0;
    bool mWaiting = false;
    bool mCanceled = true;
    bool mFinishing = false;
};
