// "Junction Calibration - Data Collection": watches a K-factor calibration that
// the server's calibration engine runs in the oil bath or oven. Live bath
// temperature, next target, points and channel voltages; the fit of every
// channel after each point; Stop, Edit of a channel's calibration file and the
// graph of chosen positions.
//
// Every way the run ends or the page is left switches the heater relay off:
// the engine does so only at the end of a run it started. A stop whose end the
// engine has not confirmed keeps the page stopping (no Home, Back or Graph)
// until the engine's Abort or Completed arrives or a Progress was cancelled.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestCalib.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/heating/modJcnCalibPages.h"

class CheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class SSDBGrid;
class SonicClickButton;

class frmJunctionCalibRun : public Form {
    Q_OBJECT
public:
    static frmJunctionCalibRun& Instance();
    explicit frmJunctionCalibRun(QWidget* parent = nullptr);
    ~frmJunctionCalibRun() override;

    bool OKtoStopCalibrating();
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    bool IsRunning() const { return mRunning; }
    bool IsStopping() const { return mStopping; }
    int PointCount() const { return mPointCount; }

    QGroupBox* Frame1 = nullptr;
    QLabel* LabelBathTemp = nullptr;
    QLabel* LabelBathTempField = nullptr;
    QLabel* LabelNextDataTakenAtField = nullptr;
    QLabel* LabelDataPtsField = nullptr;
    QLabel* LabelCalTempRange = nullptr;
    QGroupBox* FrameSenseChannels1 = nullptr;
    ControlArray<QLabel> LabelCh{QStringLiteral("LabelCh")};
    ControlArray<QLabel> LabelChVoltage{QStringLiteral("LabelChVoltage")};
    SSDBGrid* SSDBGrid1 = nullptr;
    QFrame* FrameCalibGraphs = nullptr;
    ControlArray<CheckBox> CheckGraph{QStringLiteral("CheckGraph")};
    ControlArray<SonicClickButton> SonicClickEditBtn{QStringLiteral("SonicClickEditBtn")};
    SonicClickButton* SonicClickGraphBtn = nullptr;
    SonicClickButton* SonicClickStopBtn = nullptr;
    QLabel* LabelErrorMessage = nullptr;
    QLabel* LabelCalibProgress = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;

    // The engine's events, as its sink receives them.
    void mTestCalib_Progress(Variant& updateInfo, bool& bCancel, bool& bComplete) { OnProgress(updateInfo, bCancel, bComplete); }
    QString StatusText() const;

    void StopClick();
    void GraphClick();
    void EditClick(int index);
    void LeaveRunPage(bool home);

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void SetUpPage();
    // "Calibration Range:": the turn-off and the end temperature of the parameters.
    void ShowCalRange(const Variant& params);
    void StartCalibration();
    void StopCalibration();
    void ShowCalibrationStopped();
    void ShowCalibrationCompleted();
    void LayoutChannelRows(bool enable);
    void AppendStatusLine(const QString& msg);
    void HeaterOff();
    void EndStopping();
    bool RefuseWhileStopping();
    int ActiveChannel(int position) const;
    QString ChSetup(int position) const;
    void OnProgress(Variant& updateInfo, bool& bCancel, bool& bComplete);
    void OnCompleted(bool bCanceled);
    void OnAbort(QString& errmsg);
    void OnInfoBox(QString& errmsg);
    void GridRowLoaded(int bookmark);

    modJcnCalibPages::PageFrame mFrame;
    Rpc::WithEvents<_clsTestCalib> mTestCalib;
    bool mRunning = false;
    bool mStopping = false;
    bool mStarting = false;
    bool mEndedWhileStarting = false;
    // The calibration range shown is read from the server's parameters when
    // the engine may have moved its end (the run's first event, a message of
    // the engine, a new target temperature), not on every event.
    bool mRangeStale = true;
    Variant mShownTarget;
    int mPointCount = 0;
    Variant mSetupParams;
    Variant mChSetups;
    bool mIsBath = false;
    bool mInitOnActivate = true;
};
