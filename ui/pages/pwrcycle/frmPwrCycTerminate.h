// "Options for Stopping Test": the modeless dialog of the run page's Stop
// Test. The operator stops the test at once or after the next evaluation,
// or cancels the stop; the choice goes to the run page as its termination
// code. The test goes on while the dialog is open.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class OptionButton;
class QGroupBox;
class SonicClickButton;

class frmPwrCycTerminate : public Form {
    Q_OBJECT
public:
    static frmPwrCycTerminate& Instance();
    static bool Exists();
    explicit frmPwrCycTerminate(QWidget* parent = nullptr);
    ~frmPwrCycTerminate() override;

    void OK_Click();
    void Cancel_Click();

    QGroupBox* Frame1 = nullptr;
    ControlArray<OptionButton> Option1{QStringLiteral("Option1")};
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;

protected:
    void Form_Load() override;
};
