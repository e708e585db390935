// "Heating Characterization Test Graph Key Codes": the keys of the heating
// graph page, with Continue and Help. It informs only.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmHeatingCharTestGrKeyMap : public Form {
    Q_OBJECT
public:
    explicit frmHeatingCharTestGrKeyMap(QWidget* parent = nullptr);
    ~frmHeatingCharTestGrKeyMap() override;
    static frmHeatingCharTestGrKeyMap& Instance();
    static bool Exists();
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    static constexpr int kKeyTexts = 7;
    ControlArray<QLabel> LabelKeyMap{QStringLiteral("LabelKeyMap")};
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    // The texts top to bottom.
    QStringList ShownLines() const;
};
