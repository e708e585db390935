// Asks for the maximum system heating current; OK writes 2, 10 or 20 into
// gSysParams(kSP_CurrLimit).
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class OptionButton;
class QLabel;
class SonicClickButton;

class frmSystemHeatingCurrent : public Form {
    Q_OBJECT
public:
    static frmSystemHeatingCurrent& Instance();
    explicit frmSystemHeatingCurrent(QWidget* parent = nullptr);

    // The amps of option 0, 1 and 2; 10 when none is selected.
    static int CurrentOfOption(int index);

protected:
    void Form_Load() override;

private:
    void cmdOK_Click();
    QLabel* lblInstructions1;
    QLabel* lblSerialNum;
    QLabel* lblInstructions;
    ControlArray<OptionButton> OptionSystemHeatingCurrent{QStringLiteral("OptionSystemHeatingCurrent")};
    SonicClickButton* cmdOK;
    SonicClickButton* cmdHelp;
};
