// Asks for the missing booster serial number; OK stores it in gBoosterSerial and closes only for a number other than 0.
#pragma once

#include "ui/forms/Form.h"
#include "ui/shell/modDialogParts.h"

class frmSystemBoosterSerialNum : public Form {
    Q_OBJECT
public:
    static frmSystemBoosterSerialNum& Instance();
    explicit frmSystemBoosterSerialNum(QWidget* parent = nullptr);

protected:
    void Form_Activate() override;

private:
    void cmdOK_Click();
    modDialogParts::SerialNumberParts m;
};
