// "Thermal Resistance Test -  Key Codes": the key commands of the
// recalibration and run pages, shown modally on their Home key. The texts
// that do not apply where it was opened from are greyed: the run commands
// over the recalibration page, the recalibration commands otherwise.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmResistTestKeyMap : public Form {
    Q_OBJECT
public:
    static frmResistTestKeyMap& Instance();
    static bool Exists();
    explicit frmResistTestKeyMap(QWidget* parent = nullptr);
    ~frmResistTestKeyMap() override;

    static constexpr int kKeyTexts = 14;
    // 0 recalibration (run texts greyed), 1 run (recalibration texts greyed).
    void SetKeyMapMode(int mode);
    int KeyMapMode() const { return mMode; }
    void ContinueClick();
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    ControlArray<QLabel> LabelKeyMap{QStringLiteral("LabelKeyMap")};
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Activate() override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    int mMode = 1;
};
