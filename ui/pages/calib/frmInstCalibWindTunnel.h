// "Instrument Calibration - Wind Tunnel": the two-point air-speed calibration
// of the wind tunnel. The engine commands the tunnel to 150 and then 700 LFPM,
// the operator types the reference instrument's reading of each, and Save has
// the engine compute and store the new slope and offset of the tunnel's speed
// command; Alt+F10 resets them to 0.01 and 0.05.
//
// Each command goes to the engine only after the previous one's Completed
// (the engine ignores a Run while one is active), and the engine's messages
// show in LabelErrMsg, so no command is lost without a word.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsInstrCalib.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

class QGroupBox;
class QLabel;
class RichTextBox;
class SonicClickButton;
class TextBox;

class frmInstCalibWindTunnel : public Form {
    Q_OBJECT
public:
    static frmInstCalibWindTunnel& Instance();
    static bool Exists();
    explicit frmInstCalibWindTunnel(QWidget* parent = nullptr);
    ~frmInstCalibWindTunnel() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    void BeginClick();
    void CalibrateClick();
    void SaveClick();
    void CancelClick();
    void BackClick();
    void HomeClick();
    void ResetScaleFactors();

    bool Saved() const { return mSaved; }
    int SpeedIndex() const { return mSpeedIndex; }
    bool RunPending() const { return mRunPending; }

    void mInstrCalib_Completed(bool bCanceled);
    void mInstrCalib_UserMsg(QString& msg);

    QLabel* LabelBanner = nullptr;
    QWidget* FrameMain = nullptr;
    QGroupBox* FrameSelSpeeds = nullptr;
    QLabel* LabelLowFlow = nullptr;
    QLabel* LabelLowSpeedValue = nullptr;
    QLabel* LabelLowFlowUnits = nullptr;
    QLabel* LabelHighFlow = nullptr;
    QLabel* LabelHiSpeedValue = nullptr;
    QLabel* LabelHighFlowUnits = nullptr;
    QLabel* LabelCmdSpeed = nullptr;
    QLabel* LabelCmdSpeedFld = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelActualV = nullptr;
    TextBox* TextActualLFPM = nullptr;
    QLabel* LabelActualFlowFld = nullptr;
    QLabel* LabelErrMsg = nullptr;
    RichTextBox* RichTextBoxCalInstr = nullptr;
    SonicClickButton* SonicClickBeginBtn = nullptr;
    SonicClickButton* SonicClickCalibrateBtn = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    modPageFrame::Banner Banner;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void ResetWindPage();
    void SetupWindCmd();
    bool SendRun(const Variant& params);
    void ShowError(const QString& text);
    bool ConfirmQuit();
    void Leave(bool home);

    Rpc::WithEvents<_clsInstrCalib> mInstrCalib;
    bool mBusy = false;
    int16_t mCalMode = 1;
    int16_t mCalCmd = 15;
    QString mInstrDoc;
    QString mRecordDoc;
    int16_t mSpeedIndex = 0;
    bool mSaved = false;
    // A Run went out and its Completed has not come yet.
    bool mRunPending = false;
    double mLowActual = 0.0;
};
