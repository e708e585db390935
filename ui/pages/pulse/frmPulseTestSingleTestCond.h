// "Power Pulse Test - Conditions - Single Die Attach": one test per device.
// The die-attach bins (up to 8 thresholds, each with the relay the run
// closes), the sense parameter and channel, and a repeat, batch or
// part-handler run. Continue checks the bin order, stores the die-attach data
// in the setup, builds the pulse test-condition array (testInfo), sets up the
// part handler or switch box when chosen and opens the run page.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Records.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <array>
#include <memory>

class CheckBox;
class ComboBox;
class Label;
class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsCommPartHandler;
class _clsCommSwitchBox;
class _clsTestPulse;

class frmPulseTestSingleTestCond : public Form {
    Q_OBJECT
public:
    explicit frmPulseTestSingleTestCond(QWidget* parent = nullptr);
    ~frmPulseTestSingleTestCond() override;
    static frmPulseTestSingleTestCond& Instance();
    static bool Exists();

    // The pulse test-condition array of the last Continue (Empty before).
    Variant testInfo() const { return mTestInfo; }
    // The test type the controls stand for (PPTestTypes).
    int32_t TestType() const { return mTestType; }

    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickMultiTestBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameTestCriteria = nullptr;
    CheckBox* chkBoxUseDACrit = nullptr;
    QLabel* LabelActiveCh = nullptr;
    ComboBox* ComboActiveCh = nullptr;
    QGroupBox* frmSenseMode = nullptr;
    ControlArray<OptionButton> OptSenseMode{QStringLiteral("OptSenseMode")};
    Label* lblSenseTj = nullptr;
    Label* lblSenseVj = nullptr;
    QGroupBox* FrameDieCriteria = nullptr;
    ControlArray<QLabel> LabelBinNum{QStringLiteral("LabelBinNum")};
    ControlArray<QLabel> LabelLessThan{QStringLiteral("LabelLessThan")};
    ControlArray<MaskEdBox> MaskEdBoxLessThan{QStringLiteral("MaskEdBoxLessThan")};
    ControlArray<QLabel> LabelCritType{QStringLiteral("LabelCritType")};
    ControlArray<QLabel> LabelActivate{QStringLiteral("LabelActivate")};
    ControlArray<TextBox> TextChanSel{QStringLiteral("TextChanSel")};
    ControlArray<UpDown> UpDownChanSel{QStringLiteral("UpDownChanSel")};
    SonicClickButton* SonicClickClearBtn = nullptr;
    QGroupBox* frameLifeTesting = nullptr;
    QLabel* LabelTestRepeats = nullptr;
    TextBox* TextTestRepeats = nullptr;
    UpDown* UpDownTestRepeats = nullptr;
    QLabel* LabelTestInterval = nullptr;
    TextBox* TextTestInterval = nullptr;
    UpDown* UpDownTestInterval = nullptr;
    QLabel* LabelTestIntervalUnits = nullptr;
    CheckBox* chkBoxPPBatchActive = nullptr;
    ComboBox* ComboPPBatchFiles = nullptr;
    CheckBox* ChkBoxHandler = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    void Continue_Click();

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void InitPage();
    void SetSenseModeOptions();
    void RefillChannelCombo();
    void ShowCriteria();
    void SetUseCriteria(bool b);
    void UpdateCriteriaRows(bool b);
    void EnableCriteriaRow(int k, bool b);
    void ClearCriteriaRow(int k);
    void Threshold_Change(int index);
    void Clear_Click();
    void UseDACrit_Click();
    void SenseMode_Click(int index);
    void EnableRepeatControls(bool b);
    void EnableIntervalControls(bool b);
    void SetBatchMode(bool b);
    void Batch_Click();
    void Handler_Click();
    void RefreshBatchFiles();
    void TestRepeats_Change();
    bool SaveDieAttachData();
    Variant BuildTestInfo() const;
    bool HaveBatchList() const;
    void Leave(const std::function<void()>& go);
    double Threshold(int k) const;

    bool bReady = false;
    // The hardware-error window is closing: its owner stays as it was.
    bool mSkipActivate = false;
    bool bNotOperator = true;
    PulseTestParams mTestParams{};
    std::array<PulseCriterion, 9> mCriteria{};
    int16_t mSenseMode = 0;
    bool bUseCrit = false;
    int16_t mSenseCh = 1;
    QString mCritUnits;
    int32_t mTestType = 1;
    bool bNewData = true;
    bool bMvFlag = false;
    int32_t mDataSubTests = 1;
    std::array<bool, 9> mActiveCh{};
    int32_t mLastRepeats = 0;
    int32_t mLastInterval = 10;
    Variant mTestInfo;
    std::shared_ptr<_clsTestPulse> mPulseEngine;
    std::shared_ptr<_clsCommPartHandler> mPartHandler;
    std::shared_ptr<_clsCommSwitchBox> mSwitchBox;
};
