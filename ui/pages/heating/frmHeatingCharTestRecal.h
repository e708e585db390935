// "Heating Characterization Test - Device Recalibration": brings the active
// sense channel to a known offset before a new heating characterization,
// against the Tr thermocouple or with an offset typed by hand, then starts
// the test with Begin Test. The engine's members are called through its typed
// interface.
//
// A manual recalibration counts as done only when the engine answered without
// an "Error:" text, and an offset the engine cannot keep (beyond +-3276.7 degC)
// is refused on the page.
#pragma once

#include "common/Variant.h"
#include "platform/clock/Ticker.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <array>
#include <memory>

class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class _clsTestHeatingChar;

class frmHeatingCharTestRecal : public Form {
    Q_OBJECT
public:
    explicit frmHeatingCharTestRecal(QWidget* parent = nullptr);
    ~frmHeatingCharTestRecal() override;
    static frmHeatingCharTestRecal& Instance();
    static bool Exists();
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QGroupBox* FrameRecalibrationOptions = nullptr;
    ControlArray<OptionButton> OptionRecalib{QStringLiteral("OptionRecalib")};
    QLabel* LabelTcTempFld = nullptr;
    QLabel* LabelTempC = nullptr;
    QGroupBox* FrameOffsetTemp = nullptr;
    QLabel* lblOffsetTempCh = nullptr;
    MaskEdBox* MaskEdBoxOffsetTemp = nullptr;
    QLabel* LabelOffTempC = nullptr;
    QLabel* LabelError = nullptr;
    QLabel* lblRelayCode = nullptr;
    QLabel* lblRelayCodeFld = nullptr;
    SonicClickButton* SonicClickPrevBtn = nullptr;
    SonicClickButton* SonicClickNextBtn = nullptr;
    SonicClickButton* SonicClickRecalBtn = nullptr;
    SonicClickButton* SonicClickRepeatRecalBtn = nullptr;
    SonicClickButton* SonicClickBeginTestBtn = nullptr;
    Ticker TimerTC;

    void Recal_Click();
    void RepeatRecal_Click();
    void BeginTest_Click();
    void Home_Click();
    void Back_Click();
    void TimerTC_Timer();

    int RecalType() const { return mRecalType; }
    bool EntryDone() const { return mDone; }
    int CurrentChannel() const { return mChannel; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void SelectRecalOption(int index, bool reset);
    void ApplyRecalType(bool reset);
    void ShowOffsetChannel();
    void ShowOffsetValue();
    void UpdateButtons();
    bool Recalibration();
    void ComposeMessage();
    void HideRelayControls();

    std::shared_ptr<_clsTestHeatingChar> mEngine;
    bool mFirstEntry = true;
    bool mActivating = false;
    bool mTimerBusy = false;
    int mRecalType = 0;
    bool mDone = false;
    Variant mResults;
    std::array<bool, 9> mActive{};
    int mChannel = 0;
    Variant mOffsets;
    QString mSetupMsg, mRecalMsg, mTcMsg;
};
