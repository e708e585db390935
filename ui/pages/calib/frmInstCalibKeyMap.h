// "Instrument Calibration - Key Codes": the hub's hidden keys.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmInstCalibKeyMap : public Form {
    Q_OBJECT
public:
    static frmInstCalibKeyMap& Instance();
    static bool Exists();
    explicit frmInstCalibKeyMap(QWidget* parent = nullptr);
    ~frmInstCalibKeyMap() override;

    // The indexes in use are 0, 1, 2 and 4, so fetch a label by its index and do not loop over a
    // run of consecutive numbers.
    ControlArray<QLabel> LabelKeyMap{QStringLiteral("LabelKeyMap")};
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
};
