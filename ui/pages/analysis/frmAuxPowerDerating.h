// "Power Derating Plotting": for a device of a given thermal resistance
// (junction to ambient or to case), up to six maximum junction temperatures,
// one derating curve each, handed to the single-chart graph page, which draws
// the curves. The data folder picked here names the folder of the plot's
// saved files.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/graphing/GrArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QString>

#include <vector>

class ComboBox;
class OptionButton;
class RichTextBox;
class SSDBGrid;
class SonicClickButton;
class TextBox;

class frmAuxPowerDerating : public AnalysisPage {
    Q_OBJECT
public:
    static frmAuxPowerDerating& Instance() { return AnalysisPage::Instance<frmAuxPowerDerating>(); }
    static bool Exists() { return AnalysisPage::Exists<frmAuxPowerDerating>(); }
    explicit frmAuxPowerDerating(QWidget* parent = nullptr);
    ~frmAuxPowerDerating() override;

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
    // F4: the Graph button's action while it is enabled.
    void Graph() override;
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

protected:
    void ActivatePage() override;
    // Home marks the graph saved and unloads the page; Back keeps it.
    bool LeavePage() override;
    void LeftPage() override;

private:
    void GridChanged();
    void UpdateGraphButton();

    std::vector<DerateCurve> mCurves;  // by grid row
    QString mDataFolder;
    bool mCaseFlag = false;
    float mResistance = 0;
    GrArray mHanded;
};
