// "Power Pulse Test - Conditions - Multi Die Attach": up to 8 sub-tests run
// one after the other on each device, each with its relay (driver) and sense
// channel, all with one sense parameter and test mode. Continue builds the
// pulse test-condition array (testInfo) and opens the run page.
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
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsTestPulse;

// The operator's entries live in the controls until Continue_Click copies them to mTestParams and
// mTestInfo. Changes on the page after that do not reach testInfo() until the next Continue.
class frmPulseTestMultiTestCond : public Form {
    Q_OBJECT
public:
    explicit frmPulseTestMultiTestCond(QWidget* parent = nullptr);
    ~frmPulseTestMultiTestCond() override;
    static frmPulseTestMultiTestCond& Instance();
    static bool Exists();

    // Empty until the first Continue_Click.
    Variant testInfo() const { return mTestInfo; }

    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickSingleTestBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameTestCriteria = nullptr;
    ControlArray<QGroupBox> FrameTest{QStringLiteral("FrameTest")};
    ControlArray<QLabel> LabelTest{QStringLiteral("LabelTest")};
    ControlArray<CheckBox> CheckTest{QStringLiteral("CheckTest")};
    ControlArray<TextBox> TextRelaySel{QStringLiteral("TextRelaySel")};
    ControlArray<UpDown> UpDownRelaySel{QStringLiteral("UpDownRelaySel")};
    ControlArray<ComboBox> ComboActiveCh{QStringLiteral("ComboActiveCh")};
    QGroupBox* frmSenseMode = nullptr;
    ControlArray<OptionButton> OptSenseMode{QStringLiteral("OptSenseMode")};
    Label* lblSenseTj = nullptr;
    Label* lblSenseVj = nullptr;
    QLabel* lblTestMode = nullptr;
    ControlArray<OptionButton> OptTestMode{QStringLiteral("OptTestMode")};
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
    void FillChannelCombos();
    void EnableTestRow(int i, bool b);
    void ResetTestRows();
    void CheckTest_Click(int i);

    // Slots 1 to 8 belong to the sub-tests; slot 0 is unused, so the index agrees with the rows of
    // the result array.
    std::array<PulseTestParams, 9> mTestParams{};
    // Both the index of the chosen OptSenseMode button and a kPulseSenseType value.
    int16_t mSenseMode = 0;
    int16_t mTestMode = 0;
    // False once the engine has described a data file; the rows after the first are then locked.
    bool bNewData = true;
    bool bMvFlag = false;
    // Number of rows preset as active, kept within 1 to 8.
    int mDataSubTests = 1;
    // Indexed by channel number, hence nine slots for channels 1 to 8.
    std::array<bool, 9> mActiveCh{};
    Variant mTestInfo;
    // True while code changes the check boxes, so that CheckTest_Click does not answer its own
    // changes.
    bool bCheckBusy = false;
    // Shared with the test manager from load to unload; may be empty, so test it before use.
    std::shared_ptr<_clsTestPulse> mPulseEngine;
};
