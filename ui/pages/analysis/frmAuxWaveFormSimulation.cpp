/*
 * Runs thermal simulations on one stored RC model and shows the result on the tiled graph page.
 * The user picks a model file and waveform, axis and scaling options, which SelectGraphOption
 * turns into mOption, an index into the Options table. SimulationClick loads the model and
 * RunSimulation makes the server call, then hands over to ShowSimulationGraph. For a run of all
 * graph options, gWaveSimFlag stays set while control goes to the graph page and back, and each
 * return into ActivatePage starts the next option. mRunning, mInCall and mAborting together track
 * a run and its abort.
 */
#include "ui/pages/analysis/frmAuxWaveFormSimulation.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSimul.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/modModelGraphData.h"
#include "ui/pages/analysis/modModelPages.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modDataNames.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modFileUtils.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modRcModelFiles.h"
#include "ui/shell/modWaitUtils.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>

using modGlobals::G;

namespace {

// How long an abort waits for the open simulation call before the page reports a timeout, in
// milliseconds.
constexpr int kAbortWaitMs = 5000;
const QString kModelSuffix = QStringLiteral("_RCModel.txt");
// Used both to filter the waveform folder listing and to rebuild a typed name in
// CheckWaveFileName, so a name accepted there matches what FillWaveFileList can list.
const QString kWaveSuffix = QStringLiteral("_Wav.txt");

QLabel* PageLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h = 20) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
}

// The pieces are joined without adding a separator, and EditClick appends a file name directly to
// the result, so the configured folder text has to end with one.
QString WaveFolder() {
    auto& g = G();
    return g.gDataDir + VB::CStr(g.gTestDirs.array().get(kDirWaveform));
}

}  // namespace

// The row position is the meaning: SelectGraphOption computes it by arithmetic and the run-all
// sequence steps through it. Row 0 is the arbitrary waveform, rows 1 to 4 are the square wave over
// cycle period and rows 5 to 8 over pulse duration. Within each group of four the order is
// semilog, semilog normalized, log-log, log-log normalized. Reordering rows breaks both users.
const std::array<frmAuxWaveFormSimulation::GraphOption, 9>& frmAuxWaveFormSimulation::Options() {
    static const std::array<GraphOption, 9> table{{
        {1, QStringLiteral("_WavSim.txt"), 13, false},
        {0, QStringLiteral("_CPSq.txt"), 14, false},
        {0, QStringLiteral("_CPSq.txt"), 14, true},
        {0, QStringLiteral("_CPSq.txt"), 15, false},
        {0, QStringLiteral("_CPSq.txt"), 15, true},
        {2, QStringLiteral("_PDSq.txt"), 28, false},
        {2, QStringLiteral("_PDSq.txt"), 28, true},
        {2, QStringLiteral("_PDSq.txt"), 29, false},
        {2, QStringLiteral("_PDSq.txt"), 29, true},
    }};
    return table;
}

