// "Power Pulse Test - Key Codes": the run page's keyboard shortcuts; the
// parameter keys are greyed while the run page does not take them.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmPulseTestKeyMap : public Form {
    Q_OBJECT
public:
    static frmPulseTestKeyMap& Instance();
    static bool Exists();
    explicit frmPulseTestKeyMap(QWidget* parent = nullptr);
    ~frmPulseTestKeyMap() override;

    ControlArray<QLabel> LabelKeyMap{QStringLiteral("LabelKeyMap")};
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_KeyUp(int& KeyCode, int Shift) override;
};
