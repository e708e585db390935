// "Thermal Resistance Comparison Plotting": rows of one stored equilibrium
// result file ("_Eqx.txt") assigned to up to five plots and drawn, thermal
// resistance against air speed or power, on the tiled graph window. The
// server's result reader loads the file in a task of its own.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsTestDb.h"
#include "ui/forms/ControlArray.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QStringList>

#include <vector>

class CheckBox;
class ComboBox;
class OptionButton;
class SSDBGrid;
class SonicClickButton;
class TextBox;

class frmAuxResistanceComparison : public AnalysisPage {
    Q_OBJECT
public:
    static frmAuxResistanceComparison& Instance() { return AnalysisPage::Instance<frmAuxResistanceComparison>(); }
    static bool Exists() { return AnalysisPage::Exists<frmAuxResistanceComparison>(); }
    explicit frmAuxResistanceComparison(QWidget* parent = nullptr);
    ~frmAuxResistanceComparison() override;

    // One data row of the loaded file, as the result reader gives it.
    struct DataRecord {
        int Line = 0;          // 1-based index into the lines
        float AirSpeed = 0;    // 0 for still air
        float Power = 0;       // W
        float Resistance = 0;  // degC/W
        bool Metric = false;   // air speed in m/s
    };
    // The curves of the plot numbers in plotText (by record); success false
    // when no row is assigned. mixedUnits: rows in m/s and in ft/min met.
    static ResistCompareData CollectPlotCurves(const std::vector<DataRecord>& records, const QStringList& plotText,
                                               bool vsAirflow, bool& metric, bool& mixedUnits, bool& success);
    // A Plot # text the grid keeps: "None" or a number that rounds to 1..5.
    static bool PlotNumberAccepted(const QString& text);

    void GraphClick();
    void Graph() override { GraphClick(); }
    void ClearPlotSelections();
    bool Loading() const { return mLoading; }
    const QStringList& DataLines() const { return mDataLines; }
    const std::vector<DataRecord>& DataRecords() const { return mDataRecords; }
    // What the last Graph handed to the graph window.
    int HandedType() const { return mHandedType; }
    const ResistCompareData& HandedData() const { return mHanded; }
    QString HandedSaveName() const { return mHandedSave; }

    void mTestDb_Completed(int16_t& taskType, Variant& outData);

    ComboBox* cbDataFolder = nullptr;
    ComboBox* cbDataFNames = nullptr;
    SSDBGrid* gridData = nullptr;
    ControlArray<OptionButton> optGrType{QStringLiteral("optGrType")};
    CheckBox* ChkUseDefaults = nullptr;
    TextBox* txtGrHeader = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;
    // Home and Back end a load in progress.
    bool LeavePage() override;

private:
    void FillDataFolderList();
    void FillDataFileList(const QString& folder);
    void FileChosen();
    void FillDataGrid();
    void Hourglass(bool on);

    Rpc::WithEvents<_clsTestDb> mTestDb;
    bool mLoading = false;
    bool mGraphShown = false;
    bool mHourglass = false;
    QString mFolderName;
    QString mFileName;
    QStringList mDataLines;
    std::vector<DataRecord> mDataRecords;
    int mHandedType = 0;
    ResistCompareData mHanded;
    QString mHandedSave;
};
