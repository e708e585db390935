// "Rjc via Transient Methods (JEDEC 51-14) ": the junction-to-case
// resistance from two heating characterizations of one device with different
// case contacts, by their cumulative structure functions ("Cumulative SF"),
// by the heating curves of their Foster models ("Heat Curve (JEDEC)"), or as
// a measured value typed in ("Alternate Rjc-Zjc"). Each result is appended to
// "JedecRjcData.txt"; Save writes the transient Rjc model cut from the
// better-cooled measurement's Foster model and may hand it to the RC model
// simulation page. The graph window reads JEDEC_Rjc and sets OverRideRjc.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QStringList>

#include <memory>

class HeatingDataPicker;
class OptionButton;
class QGroupBox;
class QLabel;
class RichTextBox;
class TextBox;
class _clsTestHeatingChar;

class frmAuxRjcJEDEC : public AnalysisPage {
    Q_OBJECT
public:
    explicit frmAuxRjcJEDEC(QWidget* parent = nullptr);
    ~frmAuxRjcJEDEC() override;

    QString RjcPath() const { return mRjcPath; }
    float JEDEC_Rjc() const { return mRjc; }
    // A correction from the graph window: kept through later calculations
    // until the selection or the analysis type changes; appends a manual
    // block to the report (a failure to write it is shown on the page).
    void OverRideRjc(float value);

    void Graph() override;
    void Calculate();
    void Save();

    int CurveMode() const { return mCurveMode; }
    bool Overridden() const { return mOverridden; }
    const QStringList& SelPaths() const { return mSelPaths; }

    HeatingDataPicker* Picker = nullptr;
    QGroupBox* FrameCurveType = nullptr;
    ControlArray<OptionButton> optCurveType{QStringLiteral("optCurveType")};
    TextBox* TextJEDECRjc = nullptr;
    QLabel* LabelJEDECRjc = nullptr;
    TextBox* TransRjcModelFileName = nullptr;
    SonicClickButton* SonicClickCalculateBtn = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    QLabel* LabelError = nullptr;

    static const QString kReportName;   // "JedecRjcData.txt"

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;
    // Home and Back unload the page: Rjc reads 0 until the next determination.
    void LeftPage() override { Unload(); }

private:
    void FillFolderFileList(bool clearSelection = true);
    void AddFile();
    void RemoveFile();
    void ClearFiles();
    void ChangeCurveType(int index);
    void ClearSelection();
    void UpdateButtonStates();
    void SetAfterCount(bool calculateInAlt);
    void RebuildSelPaths();
    QString CalculateRjc();
    QString DetermineByCsf(float& rjc);
    QString DetermineByHeatCurves(float& rjc);
    void WriteRjcReport(float rjc, bool computed);
    bool SaveRjcModel();

    std::shared_ptr<_clsTestHeatingChar> mHeatingChar;
    int mCurveMode = 0;
    QStringList mSuffixes{QString(), QString()};
    float mRjc = 0;
    bool mAltMode = false;
    bool mOverridden = false;
    QStringList mSelPaths;
    QString mRjcPath;
};
