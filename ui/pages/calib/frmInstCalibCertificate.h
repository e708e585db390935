// "Instrument Calibration -  Certification Information": the names and
// numbers of the analyzer's calibration certificate, which the server writes.
// The hub shows it modally after its own checks and fills in the calibrator
// numbers it holds. The number boxes take digits only; after a failed
// attempt Cancel and the close box stay available.
#pragma once

#include "interface/generated/clsInstrCalib.h"
#include "ui/forms/Form.h"

#include <memory>

class QFrame;
class QLabel;
class SonicClickButton;
class TextBox;

class frmInstCalibCertificate : public Form {
    Q_OBJECT
public:
    static frmInstCalibCertificate& Instance();
    static bool Exists();
    explicit frmInstCalibCertificate(QWidget* parent = nullptr);
    ~frmInstCalibCertificate() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;
    void ContinueClick();
    void CancelClick();
    bool CertWritten() const { return mCertWritten; }

    QLabel* lblOperatorName = nullptr;
    TextBox* txtBoxOperatorName = nullptr;
    QLabel* lblCompanyName = nullptr;
    TextBox* txtBoxCompanyName = nullptr;
    QLabel* lblCalSerialNum = nullptr;
    TextBox* txtBoxCalSerialNum = nullptr;
    QLabel* lblCalCertNum = nullptr;
    TextBox* txtBoxCalCertNum = nullptr;
    QLabel* lblTCCalSerialNum = nullptr;
    TextBox* txtBoxTCCalSerialNum = nullptr;
    QLabel* lblTCCalCertNum = nullptr;
    TextBox* txtBoxTCCalCertNum = nullptr;
    QLabel* lblBoosterSerialNum = nullptr;
    TextBox* txtBoxBoosterSerialNum = nullptr;
    QLabel* lblResults = nullptr;
    QFrame* Line1 = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;

private:
    std::shared_ptr<_clsInstrCalib> mInstrCalib;
    bool mCertWritten = false;
};
