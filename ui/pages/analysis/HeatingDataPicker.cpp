/*
 * Lists heating data sets by folder and keeps the operator's selection. The buttons and the folder
 * list merely emit signals; the page answers by calling FillFolderFileList, AddHighlighted,
 * RemoveHighlighted or ClearSelection. List rows carry a number as item data, which leads to a
 * base path in mDirFiles or mSelFiles, so the shown text is not used to find a file. Set the rules
 * before filling the lists, as they are read during the fill.
 */
#include "ui/pages/analysis/HeatingDataPicker.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"

#include <QDir>

#include <algorithm>
#include <QLabel>

using modGlobals::G;

const QString HeatingDataPicker::kAllFolders = QStringLiteral("All Heating Data Folders");
const QString HeatingDataPicker::kNoDatafiles = QStringLiteral("No Datafiles Present");

HeatingDataPicker::HeatingDataPicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HeatingDataPicker"));
    Twips::Move(this, 0, 0, 6900, 4200);
    LabelDataFolder = modPageFrame::AddLabel(this, QStringLiteral("LabelDataFolder"), QStringLiteral("Data Folder:"), 0,
                                             0, 3000, 255);
    cbDataFolder = new ComboBox(QStringLiteral("cbDataFolder"), vbComboDropdownList, this);
    Twips::Move(cbDataFolder, 0, 260, 6900, 330);
    LabelDirFiles = modPageFrame::AddLabel(this, QStringLiteral("LabelDirFiles"), QStringLiteral("Folder Files:"), 0,
                                           800, 3000, 255);
    LstBoxDirFiles = new ListBox(QStringLiteral("LstBoxDirFiles"), this);
    Twips::Move(LstBoxDirFiles, 0, 1060, 3000, 3100);
    LabelSelFiles = modPageFrame::AddLabel(this, QStringLiteral("LabelSelFiles"), QStringLiteral("Selected Files:"),
                                           3900, 800, 3000, 255);
    LstBoxSelFiles = new ListBox(QStringLiteral("LstBoxSelFiles"), this);
    Twips::Move(LstBoxSelFiles, 3900, 1060, 3000, 3100);
    SonicClickAddFileBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickAddFileBtn"), QStringLiteral(">>"),
                                                   3120, 1500, 660, 450);
    SonicClickRemoveFileBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickRemoveFileBtn"),
                                                      QStringLiteral("<<"), 3120, 2150, 660, 450);
    SonicClickClearBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"),
                                                 3120, 2800, 660, 450);
    connect(cbDataFolder, &ComboBox::Click, this, [this] { emit FolderClicked(); });
    connect(SonicClickAddFileBtn, &SonicClickButton::Click, this, [this] { emit AddClicked(); });
    connect(SonicClickRemoveFileBtn, &SonicClickButton::Click, this, [this] { emit RemoveClicked(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { emit ClearClicked(); });
}

// Takes the sub-folder from gTestDirs and falls back to "Heating\" when the array is absent, the
// read throws or the entry is empty. Callers append names directly, so the result has to end in
// "/".
QString HeatingDataPicker::HeatingFolder() {
    auto& g = G();
    QString sub;
    if (g.gTestDirs.isArray()) {
        try {
            sub = VB::CStr(g.gTestDirs.array().get(kDirHeating));
        } catch (...) {
            sub.clear();
        }
    }
    if (sub.isEmpty()) sub = QStringLiteral("Heating\\");
    QString folder = Folders::Resolve(g.gDataDir + sub);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

void HeatingDataPicker::FillDataFolderList() {
    cbDataFolder->Clear();
    const QDir dir(HeatingFolder());
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& n : names)
        if (!mRules.excludedFolders.contains(n)) cbDataFolder->AddItem(n);
    // Inserted after the sub-folders so that it takes index 0. The loops that walk the real
    // folders rely on this and start at 1.
    cbDataFolder->AddItem(kAllFolders, 0);
    cbDataFolder->SetListIndex(0);
    mSelFiles.clear();
}

void HeatingDataPicker::ChooseRememberedFolder(ComboBox* folders) {
    // The remembered folder is chosen in the list; "All Heating Data Folders"
    // stays offered above it (and the folder is not listed a second time).
    const QString last = G().gLastAnalysisDir;
    if (last.isEmpty()) return;
    for (int i = 1; i < folders->ListCount(); ++i)
        if (folders->List(i).compare(last, Qt::CaseInsensitive) == 0) {
            // Signals are held back so that this choice does not emit Click and start a listing;
            // the page has to call FillFolderFileList itself. The earlier blocking state is
            // restored, not simply switched off.
            const bool blocked = folders->blockSignals(true);
            folders->SetListIndex(i);
            folders->blockSignals(blocked);
            return;
        }
}

void HeatingDataPicker::ApplyLastAnalysisDir() { ChooseRememberedFolder(cbDataFolder); }

QString HeatingDataPicker::ChosenFolder() const { return cbDataFolder->Text(); }

// Appends one folder's data sets, ending by ending, sorted by name within an ending. The index is
// the caller's and runs on from folder to folder, which keeps the numbers unique when several are
// listed. An empty folder name means the heating folder itself.
void HeatingDataPicker::AddFolderFiles(const QString& folderName, int& index) {
    const QString folder = folderName.isEmpty() ? HeatingFolder() : HeatingFolder() + folderName + QLatin1Char('/');
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& suffix : mRules.suffixes) {
        // Each name ends with an empty string, so an empty ending would list every file.
        if (suffix.isEmpty()) continue;
        QStringList bases;
        for (const QString& f : files) {
            if (!f.endsWith(suffix, Qt::CaseInsensitive)) continue;
            const QString base = modFileNameRules::CutAtSuffix(f, suffix);
            // The test is made on the name after the ending is cut, because "_C" stands in front
            // of the ending.
            if (mRules.skipCompact && base.endsWith(QStringLiteral("_C"), Qt::CaseInsensitive)) continue;
            bases << base;
        }
        std::sort(bases.begin(), bases.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& base : bases) {
            LstBoxDirFiles->AddItem(base);
            // Ties the row to its entry in mDirFiles. Base names can repeat across folders, so the
            // text alone would not tell two rows apart.
            LstBoxDirFiles->SetItemData(LstBoxDirFiles->NewIndex(), index);
            mDirFiles.insert(index, folder + base);
            ++index;
        }
    }
}

