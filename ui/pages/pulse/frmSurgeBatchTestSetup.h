// "Surge Batch Test - Setup": choose, create or delete a surge setup; device
// type and comment; the surge pulse's length and current, the surges per
// part, the pause between surges and the steady current during the pause.
// Every save has the server write the setup and check that pulse parameters
// exist for the surge current; a missing-parameter message blocks Continue.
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
class _clsTestSurge;

class frmSurgeBatchTestSetup : public Form,
                               public modSetupPage::SetupFileControls {
    Q_OBJECT
public:
    explicit frmSurgeBatchTestSetup(QWidget* parent = nullptr);
    ~frmSurgeBatchTestSetup() override;
    static frmSurgeBatchTestSetup& Instance();
    static bool Exists();

    // The number of surges per part, as the box shows it.
    int32_t SurgeRepeats() const;

    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickPulseBtn = nullptr;
    SonicClickButton* SonicClickHeatingBtn = nullptr;
    SonicClickButton* SonicClickResistanceBtn = nullptr;
    SonicClickButton* SonicClickPwrCycBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* LabelSPDuration = nullptr;
    TextBox* TextSPDuration = nullptr;
    UpDown* UpDownSPDuration = nullptr;
    QLabel* LabelUnitsSPDuration = nullptr;
    QLabel* LabelSPMagnitude = nullptr;
    MaskEdBox* MaskEdBoxSPMagnitude = nullptr;
    QLabel* LabelUnitsSPMagnitude = nullptr;
    QLabel* LabelSurgeRepeats = nullptr;
    TextBox* TextSurgeRepeats = nullptr;
    UpDown* UpDownSurgeRepeats = nullptr;
    QLabel* LabelSurgeInterval = nullptr;
    MaskEdBox* MaskEdBoxSurgeInterval = nullptr;
    QLabel* LabelSurgeIntervalUnits = nullptr;
    QLabel* LabelSurgeCurrent = nullptr;
    MaskEdBox* MaskEdBoxSurgeCurrent = nullptr;
    QLabel* LabelSurgeCurrentUnits = nullptr;
    QLabel* LabelSetupMsg = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    void Continue_Click();
    void DeleteSetup_Click();
    ComboBox* SetupBox() const;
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
    void SetSetupControlsEnabled(bool enable);
    void SelectSetupFile();
    void GatherPageSetup();
    bool SavePageSetup();
    void ShowSetupOnPage(bool reload, bool readFile);
    void ClearPageSetup();
    void EnableSurgeSeriesFields(bool enable);
    bool ManySurges() const;
    void SetupList_Click(int index);
    modSetupPage::SetupBoxActions SetupActions();
    void SetupBox_Change();
    void SetupBox_ClickOrLeave();
    void Leave(const std::function<void()>& go);

    modSetupControls::HeaderControls mHeaderControls{};
    std::shared_ptr<_clsTestSurge> mSurge;
    Variant mOpParams;
    int mListMode = 1;
    bool mActivating = false;
    bool mControlsEnabled = false;
    bool mLoading = false;
};
