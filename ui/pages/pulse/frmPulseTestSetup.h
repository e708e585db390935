// The first page of the power pulse (die-attach) test: choose, create or
// delete a setup; device type, comment, sense current, linear or tabular Tj,
// the K-factors of the 8 sense channels; pulse duration and magnitude; the
// data file. Continue checks the entries, stores the setup and opens the
// single-test or the multiple-test conditions page. Every way of leaving
// saves the setup to the server first.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/shell/modSetupControls.h"

#include <functional>
#include <memory>

class ComboBox;
class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsTestPulse;

class frmPulseTestSetup : public Form,
                          public modSetupPage::SetupFileControls,
                          public modSetupPage::TjSensingControls,
                          public modSetupPage::DataFileControls {
    Q_OBJECT
public:
    explicit frmPulseTestSetup(QWidget* parent = nullptr);
    ~frmPulseTestSetup() override;
    static frmPulseTestSetup& Instance();
    static bool Exists();

    // The channels with tabular calibration data (from the last Continue)
    // when the setup computes Tj from the table; otherwise Empty.
    Variant tabActiveChs() const;
    // The data file's information fetched by the last Continue of a "Complete
    // Data" setup whose data file exists; Empty otherwise.
    Variant DataFileInfo() const { return mDataFileInfo; }

    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickSurgeBtn = nullptr;
    SonicClickButton* SonicClickPwrCycBtn = nullptr;
    SonicClickButton* SonicClickHeatingBtn = nullptr;
    SonicClickButton* SonicClickResistanceBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameTestConditions = nullptr;
    QLabel* LabelPPDuration = nullptr;
    MaskEdBox* MaskEdBoxPPDuration = nullptr;
    QLabel* LabelUnitsPPDuration = nullptr;
    QLabel* LabelPPMagnitude = nullptr;
    MaskEdBox* MaskEdBoxPPMagnitude = nullptr;
    QLabel* LabelUnitsPPMinMaxMag = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    void Continue_Click();
    void DeleteSetup_Click();
    ComboBox* SetupBox() const;
    ComboBox* DataBox() const;
    bool SetupControlsEnabled() const { return mControlsEnabled; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void ShowSetupOnPage(bool reload, bool readFile);
    void GatherPageSetup();
    bool SavePageSetup();
    void SelectSetupFile();
    void SetSetupControlsEnabled(bool enable);
    void EnableTjComputeOptions(bool enable);
    void ClearPageSetup();
    void ApplyDataFileType(int index);
    void FillDataFileList(bool fill);
    void ResetDataFileOptions();
    void SetupList_Click(int index);
    void DataList_Click(int index);
    modSetupPage::SetupBoxActions SetupActions();
    void SetupBox_Change();
    void SetupBox_Click();
    void SetupBox_LostFocus();
    void SenseCurrent_Click(int index);
    void Leave(const std::function<void()>& go);
    QString DataFolder() const;

    modSetupControls::HeaderControls mHeaderControls{};
    std::unique_ptr<modSetupPage::ChannelEditor> mChannels;
    std::shared_ptr<_clsTestPulse> mPulseEngine;
    Variant mOpParams;
    Variant mTabActiveChs;
    Variant mDataFileInfo;
    int mSenseIndex = 0;
    int mSetupListMode = 0;
    int mDataListMode = 0;
    bool mLoading = false;
    bool mSettingOptions = false;
    bool mMagnitudeEdited = false;
    bool mControlsEnabled = false;
    bool mDeleting = false;
    bool mRevertingSense = false;
    int mSavedListIndex = -1;
};
