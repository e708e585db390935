/*
 * Provides a drive list and a folder list for choosing a place on disk. Each row carries its full
 * path as item data, and lookups and moves use that rather than the shown text. Refresh rebuilds a
 * list without raising events, while SetDrive and SetPath check the folder first and raise Change
 * when the selection or path really changes. The two boxes don't call each other here.
 */
#include "ui/forms/DriveDirList.h"

#include "ui/forms/FormHandlers.h"

#include "common/VBError.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

DriveListBox::DriveListBox(const QString& name, QWidget* parent) : QComboBox(parent) {
    setObjectName(name);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!mSilent) FormHandlers::Run([&] { emit Change(); });
    });
    Refresh();
}

QString DriveListBox::RootOf(const QString& path) {
    const QStorageInfo info(path);
    if (info.isValid() && !info.rootPath().isEmpty()) return info.rootPath();
    return QStringLiteral("/");
}

// Change stays quiet even when the kept drive has gone and the selection falls back to row 0,
// which is "/" after the sort.
void DriveListBox::Refresh() {
    const QString keep = Drive();
    mSilent = true;
    clear();
    QStringList roots;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady()) continue;
        const QString root = v.rootPath();
        // Kernel and runtime file systems are no places for data.
        if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
            root.startsWith(QLatin1String("/dev")) || root.startsWith(QLatin1String("/run")))
            continue;
        if (!roots.contains(root)) roots << root;
    }
    if (!roots.contains(QStringLiteral("/"))) roots.prepend(QStringLiteral("/"));
    roots.sort();
    for (const QString& r : roots) addItem(r, r);
    const int i = findData(keep);
    setCurrentIndex(i >= 0 ? i : 0);
    mSilent = false;
}

void DriveListBox::SetDrive(const QString& drive) {
    QString d = drive.isEmpty() ? QStringLiteral("/") : drive;
    if (!QFileInfo(d).isDir()) throw VBError(68, QStringLiteral("DriveListBox"), QStringLiteral("Device unavailable"));
    int i = findData(d);
    // A folder that is no listed root gets a row of its own, which lasts until the next Refresh.
    if (i < 0) {
        mSilent = true;
        addItem(d, d);
        mSilent = false;
        i = count() - 1;
    }
    setCurrentIndex(i);
}

DirListBox::DirListBox(const QString& name, QWidget* parent) : QListWidget(parent) {
    setObjectName(name);
    connect(this, &QListWidget::currentRowChanged, this, [this] { FormHandlers::Run([&] { emit Click(); }); });
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
        // An exception must not leave a Qt slot. If the folder has vanished since it was listed,
        // SetPath throws and the double-click does nothing.
        try {
            SetPath(it->data(Qt::UserRole).toString());
        } catch (...) {
        }
    });
    // Sets the path alone; the rows appear with the first SetPath or Refresh.
    mPath = QDir::rootPath();
}

void DirListBox::SetPath(const QString& path) {
    const QString clean = QDir::cleanPath(path.isEmpty() ? QDir::rootPath() : path);
    if (!QFileInfo(clean).isDir()) throw VBError(76, QStringLiteral("DirListBox"), QStringLiteral("Path not found"));
    const bool changed = clean != mPath;
    mPath = clean;
    Refresh();
    // Raised last, so handlers see the new path and rows. Setting the same path again just rereads
    // the folder.
    if (changed) FormHandlers::Run([&] { emit Change(); });
}

// Lists the folders from the root down to mPath, then its subfolders, each level indented two more
// spaces. For "/home/data" the chain has three rows, so mAboveCount is 3 and subfolders start at
// row 3. Signals are blocked so that rebuilding raises no Click.
void DirListBox::Refresh() {
    const bool blocked = blockSignals(true);
    clear();
    QStringList chain;
    QString p = mPath;
    for (;;) {
        chain.prepend(p);
        if (p == QDir::rootPath() || p.isEmpty()) break;
        const QString up = QFileInfo(p).absolutePath();
        // Stops at a root other than rootPath, whose parent is itself.
        if (up == p) break;
        p = up;
    }
    int depth = 0;
    for (const QString& c : chain) {
        const QString name = c == QDir::rootPath() ? c : QFileInfo(c).fileName();
        auto* it = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + name, this);
        it->setData(Qt::UserRole, c);
        ++depth;
    }
    mAboveCount = int(chain.size());
    const QStringList subs = QDir(mPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& s : subs) {
        auto* it = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + s, this);
        it->setData(Qt::UserRole, QDir(mPath).filePath(s));
    }
    mSubCount = int(subs.size());
    setCurrentRow(RowOf(-1));
    blockSignals(blocked);
}

QString DirListBox::List(int index) const {
    const QListWidgetItem* it = item(RowOf(index));
    return it ? it->data(Qt::UserRole).toString() : QString();
}

// Counts from the first subfolder: with mAboveCount 3, row 3 gives 0, row 2 (the current folder)
// -1 and row 1 -2. No selected row also gives -1.
int DirListBox::ListIndex() const {
    const int row = currentRow();
    return row < 0 ? -1 : row - mAboveCount;
}

// Moves the selection, which raises Click, but leaves mPath alone. An index outside the list is
// ignored.
void DirListBox::SetListIndex(int index) {
    const int row = RowOf(index);
    if (row >= 0 && row < count()) setCurrentRow(row);
}
