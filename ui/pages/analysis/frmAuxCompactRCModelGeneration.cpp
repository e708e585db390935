/*
 * Runs a model fit on a chosen file and hands the result to the graph page and the model view.
 * Graph leads the sequence: SetUp on the task, StartCompactModel for the blocking Run, then
 * GetGraphData for the curves. Because the progress handler pumps events, Stop, Home and Back can
 * enter this object while Graph is still on the stack below them. The flags mRunning, mInRun,
 * mAborting and mLeaving keep those nested calls apart: they decide when a new fit may start, when
 * an abort is over and when the page may unload.
 */
#include "ui/pages/analysis/frmAuxCompactRCModelGeneration.h"

#include "common/VBConv.h"
#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/frmAuxCompactRCModelShow.h"
#include "ui/pages/analysis/modModelGraphData.h"
#include "ui/pages/analysis/modModelPages.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageStack.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>

using modGlobals::G;

namespace {

constexpr int kAbortWaitMs = 5000;
constexpr int kKeyF2 = 113;
constexpr int kKeyF4 = 115;
// Graph appends this to the path from the picker, so that path has to come without the ending.
const QString kDataSuffix = QStringLiteral("_HtgSim.txt");

QLabel* PageLabel(QWidget* parent, const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 20);
    return l;
}

// Like PageLabel, but with an object name; used for the labels whose text changes while the page
// is in use.
QLabel* Field(QWidget* parent, const QString& name, const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 20);
    return l;
}

}  // namespace

