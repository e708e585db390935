// "Thermal Resistance Test - Device Recalibration": between the test
// conditions and the run. The operator chooses how the junction-temperature
// offsets of the active sense channels are found (none, the previous ones,
// against a reference thermocouple, typed), recalibrates every relay code of
// the test, and begins the run. The reference thermocouples are read once a
// second; Begin Test needs every relay code done and one reading
// thermocouple. Alt+F3, Alt+F4 and Alt+F5 toggle three run options that the
// run set-up takes.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include "platform/clock/Ticker.h"

#include <memory>
#include <vector>

class CheckBox;
class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class _clsTestResist;
class _clsSystem;

class frmResistTestRecalibration : public Form {
    Q_OBJECT
public:
    explicit frmResistTestRecalibration(QWidget* parent = nullptr);
    ~frmResistTestRecalibration() override;
    static frmResistTestRecalibration& Instance();
    static bool Exists();

    // A heating characterization is to follow the resistance test (kept from
    // one visit to the next; only this page writes it).
    static bool DoHcAfterResist();

    void ResetDisableRangeShiftingFlag();
    void ResetTjHiRangeLock();

    // Controls.
    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameComboTest = nullptr;
    CheckBox* ChkDoHcAfterResist = nullptr;
    QGroupBox* FrameRecalibrationOptions = nullptr;
    ControlArray<OptionButton> OptionRecalib{QStringLiteral("OptionRecalib")};
    QGroupBox* FrameOptTC = nullptr;
    ControlArray<OptionButton> OptionRecalTC{QStringLiteral("OptionRecalTC")};
    ControlArray<QLabel> LabelRecalTC{QStringLiteral("LabelRecalTC")};
    ControlArray<QLabel> LabelTempC{QStringLiteral("LabelTempC")};
    QGroupBox* FrameOffsetTemp = nullptr;
    ControlArray<QLabel> lblOffsetTemp{QStringLiteral("lblOffsetTemp")};
    ControlArray<MaskEdBox> MaskEdBoxOffsetTemp{QStringLiteral("MaskEdBoxOffsetTemp")};
    ControlArray<QLabel> LabelOffTempC{QStringLiteral("LabelOffTempC")};
    QLabel* lblRelayCode = nullptr;
    QLabel* lblRelayCodeFld = nullptr;
    SonicClickButton* SonicClickPrevBtn = nullptr;
    SonicClickButton* SonicClickNextBtn = nullptr;
    SonicClickButton* SonicClickRecalBtn = nullptr;
    SonicClickButton* SonicClickRepeatRecalBtn = nullptr;
    SonicClickButton* SonicClickBeginTestBtn = nullptr;
    QLabel* lblTjHiRangeLock = nullptr;
    QLabel* lblDisableRangeShift = nullptr;
    QLabel* imgNoDCCheck = nullptr;
    QLabel* LabelError = nullptr;
    Ticker TimerTc;

    // Commands, as the buttons and keys run them.
    void Recal_Click();
    void RepeatRecal_Click();
    void BeginTest_Click();
    void Next_Click();
    void Prev_Click();
    void Home_Click();
    void Back_Click();
    void TimerTc_Timer();

    // State the tests look at.
    int RecalType() const { return mRecalType; }
    int RelayIndex() const { return mRelayIndex; }
    bool RecalDone(int index) const;
    bool AllRecalDone() const;
    int TcConnected() const { return mTcConnected; }
    int Ticks() const { return mTicks; }
    bool ExtDcCheck() const { return mExtDcCheck; }
    bool NoRangeShift() const { return mNoRangeShift; }
    bool TjHiRangeLock() const { return mTjHiRangeLock; }
    Variant RecalResults() const { return mRecalResults; }
    QString MessageLine() const;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void SelectRecalType(int type);
    void PrepareRecalType(bool reset);
    void RunRecalibration();
    void ApplyManualRecal(bool blank);
    void LayoutRelayCode(bool lookup);
    void ShowRelayCode(const QString& code);
    void LayoutChannelBoxes();
    void ShowRecalValues();
    void ClearOffsetBoxes();
    int ReadThermocouples();
    void ShowRecalTcTemp(int tc);
    void UpdateRecalButtons();
    void UpdateHcCheckBox(bool forced);
    void EnableControls(bool enabled);
    void SetAllRecalDone(bool done);
    void SetShownDone(bool done);
    void StopRecalPage();
    void ShowMessageLine();
    void DisableAfterFailedCheck();
    void OptionRecalib_Click(int index);
    void OptionRecalTC_Click(int index);
    QString ShownRelayCode() const;
    int RelayCount() const;
    int SelectedTc() const;
    bool ActiveCh(int ch) const;
    int ActiveUBound() const;
    Variant ResultOfShown() const;
    void SetResultOfShown(const Variant& result);
    QStringList ReadTcTexts(bool& ok);
    bool HeatingRunAvailable() const;

    std::shared_ptr<_clsTestResist> mTestResist;
    bool mFirstActivation = true;
    bool mActivating = false;
    bool mSkipActivate = false;
    int mRecalType = 0;
    int mConditionsType = 0;
    bool mRelayLookup = false;
    Variant mRelayKeys;
    int mRelayIndex = 1;
    std::vector<bool> mRecalDone{false};
    Variant mActiveChs;
    Variant mRecals;
    Variant mRecalResults;
    int mFocusChannel = 0;
    bool mPrevRecalAvailable = false;
    bool mTabularTj = false;
    bool mExtDcCheck = true;
    bool mNoRangeShift = false;
    bool mTjHiRangeLock = false;
    bool mHcAllowed = false;
    int mTcConnected = 0;
    QString mSetupError;
    QString mRecalMsg;
    QString mTcWarning;
    // The hardware check of the last activation failed: Recal, Repeat Recal
    // and Begin Test stay off and its text stays on the message line until an
    // activation's check passes.
    QString mCheckError;
    bool mTimerBusy = false;
    int mTicks = 0;
    bool mGuard = false;
    QStringList mTcReadings{QString(), QString(), QString()};
};
