// "Power Cycler Test Conditions": the second page of a power-cycling life
// test. The operator ticks the active ports, defines one power cycle (heating
// current and voltage, ON duration, duty cycle, chiller set point) and the
// data collection (evaluation interval, end-of-life limit, HC threshold);
// the page shows the power, period, OFF time and cycles per interval. A
// resumed test keeps its power-cycle definition; its ports are replaced
// through the condition-edit dialog. Continue checks everything, saves the
// conditions and opens the recalibration page.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

class CheckBox;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;

class frmPwrCycTestCond : public Form {
    Q_OBJECT
public:
    explicit frmPwrCycTestCond(QWidget* parent = nullptr);
    ~frmPwrCycTestCond() override;
    static frmPwrCycTestCond& Instance();
    static bool Exists();

    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameSenseChannels = nullptr;
    ControlArray<CheckBox> CheckChannel{QStringLiteral("CheckChannel")};
    ControlArray<QLabel> LabUnit{QStringLiteral("LabUnit")};
    ControlArray<QLabel> ChLabel{QStringLiteral("ChLabel")};
    QGroupBox* FrPwrCycDefintion = nullptr;
    TextBox* BoxHeatI = nullptr;
    TextBox* BoxDevHeatV = nullptr;
    TextBox* BoxDevPower = nullptr;
    TextBox* BoxTon = nullptr;
    UpDown* UpDownTon = nullptr;
    ControlArray<QLabel> LabelTestLimit{QStringLiteral("LabelTestLimit")};
    TextBox* BoxDC = nullptr;
    UpDown* UpDownDutyCycle = nullptr;
    TextBox* BoxPwrCycPeriod = nullptr;
    TextBox* BoxToff = nullptr;
    TextBox* BoxChillerSetPt = nullptr;
    UpDown* UpDownSetPt = nullptr;
    QGroupBox* frameLifeTesting = nullptr;
    TextBox* BoxEvalInt = nullptr;
    UpDown* UpDownTestInterval = nullptr;
    TextBox* BoxPwrCycPerInterval = nullptr;
    TextBox* BoxZrelLim = nullptr;
    UpDown* UpDownZrelLim = nullptr;
    TextBox* BoxHcRel = nullptr;
    UpDown* UpDownHcRel = nullptr;
    SonicClickButton* SonicClickEditPorts = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    void Continue_Click();
    void EditPorts_Click();
    void Home_Click();
    void Back_Click();

    // The step (ms) of the ON-duration up-down for a value in ms.
    static int OnTimeStep(int ms);
    // The ON duration text of a value in ms at a step.
    static QString OnTimeText(int ms, int step);
    // Whether n cycles of period P (s) in an interval of minutes are whole
    // within 2 %.
    static bool CyclesAreInteger(double intervalMinutes, double periodSeconds);
    bool CyclesPerIntervalIsInteger() const;
    int OnTimeStepNow() const { return mOnTimeStep; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void UpdateHeatingPower();
    void InitOnTimeControl();
    void ApplyOnTimeStep();
    void ShowOnTime(int ms);
    void DutyCycleChanged();
    void UpdateCycleTiming();
    void UpdateCyclesPerInterval();
    bool AnyPortSelected() const;
    void SyncPortSelection(bool bToPage);
    void SyncSinglePort(bool bToPage);
    bool SyncConditions(bool bToPage);
    bool CheckZrelLimit();
    // The first box of the definition or the data collection left empty is
    // asked for ("Bad Parameter Selection"); false when one was.
    bool RefuseEmptyBox();
    bool CheckHeatingBoxes();

    int mOnTimeStep = 100;
    bool mbFilling = false;
    bool mbSkipActivate = false;
    // The texts the boxes showed when the page was filled: a box the
    // operator left alone keeps its field as stored, decimals and all.
    QString mShownHeatI, mShownTon;
};
