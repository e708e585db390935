// The condition matrix page of the thermal resistance test: the sense
// channels, a power-control mode with up to six control values, eleven air
// flows (typed, defaulted or keys of the wind lookup table) and the 6 x 11
// grid of which control value runs at which air flow. Continue stores the
// matrix and hands it to the engine (SetUp stage 1). Matrix definition files
// (".matdef") save and load the whole matrix.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/forms/OptionButton.h"
#include "ui/pages/common/modPageFrame.h"

#include <array>
#include <memory>

// Forward declarations suffice because the page holds these types by pointer or through
// ControlArray. mTestResist may refer to the incomplete _clsTestResist as well, since a shared_ptr
// fixes its deleter when it is created, not where it is destroyed.
class ComboBox;
class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class _clsTestResist;

// The member initializers leave every single control pointer null, the limits at 0 and the
// channels off, so these are defaults and not a setup that was read. Code outside the class can
// reach the controls directly because they are public, while the matrix state behind them is
// private and is read through the few accessors.
class frmResistTestCondMatrix : public Form {
    Q_OBJECT
public:
    explicit frmResistTestCondMatrix(QWidget* parent = nullptr);
    ~frmResistTestCondMatrix() override;
    static frmResistTestCondMatrix& Instance();
    static bool Exists();

    // Public members of the page.
    int16_t TargetTj(int16_t row) const;
    bool ManualPowerControl() const;
    // The caller supplies the array and its type fixes the size at nine, the same as mActiveChs,
    // so valid indexes run from 0 to 8.
    void GetActiveChs(std::array<bool, 9>& arrChan) const;
    void DisableAirFlowTable();

    // The text a control value shows in the current mode's limits.
    QString FormatControlValue(float v) const;
    // Both limits start at 0, so a caller that reads them before the page has assigned them sees a
    // range from 0 to 0.
    float CtrlMax() const { return mCtrlMax; }
    float CtrlMin() const { return mCtrlMin; }

    // Controls.
    modPageFrame::Banner Banner;
    SonicClickButton* SonicClickListBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameSenseChannels = nullptr;
    ControlArray<CheckBox> CheckChannel{QStringLiteral("CheckChannel")};
    ControlArray<QLabel> ChLabel{QStringLiteral("ChLabel")};
    QGroupBox* FramePowerControl = nullptr;
    ControlArray<OptionButton> OptBtnHPControl{QStringLiteral("OptBtnHPControl")};
    QGroupBox* FrameTestPwr = nullptr;
    ControlArray<TextBox> txtBoxControl{QStringLiteral("txtBoxControl")};
    ControlArray<QLabel> LabTstNum{QStringLiteral("LabTstNum")};
    QLabel* Label1 = nullptr;
    QLabel* LabelControlUnits = nullptr;
    QGroupBox* FrameAirFlowBody = nullptr;
    ControlArray<CheckBox> CheckAirFlow{QStringLiteral("CheckAirFlow")};
    QGroupBox* gbGoodWindTunnelFile = nullptr;
    ControlArray<OptionButton> OptionAirFlow{QStringLiteral("OptionAirFlow")};
    ControlArray<MaskEdBox> MaskEdBoxAirFlow{QStringLiteral("MaskEdBoxAirFlow")};
    QLabel* LabelAirFlowCalMsg = nullptr;
    SonicClickButton* SonicClickDefaultBtn = nullptr;
    QGroupBox* FrameLookupTables = nullptr;
    CheckBox* chkBoxWindLookup = nullptr;
    SonicClickButton* SonicClickEditAirFlowBtn = nullptr;
    QGroupBox* FrameMatrixImportExport = nullptr;
    QLabel* lblMatrixFileName = nullptr;
    ComboBox* cboMatrixFileName = nullptr;
    SonicClickButton* SonicClickLoadBtn = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;

    // Maps a grid position, counted from 1, to the flat index of CheckAirFlow, which counts from 0
    // and runs row by row with 11 columns. Cell(1, 1) is index 0, Cell(2, 3) is 11 + 2 = 13 and
    // Cell(6, 11) is 65. Nothing is checked here: column 12 of row 1 would silently give the first
    // box of row 2.
    CheckBox* Cell(int row, int col) const { return CheckAirFlow((row - 1) * 11 + (col - 1)); }

    // Commands.
    void Continue_Click();
    void Clear_Click();
    void Load_Click();
    void Save_Click();

protected:
    void Form_Load() override;
    void Form_Activate() override;
    // Cancel is a reference, so the handler gives its answer to the caller through it and not
    // through a return value.
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    bool UnpackMatrixSetup();
    void LoadMatrixSetup();
    void SetupChannelBoxes();
    bool ChannelUsable(int ch) const;
    void RefreshMatrixView();
    void SetControlLimits();
    void LayoutPwrCtrlMode();
    void ShowControlValues(bool clear);
    void PwrCtrl_Click(int index);
    void ControlBox_LostFocus(int index);
    void EnablePageControls(bool enable);
    void ReadMatrixControls();
    void PackMatrixSetup();
    void SaveMatrixSetup();
    bool ControlValuesSequential() const;
    bool AirFlowRowsContiguous() const;
    // Air flows.
    void ShowAirFlows();
    void ReadAirFlowEntries();
    bool AllAirFlowsGiven() const;
    void ClampAirFlows();
    void SetDefaultAirFlows();
    void AirFlowUnit_Click(int index);
    void ConvertAirFlowUnits(bool toMetric);
    void CheckSerialComm();
    void EnableLookupTables(bool enable);
    void ApplyWindLookup();
    void ShowWindKeys();
    void EnableKeyColumns();
    void ShowCalibrationState();
    void FillMatrixFileList();
    QString MatrixFileName() const;
    bool FeetPerMinute() const;
    bool Allowed() const;

    std::array<bool, 9> mActiveChs{};
    QString mPwrCtrl = QStringLiteral("0");
    QString mAirFlowUnits = QStringLiteral("0");
    // Rows count from 1 to 6, as they do in Cell, so a row number needs no offset between the two.
    Variant mTestRows;   // (1..6, 1..2)
    // There are twelve entries for eleven air flows, so size() is one more than the number of grid
    // columns and must not serve as their count.
    std::array<QString, 12> mAirFlows{};
    bool mWindLookup = false;
    int mPwrCtrlMode = 0;
    float mCtrlMax = 0;
    float mCtrlMin = 0;
    bool mPageReady = false;
    Variant mCalibArray;
    Variant mTabActiveChs;
    Variant mSysInfo;
    int32_t mCommFlags = 0;
    bool mUseWindTable = false;
    Variant mWindKeys;
    bool mShowingKeys = false;
    QString mMatrixFileName;
    bool mGuard = false;
    // Shared ownership keeps the engine object alive for as long as the page holds this pointer,
    // even if other holders let go.
    std::shared_ptr<_clsTestResist> mTestResist;
};
