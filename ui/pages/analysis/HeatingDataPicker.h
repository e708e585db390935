// The heating-data file picker of the analysis pages: a drop-down of the
// heating data sub-folders ("All Heating Data Folders" first), the list of
// the data sets in the chosen folder (or "No Datafiles Present"), and the
// selection with its Add, Remove and Clear buttons. A page sets its rules
// (the file endings listed, whether compact-model results ending in "_C" are
// skipped, the folders never offered, the largest selection, whether one data
// set may be selected twice) and reacts to the signals; the picker keeps the
// base paths (folder path and name without the ending) of what is listed and
// selected. Endings match without regard to case; folders and files are
// listed in the order of their names.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

class ComboBox;
class ListBox;
class QLabel;
class SonicClickButton;

class HeatingDataPicker : public QWidget {
    Q_OBJECT
public:
    static const QString kAllFolders;     // "All Heating Data Folders"
    static const QString kNoDatafiles;    // "No Datafiles Present"

    struct Rules {
        QStringList suffixes;                         // listed one ending after the other
        bool skipCompact = false;                     // names ending in "_C" before the ending
        QStringList excludedFolders{QStringLiteral("List")};
        int maxSelection = 0;                         // 0: no limit
        bool allowSameDataSet = true;                 // False: a selected base path is refused
    };

    explicit HeatingDataPicker(QWidget* parent = nullptr);

    void SetRules(const Rules& rules) { mRules = rules; }
    const Rules& GetRules() const { return mRules; }
    void SetSuffixes(const QStringList& suffixes) { mRules.suffixes = suffixes; }

    // The heating data folder (gDataDir and the heating sub-folder), with a
    // trailing "/".
    static QString HeatingFolder();

    // Empties the folder list, adds the sub-folders of the heating data
    // folder (not the excluded ones), inserts "All Heating Data Folders" at 0
    // and selects it; the selection is emptied.
    void FillDataFolderList();
    // With a remembered folder (gLastAnalysisDir) still in the list, that
    // folder is chosen; "All Heating Data Folders" stays offered.
    void ApplyLastAnalysisDir();
    // The same for any folder list of the heating data folder.
    static void ChooseRememberedFolder(ComboBox* folders);
    // Lists the data sets of the chosen folder (all folders for entry "All
    // ..."; a named folder is remembered in gLastAnalysisDir). The selection
    // stays, so data sets of several folders can be chosen together.
    void FillFolderFileList();

    // ">>": the highlighted folder file joins the selection (the highlight
    // is taken off); otherwise why nothing was added.
    enum class AddResult { Added, NoneHighlighted, NotListed, Full, AlreadySelected };
    AddResult AddHighlighted();
    // "<<": the highlighted selected data set leaves the selection.
    bool RemoveHighlighted();
    // "Clear".
    void ClearSelection();

    int SelectedCount() const { return int(mSelFiles.size()); }
    QStringList SelectedBasePaths() const;
    int ListedCount() const { return int(mDirFiles.size()); }
    QStringList ListedBasePaths() const { return mDirFiles.values(); }
    // The chosen folder entry's text.
    QString ChosenFolder() const;
    // Add enabled when there are listed files and room; Remove and Clear when
    // the selection has entries.
    void UpdateButtons();

    ComboBox* cbDataFolder = nullptr;
    ListBox* LstBoxDirFiles = nullptr;
    ListBox* LstBoxSelFiles = nullptr;
    SonicClickButton* SonicClickAddFileBtn = nullptr;
    SonicClickButton* SonicClickRemoveFileBtn = nullptr;
    SonicClickButton* SonicClickClearBtn = nullptr;
    QLabel* LabelDataFolder = nullptr;
    QLabel* LabelDirFiles = nullptr;
    QLabel* LabelSelFiles = nullptr;

signals:
    // The operator (or code) chose a folder entry; the page decides whether
    // to list it (not during its own initialisation).
    void FolderClicked();
    void AddClicked();
    void RemoveClicked();
    void ClearClicked();

private:
    void AddFolderFiles(const QString& folderName, int& index);

    Rules mRules;
    QStringList mScanFolders;
    QMap<int, QString> mDirFiles;              // list number -> base path
    QList<QPair<int, QString>> mSelFiles;      // selection key -> base path
    int mSelKey = 0;
};
