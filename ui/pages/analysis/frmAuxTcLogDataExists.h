// "Choose Data File Option": the log file named on the thermocouple logging
// page exists already; review it or overwrite it.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class OptionButton;
class QLabel;
class SonicClickButton;

class frmAuxTcLogDataExists : public Form {
    Q_OBJECT
public:
    static frmAuxTcLogDataExists& Instance();
    static bool Exists();
    explicit frmAuxTcLogDataExists(QWidget* parent = nullptr);
    ~frmAuxTcLogDataExists() override;

    bool OKed() const { return mOKed; }
    // 1 review the existing file, 0 overwrite it.
    int DataOptSelected() const { return mDataOpt; }

    void ContinueClick();
    void CancelClick();

    QLabel* LabelDataExists = nullptr;
    ControlArray<OptionButton> OptionTestFile{QStringLiteral("OptionTestFile")};
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Activate() override;

private:
    bool mOKed = false;
    int mDataOpt = 1;
};
