// "Junction Calibration - Setup": the channels that carry a device (live
// voltages from the server's sense-channel monitor), a setup name per chosen
// channel, the sense current (optionally from the high-sense source), oil bath
// or oven and the maximum temperature; Begin Calibration hands the set-up to
// the calibration engine and opens the run page.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestCalib.h"
#include "interface/generated/clsTestSenseCh.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/heating/modJcnCalibPages.h"

#include <memory>

class CheckBox;
class OptionButton;
class QGroupBox;
class QLabel;
class QTimer;
class SonicClickButton;
class TextBox;
class UpDown;

class frmJunctionCalibSetup : public Form {
    Q_OBJECT
public:
    static frmJunctionCalibSetup& Instance();
    explicit frmJunctionCalibSetup(QWidget* parent = nullptr);
    ~frmJunctionCalibSetup() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;
    // Oil bath (index 0) or oven (index 1); the run page and its prompt read index 0.
    bool BathSelected() const;
    bool MonitorRunning() const { return mMonitorRunning; }
    // The set-up record last handed to the engine (1..7 by SetupFldsCalib).
    const Variant& LastSetup() const { return mLastSetup; }

    // Controls (objectName = control name).
    ControlArray<QLabel> lblChSetup{QStringLiteral("lblChSetup")};
    ControlArray<TextBox> txtBoxChSetup{QStringLiteral("txtBoxChSetup")};
    ControlArray<CheckBox> CheckSenseChannel{QStringLiteral("CheckSenseChannel")};
    ControlArray<QLabel> LabelChVoltage{QStringLiteral("LabelChVoltage")};
    ControlArray<OptionButton> SenseCurrent{QStringLiteral("SenseCurrent")};
    ControlArray<OptionButton> CalibType{QStringLiteral("CalibType")};
    QGroupBox* frmChSetup = nullptr;
    QGroupBox* FrameSenseVoltages = nullptr;
    QGroupBox* FrameSenseCurrent = nullptr;
    QGroupBox* FrameCalibType = nullptr;
    QGroupBox* FrameBathTemp = nullptr;
    CheckBox* HiSenseChk = nullptr;
    QLabel* LabStart = nullptr;
    TextBox* LabStartTemp = nullptr;
    QLabel* LabStartC = nullptr;
    UpDown* UpDownStartTemp = nullptr;
    QLabel* LabelBathTempField = nullptr;
    QLabel* lblTempUnits = nullptr;
    QLabel* LabelMessage = nullptr;
    SonicClickButton* SonicClickBeginCalibrationBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    QTimer* timerHelp = nullptr;

    void BeginCalibration();
    void Home();
    void Back();
    void Help();

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void DisableSetupControls(bool fromMain);
    void ResetSetupControls();
    void EnableEnvControls(bool on);
    void OnSetupNameChanged(const QString& text);
    bool AnyNamedChannel() const;
    void UpdateBeginButton();
    void CalibTypeClick(int index);
    void SenseCurrentClick(int index);
    void SelectFirstSenseCurrent();
    void SetHiSenseMode(bool on);
    void HiSenseChkClick();
    void CheckSenseChannelClick(int index);
    bool ValidateAndStart();
    bool BuildCalibSetup();
    void SetSenseParams(int16_t code);
    void StartMonitor();
    void StopMonitorAndWait();
    void MonitorProgress(Variant& updateInfo, bool& bCancel);
    void TimerHelpTick();

    modJcnCalibPages::PageFrame mFrame;
    std::shared_ptr<_clsTestCalib> mTestCalib;
    Rpc::WithEvents<_clsTestSenseCh> mTestSenseCh;
    bool mMonitorRunning = false;
    bool mEnvEnabled = false;
    bool mHiSenseBusy = false;
    Variant mLastSetup;
};
