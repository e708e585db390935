// The remote data stores dialog: up to four further folders to which data
// files are copied, filled in order (a row's browse button is enabled once
// the row above holds a folder). OK stores them in Quorvane.ini.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;
class TextBox;

class frmDataStorageOptions : public Form {
    Q_OBJECT
public:
    explicit frmDataStorageOptions(QWidget* parent = nullptr);
    static frmDataStorageOptions& Instance();

    ControlArray<QLabel> LabelDir{QStringLiteral("LabelDir")};
    ControlArray<TextBox> TxtDataDir{QStringLiteral("TxtDataDir")};
    ControlArray<SonicClickButton> cmdDataDir{QStringLiteral("cmdDataDir")};
    ControlArray<SonicClickButton> SonicClickClearBtn{QStringLiteral("SonicClickClearBtn")};
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickCancelSmlBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Activate() override;

private:
    void Browse_Click(int n);
    void Clear_Click(int n);
    void OK_Click();
};
