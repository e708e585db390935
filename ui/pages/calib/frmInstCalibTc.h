// "Instrument Calibration - Thermocouples": calibrates (Adjust) or verifies
// the three thermocouple ports Tr, Ts and Tt against a thermocouple
// calibrator, one engine run per port (17 points, 20 to 180 degC). The page
// answers the engine's questions (calibrator type, warm-up, each manual
// temperature) while the engine waits inside its events, shows the
// deviations in a grid with each port's column coloured by its result, and
// saves when all three ports passed.
//
// A run whose end the engine has not confirmed within the 3-s stop wait stays
// the page's (Calibrate greyed) until its Completed; Stop during a manual
// temperature wait releases that wait first, so the engine can end at once.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsInstrCalib.h"
#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <array>

class QLabel;
class RichTextBox;
class SSDBGrid;
class SonicClickButton;

class frmInstCalibTc : public Form {
    Q_OBJECT
public:
    static frmInstCalibTc& Instance();
    static bool Exists();
    explicit frmInstCalibTc(QWidget* parent = nullptr);
    ~frmInstCalibTc() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    // The handlers, as the buttons call them.
    void CalibrateClick();
    void StopClick();
    void ContinueClick();
    void SaveClick();
    void CancelClick();
    void BackClick();
    void HomeClick();

    // The text of a deviation value in the grid: four blanks for 0, else
    // "0.00" with a trailing blank when positive.
    static QString DevCellText(double v);

    bool IsRunning() const { return mRunning; }
    bool IsManual() const { return mManual; }
    bool AllPassed() const { return mAllPassed; }
    bool TcDone(int port) const { return port >= 1 && port <= 3 && mTcDone[size_t(port)]; }
    bool InManualWait() const { return mInManWait; }
    int CurTc() const { return mCurTc; }
    QString StatusLine() const;

    // The engine's events, as the page's sink receives them.
    void mInstrCalib_TcProgress(Variant& updateInfo);
    void mInstrCalib_Completed(bool bCanceled);
    void mInstrCalib_UserMsg(QString& msg);
    void mInstrCalib_GetCalType(int16_t& caltype, bool& bCancel);
    void mInstrCalib_TcCalWait(bool& bCancel);
    void mInstrCalib_TcCalManWait(int16_t& TcType, bool& bCancel);
    void mInstrCalib_SetManTemp(int16_t& cmdTemp, bool& bCancel);

    QLabel* LabelBanner = nullptr;
    QWidget* FrameMain = nullptr;
    QLabel* Label2 = nullptr;
    RichTextBox* RichTextBoxCalInstr = nullptr;
    SSDBGrid* GridTcDev = nullptr;
    QLabel* LabelCalMsg = nullptr;
    SonicClickButton* SonicClickCalibrateBtn = nullptr;
    SonicClickButton* SonicClickStopBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    modPageFrame::Banner Banner;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void InitPage();
    bool ConfirmDiscardResults();
    bool StopCalibration();
    void AwaitStoppedRun();
    void AppendDeviationRow();
    void UpdateDeviationCell();
    void RebuildDeviationGrid();
    QString DeviationRow(int pt);
    void MarkPortResults();
    void ResetTcCalibration();
    void ShowContinueOrSave(bool bShowContinue, bool bSaveEnabled);
    void SetColumnColor(int col, int vbColor);
    void ShowCalMsg(const QString& msg, bool error);
    void LeavePage(bool home);
    double Dev(int col, int pt) const;
    bool AvgBefore(int port, double& value) const;

    Rpc::WithEvents<_clsInstrCalib> mInstrCalib;
    bool mInitDone = false;
    bool mRunning = false;
    int16_t mNumPts = 0;
    int16_t mCurTc = 0;
    int16_t mCurPt = 0;
    Variant mDevData;
    bool mNewTable = false;
    Variant mAvgDev;
    std::array<bool, 4> mTcDone{};
    bool mAllPassed = false;
    QString mDoneDoc;
    bool mManual = false;
    bool mContinueHit = false;
    bool mStopRequested = false;
    // Inside the manual temperature wait (the engine waits in SetManTemp).
    bool mInManWait = false;
    // An abort went out and the run's Completed is still awaited.
    bool mAbortPending = false;
};
