// "Hardware Error": the small modal window the single-test conditions page
// shows when the part handler or the switch box did not answer its set-up.
#pragma once

#include "ui/forms/Form.h"

class QLabel;
class SonicClickButton;

class frmSystemHardwareError : public Form {
    Q_OBJECT
public:
    static frmSystemHardwareError& Instance();
    static bool Exists();
    explicit frmSystemHardwareError(QWidget* parent = nullptr);
    ~frmSystemHardwareError() override;

    QLabel* LabelError = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;
};
