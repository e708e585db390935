// "Heater Interlock Reminder": tells the operator to push the safety interlock
// button of the bath or oven. Its 3-second timer or its OK button raises
// TimeIsUp, on which the run page starts the calibration.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QLabel;
class QTimer;
class SonicClickButton;

class frmJunctionCalibBathMsg : public Form {
    Q_OBJECT
public:
    static frmJunctionCalibBathMsg& Instance();
    explicit frmJunctionCalibBathMsg(QWidget* parent = nullptr);

    ControlArray<QLabel> LabelKeyMap{QStringLiteral("LabelKeyMap")};
    SonicClickButton* SonicClickOKBtn = nullptr;
    QTimer* Timer1 = nullptr;

    void OKClick();

signals:
    void TimeIsUp();

protected:
    void Form_Activate() override;

private:
    void TimerTick();
};
