// "Instrument Calibration - Results": runs one command of the calibration
// engine with the operator (port voltages and currents, the booster current,
// the autocurrent alignments, the sense channels): Begin starts the engine,
// Calibrate stops its reading and asks for the calibrator's, Update sends
// the operator's reading, Save stores the result (Adjust mode) and Next moves
// on (Verify mode); the alignments and the sense channels run their whole
// sequence after Begin and end with Save or Continue.
//
// A run whose end the engine has not confirmed within the 5-s waits stays
// running for the page (Begin greyed, Cancel available) until its Completed
// arrives; every way out of the page has the engine clean up its outputs.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsInstrCalib.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

class QGroupBox;
class QLabel;
class RichTextBox;
class SSDBGrid;
class SonicClickButton;
class TextBox;
class UpDown;

class frmInstCalibOutput : public Form {
    Q_OBJECT
public:
    static frmInstCalibOutput& Instance();
    static bool Exists();
    explicit frmInstCalibOutput(QWidget* parent = nullptr);
    ~frmInstCalibOutput() override;

    void AbortRun();
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;
    bool ConfirmLeaveRun();

    // The handlers, as the buttons call them.
    void BeginClick();
    void CalibrateClick();
    void UpdateClick();
    // The calibrator's reading typed into the actual box: true with a number
    // above 0 (a unit after it allowed), false for anything else.
    static bool ActualReading(const QString& text, double& reading);
    void SaveClick();
    void NextClick();
    void ContinueClick();
    void CancelClick();
    void HomeClick();
    void BackClick();

    bool IsRunning() const { return mRunning; }
    bool CalPending() const { return mCalPending; }
    bool SenseChOk() const { return mSenseChOk; }
    bool AlignFailed() const { return mAlignFailed; }
    int CalCmd() const { return mCalCmd; }
    int CalMode() const { return mCalMode; }
    QString StatusLine() const;

    // The engine's events, as its sink receives them.
    void mInstrCalib_Completed(bool bCanceled);
    void mInstrCalib_Progress(int16_t& progType, Variant& updateInfo, bool& bCancel);
    void mInstrCalib_UserMsg(QString& msg);

    QLabel* Label2 = nullptr;
    QWidget* FrameMain = nullptr;
    RichTextBox* RichTextBoxCalInstr = nullptr;
    QLabel* LabelErrMsg = nullptr;
    QGroupBox* FrameGeneral = nullptr;
    QLabel* LabelGeneralMode = nullptr;
    QLabel* LabelGeneralMeasured = nullptr;
    QLabel* LabelGeneralMeasuredFld = nullptr;
    QLabel* LabelCommanded = nullptr;
    QLabel* LabelGeneralCorr = nullptr;
    QLabel* LabelGeneralCorrFld = nullptr;
    QLabel* LabelPercentage = nullptr;
    QLabel* LabelGeneralActual = nullptr;
    TextBox* TextGeneralActual = nullptr;
    QLabel* LabelActual = nullptr;
    QGroupBox* FrameBoosterCurr = nullptr;
    QLabel* LabelBoosterCurr = nullptr;
    QLabel* LabelBoosterMeasured = nullptr;
    QLabel* LabelBoosterMeasuredFld = nullptr;
    QLabel* LabelBoosterActual = nullptr;
    TextBox* TextBoosterActualFld = nullptr;
    QLabel* LabelBoosterCorr = nullptr;
    QLabel* LabelBoosterCorrFld = nullptr;
    QLabel* LabelBoosterPreload = nullptr;
    QLabel* LabelBoosterPreloadFld = nullptr;
    QLabel* LabelCurrCmd = nullptr;
    TextBox* TextCurrCmd = nullptr;
    UpDown* UpDownCurrCmd = nullptr;
    QGroupBox* FrameSenseChannels = nullptr;
    SSDBGrid* SSDBGrid1 = nullptr;
    SonicClickButton* SonicClickBeginBtn = nullptr;
    SonicClickButton* SonicClickCalibrateBtn = nullptr;
    SonicClickButton* SonicClickUpdateBtn = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    SonicClickButton* SonicClickNextBtn = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    modPageFrame::Banner Banner;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void InitRunPage();
    void StopCalRead();
    void LeavePage(bool home);
    void EngineCleanup();
    void SetHourglass(bool on);
    void ShowMessage(const QString& msg, bool error);
    void ShowCalRead(const VBArray& info);
    void ShowPreload(const VBArray& info);
    void ShowAlignRead(const VBArray& info);
    void ShowSenseChResults(const VBArray& info);
    void HandleReadMessage(const VBArray& info);
    bool IsPortCmd() const;
    bool IsBoosterCmd() const;
    bool IsAlignCmd() const;
    TextBox* ActualBox() const;
    void CenterInMain(QWidget* w);

    Rpc::WithEvents<_clsInstrCalib> mInstrCalib;
    int mCalMode = 1;
    int mCalCmd = -1;
    QString mInstrDoc;
    QString mRecordDoc;
    bool mInitDone = false;
    bool mAutoSequence = false;
    bool mRunning = false;
    bool mCalPending = false;
    bool mSenseChOk = false;
    bool mAlignFailed = false;
    // The run still active belongs to a set-up the page has left (its
    // Completed only ends it).
    bool mRunLeft = false;
    bool mHourglass = false;
};
