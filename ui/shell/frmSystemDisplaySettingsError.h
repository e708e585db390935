// The error that the screen is too low for the pages; OK closes it (the start-up then ends the program).
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmSystemDisplaySettingsError : public Form {
    Q_OBJECT
public:
    static frmSystemDisplaySettingsError& Instance();
    explicit frmSystemDisplaySettingsError(QWidget* parent = nullptr);
private:
    QLabel* lblInstructions1;
    QLabel* lblInstructions2;
    SonicClickButton* cmdOK;
    SonicClickButton* cmdHelp;
};
