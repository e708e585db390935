// "Power Cycler Pulse Setup": the first page of a power-cycling life test.
// The operator chooses or creates the setup file, the device type, the Tj
// sensing and calibration, the evaluation pulse, whether Tarn cycler units
// take part and how many, and the data file. Continue decides between a new
// and a resumed test (asking in frmPwrCycInitResume) and opens the test
// conditions page. Every other way of leaving saves the setup first.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/shell/modSetupControls.h"

#include <functional>
#include <memory>

class CheckBox;
class ComboBox;
class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsTestPulse;
class _clsTestSenseCh;

class frmPwrCycPulseSetup : public Form,
                            public modSetupPage::SetupFileControls,
                            public modSetupPage::TjSensingControls,
                            public modSetupPage::DataFileControls {
    Q_OBJECT
public:
    explicit frmPwrCycPulseSetup(QWidget* parent = nullptr);
    ~frmPwrCycPulseSetup() override;
    static frmPwrCycPulseSetup& Instance();
    static bool Exists();

    // Set by the new-or-resume dialog.
    void SetRetCode(bool yes) { mbInitResYes = yes; }
    void SetOutToInitRes(int32_t out) {
        mbInitResPending = false;
        mlInitResOut = out;
    }
    // The calibration lookup table of the last Continue when the setup
    // computes Tj from the table; otherwise Empty.
    Variant tabActiveChs() const;

    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickSurgeBtn = nullptr;
    SonicClickButton* SonicClickPulseBtn = nullptr;
    SonicClickButton* SonicClickHeatingBtn = nullptr;
    SonicClickButton* SonicClickResistanceBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameTestConds = nullptr;
    QLabel* LabelPPDuration = nullptr;
    MaskEdBox* MaskEdBoxPPDuration = nullptr;
    QLabel* LabelUnitsPPDuration = nullptr;
    QLabel* LabelPPMagnitude = nullptr;
    MaskEdBox* MaskEdBoxPPMagnitude = nullptr;
    QLabel* LabelUnitsPPMinMaxMag = nullptr;
    CheckBox* ChkEnableTarn = nullptr;
    QLabel* LabNTarn = nullptr;
    TextBox* NumberOfTarns = nullptr;
    UpDown* UpDownTarns = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    void Continue_Click();
    void DeleteSetup_Click();
    ComboBox* SetupBox() const;
    ComboBox* DataBox() const;
    bool SetupControlsEnabled() const { return mbSetupControlsEnabled; }
    bool InitResPending() const { return mbInitResPending; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void LoadSetupIntoPage(bool bReload, bool bCheckRange);
    void GatherSetup();
    bool SaveSetup();
    void SelectSetupFile();
    void EnableSetupControls(bool bEnable);
    void EnableChannelControls(bool bEnable);
    void EnableTarnUnitControls(bool bEnable);
    void ClearSetupPage();
    void SetDataFileType(bool bComplete);
    void FillDataFileList(bool bDefaultName);
    void ClearDataFileChoice();
    void SetupList_Click(int index);
    void DataList_Click(int index);
    modSetupPage::SetupBoxActions SetupActions();
    void SetupBox_Change();
    void SetupBox_Click();
    void SetupBox_LostFocus();
    void SenseCurrent_Click(int index);
    void Leave(const std::function<void()>& go);
    void GoToTestCondPage();
    QString DataFolder() const;

    modSetupControls::HeaderControls mHeaderControls{};
    std::unique_ptr<modSetupPage::ChannelEditor> mChannels;
    std::shared_ptr<_clsTestPulse> mTestPulse;
    std::shared_ptr<_clsTestSenseCh> mTestSenseCh;
    Variant mOpParams;
    Variant mCalTable;
    int miSenseIndex = 0;
    int miSetupListMode = 1;
    int miDataListMode = 1;
    bool mbLoadingSetup = false;
    bool mbActivating = false;
    bool mbMagnitudeEdited = false;
    bool mbSetupControlsEnabled = false;
    bool mbDeleting = false;
    bool mbRevertingSense = false;
    bool mbInitResYes = false;
    bool mbInitResPending = false;
    int32_t mlInitResOut = 0;
    // The dialog has just closed: the activation its closing raises is the
    // one that returns from it, not a fresh entry.
    bool mbBackFromDialog = false;
    int mSavedListIndex = -1;
};
