/*
 * Fills the file-choice combos of a page from a data folder, with every matching name or with the
 * most recently modified ones. FillFileList picks the filler by mode; both fillers clear the
 * combo, take their names from ListDataFiles and, unless the combo is a pure drop-down list,
 * finish by applying the current name through SelectComboText or clearing the text. The recent
 * filler sends its names through InsertRecentFile, which keeps a fixed-size table sorted as it
 * grows.
 */
#include "ui/shell/modFileLists.h"

#include "common/VBString.h"
#include "platform/folders/Folders.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"

#include <QDir>
#include <QFileInfo>

namespace modFileLists {

namespace {

// Searches the whole name, not just its end, and cuts at the last hit. A name without the suffix
// comes back whole, as an extension-less file does with kSetupSuffix.
QString CutBeforeLast(const QString& name, const QString& suffix) {
    if (suffix.isEmpty()) return name;
    const int p = name.lastIndexOf(suffix, -1, Qt::CaseInsensitive);
    return p >= 0 ? name.left(p) : name;
}

// "*" + suffix as the platform's wildcard: trailing blanks and dots of the
// pattern do not count, so "*.   " stands for the names without extension.
bool MatchesPattern(const QString& name, const QString& suffix) {
    QString s = suffix;
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    // The suffix ".   " is down to "." here, so "Setup1" matches and "Setup1.dat" does not.
    if (s == QStringLiteral(".")) return !name.contains(QLatin1Char('.'));
    if (s.isEmpty()) return true;
    return name.endsWith(s, Qt::CaseInsensitive);
}

// The two strings are joined as they stand; no separator is put between them.
QString FolderPath(const QString& subFolder) {
    return Folders::Resolve(modGlobals::G().gDataDir + subFolder);
}

}  // namespace

QStringList ListDataFiles(const QString& subFolder, const QString& suffix, const QString& excluded) {
    QStringList names;
    const QDir dir(FolderPath(subFolder));
    if (!dir.exists()) return names;
    // This order also settles ties in the recent list: files with equal times are inserted in name
    // order and keep it.
    const QStringList all = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : all) {
        if (!MatchesPattern(name, suffix)) continue;
        if (!excluded.isEmpty() && name.contains(excluded)) continue;
        if (name.contains(QStringLiteral("_PPPrm.dat"))) continue;
        names << name;
    }
    return names;
}

void FillFileList(int mode, const ControlArray<ComboBox>& combos, const QString& subFolder,
                  const QString& currentName, const QString& suffix, int16_t recentCount, const QString& excluded,
                  bool fit) {
    // Mode 0 makes no use of recentCount and fit.
    if (mode == 0) FillFileCombo(combos(0), subFolder, suffix, currentName, excluded, true);
    else FillRecentFileCombo(combos(mode), subFolder, suffix, currentName, recentCount, excluded, fit);
}

void FillFileCombo(ComboBox* combo, const QString& subFolder, const QString& suffix, const QString& currentName,
                   const QString& excluded, bool strip) {
    if (!combo) return;
    combo->Clear();
    for (const QString& name : ListDataFiles(subFolder, suffix, excluded))
        combo->AddItem(strip ? CutBeforeLast(name, suffix) : name);
    if (combo->Style() == vbComboDropdownList) return;
    if (!currentName.isEmpty()) SelectComboText(CutBeforeLast(currentName, suffix), combo);
    else combo->SetText(QString());
}

void FillRecentFileCombo(ComboBox* combo, const QString& subFolder, const QString& suffix,
                         const QString& currentName, int16_t recentCount, const QString& excluded, bool fit) {
    if (!combo) return;
    combo->Clear();
    const int n = recentCount > 0 ? recentCount : 5;
    // The entries start with an empty Name, which marks a free place; blank file names are skipped
    // below so they cannot pass for one.
    std::vector<RecentEntry> table(static_cast<size_t>(n));
    const QString folder = modGlobals::G().gDataDir + subFolder;
    for (const QString& name : ListDataFiles(subFolder, suffix, excluded)) {
        if (VB::Trim(name).isEmpty()) continue;
        InsertRecentFile(table, folder + name, name, suffix);
    }
    bool found = false;
    for (const RecentEntry& e : table) {
        // Compared with the name as ApplySuffix left it, letter case included, so currentName has
        // to come in that same form.
        if (!currentName.isEmpty() && e.Name == currentName) found = true;
        if (!e.Name.isEmpty()) combo->AddItem(e.Name);
    }
    // Must follow the AddItem calls, since the size is worked out from ListCount; it precedes the
    // style test so that pure drop-down lists are fitted too.
    if (fit) FitComboDropDown(combo);
    if (combo->Style() == vbComboDropdownList) return;
    if (!currentName.isEmpty() && found) SelectComboText(CutBeforeLast(currentName, suffix), combo);
    else combo->SetText(QString());
}

// Relies on filled entries standing first, newest to oldest. With times 10, 8, 5 in a table of
// three, a file of time 9 stops at entry 1, the 8 moves down to entry 2 and the 5 drops out.
void InsertRecentFile(std::vector<RecentEntry>& table, const QString& fullPath, const QString& fileName,
                      const QString& suffix) {
    const QDateTime d = QFileInfo(Folders::Resolve(fullPath)).lastModified();
    const int n = int(table.size());
    int i = 0;
    for (; i < n; ++i)
        if (table[size_t(i)].Name.isEmpty() || table[size_t(i)].Modified < d) break;
    if (i >= n) return;
    // Runs from the bottom up so that no entry is overwritten before it has been copied.
    for (int k = n - 1; k > i; --k)
        if (!table[size_t(k - 1)].Name.isEmpty()) table[size_t(k)] = table[size_t(k - 1)];
    table[size_t(i)] = RecentEntry{modFileNameRules::ApplySuffix(fileName, suffix, true), d};
}

// An empty text leaves the combo as it was; callers that want it blank call SetText themselves.
void SelectComboText(const QString& text, ComboBox* combo) {
    if (!combo || text.isEmpty()) return;
    for (int i = 0; i < combo->ListCount(); ++i)
        if (combo->List(i) == text) {
            combo->SetListIndex(i);
            return;
        }
    combo->SetText(text);
}

bool ComboTextInList(ComboBox* combo) {
    if (!combo) return false;
    const QString t = combo->Text();
    for (int i = 0; i < combo->ListCount(); ++i)
        if (combo->List(i) == t) return true;
    return false;
}

// With 4 items and a combo 21 pixels high the result is 5 x 21 = 105.
int FittedDropDownHeight(const ComboBox* combo) {
    if (!combo) return 0;
    return int(std::nearbyint(double(combo->ListCount() + 1) * Twips::Height(combo) / Twips::kPerPixel));
}

void FitComboDropDown(ComboBox* combo) {
    if (!combo) return;
    // The closed combo keeps its size; the opened list shows every item.
    combo->setMaxVisibleItems(std::max(1, combo->ListCount()));
    combo->setProperty("DropDownHeight", FittedDropDownHeight(combo));
}

}  // namespace modFileLists
