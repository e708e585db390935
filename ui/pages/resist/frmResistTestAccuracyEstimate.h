// "Nominal Accuracy Estimate": for one channel of the current test the three
// average thermal resistances (theta-jr, -js, -jt) with their nominal
// accuracy, from the run page's GetAccuracyEstimate; the operator steps
// through the active channels. The run page refreshes it on each sample.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

class QGroupBox;
class QLabel;
class SonicClickButton;

class frmResistTestAccuracyEstimate : public Form {
    Q_OBJECT
    Q_PROPERTY(int currTest READ TestNum WRITE currTest)
public:
    static frmResistTestAccuracyEstimate& Instance();
    static bool Exists();
    explicit frmResistTestAccuracyEstimate(QWidget* parent = nullptr);
    ~frmResistTestAccuracyEstimate() override;

    // The run page's current test, its active-channel flags (1-based
    // Booleans), its selected channel (0 or below: none, the first active
    // one is shown) and whether the run is in progress (Help enabled).
    Q_INVOKABLE void Setup(int testNum, const Variant& activeChs, int ch, bool bHelpOn);
    Q_INVOKABLE void EnableChUI();
    Q_INVOKABLE void UpdateData();
    // A new test starts.
    void currTest(int n);
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    void RightClick();
    void LeftClick();
    void CycleChannel();
    void OKClick();

    int ShownChannel() const { return mShownChannel; }
    int TestNum() const { return mTestNum; }

    QGroupBox* frameAccEstimates = nullptr;
    QLabel* LblValue = nullptr;
    QLabel* LblAccuracy = nullptr;
    ControlArray<QLabel> LblAve{QStringLiteral("LblAve")};
    ControlArray<QLabel> LblAveRjTheta{QStringLiteral("LblAveRjTheta")};
    ControlArray<QLabel> LblJTc{QStringLiteral("LblJTc")};
    ControlArray<QLabel> LabelValue{QStringLiteral("LabelValue")};
    ControlArray<QLabel> LabelAveThetas{QStringLiteral("LabelAveThetas")};
    ControlArray<QLabel> LblPlusMinus{QStringLiteral("LblPlusMinus")};
    ControlArray<QLabel> LabelAccuracy{QStringLiteral("LabelAccuracy")};
    ControlArray<QLabel> LabelPercent{QStringLiteral("LabelPercent")};
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickLeftBtn = nullptr;
    SonicClickButton* SonicClickRightBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    int NextFlaggedChannel() const;
    int PrevFlaggedChannel() const;
    int FirstFlaggedChannel() const;
    bool Flag(int ch) const;
    int UpperFlag() const;
    void ClearRows();
    void SetFrameCaption();

    int mTestNum = 0;
    int mShownChannel = 0;
    Variant mActiveFlags;
    int mActiveCount = 0;
    bool mFirstUpdate = false;
    bool mHelpOn = false;
};
