/*
 * Finds a junction-to-case resistance from two transient data sets, or takes a measured one, and
 * cuts an RC model to it. The option chosen sets mCurveMode, mAltMode and the file suffixes; the
 * picker supplies base paths, which CalculateRjc turns into files before it computes mRjc.
 * Calculate, Graph and Save all go through CalculateRjc, so each works on a fresh value unless
 * OverRideRjc has set one. An override lasts until the selection or the analysis type changes.
 * Save then writes the shortened model and may hand over to the simulation page through a global
 * flag.
 */
#include "ui/pages/analysis/frmAuxRjcJEDEC.h"

#include "common/VBConv.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/AnalysisGraphData.h"
#include "ui/pages/analysis/HeatingDataPicker.h"
#include "ui/pages/analysis/modAnalysisPages.h"
#include "ui/pages/analysis/modJedecRjc.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modRcModelFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;

// Reports collect under this one name in the folder that ReportFolder derives from the first data
// set.
const QString frmAuxRjcJEDEC::kReportName = QStringLiteral("JedecRjcData.txt");

namespace {

// Serves as list filter, as the ending cut off for graphing, and as the ending of the models read
// and written by Save.
const QString kRcModelSuffix = QStringLiteral("_RCModel.txt");

// The empty path is ruled out before it is resolved, and a folder of that name does not count as a
// file.
bool FileThere(const QString& path) { return !path.isEmpty() && QFileInfo(Folders::Resolve(path)).isFile(); }

// Messages built here with toStdString are UTF-8, so paths with accented letters survive the way
// back.
QString Describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The leading number of a text (0 when it does not start with one), as Val.
float LeadingValue(const QString& text) {
    // "0.35 C/W" gives 0.35, and the placeholder "--" gives 0. A text that makes the conversion
    // throw also counts as 0.
    try {
        return float(VB::Val(text));
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace

frmAuxRjcJEDEC::frmAuxRjcJEDEC(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxRjcJEDEC"), QStringLiteral("Rjc via Transient Methods (JEDEC 51-14) "), 11600,
                   9600, parent) {
    Picker = new HeatingDataPicker(FrameMain);
    Twips::Move(Picker, 0, 200, 6900, 4200);
    HeatingDataPicker::Rules rules;
    // The method compares two measurements, so a third selection or the same data set twice makes
    // no sense.
    rules.maxSelection = 2;
    rules.allowSameDataSet = false;
    Picker->SetRules(rules);

    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelCurveType"), QStringLiteral("Analysis Type:"), 200, 4550,
                           3000, 255);
    FrameCurveType = modPageFrame::AddFrame(FrameMain, QStringLiteral("FrameCurveType"), QString(), 200, 4800, 3400, 1350);
    // The position in this list is the meaning: index 1 selects heat curves in FillFolderFileList,
    // and index 2 turns on mAltMode in ChangeCurveType.
    const char* captions[] = {"Cumulative SF", "Heat Curve (JEDEC)", "Alternate Rjc-Zjc"};
    for (int i = 0; i < 3; ++i) {
        optCurveType.Add(i, new OptionButton(QString(), QString::fromLatin1(captions[i]), FrameCurveType));
        Twips::Move(optCurveType(i), 200, 150 + i * 380, 3000, 300);
    }
    LabelJEDECRjc = modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelJEDECRjc"), QStringLiteral("Computed JEDEC Rjc:"),
                                           3900, 4850, 3200, 255);
    TextJEDECRjc = new TextBox(QStringLiteral("TextJEDECRjc"), FrameMain);
    modNumericEntry::Declare(TextJEDECRjc, {QStringLiteral("Measured steady-state Rjc")});
    Twips::Move(TextJEDECRjc, 3900, 5130, 1600, 330);
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelRjcUnits"), QStringLiteral("C/W"), 5580, 5170, 800, 255);
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelModelFile"), QStringLiteral("Rjc Model Filename:"), 200, 6350,
                           3000, 255);
    TransRjcModelFileName = new TextBox(QStringLiteral("TransRjcModelFileName"), FrameMain);
    Twips::Move(TransRjcModelFileName, 200, 6610, 6900, 330);
    SonicClickCalculateBtn = modPageFrame::AddButton(FrameMain, QStringLiteral("SonicClickCalculateBtn"),
                                                     QStringLiteral("Calculate"), 200, 7200, 2100, 600);
    SonicClickGraphBtn = modPageFrame::AddButton(FrameMain, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"),
                                                 2500, 7200, 2100, 600);
    SonicClickSaveBtn = modPageFrame::AddButton(FrameMain, QStringLiteral("SonicClickSaveBtn"),
                                                QStringLiteral("Simulate and Save Rjc"), 4800, 7200, 2300, 600);
    LabelError = modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelError"), QString(), 200, 8000, 6900, 1200);
    LabelError->setWordWrap(true);
    LabelError->setStyleSheet(QStringLiteral("color: #c00000;"));
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelInfo"), QStringLiteral("Instructions:"), 7200, 200, 3000, 255);
    rtfBoxInfo = new RichTextBox(QStringLiteral("rtfBoxInfo"), FrameMain);
    Twips::Move(rtfBoxInfo, 7200, 460, 4400, 8700);
    rtfBoxInfo->SetLocked(true);

