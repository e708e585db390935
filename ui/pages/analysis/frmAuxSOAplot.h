// "SOA Plotting Utility": the limits of a power transistor and its transient
// thermal impedance at up to five pulse durations and at DC, checked and
// handed to the single-chart graph page, which draws the safe operating area.
// The data folder picked here names the folder of the plot's saved files.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/graphing/GrArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QString>

#include <array>

class ComboBox;
class QLabel;
class RichTextBox;
class SonicClickButton;
class TextBox;

class frmAuxSOAplot : public AnalysisPage {
    Q_OBJECT
public:
    static frmAuxSOAplot& Instance() { return AnalysisPage::Instance<frmAuxSOAplot>(); }
    static bool Exists() { return AnalysisPage::Exists<frmAuxSOAplot>(); }
    explicit frmAuxSOAplot(QWidget* parent = nullptr);
    ~frmAuxSOAplot() override;

    QString SOAdataFolderName() const { return mDataFolder; }

    // The rows' texts (0 the DC row) and the device parameters 1..5 (element
    // 0 unused): the thermal table (1 To 2, 0 To 5) and the parameters
    // (1 To 5), or the error text of the first check that fails.
    static QString CheckSOAData(const std::array<QString, 6>& durations, const std::array<QString, 6>& impedances,
                                const std::array<QString, 6>& parameters, GrArray& table, GrArray& deviceParams);
    bool HasThermalData() const;

    void GraphClick();
    void ClearClick();
    // What the last Graph handed to the graph page.
    const GrArray& HandedTable() const { return mTable; }
    const GrArray& HandedParams() const { return mParams; }
    QString HandedHeader() const { return mHeader; }

    ControlArray<ComboBox> ComboSetupFName{QStringLiteral("ComboSetupFName")};
    TextBox* txtBoxGrHeader = nullptr;
    ControlArray<TextBox> txtBoxSOA_Parm{QStringLiteral("txtBoxSOA_Parm")};
    ControlArray<TextBox> txtBoxSOA_T{QStringLiteral("txtBoxSOA_T")};
    ControlArray<TextBox> txtBoxSOA_R{QStringLiteral("txtBoxSOA_R")};
    RichTextBox* rtfBoxInfo = nullptr;
    QLabel* LabelErrMsg = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;

protected:
    void ActivatePage() override;

private:
    void BoxChanged(TextBox* box);

    QString mDataFolder;
    GrArray mTable;
    GrArray mParams;
    QString mHeader;
};
