/*
 * Lets the user pick stored structure function files and shows them together in the tiled graph
 * window. The Y-axis option sets the curve type, which decides the file endings the picker lists.
 * Graph turns the selected base paths into file names, has the graph window load them and changes
 * page only if curves were found. The first activation sets up the controls with mFirstTime still
 * true, which keeps the folder and option handlers from refilling the list meanwhile.
 */
#include "ui/pages/analysis/frmAuxStructureFunctionComparison.h"
#include "ui/forms/FormHandlers.h"
#include "ui/pages/analysis/modAnalysisPages.h"

#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/graphing/frmTestGraphTiles.h"
#include "ui/pages/analysis/HeatingDataPicker.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modDataFolders.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageStack.h"

#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>

using modGlobals::G;

frmAuxStructureFunctionComparison::frmAuxStructureFunctionComparison(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxStructureFunctionComparison"),
                   QStringLiteral("Structure Function Comparison Plotting"), 11600, 9600, parent) {
    Picker = new HeatingDataPicker(FrameMain);
    Twips::Move(Picker, 0, 200, 6900, 4200);
    FrameCurveType = modPageFrame::AddFrame(FrameMain, QStringLiteral("FrameCurveType"), QStringLiteral("Y-Axis Options"),
                                            200, 4700, 4600, 1300);
    optCurveType.Add(0, new OptionButton(QString(), QStringLiteral("Cumulative Structure Function"), FrameCurveType));
    optCurveType.Add(1, new OptionButton(QString(), QStringLiteral("Differential Structure Function"), FrameCurveType));
    Twips::Move(optCurveType(0), 240, 330, 4200, 300);
    Twips::Move(optCurveType(1), 240, 760, 4200, 300);
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelGrHeader"), QStringLiteral("Graph Header:"), 200, 6500, 3000, 255);
    txtBoxGrHeader = new TextBox(QStringLiteral("txtBoxGrHeader"), FrameMain);
    Twips::Move(txtBoxGrHeader, 200, 6760, 6900, 330);
    SonicClickGraphBtn = modPageFrame::AddButton(FrameMain, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"),
                                                 5100, 4800, 2000, 600);
    modPageFrame::AddLabel(FrameMain, QStringLiteral("LabelInfo"), QStringLiteral("Instructions:"), 7200, 200, 3000, 255);
    rtfBoxInfo = new RichTextBox(QStringLiteral("rtfBoxInfo"), FrameMain);
    Twips::Move(rtfBoxInfo, 7200, 460, 4400, 7600);
    rtfBoxInfo->SetLocked(true);

    connect(Picker, &HeatingDataPicker::FolderClicked, this, FormHandlers::Guarded([this] {
        if (!mFirstTime) FillFolderFileList();
    }));
    optCurveType.On(&OptionButton::Click, [this](int i) {
        // Acts only for the option that is now on, and not during the first activation, where
        // ActivatePage fills the list itself.
        if (mFirstTime || !optCurveType(i)->Value()) return;
        // Graph adds the current ending to each selected base path, so paths picked for the other
        // curve type would point to the wrong files.
        Picker->ClearSelection();
        FillFolderFileList();
    });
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
        AfterSelectionChange();
    }));
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { Graph(); });
}

// Derives the curve type and both endings from the option, then refills the list. Call it after
// any option change, because Graph relies on mCurveType and mSuffixes agreeing with the selection.
void frmAuxStructureFunctionComparison::FillFolderFileList() {
    mCurveType = optCurveType(0)->Value() ? 44 : 40;
    const QString ending = modDataFolders::AnalysisSuffix(mCurveType);
    // The order matters: Graph takes entry 0 as the preferred file and entry 1 as the fallback.
    mSuffixes = {ending + QStringLiteral(".xml"), ending + QStringLiteral(".dat")};
    Picker->SetSuffixes(mSuffixes);
    Picker->FillFolderFileList();
    AfterSelectionChange();
}

// Sets the page up on the first activation only. Later ones keep the selection, the header and the
// curve type and just refresh the buttons.
void frmAuxStructureFunctionComparison::ActivatePage() {
    if (mFirstTime) {
        txtBoxGrHeader->SetText(QString());
        // Must come before FillFolderFileList, which reads this option to choose the endings.
        optCurveType(0)->SetValue(true);
        Picker->ClearSelection();
        Picker->FillDataFolderList();
        Picker->ApplyLastAnalysisDir();
        FillFolderFileList();
        const QString info = modAnalysisPages::TaskInfoText(kTaskTypeHtgCharCompare);
        rtfBoxInfo->SetTextRTF(info);
        // Cleared last, so that none of the steps above sets off a second fill through the
        // handlers.
        mFirstTime = false;
    }
    UpdateButtonStates();
}

void frmAuxStructureFunctionComparison::UpdateButtonStates() {
    // Runs on each activation, so the folder name stored by an earlier Graph is dropped on return
    // to the page.
    G().gCompareFolder = Variant(QString());
    const bool any = Picker->SelectedCount() > 0;
    ToggleEnabled(SonicClickGraphBtn, any);
    ToggleEnabled(Picker->SonicClickClearBtn, any);
    ToggleEnabled(Picker->SonicClickRemoveFileBtn, any);
}

// Add depends on the files listed, the other buttons on the files selected. Unlike
// UpdateButtonStates, this leaves gCompareFolder alone.
void frmAuxStructureFunctionComparison::AfterSelectionChange() {
    const int c = Picker->SelectedCount();
    ToggleEnabled(Picker->SonicClickAddFileBtn, Picker->ListedCount() > 0);
    ToggleEnabled(Picker->SonicClickRemoveFileBtn, c > 0);
    ToggleEnabled(Picker->SonicClickClearBtn, c > 0);
    ToggleEnabled(SonicClickGraphBtn, c > 0);
}

void frmAuxStructureFunctionComparison::Graph() {
    const QStringList bases = Picker->SelectedBasePaths();
    if (bases.isEmpty()) return;
    mPaths.clear();
    for (const QString& b : bases) {
        const QString xml = b + mSuffixes.value(0);
        // The .xml file wins when both exist. If it is missing, the .dat name is passed on without
        // a test, and the loader's result decides.
        mPaths << (QFileInfo::exists(Folders::Resolve(xml)) ? xml : b + mSuffixes.value(1));
    }
    // The name comes from the first selected file, even when the selection spans several folders.
    G().gCompareFolder = Variant(modDataFolders::ParentFolderName(mPaths.first()));
    // The stored single-curve type is mapped to the graph window's comparison type: 44 gives 46
    // and 40 gives 42.
    const int type = mCurveType == 44 ? 46 : 42;
    frmTestGraphTiles& g = frmTestGraphTiles::Instance();
    int count = 0;
    QString err;
    bool ok = false;
    g.LoadCompareList(type, mPaths, count, txtBoxGrHeader->Text().trimmed(), err, ok);
    // A load that succeeds with no curves is treated like a failed one: the user gets the message
    // and stays here with the selection intact.
    if (ok && count != 0) modPageStack::GoToPage(this, &g);
    else Desktop::MsgBox(QStringLiteral("Insufficient heating char. curve data."), Desktop::vbExclamation);
}
