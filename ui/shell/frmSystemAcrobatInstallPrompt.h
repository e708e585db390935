// The prompt that no PDF reader is installed; Close ends the program.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmSystemAcrobatInstallPrompt : public Form {
    Q_OBJECT
public:
    static frmSystemAcrobatInstallPrompt& Instance();
    explicit frmSystemAcrobatInstallPrompt(QWidget* parent = nullptr);

private:
    QLabel* LabelAdobe1;
    QLabel* LabelAdobe2;
    SonicClickButton* cmdClose;
    SonicClickButton* cmdHelp;
};
