// "Power Derating Plotting": for a device of a given thermal resistance
// (junction to ambient or to case), up to six maximum junction temperatures,
// one derating curve each, handed to the single-chart graph page, which draws
// the curves. The data folder picked here names the folder of the plot's
// saved files.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"
#include "ui/graphing/GrArray.h"
#include "ui/pages/common/modPageFrame.h"

#include <QString>

#include <vector>

class ComboBox;
class OptionButton;
class RichTextBox;
class SSDBGrid;
class SonicClickButton;
class TextBox;

class frmAuxPowerDerating : public Form {
    Q_OBJECT
public:
    static frmAuxPowerDerating& Instance();
    static bool Exists();
    explicit frmAuxPowerDerating(QWidget* parent = nullptr);
    ~frmAuxPowerDerating() override;

    void ToggleEnabled(SonicClickButton* button, bool enabled) override;
    QString PwrDerateDataFolderName() const { return mDataFolder; }

    struct DerateCurve {
        bool Graph = false;
        float TjMax = 0;
    };
    // The curve array handed over: element r (1..10) the Tj max of a checked
    // grid row r, Empty for the others.
    static GrArray CurveArray(const std::vector<DerateCurve>& rows);
    bool AnyCurveChecked() const;

    void GraphClick();
    void HomeClick();
    void BackClick();
    bool HandedCaseFlag() const { return mCaseFlag; }
    float HandedResistance() const { return mResistance; }
    const GrArray& HandedCurves() const { return mHanded; }

    ControlArray<ComboBox> ComboSetupFName{QStringLiteral("ComboSetupFName")};
    TextBox* txtBoxGrHeader = nullptr;
    SSDBGrid* SSDBGrid1 = nullptr;
    ControlArray<OptionButton> optGrType{QStringLiteral("optGrType")};
    TextBox* txtBoxThermResistance = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    QWidget* FrameMain = nullptr;
    modPageFrame::Banner Banner;

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void BuildControls();
    void GridChanged();
    void UpdateGraphButton();

    std::vector<DerateCurve> mCurves;  // by grid row
    QString mDataFolder;
    bool mFirstTime = true;
    bool mCaseFlag = false;
    float mResistance = 0;
    GrArray mHanded;
};
