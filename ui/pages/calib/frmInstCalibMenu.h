// "Instrument Calibration": the hub of the analyzer's own calibration and
// verification. The operator picks Adjust or Verify, enters the calibrators'
// numbers, starts one calibration item at a time (the engine is prepared with
// CmdSetup, then the page that runs the item opens), watches the nine status
// indicators and generates the calibration report. Hidden keys: Alt+F1 the
// calibrator certification, Alt+F3 external DC checking, Alt+F4 low-range
// shifting, Alt+F10 the scale-factor reset, Home the key list.
#pragma once

#include "common/Variant.h"
#include "interface/generated/clsInstrCalib.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <memory>

class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;

class frmInstCalibMenu : public Form {
    Q_OBJECT
public:
    static frmInstCalibMenu& Instance();
    static bool Exists();
    explicit frmInstCalibMenu(QWidget* parent = nullptr);
    ~frmInstCalibMenu() override;

    // Read by the instrument certificate dialog.
    QString CalSerNum() const { return mCalSerNum; }
    Variant CalCertNum() const { return Variant(mCalCertNum); }
    QString TCCalSerNum() const { return mTCCalSerNum; }
    Variant TCCalCertNum() const { return Variant(mTCCalCertNum); }
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    // The handlers, as the controls and keys call them.
    void StartCalibration(int code);
    void GenerateReportClick();
    bool OkToLeave();
    void LeaveHub(bool home);
    void RefreshCalStatus();

    int CalCmd() const { return mCalCmd; }
    int CalMode() const { return mCalMode; }
    bool EnableDCCheck() const { return mEnableDCCheck; }
    bool EnableRangeShift() const { return mEnableRangeShift; }
    bool CalDone() const { return mCalDone; }
    bool ReportDone() const { return mReportDone; }

    QLabel* Label1 = nullptr;
    QLabel* LabelSerialNumber = nullptr;
    QLabel* LabelSerialNumberFld = nullptr;
    QLabel* LabelCalDate = nullptr;
    QLabel* LabelCalDateFld = nullptr;
    TextBox* txtBoxCalSerialNum = nullptr;
    QLabel* LabelCalSerNum = nullptr;
    TextBox* txtBoxCalCertNum = nullptr;
    QLabel* LabelCalCertNum = nullptr;
    TextBox* txtBoxTCCalSerialNum = nullptr;
    QLabel* LabelTCCalSerNum = nullptr;
    TextBox* txtBoxTCCalCertNum = nullptr;
    QLabel* LabelTCCalCertNum = nullptr;
    QGroupBox* FrameCalibrationType = nullptr;
    ControlArray<OptionButton> OptionCalibType{QStringLiteral("OptionCalibType")};
    QGroupBox* FrameStatusTitle = nullptr;
    QLabel* LabelStatusFrameTitle = nullptr;
    ControlArray<TextBox> TextCalStatus{QStringLiteral("TextCalStatus")};
    QGroupBox* FrameSenseChannelCal = nullptr;
    SonicClickButton* SonicClickSenseChBtn = nullptr;
    QGroupBox* FrameVoltageCal = nullptr;
    SonicClickButton* SonicClickVportVoltageBtn = nullptr;
    SonicClickButton* SonicClickIportVoltageBtn = nullptr;
    QGroupBox* FrameCurrentCal = nullptr;
    SonicClickButton* SonicClickVportCurrentBtn = nullptr;
    SonicClickButton* SonicClickIportCurrentBtn = nullptr;
    SonicClickButton* SonicClickAutoCurrAlignBtn = nullptr;
    SonicClickButton* SonicClickBoosterCurrentBtn = nullptr;
    SonicClickButton* SonicClickBoosterAlignmentBtn = nullptr;
    QGroupBox* FrameThermocoupleVerification = nullptr;
    SonicClickButton* SonicClickThermocouplesBtn = nullptr;
    SonicClickButton* SonicClickGenerateReportBtn = nullptr;
    QLabel* imgNoDCCheck = nullptr;
    QLabel* imgNoRangeShift = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    QWidget* FrameMain = nullptr;
    modPageFrame::Banner Banner;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void FirstTimeInit();
    void ShowStatus(int i, const VBArray& status);
    void ArrangeCalibratorFields();
    void ArrangeCalButtons();
    void OptionCalibTypeClick(int index);
    void ReadCalibratorBoxes();
    void ReadTcCalibratorBoxes();
    bool Ask(const QString& question);

    std::shared_ptr<_clsInstrCalib> mInstrCalib;
    int mCalCmd = -1;
    int mCalMode = 1;
    bool mInitDone = false;
    bool mCalDone = false;
    QString mCalSerNum, mCalCertNum, mTCCalSerNum, mTCCalCertNum;
    bool mReportDone = false;
    bool mEnableDCCheck = true;
    bool mEnableRangeShift = true;
    bool mShownAfresh = false;
    bool mLoading = false;
};