frmAuxWaveFormSimulation::frmAuxWaveFormSimulation()
    : AnalysisPage(QStringLiteral("frmAuxWaveFormSimulation"), QStringLiteral("Thermal Waveform Simulation"), 11550,
                   10500) {
    QWidget* m = FrameMain;
    PageLabel(m, QString(), QStringLiteral("Data Folder:"), 0, 0, 200);
    cbDataFolder = new ComboBox(QStringLiteral("cbDataFolder"), vbComboDropdownList, m);
    cbDataFolder->setGeometry(0, 22, 350, 26);
    PageLabel(m, QString(), QStringLiteral("Folder Files:"), 0, 58, 200);
    LstBoxDirFiles = new ListBox(QStringLiteral("LstBoxDirFiles"), m);
    LstBoxDirFiles->setGeometry(0, 80, 350, 190);
    SonicClickAddFileBtn = new SonicClickButton(QStringLiteral("SonicClickAddFileBtn"), QStringLiteral(">>"), m);
    SonicClickAddFileBtn->setGeometry(358, 150, 50, 40);
    PageLabel(m, QString(), QStringLiteral("Selected Files:"), 416, 58, 200);
    LstBoxSelFiles = new ListBox(QStringLiteral("LstBoxSelFiles"), m);
    LstBoxSelFiles->setGeometry(416, 80, 354, 50);
    SonicClickClearBtn = new SonicClickButton(QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), m);
    SonicClickClearBtn->setGeometry(670, 136, 100, 34);

    frmWaveOpts = new QGroupBox(QStringLiteral("Waveform Options"), m);
    frmWaveOpts->setObjectName(QStringLiteral("frmWaveOpts"));
    frmWaveOpts->setGeometry(416, 176, 174, 74);
    optSimul.Add(0, new OptionButton(QString(), QStringLiteral("Square Wave"), frmWaveOpts))->setGeometry(8, 22, 162, 22);
    optSimul.Add(1, new OptionButton(QString(), QStringLiteral("Arbitrary Waveform"), frmWaveOpts))
        ->setGeometry(8, 46, 162, 22);
    frmXAxisOpts = new QGroupBox(QStringLiteral("X-Axis Options"), m);
    frmXAxisOpts->setObjectName(QStringLiteral("frmXAxisOpts"));
    frmXAxisOpts->setGeometry(596, 176, 174, 74);
    optXAxis.Add(0, new OptionButton(QString(), QStringLiteral("Cycle Period"), frmXAxisOpts))->setGeometry(8, 22, 162, 22);
    optXAxis.Add(1, new OptionButton(QString(), QStringLiteral("Pulse Duration"), frmXAxisOpts))->setGeometry(8, 46, 162, 22);
    frmYAxisOptions = new QGroupBox(QStringLiteral("Y-Axis Options"), m);
    frmYAxisOptions->setObjectName(QStringLiteral("frmYAxisOptions"));
    frmYAxisOptions->setGeometry(416, 256, 174, 74);
    optYAxisLog.Add(0, new OptionButton(QString(), QStringLiteral("Semilog"), frmYAxisOptions))->setGeometry(8, 22, 162, 22);
    optYAxisLog.Add(1, new OptionButton(QString(), QStringLiteral("Log-Log"), frmYAxisOptions))->setGeometry(8, 46, 162, 22);
    // These defaults are set before any Click handler is connected, so WaveformChoice and
    // SelectGraphOption cannot run on a half-built page; chkBoxNormalizeYAxis, which both use, is
    // only created below.
    optSimul(0)->SetValue(true);
    optXAxis(0)->SetValue(true);
    optYAxisLog(0)->SetValue(true);
    chkBoxNormalizeYAxis = new CheckBox(QStringLiteral("chkBoxNormalizeYAxis"), QStringLiteral("Normalize Y-Axis"), m);
    chkBoxNormalizeYAxis->setGeometry(606, 266, 164, 22);
    chkRunAll = new CheckBox(QStringLiteral("chkRunAll"), QStringLiteral("Run All Graph Options"), m);
    chkRunAll->setGeometry(606, 294, 164, 22);

    lblWaveForm = PageLabel(m, QStringLiteral("lblWaveForm"), QStringLiteral("Arbitrary Waveform File:"), 0, 282, 200);
    ComboWaveFiles = new ComboBox(QStringLiteral("ComboWaveFiles"), vbComboDropdown, m);
    ComboWaveFiles->setGeometry(0, 304, 290, 26);
    SonicClickEditBtn = new SonicClickButton(QStringLiteral("SonicClickEditBtn"), QStringLiteral("Edit"), m);
    SonicClickEditBtn->setGeometry(296, 300, 54, 34);
    lblFileName = PageLabel(m, QStringLiteral("lblFileName"), QStringLiteral("Output Storage File Name:"), 416, 338, 250);
    txtBoxFileName = new TextBox(QStringLiteral("txtBoxFileName"), m);
    txtBoxFileName->setGeometry(416, 360, 354, 26);
    lblSummary = PageLabel(m, QStringLiteral("lblSummary"), QStringLiteral("Description:"), 0, 344, 200);
    rtfBoxInfo = new RichTextBox(QStringLiteral("rtfBoxInfo"), m);
    rtfBoxInfo->setGeometry(0, 366, 400, 290);
    rtfBoxInfo->SetLocked(true);
    lblStatus = PageLabel(m, QStringLiteral("lblStatus"), QStringLiteral("Note:"), 416, 396, 44);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStatusFld = PageLabel(m, QStringLiteral("lblStatusFld"), QString(), 460, 396, 310, 80);
    lblStatusFld->setWordWrap(true);
    lblStatusFld->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SonicClickSimulationBtn =
        new SonicClickButton(QStringLiteral("SonicClickSimulationBtn"), QStringLiteral("Simulation"), m);
    SonicClickSimulationBtn->setGeometry(416, 600, 110, 50);
    SonicClickStopBtn = new SonicClickButton(QStringLiteral("SonicClickStopBtn"), QStringLiteral("Stop"), m);
    SonicClickStopBtn->setGeometry(538, 600, 110, 50);
    SonicClickGraphBtn = new SonicClickButton(QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), m);
    SonicClickGraphBtn->setGeometry(660, 600, 110, 50);

    mPicker.cbDataFolder = cbDataFolder;
    mPicker.LstBoxDirFiles = LstBoxDirFiles;
    mPicker.LstBoxSelFiles = LstBoxSelFiles;
    mPicker.mSuffix = kModelSuffix;

    // Deadline for an abort, started by AbortSimulation and stopped by EndRunning when the call
    // returns in time. On expiry only the waiting is given up: with the call still open mRunning
    // stays true, so no second run can start beside it.
    mAbortDeadline = new QTimer(this);
    mAbortDeadline->setSingleShot(true);
    connect(mAbortDeadline, &QTimer::timeout, this, FormHandlers::Guarded([this] {
        if (!mAborting) return;
        mAborting = false;
        SetStatus(QStringLiteral("Abort timed out."));
        // The run lasts while its call is open.
        if (!mInCall) mRunning = false;
    }));

    // Ignored until the first activation is complete, because ActivatePage fills the folder list
    // itself and then calls FillModelFileList once.
    connect(cbDataFolder, &ComboBox::Click, this, [this] {
        if (!mFirstTime) FillModelFileList();
    });
    connect(SonicClickAddFileBtn, &SonicClickButton::Click, this, [this] { AddClick(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { ClearClick(); });
    optSimul.On(&OptionButton::Click, [this](int) {
        if (!mRunning) WaveformChoice();
    });
    // Changing the x-axis quantity moves mOption to the other group of four rows, with another
    // output suffix, so the earlier result no longer fits: Graph is disabled until a new
    // simulation has run. During a run the click is ignored.
    optXAxis.On(&OptionButton::Click, [this](int) {
        if (mRunning) return;
        SelectGraphOption();
        if (!mFirstTime) {
            FillInfoBox();
            ToggleEnabled(SonicClickGraphBtn, false);
            ToggleEnabled(SonicClickSimulationBtn, true);
        }
    });
    // The y scale and normalizing leave Graph enabled, since ShowSimulationGraph reads mOption at
    // the moment it is called and requests the curves with the setting then in force.
    optYAxisLog.On(&OptionButton::Click, [this](int) { SelectGraphOption(); });
    connect(chkBoxNormalizeYAxis, &CheckBox::Click, this, [this] { SelectGraphOption(); });
    // Checking the box requires a new simulation, because the sequence has to begin with row 1;
    // unchecking changes no button.
    connect(chkRunAll, &CheckBox::Click, this, [this] {
        if (chkRunAll->Value() != vbChecked) return;
        ToggleEnabled(SonicClickGraphBtn, false);
        ToggleEnabled(SonicClickSimulationBtn, true);
    });
    connect(ComboWaveFiles, &ComboBox::Click, this, [this] { lblStatusFld->clear(); });
    FormFocus::SetLostFocus(ComboWaveFiles, [this] { ComboWaveFiles->SetText(CheckWaveFileName(ComboWaveFiles->Text())); });
    connect(SonicClickEditBtn, &SonicClickButton::Click, this, [this] { EditClick(); });
    FormFocus::SetLostFocus(SonicClickEditBtn, [this] {
        // A file saved in the editor under a new name is listed.
        const QString kept = ComboWaveFiles->Text();
        FillWaveFileList();
        // FillWaveFileList selects the first file of the list, so the name the user had is put
        // back afterwards.
        ComboWaveFiles->SetText(kept);
    });
    connect(txtBoxFileName, &TextBox::Change, this, [this] { lblStatusFld->clear(); });
    // The suffix of the current option is stripped from the box here because RunSimulation appends
    // it again; otherwise it would appear twice in the file name.
    FormFocus::SetLostFocus(txtBoxFileName, [this] {
        txtBoxFileName->SetText(CheckOutputFileName(txtBoxFileName->Text(), Options()[size_t(mOption)].FileSuffix));
    });
    connect(SonicClickSimulationBtn, &SonicClickButton::Click, this, [this] {
        if (!mRunning) SimulationClick();
    });
    connect(SonicClickStopBtn, &SonicClickButton::Click, this, [this] { StopClick(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { Graph(); });
    // Home also lets the heating characterization run page start afresh.
    connect(SonicClickHomeBtn, &SonicClickButton::Click, this, [] {
        if (frmHeatingCharTestRun::Exists()) frmHeatingCharTestRun::Instance().ResetFirstTime();
    });

    // The event counterpart of the ending in RunSimulation, for a run the server reports by
    // Completed. EndRunning comes first so that the success or failure text set afterwards is the
    // one that remains.
    mTaskSimul.events().onCompleted = [this](bool bSuccess, const QString& retMsg) {
        EndRunning();
        if (bSuccess) {
            SetStatus(QStringLiteral("Simulation completed successfully."));
            ToggleEnabled(SonicClickGraphBtn, true);
            ToggleEnabled(SonicClickSimulationBtn, true);
            ShowSimulationGraph();
        } else {
            SetStatus(QStringLiteral("Simulation failed"));
            lblStatusFld->setText(retMsg);
        }
    };
}

// Takes back a wait cursor that is still set, as the override belongs to the whole application and
// would outlive the page.
frmAuxWaveFormSimulation::~frmAuxWaveFormSimulation() { SetHourglass(false); }

// Without a test manager mTaskSimul stays unset; FillInfoBox, ShowSimulationGraph and
// AbortSimulation test for that, and RunSimulation turns it into an error.
void frmAuxWaveFormSimulation::LoadPage() {
    if (G().gTestMgr) mTaskSimul.Set(G().gTestMgr->TaskSimul());
}

void frmAuxWaveFormSimulation::UnloadPage() { mTaskSimul.Reset(); }

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The mHourglass test
// makes repeated calls with the same value harmless and keeps the pair balanced.
void frmAuxWaveFormSimulation::SetHourglass(bool on) {
    if (on == mHourglass) return;
    mHourglass = on;
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// Leaving is never refused; a running simulation is told to abort, but its end is not awaited
// here. Clearing gWaveSimFlag also ends a run-all sequence, because a queued continuation checks
// it before it starts the next run.
bool frmAuxWaveFormSimulation::LeavePage() {
    if (mRunning) AbortSimulation();
    G().gWaveSimFlag = false;
    SetHourglass(false);
    return true;
}

// Serves two cases. Coming back from the graph page during a run-all sequence, it only queues the
// next option and returns. Otherwise it sets the page up, completely on the first activation and
// just the buttons, status and option on later ones.
void frmAuxWaveFormSimulation::ActivatePage() {
    auto& g = G();
    Form* prev = modPageStack::GetPreviousPage();
    if (g.gWaveSimFlag && prev && prev->objectName() == QStringLiteral("frmTestGraphTiles")) {
        if (mContinuationQueued) return;  // a repeated activation of the same return
        // SimulationClick starts at 1, so returns with mOption 1 to 7 advance to rows 2 to 8. The
        // return after row 8 falls through and ends the sequence, which makes eight graphs in all.
        if (mOption < 8) {
            // The next option of the run-all sequence, once this activation
            // (and the graph window's save that led here) has unwound.
            SetHourglass(true);
            ++mOption;
            mContinuationQueued = true;
            QPointer<frmAuxWaveFormSimulation> self(this);
            // By the time this runs the page may have been destroyed, unloaded, hidden or left.
            // The QPointer covers the first, and the other tests drop the run and restore the
            // cursor. mContinuationQueued is cleared first so that the next return from the graph
            // page can queue again.
            modModelPages::WhenActive(this, [self] {
                if (!self) return;
                self->mContinuationQueued = false;
                if (G().gWaveSimFlag && self->IsLoaded() && self->isVisible()) self->RunSimulation();
                else self->SetHourglass(false);
            });
            return;
        }
        // Has to be cleared before SelectGraphOption below, which does nothing while the flag is
        // set; mOption would otherwise stay at 8 instead of following the option buttons.
        g.gWaveSimFlag = false;
    }
    g.gCurrTestType = kTestRCModel;
    lblStatusFld->clear();
    if (mFirstTime) {
        optXAxis(0)->SetValue(true);
        optSimul(0)->SetValue(true);
        chkBoxNormalizeYAxis->SetValue(vbUnchecked);
        LstBoxSelFiles->Clear();
        ToggleEnabled(SonicClickGraphBtn, false);
        ToggleEnabled(SonicClickStopBtn, false);
        ToggleEnabled(SonicClickSimulationBtn, false);
        mPicker.FillDataFolderList();
        mPicker.ApplyLastFolder();
        FillModelFileList();
        lblWaveForm->setEnabled(false);
        ComboWaveFiles->setEnabled(false);
        FillWaveFileList();
        ToggleEnabled(SonicClickEditBtn, false);
    } else {
        ToggleEnabled(SonicClickGraphBtn, true);
        ToggleEnabled(SonicClickStopBtn, false);
    }
    SetStatus(QString());
    chkRunAll->SetValue(vbUnchecked);
    SelectGraphOption();
    FillInfoBox();
    // An open call still owns the run, and RunSimulation clears mRunning through EndRunning when
    // that call returns.
    if (!mInCall) mRunning = false;
    mFirstTime = false;
    SetHourglass(false);
}

// A new file list invalidates the chosen model, so the selection is dropped, which also disables
// Simulation and Graph, and another file can be added.
void frmAuxWaveFormSimulation::FillModelFileList() {
    mPicker.FillFileList();
    ClearSelection();
    ToggleEnabled(SonicClickAddFileBtn, true);
}

// Lists the waveform files by name and selects the first. When the folder is missing or has no
// matching file the list is empty and the Arbitrary Waveform choice is disabled.
void frmAuxWaveFormSimulation::FillWaveFileList() {
    ComboWaveFiles->Clear();
    const QDir dir(Folders::Resolve(WaveFolder()));
    const QStringList files = dir.exists() ? dir.entryList(QStringList{QStringLiteral("*") + kWaveSuffix}, QDir::Files, QDir::Name)
                                           : QStringList();
    for (const QString& f : files) ComboWaveFiles->AddItem(f);
    if (ComboWaveFiles->ListCount() > 0) ComboWaveFiles->SetListIndex(0);
    optSimul(1)->setEnabled(ComboWaveFiles->ListCount() > 0);
}

// Graph is switched off with the selection but not on with it, since a newly chosen model has no
// result to show yet. Run All is unchecked as well, so it cannot carry over to another model
// unseen.
void frmAuxWaveFormSimulation::SetSelectionState(bool on) {
    ToggleEnabled(SonicClickClearBtn, on);
    ToggleEnabled(SonicClickSimulationBtn, on);
    if (!on) ToggleEnabled(SonicClickGraphBtn, false);
    chkRunAll->setEnabled(on);
    if (!on) chkRunAll->SetValue(vbUnchecked);
}

void frmAuxWaveFormSimulation::ClearSelection() {
    mPicker.ClearSelection();
    SetSelectionState(false);
}

// The model's name becomes the proposed output name. Add is then locked until the selection is
// cleared, because SimulationClick reads only the first selected file.
void frmAuxWaveFormSimulation::AddClick() {
    mPicker.AddSelection();
    const bool sel = mPicker.HasSelection();
    if (sel) txtBoxFileName->SetText(mPicker.FirstSelectedName());
    SetSelectionState(sel);
    // One model at a time.
    ToggleEnabled(SonicClickAddFileBtn, !sel);
    ToggleEnabled(SonicClickSimulationBtn, SonicClickClearBtn->isEnabled());
    ToggleEnabled(SonicClickGraphBtn, false);
}

void frmAuxWaveFormSimulation::ClearClick() {
    ClearSelection();
    ToggleEnabled(SonicClickAddFileBtn, true);
    ToggleEnabled(SonicClickGraphBtn, false);
    ToggleEnabled(SonicClickSimulationBtn, false);
    txtBoxFileName->SetText(QString());
}

// Axis, scale and normalize controls apply to the square wave only, so they are disabled for an
// arbitrary waveform, which has the single row 0. Any change of waveform also discards the
// selected model and output name, and the user has to add a model again.
void frmAuxWaveFormSimulation::WaveformChoice() {
    const bool square = optSimul(0)->Value();
    lblWaveForm->setEnabled(!square);
    ComboWaveFiles->setEnabled(!square);
    ToggleEnabled(SonicClickEditBtn, !square);
    for (QWidget* w : std::initializer_list<QWidget*>{frmYAxisOptions, optYAxisLog(0), optYAxisLog(1),
                                                      chkBoxNormalizeYAxis, frmXAxisOpts, optXAxis(0), optXAxis(1)})
        w->setEnabled(square);
    // Must come before SelectGraphOption, which reads this box to compute the option.
    chkBoxNormalizeYAxis->SetValue(vbUnchecked);
    if (!square) FillWaveFileList();
    ClearClick();
    chkRunAll->SetValue(vbUnchecked);
    SelectGraphOption();
    FillInfoBox();
    ClearSelection();
}

// Computes the Options row from the buttons: the x axis gives the base 1 or 5, log-log adds 2 and
// normalize adds 1. Pulse Duration with Log-Log and normalize gives 5 + 2 + 1 = 8, the last row;
// Cycle Period with Semilog alone gives 1. During a run-all sequence the row is advanced by
// ActivatePage and must not be recomputed from the buttons.
void frmAuxWaveFormSimulation::SelectGraphOption() {
    if (G().gWaveSimFlag) return;
    if (optSimul(1)->Value()) {
        mOption = 0;
        return;
    }
    mOption = (optXAxis(0)->Value() ? 1 : 5) + (optYAxisLog(1)->Value() ? 2 : 0) +
              (chkBoxNormalizeYAxis->Value() == vbChecked ? 1 : 0);
}

// The description is optional: with no server object, or when the call fails, the box is simply
// emptied.
void frmAuxWaveFormSimulation::FillInfoBox() {
    QString info;
    try {
        int16_t type = Options()[size_t(mOption)].SimType;
        if (mTaskSimul) info = mTaskSimul->GetTaskInfo(type);
    } catch (const std::exception&) {
        info.clear();
    }
    rtfBoxInfo->SetTextRTF(info);
}

// Prepares everything the runs of one click share: the model arrays, the model name and the output
// folder. A run-all sequence calls RunSimulation again for its later options without coming back
// here, so these members must keep their values until it ends.
void frmAuxWaveFormSimulation::SimulationClick() {
    if (!mPicker.HasSelection()) return;
    auto& g = G();
    lblStatusFld->clear();
    // Set before SelectGraphOption, which then leaves mOption alone; the sequence gets its
    // starting row 1 further down. A model that cannot be read clears the flag again, so no
    // sequence is left pending.
    g.gWaveSimFlag = chkRunAll->Value() == vbChecked;
    SetHourglass(true);
    modWaitUtils::Wait(0.6);
    SelectGraphOption();
    std::vector<double> C;
    int16_t n = 0;
    const QString path = mPicker.FirstSelectedPath();
    const QString err = modRcModelFiles::ReadRcModelFile(path, mR, C, n, false);
    if (!err.isEmpty()) {
        lblStatusFld->setText(err);
        g.gWaveSimFlag = false;
        SetHourglass(false);
        return;
    }
    // The time constant of each stage is R times C, for example 0.5 * 0.2 = 0.1. Should C hold
    // fewer values than R, the remaining time constants stay 0, and both arrays keep the same
    // length for BuildFosterModel.
    mTau.assign(mR.size(), 0.0);
    for (size_t i = 0; i < mR.size() && i < C.size(); ++i) mTau[i] = mR[i] * C[i];
    QString folder;
    modDataFolders::SplitFolderAndName(path, folder, mModelName);
    // Results are stored beside the model file; the folder from SplitFolderAndName is not used.
    mOutDir = GetFolderPart(path);
    if (g.gWaveSimFlag) mOption = 1;
    RunSimulation();
}

// Performs one simulation for the current mOption and blocks until the server call returns. It is
// entered from SimulationClick and, in a run-all sequence, from the continuation queued by
// ActivatePage. A returned text or an exception counts as failure; an empty result counts as
// success and leads to the graph.
void frmAuxWaveFormSimulation::RunSimulation() {
    auto& g = G();
    const GraphOption& opt = Options()[size_t(mOption)];
    QString outPath;
    QString name = txtBoxFileName->Text();
    modFileNameRules::CleanFileName(name);
    mSaveName = name;
    txtBoxFileName->SetText(name);
    // With no name the output path stays empty and no folder is created; the simulation is still
    // started. Otherwise the folder is taken again from the corrected path, so later runs of a
    // sequence use the same spelling.
    if (!name.isEmpty()) {
        outPath = FixHeatingFolderCase(mOutDir + name + opt.FileSuffix);
        mOutDir = GetFolderPart(outPath);
        if (!mOutDir.isEmpty()) QDir().mkpath(Folders::Resolve(mOutDir));
    }
    mLastOutput = outPath;
    Variant indata = modModelPages::VariantArray(
        1, {Variant(int32_t(g.gCurrTestType)), modModelPages::BuildFosterModel(mTau, mR),
            Variant(outPath.isEmpty() ? QString() : Folders::Resolve(outPath)),
            Variant(opt.SimType), Variant(CheckWaveFileName(ComboWaveFiles->Text()))});
    // Set before the call so that clicks handled while it is open see a run in progress: the
    // Simulation, waveform and x-axis handlers all test it.
    mRunning = true;
    ToggleEnabled(SonicClickStopBtn, true);
    ToggleEnabled(SonicClickSimulationBtn, false);
    SetStatus(QStringLiteral("Simulation in progress ..."));
    lblStatusFld->setText(QStringLiteral("Simulation in progress ... please wait"));
    SetHourglass(true);
    Variant retData;
    QString text;
    // Marks the time in which the server call is open. The abort deadline and ActivatePage leave
    // mRunning alone during it, so the flag has to be cleared on the exception path too, which is
    // why the reset follows the catch.
    mInCall = true;
    try {
        if (!mTaskSimul) throw VBError(91, QStringLiteral("GenerateWaveSimulation"),
                                       QStringLiteral("Object variable or With block variable not set"));
        mTaskSimul->GenerateWaveSimulation(indata, retData);
        text = retData.isEmpty() || retData.isNull() ? QString() : retData.toString();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    }
    mInCall = false;
    // The call has returned and no Completed follows: the run ends here as
    // a Completed would end it.
    const bool aborting = mAborting;
    EndRunning();
    if (!text.isEmpty()) {
        if (!aborting) SetStatus(QStringLiteral("Simulation failed"));
        lblStatusFld->setText(text);
        // A failure ends the whole run-all sequence, not just this option.
        g.gWaveSimFlag = false;
        return;
    }
    if (!aborting) SetStatus(QStringLiteral("Simulation completed successfully."));
    ToggleEnabled(SonicClickGraphBtn, true);
    ShowSimulationGraph();
}

// Common end of a run for the returning call and for the Completed event. It may run twice for one
// run without harm, since the cursor change is guarded and the abort part acts only while
// mAborting is set.
void frmAuxWaveFormSimulation::EndRunning() {
    mRunning = false;
    SetHourglass(false);
    ToggleEnabled(SonicClickStopBtn, false);
    ToggleEnabled(SonicClickSimulationBtn, true);
    if (mAborting) {
        mAborting = false;
        mAbortDeadline->stop();
        SetStatus(QStringLiteral("Abort completed."));
    }
}

void frmAuxWaveFormSimulation::Graph() { ShowSimulationGraph(); }

// Fetches the curves of the last simulation, normalized or not as the current row asks, and opens
// the graph page with them. It stays on this page without a message when no model is selected,
// when the data yields no record or when a call throws.
void frmAuxWaveFormSimulation::ShowSimulationGraph() {
    lblStatusFld->clear();
    if (!mPicker.HasSelection() || !mTaskSimul) return;
    try {
        const GraphOption& opt = Options()[size_t(mOption)];
        Variant flag = modModelPages::VariantArray(1, {Variant(opt.Normalize)});
        Variant curves;
        mTaskSimul->GetGraphData(flag, curves);
        const auto record = modModelGraphData::SimulationFromGraphData(curves);
        if (!record) return;
        frmTestGraphTiles& graph = frmTestGraphTiles::Instance();
        graph.SetupFileName(mModelName);
        graph.SaveFileName(mSaveName);
        // The graph page is a shared instance, so curves of an earlier graph are removed before
        // the new record goes in.
        graph.ClearCurveDataArrays();
        graph.UpdateSimulData(opt.GraphType, *record, opt.Normalize ? 1 : 0);
        modPageStack::GoToPage(this, &graph);
    } catch (const std::exception&) {
    }
}

// Simulation is enabled at once although the call may still be open. Its click handler tests
// mRunning, so a click has no effect until the run has really ended.
void frmAuxWaveFormSimulation::StopClick() {
    AbortSimulation();
    ToggleEnabled(SonicClickSimulationBtn, true);
    ToggleEnabled(SonicClickStopBtn, false);
}

// Only requests the abort; it does not wait. With no run in progress it is reported complete at
// once, even if the request failed. During a run the outcome comes later, from EndRunning when the
// call returns or from mAbortDeadline after 5 seconds.
void frmAuxWaveFormSimulation::AbortSimulation() {
    SetStatus(QStringLiteral("Aborting simulation..."));
    try {
        if (mTaskSimul) mTaskSimul->AbortRun();
    } catch (const std::exception&) {
    }
    if (!mRunning) {
        SetStatus(QStringLiteral("Abort completed."));
        return;
    }
    // The simulation's call ends the wait when it returns.
    mAborting = true;
    mAbortDeadline->start(kAbortWaitMs);
}

void frmAuxWaveFormSimulation::EditClick() {
    const QString name = CheckWaveFileName(ComboWaveFiles->Text());
    if (name.isEmpty()) return;
    modPageFrame::EditTextFile(Folders::Resolve(WaveFolder() + name));
}

// Turns typed text into a plain file name with the waveform suffix: "sub/pulse.txt" loses its
// folder, is cut to "pulse" and becomes "pulse_Wav.txt", while "pulse_Wav.txt" comes back
// unchanged. Text with nothing usable left gives an empty string, which EditClick takes as nothing
// to open.
QString frmAuxWaveFormSimulation::CheckWaveFileName(const QString& text) {
    QString name = text.trimmed();
    if (name.isEmpty()) return QString();
    // Only the file's own name counts: the file stays in the waveform folder.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    QString base;
    if (!modDataNames::EndsWithSuffix(name, kWaveSuffix, base)) {
        base = name;
        modFileUtils::CutAtDot(base);
    }
    modFileNameRules::CleanFileName(base);
    base = base.trimmed();
    return base.isEmpty() ? QString() : base + kWaveSuffix;
}

// Gives the bare output name. The extension is cut from both the text and the suffix before they
// are compared, so with "_CPSq.txt" both "m1_CPSq" and "m1_CPSq.txt" become "m1".
QString frmAuxWaveFormSimulation::CheckOutputFileName(const QString& text, const QString& fileSuffix) {
    QString name = text.trimmed();
    modFileUtils::CutAtDot(name);
    QString ending = fileSuffix;
    modFileUtils::CutAtDot(ending);
    QString base;
    if (!ending.isEmpty() && modDataNames::EndsWithSuffix(name, ending, base)) name = base;
    return name;
}

// Replaces the first match of the heating folder, found without regard to case, by its configured
// spelling. With "Heating" configured, "/data/HEATING/m1" matches at 6 and becomes
// "/data/Heating/m1". The length does not change, and a path without a match is returned as it is.
QString frmAuxWaveFormSimulation::FixHeatingFolderCase(const QString& path) const {
    auto& g = G();
    const QString heating = VB::CStr(g.gTestDirs.array().get(kDirHeating));
    const int k = int(path.indexOf(heating, 0, Qt::CaseInsensitive));
    if (k < 0) return path;
    return path.left(k) + heating + path.mid(k + heating.size());
}

// Returns the path up to and including its last separator, so a file name can be appended
// directly: "C:\d\f.txt" gives "C:\d\". The result is empty when that separator lies within the
// first three characters, as in "C:\f.txt", or when there is none; RunSimulation then creates no
// folder.
QString frmAuxWaveFormSimulation::GetFolderPart(const QString& path) {
    for (int i = int(path.size()); i >= 3; --i) {
        const QChar c = path.at(i - 1);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) return i >= 4 ? path.left(i) : QString();
    }
    return QString();
}
