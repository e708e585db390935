// "Heating Curve Comparison Plotting": the heating curves of several stored
// heating characterizations in one graph (semi-logarithmic or log-log, one
// data set optionally normalised), read and packed by the server and drawn by
// the tiled graph window.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <memory>

class CheckBox;
class HeatingDataPicker;
class OptionButton;
class QGroupBox;
class QLabel;
class RichTextBox;
class TextBox;
class _clsTestHeatingChar;

class frmAuxHeatingComparison : public AnalysisPage {
    Q_OBJECT
public:
    explicit frmAuxHeatingComparison(QWidget* parent = nullptr);
    ~frmAuxHeatingComparison() override;

    void Graph() override;

    HeatingDataPicker* Picker = nullptr;
    QGroupBox* frmYAxisOptions = nullptr;
    CheckBox* chkBoxNormalizeYAxis = nullptr;
    ControlArray<OptionButton> optYAxisLog{QStringLiteral("optYAxisLog")};
    TextBox* txtBoxGrHeader = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    QLabel* LabelError = nullptr;

    static const QString kDataSuffix;   // "_HtgSim.txt"

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;

private:
    void UpdateButtonStates();
    void AfterSelectionChange();

    std::shared_ptr<_clsTestHeatingChar> mHeatingChar;
};
