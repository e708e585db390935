// The system options page: the instrument-wide system parameters of the test
// server (equilibrium criterion, sense currents, limits, system mode and
// password, Tj extrapolation), the calibration status of the instrument and
// of the power booster, the booster selection, and the operational defaults.
// Every activation refills the controls from the server; Save sends a whole
// new set of the 26 parameters.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

#include <memory>

class CheckBox;
class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class StatusBar;
class TextBox;
class UpDown;
class _clsSystem;
class clsSystem_Events;

class frmSystemOptions : public Form {
    Q_OBJECT
public:
    explicit frmSystemOptions(QWidget* parent = nullptr);
    ~frmSystemOptions() override;
    static frmSystemOptions& Instance();

    // Stored for the junction calibration's oil dialog; nothing here reads it.
    void SetHiTempOil(bool value) { mHiTempOil = value; }

    // The page's working copy of the parameters (tests).
    const Variant& SysParamsCopy() const { return mSysParams; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;

private:
    void BuildControls();
    void ShowSystemParams();
    void mSystem_EmberlineErrMsg(const QString& msg);
    void OptionEquilibriumCriterion_Click(int index);
    void MDextrapolation_Click(int index);
    void ComboAdjSenseCurrent_Click();
    void TextSystemPasswordFld_Change();
    void SonicClickSaveBtn_Click();
    void SonicClickCancelBtn_Click();
    void ResetToDefaults();
    void ClearBoosterVoltage();
    void SonicClickSetDefaults_Click();
    Variant CollectSystemParams();
    // Power booster.
    void BoosterActivation();
    void BoosterOption_Click(int index);
    void CheckBoosterFile();
    void UpdateBoosterVoltage();
    void UpDownBoosterI_UpClick();
    void UpDownBoosterI_DownClick();
    QString BoosterFileAmps(const QString& fileName) const;
    Variant Item(int index) const;
    void SetItem(int index, const Variant& value);

public:
    // Controls (objectName = control name).
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameCalibrationStatus = nullptr;
    QGroupBox* FrameBoosterCalibrationStatus = nullptr;
    ControlArray<TextBox> TextBoxSysParam{QStringLiteral("TextBoxSysParam")};
    ControlArray<OptionButton> MDextrapolation{QStringLiteral("MDextrapolation")};
    ComboBox* ComboTjFilterMax = nullptr;
    CheckBox* chkBoxAutoAdjMeasureDelay = nullptr;
    QLabel* Label6 = nullptr;
    ComboBox* ComboAdjSenseCurrent = nullptr;
    TextBox* TextSystemPasswordFld = nullptr;
    ControlArray<OptionButton> OptionSystemMode{QStringLiteral("OptionSystemMode")};
    QLabel* LabelMaxJunctionTempFld = nullptr;
    UpDown* UpDownMaxJunctionTemp = nullptr;
    QLabel* LabelMaxCurrent = nullptr;
    QLabel* LabelMaxVoltage = nullptr;
    QLabel* LabelSenseCurrentsFld = nullptr;
    ControlArray<OptionButton> BoosterOption{QStringLiteral("BoosterOption")};
    QLabel* LabelBoosterCurrent = nullptr;
    QLabel* lblAmp = nullptr;
    TextBox* txtBoxBoosterI = nullptr;
    UpDown* UpDownBoosterI = nullptr;
    QLabel* lbl3TermDevTestV = nullptr;
    TextBox* txtBoxPwrBoosterV = nullptr;
    UpDown* UpDownPwrBoosterV = nullptr;
    QLabel* lblPwrBoosterVUnits = nullptr;
    ControlArray<OptionButton> OptionEquilibriumCriterion{QStringLiteral("OptionEquilibriumCriterion")};
    ComboBox* ComboDynamicEquilibrium = nullptr;
    TextBox* TextFixedEquilibrium = nullptr;
    UpDown* UpDownFixedEquil = nullptr;
    SonicClickButton* SonicClickSetDefaults = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickDefaultBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    QWidget* ShapeBannerBar = nullptr;
    StatusBar* Status = nullptr;

private:
    std::shared_ptr<_clsSystem> mSystem;
    std::shared_ptr<clsSystem_Events> mSink;
    int32_t mCookie = 0;
    Variant mSysParams;
    Variant mBoosterParams;
    bool mLoading = false;
    bool mHiTempOil = false;
    bool mCorrecting = false;
    QStringList mServerMessages;   // error events heard during Save
};
