/*
 * Offers heating-data files for choice and keeps what was picked for a model page.
 * FillDataFolderList fills the drop-down, FillFileList turns its chosen entry into rows of
 * LstBoxDirFiles, and AddSelection carries a highlighted row over to LstBoxSelFiles. The running
 * number links these steps: it is the row's item data and also the key in mModelFiles, where the
 * base path is found. The control pointers start as null and must be set before these calls;
 * BuildPickerControls creates controls but does not attach them to a Picker.
 */
#include "ui/pages/analysis/modModelFilePicker.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/ListBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/pages/analysis/HeatingDataPicker.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QLabel>

namespace modModelFilePicker {

QString HeatingFolder() {
    auto& g = modGlobals::G();
    return g.gDataDir + VB::CStr(g.gTestDirs.array().get(kDirHeating));
}

void Picker::FillDataFolderList() {
    cbDataFolder->Clear();
    const QDir dir(Folders::Resolve(HeatingFolder()));
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& s : subs)
        if (s.compare(QStringLiteral("List"), Qt::CaseInsensitive) != 0) cbDataFolder->AddItem(s);
    // Inserted at index 0 after the sorted names, so the real folders sit at 1 and up, which is
    // where FillFileList starts when all are wanted.
    cbDataFolder->AddItem(kAllFolders, 0);
    cbDataFolder->SetListIndex(0);
    mSelFiles.clear();
}

void Picker::ApplyLastFolder() { HeatingDataPicker::ChooseRememberedFolder(cbDataFolder); }

bool Picker::FillFileList() {
    mModelFiles.clear();
    mScanFolders.clear();
    LstBoxDirFiles->Clear();
    int number = 0;
    const QString chosen = cbDataFolder->Text();
    if (chosen != kAllFolders) {
        mScanFolders << chosen;
        AddFolderFiles(chosen, number);
        // Only a single chosen folder is remembered; scanning all folders leaves gLastAnalysisDir
        // as it was.
        modGlobals::G().gLastAnalysisDir = chosen;
    } else {
        for (int i = 1; i < cbDataFolder->ListCount(); ++i) mScanFolders << cbDataFolder->List(i);
        for (const QString& f : mScanFolders) AddFolderFiles(f, number);
    }
    if (LstBoxDirFiles->ListCount() == 0) LstBoxDirFiles->AddItem(kNoFiles);
    // The map is asked rather than the list box, because the placeholder row makes the list
    // non-empty even when nothing was found.
    return !mModelFiles.isEmpty();
}

// Numbers run on across folders because number is passed by reference: two files in the first
// folder take 0 and 1, and the next folder starts at 2. A skipped file uses up no number, and a
// folder that does not exist adds nothing.
void Picker::AddFolderFiles(const QString& folder, int& number) {
    const QString path = HeatingFolder() + (folder.isEmpty() ? QString() : folder + QStringLiteral("/"));
    const QDir dir(Folders::Resolve(path));
    if (!dir.exists()) return;
    const QStringList files = dir.entryList(QStringList{QStringLiteral("*") + mSuffix}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        const QString shown = modFileNameRules::CutAtSuffix(f, mSuffix);
        if (skip && skip(shown)) continue;
        LstBoxDirFiles->AddItem(shown);
        LstBoxDirFiles->SetItemData(LstBoxDirFiles->NewIndex(), number);
        mModelFiles.insert(QString::number(number), path + shown);
        ++number;
    }
}

// The first highlighted row decides the result: it loses its highlight even when it is then
// refused, and later highlighted rows wait for another call.
bool Picker::AddSelection() {
    for (int i = 0; i < LstBoxDirFiles->ListCount(); ++i) {
        if (!LstBoxDirFiles->Selected(i)) continue;
        LstBoxDirFiles->SetSelected(i, false);
        const QString key = QString::number(LstBoxDirFiles->ItemData(i));
        // The placeholder carries no number of a model.
        if (LstBoxDirFiles->List(i) == kNoFiles || !mModelFiles.contains(key)) return false;
        const QString selKey = QString::number(mSelKey);
        for (const auto& e : mSelFiles)
            if (e.first == selKey) return false;
        mSelFiles.append({selKey, mModelFiles.value(key)});
        LstBoxSelFiles->AddItem(LstBoxDirFiles->List(i));
        LstBoxSelFiles->SetItemData(LstBoxSelFiles->NewIndex(), mSelKey);
        ++mSelKey;
        return true;
    }
    return false;
}

void Picker::ClearSelection() {
    LstBoxSelFiles->Clear();
    mSelFiles.clear();
}

QString Picker::FirstSelectedName() const { return LstBoxSelFiles->ListCount() > 0 ? LstBoxSelFiles->List(0) : QString(); }

PickerControls BuildPickerControls(QWidget* m, const QString& selectedCaption) {
    auto label = [m](const QString& text, int x, int y) {
        auto* l = new QLabel(text, m);
        l->setGeometry(x, y, 200, 20);
    };
    PickerControls c;
    label(QStringLiteral("Data Folder:"), 0, 0);
    c.cbDataFolder = new ComboBox(QStringLiteral("cbDataFolder"), vbComboDropdownList, m);
    c.cbDataFolder->setGeometry(0, 22, 350, 26);
    label(QStringLiteral("Folder Files:"), 0, 58);
    c.LstBoxDirFiles = new ListBox(QStringLiteral("LstBoxDirFiles"), m);
    c.LstBoxDirFiles->setGeometry(0, 80, 350, 240);
    // The button spans x 358 to 408, which leaves 8 pixels to the lists ending at 350 and starting
    // at 416.
    c.SonicClickAddFileBtn = new SonicClickButton(QStringLiteral("SonicClickAddFileBtn"), QStringLiteral(">>"), m);
    c.SonicClickAddFileBtn->setGeometry(358, 170, 50, 40);
    c.SonicClickAddFileBtn->setToolTip(QStringLiteral("Choose Selected File"));
    label(selectedCaption, 416, 58);
    c.LstBoxSelFiles = new ListBox(QStringLiteral("LstBoxSelFiles"), m);
    c.LstBoxSelFiles->setGeometry(416, 80, 354, 60);
    c.SonicClickClearBtn = new SonicClickButton(QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), m);
    c.SonicClickClearBtn->setGeometry(670, 146, 100, 34);
    c.SonicClickClearBtn->setToolTip(QStringLiteral("Clear Selected File"));
    return c;
}

}  // namespace modModelFilePicker
