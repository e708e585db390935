// The operational defaults dialog of the options page: four check boxes that
// other pages take as the first state of their options (heating
// characterization after a resistance test, spreadsheet companions, the surge
// test button, the JEDEC model simulation on save).
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class CheckBox;
class SonicClickButton;

class frmSystemDefaults : public Form {
    Q_OBJECT
public:
    explicit frmSystemDefaults(QWidget* parent = nullptr);
    static frmSystemDefaults& Instance();

    ControlArray<CheckBox> chkBoxDefault{QStringLiteral("chkBoxDefault")};
    SonicClickButton* cmdSetOriginal = nullptr;
    SonicClickButton* cmdSave = nullptr;
    SonicClickButton* cmdCancel = nullptr;

protected:
    void Form_Activate() override;

private:
    void SetOriginal_Click();
    void Save_Click();
};
