// "Surge Batch Test": the operator places a part, keeps or types its device
// ID and presses Begin Test; the server's surge engine gives the part its
// surges with the steady current between them. The page shows the countdown
// to the next surge, the surges done, the steady current and power, the
// result, the parts tested, and proposes the next device ID. Each activation
// starts a new data file on the server and powers the analyzer.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestSurge.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;

class frmSurgeBatchTestRun : public Form {
    Q_OBJECT
public:
    explicit frmSurgeBatchTestRun(QWidget* parent = nullptr);
    ~frmSurgeBatchTestRun() override;
    static frmSurgeBatchTestRun& Instance();
    static bool Exists();

    void BeginTest_Click();
    void StopTest_Click();
    void Home_Click();
    void Back_Click();

    // What the page holds (tests read these).
    bool Running() const { return bRunning; }
    bool PowerOn() const { return bPowerOn; }
    int PartsTested() const { return mPartsTested; }
    QColor MessageColour() const;

    // The engine's events, as the sink delivers them.
    void OnProgress(Variant& updateInfo, bool& bCancel);
    void OnUserMsg(QString& msg);
    void OnCompleted(bool bCanceled, Variant& testInfo);
    void OnAborted(const QString& errmsg);

    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* LabelTimeToSurge0 = nullptr;
    QLabel* LabelTimeToSurgeFld = nullptr;
    QLabel* LabelSurgeIntervalUnits = nullptr;
    QLabel* LabelTimeToSurge1 = nullptr;
    QLabel* LabelSsCurrPow = nullptr;
    QLabel* LabelNumSurgesCompleted = nullptr;
    QLabel* LabelNumSurgesCompletedFld = nullptr;
    QLabel* LabelNumParts = nullptr;
    QLabel* LabelNumPartsFld = nullptr;
    QLabel* Label1 = nullptr;
    TextBox* TxtBoxDevId = nullptr;
    QLabel* LabelTestMsg = nullptr;
    SonicClickButton* SonicClickBeginTestBtn = nullptr;
    SonicClickButton* SonicClickStopTestBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyPress(int& KeyAscii) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void SetIdleButtons(bool idle);
    void EnableTimeToSurge(bool enable);
    bool ConfirmStopTest();
    void SetMessage(const QString& text, const QColor& colour);
    void LeavePage(bool home);

    Rpc::WithEvents<_clsTestSurge> mTestSurge;
    bool bRunning = false;
    bool bPowerOn = false;
    bool bPowerStartNeeded = false;
    // Stop was answered Yes: the engine's Aborted ends the run.
    bool bStopping = false;
    int mPartsTested = 0;
    Variant mSurgeNum, mSurgeCount;
};
