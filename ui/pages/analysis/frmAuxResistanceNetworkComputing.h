// "Thermal Resistance Network Computing": a superposition matrix of thermal
// resistances typed into a 10 x 10 grid becomes, through the server's
// GetResistMatrix, the matrix of the equivalent resistor network (off the
// diagonal the resistance between two nodes, on it the resistance of a node
// to the reference). The used block of both grids is marked light green.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <memory>

class QLabel;
class SSDBGrid;
class SonicClickButton;
class TextBox;
class UpDown;
class _clsAuxFcns;

class frmAuxResistanceNetworkComputing : public AnalysisPage {
    Q_OBJECT
public:
    static frmAuxResistanceNetworkComputing& Instance() {
        return AnalysisPage::Instance<frmAuxResistanceNetworkComputing>();
    }
    static bool Exists() { return AnalysisPage::Exists<frmAuxResistanceNetworkComputing>(); }
    explicit frmAuxResistanceNetworkComputing(QWidget* parent = nullptr);
    ~frmAuxResistanceNetworkComputing() override;

    void CalculateClick();
    void ClearClick();

    // The dimension the text gives: its whole number within 2 to 10 (the
    // up-down's range), else 0 (no block in use).
    static int DimensionOf(const QString& text);
    // A network resistance as a cell shows it: four digits, "∞" for nodes
    // that no resistor joins.
    static QString CellValueText(double value);
    int Dim() const { return mDim; }
    const Variant& MatOut() const { return mMatOut; }

    QLabel* LabelDimMatrix = nullptr;
    TextBox* txtBoxDimMatrix = nullptr;
    UpDown* updwnDimMatrix = nullptr;
    QLabel* lblMatrixIn = nullptr;
    QLabel* lblMatrixOut = nullptr;
    ControlArray<SSDBGrid> gridMatrix{QStringLiteral("gridMatrix")};
    SonicClickButton* SonicClickCalculateBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;

private:
    SSDBGrid* MakeGrid(int index, int top, const QString& tip);
    void ResetGrid(SSDBGrid* grid, double value);
    void SetStyleFonts(SSDBGrid* grid);
    void MarkRow(SSDBGrid* grid, int bookmark);

    std::shared_ptr<_clsAuxFcns> mAuxFcns;
    int mDim = 0;
    Variant mMatIn;
    Variant mMatOut;
};
