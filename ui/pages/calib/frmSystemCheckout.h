// "System Checkout": the service engineer's step-by-step hardware checkout.
// Each button starts one operation of the server's checkout task
// (clsTestBasic): the relay-driver, sense-channel and servo-gain scans, the
// charge-dump and compliance lines, the two-step servo offset nulling, a D/A
// write and the Tarn units' exercise; the sense-current options select the
// sense current through clsTestSenseCh. The page shows no results but the
// nulling's instructions, the end of the Tarn exercise and the server's
// refusals (one operation at a time) in the status bar.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestBasic.h"
#include "interface/generated/clsTestSenseCh.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

class ComboBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;

class frmSystemCheckout : public Form {
    Q_OBJECT
public:
    static frmSystemCheckout& Instance();
    static bool Exists();
    explicit frmSystemCheckout(QWidget* parent = nullptr);
    ~frmSystemCheckout() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    void ExecuteTarnTestsClick();
    void ScanRelayDriversClick();
    void ScanSenseChClick();
    void ScanServoGainClick();
    void SetSenseChComplianceClick();
    void SetChargeDumpClick();
    void NullServoOffsetClick();
    void WriteDAClick();
    void SenseCurrentClick(int index);
    void HomeClick();
    void BackClick();

    int PendingStep() const { return mPendingStep; }
    QString StatusLine() const;

    void mTestBasic_Progress(int16_t& testType, QString& msg);

    QLabel* LabelBanner = nullptr;
    QWidget* FrameMain = nullptr;
    QGroupBox* frmTarnHardwareTest = nullptr;
    SonicClickButton* SonicClickExecuteTarnTestsBtn = nullptr;
    QGroupBox* Frame1 = nullptr;
    SonicClickButton* SonicClickScanServoGainBtn = nullptr;
    QGroupBox* frmServoOffsetNulling = nullptr;
    SonicClickButton* SonicClickNullServoOffsetBtn = nullptr;
    QLabel* lblInstructions = nullptr;
    QGroupBox* frmRelayDriverTesting = nullptr;
    SonicClickButton* SonicClickScanRelayDriversBtn = nullptr;
    QGroupBox* FrameChargeDumpTesting = nullptr;
    ControlArray<OptionButton> OptionChargeDump{QStringLiteral("OptionChargeDump")};
    SonicClickButton* SonicClickSetChargeDumpBtn = nullptr;
    QGroupBox* FrameSenseChTesting = nullptr;
    QGroupBox* FrameSenseCurrent = nullptr;
    QLabel* LabelSenseCurrent = nullptr;
    ControlArray<OptionButton> SenseCurrent{QStringLiteral("SenseCurrent")};
    ControlArray<OptionButton> OptionChannelCompliance{QStringLiteral("OptionChannelCompliance")};
    SonicClickButton* SonicClickScanSenseChBtn = nullptr;
    SonicClickButton* SonicClickSetSenseChComplianceBtn = nullptr;
    QGroupBox* FrameDATesting = nullptr;
    QLabel* LabelDAVolts = nullptr;
    TextBox* TextDAVolts = nullptr;
    QLabel* LabelDAChan = nullptr;
    ComboBox* ComboDAChan = nullptr;
    SonicClickButton* SonicClickWriteDABtn = nullptr;
    QLabel* LabelLastCalDate = nullptr;
    TextBox* TextLastCalDate = nullptr;
    QLabel* LabelInstSerialNumber = nullptr;
    TextBox* TextInstSerialNumber = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    modPageFrame::Banner Banner;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    bool RunTest(int16_t code, Variant indata);
    void FinishServoNulling(bool bSendFinish);
    void EndPendingStep();

    Rpc::WithEvents<_clsTestBasic> mTestBasic;
    Rpc::WithEvents<_clsTestSenseCh> mTestSenseCh;
    int16_t mPendingStep = 0;
    int16_t mNullPhase = 1;
    QString mNullBtnCaption;
    bool mActivating = false;
};
