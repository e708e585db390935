// The password page in front of the system options: the system password of
// the system parameters or the installation's master code opens the options.
#pragma once

#include "ui/forms/Form.h"

class SonicClickButton;
class TextBox;

class frmSystemOptionsPassword : public Form {
    Q_OBJECT
public:
    explicit frmSystemOptionsPassword(QWidget* parent = nullptr);
    static frmSystemOptionsPassword& Instance();

    TextBox* TxtPassword = nullptr;
    SonicClickButton* cmdOK = nullptr;
    SonicClickButton* cmdCancel = nullptr;
    SonicClickButton* cmdHelp = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;

private:
    void OK_Click();
    void Cancel_Click();
};
