// The drive list and the folder list of the file dialogs of the pages.
//
// DriveListBox lists the mounted volumes of the computer by their root folder
// ("/", "/media/usb1", ...); Drive is the selected one. DirListBox shows the
// open folder (Path) with the folders above it and its sub-folders below:
// entries above the open folder have negative indexes (-1 is the open folder
// itself, as in the form runtime), sub-folders 0 to ListCount - 1. Click runs
// when another entry is highlighted; a double click (or Open) opens it.
#pragma once

#include <QListWidget>
#include <QComboBox>

class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(const QString& name, QWidget* parent = nullptr);
    QString Drive() const { return currentData().toString(); }
    // Selects the volume whose root is `drive` (adds it when unknown).
    // Raises VBError 68 "Device unavailable" when no such folder exists.
    void SetDrive(const QString& drive);
    void Refresh();
    // The volume root holding the path.
    static QString RootOf(const QString& path);

signals:
    void Change();

private:
    bool mSilent = false;
};

class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(const QString& name, QWidget* parent = nullptr);
    QString Path() const { return mPath; }
    // Opens the folder; raises VBError 76 "Path not found" when it does not exist.
    void SetPath(const QString& path);
    void Refresh();
    // Sub-folder count.
    int ListCount() const { return mSubCount; }
    // The full path of entry `index` (-1 the open folder, below -1 its parents).
    QString List(int index) const;
    // The highlighted entry's index (-1 .. ListCount - 1), or -1 when none other is.
    int ListIndex() const;
    void SetListIndex(int index);

signals:
    void Change();
    void Click();

private:
    int RowOf(int index) const { return index + mAboveCount; }
    QString mPath;
    int mAboveCount = 0;   // rows of the open folder and its parents
    int mSubCount = 0;
};
