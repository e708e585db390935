// The condition list page of the thermal resistance test: one grid row per
// test (control value, air flow, temperature, sense channels, relay code),
// heating power or target Tj, air-flow units, the test mode, lookup tables of
// the accessories as drop-downs, relay files and codes, list definition files
// (".lstdef") and life testing. Continue stores the list and hands it to the
// engine (SetUp stage 1).
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <QStringList>

#include <memory>

// Forward declarations are enough here because the control members below are pointers, which need
// no class definition. A source file that calls into one of these controls must include that
// control's own header.
class CheckBox;
class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SSDBGrid;
class SonicClickButton;
class TextBox;
class UpDown;
// std::shared_ptr accepts an incomplete type as a member, so the test class needs no include here.
// Code that creates or dereferences the object needs the full definition.
class _clsTestResist;

class frmResistTestCondList : public Form {
    Q_OBJECT
public:
    // explicit stops a bare QWidget pointer from being converted silently into a page.
    explicit frmResistTestCondList(QWidget* parent = nullptr);
    ~frmResistTestCondList() override;
    // Returns a reference, so callers have no null to test. Exists is static as well and can be
    // asked without holding a page.
    static frmResistTestCondList& Instance();
    static bool Exists();

    static constexpr int kMaxTabRows = 200;
    // Valid field indexes in a normalised row run from 0 to 12. A stored row of 10 fields, for
    // example, comes out of RowFields with three empty ones at the end, so code may then index any
    // column without a length check.
    static constexpr int kFields = 13;

    bool ListRepeatsEngaged() const { return mRepeatsEngaged; }
    // Sets or withdraws the flag, depending on the argument. ClearRecalPending is const and leaves
    // the flag as it was, so reading it does not consume the request.
    void SetClearRecal(bool value) { mClearRecal = value; }
    bool ClearRecalPending() const { return mClearRecal; }

    // The limits of a control value in the current mode, and the validation.
    void GetControlLimits(float& lower, float& upper) const;
    // Unlike GetControlLimits this is not const, so callers should not assume that the page state
    // is untouched by validation. The outcome comes back as text.
    QString ValidateList();

    // A row string made exactly kFields fields long (missing ones empty).
    static QStringList RowFields(const QString& row);

    // Controls.
    modPageFrame::Banner Banner;
    // The control pointers start as null, so one used before it has been assigned is a null
    // pointer and not a random address.
    SonicClickButton* SonicClickMatrixBtn = nullptr;
    QGroupBox* FrameMain = nullptr;
    SSDBGrid* SSDBGrid1 = nullptr;
    QGroupBox* FramePowerControl = nullptr;
    // The text given to the array matches the member name, as it does for the other two arrays;
    // keep both in step when renaming.
    ControlArray<OptionButton> OptBtnHPControl{QStringLiteral("OptBtnHPControl")};
    QGroupBox* FrameSenseCurrent = nullptr;
    ControlArray<OptionButton> OptBtnAirFlowUnits{QStringLiteral("OptBtnAirFlowUnits")};
    QLabel* LabelAirFlowCalMsg = nullptr;
    QGroupBox* frmTestMode = nullptr;
    ControlArray<OptionButton> OptTestMode{QStringLiteral("OptTestMode")};
    QGroupBox* FrameLookupTables = nullptr;
    CheckBox* chkBoxTempLookup = nullptr;
    CheckBox* chkBoxWindLookup = nullptr;
    SonicClickButton* SonicClickEditTempBtn = nullptr;
    SonicClickButton* SonicClickEditAirFlowBtn = nullptr;
    QGroupBox* Frame1 = nullptr;
    CheckBox* chkBoxRelayLookup = nullptr;
    ComboBox* cbBoxRelayFile = nullptr;
    SonicClickButton* SonicClickEditRelayBtn = nullptr;
    QGroupBox* FrameListImportExport = nullptr;
    QLabel* LabelSetupFileName = nullptr;
    ComboBox* ComboListFName = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    SonicClickButton* SonicClickLoadBtn = nullptr;
    QGroupBox* frameLifeTesting = nullptr;
    QLabel* LabelTestRepeats = nullptr;
    TextBox* TextTestRepeats = nullptr;
    UpDown* UpDownTestRepeats = nullptr;
    QLabel* LabelTestInterval = nullptr;
    TextBox* TextTestInterval = nullptr;
    UpDown* UpDownTestInterval = nullptr;
    QLabel* LabelTestIntervalUnits = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickRepeatBtn = nullptr;
    SonicClickButton* SonicClickResetBtn = nullptr;
    SonicClickButton* SonicClickDeleteBtn = nullptr;
    SonicClickButton* SonicClickDeleteAllBtn = nullptr;

