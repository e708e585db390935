// "Power Cycle Data File Editor": replaces devices on ports of an ongoing
// power-cycling test. The operator ticks the ports (1 to 8) whose devices
// are replaced and names a new data file; the server continues the test in
// that file without those ports' rows, and the ports come back inactive.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

#include <memory>

class CheckBox;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class _clsTestPwrCycle;

class frmPwrCycCondEdit : public Form {
    Q_OBJECT
public:
    static frmPwrCycCondEdit& Instance();
    static bool Exists();
    explicit frmPwrCycCondEdit(QWidget* parent = nullptr);
    ~frmPwrCycCondEdit() override;

    void EditOk_Click();

    QLabel* lblInstructions1 = nullptr;
    QLabel* lblInstructions = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* txtOldFileName = nullptr;
    QLabel* lblSerialNum = nullptr;
    TextBox* txtBoxDataFileName = nullptr;
    QLabel* Label1 = nullptr;
    TextBox* txtNewComment = nullptr;
    QGroupBox* FrameSenseChannels = nullptr;
    ControlArray<CheckBox> CheckChannel{QStringLiteral("CheckChannel")};
    ControlArray<QLabel> ChLabel{QStringLiteral("ChLabel")};
    SonicClickButton* SonicClickEditOkBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;

private:
    std::shared_ptr<_clsTestPwrCycle> mTestPwrCyc;
};