frmAuxCompactRCModelGeneration::frmAuxCompactRCModelGeneration()
    : AnalysisPage(QStringLiteral("frmAuxCompactRCModelGeneration"), QStringLiteral("Compact Model Generation"), 11550,
                   10500) {
    QWidget* m = FrameMain;
    const modModelFilePicker::PickerControls picker = modModelFilePicker::BuildPickerControls(m, QStringLiteral("Selected Files:"));
    cbDataFolder = picker.cbDataFolder;
    LstBoxDirFiles = picker.LstBoxDirFiles;
    SonicClickAddFileBtn = picker.SonicClickAddFileBtn;
    LstBoxSelFiles = picker.LstBoxSelFiles;
    SonicClickClearBtn = picker.SonicClickClearBtn;

    FrameRCStages = new QGroupBox(QStringLiteral("RC Stage Options"), m);
    FrameRCStages->setObjectName(QStringLiteral("FrameRCStages"));
    FrameRCStages->setGeometry(416, 190, 204, 80);
    optNRC.Add(0, new OptionButton(QString(), QStringLiteral("Automatic Selection"), FrameRCStages))
        ->setGeometry(8, 22, 186, 22);
    optNRC.Add(1, new OptionButton(QString(), QStringLiteral("Number of Stages:"), FrameRCStages))
        ->setGeometry(8, 48, 134, 22);
    // Neither option is chosen until the operator chooses one.
    optNRC(0)->setAutoExclusive(false);
    optNRC(1)->setAutoExclusive(false);
    txtFixedNRC = new TextBox(QStringLiteral("txtFixedNRC"), FrameRCStages);
    txtFixedNRC->setGeometry(144, 46, 34, 24);
    UpDownRCSel = new UpDown(QStringLiteral("UpDownRCSel"), FrameRCStages);
    UpDownRCSel->setGeometry(180, 46, 18, 24);
    UpDownRCSel->SetBuddy(txtFixedNRC);
    modNumericEntry::Declare(txtFixedNRC, {QStringLiteral("Number of RC stages"), UpDownRCSel});
    UpDownRCSel->SetMin(2);
    UpDownRCSel->SetMax(8);
    UpDownRCSel->SetIncrement(1);
    UpDownRCSel->SetValue(4);
    // Graph reads the stage count from this text and not from the spinner, so both are set to 4
    // here.
    txtFixedNRC->SetText(QStringLiteral("4"));

    frmYAxisOptions = new QGroupBox(QStringLiteral("Y-Axis Options"), m);
    frmYAxisOptions->setObjectName(QStringLiteral("frmYAxisOptions"));
    frmYAxisOptions->setGeometry(628, 190, 142, 80);
    optYAxisLog.Add(0, new OptionButton(QString(), QStringLiteral("Semilog"), frmYAxisOptions))->setGeometry(8, 22, 128, 22);
    optYAxisLog.Add(1, new OptionButton(QString(), QStringLiteral("Log-Log"), frmYAxisOptions))->setGeometry(8, 48, 128, 22);
    optYAxisLog(0)->SetValue(true);
    chkBoxNormalizeYAxis = new CheckBox(QStringLiteral("chkBoxNormalizeYAxis"), QStringLiteral("Normalize Y-Axis"), m);
    chkBoxNormalizeYAxis->setGeometry(416, 278, 200, 24);
    PageLabel(m, QStringLiteral("Graph Header:"), 416, 306, 200);
    txtBoxGrHeader = new TextBox(QStringLiteral("txtBoxGrHeader"), m);
    txtBoxGrHeader->setGeometry(416, 328, 354, 26);

    PageLabel(m, QStringLiteral("Stages:"), 416, 366, 60);
    LabelStagesFld = Field(m, QStringLiteral("LabelStagesFld"), QString(), 478, 366, 96);
    PageLabel(m, QStringLiteral("Error:"), 580, 366, 70);
    lblFitFld = Field(m, QStringLiteral("lblFitFld"), QString(), 652, 366, 118);
    PageLabel(m, QStringLiteral("Opt. Count:"), 416, 390, 80);
    lblOptCntFld = Field(m, QStringLiteral("lblOptCntFld"), QString(), 500, 390, 74);
    PageLabel(m, QStringLiteral("Opt. Error:"), 580, 390, 70);
    lblErrMinFld = Field(m, QStringLiteral("lblErrMinFld"), QString(), 652, 390, 118);
    PageLabel(m, QStringLiteral("Note:"), 416, 416, 44)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStatusFld = Field(m, QStringLiteral("lblStatusFld"), QStringLiteral("notes on the compact model generation"), 460,
                         416, 310);
    // Field fixes the height at 20 pixels; the note needs 70 to show several wrapped lines.
    lblStatusFld->setGeometry(460, 416, 310, 70);
    lblStatusFld->setWordWrap(true);
    lblStatusFld->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    PageLabel(m, QStringLiteral("Instructions:"), 0, 330, 200);
    rtfBoxInfo = new RichTextBox(QStringLiteral("rtfBoxInfo"), m);
    rtfBoxInfo->setGeometry(0, 352, 400, 300);
    rtfBoxInfo->SetLocked(true);

    SonicClickGraphBtn = new SonicClickButton(QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), m);
    SonicClickGraphBtn->setGeometry(416, 600, 110, 50);
    SonicClickStopTestBtn = new SonicClickButton(QStringLiteral("SonicClickStopTestBtn"), QStringLiteral("Stop Test"), m);
    SonicClickStopTestBtn->setGeometry(538, 600, 110, 50);
    SonicClickShowModelBtn =
        new SonicClickButton(QStringLiteral("SonicClickShowModelBtn"), QStringLiteral("Show Model"), m);
    SonicClickShowModelBtn->setGeometry(660, 600, 110, 50);

    mPicker.cbDataFolder = cbDataFolder;
    mPicker.LstBoxDirFiles = LstBoxDirFiles;
    mPicker.LstBoxSelFiles = LstBoxSelFiles;
    mPicker.mSuffix = kDataSuffix;
    // The fit results (<name>_C_HtgSim.txt) are no input.
    mPicker.skip = [](const QString& shown) { return shown.endsWith(QStringLiteral("_C")); };

    // As a child of the page the timer is destroyed with it, so a late timeout cannot reach a
    // deleted page.
    mAbortDeadline = new QTimer(this);
    mAbortDeadline->setSingleShot(true);
    connect(mAbortDeadline, &QTimer::timeout, this, FormHandlers::Guarded([this] { EndAbort(true); }));

    // With auto-exclusion off Qt does not clear the partner button, so the handler does: 1 - index
    // turns 0 into 1 and 1 into 0. The count box and its spinner are usable only while option 1 is
    // set.
    optNRC.On(&OptionButton::Click, [this](int index) {
        // The pair behaves as one group once the operator has chosen.
        optNRC(1 - index)->SetValue(false);
        const bool fixed = optNRC(1)->Value();
        txtFixedNRC->setEnabled(fixed);
        UpDownRCSel->setEnabled(fixed);
    });
    // While mFirstTime is set, ActivatePage is still filling the folder list and reads the files
    // itself afterwards; a Click raised in that time is ignored.
    connect(cbDataFolder, &ComboBox::Click, this, [this] {
        if (!mFirstTime) FillDataFileList();
    });
    connect(SonicClickAddFileBtn, &SonicClickButton::Click, this, [this] { AddClick(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { ClearClick(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { Graph(); });
    // Back leads to the main page (the frame's Back would go to the page before).
    disconnect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, nullptr);
    connect(SonicClickBackArrowBtn, &SonicClickButton::Click, this, [this] { BackToMain(); });
    connect(SonicClickStopTestBtn, &SonicClickButton::Click, this, [this] { StopClick(); });
    connect(SonicClickShowModelBtn, &SonicClickButton::Click, this, [this] { ShowModelClick(); });

    // The handlers are in place before LoadPage attaches a task. The Variant that comes with
    // Completed is ignored, because Graph fetches the curves itself through GetGraphData.
    auto& ev = mTaskRCModel.events();
    ev.onProgressData = [this](Variant& info, bool&) { OnProgressData(info); };
    ev.onUserMsg = [this](QString& msg) { OnUserMsg(msg); };
    ev.onCompleted = [this](Variant&, bool ok) { OnCompleted(ok); };
}

// The override cursor belongs to the application, so a page destroyed during an abort must give it
// back or the wait cursor would stay.
frmAuxCompactRCModelGeneration::~frmAuxCompactRCModelGeneration() { SetHourglass(false); }

// Without a test manager the task stays unset. Graph and the abort test for that;
// StartCompactModel does not, and relies on Graph calling it only after a successful SetUp.
void frmAuxCompactRCModelGeneration::LoadPage() {
    if (G().gTestMgr) mTaskRCModel.Set(G().gTestMgr->TaskRCModel());
}

// Drops the task that an open Run is still using, which is why UnloadWhenCallEnds holds the
// unloading back until the call has returned.
void frmAuxCompactRCModelGeneration::UnloadPage() { mTaskRCModel.Reset(); }

// F4 reaches Graph whatever the state of its button, so Graph has to test for an open call and an
// empty selection itself.
void frmAuxCompactRCModelGeneration::Form_KeyUp(int& KeyCode, int) {
    if (KeyCode == kKeyF2) BackToMain();
    else if (KeyCode == kKeyF4) Graph();
}

void frmAuxCompactRCModelGeneration::BackToMain() {
    // This page's Back returns to the main page, as Home does.
    Home();
}

// Qt stacks override cursors, so each set needs exactly one restore. mHourglass drops repeated
// calls and keeps the two in balance.
void frmAuxCompactRCModelGeneration::SetHourglass(bool on) {
    if (on == mHourglass) return;
    mHourglass = on;
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// Returns whether the page may be left now. With a fit running it sends the abort and still
// returns true without waiting for the end; the page then stays loaded in the background until Run
// returns.
bool frmAuxCompactRCModelGeneration::LeavePage() {
    // Home and Back both end a running fit first; nothing while an abort is
    // on its way.
    if (mAborting) return false;
    if (mRunning) AbortCompactModel();
    UnloadWhenCallEnds();
    return true;
}

// When the page is left during a fit this runs twice: first from LeavePage, where it only records
// mLeaving, then from Graph after Run has returned, where it schedules the unload.
void frmAuxCompactRCModelGeneration::UnloadWhenCallEnds() {
    mLeaving = true;
    if (mInRun) return;  // the Graph action unloads once Run has returned
    // The zero-delay timer lets the current handler unwind before the page unloads. Things may
    // change until it fires, so all conditions are tested again: the page may be destroyed, active
    // once more, already unloaded or inside a new Run.
    QPointer<frmAuxCompactRCModelGeneration> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->mLeaving && !self->mInRun && self->IsLoaded() && modPageStack::ActivePage() != self) {
            self->mLeaving = false;
            self->Unload();
        }
    });
}

