// "Compact Model Generation": fits a compact Cauer model of a few stages to
// one stored heating simulation file (<name>_HtgSim.txt) through the server's
// RC-model task, whose fit runs inside Run and reports progress from there;
// draws measured and model curves (graph types 11 and 12) and shows the model
// in frmAuxCompactRCModelShow.
//
// Stop, Home and Back work during the fit: the progress handler runs a full
// pass of the event loop. The abort is sent at once; its wait (5 s) ends when
// the fit's Completed arrives, and the page is never unloaded while Run is
// open.
#pragma once

#include "common/Variant.h"
#include "interface/Rpc.h"
#include "interface/generated/clsRCModel.h"
#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"
#include "ui/pages/analysis/modModelFilePicker.h"

class CheckBox;
class ComboBox;
class ListBox;
class OptionButton;
class QGroupBox;
class QLabel;
class QTimer;
class RichTextBox;
class TextBox;
class UpDown;
class _clsRCModel;

class frmAuxCompactRCModelGeneration : public AnalysisPage {
    Q_OBJECT
public:
    frmAuxCompactRCModelGeneration();
    ~frmAuxCompactRCModelGeneration() override;

    QString saveFName() const { return mSaveName; }

    void Graph() override;
    void AddClick();
    void ClearClick();
    void StopClick();
    void ShowModelClick();
    // Back and F2: to the main page.
    void BackToMain();

    bool Running() const { return mRunning; }
    // True while the page's Run call is open.
    bool CallOpen() const { return mInRun; }
    bool ModelReady() const { return mModelReady; }
    const Variant& ModelLines() const { return mModelLines; }
    // The stage count the last Run was given.
    int SentStages() const { return mSentStages; }

    ComboBox* cbDataFolder = nullptr;
    ListBox* LstBoxDirFiles = nullptr;
    ListBox* LstBoxSelFiles = nullptr;
    SonicClickButton* SonicClickAddFileBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;
    QGroupBox* FrameRCStages = nullptr;
    ControlArray<OptionButton> optNRC{QStringLiteral("optNRC")};
    TextBox* txtFixedNRC = nullptr;
    UpDown* UpDownRCSel = nullptr;
    QGroupBox* frmYAxisOptions = nullptr;
    ControlArray<OptionButton> optYAxisLog{QStringLiteral("optYAxisLog")};
    CheckBox* chkBoxNormalizeYAxis = nullptr;
    TextBox* txtBoxGrHeader = nullptr;
    RichTextBox* rtfBoxInfo = nullptr;
    SonicClickButton* SonicClickGraphBtn = nullptr;
    SonicClickButton* SonicClickStopTestBtn = nullptr;
    SonicClickButton* SonicClickShowModelBtn = nullptr;
    QLabel* LabelStagesFld = nullptr;
    QLabel* lblFitFld = nullptr;
    QLabel* lblStatusFld = nullptr;
    QLabel* lblOptCntFld = nullptr;
    QLabel* lblErrMinFld = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;
    void UnloadPage() override;
    bool LeavePage() override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void FillDataFileList();
    void StartCompactModel(int stages);
    void AbortCompactModel();
    void EndAbort(bool timedOut);
    void OnProgressData(Variant& updateInfo);
    void OnUserMsg(const QString& msg);
    void OnCompleted(bool bSuccess);
    void SetHourglass(bool on);
    void UnloadWhenCallEnds();

    modModelFilePicker::Picker mPicker;
    QString mSaveName, mFolderName;
    bool mRunning = false;
    bool mAbortRequested = false;
    bool mAborting = false;
    bool mModelReady = false;
    bool mInRun = false;
    bool mLeaving = false;
    bool mHourglass = false;
    int mSentStages = -1;
    Variant mModelLines;
    QTimer* mAbortDeadline = nullptr;
    Rpc::WithEvents<_clsRCModel> mTaskRCModel;
};
