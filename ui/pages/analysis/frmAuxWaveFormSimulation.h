// "Thermal Waveform Simulation": the junction temperature's answer to
// repeated power waveforms, from the Foster model of a stored RC model file:
// square waves over cycle periods or pulse durations (tabulated by duty
// factor) or an arbitrary stepped waveform from a wave file (<name>_Wav.txt
// of the waveform folder). The server's simulation task computes and writes
// the output file; the page names it, picks one of nine graph options and
// hands the curves to the graph window. "Run All Graph Options" runs the
// eight square-wave options in turn, driven by the page's activations after
// each graph was saved.
#pragma once

#include "interface/Rpc.h"
#include "interface/generated/clsSimul.h"
#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/modModelFilePicker.h"

#include <array>
#include <vector>

class CheckBox;
class ComboBox;
class ListBox;
class OptionButton;
class QGroupBox;
class QLabel;
class QTimer;
class RichTextBox;
class TextBox;
class _clsSimul;

class frmAuxWaveFormSimulation : public AnalysisPage {
    Q_OBJECT
public:
    struct GraphOption {
        int16_t SimType = 0;
        QString FileSuffix;
        int32_t GraphType = 0;
        bool Normalize = false;
    };

    frmAuxWaveFormSimulation();
    ~frmAuxWaveFormSimulation() override;

    QString saveFName() const { return mSaveName; }

    void Graph() override;
    void AddClick();
    void ClearClick();
    void SimulationClick();
    void StopClick();
    void EditClick();

    // The option table (index 0 to 8) and the current option.
    static const std::array<GraphOption, 9>& Options();
    int Option() const { return mOption; }
    bool Running() const { return mRunning; }
    bool CallOpen() const { return mInCall; }
    // The output file of the last run ("" for none).
    QString LastOutputPath() const { return mLastOutput; }

    // The wave-file box text made a wave-file name ("<name>_Wav.txt", no
    // folder, only characters file names allow); "" for an empty box.
    static QString CheckWaveFileName(const QString& text);
    // The output-name box text without a first "." and what follows, and
    // without the option's ending.
    static QString CheckOutputFileName(const QString& text, const QString& fileSuffix);

    ComboBox* cbDataFolder = nullptr;
    ListBox* LstBoxDirFiles = nullptr;
    ListBox* LstBoxSelFiles = nullptr;
    SonicClickButton* SonicClickAddFileBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;
    QGroupBox* frmWaveOpts = nullptr;
    QGroupBox* frmXAxisOpts = nullptr;
    QGroupBox* frmYAxisOptions = nullptr;
    ControlArray<OptionButton> optSimul{QStringLiteral("optSimul")};
    ControlArray<OptionButton> optXAxis{QStringLiteral("optXAxis")};
    ControlArray<OptionButton> optYAxisLog{QStringLiteral("optYAxisLog")};
    CheckBox* chkBoxNormalizeYAxis = nullptr;
    CheckBox* chkRunAll = nullptr;
    QLabel* lblWaveForm = nullptr;
    ComboBox* ComboWaveFiles = nullptr;
    SonicClickButton* SonicClickEditBtn = nullptr;
    QLabel* lblFileName = nullptr;
    TextBox* txtBoxFileName = nullptr;
    QLabel* lblSummary = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblStatusFld = nullptr;
    SonicClickButton* SonicClickSimulationBtn = nullptr;
    SonicClickButton* SonicClickStopBtn = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;
    bool LeavePage() override;

private:
    void FillModelFileList();
    void FillWaveFileList();
    void SetSelectionState(bool on);
    void ClearSelection();
    void WaveformChoice();
    void SelectGraphOption();
    void FillInfoBox();
    void RunSimulation();
    void ShowSimulationGraph();
    void AbortSimulation();
    void EndRunning();
    void SetHourglass(bool on);
    QString FixHeatingFolderCase(const QString& path) const;
    static QString GetFolderPart(const QString& path);

    modModelFilePicker::Picker mPicker;
    int mOption = 1;
    bool mRunning = false;
    bool mInCall = false;
    bool mAborting = false;
    bool mHourglass = false;
    bool mContinuationQueued = false;
    QString mSaveName, mModelName, mOutDir, mLastOutput;
    std::vector<double> mR, mTau;
    QTimer* mAbortDeadline = nullptr;
    Rpc::WithEvents<_clsSimul> mTaskSimul;
};