// The first activation fills the lists and sets the defaults. Later ones, such as the return from
// the graph page, keep the selected file and enable the buttons that StartCompactModel greyed.
void frmAuxCompactRCModelGeneration::ActivatePage() {
    auto& g = G();
    // Cancels an unload that is still pending from the last departure, since its timer tests this
    // flag.
    mLeaving = false;
    g.gCurrTestType = kTestRCModel;
    if (mFirstTime) {
        LstBoxSelFiles->Clear();
        ToggleEnabled(SonicClickGraphBtn, false);
        ToggleEnabled(SonicClickStopTestBtn, false);
        mPicker.FillDataFolderList();
        mPicker.ApplyLastFolder();
        FillDataFileList();
        mFirstTime = false;
        optYAxisLog(0)->SetValue(true);
        chkBoxNormalizeYAxis->SetValue(vbUnchecked);
        chkBoxNormalizeYAxis->setEnabled(true);
    } else {
        ToggleEnabled(SonicClickGraphBtn, true);
        ToggleEnabled(SonicClickStopTestBtn, false);
        ToggleEnabled(SonicClickShowModelBtn, true);
    }
    const bool fixed = optNRC(1)->Value();
    txtFixedNRC->setEnabled(fixed);
    UpDownRCSel->setEnabled(fixed);
    lblStatusFld->clear();
    lblOptCntFld->clear();
    lblErrMinFld->clear();
    QString info;
    // A failing server call leaves the instructions empty and does not stop the activation.
    try {
        if (mTaskRCModel) info = mTaskRCModel->TaskInfo();
    } catch (const std::exception&) {
        info.clear();
    }
    rtfBoxInfo->SetTextRTF(info);
    // A fit whose call is still open (an abort that timed out) keeps running.
    if (!mInRun) mRunning = false;
    mAborting = false;
    SetStatus(QString());
}

