// The heating-data file picker of the model pages: a drop-down of the heating
// data sub-folders ("All Heating Data Folders" first), the files of the chosen
// folder(s) with a given ending (shown without it, each with its running
// number; "No Datafiles Present" when there are none), and a selection of at
// most one file. gLastAnalysisDir remembers the folder chosen last.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class ComboBox;
class ListBox;
class QWidget;
class SonicClickButton;

namespace modModelFilePicker {

inline const QString kAllFolders = QStringLiteral("All Heating Data Folders");
inline const QString kNoFiles = QStringLiteral("No Datafiles Present");

// The heating data folder (gDataDir + the kDirHeating entry), ending in "/".
QString HeatingFolder();

struct Picker {
    ComboBox* cbDataFolder = nullptr;
    ListBox* LstBoxDirFiles = nullptr;
    ListBox* LstBoxSelFiles = nullptr;
    QString mSuffix;                          // file ending listed
    // Leaves a listed file out (its shown name).
    std::function<bool(const QString& shownName)> skip;
    QStringList mScanFolders;
    QMap<QString, QString> mModelFiles;       // running number -> base path
    QList<QPair<QString, QString>> mSelFiles; // key -> base path, in order
    int mSelKey = 0;

    // Sub-folders of the heating data folder other than "List"; the first
    // entry "All Heating Data Folders" chosen; the selection emptied.
    void FillDataFolderList();
    // The folder named by gLastAnalysisDir is chosen when it is listed.
    void ApplyLastFolder();
    // Lists the files of the chosen folder (remembered in gLastAnalysisDir)
    // or of every folder; true when at least one was found.
    bool FillFileList();
    // Moves the first highlighted folder file into the selection; true when
    // one was added.
    bool AddSelection();
    void ClearSelection();
    bool HasSelection() const { return !mSelFiles.isEmpty(); }
    QString FirstSelectedPath() const { return mSelFiles.isEmpty() ? QString() : mSelFiles.first().second; }
    QString FirstSelectedName() const;

private:
    void AddFolderFiles(const QString& folder, int& number);
};

// The picker's controls as the RC model and compact model pages lay them
// out on their main frame: the folder drop-down, the folder's files, ">>",
// the selection (under selectedCaption) and Clear.
struct PickerControls {
    ComboBox* cbDataFolder = nullptr;
    ListBox* LstBoxDirFiles = nullptr;
    SonicClickButton* SonicClickAddFileBtn = nullptr;
    ListBox* LstBoxSelFiles = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;
};
PickerControls BuildPickerControls(QWidget* frame, const QString& selectedCaption);

}  // namespace modModelFilePicker
