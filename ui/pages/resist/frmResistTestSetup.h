// The first page of the thermal resistance test: choose, create or delete a
// setup; device type, comment, sense current, linear or tabular Tj, the
// K-factors of the 8 sense channels; the data file; then on to the condition
// list or matrix page by the setup's conditions type. Every way of leaving
// saves the setup to the server first.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/shell/modSetupControls.h"

#include <memory>

class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsTestResist;
class _clsTestSenseCh;

class frmResistTestSetup : public Form,
                           public modSetupPage::SetupFileControls,
                           public modSetupPage::TjSensingControls,
                           public modSetupPage::DataFileControls {
    Q_OBJECT
public:
    explicit frmResistTestSetup(QWidget* parent = nullptr);
    ~frmResistTestSetup() override;
    static frmResistTestSetup& Instance();
    static bool Exists();

    // The channels with tabular calibration data (filled at Continue) when the
    // setup computes Tj from the table; otherwise Empty.
    Variant tabActiveChs() const;

    // Controls (names as the page declares them).
    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickSurgeBtn = nullptr;
    SonicClickButton* SonicClickPwrCycBtn = nullptr;
    SonicClickButton* SonicClickPulseBtn = nullptr;
    SonicClickButton* SonicClickHeatingBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    // The operator's commands (also reached by clicks).
    void Continue_Click();
    void DeleteSetup_Click();
    // The shown setup box.
    ComboBox* SetupBox() const;
    ComboBox* DataBox() const;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void LoadSetupIntoPage(bool fetch, bool fileRead);
    void OpenSelectedSetup();
    void CollectSetupFromPage();
    bool SaveSetup();
    void ClearSetup();
    void EnableSetupControls(bool enable);
    void EnableTjCompOptions(bool enable);
    void SetSetupListMode(int index);
    void ResetDataFileSection();
    void DataFileType_Click(int index);
    void SetDataListMode(int index);
    void RefillDataList(bool complete);
    void EnableDataFileSelection(bool enable);
    void SenseCurrent_Click(int index);
    modSetupPage::SetupBoxActions SetupActions();
    void SetupBox_Change();
    void SetupBox_Click();
    void SetupBox_LostFocus();
    void Leave(const std::function<void()>& go);
    QString DataFolder() const;

    modSetupControls::HeaderControls mHeaderControls{};
    std::unique_ptr<modSetupPage::ChannelEditor> mChannels;
    Variant mOpParams;
    Variant mTabActiveChs;
    int mSenseIndex = 0;
    bool mSkipSenseCheck = false;
    int mSetupListMode = 0;
    int mDataListMode = 0;
    bool mSetupControlsEnabled = false;
    bool mActivating = false;
    bool mLoading = false;
    int mSavedListIndex = -1;
    bool mDeleting = false;
    std::shared_ptr<_clsTestResist> mTestResist;
    std::shared_ptr<_clsTestSenseCh> mTestSenseCh;
};