// The selection is cleared with every new list, so a file chosen in the former folder cannot be
// fitted by mistake.
void frmAuxCompactRCModelGeneration::FillDataFileList() {
    mPicker.FillFileList();
    ClearClick();
}

// One file is fitted at a time: once a file is selected, Add stays greyed until Clear. If nothing
// was added, Add stays usable and Graph greyed.
void frmAuxCompactRCModelGeneration::AddClick() {
    mPicker.AddSelection();
    const bool sel = mPicker.HasSelection();
    ToggleEnabled(SonicClickClearBtn, sel);
    ToggleEnabled(SonicClickAddFileBtn, !sel);
    ToggleEnabled(SonicClickGraphBtn, sel);
}

// Greys the way to the model view but keeps mModelLines, which changes only when Graph has fetched
// new curves.
void frmAuxCompactRCModelGeneration::ClearClick() {
    mPicker.ClearSelection();
    lblStatusFld->clear();
    ToggleEnabled(SonicClickClearBtn, false);
    ToggleEnabled(SonicClickGraphBtn, false);
    ToggleEnabled(SonicClickShowModelBtn, false);
    ToggleEnabled(SonicClickAddFileBtn, true);
}

// Usually runs inside Run, from the event pass in OnProgressData. Graph is enabled at once
// although the call may still be open; its mInRun test turns such a click away.
void frmAuxCompactRCModelGeneration::StopClick() {
    ToggleEnabled(SonicClickStopTestBtn, false);
    ToggleEnabled(SonicClickGraphBtn, true);
    AbortCompactModel();
}

