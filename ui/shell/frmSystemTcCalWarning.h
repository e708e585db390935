// The warning that the system thermocouples are uncalibrated; it hides itself
// 5 s after it is shown and has no buttons.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class Ticker;

class frmSystemTcCalWarning : public Form {
    Q_OBJECT
public:
    static frmSystemTcCalWarning& Instance();
    explicit frmSystemTcCalWarning(QWidget* parent = nullptr);

protected:
    void Form_Activate() override;

private:
    void Timer1_Timer();
    QLabel* lblInstructions1;
    QLabel* lblInstructions2;
    Ticker* Timer1;
};
