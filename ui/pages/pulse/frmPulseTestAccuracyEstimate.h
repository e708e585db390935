// "Nominal Accuracy Estimate": the impedance of the newest result of one
// active test and its nominal accuracy, with arrows (and F10) to step through
// the active tests. The run page fills it with Setup and shows it modally.
#pragma once

#include "common/Variant.h"
#include "ui/forms/Form.h"

#include <array>

class QGroupBox;
class QLabel;
class SonicClickButton;

class frmPulseTestAccuracyEstimate : public Form {
    Q_OBJECT
public:
    static frmPulseTestAccuracyEstimate& Instance();
    static bool Exists();
    explicit frmPulseTestAccuracyEstimate(QWidget* parent = nullptr);
    ~frmPulseTestAccuracyEstimate() override;

    void Setup(int16_t activeTest, const Variant& testInfo, bool running);
    void EnableTestUI();
    void UpdateData();
    void SetCurrTest(int16_t test);
    int16_t CurrentTest() const { return mCurrTest; }
    void Left_Click();
    void Right_Click();
    void ShowNextActiveTest();

    QGroupBox* frameAccEstimates = nullptr;
    QLabel* LblZ = nullptr;
    QLabel* LabelValue = nullptr;
    QLabel* LabelAveThetas = nullptr;
    QLabel* LblAccuracy = nullptr;
    QLabel* LblPlusMinus = nullptr;
    QLabel* LabelAccuracy = nullptr;
    QLabel* LabelPercent = nullptr;
    QLabel* LblValue = nullptr;
    SonicClickButton* SonicClickLeftBtn = nullptr;
    SonicClickButton* SonicClickRightBtn = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Load() override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    struct TestRecord {
        bool active = false;
        int16_t relay = 0;
        int16_t channel = 0;
        bool daCrit = false;
    };
    void LoadTestTable();
    int PrevActiveTest() const;
    int NextActiveTest() const;
    void SetFrameCaption();

    int16_t mCurrTest = 0;
    int16_t mChannel = 0;
    Variant mTestInfo;
    std::array<TestRecord, 9> mTable{};
    int mActiveCount = 0;
    bool mRefreshButtons = false;
    bool mRunning = false;
};