void HeatingDataPicker::FillFolderFileList() {
    mDirFiles.clear();
    mScanFolders.clear();
    LstBoxDirFiles->Clear();
    int index = 0;
    const QString chosen = ChosenFolder();
    // A single folder is remembered for the next time; choosing all folders leaves the remembered
    // one unchanged.
    if (chosen != kAllFolders) {
        mScanFolders << chosen;
        AddFolderFiles(chosen, index);
        if (!chosen.isEmpty()) G().gLastAnalysisDir = chosen;
    } else {
        for (int i = 1; i < cbDataFolder->ListCount(); ++i) {
            mScanFolders << cbDataFolder->List(i);
            AddFolderFiles(cbDataFolder->List(i), index);
        }
    }
    // The placeholder row has no entry in mDirFiles. ListedCount() therefore stays 0, which greys
    // the Add button, and AddHighlighted answers NotListed for that row.
    if (LstBoxDirFiles->ListCount() == 0) {
        LstBoxDirFiles->AddItem(kNoDatafiles);
        LstBoxDirFiles->SetItemData(LstBoxDirFiles->NewIndex(), LstBoxDirFiles->NewIndex());
    }
    UpdateButtons();
}

// Works on the first highlighted row. The highlight goes before the checks, so a refused row loses
// it too. The duplicate check comes before the limit: a full selection that already holds the path
// gives AlreadySelected, not Full. The buttons are not refreshed here; call UpdateButtons
// afterwards.
HeatingDataPicker::AddResult HeatingDataPicker::AddHighlighted() {
    int row = -1;
    for (int i = 0; i < LstBoxDirFiles->ListCount() && row < 0; ++i)
        if (LstBoxDirFiles->Selected(i)) row = i;
    if (row < 0) return AddResult::NoneHighlighted;
    LstBoxDirFiles->SetSelected(row, false);
    const int item = LstBoxDirFiles->ItemData(row);
    if (!mDirFiles.contains(item)) return AddResult::NotListed;
    const QString path = mDirFiles.value(item);
    if (!mRules.allowSameDataSet)
        for (const auto& s : mSelFiles)
            if (s.second == path) return AddResult::AlreadySelected;
    if (mRules.maxSelection > 0 && SelectedCount() >= mRules.maxSelection) return AddResult::Full;
    mSelFiles.append({mSelKey, path});
    LstBoxSelFiles->AddItem(LstBoxDirFiles->List(row));
    LstBoxSelFiles->SetItemData(LstBoxSelFiles->NewIndex(), mSelKey);
    // Keys are not reused, not even after Clear. The same data set added twice gets, say, keys 0
    // and 1, so removing the second row takes out its own entry and leaves the first.
    ++mSelKey;
    return AddResult::Added;
}

bool HeatingDataPicker::RemoveHighlighted() {
    int row = -1;
    for (int i = 0; i < LstBoxSelFiles->ListCount() && row < 0; ++i)
        if (LstBoxSelFiles->Selected(i)) row = i;
    if (row < 0) return false;
    LstBoxSelFiles->SetSelected(row, false);
    // The entry is found by key and not by path, which may occur twice. The key must be read
    // before RemoveItem takes the row away.
    const int key = LstBoxSelFiles->ItemData(row);
    for (int i = 0; i < mSelFiles.size(); ++i)
        if (mSelFiles[i].first == key) {
            mSelFiles.removeAt(i);
            break;
        }
    LstBoxSelFiles->RemoveItem(row);
    return true;
}

void HeatingDataPicker::ClearSelection() {
    LstBoxSelFiles->Clear();
    mSelFiles.clear();
}

// The paths come out in the order in which they were added.
QStringList HeatingDataPicker::SelectedBasePaths() const {
    QStringList out;
    for (const auto& s : mSelFiles) out << s.second;
    return out;
}

void HeatingDataPicker::UpdateButtons() {
    const int c = SelectedCount();
    // A limit of 0 or less means no limit. With a limit of 2, Add is greyed at two entries and
    // comes back once one is removed.
    const bool room = mRules.maxSelection <= 0 || c < mRules.maxSelection;
    modPageLayout::ToggleButtonEnabled(SonicClickAddFileBtn, ListedCount() > 0 && room);
    modPageLayout::ToggleButtonEnabled(SonicClickRemoveFileBtn, c >= 1);
    modPageLayout::ToggleButtonEnabled(SonicClickClearBtn, c >= 1);
}
