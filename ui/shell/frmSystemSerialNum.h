// Asks for the missing instrument serial number; OK stores it in gSerialNum.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;
class TextBox;

class frmSystemSerialNum : public Form {
    Q_OBJECT
public:
    static frmSystemSerialNum& Instance();
    explicit frmSystemSerialNum(QWidget* parent = nullptr);

protected:
    void Form_Activate() override;

private:
    void cmdOK_Click();
    QLabel* lblInstructions1;
    QLabel* lblSerialNum;
    QLabel* lblInstructions;
    TextBox* txtBoxSerialNum;
    SonicClickButton* cmdOK;
    SonicClickButton* cmdHelp;
};