// Does not return before the fit has ended. Success leads to the graph page; a failure stays here
// with Graph enabled for another try.
void frmAuxCompactRCModelGeneration::Graph() {
    // One fit at a time: a call still open (after an abort that timed out)
    // must return first.
    if (mInRun) return;
    lblStatusFld->clear();
    // Reset before every run, so an earlier success cannot lead to the graph page when this SetUp
    // or fit fails.
    mModelReady = false;
    if (!mPicker.HasSelection()) return;
    ToggleEnabled(SonicClickGraphBtn, false);
    ToggleEnabled(SonicClickStopTestBtn, true);
    const QString path = mPicker.FirstSelectedPath();
    bool setUp = false;
    if (mTaskRCModel) {
        try {
            QString name = Folders::Resolve(path + kDataSuffix), retMsg;
            setUp = mTaskRCModel->SetUp(name, retMsg);
            if (!setUp) lblStatusFld->setText(retMsg);
        } catch (const std::exception& e) {
            lblStatusFld->setText(QString::fromLocal8Bit(e.what()));
        }
    }
    if (setUp) {
        // 0 is sent unless "Number of Stages" is chosen. A typed fraction is rounded with halves
        // to even: 4.5 gives 4 and 5.5 gives 6.
        int stages = 0;
        if (optNRC(1)->Value()) stages = int(VB::RoundHalfEven(VB::Val(txtFixedNRC->Text())));
        StartCompactModel(stages);
    }
    if (mLeaving) {
        // Left (Home or Back) during the fit: no graph, and the page goes now
        // that its call has returned.
        UnloadWhenCallEnds();
        return;
    }
    const bool normalise = chkBoxNormalizeYAxis->Value() == vbChecked;
    if (mModelReady && mTaskRCModel) {
        frmTestGraphTiles& graph = frmTestGraphTiles::Instance();
        const int graphType = optYAxisLog(0)->Value() ? 11 : 12;
        graph.ClearCurveDataArrays();
        graph.ShowInfoDisplay(false);
        Variant retData;
        try {
            // The normalise flag travels as the second element; the first is left empty.
            Variant flag = modModelPages::VariantArray(0, {Variant(), Variant(normalise)});
            mTaskRCModel->GetGraphData(flag, retData);
        } catch (const std::exception& e) {
            lblStatusFld->setText(QString::fromLocal8Bit(e.what()));
            ToggleEnabled(SonicClickGraphBtn, true);
            ToggleEnabled(SonicClickStopTestBtn, false);
            return;
        }
        // The path has no data suffix, so mSaveName is the bare file name; it also becomes the
        // graph title when the header box is empty.
        modDataFolders::SplitFolderAndName(path, mFolderName, mSaveName);
        graph.SetupFileName(mFolderName);
        graph.SaveFileName(mSaveName);
        graph.GraphTitleName(txtBoxGrHeader->Text().isEmpty() ? mSaveName : txtBoxGrHeader->Text());
        graph.UpdateData(graphType, 0, modModelGraphData::HeatCurveFromModelData(retData), true, normalise ? 1 : 0);
        // Element 11 holds the model's text lines, kept for ShowModelClick. A shorter answer
        // stores an empty Variant and so drops the lines of the former fit.
        mModelLines = retData.isArray() && retData.array().UBound() >= 11 ? retData.array().get(11) : Variant();
        modPageStack::GoToPage(this, &graph);
        return;
    }
    ToggleEnabled(SonicClickGraphBtn, true);
    ToggleEnabled(SonicClickStopTestBtn, false);
}

// While Run is open, the task's events and, through them, StopClick, LeavePage and the abort
// deadline can run inside this call. The flags may therefore differ when it returns.
void frmAuxCompactRCModelGeneration::StartCompactModel(int stages) {
    mRunning = true;
    mAbortRequested = false;
    SetStatus(QStringLiteral("Generating model ..."));
    lblErrMinFld->clear();
    lblFitFld->clear();
    lblStatusFld->clear();
    lblOptCntFld->clear();
    mSentStages = stages;
    Variant indata{int16_t(stages)};
    // mInRun covers exactly the time of the call, also when it throws. mRunning can fall earlier,
    // in OnCompleted, so it cannot tell whether Run has returned.
    mInRun = true;
    try {
        mTaskRCModel->Run(indata);
    } catch (const std::exception& e) {
        lblStatusFld->setText(QString::fromLocal8Bit(e.what()));
    }
    mInRun = false;
    // The run ends with its call, also when no Completed came (a server
    // error) or the abort wait gave up before.
    mRunning = false;
    // An abort still waiting has nothing left to wait for; this stops the deadline and gives the
    // cursor back.
    if (mAborting) EndAbort(false);
    // These states replace those set by OnCompleted and are passing ones: Graph or the next
    // ActivatePage sets the lasting ones.
    ToggleEnabled(SonicClickStopTestBtn, true);
    ToggleEnabled(SonicClickShowModelBtn, false);
    ToggleEnabled(SonicClickGraphBtn, false);
}

