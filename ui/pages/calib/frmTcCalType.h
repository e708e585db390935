// "Tc Calibrator Type Selection": the thermocouple page's answer to the
// engine's question for the calibrator type (0..3 automatic, 4 manual). The
// page sets the stored type, shows the dialog modally and reads the choice and
// the cancel flag; closing the window is a cancel.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class OptionButton;
class QLabel;

class frmTcCalType : public Form {
    Q_OBJECT
public:
    static frmTcCalType& Instance();
    static bool Exists();
    explicit frmTcCalType(QWidget* parent = nullptr);
    ~frmTcCalType() override;

    void SetCalType(int16_t caltype) { mPresetType = caltype; }
    void GetCalType(int16_t& caltype, bool& bCancel) const {
        caltype = mCalType;
        bCancel = mCanceled;
    }
    void OKClick();

    static constexpr int kTypes = 5;
    QLabel* Label1 = nullptr;
    ControlArray<OptionButton> KitBtn{QStringLiteral("KitBtn")};
    SonicClickButton* SonicClickOKBtn = nullptr;

protected:
    void Form_Activate() override;

private:
    int16_t mPresetType = 0;
    int16_t mCalType = 0;
    bool mCanceled = true;
};
