// "Heating Characterization Test - Setup": choose, create or delete a heating
// setup; device type, comment, sense current, linear or tabular Tj, the
// K-factors of the 8 sense channels, the active channel, the desired power
// and the data file. Continue saves the setup, checks it, hands it to the
// heating engine and opens the recalibration page for a new test or, for the
// review of a stored data file, the run page. Every way of leaving saves the
// setup to the server first.
//
// Continue forgets the stored METS parameters only once every check has
// passed, and a refused set-up (phase 1) stops it with the engine's text.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/shell/modSetupControls.h"

#include <array>
#include <functional>
#include <memory>

class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsTestHeatingChar;
class _clsTestSenseCh;

class frmHeatingCharTestSetup : public Form,
                                public modSetupPage::SetupFileControls,
                                public modSetupPage::TjSensingControls,
                                public modSetupPage::DataFileControls {
    Q_OBJECT
public:
    explicit frmHeatingCharTestSetup(QWidget* parent = nullptr);
    ~frmHeatingCharTestSetup() override;
    static frmHeatingCharTestSetup& Instance();
    static bool Exists();

    // A fixed test-information array (1..12); no page reads it.
    Variant GetTestInfo() const;
    // The channels offered as active channels (1..8).
    Variant ActiveSenseChs() const;
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickResistanceBtn = nullptr;
    SonicClickButton* SonicClickPulseBtn = nullptr;
    SonicClickButton* SonicClickSurgeBtn = nullptr;
    SonicClickButton* SonicClickPwrCycBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    QLabel* LabelActiveChSel = nullptr;
    ComboBox* ComboActiveChSel = nullptr;
    QGroupBox* FrameTestConds = nullptr;
    QLabel* lblHtgPower = nullptr;
    TextBox* txtBoxHtgPower = nullptr;
    QLabel* lblHtgPowerUnits = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    void Continue_Click();
    void DeleteSetup_Click();
    ComboBox* SetupBox() const;
    ComboBox* DataBox() const;
    // The page's power-box rule with its current limits.
    QString FormatHeatingPower(float value) const;
    int32_t MaxPower() const { return mMaxPower; }
    // Where Continue stopped last ("" when it went on to the next page).
    QString ContinueStop() const { return mContinueStop; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void LoadSetupIntoPage(bool fetch, bool reread);
    void CollectSetupFromPage();
    bool SaveSetup();
    void ClearSetup();
    void OpenSelectedSetup();
    void EnableSetupControls(bool enable);
    void EnableTjCompOptions(bool enable);
    void SetSetupListMode(int index);
    modSetupPage::SetupBoxActions SetupActions();
    void SetupBox_Change();
    void SetupBox_Click();
    void SenseCurrent_Click(int index);
    void JcnTComp_Click(int index);
    bool LoadTabularCalibration();
    void RefreshActiveChannels();
    void SetHeatingPowerLimits();
    void HtgPower_LostFocus();
    void ChannelChanged();
    void ShowChannel(int ch);
    void StoreChannelCalibration();
    void ResetDataFileSection();
    void ApplyDataFileType(int index);
    void EnableDataFileSelection(bool enable);
    void RefillDataFileList(bool defaultName);
    void RefillDataListShown();
    void Leave(const std::function<void()>& go);
    QString DataFolder() const;
    bool Stop(const QString& where);

    modSetupControls::HeaderControls mHeaderControls{};
    Variant mOpParams;
    Variant mCalTable;
    Variant mShownChannel;
    std::array<bool, 9> mActiveChannels{};
    Variant mTabActiveChs;
    bool mTabularAvailable = false;
    int mSenseIndex = 0;
    bool mSkipSenseCheck = false;
    int mSetupListMode = 1;
    int mDataListMode = 1;
    bool mSetupControlsEnabled = false;
    bool mSuppressEvents = false;
    bool mLoading = false;
    bool mDeleting = false;
    bool mSkipActivate = false;
    Variant mSysInfo;
    int32_t mMaxPower = 0;
    float mMinPower = 0.099f;
    QString mContinueStop;
    std::shared_ptr<_clsTestHeatingChar> mHeatingTest;
    std::shared_ptr<_clsTestSenseCh> mTestSenseCh;
};