    // Commands.
    void Continue_Click();
    void Repeat_Click();
    void Reset_Click();
    void Delete_Click();
    void DeleteAll_Click();
    void Load_Click();
    void Save_Click();
    void RelayFile_Click();

protected:
    // These handlers override the virtual ones of Form. Cancel and KeyCode are references, so a
    // value written to them goes back to the caller.
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void Grid_KeyDown(int& KeyCode, int Shift);
    void Grid_KeyPress(int& KeyAscii);
    void AfterDelete();
    void ResetToSingleTest();
    void SetupGridColumns();
    void SetupChannelColumns();
    bool ChannelUsable(int ch) const;
    void AddListRow(int i);
    // The row passed in stays unchanged; the caller must store the returned string for the
    // blanking to take effect.
    QString BlankUnusableChannels(const QString& row) const;
    // Static, so it cannot see the page's key members; the caller has to pass the key list that
    // belongs to the given field.
    static QString BlankUnlistedField(const QString& row, int field, const Variant& keys);
    void Renumber(int from);
    void PwrCtrl_Click(int index);
    void AirFlowUnits_Click(int index);
    void ConvertAirFlowUnits(bool toMetric);
    void SetAirFlowFormat(bool metric);
    void ApplyListSetup();
    void UnpackListSetup();
    void GatherListSetup();
    void PackListSetup();
    void SaveListSetup();
    void EnablePageControls(bool enable);
    // Lookups, relay files, list files, life testing.
    void CheckSerialComm();
    void RefreshListControls();
    void EnableLookupControls(bool enable);
    void SetupAirFlowColumn(bool useTable);
    void SetupTempColumn(bool useTable);
    void SetupRelayColumn();
    QStringList UsableKeys(const Variant& keys, const QString& what);
    void ClearUnlistedLookupValues(int col, const Variant& keys);
    void FillRelayFileCombo();
    bool SelectRelayFile();
    bool UpdateRelayControls();
    void RelayLookup_Click();
    void UpdateTestModeControls();
    void ReloadGridRows(bool stripRelayCodes);
    void StripRelayCodes();
    void FillListFileCombo();
    void EnableListFileControls(bool enable);
    void EnableIntervalControls(bool enable);
    void Repeats_Change();
    void KeepFirstTestOnly();
    void UpdateCalLabel();
    QString ListFileName() const;
    bool Allowed() const;

    // Shared ownership keeps the test object alive at least as long as this page holds it. The
    // pointer is null until assigned.
    std::shared_ptr<_clsTestResist> mResistTest;
    bool mPageReady = false;
    QStringList mListRows;      // empty = no rows
    int mTestMode = 0;
    // Held as text, while mWindUnits is an int: compare this one with "0", not with the number 0.
    QString mAirFlowUnits = QStringLiteral("0");
    int mPwrCtrlMode = 0;
    bool mRelayLookup = false, mTempLookup = false, mWindLookup = false;
    QString mRelayFile;
    Variant mRelayKeys, mTempKeys, mWindKeys;
    bool mUseWindTable = false, mUseTempTable = false;
    bool mClearRecal = false;
    bool mRepeatsEngaged = false;
    Variant mSysInfo;
    Variant mCalibArray;
    Variant mActiveChs;
    int mDeletedRow = 0;
    int mRelayColWidth = 1200;
    // Starts at 10, so there is a usable previous interval before the first one is stored.
    int32_t mIntervalLast = 10;
    QString mListFileName;
    bool mControlsEnabled = false;
    int32_t mCommFlags = 0;
    int mWindUnits = 0;
    // Three separate flags, so setting one leaves the other two alone. A bool keeps no nesting
    // depth: if an inner call sets and clears the same flag, the outer code continues with it off.
    bool mRelayGuard = false;
    bool mRepeatGuard = false;
    bool mGuard = false;
};
