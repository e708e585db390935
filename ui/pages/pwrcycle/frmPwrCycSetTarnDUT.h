// "Setting Single DUT on Tarn Power Cycler": connects one device of the
// cycler units to the analyzer for individual tests, or releases it. The
// selection (gTarnDut) stays in force for every test until it is reset or
// the program ends.
#pragma once

#include "ui/forms/Form.h"
#include "ui/pages/common/modPageFrame.h"

#include <memory>

class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsTestPwrCycle;

class frmPwrCycSetTarnDUT : public Form {
    Q_OBJECT
public:
    explicit frmPwrCycSetTarnDUT(QWidget* parent = nullptr);
    ~frmPwrCycSetTarnDUT() override;
    static frmPwrCycSetTarnDUT& Instance();
    static bool Exists();

    void Set_Click();
    void Reset_Click();
    void Home_Click();
    void Back_Click();

    modPageFrame::Banner Banner;
    QGroupBox* FrameMain = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelErrMsg = nullptr;
    QLabel* LabNTarn = nullptr;
    UpDown* UpDownTarn = nullptr;
    TextBox* SelectedTarnDUT = nullptr;
    QLabel* lblSelectedDut = nullptr;
    SonicClickButton* SonicClickSetBtn = nullptr;
    SonicClickButton* SonicClickResetBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;

private:
    void ShowSelection();

    std::shared_ptr<_clsTestPwrCycle> mPwrCyc;
    bool mbActivating = false;
};