    connect(Picker, &HeatingDataPicker::FolderClicked, this, FormHandlers::Guarded([this] {
        // Filling the folder list during the first activation can raise this event too;
        // ActivatePage fills the file list itself, so it is ignored until then. The false keeps
        // the files already selected.
        if (!mFirstTime) FillFolderFileList(false);
    }));
    optCurveType.On(&OptionButton::Click, [this](int i) {
        // Acts only for the button that is now on.
        if (!mFirstTime && optCurveType(i)->Value()) ChangeCurveType(i);
    });
    connect(Picker, &HeatingDataPicker::AddClicked, this, FormHandlers::Guarded([this] { AddFile(); }));
    connect(Picker, &HeatingDataPicker::RemoveClicked, this, FormHandlers::Guarded([this] { RemoveFile(); }));
    connect(Picker, &HeatingDataPicker::ClearClicked, this, FormHandlers::Guarded([this] { ClearFiles(); }));
    connect(SonicClickCalculateBtn, &SonicClickButton::Click, this, [this] { Calculate(); });
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { Graph(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { Save(); });
}

frmAuxRjcJEDEC::~frmAuxRjcJEDEC() = default;

void frmAuxRjcJEDEC::LoadPage() {
    // Without a test manager the pointer stays null, and Graph reports that when it needs heat
    // curves.
    if (G().gTestMgr) mHeatingChar = G().gTestMgr->TestHeatingChar();
}

void frmAuxRjcJEDEC::UnloadPage() {
    mHeatingChar.reset();
    mRjc = 0;
}

void frmAuxRjcJEDEC::ActivatePage() {
    // Lowered at every activation, so a flag raised by an earlier Save does not outlast the return
    // to this page.
    G().gJedecRjcFlag = false;
    if (mFirstTime) {
        LabelError->clear();
        TextJEDECRjc->SetLocked(true);
        optCurveType(0)->SetValue(true);   // its click does nothing while mFirstTime is set
        mAltMode = false;
        LabelJEDECRjc->setText(QStringLiteral("Computed JEDEC Rjc:"));
        Picker->LstBoxSelFiles->Clear();
        TextJEDECRjc->SetText(QStringLiteral("--"));
        Picker->FillDataFolderList();
        Picker->ApplyLastAnalysisDir();
        FillFolderFileList();
        const QString info = modAnalysisPages::TaskInfoText(kTaskTypeJEDECRjcDetermination);
        rtfBoxInfo->SetTextRTF(info);
        // Cleared only after the lists and options are set, since the handlers stay quiet while it
        // is true.
        mFirstTime = false;
        SonicClickSaveBtn->SetCaption(G().gAutoSimulateJedecRjc ? QStringLiteral("Simulate and Save Rjc")
                                                                : QStringLiteral("Save Rjc Only"));
    }
    // Runs at every activation, because the value may have been overridden while another page was
    // in front.
    UpdateButtonStates();
}

// Takes the mode from the option buttons and sets the suffixes to match. The Alternate type shares
// the CSF files with the first type, so only button 1 needs a test.
void frmAuxRjcJEDEC::FillFolderFileList(bool clearSelection) {
    if (optCurveType(1)->Value()) {
        mCurveMode = 1;
        mSuffixes = {kRcModelSuffix, QString()};
    } else {
        mCurveMode = 0;
        // The order is a preference: CalculateRjc tries the .xml file first and falls back to .dat
        // when it is absent.
        mSuffixes = {QStringLiteral("_CSF") + QStringLiteral(".xml"), QStringLiteral("_CSF") + QStringLiteral(".dat")};
    }
    Picker->SetSuffixes(mSuffixes);
    Picker->FillFolderFileList();
    // Another folder keeps what was chosen in the one before: the two data
    // sets of a comparison may lie in folders of their own.
    if (clearSelection) ClearFiles();
    // Comes last because ClearFiles enables Add without looking at the list; here an empty folder
    // disables it again.
    ToggleEnabled(Picker->SonicClickAddFileBtn, Picker->ListedCount() >= 1 && Picker->SelectedCount() < 2);
}

// Sets the buttons after the selection has changed. Calculate, Graph and Save normally need
// exactly two data sets; with calculateInAlt in Alternate mode one is enough, because the
// resistance is typed in rather than derived from a pair.
void frmAuxRjcJEDEC::SetAfterCount(bool calculateInAlt) {
    const int c = Picker->SelectedCount();
    ToggleEnabled(Picker->SonicClickRemoveFileBtn, c >= 1);
    ToggleEnabled(Picker->SonicClickClearBtn, c >= 1);
    const bool calc = (calculateInAlt && mAltMode) ? c >= 1 : c == 2;
    ToggleEnabled(SonicClickCalculateBtn, calc);
    ToggleEnabled(Picker->SonicClickAddFileBtn, c < 2);
    ToggleEnabled(SonicClickGraphBtn, calc);
    ToggleEnabled(SonicClickSaveBtn, calc);
    // The shown value belonged to the former selection. In Alternate mode this also wipes a typed
    // resistance, so it has to be entered after the files are chosen.
    TextJEDECRjc->SetText(QStringLiteral("-"));
}

void frmAuxRjcJEDEC::AddFile() {
    // An override applies to one pair of data sets, so touching the selection ends it and the next
    // calculation computes again.
    mOverridden = false;
    // The same data set (the same full path) is refused; one of the same
    // name in another folder is a data set of its own.
    if (Picker->AddHighlighted() == HeatingDataPicker::AddResult::AlreadySelected) return;
    SetAfterCount(true);
}

void frmAuxRjcJEDEC::RemoveFile() {
    mOverridden = false;
    Picker->RemoveHighlighted();
    SetAfterCount(false);
}

void frmAuxRjcJEDEC::ClearFiles() {
    Picker->ClearSelection();
    mOverridden = false;
    ToggleEnabled(Picker->SonicClickClearBtn, false);
    ToggleEnabled(SonicClickCalculateBtn, false);
    ToggleEnabled(Picker->SonicClickRemoveFileBtn, false);
    ToggleEnabled(Picker->SonicClickAddFileBtn, true);
    TextJEDECRjc->SetText(QStringLiteral("--"));
    ToggleEnabled(SonicClickGraphBtn, false);
    ToggleEnabled(SonicClickSaveBtn, false);
}

// Unlike ClearFiles, this leaves the Add button, the result text and mOverridden alone;
// ChangeCurveType, its caller here, takes care of those.
void frmAuxRjcJEDEC::ClearSelection() {
    Picker->ClearSelection();
    ToggleEnabled(Picker->SonicClickClearBtn, false);
    ToggleEnabled(SonicClickCalculateBtn, false);
    ToggleEnabled(Picker->SonicClickRemoveFileBtn, false);
    ToggleEnabled(SonicClickGraphBtn, false);
    ToggleEnabled(SonicClickSaveBtn, false);
}

void frmAuxRjcJEDEC::ChangeCurveType(int index) {
    TextJEDECRjc->SetText(QStringLiteral("-"));
    // Must go before the new list is filled: base paths picked for one kind of file would
    // otherwise be combined with the suffixes of another.
    ClearSelection();
    mAltMode = index == 2;   // the list's rules follow the type chosen
    FillFolderFileList();
    mOverridden = false;
    if (mAltMode) {
        LabelJEDECRjc->setText(QStringLiteral("Measured Steady State Rjc:"));
        // The box is an input only in Alternate mode, where CalculateRjc reads it; in the other
        // modes it just displays the result.
        TextJEDECRjc->SetLocked(false);
    } else {
        LabelJEDECRjc->setText(QStringLiteral("Computed JEDEC Rjc:"));
        TextJEDECRjc->SetLocked(true);
    }
}

// Brings the buttons in line with the selection when the page comes to the front: two data sets
// for the computed types, one for the Alternate type. If the count does not fit, the override is
// dropped as well.
void frmAuxRjcJEDEC::UpdateButtonStates() {
    G().gCompareFolder = Variant(QString());
    int needed = 2;
    if (mAltMode) {
        needed = 1;
        mOverridden = false;
    }
    const bool ok = Picker->SelectedCount() == needed;
    for (SonicClickButton* b : {SonicClickCalculateBtn, Picker->SonicClickClearBtn, Picker->SonicClickRemoveFileBtn,
                                SonicClickGraphBtn, SonicClickSaveBtn})
        ToggleEnabled(b, ok);
    if (!ok) mOverridden = false;
    // Shows the corrected value on return, for example 0.3456 as 0.346; mRjc itself keeps its full
    // precision.
    if (mOverridden) TextJEDECRjc->SetText(VB::Format(Variant(mRjc), QStringLiteral("0.000")));
}

// Only gives the list its length, with blank entries; CalculateRjc replaces them with real paths.
void frmAuxRjcJEDEC::RebuildSelPaths() {
    mSelPaths.clear();
    for (int i = 0; i < Picker->SelectedCount(); ++i) mSelPaths << QString();
}

// Resolves the selected files, settles mRjc by the current mode and shows it. Returns an empty
// text on success. Otherwise the error has already been shown in a message box and mRjc is 0, so
// callers just stop.
QString frmAuxRjcJEDEC::CalculateRjc() {
    // In Alternate mode the text box is the source of the value, so an override must not keep it
    // from being read.
    if (mAltMode) mOverridden = false;
    const QStringList bases = Picker->SelectedBasePaths();
    const int n = std::min<int>(2, int(bases.size()));
    mSelPaths.clear();
    for (int i = 0; i < n; ++i) {
        // A base path "X" in CSF mode becomes "X_CSF.xml", or "X_CSF.dat" if the first is not a
        // file.
        QString p = bases[i] + mSuffixes.value(0);
        if (!FileThere(p)) p = bases[i] + mSuffixes.value(1);
        mSelPaths << p;
    }
    if (!mSelPaths.isEmpty()) G().gCompareFolder = Variant(modDataFolders::ParentFolderName(mSelPaths.first()));
    QString err;
    // With an override in force the computation and its report entry are skipped, and the
    // corrected mRjc is shown again.
    if (!mOverridden) {
        if (mCurveMode == 1) {
            float r = 0;
            err = DetermineByHeatCurves(r);
            mRjc = err.isEmpty() ? r : 0.0f;
        } else if (!mAltMode) {
            float r = 0;
            err = DetermineByCsf(r);
            mRjc = err.isEmpty() ? r : 0.0f;
        } else {
            mRjc = LeadingValue(TextJEDECRjc->Text());
        }
    }
    if (!err.isEmpty()) {
        Desktop::MsgBox(err, Desktop::vbExclamation);
        TextJEDECRjc->SetText(QStringLiteral("-"));
    } else {
        // Also rewrites what was typed in Alternate mode: "0.35 C/W" comes back as "0.350".
        TextJEDECRjc->SetText(VB::Format(Variant(mRjc), QStringLiteral("0.000")));
    }
    return err;
}

// Computes from the two CSF curves and appends the result to the report. The value is returned
// only if both steps succeed.
QString frmAuxRjcJEDEC::DetermineByCsf(float& rjc) {
    rjc = 0;
    std::array<QVector<double>, 3> xs, ys;
    QString err;
    frmTestGraphTiles::Instance().GatherJedecRjcCSFdata(mSelPaths, xs, ys, err);
    if (!err.isEmpty()) return err;
    // The gathered arrays count curves from 1, so entry 0 stays unused and three entries hold two
    // curves.
    modJedecRjc::CsfCurve c1{xs[1], ys[1]}, c2{xs[2], ys[2]};
    err = modJedecRjc::RjcJedecCSF(c1, c2, rjc);
    if (!err.isEmpty()) {
        rjc = 0;
        return err;
    }
    try {
        WriteRjcReport(rjc, true);
    } catch (const std::exception& e) {
        // A result that could not be recorded is withdrawn and handled like a failed computation.
        // OverRideRjc decides the other way and keeps its value.
        rjc = 0;
        return QStringLiteral("Error in RjcJedecCSF: ") + Describe(e);
    }
    return QString();
}

// The counterpart of DetermineByCsf for RC model files: both models are read before anything is
// computed, and the first one that cannot be read ends the run with its file name in the message.
QString frmAuxRjcJEDEC::DetermineByHeatCurves(float& rjc) {
    rjc = 0;
    modJedecRjc::FosterModel m[2];
    for (int i = 0; i < 2; ++i) {
        const QString path = mSelPaths.value(i);
        std::vector<double> r, c;
        int16_t n = 0;
        const QString err = modRcModelFiles::ReadRcModelFile(path, r, c, n, false);
        if (!err.isEmpty()) return err + QStringLiteral("File name: ") + path;
        m[i].R = r;
        m[i].C = c;
    }
    const QString err = modJedecRjc::RjcJedecHC_Mod(m[0], m[1], rjc);
    if (!err.isEmpty()) {
        rjc = 0;
        return err;
    }
    try {
        WriteRjcReport(rjc, true);
    } catch (const std::exception& e) {
        rjc = 0;
        return QStringLiteral("Error in RjcJedecHC_Mod: ") + Describe(e);
    }
    return QString();
}

// Adds one block to the report and throws if it cannot be opened or written in full. The callers
// choose what a failure means. The computed flag separates calculated values (true) from operator
// corrections (false).
void frmAuxRjcJEDEC::WriteRjcReport(float rjc, bool computed) {
    const QString first = mSelPaths.value(0);
    const QString path = modJedecRjc::ReportFolder(first) + kReportName;
    QFile f(Folders::Resolve(path));
    // Append keeps the earlier entries, so repeated calculations build up a record in the same
    // file.
    if (!f.open(QIODevice::Append))
        throw std::runtime_error(("The report " + path + " could not be written: " + f.errorString()).toStdString());
    const QByteArray block = modJedecRjc::RjcReportBlock(mCurveMode == 1 ? 1 : 0, mSelPaths, computed, rjc);
    if (f.write(block) != block.size())
        throw std::runtime_error(("The report " + path + " could not be written: " + f.errorString()).toStdString());
    f.close();
}

// Replaces the computed value by a given one. Setting mOverridden is what protects it: the next
// Graph or Save in a computed mode calls CalculateRjc, which then leaves mRjc as it is.
void frmAuxRjcJEDEC::OverRideRjc(float value) {
    mRjc = value;
    try {
        WriteRjcReport(value, false);
        LabelError->clear();
    } catch (const std::exception& e) {
        // The correction stands; the operator learns that the report lacks it.
        LabelError->setText(Describe(e));
        SetStatus(Describe(e));
    }
    mOverridden = true;
}

void frmAuxRjcJEDEC::Calculate() {
    if (Picker->SelectedCount() == 0) return;
    RebuildSelPaths();
    CalculateRjc();
}

void frmAuxRjcJEDEC::Graph() {
    if (Picker->SelectedCount() == 0) return;
    RebuildSelPaths();
    // The error has been shown already, so Graph stops without a second message.
    if (!CalculateRjc().isEmpty()) return;
    frmTestGraphTiles& g = frmTestGraphTiles::Instance();
    if (mCurveMode == 1) {
        // The list counts from 1, hence i + 1 below.
        VBArray list = VBArray::Variants(1, 2);
        for (int i = 0; i < 2; ++i) {
            const QString p = mSelPaths.value(i);
            // "X_RCModel.txt" becomes "X_HtgSim.txt": the model file was selected, but the
            // simulated heating curve next to it is what gets plotted.
            list.at<Variant>(i + 1) = Variant(modFileNameRules::CutAtSuffix(p, kRcModelSuffix) + QStringLiteral("_HtgSim.txt"));
        }
        Variant pathlist(std::move(list));
        Variant result;
        try {
            // Thrown locally so that a missing server and a failed call end in the same message.
            if (!mHeatingChar) throw std::runtime_error("The test server is not available.");
            mHeatingChar->GetHeatCurves(pathlist, result, false);
        } catch (const std::exception& e) {
            LabelError->setText(QStringLiteral("Insufficient heating curve data. ") + Describe(e));
            Desktop::MsgBox(QStringLiteral("Insufficient heating curve data.") + QStringLiteral("\r\n") + Describe(e),
                            Desktop::vbExclamation);
            return;
        }
        int curves = 0;
        const HeatCurveSet set = AnalysisGraphData::HeatCurvesFromVariant(result, curves);
        // Both curves must have arrived, since the plot compares a pair; one alone is refused.
        if (curves != 2 || set.size() != 3) {
            Desktop::MsgBox(QStringLiteral("Insufficient heating curve data."), Desktop::vbExclamation);
            return;
        }
        g.ClearCurveDataArrays();
        g.ShowInfoDisplay(false);
        g.SetHeatCurves(48, 1, set, QStringLiteral("JEDEC 51-14 HC Transient Rjc Determination"), 0);
        modPageStack::GoToPage(this, &g);
        return;
    }
    int count = 0;
    QString err;
    bool ok = false;
    g.LoadCompareList(49, mSelPaths, count, QStringLiteral("JEDEC 51-14 CSF Transient Rjc Determination"), err, ok);
    if (ok) modPageStack::GoToPage(this, &g);
    else Desktop::MsgBox(QStringLiteral("Insufficient heating char. curve data."), Desktop::vbExclamation);
}

// Recalculates, cuts the RC model at mRjc and writes the shortened model. Returns true only when
// the file is complete and mRjcPath names it.
bool frmAuxRjcJEDEC::SaveRjcModel() {
    Calculate();
    // CalculateRjc leaves 0 after an error, so a failed calculation ends the save here, with its
    // message already shown.
    if (mRjc < 0.001f) return false;
    const QStringList bases = Picker->SelectedBasePaths();
    std::vector<modJedecRjc::FosterModel> models;
    QStringList paths;
    for (const QString& b : bases) {
        const QString path = b + kRcModelSuffix;
        // The RC model file is needed in every mode, even when the selection and the calculation
        // used CSF files, because the cut works on the model's stages.
        if (!FileThere(path)) {
            Desktop::MsgBox(QStringLiteral("A required accessory file for one these two transient profiles is incomplete.") +
                                QStringLiteral("\r\n") +
                                QStringLiteral("Review and re-save Heating Characterization plots for both data sets."),
                            Desktop::vbOKOnly, QStringLiteral("Missing Data File"));
            return false;
        }
        modJedecRjc::FosterModel m;
        int16_t n = 0;
        modRcModelFiles::ReadRcModelFile(path, m.R, m.C, n, false);
        models.push_back(m);
        paths << path;
    }
    modJedecRjc::FosterModel cut;
    int chosen = 0;
    QString err;
    const modJedecRjc::CutStatus status = modJedecRjc::CutTransientModel(models, mAltMode, mRjc, cut, chosen, err);
    // Ends silently, whereas the other failures below show the text in err.
    if (status == modJedecRjc::CutStatus::RjcTooSmall) return false;
    if (status == modJedecRjc::CutStatus::TooFewStages) {
        Desktop::MsgBox(err, Desktop::vbExclamation);
        return false;
    }
    if (status != modJedecRjc::CutStatus::Ok) {
        Desktop::MsgBox(err, Desktop::vbOKOnly);
        return false;
    }
    // chosen counts from 1: if the second model was cut, chosen is 2 and paths[1] decides the
    // folder. The path stays without its suffix, which is added for the file alone.
    const QString rjcPath = modJedecRjc::ReportFolder(paths.value(chosen - 1)) + TransRjcModelFileName->Text();
    try {
        // Written to a temporary file that replaces the model only when it
        // is complete.
        VB::TextFile f(Folders::Resolve(rjcPath + kRcModelSuffix), VB::OpenMode::Output);
        // The first line gives the number of stages and each following line one R and C pair, so
        // three stages make four lines.
        f.Print({Variant(QStringLiteral("FosterRC:")), VB::PrintSemicolon, Variant(int16_t(cut.Stages()))});
        for (int j = 0; j < cut.Stages(); ++j)
            f.Print({Variant(cut.R[size_t(j)]), VB::PrintSemicolon, Variant(cut.C[size_t(j)])});
        // Closed inside the try, so an error while finishing the file also counts as a failed
        // save.
        f.Close();
    } catch (const std::exception& e) {
        Desktop::MsgBox(QStringLiteral("Error in SaveRjcModel: ") + Describe(e), Desktop::vbOKOnly);
        return false;
    }
    // Set only after the file is closed, so it never names a model whose writing failed.
    mRjcPath = rjcPath;
    return true;
}

void frmAuxRjcJEDEC::Save() {
    QString name = TransRjcModelFileName->Text();
    modFileNameRules::CleanFileName(name);
    // The cleaned name goes back into the box before saving because SaveRjcModel reads it from
    // there.
    TransRjcModelFileName->SetText(name);
    // The check gets a copy, so whatever it does to its argument cannot change the name used for
    // the file.
    QString checked = name;
    if (name.isEmpty() || !modFileNameRules::CheckIllegalChars(checked)) {
        Desktop::MsgBox(QStringLiteral("Invalid Model File Name"), Desktop::vbExclamation);
        return;
    }
    if (!SaveRjcModel()) return;
    // With automatic simulation off the work is done once the model is saved.
    if (!G().gAutoSimulateJedecRjc) return;
    // Raised before the page change so that it is already set when the simulation page opens, and
    // lowered again if that page cannot be reached.
    G().gJedecRjcFlag = true;
    // The simulation page takes the model over; without it the Save ends here.
    if (!modAnalysisPages::GoToPage(this, QStringLiteral("frmAuxRcModelFileSimulation"))) G().gJedecRjcFlag = false;
}
