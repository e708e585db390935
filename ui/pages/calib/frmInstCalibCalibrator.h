// "Instrument Calibration - Calibrator": certifies the calibrator accessory
// in six steps on one page: the service access code, the certificate data,
// the voltage points, the high-range and low-range current points, and the
// certificate files (the text certificate, its editing, the PDF certificate).
// The measurement steps have the engine switch the analyzer's power stage on
// and connect the calibrator (Certify); every way off the page while the
// stage is on switches it off again.
//
// The access codes are the setting "CalibratorAccessCodes" of Quorvane.ini
// [General] (codes separated by commas), compared without regard to case;
// a code is never shown or logged.
#pragma once

#include "interface/generated/clsInstrCalib.h"
#include "ui/forms/Form.h"
#include "ui/pages/calib/modCalCertMaker.h"
#include "ui/pages/common/modPageFrame.h"

#include <QStringList>
#include <QVector>

#include <memory>

class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;

class frmInstCalibCalibrator : public Form {
    Q_OBJECT
public:
    static frmInstCalibCalibrator& Instance();
    static bool Exists();
    explicit frmInstCalibCalibrator(QWidget* parent = nullptr);
    ~frmInstCalibCalibrator() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;
    void GetFormCalData(QStringList& lines);
    void SetFrameFocus();
    // The text certificate's path for the present number and owner.
    QString CertTextFileName() const;
    // Asks to quit; sends kCertTerm when due. False when the answer is No.
    bool QuitCalibration();
    // The access codes in force (upper case).
    static QStringList AccessCodes();

    // The handlers, as the buttons call them.
    void PwdContinueClick();
    void CalContinueClick();
    void EditCertFileClick();
    void CalibrateClick();
    void Cal2ContinueClick();
    void NextTestClick();
    void EditTextFileClick();
    void MakePDFCertClick();
    void ContinueClick();
    void HomeClick();
    void BackClick();

    int Step() const { return mStep; }
    bool CertActive() const { return mCertActive; }
    QStringList CalLines() const { return mCalLines; }
    QString StatusLine() const;
    modCalCertMaker::FormCalData FormData() const;

    QLabel* Label2 = nullptr;
    QWidget* FrameMain = nullptr;
    QGroupBox* FramePwd = nullptr;
    QLabel* LabelCalCalPwd = nullptr;
    TextBox* TextCalCalPwd = nullptr;
    SonicClickButton* SonicClickPwdContinueBtn = nullptr;
    QGroupBox* FrameData = nullptr;
    QLabel* Label3 = nullptr;
    TextBox* textCertNum = nullptr;
    QLabel* LabelCalFName = nullptr;
    TextBox* TextCalOperator = nullptr;
    QLabel* LabelCalAddr = nullptr;
    TextBox* TextEqOwner = nullptr;
    QLabel* LabelCalSerialNum = nullptr;
    TextBox* TextCalSerialNum = nullptr;
    SonicClickButton* SonicClickCalContinueBtn = nullptr;
    SonicClickButton* SonicClick1 = nullptr;
    QGroupBox* FrameCal = nullptr;
    QLabel* lblCalTitle = nullptr;
    QLabel* LabelPromptCal = nullptr;
    QLabel* LabelEnterCal = nullptr;
    TextBox* TextCalActual = nullptr;
    QLabel* LblCalUnitsActual = nullptr;
    QLabel* LabelEnterMeter = nullptr;
    TextBox* TextCalReading = nullptr;
    QLabel* LblCalUnitsMeasured = nullptr;
    QLabel* lblCalDev = nullptr;
    QLabel* lblCalDevFld = nullptr;
    QLabel* LblCalUnitsDeviation = nullptr;
    SonicClickButton* SonicClickCalibrateBtn = nullptr;
    SonicClickButton* SonicClickCal2ContinueBtn = nullptr;
    SonicClickButton* SonicClickNextTestBtn = nullptr;
    QGroupBox* FrameCert = nullptr;
    QLabel* LabelCertFile = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickMakePDFCertBtn = nullptr;
    SonicClickButton* SonicClickEditTextFileBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    modPageFrame::Banner Banner;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void ShowStepFrame(int step, QGroupBox* frame, bool setup);
    void SetupStep();
    void UpdateCalibrateButton();
    void SetDefaultButton(SonicClickButton* button);
    void Certify(int16_t taskCode, int mode = -1, bool asLong = true);
    void TermIfActive();
    void CenterFrame(QGroupBox* frame);
    QGroupBox* FrameOfStep(int step) const;
    // The serial number and an owner that names a file are given; false
    // (with the box of the blank one) when not.
    bool CertificateDataGiven();
    void ClearRecorded();

    std::shared_ptr<_clsInstrCalib> mInstrCalib;
    int mStep = 0;
    QGroupBox* mCurFrame = nullptr;
    bool mCertActive = false;
    QString mCertFolder;
    QStringList mCalLines;
    QVector<modCalCertMaker::CalPoint> mPoints;
    double mDeviation = 0.0;
    bool mDeviationShown = false;
    SonicClickButton* mDefaultButton = nullptr;
};
