/*
 * Lets the user gather stored heating data sets in a picker and has the server turn them into one
 * set of curves for the tiled graph window. The constructor wires the picker's signals so that
 * after a change the buttons follow the number of selected sets. Graph() turns the selection into
 * full file paths, passes them to the heating object that LoadPage() fetched, and unpacks the
 * reply before it leaves the page. A failed server call or an empty reply ends in a message, and
 * the page stays as it was for another try.
 */
#include "ui/pages/analysis/frmAuxHeatingComparison.h"
#include "ui/forms/FormHandlers.h"
#include "ui/pages/analysis/modAnalysisPages.h"

#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestHeatingChar.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/AnalysisGraphData.h"
#include "ui/pages/analysis/HeatingDataPicker.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>

using modGlobals::G;

// Serves twice: as the picker's filter, and as the ending that Graph() puts back on the base paths
// it gets from the picker. A base path ending in "run1" is sent as "run1_HtgSim.txt", so both uses
// have to keep the same text.
const QString frmAuxHeatingComparison::kDataSuffix = QStringLiteral("_HtgSim.txt");

namespace {
QString ServerError(const std::exception& e) { return QString::fromUtf8(e.what()); }
}  // namespace

frmAuxHeatingComparison::frmAuxHeatingComparison(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxHeatingComparison"), QStringLiteral("Heating Curve Comparison Plotting"),
                   11600, 9600, parent) {
    Picker = new HeatingDataPicker(FrameMain);
    Twips::Move(Picker, 0, 200, 6900, 4200);
    HeatingDataPicker::Rules rules;
    rules.suffixes = {kDataSuffix};
    Picker->SetRules(rules);

    frmYAxisOptions = modPageFrame::AddFrame(FrameMain, QStringLiteral("frmYAxisOptions"), QStringLiteral("Y-Axis Options"),
                                             200, 4700, 4400, 1500);
    optYAxisLog.Add(0, new OptionButton(QString(), QStringLiteral("Semilog"), frmYAxisOptions));
    optYAxisLog.Add(1, new OptionButton(QString(), QStringLiteral("Log-Log"), frmYAxisOptions));
    Twips::Move(optYAxisLog(0), 240, 360, 1800, 300);
    Twips::Move(optYAxisLog(1), 2200, 360, 1800, 300);
    chkBoxNormalizeYAxis = new CheckBox(QStringLiteral("chkBoxNormalizeYAxis"), QStringLiteral("Normalize Y-Axis"),
                                        frmYAxisOptions);
    Twips::Move(chkBoxNormalizeYAxis, 240, 900, 3000, 300);
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelGrHeader"), QStringLiteral("Graph Header:"), 200, 6500, 3000, 255);
    txtBoxGrHeader = new TextBox(QStringLiteral("txtBoxGrHeader"), FrameMain);
    Twips::Move(txtBoxGrHeader, 200, 6760, 6900, 330);
    SonicClickGraphBtn = modPageFrame::AddButton(FrameMain, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"),
                                                 5100, 4800, 2000, 600);
    LabelError = modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelError"), QString(), 200, 7300, 6900, 900);
    LabelError->setWordWrap(true);
    LabelError->setStyleSheet(QStringLiteral("color: #c00000;"));
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelInfo"), QStringLiteral("Instructions:"), 7200, 200, 3000, 255);
    rtfBoxInfo = new RichTextBox(QStringLiteral("rtfBoxInfo"), FrameMain);
    Twips::Move(rtfBoxInfo, 7200, 460, 4400, 7600);
    rtfBoxInfo->SetLocked(true);

    connect(Picker, &HeatingDataPicker::FolderClicked, this, FormHandlers::Guarded([this] {
        // Folder signals are ignored until the first activation is done, because ActivatePage()
        // sets up the folder itself and then fills the file list once.
        if (!mFirstTime) {
            Picker->FillFolderFileList();
            AfterSelectionChange();
        }
    }));
    connect(Picker, &HeatingDataPicker::AddClicked, this, FormHandlers::Guarded([this] {
        Picker->AddHighlighted();
        AfterSelectionChange();
    }));
    connect(Picker, &HeatingDataPicker::RemoveClicked, this, FormHandlers::Guarded([this] {
        Picker->RemoveHighlighted();
        AfterSelectionChange();
    }));
    connect(Picker, &HeatingDataPicker::ClearClicked, this, FormHandlers::Guarded([this] {
        Picker->ClearSelection();
        Picker->UpdateButtons();
        ToggleEnabled(SonicClickGraphBtn, false);
    }));
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { Graph(); });
}

frmAuxHeatingComparison::~frmAuxHeatingComparison() = default;

// Without a test manager the pointer stays null. The page still opens, and Graph() reports the
// missing server when it is asked for curves.
void frmAuxHeatingComparison::LoadPage() {
    if (G().gTestMgr) mHeatingChar = G().gTestMgr->TestHeatingChar();
}