// Element 1 goes to the error label and element 3 to the stages label. Events are pumped only when
// one of the two texts changed, so a repeated report costs no repaint but also serves no input. An
// exception while unpacking is dropped here and does not travel back into Run.
void frmAuxCompactRCModelGeneration::OnProgressData(Variant& updateInfo) {
    try {
        const VBArray& a = updateInfo.array();
        bool repainted = false;
        const QString fit = VB::CStr(a.get(1));
        if (fit != lblFitFld->text()) {
            lblFitFld->setText(fit);
            lblFitFld->repaint();
            repainted = true;
        }
        lblErrMinFld->setVisible(false);
        const QString stages = VB::CStr(a.get(3));
        if (stages != LabelStagesFld->text()) {
            LabelStagesFld->setText(stages);
            LabelStagesFld->repaint();
            repainted = true;
        }
        // One full pass of the event loop, the operator's input included, so
        // Stop and Home are served during the fit.
        if (repainted) QCoreApplication::processEvents();
    } catch (const std::exception&) {
    }
}

// Messages containing "Opt", in exactly this case, are dropped; any other replaces the note.
void frmAuxCompactRCModelGeneration::OnUserMsg(const QString& msg) {
    if (!msg.contains(QStringLiteral("Opt"))) lblStatusFld->setText(msg);
}

// Arrives while Run is open, so it only sets mModelReady and leaves the drawing to Graph. If a
// success overtakes a waiting abort, StartCompactModel's EndAbort(false) clears mModelReady again
// and no graph is drawn.
void frmAuxCompactRCModelGeneration::OnCompleted(bool bSuccess) {
    mRunning = false;
    ToggleEnabled(SonicClickGraphBtn, true);
    ToggleEnabled(SonicClickShowModelBtn, true);
    ToggleEnabled(SonicClickStopTestBtn, false);
    if (bSuccess) {
        SetStatus(QStringLiteral("Compact Modeling completed successfully."));
        mModelReady = true;
    } else if (mAborting) {
        EndAbort(false);
    } else {
        // mAbortRequested outlives mAborting, so a fit that ends after its abort timed out is
        // still reported as aborted and not as failed.
        SetStatus(mAbortRequested ? QStringLiteral("Compact Modeling abort completed.")
                                  : QStringLiteral("Compact Modeling failed."));
    }
}

// Sends the abort and returns without waiting. mAborting is set before AbortRun, so an event
// arriving during that call already finds the abort marked, and a second request returns at once.
void frmAuxCompactRCModelGeneration::AbortCompactModel() {
    if (mAborting) return;
    mAborting = true;
    mAbortRequested = true;
    SetHourglass(true);
    SetStatus(QStringLiteral("Aborting Compact Modeling..."));
    if (Status) Status->repaint();
    try {
        if (mTaskRCModel) mTaskRCModel->AbortRun();
    } catch (const std::exception&) {
    }
    // Either no fit was running or Completed came during AbortRun. In the second case the abort
    // may be over already, and EndAbort then does nothing.
    if (!mRunning) {
        EndAbort(false);
        return;
    }
    // The fit's Completed ends the wait; it comes once the handler that is
    // running now (inside Run) has returned, so the wait is not spent here.
    mAbortDeadline->start(kAbortWaitMs);
}

// Whichever comes first ends the wait: Completed, the return of Run or the deadline. It clears
// mAborting, so the later ones return at the first test. A deadline that fires when the fit is no
// longer running counts as a normal end.
void frmAuxCompactRCModelGeneration::EndAbort(bool timedOut) {
    if (!mAborting) return;
    mAbortDeadline->stop();
    if (timedOut && mRunning) {
        SetStatus(QStringLiteral("Abort timed out."));
        // Still running while the call is open: no new fit until it returns.
        if (!mInRun) mRunning = false;
    } else {
        mModelReady = false;
        SetStatus(QStringLiteral("Compact Modeling abort completed."));
    }
    SetHourglass(false);
    mAborting = false;
}

void frmAuxCompactRCModelGeneration::ShowModelClick() {
    QStringList rs, taus, cs;
    const QStringList lines = modModelGraphData::ToStringList(mModelLines);
    for (int k = 1; k < lines.size(); ++k) {
        QString r, t, c;
        modModelPages::ModelLineColumns(lines[k], r, t, c);
        rs << r;
        taus << t;
        cs << c;
    }
    frmAuxCompactRCModelShow& view = AnalysisPage::Instance<frmAuxCompactRCModelShow>();
    view.UpdateModel(rs, taus, cs);
    modPageStack::GoToPage(this, &view);
}
