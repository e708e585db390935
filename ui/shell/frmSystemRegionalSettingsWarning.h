// The warning that the regional settings do not suit the program; OK ends it.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmSystemRegionalSettingsWarning : public Form {
    Q_OBJECT
public:
    static frmSystemRegionalSettingsWarning& Instance();
    explicit frmSystemRegionalSettingsWarning(QWidget* parent = nullptr);
private:
    QLabel* lblInstructions1;
    QLabel* lblInstructions2;
    SonicClickButton* cmdOK;
    SonicClickButton* cmdHelp;
};
