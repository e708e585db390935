// "Structure Function Comparison Plotting": the cumulative or differential
// structure functions of several heating characterizations in one graph,
// read by the tiled graph window from their stored graph data files.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QStringList>

class HeatingDataPicker;
class OptionButton;
class QGroupBox;
class RichTextBox;
class TextBox;

class frmAuxStructureFunctionComparison : public AnalysisPage {
    Q_OBJECT
public:
    explicit frmAuxStructureFunctionComparison(QWidget* parent = nullptr);

    void Graph() override;
    // 44 cumulative, 40 differential.
    int CurveType() const { return mCurveType; }
    // The files the last Graph handed to the graph window.
    const QStringList& GraphPaths() const { return mPaths; }

    HeatingDataPicker* Picker = nullptr;
    QGroupBox* FrameCurveType = nullptr;
    ControlArray<OptionButton> optCurveType{QStringLiteral("optCurveType")};
    TextBox* txtBoxGrHeader = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;

protected:
    void ActivatePage() override;

private:
    void FillFolderFileList();
    void AfterSelectionChange();
    void UpdateButtonStates();

    int mCurveType = 44;
    QStringList mSuffixes;
    QStringList mPaths;
};
