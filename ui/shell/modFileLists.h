// File lists of the set-up and data pages: the "All" combo (member 0) and the
// "Recent" combo (member 1, newest first) of a page's file choice, filled from
// the data folder, with the current name selected and the drop-down sized.
#pragma once

#include "ui/forms/ControlArray.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class ComboBox;

namespace modFileLists {

// The suffix of the extension-less setup files.
inline const QString kSetupSuffix = QStringLiteral(".   ");

struct RecentEntry {
    QString Name;        // the file name cut before its suffix
    QDateTime Modified;
};

// Plain files of gDataDir + subFolder matching "*" + suffix, in name order;
// names containing the excluded text (exact case) or "_PPPrm.dat" are left out.
QStringList ListDataFiles(const QString& subFolder, const QString& suffix, const QString& excluded = QString());

// Mode 0 fills member 0 (All, suffix cut off); other modes fill that member
// with the most recent files.
void FillFileList(int mode, const ControlArray<ComboBox>& combos, const QString& subFolder,
                  const QString& currentName, const QString& suffix, int16_t recentCount,
                  const QString& excluded = QString(), bool fit = false);
void FillFileCombo(ComboBox* combo, const QString& subFolder, const QString& suffix, const QString& currentName,
                   const QString& excluded = QString(), bool strip = false);
// recentCount 0 or less: 5.
void FillRecentFileCombo(ComboBox* combo, const QString& subFolder, const QString& suffix,
                         const QString& currentName, int16_t recentCount = 0, const QString& excluded = QString(),
                         bool fit = false);
// Inserts a file into the newest-first table (entries 0..n-1); a file as new
// as an entry goes after it; no place left: not inserted.
void InsertRecentFile(std::vector<RecentEntry>& table, const QString& fullPath, const QString& fileName,
                      const QString& suffix);
// Selects the first item equal to the text, else puts the text into the combo.
void SelectComboText(const QString& text, ComboBox* combo);
// True when the combo's text equals one of its items (exact case).
bool ComboTextInList(ComboBox* combo);
// The name the set-up pages use for it.
inline bool ComboTextIndex(ComboBox* combo) { return ComboTextInList(combo); }
// Gives the drop-down room for every item.
void FitComboDropDown(ComboBox* combo);
// The drop-down height in pixels FitComboDropDown gives: (items + 1) x the
// combo's height.
int FittedDropDownHeight(const ComboBox* combo);

}  // namespace modFileLists
