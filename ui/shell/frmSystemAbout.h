// The About box: the program's version and the maker's notice.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmSystemAbout : public Form {
    Q_OBJECT
public:
    explicit frmSystemAbout(QWidget* parent = nullptr);
    static frmSystemAbout& Instance();
    QLabel* lblVersion = nullptr;
    SonicClickButton* cmdClose = nullptr;

protected:
    void Form_Activate() override;
};
