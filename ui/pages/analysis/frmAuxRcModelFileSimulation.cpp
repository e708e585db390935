/*
 * Simulates a heating curve or a cumulative structure function from one stored thermal model file
 * and shows it in the tiled graph window. The input type decides which files are listed; Graph()
 * reads the chosen file into mR and mTau, which both kinds of simulation share. The structure
 * function goes straight from these pairs to the graph window, while the heating curve is
 * generated by the server and also causes the model file to be rewritten. A second way in is the
 * JEDEC flag: ActivatePage() then queues Graph() itself, and on return from the graph it steps
 * back one page further. mInGraph keeps Graph() from being entered twice and holds off the delayed
 * unload.
 */
#include "ui/pages/analysis/frmAuxRcModelFileSimulation.h"

#include "interface/generated/clsRCModel.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/modModelGraphData.h"
#include "ui/pages/analysis/modModelPages.h"
#include "ui/pages/analysis/modRTauModelFile.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modRcModelFiles.h"
#include "ui/shell/modRcModelService.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>

using modGlobals::G;

namespace {


QLabel* PageLabel(QWidget* parent, const QString& text, int x, int y, int w) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 20);
    return l;
}

}  // namespace

frmAuxRcModelFileSimulation::frmAuxRcModelFileSimulation()
    : AnalysisPage(QStringLiteral("frmAuxRcModelFileSimulation"), QStringLiteral("Rjc Model Simulation"), 11550, 10500) {
    // This page has no function keys.
    SetHandlesKeys(false);
    QWidget* m = FrameMain;
    const modModelFilePicker::PickerControls picker = modModelFilePicker::BuildPickerControls(m, QStringLiteral("Selected File:"));
    cbDataFolder = picker.cbDataFolder;
    LstBoxDirFiles = picker.LstBoxDirFiles;
    SonicClickAddFileBtn = picker.SonicClickAddFileBtn;
    LstBoxSelFiles = picker.LstBoxSelFiles;
    SonicClickClearBtn = picker.SonicClickClearBtn;

    FrameInputType = new QGroupBox(QStringLiteral("Input Model Type"), m);
    FrameInputType->setObjectName(QStringLiteral("FrameInputType"));
    FrameInputType->setGeometry(416, 190, 174, 76);
    optParamSelect.Add(0, new OptionButton(QString(), QStringLiteral("Capacitance (joule/K)"), FrameInputType))
        ->setGeometry(8, 22, 162, 22);
    optParamSelect.Add(1, new OptionButton(QString(), QStringLiteral("Tau (seconds)"), FrameInputType))
        ->setGeometry(8, 46, 162, 22);
    FrameSimType = new QGroupBox(QStringLiteral("Simulation Type"), m);
    FrameSimType->setObjectName(QStringLiteral("FrameSimType"));
    FrameSimType->setGeometry(596, 190, 174, 76);
    optCurveType.Add(0, new OptionButton(QString(), QStringLiteral("Heating Curve"), FrameSimType))
        ->setGeometry(8, 22, 162, 22);
    optCurveType.Add(1, new OptionButton(QString(), QStringLiteral("Cumulative SF"), FrameSimType))
        ->setGeometry(8, 46, 162, 22);
    frmYAxisOptions = new QGroupBox(QStringLiteral("Y-Axis Options"), m);
    frmYAxisOptions->setObjectName(QStringLiteral("frmYAxisOptions"));
    frmYAxisOptions->setGeometry(416, 274, 174, 76);
    optYAxisLog.Add(0, new OptionButton(QString(), QStringLiteral("Semilog"), frmYAxisOptions))->setGeometry(8, 22, 162, 22);
    optYAxisLog.Add(1, new OptionButton(QString(), QStringLiteral("Log-Log"), frmYAxisOptions))->setGeometry(8, 46, 162, 22);
    optYAxisLog(0)->SetValue(true);
    chkBoxNormalizeYAxis = new CheckBox(QStringLiteral("chkBoxNormalizeYAxis"), QStringLiteral("Normalize Y-Axis"), m);
    chkBoxNormalizeYAxis->setGeometry(606, 300, 160, 24);
    PageLabel(m, QStringLiteral("Graph Header:"), 416, 360, 200);
    txtBoxGrHeader = new TextBox(QStringLiteral("txtBoxGrHeader"), m);
    txtBoxGrHeader->setGeometry(416, 382, 354, 26);
    PageLabel(m, QStringLiteral("Instructions:"), 0, 330, 200);
    rtfBoxInfo = new RichTextBox(QStringLiteral("rtfBoxInfo"), m);
    rtfBoxInfo->setGeometry(0, 352, 400, 300);
    rtfBoxInfo->SetLocked(true);
    LabelErrMsg = new QLabel(m);
    LabelErrMsg->setObjectName(QStringLiteral("LabelErrMsg"));
    LabelErrMsg->setGeometry(416, 420, 354, 80);
    LabelErrMsg->setWordWrap(true);
    LabelErrMsg->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    SonicClickGraphBtn = new SonicClickButton(QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), m);
    SonicClickGraphBtn->setGeometry(650, 600, 120, 50);

    mPicker.cbDataFolder = cbDataFolder;
    mPicker.LstBoxDirFiles = LstBoxDirFiles;
    mPicker.LstBoxSelFiles = LstBoxSelFiles;

    connect(cbDataFolder, &ComboBox::Click, this, [this] {
        // Clicks during the first activation are ignored, since InitModelLists() fills the file
        // list itself once the folder is set.
        if (!mFirstTime) FillModelFileList();
    });
    // The two input types use different file endings, so a selection of the old type cannot stay:
    // InitModelLists() empties it and lists the files again.
    optParamSelect.On(&OptionButton::Click, [this](int index) {
        mRTauInput = index == 1;
        InitModelLists();
    });
    // The axis and normalise options apply to the heating curve only; the structure function
    // branch of Graph() reads none of them.
    optCurveType.On(&OptionButton::Click, [this](int) {
        if (mFirstTime) return;
        const bool heating = optCurveType(0)->Value();
        optYAxisLog(0)->setEnabled(heating);
        optYAxisLog(1)->setEnabled(heating);
        chkBoxNormalizeYAxis->setEnabled(heating);
    });
    connect(SonicClickAddFileBtn, &SonicClickButton::Click, this, [this] { AddClick(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { ClearClick(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { Graph(); });
}

frmAuxRcModelFileSimulation::~frmAuxRcModelFileSimulation() = default;

void frmAuxRcModelFileSimulation::LoadPage() {
    // If there is no test manager the holder stays unset. Graph() tests it before the heating
    // curve is generated; the structure function does not need it.
    if (G().gTestMgr) mTaskRCModel.Set(G().gTestMgr->TaskRCModel());
}

void frmAuxRcModelFileSimulation::UnloadPage() { mTaskRCModel.Reset(); }

bool frmAuxRcModelFileSimulation::LeavePage() {
    // Home and Back unload the page once it is left (never inside its own
    // server call: the Graph action runs its calls to the end first).
    QPointer<frmAuxRcModelFileSimulation> self(this);
    // The zero timer fires once control is back in the event loop, so the page is not unloaded
    // from inside its own handler. By then it may be destroyed, already unloaded, busy graphing or
    // active again, and each of these cases cancels the unload.
    QTimer::singleShot(0, this, [self] {
        if (self && self->IsLoaded() && !self->mInGraph && modPageStack::ActivePage() != self) self->Unload();
    });
    return true;
}

void frmAuxRcModelFileSimulation::ActivatePage() {
    auto& g = G();
    Form* prev = modPageStack::GetPreviousPage();
    if (g.gJedecRjcFlag && prev && prev->objectName() == QStringLiteral("frmTestGraphTiles")) {
        // Back from the graph of a JEDEC hand-over: on to the page before.
        g.gJedecRjcFlag = false;
        // The flag has to be down before the page is left, or a later activation would take itself
        // for another hand-over and graph again.
        Back();
        return;
    }
    // Set at every activation because the value is global and other pages can change it; Graph()
    // sends it to the server as the first input.
    g.gCurrTestType = kTestRCModel;
    if (mFirstTime) {
        optCurveType(0)->SetValue(true);
        optParamSelect(0)->SetValue(true);
        InitModelLists();
        QString info;
        try {
            if (g.gTestMgr) {
                int16_t task = kTaskTypeRCModelSim;
                info = g.gTestMgr->System()->GetTaskInfo(task);
            }
        } catch (const std::exception&) {
            // The instructions are not essential: if the server cannot deliver them the box stays
            // empty and the page remains usable.
            info.clear();
        }
        rtfBoxInfo->SetTextRTF(info);
        mFirstTime = false;
        // The click handler of the simulation type returns early while mFirstTime is set, so the
        // matching enabled states are applied here by hand.
        const bool heating = optCurveType(0)->Value();
        optYAxisLog(0)->setEnabled(heating);
        optYAxisLog(1)->setEnabled(heating);
        chkBoxNormalizeYAxis->setEnabled(heating);
    }
    if (g.gJedecRjcFlag && !mHandOverQueued) {
        // The hand-over graphs at once, after the activation has ended (once,
        // however often the window is activated meanwhile).
        mHandOverQueued = true;
        QPointer<frmAuxRcModelFileSimulation> self(this);
        modModelPages::WhenActive(this, [self] {
            if (!self) return;
            self->mHandOverQueued = false;
            // Tested again because time has passed since the call was queued: the flag may have
            // been cleared, or the page unloaded or hidden.
            if (G().gJedecRjcFlag && self->IsLoaded() && self->isVisible()) self->Graph();
        });
    }
}

// Starts the picker afresh, in dependent order: the folder list, then the last used folder in it,
// then the files of that folder.
void frmAuxRcModelFileSimulation::InitModelLists() {
    LstBoxSelFiles->Clear();
    ToggleEnabled(SonicClickGraphBtn, false);
    mPicker.FillDataFolderList();
    mPicker.ApplyLastFolder();
    FillModelFileList();
}

void frmAuxRcModelFileSimulation::FillModelFileList() {
    // The suffix must be in place before the list is filled. Tau input looks for "_RTModel.txt",
    // capacitance input for "_RCModel.txt".
    mPicker.mSuffix = (mRTauInput ? QStringLiteral("_RTModel") : QStringLiteral("_RCModel")) + QStringLiteral(".txt");
    const bool any = mPicker.FillFileList();
    ToggleEnabled(SonicClickAddFileBtn, any);
    // A new file list also drops the selected file and the old error text.
    ClearClick();
    if (any) ToggleEnabled(SonicClickAddFileBtn, true);
}

// A simulation takes a single file, so Add and Clear exclude each other: once a file is selected,
// Add stays off until the selection is cleared.
void frmAuxRcModelFileSimulation::SetButtonStates() {
    const bool sel = mPicker.HasSelection();
    ToggleEnabled(SonicClickClearBtn, sel);
    ToggleEnabled(SonicClickAddFileBtn, !sel);
    ToggleEnabled(SonicClickGraphBtn, sel);
}

void frmAuxRcModelFileSimulation::AddClick() {
    mPicker.AddSelection();
    SetButtonStates();
}

void frmAuxRcModelFileSimulation::ClearClick() {
    mPicker.ClearSelection();
    LabelErrMsg->clear();
    ToggleEnabled(SonicClickClearBtn, false);
    ToggleEnabled(SonicClickGraphBtn, false);
    ToggleEnabled(SonicClickAddFileBtn, true);
}

// Reads the stages into mR and turns each capacitance into a time constant, tau = R * C: R = 2 and
// C = 0.5 give 1 second. The stage count is passed back in n even on failure; the error text goes
// to the label and the result is false, so callers only have to return. bCauer is handed on to the
// file reader; Graph() sets it for the structure function and clears it for the heating curve.
bool frmAuxRcModelFileSimulation::ReadModelStages(const QString& path, int& n, bool bCauer) {
    std::vector<double> C;
    int16_t count = 0;
    const QString err = modRcModelFiles::ReadRcModelFile(path, mR, C, count, bCauer);
    n = count;
    if (!err.isEmpty()) {
        LabelErrMsg->setText(err);
        return false;
    }
    // Sized by the resistances, so mR and mTau have equal length; a stage without a capacitance
    // keeps a time constant of 0.
    mTau.assign(mR.size(), 0.0);
    for (size_t i = 0; i < mR.size() && i < C.size(); ++i) mTau[i] = mR[i] * C[i];
    return true;
}

// Hands the conversion to the shared service and passes its error text back through errMsg; the
// caller takes an empty text as success.
void frmAuxRcModelFileSimulation::FosterToCauer(const std::vector<double>& fosterR, const std::vector<double>& fosterC,
                                                std::vector<double>& cauerR, std::vector<double>& cauerC,
                                                QString& errMsg) {
    errMsg = modRcModelService::FosterToCauer(fosterR, fosterC, cauerR, cauerC);
}

// Runs one simulation from file to graph page. Each failure leaves early with a message, and the
// graph window is filled only when the data is complete. In a JEDEC hand-over the path comes from
// modModelPages instead of the picker, the result is a heating curve whatever option is set, and
// it is not normalised.
void frmAuxRcModelFileSimulation::Graph() {
    if (mInGraph) return;
    // Clears the flag on every way out of the function, including the many early returns and an
    // exception; a flag left set would block all further graphs and the unload.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(mInGraph);
    auto& g = G();
    QString path;
    if (g.gJedecRjcFlag) {
        path = modModelPages::RjcPath();
    } else {
        LabelErrMsg->clear();
        if (!mPicker.HasSelection()) return;
        // Path and name are copied now because the click handler of the input type, which is
        // switched below for tau files, empties the selection.
        path = mPicker.FirstSelectedPath();
        mSaveName = mPicker.FirstSelectedName();
        if (mRTauInput) {
            const QString err = modRTauModelFile::ReadRTauFile(path);
            if (!err.isEmpty()) {
                LabelErrMsg->setText(err);
                return;
            }
            // From now on the page works on the converted RC model file.
            optParamSelect(0)->SetValue(true);
        }
    }
    frmTestGraphTiles& graph = frmTestGraphTiles::Instance();
    int n = 0;
    if (optCurveType(1)->Value() && !g.gJedecRjcFlag) {
        if (!ReadModelStages(path, n, true)) return;
        // Nine stages are refused, ten are accepted.
        if (n < 10) {
            Desktop::MsgBox(QStringLiteral("This model has too few stages for structure function generation"),
                            Desktop::vbExclamation);
            return;
        }
        QString err;
        // The pairs go to the graph window without a server call; a refusal comes back in err and
        // keeps the user on this page.
        graph.LoadRTauPairs(QVector<double>(mR.begin(), mR.end()), QVector<double>(mTau.begin(), mTau.end()), 46,
                            QStringLiteral("RC Model Simulation"), mSaveName, err);
        if (!err.isEmpty()) {
            Desktop::MsgBox(err, Desktop::vbExclamation);
            return;
        }
        modPageStack::GoToPage(this, &graph);
        return;
    }
    if (!ReadModelStages(path, n, false)) return;
    // Checked after the file has been read, so a faulty model file is reported first, even without
    // a server.
    if (!mTaskRCModel) {
        LabelErrMsg->setText(QStringLiteral("Error in GenerateRCModelData: the test server is not available."));
        return;
    }
    const bool normalise = chkBoxNormalizeYAxis->Value() == vbChecked && !g.gJedecRjcFlag;
    Variant genRet, graphData;
    try {
        // The order of the three elements matters: test type, Foster stages, and the resolved path
        // of the heating data. The ending of that path is the one frmAuxHeatingComparison lists
        // its data sets by.
        Variant indata = modModelPages::VariantArray(
            1, {Variant(int32_t(g.gCurrTestType)), modModelPages::BuildFosterModel(mTau, mR),
                Variant(Folders::Resolve(path + QStringLiteral("_HtgSim.txt")))});
        mTaskRCModel->GenerateRCModelData(indata, genRet);
        // A reply that reads as non-empty text is taken as an error message; an empty or null
        // reply counts as no text.
        const QString text = genRet.isEmpty() || genRet.isNull() ? QString() : genRet.toString();
        if (!text.isEmpty()) {
            LabelErrMsg->setText(text);
            return;
        }
        Variant flag = modModelPages::VariantArray(1, {Variant(normalise)});
        // Graph data is fetched only if the generation returned something. Otherwise graphData
        // stays empty, and GeneratedCurveError() below judges the two replies together.
        if (!genRet.isEmpty()) mTaskRCModel->GetGraphData(flag, graphData);
    } catch (const std::exception& e) {
        LabelErrMsg->setText(QString::fromLocal8Bit(e.what()));
        return;
    }
    const QString curveErr = modModelPages::GeneratedCurveError(genRet, graphData);
    if (!curveErr.isEmpty()) {
        LabelErrMsg->setText(curveErr);
        return;
    }
    // The model file is rewritten with both networks of the stages as sent.
    std::vector<double> C(mR.size()), cauerR, cauerC;
    // Undoes the product formed in ReadModelStages(): a tau of 1 with R = 2 gives back C = 0.5.
    for (size_t i = 0; i < mR.size(); ++i) C[i] = mTau[i] / mR[i];
    QString convErr;
    FosterToCauer(mR, C, cauerR, cauerC, convErr);
    // The conversion comes before the write, so if it fails the model file keeps its old content
    // and no graph is shown.
    if (!convErr.isEmpty()) {
        LabelErrMsg->setText(convErr);
        return;
    }
    modRcModelFiles::WriteFosterCauerRcModelFile(path, cauerR, cauerC, mR, C);

    const auto record = modModelGraphData::HeatCurveFromModelData(graphData);
    graph.ClearCurveDataArrays();
    // Type 31 is the semi-logarithmic graph, 32 the log-log one.
    graph.UpdateData(optYAxisLog(0)->Value() ? 31 : 32, 3, record, true, normalise ? 1 : 0);
    // Sets mSaveName from the path once more, since in a hand-over it was not taken from the
    // picker.
    modDataFolders::SplitFolderAndName(path, mFolderName, mSaveName);
    graph.SetupFileName(mFolderName);
    graph.SaveFileName(mSaveName);
    graph.GraphTitleName(mSaveName);
    // Comes after the default title, so a header typed by the user replaces the file name.
    if (!txtBoxGrHeader->Text().isEmpty()) graph.GraphTitleName(txtBoxGrHeader->Text());
    modPageStack::GoToPage(this, &graph);
}
