// "Rjc Model Simulation": one stored thermal model (an RC model file, or an
// R,Tau model file converted first) from the heating data folders, shown as
// the heating curve of its Foster network (simulated by the server, graph
// types 31 and 32) or as the cumulative structure function of its Cauer
// network (graph type 46). The JEDEC page hands its saved transient Rjc model
// over through gJedecRjcFlag; this page then graphs it at once.
#pragma once

#include "interface/Rpc.h"
#include "interface/generated/clsRCModel.h"
#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/modModelFilePicker.h"

#include <vector>

class CheckBox;
class ComboBox;
class ListBox;
class OptionButton;
class QGroupBox;
class QLabel;
class RichTextBox;
class TextBox;
class _clsRCModel;

class frmAuxRcModelFileSimulation : public AnalysisPage {
    Q_OBJECT
public:
    frmAuxRcModelFileSimulation();
    ~frmAuxRcModelFileSimulation() override;

    // The Foster-to-Cauer conversion of the RC model file routines (done by
    // the server); errMsg "" on success.
    void FosterToCauer(const std::vector<double>& fosterR, const std::vector<double>& fosterC,
                       std::vector<double>& cauerR, std::vector<double>& cauerC, QString& errMsg);
    // The default file name of this page's graph.
    QString saveFName() const { return mSaveName; }

    void Graph() override;
    void AddClick();
    void ClearClick();

    bool RTauInput() const { return mRTauInput; }
    const std::vector<double>& StageR() const { return mR; }
    const std::vector<double>& StageTau() const { return mTau; }
    QString FolderName() const { return mFolderName; }

    ComboBox* cbDataFolder = nullptr;
    ListBox* LstBoxDirFiles = nullptr;
    ListBox* LstBoxSelFiles = nullptr;
    SonicClickButton* SonicClickAddFileBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    QGroupBox* FrameInputType = nullptr;
    QGroupBox* FrameSimType = nullptr;
    QGroupBox* frmYAxisOptions = nullptr;
    ControlArray<OptionButton> optParamSelect{QStringLiteral("optParamSelect")};
    ControlArray<OptionButton> optCurveType{QStringLiteral("optCurveType")};
    ControlArray<OptionButton> optYAxisLog{QStringLiteral("optYAxisLog")};
    CheckBox* chkBoxNormalizeYAxis = nullptr;
    TextBox* txtBoxGrHeader = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    QLabel* LabelErrMsg = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;
    bool LeavePage() override;

private:
    void InitModelLists();
    void FillModelFileList();
    void SetButtonStates();
    bool ReadModelStages(const QString& path, int& n, bool bCauer);

    modModelFilePicker::Picker mPicker;
    bool mRTauInput = false;
    QString mSaveName, mFolderName;
    std::vector<double> mR, mTau;
    Rpc::WithEvents<_clsRCModel> mTaskRCModel;
    bool mInGraph = false;
    bool mHandOverQueued = false;
};
