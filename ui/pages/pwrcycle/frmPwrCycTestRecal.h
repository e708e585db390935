// "Power Cycle Test - Device Recalibration": between the test conditions and
// the run. Every active port of the cycler units gets an offset
// recalibration, against a reference thermocouple or from the previous
// recalibration's values; the three thermocouples are watched once a second.
// The offsets stay in the engine; Begin Test makes them the test's values
// and opens the run page.
#pragma once

#include "common/Variant.h"
#include "platform/clock/Ticker.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <memory>

class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class _clsTestPwrCycle;

class frmPwrCycTestRecal : public Form {
    Q_OBJECT
public:
    explicit frmPwrCycTestRecal(QWidget* parent = nullptr);
    ~frmPwrCycTestRecal() override;
    static frmPwrCycTestRecal& Instance();
    static bool Exists();

    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameRecalibrationOptions = nullptr;
    ControlArray<OptionButton> OptionRecalib{QStringLiteral("OptionRecalib")};
    QGroupBox* FrameOptTC = nullptr;
    ControlArray<OptionButton> OptionRecalTC{QStringLiteral("OptionRecalTC")};
    ControlArray<QLabel> LabelRecalTC{QStringLiteral("LabelRecalTC")};
    ControlArray<QLabel> LabelTempC{QStringLiteral("LabelTempC")};
    QGroupBox* FrameOffsetTemp = nullptr;
    ControlArray<MaskEdBox> MaskEdBoxOffsetTemp{QStringLiteral("MaskEdBoxOffsetTemp")};
    ControlArray<QLabel> UnitNum{QStringLiteral("UnitNum")};
    ControlArray<QLabel> DUT{QStringLiteral("DUT")};
    SonicClickButton* SonicClickRecalBtn = nullptr;
    SonicClickButton* SonicClickRepeatRecalBtn = nullptr;
    SonicClickButton* SonicClickBeginTestBtn = nullptr;
    QLabel* imgNoDCCheck = nullptr;
    QLabel* LabelError = nullptr;
    Ticker TimerTc;

    void Recal_Click();
    void RepeatRecal_Click();
    void BeginTest_Click();
    void Home_Click();
    void Back_Click();
    void TimerTc_Timer();

    // The back colour of an offset box showing value (an active port).
    static int OffsetColour(float value);
    // Shows recalibration values as the engine returns them (element p the
    // offset of port p) in the boxes of the active ports.
    void ShowRecalValues(const Variant& values);

    int RecalType() const { return miRecalType; }
    bool RecalDone() const { return mbRecalDone; }
    int TcCount() const { return miTcCount; }
    Variant RecalValues() const { return mRecalValues; }
    bool PortActive(int port) const;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void ActivatePage();
    void SelectRecalType(int index);
    void ApplyRecalType(bool bReset);
    void EnablePageControls(bool bEnable);
    void RunRecal();
    void ShowRecalTcTemp(int n);
    void ShowOffsetTemps();
    void ClearOffsetBoxes();
    void ShadeOffsetBoxes();
    void UpdateRecalButtons();
    void OptionRecalTC_Click(int index);
    void LeaveRecalPage();
    void ShowMessage();

    std::shared_ptr<_clsTestPwrCycle> mTestPwrCyc;
    bool mbFreshEntry = true;
    bool mbActivating = false;
    bool mbSkipActivate = false;
    bool mbTicking = false;
    int miRecalType = 0;
    bool mbRecalDone = false;
    bool mPortActive[33] = {};
    Variant mRecalResult;
    Variant mRecalValues;
    QString msRecalMsg;
    QString msTcMsg;
    int miTcCount = 0;
    bool mbDcCheck = true;
    bool mbLinkFailed = false;
};
