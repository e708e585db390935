// "Waiting For Target Temperature": holds the run page until the reference
// thermocouple Tr reads within 2.5 degC of the chamber's target, or until the
// operator presses Continue. Tr is read once a second; a missing or invalid
// reading shows "Out of range" and never ends the wait.
#pragma once

#include "platform/clock/Ticker.h"
#include "ui/forms/Form.h"

#include <memory>

class QLabel;
class SonicClickButton;
class _clsTestResist;

class frmResistWaitForTemp : public Form {
    Q_OBJECT
public:
    explicit frmResistWaitForTemp(QWidget* parent = nullptr);
    ~frmResistWaitForTemp() override;
    static frmResistWaitForTemp& Instance();
    static bool Exists();

    QLabel* LabelTargetTempFld = nullptr;
    QLabel* LabelTrTempFld = nullptr;
    SonicClickButton* SonicClickContinueBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    Ticker TimerTc;

    void TimerTc_Timer();
    void Continue_Click();
    // Readings seen (tests): how many ticks read Tr.
    int Ticks() const { return mTicks; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;

private:
    std::shared_ptr<_clsTestResist> mTestResist;
    bool mTimerBusy = false;
    int mTicks = 0;
};