void frmAuxHeatingComparison::UnloadPage() { mHeatingChar.reset(); }

void frmAuxHeatingComparison::ActivatePage() {
    if (mFirstTime) {
        txtBoxGrHeader->SetText(QString());
        LabelError->clear();
        Picker->LstBoxSelFiles->Clear();
        // The order matters: the folder list has to exist before the last used folder can be
        // chosen in it, and the file list depends on that folder.
        Picker->FillDataFolderList();
        Picker->ApplyLastAnalysisDir();
        Picker->FillFolderFileList();
        const QString info = modAnalysisPages::TaskInfoText(kTaskTypeHeatingCompare);
        rtfBoxInfo->SetTextRTF(info);
        optYAxisLog(0)->SetValue(true);
        chkBoxNormalizeYAxis->SetValue(vbUnchecked);
        // Nothing is selected yet, and normalising is offered for exactly one data set;
        // AfterSelectionChange() enables the box when that is the case.
        chkBoxNormalizeYAxis->setEnabled(false);
        mFirstTime = false;
    }
    UpdateButtonStates();
}

// Runs at every activation, so the compare folder that Graph() stores is emptied again when the
// user comes back to this page.
void frmAuxHeatingComparison::UpdateButtonStates() {
    G().gCompareFolder = Variant(QString());
    const bool any = Picker->SelectedCount() > 0;
    ToggleEnabled(SonicClickGraphBtn, any);
    ToggleEnabled(Picker->SonicClickClearBtn, any);
    ToggleEnabled(Picker->SonicClickRemoveFileBtn, any);
}

// Derives the state of the buttons from the two list counts. Going from one selected set to two
// disables the normalise box and also unchecks it, so a tick does not come back unasked when the
// selection shrinks to one again.
void frmAuxHeatingComparison::AfterSelectionChange() {
    const int c = Picker->SelectedCount();
    ToggleEnabled(Picker->SonicClickAddFileBtn, Picker->ListedCount() > 0);
    ToggleEnabled(Picker->SonicClickRemoveFileBtn, c > 0);
    ToggleEnabled(Picker->SonicClickClearBtn, c > 0);
    ToggleEnabled(SonicClickGraphBtn, c > 0);
    const bool one = c == 1;
    chkBoxNormalizeYAxis->setEnabled(one);
    if (!one) chkBoxNormalizeYAxis->SetValue(vbUnchecked);
}

void frmAuxHeatingComparison::Graph() {
    const QStringList bases = Picker->SelectedBasePaths();
    if (bases.isEmpty()) return;
    LabelError->clear();
    // The array handed to the server is 1-based while the list of bases starts at 0: three data
    // sets fill elements 1 to 3.
    VBArray list = VBArray::Variants(1, int(bases.size()));
    for (int i = 0; i < bases.size(); ++i) list.at<Variant>(i + 1) = Variant(bases[i] + kDataSuffix);
    // Only the first data set decides the folder, even if the others were added from different
    // folders.
    G().gCompareFolder = Variant(modDataFolders::ParentFolderName(bases.first() + kDataSuffix));
    // The second option, Log-Log, selects graph type 27; otherwise the semi-logarithmic type 26 is
    // used.
    const int type = optYAxisLog(1)->Value() ? 27 : 26;
    const bool normalize = chkBoxNormalizeYAxis->isEnabled() && chkBoxNormalizeYAxis->Value() == vbChecked;
    Variant pathlist(std::move(list));
    Variant result;
    try {
        // Thrown inside the try block so that a missing server takes the same path to the user as
        // a failed call: label, message box, and return without leaving the page.
        if (!mHeatingChar) throw std::runtime_error("The test server is not available.");
        mHeatingChar->GetHeatCurves(pathlist, result, normalize);
    } catch (const std::exception& e) {
        // The server could not read a data set: say so and stay usable.
        LabelError->setText(QStringLiteral("Insufficient heating curve data. ") + ServerError(e));
        Desktop::MsgBox(QStringLiteral("Insufficient heating curve data.") + QStringLiteral("\r\n") + ServerError(e),
                        Desktop::vbExclamation);
        return;
    }
    int curves = 0;
    const HeatCurveSet set = AnalysisGraphData::HeatCurvesFromVariant(result, curves);
    // A call can succeed and still yield no curve. The count filled in by the unpacking decides,
    // and the graph window is not touched in that case.
    if (curves == 0) {
        Desktop::MsgBox(QStringLiteral("Insufficient heating curve data."), Desktop::vbExclamation);
        return;
    }
    frmTestGraphTiles& g = frmTestGraphTiles::Instance();
    // The graph window is a shared instance and may still hold curves of an earlier graph, so it
    // is emptied before the new set goes in.
    g.ClearCurveDataArrays();
    g.ShowInfoDisplay(false);
    g.SetHeatCurves(type, 1, set, txtBoxGrHeader->Text().trimmed(), normalize ? 1 : 0);
    modPageStack::GoToPage(this, &g);
}
