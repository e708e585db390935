// Asks for the missing instrument serial number; OK stores it in gSerialNum.
#pragma once

#include "ui/forms/Form.h"
#include "ui/shell/modDialogParts.h"

class frmSystemSerialNum : public Form {
    Q_OBJECT
public:
    static frmSystemSerialNum& Instance();
    explicit frmSystemSerialNum(QWidget* parent = nullptr);

protected:
    void Form_Activate() override;

private:
    void cmdOK_Click();
    modDialogParts::SerialNumberParts m;
};
